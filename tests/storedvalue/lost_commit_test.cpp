// Postings whose COMMIT goes unanswered on the server (the link cut by a relay in front of the test
// server): found posted, found not posted, or told as not known and settled at the next OK, never posted
// twice; also when the server crashed meanwhile and handed the posting's number out again.
#include "tests/storedvalue/sv_fixture.h"
#include "tests/support/openwindow.h"
#include "tests/support/ownserver.h"
#include "tests/support/child.h"
#include "tests/support/fulldisk.h"
#include "tests/support/waitfor.h"
#include "tests/support/watchdog.h"
#include "tests/support/relay.h"
#include "tests/support/ticker.h"
#include "ledger/redeem.h"
#include "tests/support/relayed_db.h"
#include "tests/support/serverrole.h"
#include "app/journal_common.h"
#include "app/schema.h"
#include "ledger/cardops.h"
#include "ledger/clearing.h"
#include "members/w_jfql.h"
#include "reports/w_qllsz.h"
#include "transactions/unsettled.h"
#include "transactions/w_addstorevalue.h"

#include <QDir>
#include <QLockFile>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QFileInfo>
#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <QPointer>
#include <QProcess>
#include <QTemporaryDir>
#include <QApplication>
#include <QLabel>
#include <QTest>
#include <QTimer>
#include <QThread>
#include <functional>
#include <memory>
#include <thread>

#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace kestova;
using cardtest::boxes;
using rt::Decimal;
using testsupport::CommitRelay;

namespace {

// Whether the child's next line is `want`.
bool readLine(QProcess& p, const QByteArray& want)
{
    testsupport::waitFor([&] { return p.canReadLine() || p.state() == QProcess::NotRunning; });
    return p.readLine().trimmed() == want;
}

// The lines the child says until "end", or until it ended.
QStringList linesUntilEnd(QProcess& p)
{
    QStringList lines;
    while (true) {
        testsupport::waitFor([&] { return p.canReadLine() || p.state() == QProcess::NotRunning; });
        if (!p.canReadLine())
            return lines;
        const QString line = QString::fromUtf8(p.readLine().trimmed());
        if (line == "end")
            return lines;
        lines << line;
    }
}

class LostCommit : public testsupport::RelayedDb<svtest::SvDb> {
protected:
    void TearDown() override
    {
        kept::set_lock_wait(10000);
        RelayedDb::TearDown();
    }
    // A top-up of the amount set (StoreValues) on card 000123 (or the card swiped) in a window of its own,
    // its COMMIT cut as `cut` says (its answer lost) with the server out of reach when `lose`; the boxes it
    // showed, answered by `answers` first.
    QStringList topUp(bool lose, std::initializer_list<int> answers = {},
                      CommitRelay::Cut cut = CommitRelay::Cut::AfterCommit, const QString& swipe = ";123?")
    {
        rt::msgbox_script::clear();
        for (const int a : answers)
            rt::msgbox_script::answer(a);
        testsupport::withWindow<w_addstorevalue>("w_addstorevalue", [&](w_addstorevalue* w) {
            testsupport::typeAndEnter(w->sle_1, swipe);
            if (lose)
                loseCommit(cut, 1);  // the probe of the connection commits first
            QTest::mouseClick(w->p_2, Qt::LeftButton);
        });
        return boxes();
    }
    // The program started anew as `role`, the server named `host` (the relay's port).
    void startAs(const QString& role, const QString& pass, const QString& host)
    {
        sqlca().logId = role;
        sqlca().logPass = pass;
        startOn(host + ":" + QString::number(relay->port()));
    }
    // The program started anew on the server `serverName` ("host:port").
    void startOn(const QString& serverName)
    {
        unsettled::forget_memory();
        rt::Transaction& t = sqlca();
        t.disconnect();
        t.serverName = serverName;
        ASSERT_EQ(t.connect(), 0) << qPrintable(t.sqlErrText);
    }
    // The port of the test server.
    int firstPort() const { return where.serverName.section(':', -1).toInt(); }
    // The database as the server at `fromPort` holds it now, dumped and restored on `to` in place of the
    // one of its name there, as a shop moves its database to another server.
    void dumpTo(testsupport::OwnServer& to, int fromPort)
    {
        ASSERT_TRUE(to.run("postgres", {"DROP DATABASE IF EXISTS \"" + where.database + "\" WITH (FORCE)"}));
        ASSERT_TRUE(to.copy(fromPort, where.database));
    }
    // A statement of the superuser on the test server's database "postgres"; true when it succeeded.
    bool onItsServer(const QString& statement)
    {
        return QProcess::execute(QString(TEST_SOURCE_DIR) + "/tools/pg-test-server.sh",
                                 {"sql", QString::number(firstPort()), "postgres", statement}) == 0;
    }
    // The database (or the database `from` of its server) copied on its own server under the name `as`,
    // made from it as a template (its sessions ended first) or a dump of it restored, as a shop renaming its
    // database makes it.
    void copyOnItsServer(const QString& as, bool fromTemplate, QString from = {})
    {
        if (from.isEmpty())
            from = where.database;
        ASSERT_TRUE(onItsServer("DROP DATABASE IF EXISTS \"" + as + "\" WITH (FORCE)"));
        if (fromTemplate) {
            ASSERT_TRUE(onItsServer("SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE datname = '" +
                                    from + "' AND pid <> pg_backend_pid()"));
            ASSERT_TRUE(onItsServer("CREATE DATABASE \"" + as + "\" TEMPLATE \"" + from + "\""));
        } else {
            const QString port = QString::number(firstPort());
            ASSERT_EQ(QProcess::execute(QString(TEST_SOURCE_DIR) + "/tools/pg-test-server.sh",
                                        {"copy", port, port, from, as}),
                      0);
        }
    }
    // The database (or the database `database` of its server) dumped, dropped and restored under its own
    // name on its server, as a restore from a backup does: it gets another number there.
    void restoreInPlace(QString database = {})
    {
        if (database.isEmpty())
            database = where.database;
        const QString script = QString(TEST_SOURCE_DIR) + "/tools/pg-test-server.sh";
        ASSERT_EQ(QProcess::execute(script, {"reload", QString::number(firstPort()), database}), 0);
    }
    // The program turned to `serverName` without ending, as its reconnect does once the settings name
    // another database.
    void turnTo(const QString& serverName)
    {
        rt::Transaction& t = sqlca();
        t.disconnect();
        t.serverName = serverName;
        ASSERT_EQ(t.connect(), 0) << qPrintable(t.sqlErrText);
    }
    // The relay put in front of the server at `port`, and the program started anew through it.
    void relayTo(int port)
    {
        relay = std::make_unique<CommitRelay>(port);
        startOn(relay->address());
    }
    // A top-up of the amount set (on the card swiped) kept in doubt, the server out of reach until back().
    void keptInDoubt(const QString& swipe = ";123?")
    {
        const QStringList shown = topUp(true, {}, CommitRelay::Cut::AfterCommit, swipe);
        EXPECT_EQ(shown.value(1), "错误|" + in_doubt_text("现金储值")) << qPrintable(shown.join('\n'));
    }
    // The repeat of the top-up of 100 that the counter (kept_counter_stays_open) kept on card 000123 at 620:
    // told posted, never booked again.
    void expectRepeatToldPosted(QProcess& counter)
    {
        counter.write("go\n");
        const QStringList shown = linesUntilEnd(counter);
        testsupport::expectChildrenSucceed({&counter});
        EXPECT_EQ(shown, QStringList{"box 提示|" + settled_posted_text("现金储值")});
        EXPECT_EQ(dec(sv()[0]), Decimal(720));
        EXPECT_EQ(topUps(), 1);
    }
    // The boxes the start after a log-in shows.
    QStringList toldAtStart()
    {
        rt::msgbox_script::clear();
        run_after_login();
        return boxes();
    }
    static unsigned mode(const QString& path)
    {
        struct stat st{};
        return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 0777 : 0;
    }
    // Top-ups of card 000123 (or `card`) in the journal and the history journal.
    int topUps(const QString& card = "000123")
    {
        return row("select ( select count(*) from lsz where tsncode = 10 and user_id = ? ) + "
                   "( select count(*) from his_lsz where tsncode = 10 and user_id = ? )",
                   {card, card})
            .value(0)
            .toInt();
    }
    // The question asked before the same top-up of 300 on card 000123 once the earlier one, the card's
    // first top-up, was told posted: it names the card, the operation, the amount, the time and the serial.
    void expectAsked(const QString& box)
    {
        const QString lsh = row("select min( lsh ) from ( select lsh from lsz where tsncode = 10 and user_id = '000123' "
                                "union all select lsh from his_lsz where tsncode = 10 and user_id = '000123' ) x")
                                .value(0)
                                .toString();
        const QRegularExpression question("^提示\\|卡号000123上次的现金储值（300）已于\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d"
                                          "成功记账，流水号" + lsh + "。\r\n本次是新的一笔现金储值吗？$");
        EXPECT_TRUE(question.match(box).hasMatch()) << qPrintable(box);
    }
    // The arguments of a child connected through the relay, and its unit.
    QStringList relayedChildArgs()
    {
        QStringList args = testsupport::childArgs(where);
        args[0] = relay->address();
        return args << "0" << QString::number(g_unit);
    }
    // Another copy of the program (a child) tops card 000123 up by the profile's amount, its COMMIT carried
    // out and the answer lost, and is killed while it waits for the outcome.
    void copyKilledInItsWait()
    {
        auto child = testsupport::startChild("kept_topup_waits", relayedChildArgs(),
                                             {"XDG_DATA_HOME=" + qEnvironmentVariable("XDG_DATA_HOME")});
        ASSERT_TRUE(readLine(*child, "ready"));
        loseCommit(CommitRelay::Cut::AfterCommit);
        child->write("go\n");
        ASSERT_TRUE(readLine(*child, "waiting"));
        ::kill(pid_t(child->processId()), SIGKILL);
        ASSERT_TRUE(testsupport::waitForEnd(*child, testsupport::kReady));
        EXPECT_EQ(child->exitStatus(), QProcess::CrashExit);
    }
    // The same top-up once the earlier one was told posted: asked, and No (the default) posts nothing.
    void expectSameTopUpDeclined()
    {
        const QStringList asked = topUp(false);
        ASSERT_EQ(asked.size(), 2) << qPrintable(asked.join('\n'));
        expectAsked(asked[0]);
        EXPECT_EQ(asked[1], "提示|本次现金储值未记账。");
    }
    // Points, stored value and journal rows of card 000123.
    QString figures()
    {
        const QVariantList c = card();
        return dec(c[0]).toShortString() + " " + dec(c[3]).toShortString() + " " +
               row("select count(*) from lsz where user_id = '000123'").value(0).toString();
    }
};

struct Posted {
    bool posted = false, failed = false;
    qint64 lsh = -1;
};

}  // namespace

TEST_P(LostCommit, PostingIsFoundPostedOrNotPosted)
{
    struct Op {
        const char* what;
        std::function<Posted(CommitRelay::Cut)> post;  // the cut armed once the entry is made
        const char* after;  // figures once posted: points, stored value, journal rows
    } ops[] = {
        {"earning",
         [&](CommitRelay::Cut cut) {
             const EarnEntry e = EarnDb::entry(10, 5);
             relay->arm(cut);
             const EarnOutcome o = post_earning(sqlca(), e);
             return Posted{o.result == EarnResult::Posted, o.result == EarnResult::Failed, o.lsh};
         },
         "130 45 1"},
        {"redemption",
         [&](CommitRelay::Cut cut) {
             RedeemEntry e;
             e.cardno = "000123";
             e.name = "张三";
             e.dw = "青禾公司";
             e.amount = Decimal(20);
             e.loadedBalance = dec(card()[0]);
             e.unit = g_unit;
             e.operatorName = g_name;
             e.when = rt::now();
             relay->arm(cut);
             const RedeemOutcome o = post_redemption(sqlca(), e);
             return Posted{o.result == RedeemResult::Posted, o.result == RedeemResult::Failed, o.lsh};
         },
         "100 50 1"},
        {"top-up",
         [&](CommitRelay::Cut cut) {
             const StoredValueEntry e = entry("100");
             relay->arm(cut);
             const StoredValueOutcome o = post_storedvalue(sqlca(), e);
             return Posted{o.result == StoredValueResult::Posted, o.result == StoredValueResult::Failed, o.lsh};
         },
         "120 150 1"},
        {"work without a journal row",
         [&](CommitRelay::Cut cut) {
             relay->arm(cut);
             PostingWork w(sqlca());
             w.execute("update sell_user set ye = ye - 20 where id = ?", {"000123"}, 1);
             const bool posted = w.commit();
             return Posted{posted, !posted && w.failure() == PostingWork::Commit, -1};
         },
         "100 50 0"},
    };
    for (const Op& op : ops) {
        SCOPED_TRACE(op.what);
        exec("delete from lsz");
        exec("update sell_user set ye = 120 , StoredValue = 50 where id = '000123'");
        const QString before = figures();
        EXPECT_EQ(before, "120 50 0");

        // The link cut before the server got the COMMIT: not posted, and a later OK posts it once.
        Posted p = op.post(CommitRelay::Cut::BeforeCommit);
        EXPECT_TRUE(p.failed) << op.what;
        EXPECT_EQ(figures(), before) << op.what;
        p = op.post(CommitRelay::Cut::None);
        EXPECT_TRUE(p.posted) << op.what;
        EXPECT_EQ(figures(), op.after) << op.what;

        // The answer lost after the server committed: posted, with the journal row it wrote, once.
        exec("delete from lsz");
        exec("update sell_user set ye = 120 , StoredValue = 50 where id = '000123'");
        p = op.post(CommitRelay::Cut::AfterCommit);
        EXPECT_TRUE(p.posted) << op.what;
        EXPECT_EQ(figures(), op.after) << op.what;
        if (p.lsh >= 0) {
            EXPECT_EQ(row("select lsh from lsz").value(0).toLongLong(), p.lsh) << op.what;
        }
    }
    EXPECT_EQ(relay->cuts(), 8);
}

// A posting inside the window's own open unit of work whose COMMIT's answer is lost: found committed, the
// window's earlier write was committed with it and the window goes on; found not committed, the write went with
// it, and the window's next statement and its commit are told so instead of running in a unit of work of their
// own on the new connection.
TEST_P(LostCommit, APostingInsideTheWindowsWorkTakesItsFateWithIt)
{
    rt::Transaction& t = sqlca();
    const auto windowWrite = [&](const char* name) {
        return t.execute("insert into dgy ( dgy , frist ) values ( ? , 0 )", {QString::fromUtf8(name)});
    };
    for (const bool committed : {true, false}) {
        SCOPED_TRACE(committed ? "committed" : "not committed");
        exec("delete from dgy");
        exec("update sell_user set ye = 120 where id = '000123'");
        ASSERT_EQ(windowWrite("窗口"), 0) << t.sqlErrText.toStdString();
        relay->arm(committed ? CommitRelay::Cut::AfterCommit : CommitRelay::Cut::BeforeCommit);
        {
            PostingWork w(t);
            w.execute("update sell_user set ye = ye - 20 where id = ?", {"000123"}, 1);
            EXPECT_EQ(w.commit(), committed);
        }
        if (committed) {
            EXPECT_EQ(windowWrite("之后"), 0) << t.sqlErrText.toStdString();
            EXPECT_EQ(t.commit(), 0) << t.sqlErrText.toStdString();
        } else {
            EXPECT_LT(windowWrite("之后"), 0);
            EXPECT_TRUE(t.sqlErrText.startsWith("数据库已经回滚了本次事务")) << t.sqlErrText.toStdString();
            EXPECT_LT(t.commit(), 0);
            EXPECT_TRUE(t.sqlErrText.startsWith("数据库已经回滚了本次事务")) << t.sqlErrText.toStdString();
            EXPECT_EQ(t.rollback(), 0);
        }
        EXPECT_EQ(row("select count(*) from dgy").value(0).toInt(), committed ? 2 : 0);
        EXPECT_EQ(dec(card()[0]), Decimal(committed ? 100 : 120));
    }
    EXPECT_EQ(relay->cuts(), 2);
}

TEST_P(LostCommit, TopUpNotKnownIsSettledAtTheNextOk)
{
    rt::SetProfileString(ini_file, "SHOW", "StoreValues", "300");
    struct Case {
        const char* what;
        CommitRelay::Cut cut;
        QStringList secondBoxes;  // after the in-doubt box
    } cases[] = {
        {"committed", CommitRelay::Cut::AfterCommit,
         {"提示|上次现金储值已经成功，不再重复现金储值！"}},
        {"not committed", CommitRelay::Cut::BeforeCommit, {"提示|请再次确认储值金额:[300.00]元?"}},
    };
    const QString inDoubt = "错误|" + in_doubt_text("现金储值");
    for (const Case& c : cases) {
        exec("delete from lsz");
        exec("update sell_user set StoredValue = 50 where id = '000123'");
        rt::msgbox_script::clear();
        bool closed = false;
        testsupport::withWindow<w_addstorevalue>("w_addstorevalue", [&](w_addstorevalue* w) {
            testsupport::typeAndEnter(w->sle_1, ";123?");
            ASSERT_EQ(w->loadedCard(), "000123");
            // The answer is lost and the server cannot be reached again: not known, the window stays.
            loseCommit(c.cut, 1);  // the probe of the connection commits first
            QPointer<w_addstorevalue> g(w);
            QTest::mouseClick(w->p_2, Qt::LeftButton);
            ASSERT_TRUE(g && !g->isClosed()) << c.what;
            EXPECT_EQ(boxes(), (QStringList{"提示|请再次确认储值金额:[300.00]元?", inDoubt})) << c.what;
            // The server is back (the operator reconnected): the next OK settles it, posting nothing twice.
            back();
            rt::msgbox_script::clear();
            QTest::mouseClick(w->p_2, Qt::LeftButton);
            closed = !g || g->isClosed();
            EXPECT_EQ(boxes(), c.secondBoxes) << c.what;
        });
        EXPECT_TRUE(closed) << c.what;
        EXPECT_EQ(rt::message().stringParm, "insert_ok") << c.what;
        EXPECT_EQ(dec(sv()[0]), Decimal(350)) << c.what;
        EXPECT_EQ(row("select count(*) from lsz").value(0).toInt(), 1) << c.what;
    }
}

namespace {

// The same on a server of the test's own, which the test restarts as a crash would.
class LostCommitOnRestart : public svtest::SvDb {
protected:
    void SetUp() override
    {
        if (GetParam() != "postgresql")
            GTEST_SKIP() << "a commit on SQLite is local: its answer cannot be lost";
        server = std::make_unique<testsupport::OwnServer>();
        ASSERT_TRUE(server->ok());
        // The fixture's database is made on that server.
        const QByteArray port = qgetenv("LOYALTY_TEST_PGPORT");
        qputenv("LOYALTY_TEST_PGPORT", QByteArray::number(server->port()));
        SvDb::SetUp();
        qputenv("LOYALTY_TEST_PGPORT", port);
        if (HasFatalFailure())
            return;
        relay = std::make_unique<CommitRelay>(server->port());
        sqlca().serverName = relay->address();
        ASSERT_EQ(sqlca().connect(), 0) << sqlca().sqlErrText.toStdString();
    }
    void TearDown() override
    {
        SvDb::TearDown();
        relay.reset();
        server.reset();
    }
    // Holds the next COMMIT (or cuts it as given); once it is held, restarts the server at once and has
    // another counter commit units of work of its own, which take the numbers the server hands out again.
    // The relay lets nobody else in meanwhile.
    // `pass`: COMMITs let through first.
    std::thread restartWhenHeld(int pass, CommitRelay::Cut cut = CommitRelay::Cut::HoldCommit)
    {
        relay->arm(cut, pass);
        return std::thread([this, held = relay->cuts()] {
            for (int i = 0; i < 1500 && relay->cuts() == held; ++i)
                QThread::msleep(20);
            relay->refuse(true);
            restarted = server->restartImmediately() &&
                        server->run(where.database, QStringList(5, "select txid_current()"));
            relay->refuse(false);
        });
    }
    std::unique_ptr<testsupport::OwnServer> server;
    std::unique_ptr<CommitRelay> relay;
    bool restarted = false;
};

}  // namespace

