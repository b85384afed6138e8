#include "runtime/decimal.h"
#include "runtime/msgbox.h"
#include "runtime/transaction.h"
#include "tests/support/engines.h"
#include "tests/support/ownserver.h"
#include "tests/support/serverrole.h"

#include <QApplication>
#include <QCoreApplication>
#include <QCursor>
#include <QDateTime>
#include <QGuiApplication>
#include <QFile>
#include <QMessageBox>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>

namespace {
class TransactionTest : public testsupport::EngineTest<> {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(freshDatabase(t));
        ASSERT_EQ(t.execute("CREATE TABLE acct (id VARCHAR(20) NOT NULL PRIMARY KEY, name VARCHAR(40), "
                            "ye " + t.dialect().money() + ")"), 0) << t.sqlErrText.toStdString();
        ASSERT_EQ(t.commit(), 0);
    }
    rt::Transaction t;
};
}  // namespace

TEST_P(TransactionTest, ReturnCodesOfSingletonSelects)
{
    ASSERT_EQ(t.execute("INSERT INTO acct (id, name, ye) VALUES (?, ?, ?)", {"1", "张三", QVariant::fromValue(*rt::Decimal::parse("10.25"))}), 0);
    EXPECT_EQ(t.sqlNRows, 1);
    ASSERT_EQ(t.execute("INSERT INTO acct (id, name, ye) VALUES (?, ?, ?)", {"2", "O'Brien", 5}), 0);
    QVariantList row;
    EXPECT_EQ(t.selectInto("SELECT name, ye FROM acct WHERE id = ?", {"1"}, row), 0);
    EXPECT_EQ(row.value(0).toString(), "张三");
    EXPECT_EQ(rt::Decimal::fromVariant(row.value(1)).toString(2), "10.25");
    // A quote in a bound value is data, not SQL.
    EXPECT_EQ(t.selectInto("SELECT id FROM acct WHERE name = ?", {"O'Brien"}, row), 0);
    EXPECT_EQ(row.value(0).toString(), "2");
    EXPECT_EQ(t.selectInto("SELECT name FROM acct WHERE id = ?", {"9"}, row), 100);
    EXPECT_EQ(t.sqlCode, 100);
    // Several rows for a singleton select is an error.
    EXPECT_LT(t.selectInto("SELECT name FROM acct", {}, row), 0);
    EXPECT_EQ(t.execute("UPDATE acct SET name = ? WHERE id = ?", {"x", "9"}), 0);
    EXPECT_EQ(t.sqlNRows, 0);
}

// A value no amount of the program holds (beyond the range, NaN, an infinity) fails the read naming its
// column, by a singleton select and by a cursor, instead of reaching a window as another number.
TEST_P(TransactionTest, AnAmountNoDecimalHoldsFailsTheReadNamingItsColumn)
{
    ASSERT_EQ(t.execute("INSERT INTO acct (id, name, ye) VALUES ('1', 'a', 5)"), 0);
    ASSERT_EQ(t.commit(), 0);
    const QString sql = "SELECT name, ye, 9223372036854775807 AS mark FROM acct WHERE id = '1'";
    QStringList values{"999999999999999.9999", "-999999999999999", "922337203685478"};
    values << (isSqlite() ? "9e999" : "'NaN'");
    for (const QString& value : values) {
        SCOPED_TRACE(value.toStdString());
        ASSERT_EQ(t.execute("UPDATE acct SET ye = " + value + " WHERE id = '1'"), 0) << t.sqlErrText.toStdString();
        ASSERT_EQ(t.commit(), 0);
        QVariantList row;
        EXPECT_LT(t.selectInto(sql, {}, row), 0);
        EXPECT_TRUE(t.sqlErrText.contains("column ye")) << t.sqlErrText.toStdString();
        t.rollback();
        auto cursor = t.declare(sql);
        ASSERT_EQ(cursor->open(), 0) << t.sqlErrText.toStdString();
        EXPECT_LT(cursor->fetch(row), 0);
        EXPECT_TRUE(t.sqlErrText.contains("column ye")) << t.sqlErrText.toStdString();
        cursor->close();
        t.rollback();
    }
    // Large amounts within the range are read, and so is a whole number beyond it in a whole-number column.
    for (const char* value : {"92233720368547.75", "-92233720368547", "922337203685477"}) {
        SCOPED_TRACE(value);
        ASSERT_EQ(t.execute(QString("UPDATE acct SET ye = %1 WHERE id = '1'").arg(value)), 0);
        ASSERT_EQ(t.commit(), 0);
        QVariantList row;
        ASSERT_EQ(t.selectInto(sql, {}, row), 0) << t.sqlErrText.toStdString();
        EXPECT_EQ(rt::Decimal::fromVariant(row.value(1)), *rt::Decimal::parse(value));
        EXPECT_EQ(row.value(2).toLongLong(), 9223372036854775807LL);
    }
}

