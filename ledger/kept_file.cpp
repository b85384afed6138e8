// The store's file: its folder, its name, its content and how it is written.
#include "ledger/kept_internal.h"

#include "runtime/clock.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QStandardPaths>

#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace kestova::kept {
namespace detail {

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

QString notSavedText(const QString& database, const QString& why)
{
    return "待定的记录未能保存到本机文件 " + QDir::toNativeSeparators(fileOf(database)) + "\r\n原因：" + why +
           "\r\n程序将在下次操作时再次保存；关闭程序前请核对流水账。";
}

QString errnoText(int e)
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

namespace {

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

const char* const kSteps[] = {"kept", "found", "told", "asked"};

}  // namespace

QJsonObject toJson(const Entry& e)
{
    QJsonObject o = toJson(e.posting);
    o.insert("step", kSteps[int(e.step)]);
    if (e.step != Step::Kept)
        o.insert("posted", e.posted);
    if (e.step == Step::Told || e.step == Step::Asked)
        o.insert("toldAt", QString::number(e.toldAt));
    return o;
}

namespace {

Entry entryFromJson(const QJsonObject& o)
{
    Entry e;
    e.posting = fromJson(o);
    const QString step = o.value("step").toString();
    for (int i = 0; i < 4; ++i)
        if (step == kSteps[i])
            e.step = Step(i);
    e.posted = o.value("posted").toBool();
    e.toldAt = o.value("toldAt").toString().toLongLong();
    return e;
}

// A told outcome is remembered this long from when it was told.
constexpr qint64 kToldForMs = 24LL * 3600 * 1000;

qint64 nowMs()
{
    return rt::now().toMSecsSinceEpoch();
}

bool stillRemembered(const Entry& e)
{
    return (e.step != Step::Told && e.step != Step::Asked) || nowMs() - e.toldAt <= kToldForMs;
}

}  // namespace

// The entries of a file's content. A file written before entries had steps holds "postings" (in doubt,
// one a card) and "told" (with the day they were told): read as kept, and as told at the end of that
// day, so that each is remembered at least 24 hours.
QList<Entry> entriesOf(const QJsonObject& doc)
{
    QList<Entry> list;
    for (const QJsonValue& v : doc.value("entries").toArray())
        list << entryFromJson(v.toObject());
    for (const QJsonValue& v : doc.value("postings").toArray())
        list << Entry{fromJson(v.toObject()), Step::Kept, false, 0};
    for (const QJsonValue& v : doc.value("told").toArray()) {
        const QJsonObject o = v.toObject();
        const QDate day = QDate::fromString(o.value("day").toString(), "yyyy-MM-dd");
        if (!day.isValid())
            continue;
        list << Entry{fromJson(o), Step::Told, true, QDateTime(day, QTime(23, 59, 59)).toMSecsSinceEpoch()};
    }
    // A pending file holds "posting", the one whose COMMIT was on its way.
    if (doc.contains("posting"))
        list << Entry{fromJson(doc.value("posting").toObject()), Step::Kept, false, 0};
    return list;
}

QJsonObject headOf(const State& s)
{
    QJsonObject doc{{"database", s.database}};
    const Recorded& r = s.recorded;
    for (const auto& [key, value] : {std::pair{"ident", &r.ident}, {"server", &r.server}, {"name", &r.name}})
        if (!value->isEmpty())
            doc.insert(key, *value);
    return doc;
}

Recorded recordedIn(const QJsonObject& doc)
{
    return {doc.value("ident").toString(), doc.value("server").toString(), doc.value("name").toString()};
}

// The store's identity, what it records of its database (where that was read) and the entries. A file
// without the row's identity reads as it is: a copy of the database then finds it by the store's identity
// alone (copiedFrom()).
QByteArray serialized(const Content& c, const State& s)
{
    QJsonArray entries;
    for (const Entry& e : c.entries)
        entries.append(toJson(e));
    QJsonObject doc = headOf(s);
    doc.insert("entries", entries);
    return QJsonDocument(doc).toJson();
}

// Sets the unreadable file `path` aside under a name of its own (nothing lost) and notes what became of
// it; a file that cannot be renamed stays where it is, noted once.
void setAside(State& s, const QString& path, const QString& readError, QStringList* notes)
{
    // A name of its own, so that no file set aside before is replaced, and no pending file's.
    QString stem = path;
    stem.replace(".pending-", ".aside-pending-");
    const QString stamped = stem + ".unreadable-" + QDateTime::currentDateTimeUtc().toString("yyyyMMddHHmmsszzz");
    QString aside = stamped;
    for (int n = 2; QFileInfo::exists(aside); ++n)
        aside = stamped + "-" + QString::number(n);
    if (::rename(QFile::encodeName(path).constData(), QFile::encodeName(aside).constData()) == 0) {
        if (s.unreadableTold == path)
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
}

// The content of the store's file `path` of the database `database`; an unreadable file is set aside.
Content loadFile(State& s, const QString& path, const QString& database, QStringList* notes)
{
    Content c;
    QFile f(path);
    if (!f.exists())
        return c;
    QJsonParseError error{};
    const QJsonDocument doc = f.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(f.readAll(), &error) : QJsonDocument();
    const QString readError = f.error() == QFile::NoError ? QString() : f.errorString();
    f.close();
    if (!doc.isObject() || doc.object().value("database").toString() != database) {
        setAside(s, path, readError, notes);
        return c;
    }
    for (const Entry& e : entriesOf(doc.object()))
        c.entries.insert(id_of(e.posting), e);
    return c;
}

// The content of the store of `s`.
Content load(State& s, QStringList* notes)
{
    return loadFile(s, fileOf(s.database), s.database, notes);
}

void apply(Content& c, const Change& change)
{
    if (change.entry)
        c.entries.insert(change.id, *change.entry);
    else
        c.entries.remove(change.id);
}

// Told outcomes older than they are remembered for are dropped.
void forgetOld(Content& c)
{
    for (auto it = c.entries.begin(); it != c.entries.end();)
        it = stillRemembered(*it) ? std::next(it) : c.entries.erase(it);
}

bool writeContent(State& s, QString* why)
{
    const QString path = fileOf(s.database);
    if (s.content.entries.isEmpty()) {
        if (QFile::exists(path) && !QFile::remove(path)) {
            *why = "无法删除已核对完的记录文件";
            return false;
        }
        return true;
    }
    return writeWhole(path, serialized(s.content, s), why);
}
}  // namespace detail

using namespace detail;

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
}  // namespace kestova::kept
