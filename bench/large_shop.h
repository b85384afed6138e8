// A shop of a given size, made through SQL on the program's own schema (create_schema and the delivered
// rows, then one INSERT ... SELECT over a number series per table, in one unit of work): members with
// mobile numbers and birthdays, units, staff, per-unit accounts, and a journal over the two years up to
// `today`, oldest rows first, with the same number of rows today at every size. The large shop: 100,000 members, 1,000,000 journal rows, 50 units, 2,000
// staff, 133,000 unit accounts; ShopSize::of(members) scales these together.
#pragma once
#include "app/schema.h"
#include "runtime/transaction.h"
#include "tests/support/fixturedoor.h"

#include <QDate>
#include <QString>
#include <algorithm>
#include <cmath>
#include <cstdio>

namespace largeshop {

struct ShopSize {
    int members, journal, units, staff, accounts;
    static ShopSize of(int members)
    {
        const double f = members / 100000.0;
        return {members, members * 10, std::max(2, int(std::lround(50 * f))), std::max(2, int(std::lround(2000 * f))),
                int(std::lround(members * 1.33))};
    }
};

// Card number of member i (0-based): six digits as the delivered card length asks, seven past the
// 900,000th member (the card column holds 25).
inline QString cardOf(int i)
{
    return QString("%1").arg(100000 + i, 6, 10, QChar('0'));
}

// Mobile number of member i.
inline QString mobileOf(int i)
{
    return QString("139%1").arg(i, 8, 10, QChar('0'));
}

// The journal rows of today (fewer in a tiny shop).
const int kTodayRows = 1000;

namespace detail {

struct Sql {
    bool sqlite;
    // The numbers 0 .. n-1 as the column i of the series n.
    QString series(long n) const
    {
        return sqlite ? QString("(WITH RECURSIVE s(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM s WHERE i < %1) "
                                "SELECT i FROM s) n")
                            .arg(n - 1)
                      : QString("generate_series(0, %1) AS n(i)").arg(n - 1);
    }
    // The whole number `e` as decimal text of at least `width` digits, zeros in front; a longer number
    // keeps all its digits on both engines (the server's lpad alone would cut it to `width`).
    QString pad(const QString& e, int width) const
    {
        if (sqlite)
            return "printf('%0" + QString::number(width) + "d', " + e + ")";
        const QString text = "CAST(" + e + " AS TEXT)";
        return "lpad(" + text + ", greatest(" + QString::number(width) + ", length(" + text + ")), '0')";
    }
    // The whole number `e` widened to 64 bits where a product over a large series passes the server's
    // 32-bit integer (SQLite's are 64-bit already).
    QString wide(const QString& e) const { return sqlite ? e : "CAST(" + e + " AS BIGINT)"; }
    // The day `days` (a whole number, up to 729) before the date text `day` (a literal), as "yyyy-mm-dd".
    QString dayBefore(const QString& day, const QString& days) const
    {
        return sqlite ? QString("date('%1', '-' || (%2) || ' days')").arg(day, days)
                      : QString("to_char(DATE '%1' - CAST(%2 AS INTEGER), 'YYYY-MM-DD')").arg(day, days);
    }
    // A date-and-time text as the column's value.
    QString stamp(const QString& text) const { return sqlite ? text : "CAST(" + text + " AS TIMESTAMP)"; }
    // The number of the shop's unit `k` (a whole number from 1): the units are numbered on from 1, past the
    // delivered pseudo unit of all units, which no member, operator or posting belongs to.
    static QString unit(const QString& k)
    {
        const QString all = QString::number(kestova::kAllUnitsId);
        return "(CASE WHEN (" + k + ") >= " + all + " THEN (" + k + ") + 1 ELSE (" + k + ") END)";
    }
};

inline bool run(rt::Transaction& t, const QString& sql)
{
    if (t.execute(sql) == 0)
        return true;
    std::fprintf(stderr, "%s\n%s\n", qPrintable(sql.left(300)), qPrintable(t.sqlErrText));
    return false;
}

// Lifts the time limit of the statements on `t` while it lives: the making of a large shop is the
// benchmark's fixture, not a clerk's statement, and on a loaded machine it may outlast the program's limit.
class NoTimeLimit {
public:
    explicit NoTimeLimit(rt::Transaction& t) : m_t(t), m_kept(t.statementTimeout) { t.statementTimeout = 0; }
    ~NoTimeLimit() { m_t.statementTimeout = m_kept; }
    NoTimeLimit(const NoTimeLimit&) = delete;
    NoTimeLimit& operator=(const NoTimeLimit&) = delete;

private:
    rt::Transaction& m_t;
    int m_kept;
};

}  // namespace detail

// Makes the shop in the empty database `t` is connected to, without a time limit on its statements (the
// limit of `t` is as it was afterwards). Returns false (with the error printed) on a failed statement.
inline bool make(rt::Transaction& t, const ShopSize& size, const QDate& today)
{
    const testsupport::FixtureDoor door(t);  // the benchmark's own rows
    const detail::NoTimeLimit unlimited(t);
    const detail::Sql q{t.engine() == rt::Transaction::Engine::SQLite};
    if (kestova::create_schema(t) != 0 || kestova::load_delivered_data(t, "admin") != 0 || t.commit() != 0) {
        std::fprintf(stderr, "cannot make the schema: %s\n", qPrintable(t.sqlErrText));
        return false;
    }
    const QString y = QString::number(today.year());
    const QString dayText = today.toString("yyyy-MM-dd");
    const QString units = QString::number(size.units);
    const QString members = QString::number(size.members);
    // Unit 1 is delivered; the others follow it.
    const QString unitOf = q.unit("i + 2");
    bool ok = detail::run(t, "INSERT INTO unit (id, name, prems, bz) SELECT " + unitOf + ", '分店' || " + unitOf +
                                 ", 0, 0 FROM " + q.series(size.units - 1));
    ok = ok && detail::run(t, "INSERT INTO oper (id, unit, name, passwd, kkdate, lev, flag, prems) SELECT " +
                                  q.pad("1000 + i", 4) + ", " + q.unit("1 + i % " + units) + ", '员工' || i, '', " +
                                  q.stamp("'" + dayText + " 00:00:00'") + ", '1', '0', '000000000' FROM " +
                                  q.series(size.staff));
    ok = ok && detail::run(t, "INSERT INTO yuangong (id, name, unitID) SELECT " + q.pad("1000 + i", 4) +
                                  ", '导购' || i, " + q.unit("1 + i % " + units) + " FROM " + q.series(std::min(size.staff, 9000)));
    // Birthdays spread over the year; the birth years are leap years, so that every day of this year is a
    // valid birthday. Every tenth member has a lunar birthday; every fiftieth card is closed.
    const QString spread = "((i % 365) * 7919) % 365";  // i * 7919 modulo 365, inside 32 bits at any size
    const QString thisYearDay = q.sqlite ? QString("date('%1-01-01', '+' || (%2) || ' days')").arg(y, spread)
                                         : QString("to_char(DATE '%1-01-01' + (%2), 'YYYY-MM-DD')").arg(y, spread);
    ok = ok && detail::run(
                   t, "INSERT INTO sell_user (id, name, xb, shouji, shengri, jfcs, scye, ye, khrq, scfsrq, bz, srlx, "
                      "changshengri, khjg, StoredValue, StoredValue_nums, StoredValueAll) SELECT " +
                          q.pad("100000 + i", 6) + ", '会员' || i, CASE WHEN i % 2 = 0 THEN '男' ELSE '女' END, '139' || " +
                          q.pad("i", 8) + ", " + q.stamp("(1960 + 4 * (i % 10)) || substr(" + thisYearDay + ", 5) || ' 00:00:00'") +
                          ", i % 50, i % 5000, i % 1000, " + q.stamp("'" + dayText + " 00:00:00'") + ", " +
                          q.stamp("'" + dayText + " 00:00:00'") +
                          ", CASE WHEN i % 50 = 49 THEN '3' ELSE '0' END, CASE WHEN i % 10 = 0 THEN '农历' ELSE '公历' END, " +
                          q.stamp(thisYearDay + " || ' 00:00:00'") + ", " + q.unit("1 + i % " + units) + ", 0, 0, 0 FROM " +
                          q.series(size.members));
    // Every member has an account at the home unit; the first accounts beyond that at the next unit.
    ok = ok && detail::run(t, "INSERT INTO user_unit_trade (user_id, name, unit, unitpoints, unitljjf, unitjfcs, lastdate) "
                              "SELECT " + q.pad("100000 + i % " + members, 6) + ", '会员', " +
                                  q.unit("1 + (i % " + members + " + i / " + members + ") % " + units) + ", i % 700, i % 3000, i % 30, " +
                                  q.stamp("'" + dayText + " 00:00:00'") + " FROM " + q.series(size.accounts));
    // The journal: the oldest day first, the same number of rows each day over the 729 days before today,
    // and today a fixed number of rows at every size, so that the today list answers the same at each.
    const int todayRows = std::min(kTodayRows, size.journal / 20);
    const QString before = QString::number(size.journal - todayRows);
    const QString day = q.dayBefore(dayText, "CASE WHEN i >= " + before + " THEN 0 ELSE 729 - (" + q.wide("i") + " * 729) / " + before + " END");
    const QString time = "' ' || " + q.pad("8 + i % 12", 2) + " || ':' || " + q.pad("(i / 12) % 60", 2) + " || ':' || " +
                         q.pad("(i / 720) % 60", 2);
    ok = ok && detail::run(
                   t, "INSERT INTO lsz (rq, tsncode, user_id, user_name, fse, ye, bz, jfsp, dgy, beiyong1, unit, "
                      "StoredValue_fse, StoredValue, StoredValueAll) SELECT " + q.stamp(day + " || " + time) +
                          ", CASE WHEN i % 20 = 0 THEN 1 WHEN i % 50 = 1 THEN 4 ELSE 2 END, " +
                          q.pad("100000 + (" + q.wide("i") + " * 7) % " + members, 6) + ", '会员', 1 + i % 200, i % 9000, 0, '服装', " +
                          "CASE WHEN i % 10 = 0 THEN '无' ELSE '导购' || (i % 40) END, '员工' || (i % " +
                          QString::number(size.staff) + "), " + q.unit("1 + i % " + units) + ", 0, 0, 0 FROM " + q.series(size.journal));
    if (!ok || t.commit() != 0) {
        t.rollback();
        return false;
    }
    // The pages of the load written out of SQLite's log into the database file and synced, as in a shop
    // that has not just taken one (so that the first measures do not wait on the disk for the load).
    if (q.sqlite)
        t.execute("PRAGMA wal_checkpoint(TRUNCATE)");
    // The server's statistics and visibility map, as its autovacuum keeps them (and so that it does not
    // run during the measurements); and the pages of the load written out, as on a server that has not
    // just taken one (a role without the right to ask for that leaves them to the server's own pace).
    if (!q.sqlite) {
        rt::Transaction maintenance;
        maintenance.serverName = t.serverName;
        maintenance.database = t.database;
        maintenance.logId = t.logId;
        maintenance.logPass = t.logPass;
        maintenance.autoCommit = true;
        maintenance.statementTimeout = 0;
        if (maintenance.connect() != 0 || !detail::run(maintenance, "VACUUM ANALYZE"))
            return false;
        maintenance.execute("CHECKPOINT");
        maintenance.disconnect();
    }
    return true;
}

}  // namespace largeshop