TEST_P(TransactionTest, FailedStatementKeepsUnitOfWorkUsable)
{
    ASSERT_EQ(t.execute("INSERT INTO acct (id, name) VALUES (?, ?)", {"1", "a"}), 0);
    // Duplicate key: fails with the server's text ...
    EXPECT_LT(t.execute("INSERT INTO acct (id, name) VALUES (?, ?)", {"1", "b"}), 0);
    EXPECT_FALSE(t.sqlErrText.isEmpty());
    EXPECT_LT(t.execute("SELECT nosuchcolumn FROM acct"), 0);
    // ... and the unit of work goes on.
    ASSERT_EQ(t.execute("INSERT INTO acct (id, name) VALUES (?, ?)", {"2", "c"}), 0);
    ASSERT_EQ(t.commit(), 0);
    QVariantList row;
    ASSERT_EQ(t.selectInto("SELECT count(*) FROM acct", {}, row), 0);
    EXPECT_EQ(row.value(0).toInt(), 2);
}

TEST_P(TransactionTest, AllOrNothingWorkEndsRolledBackAtItsFirstFailure)
{
    ASSERT_EQ(t.execute("INSERT INTO acct (id, name) VALUES (?, ?)", {"1", "kept"}), 0);
    ASSERT_EQ(t.commit(), 0);
    // Each way a statement can fail: the server refuses it, a singleton select finds several rows, the
    // fault hook fails it.
    struct Case {
        const char* what;
        std::function<int()> fail;
    };
    const Case cases[] = {
        {"server error", [&] { return t.execute("INSERT INTO acct (id, name) VALUES (?, ?)", {"1", "dup"}); }},
        {"several rows", [&] { QVariantList r; return t.selectInto("SELECT id FROM acct WHERE id > ?", {""}, r); }},
        {"injected", [&] {
             rt::fault::arm(1, rt::fault::Action::Fail);
             const int rc = t.execute("UPDATE acct SET name = ? WHERE id = ?", {"x", "1"});
             rt::fault::reset();
             return rc;
         }},
    };
    for (const Case& c : cases) {
        t.setAllOrNothing();
        ASSERT_EQ(t.execute("INSERT INTO acct (id, name) VALUES (?, ?)", {"2", "gone"}), 0) << c.what;
        EXPECT_LT(c.fail(), 0) << c.what;
        // The failure is reported as the statement's own ...
        EXPECT_LT(t.sqlCode, 0) << c.what;
        EXPECT_FALSE(t.sqlErrText.isEmpty()) << c.what;
        EXPECT_FALSE(t.allOrNothing()) << c.what;
        // ... and the unit of work is gone whole: the next statement runs in a new one.
        QVariantList row;
        ASSERT_EQ(t.selectInto("SELECT count(*) FROM acct", {}, row), 0) << c.what << t.sqlErrText.toStdString();
        EXPECT_EQ(row.value(0).toInt(), 1) << c.what;
        ASSERT_EQ(t.commit(), 0) << c.what;
    }
    // The mode ends with its unit of work: the next one keeps going past a failed statement.
    t.setAllOrNothing();
    ASSERT_EQ(t.commit(), 0);
    EXPECT_FALSE(t.allOrNothing());
    ASSERT_EQ(t.execute("INSERT INTO acct (id, name) VALUES (?, ?)", {"2", "kept"}), 0);
    EXPECT_LT(t.execute("INSERT INTO acct (id, name) VALUES (?, ?)", {"1", "dup"}), 0);
    ASSERT_EQ(t.commit(), 0);
    EXPECT_EQ(t.selectValue("SELECT count(*) FROM acct").toInt(), 2);
}

TEST_P(TransactionTest, KeptStatementsFollowTheSchemaAndTheConnection)
{
    ASSERT_EQ(t.execute("INSERT INTO acct (id, name) VALUES (?, ?)", {"1", "a"}), 0);
    ASSERT_EQ(t.execute("INSERT INTO acct (id, name) VALUES (?, ?)", {"2", "b"}), 0);
    const QString sql = "SELECT * FROM acct WHERE id = ?";
    QVariantList row;
    ASSERT_EQ(t.selectInto(sql, {"1"}, row), 0);
    EXPECT_EQ(row.value(1).toString(), "a");
    // The same statement again takes the new value.
    ASSERT_EQ(t.selectInto(sql, {"2"}, row), 0);
    EXPECT_EQ(row.value(1).toString(), "b");
    ASSERT_EQ(t.commit(), 0);
    // A new column changes what the statement returns.
    ASSERT_EQ(t.execute("ALTER TABLE acct ADD extra INTEGER"), 0) << t.sqlErrText.toStdString();
    ASSERT_EQ(t.commit(), 0);
    ASSERT_EQ(t.selectInto(sql, {"1"}, row), 0) << t.sqlErrText.toStdString();
    EXPECT_EQ(row.size(), 4);
    // A new connection prepares it afresh.
    ASSERT_EQ(t.disconnect(), 0);
    ASSERT_EQ(t.connect(), 0) << t.sqlErrText.toStdString();
    ASSERT_EQ(t.selectInto(sql, {"2"}, row), 0) << t.sqlErrText.toStdString();
    EXPECT_EQ(row.value(1).toString(), "b");
}

