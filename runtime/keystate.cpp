#include "runtime/keystate.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTextEdit>
#include <QTimer>
#include <QWidget>

namespace rt {
namespace {
struct Press {
    int key = 0;  // 0: no press in hand
    Qt::KeyboardModifiers modifiers;
};
Press& inHand()
{
    static Press p;
    return p;
}
unsigned& changes()
{
    static unsigned n = 0;
    return n;
}
}  // namespace

bool keyDown(int qtKey)
{
    const Press& p = inHand();
    if (p.key == 0)
        return false;
    if (p.key == qtKey)
        return true;
    switch (qtKey) {
    case Qt::Key_Shift: return p.modifiers.testFlag(Qt::ShiftModifier);
    case Qt::Key_Control: return p.modifiers.testFlag(Qt::ControlModifier);
    case Qt::Key_Alt: return p.modifiers.testFlag(Qt::AltModifier);
    case Qt::Key_Meta: return p.modifiers.testFlag(Qt::MetaModifier);
    default: return false;
    }
}

void setKeyDown(int qtKey, bool isDown)
{
    if (isDown)
        inHand() = {qtKey, Qt::NoModifier};
    else if (inHand().key == qtKey)
        inHand() = {};
}

unsigned windowChanges()
{
    return changes();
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

namespace {
bool typesLines(const QWidget* w)
{
    if (const auto* e = qobject_cast<const QTextEdit*>(w))
        return !e->isReadOnly();
    if (const auto* e = qobject_cast<const QPlainTextEdit*>(w))
        return !e->isReadOnly();
    return false;
}

bool typesText(const QWidget* w)
{
    if (const auto* e = qobject_cast<const QLineEdit*>(w))
        return !e->isReadOnly();
    if (const auto* e = qobject_cast<const QAbstractSpinBox*>(w))
        return !e->isReadOnly();
    return typesLines(w);
}

// Whether the key answers, presses or opens where the focus is: Enter and Escape everywhere but in a text
// of several lines (where Enter types a line), Space everywhere but where it types.
bool acts(int key)
{
    const QWidget* f = QApplication::focusWidget();
    switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter: return !typesLines(f);
    case Qt::Key_Escape: return true;
    case Qt::Key_Space: return !typesText(f);
    default: return false;
    }
}
}  // namespace

// X repeats a held key as a release and a press stamped with the same time. Qt marks both as repeats when
// it finds the press queued behind the release, and leaves both unmarked when the press comes a moment
// later. A press after a release of the same key at another time is a new press: a hand takes longer than
// a millisecond to press a key again. Other window systems, the offscreen one of the tests among them, mark
// every repeat and may stamp a quick release and press with one time.
bool KeyStateFilter::repeated(const QKeyEvent* k) const
{
    if (k->isAutoRepeat())
        return true;
    return m_sameTimeRepeats && k->type() == QEvent::KeyPress && m_releasedAt != 0 && m_releasedKey == k->key() &&
           m_releasedAt == k->timestamp();
}

bool KeyStateFilter::eventFilter(QObject* o, QEvent* e)
{
    if (e->type() == QEvent::KeyPress || e->type() == QEvent::KeyRelease) {
        auto* k = static_cast<QKeyEvent*>(e);
        // A press and its repeats are one press: a key held down answers a box, presses a button or opens
        // a window once, and a box or window that its press opened waits for a new press. Its repeats go
        // nowhere. Moving and typing keys keep their repeats.
        const bool repeat = repeated(k);
        if (e->type() == QEvent::KeyRelease && !k->isAutoRepeat()) {
            m_releasedKey = k->key();
            m_releasedAt = k->timestamp();
        }
        if (repeat && acts(k->key())) {
            e->accept();
            return true;
        }
        if (e->type() == QEvent::KeyPress)
            inHand() = {k->key(), k->modifiers()};
        else if (!k->isAutoRepeat() && inHand().key == k->key())
            inHand() = {};
    } else if (e->type() == QEvent::ApplicationDeactivate || e->type() == QEvent::WindowDeactivate ||
               ((e->type() == QEvent::Hide || e->type() == QEvent::Close) && o->isWidgetType() &&
                static_cast<QWidget*>(o)->isWindow())) {
        // A key is down only while it is really pressed. Its release goes to whichever window has the
        // focus then, and is lost when the press closed a window (a box closed with Enter) or moved the
        // focus to another window or program: from then on nothing says whether the key is still held.
        inHand() = {};
        ++changes();
    }
    return QObject::eventFilter(o, e);
}
}  // namespace rt
