// The memory of a counter's day at the large shop (bench/large_shop.h): the main window open all day, as at a
// counter, and the query window opened and closed `rounds` times as a clerk does through a day: its member
// list (every card), its journal search of all cards over the last month and that list's export to a
// workbook, through the program's own windows and with the program's own keeping of freed memory (nothing
// trimmed by hand).
// Prints the resident memory of the process at the start (connected, the main window open), its peak during
// the day and after the query window closed in each round, with the slope of that memory over the later half
// of the day; and the time of each step. The member list, made anew each round after the last round's window
// went, is timed beside a bare forward-only Qt SQL loop over the same statement on the same connection, every
// value read (sides alternated; bound 1.3 on the median ratio).
// Bounds: the peak within 150 MB of the start, after each round within 64 MB of it, and no creep: the slope
// over the later half of a day of 10 rounds or more, times 100 rounds, within 4 MB.
// The shop is made by this program and the day runs in a new process of it, so that the making's own
// memory is not counted. SQLite, and PostgreSQL when LOYALTY_TEST_PGHOST is set.
//   bench_day_bench [members] [rounds]      (default 100000 40)
#include "bench/bench_util.h"
#include "bench/large_shop.h"
#include "bench/program_db.h"

#include "app/dbhelpers.h"
#include "app/globals.h"
#include "export/uf_dw_as_excel.h"
#include "mainwin/journal_list.h"
#include "mainwin/w_main.h"
#include "reports/w_query.h"
#include "runtime/clock.h"
#include "runtime/dataview/dataview.h"
#include "runtime/filedialog.h"
#include "runtime/msgbox.h"
#include "runtime/profile.h"
#include "tests/support/openwindow.h"
#include "tests/support/testdb.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

using namespace kestova;

