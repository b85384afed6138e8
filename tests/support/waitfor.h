// Waiting for what a window's timer or a queued event brings, rather than sleeping a fixed time: the
// test goes on as soon as the condition holds, and a slow machine only makes it wait longer.
#pragma once
#include <QTest>

namespace testsupport {

// Milliseconds that a wait for something that must come (a window shown, a process started, a timer's
// event) is given before the test fails.
inline constexpr int kReady = 120000;

// Processes events until `done()` holds or `ms` milliseconds have passed. The check that follows it
// reports what is wrong when the time runs out. The bound is far above what a busy machine needs: a
// passing test never waits for it.
template <class Condition>
void waitFor(Condition done, int ms = kReady)
{
    (void)QTest::qWaitFor(done, ms);
}

}  // namespace testsupport
