#include "runtime/controls.h"
#include "runtime/keystate.h"
#include "runtime/layout.h"
#include "runtime/textlimit.h"
#include "runtime/window.h"
#include "tests/support/focusmarks.h"
#include "tests/support/userinput.h"

#include <QApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <gtest/gtest.h>
#include <memory>
#include <stdexcept>

namespace {
// How many override cursors are stacked: each restore takes one away.
int stackedCursors()
{
    int n = 0;
    while (QGuiApplication::overrideCursor()) {
        QGuiApplication::restoreOverrideCursor();
        ++n;
    }
    for (int i = 0; i < n; ++i)
        QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    return n;
}

void throwWhileBusy()
{
    rt::BusyCursor busy;
    throw std::runtime_error("failed");
}
}  // namespace

TEST(BusyCursor, ShownWhileAliveAndRestoredOnceWhicheverWayTheScopeEnds)
{
    ASSERT_EQ(stackedCursors(), 0);
    {
        rt::BusyCursor busy;
        ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
        EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
    }
    EXPECT_EQ(stackedCursors(), 0);

    EXPECT_THROW(throwWhileBusy(), std::runtime_error);
    EXPECT_EQ(stackedCursors(), 0);

    // Released early (before a message box), it does not take away a pointer set outside it on leaving.
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    {
        rt::BusyCursor busy;
        EXPECT_EQ(stackedCursors(), 2);
        busy.release();
        EXPECT_EQ(stackedCursors(), 1);
        busy.release();
        EXPECT_EQ(stackedCursors(), 1);
    }
    EXPECT_EQ(stackedCursors(), 1);
    QGuiApplication::restoreOverrideCursor();
}

TEST(LabelKit, StyleAppliesWhatIsGivenAndKeepsTheRest)
{
    rt::Window w("t_labels", rt::WindowKind::Main);
    const QFont before = QLabel().font();

    // Face, size, weight, underline, colours, alignment; on the window in layout units.
    QLabel* full = rt::label(&w, "full", 457, 344, 1385, 80,
                             {.face = "Tahoma", .points = 12, .weight = 700, .text = Qt::yellow,
                              .background = Qt::blue, .underline = true, .align = Qt::AlignCenter});
    EXPECT_EQ(full->parentWidget(), &w);
    EXPECT_EQ(full->text(), "full");
    EXPECT_EQ(full->font(), rt::font("Tahoma", 12, 700, false, true));
    EXPECT_EQ(full->palette().color(QPalette::WindowText), QColor(Qt::yellow));
    EXPECT_EQ(full->palette().color(QPalette::Window), QColor(Qt::blue));
    EXPECT_TRUE(full->autoFillBackground());
    EXPECT_EQ(full->alignment(), Qt::AlignCenter);
    EXPECT_EQ(full->geometry(), QRect(rt::ux(457), rt::uy(344), rt::ux(1385), rt::uy(80)));

    // Nothing given: the font and the palette stay as they were and the parent shows through.
    auto bare = std::unique_ptr<QLabel>(rt::label(nullptr, "bare", {}));
    const QPalette plain = QLabel().palette();
    EXPECT_EQ(bare->font(), before);
    EXPECT_EQ(bare->palette().color(QPalette::WindowText), plain.color(QPalette::WindowText));
    EXPECT_EQ(bare->palette().color(QPalette::Window), plain.color(QPalette::Window));
    EXPECT_FALSE(bare->autoFillBackground());
    EXPECT_EQ(bare->alignment(), Qt::AlignLeft | Qt::AlignVCenter);

    // A page of the window as parent, placed by the window's units.
    QWidget page(&w);
    QLabel* onPage = rt::label(&w, "page", 40, 84, 200, 64, {.text = Qt::red}, &page);
    EXPECT_EQ(onPage->parentWidget(), &page);
    EXPECT_EQ(onPage->palette().color(QPalette::WindowText), QColor(Qt::red));
    EXPECT_EQ(onPage->geometry(), QRect(rt::ux(40), rt::uy(84), rt::ux(200), rt::uy(64)));
}

TEST(PictureButton, FocusPictureShownWhenTheFocusArrivesWithTheWindowsActivation)
{
    // The focus given behind another window (a message box over the form) arrives when the form is active
    // again: the button shows its focus picture then too, and its plain picture once the focus leaves.
    QWidget form, box;
    auto* other = new QLabel(&form);
    other->setFocusPolicy(Qt::StrongFocus);
    auto* exit = new rt::PictureButton("image\\lt_exit.gif", &form);
    exit->setFocusPicture("image\\lt_exit1.gif");
    exit->move(0, 40);
    form.show();
    box.show();
    const QImage plain = rt::picture("image\\lt_exit.gif").toImage();
    const QImage focused = rt::picture("image\\lt_exit1.gif").toImage();
    ASSERT_NE(plain, focused);
    QApplication::setActiveWindow(&box);
    exit->setFocus();
    QApplication::setActiveWindow(&form);
    ASSERT_TRUE(exit->hasFocus());
    EXPECT_EQ(exit->pixmap().toImage(), focused);
    // Leaving the window keeps the mark of the control that holds the window's focus; leaving the control
    // takes it away.
    QApplication::setActiveWindow(&box);
    EXPECT_EQ(exit->pixmap().toImage(), focused);
    QApplication::setActiveWindow(&form);
    other->setFocus();
    EXPECT_EQ(exit->pixmap().toImage(), plain);
}

