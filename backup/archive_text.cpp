#include "backup/archive_text.h"

#include <QHash>
#include <QRegularExpression>
#include <QSet>

#include <cerrno>
#include <iconv.h>

namespace kestova::backup {

namespace {

// The iconv name of each encoding the server writes an archive in, by the server's name of it (its aliases
// WIN936, WIN949, WIN950, SHIFT_JIS and the like are names pg_dump never writes). UTF8 needs no turning;
// SQL_ASCII and MULE_INTERNAL have none here.
const QHash<QString, const char*>& iconvNames()
{
    static const QHash<QString, const char*> names{
        {"EUC_JP", "EUC-JP"}, {"EUC_CN", "EUC-CN"}, {"EUC_KR", "EUC-KR"}, {"EUC_TW", "EUC-TW"},
        {"EUC_JIS_2004", "EUC-JISX0213"}, {"LATIN1", "ISO-8859-1"}, {"LATIN2", "ISO-8859-2"},
        {"LATIN3", "ISO-8859-3"}, {"LATIN4", "ISO-8859-4"}, {"LATIN5", "ISO-8859-9"}, {"LATIN6", "ISO-8859-10"},
        {"LATIN7", "ISO-8859-13"}, {"LATIN8", "ISO-8859-14"}, {"LATIN9", "ISO-8859-15"},
        {"LATIN10", "ISO-8859-16"}, {"ISO_8859_5", "ISO-8859-5"}, {"ISO_8859_6", "ISO-8859-6"},
        {"ISO_8859_7", "ISO-8859-7"}, {"ISO_8859_8", "ISO-8859-8"}, {"WIN866", "CP866"}, {"WIN874", "CP874"},
        {"WIN1250", "CP1250"}, {"WIN1251", "CP1251"}, {"WIN1252", "CP1252"}, {"WIN1253", "CP1253"},
        {"WIN1254", "CP1254"}, {"WIN1255", "CP1255"}, {"WIN1256", "CP1256"}, {"WIN1257", "CP1257"},
        {"WIN1258", "CP1258"}, {"KOI8R", "KOI8-R"}, {"KOI8U", "KOI8-U"}, {"GBK", "CP936"},
        {"GB18030", "GB18030"}, {"BIG5", "CP950"}, {"UHC", "CP949"}, {"JOHAB", "JOHAB"}, {"SJIS", "CP932"},
        {"SHIFT_JIS_2004", "SHIFT_JISX0213"}};
    return names;
}

// The bytes from `at` on, as the clerk's details show them.
QString bytesAt(const QByteArray& text, qsizetype at)
{
    QStringList shown;
    for (qsizetype i = at; i < text.size() && i < at + 4; ++i)
        shown << QString("0x%1").arg(uchar(text[i]), 2, 16, QChar('0'));
    return shown.join(' ');
}

}  // namespace

ArchiveText::ArchiveText(const QString& encoding) : m_encoding(encoding)
{
    if (encoding == "UTF8" || encoding == "SQL_ASCII") {
        m_readable = true;
        return;
    }
    const char* name = iconvNames().value(encoding, nullptr);
    if (!name)
        return;
    const iconv_t cd = iconv_open("UTF-8", name);
    if (cd == reinterpret_cast<iconv_t>(-1))
        return;
    m_cd = cd;
    m_readable = m_recoded = true;
}

ArchiveText::~ArchiveText()
{
    if (m_cd)
        iconv_close(static_cast<iconv_t>(m_cd));
}

bool ArchiveText::add(const QByteArray& piece, QByteArray& out, bool last)
{
    if (!m_recoded) {
        out = piece;
        return true;
    }
    QByteArray in = m_held + piece;
    m_held.clear();
    // A character of these encodings takes at most four bytes, and at most four in UTF-8 for each byte.
    out.resize(in.size() * 4 + 16);
    char* from = in.data();
    size_t fromLeft = size_t(in.size());
    char* to = out.data();
    size_t toLeft = size_t(out.size());
    const size_t r = iconv(static_cast<iconv_t>(m_cd), &from, &fromLeft, &to, &toLeft);
    const int e = errno;
    out.resize(out.size() - qsizetype(toLeft));
    if (r != size_t(-1))
        return true;
    const qsizetype at = from - in.constData();
    if (e == EINVAL && !last) {
        m_held = in.mid(at);
        return true;
    }
    problem = "字节 " + bytesAt(in, at);
    return false;
}

QString scriptEncoding(const QByteArray& preamble)
{
    static const QRegularExpression set(QStringLiteral("^SET client_encoding = '([A-Z0-9_]+)';$"),
                                        QRegularExpression::MultilineOption);
    return set.match(QString::fromLatin1(preamble)).captured(1);
}

QString plainIdentifiers(const QString& text)
{
    // The keywords the server quotes a name of (all but the unreserved), as every version since 12 has them.
    // A name that a later version made one is matched by the text as it was written, which callers keep.
    static const QSet<QString> kKeywords{
        "all", "analyse", "analyze", "and", "any", "array", "as", "asc", "asymmetric", "authorization", "between",
        "bigint", "binary", "bit", "boolean", "both", "case", "cast", "char", "character", "check", "coalesce",
        "collate", "collation", "column", "concurrently", "constraint", "create", "cross", "current_catalog",
        "current_date", "current_role", "current_schema", "current_time", "current_timestamp", "current_user",
        "dec", "decimal", "default", "deferrable", "desc", "distinct", "do", "else", "end", "except", "exists",
        "extract", "false", "fetch", "float", "for", "foreign", "freeze", "from", "full", "grant", "greatest",
        "group", "grouping", "having", "ilike", "in", "initially", "inner", "inout", "int", "integer", "intersect",
        "interval", "into", "is", "isnull", "join", "lateral", "leading", "least", "left", "like", "limit",
        "localtime", "localtimestamp", "national", "natural", "nchar", "none", "normalize", "not", "notnull",
        "null", "nullif", "numeric", "offset", "on", "only", "or", "order", "out", "outer", "overlaps", "overlay",
        "placing", "position", "precision", "primary", "real", "references", "returning", "right", "row",
        "select", "session_user", "setof", "similar", "smallint", "some", "substring", "symmetric", "table",
        "tablesample", "then", "time", "timestamp", "to", "trailing", "treat", "trim", "true", "union", "unique",
        "user", "using", "values", "varchar", "variadic", "verbose", "when", "where", "window", "with",
        "xmlattributes", "xmlconcat", "xmlelement", "xmlexists", "xmlforest", "xmlnamespaces", "xmlparse",
        "xmlpi", "xmlroot", "xmlserialize", "xmltable"};
    static const QRegularExpression bare(QStringLiteral("^[a-z_][a-z0-9_]*$"));
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size();) {
        if (text[i] != '"') {
            out += text[i++];
            continue;
        }
        // A quoted identifier, its quotes inside doubled; one left open is taken as it stands.
        qsizetype end = i + 1;
        QString name;
        for (; end < text.size(); ++end) {
            if (text[end] != '"') {
                name += text[end];
            } else if (end + 1 < text.size() && text[end + 1] == '"') {
                name += '"';
                ++end;
            } else {
                break;
            }
        }
        if (end >= text.size()) {
            out += text.mid(i);
            break;
        }
        const bool plain = bare.match(name).hasMatch() && !kKeywords.contains(name);
        out += plain ? name : text.mid(i, end + 1 - i);
        i = end + 1;
    }
    return out;
}

}  // namespace kestova::backup
