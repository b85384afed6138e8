// Member cards for the counter windows (adding points, using points, stored value): the read of one
// card by its number with the figures the window shows, the validity and birthday tests, and the member
// searches by name, identity-document number and mobile number.
//
// Every read runs on the given transaction and is committed at once, found or not, so that no unit of
// work stays open while the operator reads a message.
//
//   MemberCard card;
//   switch (read_member(sqlca(), cardno, card)) { ... }   // Found / NotFound / Failed (sql_error shown)
//   card.expired(rt::today()), card.status == "0", card.birthdayOn(rt::today())
//   card.points / card.cumulative / card.storedValue / card.storedValueNums: the figures to show; in
//   the per-unit display (per_unit_display(): merchant alliance and an operator's unit other than 0)
//   they are the card's figures at g_unit from user_unit_trade (0 when the card has none there; a read
//   of them that fails makes the whole read Failed), while
//   card.ye stays the card's own balance, the value the posting checks against.
//
//   QString found = search_member(SearchBy::Mobile, text);   // the one active card, or "" after the
//                                                            // message (none / several; "提示！", or
//                                                            // the failure through sql_error)
//
// The edits of a card's holder data (member editor, card rewrite window) are written here too, on the
// caller's unit of work, which commits.
#pragma once
#include "runtime/decimal.h"
#include "runtime/transaction.h"

#include <QDate>
#include <QDateTime>
#include <QString>
#include <optional>

namespace kestova {

struct MemberCard {
    QString id;
    QString name, xb, zz, dw, gddh, shouji, qtxx, bz, zjlx, zjhm, srlx;
    QVariant nl;                 // age; null when not recorded
    QDateTime shengri;           // birthday; invalid or year 1900: none
    QDateTime scfsrq, valid, khrq;
    int jfcs = 0;
    rt::Decimal scye, ye;        // the card's cumulative points and balance
    rt::Decimal cardStoredValue;
    int cardStoredValueNums = 0;
    // The figures shown: the card's own, or those at the operator's unit in the per-unit display.
    bool perUnit = false;
    rt::Decimal points, cumulative, storedValue;
    int storedValueNums = 0;

    // Validity: none when `valid` is missing or 1900-01-01; otherwise expired from that day on.
    bool hasValidity() const;
    bool expired(const QDate& today) const;
    // "yyyy-mm-dd" of the validity date, empty when there is no limit.
    QString validityText() const;
    bool hasBirthday() const;
    bool birthdayOn(const QDate& today) const;
    bool lunarBirthday() const { return srlx.trimmed() == "农历"; }
};

// Merchant-alliance mode at a unit other than the head office: windows show the unit's figures.
bool per_unit_display();

enum class MemberRead { Found, NotFound, Failed };
// Reads the card `cardno` (taken as it stands) with its figures for the current display mode. A failed
// statement is reported through sql_error before this returns Failed.
MemberRead read_member(rt::Transaction& t, const QString& cardno, MemberCard& out);

enum class SearchBy { Name, Document, Mobile };
// Finds the one card that is not closed whose name, document number or mobile equals `text` exactly
// (not trimmed). Text of blanks only: no search, "" without a message. None or several: the message of
// the search titled "提示！" and "". A read that fails: its failure through sql_error alone, and "". One
// statement counts and reads, so the card found is the one counted.
QString search_member(rt::Transaction& t, SearchBy by, const QString& text);

// "yyyy-mm-dd" of a date-time, empty for none.
QString date_text(const QDateTime& d);

// A card's holder data as the member editor and the card rewrite window save them: every column on every
// save; no status, figure or transaction date.
struct HolderData {
    QString cardno;
    QString name, xb;
    QVariant age;                    // a null int: none
    QString address, employer, phone, mobile, other, idType, idNumber;
    QString calendar;                // "农历" or "公历"
    QDateTime birthday, birthdayThisYear;
    std::optional<QDateTime> validity;  // none: the card's validity stays as it is
};

// Writes the holder data on `t`, not committed. The one rule of member-data edits: any card that is not
// closed may be edited (a frozen or lost card too); a closed card is final. True when the card's row was
// changed; false when the statement failed (t.sqlCode < 0) or there is no such card that is not closed.
bool save_holder_data(rt::Transaction& t, const HolderData& h);

// Writes this year's date of a card's birthday (changshengri) on `t`, as the birthday rebuild after
// log-in computes it: nothing else of the card. Not committed; returns sqlCode.
int set_birthday_this_year(rt::Transaction& t, const QString& cardno, const QDateTime& date);

}  // namespace kestova
