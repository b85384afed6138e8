/*
 * Puts a daily backup under the user's systemd manager and decides, at each run, whether a backup
 * is due. Settings go through validateSchedule into a Schedule, which setSchedule turns into a
 * service, a timer and an environment file, has checked, puts in place and enables. querySchedule
 * reads the settings back from the timer's own X- lines, and removeSchedule stops the timer before
 * deleting the files. These three find the files through unitName, so they must run with the same
 * working folder and database settings to meet the same schedule. The day interval is not in the
 * timer's calendar: runScheduled works it out from the dates in the names of earlier backups.
 */
#include "backup/schedule.h"

#include "app/dbhelpers.h"
#include "app/globals.h"
#include "backup/files.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrl>

namespace kestova::backup {

namespace {

// The result is false whatever the text, so a caller can refuse in one return statement; a null
// `error` just drops the words.
bool fail(QString* error, const QString& text)
{
    if (error)
        *error = text;
    return false;
}

// A refusal of systemctl: the operator reads the cause in Chinese; what systemctl said goes to the log.
bool failed(QString* error, const QString& text, const QString& systemctlSaid)
{
    if (!systemctlSaid.isEmpty())
        qWarning("systemctl: %s", qPrintable(systemctlSaid));
    return fail(error, text);
}

// Runs the real systemctl for the current user, with its error output merged into `output`. An
// exit code comes back as it is; -1 stands for a program that did not start, crashed or was killed
// after 60 seconds, so callers need only compare with 0.
class Systemctl : public SystemdRunner {
public:
    int run(const QStringList& args, QString* output) override
    {
        QProcess p;
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start("systemctl", QStringList{"--user"} + args);
        if (!p.waitForStarted(10000)) {
            if (output)
                *output = p.errorString();
            return -1;
        }
        if (!p.waitForFinished(60000)) {
            p.kill();
            p.waitForFinished(1000);
        }
        if (output)
            *output = QString::fromLocal8Bit(p.readAll()).trimmed();
        return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    }
    int verify(const QStringList& files, QString* output) override { return verifyUnits(files, output); }
};

// Not owned: whoever sets it keeps the runner alive for as long as it may be used.
SystemdRunner* g_runner = nullptr;

// One argument of ExecStart: quoted, with the characters that systemd would read otherwise escaped
// (backslash and quote), specifiers ("%") and variable references ("$") doubled.
QString execArg(QString a)
{
    // The backslash must be replaced first, else the one put before a quote would itself be
    // doubled. For example, a"b%c becomes "a\"b%%c" with the outer quotes.
    a.replace('\\', "\\\\").replace('"', "\\\"").replace('%', "%%").replace('$', "$$");
    return '"' + a + '"';
}

// True for codes below 32 (line break and tab among them) and for 127; an empty text has none.
bool hasControl(const QString& s)
{
    for (QChar c : s)
        if (c.unicode() < 32 || c.unicode() == 127)
            return true;
    return false;
}

QString envFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + "/points-backup";
}

// Takes the first line that begins with the key and an equals sign. A missing key gives an empty
// text, which querySchedule then turns into an interval of 0 or an invalid time.
QString unitValue(const QString& text, const QString& key)
{
    for (const QString& line : text.split('\n'))
        if (line.startsWith(key + "="))
            return line.mid(key.size() + 1).trimmed();
    return {};
}

}  // namespace

// The real runner is made on the first call and stands in whenever no other has been set;
// setSystemdRunner(nullptr) brings it back.
SystemdRunner& systemdRunner()
{
    static Systemctl real;
    return g_runner ? *g_runner : real;
}

void setSystemdRunner(SystemdRunner* runner)
{
    g_runner = runner;
}

