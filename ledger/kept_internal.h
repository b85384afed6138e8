#pragma once
// What the files of the store of postings in doubt (ledger/kept*.cpp) share among themselves; no other code
// includes this header.
#include "ledger/kept.h"

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <cerrno>
#include <optional>
#include <sys/types.h>
#include <utility>

class QLockFile;

namespace kestova::kept::detail {

// What a store and a pending file record of the database they are kept for, besides its identity
// (identity()), so that a copy of it or the database restored in place finds them (copiedFrom(),
// identity()'s `older`): the identity its row (db_identity) named, the server's identifier and the
// database's name on that server, each as read when the file was written (empty: none read).
struct Recorded {
    QString ident;
    QString server;
    QString name;
};

// What is kept for one database: read from its file whenever it is looked at, since another copy of the
// program on this workstation may have changed it; every change is made to the file as it is then.
struct State {
    QString database;                // the identity of the database (identity()); empty: none loaded yet
    Recorded recorded;               // written with the store and the pending file
    Content content;
    QList<Change> unsaved;           // changes not yet written to the file (its write failed), in order
    bool failureTold = false;        // a failed write was reported, none succeeded since
    QString unreadableTold;          // an unreadable file that could not be set aside, told once
    QStringList older;               // the identities its store may be kept under by older copies of the
                                     // program (identity()): a store kept under them is taken over
    QHash<QString, QString> copied;  // the entries read from the stores of the databases this one was
                                     // copied from (copiedFrom()), by id_of(): the store that keeps each
};

// ---- the database (kept_identity.cpp) ---------------------------------------------------------------

// The database `t` works on: on SQLite the file, on a server what the database holds of its own (made
// with its schema or by its upgrade), read once. `older`: the identities older copies of the program kept
// its store under, the server's identifier (where it was recorded or can be read) and the name the
// settings give, and those it was kept under before it was restored in place (or before the database it
// was copied from, gone from its server, was dropped). `recorded`: what its store records of it.
QString identity(rt::Transaction& t, QStringList* older = nullptr, Recorded* recorded = nullptr);
// What the clerk is to be told about where the store of the database of `t` is kept (its identity could
// not be read), once: empty after the first call, and where there is nothing to tell.
QString identityNote(rt::Transaction& t);
// A store this workstation keeps for a database that of `t` was copied from: its identity (identity())
// and what it records of that database.
struct CopiedStore {
    QString database;
    Recorded recorded;
};
// The stores this workstation keeps for the databases that of `t` was copied from, in their files or only
// in the pending files of programs that ended, whatever number those databases have on their servers: a
// copy restored on another server reads them beside its own and never takes them over.
QList<CopiedStore> copiedFrom(rt::Transaction& t);
// Forgets the identities learned from the servers (tests).
void forgetIdentities();

// ---- the store's file (kept_file.cpp) ---------------------------------------------------------------

QString folder();
QString baseOf(const QString& database);
QString fileOf(const QString& database);
QString notSavedText(const QString& database, const QString& why);
QString errnoText(int e = errno);
bool ownerOnlyFolder(const QString& dir, QString* why);
void syncFolder(const QString& dir);
bool writeAll(int fd, const QByteArray& data, off_t at);
QJsonObject toJson(const Entry& e);
QList<Entry> entriesOf(const QJsonObject& doc);
// The head of a store's or a pending file's content: the database of `s` and what is recorded of it.
QJsonObject headOf(const State& s);
// What the content `doc` of a store or a pending file records of its database.
Recorded recordedIn(const QJsonObject& doc);
// The file's content of the store of `s` holding `c`.
QByteArray serialized(const Content& c, const State& s);
void setAside(State& s, const QString& path, const QString& readError, QStringList* notes);
Content loadFile(State& s, const QString& path, const QString& database, QStringList* notes);
Content load(State& s, QStringList* notes);
void apply(Content& c, const Change& change);
void forgetOld(Content& c);
bool writeContent(State& s, QString* why);

// ---- the pending file (kept_pending.cpp) ------------------------------------------------------------

// The program's own file of the postings not yet in the store, for the database of `base`: the one whose
// COMMIT is on its way, and those kept while the store could not be written. Held under an exclusive
// lock for as long as the program runs, so that another copy knows it is alive.
//
// It holds two records, each in blocks of its own, written by turns: a record is a line "kept-pending/3
// <number> <end> <other> <length> <checksum>" and `length` bytes of content, the number counting up from 1,
// `end` the size of the file as it is written, `other` where the other record's blocks are then, and the
// checksum over the words before it and the content. A record that does not fit its blocks gets new ones at
// the file's end; the blocks it leaves are then blanked (where they never held a record, the file's first
// record is written anew stating the new end), so that a file cut back to an earlier end holds no record
// that reads as whole. The last record written whole is what the file holds, so that a write torn by a
// crash or a power cut leaves the one before it readable; the place it states for the other record tells
// the reader where a newer record may have been torn.
struct Pending {
    QString base;
    QString path;
    int fd = -1;
    bool holds = false;               // what was last written to it holds postings
    std::optional<Posting> inFlight;  // the posting whose COMMIT's answer is not handled yet
    qint64 number = 0;                // the number of the last record written
    int next = 0;                     // the record written next
    qint64 at[2] = {0, 0};            // where each record is written, and the room it has
    qint64 room[2] = {0, 0};
    qint64 end = 0;                   // the blocks of the file
};

Pending& pending();
// A pending file of an ended copy whose postings were taken over, held locked until it is removed.
struct Taken {
    int fd = -1;
    QString path;
    bool damaged = false;  // something in it could not be read: set aside, not removed
};
QList<Taken> takeOverPending(State& s, QStringList* notes);
void removeTaken(State& s, const QList<Taken>& taken, bool written, QStringList* notes);
bool writePending(const State& s, QString* why);
int ownPending(State& s, QString* why);
void leavePending();
// Lets go of the pending files this program holds, as a program that ends does.
void letGoPending();
// The pending files of the store of `database`, whoever's.
QStringList pendingFilesOf(const QString& database);
// Whether another running program holds a pending file of the store of `database`: it posted there and
// still works under that store, or keeps entries there (leavePending()).
bool pendingHeld(const QString& database);
bool takeOverDue(const State& s);
// What the newest whole record of the pending file at `path` holds (read without its lock: the program
// that holds it may write it meanwhile); empty when nothing in it reads.
QJsonObject pendingRecord(const QString& path);

// ---- the lock (kept_lock.cpp) ------------------------------------------------------------------------

QString lockFailure(const QLockFile& lock, const QString& path);
bool held(const QString& path);
// Whether the open file `fd` is the one the name `path` names now (not removed or replaced since).
bool stillNamed(int fd, const QByteArray& path);
// Takes the store's lock for an action of the clerk, saving what `operation` posted (empty: none).
bool takeLock(QLockFile& lock, const QString& operation);

// A running program marks each store it works under (its own database's, and those of the databases it
// was copied from that it reads) by a shared lock of a file beside the store, held for as long as it works
// on that database, and past a turn to another one while the store keeps entries, so that no other program
// takes the store over while it keeps and tells entries there. Marks the store of `database` as worked
// under; false where that could not be made (the folder not there yet, where no store is either): tried
// again at the next look.
bool holdStore(const QString& database);
// Lets go of the stores marked.
void letGoStores();
// Lets go of the marks of the stores that keep nothing (neither a file nor a pending file), and of those
// in `takenOver` (the other identities of the database the program turned to, whose stores it takes over
// itself).
void letGoStoresLeft(const QStringList& takenOver);
// The store of `database`, which no running program works under, claimed for a take-over: its mark
// locked exclusively (made where missing), so that no program starts working under it meanwhile, until
// the claim ends; removed with it once the store was taken over. A store of which another program holds a
// pending file is left alone too, whatever became of its mark's file.
class StoreClaim {
public:
    explicit StoreClaim(const QString& database);
    ~StoreClaim();
    StoreClaim(StoreClaim&& other) noexcept;
    StoreClaim(const StoreClaim&) = delete;
    StoreClaim& operator=(const StoreClaim&) = delete;
    StoreClaim& operator=(StoreClaim&&) = delete;
    // False where a running program works under the store: it is left alone.
    bool claimed() const { return m_fd >= 0; }
    // The store was taken over and removed: the mark goes too.
    void taken();

private:
    QString m_path;
    int m_fd = -1;
};
// Whether a running program works under the store of `database`.
bool storeInUse(const QString& database);

// ---- the leftovers (kept_sweep.cpp) ------------------------------------------------------------------

void sweepLeftovers();
// Lets the next sweep run again (tests).
void forgetSwept();

}  // namespace kestova::kept::detail
