// Balance clearing of many member cards (one unit of work per card) beside a bare loop of the same
// statements straight through Qt SQL on the same connection (each statement prepared once, a unit of
// work per card), on SQLite in a temporary folder; two rounds, alternated, the mean of each.
//   bench_members_bench [cards]
#include "bench/bench_util.h"
#include "app/globals.h"
#include "app/schema.h"
#include "ledger/clearing.h"
#include "app/dbvalues.h"
#include "tests/support/fixturedoor.h"
#include "tests/support/testdb.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <cstdio>
#include <vector>

using namespace kestova;

namespace {

void fill(rt::Transaction& t, int cards)
{
    const testsupport::FixtureDoor door(t);  // the benchmark's own rows
    t.execute("DELETE FROM sell_user");
    t.execute("DELETE FROM user_unit_trade");
    t.execute("DELETE FROM lsz");
    for (int i = 0; i < cards; ++i) {
        const QString id = QString("%1").arg(i, 8, 10, QChar('0'));
        t.execute("INSERT INTO sell_user (id, name, dw, khrq, ye, scye, bz) VALUES (?, '会员', '单位', "
                  "'2012-03-01 09:00:00', ?, 100, '0')",
                  {id, 1 + i % 500});
        t.execute("INSERT INTO user_unit_trade (user_id, unit, unitpoints) VALUES (?, 1, 5)", {id});
    }
    t.commit();
}

// Runs `q` prepared with `params` bound; false (with the error printed) when it fails.
bool run(QSqlQuery& q, const QVariantList& params)
{
    for (int i = 0; i < params.size(); ++i)
        q.bindValue(i, params[i]);
    if (q.exec())
        return true;
    std::fprintf(stderr, "bare statement failed: %s\n", qPrintable(q.lastError().text()));
    return false;
}

// The clearing's statements straight through Qt SQL: the cards with a balance opened on the day, then per
// card in a unit of work of its own the card read again, its balance cleared, the clearing posted and its
// unit accounts cleared.
bool bareClearing(QSqlDatabase db, const QString& stamp)
{
    const QVariantList day{QString("2012-03-01 00:00:00"), QString("2012-03-02 00:00:00")};
    QSqlQuery list(db), again(db), zero(db), post(db), accounts(db);
    list.setForwardOnly(true);
    again.setForwardOnly(true);
    if (!list.prepare("SELECT id, ye, name, dw FROM sell_user WHERE khrq >= ? AND khrq <= ? AND ye > 0") ||
        !again.prepare("SELECT ye, scye, name, dw FROM sell_user WHERE id = ? AND khrq >= ? AND khrq <= ? AND ye > 0") ||
        !zero.prepare("UPDATE sell_user SET ye = 0, scfsrq = ? WHERE id = ? AND ye > 0") ||
        !post.prepare("INSERT INTO lsz (rq, user_id, tsncode, user_name, user_dw, fse, ye, bz, dgy, jfdhsp, beiyong1, "
                      "unit) VALUES (?, ?, 7, ?, ?, ?, 0, 0, '无', '无', '测试员', 1)") ||
        !accounts.prepare("UPDATE user_unit_trade SET unitpoints = 0, unitjfcs = 0, lastdate = ? WHERE user_id = ?"))
        return false;
    if (!run(list, day))
        return false;
    std::vector<QVariantList> rows;
    while (list.next())
        rows.push_back({list.value(0), list.value(1), list.value(2), list.value(3)});
    list.finish();
    for (const QVariantList& r : rows) {
        if (!db.transaction() || !run(again, {r[0], day[0], day[1]}) || !again.next())
            return false;
        const QVariantList read{again.value(0), again.value(1), again.value(2), again.value(3)};
        again.finish();
        if (!run(zero, {stamp, r[0]}) || !run(post, {stamp, r[0], read[2], read[3], read[0]}) ||
            !run(accounts, {stamp, r[0]}) || !db.commit())
            return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    testsupport::ownUserFolders();
    QCoreApplication app(argc, argv);
    const int cards = argc > 1 ? std::atoi(argv[1]) : 10000;
    QTemporaryDir dir;
    const QString db = dir.path() + "/points.db";
    create_system_objects();
    rt::Transaction& t = sqlca();
    t.database = db;
    if (t.createDatabase() != 0 || create_schema(t) != 0 || t.commit() != 0) {
        std::fprintf(stderr, "cannot prepare the database: %s\n", qPrintable(t.sqlErrText));
        return 1;
    }
    const QDateTime at(QDate(2012, 6, 1), QTime(10, 0));
    ClearSelection s;
    s.by = ClearSelection::Opening;
    s.from = QDate(2012, 3, 1);
    s.to = QDate(2012, 3, 1);

    // Each runs twice, the side that goes first changing, so that neither profits from running second.
    ClearOutcome out;
    qint64 clearing = 0, bare = 0;
    bool bareOk = true;
    QElapsedTimer clock;
    const QString stamp = datetime_text(at);
    auto program = [&] {
        fill(t, cards);
        clock.start();
        out = clear_points(t, ClearKind::Balance, s, at, "测试员", 1);
        clearing += clock.elapsed();
    };
    auto bareSide = [&] {
        fill(t, cards);
        clock.restart();
        bareOk = bareClearing(bench::BareHandle::of(t), stamp) && bareOk;
        bare += clock.elapsed();
    };
    for (int round = 0; round < 2; ++round) {
        if (round % 2 == 0) {
            program();
            bareSide();
        } else {
            bareSide();
            program();
        }
    }
    clearing /= 2;
    bare /= 2;
    std::printf("balance clearing of %d cards: %lld ms (%d cleared, %d failed); bare loop of its statements: %lld ms; "
                "ratio %.2f\n",
                cards, static_cast<long long>(clearing), out.cleared, out.failed, static_cast<long long>(bare),
                bare > 0 ? double(clearing) / double(bare) : 0.0);
    t.disconnect();
    return out.cleared == cards && bareOk ? 0 : 1;
}
