// Shared pieces of the screenshot program and of the picture cases of the test programs: waiting for the
// screen to settle, shooting the whole screen into the output folder, shooting a drop-down list open,
// answering the message boxes that come up (each shot first), and waiting for a condition.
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

// Runs the event loop until `done` holds, at most `timeoutMs` milliseconds; whether it held.
inline bool waitFor(const std::function<bool()>& done, int timeoutMs = 5000)
{
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() >= timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// While it lives, the message boxes are shown on screen and answered as they come up: each, numbered from 1,
// is handed to `shoot` for its picture and then answered with the button `answer` chooses (none: closed as
// its close box closes it).
class BoxAnswerer {
public:
    using Shoot = std::function<void(QMessageBox* box, int n)>;
    using Answer = std::function<QAbstractButton*(QMessageBox* box, int n)>;

    static QAbstractButton* defaultButton(QMessageBox* box, int)
    {
        return box->defaultButton() ? box->defaultButton() : box->buttons().value(0);
    }
    static QAbstractButton* closeBox(QMessageBox*, int) { return nullptr; }

    explicit BoxAnswerer(Shoot shoot, Answer answer = defaultButton) : m_shoot(std::move(shoot)), m_answer(std::move(answer))
    {
        rt::msgbox_script::enable(false);
        QObject::connect(&m_poll, &QTimer::timeout, [this] { answerShown(); });
        m_poll.start(100);
    }
    ~BoxAnswerer()
    {
        m_poll.stop();
        rt::msgbox_script::enable(true);
    }
    BoxAnswerer(const BoxAnswerer&) = delete;
    BoxAnswerer& operator=(const BoxAnswerer&) = delete;

    // How many boxes were answered.
    int count() const { return m_n; }

private:
    static QMessageBox* shownBox()
    {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()); box && box->isVisible())
            return box;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible())
                return box;
        return nullptr;
    }
    void answerShown()
    {
        QMessageBox* box = shownBox();
        if (!box)
            return;
        // no second round while the picture is taken (it runs the event loop)
        m_poll.stop();
        const int n = ++m_n;
        m_shoot(box, n);
        if (QAbstractButton* b = m_answer(box, n))
            b->click();
        else
            box->close();
        m_poll.start(100);
    }

    Shoot m_shoot;
    Answer m_answer;
    QTimer m_poll;
    int m_n = 0;
};

// A picture of the box alone as `prefix`NN.png (NN its number, two digits) in `folder`.
inline BoxAnswerer::Shoot grabBox(const QString& folder, const QString& prefix)
{
    return [folder, prefix](QMessageBox* box, int n) {
        box->grab().save(folder + "/" + prefix + QString("%1.png").arg(n, 2, 10, QChar('0')));
    };
}

// Shows the boxes of `action` on screen, shoots each as `name`-n and answers it with its default button;
// when `second` lists boxes by their number n, those are answered No (or Cancel) and the others Yes (or OK).
inline void boxes(const QString& name, const std::function<void()>& action, const QList<int>& second = {})
{
    const BoxAnswerer answerer([name](QMessageBox*, int n) { shoot(name + "-" + QString::number(n), 300); },
                               [second](QMessageBox* box, int n) {
                                   QAbstractButton* b = BoxAnswerer::defaultButton(box, n);
                                   if (second.isEmpty())
                                       return b;
                                   const bool no = second.contains(n);
                                   for (QAbstractButton* candidate : box->buttons()) {
                                       const auto role = box->buttonRole(candidate);
                                       if (role == (no ? QMessageBox::NoRole : QMessageBox::YesRole) ||
                                           role == (no ? QMessageBox::RejectRole : QMessageBox::AcceptRole))
                                           b = candidate;
                                   }
                                   return b;
                               });
    action();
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
