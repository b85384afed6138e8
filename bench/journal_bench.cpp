// Journal clearing of 100,000 rows and the guide statistics over 100,000 rows, each beside its bare
// statements on the same data in the same run (SQLite; PostgreSQL too when LOYALTY_TEST_PGHOST is set).
//   bench_journal_bench [rows]
#include "app/globals.h"
#include "app/schema.h"
#include "mainwin/dashboard.h"
#include "reports/guide_stats.h"
#include "reports/w_qllsz.h"
#include "tests/support/testdb.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <cstdio>

using namespace kestova;

namespace {

bool fill(rt::Transaction& t, int rows)
{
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

int runEngine(const std::string& engine, int rows)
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
    e.start();
    const QString cols = journal_columns().join(", ");
    t.execute("INSERT INTO his_lsz (" + cols + ") SELECT " + cols + " FROM lsz");
    t.execute("DROP TABLE lsz");
    create_lsz(t);
    t.commit();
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

    // Guide statistics over the journal, against the bare grouped query that reads the same figures.
    if (!fill(t, rows))
        return 1;
    e.start();
    const int statsRc = journal::fill_guide_statistics(t, journal::GuidePeriod{QDate(2012, 2, 1), QDate(2012, 3, 1)}, nullptr);
    const double stats = ms(e);
    e.start();
    {
        const QString rq = datetime_column(t, "rq");
        auto cur = t.declare("SELECT dgy, tsncode, count(*), sum(fse) FROM lsz WHERE dgy <> '' AND dgy <> '无' AND " + rq +
                                 " >= ? AND " + rq + " <= ? GROUP BY dgy, tsncode",
                             {day_bound(QDate(2012, 2, 1)), day_bound(QDate(2012, 3, 1))});
        cur->open();
        QVariantList r;
        while (cur->fetch(r) == 0) {
        }
        cur->close();
        t.commit();
    }
    const double bareStats = ms(e);
    std::printf("%-10s rows %d\n", engine.c_str(), rows);
    std::printf("  clearing            %9.1f ms   bare copy/drop/create %9.1f ms   (%s)\n", clear, bareClear,
                cleared ? "ok" : "failed");
    std::printf("  guide statistics    %9.1f ms   bare grouped query    %9.1f ms   (%s, %d guides)\n", stats, bareStats,
                statsRc == 0 ? "ok" : "failed", t.selectValue("SELECT count(*) FROM dgtj").toInt());
    t.commit();
    t.disconnect();
    return cleared && statsRc == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int rows = argc > 1 ? std::atoi(argv[1]) : 100000;
    create_system_objects();
    int rc = 0;
    for (const std::string& engine : testsupport::engines())
        rc |= runEngine(engine, rows);
    return rc;
}