namespace {

const double kPeakBound = 150;   // MB above the start
const double kAfterBound = 64;   // MB above the start
const double kCreepBound = 4;    // MB over 100 rounds, by the slope of the later half of the day
const int kCreepRounds = 10;     // the fewest rounds whose slope is judged
const double kListRatioBound = 1.3;

using benchutil::memoryMb;
using benchutil::resetPeak;

// Runs what the event loop has waiting: the windows' deferred deletions and queued calls.
void settle()
{
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// The least-squares slope of `y` over its index, from index `from` on.
double slope(const std::vector<double>& y, size_t from)
{
    const size_t n = y.size() - std::min(from, y.size());
    if (n < 2)
        return 0;
    double sx = 0, sy = 0, sxx = 0, sxy = 0;
    for (size_t i = from; i < y.size(); ++i) {
        const double x = double(i);
        sx += x;
        sy += y[i];
        sxx += x * x;
        sxy += x * y[i];
    }
    return (n * sxy - sx * sy) / (n * sxx - sx * sx);
}

// The day, in the process started for it: the program connected to the shop `where` names.
int runDay(const testsupport::DbSettings& where, int members, int rounds)
{
    QTemporaryDir folder;
    create_system_objects();
    current_dir = folder.path();
    ini_file = folder.path() + "/vash.ini";
    rt::SetProfileString(ini_file, "DATABASE Setup", "DATASOURCE", set_dbpwd(where.serverName).trimmed());
    rt::SetProfileString(ini_file, "DATABASE Setup", "DBNAME", set_dbpwd(where.database).trimmed());
    rt::SetProfileString(ini_file, "DATABASE Setup", "DBUSER", set_dbpwd(where.logId).trimmed());
    rt::SetProfileString(ini_file, "DATABASE Setup", "DBPWD", set_dbpwd(where.logPass).trimmed());
    rt::SetProfileString(ini_file, "DATABASE Setup", "StatementTimeout", "0");
    rt::SetProfileString(ini_file, "SHOW", "LsCycle", "4");  // the main window lists this year
    if (connect_dbs() != 1) {
        std::fprintf(stderr, "cannot connect: %s\n", qPrintable(sqlca().sqlErrText));
        return 1;
    }
    g_oprid = kAdminOperId;
    g_name = QString::fromUtf8(kAdminOperName);
    g_lev = "9";
    g_unit = 1;
    g_cardlen = 6;
    const QDate today = rt::today();
    const QString exported = folder.path() + "/journal.xls";
    rt::filedialog_script::enable(true);
    points::registerExport();  // the lists' export, as the program's start registers it

    // The main window with this year's journal, a jump to the middle of it; open all day.
    rt::Window* w = nullptr;
    long listed = -1;
    const double tMain = benchutil::timed([&] {
        if (rt::open("main", &w) != 1 || !w)
            return;
        settle();
        auto* m = static_cast<w_main*>(w);
        listed = m->dw_1->rowcount();
        m->dw_1->scrolltorow(int(listed / 2));
        settle();
    });
    QPointer<rt::Window> mainWindow = w;
    bool ok = mainWindow != nullptr;
    // The member list's statement, for its bare side.
    QString memberSql;
    {
        rt::DataView definition;
        definition.setdataobject("d_allcardmsgnew");
        memberSql = definition.getsqlselect();
    }
    settle();
    const double start = memoryMb("VmRSS:");
    resetPeak();

    std::vector<double> tSearch, tMembers, tBare, tExport, after;
    long found = -1, cards = -1, bareCards = -1;
    for (int r = 0; r < rounds && ok; ++r) {
        // The query window: the member list beside its bare loop, the journal of all cards over the last
        // month, its export; then closed.
        const bool opened = testsupport::withWindow<w_query>("w_query", [&](w_query* q) {
            auto members = [&] {
                tMembers.push_back(benchutil::timed([&] {
                    q->rb_3->setChecked(true);
                    q->rb_3_clicked();
                    cards = q->dw_1->rowcount();
                    settle();
                }));
            };
            auto bare = [&] {
                tBare.push_back(benchutil::timed([&] { bareCards = benchutil::bareLoop(sqlca(), memberSql, {}); }));
            };
            if (r % 2 == 0) {
                members();
                bare();
            } else {
                bare();
                members();
            }
            tSearch.push_back(benchutil::timed([&] {
                q->cbx_1->setChecked(true);
                q->cbx_1_clicked();
                q->sle_3->setText(today.addDays(-30).toString("yyyy-MM-dd"));
                q->sle_4->setText(today.toString("yyyy-MM-dd"));
                q->p_2_clicked();
                found = q->dw_1->rowcount();
                q->dw_1->scrolltorow(int(found / 2));
                settle();
            }));
            tExport.push_back(benchutil::timed([&] {
                QFile::remove(exported);
                rt::filedialog_script::answer(exported);
                rt::msgbox_script::answer(2);  // the workbook is not opened
                q->p_7_clicked();
            }));
            ok = ok && QFileInfo(exported).size() > 0;
        });
        ok = ok && opened && mainWindow;
        settle();
        after.push_back(memoryMb("VmRSS:"));
    }
    const double peak = memoryMb("VmHWM:");
    if (mainWindow)
        mainWindow->closeWindow();
    settle();
    std::vector<double> ratios;
    for (size_t i = 0; i < std::min(tMembers.size(), tBare.size()); ++i)
        ratios.push_back(tBare[i] > 0 ? tMembers[i] / tBare[i] : 0);
    std::printf("%s: %d members, %d rounds: this year's journal %ld rows, the month's search %ld rows, "
                "member list %ld cards (bare loop %ld)\n",
                where.serverName.isEmpty() ? "SQLite" : "PostgreSQL", members, rounds, listed, found, cards,
                bareCards);
    std::printf("  main window opened with its list, jumped: %.1f ms\n", tMain);
    benchutil::printPair("member list, its window made anew", tMembers, "bare forward-only loop", tBare);
    const benchutil::Spread rs = benchutil::spread(ratios);
    std::printf("  %-44s min %9.2f  median %9.2f  max %9.2f (bound %.1f)\n", "member list / bare, per round", rs.min,
                rs.median, rs.max, kListRatioBound);
    benchutil::printSpread("all cards' journal of the month", benchutil::spread(tSearch));
    benchutil::printSpread("the month's journal exported", benchutil::spread(tExport));
    std::printf("  resident memory: start %.1f MB (the main window open), peak %.1f MB (+%.1f, bound +%.0f)\n", start,
                peak, peak - start, kPeakBound);
    std::printf("  after the query window closed, per round (MB above the start):");
    double highest = 0;
    for (size_t i = 0; i < after.size(); ++i) {
        std::printf("%s%+.1f", i % 20 == 0 ? "\n   " : " ", after[i] - start);
        highest = std::max(highest, after[i] - start);
    }
    const double later = slope(after, after.size() / 2);
    const bool judged = int(after.size()) >= kCreepRounds;
    std::printf("\n  highest +%.1f MB (bound +%.0f); slope of the later half %+.3f MB a round, %+.1f MB over 100 "
                "rounds (bound %.0f%s)\n",
                highest, kAfterBound, later, later * 100, kCreepBound, judged ? "" : ", not judged under 10 rounds");
    for (const auto& b : rt::msgbox_script::log())
        if (b.title != "提示")
            std::printf("  message: %s %s\n", b.title.c_str(), b.text.c_str());
    sqlca().disconnect();
    destroy_system_objects();
    if (!ok || listed <= 0 || found <= 0 || cards != members || bareCards != members) {
        std::printf("  FAILED: a step did not run as it should\n");
        return 1;
    }
    if (benchutil::kUnderAddressSanitizer) {
        std::printf("  memory not judged: AddressSanitizer holds freed memory\n");
        return 0;
    }
    if (peak - start > kPeakBound || highest > kAfterBound) {
        std::printf("  FAILED: the memory is above its bounds\n");
        return 1;
    }
    if (judged && later * 100 > kCreepBound) {
        std::printf("  FAILED: the memory after the windows closed creeps\n");
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    const auto app = bench::startProgram(argc, argv);
    if (argc > 1 && std::string(argv[1]) == "--day") {
        // --day members rounds server database user password
        testsupport::DbSettings where{QString::fromLocal8Bit(argv[4]), QString::fromLocal8Bit(argv[5]),
                                      QString::fromLocal8Bit(argv[6]), QString::fromLocal8Bit(argv[7])};
        return runDay(where, std::atoi(argv[2]), std::atoi(argv[3]));
    }
    const int members = argc > 1 ? std::max(20, std::atoi(argv[1])) : 100000;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 40;
    int rc = 0;
    for (const std::string& engine : testsupport::engines()) {
        rt::Transaction t;
        testsupport::DbSettings where;
        if (!testsupport::freshDatabase(engine, t, false, &where)) {
            std::fprintf(stderr, "%s: cannot make the database: %s\n", engine.c_str(), qPrintable(t.sqlErrText));
            rc = 1;
            continue;
        }
        const largeshop::ShopSize size = largeshop::ShopSize::of(members);
        bool made = false;
        const double took = benchutil::timed([&] { made = largeshop::make(t, size, rt::today()); });
        t.disconnect();
        if (!made) {
            rc = 1;
            continue;
        }
        std::printf("%s: shop made in %.1f s\n", engine.c_str(), took / 1000);
        std::fflush(stdout);
        QProcess day;
        day.setProcessChannelMode(QProcess::ForwardedChannels);
        day.start(QCoreApplication::applicationFilePath(),
                  {"--day", QString::number(members), QString::number(rounds), where.serverName, where.database,
                   where.logId, where.logPass});
        if (!day.waitForFinished(-1) || day.exitStatus() != QProcess::NormalExit || day.exitCode() != 0)
            rc = 1;
        if (!where.serverName.isEmpty()) {
            rt::Transaction admin;
            testsupport::applySettings(where, admin);
            admin.database = "postgres";
            admin.autoCommit = true;
            if (admin.connect() == 0)
                admin.execute("DROP DATABASE " + where.database);
        }
    }
    return rc;
}
