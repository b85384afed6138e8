// Points-earning postings: the program's path (post_earning, one unit of work per posting on the run
// time's transaction, announced as a counter window does, so that on the server it is written to the
// counter's disk before its COMMIT) against a bare loop of the same statements on prepared Qt queries, in one run, on
// SQLite and, when a test server is set (LOYALTY_TEST_PGHOST, LOYALTY_TEST_PGPORT, LOYALTY_TEST_PGUSER),
// on PostgreSQL.
//   bench_earn_bench [postings] [sqlite|postgresql]   (one engine only when named)
#include "bench/bench_util.h"
#include "bench/program_db.h"
#include "app/globals.h"
#include "app/schema.h"
#include "runtime/msgbox.h"
#include "runtime/runtime.h"
#include "runtime/transaction.h"
#include "ledger/kept.h"
#include "ledger/posting.h"
#include "tests/support/fixturedoor.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QUuid>
#include <algorithm>
#include <cstdio>

using namespace kestova;
using rt::Decimal;

namespace {

constexpr int kCards = 200;

bool prepare(rt::Transaction& t)
{
    const testsupport::FixtureDoor door(t);  // the benchmark's own rows
    if (create_schema(t) != 0 || load_delivered_data(t, "admin") != 0)
        return false;
    for (int i = 0; i < kCards; ++i)
        if (t.execute("insert into sell_user ( id , name , bz , ye , scye , jfcs , StoredValue ) values ( ? , '会员' , '0' , 0 , 0 , 0 , 1000000 )",
                      {QString("%1").arg(i, 6, 10, QChar('0'))}) != 0)
            return false;
    return t.commit() == 0;
}

// Postings from..to-1 on the program's path; seconds, or -1 on failure.
double programPath(rt::Transaction& t, int from, int to, std::vector<Decimal>& balance)
{
    QElapsedTimer timer;
    timer.start();
    for (int i = from; i < to; ++i) {
        const int c = i % kCards;
        EarnEntry e;
        e.cardno = QString("%1").arg(c, 6, 10, QChar('0'));
        e.name = "会员";
        e.points = Decimal(i % 7 == 0 ? -3 : 12);
        e.loadedBalance = balance[c];
        e.storedValue = Decimal(i % 3);
        e.unit = 1 + i % 4;
        e.staff = "无";
        e.operatorName = "管理员";
        e.when = QDateTime(QDate(2012, 6, 1), QTime(10, 0));
        const kept::Intent intent(t, {e.cardno, "添加积分", {}, e.points.toString(4), {}, {}, {}});
        const EarnOutcome o = post_earning(t, e);
        if (o.result != EarnResult::Posted) {
            std::fprintf(stderr, "posting %d failed: %s\n", i, qPrintable(o.errorText));
            return -1;
        }
        balance[c] = o.balance;
    }
    return timer.nsecsElapsed() / 1e9;
}

// The same statements on prepared queries: update card (its new figures returned), update account (insert
// when missing), insert the journal row, commit.
struct Bare {
    explicit Bare(QSqlDatabase db) : db(db), card(db), unit(db), addUnit(db), journal(db) {}
    QSqlDatabase db;
    QSqlQuery card, unit, addUnit, journal;
};

// The money arithmetic as the program writes it (`d.exact`: rounded to four places on SQLite).
void prepareBare(Bare& b, const rt::Dialect& d)
{
    QSqlQuery &card = b.card, &unit = b.unit, &addUnit = b.addUnit, &journal = b.journal;
    card.prepare("update sell_user set scye = " + d.exact("coalesce(scye, 0) + ?") + " , ye = " + d.exact("coalesce(ye, 0) + ?") +
                 " , jfcs = coalesce(jfcs, 0) + ? , StoredValue = " + d.exact("StoredValue - ?") +
                 " , scfsrq = ? where id = ? and bz = '0' and StoredValue >= ? returning ye , StoredValue");
    unit.prepare("update user_unit_trade set unitpoints = " + d.exact("coalesce(unitpoints, 0) + ?") + " , unitljjf = " +
                 d.exact("coalesce(unitljjf, 0) + ?") + " , unitjfcs = coalesce(unitjfcs, 0) + ? , lastdate = ? , "
                 "UnitStoredValue = " + d.exact("UnitStoredValue - ?") + " where user_id = ? and unit = ?");
    addUnit.prepare("insert into user_unit_trade ( user_id , name , unit , unitpoints , unitljjf , unitjfcs , lastdate ) "
                    "values ( ? , ? , ? , ? , ? , 1 , ? )");
    // The row's mark, and on the server what identifies the unit of work and its session.
    journal.prepare("insert into lsz ( rq , user_id , tsncode , user_name , user_dw , fse , ye , StoredValue_fse , StoredValue , bz , "
                    "jfsp , dgy , jfdhsp , beiyong1 , beiyong2 , unit , postmark ) values ( ? , ? , ? , ? , ? , ? , ? , ? , ? , 0 , "
                    "? , ? , ? , ? , ? , ? , ? ) returning lsh" +
                    QString(d.engine() == rt::Transaction::Engine::PostgreSQL
                                ? " , txid_current() , pg_backend_pid() , ( extract( epoch from pg_postmaster_start_time() ) "
                                  "* 1000000 )::bigint"
                                : ""));
}

// `savepoints`: each statement between SAVEPOINT and RELEASE, as the run time brackets a statement inside
// a unit of work on PostgreSQL, to show what that bracket costs.
double bareLoop(Bare& b, int from, int to, bool savepoints = false)
{
    QSqlQuery sp(b.db);
    auto bracket = [&](QSqlQuery& q) {
        if (!savepoints)
            return q.exec();
        return sp.exec("SAVEPOINT s") && q.exec() && sp.exec("RELEASE SAVEPOINT s");
    };
    QSqlDatabase db = b.db;
    QSqlQuery &card = b.card, &unit = b.unit, &addUnit = b.addUnit, &journal = b.journal;
    const QString when = "2012-06-01 10:00:00";
    QElapsedTimer timer;
    timer.start();
    for (int i = from; i < to; ++i) {
        const QString id = QString("%1").arg(i % kCards, 6, 10, QChar('0'));
        const int points = i % 7 == 0 ? -3 : 12;
        const QString sv = QString::number(i % 3);
        const int u = 1 + i % 4;
        db.transaction();
        for (const QVariant& v : QVariantList{points, points, points < 0 ? -1 : 1, sv, when, id, sv})
            card.addBindValue(v);
        bool ok = bracket(card) && card.next();
        const QVariant ye = card.value(0), stored = card.value(1);
        card.finish();
        for (const QVariant& v : QVariantList{points, points, points < 0 ? -1 : 1, when, sv, id, u})
            unit.addBindValue(v);
        ok = ok && bracket(unit);
        if (ok && unit.numRowsAffected() == 0) {
            for (const QVariant& v : QVariantList{id, "会员", u, points, points, when})
                addUnit.addBindValue(v);
            ok = bracket(addUnit);
        }
        for (const QVariant& v : QVariantList{when, id, points < 0 ? 4 : 2, "会员", "", points, ye, sv, stored, "", "无", "",
                                              "管理员", "", u, QRandomGenerator::global()->generate64() >> 1})
            journal.addBindValue(v);
        ok = ok && bracket(journal) && journal.next();
        journal.finish();
        if (!ok || !db.commit()) {
            std::fprintf(stderr, "bare posting %d failed: %s\n", i, qPrintable(db.lastError().text()));
            return -1;
        }
    }
    return timer.nsecsElapsed() / 1e9;
}

void run(const char* engine, rt::Transaction& program, rt::Transaction& bare, int postings)
{
    if (!prepare(program) || !prepare(bare)) {
        std::fprintf(stderr, "%s: cannot prepare: %s / %s\n", engine, qPrintable(program.sqlErrText),
                     qPrintable(bare.sqlErrText));
        return;
    }
    // Inside each batch the two sides take turns in runs of a few postings, the side that starts turning
    // from batch to batch, so that both meet the same load of the machine.
    std::vector<Decimal> balance(kCards);
    Bare b(bench::BareHandle::of(bare));
    prepareBare(b, bare.dialect());
    const bool server = program.engine() == rt::Transaction::Engine::PostgreSQL;
    double p = 0, q = 0, r = 0;
    std::vector<double> ratios;
    const int batch = 500, turn = 10;
    for (int from = 0; from < postings; from += batch) {
        const int to = std::min(postings, from + batch);
        const bool programFirst = (from / batch) % 2 == 0;
        double a = 0, c = 0;
        for (int i = from; i < to; i += turn) {
            const int j = std::min(to, i + turn);
            for (int side = 0; side < 2; ++side) {
                const bool programSide = (side == 0) == programFirst;
                const double s = programSide ? programPath(program, i, j, balance) : bareLoop(b, i, j);
                if (s < 0)
                    return;
                (programSide ? a : c) += s;
            }
        }
        // The bracketed loop runs as many postings again on the bare database.
        const double d = server ? bareLoop(b, postings + from, postings + to, true) : 0;
        if (d < 0)
            return;
        p += a;
        q += c;
        ratios.push_back(a / c);
        r += d;
    }
    std::printf("%-10s %6d postings: program %8.0f postings/s (%.2f s)   bare loop %8.0f postings/s (%.2f s)   ratio %.2f\n",
                engine, postings, postings / p, p, postings / q, q, p / q);
    std::sort(ratios.begin(), ratios.end());
    std::printf("%-10s ratio per batch of %d: min %.2f  median %.2f  max %.2f\n", engine, batch, ratios.front(),
                ratios[ratios.size() / 2], ratios.back());
    if (server)
        std::printf("%-10s bare loop with a savepoint around each statement: %8.0f postings/s (%.2f s)   ratio to bare %.2f\n",
                    engine, postings / r, r, r / q);
}

}  // namespace

int main(int argc, char** argv)
{
    const auto app = bench::startProgram(argc, argv);
    const int postings = argc > 1 ? std::atoi(argv[1]) : 10000;
    const QString only = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QString();

    QTemporaryDir dir;
    if (only.isEmpty() || only == "sqlite") {
        rt::Transaction program, bare;
        program.database = dir.filePath("program.db");
        bare.database = dir.filePath("bare.db");
        if (program.createDatabase() != 0 || bare.createDatabase() != 0) {
            std::fprintf(stderr, "sqlite: %s\n", qPrintable(program.sqlErrText));
            return 1;
        }
        run("SQLite", program, bare, postings);
    }
    const QString host = qEnvironmentVariable("LOYALTY_TEST_PGHOST");
    if (!host.isEmpty() && (only.isEmpty() || only == "postgresql")) {
        rt::Transaction program, bare;
        for (rt::Transaction* t : {&program, &bare}) {
            bench::aimAtTestServer(*t, "bench_");
            if (t->createDatabase() != 0) {
                std::fprintf(stderr, "postgresql: %s\n", qPrintable(t->sqlErrText));
                return 1;
            }
        }
        run("PostgreSQL", program, bare, postings);
    }
    return 0;
}
