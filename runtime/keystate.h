// Key-state tracker: answers "is this key down" for the key press being handled, fed by an
// application-wide event filter.
#pragma once
#include <QObject>

class QKeyEvent;
class QWidget;

namespace rt {
// True while `qtKey` is the key of the press in hand, or a modifier held with it. The press in hand is
// the last one delivered; it is dropped by its release and by any window hidden, closed or left (a key
// that opened or closed a box or a window is down for nothing after it). Another press replaces it: a
// handler acts on the key of the event it receives, never on one whose release was lost.
bool keyDown(int qtKey);
// Makes `qtKey` the press in hand (down) or drops it (the event filter does this; tests may too).
void setKeyDown(int qtKey, bool down);
// Counts the windows hidden, closed or left: a key handler that sees the count change while it runs has
// opened or closed a box or a window with its press, and the press is spent.
unsigned windowChanges();
// Moves the focus on as the Tab key would (backwards with Shift), queued after the current event.
// With `from`, the Tab is pressed only while `from` still holds the focus when it is handled: a handler
// of the key that put the focus elsewhere itself (or opened a message box) decides where it goes.
void simulateTab(bool backwards = false, QWidget* from = nullptr);
// A command button that has the focus acts on Enter as on a click, unless a key-down handler of its window
// decides what Enter does on it: such a handler marks its control (`own` false takes the mark away again).
void setOwnEnterHandler(QObject* control, bool own = true);
bool ownEnterHandler(const QObject* control);

// The application-wide key filter: keeps the press in hand, and drops the repeats of a key held down
// wherever the key answers, presses or opens (Enter, Escape, and Space where it types nothing), so that a
// press and its repeats act once. Moving and typing keys keep their repeats.
class KeyStateFilter : public QObject {
public:
    // `sameTimeRepeats`: the window system repeats a held key as a release and a press stamped with the same
    // time (X does), which Qt does not always mark as repeats.
    KeyStateFilter(QObject* parent, bool sameTimeRepeats) : QObject(parent), m_sameTimeRepeats(sameTimeRepeats) {}
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    bool repeated(const QKeyEvent* k) const;
    const bool m_sameTimeRepeats;
    int m_releasedKey = 0;  // the last key released, and the time it was stamped with
    quint64 m_releasedAt = 0;
};
}  // namespace rt