TEST_P(LostCommitOnRestart, TopUpLostWithTheServerIsNotPostedAndIsPostedOnceAgain)
{
    rt::SetProfileString(ini_file, "SHOW", "StoreValues", "50");
    auto journal = [&] { return row("select count(*) from lsz").value(0).toInt(); };
    // The posting layer: the top-up is found not committed, and posted again once.
    std::thread restart = restartWhenHeld(0);
    StoredValueOutcome o = post_storedvalue(sqlca(), entry("50"));
    restart.join();
    ASSERT_TRUE(restarted);
    EXPECT_EQ(o.result, StoredValueResult::Failed);
    EXPECT_EQ(dec(sv()[0]), Decimal(50));
    EXPECT_EQ(journal(), 0);
    o = post_storedvalue(sqlca(), entry("50"));
    EXPECT_EQ(o.result, StoredValueResult::Posted);
    EXPECT_EQ(dec(sv()[0]), Decimal(100));
    EXPECT_EQ(journal(), 1);

    // The window: the clerk is told it failed, and the next OK posts it once.
    rt::msgbox_script::clear();
    bool closed = false;
    testsupport::withWindow<w_addstorevalue>("w_addstorevalue", [&](w_addstorevalue* w) {
        testsupport::typeAndEnter(w->sle_1, ";123?");
        ASSERT_EQ(w->loadedCard(), "000123");
        restart = restartWhenHeld(1);  // the probe of the connection commits first
        QPointer<w_addstorevalue> g(w);
        QTest::mouseClick(w->p_2, Qt::LeftButton);
        restart.join();
        ASSERT_TRUE(restarted);
        ASSERT_TRUE(g && !g->isClosed());
        EXPECT_EQ(dec(sv()[0]), Decimal(100));
        EXPECT_EQ(journal(), 1);
        const QStringList first = boxes();
        ASSERT_GE(first.size(), 2);
        EXPECT_EQ(first.front(), "提示|请再次确认储值金额:[50.00]元?");
        EXPECT_EQ(first.back(), "错误|现金储值失败!");
        rt::msgbox_script::clear();
        QTest::mouseClick(w->p_2, Qt::LeftButton);
        closed = !g || g->isClosed();
        EXPECT_EQ(boxes(), QStringList{"提示|请再次确认储值金额:[50.00]元?"});
    });
    EXPECT_TRUE(closed);
    EXPECT_EQ(dec(sv()[0]), Decimal(150));
    EXPECT_EQ(journal(), 2);
}

// Changes that write no journal row (a card's status, the journal clearing) are decided after a server
// restart too: not committed when the COMMIT was lost with the server, committed when only its answer was.
TEST_P(LostCommitOnRestart, ChangeWithoutJournalRowIsDecidedAfterARestart)
{
    struct Op {
        const char* what;
        std::function<std::pair<bool, bool>()> run;  // done, in doubt
        std::function<bool()> done;                   // the change is in the database
    } ops[] = {
        {"freeze",
         [&] {
             const CardStatusOutcome o = change_card_status(sqlca(), "000123", "1");
             return std::pair{o.result == CardStatusResult::Changed, o.result == CardStatusResult::InDoubt};
         },
         [&] { return row("select bz from sell_user where id = '000123'").value(0).toString() == "1"; }},
        {"journal clearing",
         [&] {
             const journal::ClearStep step = journal::clear_journal(sqlca(), nullptr, nullptr);
             return std::pair{step == journal::ClearStep::None, step == journal::ClearStep::InDoubt};
         },
         [&] { return row("select count(*) from his_lsz").value(0).toInt() == 1; }},
    };
    for (const Op& op : ops) {
        for (const CommitRelay::Cut cut : {CommitRelay::Cut::HoldCommit, CommitRelay::Cut::AfterCommit}) {
            const bool lands = cut == CommitRelay::Cut::AfterCommit;
            SCOPED_TRACE(std::string(op.what) + (lands ? ", answer lost" : ", commit lost"));
            exec("update sell_user set bz = '0' where id = '000123'");
            exec("delete from his_lsz");
            exec("delete from lsz");
            ASSERT_EQ(post_storedvalue(sqlca(), entry("10")).result, StoredValueResult::Posted);
            std::thread restart = restartWhenHeld(0, cut);
            relay->refuse(true);  // the fate is asked once the server is back
            const auto [done, inDoubt] = op.run();
            restart.join();
            ASSERT_TRUE(restarted);
            EXPECT_FALSE(inDoubt);
            EXPECT_EQ(done, lands);
            EXPECT_EQ(op.done(), lands);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Engines, LostCommitOnRestart, ::testing::ValuesIn(testsupport::engines()));

TEST_P(LostCommit, TopUpNotKnownIsKeptForTheCardBeyondItsWindow)
{
    rt::SetProfileString(ini_file, "SHOW", "StoreValues", "300");
    // The window that did not learn the outcome is closed; the server is back; a new window, the same top-up.
    EXPECT_EQ(topUp(true), (QStringList{"提示|请再次确认储值金额:[300.00]元?", "错误|" + in_doubt_text("现金储值")}));
    back();
    EXPECT_EQ(topUp(false), QStringList{"提示|" + settled_posted_text("现金储值")});
    EXPECT_EQ(rt::message().stringParm, "insert_ok");
    EXPECT_EQ(dec(sv()[0]), Decimal(350));
    EXPECT_EQ(row("select count(*) from lsz").value(0).toInt(), 1);
}

TEST_P(LostCommit, AnotherEntryAfterTheUnknownBoxWaitsForItsOwnOk)
{
    rt::SetProfileString(ini_file, "SHOW", "StoreValues", "300");
    addCard("000127", "钱七", "0");
    bool closed = false;
    testsupport::withWindow<w_addstorevalue>("w_addstorevalue", [&](w_addstorevalue* w) {
        QPointer<w_addstorevalue> g(w);
        testsupport::typeAndEnter(w->sle_1, ";123?");
        loseCommit(CommitRelay::Cut::AfterCommit, 1);
        QTest::mouseClick(w->p_2, Qt::LeftButton);
        back();
        // Another card: the earlier top-up is settled and told, the new one is not posted yet.
        testsupport::typeAndEnter(w->sle_1, ";127?");
        ASSERT_EQ(w->loadedCard(), "000127");
        rt::msgbox_script::clear();
        QTest::mouseClick(w->p_2, Qt::LeftButton);
        EXPECT_EQ(boxes(), QStringList{"提示|卡号000123上次的现金储值（300）已经成功！\r\n本次录入的内容尚未记账，请核对后再按确定。"});
        ASSERT_TRUE(g && !g->isClosed());
        EXPECT_EQ(dec(sv("000127")[0]), Decimal(0));
        // Its own OK posts it.
        rt::msgbox_script::clear();
        QTest::mouseClick(w->p_2, Qt::LeftButton);
        EXPECT_EQ(boxes(), QStringList{"提示|请再次确认储值金额:[300.00]元?"});
        closed = !g || g->isClosed();
    });
    EXPECT_TRUE(closed);
    EXPECT_EQ(dec(sv()[0]), Decimal(350));
    EXPECT_EQ(dec(sv("000127")[0]), Decimal(300));
    EXPECT_EQ(row("select count(*) from lsz").value(0).toInt(), 2);
}

// A batch run between the lost top-up and the next top-up, or the next start's log-in, tells the card's
// outcome: nothing is dropped unsaid. The same top-up afterwards may be the clerk's repeat or a new payment:
// it is asked once, No (the default) posting nothing and saying so, Yes posting it as a new one.
TEST_P(LostCommit, TopUpToldPostedAsksWhetherTheSameTopUpIsANewOne)
{
    rt::SetProfileString(ini_file, "SHOW", "StoreValues", "300");
    const struct {
        const char* what;
        std::function<void()> run;
    } tellers[] = {
        {"journal clearing",
         [] {
             testsupport::withWindow<w_qllsz>("w_qllsz", [](w_qllsz* w) {
                 rt::msgbox_script::answer(1);
                 QTest::mouseClick(w->p_2, Qt::LeftButton);
             });
         }},
        {"points clearing of a range without cards",
         [] {
             testsupport::withWindow<w_jfql>("w_jfql", [](w_jfql* w) {
                 QTest::mouseClick(w->rb_2, Qt::LeftButton);
                 w->sle_3->setText("000900");
                 w->sle_4->setText("000901");
                 rt::msgbox_script::answer(1);
                 QTest::mouseClick(w->cb_1, Qt::LeftButton);
             });
         }},
        {"the next start's log-in",
         [] {
             unsettled::forget_memory();
             run_after_login();
         }},
    };
    for (const auto& b : tellers) {
        for (const bool anew : {false, true}) {
            SCOPED_TRACE(std::string(b.what) + (anew ? ", a new one" : ", no new one"));
            exec("delete from lsz");
            exec("delete from his_lsz");
            exec("update sell_user set StoredValue = 50 where id = '000123'");
            EXPECT_EQ(topUp(true).value(1), "错误|" + in_doubt_text("现金储值"));
            back();
            rt::msgbox_script::clear();
            b.run();
            EXPECT_TRUE(boxes().contains("提示|卡号000123上次的现金储值（300）已经成功！")) << qPrintable(boxes().join('\n'));
            const QStringList asked = anew ? topUp(false, {1}) : topUp(false);
            ASSERT_FALSE(asked.isEmpty());
            expectAsked(asked[0]);
            EXPECT_EQ(asked.mid(1), anew ? QStringList{"提示|请再次确认储值金额:[300.00]元?"}
                                         : QStringList{"提示|本次现金储值未记账。"});
            EXPECT_EQ(dec(sv()[0]), Decimal(anew ? 650 : 350));
            EXPECT_EQ(topUps(), anew ? 2 : 1);
            // Asked once: the next top-up is posted as any other.
            EXPECT_TRUE(unsettled::told().empty());
        }
    }
    // Nothing of it is left after its time.
    exec("update sell_user set StoredValue = 50 where id = '000123'");
    topUp(true);
    back();
    unsettled::forget_memory();
    run_after_login();
    ASSERT_EQ(unsettled::told().size(), 1u);
    // Remembered for 24 hours from when it was told (10:30:15), across midnight, and forgotten after that.
    rt::setClock([] { return QDateTime(QDate(2012, 6, 2), QTime(8, 0)); });
    EXPECT_EQ(unsettled::told().size(), 1u);
    rt::setClock([] { return QDateTime(QDate(2012, 6, 2), QTime(10, 31)); });
    EXPECT_TRUE(unsettled::told().empty());
    EXPECT_EQ(topUp(false), QStringList{"提示|请再次确认储值金额:[300.00]元?"});
    EXPECT_EQ(dec(sv()[0]), Decimal(650));
}

// The repeat found posted prints the receipt of its own journal row, found by its mark, after another
// counter cleared the journal and its serial went to another posting.
TEST_P(LostCommit, RepeatFoundPostedPrintsItsOwnReceipt)
{
    rt::SetProfileString(ini_file, "SHOW", "StoreValues", "300");
    rt::SetProfileString(ini_file, "PRINT", "PRINT_FLAG", "1");
    qputenv("LOYALTY_PRINT_DIR", cardtest::newFolder().toUtf8());
    addCard("000127", "钱七", "0");
    ASSERT_EQ(journal::clear_journal(sqlca(), nullptr, nullptr), journal::ClearStep::None);  // serials from 1
    topUp(true);
    back();
    ASSERT_EQ(journal::clear_journal(sqlca(), nullptr, nullptr), journal::ClearStep::None);
    ASSERT_EQ(post_storedvalue(sqlca(), entry("20", "000127")).result, StoredValueResult::Posted);
    ASSERT_EQ(row("select lsh from his_lsz where user_id = '000123'").value(0), row("select lsh from lsz").value(0));
    QString card;
    Decimal amount;
    rt::msgbox_script::clear();
    testsupport::withWindow<w_addstorevalue>("w_addstorevalue", [&](w_addstorevalue* w) {
        testsupport::typeAndEnter(w->sle_1, ";123?");
        QPointer<w_addstorevalue> g(w);
        QTest::mouseClick(w->p_2, Qt::LeftButton);
        ASSERT_TRUE(g);
        card = w->dw_1->view().getitemstring(1, "lsz_user_id").trimmed();
        amount = w->dw_1->view().getitemdecimal(1, "storedvalue_fse");
    });
    qunsetenv("LOYALTY_PRINT_DIR");
    EXPECT_EQ(boxes().value(0), "提示|" + settled_posted_text("现金储值")) << qPrintable(boxes().join('\n'));
    EXPECT_EQ(card, "000123");
    EXPECT_EQ(amount, Decimal(300));
    EXPECT_EQ(topUps(), 1);
}

// What is kept outlives the program: written to the counter's own file, owner-only, and settled with the
// outcome told after the next log-in, or at the next posting on the card; the repeat is not booked again.
TEST_P(LostCommit, KeptTopUpOutlivesTheProgram)
{
    rt::SetProfileString(ini_file, "SHOW", "StoreValues", "300");
    for (const bool atStart : {true, false}) {
        exec("delete from lsz");
        exec("update sell_user set StoredValue = 50 where id = '000123'");
        topUp(true);
        const QString file = unsettled::file_of(sqlca());
        ASSERT_TRUE(QFileInfo::exists(file)) << qPrintable(file);
        EXPECT_EQ(mode(file), 0600);
        EXPECT_EQ(mode(QFileInfo(file).absolutePath()), 0700);
        // The program ends; the server is back when it starts again.
        unsettled::forget_memory();
        back();
        rt::msgbox_script::clear();
        if (atStart) {
            run_after_login();
            EXPECT_EQ(boxes(), QStringList{"提示|卡号000123上次的现金储值（300）已经成功！"});
            expectSameTopUpDeclined();
        } else {
            EXPECT_EQ(topUp(false), QStringList{"提示|" + settled_posted_text("现金储值")});
        }
        EXPECT_EQ(dec(sv()[0]), Decimal(350)) << atStart;
        EXPECT_EQ(topUps(), 1) << atStart;
        EXPECT_FALSE(QFileInfo::exists(file)) << atStart;
    }
    // A posting that cannot be written to the counter's disk before its COMMIT is not posted, and told.
    QDir(dataHome.filePath("points")).removeRecursively();
    QFile obstacle(dataHome.filePath("points"));
    ASSERT_TRUE(obstacle.open(QIODevice::WriteOnly));
    obstacle.close();
    unsettled::forget_memory();
    const QStringList refused = topUp(false);
    EXPECT_EQ(refused.filter(QRegularExpression("^数据库错误\\|待定的记录未能写入本机文件夹 .*，本次未记账。")).size(), 1)
        << qPrintable(refused.join('\n'));
    EXPECT_EQ(dec(sv()[0]), Decimal(350));
    EXPECT_EQ(topUps(), 1);
}

// A kept posting whose outcome the server cannot tell while it answers blocks neither the card nor the
// batches for good: after the check the box asks for, the operator gives it up.
TEST_P(LostCommit, PostingNeverKnownIsGivenUpAfterTheCheck)
{
    rt::SetProfileString(ini_file, "SHOW", "StoreValues", "300");
    // A key without a mark whose number the server remembers as committed, from before a restart.
    PostingKey key;
    key.xact = row("select txid_current()").value(0).toLongLong();
    key.serverStart = 1;
    unsettled::keep({"000123", "现金储值", key, "300", {}, {}, {}}, false);
    const QString inDoubt = "错误|" + in_doubt_text("现金储值");
    const QString giveUp = "提示|已核对卡号000123的记录，放弃这笔待定的现金储值记录?\r\n放弃后不再核对它是否成功。";
    // Not given up (the question's default): the batch is refused, the card takes nothing.
    rt::msgbox_script::clear();
    EXPECT_FALSE(unsettled::settle_all(sqlca()));
    EXPECT_EQ(boxes(), (QStringList{inDoubt, giveUp}));
    rt::msgbox_script::clear();
    testsupport::withWindow<w_addstorevalue>("w_addstorevalue", [&](w_addstorevalue* w) {
        testsupport::typeAndEnter(w->sle_1, ";123?");
        QTest::mouseClick(w->p_2, Qt::LeftButton);
        EXPECT_EQ(boxes(), (QStringList{inDoubt, giveUp}));
        EXPECT_EQ(dec(sv()[0]), Decimal(50));
        // Given up: the next OK posts the entry.
        rt::msgbox_script::clear();
        rt::msgbox_script::answer(1);
        rt::msgbox_script::answer(1);
        QTest::mouseClick(w->p_2, Qt::LeftButton);
        EXPECT_EQ(boxes(), (QStringList{inDoubt, giveUp}));
        rt::msgbox_script::clear();
        QTest::mouseClick(w->p_2, Qt::LeftButton);
        EXPECT_EQ(boxes(), QStringList{"提示|请再次确认储值金额:[300.00]元?"});
    });
    EXPECT_TRUE(unsettled::kept().empty());
    EXPECT_TRUE(unsettled::settle_all(sqlca()));
    EXPECT_EQ(dec(sv()[0]), Decimal(350));
}

// A counter of an older version that clears the journal makes it anew without the mark column, and the
// rows it moves to the history journal lose their marks: a committed posting's mark may be gone, so a
// kept posting asked about then is not known, and stays so when the program starts again.
TEST_P(LostCommit, KeptPostingStaysNotKnownOnceItsJournalWasMadeAnew)
{
    PostingWork w(sqlca());
    JournalRow j;
    j.rq = "2026-01-02 10:00:00";
    j.tsncode = journal::TopUp;
    j.user_id = "000123";
    j.user_name = "张三";
    ASSERT_GE(w.insertJournal(j), 0);
    ASSERT_TRUE(w.commit());
    unsettled::keep({"000123", "现金储值", w.key(), "300", {}, {}, {}}, false);
    // The row stays, without its mark.
    exec("drop index IX_lsz_postmark");
    exec("alter table lsz drop column postmark");
    rt::msgbox_script::clear();
    EXPECT_FALSE(unsettled::settle_all(sqlca()));
    EXPECT_EQ(boxes().value(0), "错误|" + in_doubt_text("现金储值"));
    // A posting puts the column back where the ask did not.
    ASSERT_EQ(post_storedvalue(sqlca(), entry("10")).result, StoredValueResult::Posted);
    EXPECT_EQ(row("select count(*) from lsz where postmark is null").value(0).toInt(), 1);
    // The program starts again: the mark is found nowhere, and still the posting is not known.
    unsettled::forget_memory();
    rt::msgbox_script::clear();
    EXPECT_FALSE(unsettled::settle_all(sqlca()));
    EXPECT_EQ(boxes().value(0), "错误|" + in_doubt_text("现金储值"));
    EXPECT_EQ(unsettled::kept().size(), 1u);
}

// A copy of the program as a child: connected as the test's arguments say (through the test's relay), it
// says "ready", waits for a line, then tops card 000123 up by 300 (or the amount its seventh argument
// names) as the window does and says "waiting"
// once it waits to learn what became of the COMMIT. The test kills it then.
TEST_CHILD(kept_topup_waits)
{
    rt::Transaction& t = sqlca();
    if (!testsupport::connectChild(t, args))
        return 2;
    static const kept::FateWait shown = kept::fate_wait();
    kept::set_fate_wait([](const QString& operation, qint64 waited, qint64 bound, bool done) {
        static bool said = false;
        if (!said && !done) {
            said = true;
            std::fputs("waiting\n", stdout);
            std::fflush(stdout);
        }
        if (shown)
            shown(operation, waited, bound, done);
    });
    std::fputs("ready\n", stdout);
    std::fflush(stdout);
    char line[16];
    if (!std::fgets(line, sizeof line, stdin))
        return 3;
    const QString amount = args.value(6, "300");
    StoredValueEntry e = testsupport::childEntry<StoredValueEntry>(args);
    e.xb = "男";
    e.amount = Decimal(amount.toInt());
    e.remark = "现金";
    const kept::Intent intent(t, {"000123", "现金储值", {}, amount, {}, {}, {}});
    post_storedvalue(t, e);
    return 0;
}

// Another copy of the program as a child: it logs in (the kept postings settled and told), and says
// whether it told card 000123's top-up posted.
TEST_CHILD(kept_copy_logs_in)
{
    if (!testsupport::connectChild(sqlca(), args))
        return 2;
    rt::setClock([] { return QDateTime(QDate(2012, 6, 1), QTime(10, 30, 15)); });  // the fixture's day
    rt::msgbox_script::clear();
    run_after_login();
    return boxes() == QStringList{"提示|卡号000123上次的现金储值（300）已经成功！"} ? 0 : 5;
}

// The program is killed while it waits to learn what became of a COMMIT whose answer was lost (it was
// carried out): the posting was on the counter's disk before the COMMIT went, so the next start tells it,
// and the same top-up afterwards is not booked again unasked.
TEST_P(LostCommit, ProgramKilledDuringTheWaitTellsTheTopUpAtItsNextStart)
{
    rt::SetProfileString(ini_file, "SHOW", "StoreValues", "300");
    ASSERT_NO_FATAL_FAILURE(copyKilledInItsWait());
    EXPECT_EQ(relay->cuts(), 1);
    // The program starts again with the server back.
    back();
    unsettled::forget_memory();
    rt::msgbox_script::clear();
    run_after_login();
    EXPECT_EQ(boxes(), QStringList{"提示|卡号000123上次的现金储值（300）已经成功！"});
    expectSameTopUpDeclined();
    EXPECT_EQ(dec(sv()[0]), Decimal(350));
    EXPECT_EQ(topUps(), 1);
    EXPECT_TRUE(unsettled::kept().empty());
}

// While the program waits for the outcome of a COMMIT whose answer was lost, it goes on handling events: a
// box says what it waits for and how long, and another OK posts nothing.
TEST_P(LostCommit, WaitForALostAnswerKeepsTheProgramAlive)
{
    rt::SetProfileString(ini_file, "SHOW", "StoreValues", "300");
    int ticks = 0;
    QString shown;
    bool clickedAgain = false;
    QPointer<w_addstorevalue> window;
    QElapsedTimer clock;
    testsupport::PostedTicker ticker(50, [&] {
        ++ticks;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->objectName() == "kept_wait" && w->isVisible())
                if (auto* text = w->findChild<QLabel*>("kept_wait_text"))
                    shown = text->text();
        if (window && clock.isValid() && clock.elapsed() >= 500 && !clickedAgain) {
            QTest::mouseClick(window->p_2, Qt::LeftButton);
            clickedAgain = true;
        }
    });
    rt::msgbox_script::clear();
    testsupport::withWindow<w_addstorevalue>("w_addstorevalue", [&](w_addstorevalue* w) {
        testsupport::typeAndEnter(w->sle_1, ";123?");
        loseCommit(CommitRelay::Cut::AfterCommit, 1);  // the probe of the connection commits first
        set_commit_fate_wait(kCommitFateWaitMs);  // the program's whole wait is what is shown
        window = w;
        clock.start();
        QTest::mouseClick(w->p_2, Qt::LeftButton);
    });
    ticker.stop();
    EXPECT_GT(ticks, 20);
    EXPECT_TRUE(clickedAgain);
    EXPECT_TRUE(shown.startsWith("与数据库服务器的连接中断，正在向服务器确认本次现金储值是否成功……\r\n最多等待10秒，已等待"))
        << qPrintable(shown);
    EXPECT_EQ(boxes(), (QStringList{"提示|请再次确认储值金额:[300.00]元?", "错误|" + in_doubt_text("现金储值")}));
    back();
    EXPECT_EQ(dec(sv()[0]), Decimal(350));
    EXPECT_EQ(topUps(), 1);
}

// A lost answer while another copy of the program holds the store's lock: a box says what the program
// does through the wait for the outcome and then through the wait for the lock, and the program handles
// events all along.
TEST_P(LostCommit, LockHeldByAnotherCopyIsShownAfterTheWaitForTheOutcome)
{
    rt::SetProfileString(ini_file, "SHOW", "StoreValues", "300");
    QLockFile lock(unsettled::file_of(sqlca()) + ".lock");
    ASSERT_TRUE(QDir().mkpath(QFileInfo(lock.fileName()).absolutePath()));
    kept::set_lock_wait(3000);
    QElapsedTimer clock;
    qint64 firstShown = -1, lastShown = -1, longestUnshown = 0, lastTick = 0, longestGap = 0;
    QStringList shown;  // the first lines of the wait box, as they came
    testsupport::PostedTicker ticker(50, [&] {
        if (!clock.isValid())
            return;
        longestGap = qMax(longestGap, clock.elapsed() - lastTick);
        lastTick = clock.elapsed();
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->objectName() == "kept_wait" && w->isVisible())
                if (auto* text = w->findChild<QLabel*>("kept_wait_text")) {
                    if (firstShown >= 0)
                        longestUnshown = qMax(longestUnshown, clock.elapsed() - lastShown);
                    else
                        firstShown = clock.elapsed();
                    lastShown = clock.elapsed();
                    const QString first = text->text().section("\r\n", 0, 0);
                    if (shown.isEmpty() || shown.last() != first)
                        shown << first;
                }
    });
    rt::msgbox_script::clear();
    testsupport::withWindow<w_addstorevalue>("w_addstorevalue", [&](w_addstorevalue* w) {
        testsupport::typeAndEnter(w->sle_1, ";123?");
        // The answer is lost and the server cannot be reached again: not known, kept in the store.
        relay->arm(CommitRelay::Cut::AfterCommit, 1);  // the probe of the connection commits first
        relay->refuse(true);
        ASSERT_TRUE(lock.tryLock(0));
        clock.start();
        QTest::mouseClick(w->p_2, Qt::LeftButton);
    });
    ticker.stop();
    const qint64 waited = clock.elapsed();
    lock.unlock();
    relay->refuse(false);
    kept::set_lock_wait(10000);
    EXPECT_EQ(shown, (QStringList{"与数据库服务器的连接中断，正在向服务器确认本次现金储值是否成功……",
                                  "正在保存本次现金储值的待定记录……"}));
    EXPECT_GE(waited - lastShown, 0);
    EXPECT_LT(waited - lastShown, 1000) << "last shown at " << lastShown << " of " << waited << " ms";
    EXPECT_LT(longestUnshown, 1000);
    EXPECT_LT(longestGap, 1000);
    const QStringList told = boxes();
    ASSERT_EQ(told.size(), 3) << qPrintable(told.join('\n'));
    EXPECT_TRUE(told[1].startsWith("错误|待定的记录未能保存到本机文件 ")) << qPrintable(told[1]);
    EXPECT_EQ(told[2], "错误|" + in_doubt_text("现金储值"));
}

