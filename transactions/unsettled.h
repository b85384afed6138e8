// Postings whose COMMIT went unanswered and whose outcome the server could not tell then (PostingWork's
// InDoubt). Every window that posts keeps such a posting here, under its own mark and the card it
// changed (several may be kept on one card); before anything is posted on that card again (in any window) the kept posting is settled by asking the server, so that a
// posting the operator repeats is never booked twice:
//
//   // the posting came back InDoubt:
//   unsettled::keep({cardno, "现金储值", out.key, entryText});   // shows what to check before trying again
//   // before the next posting on a card:
//   const unsettled::Settled s = unsettled::settle(sqlca(), cardno, "现金储值", entryText);
//   if (unsettled::halted(s)) return;     // still not known, or no new posting: told, nothing posted
//
// What is kept outlives the program: the counter's store (ledger/kept.h) holds it, together with the
// outcomes told in a box, for every copy of the program on the workstation and the next start; a posting a
// window announced (kept::Intent) is on the disk before its COMMIT is sent. Kept postings are settled after
// the next log-in on that database, the outcome told. A batch (a clearing) keeps each card it left in
// doubt (the journal clearing under no card), and settles everything kept before it runs, telling the
// outcome card by card. Each outcome is written to the store before its box is shown, and each question
// before it is asked (ledger/kept.h). A posting found posted and told in a box (a batch's, a log-in's,
// another copy's, another entry's) is remembered for 24 hours: the same entry on that card afterwards asks
// once, naming the earlier posting, whether it is a new one (是 posts it, 否, the default, posts nothing).
// Where the clerk saw only the in-doubt box, the repeat found posted is that posting
// ("上次…已经成功，不再重复…").
//
// On a database restored from a copy on another server, the postings kept for the database it was copied
// from are settled too (ledger/kept.h): found posted where their mark came with the copy; else told with
// card, amount and time as kept on that database, to be checked there, never as not posted, and left in
// its store. On their card such a one stops the first OK of a run, the next one posts.
//
// While a posting waits to learn the outcome of a COMMIT whose answer was lost, a box says what it waits
// for and how long; the program goes on handling events, and nothing can be posted meanwhile.
#pragma once
#include "runtime/transaction.h"
#include "ledger/kept.h"
#include "ledger/posting.h"

#include <QString>
#include <vector>

namespace kestova::unsettled {

using Posting = ::kestova::kept::Posting;

// Keeps `p` (under its mark; the time its Intent wrote stays its time) for the database of the main transaction and shows the
// in-doubt text (a batch shows its own, once). A failed write of the counter's file is told.
void keep(const Posting& p, bool show = true);
// The in-doubt text of `p`.
QString text(const Posting& p);

enum class Outcome {
    None,       // nothing was kept for the card
    Posted,     // the kept posting was committed: the operator told
    NotPosted,  // it was rolled back (told unless it is the repeat)
    Unknown,    // still not known: kept (unless the operator gave it up), the in-doubt text shown
    Declined,   // posted earlier and told; the operator said the entry is no new one: nothing is posted
};
struct Settled {
    Outcome outcome = Outcome::None;
    Posting posting;  // the kept posting (Posted, NotPosted, Unknown)
};
// Settles what is kept for `card` before a posting of `operation` with `entry` on it. When that is the kept
// posting again (the operator repeats it), Posted tells "上次…已经成功，不再重复…" and NotPosted says
// nothing: the repeat is the posting. The other postings kept on the card are settled first: their
// outcomes are told with the card, operation and entry, and that the new entry is not posted yet (the
// caller posts nothing this time; the next OK posts it). The same entry after
// an outcome told earlier asks whether it is a new one: None when it is, Declined (said) when not.
// `canBeNew` false: the same entry cannot be a new posting (a card sold): after an outcome told earlier
// it is Declined unasked, the window saying what holds.
Settled settle(rt::Transaction& t, const QString& card, const QString& operation, const QString& entry = {},
               bool canBeNew = true);
// Whether the posting about to be made must stop: not known, or declined.
inline bool halted(const Settled& s)
{
    return s.outcome == Outcome::Unknown || s.outcome == Outcome::Declined;
}
// Whether a settled posting was the one about to be posted again.
bool repeated(const Settled& s, const QString& operation, const QString& entry = {});

// Settles every kept posting, before a batch that may change any card runs, and tells the outcomes, one
// line a card. False (after the in-doubt text) when one is still not known and kept.
bool settle_all(rt::Transaction& t);
// The same after log-in, for what an earlier run of the program kept on the database of `t`.
void settle_at_start(rt::Transaction& t);

// The counter's file of the postings kept on the database of `t`.
QString file_of(rt::Transaction& t);

// The postings told found posted this business day, by card (tests).
std::vector<Posting> told();
// What is kept (for tests).
std::vector<Posting> kept();
// Forgets everything, in memory and in the file (tests).
void forget_all();
// Forgets what is in memory only, as a program that ends does (tests).
void forget_memory();

}  // namespace kestova::unsettled
