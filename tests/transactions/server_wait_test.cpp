// While the program waits for the server, the wait pump keeps the windows painted and nothing else acts:
// the main window's timer, which looks at the connection and tells the clerk of a network fault, waits
// until the wait is over, and a call queued meanwhile finds its statement refused and its box shown only
// after the wait. Both for a COMMIT that the server takes its time to carry out and for one whose answer
// is lost, where the wait goes on through the check of what the server did.
#include "tests/transactions/earn_fixture.h"
#include "tests/support/relayed_db.h"
#include "ledger/kept.h"

#include <QElapsedTimer>
#include <QTest>
#include <QTimer>
#include <chrono>
#include <thread>

using namespace kestova;
using namespace earntest;
using testsupport::CommitRelay;

namespace {

class ServerWait : public testsupport::RelayedDb<EarnDb> {};

}  // namespace

TEST_P(ServerWait, OtherWindowsActOnlyAfterTheWait)
{
    // A COMMIT that takes its time on the server: a check deferred to the COMMIT sleeps there.
    exec("create table slow_commit ( id integer not null )");
    exec("create function slow_commit_check() returns trigger language plpgsql as $$ begin perform "
         "pg_sleep( 2.5 ); return null; end $$");
    exec("create constraint trigger slow_commit_at_end after insert on slow_commit deferrable initially "
         "deferred for each row execute function slow_commit_check()");
    commit();
    struct Case {
        const char* what;
        bool lose;  // the COMMIT's answer is swallowed; else the COMMIT is slow
    };
    for (const Case c : {Case{"slow COMMIT", false}, Case{"COMMIT's answer lost", true}}) {
        SCOPED_TRACE(c.what);
        rt::msgbox_script::clear();
        // An unanswered COMMIT is given up after 6 s; the slow one takes less than its limit.
        db().statementTimeout = c.lose ? 1 : 5;
        bool waiting = false;
        int ticksWhileWaiting = 0, ticksAfter = 0, failedChecks = 0;
        QTimer mainTimer;  // as the main window's: it looks at the connection every tick
        QObject::connect(&mainTimer, &QTimer::timeout, [&] {
            ++(waiting ? ticksWhileWaiting : ticksAfter);
            if (check_dbs() != 1)
                ++failedChecks;
        });
        mainTimer.start(100);
        bool queuedWhileWaiting = false;
        int queuedRc = 0;
        std::thread queue([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(1300));
            QMetaObject::invokeMethod(
                qApp,
                [&] {
                    queuedWhileWaiting = waiting;
                    queuedRc = db().execute("select name from xtcs");
                    rt::messagebox("提示", "排队的提示");
                },
                Qt::QueuedConnection);
        });

        bool posted = false;
        QElapsedTimer took;
        if (c.lose) {
            const EarnEntry e = entry(26);
            const kept::Intent intent(db(), {"000123", "添加积分", {}, "26", {}, {}, {}});
            relay->arm(CommitRelay::Cut::SwallowAnswer);
            waiting = true;
            took.start();
            const EarnOutcome o = post_earning(db(), e);
            waiting = false;
            posted = o.result == EarnResult::Posted;
        } else {
            ASSERT_EQ(db().execute("insert into slow_commit ( id ) values ( 1 )"), 0) << qPrintable(db().sqlErrText);
            waiting = true;
            took.start();
            posted = db().commit() == 0;
            waiting = false;
        }
        const qint64 tookMs = took.elapsed();
        const QStringList boxesWhileWaiting = boxes();
        queue.join();
        QTest::qWait(500);
        mainTimer.stop();

        EXPECT_TRUE(posted) << qPrintable(db().sqlErrText);
        EXPECT_GE(tookMs, 2400);
        EXPECT_EQ(ticksWhileWaiting, 0);
        EXPECT_GT(ticksAfter, 0);
        EXPECT_EQ(failedChecks, 0);
        EXPECT_TRUE(boxesWhileWaiting.isEmpty()) << qPrintable(boxesWhileWaiting.join('\n'));
        EXPECT_TRUE(queuedWhileWaiting);
        EXPECT_EQ(queuedRc, -1);
        EXPECT_EQ(boxes().join(QLatin1Char('\n')), "提示|排队的提示");
    }
    db().statementTimeout = 30;
    EXPECT_EQ(value("select count(*) from slow_commit").toInt(), 1);
    EXPECT_EQ(value("select count(*) from lsz where user_id = '000123'").toInt(), 1);
}

INSTANTIATE_TEST_SUITE_P(Engines, ServerWait, ::testing::ValuesIn(testsupport::engines()));
