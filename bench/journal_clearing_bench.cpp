// Journal clearing at scale: the program's clearing (lock, copy into the archive, drop and re-create
// the journal, one unit of work) beside the bare statements that move the same rows, an
// INSERT ... SELECT into the archive plus a DELETE of the journal, on the same rows in the same run.
// Each side starts from the same state (journal filled from a seed table, archive empty, statistics
// taken on the server), sides alternate, and each size prints min / median / max and the ratio of the
// medians; the growth from the small to the large size shows whether the clearing stays linear.
// SQLite always; PostgreSQL too when LOYALTY_TEST_PGHOST is set (as for the tests).
//   bench_journal_clearing_bench [rows (1000000)] [repeats (3)]
#include "app/globals.h"
#include "app/schema.h"
#include "bench/program_db.h"
#include "tests/support/testdb.h"
#include "ledger/clearing.h"
#include "tests/support/fixturedoor.h"

#include <QApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <cstdio>
#include <vector>

using namespace kestova;

namespace {

// The program's limit on a statement on the server, under which the clearing runs; the benchmark's own
// statements (the seed, the journal filled from it, the bare side) run without it.
int programLimit = 0;

bool run(rt::Transaction& t, const QString& sql)
{
    if (t.execute(sql) != 0) {
        std::fprintf(stderr, "%s\n  %s\n", qPrintable(sql), qPrintable(t.sqlErrText));
        return false;
    }
    return true;
}

// A seed table with the journal's columns and `rows` postings: two years of times, 100,000 cards,
// 50 units, 40 guides.
bool makeSeed(rt::Transaction& t, int rows)
{
    const bool sqlite = t.engine() == rt::Transaction::Engine::SQLite;
    if (!run(t, "DROP TABLE IF EXISTS lsz_seed") || !run(t, "CREATE TABLE lsz_seed AS SELECT * FROM lsz WHERE 1 = 0"))
        return false;
    const QString cols = "lsh, rq, tsncode, user_id, user_name, user_dw, fse, ye, bz, jfsp, dgy, jfdhsp, beiyong1, unit, "
                         "StoredValue_fse, StoredValue, StoredValueAll";
    const QString sql =
        sqlite ? QString("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
                         "INSERT INTO lsz_seed (" + cols + ") SELECT i, "
                         "datetime('2011-01-01', '+' || (i % 730) || ' days', '+' || (i % 86400) || ' seconds'), "
                         "1 + i % 6, printf('%06d', i % 100000), '会员', '单位', i % 50, i % 1000, 0, '服装', "
                         "'导购' || (i % 40), '无', '管理员', 1 + i % 50, 0, 0, 0 FROM n")
                         .arg(rows)
               : QString("INSERT INTO lsz_seed (" + cols + ") SELECT i, "
                         "timestamp '2011-01-01' + (i % 730) * interval '1 day' + (i % 86400) * interval '1 second', "
                         "1 + i % 6, lpad((i % 100000)::text, 6, '0'), '会员', '单位', i % 50, i % 1000, 0, '服装', "
                         "'导购' || (i % 40), '无', '管理员', 1 + i % 50, 0, 0, 0 FROM generate_series(1, %1) i")
                         .arg(rows);
    return run(t, sql) && t.commit() == 0;
}

// The state both sides start from: a journal made anew and filled from the seed, an empty archive,
// the server's statistics taken (autovacuum would take them in a shop).
bool prepare(rt::Transaction& t)
{
    const testsupport::FixtureDoor door(t);  // the benchmark's own rows
    const bool sqlite = t.engine() == rt::Transaction::Engine::SQLite;
    const QString cols = journal_columns().join(", ");
    if (remake_lsz(t) != Remade::Done ||
        !run(t, "INSERT INTO lsz (" + cols + ") SELECT " + cols + " FROM lsz_seed") ||
        !run(t, sqlite ? "DELETE FROM his_lsz" : "TRUNCATE his_lsz") || t.commit() != 0)
        return false;
    if (!sqlite && (!run(t, "ANALYZE lsz") || !run(t, "ANALYZE his_lsz") || t.commit() != 0))
        return false;
    return true;
}

struct Stats {
    double min, median, max;
};

Stats stats(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return {v.front(), v[v.size() / 2], v.back()};
}

double ms(const QElapsedTimer& e)
{
    return double(e.nsecsElapsed()) / 1e6;
}

struct Measured {
    Stats program, bare;
    bool ok = true;
};

Measured measure(rt::Transaction& t, int rows, int repeats)
{
    Measured m;
    t.statementTimeout = 0;
    if (!makeSeed(t, rows)) {
        m.ok = false;
        return m;
    }
    const QString cols = journal_columns().join(", ");
    std::vector<double> program, bare;
    for (int r = 0; r < repeats && m.ok; ++r) {
        // Sides alternate, and which goes first alternates too.
        for (int side = 0; side < 2 && m.ok; ++side) {
            const bool programSide = (side == 0) == (r % 2 == 0);
            if (!prepare(t)) {
                m.ok = false;
                break;
            }
            QElapsedTimer e;
            e.start();
            if (programSide) {
                t.statementTimeout = programLimit;
                journal::DbFailure f;
                if (journal::clear_journal(t, &f) != journal::ClearStep::None) {
                    std::fprintf(stderr, "clearing failed: %s\n", qPrintable(f.text));
                    m.ok = false;
                }
                program.push_back(ms(e));
                t.statementTimeout = 0;
            } else {
                const testsupport::FixtureDoor door(t);  // the bare side writes the journal itself
                m.ok = run(t, "INSERT INTO his_lsz (" + cols + ") SELECT " + cols + " FROM lsz") &&
                       run(t, "DELETE FROM lsz") && t.commit() == 0;
                bare.push_back(ms(e));
            }
            // Both moved every row.
            const int archived = t.selectValue("SELECT count(*) FROM his_lsz").toInt();
            t.commit();
            if (archived != rows) {
                std::fprintf(stderr, "%s side archived %d of %d rows\n", programSide ? "program" : "bare", archived,
                             rows);
                m.ok = false;
            }
        }
    }
    if (m.ok) {
        m.program = stats(program);
        m.bare = stats(bare);
    }
    run(t, "DROP TABLE lsz_seed");
    t.commit();
    return m;
}

void print(int rows, const Measured& m)
{
    std::printf("  %8d rows  clearing %9.1f / %9.1f / %9.1f ms   bare insert+delete %9.1f / %9.1f / %9.1f ms   "
                "ratio of medians %.2f\n",
                rows, m.program.min, m.program.median, m.program.max, m.bare.min, m.bare.median, m.bare.max,
                m.program.median / m.bare.median);
}

int runEngine(const std::string& engine, int rows, int repeats)
{
    rt::Transaction& t = sqlca();
    if (!testsupport::freshDatabase(engine, t) || create_schema(t) != 0 || t.commit() != 0) {
        std::fprintf(stderr, "%s: cannot prepare the database: %s\n", engine.c_str(), qPrintable(t.sqlErrText));
        return 1;
    }
    // The program's limit as it stands on a counter.
    programLimit = t.engine() == rt::Transaction::Engine::SQLite ? 0 : 30;
    std::printf("%s (min / median / max of %d runs per side)\n", engine.c_str(), repeats);
    const int small = std::max(1, rows / 10);
    const Measured a = measure(t, small, repeats);
    if (a.ok)
        print(small, a);
    const Measured b = measure(t, rows, repeats);
    if (b.ok)
        print(rows, b);
    if (a.ok && b.ok)
        std::printf("  growth for %dx the rows: clearing %.1fx, bare %.1fx\n", rows / small,
                    b.program.median / a.program.median, b.bare.median / a.bare.median);
    t.disconnect();
    return a.ok && b.ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv)
{
    // The program's own start: a commit that waits for the server shows the program's waiting display.
    const auto app = bench::startProgram(argc, argv);
    const int rows = argc > 1 ? std::atoi(argv[1]) : 1000000;
    const int repeats = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    create_system_objects();
    int rc = 0;
    for (const std::string& engine : testsupport::engines())
        rc |= runEngine(engine, rows, repeats);
    return rc;
}
