// Screenshots of the points-redemption windows and their message boxes on a demo working folder (made by
// mkdemo), as the screen shows them: run it under an X server, e.g.
//   xvfb-run -a -s "-screen 0 1024x768x24" build/bin/redeem_screenshots <demo-folder> <out-dir>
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

#include "tools/shots.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QTest>
#include <cstdio>

using namespace shots;

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    rt::installRuntime(app);
    if (argc < 3) {
        std::fprintf(stderr, "usage: redeem_screenshots <demo-folder> <out-dir>\n");
        return 2;
    }
    const QString folder = QDir(QString::fromLocal8Bit(argv[1])).absolutePath();
    out = QDir(QString::fromLocal8Bit(argv[2])).absolutePath();
    QDir().mkpath(out);
    QDir::setCurrent(folder);
    rt::setQuitOnLastWindow(false);
    rt::msgbox_script::enable(true);
    kestova::app_create();
    kestova::current_dir = folder;
    kestova::ini_file = QDir(folder).filePath("vash.ini");
    if (kestova::connect_dbs() != 1) {
        std::fprintf(stderr, "cannot connect: %s\n", qPrintable(kestova::sqlca().sqlErrText));
        return 1;
    }
    // The operator works at the head office, the unit the demo shop's gifts and points belong to.
    kestova::g_unit = 1;
    rt::Transaction& t = kestova::sqlca();
    t.execute("DELETE FROM sell_user WHERE id = '000101'");
    t.execute("INSERT INTO sell_user (id, name, xb, nl, zz, dw, gddh, shouji, shengri, qtxx, jfcs, scye, ye, scfsrq, "
              "valid, bz, zjlx, zjhm, srlx, changshengri, khjg, khrq, StoredValue, StoredValue_nums, StoredValueAll) "
              "VALUES ('000101', '陈小梅', '女', 38, '青禾市人民路128号3单元', '青禾百货有限公司', '0571-8888666', "
              "'13800138000', '1985-03-07 00:00:00', '', 12, 2600, 1500, '2011-12-31 18:22:05', "
              "'2026-12-31 00:00:00', '0', '身份证', '330102198503070021', '农历', '2026-03-25 00:00:00', 1, "
              "'2010-05-04 00:00:00', 300, 2, 300)");
    t.execute("DELETE FROM jfdhsp WHERE id BETWEEN 901 AND 903");
    t.execute("INSERT INTO jfdhsp (id, jfdhsp, points, limter, used, unitid) VALUES (901, '电饭煲', 1200, 5, 0, ?)",
              {kestova::g_unit});
    t.execute("INSERT INTO jfdhsp (id, jfdhsp, points, limter, used, unitid) VALUES (902, '雨伞', 300, 10, 2, 999)");
    t.execute("INSERT INTO jfdhsp (id, jfdhsp, points, limter, used, unitid) VALUES (903, '电饭煲退回', -1200, 5, 1, ?)",
              {kestova::g_unit});
    t.commit();
    kestova::g_cardlen = 6;
    kestova::g_name = "管理员";
    kestova::g_oprid = kestova::kAdminOperId;
    kestova::g_lev = "9";

    // The way from the main window: use-points launcher, swipe prompt, a card in the slot file, and a
    // gift redeemed with the receipt printed.
    rt::SetProfileString(kestova::ini_file, "PRINT", "PRINT_FLAG", "1");
    rt::Window* mainWin = nullptr;
    if (rt::open("main", &mainWin) != 1 || !mainWin) {
        std::fprintf(stderr, "cannot open the main window\n");
        return 1;
    }
    QFile slot(folder + "/cardreader/COM1.txt");
    if (!slot.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        slot.write((kestova::creat_cardno("000101") + "\n").toLatin1()) <= 0)
        return 1;
    slot.close();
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
        w->sle_1->setText("101");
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
        QTest::keyClicks(w->sle_1, "000101");
        QTest::keyClick(w->sle_1, Qt::Key_Return);
        settle(100);
        for (const QString text : {"12.5", "2", "-5"}) {
            auto* cell = qobject_cast<QLineEdit*>(QApplication::focusWidget());
            if (!cell || cell->parentWidget() != w->dw_1->viewport()) {
                std::fprintf(stderr, "post-lines: no cell editor open\n");
                ok = false;
                break;
            }
            cell->selectAll();
            QTest::keyClicks(cell, text);
            if (text != "-5")
                QTest::keyClick(cell, Qt::Key_Return);
            settle(100);
        }
        shoot("post-lines");
        w->closeWindow();
    });
    rt::open("w_post");
    rt::setOpenHook({});
    settle(100);
    kestova::sqlca_second.reset();
    kestova::sqlca_master.reset();
    kestova::app_destroy();
    return ok ? 0 : 1;
}