TEST(ButtonKeys, AFocusedButtonActsOnEnterAndSpaceUnlessItsHandlerDecidesEnter)
{
    // Keys through the window system to a window's focus. A button whose key-down handler decides what
    // Enter does leaves Enter to it (one click per key, never two).
    struct Case {
        const char* what;
        bool picture;
        bool ownEnter;
        Qt::Key key;
        int clicks;
    } cases[] = {
        {"picture, Enter", true, false, Qt::Key_Return, 1},
        {"picture, keypad Enter", true, false, Qt::Key_Enter, 1},
        {"picture, Space", true, false, Qt::Key_Space, 1},
        {"picture with its own Enter, Enter", true, true, Qt::Key_Return, 0},
        {"picture with its own Enter, Space", true, true, Qt::Key_Space, 1},
        {"push button, Enter", false, false, Qt::Key_Return, 1},
        {"push button, Space", false, false, Qt::Key_Space, 1},
        {"push button with its own Enter, Enter", false, true, Qt::Key_Return, 0},
        {"picture, a letter", true, false, Qt::Key_A, 0},
    };
    for (const Case& c : cases) {
        rt::Window form("t_buttons", rt::WindowKind::Main);
        form.resize(300, 200);
        auto* field = new QLineEdit(&form);
        QWidget* button = c.picture ? static_cast<QWidget*>(new rt::PictureButton("image\\lt_button.gif", &form))
                                    : new QPushButton("确定", &form);
        button->setGeometry(0, 40, 100, 30);
        button->setFocusPolicy(Qt::StrongFocus);
        int clicks = 0;
        if (auto* p = qobject_cast<rt::PictureButton*>(button))
            QObject::connect(p, &rt::PictureButton::clicked, [&] { ++clicks; });
        else
            QObject::connect(static_cast<QPushButton*>(button), &QPushButton::clicked, [&] { ++clicks; });
        rt::setOwnEnterHandler(button, c.ownEnter);
        form.show();
        QApplication::setActiveWindow(&form);
        button->setFocus();
        testsupport::userKey(&form, c.key);
        EXPECT_EQ(clicks, c.clicks) << c.what;
        // Enter in a field is the field's.
        field->setFocus();
        testsupport::userKey(&form, Qt::Key_Return);
        EXPECT_EQ(clicks, c.clicks) << c.what;
    }
}

TEST(PictureButton, OneFocusMarkThatGoesWithTheFocus)
{
    // A form with a field and a picture button; the button's mark is its focus picture (given to it, or
    // set by a handler of its focus, which never sets the plain one back) or, without one, a frame. The
    // focus moves to the field within the active form or while a box is in front of it.
    enum class Mark { Frame, FocusPicture, HandlerPicture };
    struct Case {
        const char* what;
        Mark mark;
        bool movedBehindABox;
    } cases[] = {
        {"frame", Mark::Frame, false},
        {"frame, moved behind a box", Mark::Frame, true},
        {"focus picture", Mark::FocusPicture, false},
        {"focus picture, moved behind a box", Mark::FocusPicture, true},
        {"handler's picture", Mark::HandlerPicture, false},
        {"handler's picture, moved behind a box", Mark::HandlerPicture, true},
    };
    using testsupport::standsOut;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QWidget form, box;
        auto* field = new QLineEdit(&form);
        auto* button = new rt::PictureButton("image\\lt_exit.gif", &form);
        button->setGeometry(0, 40, 100, 30);
        int gained = 0, lost = 0;
        QObject::connect(button, &rt::PictureButton::gotFocus, [&] { ++gained; });
        QObject::connect(button, &rt::PictureButton::lostFocus, [&] { ++lost; });
        if (c.mark == Mark::FocusPicture)
            button->setFocusPicture("image\\lt_exit1.gif");
        if (c.mark == Mark::HandlerPicture)
            QObject::connect(button, &rt::PictureButton::gotFocus, [button] { button->setPicture("image\\lt_exit1.gif"); });
        form.show();
        QApplication::setActiveWindow(&form);
        field->setFocus();
        const QImage plain = button->grab().toImage();
        button->setFocus();
        ASSERT_TRUE(button->hasFocus());
        EXPECT_TRUE(standsOut(plain, button->grab().toImage()));
        if (c.movedBehindABox) {
            box.show();
            QApplication::setActiveWindow(&box);
            // Behind the box the button keeps its mark: it still holds the form's focus.
            EXPECT_TRUE(standsOut(plain, button->grab().toImage()));
            field->setFocus();
            QApplication::setActiveWindow(&form);
        } else {
            field->setFocus();
        }
        ASSERT_TRUE(field->hasFocus());
        EXPECT_EQ(button->grab().toImage(), plain);
        EXPECT_EQ(button->pictureName(), "image\\lt_exit.gif");
        EXPECT_EQ(gained, 1);
        EXPECT_EQ(lost, 1);
    }
}

