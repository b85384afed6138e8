// Faults of the database layer: files that are no database, a server that runs too long or stops
// answering, work that two connections start at once, and the statement fault hook.
#include "runtime/transaction.h"
#include "tests/support/child.h"
#include "tests/support/relay.h"
#include "tests/support/engines.h"
#include "tests/support/ownserver.h"
#include "tests/support/waitfor.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <functional>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <csignal>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <sys/types.h>

TEST(TransactionCreate, OnlyADatabaseMadeOnPurposeConnects)
{
    const QString dir = testsupport::tempDir() + "/create";
    QDir().mkpath(dir);
    auto file = [&](const char* name, const QByteArray* content) {
        const QString path = dir + "/" + name;
        if (content) {
            QFile f(path);
            f.open(QIODevice::WriteOnly);
            f.write(*content);
        }
        return path;
    };
    const QByteArray empty, garbage(4096, 'x');
    struct Case {
        const char* what;
        QString path;
    } refused[] = {{"missing", file("missing.db", nullptr)}, {"zero bytes", file("zero.db", &empty)},
                   {"no database", file("garbage.db", &garbage)}};
    for (const Case& c : refused) {
        rt::Transaction t;
        t.database = c.path;
        EXPECT_LT(t.connect(), 0) << c.what;
        EXPECT_FALSE(t.isConnected()) << c.what;
        EXPECT_FALSE(t.sqlErrText.isEmpty()) << c.what;
    }
    EXPECT_FALSE(QFile::exists(dir + "/missing.db"));
    EXPECT_EQ(QFileInfo(dir + "/zero.db").size(), 0);

    // Made on purpose: a missing file or a zero-byte one becomes a database, which connects afterwards.
    for (const char* name : {"missing.db", "zero.db"}) {
        rt::Transaction t;
        t.database = dir + "/" + name;
        ASSERT_EQ(t.createDatabase(), 0) << qPrintable(t.sqlErrText);
        ASSERT_EQ(t.execute("CREATE TABLE x (a INTEGER)"), 0);
        ASSERT_EQ(t.commit(), 0);
        t.disconnect();
        EXPECT_GT(QFileInfo(t.database).size(), 0);
        ASSERT_EQ(t.connect(), 0) << name;
    }
    // A file with data is never made anew.
    rt::Transaction t;
    t.database = dir + "/garbage.db";
    EXPECT_LT(t.createDatabase(), 0);
    EXPECT_EQ(QFileInfo(t.database).size(), garbage.size());
}

namespace {
class TransactionFaults : public testsupport::EngineTest<> {
protected:
    void SetUp() override
    {
        rt::fault::reset();
        ASSERT_NO_FATAL_FAILURE(freshDatabase(t));
        ASSERT_EQ(t.execute("CREATE TABLE posting (id INTEGER NOT NULL PRIMARY KEY, amount INTEGER)"), 0);
        ASSERT_EQ(t.commit(), 0);
    }
    void TearDown() override { rt::fault::reset(); }
    rt::Transaction t;
};

// A posting of three rows in one unit of work, as the posting windows make them.
int post(rt::Transaction& t)
{
    for (int i = 1; i <= 3; ++i)
        if (t.execute("INSERT INTO posting (id, amount) VALUES (?, ?)", {i, i * 10}) != 0) {
            t.rollback();
            return -1;
        }
    return t.commit();
}
}  // namespace

TEST_CHILD(posting_killed)
{
    // args: engine settings (server, database, user, password)
    rt::Transaction t;
    testsupport::applySettings({args.value(0), args.value(1), args.value(2), args.value(3)}, t);
    if (t.connect() != 0)
        return 3;
    return post(t) == 0 ? 0 : 1;
}

