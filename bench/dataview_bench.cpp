// Data view costs: retrieving the journal list of 100,000 rows against a bare Qt SQL loop over the
// same rows in the same run (target: at most 2 times), and sorting and filtering at growing row
// counts (targets: n log n and n). Prints the figures.
#include "runtime/dataview/dataview.h"
#include "runtime/transaction.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <cmath>
#include <cstdio>
#include <functional>

static void initDataviewResources()
{
    Q_INIT_RESOURCE(dataviews);
}

namespace {

const char* const kSelect =
    "SELECT lsz.lsh, lsz.user_id, lsz.user_name, lsz.tsncode, lsz.rq, lsz.fse, lsz.ye, lsz.bz, lsz.jfsp, lsz.dgy, "
    "lsz.beiyong1, lsz.beiyong2, lsz.unit, lsz.StoredValue_fse, lsz.StoredValue FROM lsz";

double bestOf(int runs, const std::function<void()>& f)
{
    double best = 1e100;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer t;
        t.start();
        f();
        best = std::min(best, t.nsecsElapsed() / 1e6);
    }
    return best;
}

bool fill(rt::Transaction& t, int rows)
{
    const auto& d = t.dialect();
    if (t.execute("CREATE TABLE lsz (lsh " + d.identity() + ", rq " + d.datetime() +
                  " NOT NULL, tsncode INTEGER, user_id VARCHAR(25) NOT NULL, user_name VARCHAR(10) NOT NULL, "
                  "user_dw VARCHAR(40), fse " + d.money() + ", ye " + d.money() +
                  ", bz INTEGER, jfsp VARCHAR(40), dgy VARCHAR(20), beiyong1 VARCHAR(40), beiyong2 VARCHAR(40), "
                  "unit INTEGER NOT NULL, StoredValue_fse " + d.money() + " NOT NULL DEFAULT 0, StoredValue " +
                  d.money() + " NOT NULL DEFAULT 0)") != 0)
        return false;
    QSqlDatabase db = t.database_handle();
    db.transaction();
    QSqlQuery q(db);
    q.prepare("INSERT INTO lsz (rq, tsncode, user_id, user_name, fse, ye, bz, jfsp, dgy, beiyong1, beiyong2, unit, "
              "StoredValue_fse, StoredValue) VALUES (?, ?, ?, ?, ?, ?, 0, ?, ?, ?, ?, ?, ?, ?)");
    const QDateTime base(QDate(2011, 1, 1), QTime(8, 0));
    uint32_t seed = 12345;
    auto rnd = [&] {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) & 0xFFFFFF;
    };
    for (int i = 0; i < rows; ++i) {
        q.bindValue(0, base.addSecs(qint64(rnd() % (730 * 86400))).toString("yyyy-MM-dd hh:mm:ss"));
        q.bindValue(1, int(rnd() % 13 + 1));
        q.bindValue(2, QString::number(100000 + rnd() % 50000).rightJustified(8, '0'));
        q.bindValue(3, QString::fromUtf8("会员") + QString::number(rnd() % 5000));
        q.bindValue(4, QString::number(double(int(rnd() % 200000) - 50000) / 100.0, 'f', 2));
        q.bindValue(5, QString::number(double(rnd() % 1000000) / 100.0, 'f', 2));
        q.bindValue(6, QString::fromUtf8("商品") + QString::number(rnd() % 40));
        q.bindValue(7, QString::fromUtf8("导购") + QString::number(rnd() % 20));
        q.bindValue(8, QString::fromUtf8("操作员") + QString::number(rnd() % 10));
        q.bindValue(9, QString());
        q.bindValue(10, int(rnd() % 12));
        q.bindValue(11, "0");
        q.bindValue(12, QString::number(double(rnd() % 100000) / 100.0, 'f', 2));
        if (!q.exec())
            return false;
    }
    return db.commit();
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    initDataviewResources();
    const int rows = argc > 1 ? std::atoi(argv[1]) : 100000;
    QTemporaryDir dir;
    const QString file = dir.filePath("bench.db");
    rt::Transaction t;
    t.database = file;
    t.autoCommit = true;
    if (t.createDatabase() != 0 || !fill(t, rows)) {
        std::fprintf(stderr, "set-up failed: %s\n", qPrintable(t.sqlErrText));
        return 1;
    }
    std::printf("data view benchmark, %d journal rows (SQLite)\n", rows);

    // 1. retrieve against a bare loop reading the same rows
    long sink = 0;
    const double bare = bestOf(3, [&] {
        QSqlQuery q(t.database_handle());
        q.setForwardOnly(true);
        q.exec(kSelect);
        while (q.next())
            for (int c = 0; c < 15; ++c)
                sink += q.value(c).isNull() ? 0 : 1;
    });
    rt::DataView dv;
    if (dv.setdataobject("d_lsz") != 1) {
        std::fprintf(stderr, "%s\n", qPrintable(dv.lastError()));
        return 1;
    }
    dv.settransobject(&t);
    int got = 0;
    const double retrieve = bestOf(3, [&] { got = dv.retrieve(); });
    std::printf("retrieve: bare Qt SQL loop %.1f ms, data view %.1f ms (%d rows), ratio %.2f (target <= 2.00)\n", bare,
                retrieve, got, retrieve / bare);

    // 2. sort and filter at growing sizes: time per n log n and per n should stay flat
    std::printf("%8s %12s %14s %12s %14s %12s %12s\n", "rows", "sort rq ms", "ns/(n log2 n)", "sort 2 keys", "ns/(n log2 n)",
                "filter ms", "ns/row");
    for (int n = rows / 8; n <= rows; n *= 2) {
        rt::DataView part;
        part.setdataobject("d_lsz");
        part.settransobject(&t);
        part.setsqlselect(QString(kSelect) + " WHERE lsh <= " + QString::number(n));
        part.retrieve();
        const double lg = n * std::log2(double(n));
        // each run starts from the serial order, whose own sort is measured apart and subtracted
        const double base = bestOf(3, [&] {
            part.setsort("lsh A");
            part.sort();
        });
        const double withRq = bestOf(3, [&] {
            part.setsort("lsh A");
            part.sort();
            part.setsort("rq D");
            part.sort();
        });
        const double withTwo = bestOf(3, [&] {
            part.setsort("lsh A");
            part.sort();
            part.setsort("user_name A, fse D");
            part.sort();
        });
        const double sortRq = std::max(0.0, withRq - base);
        const double s2 = std::max(0.0, withTwo - base);
        // the filter reads the rows in retrieval order (after a sort the same pass reads memory out of
        // order and pays the memory latency per row)
        part.setsort("lsh A");
        part.sort();
        const double f = bestOf(3, [&] {
            part.setfilter("fse > 0 and tsncode in (2, 4)");
            part.filter();
            part.setfilter("");
            part.filter();
        });
        std::printf("%8d %12.2f %14.2f %12.2f %14.2f %12.2f %12.1f\n", n, sortRq, sortRq * 1e6 / lg, s2, s2 * 1e6 / lg, f,
                    f * 1e6 / n);
        if (n * 2 > rows && n != rows)
            n = rows / 2;
    }
    if (sink < 0)
        std::printf("%ld\n", sink);
    return 0;
}
