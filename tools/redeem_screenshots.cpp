// The redemption area of the screenshot program: the points-redemption window and its boxes with the demo's
// first card (000001) and gifts, reached from the main window's launcher and by typed entry, and the older
// posting form with typed lines.
#include "start/application.h"
#include "app/dbhelpers.h"
#include "app/globals.h"
#include "app/schema.h"
#include "app/card.h"
#include "mainwin/w_main.h"
#include "runtime/profile.h"
#include "runtime/msgbox.h"
#include "runtime/runtime.h"
#include "runtime/window.h"
#include "transactions/w_post.h"
#include "transactions/w_usepoint.h"
#include "tools/shot_areas.h"
#include "tools/shots.h"

#include <QApplication>
#include <QPointer>
#include <QTest>
#include <cstdio>

void shots::redeemArea(const QString& folder)
{
    // The way from the main window: use-points launcher, swipe prompt, a card in the slot file, and a
    // gift redeemed with the receipt printed.
    rt::SetProfileString(kestova::ini_file, "PRINT", "PRINT_FLAG", "1");
    rt::Window* mainWin = nullptr;
    if (rt::open("main", &mainWin) != 1 || !mainWin || !putCard(folder, "000001")) {
        std::fprintf(stderr, "cannot open the main window or put the card into the reader\n");
        ok = false;
        return;
    }
    rt::setOpenHook([](rt::Window* w) {
        if (w->className() == "w_readcard") {
            shoot("usepoint-0-swipe", 300);
        } else if (w->className() == "w_usepoint") {
            auto* u = static_cast<kestova::w_usepoint*>(w);
            shoot("usepoint-1-swiped");
            boxes("usepoint-2-posting", [u] { u->p_2_clicked(); });
        }
    });
    static_cast<kestova::w_main*>(mainWin)->p_2_clicked();
    settle(3000);
    shoot("usepoint-3-main-after");
    rt::SetProfileString(kestova::ini_file, "PRINT", "PRINT_FLAG", "0");

    kestova::g_hkbz = "1";

    rt::setOpenHook([](rt::Window* win) {
        auto* w = static_cast<kestova::w_usepoint*>(win);
        shoot("usepoint-typed");
        w->sle_1->setText("1");
        w->sle_1_modified();
        shoot("usepoint-member");
        // The gift list, open over the window.
        w->ddlb_1->showPopup();
        shoot("usepoint-gifts");
        w->ddlb_1->hidePopup();
        // Too many points, then a gift redeemed: the confirmation.
        w->sle_10->setText("2000");
        boxes("usepoint-above", [w] { w->p_2_clicked(); });
        w->ddlb_1->setCurrentIndex(1);
        w->ddlb_1_modified();
        QPointer<kestova::w_usepoint> g(w);
        boxes("usepoint-confirm", [w] { w->p_2_clicked(); });
        if (g)
            g->closeWindow();
    });
    rt::open("w_usepoint");
    rt::setOpenHook([](rt::Window* win) {
        auto* w = static_cast<kestova::w_post*>(win);
        // As the clerk types: the card number and Enter, then price and quantity of a line, each cell
        // ended by Enter, and the price of the next line.
        QApplication::setActiveWindow(w);
        QTest::keyClicks(w->sle_1, "000001");
        QTest::keyClick(w->sle_1, Qt::Key_Return);
        // Each cell is typed into once its editor has the focus: the card is read and the next cell
        // opened by the window's own queued steps, which take their time on a busy machine.
        QPointer<QLineEdit> previous;  // a new editor for each cell; the old one may be deleted
        for (const QString text : {"12.5", "2", "-5"}) {
            QLineEdit* cell = nullptr;
            const bool open = waitFor([&] {
                cell = qobject_cast<QLineEdit*>(QApplication::focusWidget());
                return cell && cell != previous && cell->parentWidget() == w->dw_1->viewport();
            });
            if (!open) {
                std::fprintf(stderr, "post-lines: no cell editor open\n");
                ok = false;
                break;
            }
            previous = cell;
            cell->selectAll();
            QTest::keyClicks(cell, text);
            if (text != "-5")
                QTest::keyClick(cell, Qt::Key_Return);
        }
        settle(100);
        shoot("post-lines");
        w->closeWindow();
    });
    rt::open("w_post");
    rt::setOpenHook({});
    settle(100);
}
