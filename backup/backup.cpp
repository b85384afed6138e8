#include "backup/backup.h"
#include "backup/archive_text.h"
#include "backup/files.h"
#include "backup/pgtools.h"

#include "app/dbhelpers.h"
#include "app/schema.h"
#include "app/globals.h"
#include "runtime/leftovers.h"
#include "runtime/profile.h"
#include "runtime/transaction.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMap>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QUrl>
#include <QVersionNumber>

#include <cctype>
#include <functional>
#include <future>
#include <utility>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kestova::backup {

namespace {

testhooks::StepHook g_hook;
int g_pagesPerStep = -1;
QString g_toolDir;  // testhooks::setToolDir


QString sysError(int e = errno)
{
    return QString::fromLocal8Bit(std::strerror(e));
}

QByteArray fileHead(const QString& file, int n)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.read(n);
}

enum class Kind { Missing, Unknown, Sqlite, PgArchive, PgTar, PgFolder, PgText };

// The archives pg_dump writes: its own format (-Fc) and a tar file (-Ft) whose first member is the table of
// contents, toc.dat. The table of contents of a folder (-Fd), the file the clerk picks of it, starts as
// pg_dump's own file does but names another format: its data files hold no length of their own, so a file
// of it cut short can be read as whole. A plain SQL text (-Fp) is a script for psql.
Kind kindOf(const QString& file)
{
    QFileInfo fi(file);
    if (!fi.exists() || !fi.isFile() || !fi.isReadable())
        return Kind::Missing;
    const QByteArray head = fileHead(file, 517);
    if (head.startsWith(QByteArray("SQLite format 3\0", 16)))
        return Kind::Sqlite;
    if (head.startsWith("PGDMP"))
        return fi.fileName() == QLatin1String("toc.dat") && head.size() > 10 && head[10] != 1 ? Kind::PgFolder
                                                                                              : Kind::PgArchive;
    // (A tar cut short after its first header is one too: wholeTar() tells it is cut.)
    if (head.size() >= 512 && head.startsWith(QByteArray("toc.dat\0", 8)) && head.mid(257, 5) == "ustar" &&
        (head.size() < 517 || head.mid(512, 5) == "PGDMP"))
        return Kind::PgTar;
    if (head.startsWith("--\n-- PostgreSQL database dump") || head.startsWith("--\r\n-- PostgreSQL database dump") ||
        head.startsWith("--\n-- PostgreSQL database cluster dump"))
        return Kind::PgText;
    return Kind::Unknown;
}

// Whether the tar file `file` is whole as pg_dump writes it: each member a header of 512 bytes (its size in
// octal at 124, the sum of its bytes at 148) and its data padded to 512 bytes; after the last, blocks of
// zeros to the file's end, two at least. pg_restore reading a tar cut short may loop without end and write
// nothing more; it is refused before that, with where the file ends (`why`).
bool wholeTar(const QString& file, QString* why)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return fail(why, f.errorString());
    const qint64 size = f.size();
    const auto octal = [](const QByteArray& field, qint64& value) {
        bool ok = false;
        value = QByteArray(field).replace('\0', ' ').trimmed().toLongLong(&ok, 8);
        return ok;
    };
    const QString cut = QString("tar 文件在第 %1 字节处就结束了，后面的内容缺失（可能在复制或传送时被截断）。").arg(size);
    for (qint64 at = 0;;) {
        if (!f.seek(at))
            return fail(why, f.errorString());
        const QByteArray header = f.read(512);
        if (header.size() < 512)
            return fail(why, cut);
        if (header.count('\0') == 512) {
            // The end: zeros to the file's end, the two blocks of it at least.
            if (size - at < 1024)
                return fail(why, cut);
            for (QByteArray rest = f.read(65536); !rest.isEmpty(); rest = f.read(65536))
                if (rest.count('\0') != rest.size())
                    return fail(why, QString("tar 文件第 %1 字节之后有不属于它的内容。").arg(at));
            return true;
        }
        qint64 length = 0, sum = 0;
        int counted = 0;
        for (int i = 0; i < 512; ++i)
            counted += i >= 148 && i < 156 ? ' ' : quint8(header[i]);
        if (!octal(header.mid(124, 12), length) || !octal(header.mid(148, 8), sum) || sum != counted || length < 0)
            return fail(why, QString("tar 文件第 %1 字节处的成员头已损坏。").arg(at));
        at += 512 + (length + 511) / 512 * 512;
        if (at > size)
            return fail(why, cut);
    }
}

// Refuses files that are not backups of the engine that `db` uses, and a tar file that is not whole.
bool checkKind(const Database& db, const QString& file, QString* error)
{
    const Kind k = kindOf(file);
    if (k == Kind::Missing)
        return fail(error, "备份文件 " + file + " 不存在或无法读取。");
    if (k == Kind::PgText && !db.isSqlite())
        return fail(error, "所选文件是 pg_dump 写成的纯文本 SQL 脚本（-Fp），不能用来恢复数据：本系统从 pg_dump 的"
                           "自定义格式（-Fc，本系统自己的备份即是）或 tar 格式（-Ft）的备份恢复。");
    if (k == Kind::PgFolder && !db.isSqlite())
        return fail(error, "所选文件是 pg_dump 目录格式（-Fd）备份的目录文件 toc.dat。这种备份的数据文件没有记下自己的长度，"
                           "文件在复制时被截断也看不出来，本系统不从它恢复：请用 pg_dump 的自定义格式（-Fc，本系统自己的"
                           "备份即是）或 tar 格式（-Ft）备份后再恢复。");
    if (k == Kind::Unknown)
        return fail(error, "所选文件不是本系统的备份文件，或已损坏。");
    QString why;
    if (k == Kind::PgTar && !db.isSqlite() && !wholeTar(file, &why))
        return fail(error, "备份文件已损坏或不完整：" + why);
    if ((k == Kind::Sqlite) != db.isSqlite())  // a PostgreSQL archive or script for SQLite, or the other way
        return fail(error, "所选文件是另一种数据库的备份，不能用于当前数据库。");
    return true;
}

