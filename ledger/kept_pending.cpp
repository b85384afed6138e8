// Each program's pending file of the postings not yet in the store, and the records it holds.
#include "ledger/kept_internal.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>

#include <algorithm>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kestova::kept::detail {

Pending& pending()
{
    static Pending p;
    return p;
}

namespace {

constexpr qint64 kBlock = 4096;
// A record's line: "kept-pending/3 <number> <end> <other> <length> <checksum>", `other` where the other
// record's place was as it was written, the checksum over the line's words before it and the content, so
// that a changed number, end, place or length shows as well as changed content.
const QByteArray kRecord = "kept-pending/3 ";
// A record whose line is "kept-pending/2 <number> <end> <length> <checksum>", summed as above, and one whose
// line is "kept-pending <number> <end> <length> <checksum>", the checksum over the content alone (CRC-16),
// as copies of the program on a counter may have left them: read as they hold.
const QByteArray kUnplacedRecord = "kept-pending/2 ";
const QByteArray kContentSummedRecord = "kept-pending ";

QByteArray checksumOf(const QByteArray& head, const QByteArray& content)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(head);
    hash.addData(content);
    return hash.result().toHex().left(16);
}

QByteArray record(qint64 number, qint64 end, qint64 other, const QByteArray& content)
{
    const QByteArray head = kRecord + QByteArray::number(number) + ' ' + QByteArray::number(end) + ' ' +
                            QByteArray::number(other) + ' ' + QByteArray::number(content.size());
    return head + ' ' + checksumOf(head, content) + '\n' + content;
}

struct Record {
    qint64 number = 0;
    qint64 end = 0;
    std::optional<qint64> other;  // where the other record was, for a record that states it
    QByteArray content;
    qsizetype size = 0;  // its line and content
};

// The record that begins at `at` of `data`, when it is whole and checks.
std::optional<Record> recordAt(const QByteArray& data, qsizetype at)
{
    const QByteArrayView rest = QByteArrayView(data).sliced(at);
    const bool placed = rest.startsWith(kRecord);
    const bool wholeSummed = placed || rest.startsWith(kUnplacedRecord);
    if (!wholeSummed && !rest.startsWith(kContentSummedRecord))
        return std::nullopt;
    const qsizetype lineEnd = data.indexOf('\n', at);
    if (lineEnd < 0)
        return std::nullopt;
    const QByteArray line = data.mid(at, lineEnd - at);
    const QList<QByteArray> words = line.split(' ');
    bool ok = words.size() == (placed ? 6 : 5);
    Record r;
    r.number = ok ? words[1].toLongLong(&ok) : 0;
    r.end = ok ? words[2].toLongLong(&ok) : 0;
    if (placed && ok)
        r.other = words[3].toLongLong(&ok);
    const qint64 length = ok ? words[placed ? 4 : 3].toLongLong(&ok) : 0;
    // Compared with what follows the line, so that no length can overflow the sum.
    if (!ok || length < 0 || length > data.size() - (lineEnd + 1))
        return std::nullopt;
    r.content = data.mid(lineEnd + 1, length);
    r.size = lineEnd + 1 + length - at;
    if (r.end < at + r.size)
        return std::nullopt;
    if (wholeSummed)
        ok = checksumOf(line.left(line.lastIndexOf(' ')), r.content) == words.last();
    else
        ok = words[4].toUInt(&ok) == qChecksum(r.content) && ok;
    return ok ? std::optional(r) : std::nullopt;
}

// What a pending file holds.
struct PendingData {
    // The content of its newest record that checks, or, for a file named and written as one piece of content
    // (namedAsOnePiece()), that content (empty where that file is cleared); none when nothing in it can be
    // read.
    std::optional<QByteArray> content;
    // Something in it that may be newer than that content cannot be read: the place that record states for
    // the record written before it not holding that one, a record that does not check where records are
    // written (the first two blocks, or a block that begins as a record does), or the file not ending where
    // that record states (for records that state no other place: something written beyond that end, or the
    // file cut short of it). Such a record may be the one written before a COMMIT that the server carried
    // out.
    bool damaged = false;
};

bool blank(const QByteArray& data, qsizetype from, qsizetype to)
{
    for (qsizetype i = from; i < to; ++i)
        if (data[i] != ' ')
            return false;
    return true;
}

// Whether the pending file at `path` is named as copies of the program on a counter may have left a file of
// one piece of content (pendingData()): `<store>.pending-<pid>`. A file of records is named
// `<store>.pending-<pid>-<random>` (ownPending()).
bool namedAsOnePiece(const QString& path)
{
    static const QRegularExpression onePiece(QStringLiteral("\\.pending-[0-9]+$"));
    return onePiece.match(QFileInfo(path).fileName()).hasMatch();
}

