// Using points and redeeming them for gifts: the gifts a unit offers, their stock, and the posting of
// one redemption (journal code 1) or of its reversal (a negative amount, journal code 3).
//
//   QList<Gift> gifts = offered_gifts(sqlca(), g_unit);        // the unit's gifts and those of unit 999
//   RedeemOutcome out = post_redemption(sqlca(), entry);       // one unit of work, whole or nothing
//
// A gift is one row of jfdhsp, known by its number, name and owning unit together: the same name may
// stand under the operator's unit and under unit 999 (every unit), and each is its own stock. A
// redemption takes one piece of the gift inside the posting, only while pieces are left (the condition
// is in the statement, so two counters can never both take the last piece). A voucher (a gift of negative
// points, posted as code 3) counts its pieces the same way.
#pragma once
#include "runtime/decimal.h"
#include "runtime/transaction.h"
#include "ledger/posting.h"

#include <QDateTime>
#include <QList>
#include <QString>

namespace kestova {

struct Gift {
    int id = 0;
    QString name;
    int unit = 0;          // the owning unit; 999 = every unit
    rt::Decimal points;    // what the gift costs
};

// The gifts offered at `unit`: its own and those of unit 999 with pieces left, by number. A failed
// statement is reported through sql_error; the list then holds the gifts read so far. Committed.
QList<Gift> offered_gifts(rt::Transaction& t, int unit);
// What a read of one gift found: what was asked (Found), nothing (None), or nothing known because the
// read failed (Failed, told through sql_error before this returns). Each read is committed.
enum class GiftRead { Found, None, Failed };
// The points of a gift as they stand now, in `points` when Found; None when the gift is gone.
GiftRead gift_points(rt::Transaction& t, const Gift& g, rt::Decimal& points);
// Found when a piece of the gift is left now; None when none is, or the gift is gone.
GiftRead gift_in_stock(rt::Transaction& t, const Gift& g);

struct RedeemEntry {
    QString cardno, name;
    QString dw;                  // the holder's employer, as the journal records it
    rt::Decimal amount;          // points used; negative: a reversal
    rt::Decimal loadedBalance;   // the card's points balance as the window loaded it
    Gift gift;                   // id 0 and an empty name: points used without a gift
    int unit = 0;                // the operator's unit
    bool perUnit = false;        // the journal row carries the unit's stored value (per-unit display)
    QString guide;               // the guide list's entry; the journal records its staff code
    QString remark, operatorName;
    QDateTime when;
};

enum class RedeemResult {
    Posted,
    OutOfRange,       // the amount or the new balance beyond the sane range (nothing is run)
    CardRefused,      // no such card, or its status is not normal
    GiftExhausted,    // no piece of the gift is left (another counter took the last one)
    BalanceChanged,   // the card's balance is no longer the one loaded (another counter posted)
    JournalFailed,    // the journal row could not be written
    Failed,           // another statement or the commit failed
    InDoubt,          // the commit's answer was lost and its fate could not be learned (see `key`)
};

struct RedeemOutcome {
    RedeemResult result = RedeemResult::Failed;
    qint64 lsh = -1;          // the journal row written
    rt::Decimal balance;      // the card's points balance after the posting
    QString errorText;        // the server's text when a statement failed
    PostingKey key;           // InDoubt: what settles it; lsh and balance hold if it landed
};

// Posts one use of points in one unit of work on `t`: the gift's stock, the card (normal status only),
// the card's account at the unit where it has one, a check of the new balance against the loaded one,
// the journal row; committed only when all of it succeeded.
RedeemOutcome post_redemption(rt::Transaction& t, const RedeemEntry& e);

// The notice SMS of a use of points.
QString redemption_sms_text(const QString& name, const QString& sex, const QString& cardno,
                            const rt::Decimal& amount, const rt::Decimal& balance);

// ---- the older use-points window's posting -----------------------------------------------------------

struct PointsDebitEntry {
    QString cardno, name, dw;
    rt::Decimal amount;  // the points used; negative: a reversal (journal code 3)
    int unit = 0;        // the operator's unit
    bool perUnit = false;  // the journal row carries the unit's stored value (per-unit display)
    QDateTime when;
};

enum class DebitResult {
    Posted,
    CardRefused,  // no such card, or its status is not normal
    Short,        // the balance is below the amount (`before` holds it)
    Failed,       // a statement or the commit failed, or the balance changed under the posting
    InDoubt,      // the commit's answer was lost and its fate could not be learned (see `key`)
};

struct DebitOutcome {
    DebitResult result = DebitResult::Failed;
    rt::Decimal before;   // the card's balance read by the posting
    rt::Decimal balance;  // the card's balance after it
    qint64 lsh = -1;      // the journal row written
    QString errorText;    // the server's text when a statement failed
    PostingKey key;       // InDoubt: what settles it
};

// Posts one use of points of the older window in one unit of work on `t`: the card's balance read (a card
// in normal status only) and checked against the amount, the balance less the amount written only while
// it is still the one read (a posting of another counter in between is not overwritten; the balance before
// it goes to scye), the journal row; committed only when all of it succeeded.
DebitOutcome post_points_debit(rt::Transaction& t, const PointsDebitEntry& e);

}  // namespace kestova
