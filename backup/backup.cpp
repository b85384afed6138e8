#include "backup/backup.h"
#include "backup/files.h"
#include "backup/pgtools.h"

#include "app/dbhelpers.h"
#include "app/globals.h"
#include "runtime/leftovers.h"
#include "runtime/profile.h"
#include "runtime/transaction.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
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

bool fail(QString* error, const QString& text)
{
    if (error)
        *error = text;
    return false;
}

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

enum class Kind { Missing, Unknown, Sqlite, PgArchive };

Kind kindOf(const QString& file)
{
    QFileInfo fi(file);
    if (!fi.exists() || !fi.isFile() || !fi.isReadable())
        return Kind::Missing;
    const QByteArray head = fileHead(file, 16);
    if (head == QByteArray("SQLite format 3\0", 16))
        return Kind::Sqlite;
    if (head.startsWith("PGDMP"))
        return Kind::PgArchive;
    return Kind::Unknown;
}

// Refuses files that are not backups of the engine that `db` uses.
bool checkKind(const Database& db, const QString& file, QString* error)
{
    const Kind k = kindOf(file);
    if (k == Kind::Missing)
        return fail(error, "备份文件 " + file + " 不存在或无法读取。");
    if (k == Kind::Unknown)
        return fail(error, "所选文件不是本系统的备份文件，或已损坏。");
    if ((k == Kind::Sqlite) != db.isSqlite())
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
             QString* error)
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
    p.waitForFinished(-1);
    r.out = p.readAllStandardOutput();
    r.err = QString::fromLocal8Bit(p.readAllStandardError()).trimmed();
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    if (r.exitCode != 0)
        return fail(error, "数据库工具 " + tool + " 出错：" + (r.err.isEmpty() ? p.errorString() : r.err));
    return true;
}

bool verifyPgFile(const QString& file, QString* error)
{
    const QProcessEnvironment env = pgEnvironment(Database{});
    // The listing is read by this program: in the tool's own words, not translated.
    QProcessEnvironment listEnv = env;
    listEnv.insert("LC_MESSAGES", "C");
    ToolRun list;
    QString why;
    if (!runTool("pg_restore", {"--list", file}, listEnv, list, &why))
        return fail(error, "备份文件已损坏或不完整：" + why);
    static const QRegularExpression tableLine(QStringLiteral("^\\d+; \\d+ \\d+ TABLE \\S+ (\\S+) "));
    QStringList present;
    for (const QByteArray& line : list.out.split('\n')) {
        const auto m = tableLine.match(QString::fromUtf8(line));
        if (m.hasMatch())
            present << m.captured(1).toLower();
    }
    QStringList missing;
    for (const QString& t : requiredTables())
        if (!present.contains(t))
            missing << t;
    if (!missing.isEmpty())
        return fail(error, "文件中缺少本系统的数据表：" + missing.join("、") + "。");
    // The listing reads only the table of contents; reading every data block finds a cut-off archive.
    ToolRun all;
    if (!runTool("pg_restore", {"-f", "/dev/null", file}, env, all, &why))
        return fail(error, "备份文件已损坏或不完整：" + why);
    return true;
}

// `t` connected to `database` on the server of `db` under its role, each statement a unit of work of its own.
int connectServer(const Database& db, const QString& database, rt::Transaction& t)
{
    t.serverName = db.serverName;
    t.database = database;
    t.logId = db.logId;
    t.logPass = db.logPass;
    t.autoCommit = true;
    return t.connect();
}

