// Screenshots of the card windows and their message boxes on a demo working folder (made by mkdemo), as the
// screen shows them: run it under an X server, e.g.
//   xvfb-run -a -s "-screen 0 1024x768x24" build/bin/card_screenshots <demo-folder> <out-dir>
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
#include "tools/shots.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QScreen>
#include <QTimer>
#include <cstdio>

using shots::boxes;
using shots::settle;
using shots::shoot;

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    rt::installRuntime(app);
    if (argc < 3) {
        std::fprintf(stderr, "usage: card_screenshots <demo-folder> <out-dir>\n");
        return 2;
    }
    const QString folder = QDir(QString::fromLocal8Bit(argv[1])).absolutePath();
    shots::out = QDir(QString::fromLocal8Bit(argv[2])).absolutePath();
    QDir().mkpath(shots::out);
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
    rt::Transaction& t = kestova::sqlca();
    t.execute("DELETE FROM sell_user WHERE id = '000101'");
    t.execute("INSERT INTO sell_user (id, name, xb, nl, zz, dw, gddh, shouji, shengri, qtxx, jfcs, scye, ye, scfsrq, "
              "valid, bz, zjlx, zjhm, srlx, changshengri, khjg, StoredValue, StoredValueAll) VALUES ('000101', "
              "'陈小梅', '女', 38, '青禾市人民路128号3单元', '青禾百货有限公司', '0571-8888666', '13800138000', "
              "'1985-03-07 00:00:00', '喜欢服装类活动，请优先通知。', 12, 2600, 1500, '2011-12-31 18:22:05', "
              "'2026-12-31 00:00:00', '0', '身份证', '330102198503070021', '农历', '2026-03-25 00:00:00', 1, 0, 0)");
    t.commit();
    kestova::g_cardlen = 6;
    kestova::g_lev = "9";
    auto fake = std::make_shared<rt::devices::FakeCardReader>();
    rt::devices::setCardReader(fake);

    // The swipe prompt, at two moments of its animation (closed before its tick reads).
    rt::Window* w = nullptr;
    rt::open("w_readcard", &w);
    shoot("readcard-a", 300);
    shoot("readcard-b", 450);
    w->timer(0);
    w->closeWindow();

    rt::setOpenHook([](rt::Window* win) {
        const QString n = win->className();
        win->timer(0);
        if (n == "w_rwrite") {
            auto* r = static_cast<kestova::w_rwrite*>(win);
            r->sle_1->setText("101");
            r->sle_1->setModified(true);
            r->sle_1_modified();
            shoot(n + "-" + r->g_stringparm);
        } else {
            shoot(n);
        }
        win->closeWindow();
    });
    rt::openWithParm("w_writecard", QString("000101"));
    kestova::vg_cardno = "000101";
    rt::open("w_testcard");
    rt::openWithParm("w_rwrite", QString("updcard"));
    rt::openWithParm("w_rwrite", QString("rwrite"));
    rt::open("w_sethkq");
    rt::open("w_setzkcs");
    rt::setOpenHook({});

    boxes("box-length", [] { kestova::check_card("bad"); });
    boxes("box-foreign", [] { kestova::check_card(";765432100100000101=25127654321001" "57?"); });
    boxes("box-missing", [] { kestova::open_card_window("w_addvalue"); });
    boxes("box-validity", [] {
        rt::Window* win = nullptr;
        rt::setOpenHook([](rt::Window* r) {
            auto* rw = static_cast<kestova::w_rwrite*>(r);
            rw->timer(0);
            rw->sle_1->setText("101");
            rw->sle_1_modified();
            rw->sle_10->setText("2013-13-01");
            rw->ok(false);
            rw->closeWindow();
        });
        rt::openWithParm("w_rwrite", QString("updcard"), &win);
        rt::setOpenHook({});
    });
    settle(100);
    kestova::sqlca_second.reset();
    kestova::sqlca_master.reset();
    kestova::app_destroy();
    return shots::ok ? 0 : 1;
}