TEST_P(TransactionTest, RollbackAndSecondConnection)
{
    rt::Transaction second;
    testsupport::applySettings(where, second);
    second.autoCommit = true;
    ASSERT_EQ(second.connect(), 0) << second.sqlErrText.toStdString();

    ASSERT_EQ(t.execute("INSERT INTO acct (id) VALUES (?)", {"1"}), 0);
    ASSERT_EQ(t.rollback(), 0);
    ASSERT_EQ(second.execute("INSERT INTO acct (id) VALUES (?)", {"2"}), 0);
    QVariantList row;
    ASSERT_EQ(t.selectInto("SELECT count(*) FROM acct", {}, row), 0);
    EXPECT_EQ(row.value(0).toInt(), 1);
    ASSERT_EQ(t.commit(), 0);

    auto c = t.declare("SELECT id FROM acct ORDER BY id");
    ASSERT_EQ(c->open(), 0);
    QStringList ids;
    while (c->fetch(row) == 0)
        ids << row.value(0).toString();
    EXPECT_EQ(t.sqlCode, 100);
    c->close();
    EXPECT_EQ(ids, QStringList{"2"});
    EXPECT_EQ(second.disconnect(), 0);
    EXPECT_LT(second.execute("SELECT 1"), 0);  // not connected
}

TEST_P(TransactionTest, ReadsSeeWhatOtherConnectionsCommitted)
{
    rt::Transaction other;
    testsupport::applySettings(where, other);
    other.autoCommit = true;
    ASSERT_EQ(other.connect(), 0) << other.sqlErrText.toStdString();
    QVariantList row;
    // A read with no commit after it must not pin the main connection to an old state of the data.
    ASSERT_EQ(t.selectInto("SELECT count(*) FROM acct", {}, row), 0);
    EXPECT_EQ(row.value(0).toInt(), 0);
    ASSERT_EQ(other.execute("INSERT INTO acct (id) VALUES (?)", {"9"}), 0);
    ASSERT_EQ(t.selectInto("SELECT count(*) FROM acct", {}, row), 0);
    EXPECT_EQ(row.value(0).toInt(), 1);
    // After a read, the main connection can still write and commit its unit of work.
    ASSERT_EQ(t.execute("UPDATE acct SET name = ? WHERE id = ?", {"x", "9"}), 0) << t.sqlErrText.toStdString();
    ASSERT_EQ(t.commit(), 0);
    ASSERT_EQ(other.selectInto("SELECT name FROM acct WHERE id = ?", {"9"}, row), 0);
    EXPECT_EQ(row.value(0).toString(), "x");
}

