// The operations that should not grow with the shop, measured on a small and a large shop (bench/large_shop.h,
// the small one ten times smaller) with the program's own functions: the today list of the main window, the
// query window's journal search of one card, the member search by mobile number, the birthday list rebuild
// (on the connection kept and, as at log-in, on a new one),
// the main window's default list ("this year", read as the window reads it: the keys, then the rows shown),
// the log-in as the operator does it (from the click on 确定 until the main window has painted its list
// of this year; then its birthday line, which follows), and last the journal clearing (once: it empties the journal). Both shops are made first; each operation
// then runs several rounds on both, the shop that goes first changing each round; min / median / max at both
// sizes and the growth of the medians. Before the rounds, the log-in on the large shop beside its bare side
// (the same statements and the same password hashing without the windows) and beside the bare side with
// the log-in's check of the birthday rebuild (the check against none), sides alternated, with the schema
// check, the password check and the rebuild check timed alone; the first log-in on the shop just made is
// printed apart ("first log-in": the shop keeps no rebuild's year, so it reads the members once). It fails
// when the median log-in to the painted window passes 0.5 s on either shop (except in the suite's short
// run). SQLite, and PostgreSQL when LOYALTY_TEST_PGHOST is set. `bench_scale_bench 1000000` sets the
// log-in at 1,000,000 members against 100,000.
//   bench_scale_bench [members of the large shop] [rounds]     (default 100000 5)
#include "bench/bench_util.h"
#include "bench/program_db.h"
#include "bench/large_shop.h"

#include "app/dbhelpers.h"
#include "app/globals.h"
#include "app/password.h"
#include "app/schema.h"
#include "mainwin/dashboard.h"
#include "mainwin/journal_list.h"
#include "mainwin/w_main.h"
#include "operators/w_login.h"
#include "operators/w_start.h"
#include "reports/w_qllsz.h"
#include "reports/w_query.h"
#include "runtime/clock.h"
#include "runtime/dataview/dataview.h"
#include "runtime/msgbox.h"
#include "runtime/profile.h"
#include "runtime/runtime.h"

#include <libpq-fe.h>
#include "tests/support/testdb.h"
#include "ledger/member.h"
#include "ledger/upkeep.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QTemporaryDir>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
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
                                   "birthday list rebuild", "birthday list, new connection",
                                   "main window default list", "log-in to main window painted", "journal clearing"};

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

// Watches for the main window's journal list painted with rows in it.
class ListPainted : public QObject {
public:
    explicit ListPainted(const QElapsedTimer& clock) : clock(clock) {}
    const QElapsedTimer& clock;
    bool painted = false;
    double ms = -1;  // on `clock`, when the paint of the list's rows was over: the first other event after it
    bool eventFilter(QObject* o, QEvent* e) override
    {
        if (e->type() != QEvent::Paint) {
            if (painted && ms < 0)
                ms = double(clock.nsecsElapsed()) / 1e6;
        } else if (o->isWidgetType() && !painted) {
            for (QWidget* w = static_cast<QWidget*>(o); w; w = w->parentWidget())
                if (auto* list = qobject_cast<JournalList*>(w)) {
                    painted = list->dataView()->rowcount() > 0;
                    break;
                }
        }
        return false;
    }
};

// The entry of a log-in list whose number is `number`, or -1.
int entryOf(const QComboBox* list, const QString& number)
{
    for (int i = 0; i < list->count(); ++i)
        if (entry_number(list->itemText(i)) == number)
            return i;
    return -1;
}

