#include "runtime/controls.h"
#include "runtime/layout.h"
#include "runtime/keystate.h"
#include "runtime/msgbox.h"
#include "runtime/window.h"
#include "tests/support/userinput.h"
#include "tests/support/waitfor.h"

#include <QApplication>
#include <QAbstractItemView>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <gtest/gtest.h>

namespace {
struct Counter : rt::Window {
    explicit Counter(const QString& n, rt::WindowKind k) : rt::Window(n, k) {}
    void onOpen() override { opened = rt::message().stringParm; timer(0.01); }
    void onTimer() override { ++ticks; }
    bool onCloseQuery() override { return refuse; }
    QString opened;
    int ticks = 0;
    bool refuse = false;
};
}  // namespace

TEST(Windows, OpenByNameMailboxAndResponseWait)
{
    rt::setQuitOnLastWindow(false);
    static rt::WindowRegistrar a("t_popup", [] { return new Counter("t_popup", rt::WindowKind::Popup); });
    static rt::WindowRegistrar b("t_resp", [] { return new Counter("t_resp", rt::WindowKind::Response); });
    EXPECT_EQ(rt::open("no_such_window"), -1);

    rt::Window* w = nullptr;
    ASSERT_EQ(rt::openWithParm("T_POPUP", "oper_add", &w), 1);
    auto* popup = static_cast<Counter*>(w);
    EXPECT_EQ(popup->opened, "oper_add");

    // A response window blocks its opener while other timers go on; it returns a word in the mailbox.
    int ticksBefore = popup->ticks;
    rt::setOpenHook([](rt::Window* r) {
        if (r->className() == "t_resp")
            QTimer::singleShot(80, r, [r] { r->closeWithReturn("insert_ok"); });
    });
    ASSERT_EQ(rt::open("t_resp"), 1);
    rt::setOpenHook({});
    EXPECT_EQ(rt::message().stringParm, "insert_ok");
    EXPECT_GT(popup->ticks, ticksBefore);

    popup->refuse = true;
    EXPECT_EQ(popup->closeWindow(), -1);
    EXPECT_EQ(rt::findOpenWindow("t_popup"), popup);
    popup->refuse = false;
    EXPECT_EQ(popup->closeWindow(), 1);
    EXPECT_EQ(rt::findOpenWindow("t_popup"), nullptr);
}

namespace {
// A window that counts its handlers and can act from inside them.
struct Probe : rt::Window {
    Probe(const QString& n, rt::WindowKind k) : rt::Window(n, k) {}
    void onOpen() override
    {
        if (closeInOpen)
            closeWithReturn("from_open");
        if (!child.isEmpty())
            rt::open(child);
        if (closeAfterChild)
            closeWithReturn(closeAfterChild);
    }
    void onTimer() override { ++ticks; }
    bool onCloseQuery() override
    {
        ++queries;
        // A handler that waits (a message box, say) during which the window is closed by another path.
        if (closeAgainInQuery) {
            closeAgainInQuery = false;
            closeWindow();
        }
        return false;
    }
    void onClose() override
    {
        ++closes;
        if (timerInClose)
            timer(0.01);
    }
    bool closeInOpen = false;
    bool closeAgainInQuery = false;
    bool timerInClose = false;
    QString child;
    const char* closeAfterChild = nullptr;
    int ticks = 0, queries = 0, closes = 0;
};
Probe* lastProbe = nullptr;
void registerProbe(const char* name, rt::WindowKind kind, std::function<void(Probe*)> setup)
{
    rt::registerWindow(name, [name, kind, setup] {
        auto* p = new Probe(name, kind);
        setup(p);
        lastProbe = p;
        return p;
    });
}
void spin(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}
}  // namespace

