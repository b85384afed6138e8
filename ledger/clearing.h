// Clearings: the points balance or the cumulative points of member cards chosen in a batch, and the
// journal of the current period moved into its archive.
//
//   ClearOutcome out = clear_points(sqlca(), ClearKind::Balance, selection, rt::now(), g_name, g_unit);
//   journal::ClearStep step = journal::clear_journal(sqlca(), &failure);
//
// Points clearing chooses cards by opening date, by a range of card numbers or by the date of the last
// transaction; only cards with a balance above 0 are chosen, whatever their status or unit. The chosen
// cards are read in one query; then each card is cleared in a unit of work of its own (a PostingWork),
// so that a card whose statements fail is rolled back alone and the others stand. Inside its unit of
// work the card is locked and read again, still under the selection: a card that another counter
// cleared or posted on meanwhile is cleared at the figures it has now, or left alone when it no longer
// belongs to the selection. The balance clearing writes one journal row per card (PointsCleared).
#pragma once
#include "app/journal_common.h"
#include "runtime/decimal.h"
#include "runtime/transaction.h"
#include "ledger/posting.h"

#include <QDate>
#include <QDateTime>
#include <QString>
#include <vector>

namespace kestova {

enum class ClearKind { Balance, Cumulative };

struct ClearSelection {
    enum By { Opening, Range, LastTransaction } by = Opening;
    QDate from, to;      // Opening: both days whole (the midnight after `to` included); LastTransaction: `to`
    QString first, last; // Range: card numbers of equal length, digits only
};

// A chosen card as the selection read it.
struct ClearedCard {
    QString id;
    rt::Decimal ye;
    rt::Decimal scye;
    QString name;
    QString dw;
};

struct ClearOutcome {
    int cleared = 0;  // cards cleared and committed
    int gone = 0;     // cards no longer chosen when their turn came (cleared or posted on meanwhile): left alone
    int failed = 0;   // cards whose unit of work was rolled back
    // Cards whose COMMIT went unanswered and whose fate could not be learned, with what settles each.
    std::vector<std::pair<QString, PostingKey>> inDoubt;
    bool readFailed = false;
    QString firstError;   // the server's text of the first failure
    QString firstDetail;  // the engine's own text behind it, when the text is in the clerk's words
};

// The cards of a selection (read in one query and committed; `ok` false when the read failed).
std::vector<ClearedCard> chosen_cards(rt::Transaction& t, const ClearSelection& s, bool& ok);

enum class CardCleared { Cleared, Gone, Failed, InDoubt };
// Clears one card in its own unit of work: the card locked and read again under the selection, its
// figure set to 0 from the figure read, its accounts at the units, the journal row (balance only).
// Gone (rolled back, nothing changed) when the card no longer belongs to the selection. InDoubt: `key`
// receives what settles it.
CardCleared clear_card(rt::Transaction& t, ClearKind kind, const ClearSelection& s, const QString& cardId,
                       const QDateTime& at, const QString& oper, int unit, QString* error = nullptr,
                       PostingKey* key = nullptr);
// Chooses and clears.
ClearOutcome clear_points(rt::Transaction& t, ClearKind kind, const ClearSelection& s, const QDateTime& at,
                          const QString& oper, int unit);

namespace journal {
// The steps of a journal clearing; `failed` names the one that failed (None after a commit).
enum class ClearStep { None, Lock, Copy, Drop, Create, Commit, InDoubt };
// Copies every row of the journal into the archive, drops the journal and creates it again (serials
// from 1), in one unit of work that locks the journal first, so that no other counter's posting falls
// between the copy and the drop. Committed, or rolled back at the first failing step; `failure`
// receives that step's outcome. Objects that hold the journal (refuse_held_journal) fail the drop step
// before the copy. InDoubt: the COMMIT's answer was lost and its fate could not be learned;
// `key` receives what settles it.
ClearStep clear_journal(rt::Transaction& t, DbFailure* failure = nullptr, PostingKey* key = nullptr);
}  // namespace journal

}  // namespace kestova