// What the pending file at `path` holds, `data` read from it.
PendingData pendingData(const QString& path, const QByteArray& data)
{
    PendingData read;
    std::optional<Record> newest;
    for (qsizetype at = 0; at < data.size();) {
        if (std::optional<Record> r = recordAt(data, at)) {
            const qsizetype size = r->size;
            if (!newest || r->number > newest->number)
                newest = std::move(r);
            at += (size + kBlock - 1) / kBlock * kBlock;
            continue;
        }
        const QByteArrayView rest = QByteArrayView(data).sliced(at);
        const bool place = at < 2 * kBlock || rest.startsWith(kRecord) || rest.startsWith(kUnplacedRecord) ||
                           rest.startsWith(kContentSummedRecord);
        if (place && !blank(data, at, qMin(data.size(), at + kBlock)))
            read.damaged = true;
        at += kBlock;
    }
    if (newest) {
        read.content = newest->content;
        if (newest->other) {
            // A newer record was written over the one before this (the place this one states for it), unless
            // this is the file's first record, or beyond this one's end, where a record that moved goes.
            const qint64 other = *newest->other;
            const bool first = newest->number <= 1;
            const std::optional<Record> before =
                !first && other >= 0 && other < data.size() ? recordAt(data, other) : std::nullopt;
            if ((!first && (!before || before->number != newest->number - 1)) || data.size() != newest->end)
                read.damaged = true;
        } else if (data.size() < newest->end || !blank(data, newest->end, data.size())) {
            read.damaged = true;
        }
        return read;
    }
    // One piece of content padded with spaces to whole blocks, written over the file's start, as copies of the
    // program on a counter may have left it: a file of records never holds a posting's content without its
    // record around it.
    const QByteArray whole = data.trimmed();
    if (!whole.isEmpty() && QJsonDocument::fromJson(whole).isObject())
        return {whole, false};
    // Such a file is made as one block of spaces and is cleared to it once the COMMIT's answer came back: it
    // holds no posting then. A file of records can be cut back to that too, so only the name tells the two
    // apart: a file of records gets its name once its first record is on the disk (ownPending()), and
    // without a record that reads it lost what it held.
    if (namedAsOnePiece(path) && data.size() == kBlock && blank(data, 0, kBlock))
        return {QByteArray(), false};
    return {};
}

// The pending files of other copies of the program on the database of `s` (and under its older
// identities, State::older, that no running program works under), in name order.
QStringList othersPendingFiles(const State& s)
{
    QStringList databases{s.database};
    for (const QString& older : s.older)
        if (!storeInUse(older))
            databases << older;
    QStringList paths;
    for (const QString& database : std::as_const(databases))
        for (const QString& path : pendingFilesOf(database))
            if (path != pending().path)  // this program's own
                paths << path;
    return paths;
}

// This program's cleared pending files of the databases it turned away from whose stores keep entries:
// held locked, as its own file is, so that no other program takes such a store over while this one runs
// (StoreClaim); its own file again once it turns back.
QList<Pending>& leftHeld()
{
    static QList<Pending> files;
    return files;
}

}  // namespace

QStringList pendingFilesOf(const QString& database)
{
    const QFileInfo baseInfo(baseOf(database));
    const QDir dir(baseInfo.absolutePath());
    QStringList paths;
    for (const QString& name :
         dir.entryList({baseInfo.fileName() + ".pending-*"}, QDir::Files | QDir::NoDotAndDotDot, QDir::Name))
        paths << dir.absoluteFilePath(name);
    return paths;
}

bool pendingHeld(const QString& database)
{
    for (const QString& path : pendingFilesOf(database)) {
        const bool own = path == pending().path || std::any_of(leftHeld().begin(), leftHeld().end(), [&](const Pending& p) {
                             return p.path == path;
                         });
        if (!own && held(path))
            return true;
    }
    return false;
}

QJsonObject pendingRecord(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const std::optional<QByteArray> content = pendingData(path, f.readAll()).content;
    return content ? QJsonDocument::fromJson(*content).object() : QJsonObject();
}

// Takes over the postings that copies of the program which ended left in their pending files on the
// database of `s` (or under an older identity, State::older): each file locked first (its program has ended), its
// postings put into the content, and the files returned to be removed, or set aside when something in
// them could not be read, once the content is written. A file of which nothing can be read is set aside
// and noted at once. Called under the store's lock.
QList<Taken> takeOverPending(State& s, QStringList* notes)
{
    QList<Taken> taken;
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
        const PendingData read = readError ? PendingData{} : pendingData(path, data);
        const std::optional<QByteArray>& content = read.content;
        const QJsonObject doc = content ? QJsonDocument::fromJson(*content).object() : QJsonObject();
        const QString database = doc.value("database").toString();
        if (!content || (!content->isEmpty() && database != s.database && !s.older.contains(database))) {
            setAside(s, path, readError ? errnoText(readError) : QString(), notes);
            ::close(fd);
            continue;
        }
        for (const Entry& e : entriesOf(doc))
            if (!s.content.entries.contains(id_of(e.posting)))
                s.content.entries.insert(id_of(e.posting), e);
        taken << Taken{fd, path, read.damaged};
    }
    return taken;
}

