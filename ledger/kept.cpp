#include "ledger/kept.h"

#include "runtime/clock.h"
#include "runtime/serverwait.h"

#include <algorithm>
#include <QCryptographicHash>
#include <QDateTime>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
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

#include <optional>
#include <vector>

namespace kestova::kept {

namespace {

// What is kept for one database: read from its file whenever it is looked at, since another copy of the
// program on this workstation may have changed it; every change is made to the file as it is then.
struct State {
    QString database;                // the identity of the database (identity()); empty: none loaded yet
    Content content;
    QList<Change> unsaved;           // changes not yet written to the file (its write failed), in order
    bool failureTold = false;        // a failed write was reported, none succeeded since
    QString unreadableTold;          // an unreadable file that could not be set aside, told once
    QString named;                   // the database as the settings name it, when that is not `database`:
                                     // a store kept under that name is taken over
};

State& state()
{
    static State s;
    return s;
}

// The database as the connection settings name it: the file of SQLite, the server and database name.
QString namedIdentity(const rt::Transaction& t)
{
    if (t.serverName.trimmed().isEmpty()) {
        const QString file = QDir(t.baseDir).absoluteFilePath(t.database);
        const QString canonical = QFileInfo(file).canonicalFilePath();
        return "sqlite:" + (canonical.isEmpty() ? QDir::cleanPath(file) : canonical);
    }
    return "postgresql:" + t.serverName.trimmed().toLower() + "/" + t.database.trimmed();
}

// The identities learned from the servers, by the name a database was reached by.
QHash<QString, QString>& learnedIdentities()
{
    static QHash<QString, QString> learned;
    return learned;
}

// The database of a server as the server itself knows it: its system identifier and the database's own
// number, whatever name the server is reached by. Read once for each name; the name itself where the
// server does not let the program read its identifier. Empty while the server cannot be asked.
QString serverIdentity(const rt::Transaction& t, const QString& named)
{
    const auto known = learnedIdentities().constFind(named);
    if (known != learnedIdentities().constEnd())
        return *known;
    auto& asked = const_cast<rt::Transaction&>(t);
    if (!asked.isConnected() || rt::inWaitEvents())
        return {};
    // Reads only, none of them can fail but with the link; a unit of work they begin is rolled back at once.
    const bool inWork = asked.inWork();
    QVariantList row;
    QString identity;
    if (asked.selectInto("select has_function_privilege( 'pg_catalog.pg_control_system()', 'execute' ), "
                         "( select oid::text from pg_catalog.pg_database where datname = current_database() )",
                         {}, row) == 0 &&
        row.size() == 2) {
        if (!row[0].toBool()) {
            identity = named;
        } else {
            const QString system =
                asked.selectValue("select system_identifier::text from pg_catalog.pg_control_system()").toString();
            if (!system.isEmpty() && !row[1].toString().isEmpty())
                identity = "postgresql-server:" + system + "/" + row[1].toString();
        }
    }
    if (!inWork && asked.inWork())
        asked.rollback();
    if (!identity.isEmpty())
        learnedIdentities().insert(named, identity);
    return identity;
}

// The database `t` works on: for a server, the server's own identity of it (serverIdentity()), else, until
// the server can be asked, its name as the settings give it.
QString identity(const rt::Transaction& t)
{
    const QString named = namedIdentity(t);
    if (t.serverName.trimmed().isEmpty())
        return named;
    const QString learned = serverIdentity(t, named);
    return learned.isEmpty() ? named : learned;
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

QString notSavedText(const QString& database, const QString& why)
{
    return "待定的记录未能保存到本机文件 " + QDir::toNativeSeparators(fileOf(database)) + "\r\n原因：" + why +
           "\r\n程序将在下次操作时再次保存；关闭程序前请核对流水账。";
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

const char* const kSteps[] = {"kept", "found", "told", "asked"};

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

QByteArray serialized(const Content& c, const QString& database)
{
    QJsonArray entries;
    for (const Entry& e : c.entries)
        entries.append(toJson(e));
    return QJsonDocument(QJsonObject{{"database", database}, {"entries", entries}}).toJson();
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

// ---- the pending file ------------------------------------------------------------------------------

// The program's own file of the postings not yet in the store, for the database of `base`: the one whose
// COMMIT is on its way, and those kept while the store could not be written. Held under an exclusive
// lock for as long as the program runs, so that another copy knows it is alive.
//
// It holds two records, each in blocks of its own, written by turns: a record is a line "kept-pending
// <number> <end> <length> <checksum>" and `length` bytes of content, the number counting up, `end` the
// size of the file as it is written. The last record written whole is what the file holds, so that a
// write torn by a crash or a power cut leaves the one before it readable.
struct Pending {
    QString base;
    QString path;
    int fd = -1;
    bool holds = false;               // what was last written to it holds postings
    std::optional<Posting> inFlight;  // the posting whose COMMIT's answer is not handled yet
    qint64 number = 0;                // the number of the last record written
    int next = 0;                     // the record written next
    qint64 at[2] = {0, 0};            // where each record is written, and the room it has
    qint64 room[2] = {0, 0};
    qint64 end = 0;                   // the blocks of the file
};

Pending& pending()
{
    static Pending p;
    return p;
}

constexpr qint64 kBlock = 4096;
const QByteArray kRecord = "kept-pending ";

StepHook g_stepHook = nullptr;

QByteArray record(qint64 number, qint64 end, const QByteArray& content)
{
    return kRecord + QByteArray::number(number) + ' ' + QByteArray::number(end) + ' ' +
           QByteArray::number(content.size()) + ' ' + QByteArray::number(qChecksum(content)) + '\n' + content;
}

// What a pending file holds: the content of its last record written whole, or, for a file written as one
// piece of content, that content. Nullopt when nothing in it can be read.
std::optional<QByteArray> pendingData(const QByteArray& data)
{
    std::optional<QByteArray> last;
    qint64 lastNumber = -1, lastEnd = 0;
    for (qsizetype at = 0; at < data.size(); at += kBlock) {
        if (!QByteArrayView(data).sliced(at).startsWith(kRecord))
            continue;
        const qsizetype lineEnd = data.indexOf('\n', at);
        if (lineEnd < 0)
            continue;
        const QList<QByteArray> words = data.mid(at, lineEnd - at).split(' ');
        bool ok = words.size() == 5;
        const qint64 number = ok ? words[1].toLongLong(&ok) : 0;
        const qint64 end = ok ? words[2].toLongLong(&ok) : 0;
        const qint64 length = ok ? words[3].toLongLong(&ok) : 0;
        const uint checksum = ok ? words[4].toUInt(&ok) : 0;
        if (!ok || length < 0 || lineEnd + 1 + length > data.size() || number <= lastNumber)
            continue;
        const QByteArray content = data.mid(lineEnd + 1, length);
        if (qChecksum(content) != checksum)
            continue;
        last = content;
        lastNumber = number;
        lastEnd = end;
    }
    // A file shorter than its records say was cut: what it held last may be lost with its end.
    if (last)
        return data.size() < lastEnd ? std::nullopt : last;
    // One piece of content padded with spaces; only spaces: nothing held.
    const QByteArray whole = data.trimmed();
    if (!data.isEmpty() && (whole.isEmpty() || QJsonDocument::fromJson(whole).isObject()))
        return whole;
    return std::nullopt;
}

// The pending files of other copies of the program on the database of `s` (and under its name,
// State::named), in name order.
QStringList othersPendingFiles(const State& s)
{
    QStringList bases{baseOf(s.database)};
    if (!s.named.isEmpty())
        bases << baseOf(s.named);
    QStringList paths;
    for (const QString& base : std::as_const(bases)) {
        const QFileInfo baseInfo(base);
        const QDir dir(baseInfo.absolutePath());
        for (const QString& name :
             dir.entryList({baseInfo.fileName() + ".pending-*"}, QDir::Files | QDir::NoDotAndDotDot, QDir::Name)) {
            const QString path = dir.absoluteFilePath(name);
            if (path != pending().path)  // this program's own
                paths << path;
        }
    }
    return paths;
}

// Takes over the postings that copies of the program which ended left in their pending files on the
// database of `s` (or under its name, State::named): each file locked first (its program has ended), its
// postings put into the content, and the files returned for removal once the content is written. A file
// that cannot be read is set aside and noted. Called under the store's lock.
QList<std::pair<int, QString>> takeOverPending(State& s, QStringList* notes)
{
    QList<std::pair<int, QString>> taken;
    for (const QString& path : othersPendingFiles(s)) {
        const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CLOEXEC);
        if (fd < 0)
            continue;
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            ::close(fd);  // its program is running
            continue;
        }
        QByteArray data;
        char buffer[kBlock];
        int readError = 0;
        for (off_t at = 0;;) {
            const ssize_t n = ::pread(fd, buffer, sizeof buffer, at);
            if (n < 0)
                readError = errno;
            if (n <= 0)
                break;
            data.append(buffer, n);
            at += n;
        }
        const std::optional<QByteArray> content = readError ? std::nullopt : pendingData(data);
        const QJsonObject doc = content ? QJsonDocument::fromJson(*content).object() : QJsonObject();
        const QString database = doc.value("database").toString();
        if (!content || (!content->isEmpty() && database != s.database && database != s.named)) {
            setAside(s, path, readError ? errnoText(readError) : QString(), notes);
            ::close(fd);
            continue;
        }
        for (const Entry& e : entriesOf(doc))
            if (!s.content.entries.contains(id_of(e.posting)))
                s.content.entries.insert(id_of(e.posting), e);
        taken << std::pair{fd, path};
    }
    return taken;
}

// Removes the pending files taken over, each while its lock is held and only when the name still names
// the file locked.
void removeTaken(const QList<std::pair<int, QString>>& taken, bool remove)
{
    for (const auto& [fd, path] : taken) {
        struct stat held{}, named{};
        if (remove && ::fstat(fd, &held) == 0 && ::stat(QFile::encodeName(path).constData(), &named) == 0 &&
            held.st_dev == named.st_dev && held.st_ino == named.st_ino)
            ::unlink(QFile::encodeName(path).constData());
        ::close(fd);
    }
}

// The content of this program's pending file: the entries not yet written to the store, and the posting
// whose COMMIT is on its way.
QByteArray pendingContent(const State& s)
{
    Content unsaved;
    for (const Change& c : s.unsaved)
        apply(unsaved, c);
    QJsonArray entries;
    for (const Entry& e : std::as_const(unsaved.entries))
        entries.append(toJson(e));
    if (pending().inFlight)
        entries.append(toJson(Entry{*pending().inFlight, Step::Kept, false, 0}));
    if (entries.isEmpty())
        return {};
    return QJsonDocument(QJsonObject{{"database", s.database}, {"entries", entries}}).toJson(QJsonDocument::Compact);
}

// Writes `content` as the pending file's next record, over the older of its two; a record that does not
// fit the room there gets blocks of its own at the file's end.
bool writeRecord(const QByteArray& content, QString* why)
{
    Pending& p = pending();
    const int slot = p.next;
    // The line before the content takes fewer than 100 bytes.
    const bool moves = content.size() + 100 > p.room[slot];
    const qint64 at = moves ? p.end : p.at[slot];
    const qint64 room = moves ? (content.size() + 100 + kBlock - 1) / kBlock * kBlock : p.room[slot];
    const qint64 end = qMax(p.end, at + room);
    QByteArray data = record(p.number + 1, end, content);
    if (moves)
        data.append(QByteArray(room - data.size(), ' '));  // the file reaches the end its record states
    if (!writeAll(p.fd, data, off_t(at))) {
        *why = errnoText();
        return false;
    }
    p.at[slot] = at;
    p.room[slot] = room;
    p.end = end;
    ++p.number;
    p.next = 1 - slot;
    return true;
}

// Writes the pending file's content anew.
bool writePending(const State& s, QString* why)
{
    Pending& p = pending();
    if (p.fd < 0)
        return true;
    const QByteArray data = pendingContent(s);
    reached("write pending");
    if (!writeRecord(data, why))
        return false;
    p.holds = !data.isEmpty();
    reached("wrote pending");
    return true;
}

// This program's pending file for the database of `s`, made on first use: under a temporary name, locked
// and given its first record on the disk, then renamed to a name of its own, so that no other copy sees
// it unlocked.
int ownPending(State& s, QString* why)
{
    Pending& p = pending();
    const QString base = baseOf(s.database);
    if (p.fd >= 0 && p.base == base)
        return p.fd;
    if (p.fd >= 0) {
        // The file of another database: left to be taken over where it holds postings not yet in its store.
        if (!p.holds)
            ::unlink(QFile::encodeName(p.path).constData());
        ::close(p.fd);
        p = Pending{};
    }
    if (!ownerOnlyFolder(folder(), why))
        return -1;
    QByteArray tmp = QFile::encodeName(folder() + "/.making-XXXXXX");
    const int fd = ::mkostemp(tmp.data(), O_CLOEXEC);
    if (fd < 0) {
        *why = errnoText();
        return -1;
    }
    reached("made pending");
    const QString path = base + ".pending-" + QString::number(::getpid()) + "-" +
                         QFileInfo(QFile::decodeName(tmp)).fileName().section('-', 1);
    const QByteArray target = QFile::encodeName(path);
    p.fd = fd;
    p.room[0] = p.room[1] = kBlock;
    p.at[1] = kBlock;
    p.end = 2 * kBlock;
    // Both records' blocks are given to the file now, so that a later record needs no new room on the disk.
    bool ok = ::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fchmod(fd, 0600) == 0 &&
              writeAll(fd, QByteArray(2 * kBlock, ' '), 0) && writeRecord({}, why) && ::fsync(fd) == 0;
    if (ok && ::rename(tmp.constData(), target.constData()) != 0)
        ok = false;
    if (!ok) {
        *why = errnoText();
        ::unlink(tmp.constData());
        ::close(fd);
        p = Pending{};
        return -1;
    }
    syncFolder(folder());
    p.base = base;
    p.path = path;
    return fd;
}

// ---- changes of the file ---------------------------------------------------------------------------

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
    return writeWhole(path, serialized(s.content, s.database), why);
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
        // The changes still unwritten for the database before stay in its pending file.
        s = State{};
        s.database = database;
        const QString named = namedIdentity(t);
        if (named != database)
            s.named = named;
    }
    return s;
}

// Whether the file at `path` is held locked by a running program.
bool held(const QString& path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool locked = ::flock(fd, LOCK_EX | LOCK_NB) != 0;
    ::close(fd);
    return locked;
}

// Whether the store of `s` has something to take over: a pending file that no running program holds, or
// a store kept under the database's name.
bool takeOverDue(const State& s)
{
    if (!s.named.isEmpty() && QFile::exists(fileOf(s.named)))
        return true;
    const QStringList others = othersPendingFiles(s);
    return std::any_of(others.begin(), others.end(), [](const QString& path) { return !held(path); });
}

// Removes what programs ended between their steps left in the store's folder: temporary files of a
// store's write, probes of the folder and pending files not yet named, once no running program holds
// them and they are a minute old (a program makes and renames or removes each within moments).
bool g_swept = false;  // this program has removed them

void sweepLeftovers()
{
    if (g_swept)
        return;
    g_swept = true;
    const QDir dir(folder());
    const QDateTime aMinuteAgo = QDateTime::currentDateTimeUtc().addSecs(-60);
    for (const QFileInfo& f : dir.entryInfoList({".making-*", ".probe-*", "*.json.??????"}, QDir::Files | QDir::Hidden)) {
        if (f.lastModified().toUTC() > aMinuteAgo || held(f.absoluteFilePath()))
            continue;
        ::unlink(QFile::encodeName(f.absoluteFilePath()).constData());
    }
}

// How long the store's lock is waited for in one action of the clerk, and how long without a wait for it
// makes a new action.
qint64 g_lockWaitMs = 10000;
constexpr qint64 kActionGapMs = 2000;
QElapsedTimer g_lastLockWait;  // since the last wait for the lock ended
qint64 g_lockWaitLeft = 0;     // what the action of that wait has left of its bound

// Takes the store's lock, waiting while another program holds it: the writes of one action of the
// clerk wait at most g_lockWaitMs together, the program's windows repainting meanwhile.
bool takeLock(QLockFile& lock)
{
    QElapsedTimer& lastWait = g_lastLockWait;
    qint64& left = g_lockWaitLeft;
    if (lock.tryLock(0))
        return true;
    if (!lastWait.isValid() || lastWait.elapsed() > kActionGapMs)
        left = g_lockWaitMs;
    if (left > 0 && lock.error() == QLockFile::LockFailedError)
        reached("wait for lock");
    const bool pump = QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread();
    QElapsedTimer waited;
    waited.start();
    bool taken = false;
    while (lock.error() == QLockFile::LockFailedError && waited.elapsed() < left) {
        const int slice = int(qMin<qint64>(50, left - waited.elapsed()));
        if (pump)
            rt::runWaitEvents(slice);
        else
            QThread::msleep(slice);
        if ((taken = lock.tryLock(0)))
            break;
    }
    left = qMax<qint64>(0, left - waited.elapsed());
    lastWait.start();
    return taken;
}

// Changes the file of the database of `s` by `changes`, under its lock: read again, changed, written
// when that changed anything. Changes that could not be written hold in memory and are written with the
// next write that can be made. A change of nothing (a take-over) that cannot be made is no failure to
// tell: it is made at a later chance.
bool update(State& s, const QList<Change>& changes, QString* why, QStringList* notes)
{
    const QString path = fileOf(s.database);
    auto failed = [&](const QString& reason) {
        if (changes.isEmpty() && s.unsaved.isEmpty())
            return false;
        for (const Change& c : changes) {
            apply(s.content, c);
            s.unsaved << c;
        }
        if (!s.failureTold)
            *why = reason;
        s.failureTold = true;
        return false;
    };
    QString reason;
    if (!ownerOnlyFolder(folder(), &reason))
        return failed(reason);
    QLockFile lock(path + ".lock");
    if (!takeLock(lock))
        return failed(lockFailure(lock, path));
    sweepLeftovers();
    s.content = load(s, notes);
    const QByteArray before = serialized(s.content, s.database);
    // A store kept under the database's name is taken over, its entries kept where this one has none.
    const QString namedFile = s.named.isEmpty() ? QString() : fileOf(s.named);
    const bool namedThere = !namedFile.isEmpty() && QFile::exists(namedFile);
    if (namedThere) {
        const Content named = loadFile(s, namedFile, s.named, notes);
        for (auto it = named.entries.begin(); it != named.entries.end(); ++it)
            if (!s.content.entries.contains(it.key()))
                s.content.entries.insert(it.key(), *it);
    }
    for (const Change& c : std::as_const(s.unsaved))
        apply(s.content, c);
    const auto taken = takeOverPending(s, notes);
    for (const Change& c : changes)
        apply(s.content, c);
    forgetOld(s.content);
    const bool same = serialized(s.content, s.database) == before;
    if (!same) {
        reached("write store");
        if (!writeContent(s, &reason)) {
            removeTaken(taken, false);
            s.unsaved << changes;
            if (!s.failureTold)
                *why = reason;
            s.failureTold = true;
            return false;
        }
        reached("wrote store");
    }
    removeTaken(taken, true);
    if (namedThere && QFile::exists(namedFile))
        QFile::remove(namedFile);
    if (same)
        return true;
    const bool hadUnsaved = !s.unsaved.isEmpty();
    s.unsaved.clear();
    s.failureTold = false;
    // The store holds what the pending file kept for it.
    if (hadUnsaved) {
        QString ignored;
        writePending(s, &ignored);
    }
    return true;
}

FateWait g_fateWait = nullptr;

Intent* g_intent = nullptr;

}  // namespace

