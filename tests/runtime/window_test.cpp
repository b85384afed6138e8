#include "runtime/window.h"

#include <QApplication>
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
    spin(50);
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