TEST_P(TransactionTest, DatabaseHeldByAnotherCounterIsSaidInTheClerksWords)
{
    rt::Transaction other;
    testsupport::applySettings(where, other);
    ASSERT_EQ(other.connect(), 0) << other.sqlErrText.toStdString();
    // This connection holds the table with an unfinished unit of work.
    ASSERT_EQ(t.execute("INSERT INTO acct (id) VALUES (?)", {"1"}), 0);
    if (isSqlite()) {
        // The other counter waits for it (with the busy pointer) and then fails.
        EXPECT_LT(other.execute("INSERT INTO acct (id) VALUES (?)", {"2"}), 0);
        ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
        EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
        QCoreApplication::processEvents();
        EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
        // A box that tells the failure at once has the plain pointer over it, also once events have run
        // under it.
        EXPECT_LT(other.execute("INSERT INTO acct (id) VALUES (?)", {"2"}), 0);
        rt::msgbox_script::enable(false);
        QString pointer;
        QTimer look;
        QObject::connect(&look, &QTimer::timeout, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box || !box->isVisible())
                return;
            const QCursor* c = QGuiApplication::overrideCursor();
            pointer = c && c->shape() == Qt::WaitCursor ? "wait" : "plain";
            box->accept();
        });
        look.start(20);
        rt::messagebox("错误", other.sqlErrText, rt::Icon::StopSign);
        look.stop();
        rt::msgbox_script::enable(true);
        EXPECT_EQ(pointer, "plain");
        EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    } else {
        ASSERT_EQ(t.execute("LOCK TABLE acct IN EXCLUSIVE MODE"), 0);
        EXPECT_LT(other.execute("LOCK TABLE acct IN EXCLUSIVE MODE NOWAIT"), 0);
    }
    // The clerk's words, the engine's own text under the details. On SQLite no unit of work was begun (its
    // BEGIN waited): nothing was changed; on the server the statement failed inside the unit of work it
    // began, which stays open for the caller to end.
    const QString held = "另一台收银机或一项较长的工作正在使用这些数据，本机等待后仍然无法使用。";
    const QString nothing = "没有修改任何数据，请稍后再试。", notRun = "这条语句没有执行，请稍后再试。";
    EXPECT_EQ(other.sqlErrText, held + "\r\n" + (isSqlite() ? nothing : notRun));
    EXPECT_TRUE(other.sqlErrDetail.contains(isSqlite() ? "locked" : "acct")) << other.sqlErrDetail.toStdString();
    // The work given up under a kept outcome: the failure is told afterwards with its code, text and details,
    // not the rollback's.
    const int code = other.sqlDbCode;
    const QString text = other.sqlErrText, detail = other.sqlErrDetail;
    {
        const rt::KeptOutcome kept(other);
        ASSERT_EQ(other.rollback(), 0);
        ASSERT_TRUE(other.sqlErrDetail.isEmpty());
    }
    EXPECT_LT(other.sqlCode, 0);
    EXPECT_EQ(other.sqlDbCode, code);
    EXPECT_EQ(other.sqlErrText.toStdString(), text.toStdString());
    EXPECT_EQ(other.sqlErrDetail.toStdString(), detail.toStdString());
    if (!isSqlite()) {
        // A wait cut at the statement limit is told as the limit; inside an all-or-nothing part that is the
        // whole unit of work, rolled back at once, nothing was changed.
        const QString limit = "数据库等待超过了规定的时间，另一台收银机或一项较长的工作可能正在使用这些数据。";
        other.statementTimeout = 1;
        ASSERT_EQ(other.setAllOrNothing(), 0);
        ASSERT_EQ(other.execute("SELECT 1"), 0);
        ASSERT_TRUE(other.inWork());
        EXPECT_LT(other.execute("LOCK TABLE acct IN EXCLUSIVE MODE"), 0);
        EXPECT_EQ(other.sqlErrText, limit + "\r\n" + nothing);
        EXPECT_TRUE(other.sqlErrDetail.contains("statement timeout")) << other.sqlErrDetail.toStdString();
        EXPECT_FALSE(other.inWork());
        other.statementTimeout = 30;
        // A statement cancelled at another session's request is told as a cancel, well within the limit.
        EXPECT_LT(other.execute("SELECT pg_cancel_backend(pg_backend_pid()), pg_sleep(5)"), 0);
        EXPECT_EQ(other.sqlErrText, "这条语句被数据库管理员取消了。\r\n" + notRun);
        EXPECT_TRUE(other.sqlErrDetail.contains("user request")) << other.sqlErrDetail.toStdString();
        other.rollback();
    }
    ASSERT_EQ(t.commit(), 0);
    // Other failures keep the server's text alone, with no details.
    EXPECT_LT(other.execute("INSERT INTO acct (id) VALUES (?)", {"1"}), 0);
    EXPECT_FALSE(other.sqlErrText.contains("收银机"));
    EXPECT_TRUE(other.sqlErrDetail.isEmpty());
    other.rollback();
}