TEST_P(TransactionFaults, PostingIsWholeOrNoneWhereverItStops)
{
    // Counting first: the posting's statements.
    rt::Transaction probe;
    testsupport::applySettings(where, probe);
    ASSERT_EQ(probe.connect(), 0);
    const int before = rt::fault::statementCount();
    ASSERT_EQ(post(probe), 0);
    const int n = rt::fault::statementCount() - before;
    EXPECT_EQ(n, 4);  // three inserts and the commit
    ASSERT_EQ(probe.execute("DELETE FROM posting"), 0);
    ASSERT_EQ(probe.commit(), 0);

    // Failed at each statement in this process, and killed before each one in another.
    for (int k = 1; k <= n + 1; ++k) {
        rt::fault::arm(k, rt::fault::Action::Fail);
        const int rc = post(probe);
        rt::fault::reset();
        const int rows = probe.selectValue("SELECT count(*) FROM posting").toInt();
        EXPECT_EQ(rows, rc == 0 ? 3 : 0) << "failed at " << k;
        EXPECT_EQ(rc == 0, k > n) << k;
        probe.execute("DELETE FROM posting");
        probe.commit();

        auto child = testsupport::startChild(
            "posting_killed", {where.serverName, where.database, where.logId, where.logPass},
            {QString("LOYALTY_FAULT_STATEMENT=%1:kill").arg(k)});
        ASSERT_TRUE(testsupport::waitForEnd(*child, 60000));
        const bool killed = child->exitStatus() == QProcess::CrashExit;
        EXPECT_EQ(killed, k <= n) << k;
        const int left = probe.selectValue("SELECT count(*) FROM posting").toInt();
        EXPECT_EQ(left, killed ? 0 : 3) << "killed at " << k;
        probe.execute("DELETE FROM posting");
        probe.commit();
    }
}

TEST_P(TransactionFaults, DatabaseLockIsHeldAcrossCommitsUntilGivenUp)
{
    rt::Transaction other;
    testsupport::applySettings(where, other);
    ASSERT_EQ(other.connect(), 0);
    ASSERT_EQ(t.lockDatabase("upgrade"), 0) << qPrintable(t.sqlErrText);
    ASSERT_EQ(t.commit(), 0);
    EXPECT_LT(other.lockDatabase("upgrade", 1), 0);
    EXPECT_FALSE(other.sqlErrText.isEmpty());
    EXPECT_EQ(other.lockDatabase("another", 1), 0);
    ASSERT_EQ(t.unlockDatabase("upgrade"), 0);
    EXPECT_EQ(other.lockDatabase("upgrade", 5), 0);
    // A lost connection gives its lock up.
    other.disconnect();
    EXPECT_EQ(t.lockDatabase("upgrade", 5), 0);
}

TEST_P(TransactionFaults, StatementOverTheTimeoutFailsAndWorkGoesOn)
{
    if (GetParam() != "postgresql")
        GTEST_SKIP() << "the statement timeout is a server setting";
    ASSERT_EQ(t.execute("INSERT INTO posting (id, amount) VALUES (1, 1)"), 0);
    t.statementTimeout = 1;
    QElapsedTimer timer;
    timer.start();
    EXPECT_LT(t.execute("SELECT pg_sleep(20)"), 0);
    EXPECT_LT(timer.elapsed(), 15000);
    // In the clerk's words: the statement alone was not carried out, the unit of work before it stays.
    EXPECT_EQ(t.sqlErrText, "数据库等待超过了规定的时间，另一台收银机或一项较长的工作可能正在使用这些数据。\r\n"
                            "这条语句没有执行，请稍后再试。");
    EXPECT_TRUE(t.sqlErrDetail.contains("statement timeout")) << qPrintable(t.sqlErrDetail);
    // The unit of work goes on, and the setting stays in force after a rollback.
    ASSERT_EQ(t.execute("INSERT INTO posting (id, amount) VALUES (2, 2)"), 0);
    ASSERT_EQ(t.rollback(), 0);
    EXPECT_EQ(t.selectValue("SHOW statement_timeout").toString(), "1s");
    t.statementTimeout = 30;
    EXPECT_EQ(t.execute("SELECT pg_sleep(1.5)"), 0);
}

