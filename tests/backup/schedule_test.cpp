// Scheduled backup: validation, the unit texts, replacement and removal through a fake systemctl, and
// the backup program's runs.
#include "backup/schedule.h"
#include "runtime/clock.h"
#include "tests/backup/backupfixture.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

using namespace kestova;
using namespace kestova::backup;

namespace {

// Stands in for systemctl: records each argument list and starts no process. A test makes a
// command fail by its first argument, so failing["disable"] = 1 fails every "disable --now …" call
// and leaves the other commands answering 0.
struct FakeSystemctl : SystemdRunner {
    QList<QStringList> calls;
    std::map<QString, int> failing;  // first argument -> exit code
    int run(const QStringList& args, QString* output) override
    {
        calls << args;
        // value(0) gives an empty string for an empty list, so a call without arguments is
        // recorded and answered like the others.
        const auto it = failing.find(args.value(0));
        if (it == failing.end())
            return 0;
        // The caller may pass no place for the output; the exit code is returned either way.
        if (output)
            *output = "Failed to connect to bus";
        return it->second;
    }
};

// A file that cannot be opened reads as an empty string, so a missing unit shows up as a failed
// contains() or startsWith() in the test.
QString readText(const QString& f)
{
    QFile file(f);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

class ScheduleTest : public BackupDb {
protected:
    void SetUp() override
    {
        BackupDb::SetUp();
        savedConfigHome = qgetenv("XDG_CONFIG_HOME");
        // The blank in the folder's name is meant to stay: the path of the environment file
        // expected in the service then has a blank too.
        config = folder("config home");
        qputenv("XDG_CONFIG_HOME", config.toUtf8());
        setSystemdRunner(&fake);
    }
    void TearDown() override
    {
        // The fake is a member of this fixture, so the registered pointer must go before the
        // fixture does.
        setSystemdRunner(nullptr);
        qputenv("XDG_CONFIG_HOME", savedConfigHome);
        rt::setClock({});
        BackupDb::TearDown();
    }
    // Worked out at each call and not kept, so after a test changes XDG_CONFIG_HOME or ini_file
    // the path is whatever unitFolder() and unitName() answer at that moment.
    QString timerFile() const { return unitFolder() + "/" + unitName() + ".timer"; }
    QString serviceFile() const { return unitFolder() + "/" + unitName() + ".service"; }

    FakeSystemctl fake;
    QByteArray savedConfigHome;
    QString config;
};

TEST_P(ScheduleTest, RefusedFieldsChangeNothing)
{
    const QString ok = folder("ok");
    // A plain file where a folder would have to be: "a file/sub" can then not be made beneath it.
    QFile blocker(start + "/a file");
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // Each case spoils one field and keeps the others good, so the cause in the message must come
    // from that field. 0 and 366 lie just outside the range of 1 to 365, and "12:00" is refused
    // for its lacking seconds.
    const struct {
        const char* interval;
        const char* time;
        QString folder;
        const char* cause;
    } cases[] = {
        {"0", "12:00:00", ok, "1 到 365"},      {"366", "12:00:00", ok, "1 到 365"},
        {"七", "12:00:00", ok, "1 到 365"},      {"", "12:00:00", ok, "1 到 365"},
        {"1", "25:00:00", ok, "时:分:秒"},       {"1", "12:00", ok, "时:分:秒"},
        {"1", "12:00:00", "", "备份路径"},       {"1", "12:00:00", start + "/a file/sub", "不能建立"},
        {"1", "12:00:00", "a\nb", "不能使用的字符"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.interval) + " " + c.time + " " + c.folder.toStdString());
        Schedule s;
        QString error;
        EXPECT_FALSE(validateSchedule(c.interval, c.time, c.folder, s, &error));
        EXPECT_TRUE(error.contains(c.cause)) << qPrintable(error);
    }
    Schedule s;
    QString error;
    // Blanks around the number are dropped, and a relative folder is taken from the start folder:
    // "backup" becomes start + "/backup".
    ASSERT_TRUE(validateSchedule(" 7 ", "08:30:00", "backup", s, &error)) << qPrintable(error);
    EXPECT_EQ(s.folder, start + "/backup");
    EXPECT_EQ(s.intervalDays, 7);
    // Covers the accepted schedule as well as the refused ones: validating neither calls systemctl
    // nor makes the unit folder.
    EXPECT_TRUE(fake.calls.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(unitFolder()));
}

TEST_P(ScheduleTest, SetUpWritesWholeUnitsAndReplacesThem)
{
    // Percent sign, dollar sign and double quote each have a meaning of their own in a unit's
    // command line; the blanks and the apostrophe test the quoting around them.
    const QString target = folder("备份 100% \"$HOME\" it's");
    Schedule s{target, 3, QTime(8, 30, 0)};
    QString error;
    ASSERT_TRUE(setSchedule(s, &error)) << qPrintable(error);
    const QString name = unitName();
    EXPECT_TRUE(name.startsWith("points-backup-"));
    // The order matters: the probe for a user manager comes first, and the reload must precede
    // enabling, since the manager knows new unit files only after it.
    EXPECT_EQ(fake.calls, (QList<QStringList>{{"show-environment"}, {"daemon-reload"}, {"enable", "--now", name + ".timer"}}));

    const QString timer = readText(timerFile());
    // The timer fires every day whatever the interval is; the 3 days go to the program as
    // --interval, which skips the runs that come too early.
    EXPECT_TRUE(timer.contains("\nOnCalendar=*-*-* 08:30:00\n"));
    EXPECT_TRUE(timer.contains("\nPersistent=true\n"));
    EXPECT_TRUE(timer.contains("\nUnit=" + name + ".service\n"));
    EXPECT_TRUE(timer.contains("\nWantedBy=timers.target\n"));
    const QString service = readText(serviceFile());
    EXPECT_TRUE(service.contains("\nType=oneshot\n"));
    const QString program = QCoreApplication::applicationDirPath() + "/points-backup";
    // Inside the double quotes % is doubled, $ is doubled and " gets a backslash, while the
    // apostrophe stays: 100% "$HOME" it's becomes 100%% \"$$HOME\" it's.
    EXPECT_TRUE(service.contains("\nExecStart=\"" + program + "\" \"--config\" \"" + ini_file + "\" \"--folder\" \"" +
                                 start + "/备份 100%% \\\"$$HOME\\\" it's\" \"--interval\" \"3\"\n"))
        << qPrintable(service);
    const QString env = config + "/points-backup/" + name + ".env";
    // Unlike the arguments of ExecStart, this path is written without quotes, even with the blank
    // in it.
    EXPECT_TRUE(service.contains("\nEnvironmentFile=" + env + "\n"));
    EXPECT_TRUE(readText(env).startsWith("LOYALTY_CIPHER_KEY=\""));
    // In Qt's permission bits 0x0077 covers read, write and execute for the group and for others;
    // none may be set, as the file holds the cipher key.
    EXPECT_EQ(QFileInfo(env).permissions() & 0x0077, QFile::Permissions());

    Schedule q;
    // Reading back must undo the escaping: the folder comes out as it was given, not as it stands
    // in the unit.
    ASSERT_TRUE(querySchedule(q));
    EXPECT_EQ(q.folder, target);
    EXPECT_EQ(q.intervalDays, 3);
    EXPECT_EQ(q.time, QTime(8, 30, 0));

    const QString analyze = QStandardPaths::findExecutable("systemd-analyze");
    if (!analyze.isEmpty()) {
        QProcess p;
        p.start(analyze, {"calendar", "*-*-* 08:30:00"});
        ASSERT_TRUE(p.waitForFinished(10000));
        EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().constData();
    }

    // A second set-up replaces the first; nothing else is left in the folders.
    ASSERT_TRUE(setSchedule({target, 1, QTime(0, 0, 0)}, &error)) << qPrintable(error);
    EXPECT_TRUE(readText(timerFile()).contains("\nOnCalendar=*-*-* 00:00:00\n"));
    // The timer and the service. Hidden files are counted too, so a leftover temporary file whose
    // name begins with a dot would be noticed.
    EXPECT_EQ(QDir(unitFolder()).entryList(QDir::Files | QDir::Hidden).size(), 2);
    EXPECT_EQ(QDir(config + "/points-backup").entryList(QDir::Files | QDir::Hidden).size(), 1);
}

TEST_P(ScheduleTest, LineBreaksInThePathsOfTheUnitsAreRefused)
{
    // Written as it is, the text after the line break would become a line of the unit in its own
    // right, here another directive.
    const QString folderWithBreak = folder("b") + "/x\nExecStartPre=/bin/false";
    const QString startWithBreak = folder("start\nx");
    const QString configWithBreak = folder("config\rhome");
    const struct {
        const char* name;
        QString backupFolder, ini, configHome;
        const char* what;
    } cases[] = {
        {"backup folder", folderWithBreak, ini_file, config, "备份路径"},
        {"start folder", folder("b"), startWithBreak + "/vash.ini", config, "配置文件"},
        {"configuration home", folder("b"), ini_file, configWithBreak, "设置文件"},
    };
    const QString savedIni = ini_file;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ini_file = c.ini;
        qputenv("XDG_CONFIG_HOME", c.configHome.toUtf8());
        fake.calls.clear();
        QString error;
        EXPECT_FALSE(setSchedule({c.backupFolder, 1, QTime(12, 0)}, &error));
        EXPECT_TRUE(error.startsWith(QString(c.what) + "的路径中有换行等控制字符")) << qPrintable(error);
        EXPECT_FALSE(QFileInfo::exists(timerFile()));
        EXPECT_FALSE(QFileInfo::exists(serviceFile()));
        // Only the probe has run: the paths are refused after it, but before any unit is written
        // or the manager is told to reload.
        EXPECT_EQ(fake.calls, QList<QStringList>{{"show-environment"}});
    }
    // The loop uses EXPECT and no ASSERT, so these two lines are reached even when a case fails.
    ini_file = savedIni;
    qputenv("XDG_CONFIG_HOME", config.toUtf8());
}