// ---- SQLite -------------------------------------------------------------------------------------------

struct Handle {
    sqlite3* h = nullptr;
    ~Handle() { close(); }
    void close()
    {
        if (h)
            sqlite3_close_v2(h);
        h = nullptr;
    }
    QString message() const { return h ? QString::fromUtf8(sqlite3_errmsg(h)) : QString(); }
};

bool openSqlite(const QString& path, bool readOnlyImmutable, Handle& s, QString* error)
{
    QByteArray name;
    int flags = 0;
    if (readOnlyImmutable) {
        // A backup is read as a file that nobody writes: no lock, no journal, no side files.
        name = "file:" + QUrl::toPercentEncoding(QFileInfo(path).absoluteFilePath(), "/") + "?immutable=1";
        flags = SQLITE_OPEN_READONLY | SQLITE_OPEN_URI;
    } else {
        name = path.toUtf8();
        flags = SQLITE_OPEN_READWRITE;  // never creates: a missing file is an error
    }
    const int rc = sqlite3_open_v2(name.constData(), &s.h, flags | SQLITE_OPEN_FULLMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        const QString m = s.message();
        s.close();
        return fail(error, "无法打开数据库文件 " + path + "：" + m);
    }
    sqlite3_busy_timeout(s.h, 10000);
    return true;
}

bool execSqlite(sqlite3* h, const char* sql, QString* error)
{
    char* msg = nullptr;
    if (sqlite3_exec(h, sql, nullptr, nullptr, &msg) != SQLITE_OK) {
        const QString m = QString::fromUtf8(msg ? msg : sqlite3_errmsg(h));
        sqlite3_free(msg);
        return fail(error, m);
    }
    return true;
}

// The number of pages of database `h`, 0 when it cannot be read.
long long sourcePages(sqlite3* h)
{
    sqlite3_stmt* st = nullptr;
    long long n = 0;
    if (sqlite3_prepare_v2(h, "PRAGMA page_count", -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
        n = sqlite3_column_int64(st, 0);
    sqlite3_finalize(st);
    return n;
}

// Copies database `src` into `dst` with the online backup API. The destination is written in one write
// transaction: an aborted or failed copy leaves it as it was. `beforeCommit`, when given, is asked just
// before the step that would copy the last pages and commit; when it answers false the copy is abandoned
// and the destination rolled back.
bool copySqlite(sqlite3* src, sqlite3* dst, const QString& stage, QString* error,
                const std::function<bool()>& beforeCommit = {})
{
    sqlite3_backup* b = sqlite3_backup_init(dst, "main", src, "main");
    if (!b)
        return fail(error, QString::fromUtf8(sqlite3_errmsg(dst)));
    // With a question before the commit the pages go in bounded steps; the first step copies nothing and
    // only learns the number of pages.
    int pages = g_pagesPerStep;
    if (beforeCommit && pages <= 0)
        pages = 1024;
    bool counted = !beforeCommit;
    if (beforeCommit && sourcePages(src) < 2) {
        // A source of one page or none is copied and committed by the first step, the counting one.
        if (!beforeCommit()) {
            sqlite3_backup_finish(b);
            return false;
        }
        counted = true;
        pages = -1;
    }
    int rc = SQLITE_OK;
    int busyRounds = 0;
    for (;;) {
        if (!counted) {
            rc = sqlite3_backup_step(b, 0);
        } else {
            if (beforeCommit && sqlite3_backup_remaining(b) <= pages) {
                if (!beforeCommit()) {
                    sqlite3_backup_finish(b);
                    return false;
                }
                pages = -1;
            }
            rc = sqlite3_backup_step(b, pages);
        }
        if (rc == SQLITE_DONE)
            break;
        if (rc == SQLITE_BUSY || rc == SQLITE_LOCKED) {
            // Another counter holds the lock for a moment; give up after about half a minute.
            if (++busyRounds > 300)
                break;
            sqlite3_sleep(100);
            continue;
        }
        if (rc != SQLITE_OK)
            break;
        if (!counted) {
            counted = true;
            continue;
        }
        if (g_hook && !g_hook(stage)) {
            sqlite3_backup_finish(b);
            return fail(error, "数据复制被中断。");
        }
    }
    const int fin = sqlite3_backup_finish(b);
    if (rc != SQLITE_DONE || fin != SQLITE_OK) {
        if (rc == SQLITE_BUSY || rc == SQLITE_LOCKED)
            return fail(error, "数据库正被其他收银台长时间占用，请稍后再试。");
        // The connection's message adds to the code's text only where it says more than it.
        const QString reason = QString::fromUtf8(sqlite3_errstr(rc != SQLITE_DONE ? rc : fin));
        const QString detail = QString::fromUtf8(sqlite3_errmsg(dst));
        return fail(error, detail.isEmpty() || detail.contains(reason) ? (detail.isEmpty() ? reason : detail)
                                                                       : reason + "：" + detail);
    }
    return true;
}

// Structure check and the system's tables on an open SQLite database. `quick_check` reads every page of
// every table and index once and checks each page and record, which is what a damaged or cut file fails;
// it leaves out only the look-up of each row in each of its indexes, which a full `integrity_check` adds
// and which costs more than the copy itself.
// The check passes over the file in order and comes back to a page only while it is on the path from a
// tree's root: a cache of a few dozen pages serves it as well as the default 2 MB, whose memory, met for
// the first time by each new connection, cost a quarter of the check.
bool checkSqlite(sqlite3* h, QString* error)
{
    if (!execSqlite(h, "PRAGMA cache_size=64", error))
        return false;
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(h, "PRAGMA quick_check", -1, &st, nullptr) != SQLITE_OK)
        return fail(error, "备份文件已损坏：" + QString::fromUtf8(sqlite3_errmsg(h)));
    QStringList problems;
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW && problems.size() < 5)
        problems << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
    sqlite3_finalize(st);
    if (rc != SQLITE_DONE && rc != SQLITE_ROW)
        return fail(error, "数据库文件已损坏或不完整：" + QString::fromUtf8(sqlite3_errmsg(h)));
    if (problems != QStringList{"ok"})
        return fail(error, "数据库文件已损坏或不完整：" + problems.join("；"));
    QStringList missing;
    for (const QString& t : requiredTables()) {
        if (sqlite3_prepare_v2(h, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND lower(name) = ?", -1,
                               &st, nullptr) != SQLITE_OK)
            return fail(error, QString::fromUtf8(sqlite3_errmsg(h)));
        const QByteArray name = t.toUtf8();
        sqlite3_bind_text(st, 1, name.constData(), name.size(), SQLITE_TRANSIENT);
        rc = sqlite3_step(st);
        sqlite3_finalize(st);
        if (rc != SQLITE_ROW)
            missing << t;
    }
    if (!missing.isEmpty())
        return fail(error, "文件中缺少本系统的数据表：" + missing.join("、") + "。");
    return true;
}