// The codes of a hold by another connection and of a statement the server cancelled, in the clerk's words;
// every other code keeps the engine's text (no words). A cancel is the statement limit's where the server's
// text says so, or, in another language, where the statement ran the whole limit; else another session's.
TEST(WaitWords, EachCodeOfAHoldOrOfTheTimeLimit)
{
    using E = rt::Transaction::Engine;
    const QString held = "另一台收银机或一项较长的工作正在使用这些数据，本机等待后仍然无法使用。";
    const QString limit = "数据库等待超过了规定的时间，另一台收银机或一项较长的工作可能正在使用这些数据。";
    const QString cancelled = "这条语句被数据库管理员取消了。";
    const char* const timeout = "ERROR:  canceling statement due to statement timeout";
    const char* const request = "ERROR:  canceling statement due to user request";
    const char* const timeoutHere = "错误:  由于语句执行超时，正在取消查询命令";
    const char* const requestHere = "错误:  由于用户请求而正在取消查询";
    const struct {
        E engine;
        const char* code;
        const char* text;
        bool ranTheLimit;
        const QString* cause;  // null: not one of them
    } cases[] = {
        {E::SQLite, "5", "database is locked", false, &held},  // SQLITE_BUSY
        {E::SQLite, "261", "", false, &held},                   // SQLITE_BUSY_RECOVERY
        {E::SQLite, "517", "", false, &held},                   // SQLITE_BUSY_SNAPSHOT
        {E::SQLite, "6", "", false, &held},                     // SQLITE_LOCKED
        {E::SQLite, "262", "", false, &held},                   // SQLITE_LOCKED_SHAREDCACHE
        {E::SQLite, "13", "", false, nullptr},                  // SQLITE_FULL
        {E::SQLite, "1555", "", false, nullptr},                // SQLITE_CONSTRAINT_PRIMARYKEY
        {E::SQLite, "57014", timeout, true, nullptr},           // the server's code means nothing here
        {E::SQLite, "", "", false, nullptr},
        {E::PostgreSQL, "55P03", "ERROR:  canceling statement due to lock timeout", false, &held},  // lock_timeout
        {E::PostgreSQL, "55P03", "", false, &held},             // lock_not_available: NOWAIT
        {E::PostgreSQL, "40P01", "", false, &held},             // deadlock_detected
        // query_canceled: the server's text decides, whatever the time
        {E::PostgreSQL, "57014", timeout, true, &limit},
        {E::PostgreSQL, "57014", timeout, false, &limit},
        {E::PostgreSQL, "57014", request, false, &cancelled},
        {E::PostgreSQL, "57014", request, true, &cancelled},
        // ... and in another language the time the statement ran
        {E::PostgreSQL, "57014", timeoutHere, true, &limit},
        {E::PostgreSQL, "57014", requestHere, false, &cancelled},
        {E::PostgreSQL, "57P01", "", false, nullptr},  // admin_shutdown: the session ends, told as a lost link
        {E::PostgreSQL, "23505", "", false, nullptr},
        {E::PostgreSQL, "42501", "", false, nullptr},
        {E::PostgreSQL, "5", "", false, nullptr},
        {E::PostgreSQL, "", "", false, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.engine == E::SQLite ? "sqlite " : "server ") + c.code + " " + c.text +
                     (c.ranTheLimit ? " (ran the limit)" : ""));
        for (const bool nothingLeft : {true, false}) {
            const QString words =
                rt::Transaction::waitWords(c.engine, c.code, QString::fromUtf8(c.text), c.ranTheLimit, nothingLeft);
            if (!c.cause) {
                EXPECT_TRUE(words.isEmpty()) << words.toStdString();
                continue;
            }
            EXPECT_EQ(words, *c.cause + "\r\n" + (nothingLeft ? "没有修改任何数据，请稍后再试。" : "这条语句没有执行，请稍后再试。"));
        }
    }
}

TEST_P(TransactionTest, CatalogueProbes)
{
    const rt::Dialect& d = t.dialect();
    EXPECT_EQ(d.tableExists(t, "ACCT"), 1);
    EXPECT_EQ(d.tableExists(t, "nosuch"), 0);
    EXPECT_EQ(d.columnExists(t, "acct", "YE"), 1);
    EXPECT_EQ(d.columnExists(t, "acct", "zz"), 0);
    EXPECT_EQ(d.columns(t, "acct"), (QStringList{"id", "name", "ye"}));
}

// On the server a table the role holds no privilege on still exists, with its columns: the probes read the
// catalogue itself, not the views of what the role may use.
TEST_P(TransactionTest, CatalogueProbesShowATableTheRoleMayNotUse)
{
    if (isSqlite())
        GTEST_SKIP() << "roles are the server's";
    testsupport::ServerRole clerk(where, "probe");
    rt::Transaction counter;
    clerk.settings(counter);
    ASSERT_EQ(counter.connect(), 0) << qPrintable(counter.sqlErrText);
    const rt::Dialect& d = counter.dialect();
    EXPECT_EQ(d.tableExists(counter, "acct"), 1);
    QStringList present, unreadable;
    ASSERT_TRUE(d.tableAccess(counter, {"acct"}, present, unreadable)) << qPrintable(counter.sqlErrText);
    EXPECT_EQ(present, QStringList{"acct"});
    EXPECT_EQ(unreadable, QStringList{"acct"});
    EXPECT_EQ(d.columnExists(counter, "acct", "ye"), 1);
    EXPECT_EQ(d.columns(counter, "acct"), (QStringList{"id", "name", "ye"}));
    // Every table of the schema the role may not read, found without naming them.
    QStringList all;
    ASSERT_TRUE(d.unreadableTables(counter, all)) << qPrintable(counter.sqlErrText);
    EXPECT_EQ(all, QStringList{"acct"});
    clerk.admin("GRANT SELECT ON acct TO " + clerk.name);
    ASSERT_TRUE(d.unreadableTables(counter, all)) << qPrintable(counter.sqlErrText);
    EXPECT_EQ(all, QStringList());
    counter.disconnect();
}

