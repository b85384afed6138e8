// Backup, verification and restore of the application's database, on both engines.
//
// Who uses it: the backup window, the exit reminder, the uploads (they send a fresh backup, never a copy
// of the live file), the scheduled backup program `points-backup`, and journal maintenance for its local
// backup before the journal is cleared.
//
// What a backup file is:
//   - SQLite: a copy of the database made with SQLite's online backup API (a consistent snapshot while
//     other counters go on working), in rollback-journal mode so that the one file is the whole backup.
//   - PostgreSQL: a `pg_dump -Fc` archive of the database.
// A backup is written to a temporary name in the target folder that cannot pass for a backup
// (".<name>.incomplete-XXXXXX"), verified, flushed to disk, made owner-only and only then renamed to
// the chosen name. An interrupted backup therefore never leaves a file under the chosen name, and an
// older file of that name stays intact until the new one is whole. The temporary file is held while the
// backup runs; the next backup into the same folder removes those that killed backups left there.
//
// Restore refuses a file that does not verify (corrupted, truncated, of the other engine), and changes
// nothing when it fails:
//   - SQLite: the file's every page is checked first; the backup is then copied into the live file in one
//     write transaction of the backup API (no other connection writes meanwhile), which either completes
//     or leaves the live database as it was.
//   - PostgreSQL: refused while any other session uses the database, whatever role it logs in under. The
//     archive's script (pg_restore) runs on the program's own connection, statement by statement, in one
//     unit of work under the owner of the system's tables as they stand (the role logged in acts as it; a superuser drops itself what other roles
//     own), together with a look at every role's rights before and their standing after: a failure
//     anywhere rolls all of it back. An extension already in the database stays as it is. Every schema,
//     table, sequence and view that stood before keeps its owner and the rights each role held on it; what
//     is new to the database is the owner's, with the archive's rights for the roles the server has.
//     Where the database held none of the system's tables the archive's owner of them owns them again,
//     when it exists and the role logged in may act as it. A file whose script holds a line that is no
//     SQL is refused. Where the answer to the COMMIT is lost, the server is asked what became of it; where
//     the link breaks once the unit of work began, the server is reached again and the restore's session
//     ended before anything is told (where it cannot be, the clerk is told how to end it). The archive's
//     script never lifts the time limits of the restore's connection.
// Connection values and the password reach the PostgreSQL tools only through the child's environment; the
// tools connect to no server.
//
// On the server the role logged in is checked before a tool runs: for a backup the server is asked to read
// each table, sequence and large object as pg_dump reads it, in a unit of work that is rolled back (an
// extension's own tables and sequences only where the extension keeps their rows; a table under row-level
// security the role cannot read whole counts as refused); a restore is asked whether the role may act as
// the tables' owner. A job refused for want of rights, there or by the server as it runs, is told in the
// clerk's words: the role, what the job needs, the statements or the role that lets it run, that nothing
// was written or changed.
//
// Every function returns true on success; on failure `error` receives the cause in Chinese, ready to be
// added to a message box, and `details`, when given, the server's or the tool's own text behind words of a
// refusal for want of rights (empty otherwise), for the box's details.
#pragma once
#include <QString>
#include <QStringList>
#include <functional>

namespace kestova::backup {

// Which database: the connection values of section "DATABASE Setup" (deciphered).
struct Database {
    QString serverName;  // empty: SQLite
    QString database;    // SQLite file (relative names against baseDir) or PostgreSQL database
    QString logId;
    QString logPass;
    QString baseDir;
    bool isSqlite() const { return serverName.trimmed().isEmpty(); }
    // The absolute SQLite file.
    QString sqliteFile() const;
    // A short name of the database for file names: the file's base name or the PostgreSQL database name,
    // with characters that do not belong in a file name replaced by "_".
    QString shortName() const;
};

// The configured database: section "DATABASE Setup" of `ini_file`, relative to `current_dir`.
Database configuredDatabase();

// Backs `db` up into `file` (an absolute path). The file is owner-only.
bool backupDatabase(const Database& db, const QString& file, QString* error, QString* details = nullptr);
// Checks that `file` is a whole backup of this system for the engine of `db`: SQLite length and structure
// check (every page read once) and the system's tables; PostgreSQL archive listing naming them and a full read of the archive.
bool verifyBackup(const Database& db, const QString& file, QString* error);
// What a restore did to the database: the backup's data went in, nothing changed, or that is not known
// (on the server: the answer to the restore's COMMIT was lost and the server could not be asked after it).
enum class RestoreOutcome { Restored, NothingChanged, NotKnown };

// Restores `db` from `file`. The caller closes its own connections to the database first. `notice`, when
// given, receives what the clerk is to read beside a restore that succeeded (empty when nothing): the
// archive's rights for roles the server lacks, left out; the schema that hides the restored tables from the
// role logged in (one first on its search path) and what the administrator is to run. `outcome`, when given,
// receives what the restore did to the database, a failure included: Restored with false where the check
// after it failed, NotKnown with `error` telling the clerk what to look at.
bool restoreDatabase(const Database& db, const QString& file, QString* error, QString* details = nullptr,
                     QString* notice = nullptr, RestoreOutcome* outcome = nullptr);

// Removes the copies of a SQLite database that restores killed midway left beside it (hidden, owned by
// this user, untouched for an hour and not held by a running restore). Returns how many.
int removeLeftovers(const Database& db);

// The tables every backup of this system holds.
QStringList requiredTables();

// The directory of the PostgreSQL client tools (`pg_dump`, `pg_restore`): the newest installed version
// under /usr/lib/postgresql, else the program's PATH. Empty when none is found.
QString pgToolDir();

namespace testhooks {
// Called between the steps of a copy made with the SQLite backup API (`stage` "backup",
// "restore") and, for a PostgreSQL backup, once the dump has been written to its temporary name. The
// temporary file is there, the chosen name untouched. Returning false aborts the work as a crash would.
using StepHook = std::function<bool(const QString& stage)>;
void setStepHook(StepHook hook);
// Pages copied per step of the SQLite backup API (default: all at once).
void setPagesPerStep(int pages);
// How long a restore on the server asks the server what became of its COMMIT whose answer was lost, or
// reaches the server again to end its session after the link broke midway (default kCommitFateWaitMs).
// Before that COMMIT goes out, the step hook is called with "commit".
inline constexpr qint64 kCommitFateWaitMs = 10000;
void setCommitFateWait(qint64 ms);
// How long in seconds the server lets a restore's session stay idle inside its unit of work before it ends
// the session (below 0, the default: the program's limit of every connection).
void setIdleInWorkLimit(int seconds);
// How long the restore's link to the server may stay silent before the server is asked whether its session
// is at work (below 0, the default: the statement limit of the connection and 5 s).
void setSilenceLimit(qint64 ms);
// How long pg_restore may write nothing before it is taken for held (a file on a disk or a network that
// stopped) and stopped: its listing of an archive, the script of a restore (default kToolSilenceMs).
inline constexpr qint64 kToolSilenceMs = 300000;
void setToolSilence(qint64 ms);
// The directory the PostgreSQL tools are run from (empty, the default: pgToolDir() finds it).
void setToolDir(const QString& dir);
}  // namespace testhooks

}  // namespace kestova::backup