TEST(Windows, ClosingFromInsideHandlersRunsCloseOnce)
{
    rt::setQuitOnLastWindow(false);
    int closes = 0;
    // Each case opens a window whose handlers close it; open must return and close must run once.
    struct Case {
        const char* name;
        rt::WindowKind kind;
        std::function<void(Probe*)> setup;
        const char* word;
    } cases[] = {
        {"t_resp_selfclose", rt::WindowKind::Response, [](Probe* p) { p->closeInOpen = true; }, "from_open"},
        {"t_main_selfclose", rt::WindowKind::Main, [](Probe* p) { p->closeInOpen = true; }, "from_open"},
    };
    for (const Case& c : cases) {
        registerProbe(c.name, c.kind, c.setup);
        rt::message().stringParm.clear();
        rt::Window* out = reinterpret_cast<rt::Window*>(1);
        ASSERT_EQ(rt::open(c.name, &out), 1) << c.name;
        Probe* p = lastProbe;
        closes = p->closes;
        EXPECT_EQ(closes, 1) << c.name;
        EXPECT_EQ(out, nullptr) << c.name;  // a window that is already closed is not handed out
        EXPECT_EQ(rt::message().stringParm, c.word) << c.name;
        EXPECT_EQ(rt::findOpenWindow(c.name), nullptr) << c.name;
    }

    // A close that comes in while closequery waits closes the window once.
    registerProbe("t_twice", rt::WindowKind::Popup, [](Probe* p) { p->closeAgainInQuery = true; });
    rt::Window* w = nullptr;
    ASSERT_EQ(rt::open("t_twice", &w), 1);
    QPointer<Probe> p = static_cast<Probe*>(w);
    EXPECT_EQ(p->closeWindow(), 1);
    EXPECT_EQ(p->closes, 1);
    EXPECT_EQ(p->closeWindow(), 1);  // already closed
    EXPECT_EQ(p->closes, 1);
    EXPECT_EQ(p->queries, 2);
    spin(20);
    EXPECT_TRUE(p.isNull());
}

TEST(Windows, NoTimerAfterCloseAndNestedResponses)
{
    rt::setQuitOnLastWindow(false);
    // A timer started by the close handler never reaches the closed window.
    registerProbe("t_resp_timer", rt::WindowKind::Response, [](Probe* p) { p->timerInClose = true; });
    rt::setOpenHook([](rt::Window* r) {
        if (r->className() == "t_resp_timer")
            QTimer::singleShot(10, r, [r] { r->closeWindow(); });
    });
    ASSERT_EQ(rt::open("t_resp_timer"), 1);
    rt::setOpenHook({});
    QPointer<Probe> p = lastProbe;
    // Ticks of a timer of the same interval started after the close: the closed window's ticks, had its
    // timer started, would have come before them.
    rt::registerWindow("t_pace", [] { return new Counter("t_pace", rt::WindowKind::Popup); });
    rt::Window* pace = nullptr;
    ASSERT_EQ(rt::open("t_pace", &pace), 1);
    EXPECT_TRUE(QTest::qWaitFor([&] { return static_cast<Counter*>(pace)->ticks >= 3; }, testsupport::kReady));
    pace->closeWindow();
    EXPECT_TRUE(p.isNull() || p->ticks == 0);

    // An outer response window opens an inner one; each returns its own word to its opener.
    registerProbe("t_inner", rt::WindowKind::Response, [](Probe* p) { p->closeInOpen = true; });
    registerProbe("t_outer", rt::WindowKind::Response, [](Probe* p) {
        p->child = "t_inner";
        p->closeAfterChild = "outer_done";
    });
    ASSERT_EQ(rt::open("t_outer"), 1);
    EXPECT_EQ(rt::message().stringParm, "outer_done");
    EXPECT_TRUE(rt::openWindows().isEmpty());
}

TEST(Windows, PopupsCloseWithTheMainWindow)
{
    // Closing the main window leaves no popup of it open, so the program can end.
    rt::setQuitOnLastWindow(false);
    registerProbe("t_frame", rt::WindowKind::Main, [](Probe*) {});
    registerProbe("t_owned", rt::WindowKind::Popup, [](Probe*) {});
    rt::Window* frame = nullptr;
    rt::Window* popup = nullptr;
    ASSERT_EQ(rt::open("t_frame", &frame), 1);
    ASSERT_EQ(rt::open("t_owned", &popup), 1);
    QPointer<Probe> owned = static_cast<Probe*>(popup);
    EXPECT_EQ(frame->closeWindow(), 1);
    EXPECT_EQ(owned->closes, 1);
    EXPECT_TRUE(rt::openWindows().isEmpty());
    spin(20);
}

// ---- windows over a response window, design size, a second open -------------------------------------

