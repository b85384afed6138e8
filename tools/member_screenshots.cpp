// The member area of the screenshot program: the member and card service windows and some of their message
// boxes with the demo's members (000001, whose birthday is the demo's day, and 000007, whose card has a
// validity), from the main window's launcher to the hub and back.
#include "start/application.h"
#include "app/dbhelpers.h"
#include "app/globals.h"
#include "mainwin/w_main.h"
#include "members/w_jfql.h"
#include "members/w_manage.h"
#include "members/w_transfer.h"
#include "members/w_updcard.h"
#include "members/w_updusermsg.h"
#include "members/w_usermsg.h"
#include "runtime/clock.h"
#include "runtime/msgbox.h"
#include "runtime/runtime.h"
#include "runtime/window.h"
#include "tools/shot_areas.h"
#include "tools/shots.h"

#include <cstdio>

// Drives the member windows through open hooks: a lambda is installed, a window is opened, and the
// hook fills its fields, takes the picture and usually closes it before the open call's caller
// goes on. There is one hook at a time, so a new setOpenHook replaces the last and an empty one
// ends the section. The box sections install their own hook inside the action given to boxes,
// which is why the outer hook is cleared first.
void shots::memberArea(const QString&)
{
    // Set before the first window opens and not restored; one run of the program does a single
    // area, so no other area sees it.
    kestova::g_hkbz = "1";

    // From the main window's launcher to the hub and back.
    {
        rt::Window* m = nullptr;
        rt::open("main", &m);
        shoot("main");
        rt::setOpenHook([](rt::Window* win) {
            if (win->className() != "w_manage")
                return;
            shoot("main-hub");
            static_cast<kestova::w_manage*>(win)->p_1->click();
        });
        if (m)
            static_cast<kestova::w_main*>(m)->p_5_clicked();
        rt::setOpenHook({});
        // The word is printed on both sides of the 1200 wait, so the output shows whether the main
        // window's tick changed it.
        std::printf("word after the hub: %s\n", qPrintable(rt::message().stringParm));
        shoot("main-after-hub", 1200);
        std::printf("word after the main window's tick: \"%s\"\n", qPrintable(rt::message().stringParm));
        if (m)
            m->closeWindow();
    }

    // One hook serves the whole run of windows below. The timer is stopped first so that no tick
    // changes or closes a window while it is filled and pictured.
    rt::setOpenHook([](rt::Window* win) {
        const QString n = win->className();
        win->timer(0);
        if (n == "w_updcard") {
            auto* w = static_cast<kestova::w_updcard*>(win);
            typeInto(w->sle_1, "1");
            // The window is opened four times under one class name; the mode in the picture's name
            // tells them apart.
            shoot(n + "-" + w->mode());
        } else if (n == "w_transfer") {
            auto* w = static_cast<kestova::w_transfer*>(win);
            typeInto(w->sle_1, "1");
            typeInto(w->sle_2, "9");  // a card the demo has not sold
            shoot(n);
        } else if (n == "w_updusermsg") {
            auto* w = static_cast<kestova::w_updusermsg*>(win);
            shoot(n);
            // A drop-down list open, to see it whole on the screen.
            w->sle_zjlx->showPopup();
            shoot(n + "-list", 300);
            w->sle_zjlx->hidePopup();
        } else if (n == "w_usermsg") {
            shoot(n + "-" + static_cast<kestova::w_usermsg*>(win)->sle_1->text());
        } else {
            shoot(n);
        }
        // The hook leaves this window open; it is looked up by name and closed after its rt::open
        // below.
        if (n != "w_validalarm")
            win->closeWindow();
    });
    rt::open("w_manage");
    rt::openWithParm("w_usermsg", QString("000001"));
    rt::openWithParm("w_usermsg", QString("000007"));
    rt::openWithParm("w_updusermsg", QString("000001"));
    for (const char* mode : {"card_dj", "card_gs", "card_xh", "card_jdg"})
        rt::openWithParm("w_updcard", QString(mode));
    rt::open("w_transfer");
    rt::open("w_jfql");
    rt::open("w_validalarm");
    if (rt::Window* list = rt::findOpenWindow("w_validalarm"))
        list->closeWindow();
    // The list over the hub, and the hub's boxes.
    rt::setOpenHook([](rt::Window* win) {
        // The clicks below open further windows while this hook is still set. Returning early
        // leaves them open over the hub for the picture, and they are closed by name afterwards.
        if (win->className() != "w_manage")
            return;
        auto* hub = static_cast<kestova::w_manage*>(win);
        hub->cb_5->click();
        shoot("w_manage-with-list");
        if (rt::Window* list = rt::findOpenWindow("w_validalarm"))
            list->closeWindow();
        hub->cb_2->click();
        shoot("w_manage-with-swipe-prompt", 400);
        if (rt::Window* prompt = rt::findOpenWindow("w_readcard")) {
            prompt->timer(0);
            prompt->closeWindow();
        }
        boxes("box-recycling", [hub] { hub->pb_1_clicked(); }, {2});
        hub->closeWindow();
    });
    rt::open("w_manage");
    rt::setOpenHook({});
    boxes("box-clearing", [] {
        rt::setOpenHook([](rt::Window* win) {
            // The cast is unchecked, so only w_jfql may open while this hook is set.
            auto* w = static_cast<kestova::w_jfql*>(win);
            w->rb_3->click();
            w->sle_5->setText("2012-03-10");
            w->clearPoints(kestova::ClearKind::Balance);
            // Clearing may already have closed the window, so it is closed here only if still
            // open.
            if (!w->isClosed())
                w->closeWindow();
        });
        rt::open("w_jfql");
        rt::setOpenHook({});
    }, {1});
    boxes("box-editor", [] {
        rt::setOpenHook([](rt::Window* win) {
            auto* w = static_cast<kestova::w_updusermsg*>(win);
            // Month 13 makes an impossible date, entered just before the save is clicked.
            w->sle_10->setText("2013-13-01");
            w->p_2_clicked();
            w->closeWindow();
        });
        rt::openWithParm("w_updusermsg", QString("000001"));
        rt::setOpenHook({});
    });
    boxes("box-updcard", [] {
        rt::setOpenHook([](rt::Window* win) {
            auto* w = static_cast<kestova::w_updcard*>(win);
            // A letter among the digits makes this an invalid number.
            typeInto(w->sle_1, "12a");
            if (!w->isClosed())
                w->closeWindow();
        });
        rt::openWithParm("w_updcard", QString("card_gs"));
        rt::setOpenHook({});
    });
    settle(100);
}