// The header of a SQLite file states its page count; a file of another length was cut short or grown.
bool sqliteLengthMatches(const QString& file)
{
    const QByteArray h = fileHead(file, 100);
    if (h.size() < 100)
        return false;
    auto be32 = [&h](int at) {
        return (quint32(quint8(h[at])) << 24) | (quint32(quint8(h[at + 1])) << 16) |
               (quint32(quint8(h[at + 2])) << 8) | quint32(quint8(h[at + 3]));
    };
    quint32 pageSize = (quint32(quint8(h[16])) << 8) | quint8(h[17]);
    if (pageSize == 1)
        pageSize = 65536;
    const quint32 pages = be32(28);
    if (pages == 0 || be32(24) != be32(92))
        return true;  // the count is not kept up to date: the structure check decides
    return qint64(pageSize) * pages == QFileInfo(file).size();
}

bool verifySqliteFile(const QString& file, QString* error)
{
    if (!sqliteLengthMatches(file))
        return fail(error, "备份文件不完整（长度不对），可能在写入时被中断。");
    Handle h;
    if (!openSqlite(file, true, h, error))
        return false;
    return checkSqlite(h.h, error);
}

// A copy of a database in write-ahead mode says so in its header (bytes 18 and 19 are 2). The backup is
// an ordinary file: it is marked as one, as a change of its journal mode would, without opening it in
// write-ahead mode with its side files first.
bool markRollbackJournal(const QString& file, QString* error)
{
    const int fd = ::open(QFile::encodeName(file).constData(), O_RDWR | O_CLOEXEC);
    if (fd < 0)
        return fail(error, sysError());
    unsigned char version[2] = {0, 0};
    bool ok = ::pread(fd, version, 2, 18) == 2;
    if (ok && version[0] == 2 && version[1] == 2) {
        const unsigned char legacy[2] = {1, 1};
        ok = ::pwrite(fd, legacy, 2, 18) == 2;
    }
    const int e = errno;
    ::close(fd);
    return ok || fail(error, sysError(e));
}

bool backupSqlite(const Database& db, const QString& file, QString* error)
{
    Handle src;
    if (!openSqlite(db.sqliteFile(), false, src, error))
        return false;
    QString temp;
    TempHold held;
    if (!createTemp(file, "incomplete", temp, error, &held))
        return false;
    bool ok = false;
    {
        // The temporary file is nobody's database until it is checked and renamed: it is written without
        // a journal and without waiting for the disk, and flushed once before it takes the backup's name.
        Handle dst;
        QString why;
        ok = openSqlite(temp, false, dst, &why) &&
             execSqlite(dst.h, "PRAGMA synchronous=OFF; PRAGMA journal_mode=OFF; PRAGMA locking_mode=EXCLUSIVE",
                        &why) &&
             copySqlite(src.h, dst.h, "backup", &why);
        if (ok) {
            dst.close();
            ok = markRollbackJournal(temp, &why);
        }
        if (!ok)
            fail(error, "备份数据未能写入：" + why);
    }
    src.close();
    if (ok) {
        // The disk catches up while the copy is checked.
        auto flushed = std::async(std::launch::async, [temp] { return syncPath(temp, false); });
        ok = verifySqliteFile(temp, error);
        const bool synced = flushed.get();
        if (ok && !synced)
            ok = fail(error, "备份文件未能写入磁盘：" + sysError());
    }
    ok = ok && putInPlace(temp, file, error);
    if (!ok)
        QFile::remove(temp);
    return ok;
}

// The name part of the copies aside that restores of earlier versions made.
const char* const kAside = "before-restore";

bool restoreSqlite(const Database& db, const QString& file, QString* error)
{
    // The file's structure is checked while its pages are copied into the live database in one write
    // transaction, which commits only once the check has passed: a damaged file is refused with the live
    // database as it was, and a good one either arrives whole or not at all.
    if (!sqliteLengthMatches(file))
        return fail(error, "备份文件不完整（长度不对），可能在写入时被中断。");
    Handle live;
    if (!openSqlite(db.sqliteFile(), false, live, error))
        return false;
    // Copies aside that restores of earlier versions left behind when they were killed.
    removeLeftovers(db);
    auto checked = std::async(std::launch::async, [file] {
        QString why;
        const bool ok = verifySqliteFile(file, &why);
        return std::make_pair(ok, why);
    });
    std::pair<bool, QString> check{false, QString()};
    bool waited = false;
    auto checkPassed = [&] {
        if (!waited) {
            check = checked.get();
            waited = true;
        }
        return check.first;
    };
    QString why;
    Handle src;
    const bool copied = openSqlite(file, true, src, &why) && copySqlite(src.h, live.h, "restore", &why, checkPassed);
    // A file that fails its check is refused for what the check found, whatever the copy met.
    if (!checkPassed())
        return fail(error, check.second);
    if (!copied)
        return fail(error, "数据未能恢复，当前数据库没有改变：" + why);
    return true;
}

}  // namespace

// ---- PostgreSQL ---------------------------------------------------------------------------------------

qint64 g_commitFateWait = testhooks::kCommitFateWaitMs;
int g_idleInWorkLimit = -1;
qint64 g_silenceLimit = -1;
qint64 g_toolSilence = testhooks::kToolSilenceMs;

