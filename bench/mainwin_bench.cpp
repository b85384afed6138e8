// Opening the main window with 100,000 journal rows in the listed period, and the journal data view's
// retrieval alone, each against a bare side on the same connection, sides alternated and repeated;
// min / median / max of each. The data view alone reads every row: its bare side is a forward-only Qt SQL
// loop over the same statement, every value read. The main window's list reads the keys and the rows it
// shows: its bare side reads the keys of the same statement and the page of rows that holds the last row
// (where the window opens), every value read.
//   bench_mainwin_bench [rows] [rounds]
#include "bench/program_db.h"
#include "bench/bench_util.h"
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
#include "tests/support/fixturedoor.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>

using namespace kestova;

int main(int argc, char** argv)
{
    const auto app = bench::startProgram(argc, argv);
    const int rows = argc > 1 ? std::atoi(argv[1]) : 100000;
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;

    QTemporaryDir dir;
    const QString folder = dir.path();
    QDir::setCurrent(folder);
    rt::Transaction made;
    if (!bench::prepareProgramDatabase(made, folder, {{"SHOW", "LsCycle", "4"}}))
        return 1;
    rt::Transaction& t = sqlca();
    const QDate today = rt::today();
    const QDate first(today.year(), 1, 1);
    const int days = std::max(1, int(first.daysTo(today)) + 1);
    {
        const testsupport::FixtureDoor door(t);  // the benchmark's own rows
        for (int i = 0; i < rows; ++i) {
            const QString rq = first.addDays(i % days).toString("yyyy-MM-dd") +
                               QString(" %1:%2:00").arg(8 + i % 12, 2, 10, QChar('0')).arg(i % 60, 2, 10, QChar('0'));
            t.execute("INSERT INTO lsz (rq, tsncode, user_id, user_name, fse, ye, bz, jfsp, dgy, beiyong1, unit, "
                      "StoredValue_fse, StoredValue) VALUES (?, ?, ?, '会员', ?, ?, 0, '服装', '无', '管理员', 1, 0, 0)",
                      {rq, 1 + i % 13, QString("%1").arg(100000 + i % 5000, 6, 10, QChar('0')), i % 500, i % 9000});
        }
        t.commit();
    }
    g_oprid = kAdminOperId;
    g_name = QString::fromUtf8(kAdminOperName);
    g_lev = "9";
    g_unit = 1;

    const JournalPeriod period = journal_period("本年交易", today, false, {}, {});
    const Statement s = journal_statement(t, period, kAllOperators, {});

    // The bare sides: a forward-only Qt SQL loop over the same statement, every value read; and the keys
    // with the page of the last row.
    long bareRows = 0, bareKeys = 0;
    auto bare = [&] { bareRows = benchutil::bareLoop(t, s.sql, s.params); };
    auto bareShown = [&] { bareKeys = benchutil::bareKeysAndPage(t, s.sql, s.params, "lsh", -1); };

    // The journal data view alone, without a window.
    long viewRows = 0;
    auto view = [&] {
        rt::DataView dv;
        dv.setdataobject("d_lsz");
        dv.settransobject(&t);
        viewRows = dv.retrieve(bind_select(dv, s.sql, s.params));
        t.commit();
    };

    // The main window's opening: parameters, lists, journal list, counters, birthday line, the first
    // event round; then closed again.
    long listed = -1;
    auto openMain = [&] {
        rt::Window* w = nullptr;
        rt::open("main", &w);
        auto* m = static_cast<w_main*>(w);
        QCoreApplication::processEvents();
        listed = m ? m->dw_1->rowcount() : -1;
        if (m)
            m->closeWindow();
        sqlca_second.reset();
        QCoreApplication::processEvents();
    };

    std::vector<double> tView, tBare1, tMain, tBare2;
    benchutil::alternate(runs, view, bare, tView, tBare1);
    benchutil::alternate(runs, openMain, bareShown, tMain, tBare2);

    // A click on a heading of the list: the sorting rewrites every heading and sorts all rows.
    std::vector<double> tSort;
    {
        rt::Window* w = nullptr;
        rt::open("main", &w);
        auto* m = static_cast<w_main*>(w);
        for (int i = 0; m && i < runs; ++i)
            tSort.push_back(benchutil::timed([&] {
                m->f_dwsort(i % 2 ? "fse_t" : "rq_t");
                QCoreApplication::processEvents();
            }));
        if (m)
            m->closeWindow();
    }

    std::printf("journal rows in the period: bare loop %ld, data view %ld, main window %ld; %d rounds\n", bareRows,
                viewRows, listed, runs);
    benchutil::printPair("journal data view retrieve", tView, "bare forward-only loop", tBare1);
    benchutil::printPair("opening the main window", tMain, "bare: keys and the page shown", tBare2);
    benchutil::printSpread("header click, sort and redraw", benchutil::spread(tSort));
    sqlca_second.reset();
    destroy_system_objects();
    return listed == bareRows && viewRows == bareRows && bareKeys == bareRows ? 0 : 1;
}
