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