bool stepAllowed(const QString& stage)
{
    return !g_hook || g_hook(stage);
}

// The environment of a PostgreSQL tool: the connection values of `db` and nothing that the caller's own
// PG* variables could add (a service file, options, another password file).
QProcessEnvironment pgEnvironment(const Database& db)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const QString& k : env.keys())
        if (k.startsWith("PG"))
            env.remove(k);
    QString host = db.serverName.trimmed();
    QString port = "5432";
    const int colon = host.lastIndexOf(':');
    if (colon > 0) {
        bool ok = false;
        host.mid(colon + 1).toInt(&ok);
        if (ok) {
            port = host.mid(colon + 1);
            host = host.left(colon);
        }
    }
    env.insert("PGHOST", host);
    env.insert("PGPORT", port);
    env.insert("PGDATABASE", db.database.trimmed());
    if (!db.logId.isEmpty())
        env.insert("PGUSER", db.logId);
    if (!db.logPass.isEmpty())
        env.insert("PGPASSWORD", db.logPass);
    env.insert("PGCONNECT_TIMEOUT", "10");
    env.insert("PGAPPNAME", "points-backup");
    return env;
}

bool runTool(const QString& tool, const QStringList& args, const QProcessEnvironment& env, ToolRun& r,
             QString* error, qint64 silenceMs)
{
    const QString dir = pgToolDir();
    const QString program = dir.isEmpty() ? QString() : dir + "/" + tool;
    if (program.isEmpty() || !QFileInfo(program).isExecutable())
        return fail(error, "找不到 PostgreSQL 数据库工具 " + tool + "，请安装 postgresql-client。");
    QProcess p;
    p.setProcessEnvironment(env);
    p.setProgram(program);
    p.setArguments(args);
    p.start();
    if (!p.waitForStarted(30000))
        return fail(error, "数据库工具 " + tool + " 未能启动：" + p.errorString());
    p.closeWriteChannel();
    // What the tool writes is read meanwhile; its silence is counted from the last of it.
    r.held = false;
    QElapsedTimer silent;
    silent.start();
    qint64 written = 0;
    while (p.state() != QProcess::NotRunning && !p.waitForFinished(silenceMs < 0 ? -1 : 1000)) {
        if (p.state() == QProcess::NotRunning)
            break;
        const qint64 now = p.bytesAvailable();
        if (now != written) {
            written = now;
            silent.restart();
        } else if (silenceMs >= 0 && silent.elapsed() >= silenceMs) {
            r.held = true;
            p.kill();
            p.waitForFinished(kToolKillWaitMs);
            return fail(error, QString("数据库工具 %1 在 %2 秒内没有任何输出（所读的文件所在的磁盘或网络可能停顿），已被停止。")
                                   .arg(tool)
                                   .arg((silenceMs + 999) / 1000));
        }
    }
    r.out = p.readAllStandardOutput();
    r.err = QString::fromLocal8Bit(p.readAllStandardError()).trimmed();
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    if (r.exitCode != 0)
        return fail(error, "数据库工具 " + tool + " 出错：" + (r.err.isEmpty() ? p.errorString() : r.err));
    return true;
}

bool listPgFile(const QString& file, QString* error, QStringList& listing, QString* encoding)
{
    // The listing is read by this program: in the tool's own words, not translated.
    QProcessEnvironment env = pgEnvironment(Database{});
    env.insert("LC_MESSAGES", "C");
    // The listing holds the names in the archive's encoding, which the preamble pg_restore writes of no
    // entry (-L of an empty list) sets: read while the listing is.
    auto preamble = std::async(std::launch::async, [file, env] {
        ToolRun r;
        QString why;
        const bool ok = runTool("pg_restore", {"-L", "/dev/null", "-f", "-", file}, env, r, &why, g_toolSilence);
        return std::make_pair(ok ? scriptEncoding(r.out) : QString(), why);
    });
    ToolRun list;
    QString why;
    const bool listed = runTool("pg_restore", {"--list", file}, env, list, &why, g_toolSilence);
    const auto [named, preambleWhy] = preamble.get();
    if (!listed)
        return fail(error, list.held ? why : "备份文件已损坏或不完整：" + why);
    if (named.isEmpty())
        return fail(error, "备份文件已损坏或不完整：" + (preambleWhy.isEmpty() ? QString("没有字符编码") : preambleWhy));
    ArchiveText text(named);
    if (!text.readable())
        return fail(error, "备份文件按字符编码 " + named + " 写成，本系统不能读取这种编码的备份文件。");
    static const QRegularExpression tableLine(QStringLiteral("^\\d+; \\d+ \\d+ TABLE \\S+ (\\S+) "));
    static const QRegularExpression dataLine(QStringLiteral("^\\d+; \\d+ \\d+ TABLE DATA \\S+ (\\S+) "));
    QStringList present, filled;
    for (const QByteArray& line : list.out.split('\n')) {
        QByteArray utf8;
        if (text.add(line, utf8, true))
            listing << QString::fromUtf8(utf8);
        else if (line.startsWith(';'))
            listing << QString::fromUtf8(line);  // the archive's description, as the client wrote it
        else
            return fail(error, "备份文件按字符编码 " + named + " 写成，其中有不能按这种编码读取的内容（" + text.problem +
                                   "），本系统无法读取这个备份文件。");
        if (const auto m = tableLine.match(listing.last()); m.hasMatch())
            present << m.captured(1).toLower();
        if (const auto m = dataLine.match(listing.last()); m.hasMatch())
            filled << m.captured(1).toLower();
    }
    QStringList missing;
    for (const QString& t : requiredTables())
        if (!present.contains(t))
            missing << t;
    if (!missing.isEmpty())
        return fail(error, "文件中缺少本系统的数据表：" + missing.join("、") + "。");
    // A backup of the structure alone (pg_dump -s), or one that left a table's rows out, would empty the
    // tables it holds no rows of: every table of the system's that the archive makes must have its rows in it.
    QStringList made, empty;
    for (const QString& t : table_names())
        if (present.contains(t)) {
            made << t;
            if (!filled.contains(t))
                empty << t;
        }
    if (empty.size() == made.size())
        return fail(error, "备份文件中只有本系统数据表的定义，没有其中的数据：这不是完整的备份，不能用来恢复数据。");
    if (!empty.isEmpty())
        return fail(error, "备份文件中没有本系统数据表 " + empty.join("、") +
                               " 中的数据：这不是完整的备份，不能用来恢复数据。");
    if (encoding)
        *encoding = named;
    return true;
}

