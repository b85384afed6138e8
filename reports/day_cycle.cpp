#include "reports/day_cycle.h"

#include "ledger/upkeep.h"
#include "runtime/decimal.h"

namespace kestova {

QString get_jdbz(const QString& xt_jdbz)
{
    if (xt_jdbz == "p")
        return "营业中...";
    if (xt_jdbz == "0")
        return "准备中...";
    if (xt_jdbz == "o")
        return "工作结束";
    if (xt_jdbz == "j")
        return "结账中...";
    if (xt_jdbz == "f")
        return "备份中...";
    return "状态错！";
}

namespace journal {

namespace {

int failed(rt::Transaction& t, DbFailure* failure)
{
    const DbFailure f = DbFailure::of(t);
    if (failure)
        *failure = f;
    t.rollback();
    return f.code < 0 ? int(f.code) : -1;
}

// A state change made only from the states it may come from, so that two counters never both make it:
// the second finds the state changed and fails. Returns sqlCode, -1 when no row had such a state.
int changeState(rt::Transaction& t, const QString& sql, const QVariantList& params = {})
{
    if (t.execute(sql, params) != 0)
        return int(t.sqlCode);
    if (t.sqlNRows != 1) {
        t.sqlCode = -1;
        t.sqlErrText.clear();
        return -1;
    }
    return 0;
}

const char* const kLedgerColumns = "kmh, kmmc, ycye, yfse, scye, bqfse, ye, rq";

}  // namespace

QString stored_state(rt::Transaction& t)
{
    const QVariant v = t.selectValue("SELECT jdbz FROM xtcs");
    return t.sqlCode == 0 ? v.toString().trimmed() : QString();
}

int start_business_day(rt::Transaction& t, const QDateTime& when, DbFailure* failure)
{
    if (lock_journal(t) != 0)
        return failed(t, failure);
    if (changeState(t, "UPDATE xtcs SET current_data = ?, jdbz = 'p' WHERE jdbz = '0'",
                    {when.toString("yyyy-MM-dd hh:mm:ss")}) != 0)
        return failed(t, failure);
    // The postings of the last day go into the archive before the journal is made anew: this is the one
    // copy of them that the cycle makes.
    if (renew_journal(t) != 0)
        return failed(t, failure);
    if (t.commit() != 0)
        return failed(t, failure);
    return 0;
}

int settle_period(rt::Transaction& t, const QDateTime& businessDate, DbFailure* failure,
                  const std::function<void(int)>& progress)
{
    auto step = [&](int p) {
        if (progress)
            progress(p);
    };
    const QString cols = kLedgerColumns;
    if (lock_table(t, "sell_js") != 0 || t.execute("DELETE FROM sell_js") != 0)
        return failed(t, failure);
    step(10);
    if (t.execute("INSERT INTO sell_js (" + cols + ") SELECT " + cols + " FROM sell_kmye") != 0)
        return failed(t, failure);
    // Exactly one item "200": none, or several, stops the settlement.
    QVariantList one;
    if (t.selectInto("SELECT rq FROM sell_js WHERE kmh = '200'", {}, one) != 0)
        return failed(t, failure);
    if (t.execute("UPDATE sell_js SET bqfse = 0, scye = ye, rq = ?",
                  {businessDate.toString("yyyy-MM-dd hh:mm:ss")}) != 0)
        return failed(t, failure);
    step(40);
    // The three groups of successful postings in one pass: A uses and their reversals, B additions and
    // their reversals, C cards closed.
    QVariantList g;
    const rt::Dialect& d = t.dialect();
    if (t.selectInto("SELECT "
                     "SUM(CASE WHEN tsncode IN (1, 3) THEN 1 ELSE 0 END), " + d.sum("CASE WHEN tsncode IN (1, 3) THEN fse END") + ", "
                     "SUM(CASE WHEN tsncode IN (2, 4) THEN 1 ELSE 0 END), " + d.sum("CASE WHEN tsncode IN (2, 4) THEN fse END") + ", "
                     "SUM(CASE WHEN tsncode = 5 THEN 1 ELSE 0 END), " + d.sum("CASE WHEN tsncode = 5 THEN fse END") +
                     " FROM lsz WHERE bz = 0",
                     {}, g) != 0)
        return failed(t, failure);
    const auto amount = [&](int i) { return rt::Decimal::fromVariant(g.value(i)).toString(4); };
    const QString upd = "UPDATE sell_js SET yfse = " + d.exact("yfse + ?") + ", bqfse = %1, ye = " + d.exact("ye + ?") +
                        " WHERE kmh = ?";
    if (g.value(0).toLongLong() > 0) {
        const QString a = amount(1);
        const QString minusA = (-rt::Decimal::fromVariant(g.value(1))).toString(4);
        if (t.execute(upd.arg("?"), {a, a, a, "101"}) != 0 || t.execute(upd.arg("?"), {minusA, minusA, minusA, "102"}) != 0)
            return failed(t, failure);
    }
    step(70);
    const bool groupB = g.value(2).toLongLong() > 0;
    if (groupB) {
        const QString b = amount(3);
        if (t.execute(upd.arg(d.exact("bqfse + ?")), {b, b, b, "102"}) != 0 || t.execute(upd.arg("?"), {b, b, b, "200"}) != 0)
            return failed(t, failure);
    }
    step(80);
    if (g.value(4).toLongLong() > 0) {
        const QString minusC = (-rt::Decimal::fromVariant(g.value(5))).toString(4);
        if (t.execute(upd.arg(d.exact("bqfse + ?")), {minusC, minusC, minusC, "102"}) != 0 ||
            t.execute(upd.arg(groupB ? d.exact("bqfse + ?") : QString("?")), {minusC, minusC, minusC, "200"}) != 0)
            return failed(t, failure);
    }
    step(100);
    if (changeState(t, "UPDATE xtcs SET jdbz = 'o' WHERE jdbz IN ('o', 'p')") != 0 || t.commit() != 0)
        return failed(t, failure);
    return 0;
}

int post_period(rt::Transaction& t, DbFailure* failure, const std::function<void(int)>& progress)
{
    auto step = [&](int p) {
        if (progress)
            progress(p);
    };
    const QString cols = kLedgerColumns;
    if (changeState(t, "UPDATE xtcs SET jdbz = 'j' WHERE jdbz = 'o'") != 0)
        return failed(t, failure);
    step(30);
    if (t.execute("DELETE FROM sell_kmye") != 0)
        return failed(t, failure);
    step(60);
    if (t.execute("INSERT INTO sell_kmye (" + cols + ") SELECT " + cols + " FROM sell_js") != 0)
        return failed(t, failure);
    step(80);
    if (t.execute("INSERT INTO sell_kmmxz (" + cols + ") SELECT " + cols + " FROM sell_kmye") != 0 ||
        changeState(t, "UPDATE xtcs SET jdbz = 'f' WHERE jdbz = 'j'") != 0)
        return failed(t, failure);
    if (stored_state(t) != "f") {
        if (t.sqlCode == 0)
            t.sqlCode = -1;
        return failed(t, failure);
    }
    // The journal stays as it is: its rows reach the archive once, when the start of the next day empties
    // it (those posted after this posting too).
    if (t.commit() != 0)
        return failed(t, failure);
    step(100);
    return 0;
}

}  // namespace journal
}  // namespace kestova
