// The program's events while it waits for the server (a COMMIT whose answer is slow or lost, a fate check,
// a reach for the server): windows repaint and the wait box shows. User input stays queued, and the timers
// of other objects do not fire (a timer fires again at its next interval, after the wait). Other events that
// are due still run, and the code they call with them: calls queued to the event loop (queued signals,
// QTimer::singleShot with no delay, QMetaObject::invokeMethod), socket notifiers, window-system events. What
// holds for that code: every transaction refuses its statements without touching its connection, so nothing
// it sends reaches a database, the money tables included; and a message box is held: one that only tells is
// shown once the wait is over, a question is answered with its default button without being shown. The wait
// pump of the windows runs its events through these calls only.
//
// The events run on the application's thread, where the windows live. Work that runs on a thread of its
// own meanwhile (runAside) is the waiting call's own: its transactions are not refused, and its waits for
// the server run no events.
#pragma once
#include <functional>

namespace rt {

// Runs the events that are pending, for at most `maxMs`.
void processWaitEvents(int maxMs);
// Runs the events for `ms`; returns at once for 0 or less.
void runWaitEvents(int ms);
// True while events run for a server wait and the caller is on the thread that runs them: the code
// running is another window's, not the waiting call's.
bool inWaitEvents();
// Whether the caller runs on the application's thread, where the windows live and wait events run.
bool onApplicationThread();
// Runs `work` on a thread of its own and the wait events here until it has ended, for a long job of a
// window (a restore, a backup) that the windows are to be repainted through. `work` touches no widget and
// no transaction that the windows use; a transaction it makes, it uses and ends on its own thread. Called
// off the application's thread, `work` simply runs.
void runAside(const std::function<void()>& work);

}  // namespace rt
