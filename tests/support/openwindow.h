// Opening a window in a test: the test acts while the window waits as the user would see it, and the window
// is closed afterwards; typing into a field as the user types.
#pragma once
#include "runtime/window.h"

#include <QApplication>
#include <QLineEdit>
#include <QPointer>
#include <QTest>
#include <functional>

namespace testsupport {

// Opens window `name` (with a parameter when `parm` is given) and runs `act` while it is open, then closes
// it if it is still open. Returns whether the window was still open after its opening.
template <class W>
bool withWindow(const QString& name, const std::function<void(W*)>& act, const QString* parm = nullptr)
{
    bool ran = false;
    rt::setOpenHook([&](rt::Window* w) {
        if (w->className() != name || ran)
            return;
        ran = true;
        auto* a = static_cast<W*>(w);
        QApplication::setActiveWindow(a);
        QPointer<W> guard(a);
        act(a);
        if (guard && !guard->isClosed())
            guard->closeWindow();
    });
    if (parm)
        rt::openWithParm(name, *parm);
    else
        rt::open(name);
    rt::setOpenHook({});
    return ran;
}

// Types `text` into the field, replacing what it holds, and presses Enter. Characters beyond ASCII come as
// an input method gives them: a key event that carries the character (both halves of one beyond the
// basic plane).
inline void typeAndEnter(QLineEdit* e, const QString& text)
{
    e->setFocus();
    e->selectAll();
    for (const char32_t c : text.toUcs4()) {
        if (c < 128)
            QTest::keyClick(e, char(c));
        else
            QTest::sendKeyEvent(QTest::Click, e, Qt::Key_unknown, QString::fromUcs4(&c, 1), Qt::NoModifier);
    }
    QTest::keyClick(e, Qt::Key_Return);
    QApplication::processEvents();
}

}  // namespace testsupport
