#include "runtime/profile.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringList>
#include <QStringDecoder>

namespace rt {

namespace {
QStringList readLines(const QString& file, bool* exists)
{
    QFile f(file);
    *exists = f.exists();
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QByteArray data = f.readAll();
    if (data.startsWith("\xEF\xBB\xBF"))
        data.remove(0, 3);
    QStringDecoder utf8(QStringDecoder::Utf8);
    QString text = utf8.decode(data);
    if (utf8.hasError()) {
        // Files written by older tools may be in the Chinese code page; read them as such.
        QStringDecoder gbk("GB18030");
        if (gbk.isValid())
            text = gbk.decode(data);
    }
    text.replace("\r\n", "\n");
    text.replace('\r', '\n');
    QStringList lines = text.split('\n');
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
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

bool same(const QString& a, const QString& b)
{
    return a.trimmed().compare(b.trimmed(), Qt::CaseInsensitive) == 0;
}
}  // namespace

QString ProfileString(const QString& file, const QString& section, const QString& key, const QString& def)
{
    bool exists = false;
    const QStringList lines = readLines(file, &exists);
    bool inSection = false;
    for (const QString& line : lines) {
        const QString sec = sectionOf(line);
        if (!sec.isNull()) {
            inSection = same(sec, section);
            continue;
        }
        if (!inSection || isComment(line))
            continue;
        const int eq = line.indexOf('=');
        if (eq < 0)
            continue;
        if (same(line.left(eq), key))
            return line.mid(eq + 1).trimmed();
    }
    return def;
}

int SetProfileString(const QString& file, const QString& section, const QString& key, const QString& valueIn)
{
    bool exists = false;
    QStringList lines = readLines(file, &exists);
    // A file that is there but cannot be read is not replaced by one holding only this key.
    if (exists && !QFileInfo(file).isReadable())
        return -1;
    // A line break in the value would start a line of its own (another key or section) in the file.
    QString value = valueIn;
    value.replace(QLatin1String("\r\n"), QLatin1String(" "));
    value.replace(QLatin1Char('\r'), QLatin1Char(' '));
    value.replace(QLatin1Char('\n'), QLatin1Char(' '));
    const QString entry = key.trimmed() + "=" + value;
    int sectionStart = -1;
    int lastInSection = -1;
    bool done = false;
    bool inSection = false;
    for (int i = 0; i < lines.size() && !done; ++i) {
        const QString sec = sectionOf(lines[i]);
        if (!sec.isNull()) {
            if (inSection)
                break;  // the key is not in the first matching section; add it there
            inSection = same(sec, section);
            if (inSection) {
                sectionStart = i;
                lastInSection = i;
            }
            continue;
        }
        if (!inSection)
            continue;
        if (!lines[i].trimmed().isEmpty())
            lastInSection = i;
        const int eq = lines[i].indexOf('=');
        if (eq >= 0 && !isComment(lines[i]) && same(lines[i].left(eq), key)) {
            lines[i] = lines[i].left(eq).trimmed() + "=" + value;
            done = true;
        }
    }
    if (!done) {
        if (sectionStart < 0) {
            if (!lines.isEmpty() && !lines.last().trimmed().isEmpty())
                lines << QString();
            lines << "[" + section.trimmed() + "]" << entry;
        } else {
            lines.insert(lastInSection + 1, entry);
        }
    }
    QSaveFile out(file);
    if (!out.open(QIODevice::WriteOnly))
        return -1;
    if (!exists)
        out.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    out.write(lines.join("\r\n").toUtf8() + "\r\n");
    return out.commit() ? 1 : -1;
}

}  // namespace rt
