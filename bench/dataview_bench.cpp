// Data view costs on SQLite and (when LOYALTY_TEST_PGHOST is set, with LOYALTY_TEST_PGPORT and
// LOYALTY_TEST_PGUSER) on PostgreSQL: retrieving the journal list of `rows` rows against a bare
// forward-only Qt SQL loop over the same statement on the same connection, every value read (bound: 1.3),
// both by a data view kept from round to round and by one made anew each round (and gone after it),
// and sorting and filtering at growing row counts (time per n log n and per n should stay flat). Sides
// alternated, `rounds` rounds; min / median / max of each.
// Then the query window's member list (every card, its 25 columns) at the large shop's members and units
// (`rows` cards): its data view made anew after the memory of a closed window went back, retrieved inside
// a unit of work as the window does (through a server cursor on PostgreSQL), against a bare forward-only Qt
// SQL loop on the same connection and, on PostgreSQL, a bare loop of the server's client library on a
// connection of its own, over the same statement, every value read; each side starts after the same
// give-back. The order of the sides turns each round. Fails when the median ratio per round breaks its
// bound (1.3 against the Qt loop, 2 against the client library's), except in the suite's short run.
//   bench_dataview_bench [rows[,rows...]] [rounds] [sqlite|postgresql|both] [all|list]   (default 3000,100000 7 both all)
// Several sizes, comma-separated, run one after the other (each its own shop); "list" runs the member
// list alone, without the journal's retrieval, sorting and filtering. The sizes a shop can have, from an
// ordinary shop to a chain: 3000,10000,100000,400000,1000000.
#include "bench/bench_util.h"
#include "bench/large_shop.h"
#include "bench/program_db.h"
#include "runtime/clock.h"
#include "runtime/dataview/dataview.h"
#include "runtime/process_memory.h"
#include "runtime/transaction.h"
#include "tests/support/testdb.h"

#include <QCoreApplication>
#include <QDir>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <cmath>
#include <cstdio>
#include <functional>
#include <libpq-fe.h>

static void initDataviewResources()
{
    Q_INIT_RESOURCE(dataviews);
}

namespace {

using benchutil::alternate;
using benchutil::spread;
using benchutil::timed;

const char* const kSelect =
    "SELECT lsz.lsh, lsz.user_id, lsz.user_name, lsz.tsncode, lsz.rq, lsz.fse, lsz.ye, lsz.bz, lsz.jfsp, lsz.dgy, "
    "lsz.beiyong1, lsz.beiyong2, lsz.unit, lsz.StoredValue_fse, lsz.StoredValue FROM lsz";

// The median of `rounds` runs of `f`, in ms.
double medianOf(int rounds, const std::function<void()>& f)
{
    std::vector<double> ms;
    for (int i = 0; i < rounds; ++i)
        ms.push_back(timed(f));
    return spread(ms).median;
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
    QSqlDatabase db = bench::BareHandle::of(t);
    if (!db.transaction())
        return false;
    // Rows go in 50 to a statement.
    constexpr int kBatch = 50;
    const QString one = "(?, ?, ?, ?, ?, ?, 0, ?, ?, ?, ?, ?, ?, ?)";
    const QDateTime base(QDate(2011, 1, 1), QTime(8, 0));
    uint32_t seed = 12345;
    auto rnd = [&] {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) & 0xFFFFFF;
    };
    for (int from = 0; from < rows; from += kBatch) {
        const int n = std::min(kBatch, rows - from);
        QStringList marks;
        for (int i = 0; i < n; ++i)
            marks << one;
        QSqlQuery q(db);
        if (!q.prepare("INSERT INTO lsz (rq, tsncode, user_id, user_name, fse, ye, bz, jfsp, dgy, beiyong1, beiyong2, "
                       "unit, StoredValue_fse, StoredValue) VALUES " + marks.join(", ")))
            return false;
        int k = 0;
        for (int i = 0; i < n; ++i) {
            q.bindValue(k++, base.addSecs(qint64(rnd() % (730 * 86400))).toString("yyyy-MM-dd hh:mm:ss"));
            q.bindValue(k++, int(rnd() % 13 + 1));
            q.bindValue(k++, QString::number(100000 + rnd() % 50000).rightJustified(8, '0'));
            q.bindValue(k++, QString::fromUtf8("会员") + QString::number(rnd() % 5000));
            q.bindValue(k++, QString::number(double(int(rnd() % 200000) - 50000) / 100.0, 'f', 2));
            q.bindValue(k++, QString::number(double(rnd() % 1000000) / 100.0, 'f', 2));
            q.bindValue(k++, QString::fromUtf8("商品") + QString::number(rnd() % 40));
            q.bindValue(k++, QString::fromUtf8("导购") + QString::number(rnd() % 20));
            q.bindValue(k++, QString::fromUtf8("操作员") + QString::number(rnd() % 10));
            q.bindValue(k++, QString());
            q.bindValue(k++, int(rnd() % 12));
            q.bindValue(k++, "0");
            q.bindValue(k++, QString::number(double(rnd() % 100000) / 100.0, 'f', 2));
        }
        if (!q.exec()) {
            std::fprintf(stderr, "%s\n", qPrintable(q.lastError().text()));
            return false;
        }
    }
    return db.commit();
}