TEST_P(TransactionTest, CursorsRowCountsAndBoundValues)
{
    // Cursors stay usable across a commit of the unit of work that fetched from them.
    for (const char* id : {"1", "2", "3"})
        ASSERT_EQ(t.execute("INSERT INTO acct (id, ye) VALUES (?, ?)", {id, 1}), 0) << t.sqlErrText.toStdString();
    ASSERT_EQ(t.commit(), 0);
    auto c = t.declare("SELECT id FROM acct ORDER BY id");
    ASSERT_EQ(c->open(), 0);
    QVariantList row;
    QStringList ids;
    while (c->fetch(row) == 0) {
        ids << row.value(0).toString();
        ASSERT_EQ(t.execute("UPDATE acct SET name = ? WHERE id = ?", {"seen", row.value(0)}), 0)
            << t.sqlErrText.toStdString();
        ASSERT_EQ(t.commit(), 0) << t.sqlErrText.toStdString();
    }
    EXPECT_EQ(t.sqlCode, 100);
    c->close();
    EXPECT_EQ(ids, (QStringList{"1", "2", "3"}));

    // Rows affected and rows selected.
    struct Case {
        const char* sql;
        QVariantList params;
        long rows;
    } cases[] = {
        {"UPDATE acct SET ye = ye + ? WHERE id <> ?", {QVariant::fromValue(*rt::Decimal::parse("0.0001")), "3"}, 2},
        {"SELECT id FROM acct WHERE name = ?", {"seen"}, 3},
        {"DELETE FROM acct WHERE id = ?", {"9"}, 0},
        {"INSERT INTO acct (id, name, ye) VALUES (?, ?, ?)", {"4", QVariant(), QVariant()}, 1},
    };
    for (const Case& k : cases) {
        EXPECT_EQ(t.execute(k.sql, k.params), 0) << k.sql << " " << t.sqlErrText.toStdString();
        EXPECT_EQ(t.sqlNRows, k.rows) << k.sql;
    }
    ASSERT_EQ(t.commit(), 0);
    // NULL goes in as NULL and comes back as a null value.
    ASSERT_EQ(t.selectInto("SELECT name, ye FROM acct WHERE id = ? AND name IS NULL", {"4"}, row), 0);
    EXPECT_TRUE(row.value(0).isNull());
    EXPECT_TRUE(row.value(1).isNull());
    // Exact amounts, negative ones included, survive binding and comparison.
    ASSERT_EQ(t.execute("UPDATE acct SET ye = ? WHERE id = ?", {QVariant::fromValue(*rt::Decimal::parse("-1234.5678")), "4"}), 0);
    ASSERT_EQ(t.selectInto("SELECT ye FROM acct WHERE ye < ?", {QVariant::fromValue(rt::Decimal(0))}, row), 0)
        << t.sqlErrText.toStdString();
    EXPECT_EQ(rt::Decimal::fromVariant(row.value(0)).toString(4), "-1234.5678");
    EXPECT_EQ(t.rollback(), 0);
    EXPECT_EQ(t.rollback(), 0);  // nothing open: still success
}

TEST_P(TransactionTest, BoundDateTimesCompareWithStoredOnes)
{
    ASSERT_EQ(t.execute("CREATE TABLE jour (id INTEGER NOT NULL, d " + t.dialect().datetime() + ")"), 0);
    // A server in another time zone than the workstation stores the wall-clock value all the same.
    if (t.engine() == rt::Transaction::Engine::PostgreSQL) {
        ASSERT_EQ(t.execute("SET TIME ZONE 'Pacific/Auckland'"), 0) << t.sqlErrText.toStdString();
    }
    // One row written from a host variable, one from the text the application writes itself.
    ASSERT_EQ(t.execute("INSERT INTO jour (id, d) VALUES (?, ?)", {1, QDateTime(QDate(2024, 1, 2), QTime(10, 0))}), 0)
        << t.sqlErrText.toStdString();
    ASSERT_EQ(t.execute("INSERT INTO jour (id, d) VALUES (?, ?)", {2, "2024-01-02 11:00:00"}), 0);
    ASSERT_EQ(t.commit(), 0);
    struct Case {
        QDateTime from, to;
        int count;
    } cases[] = {
        {QDateTime(QDate(2024, 1, 2), QTime(0, 0)), QDateTime(QDate(2024, 1, 2), QTime(10, 30)), 1},
        {QDateTime(QDate(2024, 1, 2), QTime(10, 30)), QDateTime(QDate(2024, 1, 2), QTime(23, 59, 59)), 1},
        {QDateTime(QDate(2024, 1, 2), QTime(10, 0)), QDateTime(QDate(2024, 1, 2), QTime(11, 0)), 2},
    };
    QVariantList row;
    for (const Case& c : cases) {
        ASSERT_EQ(t.selectInto("SELECT count(*) FROM jour WHERE d >= ? AND d <= ?", {c.from, c.to}, row), 0);
        EXPECT_EQ(row.value(0).toInt(), c.count) << c.from.toString().toStdString();
    }
    ASSERT_EQ(t.selectInto("SELECT d FROM jour WHERE id = ?", {1}, row), 0);
    EXPECT_EQ(row.value(0).toDateTime(), QDateTime(QDate(2024, 1, 2), QTime(10, 0)));
}

