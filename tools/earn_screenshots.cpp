// The earning area of the screenshot program: the points-earning window with the way there (the main
// window's add-points launcher, the swipe prompt reading the card of a demo member with stored value,
// 000003, from the simulated reader's slot file, and the window with the card, paid partly from the
// stored value); then typed entry, a search by mobile, the posting's boxes and a refusal.
#include "start/application.h"
#include "app/dbhelpers.h"
#include "app/globals.h"
#include "app/schema.h"
#include "app/card.h"
#include "mainwin/w_main.h"
#include "runtime/msgbox.h"
#include "runtime/profile.h"
#include "runtime/runtime.h"
#include "runtime/window.h"
#include "tools/shot_areas.h"
#include "tools/shots.h"
#include "transactions/w_addvalue.h"

#include <cstdio>
#include <functional>

namespace {

// Text typed into a field, then the window's reaction to the change.
void typeThen(QLineEdit* e, const QString& text, const std::function<void()>& modified)
{
    e->setFocus();
    e->setText(text);
    modified();
}
}  // namespace

void shots::earnArea(const QString& folder)
{
    rt::SetProfileString(kestova::ini_file, "SHOW", "AutoPointsID", "1");
    rt::SetProfileString(kestova::ini_file, "PRINT", "PRINT_FLAG", "1");

    rt::Window* mainWin = nullptr;
    if (rt::open("main", &mainWin) != 1 || !mainWin) {
        std::fprintf(stderr, "cannot open the main window\n");
        ok = false;
        return;
    }
    shoot("main");

    // The way from the main window: add-points launcher, swipe prompt, a card in the slot file.
    if (!putCard(folder, "000003")) {
        ok = false;
        return;
    }
    rt::setOpenHook([](rt::Window* w) {
        if (w->className() == "w_readcard") {
            shoot("earn-0-swipe", 300);
        } else if (w->className() == "w_addvalue") {
            auto* a = static_cast<kestova::w_addvalue*>(w);
            shoot("earn-1-swiped");
            typeThen(a->sle_10, "268", [a] { a->sle_10_modified(); });
            a->cbx_3->setChecked(true);
            a->cbx_3_clicked();
            typeThen(a->sle_insv, "30", [a] { a->sle_10_modified(); });
            shoot("earn-2-amount");
            boxes("earn-3-posting", [a] { a->p_2_clicked(); });
        }
    });
    static_cast<kestova::w_main*>(mainWin)->p_4_clicked();
    settle(3000);
    rt::setOpenHook({});

    // Typed entry, a search by mobile, and refusals.
    kestova::g_hkbz = "1";
    rt::setOpenHook([](rt::Window* w) {
        if (w->className() != "w_addvalue")
            return;
        auto* a = static_cast<kestova::w_addvalue*>(w);
        a->timer(0);
        shoot("earn-4-typed");
        boxes("earn-5-unknown", [a] { typeThen(a->sle_1, "999", [a] { a->sle_1_modified(); }); });
        typeThen(a->sle_13, "13800000003", [a] { a->search_modified(kestova::SearchBy::Mobile); });
        shoot("earn-6-found");
        // The goods list, open over the window.
        a->ddlb_2->showPopup();
        shoot("earn-8-goods");
        a->ddlb_2->hidePopup();
        boxes("earn-7-nonumber", [a] {
            a->sle_10->setText("12x");
            a->p_2_clicked();
        });
        a->closeWindow();
    });
    rt::open("w_addvalue");
    rt::setOpenHook({});
    mainWin->closeWindow();
    settle(100);
}