// A COMMIT whose answer never comes, then a server that takes new connections and says nothing: through
// the whole wait the program handles events, a box says what it waits for, a statement made meanwhile on
// the waiting connection is refused unsent, and the top-up is kept, told and booked once.
TEST_P(LostCommit, ASilentServerKeepsTheProgramAliveThroughTheWholeWait)
{
    rt::SetProfileString(ini_file, "SHOW", "StoreValues", "300");
    rt::Transaction& t = sqlca();
    t.statementTimeout = 2;  // the unanswered COMMIT is given up after 7 s
    QElapsedTimer clock;
    clock.start();
    qint64 lastTick = 0, longestGap = 0;
    int ticks = 0;
    QStringList shown;  // the first lines of the wait box, as they came
    int meanwhile = 0;
    QString meanwhileText;
    testsupport::PostedTicker ticker(50, [&] {
        ++ticks;
        longestGap = qMax(longestGap, clock.elapsed() - lastTick);
        lastTick = clock.elapsed();
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->objectName() == "kept_wait" && w->isVisible())
                if (auto* text = w->findChild<QLabel*>("kept_wait_text")) {
                    const QString first = text->text().section("\r\n", 0, 0);
                    if (shown.isEmpty() || shown.last() != first)
                        shown << first;
                    if (meanwhile == 0 && t.inWork()) {
                        meanwhile = t.execute("select 1");
                        meanwhileText = t.sqlErrText;
                    }
                }
    });
    rt::msgbox_script::clear();
    testsupport::withWindow<w_addstorevalue>("w_addstorevalue", [&](w_addstorevalue* w) {
        testsupport::typeAndEnter(w->sle_1, ";123?");
        relay->arm(CommitRelay::Cut::SwallowAnswer, 1);  // the probe of the connection commits first
        relay->hang(true);
        QTest::mouseClick(w->p_2, Qt::LeftButton);
    });
    ticker.stop();
    const qint64 waited = clock.elapsed();
    t.statementTimeout = 30;
    EXPECT_GE(waited, 7000);
    EXPECT_LT(longestGap, 2000) << "ticks " << ticks << " in " << waited << " ms";
    EXPECT_EQ(shown, (QStringList{"正在等待数据库服务器对本次现金储值的应答……",
                                  "与数据库服务器的连接中断，正在向服务器确认本次现金储值是否成功……"}));
    EXPECT_EQ(meanwhile, -1);
    EXPECT_EQ(meanwhileText, "数据库连接正在等待服务器应答，这条语句没有执行。");
    EXPECT_EQ(boxes(), (QStringList{"提示|请再次确认储值金额:[300.00]元?", "错误|" + in_doubt_text("现金储值")}));
    EXPECT_FALSE(unsettled::kept().empty());
    relay->hang(false);
    back();
    EXPECT_EQ(dec(sv()[0]), Decimal(350));
    EXPECT_EQ(topUps(), 1);
}

// Two copies of the program share the counter's file: the other copy's log-in tells the kept top-up
// posted, and this copy's same top-up afterwards asks before anything is booked.
TEST_P(LostCommit, AnotherCopyTellsTheKeptTopUpAndThisCopysRepeatIsAsked)
{
    rt::SetProfileString(ini_file, "SHOW", "StoreValues", "300");
    EXPECT_EQ(topUp(true).value(1), "错误|" + in_doubt_text("现金储值"));
    back();
    auto other = testsupport::startChild("kept_copy_logs_in", relayedChildArgs(),
                                         {"XDG_DATA_HOME=" + dataHome.path()});
    testsupport::expectChildrenSucceed({other.get()});
    expectSameTopUpDeclined();
    EXPECT_EQ(dec(sv()[0]), Decimal(350));
    EXPECT_EQ(topUps(), 1);
}

namespace {

// The clerk's OK on a top-up of `amount` on card 000123, as the window posts it: what is kept on the card
// settled first, then the top-up posted and, its outcome not learned, kept. Pressed again after a box
// that said the entry is not posted yet.
void clerkTopsUp(rt::Transaction& t, const QString& amount, int unit)
{
    for (int ok = 0; ok < 3; ++ok) {
        const unsettled::Settled s = unsettled::settle(t, "000123", "现金储值", amount);
        if (unsettled::halted(s))
            return;
        if (s.outcome != unsettled::Outcome::None && !unsettled::repeated(s, "现金储值", amount))
            continue;
        if (s.outcome == unsettled::Outcome::Posted)
            return;
        StoredValueEntry e = testsupport::childEntry<StoredValueEntry>({{}, {}, {}, {}, {}, QString::number(unit)});
        e.xb = "男";
        e.amount = Decimal(amount.toInt());
        e.remark = "现金";
        const kept::Intent intent(t, {"000123", "现金储值", {}, amount, {}, {}, {}});
        const StoredValueOutcome out = post_storedvalue(t, e);
        if (out.result == StoredValueResult::InDoubt)
            unsettled::keep({"000123", "现金储值", out.key, amount, {}, {}, {}});
        return;
    }
}

// The steps of a child's life in the store, counted: each write of the store or its pending file (before
// and after), the wait for a lost answer, and each box. At the step its stop argument names it says "stop"
// and waits to be killed; at the step its fill argument names it says "fill" and waits for a line (the
// test fills the disk meanwhile), then goes on. At its end it says "end" and waits to be killed.
struct LifeSteps {
    int count = 0, stop = 0, fill = 0;
} g_life;

void lifeStep(const QString& name)
{
    ++g_life.count;
    std::printf("step %d %s\n", g_life.count, qPrintable(name.section('\r', 0, 0)));
    std::fflush(stdout);
    char line[16];
    if (g_life.count == g_life.fill) {
        std::fputs("fill\n", stdout);
        std::fflush(stdout);
        if (!std::fgets(line, sizeof line, stdin))
            std::exit(3);
    }
    if (g_life.count == g_life.stop) {
        std::fputs("stop\n", stdout);
        std::fflush(stdout);
        for (;;)
            ::pause();
    }
}

int lifeBox(const std::string& title, const std::string& text, rt::Icon, rt::Buttons, int defaultButton,
            const std::string&)
{
    lifeStep("box " + QString::fromStdString(title + "|" + text));
    return defaultButton;
}

}  // namespace

// A copy of the program living one part of a top-up's life in the store, its steps counted (LifeSteps):
// "post" tops card 000123 up by 300 once it read a line (its COMMIT's answer lost by the test), "next"
// is the next start: the log-in, then the clerk's repeat of the top-up, every question answered by its
// default. Arguments: the relayed connection's, then the part, the stop step and the fill step.
TEST_CHILD(kept_life)
{
    rt::Transaction& t = sqlca();
    if (!testsupport::connectChild(t, args))
        return 2;
    g_life.stop = args.value(7).toInt();
    g_life.fill = args.value(8).toInt();
    rt::msgbox_script::enable(false);
    rt::set_messagebox_handler(lifeBox);
    kept::set_step_hook(lifeStep);
    kept::set_fate_wait([](const QString&, qint64, qint64, bool done) {
        static bool said = false;
        if (!said && !done) {
            said = true;
            lifeStep("wait");
        }
        QThread::msleep(200);
    });
    if (args.value(6) == "post") {
        std::fputs("ready\n", stdout);
        std::fflush(stdout);
        char line[16];
        if (!std::fgets(line, sizeof line, stdin))
            return 3;
        // The server stays out of reach through the child's life.
        set_commit_fate_wait(testsupport::kOutOfReachFateWaitMs);
        clerkTopsUp(t, "300", args.value(5).toInt());
    } else {
        rt::setClock([] { return QDateTime(QDate(2012, 6, 1), QTime(10, 30, 15)); });  // the fixture's day
        run_after_login();
        clerkTopsUp(t, "300", args.value(5).toInt());
    }
    std::fputs("end\n", stdout);
    std::fflush(stdout);
    for (;;)
        ::pause();
}

namespace {
// Reads the child's lines until one of `until` (returned) or its end (empty); the steps read are kept.
QByteArray readUntil(QProcess& p, const QList<QByteArray>& until, QStringList* steps)
{
    for (;;) {
        testsupport::waitFor([&] { return p.canReadLine() || p.state() == QProcess::NotRunning; }, 60000);
        if (!p.canReadLine())
            return {};
        const QByteArray line = p.readLine().trimmed();
        if (line.startsWith("step "))
            *steps << QString::fromUtf8(line).section(' ', 2);
        if (until.contains(line))
            return line;
    }
}
}  // namespace

