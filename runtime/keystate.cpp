#include "runtime/keystate.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPointer>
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

void simulateTab(bool backwards, QWidget* from)
{
    const bool onlyFrom = from != nullptr;
    QTimer::singleShot(0, [backwards, onlyFrom, origin = QPointer<QWidget>(from)] {
        if (onlyFrom && (!origin || QApplication::focusWidget() != origin))
            return;
        if (QWidget* w = QApplication::focusWidget()) {
            QWidget* next = backwards ? w->previousInFocusChain() : w->nextInFocusChain();
            // Skip widgets that cannot take the focus by Tab, and those that hand it on to another
            // (the line of an editable list gives it back to its list: the focus would never leave it).
            for (int guard = 0; next && next != w && guard < 512; ++guard) {
                if (next->isVisible() && next->isEnabled() && (next->focusPolicy() & Qt::TabFocus) &&
                    !next->focusProxy())
                    break;
                next = backwards ? next->previousInFocusChain() : next->nextInFocusChain();
            }
            if (next && next != w)
                next->setFocus(backwards ? Qt::BacktabFocusReason : Qt::TabFocusReason);
        }
    });
}

namespace {
constexpr const char* kOwnEnter = "rt_ownEnterHandler";
}

void setOwnEnterHandler(QObject* control, bool own)
{
    control->setProperty(kOwnEnter, own);
}

bool ownEnterHandler(const QObject* control)
{
    return control->property(kOwnEnter).toBool();
}

bool KeyStateFilter::eventFilter(QObject* o, QEvent* e)
{
    if (e->type() == QEvent::KeyPress || e->type() == QEvent::KeyRelease) {
        auto* k = static_cast<QKeyEvent*>(e);
        if (!k->isAutoRepeat() || e->type() == QEvent::KeyPress)
            setKeyDown(k->key(), e->type() == QEvent::KeyPress);
    } else if (e->type() == QEvent::ApplicationDeactivate || e->type() == QEvent::WindowDeactivate ||
               ((e->type() == QEvent::Hide || e->type() == QEvent::Close) && o->isWidgetType() &&
                static_cast<QWidget*>(o)->isWindow())) {
        // A key is down only while it is really pressed. Its release goes to whichever window has the
        // focus then, and is lost when the press closed a window (a box closed with Enter) or moved the
        // focus to another window or program: from then on nothing says whether the key is still held.
        down().clear();
    }
    return QObject::eventFilter(o, e);
}
}  // namespace rt
