#include "backup/archive_statement.h"

#include <QSet>
#include <QStringList>

#include <initializer_list>

namespace kestova::backup {

namespace {

using Words = sqlwords::Words;
using sqlwords::kNone;
using Kinds = std::initializer_list<std::initializer_list<const char*>>;

// The kinds of object of one database that pg_dump makes, each as its words after CREATE (OR REPLACE).
const Kinds kMade{
    {"access", "method"}, {"aggregate"}, {"cast"}, {"collation"}, {"conversion"}, {"default", "conversion"},
    {"domain"}, {"event", "trigger"}, {"foreign", "data", "wrapper"}, {"foreign", "table"}, {"function"},
    {"index"}, {"unique", "index"}, {"language"}, {"trusted", "language"}, {"procedural", "language"},
    {"trusted", "procedural", "language"}, {"materialized", "view"}, {"operator"}, {"operator", "class"},
    {"operator", "family"}, {"policy"}, {"procedure"}, {"publication"}, {"rule"}, {"schema"}, {"sequence"},
    {"unlogged", "sequence"}, {"server"}, {"statistics"}, {"table"}, {"unlogged", "table"},
    {"text", "search", "configuration"}, {"text", "search", "dictionary"}, {"text", "search", "parser"},
    {"text", "search", "template"}, {"transform"}, {"trigger"}, {"constraint", "trigger"}, {"type"},
    {"user", "mapping"}, {"view"}, {"recursive", "view"}};

// The kinds pg_dump alters (never an extension, a subscription, a role or the database).
const Kinds kAltered{
    {"aggregate"}, {"collation"}, {"conversion"}, {"domain"}, {"event", "trigger"}, {"foreign", "data", "wrapper"},
    {"foreign", "table"}, {"function"}, {"index"}, {"language"}, {"procedural", "language"}, {"large", "object"},
    {"materialized", "view"}, {"operator"}, {"operator", "class"}, {"operator", "family"}, {"policy"},
    {"procedure"}, {"publication"}, {"routine"}, {"rule"}, {"schema"}, {"sequence"}, {"server"}, {"statistics"},
    {"table"}, {"text", "search", "configuration"}, {"text", "search", "dictionary"}, {"text", "search", "parser"},
    {"text", "search", "template"}, {"trigger"}, {"type"}, {"user", "mapping"}, {"view"}};

// The kinds pg_dump comments on or labels, beside those it makes.
const Kinds kNoted{{"column"}, {"constraint"}, {"large", "object"}, {"routine"}, {"extension"}};

// The kinds pg_dump grants rights on, as it names them after ON.
const Kinds kGranted{{"table"},    {"sequence"}, {"function"}, {"procedure"}, {"routine"},
                     {"schema"},   {"type"},     {"domain"},   {"language"},  {"large", "object"},
                     {"foreign", "data", "wrapper"}, {"foreign", "server"}};

// The settings pg_dump and pg_restore write, each with the values they write.
enum class Value { Zero, Encoding, OnOff, False, Content, Warning, Off, TextOrName, Name, Names };
struct Setting {
    const char* name;
    Value value;
};
const Setting kSettings[] = {
    {"statement_timeout", Value::Zero},
    {"lock_timeout", Value::Zero},
    {"idle_in_transaction_session_timeout", Value::Zero},
    {"transaction_timeout", Value::Zero},
    {"client_encoding", Value::Encoding},
    {"standard_conforming_strings", Value::OnOff},
    {"check_function_bodies", Value::False},
    {"xmloption", Value::Content},
    {"client_min_messages", Value::Warning},
    {"row_security", Value::OnOff},
    {"escape_string_warning", Value::Off},
    {"default_tablespace", Value::TextOrName},
    {"default_table_access_method", Value::Name},
    {"default_with_oids", Value::False},
    {"search_path", Value::Names},
};

// The encodings a database may have, which pg_dump names as the script's: in each, a byte below 0x80 is
// always the ASCII character, so the script's quotes and backslashes read the same in it as in UTF-8.
const QSet<QString> kEncodings{
    "SQL_ASCII", "UTF8", "EUC_JP", "EUC_CN", "EUC_KR", "EUC_TW", "EUC_JIS_2004", "MULE_INTERNAL", "LATIN1",
    "LATIN2", "LATIN3", "LATIN4", "LATIN5", "LATIN6", "LATIN7", "LATIN8", "LATIN9", "LATIN10", "WIN1256",
    "WIN1258", "WIN866", "WIN874", "KOI8R", "KOI8U", "WIN1251", "WIN1252", "ISO_8859_5", "ISO_8859_6",
    "ISO_8859_7", "ISO_8859_8", "WIN1250", "WIN1253", "WIN1254", "WIN1255", "WIN1257"};

class Reading {
public:
    explicit Reading(const Words& words) : w(words), n(words.size()) {}