namespace {
// A response window with a button that opens a list, and the list: an edit and a close button.
struct Dialog : rt::Window {
    Dialog() : rt::Window("t_dialog", rt::WindowKind::Response)
    {
        setUnitsSize(1513, 1028);
        open = new QPushButton("查看", this);
        place(open, 100, 100, 400, 100);
        connect(open, &QPushButton::clicked, this, [] { rt::open("t_list"); });
        centre();
    }
    QPushButton* open;
};
struct List : rt::Window {
    List() : rt::Window("t_list", rt::WindowKind::Popup)
    {
        setUnitsSize(1200, 800);
        edit = new QLineEdit(this);
        place(edit, 100, 100, 600, 90);
        done = new QPushButton("退出", this);
        place(done, 100, 300, 400, 100);
        connect(done, &QPushButton::clicked, this, [this] { closeWindow(); });
        edit->setFocus();
        ++made;
    }
    QLineEdit* edit;
    QPushButton* done;
    static inline int made = 0;
};
}  // namespace

TEST(Windows, APopupOverAResponseWindowTakesClicksAndKeysAndGivesTheFocusBack)
{
    using namespace testsupport;
    rt::setQuitOnLastWindow(false);
    static rt::WindowRegistrar d("t_dialog", [] { return new Dialog; });
    static rt::WindowRegistrar l("t_list", [] { return new List; });
    List::made = 0;
    QString typed;
    bool ownedAbove = false, focusBack = false, blocked = false;
    rt::setOpenHook([&](rt::Window* w) {
        if (w->className() != "t_dialog")
            return;
        auto* dialog = static_cast<Dialog*>(w);
        // Once the dialog waits for its answer, as a user would meet it.
        QTimer::singleShot(0, dialog, [&, dialog] {
            EXPECT_TRUE(QTest::qWaitForWindowExposed(dialog));
            userClick(dialog->open);
            auto* list = static_cast<List*>(rt::findOpenWindow("t_list"));
            EXPECT_TRUE(list);
            if (!list) {
                dialog->closeWindow();
                return;
            }
            EXPECT_TRUE(QTest::qWaitForWindowExposed(list));
            ownedAbove = list->owner() == dialog && list->parentWidget() == dialog && list->isWindow();
            userType(list, "ab12");
            typed = list->edit->text();
            // The opener waits for the list: a click on it opens nothing more.
            userClick(dialog->open);
            blocked = List::made == 1;
            const QPointer<List> alive(list);
            userClick(list->done);
            EXPECT_TRUE(!alive || alive->isClosed());
            EXPECT_EQ(rt::findOpenWindow("t_list"), nullptr);
            focusBack = QTest::qWaitForWindowActive(dialog);
            dialog->closeWithReturn("done");
        });
    });
    ASSERT_EQ(rt::open("t_dialog"), 1);
    rt::setOpenHook({});
    EXPECT_EQ(rt::message().stringParm, "done");
    EXPECT_TRUE(ownedAbove);
    EXPECT_EQ(typed, "ab12");
    EXPECT_TRUE(blocked);
    EXPECT_TRUE(focusBack);
    EXPECT_TRUE(rt::openWindows().isEmpty());
    spin(20);
}

TEST(Windows, AnOpenerActivatedUnderItsModalWindowGivesTheFocusToIt)
{
    // The window manager activates a clicked window even when a modal window blocks it: the modal window
    // takes the focus back, so typed keys reach it.
    rt::setQuitOnLastWindow(false);
    static rt::WindowRegistrar d("t_dialog", [] { return new Dialog; });
    static rt::WindowRegistrar l("t_list", [] { return new List; });
    ASSERT_EQ(rt::open("t_list"), 1);
    auto* opener = static_cast<List*>(rt::findOpenWindow("t_list"));
    ASSERT_TRUE(opener);
    QApplication::setActiveWindow(opener);
    ASSERT_TRUE(QTest::qWaitForWindowActive(opener));
    bool openerWasActive = false, backToDialog = false;
    rt::setOpenHook([&](rt::Window* w) {
        if (w->className() != "t_dialog")
            return;
        QTimer::singleShot(0, w, [&, w] {
            EXPECT_TRUE(QTest::qWaitForWindowActive(w));
            opener->windowHandle()->requestActivate();
            openerWasActive = QTest::qWaitFor([&] { return QGuiApplication::focusWindow() == opener->windowHandle(); }, 500);
            backToDialog = QTest::qWaitFor([&] { return QGuiApplication::focusWindow() == w->windowHandle(); },
                                           testsupport::kReady);
            static_cast<Dialog*>(w)->closeWithReturn("done");
        });
    });
    ASSERT_EQ(rt::open("t_dialog"), 1);
    rt::setOpenHook({});
    EXPECT_TRUE(backToDialog) << "opener activated: " << openerWasActive;
    opener->closeWindow();
    spin(20);
}

