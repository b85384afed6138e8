#include "runtime/sqlwrites.h"

#include "runtime/sqlscan.h"

#include <vector>

namespace rt {

namespace {

struct Token {
    enum Kind { Word, Name, Literal, Punct, Number };
    Kind kind;
    QString text;  // Word: lower case; Name: unquoted; Literal: its content; Punct: the character
    bool unicode = false;  // Name or Literal: U&"..." or U&'...', whose escapes are still to be read
};

// Blanks, letters and digits are ASCII to both engines; every character past ASCII belongs to a name.
bool blank(QChar c)
{
    const char16_t u = c.unicode();
    return u == ' ' || (u >= 0x09 && u <= 0x0d);
}

bool digit(QChar c)
{
    return c.unicode() >= '0' && c.unicode() <= '9';
}

bool wordStart(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || u == '_' || u > 0x7f;
}

bool wordPart(QChar c)
{
    return wordStart(c) || digit(c) || c == '$';
}

// The value of `c` as a digit of `base` (8 or 16), or -1.
int digitValue(QChar c, int base)
{
    const char16_t u = c.unicode();
    int v = -1;
    if (u >= '0' && u <= '9')
        v = u - '0';
    else if (u >= 'a' && u <= 'f')
        v = u - 'a' + 10;
    else if (u >= 'A' && u <= 'F')
        v = u - 'A' + 10;
    return v < base ? v : -1;
}

void addCode(QString& out, char32_t code)
{
    out += QString::fromUcs4(&code, 1);
}

// The backslash escape at s[i] of an E'...' text, read as the server reads it (\b \f \n \r \t, octal \ooo,
// hex \xhh, \uXXXX, \UXXXXXXXX; any other character stands for itself), added to `out`. Returns the index
// of the escape's last character.
int readEscape(const QString& s, int i, QString& out)
{
    const int n = int(s.size());
    const char16_t u = s[i + 1].unicode();
    switch (u) {
    case 'b': out += QChar(u'\b'); return i + 1;
    case 'f': out += QChar(u'\f'); return i + 1;
    case 'n': out += QChar(u'\n'); return i + 1;
    case 'r': out += QChar(u'\r'); return i + 1;
    case 't': out += QChar(u'\t'); return i + 1;
    default: break;
    }
    // A number: its base, where its digits begin, and how many there are at least and at most.
    int base = 8, from = i + 1, least = 1, most = 3;
    if (u == 'x')
        base = 16, from = i + 2, most = 2;
    else if (u == 'u')
        base = 16, from = i + 2, least = most = 4;
    else if (u == 'U')
        base = 16, from = i + 2, least = most = 8;
    char32_t code = 0;
    int k = from;
    for (; k < n && k < from + most && digitValue(s[k], base) >= 0; ++k)
        code = code * char32_t(base) + char32_t(digitValue(s[k], base));
    if (k - from < least || (base == 8 && !digit(s[i + 1]))) {
        out += s[i + 1];
        return i + 1;
    }
    addCode(out, code);
    return k - 1;
}

// The escapes of a U&"..." name or U&'...' text: \XXXX and \+XXXXXX (with `esc` instead of the backslash
// when given), and the escape character doubled for itself.
QString unicodeText(const QString& raw, QChar esc)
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
            return out + raw.mid(i);  // the server refuses such a text: nothing more to read
        addCode(out, char32_t(code));
        i = from + digits - 1;
    }
    return out;
}

// How far the server's reading goes beyond what the guard of the tables needs: numbers kept as tokens,
// only ASCII letters folded to lower case (as the server folds a name in a multibyte encoding), and '...'
// reading backslash escapes where standard_conforming_strings is off.
struct Exact {
    bool on = false;
    bool conforming = true;
};

// The content of a text or name between its quotes, `raw`, as the server reads it: a doubled quote `close`
// stands for itself (but in B'...' and X'...' and a [name]), and in an E'...' text a backslash escape for
// what it means.
QString content(const QString& raw, QChar close, sqlscan::Quote quote)
{
    QString text;
    const int n = int(raw.size());
    for (int i = 0; i < n; ++i) {
        if (quote == sqlscan::Quote::Escapes && raw[i] == '\\' && i + 1 < n)
            i = readEscape(raw, i, text);
        else if (raw[i] == close && close != ']' && quote != sqlscan::Quote::Bits && i + 1 < n && raw[i + 1] == close)
            text += raw[++i];
        else
            text += raw[i];
    }
    return text;
}

