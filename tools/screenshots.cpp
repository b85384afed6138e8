// Takes screenshots of the log-in window, the main window and the dialogs it opens on a demo working
// folder (made by mkdemo), as the screen shows them: run it under an X server of the wanted size
// (tools/screenshots.sh does).
//   screenshots <demo-folder> <out-dir> <tag>
// The shop is the demo as mkdemo makes it, so that the pictures show what a new user finds.
#include "start/application.h"
#include "app/dbhelpers.h"
#include "app/globals.h"
#include "app/schema.h"
#include "mainwin/report_windows.h"
#include "mainwin/w_main.h"
#include "operators/w_login.h"
#include "reports/w_query.h"
#include "runtime/clock.h"
#include "runtime/msgbox.h"
#include "runtime/runtime.h"
#include "runtime/window.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QScreen>
#include <QTimer>
#include <cstdio>

namespace {
void settle(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

bool shoot(const QString& file)
{
    settle(600);
    QScreen* s = QGuiApplication::primaryScreen();
    const bool ok = s && s->grabWindow(0).save(file, "PNG");
    std::printf("%s %s\n", ok ? "wrote" : "could not write", qPrintable(file));
    return ok;
}

// Shoots a drop-down list with its items open.
bool shootList(QComboBox* list, const QString& file)
{
    list->showPopup();
    const bool done = shoot(file);
    list->hidePopup();
    return done;
}
}  // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    rt::installRuntime(app);
    if (argc < 4) {
        std::fprintf(stderr, "usage: screenshots <demo-folder> <out-dir> <tag>\n");
        return 2;
    }
    const QString folder = QDir(QString::fromLocal8Bit(argv[1])).absolutePath();
    const QString out = QDir(QString::fromLocal8Bit(argv[2])).absolutePath();
    const QString tag = QString::fromLocal8Bit(argv[3]);
    QDir().mkpath(out);
    QDir::setCurrent(folder);
    rt::setQuitOnLastWindow(false);
    // Boxes are answered by their default button and not shown, so that nothing waits for a person.
    rt::msgbox_script::enable(true);

    kestova::app_create();
    kestova::current_dir = folder;
    kestova::ini_file = QDir(folder).filePath("vash.ini");
    if (kestova::connect_dbs() != 1) {
        std::fprintf(stderr, "cannot connect: %s\n", qPrintable(kestova::sqlca().sqlErrText));
        return 1;
    }
    bool ok = true;

    if (rt::isWindowRegistered("w_login")) {
        rt::setOpenHook([&](rt::Window* w) {
            if (w->className() == "w_login") {
                ok = shoot(out + "/login-" + tag + ".png") && ok;
                // The unit list open, then the operator list of the first unit.
                if (auto* login = qobject_cast<kestova::w_login*>(w)) {
                    ok = shootList(login->ddlb_1, out + "/login-units-" + tag + ".png") && ok;
                    login->ddlb_1->setCurrentIndex(login->ddlb_1->count() > 1 ? 1 : 0);
                    login->unit_selected();
                    ok = shootList(login->ddlb_2, out + "/login-operators-" + tag + ".png") && ok;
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

    kestova::g_oprid = QString::fromUtf8(kestova::kAdminOperId);
    kestova::g_name = QString::fromUtf8(kestova::kAdminOperName);
    kestova::g_lev = "9";
    kestova::g_unit = 1;
    rt::Window* w = nullptr;
    if (rt::open("main", &w) != 1 || !w) {
        std::fprintf(stderr, "cannot open the main window\n");
        return 1;
    }
    ok = shoot(out + "/main-" + tag + ".png") && ok;
    if (auto* m = qobject_cast<kestova::w_main*>(w)) {
        ok = shootList(m->ddlb_1, out + "/main-periods-" + tag + ".png") && ok;
        ok = shootList(m->ddlb_2, out + "/main-operators-" + tag + ".png") && ok;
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
                ok = shoot(out + "/" + d.name + (d.over ? QString("-") + d.over : QString()) + "-" + tag + ".png") && ok;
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
        rt::msgbox_script::enable(false);
        QTimer::singleShot(800, [&] {
            ok = shoot(out + "/refusal-box-" + tag + ".png") && ok;
            if (QWidget* box = QApplication::activeModalWidget())
                box->close();
        });
        m->p_5_clicked();
        rt::msgbox_script::enable(true);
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
                ok = shoot(out + "/w_query-" + tag + ".png") && ok;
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
        ok = shoot(out + "/w_jytongji-" + tag + ".png") && ok;
        if (auto* sheet = qobject_cast<kestova::w_jytongji*>(rt::findOpenWindow("w_jytongji"))) {
            qputenv("LOYALTY_PRINT_DIR", QDir(folder).filePath("print").toUtf8());
            rt::msgbox_script::enable(false);
            auto shootBox = [&](const QString& file) {
                QTimer::singleShot(800, [&, file] {
                    ok = shoot(file) && ok;
                    if (QWidget* box = QApplication::activeModalWidget())
                        box->close();
                });
            };
            shootBox(out + "/print-box-" + tag + ".png");
            sheet->dw_1_control->print(QStringLiteral("交易统计"));
            sheet->closeWindow();
            kestova::sqlca().disconnect();
            shootBox(out + "/connection-box-" + tag + ".png");
            kestova::check_dbs();
            rt::msgbox_script::enable(true);
            kestova::connect_dbs();
        }
    }
    w->closeWindow();
    settle(100);
    // The connections go before the run time's own statics do.
    kestova::sqlca_second.reset();
    kestova::sqlca_master.reset();
    kestova::app_destroy();
    return ok ? 0 : 1;
}
