// The program's events while it waits for the server (a COMMIT whose answer is slow or lost, a fate check,
// a reach for the server): windows repaint and the wait box shows, and nothing else acts. Meanwhile user
// input stays queued, the timers of other objects do not fire (a timer fires again at its next interval,
// after the wait), every transaction refuses its statements without touching its connection, and a message
// box is held: one that only tells is shown once the wait is over, a question is answered with its default
// button without being shown. The wait pump of the windows runs its events through these calls only.
#pragma once

namespace rt {

// Runs the events that are pending, for at most `maxMs`.
void processWaitEvents(int maxMs);
// Runs the events for `ms`.
void runWaitEvents(int ms);
// True while events run for a server wait: the code running is another window's, not the waiting call's.
bool inWaitEvents();

}  // namespace rt