// The statement's tokens, read by the lexer the script's reader reads by (sqlscan.h), as the server reads
// them (`server`) or as SQLite does.
std::vector<Token> tokens(const QString& s, bool server, Exact exact = {})
{
    std::vector<Token> out;
    sqlscan::Lexer lexer(server);
    lexer.setConforming(exact.conforming);
    qsizetype pos = 0;
    sqlscan::Token t;
    while (lexer.next(s, pos, true, t) == sqlscan::Lexer::Got) {
        switch (t.kind) {
        case sqlscan::Token::Word: {
            QString word = s.mid(t.begin, t.end - t.begin);
            if (exact.on) {
                for (QChar& ch : word)
                    if (ch.unicode() >= 'A' && ch.unicode() <= 'Z')
                        ch = QChar(ch.unicode() + ('a' - 'A'));
            } else {
                word = word.toLower();
            }
            out.push_back({Token::Word, word});
            break;
        }
        case sqlscan::Token::Number:
            if (exact.on)
                out.push_back({Token::Number, s.mid(t.begin, t.end - t.begin)});
            break;
        case sqlscan::Token::Punct:
            out.push_back({Token::Punct, QString(s[t.begin])});
            break;
        case sqlscan::Token::Text:
        case sqlscan::Token::Name:
        case sqlscan::Token::Dollar: {
            const bool name = t.kind == sqlscan::Token::Name;
            const QChar open = s[t.begin];
            const QChar close = !name ? QChar(u'\'') : open == '[' ? QChar(u']') : open == '`' ? QChar(u'`') : QChar(u'"');
            QString text;
            for (const sqlscan::Piece& p : t.pieces) {
                const QString raw = s.mid(p.from, p.to - p.from);
                text += t.kind == sqlscan::Token::Dollar ? raw : content(raw, close, t.quote);
            }
            Token token{name ? Token::Name : Token::Literal, text};
            token.unicode = t.unicode || t.quote == sqlscan::Quote::Unicode;
            out.push_back(std::move(token));
            break;
        }
        }
    }
    // U&"..." or U&'...' UESCAPE '!': the escapes with the character given.
    for (size_t k = 0; k < out.size(); ++k) {
        if (!out[k].unicode)
            continue;
        QChar esc('\\');
        if (k + 2 < out.size() && out[k + 1].kind == Token::Word && out[k + 1].text == "uescape" &&
            out[k + 2].kind == Token::Literal && out[k + 2].text.size() == 1)
            esc = out[k + 2].text[0];
        out[k].text = unicodeText(out[k].text, esc);
    }
    return out;
}

// A read seen at a glance: one statement that begins with SELECT or PRAGMA and holds none of what lets a
// SELECT make a table (INTO), change a setting (set_config), set a sequence (setval), run a query given as
// text (query_to_xml and its kin, ts_stat) or spell a name in escapes (U&).
bool readsOnly(const QString& sql)
{
    if (sql.contains(';'))
        return false;
    int i = 0;
    const int n = int(sql.size());
    while (i < n && (blank(sql[i]) || sql[i] == '('))
        ++i;
    const auto startsWith = [&](const char* word) {
        const QLatin1StringView w(word);
        return QStringView(sql).mid(i, w.size()).compare(w, Qt::CaseInsensitive) == 0 &&
               (i + w.size() >= n || !wordPart(sql[i + w.size()]));
    };
    if (!startsWith("select") && !startsWith("pragma"))
        return false;
    for (const char* more : {"into", "set_config", "setval", "_to_xml", "ts_stat", "u&"})
        if (sql.contains(QLatin1StringView(more), Qt::CaseInsensitive))
            return false;
    return true;
}

// The settings that change how the server reads the statements' text (their quotes and escapes, their
// characters) or where it finds their tables. SET SCHEMA and SET NAMES are other spellings of search_path
// and client_encoding.
bool readingSetting(const QString& name)
{
    static const QStringList settings{"search_path",     "standard_conforming_strings", "backslash_quote",
                                      "client_encoding", "names",                       "schema"};
    return settings.contains(name);
}

// Server functions that run a query given to them as text.
bool runsQueryText(const QString& word)
{
    static const QStringList functions{"query_to_xml", "query_to_xmlschema", "query_to_xml_and_xmlschema", "ts_stat"};
    return functions.contains(word);
}