// The program ended by its pid at every step of a top-up's life in the store, whose COMMIT was lost
// (carried out with its answer lost, or never sent on to the server): before and after each write of the
// store and of the pending file, in
// the wait, while each box and question is up; and, for the posting, once more at its end with the disk
// full from each of those steps on. At the next start, with room on the disk, the outcome told is the truth and the
// clerk's repeat of the top-up (every question answered by its default; none once the clerk answered the
// question in the ended program) books it exactly once in the end.
TEST_P(LostCommit, ProgramEndedAtAnyStepOfTheStoreBooksTheTopUpOnce)
{
    testsupport::FullDisk disk;
    ASSERT_TRUE(QDir().mkpath(disk.dir() + "/points/unsettled"));
    const bool canFill = disk.how() == "tmpfs";
    const QString store = disk.dir() + "/points";
    qputenv("XDG_DATA_HOME", disk.dir().toUtf8());
    QByteArray afterPost;  // the store once a "post" child has lived to its end
    bool answered = false;  // the child's clerk answered the question before it ended
    QStringList lived;      // the steps the child lived
    CommitRelay::Cut cut = CommitRelay::Cut::AfterCommit;  // how the "post" child's COMMIT is lost
    auto startOver = [&](const QByteArray& file) {
        QDir(store + "/unsettled").removeRecursively();
        QDir().mkpath(store + "/unsettled");
        unsettled::forget_memory();
        exec("delete from lsz");
        exec("update sell_user set StoredValue = 50 where id = '000123'");
        if (!file.isEmpty()) {
            QFile f(unsettled::file_of(sqlca()));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(file);
            f.close();
            if (cut == CommitRelay::Cut::BeforeCommit)
                return;
            // The top-up carried out, as the "post" child left it.
            ASSERT_EQ(post_storedvalue(sqlca(), entry("300")).result, StoredValueResult::Posted);
            const QJsonValue kept = QJsonDocument::fromJson(file)["entries"][0];
            exec("update lsz set postmark = " + QString::number(kept["mark"].toString().toLongLong()) +
                 ", lsh = " + QString::number(kept["lsh"].toString().toLongLong()));
        }
    };
    // One child's life, killed at step `stop`, or at its end (the disk filled from step `fill` on); false
    // when it lived to its end.
    auto live = [&](const QString& part, int stop, int fill) {
        QStringList args = relayedChildArgs();
        args << part << QString::number(stop) << QString::number(fill);
        auto child = testsupport::startChild("kept_life", args, {"XDG_DATA_HOME=" + disk.dir()});
        QStringList steps;
        if (part == "post") {
            EXPECT_EQ(readUntil(*child, {"ready"}, &steps), "ready");
            loseCommit(cut);
            child->write("go\n");
        }
        QByteArray at;
        for (;;) {
            at = readUntil(*child, {"stop", "fill", "end"}, &steps);
            if (at != "fill")
                break;
            EXPECT_TRUE(disk.fill() && disk.prepare("last-page", QByteArray(4096, 'x'))) << qPrintable(disk.why());
            child->write("go\n");
        }
        EXPECT_FALSE(at.isEmpty()) << qPrintable(steps.join('\n'));
        ::kill(pid_t(child->processId()), SIGKILL);
        EXPECT_TRUE(testsupport::waitForEnd(*child, testsupport::kReady));
        const bool stopped = at == "stop";
        // The clerk answered the question whether the repeat is a new one, or his repeat of a top-up told
        // not posted was booked (its pending file cleared once its COMMIT was answered): the top-up is done
        // for him.
        const int asked = steps.indexOf(QRegularExpression("^box .*成功记账，流水号.*"));
        answered = (asked >= 0 && asked + 1 < steps.size()) || (part == "next" && steps.count("wrote pending") >= 2);
        lived = steps;
        QFile::remove(disk.dir() + "/filler");
        QFile::remove(disk.dir() + "/last-page");
        relay->arm(CommitRelay::Cut::None);
        back();
        return stopped;
    };
    // The next start: the outcome told truly, the repeat booked once in the end.
    auto nextStart = [&](const std::string& where) {
        SCOPED_TRACE(where);
        unsettled::forget_memory();
        const int booked = topUps();
        rt::msgbox_script::clear();
        run_after_login();
        const QStringList told = boxes();
        EXPECT_TRUE(told.filter("已经成功").isEmpty() || booked == 1) << qPrintable(told.join('\n'));
        EXPECT_TRUE(told.filter("没有成功").isEmpty() || booked == 0) << qPrintable(told.join('\n'));
        if (!answered)
            clerkTopsUp(sqlca(), "300", g_unit);
        // No box names a journal row the server does not hold.
        for (const QString& box : boxes()) {
            const QRegularExpressionMatch named = QRegularExpression("流水号(\\d+)").match(box);
            if (named.hasMatch()) {
                EXPECT_EQ(row("select count(*) from lsz where lsh = " + named.captured(1)).value(0).toInt(), 1)
                    << qPrintable(box);
            }
        }
        EXPECT_EQ(topUps(), 1) << qPrintable(boxes().join('\n') + "\nlived:\n" + lived.join('\n'));
        EXPECT_EQ(dec(sv()[0]), Decimal(350));
        EXPECT_TRUE(unsettled::kept().empty());
    };
    for (const CommitRelay::Cut lost : {CommitRelay::Cut::AfterCommit, CommitRelay::Cut::BeforeCommit})
    for (const QString part : {"post", "next"}) {
        cut = lost;
        const std::string how = lost == CommitRelay::Cut::AfterCommit ? "carried out, " : "never sent on, ";
        if (part == "next") {
            // The life of "post" to its end, once: the state each "next" round starts from.
            startOver({});
            ASSERT_FALSE(live("post", 0, 0));
            QFile f(unsettled::file_of(sqlca()));
            ASSERT_TRUE(f.open(QIODevice::ReadOnly));
            afterPost = f.readAll();
        }
        for (int k = 1;; ++k) {
            startOver(part == "next" ? afterPost : QByteArray());
            if (!live(part, k, 0))
                break;
            nextStart(how + part.toStdString() + " ended at step " + std::to_string(k));
            if (!canFill || part == "next")
                continue;
            startOver(part == "next" ? afterPost : QByteArray());
            live(part, 0, k);
            nextStart(how + part.toStdString() + " ended with the disk full from step " + std::to_string(k));
        }
    }
    qputenv("XDG_DATA_HOME", dataHome.path().toUtf8());
}

// A counter's program that stays open, as a child: connected as the test's arguments say (through the
// test's relay, without an upgrade of its own), it says "ready" and waits for a line; then the clerk tops
// card 000123 up by 100 (the test loses the answer and keeps the server away: kept in doubt) and it says
// "kept". A line "turn <database>" turns it to that database of the server without ending, as its settings
// changed, where it starts as after a log-in and says "turned". At the line "go" it is back on its own
// database, the clerk presses OK again for the same 100, and it says each box shown ("box <title>|<text>")
// and "end". A seventh argument bounds its wait for the store's lock (ms).
TEST_CHILD(kept_counter_stays_open)
{
    rt::Transaction& t = sqlca();
    if (!testsupport::connectChild(t, args))
        return 2;
    rt::setClock([] { return QDateTime(QDate(2012, 6, 1), QTime(10, 30, 15)); });  // the fixture's day
    if (args.size() > 6)
        kept::set_lock_wait(args[6].toInt());
    char line[256];
    auto next = [&](const char* say) {
        std::fputs(say, stdout);
        std::fflush(stdout);
        return std::fgets(line, sizeof line, stdin) != nullptr;
    };
    auto turnTo = [&](const QString& database) {
        t.disconnect();
        t.database = database;
        return t.connect() == 0;
    };
    if (!next("ready\n"))
        return 3;
    // The server stays out of reach until the top-up is kept.
    set_commit_fate_wait(testsupport::kOutOfReachFateWaitMs);
    clerkTopsUp(t, "100", args.value(5).toInt());
    set_commit_fate_wait(kCommitFateWaitMs);
    if (!next("kept\n"))
        return 3;
    for (QString said = QString::fromUtf8(line).trimmed(); said.startsWith("turn "); said = QString::fromUtf8(line).trimmed()) {
        if (!turnTo(said.mid(5)))
            return 2;
        unsettled::settle_at_start(t);
        if (!next("turned\n"))
            return 3;
    }
    if (t.database != args.value(1) && !turnTo(args.value(1)))
        return 2;
    // The link is back; the window's OK connects anew as every command does.
    if (!t.isConnected() && t.connect() != 0)
        return 2;
    rt::msgbox_script::clear();
    clerkTopsUp(t, "100", args.value(5).toInt());
    for (const QString& box : boxes())
        std::printf("box %s\n", qPrintable(QString(box).replace("\r\n", " ")));
    std::fputs("end\n", stdout);
    std::fflush(stdout);
    return 0;
}

// Two programs on one workstation: a counter's (a child) keeps a top-up of 100 in doubt on a database whose
// identity it cannot change or read, and stays open; meanwhile the administrator's (the test) logs in, its
// upgrade giving the database an identity or its start reading the store kept under the older one. The
// store the counter still works under is left to it: back there, the clerk's repeat of the same 100 is
// told posted, never booked again. Once the counter has ended, the administrator's next start takes that
// store over.
TEST_P(LostCommit, StoreOfAProgramStillOpenIsLeftToIt)
{
    const QString original = where.database, copy = where.database + "_tpl";
    const QString dir = dataHome.path() + "/points/unsettled";
    // The counter keeps the top-up on `database` with `args`, the administrator logs in meanwhile, and the
    // counter's clerk repeats it.
    auto route = [&](const QStringList& args, const QString& database) {
        QDir(dir).removeRecursively();
        sqlca().database = database;
        startAs(where.logId, where.logPass, "127.0.0.1");
        exec("delete from lsz");
        exec("delete from his_lsz");
        exec("update sell_user set StoredValue = 620 where id = '000123'");
        commit();
        auto counter = testsupport::startChild("kept_counter_stays_open", args, {"XDG_DATA_HOME=" + dataHome.path()});
        ASSERT_TRUE(readLine(*counter, "ready"));
        loseCommit(CommitRelay::Cut::AfterCommit);
        counter->write("go\n");
        ASSERT_TRUE(readLine(*counter, "kept"));
        relay->refuse(false);
        startAs(where.logId, where.logPass, "127.0.0.1");
        ASSERT_EQ(check_table(sqlca()), 0);
        EXPECT_EQ(toldAtStart(), QStringList{});
        expectRepeatToldPosted(*counter);
        // Settled by its repeat: no store is left.
        EXPECT_EQ(QDir(dir).entryList({"*.json"}, QDir::Files), QStringList{});
        sqlca().database = original;
    };
    {
        testsupport::ServerRole clerk(where, "clerk");
        clerk.admin("GRANT ALL ON ALL TABLES IN SCHEMA public TO " + clerk.name);
        clerk.admin("GRANT ALL ON ALL SEQUENCES IN SCHEMA public TO " + clerk.name);
        QStringList args = relayedChildArgs();
        args[2] = clerk.name;
        args[3] = clerk.password;
        for (const bool serverHidden : {false, true}) {
            SCOPED_TRACE(serverHidden ? "the role may read neither the identity nor the server's" : "the role may not read the identity");
            clerk.admin("REVOKE ALL ON db_identity FROM " + clerk.name);
            if (serverHidden)
                clerk.admin("REVOKE EXECUTE ON FUNCTION pg_catalog.pg_control_system() FROM PUBLIC");
            route(args, original);
        }
    }
    {
        SCOPED_TRACE("a copy restored on another server");
        exec("update db_identity set server_system = 'another server'");
        commit();
        route(relayedChildArgs(), original);
    }
    {
        SCOPED_TRACE("a copy made from the database as a template");
        ASSERT_NO_FATAL_FAILURE(copyOnItsServer(copy, true));
        QStringList args = relayedChildArgs();
        args[1] = copy;
        route(args, copy);
        startAs(where.logId, where.logPass, "127.0.0.1");
        EXPECT_TRUE(onItsServer("DROP DATABASE \"" + copy + "\" WITH (FORCE)"));
    }
}

// Two programs on one workstation, as above: a counter's (a child, under a role that may not read the
// database's identity) keeps a top-up of 100 in doubt and stays open while the administrator's (the test)
// logs in. Whatever befell the counter meanwhile, its store is left to it: it turned to another database
// and back; the empty file beside the store that marks it was removed, alone or after such a turn; it kept
// the top-up while the store was busy, in its pending file alone, and turned; the administrator kept a
// top-up of its own in doubt, which writes its store. Back there, the clerk's repeat of the same 100 is
// told posted, never booked again.
TEST_P(LostCommit, StoreOfAProgramStillOpenIsLeftToItWhateverBefellIt)
{
    const QString dir = dataHome.path() + "/points/unsettled";
    testsupport::ServerRole clerk(where, "clerk");
    clerk.admin("GRANT ALL ON ALL TABLES IN SCHEMA public TO " + clerk.name);
    clerk.admin("GRANT ALL ON ALL SEQUENCES IN SCHEMA public TO " + clerk.name);
    addCard("000127", "孙七", "0");
    commit();
    struct Case {
        const char* what;
        bool turns;        // to another database of the server and back
        bool markRemoved;  // once the top-up was kept (and the counter turned)
        bool busy;         // the store's lock held while the counter keeps the top-up
        bool adminKeeps;   // a top-up of card 000127
    };
    for (const Case c : {Case{"turned to another database and back", true, false, false, false},
                         Case{"the mark's file removed", false, true, false, false},
                         Case{"turned, and the mark's file removed", true, true, false, false},
                         Case{"kept while the store was busy, then turned", true, false, true, false},
                         Case{"the administrator kept a top-up of its own in doubt", false, false, false, true}}) {
        SCOPED_TRACE(c.what);
        QDir(dir).removeRecursively();
        clerk.admin("REVOKE ALL ON db_identity FROM " + clerk.name);
        startAs(clerk.name, clerk.password, "127.0.0.1");
        const QString store = unsettled::file_of(sqlca());
        startAs(where.logId, where.logPass, "127.0.0.1");
        exec("delete from lsz");
        exec("delete from his_lsz");
        exec("update sell_user set StoredValue = 620 where id = '000123'");
        commit();
        QStringList args = relayedChildArgs();
        args[2] = clerk.name;
        args[3] = clerk.password;
        args << "300";
        auto counter = testsupport::startChild("kept_counter_stays_open", args, {"XDG_DATA_HOME=" + dataHome.path()});
        ASSERT_TRUE(readLine(*counter, "ready"));
        QLockFile busy(store + ".lock");
        ASSERT_TRUE(!c.busy || (QDir().mkpath(dir) && busy.tryLock(0)));
        loseCommit(CommitRelay::Cut::AfterCommit);
        counter->write("go\n");
        ASSERT_TRUE(readLine(*counter, "kept"));
        relay->refuse(false);
        EXPECT_EQ(QFile::exists(store), !c.busy);
        if (c.turns) {
            counter->write("turn postgres\n");
            ASSERT_TRUE(readLine(*counter, "turned"));
        }
        busy.unlock();
        if (c.markRemoved) {
            for (const QString& mark : QDir(dir).entryList({"*.users"}, QDir::Files))
                EXPECT_TRUE(QFile::remove(dir + "/" + mark));
        }
        startAs(where.logId, where.logPass, "127.0.0.1");
        ASSERT_EQ(check_table(sqlca()), 0);
        EXPECT_EQ(toldAtStart(), QStringList{});
        if (c.adminKeeps) {
            rt::SetProfileString(ini_file, "SHOW", "StoreValues", "50");
            keptInDoubt(";127?");
            back();
        }
        expectRepeatToldPosted(*counter);
        EXPECT_FALSE(QFile::exists(store));
    }
}

// A program that kept a top-up before it could learn the database's identity (the link was down at its
// first look) kept it under the name of the settings; once it learned the identity, it takes that store
// over itself, though it marked it: the top-up is found under the database's own store.
TEST_P(LostCommit, StoreKeptBeforeTheIdentityWasLearnedIsTakenOverByItsOwnProgram)
{
    rt::Transaction& t = sqlca();
    unsettled::forget_memory();
    t.disconnect();
    const QString named = unsettled::file_of(t);
    unsettled::keep({"000123", "现金储值", {}, "300", {}, {}, {}}, false);
    EXPECT_TRUE(QFile::exists(named));
    ASSERT_EQ(t.connect(), 0) << qPrintable(t.sqlErrText);
    EXPECT_NE(unsettled::file_of(t), named);
    ASSERT_EQ(unsettled::kept().size(), 1u);
    EXPECT_EQ(unsettled::kept()[0].entry, "300");
    EXPECT_FALSE(QFile::exists(named));
    EXPECT_TRUE(QFile::exists(unsettled::file_of(t)));
}

// Two copies of the program on one workstation each leave a top-up of card 000123 in doubt: each is kept
// under its own mark and told with its amount, and each copy's repeat is recognised as its own.
TEST_P(LostCommit, TwoPostingsInDoubtOnOneCardAreEachTheirOwn)
{
    rt::SetProfileString(ini_file, "SHOW", "StoreValues", "50");
    EXPECT_EQ(topUp(true).value(1), "错误|" + in_doubt_text("现金储值"));
    back();
    // The other copy tops the card up by 300, and is killed while it waits for the lost answer.
    ASSERT_NO_FATAL_FAILURE(copyKilledInItsWait());
    back();
    // This copy's repeat: the other posting is told first, then this one is found as the repeat.
    EXPECT_EQ(topUp(false),
              QStringList{"提示|卡号000123上次的现金储值（300）已经成功！\r\n本次录入的内容尚未记账，请核对后再按确定。"});
    EXPECT_EQ(topUp(false), QStringList{"提示|" + settled_posted_text("现金储值")});
    // The other clerk's repeat is asked about.
    rt::SetProfileString(ini_file, "SHOW", "StoreValues", "300");
    const QStringList asked = topUp(false);
    ASSERT_EQ(asked.size(), 2) << qPrintable(asked.join('\n'));
    EXPECT_TRUE(asked[0].startsWith("提示|卡号000123上次的现金储值（300）已于")) << qPrintable(asked[0]);
    EXPECT_EQ(asked[1], "提示|本次现金储值未记账。");
    EXPECT_EQ(dec(sv()[0]), Decimal(400));
    EXPECT_EQ(row("select count(*) from lsz where tsncode = 10 and user_id = '000123'").value(0).toInt(), 2);
}

// The store cannot be written after the posting's pending file was made (the disk filled): the top-up
// whose answer was lost is told in doubt and the failure told once; the program goes on posting; the
// pending file keeps the top-up until the store holds it, so that the next start tells it.
TEST_P(LostCommit, StoreThatCannotBeWrittenKeepsTheTopUpForTheNextStart)
{
    testsupport::FullDisk disk;
    ASSERT_TRUE(QDir().mkpath(disk.dir() + "/points/unsettled"));
    qputenv("XDG_DATA_HOME", disk.dir().toUtf8());
    rt::SetProfileString(ini_file, "SHOW", "StoreValues", "300");
    addCard("000127", "钱七", "0");
    EXPECT_EQ(topUp(false), QStringList{"提示|请再次确认储值金额:[300.00]元?"});
    ASSERT_TRUE(disk.fill()) << qPrintable(disk.why());
    if (disk.how() != "tmpfs")
        GTEST_SKIP() << "no file system of the test's own";
    ASSERT_TRUE(disk.prepare("last-page", QByteArray(4096, 'x')));
    QStringList shown = topUp(true);
    // Told once, with what follows from it.
    EXPECT_EQ(shown.filter(QRegularExpression("^错误\\|待定的记录未能保存到本机文件 .*\r\n原因：磁盘已满.*\r\n"
                                              "程序将在下次操作时再次保存；关闭程序前请核对流水账。$"))
                  .size(),
              1)
        << qPrintable(shown.join('\n'));
    EXPECT_EQ(shown.last(), "错误|" + in_doubt_text("现金储值"));
    back();
    // Another card's top-up: posted, the failure not told again.
    rt::msgbox_script::clear();
    testsupport::withWindow<w_addstorevalue>("w_addstorevalue", [&](w_addstorevalue* w) {
        testsupport::typeAndEnter(w->sle_1, ";127?");
        QTest::mouseClick(w->p_2, Qt::LeftButton);
    });
    EXPECT_EQ(boxes(), QStringList{"提示|请再次确认储值金额:[300.00]元?"});
    EXPECT_EQ(dec(sv("000127")[0]), Decimal(300));
    // The program ends; the next start has room on the disk.
    unsettled::forget_memory();
    QFile::remove(disk.dir() + "/filler");
    QFile::remove(disk.dir() + "/last-page");
    rt::msgbox_script::clear();
    run_after_login();
    EXPECT_EQ(boxes(), QStringList{"提示|卡号000123上次的现金储值（300）已经成功！"});
    const QStringList asked = topUp(false);
    ASSERT_EQ(asked.size(), 2) << qPrintable(asked.join('\n'));
    EXPECT_TRUE(asked[0].startsWith("提示|卡号000123上次的现金储值（300）已于")) << qPrintable(asked[0]);
    EXPECT_EQ(asked[1], "提示|本次现金储值未记账。");
    EXPECT_EQ(dec(sv()[0]), Decimal(650));
    EXPECT_EQ(topUps(), 2);
    qputenv("XDG_DATA_HOME", dataHome.path().toUtf8());
}

// The question before the same top-up names the posting's own time, that of its journal row, however
// long the wait for its lost answer took.
TEST_P(LostCommit, QuestionNamesThePostingsOwnTime)
{
    rt::SetProfileString(ini_file, "SHOW", "StoreValues", "300");
    // The clock moves on a second at each look at it.
    auto ticks = std::make_shared<int>(0);
    rt::setClock([ticks] { return QDateTime(QDate(2012, 6, 1), QTime(10, 0)).addSecs((*ticks)++); });
    EXPECT_EQ(topUp(true).value(1), "错误|" + in_doubt_text("现金储值"));
    back();
    unsettled::forget_memory();
    run_after_login();
    const QStringList asked = topUp(false);
    const QString rq = row("select rq from lsz where user_id = '000123' and tsncode = 10")
                           .value(0)
                           .toDateTime()
                           .toString("yyyy-MM-dd hh:mm:ss");
    ASSERT_FALSE(asked.isEmpty());
    EXPECT_TRUE(asked[0].contains("已于" + rq + "成功记账")) << qPrintable(asked[0] + " / " + rq);
    EXPECT_EQ(topUps(), 1);
}

