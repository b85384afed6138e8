// The counter's store of postings in doubt: a posting whose COMMIT went unanswered and whose outcome the
// server could not tell then, and what became of it, under its own key (its mark), so that several may be
// kept on one card. Each entry goes through the steps the clerk sees, each written to the store before the
// box or question of that step is shown:
//
//   kept (in doubt) -> found (posted or not, learned from the server) -> told (the outcome box is shown)
//   -> asked (the question whether the same entry is a new one) -> answered (the entry is removed)
//
// A posting found not posted, or found posted and answered by its own repeat, is removed after its box.
// An outcome told posted stays for 24 hours from when it was told (by the wall clock of the copy that
// told it), so that the same entry on its card is asked about, and is forgotten after that.
//
// The store is one file of the counter for the database it belongs to (owner-only, in an owner-only
// folder under the user's data folder). A server's database is known by the identity it holds itself
// (made once with its schema or by its upgrade) and its number on the server, read once, so that every name
// the server is reached by and every role finds the same store; a store kept under the server's system
// identifier or under the name of the settings is taken over, once no running program works under it: a
// program holds a mark of each store it works under for as long as it works on that database, and while
// the store keeps entries for as long as it runs, wherever it turned meanwhile, so that a program that
// learned the database's identity before another one made it, or may not read it, keeps, tells and asks
// about its own entries to its end; a store of which a running program holds a pending file is its too,
// whatever became of the mark's file. Each change is made to the file as it is
// then, under a lock file beside it, so that two copies of the program on one workstation keep and see
// each other's; the writes of one action of the clerk wait for that lock 10 seconds at most together, the
// windows repainting and the wait shown meanwhile (set_lock_wait_shown()). A change whose write fails
// holds in memory as data, the file keeping its earlier content, and is written with the next write that
// can be made; the first failure is reported, the following ones not until a write succeeded again. A
// look that changes nothing writes nothing, and reports no failure.
//
// A server's database restored from a copy on another server, or copied on the same server (made from it as
// a template, or a dump of it restored under another name), keeps a store of its own, and reads beside it
// the stores this workstation keeps for the databases it was copied from (the identities its row names,
// app/identity.h), with what programs that ended left for them in their pending files, so that what was
// kept in doubt there before the move is told on the copy: those entries come with read() marked `copied`.
// Each store and pending file records the identity its database's row named when it was written, so that
// what a copy kept before it had an identity of its own is read on the next copy made of it. A change of such an entry is made to the store that keeps it; it is
// never taken over into the copy's store, whose own postings are kept in its own.
//
// Before a posting's COMMIT is sent to the server, the posting is written to a pending file of the
// program's own (PostingWork::commit(), for the posting a window announced with an Intent), made under a
// temporary name, locked and then renamed, and held locked for as long as the program runs. The file
// keeps the posting until the store holds it: cleared once the COMMIT's answer came back, or once the
// posting is written to the store; postings kept while the store could not be written are written to it
// together with the next posting. Each write of it is a record of its own beside the one before, so that
// a torn write leaves that one readable. It is flushed to the disk as soon as the answer is found lost, before
// the wait for the outcome, so that a power cut during the wait keeps it too. (A flush of every posting
// would cost more than the posting's statements on the server.) A program that ends leaves its file, and
// the next copy of the program that reads the store takes the postings in it over (holding the file's
// lock while it does, and removing it only then), so that their outcome is told at the next start; a file
// of theirs that cannot be read is set aside and told as the store's own. On
// SQLite nothing is written before the COMMIT: the COMMIT is local, it lands with the database file or not
// at all and no answer of it can be lost.
//
// This layer tells nothing itself: failures come back as texts for the counter windows to show.
#pragma once
#include "ledger/posting.h"
#include "runtime/transaction.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>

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

// The key a posting is kept under: its mark (any posting on the server has one), else its number, else
// what identifies the entry.
QString id_of(const Posting& p);

enum class Step {
    Kept,   // in doubt
    Found,  // its outcome learned (`posted`), not told yet
    Told,   // its outcome shown in a box
    Asked,  // the question whether the same entry is a new one shown
};

struct Entry {
    Posting posting;
    Step step = Step::Kept;
    bool posted = false;  // Found, Told, Asked: the outcome
    qint64 toldAt = 0;    // Told, Asked: when it was told, ms since the epoch (UTC)
    // Kept in the store of a database this one was copied from (read()): changed there, never taken over.
    bool copied = false;
};

// What the store holds for one database, by id_of().
struct Content {
    QMap<QString, Entry> entries;
};

// The store as it is now on the database of `t`; the postings that ended copies of the program left in
// their pending files are taken over. `notes`: what happened to an unreadable file, for the caller to tell.
Content read(rt::Transaction& t, QStringList* notes);

// One change of the store: an entry put (replacing the one of its key) or removed.
struct Change {
    QString id;
    std::optional<Entry> entry;  // none: removed
};

// Makes `changes` to the store, as one write. False when the file could not be written: the changes hold
// in memory and are written with the next write that succeeds; `why` says why, the first time only
// (empty while an earlier failure is not yet mended).
bool change(rt::Transaction& t, const QList<Change>& changes, QString* why, QStringList* notes);

// The counter's file of the postings kept on the database of `t`.
QString file_of(rt::Transaction& t);
// What the clerk is told when the store of the database of `t` could not be written for `why`: its file,
// the reason, and that it is written at the next chance.
QString not_saved_text(rt::Transaction& t, const QString& why);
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
    bool m_inFlight = false;  // written to the pending file, its answer not yet handled
};

// What happens while a posting waits to learn the outcome of a COMMIT whose answer was lost: called about
// every 200 ms with the time waited and the bound, and once more with `done`. The default sleeps.
using FateWait = void (*)(const QString& operation, qint64 waitedMs, qint64 boundMs, bool done);
void set_fate_wait(FateWait wait);
FateWait fate_wait();

// What happens while the store's lock is waited for, another copy of the program holding it: called about
// every 50 ms with the operation of the posting whose outcome is being saved (empty: none), the time waited
// and the bound, and once more with `done`. The windows repaint meanwhile, whether it is set or not.
void set_lock_wait_shown(FateWait show);
FateWait lock_wait_shown();

// Called with the name of each step of the store as it is reached (tests of a program ended there):
// "write <what>" before a write of the store or of the pending file and "wrote <what>" after it; "wait for
// lock" before a wait for the store's lock and "wait for lock slice" before each slice of it.
using StepHook = void (*)(const QString& step);
void set_step_hook(StepHook hook);
// Calls the step hook, if any.
void reached(const QString& step);

// How long the store's lock is waited for in one action of the clerk (10 s unless set; tests).
void set_lock_wait(qint64 ms);

// Forgets everything, in memory and in the files (tests).
void forget_all();
// Forgets what is in memory only, as a program that ends does (tests).
void forget_memory();

}  // namespace kestova::kept
