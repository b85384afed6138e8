// The query window's all-cards journal search over journal and archive, and its points statistics by
// period, each against a bare side on the same connection, sides alternated and repeated; min / median /
// max of each. The search's list reads the keys and the rows it shows: its bare side reads the keys of the
// union of both tables and the page of rows that holds the first row, every value read. The statistics'
// list reads every row: its bare side is a forward-only Qt SQL loop over the grouped statement that gives
// the same rows, every value read. SQLite, and PostgreSQL when LOYALTY_TEST_PGHOST is set.
//   bench_query_bench [journal rows] [cards] [rounds]
#include "bench/program_db.h"
#include "bench/bench_util.h"
#include "app/dbhelpers.h"
#include "app/globals.h"
#include "app/schema.h"
#include "mainwin/dashboard.h"
#include "mainwin/journal_list.h"
#include "reports/w_query.h"
#include "runtime/msgbox.h"
#include "runtime/profile.h"
#include "runtime/runtime.h"
#include "runtime/window.h"
#include "tests/support/fixturedoor.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <cstdio>

using namespace kestova;


namespace {

int runEngine(bool server, int rows, int cards, int runs)
{
    QTemporaryDir dir;
    const QString folder = dir.path();
    QDir::setCurrent(folder);
    rt::Transaction made;
    if (server)
        bench::aimAtTestServer(made, "b_");
    if (!bench::prepareProgramDatabase(made, folder))
        return 1;
    rt::Transaction& t = sqlca();
    {
        const testsupport::FixtureDoor door(t);  // the benchmark's own rows
        for (int c = 0; c < cards; ++c)
            t.execute("INSERT INTO sell_user (id, name, khjg, bz, khrq) VALUES (?, '会员', 1, '0', '2012-01-01 00:00:00')",
                      {QString("%1").arg(100000 + c, 6, 10, QChar('0'))});
        // Half the rows in the journal, half in the archive, over the 31 days of March 2012.
        for (int i = 0; i < rows; ++i) {
            const QString rq = QString("2012-03-%1 %2:%3:00")
                                   .arg(1 + i % 31, 2, 10, QChar('0'))
                                   .arg(8 + i % 12, 2, 10, QChar('0'))
                                   .arg(i % 60, 2, 10, QChar('0'));
            t.execute(QString("INSERT INTO ") + (i % 2 ? "his_lsz" : "lsz") +
                          " (lsh, rq, tsncode, user_id, user_name, fse, ye, bz, unit) VALUES (?, ?, ?, ?, '会员', ?, ?, 0, 1)",
                      {i + 1, rq, 1 + i % 4, QString("%1").arg(100000 + i % cards, 6, 10, QChar('0')), i % 500, i % 9000});
        }
    }
    if (t.commit() != 0) {
        std::fprintf(stderr, "cannot fill the database: %s\n", qPrintable(t.sqlErrText));
        return 1;
    }
    if (server) {
        t.execute("ANALYZE");
        t.commit();
    }
    g_oprid = kAdminOperId;
    g_lev = "9";
    g_unit = 0;
    g_cardlen = 6;

    // The bare side of the search: the keys of the union of both tables over the month, and the first page.
    const QString rq = datetime_column(t, "rq"), p = datetime_column(t, "?");
    const QString part = "SELECT lsh, user_id, user_name, tsncode, rq, fse, ye, bz, jfsp, dgy, beiyong1, beiyong2, unit, "
                         "StoredValue_fse, StoredValue FROM %1 WHERE " + rq + " >= " + p + " and " + rq + " <= " + p;
    const QVariantList bounds{day_bound(QDate(2012, 3, 1)), day_bound(QDate(2012, 4, 1))};
    long bare = 0;
    auto bareSearch = [&] {
        bare = benchutil::bareKeysAndPage(t, part.arg("his_lsz") + " union " + part.arg("lsz"), bounds + bounds, "lsh", 0);
    };

    auto* w = new w_query;
    w->onOpen();
    w->cbx_1->setChecked(true);
    w->cbx_1_clicked();
    w->sle_3->setText("2012-03-01");
    w->sle_4->setText("2012-03-31");
    long listed = 0;
    // The list reads the rows it shows as it shows them: the first screenful is read here.
    auto search = [&] {
        w->p_2_clicked();
        listed = w->dw_1->rowcount();
        for (int r = 1; r <= std::min(listed, 40L); ++r)
            if (w->dw_1->view().getitem(r, 1).isNull())
                listed = -1;
    };
    std::vector<double> tSearch, tBareSearch;
    benchutil::alternate(runs, search, bareSearch, tSearch, tBareSearch);

    // Points statistics: the window's whole run (work table, fill, list) against a bare loop over the
    // grouped statement that gives the same rows.
    w->rb_4->setChecked(true);
    w->rb_4_clicked();
    const QString inPeriod = rq + " >= " + p + " and " + rq + " <= " + p;
    const QString grouped =
        "SELECT s.id, COALESCE(s.name, ''), s.gddh, s.shouji, COALESCE(a.cnt, 0), COALESCE(a.pts, 0), COALESCE(l.ye, 0), "
        "s.khrq, s.bz FROM sell_user s LEFT JOIN (SELECT user_id, SUM(CASE WHEN tsncode = 2 THEN 1 "
        "ELSE -1 END) AS cnt, SUM(fse) AS pts FROM lsz WHERE " + inPeriod + " and tsncode IN (2, 4) GROUP BY user_id) a "
        "ON a.user_id = s.id LEFT JOIN (SELECT user_id, ye FROM (SELECT user_id, ye, ROW_NUMBER() OVER (PARTITION BY "
        "user_id ORDER BY " + rq + " DESC, lsh DESC) AS rn FROM lsz WHERE " + inPeriod + ") x WHERE rn = 1) l "
        "ON l.user_id = s.id";
    long bareStats = 0, statRows = 0;
    auto bareStatistics = [&] { bareStats = benchutil::bareLoop(t, grouped, bounds + bounds); };
    auto statistics = [&] {
        w->p_2_clicked();
        statRows = w->dw_1->rowcount();
    };
    std::vector<double> tStats, tBareStats;
    benchutil::alternate(runs, statistics, bareStatistics, tStats, tBareStats);

    std::printf("%s: journal rows: %d (half archived), cards: %d; %d rounds\n", server ? "PostgreSQL" : "SQLite", rows,
                cards, runs);
    std::printf("all-cards journal search: window %ld rows, bare keys %ld\n", listed, bare);
    benchutil::printPair("all-cards journal search, window", tSearch, "bare: keys and the page shown", tBareSearch);
    std::printf("period statistics: window %ld rows, bare loop %ld rows\n", statRows, bareStats);
    benchutil::printPair("period statistics, window", tStats, "bare forward-only loop", tBareStats);
    for (const auto& r : rt::msgbox_script::log())
        std::printf("message: %s %s\n", r.title.c_str(), r.text.c_str());
    rt::msgbox_script::clear();
    w->closeWindow();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    sqlca().disconnect();
    destroy_system_objects();
    if (server)
        bench::dropServerDatabase(made);
    return listed == bare && statRows == bareStats ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv)
{
    const auto app = bench::startProgram(argc, argv);
    const int rows = argc > 1 ? std::atoi(argv[1]) : 100000;
    const int cards = argc > 2 ? std::atoi(argv[2]) : 10000;
    const int runs = argc > 3 ? std::max(1, std::atoi(argv[3])) : 5;
    int rc = runEngine(false, rows, cards, runs);
    if (!qEnvironmentVariableIsEmpty("LOYALTY_TEST_PGHOST"))
        rc |= runEngine(true, rows, cards, runs);
    return rc;
}
