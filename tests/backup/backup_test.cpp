// Backup, verification and restore of the database on each engine: round trip, refused files, interrupted
// and failing work, owner-only files and awkward paths.
#include "backup/backup.h"
#include "tests/backup/backupfixture.h"
#include "tests/support/leftovers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QDateTime>
#include <QProcess>
#include <QSet>
#include <QThread>
#include <algorithm>
#include <csignal>
#include <memory>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/resource.h>

using namespace kestova;

namespace {

class BackupLib : public BackupDb {};

// Files in `dir` whose names show an unfinished backup or restore.
QStringList leftovers(const QString& dir)
{
    return QDir(dir).entryList({".*incomplete*", ".*before-restore*"}, QDir::Files | QDir::Hidden);
}

// Overwrites the whole page (of SQLite's 4096 bytes) that holds the middle of `bytes`, its header with
// it, so that the damage does not depend on where the tables' pages happen to lie.
void damagePage(QByteArray& bytes)
{
    constexpr int kPage = 4096;
    const int first = int(bytes.size() / 2) / kPage * kPage;
    for (int i = first; i < first + kPage && i < bytes.size(); ++i)
        bytes[i] = char(i * 7 + 13);
}

TEST_P(BackupLib, RoundTripRestoresTheBackedUpData)
{
    const QString dir = folder("备份 O'Neil 目录");
    const QString file = dir + "/数据 it's 1.bak";
    setName("备份时的名称");
    QString error;
    ASSERT_TRUE(backup::backupDatabase(target(), file, &error)) << qPrintable(error);
    EXPECT_EQ(QFileInfo(file).permissions() & 0x7777, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser);
    EXPECT_TRUE(backup::verifyBackup(target(), file, &error)) << qPrintable(error);
    EXPECT_TRUE(leftovers(dir).isEmpty());

    setName("后来改的名称");
    exec("DELETE FROM filler WHERE a > 100");
    db().commit();
    db().disconnect();
    ASSERT_TRUE(backup::restoreDatabase(target(), file, &error)) << qPrintable(error);
    ASSERT_EQ(db().connect(), 0);
    EXPECT_EQ(name(), "备份时的名称");
    EXPECT_EQ(value("SELECT count(*) FROM filler").toInt(), kFillerRows);
    EXPECT_TRUE(leftovers(dir).isEmpty());
    EXPECT_TRUE(leftovers(QFileInfo(target().sqliteFile()).absolutePath()).isEmpty());
}

TEST_P(BackupLib, DamagedAndForeignFilesAreRefusedAndChangeNothing)
{
    const QString dir = folder("refused");
    const QString good = dir + "/good.bak";
    QString error;
    setName("原来的名称");
    ASSERT_TRUE(backup::backupDatabase(target(), good, &error)) << qPrintable(error);
    const QByteArray bytes = readAll(good);

    QByteArray corrupted = bytes;
    damagePage(corrupted);
    QByteArray foreign = isSqlite() ? QByteArray("PGDMP") + QByteArray(4000, '\1')
                                    : QByteArray("SQLite format 3\0", 16) + QByteArray(4080, '\0');
    const struct {
        const char* what;
        QByteArray content;
        const char* cause;
    } cases[] = {
        {"corrupted", corrupted, "损坏"},
        {"truncated", bytes.left(bytes.size() * 6 / 10), "不完整"},
        {"other engine", foreign, "另一种数据库"},
        {"not a backup", QByteArray("hello, this is text\n").repeated(100), "不是本系统的备份文件"},
    };
    db().disconnect();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString f = dir + "/" + c.what + ".bak";
        writeAll(f, c.content);
        EXPECT_FALSE(backup::verifyBackup(target(), f, &error));
        EXPECT_FALSE(backup::restoreDatabase(target(), f, &error));
        EXPECT_TRUE(error.contains(c.cause)) << qPrintable(error);
        // Copied a page at a time, a damaged file is still refused with nothing committed, however far
        // the copy got while the file was checked.
        backup::testhooks::setPagesPerStep(1);
        EXPECT_FALSE(backup::restoreDatabase(target(), f, &error));
        backup::testhooks::setPagesPerStep(-1);
        EXPECT_TRUE(error.contains(c.cause)) << qPrintable(error);
    }
    ASSERT_EQ(db().connect(), 0);
    EXPECT_EQ(name(), "原来的名称");
    EXPECT_EQ(value("SELECT count(*) FROM filler").toInt(), kFillerRows);
}

