// Input as a user gives it: mouse and key events go to the window through the window system, so they
// pass its checks (a window that a modal one blocks gets none of them).
#pragma once
#include "runtime/keystate.h"

#include <QApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <functional>
#include <memory>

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

// A key held down on the window holding the widget, as X repeats it: pressed, repeated `repeats` times
// (each repeat a release and a press stamped with one time, every `every` ms; Qt marks every other pair as
// repeats and leaves the others unmarked, as it does when the press comes a moment after the release),
// released, then `afterRelease` runs. Each repeat and the release go to whichever window has the focus
// then (a box that the press opened, which the window manager gives the focus). The program's key filter
// is set for X meanwhile. Returns once the press is handled and the key released.
inline void userKeyHeld(QWidget* inWindow, Qt::Key key, int repeats, std::function<void()> afterRelease = {},
                        int every = 40)
{
    rt::KeyStateFilter onX(nullptr, true);
    qApp->installEventFilter(&onX);
    const QChar c = QChar::fromLatin1(QTest::keyToAscii(key));
    const QString text = c.isPrint() ? QString(c) : QString();
    // Times of the window system's own, far from those of other input.
    static quint64 stamp = quint64(1) << 40;
    auto send = [key, text](QEvent::Type type, bool marked) {
        QWidget* modal = QApplication::activeModalWidget();
        if (QWindow* w = modal ? modal->windowHandle() : QGuiApplication::focusWindow()) {
            QKeyEvent e(type, key, Qt::NoModifier, text, marked);
            e.setTimestamp(stamp);
            QCoreApplication::sendEvent(w, &e);
        }
    };
    auto left = std::make_shared<int>(repeats);
    auto released = std::make_shared<bool>(false);
    QObject holding;  // what is still to come goes with it when the hold ends
    QObject* const hold = &holding;
    auto* timer = new QTimer(hold);
    // Each repeat is sent from an event of its own: one that opens a box waits in it, and the key goes on
    // repeating meanwhile, as it does under the user's finger.
    QObject::connect(timer, &QTimer::timeout, timer, [=] {
        ++stamp;
        if ((*left)-- > 0) {
            const bool marked = *left % 2 == 0;
            QTimer::singleShot(0, hold, [send, marked] {
                send(QEvent::KeyRelease, marked);
                send(QEvent::KeyPress, marked);
            });
            return;
        }
        timer->stop();
        QTimer::singleShot(0, hold, [=] {
            send(QEvent::KeyRelease, false);
            *released = true;
            if (afterRelease)
                afterRelease();
        });
    });
    timer->start(every);
    QTest::keyPress(inWindow->window()->windowHandle(), key);
    (void)QTest::qWaitFor([released] { return *released; }, (repeats + 10) * every + 5000);
}

inline void userType(QWidget* inWindow, const char* text)
{
    QWindow* const window = inWindow->window()->windowHandle();
    for (const char32_t c : QString::fromUtf8(text).toUcs4()) {
        if (c < 0x80)
            QTest::keyClick(window, char(c));
        else  // no key of its own (a full-width digit, an emoji): its text alone, as an input method hands it over
            QTest::sendKeyEvent(QTest::Click, window, Qt::Key_unknown, QString::fromUcs4(&c, 1), Qt::NoModifier);
    }
}

}  // namespace testsupport