// Writes `out` only once every check has passed, so a refusal leaves it as it was. It does touch
// the disk: the folder is made if it is not there, and a probe file is created in it and removed
// again.
bool validateSchedule(const QString& interval, const QString& time, const QString& folder, Schedule& out,
                      QString* error)
{
    bool ok = false;
    const int days = interval.trimmed().toInt(&ok);
    if (!ok || days < 1 || days > 365)
        return fail(error, "备份间隔必须是 1 到 365 之间的天数。");
    const QTime t = QTime::fromString(time.trimmed(), "HH:mm:ss");
    if (!t.isValid())
        return fail(error, "备份时间必须是“时:分:秒”的格式，例如 12:00:00。");
    QString f = folder.trimmed();
    if (f.isEmpty())
        return fail(error, "请选择备份路径。");
    if (hasControl(f))
        return fail(error, "备份路径中有不能使用的字符。");
    // A relative path is tied to current_dir here, because the path is later written into a unit
    // that systemd starts on its own.
    if (QFileInfo(f).isRelative())
        f = QDir(current_dir).filePath(f);
    f = QDir::cleanPath(f);
    if (!QDir().mkpath(f) || !QFileInfo(f).isDir())
        return fail(error, "备份路径 " + f + " 不存在，也不能建立。");
    // Creating a file is the test of write access; `probe` receives the name of the file made,
    // which is the one to remove.
    QString probe, why;
    if (!createTemp(f + "/probe", "probe", probe, &why))
        return fail(error, "备份路径 " + f + " 不能写入：" + why);
    QFile::remove(probe);
    out.folder = f;
    out.intervalDays = days;
    out.time = t;
    return true;
}

// The name is a fixed prefix and 12 hex digits of a SHA-256 over the program's folder, the server
// and the database, so two installations or two databases under one user keep separate schedules.
// The line breaks keep neighbouring parts from running together in the hash. Changing what goes in
// here makes units written under the earlier name unfindable for querySchedule and removeSchedule.
QString unitName()
{
    const Database db = configuredDatabase();
    const QString who = QDir::cleanPath(QDir(current_dir).absolutePath()) + '\n' + db.serverName.trimmed() + '\n' +
                        (db.isSqlite() ? db.sqliteFile() : db.database.trimmed());
    return "points-backup-" + QCryptographicHash::hash(who.toUtf8(), QCryptographicHash::Sha256).toHex().left(12);
}

QString unitFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + "/systemd/user";
}

QString backupProgram()
{
    return QCoreApplication::applicationDirPath() + "/points-backup";
}

QString serviceText(const Schedule& s, const QString& program, const QString& envFile)
{
    // EnvironmentFile takes the rest of its line as the path, so execArg's quoting would not fit
    // here; only the specifier sign is doubled.
    QString envPath = envFile;
    envPath.replace('%', "%%");
    return "# Written by the backup set-up of the loyalty program; the next set-up replaces it.\n"
           "[Unit]\n"
           "Description=积分系统数据库定时备份\n"
           "\n"
           "[Service]\n"
           "Type=oneshot\n"
           "EnvironmentFile=" + envPath + "\n"
           "ExecStart=" + QStringList{execArg(program), execArg("--config"), execArg(ini_file), execArg("--folder"),
                                      execArg(s.folder), execArg("--interval"), execArg(QString::number(s.intervalDays))}
                              .join(' ') + "\n"
           "Nice=10\n";
}

// Fires every day at the set time, and Persistent makes up for a run missed while the timer was
// not active. systemd ignores keys that begin with X-, so the settings are kept there for
// querySchedule. The folder is percent-encoded apart from its slashes, which keeps it plain ASCII
// on one line: "/srv/a b" is stored as "/srv/a%20b".
QString timerText(const Schedule& s)
{
    return "# Written by the backup set-up of the loyalty program; the next set-up replaces it.\n"
           "[Unit]\n"
           "Description=积分系统数据库定时备份\n"
           "X-PointsBackup-Interval=" + QString::number(s.intervalDays) + "\n"
           "X-PointsBackup-Time=" + s.time.toString("HH:mm:ss") + "\n"
           "X-PointsBackup-Folder=" + QString::fromLatin1(QUrl::toPercentEncoding(s.folder, "/")) + "\n"
           "\n"
           "[Timer]\n"
           "OnCalendar=*-*-* " + s.time.toString("HH:mm:ss") + "\n"
           "Persistent=true\n"
           "Unit=" + unitName() + ".service\n"
           "\n"
           "[Install]\n"
           "WantedBy=timers.target\n";
}

