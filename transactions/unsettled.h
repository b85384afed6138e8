// Postings whose COMMIT went unanswered and whose outcome the server could not tell then (PostingWork's
// InDoubt). Every window that posts keeps such a posting here, under the card it changed; before anything
// is posted on that card again (in any window) the kept posting is settled by asking the server, so that a
// posting the operator repeats is never booked twice:
//
//   // the posting came back InDoubt:
//   unsettled::keep({cardno, "现金储值", out.key, entryText});   // shows what to check before trying again
//   // before the next posting on a card:
//   const unsettled::Settled s = unsettled::settle(sqlca(), cardno);
//   if (s.outcome == unsettled::Outcome::Unknown) return;          // still not known: told, nothing posted
//
// What is kept outlives the program: it is written to a file of the counter for the database it belongs
// to (owner-only, in an owner-only folder under the user's data folder, each change made to the
// file as it is then, under a lock, so that two copies of the program on one workstation keep each other's)
// and settled after the next log-in on that database, the outcome told. A batch (a clearing) keeps each
// card it left in doubt (the journal clearing under no card), and settles everything kept before it
// runs, telling the outcome card by card; a posting it found posted is still recognised when the
// operator repeats it afterwards ("上次…已经成功，不再重复…"), for the rest of the program's run.
//
// A kept posting that stays not known while the server answers (the check the box asks for can be
// made) can be given up by the operator, so that it blocks neither the card nor the batches for good.
#pragma once
#include "runtime/transaction.h"
#include "ledger/posting.h"

#include <QString>
#include <vector>

namespace kestova::unsettled {

struct Posting {
    QString card;       // the card it changed (the old card of a replacement)
    QString operation;  // as the messages name it ("现金储值")
    PostingKey key;
    QString entry;      // what the operator entered (the amount, ...): a repeat of the same entry shows it
    QString check;      // what to check before trying again (in_doubt_text); empty: the card's journal rows
    QString notice;     // a counter posting's notice text, should it turn out posted
};

// Keeps `p` (replacing what was kept for its card) for the database of the main transaction and shows the
// in-doubt text (a batch shows its own, once). A failed write of the counter's file is told.
void keep(const Posting& p, bool show = true);
// The in-doubt text of `p`.
QString text(const Posting& p);

enum class Outcome {
    None,       // nothing was kept for the card
    Posted,     // the kept posting was committed: it is dropped and the operator told
    NotPosted,  // it was rolled back: dropped (nothing shown)
    Unknown,    // still not known: kept (unless the operator gave it up), the in-doubt text shown
};
struct Settled {
    Outcome outcome = Outcome::None;
    Posting posting;  // the kept posting (Posted, NotPosted, Unknown)
};
// Settles what is kept for `card` before a posting of `operation` with `entry` on it. When that is the kept
// posting again (the operator repeats it), Posted tells "上次…已经成功，不再重复…" and NotPosted says
// nothing: the repeat is the posting. Otherwise either outcome is told with the card, and that the new
// entry is not posted yet (the caller posts nothing this time; the next OK posts it). A posting that a
// batch found posted is Posted for its repeat too; for anything else on the card it is None.
Settled settle(rt::Transaction& t, const QString& card, const QString& operation, const QString& entry = {});
// Whether a settled posting was the one about to be posted again.
bool repeated(const Settled& s, const QString& operation, const QString& entry = {});

// Settles every kept posting, before a batch that may change any card runs, and tells the outcomes, one
// line a card. False (after the in-doubt text) when one is still not known and kept.
bool settle_all(rt::Transaction& t);
// The same after log-in, for what an earlier run of the program kept on the database of `t`.
void settle_at_start(rt::Transaction& t);

// The counter's file of the postings kept on the database of `t`.
QString file_of(const rt::Transaction& t);

// What is kept (for tests).
std::vector<Posting> kept();
// Forgets everything, in memory and in the file (tests).
void forget_all();
// Forgets what is in memory only, as a program that ends does (tests).
void forget_memory();

}  // namespace kestova::unsettled
