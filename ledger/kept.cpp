#include "ledger/kept.h"

#include "runtime/clock.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLockFile>
#include <QStandardPaths>
#include <QThread>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <optional>
#include <vector>

namespace kestova::kept {

namespace {

using Change = std::function<void(Content&)>;

// What is kept for one database: read from its file whenever it is looked at, since another copy of the
// program on this workstation may have changed it; every change is made to the file as it is then.
struct State {
    QString database;                // the identity of the database (identity()); empty: none loaded yet
    Content content;
    std::vector<Change> unsaved;     // changes not yet written to the file (its write failed)
    QString unreadableTold;          // an unreadable file that could not be set aside, told once
};

State& state()
{
    static State s;
    return s;
}

// The database as the connection settings name it: the file of SQLite, the server and database name.
QString identity(const rt::Transaction& t)
{
    if (t.serverName.trimmed().isEmpty()) {
        const QString file = QDir(t.baseDir).absoluteFilePath(t.database);
        const QString canonical = QFileInfo(file).canonicalFilePath();
        return "sqlite:" + (canonical.isEmpty() ? QDir::cleanPath(file) : canonical);
    }
    return "postgresql:" + t.serverName.trimmed().toLower() + "/" + t.database.trimmed();
}

QString folder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + "/points/unsettled";
}

QString baseOf(const QString& database)
{
    const QByteArray hash = QCryptographicHash::hash(database.toUtf8(), QCryptographicHash::Sha256).toHex();
    return folder() + "/" + QString::fromLatin1(hash.left(32));
}

QString fileOf(const QString& database)
{
    return baseOf(database) + ".json";
}

QString errnoText(int e = errno)
{
    if (e == ENOSPC || e == EDQUOT || e == EFBIG)
        return "磁盘已满（" + QString::fromLocal8Bit(std::strerror(e)) + "）";
    return QString::fromLocal8Bit(std::strerror(e));
}

// The folder and its parent, owner-only (made when missing).
bool ownerOnlyFolder(const QString& dir, QString* why)
{
    if (!QDir().mkpath(dir)) {
        *why = "无法建立文件夹 " + QDir::toNativeSeparators(dir);
        return false;
    }
    for (const QString& d : {QFileInfo(dir).absolutePath(), dir})
        if (::chmod(QFile::encodeName(d).constData(), 0700) != 0) {
            *why = QDir::toNativeSeparators(d) + "：" + errnoText();
            return false;
        }
    return true;
}

void syncFolder(const QString& dir)
{
    const int fd = ::open(QFile::encodeName(dir).constData(), O_RDONLY | O_DIRECTORY);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

bool writeAll(int fd, const QByteArray& data, off_t at)
{
    for (qsizetype done = 0; done < data.size();) {
        const ssize_t n = ::pwrite(fd, data.constData() + done, size_t(data.size() - done), at + done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

// Writes `data` to `path` as a whole or not at all: a temporary file beside it, flushed to the disk, then
// renamed over it, and the folder flushed so that the new name lasts.
bool writeWhole(const QString& path, const QByteArray& data, QString* why)
{
    const QByteArray target = QFile::encodeName(path);
    QByteArray tmp = target + ".XXXXXX";
    const int fd = ::mkstemp(tmp.data());
    if (fd < 0) {
        *why = errnoText();
        return false;
    }
    bool ok = ::fchmod(fd, 0600) == 0 && writeAll(fd, data, 0) && ::fsync(fd) == 0;
    if (!ok)
        *why = errnoText();
    if (::close(fd) != 0 && ok) {
        ok = false;
        *why = errnoText();
    }
    if (ok && ::rename(tmp.constData(), target.constData()) != 0) {
        ok = false;
        *why = errnoText();
    }
    if (!ok) {
        ::unlink(tmp.constData());
        return false;
    }
    syncFolder(QFileInfo(path).absolutePath());
    return true;
}

QJsonObject toJson(const Posting& p)
{
    return {{"card", p.card},
            {"operation", p.operation},
            {"entry", p.entry},
            {"check", p.check},
            {"notice", p.notice},
            {"when", p.when},
            {"xact", QString::number(p.key.xact)},
            {"lsh", QString::number(p.key.lsh)},
            {"mark", QString::number(p.key.mark)},
            {"session", QString::number(p.key.session)},
            {"serverStart", QString::number(p.key.serverStart)},
            {"journalRemade", p.key.journalRemade}};
}

Posting fromJson(const QJsonObject& o)
{
    Posting p;
    p.card = o.value("card").toString();
    p.operation = o.value("operation").toString();
    p.entry = o.value("entry").toString();
    p.check = o.value("check").toString();
    p.notice = o.value("notice").toString();
    p.when = o.value("when").toString();
    p.key.xact = o.value("xact").toString().toLongLong();
    p.key.lsh = o.value("lsh").toString().toLongLong();
    p.key.mark = o.value("mark").toString().toLongLong();
    p.key.session = o.value("session").toString().toLongLong();
    p.key.serverStart = o.value("serverStart").toString().toLongLong();
    p.key.journalRemade = o.value("journalRemade").toBool();
    return p;
}

// The business day an outcome told is remembered for.
QString businessDay()
{
    return rt::today().toString("yyyy-MM-dd");
}

// The content of the file of `database`; an unreadable file is set aside (renamed, nothing lost), and
// what became of it noted.
Content load(State& s, QStringList* notes)
{
    Content c;
    const QString path = fileOf(s.database);
    QFile f(path);
    if (!f.exists())
        return c;
    QJsonParseError error{};
    const QJsonDocument doc = f.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(f.readAll(), &error) : QJsonDocument();
    const QString readError = f.error() == QFile::NoError ? QString() : f.errorString();
    f.close();
    if (!doc.isObject() || doc.object().value("database").toString() != s.database) {
        // A name of its own, so that no file set aside before is replaced.
        const QString stamped = path + ".unreadable-" + QDateTime::currentDateTimeUtc().toString("yyyyMMddHHmmsszzz");
        QString aside = stamped;
        for (int n = 2; QFileInfo::exists(aside); ++n)
            aside = stamped + "-" + QString::number(n);
        if (::rename(QFile::encodeName(path).constData(), QFile::encodeName(aside).constData()) == 0) {
            s.unreadableTold.clear();
            *notes << "待定的记录文件无法读取，已改名为 " + QDir::toNativeSeparators(aside) +
                          "\r\n其中的记录没有核对，请在流水账中核对最近的交易。";
        } else if (s.unreadableTold != path) {
            // Told once: the file stays where it is, unread, until somebody moves it.
            s.unreadableTold = path;
            *notes << "待定的记录文件 " + QDir::toNativeSeparators(path) + " 无法读取" +
                          (readError.isEmpty() ? QString() : "（" + readError + "）") + "，也无法改名（" + errnoText() +
                          "），文件仍在原处。\r\n其中的记录没有核对，请在流水账中核对最近的交易。";
        }
        return c;
    }
    for (const QJsonValue& v : doc.object().value("postings").toArray()) {
        const Posting p = fromJson(v.toObject());
        c.kept.insert(p.card, p);
    }
    const QString day = businessDay();
    for (const QJsonValue& v : doc.object().value("told").toArray()) {
        const QJsonObject o = v.toObject();
        if (o.value("day").toString() != day)
            continue;  // told on an earlier business day: forgotten
        const Posting p = fromJson(o);
        c.told.insert(p.card, p);
    }
    return c;
}

// Applies what could not be written yet over the content read.
void applyUnsaved(State& s)
{
    for (const Change& c : s.unsaved)
        c(s.content);
}

// ---- what is written before a COMMIT ---------------------------------------------------------------

// The program's own file of the posting whose COMMIT is on its way, for the database of `base`. Held
// under an exclusive lock for as long as the program runs, so that another copy knows it is alive.
struct Pending {
    QString base;
    QString path;
    int fd = -1;
};

Pending& pending()
{
    static Pending p;
    return p;
}

constexpr qint64 kBlock = 4096;

// The posting in a pending file's content, or none.
std::optional<std::pair<QString, Posting>> pendingPosting(const QByteArray& data)
{
    const QJsonDocument doc = QJsonDocument::fromJson(data.trimmed());
    if (!doc.isObject() || !doc.object().contains("posting"))
        return std::nullopt;
    return std::pair{doc.object().value("database").toString(), fromJson(doc.object().value("posting").toObject())};
}

bool writeContent(State& s, QString* why);
bool update(State& s, const Change& change, QString* why, QStringList* notes);

// Takes over the postings that copies of the program which ended left written before their COMMIT on
// the database of `s`: kept, and their files removed. Called under the store's lock.
void takeOverPending(State& s)
{
    const QString base = baseOf(s.database);
    const QFileInfo baseInfo(base);
    const QDir dir(baseInfo.absolutePath());
    const QStringList files =
        dir.entryList({baseInfo.fileName() + ".pending-*"}, QDir::Files | QDir::NoDotAndDotDot, QDir::Name);
    QList<int> taken;
    QStringList paths;
    for (const QString& name : files) {
        const QString path = dir.absoluteFilePath(name);
        if (path == pending().path)
            continue;  // this program's own
        const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CLOEXEC);
        if (fd < 0)
            continue;
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            ::close(fd);  // its program is running
            continue;
        }
        QByteArray data(kBlock * 4, '\0');
        const ssize_t n = ::pread(fd, data.data(), size_t(data.size()), 0);
        data.truncate(n > 0 ? n : 0);
        if (const auto p = pendingPosting(data); p && p->first == s.database)
            s.content.kept.insert(p->second.card, p->second);
        taken << fd;
        paths << path;
    }
    if (taken.isEmpty())
        return;
    QString why;
    if (writeContent(s, &why))
        for (const QString& path : std::as_const(paths))
            QFile::remove(path);
    for (const int fd : std::as_const(taken))
        ::close(fd);
}

// This program's pending file for the database of `s`, opened (made and locked) on first use.
int ownPending(State& s, QString* why)
{
    Pending& p = pending();
    const QString base = baseOf(s.database);
    if (p.fd >= 0 && p.base == base)
        return p.fd;
    if (p.fd >= 0) {
        ::close(p.fd);
        QFile::remove(p.path);
        p = Pending{};
    }
    if (!ownerOnlyFolder(folder(), why))
        return -1;
    const QString path = base + ".pending-" + QString::number(::getpid());
    if (QFileInfo::exists(path)) {
        // Left by an ended program of the same number: taken over first.
        QStringList notes;
        if (!update(s, [](Content&) {}, why, &notes))
            return -1;
    }
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        *why = errnoText();
        return -1;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        *why = errnoText();
        ::close(fd);
        return -1;
    }
    // One block, on the disk with its name: each posting then overwrites it in place.
    if (!writeAll(fd, QByteArray(kBlock, ' '), 0) || ::fsync(fd) != 0) {
        *why = errnoText();
        ::close(fd);
        QFile::remove(path);
        return -1;
    }
    syncFolder(folder());
    p.base = base;
    p.path = path;
    p.fd = fd;
    return fd;
}

// ---- changes of the file ---------------------------------------------------------------------------

bool writeContent(State& s, QString* why)
{
    const QString path = fileOf(s.database);
    if (s.content.kept.isEmpty() && s.content.told.isEmpty()) {
        if (QFile::exists(path) && !QFile::remove(path)) {
            *why = "无法删除已核对完的记录文件";
            return false;
        }
        return true;
    }
    QJsonArray postings, told;
    for (const Posting& k : std::as_const(s.content.kept))
        postings.append(toJson(k));
    const QString day = businessDay();
    for (const Posting& k : std::as_const(s.content.told)) {
        QJsonObject o = toJson(k);
        o.insert("day", day);
        told.append(o);
    }
    const QJsonObject doc{{"database", s.database}, {"postings", postings}, {"told", told}};
    return writeWhole(path, QJsonDocument(doc).toJson(), why);
}

// Why the lock file beside `path` could not be taken: another program holding it, or a failed write.
QString lockFailure(const QLockFile& lock, const QString& path)
{
    if (lock.error() == QLockFile::LockFailedError)
        return "本机的另一个程序正在使用该文件";
    // Learn what the file system says to a write in the folder.
    QByteArray probe = QFile::encodeName(QFileInfo(path).absolutePath() + "/.probe-XXXXXX");
    const int fd = ::mkstemp(probe.data());
    if (fd < 0)
        return errnoText();
    const bool ok = writeAll(fd, QByteArray(512, ' '), 0) && ::fsync(fd) == 0;
    const int e = errno;
    ::close(fd);
    ::unlink(probe.constData());
    return ok ? QStringLiteral("无法建立锁文件 ") + QDir::toNativeSeparators(path + ".lock") : errnoText(e);
}

State& loadedState(const rt::Transaction& t)
{
    State& s = state();
    const QString database = identity(t);
    if (s.database != database) {
        s = State{};
        s.database = database;
    }
    return s;
}

// Changes the file of the database of `s` by `change`, under its lock: read again, changed, written. A
// change that could not be written holds in memory and is made again with the next one that can be.
bool update(State& s, const Change& change, QString* why, QStringList* notes)
{
    const QString path = fileOf(s.database);
    auto failed = [&](const QString& reason) {
        change(s.content);
        s.unsaved.push_back(change);
        *why = reason;
        return false;
    };
    QString reason;
    if (!ownerOnlyFolder(folder(), &reason))
        return failed(reason);
    QLockFile lock(path + ".lock");
    if (!lock.tryLock(10000))
        return failed(lockFailure(lock, path));
    s.content = load(s, notes);
    applyUnsaved(s);
    takeOverPending(s);
    change(s.content);
    if (!writeContent(s, &reason)) {
        s.unsaved.push_back(change);
        *why = reason;
        return false;
    }
    s.unsaved.clear();
    return true;
}

FateWait g_fateWait = nullptr;

Intent* g_intent = nullptr;

}  // namespace

Content read(const rt::Transaction& t, QStringList* notes)
{
    State& s = loadedState(t);
    s.content = load(s, notes);
    applyUnsaved(s);
    // Postings left before their COMMIT by copies of the program that ended are taken over.
    const QFileInfo baseInfo(baseOf(s.database));
    const QStringList left = QDir(baseInfo.absolutePath())
                                 .entryList({baseInfo.fileName() + ".pending-*"}, QDir::Files);
    if (left.size() > (pending().base == baseOf(s.database) ? 1 : 0)) {
        QString why;
        if (!update(s, [](Content&) {}, &why, notes))
            *notes << "待定的记录未能保存到本机文件 " + QDir::toNativeSeparators(fileOf(s.database)) + "\r\n原因：" + why;
    }
    return s.content;
}

namespace {
bool put(const rt::Transaction& t, QHash<QString, Posting> Content::*which, const QString& card, const Posting* p,
         QString* why, QStringList* notes)
{
    return update(
        loadedState(t),
        [&](Content& c) {
            if (p)
                (c.*which).insert(card, *p);
            else
                (c.*which).remove(card);
        },
        why, notes);
}
}  // namespace

bool put_kept(const rt::Transaction& t, const QString& card, const Posting* p, QString* why, QStringList* notes)
{
    return put(t, &Content::kept, card, p, why, notes);
}

bool put_told(const rt::Transaction& t, const QString& card, const Posting* p, QString* why, QStringList* notes)
{
    return put(t, &Content::told, card, p, why, notes);
}

QString file_of(const rt::Transaction& t)
{
    return fileOf(identity(t));
}

QString folder_problem()
{
    const QString dir = folder();
    // The nearest folder that exists is where the store's folder is made.
    QString at = dir;
    while (!QFileInfo::exists(at) && QFileInfo(at).absolutePath() != at)
        at = QFileInfo(at).absolutePath();
    struct stat st{};
    if (::stat(QFile::encodeName(at).constData(), &st) != 0)
        return QDir::toNativeSeparators(at) + "：" + errnoText();
    if (!S_ISDIR(st.st_mode))
        return QDir::toNativeSeparators(at) + " 不是文件夹";
    if (st.st_uid != ::getuid() && at.startsWith(QFileInfo(folder()).absolutePath()))
        return "文件夹 " + QDir::toNativeSeparators(at) + " 属于另一个用户";
    if (::access(QFile::encodeName(at).constData(), W_OK | X_OK) != 0)
        return "文件夹 " + QDir::toNativeSeparators(at) + " 不能写入（" + errnoText() + "）";
    return {};
}

Intent::Intent(rt::Transaction& t, Posting p) : m_t(t), m_p(std::move(p)), m_outer(g_intent)
{
    if (m_p.when.isEmpty())
        m_p.when = rt::now().toString("yyyy-MM-dd hh:mm:ss");
    g_intent = this;
}

Intent::~Intent()
{
    if (m_written)
        after_commit(true);
    g_intent = m_outer;
}

Intent* Intent::on(const rt::Transaction& t)
{
    return g_intent && &g_intent->m_t == &t ? g_intent : nullptr;
}

bool Intent::before_commit(const PostingKey& key, QString* why)
{
    m_p.key = key;
    if (m_t.engine() != rt::Transaction::Engine::PostgreSQL)
        return true;
    State& s = loadedState(m_t);
    const int fd = ownPending(s, why);
    if (fd < 0)
        return false;
    QByteArray data = QJsonDocument(QJsonObject{{"database", s.database}, {"posting", toJson(m_p)}})
                          .toJson(QJsonDocument::Compact);
    const qint64 size = qMax<qint64>(kBlock, (data.size() + kBlock) / kBlock * kBlock);
    data.append(QByteArray(size - data.size(), ' '));
    if (!writeAll(fd, data, 0)) {
        *why = errnoText();
        return false;
    }
    m_written = true;
    return true;
}

void Intent::answer_lost()
{
    // On the disk before the wait: a power cut during it keeps the posting too. A failed flush shows when
    // the posting is kept in the store afterwards, which is flushed and told on failure.
    if (m_written && pending().fd >= 0)
        ::fdatasync(pending().fd);
}

void Intent::after_commit(bool known)
{
    if (!m_written)
        return;
    if (!known) {
        // Kept in the store; while that cannot be written the pending file keeps it for the next start.
        QString why;
        QStringList notes;
        if (!put_kept(m_t, m_p.card, &m_p, &why, &notes))
            return;
    }
    // Cleared in place; no flush needed: a clearing lost with the power makes the next start ask again.
    m_written = false;
    if (pending().fd >= 0)
        writeAll(pending().fd, QByteArray(kBlock, ' '), 0);
}

void set_fate_wait(FateWait wait)
{
    g_fateWait = wait;
}

FateWait fate_wait()
{
    return g_fateWait;
}

void forget_all()
{
    State& s = state();
    if (!s.database.isEmpty()) {
        QFile::remove(fileOf(s.database));
        const QFileInfo baseInfo(baseOf(s.database));
        QDir dir(baseInfo.absolutePath());
        for (const QString& f : dir.entryList({baseInfo.fileName() + ".pending-*"}, QDir::Files))
            dir.remove(f);
    }
    forget_memory();
}

void forget_memory()
{
    state() = State{};
    Pending& p = pending();
    if (p.fd >= 0)
        ::close(p.fd);
    p = Pending{};
}

}  // namespace kestova::kept
