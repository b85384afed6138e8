// The counter's store of postings kept in doubt: a posting whose COMMIT went unanswered and whose outcome
// the server could not tell then, under the card it changed, and the outcomes found for kept postings and
// told to the clerk, until the business day ends. Both live in one file of the counter for the database
// they belong to (owner-only, in an owner-only folder under the user's data folder), each change made to
// the file as it is then, under a lock file beside it, so that two copies of the program on one
// workstation keep and see each other's.
//
// Before a posting's COMMIT is sent to the server, what identifies it is written to a small file of the
// program's own (PostingWork::commit(), for the posting a window announced with an Intent); once the
// COMMIT's answer came back, it is cleared. The write goes to the operating system, which keeps it when the
// program is killed or closed; it is flushed to the disk as soon as the answer is found lost, before the
// wait for the outcome, so that a power cut during the wait keeps it too. (A flush of every posting would
// cost more than the posting's statements on the server.) A program that ends before the answer leaves
// the posting there, and the next copy of the program that reads the store takes it over as a kept
// posting, so that its outcome is told at the next start. On SQLite nothing is
// written before the COMMIT: the COMMIT is local, it lands with the database file or not at all and no
// answer of it can be lost.
//
// This layer tells nothing itself: failures come back as texts for the counter windows to show.
#pragma once
#include "ledger/posting.h"
#include "runtime/transaction.h"

#include <QHash>
#include <QString>
#include <QStringList>

namespace kestova::kept {

struct Posting {
    QString card;       // the card it changed (the old card of a replacement)
    QString operation;  // as the messages name it ("现金储值")
    PostingKey key;
    QString entry;      // what the operator entered (the amount, ...): a repeat of the same entry shows it
    QString check;      // what to check before trying again (in_doubt_text); empty: the card's journal rows
    QString notice;     // a counter posting's notice text, should it turn out posted
    QString when;       // the posting's time, "yyyy-mm-dd hh:mm:ss"
};

// What the store holds for one database.
struct Content {
    QHash<QString, Posting> kept;  // in doubt, by card
    QHash<QString, Posting> told;  // found posted and told in a box this business day, by card
};

// The store as it is now on the database of `t`; the postings that ended copies of the program left
// written before their COMMIT are taken over as kept. `notes`: what happened to an unreadable file, or a
// write that failed meanwhile, for the caller to tell.
Content read(const rt::Transaction& t, QStringList* notes);

// Keeps `p` in doubt (replacing what was kept for its card), or drops what is kept for `card` (p null).
// False with the reason in `why` when the file could not be written; the change holds in memory all the same.
bool put_kept(const rt::Transaction& t, const QString& card, const Posting* p, QString* why, QStringList* notes);
// Records the outcome told for `card` (p), or removes it (null).
bool put_told(const rt::Transaction& t, const QString& card, const Posting* p, QString* why, QStringList* notes);

// The counter's file of the postings kept on the database of `t`.
QString file_of(const rt::Transaction& t);
// What keeps the folder of the store from being written (owned by another user, not writable), or empty.
QString folder_problem();

// A posting about to be made on `t` in this scope: PostingWork::commit() writes it, with its key, to the
// program's own file before the COMMIT is sent (on the server), and clears it once the answer came back;
// a posting whose outcome stays not known is then kept in the store.
class Intent {
public:
    Intent(rt::Transaction& t, Posting p);
    ~Intent();
    Intent(const Intent&) = delete;
    Intent& operator=(const Intent&) = delete;
    // The posting announced on `t`, or null.
    static Intent* on(const rt::Transaction& t);
    const Posting& posting() const { return m_p; }

    // Called by PostingWork::commit(): false (with the reason) when the write failed; the COMMIT is not
    // sent then.
    bool before_commit(const PostingKey& key, QString* why);
    // The COMMIT's answer was lost: the posting is flushed to the disk before the wait for its outcome.
    void answer_lost();
    // The COMMIT's answer came back (`known`), or the outcome stays not known: kept in the store.
    void after_commit(bool known);

private:
    rt::Transaction& m_t;
    Posting m_p;
    Intent* m_outer;
    bool m_written = false;
};

// What happens while a posting waits to learn the outcome of a COMMIT whose answer was lost: called about
// every 200 ms with the time waited and the bound, and once more with `done`. The default sleeps.
using FateWait = void (*)(const QString& operation, qint64 waitedMs, qint64 boundMs, bool done);
void set_fate_wait(FateWait wait);
FateWait fate_wait();

// Forgets everything, in memory and in the files (tests).
void forget_all();
// Forgets what is in memory only, as a program that ends does (tests).
void forget_memory();

}  // namespace kestova::kept