    bool word(size_t i, const char* text) const { return sqlwords::word(w, i, text); }
    bool words(size_t i, std::initializer_list<const char*> list) const { return sqlwords::words(w, i, list); }
    bool punct(size_t i, const char* text) const { return sqlwords::punct(w, i, text); }
    bool kind(size_t i, rt::SqlWord::Kind k) const { return i < n && w[i].kind == k; }
    bool name(size_t i) const { return sqlwords::name(w, i); }
    bool literal(size_t i, const QString& text) const { return kind(i, rt::SqlWord::Literal) && w[i].text == text; }
    bool number(size_t i, const char* text) const
    {
        return kind(i, rt::SqlWord::Number) && w[i].text == QLatin1String(text);
    }
    // A text holding an object's number, as pg_dump writes it ('16385').
    bool oidText(size_t i) const
    {
        if (!kind(i, rt::SqlWord::Literal) || w[i].text.isEmpty() || w[i].text.size() > 10)
            return false;
        for (const QChar c : w[i].text)
            if (c < '0' || c > '9')
                return false;
        return true;
    }
    // A name with its schema (and more) before it, from `i`: where it ends, kNone where there is none.
    size_t qualified(size_t i) const
    {
        if (!name(i))
            return kNone;
        ++i;
        while (punct(i, ".") && name(i + 1))
            i += 2;
        return i;
    }
    // The longest kind of `kinds` the words from `i` name: how many words it takes, 0 for none.
    size_t kindAt(size_t i, const Kinds& kinds) const
    {
        size_t best = 0;
        for (const auto& k : kinds)
            if (k.size() > best && words(i, k))
                best = k.size();
        return best;
    }
    // Where `text` stands outside parentheses from `i` on; kNone where it does not.
    size_t top(size_t i, const char* text) const { return sqlwords::top(w, i, {text}); }
    // The words from `i` to the end are `list`.
    bool endsWith(size_t i, std::initializer_list<const char*> list) const { return i + list.size() == n && words(i, list); }

