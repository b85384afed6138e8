#include "runtime/keystate.h"

#include <QApplication>
#include <QKeyEvent>
#include <QSet>
#include <QTimer>
#include <QWidget>

namespace rt {
namespace {
QSet<int>& down()
{
    static QSet<int> d;
    return d;
}
}  // namespace

bool keyDown(int qtKey)
{
    return down().contains(qtKey);
}

void setKeyDown(int qtKey, bool isDown)
{
    if (isDown)
        down().insert(qtKey);
    else
        down().remove(qtKey);
}

void simulateTab(bool backwards)
{
    QTimer::singleShot(0, [backwards] {
        if (QWidget* w = QApplication::focusWidget()) {
            QWidget* next = backwards ? w->previousInFocusChain() : w->nextInFocusChain();
            // Skip widgets that cannot take the focus by Tab.
            for (int guard = 0; next && next != w && guard < 512; ++guard) {
                if (next->isVisible() && next->isEnabled() && (next->focusPolicy() & Qt::TabFocus))
                    break;
                next = backwards ? next->previousInFocusChain() : next->nextInFocusChain();
            }
            if (next && next != w)
                next->setFocus(backwards ? Qt::BacktabFocusReason : Qt::TabFocusReason);
        }
    });
}

bool KeyStateFilter::eventFilter(QObject* o, QEvent* e)
{
    if (e->type() == QEvent::KeyPress || e->type() == QEvent::KeyRelease) {
        auto* k = static_cast<QKeyEvent*>(e);
        if (!k->isAutoRepeat() || e->type() == QEvent::KeyPress)
            setKeyDown(k->key(), e->type() == QEvent::KeyPress);
    } else if (e->type() == QEvent::ApplicationDeactivate) {
        down().clear();
    }
    return QObject::eventFilter(o, e);
}
}  // namespace rt
