// The main window's journal list at the size of a large shop, and the reading of rows under it, on SQLite
// and (when LOYALTY_TEST_PGHOST is set, with LOYALTY_TEST_PGPORT and LOYALTY_TEST_PGUSER) on PostgreSQL:
//   1. the journal data view retrieving `rows` rows (every row read at once) against a bare forward-only
//      Qt SQL loop over the same statement, every value read;
//   2. the run time's cursor over the same statement against the same bare loop;
//   3. the main window opened on a journal of `yearRows` rows of this year (the default list "本年交易"):
//      the time until it is shown and painted, the memory of the process then, a jump to the middle of the
//      list, a header click that sorts every row, a jump in the sorted list and every row of it read,
//      and the same list read whole at once for comparison (both reads from the same state of memory).
// Sides alternated, `rounds` rounds; min / median / max of each.
// The memory figures are those of the process; run one engine a process for them to be the engine's own.
//   bench_mainlist_bench [rows] [yearRows] [rounds] [sqlite|postgresql|both]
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
#include "runtime/transaction.h"
#include "runtime/window.h"
#include "tests/support/fixturedoor.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTableView>
#include <QTemporaryDir>
#include <QUuid>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <malloc.h>
#include <vector>

using namespace kestova;

namespace {

using benchutil::alternate;
using benchutil::memoryMb;
using benchutil::resetPeak;
using benchutil::spread;
using benchutil::Spread;
using benchutil::timed;

void printSpread(const char* label, const std::vector<double>& v, const char* unit = "ms")
{
    const Spread s = spread(v);
    std::printf("  %-46s min %9.1f  median %9.1f  max %9.1f %s\n", label, s.min, s.median, s.max, unit);
}

void printRatio(const std::vector<double>& program, const std::vector<double>& bare)
{
    std::vector<double> r;
    for (size_t i = 0; i < program.size() && i < bare.size(); ++i)
        r.push_back(bare[i] > 0 ? program[i] / bare[i] : 0);
    const Spread s = spread(r);
    const Spread p = spread(program), b = spread(bare);
    std::printf("  %-46s min %9.2f  median %9.2f  max %9.2f   (ratio of the medians %.2f)\n", "ratio per round", s.min,
                s.median, s.max, b.median > 0 ? p.median / b.median : 0.0);
}

// Journal rows through one statement: `count` rows from `first` (a serial number) over the days from
// `from`, `perDay` rows a day, for 5,000 members, 40 goods, 20 guides and 10 operators.
bool fillJournal(rt::Transaction& t, long first, long count, const QDate& from, long perDay)
{
    const testsupport::FixtureDoor door(t);  // the benchmark's own rows
    const bool lite = t.engine() == rt::Transaction::Engine::SQLite;
    const QString series = lite ? QString("(WITH RECURSIVE s(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM s WHERE i < %1) "
                                          "SELECT i FROM s) n")
                                      .arg(count - 1)
                                : QString("generate_series(0, %1) AS n(i)").arg(count - 1);
    const QString day = lite ? QString("datetime('%1', '+' || (n.i / %2) || ' days', '+' || (8 * 3600 + (n.i %% %2) * "
                                       "(43200 / %2)) || ' seconds')")
                                   .arg(from.toString("yyyy-MM-dd"))
                                   .arg(perDay)
                             : QString("TIMESTAMP '%1' + (n.i / %2) * INTERVAL '1 day' + (8 * 3600 + (n.i %% %2) * "
                                       "(43200 / %2)) * INTERVAL '1 second'")
                                   .arg(from.toString("yyyy-MM-dd"))
                                   .arg(perDay);
    const QString text = lite ? "CAST(%1 AS TEXT)" : "CAST(%1 AS VARCHAR)";
    QString sql = "INSERT INTO lsz (lsh, rq, tsncode, user_id, user_name, fse, ye, bz, jfsp, dgy, beiyong1, unit, "
                  "StoredValue_fse, StoredValue) SELECT %1 + n.i, " + day +
                  ", 1 + n.i % 13, " + text.arg("100000 + n.i % 5000") + ", '会员' || " + text.arg("n.i % 5000") +
                  ", (n.i % 500) - 100, n.i % 9000, 0, '商品' || " + text.arg("n.i % 40") + ", '导购' || " +
                  text.arg("n.i % 20") + ", '操作员' || " + text.arg("n.i % 10") + ", 1 + n.i % 3, 0, n.i % 700 FROM " +
                  series;
    sql = sql.arg(first);
    sql.replace("%%", "%");
    if (t.execute(sql) != 0) {
        std::fprintf(stderr, "filling the journal failed: %s\n", qPrintable(t.sqlErrText));
        return false;
    }
    return t.commit() == 0;
}

int runEngine(bool server, int rows, int yearRows, int rounds)
{
    QTemporaryDir dir;
    const QString folder = dir.path();
    QDir::setCurrent(folder);
    rt::Transaction made;
    if (server)
        bench::aimAtTestServer(made, "b_");
    if (!bench::prepareProgramDatabase(made, folder,
                                       {{"DATABASE Setup", "StatementTimeout", "0"}, {"SHOW", "LsCycle", "4"}}))
        return 1;
    rt::Transaction& t = sqlca();
    const char* engine = server ? "PostgreSQL" : "SQLite";
    const QDate today = rt::today();

    // 3 first, while the process has not yet held many rows: this year's journal, `yearRows` rows up to
    // today, behind `rows` rows of last year.
    if (!fillJournal(t, 1, rows, QDate(today.year() - 1, 1, 1), std::max(1L, (long(rows) + 359) / 360)))
        return 1;
    const QDate first(today.year(), 1, 1);
    const long days = std::max<long>(1, first.daysTo(today) + 1);
    if (!fillJournal(t, rows + 1, yearRows, first, std::max(1L, (yearRows + days - 1) / days)))
        return 1;
    if (server)
        t.execute("ANALYZE lsz");
    t.commit();
    g_oprid = kAdminOperId;
    g_name = QString::fromUtf8(kAdminOperName);
    g_lev = "9";
    g_unit = 1;
    std::printf("%s, main window on %d journal rows of this year (and %d of last year)\n", engine, yearRows, rows);
    std::vector<double> shown, rss, peak, grown, jump, sortMs, sortRss, sortedJump, sortedAll, sortedAllRss, whole, wholeRss;
    long listed = 0;
    for (int r = 0; r < rounds; ++r) {
        QCoreApplication::processEvents();
        malloc_trim(0);
        const double before = memoryMb("VmRSS:");
        resetPeak();
        rt::Window* w = nullptr;
        shown.push_back(timed([&] {
            rt::open("main", &w);
            QCoreApplication::processEvents();
        }));
        rss.push_back(memoryMb("VmRSS:"));
        peak.push_back(memoryMb("VmHWM:"));
        grown.push_back(rss.back() - before);
        auto* m = static_cast<w_main*>(w);
        if (!m)
            return 1;
        listed = m->dw_1->rowcount();
        // A jump to the middle of the list, shown.
        jump.push_back(timed([&] {
            m->dw_1->scrolltorow(int(listed / 2));
            QCoreApplication::processEvents();
        }));
        // A click on a heading: every row sorted, shown.
        sortMs.push_back(timed([&] {
            m->f_dwsort("fse_t");
            QCoreApplication::processEvents();
        }));
        sortRss.push_back(memoryMb("VmRSS:"));
        // In the new order: a jump to a third of the list, shown, and every row read (as an export reads
        // them).
        sortedJump.push_back(timed([&] {
            m->dw_1->scrolltorow(int(listed / 3));
            QCoreApplication::processEvents();
        }));
        // Both reads of every row start with the memory freed so far given back to the system, so that
        // neither finds the rows of the other ready to be used again: on a virtual machine the first
        // touch of each page of memory costs more than the rows' reading.
        malloc_trim(0);
        sortedAll.push_back(timed([&] { m->dw_1->view().readAll(); }));
        sortedAllRss.push_back(memoryMb("VmRSS:"));
        // The same list read whole at once, as before rows were read on demand.
        m->dw_1->view().setReadOnDemand(QString());
        m->dw_1->view().reset();
        QCoreApplication::processEvents();
        malloc_trim(0);
        whole.push_back(timed([&] {
            m->ddlb_1_selectionchanged(m->ddlb_1->currentIndex());
            QCoreApplication::processEvents();
        }));
        wholeRss.push_back(memoryMb("VmRSS:"));
        m->closeWindow();
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    std::printf("rows listed: %ld\n", listed);
    printSpread("main window opened and painted", shown);
    printSpread("  memory of the process then", rss, "MB");
    printSpread("  peak memory while opening", peak, "MB");
    printSpread("  growth of the memory by the opening", grown, "MB");
    printSpread("jump to the middle row, painted", jump);
    printSpread("header click: every row sorted, painted", sortMs);
    printSpread("  memory of the process then", sortRss, "MB");
    printSpread("jump to a third of the sorted list, painted", sortedJump);
    printSpread("every row of the sorted list read", sortedAll);
    printSpread("  memory of the process then", sortedAllRss, "MB");
    printSpread("the list read whole at once, painted", whole);
    printSpread("  memory of the process then", wholeRss, "MB");
    // 1 and 2: the `rows` rows of last year, retrieved whole.
    const Statement all = journal_statement(t, {QDate(today.year() - 1, 1, 1), QDate(today.year(), 1, 1)},
                                            kAllOperators, {});
    std::printf("%s, %d journal rows of last year; %d rounds\n", engine, rows, rounds);
    {
        rt::DataView dv;
        dv.setdataobject("d_lsz");
        dv.settransobject(&t);
        const QVariantList args = bind_select(dv, all.sql, all.params);
        long got = 0, bare = 0;
        std::vector<double> tp, tb;
        alternate(
            rounds,
            [&] {
                got = dv.retrieve(args);
                t.commit();
            },
            [&] { bare = benchutil::bareLoop(t, all.sql, all.params); }, tp, tb);
        std::printf("data view retrieve (every row at once): %ld rows, bare loop %ld rows\n", got, bare);
        printSpread("data view retrieve", tp);
        printSpread("bare forward-only Qt SQL loop", tb);
        printRatio(tp, tb);
    }
    {
        long got = 0, bare = 0;
        std::vector<double> tp, tb;
        alternate(
            rounds,
            [&] {
                auto cur = t.declare(all.sql, all.params);
                cur->open();
                QVariantList row;
                got = 0;
                while (cur->fetch(row) == 0)
                    ++got;
                cur->close();
                t.commit();
            },
            [&] { bare = benchutil::bareLoop(t, all.sql, all.params); }, tp, tb);
        std::printf("run time cursor: %ld rows, bare loop %ld rows\n", got, bare);
        printSpread("cursor declare / open / fetch", tp);
        printSpread("bare forward-only Qt SQL loop", tb);
        printRatio(tp, tb);
    }

    for (const auto& rec : rt::msgbox_script::log())
        std::printf("message: %s %s\n", rec.title.c_str(), rec.text.c_str());
    sqlca_second.reset();
    sqlca().disconnect();
    destroy_system_objects();
    if (server)
        bench::dropServerDatabase(made);
    return listed == yearRows ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv)
{
    const auto app = bench::startProgram(argc, argv);
    const int rows = argc > 1 ? std::atoi(argv[1]) : 100000;
    const int yearRows = argc > 2 ? std::atoi(argv[2]) : 474000;
    const int rounds = argc > 3 ? std::max(1, std::atoi(argv[3])) : 5;
    const QString engines = argc > 4 ? QString(argv[4]) : QString("both");
    int rc = 0;
    if (engines != "postgresql")
        rc |= runEngine(false, rows, yearRows, rounds);
    if (engines != "sqlite" && !qEnvironmentVariableIsEmpty("LOYALTY_TEST_PGHOST"))
        rc |= runEngine(true, rows, yearRows, rounds);
    return rc;
}