TEST_P(TransactionTest, TextsWithNulOrHalfASurrogatePairAreStoredAlikeOnBothEngines)
{
    const QChar high(0xD800), low(0xDC00), fffd(QChar::ReplacementCharacter);
    struct Case {
        QString bound;
        QString stored;
    } cases[] = {
        {QString("a") + QChar(0) + "b", "ab"},
        {QString("x") + high + "yz", QString("x") + fffd + "yz"},
        {QString("x") + low + "y", QString("x") + fffd + "y"},
        {QString("end") + high, QString("end") + fffd},
        {QString(low) + high, QString(fffd) + fffd},
        {QString("pair ") + high + low + " 张", QString("pair ") + high + low + " 张"},
        {QString(QChar(0)), ""},
    };
    int id = 0;
    for (const Case& c : cases) {
        const QString key = QString::number(++id);
        ASSERT_EQ(t.execute("INSERT INTO acct (id, name) VALUES (?, ?)", {key, c.bound}), 0) << t.sqlErrText.toStdString();
        QVariantList row;
        ASSERT_EQ(t.selectInto("SELECT name FROM acct WHERE id = ? AND name = ?", {key, c.bound}, row), 0) << id;
        EXPECT_EQ(row.value(0).toString(), c.stored) << id;
    }
    ASSERT_EQ(t.commit(), 0);
}

TEST_P(TransactionTest, SwitchingToAutoCommitCommitsTheOpenUnitOfWork)
{
    rt::Transaction other;
    testsupport::applySettings(where, other);
    other.autoCommit = true;
    ASSERT_EQ(other.connect(), 0) << other.sqlErrText.toStdString();
    ASSERT_EQ(t.execute("INSERT INTO acct (id) VALUES (?)", {"1"}), 0);
    // As before a backup statement: automatic commit on, one statement, and off again.
    t.autoCommit = true;
    ASSERT_EQ(t.execute("INSERT INTO acct (id) VALUES (?)", {"2"}), 0) << t.sqlErrText.toStdString();
    EXPECT_EQ(other.selectValue("SELECT count(*) FROM acct").toInt(), 2);
    t.autoCommit = false;
    ASSERT_EQ(t.execute("INSERT INTO acct (id) VALUES (?)", {"3"}), 0);
    t.autoCommit = true;
    ASSERT_EQ(t.disconnect(), 0);
    EXPECT_EQ(other.selectValue("SELECT count(*) FROM acct").toInt(), 3);
}