QString id_of(const Posting& p)
{
    if (p.key.mark != 0)
        return "mark " + QString::number(p.key.mark);
    if (p.key.valid())
        return "xact " + QString::number(p.key.xact) + " " + QString::number(p.key.serverStart);
    return "entry " + p.card + "|" + p.operation + "|" + p.entry;
}

Content read(const rt::Transaction& t, QStringList* notes)
{
    State& s = loadedState(t);
    s.content = load(s, notes);
    for (const Change& c : std::as_const(s.unsaved))
        apply(s.content, c);
    forgetOld(s.content);
    // What could not be written is written at this chance; postings left before their COMMIT by copies
    // of the program that ended are taken over.
    if (!s.unsaved.isEmpty() || takeOverDue(s)) {
        QString why;
        if (!update(s, {}, &why, notes) && !why.isEmpty())
            *notes << notSavedText(s.database, why);
    }
    return s.content;
}

bool change(const rt::Transaction& t, const QList<Change>& changes, QString* why, QStringList* notes)
{
    return update(loadedState(t), changes, why, notes);
}

QString file_of(const rt::Transaction& t)
{
    return fileOf(identity(t));
}

QString not_saved_text(const rt::Transaction& t, const QString& why)
{
    return notSavedText(identity(t), why);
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
    if (m_inFlight)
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
    // What the store could not take yet goes to it first, where it can now.
    if (!s.unsaved.isEmpty()) {
        QString ignored;
        QStringList notes;
        update(s, {}, &ignored, &notes);
    }
    if (ownPending(s, why) < 0)
        return false;
    pending().inFlight = m_p;
    if (!writePending(s, why)) {
        pending().inFlight.reset();
        return false;
    }
    m_inFlight = true;
    return true;
}

