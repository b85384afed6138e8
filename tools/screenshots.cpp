// The screenshot program: the windows of the system with their message boxes and popups on a demo working
// folder (made by mkdemo), as the screen shows them. Run it under an X server of the wanted size with a
// window manager (tools/screenshots.sh does):
//   screenshots <demo-folder> <out-dir> <area>
// with area one of main, card, earn, redeem, sv, member. The shop is the demo as mkdemo makes it, so that
// the pictures show what a new user finds; the postings an area makes are the ones it shows.
#include "start/application.h"
#include "app/dbhelpers.h"
#include "app/globals.h"
#include "app/schema.h"
#include "mainwin/report_windows.h"
#include "mainwin/w_main.h"
#include "operators/w_login.h"
#include "reports/w_query.h"
#include "runtime/msgbox.h"
#include "runtime/runtime.h"
#include "runtime/window.h"
#include "tools/shot_areas.h"
#include "tools/shots.h"

#include <QApplication>
#include <QDir>
#include <QTimer>
#include <cstdio>
#include <map>

void shots::mainArea(const QString&)
{
    if (rt::isWindowRegistered("w_login")) {
        rt::setOpenHook([&](rt::Window* w) {
            if (w->className() == "w_login") {
                shoot("login");
                // The unit list open, then the operator list of the first unit.
                if (auto* login = qobject_cast<kestova::w_login*>(w)) {
                    shootList(login->ddlb_1, "login-units");
                    login->ddlb_1->setCurrentIndex(login->ddlb_1->count() > 1 ? 1 : 0);
                    login->unit_selected();
                    shootList(login->ddlb_2, "login-operators");
                }
                w->closeWindow();
            } else {
                w->closeWindow();
            }
        });
        rt::open("w_login");
        rt::setOpenHook({});
        for (rt::Window* w : rt::openWindows())
            w->closeWindow();
        settle(200);
    } else {
        std::printf("no log-in window in this build: skipped\n");
    }

    rt::Window* w = nullptr;
    if (rt::open("main", &w) != 1 || !w) {
        std::fprintf(stderr, "cannot open the main window\n");
        ok = false;
        return;
    }
    shoot("main");
    if (auto* m = qobject_cast<kestova::w_main*>(w)) {
        shootList(m->ddlb_1, "main-periods");
        shootList(m->ddlb_2, "main-operators");
    }

    // Dialogs as they open over the main window: the operator menu alone and with its list over it, the
    // operator editor, the disabling and re-enabling of operators and the older operator form, the
    // password change, the database settings and the connection prompt, the yearly birthday rebuild, the
    // birthday list, the backup window with its schedule, the network backup and its transfer popup, and
    // the backup reminder on leaving. The connection prompt and the birthday rebuild do their work at the
    // first tick of their timer and close: their timer is stopped so that the picture shows them waiting.
    struct Dialog {
        const char* name;
        const char* parm;
        const char* over;  // a window opened while the dialog is up, or null
        bool hold;         // stop the dialog's timer before the picture
    } dialogs[] = {{"w_magopr", "", nullptr, false},     {"w_magopr", "", "w_viewczy", false},
                   {"w_prems", "oper_add", nullptr, false}, {"w_retireczy", "", nullptr, false},
                   {"w_reuseczy", "", nullptr, false},   {"w_addczy", "", nullptr, false},
                   {"w_chgpwd", "", nullptr, false},     {"w_setdbs", "", nullptr, false},
                   {"w_linkdbs", "", nullptr, true},     {"w_start", "", nullptr, true},
                   {"w_birthdaybook", "", nullptr, false}, {"w_backup", "", nullptr, false},
                   {"w_autobackup", "", nullptr, false}, {"w_ezftp", "", nullptr, false},
                   {"w_ftp", "", nullptr, false},        {"w_exit", "", nullptr, false}};
    for (const Dialog& d : dialogs) {
        if (!rt::isWindowRegistered(d.name))
            continue;
        rt::setOpenHook([&](rt::Window* dialog) {
            if (dialog->className() != QLatin1String(d.name))
                return;
            if (d.hold)
                dialog->timer(0);
            QTimer::singleShot(0, dialog, [&, dialog] {
                if (d.over)
                    rt::open(d.over);
                shoot(d.name + (d.over ? QString("-") + d.over : QString()));
                dialog->closeWindow();
            });
        });
        rt::openWithParm(d.name, QString::fromLatin1(d.parm));
        rt::setOpenHook({});
        settle(100);
    }

    // A refusal as a query clerk meets it: card management is for the other levels.
    if (auto* m = qobject_cast<kestova::w_main*>(w)) {
        kestova::g_lev = "1";
        boxes("refusal-box", [m] { m->p_5_clicked(); });
        kestova::g_lev = "9";
        settle(100);
    }

    // The query window, opened from its launcher picture, with the list of all cards.
    if (auto* m = qobject_cast<kestova::w_main*>(w); m && rt::isWindowRegistered("w_query")) {
        rt::setOpenHook([&](rt::Window* query) {
            if (query->className() != QLatin1String("w_query"))
                return;
            QTimer::singleShot(0, query, [&, query] {
                if (auto* q = qobject_cast<kestova::w_query*>(query)) {
                    q->rb_3->setChecked(true);
                    q->rb_3_clicked();
                }
                shoot("w_query");
                query->closeWindow();
            });
        });
        m->p_8_clicked();
        rt::setOpenHook({});
        settle(100);
    }

    // The statistics sheet, and the message boxes a user meets there: printing without a printer, and
    // the connection check that fails.
    if (auto* m = qobject_cast<kestova::w_main*>(w)) {
        m->phl_3_clicked();
        shoot("w_jytongji");
        if (auto* sheet = qobject_cast<kestova::w_jytongji*>(rt::findOpenWindow("w_jytongji"))) {
            boxes("print-box", [sheet] { sheet->dw_1_control->print(QStringLiteral("交易统计")); });
            sheet->closeWindow();
            kestova::sqlca().disconnect();
            boxes("connection-box", [] { kestova::check_dbs(); });
            kestova::connect_dbs();
        }
    }
    w->closeWindow();
    settle(100);
}

