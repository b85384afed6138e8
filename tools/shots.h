// Shared pieces of the screenshot program and of the picture cases of the test programs: waiting for the
// screen to settle, shooting the whole screen into the output folder, shooting a drop-down list open, and
// shooting the message boxes an action shows (each answered by its default button, or by its second).
#pragma once
#include "runtime/msgbox.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <cstdio>
#include <functional>

namespace shots {

inline QString out;  // the output folder
inline bool ok = true;

// Runs the event loop for `ms` milliseconds, so that windows are drawn and timers fire.
inline void settle(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

// The whole screen into `file`, once the screen has settled; false when it could not be written.
inline bool shootFile(const QString& file, int wait = 500)
{
    settle(wait);
    QScreen* s = QGuiApplication::primaryScreen();
    const bool saved = s && s->grabWindow(0).save(file, "PNG");
    std::printf("%s %s\n", saved ? "wrote" : "could not write", qPrintable(file));
    return saved;
}

// The whole screen as `name`.png of the output folder.
inline void shoot(const QString& name, int wait = 500)
{
    ok = shootFile(out + "/" + name + ".png", wait) && ok;
}

// A drop-down list with its items open.
inline void shootList(QComboBox* list, const QString& name)
{
    list->showPopup();
    shoot(name);
    list->hidePopup();
}

// Shows the boxes of `action` on screen, shoots each as `name`-n and answers it with its default button;
// when `second` lists boxes by their number n, those are answered No (or Cancel) and the others Yes (or OK).
inline void boxes(const QString& name, const std::function<void()>& action, const QList<int>& second = {})
{
    rt::msgbox_script::enable(false);
    int n = 0;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box)
            return;
        poll.stop();
        shoot(name + "-" + QString::number(++n), 300);
        QAbstractButton* b = box->defaultButton() ? box->defaultButton() : box->buttons().value(0);
        if (!second.isEmpty()) {
            const bool no = second.contains(n);
            for (QAbstractButton* candidate : box->buttons()) {
                const auto role = box->buttonRole(candidate);
                if (role == (no ? QMessageBox::NoRole : QMessageBox::YesRole) ||
                    role == (no ? QMessageBox::RejectRole : QMessageBox::AcceptRole))
                    b = candidate;
            }
        }
        if (b)
            b->click();
        else
            box->accept();
        poll.start(100);
    });
    poll.start(100);
    action();
    poll.stop();
    rt::msgbox_script::enable(true);
}

// Text typed into a field and the field left, as a clerk does it.
inline void typeInto(QLineEdit* e, const QString& text)
{
    e->setFocus();
    e->setText(text);
    e->setModified(true);
    emit e->editingFinished();
}

}  // namespace shots
