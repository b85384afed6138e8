#include "ledger/clearing.h"

#include "app/digits.h"
#include "app/globals.h"
#include "app/schema.h"
#include "app/dbvalues.h"
#include "ledger/posting.h"

#include <optional>


namespace kestova {

namespace {

// The condition of a selection on sell_user, with its parameters appended to `params`. A card is chosen
// only with a balance above 0.
QString selectionWhere(const ClearSelection& s, QVariantList& params)
{
    QString where;
    switch (s.by) {
    case ClearSelection::Opening:
        where = "khrq >= ? AND khrq <= ?";
        params << datetime_text(s.from.startOfDay()) << period_end(s.to);
        break;
    case ClearSelection::LastTransaction:
        where = "scfsrq <= ?";
        params << period_end(s.to);
        break;
    case ClearSelection::Range:
        // Zero-padded numbers of one width order as their texts do.
        where = "LENGTH(id) = ? AND id >= ? AND id <= ?";
        params << int(s.first.size()) << s.first << s.last;
        break;
    }
    return where + " AND ye > 0";
}

}  // namespace

std::vector<ClearedCard> chosen_cards(rt::Transaction& t, const ClearSelection& s, bool& ok)
{
    QVariantList params;
    const QString where = selectionWhere(s, params);
    std::vector<ClearedCard> cards;
    auto cur = t.declare("SELECT id, ye, scye, name, dw FROM sell_user WHERE " + where + " ORDER BY id", params);
    ok = cur->open() == 0;
    QVariantList row;
    int rc = ok ? cur->fetch(row) : -1;
    while (rc == 0) {
        const QString id = row.value(0).toString().trimmed();
        // Card numbers of a range are decimal numbers: other texts of that width are no cards of it.
        if (s.by != ClearSelection::Range || all_digits(id))
            cards.push_back({id, rt::Decimal::fromVariant(row.value(1)), rt::Decimal::fromVariant(row.value(2)),
                             row.value(3).toString(), row.value(4).toString()});
        rc = cur->fetch(row);
    }
    if (rc < 0)
        ok = false;
    // A failed read's outcome stays for the caller to tell.
    std::optional<rt::KeptOutcome> failure;
    if (!ok)
        failure.emplace(t);
    cur->close();
    t.commit();
    return cards;
}

static CardCleared clearCard(rt::Transaction& t, ClearKind kind, const ClearSelection& s, const QString& cardId,
                             const QDateTime& at, const QString& oper, int unit, QString* error, PostingKey* key)
{
    const bool balance = kind == ClearKind::Balance;
    const QString when = datetime_text(at);
    PostingWork w(t);
    auto failed = [&] {
        if (error)
            *error = w.errorText();
        return CardCleared::Failed;
    };

    // The card locked and read again, still under the selection: the figures cleared are those it has
    // now, and a card that left the selection meanwhile (cleared, or posted on since the date chosen)
    // stays as it is. An update that changes nothing locks the row on the server and takes SQLite's
    // write lock, which a plain read would not.
    QVariantList params{cardId};
    const QString where = selectionWhere(s, params);
    QVariantList card;
    const int rc = w.selectInto(
        "UPDATE sell_user SET ye = ye WHERE id = ? AND " + where + " RETURNING ye, scye, name, dw, StoredValue", params,
        card);
    if (!w.ok())
        return failed();
    if (rc == 100) {
        w.refuse();
        return CardCleared::Gone;
    }
    const rt::Decimal cleared = rt::Decimal::fromVariant(card.value(balance ? 0 : 1));

    // The figure goes to 0 from the state read (the row is locked, so exactly this one row).
    w.execute(balance ? "UPDATE sell_user SET ye = 0, scfsrq = ? WHERE id = ? AND ye > 0"
                      : "UPDATE sell_user SET scye = 0, scfsrq = ? WHERE id = ? AND ye > 0",
              {when, cardId}, 1);
    if (balance) {
        JournalRow j;
        j.rq = when;
        j.tsncode = journal::PointsCleared;
        j.user_id = cardId;
        j.user_name = card.value(2).isNull() ? QStringLiteral("") : card.value(2).toString();  // required
        j.user_dw = card.value(3).toString();
        j.fse = cleared;
        j.ye = rt::Decimal(0);
        j.dgy = QStringLiteral("无");
        j.jfdhsp = QStringLiteral("无");
        // Stored value as the windows at `unit` show it: the card's, as locked (the clearing leaves it), or
        // its account's at the unit in merchant-alliance mode.
        j.storedValue = g_jfbz == 1 && unit != 0 ? journal_stored_value(w, cardId, true, unit)
                                                 : rt::Decimal::fromVariant(card.value(4));
        j.beiyong1 = oper;
        j.unit = unit;
        w.insertJournal(j);
        w.execute("UPDATE user_unit_trade SET unitpoints = 0, unitjfcs = 0, lastdate = ? WHERE user_id = ?",
                  {when, cardId});
    } else {
        w.execute("UPDATE user_unit_trade SET unitljjf = 0, lastdate = ? WHERE user_id = ?", {when, cardId});
    }
    if (!w.commit()) {
        if (w.failure() != PostingWork::InDoubt)
            return failed();
        if (key)
            *key = w.key();
        return CardCleared::InDoubt;
    }
    return CardCleared::Cleared;
}

CardCleared clear_card(rt::Transaction& t, ClearKind kind, const ClearSelection& s, const QString& cardId,
                       const QDateTime& at, const QString& oper, int unit, QString* error, PostingKey* key)
{
    return with_journal_mark([&] { return clearCard(t, kind, s, cardId, at, oper, unit, error, key); });
}

ClearOutcome clear_points(rt::Transaction& t, ClearKind kind, const ClearSelection& s, const QDateTime& at,
                          const QString& oper, int unit)
{
    ClearOutcome out;
    bool ok = true;
    const std::vector<ClearedCard> cards = chosen_cards(t, s, ok);
    out.readFailed = !ok;
    if (!ok) {
        out.firstError = t.sqlErrText;
        out.firstDetail = t.sqlErrDetail;
    }
    for (const ClearedCard& c : cards) {
        QString error;
        PostingKey key;
        switch (clear_card(t, kind, s, c.id, at, oper, unit, &error, &key)) {
        case CardCleared::Cleared:
            ++out.cleared;
            break;
        case CardCleared::Gone:
            ++out.gone;
            break;
        case CardCleared::Failed:
            if (++out.failed == 1 && !out.readFailed) {
                out.firstError = error;
                out.firstDetail = t.sqlErrDetail;
            }
            break;
        case CardCleared::InDoubt:
            out.inDoubt.emplace_back(c.id, key);
            break;
        }
    }
    return out;
}

namespace journal {

ClearStep clear_journal(rt::Transaction& t, DbFailure* failure, PostingKey* key)
{
    PostingWork w(t);
    auto step = [&](ClearStep s, const QString& sql) {
        if (w.ok())
            w.execute(sql, {});
        return w.ok() ? ClearStep::None : s;
    };
    // The lock first, under the ordinary time limit: on the server the journal's own exclusive lock
    // (postings wait for it); on SQLite a write that changes nothing begins the unit of work, which takes
    // the database's write lock. While another counter reads the journal in an open unit of work, every
    // posting queues behind the clearing's wait: the clearing gives up as any statement does, and the
    // postings go on.
    const bool sqlite = t.engine() == rt::Transaction::Engine::SQLite;
    const QString cols = journal_columns().join(", ");
    ClearStep failed = step(ClearStep::Lock, sqlite ? QString("DELETE FROM lsz WHERE 1 = 0")
                                                    : QString("LOCK TABLE lsz IN ACCESS EXCLUSIVE MODE"));
    // Objects that hold the journal stop the clearing before the copy: the drop would fail.
    if (failed == ClearStep::None && refuse_held_journal(t) != 0) {
        w.refuse();
        failed = ClearStep::Drop;
    }
    if (failed == ClearStep::None) {
        // Copying a large shop's journal takes minutes on a server, longer than any other statement may
        // take: the limit is raised for the copy and the new journal alone, with the journal locked.
        const rt::LongWorkTimeLimit longWork(t);
        failed = step(ClearStep::Copy, "INSERT INTO his_lsz (" + cols + ") SELECT " + cols + " FROM lsz");
        if (failed == ClearStep::None) {
            switch (remake_lsz(t, [&w](const QString& sql) { return w.execute(sql, {}); })) {
            case Remade::Drop: failed = ClearStep::Drop; break;
            case Remade::Create: failed = ClearStep::Create; break;
            case Remade::Done: break;
            }
        }
    }
    if (failed == ClearStep::None && !w.commit()) {
        failed = w.failure() == PostingWork::InDoubt ? ClearStep::InDoubt : ClearStep::Commit;
        if (key)
            *key = w.key();
    }
    if (failed != ClearStep::None && failure)
        *failure = DbFailure::of(t);
    return failed;
}

}  // namespace journal

}  // namespace kestova