// The copy of a damaged database is damaged too: its check refuses it, and nothing takes the chosen name.
TEST_P(BackupLib, BrokenCopyIsRefused)
{
    if (!isSqlite())
        GTEST_SKIP() << "the server's dump is checked by its own tool";
    const QString dir = folder("broken copy");
    const QString file = dir + "/points.bak";
    db().disconnect();
    const QString live = target().sqliteFile();
    const QByteArray good = readAll(live);
    QByteArray damaged = good;
    damagePage(damaged);
    writeAll(live, damaged);
    QString error;
    EXPECT_FALSE(backup::backupDatabase(target(), file, &error));
    EXPECT_TRUE(error.contains("损坏")) << qPrintable(error);
    EXPECT_FALSE(QFileInfo::exists(file));
    EXPECT_TRUE(leftovers(dir).isEmpty());
    writeAll(live, good);
    ASSERT_EQ(db().connect(), 0);
    EXPECT_EQ(value("SELECT count(*) FROM filler").toInt(), kFillerRows);
}

TEST_P(BackupLib, InterruptedBackupLeavesNoFileUnderTheChosenNameAndTheOlderOneIntact)
{
    const QString dir = folder("interrupted");
    const QString file = dir + "/points.bak";
    QString error;
    ASSERT_TRUE(backup::backupDatabase(target(), file, &error)) << qPrintable(error);
    const QByteArray older = readAll(file);
    const QString fresh = dir + "/fresh.bak";

    setName("新的名称");
    backup::testhooks::setPagesPerStep(1);
    int calls = 0;
    backup::testhooks::setStepHook([&](const QString& stage) {
        if (stage != "backup")
            return true;
        ++calls;
        // This is what a crash at this moment leaves behind.
        EXPECT_EQ(readAll(file), older);
        EXPECT_FALSE(QFileInfo::exists(fresh));
        EXPECT_FALSE(leftovers(dir).isEmpty());
        return false;
    });
    EXPECT_FALSE(backup::backupDatabase(target(), file, &error));
    EXPECT_FALSE(backup::backupDatabase(target(), fresh, &error));
    backup::testhooks::setStepHook({});
    backup::testhooks::setPagesPerStep(-1);
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(readAll(file), older);
    EXPECT_FALSE(QFileInfo::exists(fresh));
    EXPECT_TRUE(leftovers(dir).isEmpty());
}

TEST_P(BackupLib, WriteFailureKeepsTheOlderFile)
{
    const QString dir = folder("full disk");
    const QString file = dir + "/points.bak";
    QString error;
    ASSERT_TRUE(backup::backupDatabase(target(), file, &error)) << qPrintable(error);
    const QByteArray older = readAll(file);

    // A file-size limit makes every write past 4 KB fail, as a full disk does (for the dump tool too).
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit old{};
    getrlimit(RLIMIT_FSIZE, &old);
    rlimit small = old;
    small.rlim_cur = 4096;
    setrlimit(RLIMIT_FSIZE, &small);
    const bool ok = backup::backupDatabase(target(), file, &error);
    setrlimit(RLIMIT_FSIZE, &old);
    EXPECT_FALSE(ok);
    EXPECT_TRUE(error.contains("未能写入")) << qPrintable(error);
    EXPECT_EQ(readAll(file), older);
    EXPECT_TRUE(leftovers(dir).isEmpty());

    EXPECT_FALSE(backup::backupDatabase(target(), dir + "/missing folder/points.bak", &error));
    EXPECT_FALSE(backup::backupDatabase(target(), "relative.bak", &error));
}

TEST_P(BackupLib, FullDiskSaysItsReasonOnce)
{
    // A small file system of its own, filled by the backup.
    const QString dir = folder("small disk");
    const QByteArray path = QFile::encodeName(dir);
    if (mount("tmpfs", path.constData(), "tmpfs", 0, "size=8k") != 0)
        GTEST_SKIP() << "no tmpfs can be mounted here";
    QString error;
    const bool ok = backup::backupDatabase(target(), dir + "/points.bak", &error);
    umount(path.constData());
    EXPECT_FALSE(ok);
    const QStringList parts = error.split("：", Qt::SkipEmptyParts);
    const auto full = [](const QString& part) { return part.contains("full") || part.contains("No space left"); };
    EXPECT_EQ(std::count_if(parts.begin(), parts.end(), full), 1) << qPrintable(error);
    EXPECT_EQ(QSet<QString>(parts.begin(), parts.end()).size(), parts.size()) << qPrintable(error);
}