bool verifyPgFile(const QString& file, QString* error)
{
    QStringList listing;
    if (!listPgFile(file, error, listing))
        return false;
    // The listing reads only the table of contents; reading every data block finds a cut-off archive.
    ToolRun all;
    QString why;
    if (!runTool("pg_restore", {"-f", "/dev/null", file}, pgEnvironment(Database{}), all, &why))
        return fail(error, "备份文件已损坏或不完整：" + why);
    return true;
}

// `t` connected to `database` on the server of `db` under its role, each statement a unit of work of its own.
void serverSettings(const Database& db, const QString& database, rt::Transaction& t)
{
    t.serverName = db.serverName;
    t.database = database;
    t.logId = db.logId;
    t.logPass = db.logPass;
}

int connectServer(const Database& db, const QString& database, rt::Transaction& t)
{
    serverSettings(db, database, t);
    t.autoCommit = true;
    return t.connect();
}

namespace {

QString roleName(const QString& role)
{
    return "角色“" + role + "”";
}

// ---- what a backup reads on the server ------------------------------------------------------------------

// The tables and sequences whose rows or state the backup tool writes into a backup: all outside the
// server's own schemas but those an extension made, which the extension makes anew where the backup is
// restored, unless the extension asked for their rows to be kept (its configuration tables, whose rows the
// tool reads without locking them).
const char* const kBackedUpRelations =
    " FROM pg_catalog.pg_class c JOIN pg_catalog.pg_namespace n ON n.oid = c.relnamespace LEFT JOIN "
    "(SELECT DISTINCT pg_catalog.unnest(e.extconfig) AS oid FROM pg_catalog.pg_extension e) x ON x.oid = c.oid "
    "WHERE c.relkind IN ('r', 'p', 'S') AND n.nspname <> 'information_schema' AND n.nspname !~ '^pg_' AND "
    "(x.oid IS NOT NULL OR NOT EXISTS (SELECT 1 FROM pg_catalog.pg_depend d WHERE d.classid = "
    "'pg_catalog.pg_class'::pg_catalog.regclass AND d.objid = c.oid AND d.deptype = 'e'))";

// Something a backup reads that the role logged in may not read whole, and what the catalogue says of why.
struct Unreadable {
    char kind = 'r';           // 'r' a table, 'S' a sequence, 'L' a large object
    QString name;              // as the clerk reads it (a large object's number)
    QString quoted;            // as a statement names it
    QString schema;            // its schema as a statement names it (empty for a large object)
    bool noUsage = false;      // the role may not use its schema
    bool noSelect = false;     // the role holds no SELECT on it
    bool rowSecurity = false;  // the role reads it, but row-level security hides rows from it
};

struct BackupRights {
    QString role;                      // the role logged in, as the server knows it
    std::vector<Unreadable> unreadable;
    QString serverText;                // the server's own refusal of the first of them
    QString mayInstead;                // a role that may back up in its place, in the clerk's words; empty: none
};

// The role that may back up instead of `t`'s: the owner of the system's tables, or where it may not log in,
// those of its members that may and act as it (members do not take its BYPASSRLS), each where the catalogue
// shows it may read every table, sequence and large object a backup reads, rows under row-level security
// too. Empty when there is none but the role logged in.
QString mayBackUpInstead(rt::Transaction& t)
{
    auto cursor = t.declare(
        "SELECT o.rolname, r.rolname FROM pg_catalog.pg_roles o JOIN pg_catalog.pg_roles r ON CASE WHEN "
        "o.rolcanlogin THEN r.oid = o.oid ELSE r.rolcanlogin AND NOT r.rolsuper AND r.oid <> o.oid AND "
        "pg_catalog.pg_has_role(r.oid, o.oid, 'USAGE') END WHERE o.oid = (SELECT relowner FROM pg_catalog.pg_class "
        "WHERE oid = pg_catalog.to_regclass('sell_user')) AND r.rolname <> current_user AND NOT EXISTS (SELECT 1" +
        QString(kBackedUpRelations) +
        " AND NOT (pg_catalog.has_schema_privilege(r.oid, n.oid, 'USAGE') AND pg_catalog.has_table_privilege(r.oid, "
        "c.oid, 'SELECT') AND NOT (c.relkind = 'r' AND c.relrowsecurity AND NOT r.rolsuper AND NOT r.rolbypassrls AND "
        "(c.relforcerowsecurity OR NOT pg_catalog.pg_has_role(r.oid, c.relowner, 'USAGE'))))) AND (r.rolsuper OR NOT "
        "EXISTS (SELECT 1 FROM pg_catalog.pg_largeobject_metadata l WHERE NOT pg_catalog.pg_has_role(r.oid, l.lomowner, "
        "'USAGE') AND NOT EXISTS (SELECT 1 FROM pg_catalog.aclexplode(l.lomacl) a WHERE a.privilege_type = 'SELECT' AND "
        "(a.grantee = 0 OR pg_catalog.pg_has_role(r.oid, a.grantee, 'USAGE'))))) ORDER BY r.rolname");
    QString owner;
    QStringList members;
    QVariantList row;
    int rc = cursor->open();
    while (rc == 0 && (rc = cursor->fetch(row)) == 0) {
        owner = row.value(0).toString();
        if (row.value(1).toString() == owner)
            return roleName(owner);
        members << "“" + row.value(1).toString() + "”";
    }
    cursor->close();
    if (members.isEmpty())
        return {};
    return roleName(owner) + "的成员角色" + members.join("、") + (members.size() > 1 ? "之一" : "");
}

// What of the database the role logged in may not read for a backup, as the server answers: in one unit of
// work that is rolled back, each table and sequence is read as the backup tool reads it and each large
// object opened; what the server refuses (42501) the catalogue then tells why. All is tried at once first,
// one by one only where that is refused. False when the server could not be asked.
bool readBackupRights(const Database& db, BackupRights& r)
{
    rt::Transaction t;
    if (connectServer(db, db.database.trimmed(), t) != 0)
        return false;
    t.autoCommit = false;
    // Each with what the tool does with it: a table is locked (not a configuration table of an extension)
    // and read with row-level security off, which the server refuses where it would hide rows from the
    // role; a partitioned table has no rows of its own (its partitions are read); a sequence's state is read.
    struct Relation {
        bool locked = false;
        QString readFrom;  // what a read names after FROM; empty: not read
        Unreadable u;
    };
    std::vector<Relation> relations;
    auto cursor = t.declare(
        "SELECT c.relkind::text, x.oid IS NOT NULL, CASE WHEN n.nspname = 'public' THEN c.relname::text ELSE "
        "n.nspname || '.' || c.relname END, c.relname, n.nspname, pg_catalog.has_schema_privilege(n.oid, 'USAGE'), pg_catalog.has_table_privilege(c.oid, 'SELECT'), "
        "c.relrowsecurity" + QString(kBackedUpRelations) + " ORDER BY c.relkind = 'S', n.nspname, c.relname");
    QVariantList row;
    int rc = cursor->open();
    while (rc == 0 && (rc = cursor->fetch(row)) == 0) {
        const QString kind = row.value(0).toString();
        Relation rel;
        rel.u.kind = kind == "S" ? 'S' : 'r';
        rel.u.name = row.value(2).toString();
        rel.u.schema = quote_ident(row.value(4).toString());
        rel.u.quoted = rel.u.schema + '.' + quote_ident(row.value(3).toString());
        rel.u.noUsage = !row.value(5).toBool();
        rel.u.noSelect = !row.value(6).toBool();
        rel.u.rowSecurity = row.value(7).toBool();
        rel.locked = kind != "S" && !row.value(1).toBool();
        rel.readFrom = kind == "S" ? rel.u.quoted : kind == "r" ? "ONLY " + rel.u.quoted : QString();
        relations.push_back(rel);
    }
    cursor->close();
    r.role = t.selectValue("SELECT current_user").toString();
    if (rc != 100 || t.execute("SET LOCAL row_security = off") != 0) {
        t.rollback();
        return false;
    }
    // A read refused is kept with the server's text; any other failure (a lock not had in time, an object
    // dropped meanwhile) is left to the tool.
    auto refused = [&](const QString& sql) {
        if (t.execute(sql) == 0 || t.sqlDbCode != 42501)
            return false;
        if (r.serverText.isEmpty())
            r.serverText = t.sqlErrText;
        return true;
    };
    auto lock = [](const QStringList& names) { return "LOCK TABLE " + names.join(", ") + " IN ACCESS SHARE MODE"; };
    auto readOf = [](const QStringList& from) {
        return "SELECT NULL FROM " + from.join(" WHERE false UNION ALL SELECT NULL FROM ") + " WHERE false";
    };
    QStringList locked, read;
    for (const Relation& rel : relations) {
        if (rel.locked)
            locked << rel.u.quoted;
        if (!rel.readFrom.isEmpty())
            read << rel.readFrom;
    }
    const bool allRead = !(!locked.isEmpty() && refused(lock(locked))) && !(!read.isEmpty() && refused(readOf(read)));
    r.serverText.clear();
    for (Relation& rel : relations) {
        if (allRead || !((rel.locked && refused(lock({rel.u.quoted}))) ||
                         (!rel.readFrom.isEmpty() && refused(readOf({rel.readFrom})))))
            continue;
        // Refused though the role may use the schema and read the table: its row-level security.
        rel.u.rowSecurity = rel.u.rowSecurity && !rel.u.noUsage && !rel.u.noSelect;
        r.unreadable.push_back(rel.u);
    }
    // Large objects: their rows are read through lo_open, which the server refuses one not granted.
    if (refused("SELECT pg_catalog.count(pg_catalog.lo_open(oid, 262144)) FROM pg_catalog.pg_largeobject_metadata")) {
        auto objects = t.declare("SELECT oid::text FROM pg_catalog.pg_largeobject_metadata ORDER BY oid");
        std::vector<Unreadable> candidates;
        rc = objects->open();
        while (rc == 0 && (rc = objects->fetch(row)) == 0) {
            Unreadable u;
            u.kind = 'L';
            u.name = u.quoted = row.value(0).toString();
            u.noSelect = true;
            candidates.push_back(u);
        }
        objects->close();
        for (const Unreadable& u : candidates)
            if (refused("SELECT pg_catalog.lo_open(" + u.quoted + ", 262144)"))
                r.unreadable.push_back(u);
    }
    if (!r.unreadable.empty())
        r.mayInstead = mayBackUpInstead(t);
    t.rollback();
    return true;
}

// The words for a backup the role logged in may not make: what it may not read, and why where the
// catalogue tells; the statements that let it, each right on its object's own schema and no more than a
// backup reads; and a role that may back up instead, never the one logged in.
QString backupRefused(const Database& db, const BackupRights& r)
{
    const QString role = r.role.isEmpty() ? db.logId : r.role;
    const QString grantee = quote_ident(role);
    QStringList tables, sequences, objects, hidden, grants;
    QStringList usage;
    QMap<QString, QStringList> tablesBySchema, sequencesBySchema;
    for (const Unreadable& u : r.unreadable) {
        if (u.rowSecurity) {
            hidden << u.name;
            continue;
        }
        (u.kind == 'S' ? sequences : u.kind == 'L' ? objects : tables) << u.name;
        if (u.noUsage && !usage.contains(u.schema))
            usage << u.schema;
        if (u.kind == 'L')
            grants << "GRANT SELECT ON LARGE OBJECT " + u.quoted + " TO " + grantee + ";";
        else if (u.noSelect)
            (u.kind == 'S' ? sequencesBySchema : tablesBySchema)[u.schema] << u.quoted;
    }
    QStringList lines;
    for (const QString& schema : usage)
        lines << "GRANT USAGE ON SCHEMA " + schema + " TO " + grantee + ";";
    for (auto it = tablesBySchema.cbegin(); it != tablesBySchema.cend(); ++it)
        lines << "GRANT SELECT ON " + it.value().join(", ") + " TO " + grantee + ";";
    for (auto it = sequencesBySchema.cbegin(); it != sequencesBySchema.cend(); ++it)
        lines << "GRANT SELECT ON SEQUENCE " + it.value().join(", ") + " TO " + grantee + ";";
    lines << grants;
    if (!hidden.isEmpty())
        lines << "ALTER ROLE " + grantee + " BYPASSRLS;";
    QStringList lacking;
    if (!tables.isEmpty())
        lacking << "数据表 " + tables.join("、");
    if (!sequences.isEmpty())
        lacking << "序列 " + sequences.join("、");
    if (!objects.isEmpty())
        lacking << "大对象 " + objects.join("、");
    QStringList why;
    if (!lacking.isEmpty())
        why << "这个角色不能读取" + lacking.join("、");
    if (!hidden.isEmpty())
        why << "数据表 " + hidden.join("、") + " 设有行级安全策略，这个角色只能读到策略允许它读的行，备份可能不完整";
    const QString database = db.database.trimmed();
    return "登录角色“" + role + "”无权备份数据库“" + database + "”：备份要读取其中全部的数据表、序列和大对象" +
           (why.isEmpty() ? QString() : "，" + why.join("；")) + "。本次没有写入备份文件。\r\n\r\n" +
           (lines.isEmpty() ? QString("请数据库管理员按详情中数据库服务器的说明让这个角色能够读取它们，")
                            : "请数据库管理员在该数据库中执行：\r\n" + lines.join("\r\n") + "\r\n") +
           (r.mayInstead.isEmpty() ? QString("然后再备份数据。")
                                   : "或在数据库连接设置中改用" + r.mayInstead + "登录，再备份数据。");
}

bool backupPg(const Database& db, const QString& file, QString* error, QString* details)
{
    // What the role may not read is told before the tool runs. When the server cannot be asked the tool
    // tries, and tells its own failure.
    BackupRights rights;
    if (readBackupRights(db, rights) && !rights.unreadable.empty()) {
        if (details)
            *details = rights.serverText;
        return fail(error, backupRefused(db, rights));
    }
    QString temp;
    TempHold held;
    if (!createTemp(file, "incomplete", temp, error, &held))
        return false;
    ToolRun r;
    QString why;
    // The archive is written in UTF-8 whatever the database's encoding: the restore reads it so.
    bool ok = runTool("pg_dump", {"-Fc", "-E", "UTF8", "--no-password", "-f", temp}, pgEnvironment(db), r, &why);
    if (!ok) {
        // A refusal met while the tool ran (a right taken meanwhile) is told as the server answers a new
        // try: the tool's text, in the server's language, is no sure sign of one.
        BackupRights after;
        if (readBackupRights(db, after) && !after.unreadable.empty()) {
            if (details)
                *details = r.err;
            fail(error, backupRefused(db, after));
        } else {
            fail(error, "备份数据未能写入：" + why);
        }
    } else if (g_hook && !g_hook("backup")) {
        ok = fail(error, "数据复制被中断。");
    }
    ok = ok && verifyPgFile(temp, error) && putInPlace(temp, file, error);
    if (!ok)
        QFile::remove(temp);
    return ok;
}

}  // namespace

