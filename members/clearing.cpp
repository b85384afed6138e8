/*
 * Clears points card by card. clear_points has chosen_cards read the matching sell_user rows into
 * memory and end that read, then hands each row to clear_card, which commits or rolls back before
 * the next card starts. The amounts travel in ClearedCard from the read to the UPDATE, which tests
 * them against the stored row again.
 */
#include "members/clearing.h"

#include "members/member_common.h"
#include "operators/dbvalues.h"

namespace kestova::members {

std::vector<ClearedCard> chosen_cards(rt::Transaction& t, const ClearSelection& s, bool& ok)
{
    QString where;
    QVariantList params;
    switch (s.by) {
    // For 2024-03-01 to 2024-03-31 the bounds are 2024-03-01 00:00 and 2024-04-01 00:00, so a card
    // opened late on the last day is included.
    case ClearSelection::Opening:
        where = "khrq >= ? AND khrq <= ?";
        params = {datetime_text(s.from.startOfDay()), datetime_text(s.to.addDays(1).startOfDay())};
        break;
    // A card whose last transaction fell on `to` itself still matches; one with NULL in scfsrq
    // does not.
    case ClearSelection::LastTransaction:
        where = "scfsrq <= ?";
        params = {datetime_text(s.to.addDays(1).startOfDay())};
        break;
    case ClearSelection::Range:
        // Zero-padded numbers of one width order as their texts do.
        where = "LENGTH(id) = ? AND id >= ? AND id <= ?";
        // The width comes from `first` alone, so `last` must have the same length.
        params = {int(s.first.size()), s.first, s.last};
        break;
    }
    std::vector<ClearedCard> cards;
    // The conditions above are joined by AND only; one with OR would need brackets here, or the
    // balance test would cover just part of it.
    auto cur = t.declare("SELECT id, ye, scye, name, dw FROM sell_user WHERE " + where + " AND ye > 0 ORDER BY id",
                         params);
    ok = cur->open() == 0;
    QVariantList row;
    // A failed open skips the loop and ends as a failed read. If a later fetch fails, the rows
    // read before it stay in the list while `ok` turns false.
    int rc = ok ? cur->fetch(row) : -1;
    while (rc == 0) {
        const QString id = row.value(0).toString().trimmed();
        // Card numbers of a range are decimal numbers: other texts of that width are no cards of it.
        if (s.by != ClearSelection::Range || allDigits(id))
            cards.push_back({id, rt::Decimal::fromVariant(row.value(1)), rt::Decimal::fromVariant(row.value(2)),
                             row.value(3).toString(), row.value(4).toString()});
        rc = cur->fetch(row);
    }
    if (rc < 0)
        ok = false;
    cur->close();
    t.commit();
    return cards;
}

CardCleared clear_card(rt::Transaction& t, ClearKind kind, const ClearedCard& c, const QString& at, const QString& oper,
                       int unit, QString* error)
{
    const bool balance = kind == ClearKind::Balance;
    const rt::Decimal amount = balance ? c.ye : c.scye;
    const rt::Dialect& d = t.dialect();
    // With 120 read, a card that now holds 150 keeps 30, while one that now holds 0 matches no
    // row.
    bool ok = t.execute(balance ? "UPDATE sell_user SET ye = " + d.exact("ye - ?") + ", scfsrq = ? WHERE id = ? AND ye >= ?"
                                : "UPDATE sell_user SET scye = " + d.exact("scye - ?") +
                                      ", scfsrq = ? WHERE id = ? AND scye >= ? AND ye > 0",
                        {QVariant::fromValue(amount), at, c.id, QVariant::fromValue(amount)}) == 0;
    if (ok && t.sqlNRows == 0) {
        t.rollback();
        return CardCleared::Gone;
    }
    ok = ok && t.sqlNRows == 1;
    if (balance) {
        ok = ok &&
             t.execute("INSERT INTO lsz (rq, user_id, tsncode, user_name, user_dw, fse, ye, bz, dgy, jfdhsp, beiyong1, "
                       "unit) VALUES (?, ?, 7, ?, ?, ?, 0, 0, '无', '无', ?, ?)",
                       {at, c.id, c.name, c.dw, QVariant::fromValue(c.ye), oper, unit}) == 0 &&
             t.execute("UPDATE user_unit_trade SET unitpoints = 0, unitjfcs = 0, lastdate = ? WHERE user_id = ?",
                       {at, c.id}) == 0;
    } else {
        ok = ok && t.execute("UPDATE user_unit_trade SET unitljjf = 0, lastdate = ? WHERE user_id = ?", {at, c.id}) == 0;
    }
    if (ok && t.commit() == 0)
        return CardCleared::Cleared;
    // Also reached when the commit itself fails. The text is copied before the rollback, which
    // could replace it.
    if (error)
        *error = t.sqlErrText;
    t.rollback();
    return CardCleared::Failed;
}

ClearOutcome clear_points(rt::Transaction& t, ClearKind kind, const ClearSelection& s, const QDateTime& at,
                          const QString& oper, int unit)
{
    ClearOutcome out;
    bool ok = true;
    const std::vector<ClearedCard> cards = chosen_cards(t, s, ok);
    out.readFailed = !ok;
    if (!ok)
        out.firstError = t.sqlErrText;
    // One stamp serves the whole run, so its journal rows carry the same time.
    const QString stamp = datetime_text(at);
    for (const ClearedCard& c : cards) {
        QString error;
        switch (clear_card(t, kind, c, stamp, oper, unit, &error)) {
        case CardCleared::Cleared:
            ++out.cleared;
            break;
        case CardCleared::Gone:
            ++out.gone;
            break;
        case CardCleared::Failed:
            if (++out.failed == 1)
                out.firstError = error;
            break;
        }
    }
    return out;
}

}  // namespace kestova::members
