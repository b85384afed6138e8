#include "runtime/profile.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QLockFile>
#include <QMutex>
#include <QSaveFile>
#include <QStringDecoder>
#include <QStringEncoder>

#include <memory>
#include <sys/stat.h>

namespace rt {

namespace {

thread_local QString t_writeError;

const QByteArray kBom("\xEF\xBB\xBF");

// Whether the file's text is UTF-8. A file written by this system is UTF-8; one written by older tools
// may be in the Chinese code page. A few bytes that are no valid UTF-8 (a damaged or hand-edited line)
// do not turn a UTF-8 file into one of the other code page: the side with more sequences wins.
bool isUtf8(const QByteArray& data)
{
    if (data.startsWith(kBom))
        return true;
    qsizetype valid = 0, invalid = 0;
    const auto* p = reinterpret_cast<const unsigned char*>(data.constData());
    const qsizetype n = data.size();
    for (qsizetype i = 0; i < n;) {
        const unsigned char c = p[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        int len = c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xF0 && c <= 0xF4 ? 4 : 0;
        bool ok = len > 0 && i + len <= n;
        for (int k = 1; ok && k < len; ++k)
            ok = (p[i + k] & 0xC0) == 0x80;
        if (ok) {
            ++valid;
            i += len;
        } else {
            ++invalid;
            ++i;
        }
    }
    return invalid == 0 || valid > invalid;
}

QString decode(QByteArrayView bytes, bool utf8)
{
    if (utf8)
        return QString::fromUtf8(bytes);
    QStringDecoder gb("GB18030");
    return gb.isValid() ? QString(gb.decode(bytes)) : QString::fromUtf8(bytes);
}

QByteArray encode(const QString& text, bool utf8)
{
    if (utf8)
        return text.toUtf8();
    QStringEncoder gb("GB18030");
    return gb.isValid() ? QByteArray(gb.encode(text)) : text.toUtf8();
}

// Calls f(body, eol) for each line of the data, without copying it.
template <typename F>
void forEachLine(const QByteArray& data, F f)
{
    const char* p = data.constData();
    const qsizetype n = data.size();
    qsizetype start = data.startsWith(kBom) ? 3 : 0;
    qsizetype i = start;
    while (i < n) {
        const char c = p[i];
        if (c == '\n' || c == '\r') {
            const qsizetype eolLen = (c == '\r' && i + 1 < n && p[i + 1] == '\n') ? 2 : 1;
            f(QByteArrayView(p + start, i - start), QByteArrayView(p + i, eolLen));
            i += eolLen;
            start = i;
        } else {
            ++i;
        }
    }
    if (start < n)
        f(QByteArrayView(p + start, n - start), QByteArrayView());
}

// The section name of a line "[name]", or a null string when the line is no section header.
// Text after the closing bracket (a comment, say) is ignored.
QString sectionOf(const QString& line)
{
    const QString t = line.trimmed();
    if (!t.startsWith('['))
        return QString();
    const int close = t.indexOf(']', 1);
    if (close < 0)
        return QString();
    return t.mid(1, close - 1).trimmed();
}

QString folded(const QString& name)
{
    return name.trimmed().toCaseFolded();
}

// ---- reading, once per change of the file ----

// A parsed file: its bytes and an index from the folded "section\nkey" to the lines that hold the keys.
// Values are decoded only when asked for, so that a large file costs little more than its bytes.
struct Parsed {
    QByteArray raw;
    bool utf8 = true;
    struct Ref {
        qsizetype section;  // offset of the section header line
        qsizetype line;     // offset of the key's line
    };
    QMultiHash<size_t, Ref> index;
};

QByteArray foldedBytes(QByteArrayView bytes, bool utf8)
{
    const QByteArray t = bytes.trimmed().toByteArray();
    bool ascii = true;
    for (const char c : t)
        ascii = ascii && uchar(c) < 0x80;
    return ascii ? t.toLower() : folded(decode(t, utf8)).toUtf8();
}

QByteArrayView lineAt(const QByteArray& raw, qsizetype offset)
{
    qsizetype end = offset;
    while (end < raw.size() && raw[end] != '\n' && raw[end] != '\r')
        ++end;
    return QByteArrayView(raw.constData() + offset, end - offset);
}

// The folded "section\nkey" of an indexed key.
QByteArray fullKeyAt(const Parsed& p, const Parsed::Ref& r)
{
    const QString sec = sectionOf(decode(lineAt(p.raw, r.section), p.utf8));
    const QByteArrayView line = lineAt(p.raw, r.line);
    return folded(sec).toUtf8() + '\n' + foldedBytes(line.first(line.indexOf('=')), p.utf8);
}

std::shared_ptr<const Parsed> parse(QByteArray data)
{
    auto p = std::make_shared<Parsed>();
    p->raw = std::move(data);
    p->utf8 = isUtf8(p->raw);
    const char* base = p->raw.constData();
    QByteArray prefix;  // folded section name and '\n'
    qsizetype sectionLine = -1;
    forEachLine(p->raw, [&](QByteArrayView body, QByteArrayView) {
        qsizetype i = 0;
        while (i < body.size() && (body[i] == ' ' || body[i] == '\t'))
            ++i;
        if (i == body.size() || body[i] == ';' || body[i] == '#')
            return;
        if (body[i] == '[') {
            const QString sec = sectionOf(decode(body, p->utf8));
            if (!sec.isNull()) {
                prefix = folded(sec).toUtf8() + '\n';
                sectionLine = body.data() - base;
                return;
            }
        }
        if (sectionLine < 0)
            return;
        const qsizetype eq = body.indexOf('=');
        if (eq < 0)
            return;
        const QByteArray full = prefix + foldedBytes(body.first(eq), p->utf8);
        const size_t h = qHash(full, 0);
        // The first occurrence of a key wins, in whichever section of that name it stands.
        for (auto it = p->index.constFind(h); it != p->index.constEnd() && it.key() == h; ++it)
            if (fullKeyAt(*p, *it) == full)
                return;
        p->index.insert(h, {sectionLine, body.data() - base});
    });
    p->index.squeeze();
    return p;
}

QString lookup(const Parsed& p, const QString& section, const QString& key, const QString& def)
{
    const QByteArray full = folded(section).toUtf8() + '\n' + folded(key).toUtf8();
    const size_t h = qHash(full, 0);
    for (auto it = p.index.constFind(h); it != p.index.constEnd() && it.key() == h; ++it) {
        if (fullKeyAt(p, *it) != full)
            continue;
        const QByteArrayView line = lineAt(p.raw, it->line);
        return decode(line.sliced(line.indexOf('=') + 1), p.utf8).trimmed();
    }
    return def;
}

// What tells one state of a file from another.
struct Identity {
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = 0;
    timespec mtime{}, ctime{};
    bool operator==(const Identity& o) const
    {
        return dev == o.dev && ino == o.ino && size == o.size && mtime.tv_sec == o.mtime.tv_sec &&
               mtime.tv_nsec == o.mtime.tv_nsec && ctime.tv_sec == o.ctime.tv_sec && ctime.tv_nsec == o.ctime.tv_nsec;
    }
};

bool identityOf(const QString& file, Identity* id)
{
    struct stat st {};
    if (::stat(QFile::encodeName(file).constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    *id = {st.st_dev, st.st_ino, st.st_size, st.st_mtim, st.st_ctim};
    return true;
}

struct Cached {
    Identity id;
    std::shared_ptr<const Parsed> parsed;
};

QMutex& cacheMutex()
{
    static QMutex m;
    return m;
}
QHash<QString, Cached>& cache()
{
    static QHash<QString, Cached> c;
    return c;
}

std::shared_ptr<const Parsed> parsedFile(const QString& file)
{
    Identity before;
    if (!identityOf(file, &before))
        return {};
    const QString path = QFileInfo(file).absoluteFilePath();
    {
        QMutexLocker lock(&cacheMutex());
        const auto it = cache().constFind(path);
        if (it != cache().constEnd() && it->id == before)
            return it->parsed;
    }
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QByteArray data = f.readAll();
    f.close();
    const qsizetype size = data.size();
    auto parsed = parse(std::move(data));
    // Kept only when the file did not change while it was read.
    Identity after;
    if (identityOf(file, &after) && after == before && after.size == size) {
        QMutexLocker lock(&cacheMutex());
        cache().insert(path, {after, parsed});
    }
    return parsed;
}

// ---- writing ----

bool fail(const QString& why)
{
    t_writeError = why;
    return false;
}

QString writeErrorText(QFileDevice::FileError e)
{
    switch (e) {
    case QFileDevice::OpenError:
    case QFileDevice::PermissionsError: return QStringLiteral("无法写入配置文件所在的文件夹（没有写权限）");
    case QFileDevice::ResourceError: return QStringLiteral("磁盘空间不足");
    default: return QStringLiteral("写入配置文件失败（磁盘已满或设备出错）");
    }
}

// Applies one entry to the bytes of the file, in place.
void apply(QByteArray& data, bool utf8, const QByteArray& defaultEol, const ProfileEntry& e)
{
    QString value = e.value;
    // A line break in the value would start a line of its own (another key or section) in the file.
    value.replace(QLatin1String("\r\n"), QLatin1String(" "));
    value.replace(QLatin1Char('\r'), QLatin1Char(' '));
    value.replace(QLatin1Char('\n'), QLatin1Char(' '));
    const QByteArray encodedValue = encode(value, utf8);
    const QString wantSection = folded(e.section);
    const QByteArray wantKey = folded(e.key).toUtf8();

    bool inSection = false, sectionFound = false;
    qsizetype insertAt = -1;    // after the last non-blank line of the section
    bool insertAfterEol = true; // that line has a line end
    qsizetype lastStart = -1;   // the last line of the file
    bool lastBlank = true, lastHasEol = true;
    const qsizetype n = data.size();
    qsizetype start = data.startsWith(kBom) ? 3 : 0;
    while (start < n) {
        qsizetype end = start;
        while (end < n && data[end] != '\n' && data[end] != '\r')
            ++end;
        const qsizetype eolLen = end >= n ? 0 : (data[end] == '\r' && end + 1 < n && data[end + 1] == '\n') ? 2 : 1;
        const QByteArrayView body(data.constData() + start, end - start);
        const bool blank = body.trimmed().isEmpty();
        lastStart = start;
        lastBlank = blank;
        lastHasEol = eolLen > 0;
        const qsizetype next = end + eolLen;
        const QByteArrayView lead = body.trimmed();
        if (lead.startsWith('[')) {
            const QString sec = sectionOf(decode(body, utf8));
            if (!sec.isNull()) {
                if (inSection)
                    break;  // the key is not in the first matching section; add it there
                inSection = folded(sec) == wantSection;
                if (inSection) {
                    sectionFound = true;
                    insertAt = next;
                    insertAfterEol = eolLen > 0;
                }
                start = next;
                continue;
            }
        }
        if (inSection) {
            if (!blank) {
                insertAt = next;
                insertAfterEol = eolLen > 0;
            }
            const qsizetype eq = body.indexOf('=');
            if (eq >= 0 && !lead.startsWith(';') && !lead.startsWith('#') &&
                foldedBytes(body.first(eq), utf8) == wantKey) {
                // '=' is a single byte in both code pages and never part of a longer character.
                data.replace(start, body.size(), body.first(eq).trimmed().toByteArray() + '=' + encodedValue);
                return;
            }
        }
        start = next;
    }
    const QByteArray entry = encode(e.key.trimmed(), utf8) + '=' + encodedValue;
    if (sectionFound) {
        data.insert(insertAt, (insertAfterEol ? QByteArray() : defaultEol) + entry + defaultEol);
        return;
    }
    if (lastStart >= 0 && !lastHasEol)
        data += defaultEol;
    if (lastStart >= 0 && !lastBlank)
        data += defaultEol;
    data += '[' + encode(e.section.trimmed(), utf8) + ']' + defaultEol + entry + defaultEol;
}

bool validName(const QString& name, const char* forbidden)
{
    if (name.trimmed().isEmpty())
        return false;
    for (const char* c = forbidden; *c; ++c)
        if (name.contains(QLatin1Char(*c)))
            return false;
    return true;
}

bool writeEntries(const QString& file, const QList<ProfileEntry>& entries)
{
    for (const ProfileEntry& e : entries)
        if (!validName(e.section, "]\r\n") || !validName(e.key, "=\r\n"))
            return fail(QStringLiteral("配置项名称无效"));

    // Other processes writing this file wait here; the read below sees their writes.
    QLockFile lock(file + QStringLiteral(".lock"));
    lock.setStaleLockTime(30000);
    if (!lock.tryLock(10000))
        return fail(lock.error() == QLockFile::LockFailedError   ? QStringLiteral("配置文件正被其他程序写入，请稍后再试")
                    : lock.error() == QLockFile::PermissionError ? writeErrorText(QFileDevice::PermissionsError)
                                                                 : writeErrorText(QFileDevice::WriteError));

    QByteArray data;
    QFile in(file);
    const bool exists = in.exists();
    if (exists) {
        // A file that is there but cannot be read is not replaced by one holding only these keys.
        if (!in.open(QIODevice::ReadOnly))
            return fail(QStringLiteral("无法读取配置文件"));
        data = in.readAll();
        if (in.error() != QFileDevice::NoError)
            return fail(QStringLiteral("无法读取配置文件"));
        in.close();
    }
    const bool utf8 = data.isEmpty() || isUtf8(data);
    // New lines end as the file's first line does.
    QByteArray defaultEol("\r\n");
    const qsizetype firstEnd = data.indexOf('\n') >= 0 || data.indexOf('\r') >= 0
                                   ? std::min<qsizetype>(data.indexOf('\n') < 0 ? data.size() : data.indexOf('\n'),
                                                         data.indexOf('\r') < 0 ? data.size() : data.indexOf('\r'))
                                   : -1;
    if (firstEnd >= 0)
        defaultEol = data[firstEnd] == '\r' && firstEnd + 1 < data.size() && data[firstEnd + 1] == '\n'
                         ? QByteArray("\r\n")
                         : QByteArray(1, data[firstEnd]);
    for (const ProfileEntry& e : entries)
        apply(data, utf8, defaultEol, e);
    const QByteArray& out = data;

    // A file made read-only stays as it is; the new file beside it would otherwise be refused with a
    // plain write error, which reads as a full disk.
    if (exists && !QFileInfo(file).isWritable())
        return fail(QStringLiteral("配置文件是只读文件（没有写权限）"));
    // Unbuffered, so that a refused write shows at once; the old file is replaced only by a complete
    // new one.
    QSaveFile save(file);
    save.setDirectWriteFallback(false);
    if (!save.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return fail(writeErrorText(save.error()));
    save.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    const qint64 written = save.write(out);
    if (written != out.size() || !save.flush() || save.error() != QFileDevice::NoError) {
        const QFileDevice::FileError e = save.error();
        save.cancelWriting();
        return fail(writeErrorText(e == QFileDevice::NoError ? QFileDevice::WriteError : e));
    }
    if (!save.commit())
        return fail(writeErrorText(save.error()));
    return true;
}
}  // namespace

QString ProfileString(const QString& file, const QString& section, const QString& key, const QString& def)
{
    const auto parsed = parsedFile(file);
    return parsed ? lookup(*parsed, section, key, def) : def;
}

int SetProfileStrings(const QString& file, const QList<ProfileEntry>& entries)
{
    t_writeError.clear();
    return writeEntries(file, entries) ? 1 : -1;
}

int SetProfileString(const QString& file, const QString& section, const QString& key, const QString& value)
{
    return SetProfileStrings(file, {{section, key, value}});
}

QString ProfileWriteError()
{
    return t_writeError;
}

}  // namespace rt