int verifyUnits(const QStringList& files, QString* output)
{
    const QString analyze = QStandardPaths::findExecutable("systemd-analyze");
    // Without systemd-analyze the check counts as passed, so setSchedule goes on unchecked.
    if (analyze.isEmpty())
        return 0;
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(analyze, QStringList{"--user", "verify"} + files);
    if (!p.waitForStarted(10000) || !p.waitForFinished(60000)) {
        p.kill();
        p.waitForFinished(1000);
        if (output)
            *output = p.errorString();
        return -1;
    }
    if (output)
        *output = QString::fromLocal8Bit(p.readAll()).trimmed();
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

bool setSchedule(const Schedule& s, QString* error)
{
    SystemdRunner& run = systemdRunner();
    QString out;
    // Asked first because it needs a running user manager: without one, nothing has been written
    // yet.
    if (run.run({"show-environment"}, &out) != 0)
        return failed(error, "本机没有为当前用户运行的 systemd 服务管理器，无法设置自动备份。", out);
    const QString program = backupProgram();
    if (!QFileInfo(program).isExecutable())
        return fail(error, "找不到备份程序 " + program + "。");

    const QString name = unitName();
    const QString envFile = envFolder() + "/" + name + ".env";
    // A line break in a path would end its line of the unit early and leave the rest as a line of its own.
    const struct {
        const char* what;
        QString path;
    } paths[] = {{"备份程序", program}, {"配置文件", ini_file}, {"备份路径", s.folder}, {"设置文件", envFile}};
    for (const auto& p : paths)
        if (hasControl(p.path))
            return fail(error, QString(p.what) + "的路径中有换行等控制字符，不能写入自动备份计划：" +
                                   QString(p.path).replace('\n', "\\n").replace('\r', "\\r"));
    if (!QDir().mkpath(unitFolder()) || !QDir().mkpath(envFolder()))
        return fail(error, "无法建立文件夹 " + unitFolder() + "。");
    // The folder is closed to other users before the file with the cipher key is written into it.
    QFile::setPermissions(envFolder(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QString key = cipher_key();
    // The value stands in double quotes in the environment file, so backslash and quote are
    // escaped, the backslash first as in execArg.
    key.replace('\\', "\\\\").replace('"', "\\\"");
    const struct {
        QString path;
        QByteArray text;
    } files[] = {
        {envFile, ("LOYALTY_CIPHER_KEY=\"" + key + "\"\n").toUtf8()},
        {unitFolder() + "/" + name + ".service", serviceText(s, program, envFile).toUtf8()},
        {unitFolder() + "/" + name + ".timer", timerText(s).toUtf8()},
    };
    {
        // The units as systemd reads them, checked before any is put in place.
        QTemporaryDir check;
        QStringList units;
        for (const auto& f : files) {
            // The environment file is not a unit, so only the service and the timer are copied for
            // the check. The copies keep their file names, since the timer refers to the service
            // by name.
            if (!f.path.startsWith(unitFolder()))
                continue;
            QString temp;
            const QString copy = check.filePath(QFileInfo(f.path).fileName());
            if (!check.isValid() || !writeNewFile(copy, f.text, temp, error) || !putInPlace(temp, copy, error))
                return fail(error, "自动备份计划未能检查：" + (error ? *error : QString()));
            units << copy;
        }
        if (run.verify(units, &out) != 0)
            return failed(error, "自动备份计划的设置文件有错误，没有启用。", out);
    }
    // All three new files must be whole before any old one is replaced.
    QStringList temps;
    for (const auto& f : files) {
        QString temp;
        if (!writeNewFile(f.path, f.text, temp, error)) {
            for (const QString& t : temps)
                QFile::remove(t);
            return false;
        }
        temps << temp;
    }
    // temps[i] belongs to files[i], so both lists must keep the same order. When a step fails, the
    // new files from that one on are removed, while those before it have already taken their
    // places.
    for (int i = 0; i < temps.size(); ++i)
        if (!putInPlace(temps[i], files[i].path, error)) {
            for (int j = i; j < temps.size(); ++j)
                QFile::remove(temps[j]);
            return false;
        }
    // The manager has to reload before it can enable units it has not read; --now also starts the
    // timer instead of waiting for the next login.
    if (run.run({"daemon-reload"}, &out) != 0 || run.run({"enable", "--now", name + ".timer"}, &out) != 0)
        return failed(error, "自动备份计划未能启动，请检查本机的 systemd 用户服务。", out);
    return true;
}

bool removeSchedule(QString* error)
{
    const QString name = unitName();
    const QString timer = unitFolder() + "/" + name + ".timer";
    const QString service = unitFolder() + "/" + name + ".service";
    // No timer and no service means there is nothing to stop, which counts as success.
    if (!QFileInfo::exists(timer) && !QFileInfo::exists(service))
        return true;
    SystemdRunner& run = systemdRunner();
    QString out;
    // Disabling comes before deleting because systemctl needs the unit file to find its links. If
    // it fails, the files stay and the removal can be tried again.
    if (run.run({"disable", "--now", name + ".timer"}, &out) != 0)
        return failed(error, "自动备份计划未能停止，请检查本机的 systemd 用户服务。", out);
    for (const QString& f : {timer, service, envFolder() + "/" + name + ".env"})
        if (QFileInfo::exists(f) && !QFile::remove(f))
            return fail(error, "文件 " + f + " 未能删除。");
    // The result is not looked at: the timer is stopped and the files are gone by now.
    run.run({"daemon-reload"}, &out);
    return true;
}

bool querySchedule(Schedule& out)
{
    QFile f(unitFolder() + "/" + unitName() + ".timer");
    if (!f.open(QIODevice::ReadOnly))
        return false;
    const QString text = QString::fromUtf8(f.readAll());
    out.intervalDays = unitValue(text, "X-PointsBackup-Interval").toInt();
    out.time = QTime::fromString(unitValue(text, "X-PointsBackup-Time"), "HH:mm:ss");
    out.folder = QUrl::fromPercentEncoding(unitValue(text, "X-PointsBackup-Folder").toLatin1());
    // False also when a timer file exists but its interval or time cannot be read; `out` has then
    // been overwritten already.
    return out.intervalDays > 0 && out.time.isValid();
}

// The hour has no leading zero: a run on 5 March 2024 at 09:30 ends in "_20240305_9.bak".
// newestScheduledBackup matches this pattern, so the two must change together.
QString scheduledFileName(const Database& db, const QDateTime& at)
{
    return db.shortName() + "_" + at.date().toString("yyyyMMdd") + "_" + QString::number(at.time().hour()) + ".bak";
}

// Goes by the date in the name, not the file's own time, so copying or touching a backup changes
// nothing. Files named otherwise are passed over, as are impossible dates such as 20241399. An
// invalid date is returned when none fits.
QDate newestScheduledBackup(const QString& folder, const Database& db)
{
    const QRegularExpression re("^" + QRegularExpression::escape(db.shortName()) + "_(\\d{8})_\\d{1,2}\\.bak$");
    QDate newest;
    for (const QString& n : QDir(folder).entryList(QDir::Files)) {
        const auto m = re.match(n);
        if (!m.hasMatch())
            continue;
        const QDate d = QDate::fromString(m.captured(1), "yyyyMMdd");
        if (d.isValid() && (!newest.isValid() || d > newest))
            newest = d;
    }
    return newest;
}

RunOutcome runScheduled(const Database& db, const QString& folder, int intervalDays, const QDateTime& now,
                        QString* message)
{
    const QDate newest = newestScheduledBackup(folder, db);
    // Counts calendar days, not hours. With an interval of 3 and the newest backup on 1 March, 3
    // March gives 2 and is skipped, while 4 March gives 3 and runs. With no earlier backup it runs
    // at once.
    if (newest.isValid() && newest.daysTo(now.date()) < intervalDays) {
        if (message)
            *message = QString("最近一次备份在 %1，未满 %2 天，本次不备份。")
                           .arg(newest.toString("yyyy-MM-dd"))
                           .arg(intervalDays);
        return RunOutcome::Skipped;
    }
    const QString file = QDir(folder).filePath(scheduledFileName(db, now));
    QString error;
    QString details;
    if (!backupDatabase(db, file, &error, &details)) {
        if (message)
            *message = "备份失败：" + error + (details.isEmpty() ? QString() : "\n" + details);
        return RunOutcome::Failed;
    }
    if (message)
        *message = "数据库已备份到 " + file + "。";
    return RunOutcome::Done;
}

}  // namespace kestova::backup
