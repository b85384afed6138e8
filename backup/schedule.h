// Scheduled backup of the configured database: a systemd user timer and service that run `points-backup`
// daily at the chosen time (catching up a run missed while the PC was off) and back up once the chosen
// number of days has passed since the newest backup in the folder, as "<database>_<yyyymmdd>_<hour>.bak".
//
// The units are named "points-backup-<hash>" after the start folder and the database, so two
// installations on one PC keep their own schedules and a new set-up replaces the old one. The program's
// own settings (the cipher key of the configuration file) go into an owner-only environment file.
#pragma once
#include "backup/backup.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QTime>

namespace kestova::backup {

struct Schedule {
    QString folder;        // absolute backup folder
    int intervalDays = 1;  // 1-365
    QTime time;            // time of day of the run
};

// Runs `systemctl --user <args>`; tests put a fake in its place.
class SystemdRunner {
public:
    virtual ~SystemdRunner() = default;
    // Returns the exit code; `output` receives what the command printed (stdout and stderr).
    virtual int run(const QStringList& args, QString* output) = 0;
    // Checks unit files as systemd would load them (`systemd-analyze --user verify`); 0 when they are
    // sound or nothing can check them. The real runner checks; others accept.
    virtual int verify(const QStringList& files, QString* output)
    {
        Q_UNUSED(files);
        Q_UNUSED(output);
        return 0;
    }
};
// `systemd-analyze --user verify <files>`: its exit code, 0 when the tool is not installed.
int verifyUnits(const QStringList& files, QString* output);
// The runner in use (the real `systemctl --user` unless a test has set another; null restores it).
SystemdRunner& systemdRunner();
void setSystemdRunner(SystemdRunner* runner);

// Checks the three fields of the set-up window: interval 1-365 days, time "HH:MM:SS", a folder that
// exists (or can be made) and can be written. A relative folder is taken against the start folder.
bool validateSchedule(const QString& interval, const QString& time, const QString& folder, Schedule& out,
                      QString* error);

// Unit name (without suffix) for the configured database of this installation.
QString unitName();
// The folder of the user's systemd units.
QString unitFolder();
// The unit texts for `s`; `program` is the backup program, `envFile` the environment file.
QString serviceText(const Schedule& s, const QString& program, const QString& envFile);
QString timerText(const Schedule& s);
// The backup program, next to the running program.
QString backupProgram();

// Writes and starts the timer (replacing an earlier one of this installation). Refuses without a user
// service manager.
bool setSchedule(const Schedule& s, QString* error);
// Stops and removes the timer; true when none was set up.
bool removeSchedule(QString* error);
// The schedule in place, if any.
bool querySchedule(Schedule& out);

// ---- the scheduled run ---------------------------------------------------------------------------------
// "<database>_<yyyymmdd>_<hour>.bak" (hour without a leading zero).
QString scheduledFileName(const Database& db, const QDateTime& at);
// Date of the newest scheduled backup of `db` in `folder` (by its name); invalid when none.
QDate newestScheduledBackup(const QString& folder, const Database& db);
enum class RunOutcome { Done, Skipped, Failed };
// One run of the schedule at `now`: skipped until `intervalDays` have passed since the newest backup.
RunOutcome runScheduled(const Database& db, const QString& folder, int intervalDays, const QDateTime& now,
                        QString* message);

}  // namespace kestova::backup
