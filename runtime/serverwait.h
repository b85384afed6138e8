// The program's events while it waits for the server (a COMMIT whose answer is slow or lost, a fate check,
// a reach for the server): windows repaint and the wait box shows. User input stays queued, and the timers
// of other objects do not fire (a timer fires again at its next interval, after the wait). Other events that
// are due still run, and the code they call with them: calls queued to the event loop (queued signals,
// QTimer::singleShot with no delay, QMetaObject::invokeMethod), socket notifiers, window-system events. What
// holds for that code: every transaction refuses its statements without touching its connection, so nothing
// it sends reaches a database, the money tables included; and a message box is held: one that only tells is
// shown once the wait is over, a question is answered with its default button without being shown. The wait
// pump of the windows runs its events through these calls only.
#pragma once

namespace rt {

// Runs the events that are pending, for at most `maxMs`.
void processWaitEvents(int maxMs);
// Runs the events for `ms`; returns at once for 0 or less.
void runWaitEvents(int ms);
// True while events run for a server wait: the code running is another window's, not the waiting call's.
bool inWaitEvents();

}  // namespace rt
