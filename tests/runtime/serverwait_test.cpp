// The events a wait for the server runs: a run whose time is already spent returns at once.
#include "runtime/serverwait.h"

#include "tests/support/watchdog.h"

#include <gtest/gtest.h>

TEST(WaitEvents, ARunOfNoTimeOrLessReturnsAtOnce)
{
    const testsupport::Watchdog watchdog("a run of wait events never returned", 30);
    for (const int ms : {0, -1, -50}) {
        rt::runWaitEvents(ms);
        EXPECT_FALSE(rt::inWaitEvents()) << ms;
    }
}
