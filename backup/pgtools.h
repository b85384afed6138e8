// The PostgreSQL client tools and the short connections that the backup and the restore on the server share.
#pragma once
#include "backup/backup.h"

#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

namespace rt {
class Transaction;
}

namespace kestova::backup {

// The environment of a PostgreSQL tool: the connection values of `db` and nothing that the caller's own
// PG* variables could add (a service file, options, another password file).
QProcessEnvironment pgEnvironment(const Database& db);

struct ToolRun {
    int exitCode = -1;
    QByteArray out;
    QString err;
    bool held = false;  // stopped for writing nothing for the time given
};

// Runs `tool` of pgToolDir() to its end; false (with `error`) when it cannot be found or started or exits
// with a failure. With `silenceMs` of 0 or more, a tool that writes nothing for that long is taken for held
// (a file on a disk or a network that stopped) and stopped: false, with `held`.
bool runTool(const QString& tool, const QStringList& args, const QProcessEnvironment& env, ToolRun& r,
             QString* error, qint64 silenceMs = -1);
// How long a tool stopped is waited for to end: one held in the kernel by a file that does not answer may
// not end at all, and is left to end by itself.
inline constexpr int kToolKillWaitMs = 10000;

// The archive check of verifyBackup on the server: its table of contents holds the system's tables with
// their data and every part of it reads.
bool verifyPgFile(const QString& file, QString* error);
// The archive's table of contents into `listing` (pg_restore --list, one entry a line, read in the encoding
// the archive names, which goes to `encoding`), checked to hold the system's tables and a data entry of each;
// its data is not read.
bool listPgFile(const QString& file, QString* error, QStringList& listing, QString* encoding = nullptr);

// `t` set to connect to `database` on the server of `db` under its role.
void serverSettings(const Database& db, const QString& database, rt::Transaction& t);
// `t` connected to `database` on the server of `db` under its role, each statement a unit of work of its own.
int connectServer(const Database& db, const QString& database, rt::Transaction& t);

// False, with `text` in `error` when given.
inline bool fail(QString* error, const QString& text)
{
    if (error)
        *error = text;
    return false;
}

// restoreDatabase on the server (backup/restore_pg.cpp).
bool restorePg(const Database& db, const QString& file, QString* error, QString* details, QString* notice,
               RestoreOutcome* outcome);

// The test hook's word on `stage` (testhooks::setStepHook): true without a hook.
bool stepAllowed(const QString& stage);
// How long a restore asks what became of its COMMIT whose answer was lost, or reaches the server again to
// end its session after the link broke (testhooks::setCommitFateWait).
extern qint64 g_commitFateWait;
// How long in seconds the server lets the restore's session stay idle inside its unit of work; below 0 the
// program's limit (testhooks::setIdleInWorkLimit).
extern int g_idleInWorkLimit;
// How long the restore's link may stay silent before the server is asked about its session; below 0 the
// connection's own (testhooks::setSilenceLimit).
extern qint64 g_silenceLimit;
// How long pg_restore may write nothing before it is stopped (testhooks::setToolSilence).
extern qint64 g_toolSilence;

}  // namespace kestova::backup