    const Words& w;
    const size_t n;
};

ArchiveStatement run(ArchiveStatement::Kind kind)
{
    ArchiveStatement a;
    a.take = ArchiveStatement::Take::Run;
    a.kind = kind;
    return a;
}

ArchiveStatement refused()
{
    return ArchiveStatement();
}

// Whether a value `v` at `i` is the last word and one pg_dump writes for its setting.
bool settingValue(const Reading& r, size_t i, Value v)
{
    if (v == Value::Names) {
        // SET search_path = a, "b", …
        for (;; i += 2) {
            if (!r.name(i))
                return false;
            if (i + 1 == r.n)
                return true;
            if (!r.punct(i + 1, ","))
                return false;
        }
    }
    if (i + 1 != r.n)
        return false;
    switch (v) {
    case Value::Zero: return r.number(i, "0");
    case Value::Encoding: return r.kind(i, rt::SqlWord::Literal) && kEncodings.contains(r.w[i].text);
    case Value::OnOff: return r.word(i, "on") || r.word(i, "off");
    case Value::False: return r.word(i, "false");
    case Value::Content: return r.word(i, "content");
    case Value::Warning: return r.word(i, "warning");
    case Value::Off: return r.word(i, "off");
    case Value::TextOrName: return r.literal(i, QString()) || r.name(i);
    case Value::Name: return r.name(i);
    case Value::Names: break;
    }
    return false;
}

// SET <setting> = <value>, as pg_dump writes them.
ArchiveStatement setting(const Reading& r)
{
    if (!r.kind(1, rt::SqlWord::Word) || !(r.punct(2, "=") || r.word(2, "to")))
        return refused();
    for (const Setting& s : kSettings) {
        if (r.w[1].text != QLatin1String(s.name) || !settingValue(r, 3, s.value))
            continue;
        const QString name = r.w[1].text;
        if (name == "idle_in_transaction_session_timeout") {
            // The program's own limit on a session idle inside its unit of work stays.
            ArchiveStatement a;
            a.take = ArchiveStatement::Take::LeaveOut;
            a.kind = ArchiveStatement::Kind::Setting;
            return a;
        }
        ArchiveStatement a = run(ArchiveStatement::Kind::Setting);
        if (name == "standard_conforming_strings")
            a.conforming = r.word(3, "on");
        return a;
    }
    return refused();
}

// Whether the words from `i` to the end have the shape `shape`: each part a plain word ("false"), a
// character ("(", ","), a number ("#0", "#131072"), a text ("'" followed by its content), or one of "'*"
// (any text), "'oid" (a text of an object's number) and "#int" (a whole number, maybe below zero).
bool shaped(const Reading& r, size_t i, std::initializer_list<const char*> shape)
{
    for (const char* part : shape) {
        const QLatin1String p(part);
        bool fits = false;
        if (p == QLatin1String("'*")) {
            fits = r.kind(i, rt::SqlWord::Literal);
        } else if (p == QLatin1String("'oid")) {
            fits = r.oidText(i);
        } else if (p == QLatin1String("#int")) {
            if (r.punct(i, "-"))
                ++i;
            fits = r.kind(i, rt::SqlWord::Number) && !r.w[i].text.isEmpty();
            for (const QChar c : fits ? r.w[i].text : QString())
                fits = fits && c >= '0' && c <= '9';
        } else if (p.startsWith('\'')) {
            fits = r.literal(i, QString(p.mid(1)));
        } else if (p.startsWith('#')) {
            fits = r.number(i, part + 1);
        } else if (p.size() == 1 && !QChar(p[0]).isLetter()) {
            fits = r.punct(i, part);
        } else {
            fits = r.word(i, part);
        }
        if (!fits)
            return false;
        ++i;
    }
    return i == r.n;
}

// SELECT pg_catalog.<function>(…) as pg_dump writes each: the search path's setting, a sequence's value and
// the large-object calls.
ArchiveStatement selected(const Reading& r)
{
    using K = ArchiveStatement::Kind;
    if (!r.words(1, {"pg_catalog"}) || !r.punct(2, "."))
        return refused();
    if (shaped(r, 3, {"set_config", "(", "'search_path", ",", "'", ",", "false", ")"}))
        return run(K::Setting);
    if (shaped(r, 3, {"setval", "(", "'*", ",", "#int", ",", "true", ")"}) ||
        shaped(r, 3, {"setval", "(", "'*", ",", "#int", ",", "false", ")"}) ||
        shaped(r, 3, {"lo_create", "(", "'oid", ")"}) || shaped(r, 3, {"lo_open", "(", "'oid", ",", "#131072", ")"}) ||
        // The form of older archives.
        shaped(r, 3, {"lo_open", "(", "pg_catalog", ".", "lo_create", "(", "'oid", ")", ",", "#131072", ")"}) ||
        shaped(r, 3, {"lowrite", "(", "#0", ",", "'*", ")"}) || shaped(r, 3, {"lo_close", "(", "#0", ")"}))
        return run(K::Object);
    if (shaped(r, 3, {"lo_unlink", "(", "oid", ")", "from", "pg_catalog", ".", "pg_largeobject_metadata", "where", "oid",
                      "=", "'oid"}))
        return run(K::Drop);
    return refused();
}

// Whether the words from `i` on give the object to an owner (OWNER TO, AUTHORIZATION): pg_restore --no-owner
// writes neither, and the restore gives what it made to the owner of the system's tables itself.
bool givesOwner(const Reading& r, size_t i)
{
    const size_t owner = r.top(i, "owner");
    return (owner != kNone && r.word(owner + 1, "to")) || r.top(i, "authorization") != kNone;
}

// The server's own schemas, where an archive of a database makes nothing.
const QSet<QString> kSystemSchemas{"pg_catalog", "pg_toast", "information_schema"};

// Whether the object named from `i` on ([IF [NOT] EXISTS] [ONLY] <schema>.<name>) is in the server's own
// schemas.
bool inSystemSchema(const Reading& r, size_t i)
{
    if (r.words(i, {"if", "not", "exists"}))
        i += 3;
    else if (r.words(i, {"if", "exists"}))
        i += 2;
    if (r.word(i, "only"))
        ++i;
    return r.name(i) && r.punct(i + 1, ".") && kSystemSchemas.contains(r.w[i].text);
}

ArchiveStatement created(const Reading& r)
{
    size_t i = 1;
    const bool replaces = r.words(i, {"or", "replace"});
    if (replaces)
        i += 2;
    if (r.word(i, "extension"))
        return !replaces ? run(ArchiveStatement::Kind::Extension) : refused();
    const size_t k = r.kindAt(i, kMade);
    if (k == 0 || givesOwner(r, i + k))
        return refused();
    // pg_dump replaces only views (a view made first as a stand-in where views depend on each other, and
    // its _RETURN rule) and procedural languages; any other OR REPLACE would change what stands.
    if (replaces && !r.word(i + k - 1, "view") && !r.word(i + k - 1, "language"))
        return refused();
    // Nothing is made in the server's own schemas: an object there is found before the database's own and
    // stays the server's.
    if (inSystemSchema(r, i + k))
        return refused();
    // A table made from a query runs it: pg_dump writes a table's columns, and a materialized view without
    // its data, filled by REFRESH MATERIALIZED VIEW once everything stands.
    if ((r.word(i + k - 1, "table")) && r.top(i + k, "as") != kNone)
        return refused();
    if (r.words(i, {"materialized", "view"}) && !r.endsWith(r.n - 3, {"with", "no", "data"}))
        return refused();
    return run(ArchiveStatement::Kind::Object);
}

// INSERT INTO <table> [(<column>, …)] [OVERRIDING SYSTEM VALUE] VALUES (<value>, …)[, (…)…] [ON CONFLICT DO
// NOTHING], or INSERT INTO <table> DEFAULT VALUES, as pg_dump writes a table's rows with --inserts,
// --column-inserts, --rows-per-insert and --on-conflict-do-nothing: each value a text (B'…' and X'…' too),
// a number with its sign, NULL, true, false or DEFAULT, never an expression that calls anything.
bool isInsert(const Reading& r)
{
    size_t i = r.word(1, "into") ? r.qualified(2) : kNone;
    if (i == kNone)
        return false;
    if (r.words(i, {"default", "values"}))
        return i + 2 == r.n;
    if (r.punct(i, "(")) {
        for (++i; r.name(i) && r.punct(i + 1, ","); i += 2) {
        }
        if (!r.name(i) || !r.punct(i + 1, ")"))
            return false;
        i += 2;
    }
    if (r.words(i, {"overriding", "system", "value"}))
        i += 3;
    if (!r.word(i, "values"))
        return false;
    ++i;
    for (;;) {
        if (!r.punct(i, "("))
            return false;
        for (++i;; ++i) {
            // One value, up to its comma or the row's closing parenthesis.
            if (r.words(i, {"null"}) || r.word(i, "true") || r.word(i, "false") || r.word(i, "default")) {
                ++i;
            } else if ((r.word(i, "b") || r.word(i, "x")) && r.kind(i + 1, rt::SqlWord::Literal)) {
                i += 2;
            } else if (r.kind(i, rt::SqlWord::Literal)) {
                ++i;
            } else {
                // A number as the server prints it, with its sign; an exponent's sign parts it in two
                // (1e+20 reads as 1e, + and 20).
                if (r.punct(i, "-") || r.punct(i, "+"))
                    ++i;
                if (!r.kind(i, rt::SqlWord::Number))
                    return false;
                const bool exponent = r.w[i].text.endsWith('e') || r.w[i].text.endsWith('E');
                ++i;
                if (exponent && (r.punct(i, "-") || r.punct(i, "+")) && r.kind(i + 1, rt::SqlWord::Number))
                    i += 2;
            }
            if (r.punct(i, ")"))
                break;
            if (!r.punct(i, ","))
                return false;
        }
        ++i;
        if (!r.punct(i, ","))
            break;
        ++i;
    }
    return i == r.n || r.endsWith(i, {"on", "conflict", "do", "nothing"});
}

// DROP … IF EXISTS and the ALTER … DROP forms pg_restore --clean --if-exists writes.
bool isDrop(const Reading& r)
{
    if (r.word(0, "drop")) {
        const size_t k = r.kindAt(1, kMade) ? r.kindAt(1, kMade) : r.word(1, "extension") ? 1 : 0;
        // CASCADE after the names (not a name itself: after a ".", or the only name) drops what depends on them.
        const bool cascade = r.word(r.n - 1, "cascade") && r.n >= 2 && !r.punct(r.n - 2, ".") &&
                             !r.word(r.n - 2, "exists");
        return k > 0 && r.words(1 + k, {"if", "exists"}) && !cascade;
    }
    if (!r.word(0, "alter"))
        return false;
    // ALTER TABLE IF EXISTS [ONLY] <table> DROP CONSTRAINT IF EXISTS <name>
    // ALTER TABLE IF EXISTS [ONLY] <table> ALTER COLUMN <column> DROP DEFAULT
    // ALTER DOMAIN <domain> DROP CONSTRAINT IF EXISTS <name>
    size_t i = 1;
    const size_t k = r.kindAt(i, {{"table"}, {"foreign", "table"}, {"view"}, {"domain"}});
    if (k == 0)
        return false;
    i += k;
    if (r.words(i, {"if", "exists"}))
        i += 2;
    if (r.word(i, "only"))
        ++i;
    i = r.qualified(i);
    if (i == kNone)
        return false;
    if (r.words(i, {"drop", "constraint", "if", "exists"}))
        return r.name(i + 4) && r.n == i + 5;
    return r.words(i, {"alter", "column"}) && r.name(i + 2) && r.endsWith(i + 3, {"drop", "default"});
}

// COMMENT ON <kind> … IS … and SECURITY LABEL [FOR <provider>] ON <kind> … IS …
ArchiveStatement noted(const Reading& r, size_t on)
{
    if (!r.word(on, "on"))
        return refused();
    if (r.word(on + 1, "extension"))
        return run(ArchiveStatement::Kind::Extension);
    if (r.kindAt(on + 1, kMade) == 0 && r.kindAt(on + 1, kNoted) == 0)
        return refused();
    const size_t is = r.top(on + 1, "is");
    if (is == kNone || is + 2 != r.n || !(r.kind(is + 1, rt::SqlWord::Literal) || r.word(is + 1, "null")))
        return refused();
    return run(ArchiveStatement::Kind::Object);
}

// GRANT or REVOKE … ON <kind> … TO/FROM …
bool isRights(const Reading& r)
{
    if (r.words(0, {"alter", "default", "privileges"}))
        return true;
    if (!r.word(0, "grant") && !r.word(0, "revoke"))
        return false;
    const size_t on = r.top(1, "on");
    return on != kNone && r.kindAt(on + 1, kGranted) > 0;
}

}  // namespace

namespace sqlwords {

bool word(const Words& w, size_t i, const char* text)
{
    return i < w.size() && w[i].kind == rt::SqlWord::Word && w[i].text == QLatin1String(text);
}

bool words(const Words& w, size_t i, std::initializer_list<const char*> list)
{
    for (const char* text : list)
        if (!word(w, i++, text))
            return false;
    return true;
}

bool punct(const Words& w, size_t i, const char* text)
{
    return i < w.size() && w[i].kind == rt::SqlWord::Punct && w[i].text == QLatin1String(text);
}

bool name(const Words& w, size_t i)
{
    return i < w.size() && (w[i].kind == rt::SqlWord::Word || w[i].kind == rt::SqlWord::Name);
}

size_t top(const Words& w, size_t i, std::initializer_list<const char*> texts)
{
    int depth = 0;
    for (; i < w.size(); ++i) {
        if (punct(w, i, "(") || punct(w, i, "["))
            ++depth;
        else if (punct(w, i, ")") || punct(w, i, "]"))
            --depth;
        else if (depth == 0)
            for (const char* t : texts)
                if (word(w, i, t))
                    return i;
    }
    return kNone;
}

}  // namespace sqlwords

ArchiveStatement archiveStatement(const QByteArray& statement, bool conforming)
{
    Words words = rt::serverWords(QString::fromUtf8(statement), conforming);
    if (!words.empty() && words.back().kind == rt::SqlWord::Punct && words.back().text == ";")
        words.pop_back();
    // A semicolon inside (a routine's body in SQL, a rule's actions) is the statement's own; one ending
    // a statement inside it is none pg_dump writes.
    ArchiveStatement a = [&] {
        using K = ArchiveStatement::Kind;
        const Reading r(words);
        if (r.word(0, "set"))
            return setting(r);
        if (r.word(0, "select"))
            return selected(r);
        if (isDrop(r))
            return run(K::Drop);
        if (isRights(r))
            return run(K::Rights);
        if (r.word(0, "create"))
            return created(r);
        if (r.word(0, "alter")) {
            const size_t k = r.kindAt(1, kAltered);
            return k > 0 && !givesOwner(r, 1 + k) && !inSystemSchema(r, 1 + k) ? run(K::Object) : refused();
        }
        if (r.words(0, {"comment"}))
            return noted(r, 1);
        if (r.words(0, {"security", "label"}))
            return noted(r, r.word(2, "for") && r.name(3) ? 4 : 2);
        if (r.words(0, {"refresh", "materialized", "view"}))
            return r.qualified(3) == r.n ? run(K::Object) : refused();
        if (r.word(0, "insert"))
            return isInsert(r) ? run(K::Object) : refused();
        if (r.word(0, "copy")) {
            // COPY <table> [(<column>, …)] FROM stdin
            size_t i = r.qualified(1);
            if (i != kNone && r.punct(i, "(")) {
                for (++i; r.name(i) && r.punct(i + 1, ","); i += 2) {
                }
                i = r.name(i) && r.punct(i + 1, ")") ? i + 2 : kNone;
            }
            return i != kNone && r.endsWith(i, {"from", "stdin"}) ? run(K::Object) : refused();
        }
        return refused();
    }();
    a.words = std::move(words);
    return a;
}

}  // namespace kestova::backup