void Intent::answer_lost()
{
    // On the disk before the wait: a power cut during it keeps the posting too. A failed flush shows when
    // the posting is kept in the store afterwards, which is flushed and told on failure.
    if (m_inFlight && pending().fd >= 0)
        ::fdatasync(pending().fd);
}

void Intent::after_commit(bool known)
{
    if (!m_inFlight)
        return;
    m_inFlight = false;
    pending().inFlight.reset();
    State& s = loadedState(m_t);
    if (!known) {
        // Kept in the store. While that cannot be written, the change is held in memory, and the pending
        // file keeps the posting as it is: it is rewritten once the store holds it.
        // The window keeping it afterwards tells the failure.
        QString why;
        QStringList notes;
        const bool failureTold = s.failureTold;
        if (!update(s, {{id_of(m_p), Entry{m_p, Step::Kept, false, 0}}}, &why, &notes)) {
            s.failureTold = failureTold;
            return;
        }
    }
    // Cleared in place; no flush needed: a clearing lost with the power makes the next start ask again.
    QString ignored;
    writePending(s, &ignored);
}

void set_fate_wait(FateWait wait)
{
    g_fateWait = wait;
}

FateWait fate_wait()
{
    return g_fateWait;
}

void set_step_hook(StepHook hook)
{
    g_stepHook = hook;
}

void reached(const QString& step)
{
    if (g_stepHook)
        g_stepHook(step);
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

void set_lock_wait(qint64 ms)
{
    g_lockWaitMs = ms;
    g_lastLockWait.invalidate();
}

void forget_memory()
{
    state() = State{};
    learnedIdentities().clear();
    g_swept = false;
    Pending& p = pending();
    if (p.fd >= 0)
        ::close(p.fd);
    p = Pending{};
}

}  // namespace kestova::kept
