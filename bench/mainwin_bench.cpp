// Opening the main window with 100,000 journal rows in the listed period, against the bare retrieval of
// the same rows (a cursor over the same statement, and the journal data view alone), in one run.
//   bench_mainwin_bench [rows]
#include "app/dbhelpers.h"
#include "app/globals.h"
#include "app/schema.h"
#include "mainwin/dashboard.h"
#include "mainwin/journal_list.h"
#include "mainwin/w_main.h"
#include "runtime/clock.h"
#include "runtime/msgbox.h"
#include "runtime/profile.h"
#include "runtime/runtime.h"
#include "runtime/window.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>

using namespace kestova;

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    rt::installRuntime(app);
    rt::msgbox_script::enable(true);
    rt::setQuitOnLastWindow(false);
    const int rows = argc > 1 ? std::atoi(argv[1]) : 100000;

    QTemporaryDir dir;
    const QString folder = dir.path();
    QDir::setCurrent(folder);
    const QString db = folder + "/points.db";
    {
        rt::Transaction made;
        made.database = db;
        if (made.createDatabase() != 0) {
            std::fprintf(stderr, "cannot make the database: %s\n", qPrintable(made.sqlErrText));
            return 1;
        }
    }
    create_system_objects();
    current_dir = folder;
    ini_file = folder + "/vash.ini";
    rt::SetProfileString(ini_file, "DATABASE Setup", "DATASOURCE", set_dbpwd("").trimmed());
    rt::SetProfileString(ini_file, "DATABASE Setup", "DBNAME", set_dbpwd(db).trimmed());
    rt::SetProfileString(ini_file, "DATABASE Setup", "DBUSER", set_dbpwd("").trimmed());
    rt::SetProfileString(ini_file, "DATABASE Setup", "DBPWD", set_dbpwd("").trimmed());
    rt::SetProfileString(ini_file, "SHOW", "LsCycle", "4");
    if (connect_dbs() != 1 || create_schema(sqlca()) != 0 || load_delivered_data(sqlca(), "admin") != 0) {
        std::fprintf(stderr, "cannot prepare the database: %s\n", qPrintable(sqlca().sqlErrText));
        return 1;
    }
    rt::Transaction& t = sqlca();
    const QDate today = rt::today();
    const QDate first(today.year(), 1, 1);
    const int days = std::max(1, int(first.daysTo(today)) + 1);
    t.execute("BEGIN");
    for (int i = 0; i < rows; ++i) {
        const QString rq = first.addDays(i % days).toString("yyyy-MM-dd") +
                           QString(" %1:%2:00").arg(8 + i % 12, 2, 10, QChar('0')).arg(i % 60, 2, 10, QChar('0'));
        t.execute("INSERT INTO lsz (rq, tsncode, user_id, user_name, fse, ye, bz, jfsp, dgy, beiyong1, unit, "
                  "StoredValue_fse, StoredValue) VALUES (?, ?, ?, '会员', ?, ?, 0, '服装', '无', '管理员', 1, 0, 0)",
                  {rq, 1 + i % 13, QString("%1").arg(100000 + i % 5000, 6, 10, QChar('0')), i % 500, i % 9000});
    }
    t.commit();
    g_oprid = kAdminOperId;
    g_name = QString::fromUtf8(kAdminOperName);
    g_lev = "9";
    g_unit = 1;

    const JournalPeriod period = journal_period("本年交易", today, false, {}, {});
    const Statement s = journal_statement(t, period, kAllOperators, {});
    QElapsedTimer clock;

    // Bare retrieval 1: a cursor over the same statement, every value fetched.
    clock.start();
    auto cur = t.declare(s.sql, s.params);
    cur->open();
    QVariantList row;
    long fetched = 0;
    while (cur->fetch(row) == 0)
        ++fetched;
    cur->close();
    t.commit();
    const double cursorMs = clock.nsecsElapsed() / 1e6;

    // Bare retrieval 2: the journal data view alone, without a window.
    clock.restart();
    rt::DataView dv;
    dv.setdataobject("d_lsz");
    dv.settransobject(&t);
    const QVariantList args = bind_select(dv, s.sql, s.params);
    const long viewRows = dv.retrieve(args);
    t.commit();
    const double viewMs = clock.nsecsElapsed() / 1e6;

    // The main window's opening: parameters, lists, journal list, counters, birthday line.
    clock.restart();
    rt::Window* w = nullptr;
    rt::open("main", &w);
    const double openMs = clock.nsecsElapsed() / 1e6;
    auto* m = static_cast<w_main*>(w);
    const long listed = m ? m->dw_1->rowcount() : -1;
    clock.restart();
    QCoreApplication::processEvents();
    const double paintMs = clock.nsecsElapsed() / 1e6;

    // A click on a heading of the list: the sorting rewrites every heading and sorts all rows.
    double sortMs = 0;
    if (m) {
        clock.restart();
        m->f_dwsort("fse_t");
        QCoreApplication::processEvents();
        sortMs = clock.nsecsElapsed() / 1e6;
    }

    std::printf("journal rows in the period: cursor %ld, data view %ld, main window %ld\n", fetched, viewRows, listed);
    std::printf("bare retrieval, cursor:          %9.1f ms\n", cursorMs);
    std::printf("bare retrieval, data view:       %9.1f ms\n", viewMs);
    std::printf("opening the main window:         %9.1f ms  (%.2f x the data view retrieval)\n", openMs,
                viewMs > 0 ? openMs / viewMs : 0.0);
    std::printf("first event round after opening: %9.1f ms\n", paintMs);
    std::printf("header click, sort and redraw:   %9.1f ms\n", sortMs);
    if (m)
        m->closeWindow();
    sqlca_second.reset();
    destroy_system_objects();
    return listed == fetched ? 0 : 1;
}
