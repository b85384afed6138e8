// Cash stored value: a top-up of a card (journal code 10) or its reversal (code 12), posted to the card,
// the card's account at the operator's unit and the journal in one unit of work.
//
//   StoredValueEntry e{...};
//   StoredValueOutcome out = post_storedvalue(sqlca(), e);
//   if (out.result == StoredValueResult::Posted) ... out.lsh, out.storedBalance ...
#pragma once
#include "runtime/decimal.h"
#include "ledger/posting.h"
#include "runtime/transaction.h"

#include <QDateTime>
#include <QString>
#include <optional>

namespace kestova {

struct StoredValueEntry {
    QString cardno, name, xb;    // xb: the holder's gender text as the window shows it
    rt::Decimal amount;          // negative: a reversal
    bool perUnit = false;        // a reversal is limited by the unit's balance instead of the card's, and
                                 // the journal row carries the unit's balance (per-unit display)
    int unit = 0;                // the operator's unit
    QString remark, operatorName;
    QDateTime when;
};

enum class StoredValueResult {
    Posted,
    OutOfRange,        // the amount or the new stored value beyond the sane range (nothing is kept)
    CardRefused,       // no such card, or its status is not normal
    BalanceShort,      // a reversal above the stored value (card's, or the unit's in per-unit display)
    NoUnitAccount,     // a reversal at a unit where the card has no account
    UnitAccountFailed, // the card's account at the unit could not be written
    JournalFailed,     // the journal row could not be written
    Failed,            // another statement or the commit failed
    InDoubt,           // the commit's answer was lost and its fate could not be learned (see `key`)
};

struct StoredValueOutcome {
    StoredValueResult result = StoredValueResult::Failed;
    qint64 lsh = -1;            // the journal row written
    rt::Decimal storedBalance;  // the card's stored value after the posting
    rt::Decimal pointsBalance;  // the card's points balance
    QString errorText;          // the server's text when a statement failed
    PostingKey key;             // InDoubt: what settles it; lsh and the balances hold if it landed
};

StoredValueOutcome post_storedvalue(rt::Transaction& t, const StoredValueEntry& e);

// The stored value a purchase may spend: the card's, or in the per-unit display its account's at `unit`
// (0 when it has none). None when the read fails: the failure is told through sql_error before this
// returns. The read is committed.
std::optional<rt::Decimal> stored_value_balance(rt::Transaction& t, const QString& cardno, bool perUnit, int unit);

// The notice SMS of a top-up: the amount and the card's stored value after it.
QString storedvalue_sms_text(const QString& name, const QString& sex, const QString& cardno,
                             const rt::Decimal& amount, const rt::Decimal& storedBalance);

}  // namespace kestova
