// Event wiring of single controls that plain Qt signals do not give as such.
//  - key-down handlers: the handler runs on every key press that reaches the control, after the
//    key-state tracker has noted the key, and asks the tracker which key it is. A press whose handler
//    opened or closed a box or a window is spent: it goes on to neither the control nor its window;
//  - `modified` of an edit: the text was changed by the user and the edit is then left or gets Enter.
#pragma once
#include "runtime/keystate.h"

#include <QEvent>
#include <QLineEdit>
#include <QObject>
#include <functional>

namespace kestova {

class KeyDownHandler : public QObject {
public:
    KeyDownHandler(QObject* control, std::function<void()> handler)
        : QObject(control), m_handler(std::move(handler))
    {
        control->installEventFilter(this);
        // The handler decides what Enter does on a button: the button does not act on it as on a click.
        rt::setOwnEnterHandler(control);
    }
    bool eventFilter(QObject* o, QEvent* e) override
    {
        if (e->type() == QEvent::KeyPress && m_handler) {
            const unsigned before = rt::windowChanges();
            m_handler();
            if (rt::windowChanges() != before) {
                e->accept();
                return true;
            }
        }
        return QObject::eventFilter(o, e);
    }

private:
    std::function<void()> m_handler;
};

// Runs `handler` on every key press of `control`.
inline void onKeyDown(QObject* control, std::function<void()> handler)
{
    new KeyDownHandler(control, std::move(handler));
}

// Runs `handler` when the user has changed the text of `edit` and leaves it or presses Enter. Setting the
// text from the program does not count as a change.
inline void onModified(QLineEdit* edit, std::function<void()> handler)
{
    QObject::connect(edit, &QLineEdit::editingFinished, edit, [edit, handler] {
        if (!edit->isModified())
            return;
        edit->setModified(false);
        handler();
    });
}

// Moves the focus to an edit and selects its whole text.
inline void focusAndSelectAll(QLineEdit* edit)
{
    edit->setFocus();
    edit->selectAll();
}

}  // namespace kestova
