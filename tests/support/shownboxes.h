// Boxes shown as the user sees them (the scripted mode off), answered as the user answers them: the first
// by the way a case gives (Escape, the close box, the 取消 button or Enter), each later one by Escape so that
// a box that should not have come cannot hold the test. Every box's text is kept in the order shown.
#pragma once
#include "runtime/msgbox.h"
#include "runtime/window.h"
#include "tests/support/userinput.h"

#include <QAbstractButton>
#include <QKeySequence>
#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QStringList>
#include <QTest>
#include <QTimer>
#include <functional>
#include <string>

namespace testsupport {

enum class BoxAnswer { Escape, CloseBox, CancelButton, Enter };

inline const char* boxAnswerName(BoxAnswer a)
{
    switch (a) {
    case BoxAnswer::Escape: return "Escape";
    case BoxAnswer::CloseBox: return "close box";
    case BoxAnswer::CancelButton: return "取消 button";
    case BoxAnswer::Enter: return "Enter";
    }
    return "";
}

class ShownBoxes {
public:
    // With `firstWhen`, the first box is left to the user until it holds.
    explicit ShownBoxes(BoxAnswer first, std::function<bool()> firstWhen = {})
    {
        rt::msgbox_script::enable(false);
        QObject::connect(&m_poll, &QTimer::timeout, [this, first, firstWhen] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box || box == m_last || !box->isVisible() || (texts.isEmpty() && firstWhen && !firstWhen()))
                return;
            m_last = box;
            texts << box->text();
            answer(box, texts.size() == 1 ? first : BoxAnswer::Escape);
        });
        m_poll.start(10);
    }
    ~ShownBoxes()
    {
        m_poll.stop();
        rt::msgbox_script::enable(true);
    }
    QStringList texts;
    // A box is showing now.
    static bool showing() { return qobject_cast<QMessageBox*>(QApplication::activeModalWidget()) != nullptr; }
    // The text of the box showing now, or empty.
    static QString showingText()
    {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        return box ? box->text() : QString();
    }
    // A box has been shown and none is showing now.
    bool answered() const { return !texts.isEmpty() && !showing(); }

private:
    static void answer(QMessageBox* box, BoxAnswer a)
    {
        switch (a) {
        case BoxAnswer::Escape: userKey(box, Qt::Key_Escape); break;
        case BoxAnswer::CloseBox: box->windowHandle()->close(); break;
        case BoxAnswer::Enter: userKey(box, Qt::Key_Return); break;
        case BoxAnswer::CancelButton:
            for (QAbstractButton* b : box->buttons())
                if (b->text().remove('&').startsWith("取消") || b->text().remove('&').startsWith("否")) {
                    userClick(b);
                    return;
                }
            userKey(box, Qt::Key_Escape);
            break;
        }
    }
    QTimer m_poll;
    QPointer<QMessageBox> m_last;
};

// Keys pressed on a window once its box is answered, and whether they leave the window.
struct KeysAfter {
    std::string name;
    QList<Qt::Key> keys;
    bool leaves;
};

// The keys that OK of a counter form handles once its question is answered: each arrow that leads to 退出
// and Tab, which keep the window, then Escape and Enter on 退出, which leave it.
inline QList<KeysAfter> keysOnOk(const QList<Qt::Key>& toExit)
{
    QList<KeysAfter> l;
    for (Qt::Key k : toExit)
        l.append({QKeySequence(k).toString().toStdString(), {k}, false});
    l.append({"Tab", {Qt::Key_Tab}, false});
    l.append({"Escape", {Qt::Key_Escape}, true});
    l.append({"Enter on 退出", {toExit.first(), Qt::Key_Return}, true});
    return l;
}

// Presses the keys on `window` as a hand types them, while it is open, each once the boxes it brought are
// answered; returns whether the window has been left.
inline bool pressAfter(rt::Window* window, const KeysAfter& after)
{
    const QPointer<rt::Window> open(window);
    const auto left = [&open] { return !open || open->isClosed(); };
    for (Qt::Key k : after.keys) {
        if (!left())
            userKeyTyped(window, k);
        (void)QTest::qWaitFor([] { return !ShownBoxes::showing(); }, 2000);
    }
    (void)QTest::qWaitFor(left, after.leaves ? 2000 : 100);
    return left();
}

}  // namespace testsupport
