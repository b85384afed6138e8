// Batch clearing of points: the points balance (with a journal row per card, code 7) or the cumulative
// points of the member cards chosen by opening date, by a range of card numbers or by the date of the
// last transaction. Only cards with a balance above 0 are chosen, whatever their status or unit.
//
// The chosen cards are read in one query first; then each card is cleared in a unit of work of its
// own, so that a card whose statements fail is rolled back alone and the others stand.
#pragma once
#include "runtime/decimal.h"
#include "runtime/transaction.h"

#include <QDate>
#include <QDateTime>
#include <QString>
#include <vector>

namespace kestova::members {

enum class ClearKind { Balance, Cumulative };

struct ClearSelection {
    enum By { Opening, Range, LastTransaction } by = Opening;
    QDate from, to;      // Opening: both days whole (the midnight after `to` included); LastTransaction: `to`
    QString first, last; // Range: card numbers of equal length, digits only
};

struct ClearedCard {
    QString id;
    rt::Decimal ye;
    rt::Decimal scye;
    QString name;
    QString dw;
};

struct ClearOutcome {
    int cleared = 0;  // cards cleared and committed
    int gone = 0;     // cards that another counter cleared (or removed) since they were read: left alone
    int failed = 0;   // cards whose unit of work was rolled back
    bool readFailed = false;
    QString firstError;  // the server's text of the first failure
};

// The cards of a selection (read in one query and committed; `ok` false when the read failed).
std::vector<ClearedCard> chosen_cards(rt::Transaction& t, const ClearSelection& s, bool& ok);
enum class CardCleared { Cleared, Gone, Failed };
// Clears one card in its own unit of work. The amount read comes off only while the card still holds
// it, so a card cleared meanwhile by another counter is not cleared twice (Gone, rolled back).
CardCleared clear_card(rt::Transaction& t, ClearKind kind, const ClearedCard& c, const QString& at, const QString& oper,
                int unit, QString* error = nullptr);
// Chooses and clears.
ClearOutcome clear_points(rt::Transaction& t, ClearKind kind, const ClearSelection& s, const QDateTime& at,
                          const QString& oper, int unit);

}  // namespace kestova::members