// ---- files ------------------------------------------------------------------------------------------

// A new, empty, owner-only file next to `file` whose name cannot pass for a backup or a database.
TempHold::~TempHold()
{
    if (fd >= 0)
        ::close(fd);
}

bool createTemp(const QString& file, const char* kind, QString& temp, QString* error, TempHold* hold)
{
    const QFileInfo fi(file);
    for (int attempt = 0; attempt < 20; ++attempt) {
        temp = fi.absolutePath() + "/." + fi.fileName() + "." + kind + "-" +
               QString::number(QRandomGenerator::global()->generate(), 36);
        const int fd = ::open(QFile::encodeName(temp).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0) {
            if (hold && rt::leftovers::hold(fd))
                hold->fd = fd;
            else
                ::close(fd);
            return true;
        }
        if (errno != EEXIST)
            return fail(error, "无法在文件夹 " + fi.absolutePath() + " 中写入文件：" + sysError());
    }
    return fail(error, "无法在文件夹 " + fi.absolutePath() + " 中建立临时文件。");
}

bool syncPath(const QString& path, bool directory)
{
    const int fd = ::open(QFile::encodeName(path).constData(), (directory ? O_RDONLY | O_DIRECTORY : O_RDWR) | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::fsync(fd) == 0;
    return ::close(fd) == 0 && ok;
}

// Flushes the finished temporary file, makes it owner-only and gives it the chosen name.
bool putInPlace(const QString& temp, const QString& file, QString* error)
{
    if (::chmod(QFile::encodeName(temp).constData(), 0600) != 0 || !syncPath(temp, false))
        return fail(error, "备份文件未能写入磁盘：" + sysError());
    if (::rename(QFile::encodeName(temp).constData(), QFile::encodeName(file).constData()) != 0)
        return fail(error, "备份文件未能命名为 " + file + "：" + sysError());
    syncPath(QFileInfo(file).absolutePath(), true);
    return true;
}


bool writeNewFile(const QString& file, const QByteArray& data, QString& temp, QString* error)
{
    if (!createTemp(file, "incomplete", temp, error))
        return false;
    QFile f(temp);
    bool ok = f.open(QIODevice::WriteOnly) && f.write(data) == data.size() && f.flush();
    f.close();
    ok = ok && f.error() == QFile::NoError && syncPath(temp, false);
    if (!ok) {
        QFile::remove(temp);
        return fail(error, "文件 " + file + " 未能写入：" + f.errorString());
    }
    return true;
}

// ---- public -------------------------------------------------------------------------------------------

int removeLeftovers(const Database& db)
{
    if (!db.isSqlite())
        return 0;
    const QFileInfo live(db.sqliteFile());
    const std::string prefix = "." + QFile::encodeName(live.fileName()).toStdString() + "." + kAside + "-";
    return rt::leftovers::sweep(QFile::encodeName(live.absolutePath()).toStdString(), [&](const std::string& name) {
        if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0)
            return false;
        for (std::size_t i = prefix.size(); i < name.size(); ++i)
            if (!std::isalnum(static_cast<unsigned char>(name[i])))
                return false;
        return true;
    });
}