// A top-up told not posted whose box was cut short by the program's end (its entry still told, not
// posted, in the store): the next start tells it again, and nothing after it takes it as booked: the
// clerk's repeat is booked unasked, a card sale of the same entry is no used card number.
TEST_P(LostCommit, NotPostedToldBeforeTheProgramEndedIsNeverAskedAboutAsBooked)
{
    rt::SetProfileString(ini_file, "SHOW", "StoreValues", "300");
    struct Case {
        const char* operation;
        bool atStart;  // the program starts again before the repeat
    };
    for (const Case c : {Case{"现金储值", true}, Case{"现金储值", false}, Case{"售卡", false}}) {
        SCOPED_TRACE(std::string(c.operation) + (c.atStart ? " at the start" : " at the repeat"));
        unsettled::forget_all();
        PostingKey key;
        key.xact = 1;
        key.lsh = 26;
        key.mark = 4711;
        kept::Entry told{{"000123", c.operation, key, "300", {}, {}, "2026-12-14 08:35:25"}, kept::Step::Told, false,
                         rt::now().toMSecsSinceEpoch()};
        QString why;
        QStringList notes;
        ASSERT_TRUE(kept::change(sqlca(), {{kept::id_of(told.posting), told}}, &why, &notes)) << qPrintable(why);
        unsettled::forget_memory();
        rt::msgbox_script::clear();
        if (c.atStart) {
            run_after_login();
            EXPECT_EQ(boxes(), QStringList{"提示|卡号000123上次的现金储值（300）没有成功，未记账！"});
            EXPECT_EQ(topUp(false), QStringList{"提示|请再次确认储值金额:[300.00]元?"});
            EXPECT_EQ(topUps(), 1);
            exec("delete from lsz");
            continue;
        }
        const unsettled::Settled settled = unsettled::settle(sqlca(), "000123", c.operation, "300", c.operation != QString("售卡"));
        EXPECT_EQ(settled.outcome, unsettled::Outcome::NotPosted);
        EXPECT_TRUE(boxes().filter("成功记账").isEmpty()) << qPrintable(boxes().join('\n'));
        EXPECT_TRUE(unsettled::told().empty());
    }
}

// A top-up kept while the server was named by its address is told, and its repeat asked, when the
// program reaches the same database by another name of the server; another database has a store of its
// own; a store kept under the server's name as the settings gave it is still read and told.
TEST_P(LostCommit, StoreBelongsToTheDatabaseWhateverTheServerIsCalled)
{
    rt::SetProfileString(ini_file, "SHOW", "StoreValues", "300");
    EXPECT_EQ(topUp(true).value(1), "错误|" + in_doubt_text("现金储值"));
    back();
    rt::Transaction& t = sqlca();
    const QString byAddress = unsettled::file_of(t);
    // The program starts again with the server named "localhost".
    unsettled::forget_memory();
    t.serverName = "localhost:" + QString::number(relay->port());
    ASSERT_EQ(t.connect(), 0) << qPrintable(t.sqlErrText);
    EXPECT_EQ(unsettled::file_of(t), byAddress);
    rt::msgbox_script::clear();
    run_after_login();
    EXPECT_EQ(boxes(), QStringList{"提示|卡号000123上次的现金储值（300）已经成功！"});
    expectSameTopUpDeclined();
    EXPECT_EQ(topUps(), 1);
    // Another database of the same server.
    rt::Transaction other;
    testsupport::applySettings(where, other);
    other.database = "postgres";
    other.autoCommit = true;
    ASSERT_EQ(other.connect(), 0) << qPrintable(other.sqlErrText);
    EXPECT_NE(kept::file_of(other), byAddress);
    other.disconnect();

    // A store kept under the name of the settings, holding the top-up kept: taken over and told.
    EXPECT_FALSE(QFileInfo::exists(byAddress));
    const QString mark = row("select postmark from lsz where tsncode = 10 and user_id = '000123'").value(0).toString();
    const QString named = "postgresql:" + t.serverName.toLower() + "/" + t.database;
    const QJsonObject entry{{"card", "000123"}, {"operation", "现金储值"}, {"entry", "300"}, {"step", "kept"},
                            {"mark", mark}, {"xact", "1"}, {"lsh", "-1"}, {"when", "2026-12-14 08:35:25"}};
    const QString namedFile = QFileInfo(byAddress).absolutePath() + "/" +
                              QCryptographicHash::hash(named.toUtf8(), QCryptographicHash::Sha256).toHex().left(32) + ".json";
    QFile old(namedFile);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write(QJsonDocument(QJsonObject{{"database", named}, {"entries", QJsonArray{entry}}}).toJson());
    old.close();
    unsettled::forget_memory();
    rt::msgbox_script::clear();
    run_after_login();
    EXPECT_EQ(boxes(), QStringList{"提示|卡号000123上次的现金储值（300）已经成功！"});
    EXPECT_FALSE(QFileInfo::exists(namedFile));
}

// A server that lets the shop's role not read its identifier, the role granted the shop's tables before the
// upgrade made the database's identity: the store is the database's whatever name the server is reached by
// and whichever role logs in, and a store that an older copy kept under the server's identifier is found
// by that role once the identifier was recorded with the database's identity.
TEST_P(LostCommit, StoreBelongsToTheDatabaseWhereTheServerHidesItsIdentifier)
{
    testsupport::ServerRole clerk(where, "clerk");
    for (const QString& sql : {QString("DROP TABLE db_identity"),
                               QString("REVOKE EXECUTE ON FUNCTION pg_catalog.pg_control_system() FROM PUBLIC"),
                               "GRANT ALL ON ALL TABLES IN SCHEMA public TO " + clerk.name,
                               "GRANT ALL ON ALL SEQUENCES IN SCHEMA public TO " + clerk.name})
        clerk.admin(sql);
    // The database's identity made by the upgrade at the superuser's log-in.
    const QString superuser = sqlca().logId, superPass = sqlca().logPass;
    startAs(superuser, superPass, "127.0.0.1");
    ASSERT_EQ(check_table(sqlca()), 0);
    EXPECT_EQ(boxes(), QStringList{});
    // Kept by the role at 127.0.0.1, told at the next start at localhost.
    startAs(clerk.name, clerk.password, "127.0.0.1");
    rt::SetProfileString(ini_file, "SHOW", "StoreValues", "100");
    keptInDoubt();
    back();
    startAs(clerk.name, clerk.password, "localhost");
    EXPECT_EQ(toldAtStart(), QStringList{"提示|卡号000123上次的现金储值（100）已经成功！"});
    // Kept by the superuser, told once the role logs in.
    startAs(superuser, superPass, "127.0.0.1");
    rt::SetProfileString(ini_file, "SHOW", "StoreValues", "200");
    keptInDoubt();
    back();
    startAs(clerk.name, clerk.password, "127.0.0.1");
    EXPECT_EQ(toldAtStart(), QStringList{"提示|卡号000123上次的现金储值（200）已经成功！"});
    EXPECT_EQ(topUps(), 2);

    // A store kept under the server's identifier, the database's identity made by an upgrade under the
    // superuser: the role finds it.
    clerk.admin("DELETE FROM db_identity");
    startAs(superuser, superPass, "127.0.0.1");
    ASSERT_EQ(check_table(sqlca()), 0);
    rt::SetProfileString(ini_file, "SHOW", "StoreValues", "500");
    EXPECT_EQ(topUp(false).size(), 1);
    const QString server = "postgresql-server:" +
                           row("select system_identifier::text from pg_catalog.pg_control_system()").value(0).toString() +
                           "/" + row("select oid::text from pg_database where datname = current_database()").value(0).toString();
    const QString mark = row("select max( postmark ) from lsz where tsncode = 10 and user_id = '000123'").value(0).toString();
    const QJsonObject entry{{"card", "000123"}, {"operation", "现金储值"}, {"entry", "500"}, {"step", "kept"},
                            {"mark", mark}, {"xact", "1"}, {"lsh", "-1"}, {"when", "2026-12-14 08:35:25"}};
    const QString serverFile = dataHome.path() + "/points/unsettled/" +
                               QCryptographicHash::hash(server.toUtf8(), QCryptographicHash::Sha256).toHex().left(32) + ".json";
    QFile old(serverFile);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write(QJsonDocument(QJsonObject{{"database", server}, {"entries", QJsonArray{entry}}}).toJson());
    old.close();
    startAs(clerk.name, clerk.password, "localhost");
    EXPECT_EQ(toldAtStart(), QStringList{"提示|卡号000123上次的现金储值（500）已经成功！"});
    EXPECT_FALSE(QFileInfo::exists(serverFile));
    startAs(superuser, superPass, "127.0.0.1");
}

