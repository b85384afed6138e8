#include "runtime/sqlwrites.h"

#include <vector>

namespace rt {

namespace {

struct Token {
    enum Kind { Word, Name, Literal, Punct };
    Kind kind;
    QString text;  // Word: lower case; Name: unquoted; Literal: its content; Punct: the character
    bool unicode = false;  // Name: a U&"..." name whose escapes are still to be read
};

bool wordStart(QChar c)
{
    return c.isLetter() || c == '_' || c.unicode() > 0x7f;
}

bool wordPart(QChar c)
{
    return wordStart(c) || c.isDigit() || c == '$';
}

// The escapes of a U&"..." name: \XXXX and \+XXXXXX (with `esc` instead of the backslash when given), and
// the escape character doubled for itself.
QString unicodeName(const QString& raw, QChar esc)
{
    QString out;
    for (int i = 0; i < raw.size(); ++i) {
        if (raw[i] != esc) {
            out += raw[i];
            continue;
        }
        if (i + 1 < raw.size() && raw[i + 1] == esc) {
            out += esc;
            ++i;
            continue;
        }
        const bool longForm = i + 1 < raw.size() && raw[i + 1] == '+';
        const int digits = longForm ? 6 : 4;
        const int from = i + (longForm ? 2 : 1);
        bool ok = false;
        const uint code = raw.mid(from, digits).toUInt(&ok, 16);
        if (!ok || raw.mid(from, digits).size() != digits)
            return out + raw.mid(i);  // the server refuses such a name: nothing more to read
        out += QString::fromUcs4(reinterpret_cast<const char32_t*>(&code), 1);
        i = from + digits - 1;
    }
    return out;
}

// The statement's tokens, read as the server reads them (`server`: comments nest, $$ quotes, no [names])
// or as SQLite does.
std::vector<Token> tokens(const QString& s, bool server)
{
    std::vector<Token> out;
    const int n = int(s.size());
    // A quoted run from `i` (at the opening quote) to its closing quote, a doubled quote standing for itself.
    auto quoted = [&](int& i, QChar close, bool backslash) {
        QString text;
        for (++i; i < n; ++i) {
            if (backslash && s[i] == '\\' && i + 1 < n) {
                text += s[++i];
            } else if (s[i] == close) {
                if (i + 1 < n && s[i + 1] == close && close != ']') {
                    text += close;
                    ++i;
                } else {
                    ++i;
                    break;
                }
            } else {
                text += s[i];
            }
        }
        return text;
    };
    int i = 0;
    while (i < n) {
        const QChar c = s[i];
        if (c.isSpace()) {
            ++i;
        } else if (c == '-' && i + 1 < n && s[i + 1] == '-') {
            while (i < n && s[i] != '\n')
                ++i;
        } else if (c == '/' && i + 1 < n && s[i + 1] == '*') {
            int depth = 1;
            for (i += 2; i < n && depth > 0;) {
                if (s[i] == '*' && i + 1 < n && s[i + 1] == '/') {
                    --depth;
                    i += 2;
                } else if (server && s[i] == '/' && i + 1 < n && s[i + 1] == '*') {
                    ++depth;
                    i += 2;
                } else {
                    ++i;
                }
            }
        } else if (c == '\'') {
            // E'...' reads backslash escapes (on the server; SQLite has no such literal).
            const bool escapes = server && !out.empty() && out.back().kind == Token::Word && out.back().text == "e" && i > 0 &&
                                 (s[i - 1] == 'e' || s[i - 1] == 'E');
            if (escapes)
                out.pop_back();
            out.push_back({Token::Literal, quoted(i, '\'', escapes)});
        } else if (c == '"' || c == '`' || (c == '[' && !server)) {
            const bool unicode = !out.empty() && out.back().kind == Token::Punct && out.back().text == "&" && i >= 2 &&
                                 s[i - 1] == '&' && (s[i - 2] == 'u' || s[i - 2] == 'U') && out.size() >= 2 &&
                                 out[out.size() - 2].text == "u";
            if (unicode) {
                out.pop_back();
                out.pop_back();
            }
            out.push_back({Token::Name, quoted(i, c == '[' ? QChar(']') : c, false), unicode});
        } else if (c == '$' && server && i + 1 < n && !s[i + 1].isDigit()) {
            // A dollar-quoted text: $$...$$ or $tag$...$tag$.
            int j = i + 1;
            while (j < n && s[j] != '$' && wordPart(s[j]))
                ++j;
            if (j < n && s[j] == '$') {
                const QString tag = s.mid(i, j - i + 1);
                const int end = s.indexOf(tag, j + 1);
                const int stop = end < 0 ? n : end;
                out.push_back({Token::Literal, s.mid(j + 1, stop - j - 1)});
                i = end < 0 ? n : end + int(tag.size());
            } else {
                out.push_back({Token::Punct, QString(c)});
                ++i;
            }
        } else if (wordStart(c)) {
            const int from = i;
            while (i < n && wordPart(s[i]))
                ++i;
            out.push_back({Token::Word, s.mid(from, i - from).toLower()});
        } else if (c.isDigit()) {
            while (i < n && (s[i].isLetterOrNumber() || s[i] == '.' || s[i] == '_'))
                ++i;
        } else {
            out.push_back({Token::Punct, QString(c)});
            ++i;
        }
    }
    // U&"..." UESCAPE '!': the name's escapes with the character given.
    for (size_t k = 0; k < out.size(); ++k) {
        if (out[k].kind != Token::Name || !out[k].unicode)
            continue;
        QChar esc('\\');
        if (k + 2 < out.size() && out[k + 1].kind == Token::Word && out[k + 1].text == "uescape" &&
            out[k + 2].kind == Token::Literal && out[k + 2].text.size() == 1)
            esc = out[k + 2].text[0];
        out[k].text = unicodeName(out[k].text, esc);
    }
    return out;
}

bool readsOnly(const QString& sql)
{
    if (sql.contains(';'))
        return false;
    int i = 0;
    const int n = int(sql.size());
    while (i < n && (sql[i].isSpace() || sql[i] == '('))
        ++i;
    const auto startsWith = [&](const char* word) {
        const QLatin1StringView w(word);
        return QStringView(sql).mid(i, w.size()).compare(w, Qt::CaseInsensitive) == 0 &&
               (i + w.size() >= n || !wordPart(sql[i + w.size()]));
    };
    return startsWith("select") || startsWith("pragma");
}

class Reader {
public:
    Reader(const std::vector<Token>& t, bool server) : m_t(t), m_server(server) {}
    bool word(size_t i, const char* w) const
    {
        return i < m_t.size() && m_t[i].kind == Token::Word && m_t[i].text == QLatin1String(w);
    }
    bool punct(size_t i, char p) const
    {
        return i < m_t.size() && m_t[i].kind == Token::Punct && m_t[i].text == QChar(p);
    }
    // A table's name at `i` (schema.table, each part plain or quoted; SQLite also takes a name in single
    // quotes where a name stands): its last part in lower case, with `i` past it; empty when there is none.
    QString name(size_t& i) const
    {
        QString last;
        while (i < m_t.size() && (m_t[i].kind == Token::Word || m_t[i].kind == Token::Name ||
                                  (!m_server && m_t[i].kind == Token::Literal))) {
            last = m_t[i].text.toLower();
            ++i;
            if (!punct(i, '.'))
                break;
            ++i;
        }
        return last;
    }

private:
    const std::vector<Token>& m_t;
    bool m_server;
};

}  // namespace

QStringList writtenTables(const QString& sql, bool server)
{
    if (readsOnly(sql))
        return {};
    const std::vector<Token> t = tokens(sql, server);
    const Reader r(t, server);
    QStringList out;
    auto add = [&](const QString& name) {
        if (!name.isEmpty() && !out.contains(name))
            out << name;
    };
    // A list of tables: [ONLY] name [*] {, [ONLY] name [*]}.
    auto list = [&](size_t j) {
        for (;;) {
            if (r.word(j, "only"))
                ++j;
            add(r.name(j));
            if (r.punct(j, '*'))
                ++j;
            if (!r.punct(j, ','))
                return;
            ++j;
        }
    };
    // The body of a server routine (DO, CREATE FUNCTION or PROCEDURE) is a text that the server runs as
    // statements: read as such.
    bool routine = false;
    // A view, rule or trigger made over a table takes the table's writes or changes what they do (a view
    // on the server passes writes on to its table): CREATE [OR REPLACE] [TEMP | TEMPORARY] [RECURSIVE |
    // MATERIALIZED] VIEW, [OR REPLACE] [TEMP] RULE or [CONSTRAINT] TRIGGER. The reader does not tell a table
    // from a column or a key word there: every name from there to the end of the text counts.
    bool over = false;
    for (size_t i = 0; i < t.size(); ++i) {
        if (over) {
            if (t[i].kind == Token::Word || t[i].kind == Token::Name || (!server && t[i].kind == Token::Literal))
                add(t[i].text.toLower());
            continue;
        }
        if (routine && t[i].kind == Token::Literal) {
            // A routine that makes statements while it runs (EXECUTE of a text) writes what its text says
            // then, which no reading of the body can tell.
            for (const Token& b : tokens(t[i].text, server))
                if (b.kind == Token::Word && b.text == "execute")
                    add(kAnyTable);
            for (const QString& table : writtenTables(t[i].text, server))
                add(table);
            continue;
        }
        if (t[i].kind != Token::Word)
            continue;
        if (server && (t[i].text == "do" || t[i].text == "function" || t[i].text == "procedure"))
            routine = true;
        size_t j = i + 1;
        const QString& w = t[i].text;
        if (w == "create") {
            for (const char* modifier :
                 {"or", "replace", "temp", "temporary", "recursive", "materialized", "constraint"})
                if (r.word(j, modifier))
                    ++j;
            over = r.word(j, "view") || r.word(j, "rule") || r.word(j, "trigger");
        } else if (w == "inherits" && r.punct(j, '(')) {
            // A table that inherits another (on the server) adds its rows to the other's: CREATE TABLE ...
            // INHERITS (list).
            list(j + 1);
        } else if (w == "inherit") {
            // ALTER TABLE ... [NO] INHERIT parent
            add(r.name(j));
        } else if (w == "insert" || w == "update") {
            if (r.word(j, "or"))
                j += 2;
            if (w == "insert" && !r.word(j++, "into"))
                continue;
            // UPDATE in a trigger's event (UPDATE OF, UPDATE ON), an upsert's or a key's action (UPDATE SET)
            // and a row lock (FOR UPDATE NOWAIT, SKIP LOCKED) names no table.
            if (w == "update" && (r.word(j, "of") || r.word(j, "on") || r.word(j, "set") || r.word(j, "nowait") ||
                                  r.word(j, "skip")))
                continue;
            if (r.word(j, "only"))
                ++j;
            add(r.name(j));
        } else if (w == "replace" || w == "merge") {
            if (r.word(j, "into"))
                add(r.name(++j));
        } else if (w == "delete") {
            if (r.word(j, "from")) {
                if (r.word(++j, "only"))
                    ++j;
                add(r.name(j));
            }
        } else if (w == "truncate") {
            if (r.word(j, "table"))
                ++j;
            list(j);
        } else if (w == "drop" || w == "alter") {
            if (!r.word(j, "table"))
                continue;
            if (r.word(++j, "if") && r.word(j + 1, "exists"))
                j += 2;
            if (w == "drop")
                list(j);
            else {
                if (r.word(j, "only"))
                    ++j;
                add(r.name(j));
            }
        } else if (w == "copy") {
            // COPY table [(columns)] FROM ...: a write; COPY ... TO reads.
            const QString table = r.name(j);
            if (r.punct(j, '(')) {
                while (j < t.size() && !r.punct(j, ')'))
                    ++j;
                ++j;
            }
            if (r.word(j, "from"))
                add(table);
        }
    }
    return out;
}

}  // namespace rt