TEST_P(BackupLib, RestoreFailingHalfwayChangesNothing)
{
    const QString dir = folder("halfway");
    const QString file = dir + "/points.bak";
    QString error;
    setName("备份里的名称");
    ASSERT_TRUE(backup::backupDatabase(target(), file, &error)) << qPrintable(error);
    setName("现在的名称");
    exec("INSERT INTO filler (a, b) VALUES (?, ?)", {999999, "after the backup"});
    db().commit();

    // Counted by the step hook, which runs during the restore below: it outlives the branch that sets it.
    int pages = 0;
    if (isSqlite()) {
        // The copy into the live file stops after a few pages.
        backup::testhooks::setPagesPerStep(1);
        backup::testhooks::setStepHook([&](const QString& stage) { return stage != "restore" || ++pages < 3; });
    } else {
        // An object that depends on a table stops the restore when it drops that table.
        exec("CREATE VIEW extra_view AS SELECT a FROM filler");
        db().commit();
    }
    db().disconnect();
    EXPECT_FALSE(backup::restoreDatabase(target(), file, &error));
    backup::testhooks::setStepHook({});
    backup::testhooks::setPagesPerStep(-1);
    EXPECT_TRUE(error.contains("没有改变")) << qPrintable(error);
    ASSERT_EQ(db().connect(), 0);
    EXPECT_EQ(name(), "现在的名称");
    EXPECT_EQ(value("SELECT count(*) FROM filler").toInt(), kFillerRows + 1);
    EXPECT_TRUE(leftovers(QFileInfo(target().sqliteFile()).absolutePath()).isEmpty());
    if (isSqlite()) {
        EXPECT_EQ(value("PRAGMA integrity_check").toString(), "ok");
    }
}

TEST_P(BackupLib, RestoreRemovesTheCopiesThatKilledRestoresLeft)
{
    if (!isSqlite())
        GTEST_SKIP() << "a PostgreSQL restore makes no copy beside the database";
    const QString dir = folder("killed");
    const QString file = dir + "/points.bak";
    QString error;
    ASSERT_TRUE(backup::backupDatabase(target(), file, &error)) << qPrintable(error);
    const QFileInfo live(target().sqliteFile());
    const QString data = live.absolutePath() + "/";
    const QString aside = "." + live.fileName() + ".before-restore-";
    const QDateTime old = QDateTime::currentDateTime().addSecs(-2 * 3600);
    // A held file: a running restore of another counter works on it
    const testsupport::Leftover files[] = {
        {aside + "k2j4x1", old, false, false},
        {aside + "9zzq0", old, false, false},
        {aside + "p1p1p1", QDateTime::currentDateTime(), false, true},  // still being written
        {aside + "h0ld3n", old, true, true},
        {".other.db.before-restore-k2j4x1", old, false, true},           // another database's
        {live.fileName() + ".before-restore-20121212-101010", old, false, true},  // kept on purpose, named
        {aside + "k2j4x1.txt", old, false, true},
    };
    auto holders = testsupport::placeLeftovers(data, files, "SQLite format 3");
    db().disconnect();
    ASSERT_TRUE(backup::restoreDatabase(target(), file, &error)) << qPrintable(error);
    ASSERT_EQ(db().connect(), 0);
    testsupport::expectSwept(data, files);
    holders.clear();
    for (const auto& f : files)
        QFile::remove(data + f.name);
}