namespace {

// The counter's log-in as the administrator of the head shop, with the system parameters of the database.
bool logIn()
{
    kestova::g_oprid = QString::fromUtf8(kestova::kAdminOperId);
    kestova::g_name = QString::fromUtf8(kestova::kAdminOperName);
    kestova::g_lev = "9";
    kestova::g_unit = kestova::kDemoUnitId;
    QVariantList r;
    rt::Transaction& t = kestova::sqlca();
    if (t.selectInto("SELECT name, cardlen, jfbz, qzkyxqbz, jdbz FROM xtcs", {}, r) != 0) {
        std::fprintf(stderr, "cannot read the system parameters: %s\n", qPrintable(t.sqlErrText));
        return false;
    }
    kestova::xt_name = r.value(0).toString();
    kestova::g_cardlen = r.value(1).toInt();
    kestova::g_jfbz = r.value(2).toInt();
    kestova::g_qzkyxqbz = r.value(3).toInt();
    kestova::g_srtx = r.value(4).toString();
    return t.commit() == 0;
}

}  // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    rt::installRuntime(app);
    const std::map<QString, void (*)(const QString&)> areas{
        {"main", shots::mainArea}, {"card", shots::cardArea}, {"earn", shots::earnArea},
        {"redeem", shots::redeemArea}, {"sv", shots::svArea}, {"member", shots::memberArea}};
    const auto area = argc == 4 ? areas.find(QString::fromLocal8Bit(argv[3])) : areas.end();
    if (area == areas.end()) {
        std::fprintf(stderr, "usage: screenshots <demo-folder> <out-dir> main|card|earn|redeem|sv|member\n");
        return 2;
    }
    const QString folder = QDir(QString::fromLocal8Bit(argv[1])).absolutePath();
    shots::out = QDir(QString::fromLocal8Bit(argv[2])).absolutePath();
    if (!QDir().mkpath(shots::out)) {
        std::fprintf(stderr, "cannot make %s\n", qPrintable(shots::out));
        return 1;
    }
    QDir::setCurrent(folder);
    // Receipts and prints go beside the pictures, not into the demo folder.
    qputenv("LOYALTY_PRINT_DIR", QDir(shots::out).filePath("print").toUtf8());
    rt::setQuitOnLastWindow(false);
    // Boxes are answered by their default button and not shown, so that nothing waits for a person; the
    // areas show the boxes they take pictures of.
    rt::msgbox_script::enable(true);
    kestova::app_create();
    kestova::current_dir = folder;
    kestova::ini_file = QDir(folder).filePath("vash.ini");
    if (kestova::connect_dbs() != 1) {
        std::fprintf(stderr, "cannot connect: %s\n", qPrintable(kestova::sqlca().sqlErrText));
        return 1;
    }
    if (!logIn())
        return 1;
    area->second(folder);
    for (rt::Window* w : rt::openWindows())
        w->closeWindow();
    shots::settle(200);
    // The connections go before the run time's own statics do.
    kestova::sqlca_second.reset();
    kestova::sqlca_master.reset();
    kestova::app_destroy();
    return shots::ok ? 0 : 1;
}
