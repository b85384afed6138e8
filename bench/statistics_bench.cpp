// The main window's period statistics and the guide statistics, each against a bare forward-only Qt SQL
// loop over the least SQL that reads the same rows and gives the same figures, in the same run: for the
// period statistics one grouped pass over the journal (the period's figures and the all-time ones) and one
// over the members; for the guide statistics the grouped query per guide. Sides alternated and repeated;
// min / median / max of each and the ratio of the medians. SQLite, and PostgreSQL when LOYALTY_TEST_PGHOST
// is set.
//   bench_statistics_bench [members] [journal rows] [rounds]
#include "app/dbvalues.h"
#include "app/globals.h"
#include "app/schema.h"
#include "bench/bench_util.h"
#include "bench/program_db.h"
#include "mainwin/dashboard.h"
#include "mainwin/statistics.h"
#include "reports/guide_stats.h"
#include "runtime/msgbox.h"
#include "runtime/runtime.h"
#include "runtime/window.h"
#include "tests/support/testdb.h"
#include "tests/support/fixturedoor.h"

#include <QApplication>
#include <cstdio>

using namespace kestova;

namespace {

// Rows in statements of up to 200 rows each, in one transaction.
bool insertRows(rt::Transaction& t, const QString& head, int columns, int rows,
                const std::function<QVariantList(int)>& row)
{
    // The last statement carries what is left: 450 rows go out as 200, 200 and 50, and zero rows
    // send nothing and still return true. A statement binds batch times columns values, 2400 for
    // the journal's 12 columns, so a larger batch has to stay within the database's limit on
    // parameters.
    const int batch = 200;
    QString marks = "(?";
    // Counting starts at 1 because the opening text already holds one mark; 3 columns give "(?, ?,
    // ?)". The column count must equal both the names in head and the values row returns.
    for (int c = 1; c < columns; ++c)
        marks += ", ?";
    marks += ")";
    for (int from = 0; from < rows; from += batch) {
        const int n = std::min(batch, rows - from);
        QStringList all;
        QVariantList params;
        for (int i = 0; i < n; ++i) {
            all << marks;
            // Appending a list to a list adds its elements, so params stays flat, row after row,
            // in the order of the marks.
            params << row(from + i);
        }
        // Earlier batches stay uncommitted on a failure; the commit is left to the caller.
        if (t.execute(head + " VALUES " + all.join(", "), params) != 0)
            return false;
    }
    return true;
}

// Members, and journal rows of every code over the year 2012 with 40 guides and 4 operators.
bool fill(rt::Transaction& t, int members, int rows)
{
    const testsupport::FixtureDoor door(t);  // the benchmark's own rows
    // Repeated entries set the mix: of every 12 journal rows three have code 2, two have code 1
    // and the other codes one each.
    static const int codes[] = {2, 2, 2, 1, 1, 4, 3, 6, 5, 7, 10, 12};
    return insertRows(t,
                      "INSERT INTO sell_user (id, name, shouji, khjg, bz, khrq, ye, scye, StoredValue, StoredValueAll)",
                      10, members,
                      [](int i) {
                          return QVariantList{QString("%1").arg(100000 + i, 6, 10, QChar('0')), "会员",
                                              QString("139%1").arg(i, 8, 10, QChar('0')), 1,
                                              i % 50 == 0 ? "3" : "0", "2012-01-01 00:00:00", i % 700, i % 900,
                                              i % 30, i % 90};
                      }) &&
           insertRows(t,
                      "INSERT INTO lsz (rq, tsncode, user_id, user_name, fse, ye, bz, jfsp, dgy, beiyong1, unit, "
                      "StoredValue_fse)",
                      12, rows,
                      [members](int i) {
                          const int code = codes[i % 12];
                          // 2012 is a leap year, so 366 days reach 31 December. Row 370 becomes
                          // 2012-01-05 18:10:00: day offset 4, hour 8 + 10, minute 10. Hours stay
                          // within 8 to 19, so no row falls on midnight, where a period bound
                          // could count it twice.
                          const QString rq = QDate(2012, 1, 1).addDays(i % 366).toString("yyyy-MM-dd") +
                                             QString(" %1:%2:00")
                                                 .arg(8 + i % 12, 2, 10, QChar('0'))
                                                 .arg(i % 60, 2, 10, QChar('0'));
                          // These codes get zero or negative amounts, the others 0 to 299.
                          const bool back = code == 3 || code == 4 || code == 5;
                          // The user id repeats the formula of the member rows, wrapped by
                          // members, so each journal row points to an existing member. Rows
                          // divisible by 10 get no guide, which also takes out guide numbers 0,
                          // 10, 20 and 30 and leaves 36 names.
                          return QVariantList{rq, code, QString("%1").arg(100000 + i % members, 6, 10, QChar('0')),
                                              "会员", back ? -(i % 50) : i % 300, i % 9000, 0, "服装",
                                              i % 10 == 0 ? QString("无") : QString("导购%1").arg(i % 40),
                                              QString("操作员%1").arg(i % 4), 1, code >= 10 ? i % 100 : 0};
                      }) &&
           t.commit() == 0;
}

// Returns 0 when the preparation, the calls and the row counts checked below succeed. The times
// are only printed; a slow ratio does not fail the run.
int runEngine(const std::string& engine, int members, int rows, int runs)
{
    rt::Transaction& t = sqlca();
    if (!testsupport::freshDatabase(engine, t) || create_schema(t) != 0 || t.commit() != 0 ||
        !fill(t, members, rows)) {
        std::fprintf(stderr, "%s: cannot prepare the database: %s\n", engine.c_str(), qPrintable(t.sqlErrText));
        return 1;
    }
    if (engine != "sqlite") {
        // Freshly loaded tables have no planner statistics yet; gathering them first keeps both
        // sides from being timed on plans made from default estimates.
        t.execute("ANALYZE");
        t.commit();
    }
    // Failures are collected here without stopping, so the remaining measurements are still
    // printed.
    int rc = 0;
    std::printf("%s, %d members, %d journal rows; %d rounds\n", engine.c_str(), members, rows, runs);

    // Period statistics of March 2012, all operators, in the system's view.
    g_jfbz = 0;
    g_unit = 1;
    g_start_date = "2012-03-01";
    g_end_date = "2012-03-31";
    auto statistics = [&] {
        rc |= tongji_report(sqlca(), "自定义周期", "所有操作员", {}) != 0;
        rc |= t.commit() != 0;
    };
    const QString rq = datetime_column(t, "rq");
    // The upper bound is the first parameter and the lower one the second. The period is a flag
    // and not a WHERE condition because the all-time figures need the rows outside it too.
    const QString inPeriod = "CASE WHEN " + rq + " <= " + datetime_column(t, "?") + " AND " + rq +
                             " >= " + datetime_column(t, "?") + " THEN 1 ELSE 0 END";
    QStringList figures;
    // Three columns per code: the period's sum, the period's count and the all-time count.
    for (int code : {2, 4, 1, 3})
        figures << QString("SUM(CASE WHEN p = 1 AND tsncode = %1 THEN fse END)").arg(code)
                << QString("SUM(CASE WHEN p = 1 AND tsncode = %1 THEN 1 ELSE 0 END)").arg(code)
                << QString("SUM(CASE WHEN tsncode = %1 THEN 1 ELSE 0 END)").arg(code);
    figures << "SUM(CASE WHEN p = 1 AND tsncode = 6 THEN 1 ELSE 0 END)"
            << "SUM(CASE WHEN p = 1 AND tsncode IN (5, 7) THEN fse END)"
            << "SUM(CASE WHEN tsncode IN (5, 7) THEN fse END)"
            << "SUM(CASE WHEN p = 1 AND tsncode IN (2, 4) THEN StoredValue_fse END)"
            << "SUM(CASE WHEN p = 1 AND tsncode IN (10, 12) THEN StoredValue_fse END)"
            << "SUM(CASE WHEN p = 1 AND tsncode = 5 THEN 1 ELSE 0 END)";
    // The inner query works out p once per row, so the bounds are bound once however many figures
    // use it.
    const QString journalPass = "SELECT " + figures.join(", ") + " FROM (SELECT tsncode, fse, StoredValue_fse, " +
                                inPeriod + " AS p FROM lsz WHERE tsncode IN (1, 2, 3, 4, 5, 6, 7, 10, 12)) j";
    const QString memberPass = "SELECT count(*), sum(scye), sum(ye), sum(StoredValue), sum(StoredValueAll), "
                               "SUM(CASE WHEN bz = '3' THEN 1 ELSE 0 END) FROM sell_user";
    long bareRows = 0;
    auto bareStatistics = [&] {
        bareRows = benchutil::bareLoop(t, journalPass, {day_bound(QDate(2012, 4, 1)), day_bound(QDate(2012, 3, 1))}) +
                   benchutil::bareLoop(t, memberPass, {});
    };
    std::vector<double> tStats, tBareStats;
    benchutil::alternate(runs, statistics, bareStatistics, tStats, tBareStats);
    // Both queries aggregate without GROUP BY and so give one row each, even over empty tables: 1
    // + 1 = 2.
    rc |= bareRows != 2;
    benchutil::printPair("period statistics", tStats, "bare loop, one pass per table", tBareStats);

    // Guide statistics of February 2012.
    const journal::GuidePeriod period{QDate(2012, 2, 1), QDate(2012, 2, 29)};
    auto guides = [&] { rc |= journal::fill_guide_statistics(t, period, nullptr) != 0; };
    const QString grouped = benchutil::bareGuideStatisticsSql(rq);
    long bareGuides = 0;
    auto bareGuideStats = [&] {
        bareGuides = benchutil::bareLoop(t, grouped, {day_bound(period.start), period_end(period.last)});
    };
    std::vector<double> tGuides, tBareGuides;
    benchutil::alternate(runs, guides, bareGuideStats, tGuides, tBareGuides);
    // Compares the rows left in dgtj with the groups of the bare query. This holds only while each
    // fill replaces the rows of the round before; rounds that added up would no longer match.
    const long listed = t.selectValue("SELECT count(*) FROM dgtj").toInt();
    t.commit();
    rc |= listed != bareGuides;
    benchutil::printPair("guide statistics", tGuides, "bare loop, grouped query", tBareGuides);
    // Message boxes raised during the run are listed for the reader and do not change the result.
    for (const auto& r : rt::msgbox_script::log())
        std::printf("message: %s %s\n", r.title.c_str(), r.text.c_str());
    // The next engine uses the same sqlca() object, so this connection is closed first.
    t.disconnect();
    return rc;
}

}  // namespace

int main(int argc, char** argv)
{
    const auto app = bench::startProgram(argc, argv);
    const int members = argc > 1 ? std::atoi(argv[1]) : 100000;
    const int rows = argc > 2 ? std::atoi(argv[2]) : 500000;
    // At least one round, since a median needs a value.
    const int runs = argc > 3 ? std::max(1, std::atoi(argv[3])) : 7;
    create_system_objects();
    int rc = 0;
    for (const std::string& engine : testsupport::engines())
        rc |= runEngine(engine, members, rows, runs);
    return rc;
}
