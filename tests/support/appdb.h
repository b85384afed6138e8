// The database fixture of the application's test programs: the main transaction on a new database of
// each engine, with the schema and its delivered rows (unless the fixture asks for less), a start folder
// whose vash.ini names that database (when the fixture names one), scripted message boxes, and the
// statement helpers the tests share. A fixture sets its choices in its constructor and adds its own
// tables, rows, clock and operator after AppDb::SetUp().
#pragma once
#include "app/dbhelpers.h"
#include "app/globals.h"
#include "app/schema.h"
#include "runtime/msgbox.h"
#include "runtime/profile.h"
#include "runtime/window.h"
#include "tests/support/engines.h"
#include "tests/support/fixturedoor.h"

#include <QCoreApplication>
#include <QStringList>
#include <functional>

namespace testsupport {

// The vash.ini of `iniFile` names the database of `s`, enciphered as the settings window writes it.
inline void writeDatabaseSettings(const QString& iniFile, const DbSettings& s)
{
    const char* section = "DATABASE Setup";
    using kestova::set_dbpwd;
    ASSERT_EQ(rt::SetProfileString(iniFile, section, "DATASOURCE", set_dbpwd(s.serverName).trimmed()), 1);
    ASSERT_EQ(rt::SetProfileString(iniFile, section, "DBNAME", set_dbpwd(s.database).trimmed()), 1);
    ASSERT_EQ(rt::SetProfileString(iniFile, section, "DBUSER", set_dbpwd(s.logId).trimmed()), 1);
    ASSERT_EQ(rt::SetProfileString(iniFile, section, "DBPWD", set_dbpwd(s.logPass).trimmed()), 1);
}

// The message boxes shown so far, as "title|text".
inline QStringList boxes()
{
    QStringList l;
    for (const auto& r : rt::msgbox_script::log())
        l << QString::fromStdString(r.title) + "|" + QString::fromStdString(r.text);
    return l;
}
inline QString lastBox()
{
    const QStringList b = boxes();
    return b.isEmpty() ? QString() : b.last();
}

// A read whose statements fail in turn, as the clerk must see it: `run(k)` does the read with its k-th
// statement failing through the fault hook and returns the boxes shown and, last, a line for what the
// window shows then. For each k from 1 to `statements`, the read tells its failure by one box, the
// database's, and shows `shownAfterFailure`, or it ends as `whole`, as without the fault: the failure
// had nothing to tell (the COMMIT that ends a read: what was read stands). At least one failure is told.
inline void expectEachFailedReadTold(int statements, const QStringList& whole, const QString& shownAfterFailure,
                                     const std::function<QStringList(int)>& run)
{
    int told = 0;
    for (int k = 1; k <= statements; ++k) {
        SCOPED_TRACE(k);
        const QStringList got = run(k);
        if (got == whole)
            continue;
        ++told;
        EXPECT_EQ(got.size(), 2) << got.join("\n").toStdString();
        EXPECT_TRUE(got.first().startsWith("数据库错误|")) << got.first().toStdString();
        EXPECT_EQ(got.last(), shownAfterFailure);
    }
    EXPECT_GE(told, 1);
}

template <class Base = ::testing::Test>
class AppDb : public EngineTest<Base> {
protected:
    // What the new database holds before the fixture's own rows.
    enum class Content { Empty, Schema, Delivered };

    void SetUp() override
    {
        Base::SetUp();
        if (this->HasFatalFailure())
            return;
        rt::setQuitOnLastWindow(false);
        rt::msgbox_script::clear();
        rt::openLog().clear();
        rt::message().stringParm.clear();
        kestova::create_system_objects();
        if (!startPrefix.isEmpty()) {
            start = this->newFolder(startPrefix);
            kestova::current_dir = start;
            kestova::ini_file = start + "/vash.ini";
        }
        this->freshDatabase(db());
        if (this->HasFatalFailure())
            return;
        if (!start.isEmpty())
            db().baseDir = start;
        if (content != Content::Empty) {
            ASSERT_EQ(kestova::create_schema(db()), 0) << qPrintable(db().sqlErrText);
        }
        if (content == Content::Delivered) {
            ASSERT_EQ(kestova::load_delivered_data(db(), adminPassword), 0) << qPrintable(db().sqlErrText);
        }
        ASSERT_EQ(db().commit(), 0) << qPrintable(db().sqlErrText);
        if (!start.isEmpty() && iniNamesDatabase)
            writeDatabaseSettings(kestova::ini_file, this->where);
    }
    void TearDown() override
    {
        rt::setOpenHook({});
        for (rt::Window* w : rt::openWindows())
            w->closeWindow();
        QCoreApplication::processEvents();
        if (db().isConnected())
            db().disconnect();
        Base::TearDown();
    }

    static rt::Transaction& db() { return kestova::sqlca(); }
    static QStringList boxes() { return testsupport::boxes(); }
    static QString lastBox() { return testsupport::lastBox(); }

    // A statement of the fixture's own: it may write the money tables.
    void exec(const QString& sql, const QVariantList& params = {})
    {
        const FixtureDoor door(db());
        ASSERT_EQ(db().execute(sql, params), 0) << qPrintable(sql) << ": " << qPrintable(db().sqlErrText);
    }
    void commit() { ASSERT_EQ(db().commit(), 0) << qPrintable(db().sqlErrText); }
    // The first value of a query's row; the unit of work is committed after it.
    QVariant value(const QString& sql, const QVariantList& params = {})
    {
        QVariantList row;
        const int rc = db().selectInto(sql, params, row);
        EXPECT_TRUE(rc == 0 || rc == 100) << qPrintable(sql) << ": " << qPrintable(db().sqlErrText);
        db().commit();
        return row.value(0);
    }
    // The rows of a query as "a|b|c" lines (NULL for a null value), in order.
    QStringList rows(const QString& sql, const QVariantList& params = {})
    {
        QStringList out;
        auto c = db().declare(sql, params);
        EXPECT_EQ(c->open(), 0) << qPrintable(sql) << ": " << qPrintable(db().sqlErrText);
        QVariantList r;
        while (c->fetch(r) == 0) {
            QStringList cells;
            for (const QVariant& v : r)
                cells << (v.isNull() ? QString("NULL") : v.toString().trimmed());
            out << cells.join('|');
        }
        c->close();
        db().commit();
        return out;
    }

    Content content = Content::Delivered;
    const char* adminPassword = "admin";
    QString startPrefix;  // set: a start folder of its own ...
    bool iniNamesDatabase = true;  // ... whose vash.ini names the database
    QString start;
};

}  // namespace testsupport