TEST_P(ScheduleTest, UnitsAreCheckedAsSystemdReadsThem)
{
    if (QStandardPaths::findExecutable("systemd-analyze").isEmpty())
        GTEST_SKIP() << "systemd-analyze is not installed";
    // the checker needs the user's runtime folder, which a running user manager always has
    const QString runtime = folder("runtime");
    // The runtime folder is to be open to its owner alone, as the XDG rules ask.
    QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QByteArray savedRuntime = qgetenv("XDG_RUNTIME_DIR");
    qputenv("XDG_RUNTIME_DIR", runtime.toUtf8());
    // Passes the check on to the real verifyUnits and notes the files it got, while run() stays
    // the fake's.
    struct Checking : FakeSystemctl {
        QList<QStringList> checked;
        int verify(const QStringList& files, QString* output) override
        {
            checked << files;
            return verifyUnits(files, output);
        }
    } checking;
    setSystemdRunner(&checking);
    QString error;
    // the units of a set-up with awkward characters pass the check
    const QString target = folder("备份 100% \"$HOME\" it's");
    EXPECT_TRUE(setSchedule({target, 3, QTime(8, 30, 0)}, &error)) << qPrintable(error);
    ASSERT_EQ(checking.checked.size(), 1);
    // Timer and service are checked together in one call.
    EXPECT_EQ(checking.checked[0].size(), 2);
    // a unit that a line break has cut apart does not
    const QString broken = folder("check") + "/" + unitName() + ".service";
    QFile f(broken);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The text is made directly, since setSchedule would refuse this folder before writing it.
    f.write(serviceText({folder("b") + "/x\ny", 1, QTime(12, 0)}, backupProgram(), "/tmp/env").toUtf8());
    f.close();
    QString said;
    EXPECT_NE(verifyUnits({broken}, &said), 0) << qPrintable(said);
    setSystemdRunner(&fake);
    // A null value means the variable was not set at all, which differs from set but empty.
    if (savedRuntime.isNull())
        qunsetenv("XDG_RUNTIME_DIR");
    else
        qputenv("XDG_RUNTIME_DIR", savedRuntime);
}

