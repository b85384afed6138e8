// Input as a user gives it: mouse and key events go to the window through the window system, so they
// pass its checks (a window that a modal one blocks gets none of them).
#pragma once
#include <QGuiApplication>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <QWindow>

namespace testsupport {

// A left click on the widget (its centre unless a position is given).
inline void userClick(QWidget* w, QPoint pos = QPoint())
{
    QWidget* top = w->window();
    if (pos.isNull())
        pos = w->rect().center();
    QTest::mouseClick(top->windowHandle(), Qt::LeftButton, Qt::NoModifier, w->mapTo(top, pos));
}

// A key pressed and released on the window that holds the widget; it goes to that window's focus.
inline void userKey(QWidget* inWindow, Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier)
{
    QTest::keyClick(inWindow->window()->windowHandle(), key, mods);
}

// A key pressed on the window holding the widget and released a moment later, as a hand types: the release
// goes to whichever window has the focus then (a box that the press opened, not the window under it).
inline void userKeyTyped(QWidget* inWindow, Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier)
{
    QTimer::singleShot(0, [key, mods] {
        if (QWindow* w = QGuiApplication::focusWindow())
            QTest::keyRelease(w, key, mods);
    });
    QTest::keyPress(inWindow->window()->windowHandle(), key, mods);
}

inline void userType(QWidget* inWindow, const char* text)
{
    for (const char* c = text; *c; ++c)
        QTest::keyClick(inWindow->window()->windowHandle(), *c);
}

}  // namespace testsupport