INSTANTIATE_TEST_SUITE_P(Engines, TransactionFaults, ::testing::ValuesIn(testsupport::engines()));

TEST_P(TransactionFaults, ServerEndsASessionLeftIdleInItsWorkAndRollsItBack)
{
    if (GetParam() != "postgresql")
        GTEST_SKIP() << "the server's limits of a session";
    // Every session has the server's limits, the defaults or the settings'.
    struct Case {
        int idle;
        const char* idleShown;
    } cases[] = {{60, "1min"}, {1, "1s"}};
    ASSERT_EQ(t.execute("INSERT INTO posting (id, amount) VALUES (1, 10)"), 0);
    ASSERT_EQ(t.commit(), 0);
    for (const Case& c : cases) {
        rt::Transaction s;
        testsupport::applySettings(where, s);
        s.idleInWorkTimeout = c.idle;
        ASSERT_EQ(s.connect(), 0) << qPrintable(s.sqlErrText);
        EXPECT_EQ(s.selectValue("SHOW idle_in_transaction_session_timeout").toString(), c.idleShown);
        EXPECT_EQ(s.selectValue("SHOW tcp_keepalives_idle").toString(), "30");
        EXPECT_EQ(s.selectValue("SHOW tcp_keepalives_interval").toString(), "10");
        EXPECT_EQ(s.selectValue("SHOW tcp_keepalives_count").toString(), "3");
        ASSERT_EQ(s.commit(), 0);
        if (c.idle > 1)
            continue;
        // A unit of work abandoned with a row locked (its client gone silent): the server rolls it back
        // and gives the row up, so that another counter's posting goes through at once.
        const int backend = s.selectValue("SELECT pg_backend_pid()").toInt();
        ASSERT_EQ(s.commit(), 0);
        ASSERT_EQ(s.execute("UPDATE posting SET amount = amount + 5 WHERE id = 1"), 0);
        rt::Transaction other;
        testsupport::applySettings(where, other);
        other.statementTimeout = 5;
        ASSERT_EQ(other.connect(), 0);
        // The server ends the idle session: the other's posting comes after that.
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                const int left = other.selectValue("SELECT count(*) FROM pg_stat_activity WHERE pid = ?", {backend}).toInt();
                other.commit();
                return left == 0;
            },
            testsupport::kReady));
        EXPECT_EQ(other.execute("UPDATE posting SET amount = amount + 1 WHERE id = 1"), 0) << qPrintable(other.sqlErrText);
        ASSERT_EQ(other.commit(), 0);
        EXPECT_EQ(other.selectValue("SELECT amount FROM posting WHERE id = 1").toInt(), 11);
        EXPECT_LT(s.commit(), 0);
    }
}

TEST(TransactionStall, StalledServerIsAnsweredWithinTheTimeout)
{
    if (qEnvironmentVariableIsEmpty("LOYALTY_TEST_PGHOST"))
        GTEST_SKIP() << "no PostgreSQL test server configured";
    testsupport::OwnServer server;
    ASSERT_TRUE(server.ok());
    rt::Transaction t;
    t.serverName = QString("127.0.0.1:%1").arg(server.port());
    t.logId = "postgres";
    t.database = "postgres";
    t.statementTimeout = 2;
    ASSERT_EQ(t.connect(), 0) << qPrintable(t.sqlErrText);
    ASSERT_EQ(t.execute("SELECT 1"), 0);
    server.signalAll(SIGSTOP);
    QElapsedTimer timer;
    timer.start();
    EXPECT_LT(t.execute("SELECT 1"), 0);
    EXPECT_LT(timer.elapsed(), 60000);
    EXPECT_TRUE(t.sqlErrText.contains("没有应答")) << qPrintable(t.sqlErrText);
    EXPECT_FALSE(t.isConnected());
    // Later statements fail at once; the server back, a new connection works.
    EXPECT_LT(t.execute("SELECT 1"), 0);
    server.signalAll(SIGCONT);
    ASSERT_EQ(t.connect(), 0) << qPrintable(t.sqlErrText);
    EXPECT_EQ(t.execute("SELECT 1"), 0);
}

