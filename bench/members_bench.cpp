// Balance clearing of many member cards (one unit of work per card) beside a bare loop of the same
// statements, on SQLite in a temporary folder, each timed once.
//   bench_members_bench [cards]
#include "app/globals.h"
#include "app/schema.h"
#include "ledger/clearing.h"
#include "app/dbvalues.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <cstdio>

using namespace kestova;

namespace {

void fill(rt::Transaction& t, int cards)
{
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

}  // namespace

int main(int argc, char** argv)
{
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

    // Each is run twice, alternately, so that neither profits from running second.
    ClearOutcome out;
    qint64 clearing = 0, bare = 0;
    QElapsedTimer clock;
    const QString stamp = datetime_text(at);
    for (int round = 0; round < 2; ++round) {
        fill(t, cards);
        clock.start();
        out = clear_points(t, ClearKind::Balance, s, at, "测试员", 1);
        clearing += clock.elapsed();

        // The same statements in a bare loop: one read, then per card a read again, two updates, an insert
        // and a commit.
        fill(t, cards);
        clock.restart();
        auto cur = t.declare("SELECT id, ye, name, dw FROM sell_user WHERE khrq >= ? AND khrq <= ? AND ye > 0",
                             {QString("2012-03-01 00:00:00"), QString("2012-03-02 00:00:00")});
        cur->open();
        QVariantList row;
        std::vector<QVariantList> rows;
        while (cur->fetch(row) == 0)
            rows.push_back(row);
        cur->close();
        t.commit();
        for (const QVariantList& r : rows) {
            QVariantList again;
            t.selectInto("SELECT ye, scye, name, dw FROM sell_user WHERE id = ? AND khrq >= ? AND khrq <= ? AND ye > 0",
                         {r[0], QString("2012-03-01 00:00:00"), QString("2012-03-02 00:00:00")}, again);
            t.execute("UPDATE sell_user SET ye = 0, scfsrq = ? WHERE id = ? AND ye > 0", {stamp, r[0]});
            t.execute("INSERT INTO lsz (rq, user_id, tsncode, user_name, user_dw, fse, ye, bz, dgy, jfdhsp, beiyong1, "
                      "unit) VALUES (?, ?, 7, ?, ?, ?, 0, 0, '无', '无', '测试员', 1)",
                      {stamp, r[0], r[2], r[3], r[1]});
            t.execute("UPDATE user_unit_trade SET unitpoints = 0, unitjfcs = 0, lastdate = ? WHERE user_id = ?",
                      {stamp, r[0]});
            t.commit();
        }
        bare += clock.elapsed();
    }
    clearing /= 2;
    bare /= 2;
    std::printf("balance clearing of %d cards: %lld ms (%d cleared, %d failed); bare loop of its statements: %lld ms\n",
                cards, static_cast<long long>(clearing), out.cleared, out.failed, static_cast<long long>(bare));
    t.disconnect();
    return out.cleared == cards ? 0 : 1;
}