QString Database::sqliteFile() const
{
    QString f = database.trimmed();
    if (QFileInfo(f).isRelative())
        f = QDir(baseDir.isEmpty() ? QDir::currentPath() : baseDir).filePath(f);
    return QDir::cleanPath(f);
}

QString Database::shortName() const
{
    QString n = isSqlite() ? QFileInfo(sqliteFile()).completeBaseName() : database.trimmed();
    for (QChar& c : n)
        if (!(c.isLetterOrNumber() || c == '_' || c == '-'))
            c = '_';
    return n.isEmpty() ? QStringLiteral("points") : n;
}

Database configuredDatabase()
{
    auto value = [](const char* key) {
        return get_dbpwd(rt::ProfileString(ini_file, "DATABASE Setup", key, "").trimmed()).trimmed();
    };
    Database d;
    d.serverName = value("DATASOURCE");
    d.database = value("DBNAME");
    d.logId = value("DBUSER");
    d.logPass = value("DBPWD");
    d.baseDir = current_dir;
    return d;
}

QStringList requiredTables()
{
    return {"xtcs", "oper", "unit", "sell_user", "lsz"};
}

QString pgToolDir()
{
    if (!g_toolDir.isEmpty())
        return g_toolDir;
    QDir root("/usr/lib/postgresql");
    QString best;
    QVersionNumber bestVersion;
    for (const QString& v : root.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QVersionNumber n = QVersionNumber::fromString(v);
        if (QFileInfo(root.filePath(v + "/bin/pg_dump")).isExecutable() && (best.isEmpty() || n > bestVersion)) {
            best = root.filePath(v + "/bin");
            bestVersion = n;
        }
    }
    if (!best.isEmpty())
        return best;
    const QString onPath = QStandardPaths::findExecutable("pg_dump");
    return onPath.isEmpty() ? QString() : QFileInfo(onPath).absolutePath();
}