// A role that may not read the database's identity, on a server that hides its identifier, or a database
// that holds no identity yet: the start says once where the postings in doubt are kept and what to do,
// and the upgrade at its log-in makes nothing that exists.
TEST_P(LostCommit, StoreUnderTheNameTypedIsSaidOnce)
{
    testsupport::ServerRole clerk(where, "clerk");
    for (const QString& sql : {QString("REVOKE EXECUTE ON FUNCTION pg_catalog.pg_control_system() FROM PUBLIC"),
                               "GRANT ALL ON ALL TABLES IN SCHEMA public TO " + clerk.name,
                               "GRANT ALL ON ALL SEQUENCES IN SCHEMA public TO " + clerk.name})
        clerk.admin(sql);
    const QString typed = "127.0.0.1:" + QString::number(relay->port());
    const QString keptByName = "与数据库服务器的连接中断时无法确认的交易，本机按连接设置中的服务器名称“" + typed +
                               "”保存，用其他名称（地址）连接同一数据库或其他角色登录时找不到它们，再次录入的同一笔交易会重复记账。";
    // The upgrade at the role's log-in makes nothing that exists; it tries to make what is missing, which
    // the role may not: told once, the log-in going on.
    const struct {
        const char* what;
        QString statement;
        int upgradeFailures;
        QStringList told;
    } cases[] = {
        {"identity not granted", "REVOKE ALL ON db_identity FROM " + clerk.name, 0,
         {"错误|登录角色“" + clerk.name + "”无权读取数据库“" + sqlca().database + "”的标识（数据表 db_identity）。" +
          keptByName + "\r\n\r\n请数据库管理员在该数据库中执行：\r\nGRANT SELECT ON db_identity TO " + clerk.name +
          ";\r\n或用数据库管理员的角色登录一次本系统：登录时会为所有能记账的角色授权。"}},
        {"no identity", "DROP TABLE db_identity", 1,
         {"错误|数据库“" + sqlca().database + "”中还没有可读取的数据库标识。" + keptByName +
          "\r\n\r\n请用数据库管理员的角色登录一次本系统，以建立数据库的标识。"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        clerk.admin(c.statement);
        startAs(clerk.name, clerk.password, "127.0.0.1");
        rt::msgbox_script::clear();
        ASSERT_EQ(check_table(sqlca()), 0);
        EXPECT_EQ(boxes().size(), c.upgradeFailures) << qPrintable(boxes().join('\n'));
        for (const QString& box : boxes())
            EXPECT_TRUE(box.startsWith("提示|数据库“" + sqlca().database + "”需要升级，登录角色“" + clerk.name +
                                       "”无权完成升级，本次登录照常进行。"))
                << qPrintable(box);
        EXPECT_EQ(toldAtStart(), c.told);
        // Said once.
        rt::msgbox_script::clear();
        EXPECT_TRUE(unsettled::kept().empty());
        EXPECT_EQ(boxes(), QStringList{});
        // The administrator's log-in mends it: nothing to say at the role's next start.
        startAs(where.logId, where.logPass, "127.0.0.1");
        ASSERT_EQ(check_table(sqlca()), 0);
        startAs(clerk.name, clerk.password, "localhost");
        EXPECT_EQ(toldAtStart(), QStringList{});
    }
}

// A database dumped, dropped and restored under its own name on its server (a restore from a backup, a move
// in place): its row names the database it was made for, which is gone from the server, and it is that
// database, not a copy. What the counter kept in doubt on it before is told once by what the restored one
// holds: a top-up whose COMMIT never reached the server as not posted, the first top-up on its card booked
// at once; one committed as posted, its repeat asked about. The next start tells nothing. So it is whether
// an upgrade named the new number in the row before the first start or not (a counters' role may not change
// the row), and after a second restore in place of a database whose row still names the first place.
TEST_P(LostCommit, DatabaseRestoredUnderItsOwnNameTellsWhatWasKeptOnItOnce)
{
    ASSERT_EQ(check_table(sqlca()), 0);
    addCard("000127", "孙七", "0");
    commit();
    const QString ident = row("select ident from db_identity").value(0).toString();
    const QString system = row("select system_identifier::text from pg_catalog.pg_control_system()").value(0).toString();
    enum class Kept { NotReached, Committed, PendingAlone };  // the COMMIT never reached the server; carried out
    const struct {
        const char* what;
        Kept kept;
        bool upgraded;         // an upgrade at the first log-in after the restore, before the start tells
        bool restoredBefore;   // restored in place once before the top-up, the row not upgraded since
    } cases[] = {
        {"never reached the server", Kept::NotReached, false, false},
        {"never reached the server, upgraded before the start", Kept::NotReached, true, false},
        {"never reached the server, restored twice", Kept::NotReached, false, true},
        {"committed", Kept::Committed, false, false},
        {"committed, pending file alone, upgraded", Kept::PendingAlone, true, false},
        {"committed, restored twice, upgraded", Kept::Committed, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        startOn(relay->address());
        QDir(dataHome.path() + "/points/unsettled").removeRecursively();
        exec("delete from lsz");
        exec("update sell_user set StoredValue = 50 where id = '000123'");
        exec("update db_identity set made_in = ?",
             {system + "/" + row("select oid::text from pg_database where datname = current_database()").value(0).toString()});
        commit();
        if (c.restoredBefore) {
            ASSERT_NO_FATAL_FAILURE(restoreInPlace());
            startOn(relay->address());
            EXPECT_EQ(toldAtStart(), QStringList{});
        }
        if (c.kept == Kept::NotReached) {
            rt::SetProfileString(ini_file, "SHOW", "StoreValues", "50");
            const QStringList lost = topUp(true, {}, CommitRelay::Cut::BeforeCommit, ";127?");
            EXPECT_EQ(lost.value(1), "错误|" + in_doubt_text("现金储值")) << qPrintable(lost.join('\n'));
        } else {
            rt::SetProfileString(ini_file, "SHOW", "StoreValues", "300");
            if (c.kept == Kept::PendingAlone) {
                ASSERT_NO_FATAL_FAILURE(copyKilledInItsWait());
            } else {
                keptInDoubt();
            }
        }
        back();
        ASSERT_NO_FATAL_FAILURE(restoreInPlace());
        startOn(relay->address());
        if (c.upgraded) {
            ASSERT_EQ(check_table(sqlca()), 0);
            EXPECT_EQ(row("select made_in from db_identity").value(0).toString(),
                      system + "/" + row("select oid::text from pg_database where datname = current_database()")
                                         .value(0)
                                         .toString());
        }
        if (c.kept == Kept::NotReached) {
            EXPECT_EQ(toldAtStart(), QStringList{"提示|卡号000127上次的现金储值（50）没有成功，未记账！"});
            EXPECT_EQ(topUp(false, {}, CommitRelay::Cut::None, ";127?"), QStringList{"提示|请再次确认储值金额:[50.00]元?"});
            EXPECT_EQ(topUps("000127"), 1);
        } else {
            EXPECT_EQ(toldAtStart(), QStringList{"提示|卡号000123上次的现金储值（300）已经成功！"});
            expectSameTopUpDeclined();
            EXPECT_EQ(topUps(), 1);
        }
        startOn(relay->address());
        EXPECT_EQ(toldAtStart(), QStringList{});
        EXPECT_EQ(row("select ident from db_identity").value(0).toString(), ident);
    }
}

// A counter whose role may read the server's identifier but not the database's identity keeps a top-up in
// doubt whose COMMIT was carried out, under the server's identifier and the database's number; the database
// is restored in place and gets another number. Whether the counter starts first, or the administrator's
// log-in does (its upgrade names the new number in the row, and lets the counter's role read the identity),
// the top-up is told posted once and its repeat at the counter is asked about, never booked again.
TEST_P(LostCommit, DatabaseRestoredInPlaceTellsWhatACounterThatMayNotReadItsIdentityKept)
{
    ASSERT_EQ(check_table(sqlca()), 0);
    testsupport::ServerRole clerk(where, "clerk");
    clerk.admin("GRANT ALL ON ALL TABLES IN SCHEMA public TO " + clerk.name);
    clerk.admin("GRANT ALL ON ALL SEQUENCES IN SCHEMA public TO " + clerk.name);
    const QString system = row("select system_identifier::text from pg_catalog.pg_control_system()").value(0).toString();
    const QStringList posted{"提示|卡号000123上次的现金储值（300）已经成功！"};
    auto asAdministrator = [&] {
        startAs(where.logId, where.logPass, "127.0.0.1");
        ASSERT_EQ(check_table(sqlca()), 0);
    };
    for (const bool counterFirst : {true, false}) {
        SCOPED_TRACE(counterFirst ? "the counter starts first" : "the administrator logs in first");
        startAs(where.logId, where.logPass, "127.0.0.1");
        QDir(dataHome.path() + "/points/unsettled").removeRecursively();
        exec("delete from lsz");
        exec("delete from his_lsz");
        exec("update sell_user set StoredValue = 50 where id = '000123'");
        exec("update db_identity set made_in = ?",
             {system + "/" + row("select oid::text from pg_database where datname = current_database()").value(0).toString()});
        commit();
        clerk.admin("REVOKE ALL ON db_identity FROM " + clerk.name);
        startAs(clerk.name, clerk.password, "127.0.0.1");
        // Where it keeps its postings in doubt, said once at each start of the counter.
        const QStringList note = toldAtStart();
        ASSERT_EQ(note.size(), 1);
        EXPECT_TRUE(note[0].startsWith("错误|登录角色“" + clerk.name + "”无权读取")) << qPrintable(note[0]);
        rt::SetProfileString(ini_file, "SHOW", "StoreValues", "300");
        keptInDoubt();
        back();
        // A store kept under a number gone from the server for another database, as its name says: left
        // alone.
        const QString another = "postgresql-server:" + system + "/0";
        const QJsonObject entry{{"card", "000123"}, {"operation", "现金储值"}, {"entry", "200"}, {"step", "kept"},
                                {"mark", "1"}, {"xact", "1"}, {"lsh", "-1"}, {"when", "2026-12-14 08:35:25"}};
        const QString anotherFile = dataHome.path() + "/points/unsettled/" +
                                    QCryptographicHash::hash(another.toUtf8(), QCryptographicHash::Sha256).toHex().left(32) + ".json";
        QFile anotherStore(anotherFile);
        ASSERT_TRUE(anotherStore.open(QIODevice::WriteOnly));
        anotherStore.write(QJsonDocument(QJsonObject{{"database", another}, {"server", system},
                                                     {"name", where.database + "_other"}, {"entries", QJsonArray{entry}}})
                               .toJson());
        anotherStore.close();
        ASSERT_NO_FATAL_FAILURE(restoreInPlace());
        clerk.reconnect();
        if (!counterFirst) {
            ASSERT_NO_FATAL_FAILURE(asAdministrator());
            EXPECT_EQ(toldAtStart(), posted);
        }
        startAs(clerk.name, clerk.password, "localhost");
        EXPECT_EQ(toldAtStart(), counterFirst ? note + posted : QStringList{});
        expectSameTopUpDeclined();
        EXPECT_EQ(dec(sv()[0]), Decimal(350));
        EXPECT_EQ(topUps(), 1);
        ASSERT_NO_FATAL_FAILURE(asAdministrator());
        EXPECT_EQ(toldAtStart(), QStringList{});
        EXPECT_TRUE(QFileInfo::exists(anotherFile));
    }
}

// A shop renaming its database by a copy: a counter keeps a top-up in doubt on the database, a copy is made
// from it as a template on its server, the administrator's log-in on the copy gives the copy an identity of
// its own, and the original is dropped. The copy is that database under another name: what was kept there
// is told once by what the copy holds, as for a database restored in place (a top-up whose COMMIT never
// reached the server not posted, and its repeat booked at once; one committed posted, and its repeat asked
// about), and the next start tells nothing. Where a database under the original's name may be the original,
// the copy tells the top-up as one kept there and leaves it to that database: a database whose identity
// cannot be learned (an empty one, as while a restore into it is under way) and a copy of the database the
// original was copied from (holding the identity the original held before its own). Once such a database
// holds an identity of its own (the system's database made in the empty one, the administrator's log-in on
// the copy), it is another database made under the original's name, and the copy's next start tells the
// top-up once as above. The original restored in place (its identity came with it) settles the top-up.
TEST_P(LostCommit, CopyWhoseOriginalIsDroppedTellsWhatWasKeptThereOnce)
{
    ASSERT_EQ(check_table(sqlca()), 0);
    addCard("000127", "孙七", "0");
    commit();
    const QString original = where.database + "_was", renamed = where.database + "_now";
    const QString notPosted = "提示|卡号000127上次的现金储值（50）没有成功，未记账！";
    const QStringList keptThere{"提示|卡号000127上次的现金储值（50）（2012-06-01 10:30:15）是在复制出本数据库的原"
                                "数据库上录入的，本数据库中没有这笔记录，无法确认它在原数据库中是否成功，请在原数据库中核对！"};
    enum class Then {
        Dropped,
        EmptyUnderItsName,    // an empty database made under its name, then the system's database made in it
        EarlierUnderItsName,  // a copy of the database it was copied from made under its name, then its log-in
        RestoredInPlace,      // not dropped: dumped and restored under its own name
    };
    const struct {
        const char* what;
        bool committed;  // else its COMMIT never reached the server
        Then then;
    } cases[] = {
        {"never reached the server", false, Then::Dropped},
        {"committed", true, Then::Dropped},
        {"never reached the server, an empty database made under the original's name", false, Then::EmptyUnderItsName},
        {"never reached the server, a copy of the original's own original under its name", false,
         Then::EarlierUnderItsName},
        {"never reached the server, the original restored in place", false, Then::RestoredInPlace},
    };
    auto startOnDatabase = [&](const QString& database) {
        sqlca().database = database;
        startOn(relay->address());
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        startOnDatabase(where.database);
        QDir(dataHome.path() + "/points/unsettled").removeRecursively();
        exec("delete from lsz");
        exec("update sell_user set StoredValue = 50 where id = '000123'");
        commit();
        ASSERT_NO_FATAL_FAILURE(copyOnItsServer(original, true));
        startOnDatabase(original);
        ASSERT_EQ(check_table(sqlca()), 0);
        const QString was = row("select ident from db_identity").value(0).toString();
        if (c.committed) {
            rt::SetProfileString(ini_file, "SHOW", "StoreValues", "300");
            keptInDoubt();
        } else {
            rt::SetProfileString(ini_file, "SHOW", "StoreValues", "50");
            const QStringList lost = topUp(true, {}, CommitRelay::Cut::BeforeCommit, ";127?");
            EXPECT_EQ(lost.value(1), "错误|" + in_doubt_text("现金储值")) << qPrintable(lost.join('\n'));
        }
        back();
        ASSERT_NO_FATAL_FAILURE(copyOnItsServer(renamed, true, original));
        startOnDatabase(renamed);
        ASSERT_EQ(check_table(sqlca()), 0);
        EXPECT_EQ(row("select copied_from from db_identity").value(0).toString().section(' ', 0, 0), was);
        if (c.then == Then::RestoredInPlace) {
            ASSERT_NO_FATAL_FAILURE(restoreInPlace(original));
        } else {
            ASSERT_TRUE(onItsServer("DROP DATABASE \"" + original + "\" WITH (FORCE)"));
        }
        if (c.then == Then::EmptyUnderItsName) {
            ASSERT_TRUE(onItsServer("CREATE DATABASE \"" + original + "\""));
        } else if (c.then == Then::EarlierUnderItsName) {
            ASSERT_NO_FATAL_FAILURE(copyOnItsServer(original, true));
        }
        startOnDatabase(renamed);
        if (c.then != Then::Dropped) {
            EXPECT_EQ(toldAtStart(), keptThere);
        }
        if (c.then == Then::RestoredInPlace) {
            startOnDatabase(original);
            EXPECT_EQ(toldAtStart(), QStringList{notPosted});
        } else if (c.then != Then::Dropped) {
            // Another program (the administrator's) makes the system's database there, or logs in.
            rt::Transaction made;
            testsupport::applySettings(where, made);
            made.database = original;
            ASSERT_EQ(made.connect(), 0) << qPrintable(made.sqlErrText);
            if (c.then == Then::EmptyUnderItsName) {
                ASSERT_EQ(create_schema(made), 0) << qPrintable(made.sqlErrText);
                ASSERT_EQ(made.commit(), 0);
            }
            ASSERT_EQ(check_table(made), 0);
            made.disconnect();
            startOnDatabase(renamed);
        }
        if (c.then != Then::RestoredInPlace && c.committed) {
            EXPECT_EQ(toldAtStart(), QStringList{"提示|卡号000123上次的现金储值（300）已经成功！"});
            expectSameTopUpDeclined();
            EXPECT_EQ(topUps(), 1);
        } else if (c.then != Then::RestoredInPlace) {
            EXPECT_EQ(toldAtStart(), QStringList{notPosted});
            EXPECT_EQ(topUp(false, {}, CommitRelay::Cut::None, ";127?"), QStringList{"提示|请再次确认储值金额:[50.00]元?"});
            EXPECT_EQ(topUps("000127"), 1);
        }
        startOnDatabase(renamed);
        EXPECT_EQ(toldAtStart(), QStringList{});
    }
    startOnDatabase(where.database);
    EXPECT_TRUE(onItsServer("DROP DATABASE IF EXISTS \"" + original + "\" WITH (FORCE)"));
    EXPECT_TRUE(onItsServer("DROP DATABASE IF EXISTS \"" + renamed + "\" WITH (FORCE)"));
}

// A counter's program keeps a top-up in doubt on a database, its COMMIT carried out, and goes on running; a
// copy is made from the database as a template, another program (the administrator's log-in) gives the copy
// an identity of its own, and the original is dropped. The counter's program turns to the copy without
// ending, holding its own emptied pending file of the original's store, which is no claim against itself:
// it takes the store over and tells the top-up posted, and the clerk's repeat is asked about, never booked
// again.
TEST_P(LostCommit, ProgramTurnedToACopyWhoseOriginalIsDroppedTellsWhatItKeptThere)
{
    ASSERT_EQ(check_table(sqlca()), 0);
    const QString original = where.database + "_was", renamed = where.database + "_now";
    ASSERT_NO_FATAL_FAILURE(copyOnItsServer(original, true));
    sqlca().database = original;
    startOn(relay->address());
    ASSERT_EQ(check_table(sqlca()), 0);
    rt::SetProfileString(ini_file, "SHOW", "StoreValues", "300");
    keptInDoubt();
    back();
    ASSERT_NO_FATAL_FAILURE(copyOnItsServer(renamed, true, original));
    {
        rt::Transaction administrator;
        testsupport::applySettings(where, administrator);
        administrator.database = renamed;
        ASSERT_EQ(administrator.connect(), 0) << qPrintable(administrator.sqlErrText);
        ASSERT_EQ(check_table(administrator), 0);
        administrator.disconnect();
    }
    ASSERT_TRUE(onItsServer("DROP DATABASE \"" + original + "\" WITH (FORCE)"));
    sqlca().disconnect();
    sqlca().database = renamed;
    ASSERT_EQ(sqlca().connect(), 0) << qPrintable(sqlca().sqlErrText);
    EXPECT_EQ(toldAtStart(), QStringList{"提示|卡号000123上次的现金储值（300）已经成功！"});
    expectSameTopUpDeclined();
    EXPECT_EQ(dec(sv()[0]), Decimal(350));
    EXPECT_EQ(topUps(), 1);
    sqlca().database = where.database;
    startOn(relay->address());
    EXPECT_TRUE(onItsServer("DROP DATABASE IF EXISTS \"" + renamed + "\" WITH (FORCE)"));
}

// A database and its copy restored on another server (pg_dump into a new database there, which the server
// may give the same number): the copy's identity row names the server of the original. A posting kept in
// doubt on the copy, before and after the upgrade at its first log-in gave it an identity of its own, is
// kept in a store of its own: told at the copy's next start, never on the original.
TEST_P(LostCommit, CopyOnAnotherServerKeepsAStoreOfItsOwn)
{
    ASSERT_EQ(check_table(sqlca()), 0);
    const QStringList original = rows("select ident, server_system from db_identity");
    ASSERT_EQ(original.size(), 1);
    ASSERT_FALSE(original[0].endsWith("|NULL")) << "the server's identifier is recorded with the identity";
    const QString originalStore = unsettled::file_of(sqlca());
    exec("update db_identity set server_system = 'another server'");
    commit();
    for (const bool upgraded : {false, true}) {
        SCOPED_TRACE(upgraded ? "upgraded" : "before its upgrade");
        const QString amount = upgraded ? "50" : "100";
        rt::SetProfileString(ini_file, "SHOW", "StoreValues", amount);
        startAs(where.logId, where.logPass, "127.0.0.1");
        if (upgraded) {
            ASSERT_EQ(check_table(sqlca()), 0);
        }
        keptInDoubt();
        back();
        EXPECT_NE(unsettled::file_of(sqlca()), originalStore);
        EXPECT_FALSE(QFile::exists(originalStore));
        startAs(where.logId, where.logPass, "127.0.0.1");
        EXPECT_EQ(toldAtStart(), QStringList{"提示|卡号000123上次的现金储值（" + amount + "）已经成功！"});
    }
    EXPECT_NE(rows("select ident, server_system from db_identity"), original);
    EXPECT_EQ(row("select server_system from db_identity").value(0).toString(),
              row("select system_identifier::text from pg_catalog.pg_control_system()").value(0).toString());
    // The original.
    const QStringList was = original[0].split('|');
    exec("update db_identity set ident = ?, server_system = ?, copied_from = null", {was[0], was[1]});
    commit();
    startAs(where.logId, where.logPass, "127.0.0.1");
    EXPECT_EQ(toldAtStart(), QStringList{});
    EXPECT_EQ(topUps(), 2);
}

// A database moved to another server, a dump of it restored there and the counter's settings naming that
// server, before and after the upgrade at the copy's first log-in gave it an identity of its own. Of two
// top-ups kept in doubt on the original before the dump, the one committed there came with the copy: told
// posted, and its repeat is asked about, never booked again unasked. The other one's COMMIT never reached
// the original: told as kept for the original with its card, amount and time, never as not posted; its
// repeat waits for one more OK. Neither is taken off the original's store but the one settled, and the
// original's counter still tells the other there.
TEST_P(LostCommit, DatabaseMovedToAnotherServerTellsThePostingsKeptForIt)
{
    testsupport::OwnServer& other = testsupport::sharedServer(0);
    ASSERT_TRUE(other.ok());
    const QString copy = "127.0.0.1:" + QString::number(other.port());
    ASSERT_EQ(check_table(sqlca()), 0);
    addCard("000127", "孙七", "0");
    commit();
    const QString ident = row("select ident from db_identity").value(0).toString();
    const QString elsewhere = "卡号000127上次的现金储值（50）（2012-06-01 10:30:15）是在复制出本数据库的原数据库上录入的，"
                              "本数据库中没有这笔记录，无法确认它在原数据库中是否成功，请在原数据库中核对！";
    for (const bool upgraded : {false, true}) {
        SCOPED_TRACE(upgraded ? "given an identity of its own" : "before its upgrade");
        startAs(where.logId, where.logPass, "127.0.0.1");
        QDir(dataHome.path() + "/points/unsettled").removeRecursively();
        exec("delete from lsz");
        commit();
        rt::SetProfileString(ini_file, "SHOW", "StoreValues", "100");
        keptInDoubt();
        back();
        rt::SetProfileString(ini_file, "SHOW", "StoreValues", "50");
        const QStringList lost = topUp(true, {}, CommitRelay::Cut::BeforeCommit, ";127?");
        EXPECT_EQ(lost.value(1), "错误|" + in_doubt_text("现金储值")) << qPrintable(lost.join('\n'));
        back();
        const QString original = unsettled::file_of(sqlca());
        ASSERT_NO_FATAL_FAILURE(dumpTo(other, firstPort()));

        startOn(copy);
        if (upgraded) {
            ASSERT_EQ(check_table(sqlca()), 0);
            EXPECT_EQ(row("select copied_from from db_identity").value(0).toString(), ident);
        }
        EXPECT_NE(unsettled::file_of(sqlca()), original);
        // Once with the original's store busy: what it settles there is told not saved, with that file,
        // and written at the next look.
        QLockFile lock(original + ".lock");
        if (upgraded) {
            ASSERT_TRUE(lock.tryLock(0));
            kept::set_lock_wait(300);
        }
        QStringList told = toldAtStart();
        if (upgraded) {
            ASSERT_TRUE(told.value(0).startsWith("错误|待定的记录未能保存到本机文件 " + QDir::toNativeSeparators(original) +
                                                 "\r\n原因：本机的另一个程序正在使用该文件"))
                << qPrintable(told.join('\n'));
            told.removeFirst();
            lock.unlock();
            kept::set_lock_wait(10000);
            unsettled::kept();
        }
        EXPECT_EQ(told, QStringList{"提示|卡号000123上次的现金储值（100）已经成功！\r\n" + elsewhere});
        startOn(copy);
        EXPECT_EQ(toldAtStart(), QStringList{"提示|" + elsewhere});
        rt::SetProfileString(ini_file, "SHOW", "StoreValues", "100");
        const QStringList repeat = topUp(false);
        EXPECT_EQ(repeat.value(0).section("已于", 0, 0), "提示|卡号000123上次的现金储值（100）") << qPrintable(repeat.join('\n'));
        EXPECT_EQ(repeat.value(1), "提示|本次现金储值未记账。");
        EXPECT_EQ(topUps(), 1);
        rt::SetProfileString(ini_file, "SHOW", "StoreValues", "50");
        const QStringList waits = topUp(false, {}, CommitRelay::Cut::None, ";127?");
        EXPECT_TRUE(waits.contains("提示|" + elsewhere + "\r\n本次录入的内容尚未记账，请核对后再按确定。"))
            << qPrintable(waits.join('\n'));
        EXPECT_EQ(topUps("000127"), 0);
        topUp(false, {}, CommitRelay::Cut::None, ";127?");
        EXPECT_EQ(topUps("000127"), 1);

        startAs(where.logId, where.logPass, "127.0.0.1");
        EXPECT_EQ(toldAtStart(), QStringList{"提示|卡号000127上次的现金储值（50）没有成功，未记账！"});
        EXPECT_EQ(topUps(), 1);
        EXPECT_EQ(topUps("000127"), 0);
    }
}

// A database moved to another server by a dump taken after a top-up that the counter kept in doubt: in its
// store (also as written without the identity its row named), or only in the pending file of the program
// killed while it waited for the outcome (no store file is left then), with the data folder spelled as the
// counter's settings may spell it; or copied on its own server under another name (made from it as a
// template, or a dump of it restored), the counters pointed at the copy as a shop renaming its database
// does. Before and after the upgrade at the copy's first log-in gave it an identity of its own, the copy
// tells the top-up posted and asks about its repeat, never booking it again unasked. The original never
// reads what is kept on a copy on its server: a top-up kept there whose COMMIT never reached it is told on
// the copy alone.
TEST_P(LostCommit, DatabaseMovedTellsWhatTheCounterKeptInDoubtWhereverItKeptIt)
{
    testsupport::OwnServer& other = testsupport::sharedServer(0);
    ASSERT_TRUE(other.ok());
    ASSERT_EQ(check_table(sqlca()), 0);
    addCard("000127", "孙七", "0");
    commit();
    const QFileInfo home(dataHome.path());
    enum class Copy { OtherServer, Template, Dump };  // a dump on another server; on the same one
    const struct {
        const char* what;
        bool pendingAlone;  // else in the store
        bool upgraded;
        QString dataHome;   // XDG_DATA_HOME
        bool withoutIdent = false;  // the store as a version that recorded no row's identity wrote it
        Copy copy = Copy::OtherServer;
    } cases[] = {
        {"pending file alone", true, false, home.filePath()},
        {"pending file alone, the copy upgraded", true, true, home.filePath()},
        {"pending file alone, the folder ending in a slash", true, false, home.filePath() + "/"},
        {"store, the folder spelled with //", false, false, home.path() + "//" + home.fileName()},
        {"store, the folder spelled with /./, the copy upgraded", false, true, home.path() + "/./" + home.fileName()},
        {"store without the row's identity", false, false, home.filePath(), true},
        {"store, made from it as a template on its server", false, false, home.filePath(), false, Copy::Template},
        {"store, made from it as a template, upgraded", false, true, home.filePath(), false, Copy::Template},
        {"pending file alone, a dump restored on its server", true, false, home.filePath(), false, Copy::Dump},
        {"pending file alone, a dump restored on its server, upgraded", true, true, home.filePath(), false, Copy::Dump},
    };
    const QString dir = dataHome.path() + "/points/unsettled";
    const QString original = where.database, sameServerCopy = where.database + "_copy";
    auto startOnCopy = [&](Copy copy) {
        sqlca().database = copy == Copy::OtherServer ? original : sameServerCopy;
        startOn(copy == Copy::OtherServer ? "127.0.0.1:" + QString::number(other.port()) : relay->address());
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        qputenv("XDG_DATA_HOME", c.dataHome.toUtf8());
        sqlca().database = original;
        startOn(relay->address());
        QDir(dir).removeRecursively();
        exec("delete from lsz");
        exec("update sell_user set StoredValue = 50 where id = '000123'");
        commit();
        rt::SetProfileString(ini_file, "SHOW", "StoreValues", "300");
        if (c.pendingAlone) {
            ASSERT_NO_FATAL_FAILURE(copyKilledInItsWait());
        } else {
            keptInDoubt();
        }
        back();
        const QStringList stores = QDir(dir).entryList({"*.json"}, QDir::Files);
        ASSERT_EQ(stores.size(), c.pendingAlone ? 0 : 1);
        if (c.withoutIdent) {
            QFile f(dir + "/" + stores[0]);
            ASSERT_TRUE(f.open(QIODevice::ReadWrite));
            QJsonObject doc = QJsonDocument::fromJson(f.readAll()).object();
            ASSERT_TRUE(doc.contains("ident"));
            doc.remove("ident");
            const QByteArray older = QJsonDocument(doc).toJson();
            ASSERT_TRUE(f.resize(0));
            ASSERT_EQ(f.write(older), older.size());
        }
        if (c.copy == Copy::OtherServer) {
            ASSERT_NO_FATAL_FAILURE(dumpTo(other, firstPort()));
        } else {
            ASSERT_NO_FATAL_FAILURE(copyOnItsServer(sameServerCopy, c.copy == Copy::Template));
        }
        startOnCopy(c.copy);
        if (c.upgraded) {
            ASSERT_EQ(check_table(sqlca()), 0);
        }
        EXPECT_EQ(toldAtStart(), QStringList{"提示|卡号000123上次的现金储值（300）已经成功！"});
        expectSameTopUpDeclined();
        EXPECT_EQ(dec(sv()[0]), Decimal(350));
        EXPECT_EQ(topUps(), 1);
        if (c.copy == Copy::OtherServer)
            continue;
        // Kept on the copy, its COMMIT never reached it: the original tells nothing of it.
        rt::SetProfileString(ini_file, "SHOW", "StoreValues", "50");
        const QStringList lost = topUp(true, {}, CommitRelay::Cut::BeforeCommit, ";127?");
        EXPECT_EQ(lost.value(1), "错误|" + in_doubt_text("现金储值")) << qPrintable(lost.join('\n'));
        back();
        sqlca().database = original;
        startOn(relay->address());
        EXPECT_EQ(toldAtStart(), QStringList{});
        startOnCopy(c.copy);
        EXPECT_EQ(toldAtStart(), QStringList{"提示|卡号000127上次的现金储值（50）没有成功，未记账！"});
    }
    sqlca().database = original;
    startOn(relay->address());
}

// A database copied to a second server and used there before any administrator's log-in gave it an
// identity of its own, so that its counter keeps a top-up in doubt under that server's identifier (in its
// store, or only in the pending file of the program killed in its wait); then dumped to a third server.
// Whether the second one was upgraded before its dump (by a log-in at another counter) or not, and the
// third one upgraded or not, the third tells the top-up posted and asks about its repeat.
TEST_P(LostCommit, CopyOfACopyTellsWhatWasKeptOnTheFirstCopy)
{
    testsupport::OwnServer& second = testsupport::sharedServer(0);
    testsupport::OwnServer& third = testsupport::sharedServer(1);
    ASSERT_TRUE(second.ok() && third.ok());
    ASSERT_EQ(check_table(sqlca()), 0);
    rt::SetProfileString(ini_file, "SHOW", "StoreValues", "300");
    const struct {
        const char* what;
        bool secondUpgraded, thirdUpgraded, pendingAlone;
    } cases[] = {
        {"neither upgraded", false, false, false},
        {"the third upgraded", false, true, false},
        {"the second upgraded before its dump", true, false, false},
        {"both upgraded", true, true, false},
        {"pending file alone", false, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QDir(dataHome.path() + "/points/unsettled").removeRecursively();
        ASSERT_NO_FATAL_FAILURE(dumpTo(second, firstPort()));
        relayTo(second.port());
        if (c.pendingAlone) {
            ASSERT_NO_FATAL_FAILURE(copyKilledInItsWait());
        } else {
            keptInDoubt();
        }
        back();
        if (c.secondUpgraded) {
            ASSERT_EQ(check_table(sqlca()), 0);
        }
        ASSERT_NO_FATAL_FAILURE(dumpTo(third, second.port()));
        startOn("127.0.0.1:" + QString::number(third.port()));
        if (c.thirdUpgraded) {
            ASSERT_EQ(check_table(sqlca()), 0);
        }
        EXPECT_EQ(toldAtStart(), QStringList{"提示|卡号000123上次的现金储值（300）已经成功！"});
        expectSameTopUpDeclined();
        EXPECT_EQ(topUps(), 1);
    }
    relayTo(firstPort());
}

// A database moved to another server by a dump taken before a top-up on the original: that top-up, kept in
// doubt there and told posted at the original's next start, never came with the copy. The same top-up on
// the copy is booked there without the question whether it is a new one, which stays the original's.
TEST_P(LostCommit, TopUpToldPostedOnTheOriginalAfterTheDumpIsNotAskedAboutOnTheCopy)
{
    testsupport::OwnServer& other = testsupport::sharedServer(0);
    ASSERT_TRUE(other.ok());
    ASSERT_EQ(check_table(sqlca()), 0);
    ASSERT_NO_FATAL_FAILURE(dumpTo(other, firstPort()));
    rt::SetProfileString(ini_file, "SHOW", "StoreValues", "300");
    keptInDoubt();
    back();
    startOn(relay->address());
    EXPECT_EQ(toldAtStart(), QStringList{"提示|卡号000123上次的现金储值（300）已经成功！"});
    startOn("127.0.0.1:" + QString::number(other.port()));
    EXPECT_EQ(toldAtStart(), QStringList{});
    EXPECT_EQ(topUp(false), QStringList{"提示|请再次确认储值金额:[300.00]元?"});
    EXPECT_EQ(dec(sv()[0]), Decimal(350));
    EXPECT_EQ(topUps(), 1);
    startOn(relay->address());
    expectSameTopUpDeclined();
    EXPECT_EQ(topUps(), 1);
}

// On a copy of a database, the original's store busy while the copy tells what was kept there, and the
// copy's own store busy while a top-up of its own is kept in doubt: that top-up is held in the program's
// pending file. The original's store written once it is free leaves the program's pending file as it is:
// the program ended then tells its own top-up at its next start, and asks about its repeat.
TEST_P(LostCommit, WriteOfTheOriginalsStoreLeavesTheCopysPendingFile)
{
    testsupport::OwnServer& other = testsupport::sharedServer(0);
    ASSERT_TRUE(other.ok());
    ASSERT_EQ(check_table(sqlca()), 0);
    rt::SetProfileString(ini_file, "SHOW", "StoreValues", "100");
    keptInDoubt();
    back();
    QLockFile originalLock(unsettled::file_of(sqlca()) + ".lock");
    ASSERT_NO_FATAL_FAILURE(dumpTo(other, firstPort()));
    relayTo(other.port());
    kept::set_lock_wait(300);
    ASSERT_TRUE(originalLock.tryLock(0));
    const QStringList told = toldAtStart();
    EXPECT_TRUE(told.contains("提示|卡号000123上次的现金储值（100）已经成功！")) << qPrintable(told.join('\n'));
    QLockFile ownLock(unsettled::file_of(sqlca()) + ".lock");
    ASSERT_TRUE(ownLock.tryLock(0));
    rt::SetProfileString(ini_file, "SHOW", "StoreValues", "300");
    const QStringList kept = topUp(true);
    EXPECT_TRUE(kept.contains("错误|" + in_doubt_text("现金储值"))) << qPrintable(kept.join('\n'));
    back();
    originalLock.unlock();
    unsettled::kept();
    // The program ends.
    unsettled::forget_memory();
    ownLock.unlock();
    kept::set_lock_wait(10000);
    startOn(relay->address());
    EXPECT_EQ(toldAtStart(), QStringList{"提示|卡号000123上次的现金储值（300）已经成功！"});
    const QStringList repeat = topUp(false);
    EXPECT_EQ(repeat.value(0).section("已于", 0, 0), "提示|卡号000123上次的现金储值（300）") << qPrintable(repeat.join('\n'));
    EXPECT_EQ(repeat.value(1), "提示|本次现金储值未记账。");
    EXPECT_EQ(topUps(), 2);
    relayTo(firstPort());
}

// A program that switched from the original to the copy without ending: a top-up kept in doubt on the
// original while its store was busy is held in the program's pending file, which stays the original's. The
// original's store written from the copy afterwards (what the copy told of an earlier top-up on another
// card kept there) leaves that file as it is: the program ended then, the original's next start tells the
// top-up.
TEST_P(LostCommit, CopyWritingTheOriginalsStoreLeavesTheOriginalsPendingFile)
{
    testsupport::OwnServer& other = testsupport::sharedServer(0);
    ASSERT_TRUE(other.ok());
    ASSERT_EQ(check_table(sqlca()), 0);
    addCard("000127", "孙七", "0");
    commit();
    rt::SetProfileString(ini_file, "SHOW", "StoreValues", "100");
    keptInDoubt();
    back();
    kept::set_lock_wait(300);
    QLockFile originalLock(unsettled::file_of(sqlca()) + ".lock");
    ASSERT_TRUE(originalLock.tryLock(0));
    rt::SetProfileString(ini_file, "SHOW", "StoreValues", "300");
    const QStringList kept = topUp(true, {}, CommitRelay::Cut::AfterCommit, ";127?");
    EXPECT_TRUE(kept.contains("错误|" + in_doubt_text("现金储值"))) << qPrintable(kept.join('\n'));
    back();
    ASSERT_NO_FATAL_FAILURE(dumpTo(other, firstPort()));
    // The settings name the copy; the program goes on.
    rt::Transaction& t = sqlca();
    t.disconnect();
    t.serverName = "127.0.0.1:" + QString::number(other.port());
    ASSERT_EQ(t.connect(), 0) << qPrintable(t.sqlErrText);
    const QStringList told = toldAtStart();
    EXPECT_TRUE(told.contains("提示|卡号000123上次的现金储值（100）已经成功！")) << qPrintable(told.join('\n'));
    originalLock.unlock();
    unsettled::kept();
    // The program ends; the original's counter starts.
    kept::set_lock_wait(10000);
    startOn(relay->address());
    EXPECT_EQ(toldAtStart(), QStringList{"提示|卡号000127上次的现金储值（300）已经成功！"});
    EXPECT_EQ(topUps("000127"), 1);
}

// The program turned from the original to a copy of it and back without ending, as its reconnect does
// once the settings name another database: a top-up kept in doubt on the original while its store was busy
// is held in the program's pending file alone. The copy tells it and asks about its repeat; where the
// original's store is still busy while the program is on the copy, the program back on the original keeps
// it through its next posting there, and the original's next start tells it.
TEST_P(LostCommit, ProgramTurnedToACopyWithoutEndingTellsWhatItHeldForTheOriginal)
{
    testsupport::OwnServer& other = testsupport::sharedServer(0);
    ASSERT_TRUE(other.ok());
    ASSERT_EQ(check_table(sqlca()), 0);
    addCard("000127", "孙七", "0");
    commit();
    const QString copy = "127.0.0.1:" + QString::number(other.port());
    for (const bool busyOnTheCopy : {false, true}) {
        SCOPED_TRACE(busyOnTheCopy ? "the original's store busy while on the copy" : "told on the copy");
        startOn(relay->address());
        QDir dir(dataHome.path() + "/points/unsettled");
        dir.removeRecursively();
        ASSERT_TRUE(dir.mkpath("."));
        exec("delete from lsz");
        commit();
        kept::set_lock_wait(300);
        QLockFile lock(unsettled::file_of(sqlca()) + ".lock");
        ASSERT_TRUE(lock.tryLock(0));
        rt::SetProfileString(ini_file, "SHOW", "StoreValues", "300");
        const QStringList kept = topUp(true);
        EXPECT_TRUE(kept.contains("错误|" + in_doubt_text("现金储值"))) << qPrintable(kept.join('\n'));
        back();
        ASSERT_NO_FATAL_FAILURE(dumpTo(other, firstPort()));
        if (!busyOnTheCopy)
            lock.unlock();
        ASSERT_NO_FATAL_FAILURE(turnTo(copy));
        if (!busyOnTheCopy) {
            EXPECT_EQ(toldAtStart(), QStringList{"提示|卡号000123上次的现金储值（300）已经成功！"});
            expectSameTopUpDeclined();
            EXPECT_EQ(topUps(), 1);
            continue;
        }
        EXPECT_EQ(toldAtStart(), QStringList{});
        ASSERT_NO_FATAL_FAILURE(turnTo(relay->address()));
        lock.unlock();
        kept::set_lock_wait(10000);
        rt::SetProfileString(ini_file, "SHOW", "StoreValues", "50");
        topUp(false, {}, CommitRelay::Cut::None, ";127?");
        EXPECT_EQ(topUps("000127"), 1);
        // The program ends; the original's next start.
        startOn(relay->address());
        EXPECT_EQ(toldAtStart(), QStringList{"提示|卡号000123上次的现金储值（300）已经成功！"});
        rt::SetProfileString(ini_file, "SHOW", "StoreValues", "300");
        expectSameTopUpDeclined();
        EXPECT_EQ(topUps(), 1);
    }
    startOn(relay->address());
}

// A copy on another server whose counter kept a top-up in doubt before the upgrade gave the copy an
// identity of its own, its COMMIT never reaching the copy: at a start with the copy's new store busy, that
// top-up (in the store kept under the copy's earlier identity) is not told as one kept on the original;
// once the store is free it is told not posted.
TEST_P(LostCommit, CopysOwnTopUpIsNeverToldAsKeptOnTheOriginal)
{
    testsupport::OwnServer& other = testsupport::sharedServer(0);
    ASSERT_TRUE(other.ok());
    ASSERT_EQ(check_table(sqlca()), 0);
    ASSERT_NO_FATAL_FAILURE(dumpTo(other, firstPort()));
    relayTo(other.port());
    rt::SetProfileString(ini_file, "SHOW", "StoreValues", "100");
    const QStringList lost = topUp(true, {}, CommitRelay::Cut::BeforeCommit);
    EXPECT_EQ(lost.value(1), "错误|" + in_doubt_text("现金储值")) << qPrintable(lost.join('\n'));
    back();
    ASSERT_EQ(check_table(sqlca()), 0);
    startOn(relay->address());
    QLockFile lock(unsettled::file_of(sqlca()) + ".lock");
    ASSERT_TRUE(lock.tryLock(0));
    kept::set_lock_wait(300);
    EXPECT_EQ(toldAtStart(), QStringList{});
    lock.unlock();
    startOn(relay->address());
    EXPECT_EQ(toldAtStart(), QStringList{"提示|卡号000123上次的现金储值（100）没有成功，未记账！"});
    relayTo(firstPort());
}

// The pending file of a copy killed in its wait, damaged afterwards. Its records: #1, empty, made with the
// file in its first block, and #2, the posting, in the second. Whatever in it cannot be read is told and
// the file set aside, never removed without a word, and what it still holds is told as well: a torn write
// over #1's place, or #1 numbered above #2, leaves the posting in #2 told; damage anywhere in #2 leaves
// nothing but the empty #1 readable. A file untouched, or with its records in the form that sums the
// content alone, settles as it is.
TEST_P(LostCommit, DamagedPendingFileOfAnEndedCopyIsToldNeverRemoved)
{
    rt::SetProfileString(ini_file, "SHOW", "StoreValues", "300");
    constexpr qsizetype kBlock = 4096;
    // The line of the record in the block at `at`: where each of its six words begins, and its end.
    auto words = [](const QByteArray& data, qsizetype at) {
        QList<qsizetype> starts{at};
        const qsizetype end = data.indexOf('\n', at);
        for (qsizetype i = at; i < end; ++i)
            if (data[i] == ' ')
                starts << i + 1;
        return std::pair{starts, end};
    };
    // One character of word `word` of the record at `at` changed.
    auto changeWord = [&](qsizetype at, int word) {
        return [=](QByteArray& data) {
            const qsizetype i = words(data, at).first.value(word) + 1;
            data[i] = data[i] == '1' ? '2' : '1';
        };
    };
    // The records in the form whose checksum covers the content alone.
    auto contentSummed = [&](QByteArray& data) {
        for (const qsizetype at : {qsizetype(0), kBlock}) {
            const auto [starts, end] = words(data, at);
            const QList<QByteArray> w = data.mid(at, end - at).split(' ');
            const QByteArray content = data.mid(end + 1, w[4].toLongLong());
            QByteArray record = "kept-pending " + w[1] + ' ' + w[2] + ' ' + w[4] + ' ' +
                                QByteArray::number(qChecksum(content)) + '\n' + content;
            data.replace(at, kBlock, record + QByteArray(kBlock - record.size(), ' '));
        }
    };
    enum Told { Posting = 1, Unreadable = 2 };
    struct Case {
        const char* damage;
        std::function<void(QByteArray&)> make;
        int told;
    };
    const QList<Case> cases{
        {"untouched", [](QByteArray&) {}, Posting},
        {"records summing the content alone", contentSummed, Posting},
        {"torn next write", [](QByteArray& d) { d.replace(0, 1500, QByteArray(1500, 'x')); }, Posting | Unreadable},
        {"#2's first word", [](QByteArray& d) { d[kBlock] = 'K'; }, Unreadable},
        {"#2's end", changeWord(kBlock, 2), Unreadable},
        {"#2's length", changeWord(kBlock, 4), Unreadable},
        {"#2's checksum", changeWord(kBlock, 5), Unreadable},
        {"#2's content", [&](QByteArray& d) { d[words(d, kBlock).second + 20] = '#'; }, Unreadable},
        {"#2's content's second half zeroed",
         [&](QByteArray& d) {
             const auto [starts, end] = words(d, kBlock);
             const qsizetype length = d.mid(starts[4], starts[5] - starts[4] - 1).toLongLong();
             d.replace(end + 1 + length / 2, length - length / 2, QByteArray(length - length / 2, '\0'));
         },
         Unreadable},
        {"#1 numbered above #2", [&](QByteArray& d) { d[words(d, 0).first[1]] = '3'; }, Posting | Unreadable},
        {"cut in half", [](QByteArray& d) { d.resize(d.size() / 2); }, Unreadable},
        {"emptied", [](QByteArray& d) { d.clear(); }, Unreadable},
        {"zeroed", [](QByteArray& d) { d.fill('\0'); }, Unreadable},
    };
    const QString dir = dataHome.path() + "/points/unsettled";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.damage);
        unsettled::forget_all();
        exec("delete from lsz");
        exec("update sell_user set StoredValue = 50 where id = '000123'");
        ASSERT_NO_FATAL_FAILURE(copyKilledInItsWait());
        back();
        const QStringList left = QDir(dir).entryList({"*.pending-*"}, QDir::Files);
        ASSERT_EQ(left.size(), 1);
        QFile f(dir + "/" + left[0]);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        QByteArray data = f.readAll();
        ASSERT_EQ(data.size(), 2 * kBlock);
        c.make(data);
        ASSERT_TRUE(f.resize(0));
        ASSERT_EQ(f.write(data), data.size());
        f.close();
        unsettled::forget_memory();
        rt::msgbox_script::clear();
        run_after_login();
        const QStringList told = boxes();
        const QStringList unreadable = told.filter(QRegularExpression(
            "^错误\\|待定的记录文件无法读取，已改名为 .*\r\n其中的记录没有核对，请在流水账中核对最近的交易。$"));
        EXPECT_EQ(unreadable.size(), c.told & Unreadable ? 1 : 0) << qPrintable(told.join('\n'));
        EXPECT_EQ(told.contains("提示|卡号000123上次的现金储值（300）已经成功！"), bool(c.told & Posting))
            << qPrintable(told.join('\n'));
        EXPECT_EQ(told.size(), unreadable.size() + (c.told & Posting ? 1 : 0)) << qPrintable(told.join('\n'));
        EXPECT_EQ(QDir(dir).entryList({"*.unreadable-*"}, QDir::Files).size(), c.told & Unreadable ? 1 : 0);
        EXPECT_TRUE(QDir(dir).entryList({"*.pending-*"}, QDir::Files).isEmpty());
        // Told once.
        rt::msgbox_script::clear();
        run_after_login();
        EXPECT_TRUE(boxes().isEmpty()) << qPrintable(boxes().join('\n'));
        for (const QString& aside : QDir(dir).entryList({"*.unreadable-*"}, QDir::Files))
            QFile::remove(dir + "/" + aside);
    }
}

// An earlier posting kept on the card, still not known when the clerk confirms another entry, is told by
// its own card, amount and time, not as the entry on the screen.
TEST_P(LostCommit, EarlierPostingStillUnknownIsToldAsItself)
{
    rt::SetProfileString(ini_file, "SHOW", "StoreValues", "50");
    PostingKey key;
    key.xact = row("select txid_current()").value(0).toLongLong();
    key.serverStart = 1;
    unsettled::keep({"000123", "现金储值", key, "300", {}, {}, "2026-12-14 08:35:25"}, false);
    const QStringList shown = topUp(false);
    ASSERT_FALSE(shown.isEmpty());
    EXPECT_TRUE(shown[0].startsWith("错误|与数据库服务器的连接中断，无法确认卡号000123上次的现金储值（300）"
                                    "（2026-12-14 08:35:25）是否成功！"))
        << qPrintable(shown[0]);
    EXPECT_FALSE(shown[0].contains("本次")) << qPrintable(shown[0]);
    EXPECT_EQ(dec(sv()[0]), Decimal(50));
}

INSTANTIATE_TEST_SUITE_P(Engines, LostCommit, ::testing::ValuesIn(testsupport::engines()));

namespace {

// The counter's file of kept postings, in a data folder of the test's own, on either engine.
class KeptFile : public testsupport::OwnDataHome<svtest::SvDb> {
protected:
    static void write(const QString& path, const QByteArray& data)
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(data);
    }
    static QStringList cards()
    {
        QStringList c;
        for (const unsettled::Posting& p : unsettled::kept())
            c << p.card;
        c.sort();
        return c;
    }
};

}  // namespace

// Two copies of the program on one workstation and database keep each other's postings: each change is
// made to the file as it is then, and an unreadable file is set aside under a name of its own each time.
TEST_P(KeptFile, CopiesOfTheProgramKeepEachOthersPostings)
{
    const QString file = unsettled::file_of(sqlca());
    unsettled::keep({"000124", "现金储值", {}, "20", {}, {}, {}}, false);
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray other = f.readAll();
    f.close();
    unsettled::forget_all();
    // This copy has read the (empty) file; the other one keeps 000124 afterwards.
    EXPECT_TRUE(cards().isEmpty());
    write(file, other);
    unsettled::keep({"000123", "现金储值", {}, "300", {}, {}, {}}, false);
    unsettled::forget_memory();
    EXPECT_EQ(cards(), (QStringList{"000123", "000124"}));
    // The other copy's entry goes from the file; this copy's removal keeps it out.
    write(file, other);
    rt::msgbox_script::clear();
    rt::msgbox_script::answer(1);
    rt::msgbox_script::answer(1);
    EXPECT_EQ(unsettled::settle(sqlca(), "000124", "现金储值", "20").outcome, unsettled::Outcome::Unknown);
    EXPECT_FALSE(QFileInfo::exists(file));

    for (int i = 0; i < 2; ++i) {
        write(file, "{");
        rt::msgbox_script::clear();
        EXPECT_TRUE(cards().isEmpty());
        EXPECT_EQ(boxes().filter("待定的记录文件无法读取").size(), 1) << i;
    }
    EXPECT_EQ(QDir(QFileInfo(file).absolutePath()).entryList({QFileInfo(file).fileName() + ".unreadable*"}).size(), 2);
}

// A full disk while the kept file is written is told as a full disk, not as a file in use.
TEST_P(KeptFile, FullDiskIsToldAsAFullDisk)
{
    testsupport::FullDisk disk;
    ASSERT_TRUE(QDir().mkpath(disk.dir() + "/points/unsettled"));
    qputenv("XDG_DATA_HOME", disk.dir().toUtf8());
    ASSERT_TRUE(disk.fill()) << qPrintable(disk.why());
    if (disk.how() != "tmpfs")
        GTEST_SKIP() << "no file system of the test's own: the lock file would still be written";
    disk.prepare("last-page", QByteArray(4096, 'x'));  // not even a lock file fits
    rt::msgbox_script::clear();
    unsettled::keep({"000123", "现金储值", {}, "300", {}, {}, {}}, false);
    EXPECT_EQ(boxes().filter(QRegularExpression("^错误\\|待定的记录未能保存到本机文件 .*\r\n原因：磁盘已满")).size(), 1)
        << qPrintable(boxes().join('\n'));
    EXPECT_TRUE(boxes().filter("本机的另一个程序正在使用该文件").isEmpty());
    qputenv("XDG_DATA_HOME", dataHome.path().toUtf8());
}

// A kept-postings folder of another user (or one that cannot be written) is told at the log-in.
TEST_P(KeptFile, FolderThatCannotBeWrittenIsToldAtTheLogIn)
{
    const QByteArray dir = QFile::encodeName(dataHome.filePath("points/unsettled"));
    ASSERT_TRUE(QDir().mkpath(QFile::decodeName(dir)));
    // As root every folder can be written: one of another user shows it.
    ASSERT_EQ(::geteuid() == 0 ? ::chown(dir.constData(), 65534, 65534) : ::chmod(dir.constData(), 0500), 0);
    rt::msgbox_script::clear();
    run_after_login();
    EXPECT_EQ(boxes().filter(QRegularExpression("^错误\\|待定的记录无法保存到本机：文件夹 .*unsettled (属于另一个用户|不能写入)"))
                  .size(),
              1)
        << qPrintable(boxes().join('\n'));
    ::chmod(dir.constData(), 0700);
}

// With another copy of the program alive (its pending file locked) and a posting kept, a look at the store
// changes nothing and writes nothing.
TEST_P(KeptFile, LookThatChangesNothingWritesNothing)
{
    const QString file = unsettled::file_of(sqlca());
    unsettled::keep({"000124", "现金储值", {}, "20", {}, {}, {}}, false);
    QFile other(file.chopped(5) + ".pending-999999-other");
    ASSERT_TRUE(other.open(QIODevice::ReadWrite));
    ASSERT_EQ(::flock(other.handle(), LOCK_EX | LOCK_NB), 0);
    struct stat before{}, after{};
    ASSERT_EQ(::stat(QFile::encodeName(file).constData(), &before), 0);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(cards(), QStringList{"000124"});
    ASSERT_EQ(::stat(QFile::encodeName(file).constData(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    EXPECT_TRUE(other.exists());
}

namespace {
// The waits for the store's lock, counted by the step hook.
int g_lockWaits = 0;
void countLockWaits(const QString& step)
{
    g_lockWaits += step == "wait for lock";
}
}  // namespace

// The store's lock held by another copy of the program, which also has a pending file of its own: a look
// at the store waits for nothing and reports nothing; the writes of one action wait once, the program's
// events running meanwhile, and their failure is told once.
TEST_P(KeptFile, BusyStoreWaitsOnceAnActionAndToldOnlyWhenSomethingIsToBeSaved)
{
    const QString file = unsettled::file_of(sqlca());
    ASSERT_TRUE(QDir().mkpath(QFileInfo(file).absolutePath()));
    QFile other(file.chopped(5) + ".pending-999999-other");
    ASSERT_TRUE(other.open(QIODevice::ReadWrite));
    ASSERT_EQ(::flock(other.handle(), LOCK_EX | LOCK_NB), 0);
    QLockFile lock(file + ".lock");
    ASSERT_TRUE(lock.tryLock(0));
    kept::set_lock_wait(300);
    kept::set_step_hook(countLockWaits);
    g_lockWaits = 0;
    rt::msgbox_script::clear();
    EXPECT_TRUE(cards().isEmpty());
    EXPECT_TRUE(boxes().isEmpty()) << qPrintable(boxes().join('\n'));
    EXPECT_EQ(g_lockWaits, 0);
    // One action: two postings kept, each a look and a write.
    bool ran = false;
    QMetaObject::invokeMethod(qApp, [&] { ran = true; }, Qt::QueuedConnection);
    unsettled::keep({"000123", "现金储值", {}, "300", {}, {}, {}}, false);
    unsettled::keep({"000124", "现金储值", {}, "20", {}, {}, {}}, false);
    EXPECT_TRUE(ran);
    EXPECT_EQ(g_lockWaits, 1);
    EXPECT_EQ(boxes().filter(QRegularExpression("^错误\\|待定的记录未能保存到本机文件 .*\r\n原因：本机的另一个程序正在使用该文件")).size(), 1)
        << qPrintable(boxes().join('\n'));
    EXPECT_EQ(cards(), (QStringList{"000123", "000124"}));
    // The lock let go: the next write holds both.
    lock.unlock();
    unsettled::keep({"000125", "现金储值", {}, "10", {}, {}, {}}, false);
    unsettled::forget_memory();
    EXPECT_EQ(cards(), (QStringList{"000123", "000124", "000125"}));
    kept::set_step_hook(nullptr);
    kept::set_lock_wait(10000);
}

namespace {
// Takes longer than the whole bound of the wait for the lock, once: a wait box or a loaded machine.
bool g_outlasted = false;
void outlastTheBound()
{
    if (!std::exchange(g_outlasted, true))
        QThread::msleep(250);
}
}  // namespace

// The store's lock held by another copy of the program, and the wait for it outlasted by the wait box, or by
// the machine between two slices of the wait, on the main thread and off it: the wait ends at its bound and
// the failure is told; it never goes on without end.
TEST_P(KeptFile, WaitForTheLockEndsAtItsBoundWhenItIsOutlasted)
{
    const QString file = unsettled::file_of(sqlca());
    ASSERT_TRUE(QDir().mkpath(QFileInfo(file).absolutePath()));
    QLockFile lock(file + ".lock");
    ASSERT_TRUE(lock.tryLock(0));
    const struct {
        const char* by;
        bool mainThread;
    } cases[] = {{"wait box", true}, {"machine", true}, {"machine", false}};
    const kept::FateWait programsBox = kept::lock_wait_shown();
    int card = 300;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.by) + (c.mainThread ? " on the main thread" : " off the main thread"));
        g_outlasted = false;
        if (std::string(c.by) == "wait box")
            kept::set_lock_wait_shown([](const QString&, qint64, qint64, bool done) {
                if (!done)
                    outlastTheBound();
            });
        else
            kept::set_step_hook([](const QString& step) {
                if (step == "wait for lock slice")
                    outlastTheBound();
            });
        kept::set_lock_wait(100);
        unsettled::forget_memory();
        rt::msgbox_script::clear();
        const unsettled::Posting p{QString("000%1").arg(++card), "现金储值", {}, "20", {}, {}, {}};
        {
            const testsupport::Watchdog watchdog("the wait for the store's lock never ended", 30);
            if (c.mainThread)
                unsettled::keep(p, false);
            else
                std::thread([&p] { unsettled::keep(p, false); }).join();
        }
        EXPECT_TRUE(g_outlasted);
        EXPECT_EQ(boxes().filter(QRegularExpression("^错误\\|待定的记录未能保存到本机文件 ")).size(), 1)
            << qPrintable(boxes().join('\n'));
        kept::set_lock_wait_shown(programsBox);
        kept::set_step_hook(nullptr);
    }
    kept::set_lock_wait(10000);
}

// Files that programs ended between their steps left in the store's folder are removed once no running
// copy holds them; those a running copy holds, or has just made, stay.
TEST_P(KeptFile, LeftoversOfEndedProgramsAreRemoved)
{
    const QString file = unsettled::file_of(sqlca());
    const QString dir = QFileInfo(file).absolutePath();
    ASSERT_TRUE(QDir().mkpath(dir));
    const QStringList left{".making-AbC123", ".probe-XyZ789", QFileInfo(file).fileName() + ".Qw3rTy"};
    const QStringList stay{".making-held01", ".probe-new001"};
    for (const QString& name : left + stay) {
        QFile f(dir + "/" + name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("{");
        f.close();
        if (name != ".probe-new001") {
            ASSERT_TRUE(f.open(QIODevice::ReadWrite) &&
                        f.setFileTime(QDateTime::currentDateTimeUtc().addSecs(-3600), QFileDevice::FileModificationTime));
        }
    }
    QFile held(dir + "/.making-held01");
    ASSERT_TRUE(held.open(QIODevice::ReadWrite));
    ASSERT_EQ(::flock(held.handle(), LOCK_EX | LOCK_NB), 0);
    unsettled::forget_memory();  // a new start
    unsettled::keep({"000123", "现金储值", {}, "300", {}, {}, {}}, false);
    for (const QString& name : left)
        EXPECT_FALSE(QFileInfo::exists(dir + "/" + name)) << qPrintable(name);
    for (const QString& name : stay)
        EXPECT_TRUE(QFileInfo::exists(dir + "/" + name)) << qPrintable(name);
}

// Another copy of the program as a child: it says "ready", then looks at the store (taking over the
// pending files it can lock) each time it reads a line, and says "looked" after each look.
TEST_CHILD(kept_looks)
{
    if (!testsupport::connectChild(sqlca(), args))
        return 2;
    std::fputs("ready\n", stdout);
    std::fflush(stdout);
    char line[16];
    while (std::fgets(line, sizeof line, stdin)) {
        unsettled::kept();
        std::fputs("looked\n", stdout);
        std::fflush(stdout);
    }
    return 0;
}

namespace {
// Whether a file this process holds open in the folder of the store has been removed.
bool ownPendingRemoved()
{
    for (const QFileInfo& fd : QDir("/proc/self/fd").entryInfoList(QDir::Files | QDir::System)) {
        const QString target = fd.symLinkTarget();
        if (target.contains(".pending-") && target.endsWith(" (deleted)"))
            return true;
    }
    return false;
}

// The other copy of PendingFileJustMadeIsNotRemovedByAnotherCopy, and how many looks it made.
QProcess* g_looker = nullptr;
int g_looks = 0;

// Has the other copy look at the store at the moment a pending file has just been made.
void lookWhenMade(const QString& step)
{
    if (step != "made pending" || !g_looker)
        return;
    g_looker->write("look\n");
    g_looker->waitForBytesWritten(5000);
    g_looks += readLine(*g_looker, "looked");
}
}  // namespace

// A pending file is made afresh while another copy of the program looks at the store at the moment the
// file has just been made, before it is locked: the other copy never removes it, since it never sees it
// unlocked under its name.
TEST_P(KeptFile, PendingFileJustMadeIsNotRemovedByAnotherCopy)
{
    if (GetParam() != "postgresql")
        GTEST_SKIP() << "nothing is written before a COMMIT on SQLite";
    auto looker = testsupport::startChild("kept_looks", testsupport::childArgs(where),
                                          {"XDG_DATA_HOME=" + dataHome.path()});
    ASSERT_TRUE(readLine(*looker, "ready"));
    g_looker = looker.get();
    g_looks = 0;
    kept::set_step_hook(lookWhenMade);
    rt::Transaction& t = sqlca();
    int removed = 0;
    for (int round = 0; round < 3; ++round) {
        unsettled::forget_memory();  // the program ends: its file's lock is let go, the file left
        kept::Intent intent(t, {"000123", "现金储值", {}, "300", {}, {}, {}});
        PostingKey key;
        key.xact = 1;
        key.mark = 1;
        QString why;
        ASSERT_TRUE(intent.before_commit(key, &why)) << qPrintable(why);
        removed += ownPendingRemoved();
        intent.after_commit(true);
    }
    kept::set_step_hook(nullptr);
    g_looker = nullptr;
    looker->closeWriteChannel();
    ASSERT_TRUE(testsupport::waitForEnd(*looker, 10000));
    EXPECT_EQ(looker->exitCode(), 0);
    EXPECT_EQ(g_looks, 3);
    EXPECT_EQ(removed, 0);
}

INSTANTIATE_TEST_SUITE_P(Engines, KeptFile, ::testing::ValuesIn(testsupport::engines()));

// ---- the relay for trials by hand (tools/commit-relay.py) ---------------------------------------------------

namespace {

// tools/commit-relay.py in front of a server, its output in a file of its own.
class ScriptRelay {
public:
    explicit ScriptRelay(int serverPort) : m_fifo(m_dir.filePath("control"))
    {
        m_listen = testsupport::freePort();
        m_process.setStandardOutputFile(m_dir.filePath("relay.log"));
        m_process.setStandardErrorFile(m_dir.filePath("relay.err"));
        m_process.start("python3", {QString(TEST_SOURCE_DIR) + "/tools/commit-relay.py", QString::number(m_listen),
                                    QString::number(serverPort), m_fifo});
    }
    ~ScriptRelay()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished();
        }
    }
    QString address() const { return "127.0.0.1:" + QString::number(m_listen); }
    QString logged() const
    {
        QFile f(m_dir.filePath("relay.log"));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }
    // Waits (from any thread) until the relay printed `text`; false after 20 s.
    bool waitLogged(const QString& text) const
    {
        for (int i = 0; i < 1000; ++i) {
            if (logged().contains(text))
                return true;
            QThread::msleep(20);
        }
        return false;
    }
    // A line to the relay's control; true once the relay took it.
    bool control(const QString& line) const
    {
        const int fd = ::open(QFile::encodeName(m_fifo).constData(), O_WRONLY | O_NONBLOCK);
        const QByteArray bytes = (line + "\n").toUtf8();
        const bool written = fd >= 0 && ::write(fd, bytes.constData(), size_t(bytes.size())) == bytes.size();
        if (fd >= 0)
            ::close(fd);
        return written && waitLogged("control: " + line);
    }
    // Whether the relay is still running (not ended within `ms`).
    bool running(int ms = 200) { return !m_process.waitForFinished(ms) && m_process.state() == QProcess::Running; }

private:
    QTemporaryDir m_dir;
    QString m_fifo;
    int m_listen = 0;
    QProcess m_process;
};

}  // namespace