// The words that begin a statement of transaction control.
bool controlWord(const QString& word)
{
    static const QStringList words{"begin", "start", "commit", "end", "rollback", "abort", "savepoint", "release"};
    return words.contains(word);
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
    // A plain or quoted name at `i`, in lower case; empty when there is none.
    QString plain(size_t i) const
    {
        return i < m_t.size() && (m_t[i].kind == Token::Word || m_t[i].kind == Token::Name) ? m_t[i].text.toLower()
                                                                                              : QString();
    }
    // A table's name at `i` (schema.table, each part plain or quoted; SQLite also takes a name in single
    // quotes where a name stands): its last part in lower case, with `i` past it; empty when there is none.
    // `schema`, when given, receives the part before the last (empty when there is none).
    QString name(size_t& i, QString* schema = nullptr) const
    {
        QString last, before;
        while (i < m_t.size() && (m_t[i].kind == Token::Word || m_t[i].kind == Token::Name ||
                                  (!m_server && m_t[i].kind == Token::Literal))) {
            before = last;
            last = m_t[i].text.toLower();
            ++i;
            if (!punct(i, '.'))
                break;
            ++i;
        }
        if (schema)
            *schema = before;
        return last;
    }

private:
    const std::vector<Token>& m_t;
    bool m_server;
};

}  // namespace

