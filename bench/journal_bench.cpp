// Journal clearing of 100,000 rows and the guide statistics over 100,000 rows, each beside its bare
// statements on the same data in the same run (SQLite; PostgreSQL too when LOYALTY_TEST_PGHOST is set).
//   bench_journal_bench [rows] [rounds]
#include "bench/bench_util.h"
#include "app/dbvalues.h"
#include "app/globals.h"
#include "app/schema.h"
#include "mainwin/dashboard.h"
#include "reports/guide_stats.h"
#include "reports/w_qllsz.h"
#include "tests/support/testdb.h"
#include "tests/support/fixturedoor.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <cstdio>

using namespace kestova;

namespace {

bool fill(rt::Transaction& t, int rows)
{
    const testsupport::FixtureDoor door(t);  // the benchmark's own rows
    const int guides = 40;
    for (int i = 0; i < rows; ++i) {
        const int code = 1 + i % 6;
        const QString rq = QDate(2012, 1, 1).addDays(i % 120).toString("yyyy-MM-dd") +
                           QString(" %1:%2:00").arg(8 + i % 12, 2, 10, QChar('0')).arg(i % 60, 2, 10, QChar('0'));
        if (t.execute("INSERT INTO lsz (rq, tsncode, user_id, user_name, fse, ye, bz, jfsp, dgy, beiyong1, unit) "
                      "VALUES (?, ?, ?, '会员', ?, ?, 0, '服装', ?, '管理员', 1)",
                      {rq, code, QString("%1").arg(i % 5000, 6, 10, QChar('0')), (code == 3 || code == 4) ? -2 : 10,
                       100, i % 10 == 0 ? QString("无") : QString("导购%1").arg(i % guides)}) != 0)
            return false;
    }
    return t.commit() == 0;
}

double ms(QElapsedTimer& e)
{
    return double(e.nsecsElapsed()) / 1e6;
}

int runEngine(const std::string& engine, int rows, int runs)
{
    rt::Transaction& t = sqlca();
    if (!testsupport::freshDatabase(engine, t) || create_schema(t) != 0 || t.commit() != 0) {
        std::fprintf(stderr, "%s: cannot prepare the database: %s\n", engine.c_str(), qPrintable(t.sqlErrText));
        return 1;
    }
    QElapsedTimer e;
    // Clearing: the bare statements first, on a filled journal, then the clearing itself on a filled one.
    if (!fill(t, rows))
        return 1;
    {
        const testsupport::FixtureDoor door(t);  // the bare side writes the journal itself
        e.start();
        const QString cols = journal_columns().join(", ");
        t.execute("INSERT INTO his_lsz (" + cols + ") SELECT " + cols + " FROM lsz");
        t.execute("DROP TABLE lsz");
        for (const QString& sql : create_lsz_sql(t))
            t.execute(sql);
        t.commit();
    }
    const double bareClear = ms(e);
    t.execute("DELETE FROM his_lsz");
    t.commit();
    if (!fill(t, rows))
        return 1;
    e.start();
    const bool cleared = journal::clear_journal(t, nullptr) == journal::ClearStep::None;
    const double clear = ms(e);
    t.execute("DELETE FROM his_lsz");
    t.commit();

    // Guide statistics over the journal, against a bare forward-only loop over the grouped query that reads
    // the same rows: every row of the journal with a guide (a guide with postings only outside the period
    // still gets its row), the period deciding what is counted. Sides alternated and repeated.
    if (!fill(t, rows))
        return 1;
    const journal::GuidePeriod period{QDate(2012, 2, 1), QDate(2012, 2, 29)};
    int statsRc = 0;
    auto stats = [&] { statsRc |= journal::fill_guide_statistics(t, period, nullptr); };
    const QString rq = datetime_column(t, "rq");
    const QString grouped = benchutil::bareGuideStatisticsSql(rq);
    long bareGuides = 0;
    auto bare = [&] {
        bareGuides = benchutil::bareLoop(t, grouped, {day_bound(period.start), period_end(period.last)});
    };
    std::vector<double> tStats, tBare;
    benchutil::alternate(runs, stats, bare, tStats, tBare);
    std::printf("%-10s rows %d\n", engine.c_str(), rows);
    std::printf("  clearing            %9.1f ms   bare copy/drop/create %9.1f ms   (%s)\n", clear, bareClear,
                cleared ? "ok" : "failed");
    const int listedGuides = t.selectValue("SELECT count(*) FROM dgtj").toInt();
    std::printf("  guide statistics: %s, %d guides listed, %ld guides in the bare loop; %d rounds\n",
                statsRc == 0 ? "ok" : "failed", listedGuides, bareGuides, runs);
    benchutil::printPair("guide statistics", tStats, "bare forward-only loop, same rows", tBare);
    t.commit();
    t.disconnect();
    return cleared && statsRc == 0 && listedGuides == bareGuides ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv)
{
    testsupport::ownUserFolders();
    QCoreApplication app(argc, argv);
    const int rows = argc > 1 ? std::atoi(argv[1]) : 100000;
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    create_system_objects();
    int rc = 0;
    for (const std::string& engine : testsupport::engines())
        rc |= runEngine(engine, rows, runs);
    return rc;
}
