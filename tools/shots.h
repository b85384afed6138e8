// Shared pieces of the screenshot tools: waiting for the screen to settle, shooting the whole screen into
// the output folder, and shooting the message boxes an action shows (each answered by its default).
#pragma once
#include "runtime/msgbox.h"

#include <QPushButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QScreen>
#include <QTimer>
#include <cstdio>
#include <functional>

namespace shots {

inline QString out;  // the output folder
inline bool ok = true;

inline void settle(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

inline void shoot(const QString& name, int wait = 500)
{
    settle(wait);
    QScreen* s = QGuiApplication::primaryScreen();
    const QString file = out + "/" + name + ".png";
    const bool saved = s && s->grabWindow(0).save(file, "PNG");
    ok = ok && saved;
    std::printf("%s %s\n", saved ? "wrote" : "could not write", qPrintable(file));
}

// Shows the boxes of `action` on screen, shoots each as `name`-n and answers it with its default button.
inline void boxes(const QString& name, const std::function<void()>& action)
{
    rt::msgbox_script::enable(false);
    int n = 0;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            poll.stop();
            shoot(name + "-" + QString::number(++n), 300);
            if (QPushButton* b = box->defaultButton())
                b->click();
            else
                box->accept();
            poll.start(100);
        }
    });
    poll.start(100);
    action();
    poll.stop();
    rt::msgbox_script::enable(true);
}

}  // namespace shots