TEST(PictureButton, FocusGivenBehindABoxIsReportedWhenTheWindowIsActiveAgain)
{
    // The window's handler of the focus sets the focus picture: it runs once the window is active, once.
    QWidget form, box;
    auto* field = new QLineEdit(&form);
    auto* button = new rt::PictureButton("image\\tjjf.gif", &form);
    button->move(0, 40);
    int gained = 0;
    QObject::connect(button, &rt::PictureButton::gotFocus, [&] {
        ++gained;
        button->setPicture("image\\tjjf_1.gif");
    });
    QObject::connect(button, &rt::PictureButton::lostFocus, [button] { button->setPicture("image\\tjjf.gif"); });
    form.show();
    box.show();
    QApplication::setActiveWindow(&box);
    button->setFocus();
    EXPECT_EQ(gained, 0);
    QApplication::setActiveWindow(&form);
    ASSERT_TRUE(button->hasFocus());
    EXPECT_EQ(gained, 1);
    EXPECT_EQ(button->pictureName(), "image\\tjjf_1.gif");
    QApplication::setActiveWindow(&box);
    QApplication::setActiveWindow(&form);
    EXPECT_EQ(gained, 1);
    field->setFocus();
    EXPECT_EQ(button->pictureName(), "image\\tjjf.gif");
}

TEST(PictureButton, AFocusedButtonGoesWithItsWindowWithoutAnotherSignal)
{
    // Deleting the window deletes the button holding the focus: the focus leaves it in its base class's
    // destructor, which no picture button's handler may see (the sanitizers' build reports any reach).
    auto* form = new QWidget;
    new QLineEdit(form);
    auto* button = new rt::PictureButton("image\\lt_exit.gif", form);
    int heard = 0;
    QObject::connect(button, &rt::PictureButton::gotFocus, [&] { ++heard; });
    QObject::connect(button, &rt::PictureButton::lostFocus, [&] { ++heard; });
    form->show();
    QApplication::setActiveWindow(form);
    button->setFocus();
    ASSERT_TRUE(button->hasFocus());
    ASSERT_EQ(heard, 1);
    delete form;
    EXPECT_EQ(heard, 1);
    EXPECT_EQ(QApplication::focusWidget(), nullptr);
}

// ---- text limits in characters ----------------------------------------------------------------------

TEST(TextLimit, AFieldKeepsWholeCharactersUpToItsBound)
{
    const QString smile = QString::fromUcs4(U"\U0001F600");
    EXPECT_EQ(rt::charCount("ab" + smile + "c"), 4);
    EXPECT_EQ(rt::leftChars("ab" + smile + "c", 3), "ab" + smile);
    EXPECT_EQ(rt::leftChars("ab" + smile + "c", 2), "ab");
    EXPECT_EQ(rt::leftChars("abc", 5), "abc");

    // Typed keys (an emoji comes as one key event carrying both halves), a paste at the cursor, and a
    // text the program sets; the bound is 5 characters.
    struct Case {
        const char* what;
        QString start;
        int cursor;
        std::function<void(QLineEdit*)> input;
        QString shown;
    } cases[] = {
        {"an emoji typed at the last place", "abcd", 4, [&](QLineEdit* e) { testsupport::userType(e, "😀"); },
         "abcd" + smile},
        {"an emoji typed past the bound", "abcde", 5, [&](QLineEdit* e) { testsupport::userType(e, "😀"); },
         "abcde"},
        {"a paste longer than the room", "ab", 1, [&](QLineEdit* e) { e->insert(smile + "x" + smile + "yz"); },
         "a" + smile + "x" + smile + "b"},
        {"a paste whose cut falls inside an emoji", "abc", 3, [&](QLineEdit* e) { e->insert("d" + smile + smile); },
         "abcd" + smile},
        {"a text set whole", "", 0, [&](QLineEdit* e) { e->setText("abcd" + smile + smile); }, "abcd" + smile},
    };
    for (const Case& c : cases) {
        QWidget top;
        auto* e = new QLineEdit(&top);
        rt::limitChars(e, 5);
        e->setText(c.start);
        e->setCursorPosition(c.cursor);
        top.show();
        QApplication::setActiveWindow(&top);
        e->setFocus();
        c.input(e);
        EXPECT_EQ(e->text(), c.shown) << c.what;
    }

    // A field's own check stays in force within the bound.
    QLineEdit digits;
    digits.setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]*"), &digits));
    rt::limitChars(&digits, 3);
    digits.insert("12a");
    EXPECT_EQ(digits.text(), "");
    digits.insert("1234");
    EXPECT_EQ(digits.text(), "123");
}
