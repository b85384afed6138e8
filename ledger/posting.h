// Postings of the counter windows: one unit of work on the main transaction that changes balances and
// writes one journal row, committed whole or not at all.
//
//   PostingWork w(sqlca());                       // the unit of work of one posting
//   w.execute(sql, params, 1);                    // a statement that must change exactly one row
//   w.selectInto(sql, params, row);               // a read inside the unit of work (100 is no failure)
//   qint64 lsh = w.insertJournal(row);            // the journal row; its own serial, -1 on failure
//   if (!w.ok()) ... w.failure() ...              // the first failure ended the work: rolled back
//   w.commit();                                   // false (and rolled back) when the commit fails
// A PostingWork that goes out of scope without commit() rolls back.
//
// A posting is all or nothing whatever ran before it on the transaction. With no unit of work open (as the
// engine tells), it is a unit of work of its own; so it is when the caller's open unit of work has only read
// (on the server a read begins one) and holds no lock a read does not take: that one is ended first. Inside
// the caller's open unit of work that has written (a window's write not yet committed) or holds such a lock
// (LOCK TABLE, an advisory lock) it begins with a savepoint there: a failure rolls back to that savepoint, so
// the caller's earlier work stays, open, unless the engine ended the whole unit of work at the failure (SQLite
// does at a disk I/O error or a trigger's RAISE(ROLLBACK)): then the caller's earlier work is gone too, and
// the caller's statements and its commit fail saying so until it rolls back. commit() commits the unit of
// work, the caller's earlier work with it, as any COMMIT on the transaction does: the clerk is told Posted
// only once the posting is on disk. A COMMIT that fails (a disk I/O error, a full disk, a check the
// server makes at the COMMIT) ends the caller's earlier work with the posting, and the caller is told alike.
// Its mark stands for that whole unit of work: found, the posting and the caller's earlier work were
// committed; not found, both were rolled back, and after a COMMIT whose answer was lost the caller is told so,
// as it is when the fate could not be learned. Transaction control sent as text is refused by the
// transaction layer, so nothing but the layer ends the unit of work under a posting. A journal without its
// mark column is not mended inside the caller's unit of work: the posting fails telling the clerk to save or
// give up the open changes first.
//
// A COMMIT whose answer is lost (the link to the server broke or was given up after it was sent) may have
// been carried out all the same. commit() then reconnects and asks the server what became of the unit of
// work, known by its mark (a random number of its own, which no other posting and no server restart can
// hand out again): written into its journal row, or, for a unit of work without one, into the table
// posting_marks just before the COMMIT. True when it was committed, false with failure() Commit when it was
// rolled back, and false with failure() InDoubt when that could not be learned; key() then keeps what
// commit_fate() needs to learn it later. The failure is told in the transaction layer's words of a link that
// broke, whatever the client library said: rolled back, that the COMMIT was not carried out.
// Nothing is ever posted again on its own: a window that was told InDoubt settles the key before it
// posts anything for the same entry. After the first failure no further
// statement runs, so a posting never goes on past a failed statement. The unit of work is all-or-nothing
// on the transaction (rt::Transaction::setAllOrNothing): its statements run without a savepoint each,
// which makes a posting on the server several times faster.
//
// The points-earning posting itself is post_earning(); redemption and stored-value postings are made of
// the same pieces.
#pragma once
#include "ledger/door.h"
#include "runtime/decimal.h"
#include "runtime/transaction.h"

#include <QDateTime>
#include <QString>
#include <QVariantList>

#include <optional>