namespace {

// What the catalogue says of the role logged in and the system's tables, read on one short connection
// before a tool runs.
struct Rights {
    QString role;              // the role logged in, as the server knows it
    QString owner;             // owner of the system's tables (of sell_user); empty: the database holds none
    bool actsAsOwner = false;  // the role is that owner, a member that may act as it, or a superuser
    QStringList tables;        // tables the role may not read
    QStringList sequences;     // sequences the role may not read
    int otherSessions = 0;     // other client sessions on the database
    QString serverText;        // the server's own refusal of what the role lacks
};

// `restoring`: the server's text is its refusal to act as the owner, else its refusal to read.
bool readRights(const Database& db, bool restoring, Rights& r, QString* error)
{
    rt::Transaction t;
    if (connectServer(db, db.database.trimmed(), t) != 0)
        return fail(error, "无法连接数据库：" + t.sqlErrText);
    // Acting as another role is SET ROLE: from version 16 on the server grants it apart from membership.
    // Client sessions only are counted: the server's own workers (autovacuum, replication) come and go by
    // themselves and do not hold the database against a restore.
    QVariantList row;
    if (t.selectInto(
            "SELECT current_user, pg_catalog.pg_get_userbyid(c.relowner), pg_catalog.pg_has_role(c.relowner, CASE "
            "WHEN pg_catalog.current_setting('server_version_num')::int >= 160000 THEN 'SET' ELSE 'MEMBER' END), "
            "(SELECT count(*) FROM pg_catalog.pg_stat_activity WHERE datname = pg_catalog.current_database() AND "
            "backend_type = 'client backend' AND pid <> pg_catalog.pg_backend_pid()), "
            "(SELECT pg_catalog.string_agg(k.relkind::text || pg_catalog.quote_ident(n.nspname) || '.' || "
            "pg_catalog.quote_ident(k.relname), E'\\n' ORDER BY k.relkind, n.nspname, k.relname) "
            "FROM pg_catalog.pg_class k JOIN pg_catalog.pg_namespace n ON n.oid = k.relnamespace "
            "WHERE k.relkind IN ('r', 'p', 'S') AND n.nspname <> 'information_schema' AND n.nspname !~ '^pg_' "
            "AND NOT pg_catalog.has_table_privilege(k.oid, 'SELECT')) "
            "FROM (SELECT 1) one LEFT JOIN pg_catalog.pg_class c ON c.oid = pg_catalog.to_regclass('sell_user')",
            {}, row) != 0)
        return fail(error, "无法查询数据库的权限：" + t.sqlErrText);
    r.role = row.value(0).toString();
    r.owner = row.value(1).toString();
    r.actsAsOwner = r.owner.isEmpty() || row.value(2).toBool();
    r.otherSessions = row.value(3).toInt();
    QString probe;
    for (const QString& entry : row.value(4).toString().split('\n', Qt::SkipEmptyParts)) {
        const QString name = entry.mid(1).startsWith("public.") ? entry.mid(8) : entry.mid(1);
        (entry.startsWith('S') ? r.sequences : r.tables) << name;
        if (probe.isEmpty())
            probe = entry.startsWith('S') ? "SELECT last_value FROM " + entry.mid(1) : "SELECT 1 FROM " + entry.mid(1) + " LIMIT 0";
    }
    // The server says in its own words what the role may not do: act as the owner, or read the first of
    // what it lacks.
    if (restoring && !r.actsAsOwner)
        probe = "SET ROLE " + quote_ident(r.owner);
    if (!probe.isEmpty() && (!restoring || !r.actsAsOwner) && t.execute(probe) != 0)
        r.serverText = t.sqlErrText;
    return true;
}

// The tool's text of a failure for want of rights (the server's "permission denied …", "must be owner …").
bool refusedForRights(const QString& toolText)
{
    return toolText.contains("permission denied") || toolText.contains("must be owner");
}

QString roleName(const QString& role)
{
    return "角色“" + role + "”";
}

// The words for a backup the role logged in may not make: what it may not read (none listed: the tool's
// failure told it), the lines of the program's advice that grant it, and the owner, who may.
QString backupRefused(const Database& db, const Rights& r)
{
    const QString role = r.role.isEmpty() ? db.logId : r.role;
    QStringList lacking, grants;
    if (!r.tables.isEmpty())
        lacking << "数据表 " + r.tables.join("、");
    if (!r.sequences.isEmpty())
        lacking << "序列 " + r.sequences.join("、");
    for (const QString& line : grant_advice(role).split("\r\n", Qt::SkipEmptyParts))
        if (line.startsWith("GRANT ") && (lacking.isEmpty() || (!r.tables.isEmpty() && line.contains(" ON ALL TABLES ")) ||
                                          (!r.sequences.isEmpty() && line.contains(" ON ALL SEQUENCES "))))
            grants << line;
    return "登录角色“" + role + "”无权备份数据库“" + db.database.trimmed() + "”：备份要读取其中全部的数据表和序列" +
           (lacking.isEmpty() ? QString() : "，这个角色不能读取" + lacking.join("和")) + "。本次没有写入备份文件。\r\n\r\n" +
           "请数据库管理员在该数据库中执行：\r\n" + grants.join("\r\n") + "\r\n或在数据库设置中改用有权限的角色" +
           (r.owner.isEmpty() ? QString() : "（例如数据表的所有者" + roleName(r.owner) + "）") + "登录，再备份数据。";
}

bool backupPg(const Database& db, const QString& file, QString* error, QString* details)
{
    // A role that may not read every table and sequence is told so before the tool runs. When the
    // catalogue cannot be read the tool tries, and tells its own failure.
    Rights rights;
    const bool looked = readRights(db, false, rights, nullptr);
    if (looked && !(rights.tables.isEmpty() && rights.sequences.isEmpty())) {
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
    bool ok = runTool("pg_dump", {"-Fc", "--no-password", "-f", temp}, pgEnvironment(db), r, &why);
    if (!ok && refusedForRights(r.err)) {
        if (details)
            *details = r.err;
        fail(error, backupRefused(db, rights));
    } else if (!ok) {
        fail(error, "备份数据未能写入：" + why);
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

bool restoreDatabase(const Database& db, const QString& file, QString* error, QString* details, QString* notice)
{
    if (file.isEmpty() || QFileInfo(file).isRelative())
        return fail(error, "备份文件名必须是完整的路径。");
    if (!checkKind(db, file, error))
        return false;
    if (details)
        details->clear();
    if (notice)
        notice->clear();
    return db.isSqlite() ? restoreSqlite(db, file, error) : restorePg(db, file, error, details, notice);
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
}  // namespace testhooks

}  // namespace kestova::backup
