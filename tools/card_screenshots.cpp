// The card area of the screenshot program: the swipe prompt, card writing and testing, the reader settings
// and the boxes of card checks, with the demo's first member (000001).
#include "start/application.h"
#include "app/dbhelpers.h"
#include "app/globals.h"
#include "app/card.h"
#include "card/w_rwrite.h"
#include "runtime/devices/card_reader.h"
#include "runtime/msgbox.h"
#include "runtime/profile.h"
#include "runtime/runtime.h"
#include "runtime/window.h"
#include "tools/shot_areas.h"
#include "tools/shots.h"

#include <QPointer>
#include <memory>

void shots::cardArea(const QString&)
{
    auto fake = std::make_shared<rt::devices::FakeCardReader>();
    rt::devices::setCardReader(fake);

    // The swipe prompt, at two moments of its animation (closed before its tick reads).
    rt::Window* w = nullptr;
    rt::open("w_readcard", &w);
    const QPointer<rt::Window> prompt(w);
    shoot("readcard-a", 300);
    shoot("readcard-b", 450);
    // The prompt may have closed itself meanwhile.
    if (prompt) {
        prompt->timer(0);
        prompt->closeWindow();
    }

    rt::setOpenHook([](rt::Window* win) {
        const QString n = win->className();
        win->timer(0);
        if (n == "w_rwrite") {
            auto* r = static_cast<kestova::w_rwrite*>(win);
            r->sle_1->setText("1");
            r->sle_1->setModified(true);
            r->sle_1_modified();
            shoot(n + "-" + r->g_stringparm);
        } else {
            shoot(n);
        }
        win->closeWindow();
    });
    rt::openWithParm("w_writecard", QString("000001"));
    kestova::vg_cardno = "000001";
    rt::open("w_testcard");
    rt::openWithParm("w_rwrite", QString("updcard"));
    rt::openWithParm("w_rwrite", QString("rwrite"));
    rt::open("w_sethkq");
    rt::open("w_setzkcs");
    rt::setOpenHook({});

    boxes("box-length", [] { kestova::check_card("bad"); });
    boxes("box-foreign", [] { kestova::check_card(";765432100100000101=25127654321001" "57?"); });
    boxes("box-validity", [] {
        rt::Window* win = nullptr;
        rt::setOpenHook([](rt::Window* r) {
            auto* rw = static_cast<kestova::w_rwrite*>(r);
            rw->timer(0);
            rw->sle_1->setText("1");
            rw->sle_1_modified();
            rw->sle_10->setText("2013-13-01");
            rw->ok(false);
            rw->closeWindow();
        });
        rt::openWithParm("w_rwrite", QString("updcard"), &win);
        rt::setOpenHook({});
    });
    settle(100);
}