StatementWrites statementWrites(const QString& sql, bool server)
{
    if (readsOnly(sql))
        return {};
    const std::vector<Token> t = tokens(sql, server);
    const Reader r(t, server);
    StatementWrites out;
    auto add = [&](const QString& name) {
        if (!name.isEmpty() && !out.tables.contains(name))
            out.tables << name;
    };
    auto setting = [&](const QString& name) {
        if (!out.settings.contains(name))
            out.settings << name;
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
    // Inside CREATE SCHEMA, whose tables and views go into the new schema.
    bool inSchema = false;
    // Inside an ALTER or DROP of anything but a table: every name up to the statement's end counts.
    bool altering = false;
    // Inside a body of statements that ends with END (a trigger's on SQLite, BEGIN ATOMIC on the server): its
    // semicolons end no statement of the text. The depth counts CASE ... END inside it too.
    int body = 0;
    bool trigger = false;  // the statement makes a trigger
    int statements = 0;    // statements of the text that hold something
    auto hide = [&](const QString& what) {
        if (!out.hidden.contains(what))
            out.hidden << what;
    };
    for (size_t i = 0; i < t.size(); ++i) {
        const bool isWord = t[i].kind == Token::Word;
        const bool atStart = body == 0 && (i == 0 || r.punct(i - 1, ';'));
        if (atStart) {
            trigger = false;
            altering = false;
            if (!r.punct(i, ';'))
                ++statements;
            if (isWord && controlWord(t[i].text) && (t[i].text != "start" || r.word(i + 1, "transaction")))
                out.control = t[i].text;
            if (server && r.word(i, "prepare") && r.word(i + 1, "transaction"))
                out.control = "prepare transaction";
            if (!server && r.word(i, "attach"))
                hide("attach");
        }
        if (isWord) {
            const QString& w = t[i].text;
            if (w == "trigger")
                trigger = true;
            if (body > 0 && (w == "case" || w == "begin"))
                ++body;
            else if (body > 0 && w == "end")
                --body;
            else if (!atStart && w == "begin" && (server ? r.word(i + 1, "atomic") : trigger))
                ++body;
        }
        // set_config() changes a setting wherever it is called, a view's or a rule's query among them, and
        // setval() a sequence; a server function that runs a query given as text may run anything.
        if (server && (t[i].kind == Token::Word || t[i].kind == Token::Name)) {
            const QString name = t[i].text.toLower();
            if (name == "set_config")
                setting("set_config");
            else if (name == "setval")
                hide("setval");
            else if (runsQueryText(name))
                add(kAnyTable);
        }
        if (altering && (t[i].kind == Token::Word || t[i].kind == Token::Name || (!server && t[i].kind == Token::Literal)))
            add(t[i].text.toLower());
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
            const StatementWrites inner = statementWrites(t[i].text, server);
            for (const QString& table : inner.tables)
                add(table);
            for (const QString& name : inner.settings)
                setting(name);
            for (const QString& what : inner.hidden)
                if (what != "execute" && what != "several statements")
                    hide(what);
            continue;
        }
        if (t[i].kind != Token::Word)
            continue;
        if (server && (t[i].text == "do" || t[i].text == "function" || t[i].text == "procedure"))
            routine = true;
        size_t j = i + 1;
        const QString& w = t[i].text;
        const bool first = atStart;
        if (server && w == "execute") {
            // EXECUTE of a statement prepared on the session (the posting layer's among them), also under
            // EXPLAIN ANALYZE.
            hide("execute");
        } else if (server && w == "set") {
            // SET [SESSION | LOCAL] name, also in ALTER ROLE or DATABASE and in a routine's SET clause; SET
            // SCHEMA and SET NAMES as statements of their own (ALTER TABLE ... SET SCHEMA moves a table).
            if (r.word(j, "session") || r.word(j, "local"))
                ++j;
            const QString name = r.plain(j);
            if (readingSetting(name) && ((name != "schema" && name != "names") || first))
                setting(name);
        } else if (server && w == "reset") {
            const QString name = r.plain(j);
            if (readingSetting(name) || name == "all")
                setting(name);
        } else if (server && w == "discard" && r.word(j, "all")) {
            setting("all");
        } else if (w == "create") {
            if (r.word(j, "schema")) {
                inSchema = true;
                continue;
            }
            bool temporary = false;
            for (bool more = true; more;) {
                more = false;
                for (const char* modifier : {"or", "replace", "global", "local", "temp", "temporary", "unlogged",
                                             "recursive", "materialized", "constraint", "foreign", "virtual"})
                    if (r.word(j, modifier)) {
                        temporary = temporary || r.word(j, "temp") || r.word(j, "temporary");
                        ++j;
                        more = true;
                    }
            }
            over = r.word(j, "view") || r.word(j, "rule") || r.word(j, "trigger");
            // A table, view or sequence named like another, made where the engine looks first (a temporary
            // one) or in another schema, stands in for it: making it counts as writing that name. One made
            // plainly goes where the program's tables are, beside none of the same name.
            if (r.word(j, "table") || r.word(j, "view") || r.word(j, "sequence")) {
                if (r.word(++j, "if") && r.word(j + 1, "not") && r.word(j + 2, "exists"))
                    j += 3;
                QString schema;
                const QString made = r.name(j, &schema);
                if (temporary || inSchema || (!schema.isEmpty() && (server || schema != "main")))
                    add(made);
            }
        } else if (w == "into") {
            // INSERT, REPLACE or MERGE INTO a table writes it, SELECT ... INTO [TEMP] [TABLE] makes it.
            for (const char* modifier : {"temp", "temporary", "unlogged", "table"})
                if (r.word(j, modifier))
                    ++j;
            add(r.name(j));
        } else if (w == "rename" && r.word(j, "to")) {
            // ALTER ... RENAME TO name makes a table, view or sequence of that name.
            add(r.name(++j));
        } else if (w == "inherits" && r.punct(j, '(')) {
            // A table that inherits another (on the server) adds its rows to the other's: CREATE TABLE ...
            // INHERITS (list).
            list(j + 1);
        } else if (w == "inherit") {
            // ALTER TABLE ... [NO] INHERIT parent
            add(r.name(j));
        } else if (w == "update") {
            if (r.word(j, "or"))
                j += 2;
            // UPDATE in a trigger's event (UPDATE OF, UPDATE ON), an upsert's or a key's action (UPDATE SET)
            // and a row lock (FOR UPDATE NOWAIT, SKIP LOCKED) names no table.
            if (r.word(j, "of") || r.word(j, "on") || r.word(j, "set") || r.word(j, "nowait") || r.word(j, "skip"))
                continue;
            if (r.word(j, "only"))
                ++j;
            add(r.name(j));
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
        } else if (w == "reassign" && r.word(j, "owned")) {
            // REASSIGN OWNED BY role TO other hands every object of the role, the money tables among them, to
            // another role, as DROP OWNED drops them: neither names a table.
            hide("reassign owned");
        } else if (w == "drop" || w == "alter") {
            if (r.word(j, "schema")) {
                // ALTER SCHEMA name ..., DROP SCHEMA [IF EXISTS] name [, ...]: the schema and all it holds.
                if (r.word(++j, "if") && r.word(j + 1, "exists"))
                    j += 2;
                for (QString name = r.name(j); !name.isEmpty(); name = r.punct(j, ',') ? r.name(++j) : QString())
                    if (!out.schemas.contains(name))
                        out.schemas << name;
                continue;
            }
            if (w == "drop" && r.word(j, "owned"))
                hide("drop owned");
            if (!r.word(j, "table")) {
                // The server alters or drops a table by other object words too (ALTER INDEX ... RENAME,
                // ALTER SEQUENCE, DROP VIEW ... CASCADE): every name of the statement counts.
                altering = true;
                continue;
            }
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
    if (server && statements > 1)
        hide("several statements");
    // pg_settings is the session's settings as a table: a write to it is a SET.
    if (server && out.tables.contains(QLatin1String("pg_settings")))
        setting("pg_settings");
    return out;
}

std::vector<SqlWord> serverWords(const QString& sql, bool conforming)
{
    std::vector<SqlWord> words;
    for (const Token& t : tokens(sql, true, Exact{true, conforming}))
        words.push_back({SqlWord::Kind(t.kind), t.text});
    return words;
}

QStringList writtenTables(const QString& sql, bool server)
{
    return statementWrites(sql, server).tables;
}

}  // namespace rt