namespace kestova {

// The journal's transaction codes (lsz.tsncode), as every journal row and every query of the journal
// names them. 11 and 13 exist only in the code tables: stored value spent while adding points is recorded
// in the earning's row.
namespace journal {
enum Code : int {
    Redeem = 1,             // use of points
    Earn = 2,               // adding of points
    RedeemReversal = 3,
    EarnReversal = 4,
    CardClosed = 5,
    CardSold = 6,
    PointsCleared = 7,
    ReplacedOld = 8,        // card replacement: the old card closed
    ReplacedNew = 9,        // card replacement: the new card opened
    TopUp = 10,             // stored-value top-up
    StoredValueSpent = 11,
    TopUpReversal = 12,
    StoredValueSpentReversal = 13,
};
}  // namespace journal

// What identifies a posting's unit of work on the server once its COMMIT went unanswered: the server's
// number of the unit of work, the journal serial it wrote (-1 when it wrote none), the posting's own mark
// (in its journal row, or in posting_marks for a work without one), and the session that ran it: its
// server process and the time the server had started then (microseconds since 1970).
struct PostingKey {
    qint64 xact = -1;
    qint64 lsh = -1;
    qint64 mark = 0;
    qint64 session = -1;
    qint64 serverStart = -1;
    // The journal was found made anew without the mark column while the work was asked about: its mark may
    // have gone to the history journal without it, so a mark found nowhere no longer means "rolled back".
    bool journalRemade = false;
    bool valid() const { return xact >= 0; }
};

enum class CommitFate { Committed, RolledBack, Unknown };

// Asks the server whether the unit of work of `key` was committed. `reconnect`: connect `t` afresh first
// (its link is known to be broken). The answer is read once the session that ran the work is gone: a
// session the server still has in that unit of work is ended on purpose (its server process terminated)
// and waited for. Then the work is committed exactly when its mark is in the journal, the archive or
// posting_marks, before and after a server restart alike. A key without a mark is told by the server's
// record of its number; after a server restart that number may have been handed out again, so "committed"
// is not believed then (Unknown). Unknown when the server cannot be reached or the session cannot be ended
// within a few seconds. A journal found without the mark column gets it back and marks `key`
// (journalRemade): such a key is Unknown from then on unless its mark is found. On SQLite a commit is never
// in doubt: Unknown. The answer's read is committed.
CommitFate commit_fate(rt::Transaction& t, PostingKey& key, bool reconnect = false);
// How long commit_fate() asks a server it cannot reach or whose session has not ended: long enough for a
// server that restarts, or a session that takes a moment to end. Tests whose server stays out of reach
// through the whole wait set a shorter one.
inline constexpr qint64 kCommitFateWaitMs = 10000;
void set_commit_fate_wait(qint64 ms);

// Commits the read just run on `t` and keeps the read's outcome (sqlCode, sqlDbCode, sqlErrText), so that
// the caller tells the read's failure, not the commit's.
void commit_read(rt::Transaction& t);

// Whether a posting's mark (PostingKey::mark) is in the database of `t`, in the journal, the history journal
// or posting_marks, asked once without waiting; none when that could not be read. The read is committed.
std::optional<bool> mark_found(rt::Transaction& t, qint64 mark);

// The message of a posting whose outcome could not be learned, and of one found posted when it was
// settled later; `operation` names the posting as the window's other messages do ("现金储值"), `check`
// what to look at before trying again (a journal row may have gone to the history journal meanwhile: a
// journal clearing of any counter moves it there).
QString in_doubt_text(const QString& operation,
                      const QString& check = QStringLiteral("请先在流水账或历史流水账中查看该卡的记录"));
QString settled_posted_text(const QString& operation);

// One journal row (table lsz) as the postings write it; `bz` is always 0.
struct JournalRow {
    QString rq;  // the posting's time, "yyyy-mm-dd hh:mm:ss"
    int tsncode = 0;
    QString user_id, user_name, user_dw;
    rt::Decimal fse, ye;
    // The stored value the posting moved, and the balance after it: the card's, or in the per-unit display
    // (merchant alliance at a unit other than 0) its account's at the unit, as the windows show it; every
    // row about a card writes it (journal_stored_value).
    rt::Decimal storedValueFse, storedValue;
    QString jfsp, dgy, jfdhsp, beiyong1, beiyong2;
    int unit = 0;
};

class PostingWork {
public:
    enum Failure { None = 0, Statement, RowCount, Refused, Commit, InDoubt };

    explicit PostingWork(rt::Transaction& t);
    ~PostingWork();
    PostingWork(const PostingWork&) = delete;
    PostingWork& operator=(const PostingWork&) = delete;

    bool ok() const { return m_failure == None; }
    Failure failure() const { return m_failure; }
    // The server's text of the failed statement (empty for a row count or a refusal).
    const QString& errorText() const { return m_error; }
    rt::Transaction& transaction() { return m_t; }