TEST_P(BackupLib, BackupRemovesWhatKilledBackupsLeftInItsFolder)
{
    const QString dir = folder("killed backups") + "/";
    const QDateTime old = QDateTime::currentDateTime().addSecs(-2 * 3600);
    // A held file: a backup of another counter is writing it
    const testsupport::Leftover files[] = {
        {".points.bak.incomplete-k2j4x1", old, false, false},
        {".夜间 备份.bak.incomplete-9zzq0", old, false, false},
        {".points.bak.incomplete-p1p1p1", QDateTime::currentDateTime(), false, true},  // still being written
        {".points.bak.incomplete-h0ld3n", old, true, true},
        {"points.bak.incomplete-k2j4x1", old, false, true},  // not hidden: not ours
        {".points.bak.incomplete-k2j4x1.txt", old, false, true},
        {".incomplete-k2j4x1", old, false, true},
        {".points.bak.incomplete-k2j4x1-journal", old, false, false},  // a killed SQLite backup's journal
        {".points.bak.incomplete-h0ld3n-journal", old, false, true},   // the journal of a running one
    };
    auto holders = testsupport::placeLeftovers(dir, files, "SQLite format 3");
    // While a backup runs, its own temporary file is held: no other counter takes it for a leftover.
    QStringList placed;
    for (const auto& f : files)
        placed << f.name;
    int calls = 0, own = 0;
    backup::testhooks::setStepHook([&](const QString& stage) {
        if (stage != "backup" || calls++)
            return true;
        for (const QString& name : leftovers(dir)) {
            if (placed.contains(name) || name.endsWith("-journal"))
                continue;
            ++own;
            QFile f(dir + name);
            EXPECT_TRUE(f.open(QIODevice::ReadOnly));
            EXPECT_NE(::flock(f.handle(), LOCK_EX | LOCK_NB), 0) << qPrintable(name);
        }
        return true;
    });
    backup::testhooks::setPagesPerStep(1);
    QString error;
    const bool done = backup::backupDatabase(target(), dir + "points.bak", &error);
    backup::testhooks::setStepHook({});
    backup::testhooks::setPagesPerStep(-1);
    ASSERT_TRUE(done) << qPrintable(error);
    EXPECT_EQ(own, 1);
    testsupport::expectSwept(dir, files);
}

TEST_P(BackupLib, PostgresRestoreIsRefusedWhileOthersAreConnected)
{
    if (isSqlite())
        GTEST_SKIP() << "one file, no server sessions";
    const QString file = folder("others") + "/points.bak";
    QString error;
    setName("备份里的名称");
    ASSERT_TRUE(backup::backupDatabase(target(), file, &error)) << qPrintable(error);
    setName("现在的名称");
    EXPECT_FALSE(backup::restoreDatabase(target(), file, &error));
    EXPECT_TRUE(error.contains("个连接正在使用数据库")) << qPrintable(error);
    EXPECT_EQ(name(), "现在的名称");
}

TEST_P(BackupLib, PostgresRestoreCountsClientSessionsOnly)
{
    if (isSqlite())
        GTEST_SKIP() << "one file, no server sessions";
    const QString file = folder("workers") + "/points.bak";
    QString error;
    setName("备份里的名称");
    ASSERT_TRUE(backup::backupDatabase(target(), file, &error)) << qPrintable(error);
    setName("现在的名称");
    // A session of the server's own kind on the database (a replication sender, as the autovacuum worker
    // that starts after a restore is one): not a counter, so the restore goes ahead.
    const QString host = where.serverName.section(':', 0, 0), port = where.serverName.section(':', 1, 1);
    QProcess worker;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("PGPASSWORD", where.logPass);
    worker.setProcessEnvironment(env);
    worker.start("psql", {"-X", "-q", QString("host=%1 port=%2 user=%3 dbname=%4 replication=database")
                                        .arg(host, port.isEmpty() ? QString("5432") : port, where.logId, where.database)});
    bool seen = false;
    for (int i = 0; i < 100 && !seen && worker.state() != QProcess::NotRunning; ++i) {
        QThread::msleep(50);
        seen = value("SELECT count(*) FROM pg_stat_activity WHERE datname = ? AND backend_type <> 'client backend'",
                     {where.database})
                   .toInt() > 0;
        db().commit();
    }
    if (!seen) {
        worker.kill();
        worker.waitForFinished();
        GTEST_SKIP() << "no replication session could be opened on this server";
    }
    db().disconnect();
    const bool restored = backup::restoreDatabase(target(), file, &error);
    worker.closeWriteChannel();
    if (!worker.waitForFinished(5000))
        worker.kill();
    worker.waitForFinished();
    ASSERT_TRUE(restored) << qPrintable(error);
    ASSERT_EQ(db().connect(), 0);
    EXPECT_EQ(name(), "备份里的名称");
}

INSTANTIATE_TEST_SUITE_P(Engines, BackupLib, ::testing::ValuesIn(testsupport::engines()), engineName);

}  // namespace