TEST(TransactionLostCommit, LostAnswerIsInDoubtARefusalIsNot)
{
    if (testsupport::engines().size() < 2)
        GTEST_SKIP() << "no PostgreSQL test server configured";
    rt::Transaction direct;
    testsupport::DbSettings where;
    ASSERT_TRUE(testsupport::freshDatabase("postgresql", direct, false, &where)) << qPrintable(direct.sqlErrText);
    // The key is checked at COMMIT: a second row of one key makes the server refuse the COMMIT.
    ASSERT_EQ(direct.execute("CREATE TABLE posting (id INTEGER NOT NULL UNIQUE DEFERRABLE INITIALLY DEFERRED)"), 0);
    ASSERT_EQ(direct.commit(), 0);
    testsupport::CommitRelay relay(where.serverName.section(':', -1).toInt());
    struct Case {
        const char* what;
        testsupport::CommitRelay::Cut cut;
        bool duplicate;
        bool inDoubt, stored;
    } cases[] = {
        {"refused by the server", testsupport::CommitRelay::Cut::None, true, false, false},
        {"link cut before the server got it", testsupport::CommitRelay::Cut::BeforeCommit, false, true, false},
        {"answer lost after the server committed", testsupport::CommitRelay::Cut::AfterCommit, false, true, true},
        {"answer never came after the server committed", testsupport::CommitRelay::Cut::SwallowAnswer, false, true,
         true},
    };
    int id = 0;
    for (const Case& c : cases) {
        rt::Transaction t;
        testsupport::applySettings(where, t);
        t.serverName = relay.address();
        t.statementTimeout = 1;  // an answer that never comes is given up after 6 s
        ASSERT_EQ(t.connect(), 0) << c.what << qPrintable(t.sqlErrText);
        ++id;
        ASSERT_EQ(t.execute("INSERT INTO posting (id) VALUES (?)", {id}), 0) << c.what;
        if (c.duplicate) {
            ASSERT_EQ(t.execute("INSERT INTO posting (id) VALUES (?)", {id}), 0) << c.what;
        }
        relay.arm(c.cut);
        EXPECT_LT(t.commit(), 0) << c.what;
        EXPECT_EQ(t.commitInDoubt(), c.inDoubt) << c.what << qPrintable(t.sqlErrText);
        if (c.duplicate) {
            // The server's refusal as it stands: its SQLSTATE as the code, its message as the text.
            EXPECT_EQ(t.sqlDbCode, 23505) << qPrintable(t.sqlErrText);
            EXPECT_TRUE(t.sqlErrText.startsWith("ERROR:") && t.sqlErrText.endsWith("(23505)")) << qPrintable(t.sqlErrText);
            EXPECT_FALSE(t.inWork());
            EXPECT_TRUE(t.isConnected());
        }
        relay.arm(testsupport::CommitRelay::Cut::None);
        // What the server did, once the session of the cut link has ended there.
        QElapsedTimer waited;
        waited.start();
        int rows = -1;
        do {
            rows = direct.selectValue("SELECT count(*) FROM posting WHERE id = ?", {id}).toInt();
            direct.commit();
        } while (rows == 0 && c.stored && waited.elapsed() < testsupport::kReady);
        EXPECT_EQ(rows, c.stored ? 1 : 0) << c.what;
        // A later commit is never in doubt by what went before.
        ASSERT_EQ(direct.execute("SELECT 1"), 0);
        ASSERT_EQ(direct.commit(), 0);
        EXPECT_FALSE(direct.commitInDoubt());
    }
}

