// The events a wait for the server runs: a run whose time is already spent returns at once; work run aside
// is the waiting call's own while the windows' events run.
#include "runtime/serverwait.h"
#include "runtime/transaction.h"

#include "tests/support/engines.h"
#include "tests/support/testdb.h"
#include "tests/support/waitfor.h"
#include "tests/support/watchdog.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <thread>

TEST(WaitEvents, ARunOfNoTimeOrLessReturnsAtOnce)
{
    const testsupport::Watchdog watchdog("a run of wait events never returned", 30);
    for (const int ms : {0, -1, -50}) {
        rt::runWaitEvents(ms);
        EXPECT_FALSE(rt::inWaitEvents()) << ms;
    }
}

namespace {
class RunAside : public ::testing::TestWithParam<std::string> {};
}  // namespace

// While work runs aside, the application's thread runs wait events (a call queued there runs, as another
// window's code; a timer waits until the work has ended). The work's own transaction connects, writes and
// commits; on the server its COMMIT, slow enough for the wait to be shown, shows nothing from its thread.
TEST_P(RunAside, TheWorksTransactionsAreItsOwnWhileTheWindowsEventsRun)
{
    const testsupport::Watchdog watchdog("work run aside never ended", 120);
    const bool server = GetParam() == "postgresql";
    rt::Transaction setup;
    testsupport::DbSettings where;
    ASSERT_TRUE(testsupport::freshDatabase(GetParam(), setup, false, &where)) << qPrintable(setup.sqlErrText);
    ASSERT_EQ(setup.execute("CREATE TABLE job (id INTEGER NOT NULL)"), 0) << qPrintable(setup.sqlErrText);
    if (server) {
        // A check deferred to the COMMIT sleeps there, longer than a wait that goes unshown.
        ASSERT_EQ(setup.execute("CREATE FUNCTION job_check() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN "
                                "PERFORM pg_sleep(1.5); RETURN NULL; END $$"),
                  0)
            << qPrintable(setup.sqlErrText);
        ASSERT_EQ(setup.execute("CREATE CONSTRAINT TRIGGER job_at_end AFTER INSERT ON job DEFERRABLE INITIALLY "
                                "DEFERRED FOR EACH ROW EXECUTE FUNCTION job_check()"),
                  0)
            << qPrintable(setup.sqlErrText);
    }
    ASSERT_EQ(setup.commit(), 0) << qPrintable(setup.sqlErrText);

    std::atomic<int> ticks{0};
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    timer.start(10);
    std::atomic<int> pumpedAside{0};
    rt::setServerWaitPump([&](const rt::ServerWait&) {
        if (QThread::currentThread() != qApp->thread())
            ++pumpedAside;
    });
    std::atomic<bool> queuedRan{false};
    bool queuedInWaitEvents = false, workInWaitEvents = true;
    int ticksMeanwhile = -1, rc = 1;
    QString text;
    rt::runAside([&] {
        workInWaitEvents = rt::inWaitEvents();
        const int ticksBefore = ticks;
        QMetaObject::invokeMethod(
            qApp,
            [&] {
                queuedInWaitEvents = rt::inWaitEvents();
                queuedRan = true;
            },
            Qt::QueuedConnection);
        rt::Transaction t;
        testsupport::applySettings(where, t);
        rc = t.connect();
        if (rc == 0)
            rc = t.execute("INSERT INTO job (id) VALUES (1)");
        if (rc == 0)
            rc = t.commit();
        text = t.sqlErrText;
        t.disconnect();
        // Far above what a busy machine needs.
        QElapsedTimer waited;
        waited.start();
        while (!queuedRan && waited.elapsed() < 20000)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the timer comes due meanwhile
        ticksMeanwhile = ticks - ticksBefore;
    });
    rt::setServerWaitPump({});
    EXPECT_FALSE(rt::inWaitEvents());
    EXPECT_FALSE(workInWaitEvents);
    EXPECT_TRUE(queuedRan);
    EXPECT_TRUE(queuedInWaitEvents);
    EXPECT_EQ(ticksMeanwhile, 0);
    testsupport::waitFor([&] { return ticks > 0; });
    EXPECT_GT(ticks, 0);
    EXPECT_EQ(rc, 0) << qPrintable(text);
    EXPECT_EQ(pumpedAside, 0);
    EXPECT_EQ(setup.selectValue("SELECT count(*) FROM job").toInt(), 1);
}

INSTANTIATE_TEST_SUITE_P(Engines, RunAside, ::testing::ValuesIn(testsupport::engines()), testsupport::engineName);
