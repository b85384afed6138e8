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

// One line of the file as stored: its bytes and its line end ("\r\n", "\n", "\r" or none at the end).
struct RawLine {
    QByteArray body;
    QByteArray eol;
};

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

bool isComment(const QString& line)
{
    const QString t = line.trimmed();
    return t.startsWith(';') || t.startsWith('#');
}

QString folded(const QString& name)
{
    return name.trimmed().toCaseFolded();
}

bool same(const QString& a, const QString& b)
{
    return folded(a) == folded(b);
}

// ---- reading, once per change of the file ----

using Values = QHash<QString, QString>;  // folded section + '\n' + folded key -> value

QString lookupKey(const QString& section, const QString& key)
{
    return folded(section) + QLatin1Char('\n') + folded(key);
}

std::shared_ptr<const Values> parse(const QByteArray& data)
{
    auto values = std::make_shared<Values>();
    const bool utf8 = isUtf8(data);
    QString section;
    bool inSection = false;
    forEachLine(data, [&](QByteArrayView body, QByteArrayView) {
        // Only lines that can matter are decoded.
        const QString line = decode(body, utf8);
        const QString sec = sectionOf(line);
        if (!sec.isNull()) {
            section = sec;
            inSection = true;
            return;
        }
        if (!inSection || isComment(line))
            return;
        const int eq = line.indexOf('=');
        if (eq < 0)
            return;
        // The first occurrence of a key wins, in whichever section of that name it stands.
        const QString k = lookupKey(section, line.left(eq));
        if (!values->contains(k))
            values->insert(k, line.mid(eq + 1).trimmed());
    });
    return values;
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
    std::shared_ptr<const Values> values;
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

std::shared_ptr<const Values> valuesOf(const QString& file)
{
    Identity before;
    if (!identityOf(file, &before))
        return {};
    const QString path = QFileInfo(file).absoluteFilePath();
    {
        QMutexLocker lock(&cacheMutex());
        const auto it = cache().constFind(path);
        if (it != cache().constEnd() && it->id == before)
            return it->values;
    }
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QByteArray data = f.readAll();
    f.close();
    auto values = parse(data);
    // Kept only when the file did not change while it was read.
    Identity after;
    if (identityOf(file, &after) && after == before && after.size == data.size()) {
        QMutexLocker lock(&cacheMutex());
        cache().insert(path, {after, values});
    }
    return values;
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

// Applies one entry to the lines of the file.
void apply(QList<RawLine>& lines, bool utf8, const QByteArray& defaultEol, const ProfileEntry& e)
{
    QString value = e.value;
    // A line break in the value would start a line of its own (another key or section) in the file.
    value.replace(QLatin1String("\r\n"), QLatin1String(" "));
    value.replace(QLatin1Char('\r'), QLatin1Char(' '));
    value.replace(QLatin1Char('\n'), QLatin1Char(' '));
    const QByteArray encodedValue = encode(value, utf8);

    int sectionStart = -1;
    int lastInSection = -1;
    bool inSection = false;
    for (int i = 0; i < lines.size(); ++i) {
        const QString line = decode(lines[i].body, utf8);
        const QString sec = sectionOf(line);
        if (!sec.isNull()) {
            if (inSection)
                break;  // the key is not in the first matching section; add it there
            inSection = same(sec, e.section);
            if (inSection) {
                sectionStart = i;
                lastInSection = i;
            }
            continue;
        }
        if (!inSection)
            continue;
        if (!line.trimmed().isEmpty())
            lastInSection = i;
        const int eq = line.indexOf('=');
        if (eq >= 0 && !isComment(line) && same(line.left(eq), e.key)) {
            // '=' is a single byte in both code pages and never part of a longer character.
            const qsizetype rawEq = lines[i].body.indexOf('=');
            lines[i].body = lines[i].body.left(rawEq).trimmed() + '=' + encodedValue;
            return;
        }
    }
    auto ensureEol = [&](int i) {
        if (i >= 0 && i < lines.size() && lines[i].eol.isEmpty())
            lines[i].eol = defaultEol;
    };
    const RawLine entry{encode(e.key.trimmed(), utf8) + '=' + encodedValue, defaultEol};
    if (sectionStart < 0) {
        ensureEol(int(lines.size()) - 1);
        if (!lines.isEmpty() && !lines.last().body.trimmed().isEmpty())
            lines << RawLine{QByteArray(), defaultEol};
        lines << RawLine{'[' + encode(e.section.trimmed(), utf8) + ']', defaultEol} << entry;
    } else {
        ensureEol(lastInSection);
        lines.insert(lastInSection + 1, entry);
    }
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
        return fail(lock.error() == QLockFile::LockFailedError
                        ? QStringLiteral("配置文件正被其他程序写入，请稍后再试")
                        : writeErrorText(QFileDevice::OpenError));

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
    QList<RawLine> lines;
    forEachLine(data, [&](QByteArrayView body, QByteArrayView eol) {
        lines << RawLine{body.toByteArray(), eol.toByteArray()};
    });
    const QByteArray defaultEol = lines.isEmpty() || lines.first().eol.isEmpty() ? QByteArray("\r\n")
                                                                                  : lines.first().eol;
    for (const ProfileEntry& e : entries)
        apply(lines, utf8, defaultEol, e);

    QByteArray out = data.startsWith(kBom) ? kBom : QByteArray();
    for (const RawLine& l : lines)
        out += l.body + l.eol;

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
    const auto values = valuesOf(file);
    if (!values)
        return def;
    const auto it = values->constFind(lookupKey(section, key));
    return it == values->constEnd() ? def : *it;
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
