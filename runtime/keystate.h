// Key-state tracker: answers "is this key down now", fed by an application-wide event filter.
#pragma once
#include <QObject>

class QWidget;

namespace rt {
bool keyDown(int qtKey);
// Marks a key as down or up (the event filter does this; tests may too).
void setKeyDown(int qtKey, bool down);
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