TEST_P(ScheduleTest, WithoutAUserServiceManagerNothingIsWritten)
{
    fake.failing["show-environment"] = 1;
    QString error;
    EXPECT_FALSE(setSchedule({folder("b"), 1, QTime(12, 0)}, &error));
    EXPECT_EQ(error, "本机没有为当前用户运行的 systemd 服务管理器，无法设置自动备份。");
    EXPECT_FALSE(QFileInfo::exists(timerFile()));
}

TEST_P(ScheduleTest, RemovalStopsTheTimerOrReportsWhyNot)
{
    QString error;
    EXPECT_TRUE(removeSchedule(&error));  // none set up: nothing to do
    EXPECT_TRUE(fake.calls.isEmpty());
    ASSERT_TRUE(setSchedule({folder("b"), 1, QTime(12, 0)}, &error)) << qPrintable(error);
    fake.calls.clear();

    fake.failing["disable"] = 1;
    EXPECT_FALSE(removeSchedule(&error));
    EXPECT_EQ(error, "自动备份计划未能停止，请检查本机的 systemd 用户服务。");
    // When the timer cannot be stopped its file stays, so the schedule is still there to be
    // removed by the next try.
    EXPECT_TRUE(QFileInfo::exists(timerFile()));

    fake.failing.clear();
    fake.calls.clear();
    EXPECT_TRUE(removeSchedule(&error)) << qPrintable(error);
    EXPECT_EQ(fake.calls.value(0), (QStringList{"disable", "--now", unitName() + ".timer"}));
    EXPECT_FALSE(QFileInfo::exists(timerFile()));
    EXPECT_FALSE(QFileInfo::exists(serviceFile()));
    Schedule q;
    EXPECT_FALSE(querySchedule(q));
}