// The log-in as the operator does it: the log-in window open with the unit and the administrator chosen
// and the password typed, then the click on 确定, timed until the main window has painted its list (the
// events that paint it run as the program's own event loop runs them), and on until its birthday line,
// which follows the first paint, is shown (`lineMs`). The main window is closed again.
// Returns the milliseconds, or -1; `rows` receives the rows of the list.
double logInToMainWindow(long& rows, double* lineMs = nullptr)
{
    rows = -1;
    // The offscreen platform's screen stands for the counter's, which the log-in asks to be 1024 wide.
    w_login::screenWidthSource() = [] { return 1024; };
    rt::Window* w = nullptr;
    if (rt::open("w_login", &w) != 1 || !w)
        return -1;
    QPointer<w_login> login = static_cast<w_login*>(w);
    login->ddlb_1->setCurrentIndex(entryOf(login->ddlb_1, "1"));
    login->unit_selected();
    login->ddlb_2->setCurrentIndex(entryOf(login->ddlb_2, kAdminOperId));
    login->sle_2->setText("admin");
    QCoreApplication::processEvents();
    QElapsedTimer clock;
    ListPainted watch(clock);
    qApp->installEventFilter(&watch);
    clock.start();
    login->cb_1->click();
    while (watch.ms < 0 && clock.elapsed() < 30000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    const double ms = watch.ms;
    qApp->removeEventFilter(&watch);
    const auto lineShown = [] {
        for (QWidget* top : QApplication::topLevelWidgets())
            if (auto* m = qobject_cast<w_main*>(top))
                return !m->st_12->text().isEmpty();
        return false;
    };
    while (watch.ms >= 0 && !lineShown() && clock.elapsed() < 30000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    if (lineMs)
        *lineMs = lineShown() ? double(clock.nsecsElapsed()) / 1e6 : -1;
    if (login)
        login->closeWindow();
    for (QWidget* top : QApplication::topLevelWidgets())
        if (auto* m = qobject_cast<w_main*>(top)) {
            rows = m->dw_1->rowcount();
            m->closeWindow();
        }
    sqlca_second.reset();
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return watch.ms >= 0 ? ms : -1;
}

// The bare side of the log-in: the statements that the log-in and the opening main window run, on the
// same connection without the windows around them: the operator's row and the password check (the same
// hashing), the permissions and the system date, the look at the catalogue that finds the schema
// current, the member counters, the birthday list's rows and counts, and this year's keys with the page
// shown. Returns the keys of the list, -1 when something fails.
// On a server the program reads the list's keys through the client library: the bare side reads them so
// too, the statement's values bound as text, each key parsed from the server's text.
std::function<bool(const QString&, const QVariantList&, std::vector<qint64>&)> clientLibraryKeys(rt::Transaction& t)
{
    return [&t](const QString& sql, const QVariantList& params, std::vector<qint64>& keys) {
        QString text;
        int n = 0;
        bool quoted = false;
        for (const QChar c : sql) {
            if (c == u'\'')
                quoted = !quoted;
            if (c == u'?' && !quoted)
                text += '$' + QString::number(++n);
            else
                text += c;
        }
        std::vector<QByteArray> values;
        std::vector<const char*> pointers;
        for (const QVariant& v : params)
            values.push_back(v.typeId() == QMetaType::QDate ? v.toDate().toString(Qt::ISODate).toLatin1()
                             : v.typeId() == QMetaType::QDateTime
                                 ? v.toDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")).toLatin1()
                                 : v.toString().toUtf8());
        for (const QByteArray& v : values)
            pointers.push_back(v.constData());
        PGresult* r = PQexecParams(bench::BareHandle::server(t), text.toUtf8().constData(), int(pointers.size()),
                                   nullptr, pointers.data(), nullptr, nullptr, 0);
        const bool ok = PQresultStatus(r) == PGRES_TUPLES_OK;
        if (ok) {
            const int rows = PQntuples(r);
            keys.reserve(size_t(rows));
            for (int i = 0; i < rows; ++i)
                keys.push_back(std::strtoll(PQgetvalue(r, i, 0), nullptr, 10));
        }
        PQclear(r);
        return ok;
    };
}

long bareLogIn(rt::Transaction& t)
{
    QVariantList row;
    if (t.selectInto("select name , passwd , unit , lev , flag from oper where id = ?", {kAdminOperId}, row) != 0 ||
        verify_password("admin", row.value(1)) != PasswordCheck::Match)
        return -1;
    if (t.selectInto("select prems from oper where id = ?", {kAdminOperId}, row) != 0 ||
        t.selectInto("select current_data from xtcs", {}, row) != 0 || t.commit() != 0)
        return -1;
    if (benchutil::bareLoop(t, layout_check_sql(t.engine()), {}) < 0)
        return -1;
    const QString money = t.dialect().sum("ye");
    if (t.selectInto("select count(*), " + money + " from sell_user where bz <> '3'", {}, row) != 0 ||
        t.commit() != 0)
        return -1;
    const Statement birthdays = birthday_statement(t, 30, false, 0);
    if (benchutil::bareLoop(t, birthdays.sql, birthdays.params) < 0 ||
        t.selectInto("select count(*) from shengri_tmp", {}, row) != 0 ||
        t.selectInto("select count(*) from shengri_tmp where syts = 0", {}, row) != 0 || t.commit() != 0)
        return -1;
    const Statement year =
        journal_statement(t, journal_period("本年交易", rt::today(), false, {}, {}), kAllOperators, {});
    return benchutil::bareKeysAndPage(t, year.sql, year.params, "lsh", -1,
                                      bench::BareHandle::server(t) ? clientLibraryKeys(t) : nullptr);
}

// A shop made for the benchmark: its database, which stays until the end.
// Each keeps its own connection, so that switching between them costs no log-in and leaves the server's
// caches for each connection as they are.
struct Shop {
    std::string engine;
    int members = 0;
    testsupport::DbSettings where;
    std::unique_ptr<rt::Transaction> tx;  // while the shop is not the main transaction
};

Shop* g_current = nullptr;

// Makes the shop's connection the main transaction.
bool connectTo(Shop& shop)
{
    if (g_current != &shop) {
        std::unique_ptr<rt::Transaction> previous = swap_main_transaction(std::move(shop.tx));
        if (g_current)
            g_current->tx = std::move(previous);
        g_current = &shop;
    }
    return sqlca().isConnected();
}

// Puts a new, unconnected main transaction in the current shop's place.
void leaveShop()
{
    if (g_current)
        g_current->tx = swap_main_transaction(std::make_unique<rt::Transaction>());
    g_current = nullptr;
}

bool makeShop(const std::string& engine, int members, Shop& shop)
{
    leaveShop();
    rt::Transaction& t = sqlca();
    shop.engine = engine;
    shop.members = members;
    if (!testsupport::freshDatabase(engine, t, false, &shop.where)) {
        std::fprintf(stderr, "%s: cannot make the database: %s\n", engine.c_str(), qPrintable(t.sqlErrText));
        return false;
    }
    const largeshop::ShopSize size = largeshop::ShopSize::of(members);
    bool madeOk = false;
    const double made = benchutil::timed([&] { madeOk = largeshop::make(t, size, rt::today()); });
    if (!madeOk)
        return false;
    std::printf("%s: %d members, %d journal rows, %d units, %d staff, %d unit accounts (made in %.1f s)\n",
                engine.c_str(), size.members, size.journal, size.units, size.staff, size.accounts, made / 1000);
    std::fflush(stdout);
    shop.tx = swap_main_transaction(std::make_unique<rt::Transaction>());
    return true;
}

// A database on the server is dropped again; an SQLite file goes with the temporary folder.
void dropShop(Shop& shop)
{
    leaveShop();
    if (shop.tx)
        shop.tx->disconnect();
    if (shop.engine == "sqlite" || shop.where.database.isEmpty())
        return;
    rt::Transaction admin;
    testsupport::applySettings(shop.where, admin);
    admin.database = "postgres";
    admin.autoCommit = true;
    if (admin.connect() == 0) {
        admin.execute("DROP DATABASE " + shop.where.database);
        admin.disconnect();
    }
}

// One operation of a round on the shop the main transaction is connected to; the rows it answered, or -1.
long runOperation(const std::string& name, const Shop& shop, const std::function<double(const std::function<long()>&)>& time,
                  double& ms)
{
    rt::Transaction& t = sqlca();
    const QDate today = rt::today();
    long rows = -1;
    auto timedOp = [&](const std::function<long()>& op) { ms = time([&] { return rows = op(); }); };
    if (name == "today list") {
        const Statement s = journal_statement(t, journal_period("本日交易", today, false, {}, {}), kAllOperators, {});
        timedOp([&] { return retrieve(t, s); });
    } else if (name == "one-card journal search") {
        auto* query = new w_query;
        query->onOpen();
        query->rb_2->click();
        query->sle_2->setText(largeshop::cardOf(shop.members / 2));
        query->sle_3->setText(today.addDays(-364).toString("yyyy-MM-dd"));
        query->sle_4->setText(today.toString("yyyy-MM-dd"));
        timedOp([&] {
            query->p_2_clicked();
            return long(query->dw_1->rowcount());
        });
        query->closeWindow();
    } else if (name == "member search by mobile") {
        timedOp([&] {
            const QString id = search_member(t, SearchBy::Mobile, largeshop::mobileOf(shop.members / 3));
            return id == largeshop::cardOf(shop.members / 3) ? 1L : -1L;
        });
    } else if (name == "birthday list rebuild") {
        timedOp([&] {
            if (rebuild_birthdays(t, 30, false, 0) != 1)
                return -1L;
            const long n = t.selectValue("SELECT count(*) FROM shengri_tmp").toLongLong();
            t.commit();
            return n;
        });
    } else if (name == "birthday list, new connection") {
        // As at log-in: the first rebuild on a connection just made; the connecting is not timed.
        rt::Transaction fresh;
        testsupport::applySettings(shop.where, fresh);
        if (fresh.connect() != 0)
            return -1;
        ms = benchutil::timed([&] { rows = rebuild_birthdays(fresh, 30, false, 0) == 1 ? 0 : -1; });
        if (rows == 0)
            rows = fresh.selectValue("SELECT count(*) FROM shengri_tmp").toLongLong();
        fresh.commit();
        fresh.disconnect();
    } else if (name == "log-in to main window painted") {
        ms = logInToMainWindow(rows);
        if (ms < 0)
            rows = -1;
    } else if (name == "main window default list") {
        const Statement s = journal_statement(t, journal_period("本年交易", today, false, {}, {}), kAllOperators, {});
        timedOp([&] { return retrieve(t, s); });
    }
    return rows;
}

// Every operation but the clearing on both shops, `runs` rounds, the shop that goes first changing each
// round; then the clearing once on each (it empties the journal).
void measure(Shop& small, Shop& large, int runs, Results& outSmall, Results& outLarge)
{
    g_oprid = kAdminOperId;
    g_lev = "9";
    g_unit = 1;
    g_jfbz = 0;
    g_cardlen = 6;
    std::map<std::string, std::vector<double>> ms[2];
    Results* out[2] = {&outSmall, &outLarge};
    Shop* shops[2] = {&small, &large};
    // An operation that takes less than a few milliseconds runs several times each round and counts the time
    // of one run, so that the timer's and the scheduler's noise does not make its growth; the count is set
    // by a first run on the small shop.
    std::map<std::string, int> repeat;
    for (int round = 0; round <= runs; ++round) {
        for (int k = 0; k < 2; ++k) {
            const int side = (round + k) % 2;
            if (!connectTo(*shops[side])) {
                std::fprintf(stderr, "cannot connect: %s\n", qPrintable(sqlca().sqlErrText));
                return;
            }
            for (const char* op : kOperations) {
                if (std::string(op) == "journal clearing")
                    continue;
                const int n = repeat.count(op) ? repeat[op] : 1;
                auto time = [n](const std::function<long()>& f) {
                    return benchutil::timed([&] {
                               for (int i = 0; i < n; ++i)
                                   f();
                           }) /
                           n;
                };
                double took = 0;
                Result& r = (*out[side])[op];
                r.rows = runOperation(op, *shops[side], time, took);
                r.ok = r.ok && r.rows >= 0;
                if (round == 0) {  // the first round only warms up and sets the count
                    if (side == 0 && !repeat.count(op))
                        repeat[op] = took < 5 ? int(std::min(1000.0, std::ceil(5 / std::max(took, 0.001)))) : 1;
                    continue;
                }
                ms[side][op].push_back(took);
            }
        }
    }
    for (int side = 0; side < 2; ++side) {
        for (auto& [op, v] : ms[side])
            (*out[side])[op].spread = benchutil::spread(v);
        if (!connectTo(*shops[side]))
            return;
        Result r;
        rt::Transaction& t = sqlca();
        const long before = t.selectValue("SELECT count(*) FROM lsz").toLongLong();
        t.commit();
        bool cleared = false;
        const double took =
            benchutil::timed([&] { cleared = journal::clear_journal(t, nullptr) == journal::ClearStep::None; });
        r.spread = {took, took, took};
        r.rows = before;
        r.ok = cleared;
        (*out[side])["journal clearing"] = r;
    }
}

// The bound of the log-in, from the click on 确定 to the painted main window, in ms.
constexpr double kLogInBoundMs = 500;

// The log-in on the large shop beside its bare side and beside the bare side with the log-in's check of the
// birthday rebuild, the three sides alternated; and three of its parts alone: the schema check, the
// password check and the rebuild check. The first log-in on the shop just made goes before anything else
// reads the shop and is counted apart (`first`: to the painted window, to the birthday line, and the bare
// side's first run, which follows it). False when a side fails.
bool measureLogIn(Shop& large, int runs, std::vector<double> (&ms)[7], double (&first)[3])
{
    if (!connectTo(large))
        return false;
    rt::Transaction& t = sqlca();
    bool ok = true;
    auto logIn = [&](bool counted) {
        long rows = 0;
        double line = -1;
        const double took = logInToMainWindow(rows, &line);
        ok = ok && took >= 0 && rows > 0 && line >= 0;
        if (counted) {
            ms[0].push_back(took);
            ms[4].push_back(line);
        } else {
            first[0] = took;
            first[1] = line;
        }
    };
    auto bare = [&](bool counted) {
        const double took = benchutil::timed([&] { ok = ok && bareLogIn(t) > 0; });
        if (counted)
            ms[1].push_back(took);
        else
            first[2] = took;
    };
    // The check as the log-in makes it, on the day the program last ran (this one).
    const QDateTime lastUsed = rt::today().startOfDay();
    auto checked = [&] {
        ms[5].push_back(benchutil::timed([&] { ok = ok && bareLogIn(t) > 0 && !w_start::rebuildDue(t, lastUsed); }));
    };
    logIn(false);
    bare(false);
    QVariantList row;
    if (t.selectInto("select passwd from oper where id = ?", {kAdminOperId}, row) != 0 || t.commit() != 0)
        return false;
    const QVariant stored = row.value(0);
    for (int round = 1; round <= runs; ++round) {
        if (round % 2) {
            bare(true);
            checked();
            logIn(true);
        } else {
            logIn(true);
            checked();
            bare(true);
        }
        ms[6].push_back(benchutil::timed([&] { ok = ok && !w_start::rebuildDue(t, lastUsed); }));
        ms[2].push_back(benchutil::timed([&] { ok = ok && upgrade_schema(t) == 0; }));
        ms[3].push_back(benchutil::timed([&] { ok = ok && verify_password("admin", stored) == PasswordCheck::Match; }));
    }
    return ok;
}

}  // namespace

int main(int argc, char** argv)
{
    const auto app = bench::startProgram(argc, argv);
    const int large = argc > 1 ? std::max(20, std::atoi(argv[1])) : 100000;
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    create_system_objects();
    // The program's settings, in a folder of the benchmark: the main window lists this year, as after the
    // first log-in.
    QTemporaryDir folder;
    current_dir = folder.path();
    ini_file = folder.path() + "/vash.ini";
    rt::SetProfileString(ini_file, "SHOW", "LsCycle", "4");
    int rc = 0;
    for (const std::string& engine : testsupport::engines()) {
        Shop smallShop, largeShop;
        Results small, big;
        const bool made = makeShop(engine, large / 10, smallShop) && makeShop(engine, large, largeShop);
        std::vector<double> logIn[7];
        double firstLogIn[3] = {-1, -1, -1};
        bool logInOk = true;
        if (made) {
            // Before the rounds, which end with the journal clearing.
            logInOk = measureLogIn(largeShop, runs, logIn, firstLogIn);
            measure(smallShop, largeShop, runs, small, big);
        }
        dropShop(smallShop);
        dropShop(largeShop);
        if (!made || small.size() != big.size() || small.empty()) {
            rc = 1;
            continue;
        }
        std::printf("%s, %d rounds (ms; growth = median large / median small)\n", engine.c_str(), runs);
        std::printf("  %-30s %28s   %28s   %7s\n", "", "small: min / median / max", "large: min / median / max",
                    "growth");
        for (const char* op : kOperations) {
            const Result& s = small[op];
            const Result& b = big[op];
            std::printf("  %-30s %8.3f / %8.3f / %8.3f   %8.3f / %8.3f / %8.3f   %7.2f  rows %ld / %ld%s\n", op,
                        s.spread.min, s.spread.median, s.spread.max, b.spread.min, b.spread.median, b.spread.max,
                        s.spread.median > 0 ? b.spread.median / s.spread.median : 0.0, s.rows, b.rows,
                        s.ok && b.ok ? "" : "  FAILED");
            if (!s.ok || !b.ok)
                rc = 1;
        }
        std::printf("  the log-in on the large shop beside its bare side:\n");
        std::printf("  %-44s %9.1f ms, its birthday line %.1f ms; the bare side's first run after it %.1f ms\n",
                    "first log-in on the shop just made", firstLogIn[0], firstLogIn[1], firstLogIn[2]);
        benchutil::printPair("click on 确定 to main window painted", logIn[0], "bare: the same statements", logIn[1]);
        benchutil::printSpread("then its birthday line shown", benchutil::spread(logIn[4]));
        benchutil::printSpread("of it: the schema check", benchutil::spread(logIn[2]));
        benchutil::printSpread("of it: the password check", benchutil::spread(logIn[3]));
        benchutil::printSpread("of it: the birthday rebuild check", benchutil::spread(logIn[6]));
        benchutil::printPair("bare with the birthday rebuild check", logIn[5], "bare without it", logIn[1]);
        // The suite's short run only has to work: its figures at that size mean nothing.
        const double smallLogIn = small["log-in to main window painted"].spread.median;
        if (!qEnvironmentVariableIsSet("LOYALTY_BENCH_SMOKE"))
            for (const auto& [shop, median] : {std::pair{"large shop", benchutil::spread(logIn[0]).median},
                                               std::pair{"small shop", smallLogIn}})
                if (median > kLogInBoundMs) {
                    std::printf("  FAILED: the log-in to the painted window passes %.0f ms by the median (%s)\n",
                                kLogInBoundMs, shop);
                    rc = 1;
                }
        if (!logInOk) {
            std::printf("  log-in beside its bare side FAILED\n");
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
