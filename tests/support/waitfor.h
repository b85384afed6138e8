// Waiting for what a window's timer or a queued event brings, rather than sleeping a fixed time: the
// test goes on as soon as the condition holds, and a slow machine only makes it wait longer.
#pragma once
#include <QTest>

namespace testsupport {

// Processes events until `done()` holds or `ms` milliseconds have passed. The check that follows it
// reports what is wrong when the time runs out.
template <class Condition>
void waitFor(Condition done, int ms = 5000)
{
    (void)QTest::qWaitFor(done, ms);
}

}  // namespace testsupport