// Removes the pending files taken over once `written`, or sets aside (and notes) those with something
// unreadable in them, each while its lock is held and only when the name still names the file locked.
void removeTaken(State& s, const QList<Taken>& taken, bool written, QStringList* notes)
{
    for (const Taken& t : taken) {
        if (written && stillNamed(t.fd, QFile::encodeName(t.path))) {
            if (t.damaged)
                setAside(s, t.path, QString(), notes);
            else
                ::unlink(QFile::encodeName(t.path).constData());
        }
        ::close(t.fd);
    }
}

namespace {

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
    // Named as the store names its database (serialized()), so that a copy of it finds the file too.
    QJsonObject doc = headOf(s);
    doc.insert("entries", entries);
    return QJsonDocument(doc).toJson(QJsonDocument::Compact);
}

// Writes `content` as the pending file's next record, over the older of its two; a record that does not
// fit the room there gets blocks of its own at the file's end. The record states where the other one is,
// so that a reader knows each place a record was written to.
//
// Once a record moved, no record is left in the blocks before the file's new end that would read as
// whole in a file cut back to its earlier end (its size put back after a crash, a partial copy): the
// blocks the record left are blanked, so that the other record, which states them, finds no record before
// it there; where they never held one (the file's second record moving), the first record is written
// anew stating the new end. Both after the moved record is written whole, so that a program that ends
// between the two writes leaves a file that reads whole.
bool writeRecord(const QByteArray& content, QString* why)
{
    Pending& p = pending();
    const int slot = p.next;
    // The line before the content takes fewer than 128 bytes, whatever its numbers.
    constexpr qint64 kLine = 128;
    const bool moves = content.size() + kLine > p.room[slot];
    const qint64 at = moves ? p.end : p.at[slot];
    const qint64 room = moves ? (content.size() + kLine + kBlock - 1) / kBlock * kBlock : p.room[slot];
    const qint64 end = qMax(p.end, at + room);
    QByteArray data = record(p.number + 1, end, p.at[1 - slot], content);
    if (moves)
        data.append(QByteArray(room - data.size(), ' '));  // the file reaches the end its record states
    bool written = writeAll(p.fd, data, off_t(at));
    if (written && moves) {
        reached("write pending left behind");
        written = p.number > 1 ? writeAll(p.fd, QByteArray(p.room[slot], ' '), off_t(p.at[slot]))
                               : writeAll(p.fd, record(1, end, p.at[1], {}), off_t(p.at[0]));
        if (written)
            reached("wrote pending left behind");
    }
    if (!written) {
        *why = errnoText();
        // What part of it reached beyond the file's end would read as a newer record torn: cut off, the file
        // as it was before the record moved (blocks left behind whose write was torn tell it as damaged).
        // Should the cut fail too, a torn record beyond is told as damaged when the file is taken over, and
        // a whole one is read, its posting (not sent) asked about at the next start.
        if (moves)
            [[maybe_unused]] const int cut = ::ftruncate(p.fd, off_t(p.end));
        return false;
    }
    p.at[slot] = at;
    p.room[slot] = room;
    p.end = end;
    ++p.number;
    p.next = 1 - slot;
    return true;
}

}  // namespace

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

// The file of the database the program worked on before: left, whole, to be taken over by any start or
// by a copy of that database as the file of a program that ended, where it holds postings not yet in its
// store; else held on while that store keeps entries (leftHeld()), or removed.
void leavePending()
{
    Pending& p = pending();
    if (p.fd < 0)
        return;
    if (!p.holds && QFile::exists(p.base + ".json")) {
        leftHeld() << p;
        p = Pending{};
        return;
    }
    if (!p.holds)
        ::unlink(QFile::encodeName(p.path).constData());
    ::close(p.fd);
    p = Pending{};
}

void letGoPending()
{
    leftHeld() << pending();
    for (const Pending& p : std::as_const(leftHeld()))
        if (p.fd >= 0)
            ::close(p.fd);
    leftHeld().clear();
    pending() = Pending{};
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
    leavePending();
    for (qsizetype i = 0; i < leftHeld().size(); ++i)
        if (leftHeld()[i].base == base) {
            p = leftHeld().takeAt(i);
            return p.fd;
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

// Whether the store of `s` has something to take over: a pending file that no running program holds, or
// a store kept under an older identity of the database that no running program works under.
bool takeOverDue(const State& s)
{
    for (const QString& older : s.older)
        if (QFile::exists(fileOf(older)) && !storeInUse(older))
            return true;
    const QStringList others = othersPendingFiles(s);
    return std::any_of(others.begin(), others.end(), [](const QString& path) { return !held(path); });
}
}  // namespace kestova::kept::detail