// While a COMMIT waits for its answer, the program's pump runs; a statement it makes on the same
// transaction is refused without being sent, and the waiting COMMIT ends as it would have.
TEST(TransactionLostCommit, AStatementWhileTheCommitWaitsIsRefused)
{
    if (testsupport::engines().size() < 2)
        GTEST_SKIP() << "no PostgreSQL test server configured";
    rt::Transaction direct;
    testsupport::DbSettings where;
    ASSERT_TRUE(testsupport::freshDatabase("postgresql", direct, false, &where)) << qPrintable(direct.sqlErrText);
    ASSERT_EQ(direct.execute("CREATE TABLE posting (id INTEGER NOT NULL)"), 0);
    ASSERT_EQ(direct.commit(), 0);
    testsupport::CommitRelay relay(where.serverName.section(':', -1).toInt());
    rt::Transaction t;
    testsupport::applySettings(where, t);
    t.serverName = relay.address();
    t.statementTimeout = 1;
    ASSERT_EQ(t.connect(), 0) << qPrintable(t.sqlErrText);
    ASSERT_EQ(t.execute("INSERT INTO posting (id) VALUES (?)", {1}), 0);
    int pumped = 0, done = 0, meanwhile = 0;
    QString meanwhileText;
    rt::setServerWaitPump([&](const rt::ServerWait& w) {
        if (w.done) {
            ++done;
            return;
        }
        EXPECT_EQ(w.transaction, &t);
        EXPECT_EQ(w.step, rt::ServerWait::Step::Commit);
        EXPECT_EQ(w.boundMs, 6000);
        if (pumped++ == 0) {
            meanwhile = t.execute("INSERT INTO posting (id) VALUES (?)", {2});
            meanwhileText = t.sqlErrText;
        }
    });
    relay.arm(testsupport::CommitRelay::Cut::SwallowAnswer);
    EXPECT_LT(t.commit(), 0);
    rt::setServerWaitPump({});
    EXPECT_TRUE(t.commitInDoubt());
    EXPECT_GT(pumped, 10);
    EXPECT_EQ(done, 1);
    EXPECT_EQ(meanwhile, -1);
    EXPECT_EQ(meanwhileText, "数据库连接正在等待服务器应答，这条语句没有执行。");
    EXPECT_EQ(direct.selectValue("SELECT string_agg(id::text, ',') FROM posting").toString(), "1");
}