int runEngine(bool server, int rows, int rounds)
{
    QTemporaryDir dir;
    rt::Transaction t;
    if (server) {
        bench::aimAtTestServer(t, "b_");
    } else {
        t.database = dir.filePath("bench.db");
    }
    t.autoCommit = true;
    if (t.createDatabase() != 0 || !fill(t, rows)) {
        std::fprintf(stderr, "set-up failed: %s\n", qPrintable(t.sqlErrText));
        return 1;
    }
    if (server)
        t.execute("ANALYZE lsz");
    const char* engine = server ? "PostgreSQL" : "SQLite";
    std::printf("data view benchmark, %d journal rows (%s), %d rounds\n", rows, engine, rounds);

    // 1. retrieve against a bare loop reading the same rows
    rt::DataView dv;
    if (dv.setdataobject("d_lsz") != 1) {
        std::fprintf(stderr, "%s\n", qPrintable(dv.lastError()));
        return 1;
    }
    dv.settransobject(&t);
    int got = 0;
    long bare = 0;
    std::vector<double> tp, tb;
    alternate(
        rounds,
        [&] {
            got = dv.retrieve();
            t.commit();
        },
        [&] { bare = benchutil::bareLoop(t, kSelect, {}); }, tp, tb);
    std::printf("retrieve: data view %d rows, bare loop %ld rows\n", got, bare);
    benchutil::printPair("data view retrieve", tp, "bare forward-only Qt SQL loop", tb);
    std::vector<double> ratios;
    for (size_t i = 0; i < tp.size(); ++i)
        ratios.push_back(tb[i] > 0 ? tp[i] / tb[i] : 0);
    const benchutil::Spread r = spread(ratios);
    std::printf("  %-44s min %9.2f  median %9.2f  max %9.2f (bound 1.3)\n", "ratio per round", r.min, r.median, r.max);

    // 1b. a data view made anew and retrieved once, as a list window opening makes and fills its own
    std::vector<double> ta, tb2;
    int gotAnew = 0;
    alternate(
        rounds,
        [&] {
            rt::DataView fresh;
            fresh.setdataobject("d_lsz");
            fresh.settransobject(&t);
            gotAnew = fresh.retrieve();
            t.commit();
        },
        [&] { bare = benchutil::bareLoop(t, kSelect, {}); }, ta, tb2);
    std::printf("retrieve by a data view made anew: %d rows\n", gotAnew);
    benchutil::printPair("new data view: make and retrieve", ta, "bare forward-only Qt SQL loop", tb2);

    // 2. sort and filter at growing sizes: time per n log n and per n should stay flat
    std::printf("%8s %12s %14s %12s %14s %12s %12s   (medians)\n", "rows", "sort rq ms", "ns/(n log2 n)", "sort 2 keys",
                "ns/(n log2 n)", "filter ms", "ns/row");
    for (int n = std::max(1, rows / 8); n <= rows; n *= 2) {
        rt::DataView part;
        part.setdataobject("d_lsz");
        part.settransobject(&t);
        part.setsqlselect(QString(kSelect) + " WHERE lsh <= " + QString::number(n));
        part.retrieve();
        t.commit();
        const double lg = n * std::log2(double(std::max(2, n)));
        // each run starts from the serial order, whose own sort is measured apart and subtracted
        const double base = medianOf(rounds, [&] {
            part.setsort("lsh A");
            part.sort();
        });
        const double withRq = medianOf(rounds, [&] {
            part.setsort("lsh A");
            part.sort();
            part.setsort("rq D");
            part.sort();
        });
        const double withTwo = medianOf(rounds, [&] {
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
        const double f = medianOf(rounds, [&] {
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
    if (server)
        bench::dropServerDatabase(t);
    return got == rows && bare == rows ? 0 : 1;
}

// The member list's bounds: the median ratio per round against each bare side.
const double kQtBound = 1.3;
const double kClientLibraryBound = 2.0;

// The bare loop of the server's client library: the statement's whole result on a connection of its own,
// every value read. Returns the rows read, -1 when the statement fails.
long bareClientLibraryLoop(PGconn* conn, const QByteArray& sql)
{
    PGresult* r = PQexec(conn, sql.constData());
    if (PQresultStatus(r) != PGRES_TUPLES_OK) {
        std::fprintf(stderr, "%s\n", PQerrorMessage(conn));
        PQclear(r);
        return -1;
    }
    const int rows = PQntuples(r), columns = PQnfields(r);
    size_t seen = 0;
    for (int i = 0; i < rows; ++i)
        for (int c = 0; c < columns; ++c)
            if (!PQgetisnull(r, i, c))
                seen += size_t(PQgetlength(r, i, c)) + size_t(static_cast<unsigned char>(*PQgetvalue(r, i, c)));
    PQclear(r);
    return seen > 0 ? rows : -1;
}

// The sides of one measure, each timed `rounds` times, the order turning each round, every side after the
// same give-back of freed memory (the state a list window meets after another window closed).
std::vector<std::vector<double>> turnAbout(int rounds, const std::vector<std::function<void()>>& sides)
{
    std::vector<std::vector<double>> ms(sides.size());
    for (int r = 0; r < rounds; ++r)
        for (size_t k = 0; k < sides.size(); ++k) {
            const size_t side = (k + size_t(r)) % sides.size();
            rt::giveBackFreedMemory();
            ms[side].push_back(timed(sides[side]));
        }
    return ms;
}

// The resident memory one side takes, in MB above what the process held as it began (after the same
// give-back as in turnAbout): at its peak, and once it is over (its list closed) before and after the
// give-back of freed memory a closed window makes.
struct SideMemory {
    double start, peak, afterClose, afterGiveBack;
};
SideMemory memoryOf(const std::function<void()>& side)
{
    rt::giveBackFreedMemory();
    benchutil::resetPeak();
    const double start = benchutil::memoryMb("VmRSS:");
    side();
    const double peak = benchutil::memoryMb("VmHWM:"), after = benchutil::memoryMb("VmRSS:");
    rt::giveBackFreedMemory();
    return {start, peak - start, after - start, benchutil::memoryMb("VmRSS:") - start};
}

// The ratios of the program's side to a bare side, round by round.
benchutil::Spread ratios(const std::vector<double>& program, const std::vector<double>& bare)
{
    std::vector<double> r;
    for (size_t i = 0; i < program.size() && i < bare.size(); ++i)
        r.push_back(bare[i] > 0 ? program[i] / bare[i] : 0);
    return spread(r);
}

int runMemberList(bool server, int cards, int rounds)
{
    QTemporaryDir dir;
    rt::Transaction t;
    if (server) {
        bench::aimAtTestServer(t, "b_");
    } else {
        t.database = dir.filePath("shop.db");
    }
    // The making of a shop of a million cards and the bare Qt loop, which reads the whole list as one
    // statement, can outlast the program's time limit of a statement on a loaded machine: none here.
    t.statementTimeout = 0;
    // The large shop's members, units and accounts; the journal, which the list does not read, small.
    largeshop::ShopSize size = largeshop::ShopSize::of(cards);
    size.journal = std::min(size.journal, 20000);
    if (t.createDatabase() != 0 || !largeshop::make(t, size, rt::today())) {
        std::fprintf(stderr, "set-up failed: %s\n", qPrintable(t.sqlErrText));
        return 1;
    }
    const char* engine = server ? "PostgreSQL" : "SQLite";
    rt::DataView probe;
    if (probe.setdataobject("d_allcardmsgnew") != 1) {
        std::fprintf(stderr, "%s\n", qPrintable(probe.lastError()));
        return 1;
    }
    const QString sql = probe.getsqlselect();
    PGconn* conn = nullptr;
    if (server) {
        const QByteArray info = QString("host=%1 port=%2 user=%3 password=%4 dbname=%5")
                                    .arg(qEnvironmentVariable("LOYALTY_TEST_PGHOST"),
                                         qEnvironmentVariable("LOYALTY_TEST_PGPORT", "5432"), t.logId,
                                         t.logPass.isEmpty() ? QString("''") : t.logPass, t.database)
                                    .toUtf8();
        conn = PQconnectdb(info.constData());
        if (PQstatus(conn) != CONNECTION_OK) {
            std::fprintf(stderr, "%s\n", PQerrorMessage(conn));
            PQfinish(conn);
            return 1;
        }
    }
    t.autoCommit = false;
    std::printf("member list: %d cards, %d columns (%s), %d rounds\n", cards, probe.columnCount(), engine, rounds);
    int got = 0;
    long bareQt = 0, bareLib = 0;
    std::vector<std::function<void()>> sides{
        [&] {
            rt::DataView fresh;
            fresh.setdataobject("d_allcardmsgnew");
            fresh.settransobject(&t);
            got = fresh.retrieve();
            t.commit();
        },
        [&] { bareQt = benchutil::bareLoop(t, sql, {}); },
    };
    if (conn)
        sides.push_back([&] { bareLib = bareClientLibraryLoop(conn, sql.toUtf8()); });
    const auto ms = turnAbout(rounds, sides);
    std::vector<SideMemory> memory;
    for (const auto& side : sides)
        memory.push_back(memoryOf(side));
    if (conn)
        PQfinish(conn);
    std::printf("member list: data view %d rows, bare Qt loop %ld rows%s\n", got, bareQt,
                conn ? qPrintable(QString(", bare client library loop %1 rows").arg(bareLib)) : "");
    benchutil::printSpread("new data view after a give-back, in work", spread(ms[0]));
    benchutil::printSpread("bare forward-only Qt SQL loop", spread(ms[1]));
    if (conn)
        benchutil::printSpread("bare client library loop", spread(ms[2]));
    const char* const names[] = {"new data view", "bare Qt SQL loop", "bare client library loop"};
    for (size_t k = 0; k < memory.size(); ++k)
        std::printf("  memory of the %-26s from %6.1f MB: peak +%7.1f, after close +%7.1f, after the give-back "
                    "+%7.1f MB\n",
                    names[k], memory[k].start, memory[k].peak, memory[k].afterClose, memory[k].afterGiveBack);
    const benchutil::Spread qt = ratios(ms[0], ms[1]);
    std::printf("  %-44s min %9.2f  median %9.2f  max %9.2f (bound %.1f)\n", "ratio per round to the Qt loop", qt.min,
                qt.median, qt.max, kQtBound);
    bool held = qt.median <= kQtBound;
    if (conn) {
        const benchutil::Spread lib = ratios(ms[0], ms[2]);
        std::printf("  %-44s min %9.2f  median %9.2f  max %9.2f (bound %.1f)\n", "ratio per round to the library loop",
                    lib.min, lib.median, lib.max, kClientLibraryBound);
        held = held && lib.median <= kClientLibraryBound;
    }
    if (server)
        bench::dropServerDatabase(t);
    if (got != cards || bareQt != cards || (server && bareLib != cards)) {
        std::printf("  FAILED: the sides did not read every card\n");
        return 1;
    }
    // The suite's short run only has to work: its figures at that size mean nothing.
    if (!held && !qEnvironmentVariableIsSet("LOYALTY_BENCH_SMOKE")) {
        std::printf("  FAILED: a bound is broken\n");
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    testsupport::ownUserFolders();
    QCoreApplication app(argc, argv);
    // The data views run as in the program, whose start sets how freed memory is kept.
    rt::keepFreedMemory();
    initDataviewResources();
    QList<int> sizes;
    for (const QString& n : QString(argc > 1 ? argv[1] : "3000,100000").split(',', Qt::SkipEmptyParts))
        sizes << std::max(1, n.toInt());
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 7;
    const QString engines = argc > 3 ? QString(argv[3]) : QString("both");
    const bool listOnly = argc > 4 && QString(argv[4]) == "list";
    int rc = 0;
    const bool sqlite = engines != "postgresql";
    const bool server = engines != "sqlite" && !qEnvironmentVariableIsEmpty("LOYALTY_TEST_PGHOST");
    for (const int rows : sizes) {
        if (sqlite && !listOnly)
            rc |= runEngine(false, rows, rounds);
        if (server && !listOnly)
            rc |= runEngine(true, rows, rounds);
        if (sqlite)
            rc |= runMemberList(false, rows, rounds);
        if (server)
            rc |= runMemberList(true, rows, rounds);
    }
    return rc;
}
