// The operations that should not grow with the shop, measured on a small and a large shop (bench/large_shop.h,
// the small one ten times smaller) with the program's own functions: the today list of the main window, the
// query window's journal search of one card, the member search by mobile number, the birthday list rebuild,
// the main window's default list ("this year", read as the window reads it: the keys, then the rows shown),
// and last the journal clearing (once: it empties the journal). Each operation runs several rounds;
// min / median / max at both sizes and the growth of the medians. SQLite, and PostgreSQL when
// LOYALTY_TEST_PGHOST is set.
//   bench_scale_bench [members of the large shop] [rounds]     (default 100000 5)
#include "bench/bench_util.h"
#include "bench/program_db.h"
#include "bench/large_shop.h"

#include "app/dbhelpers.h"
#include "app/globals.h"
#include "mainwin/dashboard.h"
#include "mainwin/journal_list.h"
#include "reports/w_qllsz.h"
#include "reports/w_query.h"
#include "runtime/clock.h"
#include "runtime/dataview/dataview.h"
#include "runtime/msgbox.h"
#include "runtime/runtime.h"
#include "tests/support/testdb.h"
#include "transactions/member.h"

#include <QApplication>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

using namespace kestova;

namespace {

struct Result {
    benchutil::Spread spread;
    long rows = 0;
    bool ok = true;
};

using Results = std::map<std::string, Result>;

const char* const kOperations[] = {"today list", "one-card journal search", "member search by mobile",
                                   "birthday list rebuild", "main window default list", "journal clearing"};

// A list of the main window as it reads its rows: the keys of every row, then the rows of the first
// screenful as they are shown.
long retrieve(rt::Transaction& t, const Statement& s)
{
    rt::DataView dv;
    dv.setdataobject("d_lsz");
    dv.setReadOnDemand("lsh");
    dv.settransobject(&t);
    const long n = dv.retrieve(bind_select(dv, s.sql, s.params));
    for (int r = 1; r <= std::min(n, 40L); ++r)
        if (dv.getitem(r, 1).isNull())
            return -1;
    t.commit();
    return n;
}

bool measureSize(const std::string& engine, int members, int runs, Results& out)
{
    rt::Transaction& t = sqlca();
    testsupport::DbSettings where;
    if (!testsupport::freshDatabase(engine, t, false, &where)) {
        std::fprintf(stderr, "%s: cannot make the database: %s\n", engine.c_str(), qPrintable(t.sqlErrText));
        return false;
    }
    const largeshop::ShopSize size = largeshop::ShopSize::of(members);
    const QDate today = rt::today();
    bool madeOk = false;
    const double made = benchutil::timed([&] { madeOk = largeshop::make(t, size, today); });
    if (!madeOk)
        return false;
    std::printf("%s: %d members, %d journal rows, %d units, %d staff, %d unit accounts (made in %.1f s)\n",
                engine.c_str(), size.members, size.journal, size.units, size.staff, size.accounts, made / 1000);
    std::fflush(stdout);
    g_oprid = kAdminOperId;
    g_lev = "9";
    g_unit = 1;
    g_jfbz = 0;
    g_cardlen = 6;

    // An operation that takes less than a few milliseconds runs several times in each round and counts
    // the time of one run, so that the timer's and the scheduler's noise does not make its growth.
    auto measure = [&](const char* name, const std::function<long()>& op) {
        std::vector<double> ms;
        Result r;
        const double once = benchutil::timed([&] { r.rows = op(); });
        const int repeat = once < 5 ? int(std::min(1000.0, std::ceil(5 / std::max(once, 0.001)))) : 1;
        for (int i = 0; i < runs; ++i)
            ms.push_back(benchutil::timed([&] {
                             for (int k = 0; k < repeat; ++k)
                                 r.rows = op();
                         }) /
                         repeat);
        r.ok = r.rows >= 0;
        r.spread = benchutil::spread(ms);
        out[name] = r;
    };

    const Statement todayList =
        journal_statement(t, journal_period("本日交易", today, false, {}, {}), kAllOperators, {});
    measure("today list", [&] { return retrieve(t, todayList); });

    auto* query = new w_query;
    query->onOpen();
    query->rb_2->click();
    query->sle_2->setText(largeshop::cardOf(members / 2));
    query->sle_3->setText(today.addDays(-364).toString("yyyy-MM-dd"));
    query->sle_4->setText(today.toString("yyyy-MM-dd"));
    measure("one-card journal search", [&] {
        query->p_2_clicked();
        return long(query->dw_1->rowcount());
    });
    query->closeWindow();

    measure("member search by mobile", [&] {
        const QString id = search_member(t, SearchBy::Mobile, largeshop::mobileOf(members / 3));
        return id == largeshop::cardOf(members / 3) ? 1L : -1L;
    });

    measure("birthday list rebuild", [&] {
        if (rebuild_birthdays(t, 30, false, 0) != 1)
            return -1L;
        const long n = t.selectValue("SELECT count(*) FROM shengri_tmp").toLongLong();
        t.commit();
        return n;
    });

    const Statement yearList =
        journal_statement(t, journal_period("本年交易", today, false, {}, {}), kAllOperators, {});
    measure("main window default list", [&] { return retrieve(t, yearList); });

    {
        Result r;
        const long before = t.selectValue("SELECT count(*) FROM lsz").toLongLong();
        t.commit();
        bool cleared = false;
        const double ms = benchutil::timed([&] { cleared = journal::clear_journal(t, nullptr) == journal::ClearStep::None; });
        r.spread = {ms, ms, ms};
        r.rows = before;
        r.ok = cleared;
        out["journal clearing"] = r;
    }
    t.disconnect();
    // A database on the server is dropped again; an SQLite file goes with the temporary folder.
    if (engine != "sqlite") {
        rt::Transaction admin;
        testsupport::applySettings(where, admin);
        admin.database = "postgres";
        admin.autoCommit = true;
        if (admin.connect() == 0) {
            admin.execute("DROP DATABASE " + where.database);
            admin.disconnect();
        }
    }
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    const auto app = bench::startProgram(argc, argv);
    const int large = argc > 1 ? std::max(20, std::atoi(argv[1])) : 100000;
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    create_system_objects();
    int rc = 0;
    for (const std::string& engine : testsupport::engines()) {
        Results small, big;
        if (!measureSize(engine, large / 10, runs, small) || !measureSize(engine, large, runs, big)) {
            rc = 1;
            continue;
        }
        std::printf("%s, %d rounds (ms; growth = median large / median small)\n", engine.c_str(), runs);
        std::printf("  %-26s %28s   %28s   %7s\n", "", "small: min / median / max", "large: min / median / max",
                    "growth");
        for (const char* op : kOperations) {
            const Result& s = small[op];
            const Result& b = big[op];
            std::printf("  %-26s %8.3f / %8.3f / %8.3f   %8.3f / %8.3f / %8.3f   %7.2f  rows %ld / %ld%s\n", op,
                        s.spread.min, s.spread.median, s.spread.max, b.spread.min, b.spread.median, b.spread.max,
                        s.spread.median > 0 ? b.spread.median / s.spread.median : 0.0, s.rows, b.rows,
                        s.ok && b.ok ? "" : "  FAILED");
            if (!s.ok || !b.ok)
                rc = 1;
        }
        for (const auto& r : rt::msgbox_script::log())
            std::printf("  message: %s %s\n", r.title.c_str(), r.text.c_str());
        rt::msgbox_script::clear();
        std::fflush(stdout);
    }
    destroy_system_objects();
    return rc;
}