    // Runs a statement and returns its code. A negative code ends the work; so does a row count other
    // than `expectRows` when that is not negative.
    int execute(const QString& sql, const QVariantList& params, int expectRows = -1);
    // A singleton read: 0 with `row`, 100 none (no failure), negative ends the work.
    int selectInto(const QString& sql, const QVariantList& params, QVariantList& row);
    // Inserts the journal row and returns its serial (lsh), or -1 after ending the work. A text longer than
    // its column ends the work before the insert (Refused), with the message in errorText() and sqlErrText.
    qint64 insertJournal(const JournalRow& row);
    // Ends the work for a reason of the caller's (a check that did not pass): rolled back.
    void refuse();
    // Commits; false when the work had failed or the commit failed (rolled back either way), or when the
    // COMMIT's answer was lost and whether it was carried out could not be learned (InDoubt).
    bool commit();
    // The unit of work on the server, for commit_fate() after InDoubt.
    const PostingKey& key() const { return m_key; }

private:
    void fail(Failure f);
    rt::Transaction& m_t;
    LedgerDoor m_door;  // the money tables are open to the statements of this work
    bool m_insideCallers;  // begun inside the caller's open unit of work
    PostingKey m_key;
    Failure m_failure = None;
    QString m_error;
    bool m_done = false;
};

// After a failed commit: when the COMMIT's answer was lost and its fate could not be learned, the
// outcome says so (`result`), with the key that settles it later and the server's text; true then.
template <class Outcome, class Result>
bool report_in_doubt(const PostingWork& w, Outcome& out, Result result)
{
    if (w.failure() != PostingWork::InDoubt)
        return false;
    out.result = result;
    out.key = w.key();
    out.errorText = w.errorText();
    return true;
}

// How many times the posting layer has put the journal's mark column back (restore_journal_mark) because
// a journal row was refused for lack of it. A journal row refused so fails its unit of work (rolled back
// whole); with_journal_mark() runs such a posting once more.
int journal_mark_restorations();
template <class Post>
auto with_journal_mark(Post post)
{
    const int before = journal_mark_restorations();
    auto out = post();
    if (journal_mark_restorations() != before)
        out = post();
    return out;
}

// For telling the reasons of a refusal apart once the card's update found no row: whether the card row exists
// and, if so, its status, read inside the posting's work `w`, which is then refused. The read is part of the
// work, so it ends with it: inside the caller's open unit of work, back to the work's savepoint, leaving the
// caller's earlier writes and locks as they were, not committed. A read that fails ends the work as a failed
// statement (failure() Statement, nullopt), which is no answer about the card.
std::optional<QString> refused_card_status(PostingWork& w, const QString& cardno);

// The stored-value balance a journal row of `cardno` carries: the card's (sell_user.StoredValue), or with
// `perUnit` its account's at `unit` (0 when it has none there). Read inside the posting's work `w` once the
// card's row is locked by it (every posting changes the card's row first, so no other counter's posting on
// the card can run in between): the balance after the posting, not the figure a window loaded. A read that
// fails ends the work as a failed statement; the journal row is then not written.
rt::Decimal journal_stored_value(PostingWork& w, const QString& cardno, bool perUnit, int unit);

// The outcome of a posting whose card's update found no row, the work refused: the card's status read inside
// the work (refused_card_status) gives the result by `byStatus(status)` (no status: no such card); a read that
// failed is told as a failure (Failed, with the server's text), which is no answer about the card.
template <class Outcome, class ByStatus>
Outcome refused_card(PostingWork& w, const QString& cardno, Outcome out, ByStatus byStatus)
{
    const std::optional<QString> status = refused_card_status(w, cardno);
    if (w.failure() == PostingWork::Statement) {
        out.result = decltype(out.result)::Failed;
        out.errorText = w.errorText();
    } else {
        out.result = byStatus(status);
    }
    return out;
}

// The message of an amount or balance outside the range a posting may carry (rt::Decimal::inMoneyRange).
QString money_range_text();

// ---- points earning ------------------------------------------------------------------------------

struct EarnEntry {
    QString cardno, name, dw;
    rt::Decimal points;          // negative: a reversal (journal code 4)
    rt::Decimal loadedBalance;   // the card's points balance as the window loaded it
    rt::Decimal storedValue;     // stored value spent on the purchase (0 when none), 0 <= amount
    bool perUnit = false;        // stored value is taken from the unit's account, and the journal row
                                 // carries the unit's balance (per-unit display)
    int unit = 0;                // the operator's unit
    QString goods, staff, remark, operatorName;
    QDateTime when;
};

enum class EarnResult {
    Posted,
    NegativeStoredValue, // a stored-value amount below 0 (nothing is run)
    OutOfRange,        // the points, the amount or the new balance beyond the sane range (nothing is kept)
    CardRefused,       // no such card, or its status is not normal
    StoredValueShort,  // the stored value (card's, or the unit's) is below the amount
    BalanceChanged,    // the card's balance is no longer the one loaded (another counter posted)
    UnitAccountFailed, // the card's account at the unit could not be written
    JournalFailed,     // the journal row could not be written
    Failed,            // another statement or the commit failed
    InDoubt,           // the commit's answer was lost and its fate could not be learned (see `key`)
};

struct EarnOutcome {
    EarnResult result = EarnResult::Failed;
    qint64 lsh = -1;            // the journal row written
    rt::Decimal balance;        // the card's points balance after the posting
    rt::Decimal storedBalance;  // the card's stored value after the posting
    QString errorText;          // the server's text when a statement failed
    PostingKey key;             // InDoubt: what settles it; lsh, balance and storedBalance hold if it landed
};

// Posts points to a card in one unit of work on `t`: the card (only a card in normal status, exactly
// one row), its account at the unit (made when missing), a check of the new balance against the loaded
// one, the journal row; committed only when all of it succeeded.
EarnOutcome post_earning(rt::Transaction& t, const EarnEntry& e);

// The notice SMS of an earning: the points earned and the card's balance after it.
QString earning_sms_text(const QString& name, const QString& sex, const QString& cardno, const rt::Decimal& points,
                         const rt::Decimal& balance);

// The text of a staff choice or shopping guide as the journal records it, the same for every posting:
// the first six characters of the trimmed entry (a staff entry "00012 李四" gives its number and blank),
// "无" for none. Never longer than the journal's column.
QString staff_code(const QString& staffItem);

}  // namespace kestova