// The server's last word as it ended a session is told with that session's broken link alone: an error of
// severity FATAL (an administrator ended the session) with the COMMIT it left in doubt, a warning of class
// 57 (the server stopped at once) with the statement it cut. An ERROR of a statement or another warning in
// the session, or the word that ended an earlier session, is never told with a later plain cut of the link.
TEST(TransactionServersWord, ToldOnlyWithTheSessionTheServerEnded)
{
    if (qEnvironmentVariableIsEmpty("LOYALTY_TEST_PGHOST"))
        GTEST_SKIP() << "no PostgreSQL test server configured";
    testsupport::OwnServer server;
    ASSERT_TRUE(server.ok());
    ASSERT_TRUE(server.run("postgres", {"CREATE TABLE posting (id INTEGER NOT NULL)",
                                        "CREATE FUNCTION warn() RETURNS integer LANGUAGE plpgsql AS "
                                        "$$BEGIN RAISE WARNING 'a warning of the server'; RETURN 1; END$$"}));
    testsupport::CommitRelay relay(server.port());
    rt::Transaction t, admin;
    for (rt::Transaction* c : {&t, &admin}) {
        c->serverName = c == &t ? relay.address() : QString("127.0.0.1:%1").arg(server.port());
        c->logId = "postgres";
        c->database = "postgres";
    }
    admin.autoCommit = true;
    ASSERT_EQ(admin.connect(), 0) << qPrintable(admin.sqlErrText);
    const auto sessionOfT = [&] {
        const QVariant pid = t.selectValue("SELECT pg_backend_pid()");
        t.commit();
        return pid;
    };
    // An administrator ends the session; once it is gone, its word waits on the link for the next call.
    const auto endSession = [&](const QVariant& pid) {
        if (!admin.selectValue("SELECT pg_terminate_backend(?)", {pid}).toBool())
            return false;
        bool gone = false;
        testsupport::waitFor([&] {
            gone = admin.selectValue("SELECT count(*) FROM pg_stat_activity WHERE pid = ?", {pid}).toInt() == 0;
            return gone;
        });
        return gone;
    };
    const std::string ended = "数据库服务器结束了本次连接，";
    const std::string administrator = "FATAL:  terminating connection due to administrator command(57P01)";
    const struct {
        const char* what;
        std::function<void()> before;
    } plainCuts[] = {
        {"an error of a statement", [&] { EXPECT_LT(t.execute("SELECT 1 / 0"), 0); }},
        {"a warning", [&] { EXPECT_EQ(t.selectValue("SELECT warn()").toInt(), 1) << qPrintable(t.sqlErrText); }},
        {"an earlier session ended by the server",
         [&] {
             ASSERT_TRUE(endSession(sessionOfT()));
             EXPECT_LT(t.execute("SELECT 1"), 0);
             EXPECT_EQ(t.sqlErrText.toStdString(), ended + "这条语句没有执行。");
             EXPECT_EQ(t.sqlErrDetail.toStdString(), administrator);
             t.rollback();
             ASSERT_EQ(t.connect(), 0) << qPrintable(t.sqlErrText);
         }},
    };
    for (const auto& c : plainCuts) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(t.connect(), 0) << qPrintable(t.sqlErrText);
        c.before();
        ASSERT_EQ(t.execute("INSERT INTO posting (id) VALUES (1)"), 0) << qPrintable(t.sqlErrText);
        relay.arm(testsupport::CommitRelay::Cut::BeforeCommit);
        EXPECT_LT(t.commit(), 0);
        EXPECT_TRUE(t.commitInDoubt());
        EXPECT_EQ(t.sqlErrText.toStdString(),
                  "与数据库服务器的连接已经断开（服务器重新启动或网络中断），无法确认这次提交是否已经执行。");
        EXPECT_TRUE(t.sqlErrDetail.isEmpty()) << t.sqlErrDetail.toStdString();
    }
    // The session ended while its unit of work waited for COMMIT: the COMMIT is in doubt, told with the
    // server's word.
    ASSERT_EQ(t.connect(), 0) << qPrintable(t.sqlErrText);
    const QVariant pid = sessionOfT();
    ASSERT_EQ(t.execute("INSERT INTO posting (id) VALUES (2)"), 0) << qPrintable(t.sqlErrText);
    ASSERT_TRUE(endSession(pid));
    EXPECT_LT(t.commit(), 0);
    EXPECT_TRUE(t.commitInDoubt());
    EXPECT_EQ(t.sqlErrText.toStdString(), ended + "无法确认这次提交是否已经执行。");
    EXPECT_EQ(t.sqlErrDetail.toStdString(), administrator);
    // The server stopped at once, its warning sent to every session: the statement under way is told with it.
    admin.disconnect();
    ASSERT_EQ(t.connect(), 0) << qPrintable(t.sqlErrText);
    ASSERT_EQ(t.execute("INSERT INTO posting (id) VALUES (3)"), 0) << qPrintable(t.sqlErrText);
    ASSERT_TRUE(server.halt());
    EXPECT_LT(t.execute("INSERT INTO posting (id) VALUES (4)"), 0);
    EXPECT_EQ(t.sqlErrText.toStdString(), ended + "这条语句没有执行。");
    EXPECT_EQ(t.sqlErrDetail.toStdString(), "WARNING:  terminating connection due to immediate shutdown command(57P01)");
}
