// A fresh database of each engine with the schema and its delivered rows, a configuration file naming
// it, and helpers to post journal rows and to drive the response windows of journal maintenance.
#pragma once
#include "app/dbhelpers.h"
#include "app/globals.h"
#include "app/schema.h"
#include "app/journal_common.h"
#include "runtime/clock.h"
#include "runtime/filedialog.h"
#include "runtime/msgbox.h"
#include "runtime/profile.h"
#include "runtime/transaction.h"
#include "runtime/window.h"
#include "tests/support/testdb.h"

#include <QDir>
#include <QTest>
#include <functional>
#include <gtest/gtest.h>

class JournalDb : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override
    {
        rt::setQuitOnLastWindow(false);
        rt::msgbox_script::enable(true);
        rt::msgbox_script::clear();
        rt::filedialog_script::enable(true);
        rt::filedialog_script::clear();
        rt::openLog().clear();
        rt::fault::reset();
        rt::setClock([] { return QDateTime(QDate(2012, 3, 11), QTime(10, 20, 30)); });
        kestova::destroy_system_objects();
        kestova::create_system_objects();
        rt::Transaction& t = sqlca();
        ASSERT_TRUE(testsupport::freshDatabase(GetParam(), t, false, &where)) << qPrintable(t.sqlErrText);
        ASSERT_EQ(kestova::create_schema(t), 0) << qPrintable(t.sqlErrText);
        ASSERT_EQ(kestova::load_delivered_data(t, "admin"), 0) << qPrintable(t.sqlErrText);
        ASSERT_EQ(t.commit(), 0);
        static int n = 0;
        start = testsupport::tempDir() + QString("/journal %1").arg(++n);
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
        kestova::g_oprid = kestova::kAdminOperId;
        kestova::g_srtx = "0";
        rt::message().stringParm.clear();
    }
    void TearDown() override
    {
        rt::fault::reset();
        rt::setOpenHook({});
        for (rt::Window* w : rt::openWindows())
            w->closeWindow();
        rt::setClock({});
        if (sqlca().isConnected())
            sqlca().disconnect();
        rt::msgbox_script::clear();
        rt::filedialog_script::clear();
    }

    static rt::Transaction& sqlca() { return kestova::sqlca(); }
    bool isSqlite() const { return GetParam() == "sqlite"; }

    void exec(const QString& sql, const QVariantList& params = {})
    {
        ASSERT_EQ(sqlca().execute(sql, params), 0) << qPrintable(sql) << ": " << qPrintable(sqlca().sqlErrText);
    }
    QVariant value(const QString& sql, const QVariantList& params = {})
    {
        QVariantList row;
        EXPECT_EQ(sqlca().selectInto(sql, params, row), 0) << qPrintable(sql) << ": " << qPrintable(sqlca().sqlErrText);
        sqlca().commit();
        return row.value(0);
    }
    // The rows of a one-column query, in order.
    QStringList column(const QString& sql)
    {
        QStringList out;
        auto cur = sqlca().declare(sql);
        EXPECT_EQ(cur->open(), 0) << qPrintable(sqlca().sqlErrText);
        QVariantList r;
        while (cur->fetch(r) == 0)
            out << r.value(0).toString();
        cur->close();
        sqlca().commit();
        return out;
    }
    int count(const QString& table) { return value("SELECT count(*) FROM " + table).toInt(); }

    // A posting of the journal; returns its serial.
    qint64 post(const QString& rq, int code, const QString& card, double fse, const QString& guide = QString(),
                int bz = 0, const QString& gift = QString())
    {
        exec("INSERT INTO lsz (rq, tsncode, user_id, user_name, fse, ye, bz, jfsp, dgy, beiyong1, unit) "
             "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
             {rq, code, card, QString("会员") + card.right(2), fse, 100, bz, gift,
              guide.isNull() ? QVariant() : QVariant(guide), QString("管理员"), 1});
        const qint64 lsh = value("SELECT max(lsh) FROM lsz").toLongLong();
        return lsh;
    }

    static QStringList boxes()
    {
        QStringList l;
        for (const auto& r : rt::msgbox_script::log())
            l << QString::fromStdString(r.title) + "|" + QString::fromStdString(r.text);
        return l;
    }
    static QString lastBox()
    {
        const QStringList b = boxes();
        return b.isEmpty() ? QString() : b.last();
    }

    // Opens a window by name; `act` runs once it is open (a response window is still waiting then).
    template <class W>
    void drive(const char* name, const std::function<void(W*)>& act)
    {
        bool ran = false;
        rt::setOpenHook([&](rt::Window* w) {
            if (w->className() != QLatin1String(name))
                return;
            ran = true;
            act(static_cast<W*>(w));
            if (!w->isClosed() && w->kind() == rt::WindowKind::Response)
                w->closeWindow();
        });
        rt::open(name);
        rt::setOpenHook({});
        EXPECT_TRUE(ran) << name;
    }
    static void click(QWidget* w) { QTest::mouseClick(w, Qt::LeftButton); }

    // A second connection to the same database.
    void connectOther(rt::Transaction& other, bool autoCommit = true)
    {
        testsupport::applySettings(where, other);
        other.autoCommit = autoCommit;
        ASSERT_EQ(other.connect(), 0) << qPrintable(other.sqlErrText);
    }

    testsupport::DbSettings where;
    QString start;
};

inline std::string engineName(const ::testing::TestParamInfo<std::string>& i)
{
    return i.param;
}