// Removes the unfinished backups, of any name, that backups killed midway left in `dir`: the temporary
// files, and the journal of a SQLite one once its file is gone (a running backup holds its file).
void removeKilledBackups(const QString& dir)
{
    const std::string folder = QFile::encodeName(dir).toStdString() + "/";
    static const std::string mark = ".incomplete-", journal = "-journal";
    const auto isTemp = [](const std::string& name) {
        const std::size_t at = name.rfind(mark);
        if (at == std::string::npos || at < 2 || at + mark.size() == name.size())
            return false;
        for (std::size_t i = at + mark.size(); i < name.size(); ++i)
            if (!std::isalnum(static_cast<unsigned char>(name[i])))
                return false;
        return true;
    };
    rt::leftovers::sweep(folder, isTemp);
    rt::leftovers::sweep(folder, [&](const std::string& name) {
        if (name.size() <= journal.size() || name.compare(name.size() - journal.size(), journal.size(), journal) != 0)
            return false;
        const std::string temp = name.substr(0, name.size() - journal.size());
        return isTemp(temp) && ::access((folder + temp).c_str(), F_OK) != 0;
    });
}

bool backupDatabase(const Database& db, const QString& file, QString* error, QString* details)
{
    if (file.isEmpty() || QFileInfo(file).isRelative())
        return fail(error, "备份文件名必须是完整的路径。");
    if (QFileInfo(file).isDir())
        return fail(error, file + " 是一个文件夹。");
    if (!QFileInfo(QFileInfo(file).absolutePath()).isDir())
        return fail(error, "文件夹 " + QFileInfo(file).absolutePath() + " 不存在。");
    removeKilledBackups(QFileInfo(file).absolutePath());
    if (details)
        details->clear();
    return db.isSqlite() ? backupSqlite(db, file, error) : backupPg(db, file, error, details);
}

bool verifyBackup(const Database& db, const QString& file, QString* error)
{
    if (!checkKind(db, file, error))
        return false;
    return db.isSqlite() ? verifySqliteFile(file, error) : verifyPgFile(file, error);
}

bool restoreDatabase(const Database& db, const QString& file, QString* error, QString* details, QString* notice,
                     RestoreOutcome* outcome)
{
    if (outcome)
        *outcome = RestoreOutcome::NothingChanged;
    if (file.isEmpty() || QFileInfo(file).isRelative())
        return fail(error, "备份文件名必须是完整的路径。");
    if (!checkKind(db, file, error))
        return false;
    if (details)
        details->clear();
    if (notice)
        notice->clear();
    if (db.isSqlite()) {
        const bool done = restoreSqlite(db, file, error);
        if (done && outcome)
            *outcome = RestoreOutcome::Restored;
        return done;
    }
    return restorePg(db, file, error, details, notice, outcome);
}

namespace testhooks {
void setStepHook(StepHook hook)
{
    g_hook = std::move(hook);
}
void setPagesPerStep(int pages)
{
    g_pagesPerStep = pages;
}
void setCommitFateWait(qint64 ms)
{
    g_commitFateWait = ms;
}
void setIdleInWorkLimit(int seconds)
{
    g_idleInWorkLimit = seconds;
}
void setSilenceLimit(qint64 ms)
{
    g_silenceLimit = ms;
}
void setToolSilence(qint64 ms)
{
    g_toolSilence = ms;
}
void setToolDir(const QString& dir)
{
    g_toolDir = dir;
}
}  // namespace testhooks

}  // namespace kestova::backup