TEST_P(ScheduleTest, ScheduledRunsSkipUntilTheIntervalHasPassed)
{
    const QString dir = folder("scheduled");
    const Database db = configuredDatabase();
    const QDateTime day1(QDate(2026, 3, 1), QTime(9, 0, 5));
    QString message;
    EXPECT_EQ(runScheduled(db, dir, 3, day1, &message), RunOutcome::Done) << qPrintable(message);
    const QString first = scheduledFileName(db, day1);
    // The hour is not padded: 09:00:05 on 1 March gives "_20260301_9".
    EXPECT_EQ(first, db.shortName() + "_20260301_9.bak");
    QString error;
    EXPECT_TRUE(verifyBackup(db, dir + "/" + first, &error)) << qPrintable(error);

    // 3 March is two days after the backup of the 1st, short of the interval of 3; 4 March is the
    // first day that is due.
    EXPECT_EQ(runScheduled(db, dir, 3, day1.addDays(2), &message), RunOutcome::Skipped);
    EXPECT_TRUE(message.contains("未满 3 天"));
    EXPECT_EQ(runScheduled(db, dir, 3, QDateTime(QDate(2026, 3, 4), QTime(23, 0)), &message), RunOutcome::Done);
    EXPECT_TRUE(QFileInfo::exists(dir + "/" + db.shortName() + "_20260304_23.bak"));
    EXPECT_EQ(newestScheduledBackup(dir, db), QDate(2026, 3, 4));

    // The program itself, as the timer starts it: the backup of today is made once.
    const QString today = folder("program");
    // The second run finds today's backup and skips, which must also end with exit code 0, or
    // systemd would count the service as failed.
    for (int run = 0; run < 2; ++run) {
        QProcess p;
        p.start(backupProgram(), {"--config", ini_file, "--folder", today, "--interval", "1"});
        ASSERT_TRUE(p.waitForFinished(120000));
        EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().constData();
    }
    EXPECT_EQ(QDir(today).entryList({"*.bak"}, QDir::Files).size(), 1);
    QProcess bad;
    bad.start(backupProgram(), {"--config", ini_file, "--folder", today, "--interval", "0"});
    ASSERT_TRUE(bad.waitForFinished(30000));
    // An interval out of range has an exit code of its own, apart from the 0 of a run that was
    // made or skipped.
    EXPECT_EQ(bad.exitCode(), 2);
}

INSTANTIATE_TEST_SUITE_P(Engines, ScheduleTest, ::testing::ValuesIn(testsupport::engines()), engineName);

}  // namespace
