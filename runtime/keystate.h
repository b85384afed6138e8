// Key-state tracker: answers "is this key down" for the key press being handled, fed by an
// application-wide event filter.
#pragma once
#include <QObject>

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

class KeyStateFilter : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* o, QEvent* e) override;
};
}  // namespace rt