// The relay outlives a server that restarts: a connection the server refuses meanwhile is closed, and the
// relay goes on. So a top-up whose answer was dropped while the server restarted is found posted once the
// server is back.
TEST_P(LostCommitOnRestart, TheScriptRelayGoesOnWhileTheServerRestarts)
{
    ScriptRelay script(server->port());
    ASSERT_TRUE(script.waitLogged("relaying"));
    sqlca().serverName = script.address();
    ASSERT_EQ(sqlca().connect(), 0) << qPrintable(sqlca().sqlErrText);
    // The COMMIT's answer is dropped; the server goes down before the program asks again, and refuses the
    // relay's connections until it is back.
    ASSERT_TRUE(script.control("drop 1"));
    ASSERT_TRUE(script.control("refuse on"));
    bool refusedByServer = false;
    std::thread restart([&] {
        if (!script.waitLogged("answer dropped"))
            return;
        if (!server->halt() || !script.control("refuse off"))
            return;
        refusedByServer = script.waitLogged("the server refused it");
        restarted = server->resume();
    });
    const StoredValueOutcome o = post_storedvalue(sqlca(), entry("100"));
    restart.join();
    ASSERT_TRUE(restarted);
    EXPECT_TRUE(refusedByServer) << qPrintable(script.logged());
    // The card is read through the relay: without it there is nothing to read.
    ASSERT_TRUE(script.running()) << qPrintable(script.logged());
    EXPECT_EQ(o.result, StoredValueResult::Posted) << qPrintable(o.errorText);
    const QVariantList card = sv();
    ASSERT_FALSE(card.isEmpty()) << qPrintable(sqlca().sqlErrText);
    EXPECT_EQ(dec(card[0]), Decimal(150));
    EXPECT_EQ(row("select count(*) from lsz").value(0).toInt(), 1);
}