TEST(Windows, DesignSizeIsTheOuterSizeAndOnlyAResizableBorderLetsItChange)
{
    rt::setQuitOnLastWindow(false);
    const QSize frame = rt::windowFrame();
    // A fixed window offers neither a minimise nor a maximise box; a main window that names its own
    // buttons keeps its minimise box.
    const Qt::WindowFlags own = Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                                Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint;
    struct Case {
        const char* name;
        rt::WindowKind kind;
        bool resizable;
        Qt::WindowFlags flags;
        bool minimise;
    } cases[] = {{"t_fixed", rt::WindowKind::Response, false, {}, false},
                 {"t_sizable", rt::WindowKind::Response, true, {}, false},
                 {"t_bare", rt::WindowKind::Response, false, Qt::Dialog | Qt::FramelessWindowHint, false},
                 {"t_fixed_main", rt::WindowKind::Main, false, {}, false},
                 {"t_sizable_main", rt::WindowKind::Main, true, {}, true},
                 {"t_own_main", rt::WindowKind::Main, false, own, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const bool frameless = c.flags & Qt::FramelessWindowHint;
        rt::Window w(c.name, c.kind);
        if (c.flags)
            w.setWindowFlags(c.flags);
        w.setUnitsSize(1216, 780);
        w.setResizable(c.resizable);
        w.setResizable(c.resizable);  // applied again, as an opening does
        const QSize design(rt::ux(1216), rt::uy(780));
        EXPECT_EQ(w.size(), frameless ? design : design - frame);
        EXPECT_EQ(w.minimumSize() == w.maximumSize(), !c.resizable);
        EXPECT_EQ(bool(w.windowFlags() & Qt::WindowMaximizeButtonHint), c.resizable && !c.flags);
        EXPECT_EQ(bool(w.windowFlags() & Qt::WindowMinimizeButtonHint), c.minimise);
        if (!frameless) {
            EXPECT_TRUE(w.windowFlags() & Qt::WindowCloseButtonHint);
        }
    }
    // A window that changes its flags after its size still opens at its design size.
    static rt::WindowRegistrar late("t_late", [] {
        auto* w = new rt::Window("t_late", rt::WindowKind::Popup);
        w->setUnitsSize(1600, 1000);
        w->centre();
        w->setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
        return w;
    });
    rt::Window* w = nullptr;
    ASSERT_EQ(rt::open("t_late", &w), 1);
    EXPECT_EQ(w->size(), QSize(rt::ux(1600), rt::uy(1000)));
    w->closeWindow();
    spin(20);
}

TEST(Windows, ASecondOpenBringsTheOpenWindowForward)
{
    rt::setQuitOnLastWindow(false);
    rt::openLog().clear();
    static rt::WindowRegistrar l("t_list", [] { return new List; });
    List::made = 0;
    rt::Window* first = nullptr;
    rt::Window* second = nullptr;
    ASSERT_EQ(rt::open("t_list", &first), 1);
    first->showMinimized();
    ASSERT_EQ(rt::open("T_LIST", &second), 1);
    EXPECT_EQ(second, first);
    EXPECT_EQ(List::made, 1);
    EXPECT_FALSE(first->isMinimized());
    EXPECT_EQ(rt::openWindows().size(), 1);
    first->closeWindow();
    ASSERT_EQ(rt::open("t_list", &second), 1);  // closed: a new one
    EXPECT_EQ(List::made, 2);
    second->closeWindow();
    spin(20);
}

// A popup opened over a response window closes with it; a main window opened there lives on by itself.
TEST(Windows, WindowsOpenedOverAResponseWindowWhenItCloses)
{
    rt::setQuitOnLastWindow(false);
    registerProbe("t_over_popup", rt::WindowKind::Popup, [](Probe*) {});
    registerProbe("t_over_main", rt::WindowKind::Main, [](Probe*) {});
    registerProbe("t_base", rt::WindowKind::Response, [](Probe*) {});
    registerProbe("t_outside", rt::WindowKind::Main, [](Probe*) {});
    registerProbe("t_given", rt::WindowKind::Popup, [](Probe*) {});
    rt::Window* outside = nullptr;
    ASSERT_EQ(rt::open("t_outside", &outside), 1);
    QPointer<rt::Window> popup, frame;
    rt::setOpenHook([&](rt::Window* w) {
        if (w->className() != "t_base")
            return;
        rt::Window* p = nullptr;
        rt::Window* f = nullptr;
        rt::Window* g = nullptr;
        // Opened for a window the response window blocks: it goes under the response window instead.
        rt::open("t_over_popup", &p, outside);
        rt::open("t_over_main", &f);
        rt::open("t_given", &g, f);
        popup = p;
        frame = f;
        EXPECT_EQ(p->owner(), w);
        EXPECT_EQ(f->owner(), w);
        EXPECT_EQ(g->owner(), f);
        EXPECT_EQ(f->windowModality(), Qt::WindowModal);
        w->closeWindow();
    });
    ASSERT_EQ(rt::open("t_base"), 1);
    rt::setOpenHook({});
    spin(20);
    EXPECT_EQ(rt::findOpenWindow("t_over_popup"), nullptr);
    ASSERT_TRUE(frame);
    EXPECT_EQ(rt::findOpenWindow("t_over_main"), frame.data());
    EXPECT_TRUE(frame->isVisible());
    EXPECT_EQ(frame->parentWidget(), nullptr);
    EXPECT_EQ(frame->windowModality(), Qt::NonModal);
    EXPECT_EQ(frame->owner(), nullptr);
    EXPECT_NE(rt::findOpenWindow("t_given"), nullptr);  // it stays with its own owner
    frame->closeWindow();
    EXPECT_EQ(rt::findOpenWindow("t_given"), nullptr);
    outside->closeWindow();
    spin(20);
}

// ---- keys held only while they are really pressed -----------------------------------------------------

namespace {
// A hub that acts on ↓ and, like the counter windows, asks the key state whether Enter is held as well.
struct Hub : rt::Window {
    Hub() : rt::Window("t_keyhub", rt::WindowKind::Main)
    {
        setUnitsSize(1200, 800);
        button = new QPushButton("确定", this);
        place(button, 100, 100, 400, 100);
        button->installEventFilter(this);
    }
    bool eventFilter(QObject* o, QEvent* e) override
    {
        if (o == button && e->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(e)->key() == Qt::Key_Down)
            enterHeldOnDown = rt::keyDown(Qt::Key_Return);
        return rt::Window::eventFilter(o, e);
    }
    QPushButton* button;
    int enterHeldOnDown = -1;
};
// A response window that closes itself on the press of Enter.
struct EnterCloses : rt::Window {
    EnterCloses() : rt::Window("t_entercloses", rt::WindowKind::Response) { setUnitsSize(800, 600); }
    void keyPressEvent(QKeyEvent* e) override
    {
        if (e->key() == Qt::Key_Return)
            closeWindow();
    }
};
}  // namespace

// Enter that closes a box or a window loses its release (the window is gone when the key comes up); the next
// key on the window below must not find Enter held.
TEST(Windows, EnterThatClosesABoxIsNotHeldOnTheNextKey)
{
    rt::setQuitOnLastWindow(false);
    static rt::WindowRegistrar h("t_keyhub", [] { return new Hub; });
    static rt::WindowRegistrar c("t_entercloses", [] { return new EnterCloses; });
    struct Case {
        const char* name;
        std::function<void()> closeWithEnter;
    } cases[] = {
        {"message box",
         [] {
             rt::msgbox_script::enable(false);
             QTimer::singleShot(50, [] {
                 QWidget* box = QApplication::activeModalWidget();
                 ASSERT_TRUE(box);
                 QTest::keyPress(box->windowHandle(), Qt::Key_Return);  // the release never comes
             });
             rt::messagebox("提示 ", "数据库备份完毕 ");
             rt::msgbox_script::enable(true);
         }},
        {"response window",
         [] {
             rt::setOpenHook([](rt::Window* w) {
                 if (w->className() == "t_entercloses")
                     QTimer::singleShot(0, w, [w] { QTest::keyPress(w->windowHandle(), Qt::Key_Return); });
             });
             rt::open("t_entercloses");
             rt::setOpenHook({});
         }},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        rt::Window* w = nullptr;
        ASSERT_EQ(rt::open("t_keyhub", &w), 1);
        auto* hub = static_cast<Hub*>(w);
        QApplication::setActiveWindow(hub);
        hub->button->setFocus();
        k.closeWithEnter();
        spin(20);
        QTest::keyClick(hub->windowHandle(), Qt::Key_Down);
        EXPECT_EQ(hub->enterHeldOnDown, 0);
        hub->closeWindow();
        spin(20);
    }
}

// A white command button shows plainly that it has the keyboard focus: a dark mark inside its border.
TEST(Windows, ACommandButtonWithTheFocusShowsAMark)
{
    rt::setQuitOnLastWindow(false);
    rt::Window w("t_focusmark", rt::WindowKind::Response);
    w.setUnitsSize(1600, 800);
    auto* first = new QPushButton("修改系统参数", &w);
    auto* second = new QPushButton("连锁机构设置", &w);
    for (QPushButton* b : {first, second}) {
        QPalette p = b->palette();
        p.setColor(QPalette::Button, Qt::white);
        b->setPalette(p);
    }
    w.place(first, 100, 100, 700, 130);
    w.place(second, 100, 400, 700, 130);
    w.show();
    QApplication::setActiveWindow(&w);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    first->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(first->hasFocus());
    // Darkness of the inner ring, left edge at mid-height and top edge at mid-width.
    auto ring = [](QPushButton* b) {
        const QImage img = b->grab().toImage();
        const int x = 2, y = img.height() / 2;
        return std::min(qGray(img.pixel(x, y)), qGray(img.pixel(img.width() / 2, x)));
    };
    EXPECT_LT(ring(first), 100);   // focused: dark
    EXPECT_GT(ring(second), 180);  // without the focus: the white face
    w.hide();
}

// Escape that no control takes leaves a window as its exit command does: the exit picture or a button
// captioned as an exit is pressed (its handler decides, and may ask), a window without one closes as by its
// close box, a disabled exit leaves the window open, and an open drop-down list takes the first Escape.
TEST(Windows, EscapeDoesWhatTheExitCommandDoes)
{
    rt::setQuitOnLastWindow(false);
    enum Exit { Picture, CancelButton, None, DisabledPicture, RefusingClose, OpenList };
    struct Case {
        const char* name;
        Exit exit;
        int escapes;
        bool closed;
        int pressed;
    } cases[] = {{"exit picture", Picture, 1, true, 1},          {"取消(&C) button", CancelButton, 1, true, 1},
                 {"no exit command", None, 1, true, 0},          {"disabled exit picture", DisabledPicture, 1, false, 0},
                 {"close refused", RefusingClose, 1, false, 0}, {"open drop-down list", OpenList, 1, false, 0},
                 {"open drop-down list, twice", OpenList, 2, true, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto* w = new Counter("t_escape", rt::WindowKind::Main);
        w->setUnitsSize(1600, 800);
        auto* field = new QLineEdit(w);
        w->place(field, 100, 100, 700, 90);
        auto* list = new QComboBox(w);
        list->addItems({"甲", "乙"});
        w->place(list, 100, 250, 700, 90);
        w->place(new QPushButton("保存退出", w), 100, 400, 500, 100);
        int pressed = 0;
        if (c.exit == Picture || c.exit == DisabledPicture) {
            auto* p = new rt::PictureButton("image\\lt_exit.gif", w);
            w->place(p, 700, 400, 300, 100);
            p->setEnabled(c.exit == Picture);
            QObject::connect(p, &rt::PictureButton::clicked, w, [&pressed, w] {
                ++pressed;
                w->closeWindow();
            });
        } else if (c.exit == CancelButton) {
            auto* b = new QPushButton("取消(&C)", w);
            w->place(b, 700, 400, 300, 100);
            QObject::connect(b, &QPushButton::clicked, w, [&pressed, w] {
                ++pressed;
                w->closeWindow();
            });
        }
        w->refuse = c.exit == RefusingClose;
        const QPointer<Counter> alive(w);
        w->show();
        QApplication::setActiveWindow(w);
        ASSERT_TRUE(QTest::qWaitForWindowActive(w));
        if (c.exit == OpenList) {
            list->setFocus();
            list->showPopup();
            QTest::qWait(50);
            ASSERT_TRUE(QApplication::activePopupWidget());
        } else {
            field->setFocus();
        }
        for (int i = 0; i < c.escapes; ++i) {
            // The window system gives the keys to the open list, which holds the keyboard.
            QWidget* popup = QApplication::activePopupWidget();
            QTest::keyClick((popup ? popup : w)->windowHandle(), Qt::Key_Escape);
            QTest::qWait(20);
        }
        EXPECT_EQ(!alive || alive->isClosed(), c.closed);
        EXPECT_EQ(pressed, c.pressed);
        if (alive && !w->isClosed()) {
            w->refuse = false;
            w->closeWindow();
        }
        spin(20);
    }
}
