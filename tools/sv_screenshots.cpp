// The stored-value area of the screenshot program: the stored-value windows and their message boxes with a
// demo member who has stored value, reached from the main window's launcher as a clerk reaches them.
#include "start/application.h"
#include "app/dbhelpers.h"
#include "app/globals.h"
#include "app/schema.h"
#include "app/card.h"
#include "mainwin/w_main.h"
#include "runtime/clock.h"
#include "runtime/msgbox.h"
#include "runtime/profile.h"
#include "runtime/runtime.h"
#include "runtime/window.h"
#include "transactions/w_addstorevalue.h"
#include "transactions/w_reprintsv.h"
#include "tools/shot_areas.h"
#include "tools/shots.h"

#include <QElapsedTimer>
#include <QMenu>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <cstdio>

namespace {
// The demo's member with stored value from a top-up.
constexpr const char* kCard = "000003";
}  // namespace

void shots::svArea(const QString& folder)
{
    rt::Transaction& t = kestova::sqlca();
    rt::SetProfileString(kestova::ini_file, "PRINT", "PRINT_FLAG", "1");
    rt::SetProfileString(kestova::ini_file, "SHOW", "StoreValues", "200");
    kestova::g_hkbz = "1";

    rt::Window* mainWindow = nullptr;
    if (rt::open("main", &mainWindow) != 1 || !mainWindow) {
        std::fprintf(stderr, "cannot open the main window\n");
        ok = false;
        return;
    }
    settle(500);
    int round = 0;
    // One hook for both windows: a hook that replaced itself while it runs would free its own captures.
    rt::setOpenHook([&](rt::Window* win) {
        if (win->className() == "w_reprintsv") {
            auto* rp = static_cast<kestova::w_reprintsv*>(win);
            shoot("reprintsv");
            rp->sle_1->setText("abc");
            boxes("reprintsv-unknown", [&] { rp->p_2_clicked(); });
            QVariantList last;
            t.selectInto("select max(lsh) from lsz where tsncode = 10", {}, last);
            t.commit();
            rp->sle_1->setText(last.value(0).toString());
            boxes("reprintsv-print", [&] { rp->p_2_clicked(); });
            rp->closeWindow();
            return;
        }
        if (win->className() != "w_addstorevalue")
            return;
        auto* w = static_cast<kestova::w_addstorevalue*>(win);
        // Run once the window waits in its own loop: should a posting close it, the loop ends and the
        // window goes without this step still holding it.
        QTimer::singleShot(0, w, [&, w, first = round++ == 0] {
            if (first) {
                // Swipe mode: the window opens the swipe prompt over itself and takes the card it reads.
                shoot("addstorevalue-swipe", 600);
                QElapsedTimer waited;
                waited.start();
                while (w->awaitingSwipe() && waited.elapsed() < 20000)
                    settle(100);
                shoot("addstorevalue-member");
                boxes("addstorevalue-unknown", [&] { typeInto(w->sle_1, "999"); });
                typeInto(w->sle_1, QString(kCard).right(1));
                boxes("addstorevalue-post", [&] { w->p_2_clicked(); });
            } else {
                shoot("addstorevalue-typed");
                // The menu a right click on a field opens.
                QMenu* menu = w->sle_1->createStandardContextMenu();
                menu->popup(w->sle_1->mapToGlobal(QPoint(10, w->sle_1->height())));
                shoot("addstorevalue-field-menu");
                delete menu;
                typeInto(w->sle_1, QString(kCard).right(1));
                // The preset amounts, open over the window.
                w->ddlb_storevalue->showPopup();
                shoot("addstorevalue-amounts");
                w->ddlb_storevalue->hidePopup();
                QTest::mouseClick(w->cbx_storevalue, Qt::LeftButton, {}, QPoint(5, w->cbx_storevalue->height() / 2));
                w->sle_10->setText("-500");
                shoot("addstorevalue-reversal");
                // The window may be gone once the posting's boxes are answered.
                QPointer<kestova::w_addstorevalue> open(w);
                boxes("addstorevalue-reversal", [&] { w->p_2_clicked(); });
                if (open)
                    open->cb_1->click();
                if (open)
                    open->closeWindow();
            }
        });
    });
    // The card in the simulated reader's slot of the configured port.
    if (!putCard(folder, kCard)) {
        std::fprintf(stderr, "cannot put the card into the reader\n");
        ok = false;
    }
    kestova::g_hkbz = "0";
    static_cast<kestova::w_main*>(mainWindow)->p_11_clicked();
    kestova::g_hkbz = "1";
    static_cast<kestova::w_main*>(mainWindow)->p_11_clicked();
    rt::setOpenHook({});
    for (const auto& r : rt::msgbox_script::log())
        std::printf("box %s|%s\n", r.title.c_str(), r.text.c_str());

    rt::Window* menu = nullptr;
    rt::open("w_chuzhi", &menu);
    shoot("chuzhi");
    if (menu)
        menu->closeWindow();
    for (rt::Window* w : rt::openWindows())
        w->closeWindow();
    settle(200);
}
