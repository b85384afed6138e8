/*
 * Turns keys into focus moves in two ways. The three polling functions test the key state when
 * called and pass on the 1 that sendTab returns. enter_moves_on instead leaves an event filter on
 * the field, which acts on later presses of Enter.
 */
#include "app/keyboard.h"

#include "app/externals.h"
#include "app/globals.h"
#include "runtime/keystate.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPointer>
#include <QTimer>
#include <QWidget>

namespace kestova {

namespace {
class EnterMovesOn : public QObject {
public:
    EnterMovesOn(QWidget* field, QWidget* to) : QObject(field), m_field(field), m_to(to)
    {
        field->installEventFilter(this);
    }
    bool eventFilter(QObject* o, QEvent* e) override
    {
        if (e->type() == QEvent::KeyPress) {
            const auto* k = static_cast<QKeyEvent*>(e);
            if (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) {
                // A target destroyed in the meantime reads as null here, so Enter then falls back
                // to Tab.
                if (!m_to)
                    rt::simulateTab(false, m_field);
                else
                    QTimer::singleShot(0, this, [field = m_field, to = m_to] {
                        // Runs from the event loop, because a filter sees the key before its field
                        // does.
                        if (field && to && QApplication::focusWidget() == field)
                            to->setFocus(Qt::TabFocusReason);
                    });
            }
        }
        // The base returns false, so the field still receives the Enter.
        return QObject::eventFilter(o, e);
    }

private:
    QPointer<QWidget> m_field;
    QPointer<QWidget> m_to;
};

int sendTab()
{
    keybd_event(unsigned(vk_tab), 0, 0, 0);
    keybd_event(unsigned(vk_tab), 0, 2, 0);
    return 1;
}
}  // namespace

int on_udownarrow()
{
    return rt::keyDown(Qt::Key_Down) ? sendTab() : 0;
}

int on_rleftarrow()
{
    return rt::keyDown(Qt::Key_Right) ? sendTab() : 0;
}

int on_enterdown()
{
    return rt::keyDown(Qt::Key_Return) || rt::keyDown(Qt::Key_Enter) ? sendTab() : 0;
}

void enter_moves_on(QWidget* field, QWidget* to)
{
    // The field, as QObject parent, deletes the filter; a second call adds another one.
    new EnterMovesOn(field, to);
}

}  // namespace kestova
