// A fresh database of each engine with the schema, some bulk rows and a configuration file naming it, as
// the backup windows and the backup program find them at a counter.
#pragma once
#include "app/dbhelpers.h"
#include "app/globals.h"
#include "app/schema.h"
#include "backup/backup.h"
#include "runtime/filedialog.h"
#include "runtime/msgbox.h"
#include "runtime/profile.h"
#include "runtime/window.h"
#include "tests/support/testdb.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

class BackupDb : public ::testing::TestWithParam<std::string> {
protected:
    static constexpr int kFillerRows = 1500;

    void SetUp() override
    {
        rt::setQuitOnLastWindow(false);
        rt::msgbox_script::clear();
        rt::filedialog_script::enable(true);
        rt::filedialog_script::clear();
        kestova::create_system_objects();
        rt::Transaction& t = sqlca();
        ASSERT_TRUE(testsupport::freshDatabase(GetParam(), t, false, &where)) << qPrintable(t.sqlErrText);
        ASSERT_EQ(kestova::create_schema(t), 0) << qPrintable(t.sqlErrText);
        ASSERT_EQ(kestova::load_delivered_data(t, "admin"), 0) << qPrintable(t.sqlErrText);
        exec("CREATE TABLE filler (a INTEGER, b VARCHAR(200))");
        for (int i = 1; i <= kFillerRows; ++i)
            exec("INSERT INTO filler (a, b) VALUES (?, ?)",
                 {i, QString("行 %1 ").arg(i).repeated(6) + QString::number(i * 7919 % 10007, 16)});
        ASSERT_EQ(t.commit(), 0);

        static int n = 0;
        start = testsupport::tempDir() + QString("/start %1").arg(++n);
        QDir().mkpath(start);
        kestova::current_dir = start;
        kestova::ini_file = start + "/vash.ini";
        const char* s = "DATABASE Setup";
        using kestova::set_dbpwd;
        rt::SetProfileString(kestova::ini_file, s, "DATASOURCE", set_dbpwd(where.serverName).trimmed());
        rt::SetProfileString(kestova::ini_file, s, "DBNAME", set_dbpwd(where.database).trimmed());
        rt::SetProfileString(kestova::ini_file, s, "DBUSER", set_dbpwd(where.logId).trimmed());
        rt::SetProfileString(kestova::ini_file, s, "DBPWD", set_dbpwd(where.logPass).trimmed());
        kestova::g_lev = "9";
    }
    void TearDown() override
    {
        rt::setOpenHook({});
        for (rt::Window* w : rt::openWindows())
            w->closeWindow();
        rt::filedialog_script::clear();
        if (sqlca().isConnected())
            sqlca().disconnect();
        if (kestova::sqlca_master && kestova::sqlca_master->isConnected())
            kestova::sqlca_master->disconnect();
    }

    static rt::Transaction& sqlca() { return kestova::sqlca(); }
    bool isSqlite() const { return GetParam() == "sqlite"; }

    kestova::backup::Database target() const
    {
        kestova::backup::Database d;
        d.serverName = where.serverName;
        d.database = where.database;
        d.logId = where.logId;
        d.logPass = where.logPass;
        return d;
    }

    // A new folder under the start folder.
    QString folder(const QString& name) const
    {
        const QString f = start + "/" + name;
        QDir().mkpath(f);
        return f;
    }

    void exec(const QString& sql, const QVariantList& params = {})
    {
        ASSERT_EQ(sqlca().execute(sql, params), 0) << qPrintable(sql) << ": " << qPrintable(sqlca().sqlErrText);
    }
    QVariant value(const QString& sql, const QVariantList& params = {})
    {
        const QVariant v = sqlca().selectValue(sql, params);
        EXPECT_EQ(sqlca().sqlCode, 0) << qPrintable(sql) << ": " << qPrintable(sqlca().sqlErrText);
        sqlca().commit();
        return v;
    }
    void setName(const QString& n)
    {
        exec("UPDATE xtcs SET name = ?", {n});
        ASSERT_EQ(sqlca().commit(), 0);
    }
    QString name() { return value("SELECT name FROM xtcs").toString().trimmed(); }

    static QByteArray readAll(const QString& f)
    {
        QFile file(f);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    static void writeAll(const QString& f, const QByteArray& b)
    {
        QFile file(f);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(file.write(b), b.size());
    }

    // Message boxes so far as "title|text".
    static QStringList boxes()
    {
        QStringList l;
        for (const auto& r : rt::msgbox_script::log())
            l << QString::fromStdString(r.title) + "|" + QString::fromStdString(r.text);
        return l;
    }

    testsupport::DbSettings where;
    QString start;
};

inline std::string engineName(const ::testing::TestParamInfo<std::string>& i)
{
    return i.param;
}