TEST_P(TransactionTest, AConnectionTheServerDoesNotLetBeMadeIsToldInTheClerksWords)
{
    if (isSqlite())
        GTEST_SKIP() << "only a server refuses a connection";
    // What failed and what to check, told from the server's code (none when it does not answer), the
    // client library's own text beside it for the administrator: alike whether the program waits for the
    // server meanwhile or not.
    const QString host = where.serverName.section(':', 0, 0), port = where.serverName.section(':', -1);
    const QString at = "数据库服务器 " + host + ":" + port;
    const QString failed = "connection to server at \"" + host + "\", port " + port + " failed: ";
    testsupport::ServerRole limited(where, "limited");
    limited.admin("ALTER ROLE " + limited.name + " CONNECTION LIMIT 0");
    const int nobody = testsupport::freePort();
    const struct {
        const char* what;
        QString server, database, role;
        QString text, detail;
        int dbCode;
    } cases[] = {
        {"no database of that name", where.serverName, where.database + "_none", where.logId,
         at + " 上没有名为“" + where.database + "_none”的数据库。\r\n请检查数据库连接设置中的数据库名称。",
         failed + "FATAL:  3D000: database \"" + where.database + "_none\" does not exist", -1},
        {"no role of that name", where.serverName, where.database, "nobody_here",
         at + " 拒绝了登录角色“nobody_here”或它的密码。\r\n请检查数据库连接设置中的登录角色和密码。",
         failed + "FATAL:  28000: role \"nobody_here\" does not exist", 28000},
        {"connections of the role used up", where.serverName, where.database, limited.name,
         at + " 的连接数已满，不再接受新的连接。\r\n请关闭不用的收银机或程序后再试，或请数据库管理员调整服务器允许的连接数。",
         failed + "FATAL:  53300: too many connections for role \"" + limited.name + "\"", 53300},
        {"nothing listens", host + ":" + QString::number(nobody), where.database, where.logId,
         "数据库服务器 " + host + ":" + QString::number(nobody) +
             " 没有应答。\r\n请检查服务器是否已经启动，数据库连接设置中的服务器地址和端口是否正确，网络是否连通。",
         "connection to server at \"" + host + "\", port " + QString::number(nobody) +
             " failed: Connection refused\n\tIs the server running on that host and accepting TCP/IP connections?",
         -1},
    };
    for (const bool waitShown : {false, true}) {
        if (waitShown)
            rt::setServerWaitPump([](const rt::ServerWait&) {});
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (waitShown ? ", the wait shown" : ""));
            rt::Transaction other;
            testsupport::applySettings({c.server, c.database, c.role, where.logPass}, other);
            EXPECT_EQ(other.connect(), -1);
            EXPECT_EQ(other.sqlErrText.toStdString(), c.text.toStdString());
            EXPECT_EQ(other.sqlErrDetail.toStdString(), c.detail.toStdString());
            EXPECT_EQ(other.sqlDbCode, c.dbCode);
        }
        rt::setServerWaitPump({});
    }
}

// The server's own text behind a failed connect belongs to that failure alone: the outcome that follows (a
// connect that succeeds, a statement that fails, a connect that fails without such a text) has none, so
// that a box never shows an earlier failure's text under a later one.
TEST_P(TransactionTest, TheDetailsOfAFailedConnectGoWithTheNextOutcome)
{
    if (isSqlite())
        GTEST_SKIP() << "only a server's connect has details";
    rt::Transaction other;
    const auto failConnect = [&] {
        testsupport::applySettings({where.serverName, where.database + "_none", where.logId, where.logPass}, other);
        ASSERT_EQ(other.connect(), -1);
        ASSERT_FALSE(other.sqlErrDetail.isEmpty());
    };
    failConnect();
    testsupport::applySettings(where, other);
    ASSERT_EQ(other.connect(), 0) << qPrintable(other.sqlErrText);
    EXPECT_EQ(other.sqlErrDetail.toStdString(), "");
    failConnect();
    testsupport::applySettings(where, other);
    ASSERT_EQ(other.connect(), 0) << qPrintable(other.sqlErrText);
    EXPECT_LT(other.execute("SELECT nothing FROM acct"), 0);
    EXPECT_EQ(other.sqlErrDetail.toStdString(), "");
    failConnect();
    other.serverName.clear();
    other.database = newFolder("details") + "/none.db";
    EXPECT_EQ(other.connect(), -1);
    EXPECT_EQ(other.sqlErrDetail.toStdString(), "");
}

INSTANTIATE_TEST_SUITE_P(Engines, TransactionTest, ::testing::ValuesIn(testsupport::engines()));

TEST(TransactionConnect, MissingSqliteFileIsAFailedConnection)
{
    rt::Transaction t;
    t.database = testsupport::tempDir() + "/nosuch/points.db";
    EXPECT_LT(t.connect(), 0);
    EXPECT_TRUE(t.sqlErrText.contains("不存在"));
    EXPECT_FALSE(QFile::exists(t.database));
    EXPECT_FALSE(t.isConnected());
    t.database = "";
    EXPECT_LT(t.connect(), 0);
    EXPECT_EQ(t.sqlErrText, "没有设置数据库文件。");  // the user reads the cause: in Chinese
    EXPECT_LT(t.execute("SELECT 1"), 0);
    EXPECT_EQ(t.sqlErrText, "数据库未连接。");
}

TEST(TransactionConnect, FileThatIsNoDatabaseFails)
{
    const QString path = testsupport::tempDir() + "/garbage.db";
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(4096, 'x'));
    f.close();
    rt::Transaction t;
    t.database = path;
    EXPECT_LT(t.connect(), 0);
}

TEST(TransactionConnect, WrongServerPasswordFails)
{
    if (qEnvironmentVariableIsEmpty("LOYALTY_TEST_PGHOST"))
        GTEST_SKIP() << "no test server";
    rt::Transaction t;
    t.serverName = "127.0.0.1:1";  // nothing listens there
    t.database = "postgres";
    t.logId = "postgres";
    EXPECT_LT(t.connect(), 0);
    EXPECT_FALSE(t.sqlErrText.isEmpty());
}
