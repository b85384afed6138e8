// The card operations of the card desk: selling a card (journal code 6), changing its status, closing it
// (code 5) and replacing it by a card with a new number (codes 8 and 9). Each is one unit of work on the
// transaction it is given, committed whole or rolled back whole, with no window involved:
//
//   CardSaleOutcome out = sell_card(sqlca(), sale);
//   if (out.result == CardSaleResult::Sold) ...
//
// Each operation first locks the card row it changes (a statement on that row, inside the unit of work)
// and then works from the figures it read under that lock, so that a posting of another counter is
// either wholly before it or refused after it.
#pragma once
#include "runtime/decimal.h"
#include "runtime/transaction.h"
#include "ledger/posting.h"

#include <QDateTime>
#include <QString>
#include <optional>

namespace kestova {

// ---- card sale ------------------------------------------------------------------------------------

struct CardSale {
    QString cardno, name, xb;
    int age = 0;
    QString address, employer, phone, mobile, other;
    QString idType, idNumber;
    QString calendar;               // "农历" or "公历"
    QDateTime birthday, birthdayThisYear, validity;  // 1900-01-01 for none
    int cardLength = 0;             // the configured length of a card number
    int unit = 0;                   // the operator's unit (also the opening unit)
    QString staff;                  // the marketing staff code ("无" for none)
    QString operatorName;
    QDateTime when;
};

enum class CardSaleResult {
    Sold,
    NumberLength,     // the number is not of the configured length (nothing is run)
    NumberNotDigits,  // the number holds other characters than digits (nothing is run)
    NumberInUse,      // the member row was refused by the card table's key: the number is sold already
    JournalFailed,    // the journal row could not be written
    Failed,           // the member row failed otherwise, another statement or the commit failed: a failure
                      // of the database (the caller checks first every value the server would refuse)
    InDoubt,          // the commit's answer was lost and its fate could not be learned (see `key`)
};

struct CardSaleOutcome {
    CardSaleResult result = CardSaleResult::Failed;
    qint64 lsh = -1;
    QString errorText;  // the server's text when a statement failed
    PostingKey key;     // InDoubt: what settles it
};

// Sells a card: the member row and its journal row, after checking every rule of the number again.
CardSaleOutcome sell_card(rt::Transaction& t, const CardSale& s);

// The birthday of a sale from the month and day chosen (both empty: none, 1900-01-01 in both dates).
struct SaleBirthday {
    QDateTime birthday;          // under the year 1980, a leap year, so that 29 February is a date
    QDateTime birthdayThisYear;  // this year's solar date of it: of the lunar month and day for a lunar
                                 // birthday (none when there is no such lunar date); for a solar one,
                                 // 29 February in a common year is kept on 28 February
};
// nullopt when month and day make no date.
std::optional<SaleBirthday> sale_birthday(const QString& month, const QString& day, bool lunar, int year);

// The welcome SMS of a card sale at the shop `shopName`.
QString welcome_sms_text(const QString& name, const QString& sex, const QString& shopName, const QString& cardno);

// ---- status change and closing ------------------------------------------------------------------

enum class CardStatusResult {
    Changed,
    NoSuchCard,
    CardClosed,       // a closed card keeps its status
    BalanceChanged,   // closing: the balance is no longer the one the clerk saw
    JournalFailed,    // closing: the journal row could not be written
    Failed,           // another statement or the commit failed, or an unknown status
    InDoubt,          // the commit's answer was lost and its fate could not be learned (see `key`)
};

struct CardStatusOutcome {
    CardStatusResult result = CardStatusResult::Failed;
    qint64 lsh = -1;    // closing: the journal row written
    QString errorText;
    PostingKey key;     // InDoubt: what settles it
};

// Sets a card that is not closed to status "0" (normal), "1" (frozen) or "2" (reported lost).
CardStatusOutcome change_card_status(rt::Transaction& t, const QString& cardno, const QString& status);

struct CardClosing {
    QString cardno, name, dw;
    rt::Decimal loadedBalance;  // the points balance the clerk saw; the closing takes exactly this
    int unit = 0;
    bool perUnit = false;       // the journal row carries the unit's stored value (per-unit display)
    QString operatorName;
    QDateTime when;
};

// Closes a card: status "3", its cumulative points take the balance before closing, the balance goes to
// 0, one journal row, and the card's accounts at every unit are removed. Refused when the balance is not
// the loaded one. The stored value stays on the card; the row carries it (per unit: 0, the account gone).
CardStatusOutcome close_card(rt::Transaction& t, const CardClosing& c);

// ---- replacement --------------------------------------------------------------------------------

struct CardReplacement {
    QString oldNo, newNo;
    int cardLength = 0;  // the configured length of a card number, as for a sale
    int unit = 0;
    bool perUnit = false;  // the journal rows carry the unit's stored value (per-unit display)
    QString operatorName;
    QDateTime when;
};

enum class ReplaceResult {
    Replaced,
    NewNumberLength,    // the new number is not of the configured length (nothing is run)
    NewNumberNotDigits, // the new number holds other characters than digits (nothing is run)
    OldCardGone,        // the old card does not exist or is closed
    NewNumberTaken,     // the new number is in use
    OldJournalFailed,   // the old card's journal row could not be written
    Failed,             // another statement or the commit failed
    InDoubt,            // the commit's answer was lost and its fate could not be learned (see `key`)
};

struct ReplaceOutcome {
    ReplaceResult result = ReplaceResult::Failed;
    rt::Decimal points, storedValue;  // the figures moved to the new card
    QString errorText;
    PostingKey key;     // InDoubt: what settles it
};

// Replaces a card that is not closed: the member row copied to the new number with the old card's points
// and stored value as locked, the old card closed with neither left, a journal row for each card, and the
// card's accounts at the units moved to the new number.
ReplaceOutcome replace_card(rt::Transaction& t, const CardReplacement& r);

}  // namespace kestova
