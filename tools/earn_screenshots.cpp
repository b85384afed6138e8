// Screenshots of the points-earning window on a demo working folder (made by mkdemo), as the screen shows
// them, with the way there: the main window's add-points launcher, the swipe prompt reading a card from
// the simulated reader's slot file, and the window with the card; then typed entry, the posting's boxes
// and a refusal. Run it under an X server:
//   xvfb-run -a -s "-screen 0 1024x768x24" build/bin/earn_screenshots <demo-folder> <out-dir>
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
#include "tools/shots.h"
#include "transactions/w_addvalue.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMessageBox>
#include <QScreen>
#include <QTimer>
#include <cstdio>

using shots::boxes;
using shots::settle;
using shots::shoot;

namespace {

void typeInto(QLineEdit* e, const QString& text, const std::function<void()>& modified)
{
    e->setFocus();
    e->setText(text);
    modified();
}
}  // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    rt::installRuntime(app);
    if (argc < 3) {
        std::fprintf(stderr, "usage: earn_screenshots <demo-folder> <out-dir>\n");
        return 2;
    }
    const QString folder = QDir(QString::fromLocal8Bit(argv[1])).absolutePath();
    shots::out = QDir(QString::fromLocal8Bit(argv[2])).absolutePath();
    QDir().mkpath(shots::out);
    QDir::setCurrent(folder);
    qputenv("LOYALTY_PRINT_DIR", (shots::out + "/print").toUtf8());
    rt::setQuitOnLastWindow(false);
    rt::msgbox_script::enable(true);
    kestova::app_create();
    kestova::current_dir = folder;
    kestova::ini_file = QDir(folder).filePath("vash.ini");
    if (kestova::connect_dbs() != 1) {
        std::fprintf(stderr, "cannot connect: %s\n", qPrintable(kestova::sqlca().sqlErrText));
        return 1;
    }
    // A member whose birthday is today, with stored value.
    rt::Transaction& t = kestova::sqlca();
    const QString birthday = QDate(1985, QDate::currentDate().month(), QDate::currentDate().day()).toString("yyyy-MM-dd 00:00:00");
    t.execute("DELETE FROM sell_user WHERE id = '000101'");
    t.execute("INSERT INTO sell_user (id, name, xb, nl, zz, dw, gddh, shouji, shengri, qtxx, jfcs, scye, ye, scfsrq, "
              "valid, bz, zjlx, zjhm, srlx, changshengri, khjg, khrq, StoredValue, StoredValue_nums, StoredValueAll) VALUES "
              "('000101', '陈小梅', '女', 38, '青禾市人民路128号3单元', '青禾百货有限公司', '0571-8888666', '13800138000', ?, "
              "'', 12, 2600, 1500, '2011-12-31 18:22:05', '2030-12-31 00:00:00', '0', '身份证', '330102198503070021', "
              "'农历', ?, 1, '2010-05-04 09:00:00', 80, 3, 80)",
              {birthday, birthday});
    if (t.selectValue("SELECT count(*) FROM autopoints").toInt() == 0)
        t.execute("INSERT INTO autopoints (id, class, org, chang, weishu) VALUES (1, '1', 10, 1, '1')");
    t.commit();
    rt::SetProfileString(kestova::ini_file, "SHOW", "AutoPointsID", "1");
    rt::SetProfileString(kestova::ini_file, "PRINT", "PRINT_FLAG", "1");

    kestova::g_oprid = QString::fromUtf8(kestova::kAdminOperId);
    kestova::g_name = QString::fromUtf8(kestova::kAdminOperName);
    kestova::g_lev = "9";
    kestova::g_unit = 1;
    rt::Window* mainWin = nullptr;
    if (rt::open("main", &mainWin) != 1 || !mainWin) {
        std::fprintf(stderr, "cannot open the main window\n");
        return 1;
    }
    shoot("main");

    // The way from the main window: add-points launcher, swipe prompt, a card in the slot file.
    const QString track = kestova::creat_cardno("000101");
    QFile slot(folder + "/cardreader/COM1.txt");
    if (!slot.open(QIODevice::WriteOnly | QIODevice::Truncate) || slot.write((track + "\n").toLatin1()) <= 0)
        return 1;
    slot.close();
    rt::setOpenHook([](rt::Window* w) {
        if (w->className() == "w_readcard") {
            shoot("earn-0-swipe", 300);
        } else if (w->className() == "w_addvalue") {
            auto* a = static_cast<kestova::w_addvalue*>(w);
            shoot("earn-1-swiped");
            typeInto(a->sle_10, "268", [a] { a->sle_10_modified(); });
            a->cbx_3->setChecked(true);
            a->cbx_3_clicked();
            typeInto(a->sle_insv, "30", [a] { a->sle_10_modified(); });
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
        boxes("earn-5-unknown", [a] { typeInto(a->sle_1, "999", [a] { a->sle_1_modified(); }); });
        typeInto(a->sle_13, "13800138000", [a] { a->search_modified(kestova::SearchBy::Mobile); });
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
    kestova::sqlca_second.reset();
    kestova::sqlca_master.reset();
    kestova::app_destroy();
    return shots::ok ? 0 : 1;
}
