#include "backup/archive_entry.h"

#include <QRegularExpression>

#include <algorithm>
#include <initializer_list>

namespace kestova::backup {

namespace {

using namespace sqlwords;

// A name as pg_restore's listing and comments write it: its line breaks read as blanks.
QString flat(QString text)
{
    return text.replace('\n', ' ').replace('\r', ' ');
}
// The same words, each read flat (a name quoted in one and not in the other is the same name).
bool sameWords(const Words& a, const Words& b)
{
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](const auto& x, const auto& y) { return flat(x.text) == flat(y.text); });
}
// A name with its schema, "<schema>.<name>", at `i`: the schema and the name, or nothing.
bool qualified(const Words& w, size_t i, QString& schema, QString& object)
{
    if (!name(w, i) || !punct(w, i + 1, ".") || !name(w, i + 2))
        return false;
    schema = flat(w[i].text);
    object = flat(w[i + 2].text);
    return true;
}
// The pass of pg_restore that writes an entry, by its line of the listing after the numbers: the rights
// after every other entry, event triggers (with their comments) and materialized views' data after those.
int passOf(const QString& what)
{
    if (what.startsWith(QLatin1String("ACL ")) || what.startsWith(QLatin1String("DEFAULT ACL ")))
        return 1;
    if (what.startsWith(QLatin1String("EVENT TRIGGER ")) || what.startsWith(QLatin1String("MATERIALIZED VIEW DATA ")) ||
        what.startsWith(QLatin1String("COMMENT - EVENT TRIGGER ")))
        return 2;
    return 0;
}

const QSet<QString> kRelations{"TABLE", "VIEW", "MATERIALIZED VIEW", "SEQUENCE", "FOREIGN TABLE", "INDEX"};
const QSet<QString> kRoutines{"FUNCTION", "PROCEDURE", "AGGREGATE"};

QString madeKey(const char* what, const QString& schema, const QString& object)
{
    return QLatin1String(what) + '\n' + schema + '\n' + object;
}

}  // namespace

ArchiveEntries::ArchiveEntries(const QStringList& selected)
{
    static const QRegularExpression line(QStringLiteral("^\\d+; \\d+ \\d+ (.*)$"),
                                         QRegularExpression::DotMatchesEverythingOption);
    std::vector<Listed> passes[3];
    for (const QString& l : selected) {
        const auto m = line.match(l);
        if (!m.hasMatch())
            continue;
        const QString what = m.captured(1);
        passes[passOf(what)].push_back({what});
        for (qsizetype p = 0; p < what.size(); ++p)
            if (what[p] == ' ' || what[p] == '(')
                m_named.insert(what.left(p));
    }
    for (auto& pass : passes)
        m_order.insert(m_order.end(), pass.begin(), pass.end());
}

bool ArchiveEntries::noted(const std::vector<QByteArray>& notes, QByteArray& refused)
{
    for (const QByteArray& note : notes) {
        const QString text = QString::fromUtf8(note);
        const qsizetype from = text.startsWith(QLatin1String("Name: "))            ? 6
                               : text.startsWith(QLatin1String("Data for Name: ")) ? 15
                                                                                    : -1;
        if (from < 0)
            continue;
        // "<name>; Type: <kind>; Schema: <schema>; Owner: <owner>[; Tablespace: …]": a name may hold any of
        // these separators, so each way of reading the comment is a candidate (a few at most in a real one).
        std::vector<Entry> candidates;
        constexpr size_t kMostCandidates = 16;
        for (qsizetype t = text.indexOf("; Type: ", from); t >= 0; t = text.indexOf("; Type: ", t + 1))
            for (qsizetype s = text.indexOf("; Schema: ", t + 8); s >= 0; s = text.indexOf("; Schema: ", s + 1))
                for (qsizetype o = text.indexOf("; Owner: ", s + 10); o >= 0; o = text.indexOf("; Owner: ", o + 1)) {
                    if (candidates.size() == kMostCandidates) {
                        refused = "-- " + note;
                        return false;
                    }
                    candidates.push_back({text.mid(t + 8, s - t - 8), text.mid(s + 10, o - s - 10), text.mid(from, t - from)});
                }
        // The entry is the first of the selection from the next on that the comment names: the entries
        // between write nothing (no definition, or settings pg_restore writes at the script's head).
        bool found = false;
        for (size_t i = m_next; i < m_order.size() && !found; ++i)
            for (const Entry& e : candidates)
                if (m_order[i].what.startsWith(e.kind + ' ' + e.schema + ' ' + e.name + ' ')) {
                    m_next = i + 1;
                    m_entry = e;
                    found = true;
                    break;
                }
        if (!found) {
            refused = "-- " + note;
            return false;
        }
        m_inEntry = true;
        if (kRelations.contains(m_entry.kind))
            m_made.insert(madeKey("relation", m_entry.schema, m_entry.name));
        else if (kRoutines.contains(m_entry.kind))
            m_made.insert(madeKey("routine", m_entry.schema, m_entry.name.section('(', 0, 0)));
        else if (m_entry.kind == QLatin1String("CONSTRAINT"))
            // A primary key, unique or exclusion constraint ("<table> <constraint>") makes an index of its
            // name, which an index of a partition is attached to.
            for (qsizetype p = m_entry.name.indexOf(' '); p >= 0; p = m_entry.name.indexOf(' ', p + 1))
                m_made.insert(madeKey("relation", m_entry.schema, m_entry.name.mid(p + 1)));
    }
    return true;
}

bool ArchiveEntries::fits(const ArchiveStatement& a)
{
    using K = ArchiveStatement::Kind;
    const Words& w = a.words;
    if (a.kind == K::Drop)
        return dropNamed(w);
    if (a.kind == K::Rights) {
        if (words(w, 0, {"alter", "default", "privileges"})) {
            if (!m_inEntry || m_entry.kind != QLatin1String("DEFAULT ACL"))
                return false;
            // On the kind of objects the entry names ("DEFAULT PRIVILEGES FOR TABLES").
            const size_t on = top(w, 3, {"on"});
            if (on == kNone || !word(w, on + 1, m_entry.name.section(' ', -1).toLower().toUtf8().constData()))
                return false;
            // IN SCHEMA names the entry's schema, and only it; an entry without a schema has none.
            const size_t in = top(w, 3, {"in"});
            if (in == kNone || !word(w, in + 1, "schema"))
                return m_entry.schema == QLatin1String("-");
            return name(w, in + 2) && flat(w[in + 2].text) == m_entry.schema && !punct(w, in + 3, ",");
        }
        return m_inEntry && m_entry.kind == QLatin1String("ACL") && rightsOfEntry(w);
    }
    if (a.kind != K::Object)
        return true;
    if (word(w, 0, "copy"))
        return rowsOfEntry(w, 1);
    if (word(w, 0, "insert"))
        return rowsOfEntry(w, 2);
    if (words(w, 0, {"select", "pg_catalog"}))
        return largeObject(w);
    if (word(w, 0, "alter") || word(w, 0, "create"))
        notePartition(w);
    if (word(w, 0, "alter"))
        return altersMade(w);
    return true;
}

// A partition made of a table the script made: CREATE [UNLOGGED] TABLE <partition> PARTITION OF <table>, or
// ALTER TABLE [IF EXISTS] [ONLY] <table> ATTACH PARTITION <partition>, both tables made by the script.
void ArchiveEntries::notePartition(const Words& w)
{
    QString schema, object, partSchema, part;
    size_t i = 1;
    if (word(w, 0, "create")) {
        if (word(w, i, "unlogged"))
            ++i;
        if (!word(w, i, "table") || !qualified(w, i + 1, partSchema, part) || !words(w, i + 4, {"partition", "of"}) ||
            !qualified(w, i + 6, schema, object))
            return;
    } else {
        if (!word(w, i++, "table"))
            return;
        if (words(w, i, {"if", "exists"}))
            i += 2;
        if (word(w, i, "only"))
            ++i;
        if (!qualified(w, i, schema, object) || !words(w, i + 3, {"attach", "partition"}) ||
            !qualified(w, i + 5, partSchema, part))
            return;
    }
    if (m_made.contains(madeKey("relation", schema, object)) && m_made.contains(madeKey("relation", partSchema, part)))
        m_partitionOf.insert(partSchema + '\n' + part, schema + '\n' + object);
}

// The table at the top of the partitions' tree `table` ("<schema>\n<name>") is in, as the script made it:
// the table itself where it is no partition.
QString ArchiveEntries::rootOf(const QString& table) const
{
    QString at = table;
    QSet<QString> seen{at};
    for (auto up = m_partitionOf.constFind(at); up != m_partitionOf.constEnd() && !seen.contains(*up);
         up = m_partitionOf.constFind(at)) {
        at = *up;
        seen.insert(at);
    }
    return at;
}

// A drop names an object an entry of the selection names: DROP <kind> IF EXISTS <schema>.<name>…, or
// <name> where the kind has no schema, or <name> ON <schema>.<table> (a trigger, policy or rule); a cast by
// its types, as its entry is named ("CAST (integer AS public.t)"); an operator by its schema and name, which
// is all its entry names; a user mapping by its role and server; a constraint or a column's default dropped
// by ALTER; a large object unlinked. Of a transform, the selection holds an entry of the kind.
bool ArchiveEntries::dropNamed(const Words& w) const
{
    QString schema, object;
    if (word(w, 0, "select"))
        return !w.empty() && w.back().kind == rt::SqlWord::Literal &&
               (m_named.contains("BLOB - " + w.back().text) || m_named.contains("LARGE OBJECT - " + w.back().text) ||
                m_named.contains(QStringLiteral("BLOB METADATA")));
    if (word(w, 0, "alter")) {
        size_t i = 1;
        if (word(w, i, "foreign"))
            ++i;
        ++i;
        if (words(w, i, {"if", "exists"}))
            i += 2;
        if (word(w, i, "only"))
            ++i;
        if (!qualified(w, i, schema, object))
            return false;
        const QString at = schema + ' ' + object + ' ';
        if (words(w, i + 3, {"drop", "constraint", "if", "exists"}) && name(w, i + 7))
            return m_named.contains("CONSTRAINT " + at + flat(w[i + 7].text)) ||
                   m_named.contains("FK CONSTRAINT " + at + flat(w[i + 7].text)) ||
                   m_named.contains("CHECK CONSTRAINT " + at + flat(w[i + 7].text));
        if (words(w, i + 3, {"alter", "column"}) && name(w, i + 5))
            return m_named.contains("DEFAULT " + at + flat(w[i + 5].text));
        return false;
    }
    size_t i = 1;
    QStringList kind;
    while (i < w.size() && !words(w, i, {"if", "exists"}))
        kind << w[i++].text.toUpper();
    const QString k = kind.join(' ');
    i += 2;
    if ((k == "TRIGGER" || k == "POLICY" || k == "RULE") && name(w, i) && word(w, i + 1, "on") &&
        qualified(w, i + 2, schema, object))
        return m_named.contains(k + ' ' + schema + ' ' + object + ' ' + flat(w[i].text));
    if (k == "CAST") {
        const Words cast(w.begin() + qsizetype(std::min(i, w.size())), w.end());
        for (const QString& named : m_named)
            if (named.startsWith(QLatin1String("CAST - CAST (")) && named.endsWith(')') &&
                sameWords(rt::serverWords(named.mid(12)), cast))
                return true;
        return false;
    }
    if (k == "OPERATOR") {
        // <schema>.<operator> (<left type>, <right type>): the operator's characters up to the parenthesis.
        QString op;
        size_t at = i + 2;
        for (; at < w.size() && !punct(w, at, "("); ++at)
            op += w[at].text;
        return name(w, i) && punct(w, i + 1, ".") && !op.isEmpty() && at < w.size() &&
               m_named.contains("OPERATOR " + flat(w[i].text) + ' ' + op);
    }
    if (k == "USER MAPPING")
        return i + 4 == w.size() && word(w, i, "for") && name(w, i + 1) && word(w, i + 2, "server") && name(w, i + 3) &&
               m_named.contains("USER MAPPING - USER MAPPING " + flat(w[i + 1].text) + " SERVER " + flat(w[i + 3].text));
    if (qualified(w, i, schema, object))
        return m_named.contains(k + ' ' + schema + ' ' + object);
    if (name(w, i) && i + 1 == w.size())
        return m_named.contains(k + " - " + flat(w[i].text));
    return m_named.contains(k);
}

// GRANT or REVOKE on the object of the entry of rights: its name ("TABLE t", "FUNCTION f(integer)",
// "LARGE OBJECT 16385", quoted as the statement quotes it) after the kind with the entry's schema; the
// rights of a column ("COLUMN t.c") on its table, every column the statement names that one.
bool ArchiveEntries::rightsOfEntry(const Words& w) const
{
    const size_t on = top(w, 1, {"on"});
    if (on == kNone)
        return false;
    const size_t to = top(w, on + 1, {"to", "from"});
    if (to == kNone)
        return false;
    const Words object(w.begin() + qsizetype(on) + 1, w.begin() + qsizetype(to));
    Words tag = rt::serverWords(m_entry.name);
    const bool schemaLess = m_entry.schema == QLatin1String("-");
    const auto withSchema = [&](const Words& t, size_t at) {
        Words out(t.begin(), t.begin() + qsizetype(at));
        if (!schemaLess) {
            out.push_back({rt::SqlWord::Name, m_entry.schema});
            out.push_back({rt::SqlWord::Punct, QStringLiteral(".")});
        }
        out.insert(out.end(), t.begin() + qsizetype(at), t.end());
        return out;
    };
    if (word(tag, 0, "column")) {
        if (tag.size() < 4 || !punct(tag, tag.size() - 2, "."))
            return false;
        const QString column = tag.back().text;
        Words table{{rt::SqlWord::Word, QStringLiteral("table")}};
        table.insert(table.end(), tag.begin() + 1, tag.end() - 2);
        if (!sameWords(object, withSchema(table, 1)))
            return false;
        int depth = 0;
        bool named = false;
        for (size_t i = 1; i < on; ++i) {
            if (punct(w, i, "("))
                ++depth;
            else if (punct(w, i, ")"))
                --depth;
            else if (depth > 0 && name(w, i)) {
                if (flat(w[i].text) != column)
                    return false;
                named = true;
            }
        }
        return named;
    }
    if (schemaLess)
        return sameWords(object, tag);
    for (size_t at = 1; at < tag.size() && at <= 3; ++at)
        if (sameWords(object, withSchema(tag, at)))
            return true;
    return false;
}

// COPY or INSERT into the table of the entry of its data, a table an entry made.
bool ArchiveEntries::rowsOfEntry(const Words& w, size_t table) const
{
    QString schema, object;
    if (!m_inEntry || m_entry.kind != QLatin1String("TABLE DATA") || !qualified(w, table, schema, object) ||
        !m_made.contains(madeKey("relation", schema, object)))
        return false;
    // A partition's rows go in through the table at the top of its tree where pg_dump was given
    // --load-via-partition-root.
    return (schema == m_entry.schema && object == m_entry.name) ||
           rootOf(m_entry.schema + '\n' + m_entry.name) == schema + '\n' + object;
}

// The large-object calls: lo_open only of an object the script made (lo_create, or within the call in the
// form of older archives), lowrite and lo_close only of the one open; a sequence's value set in its entry.
bool ArchiveEntries::largeObject(const Words& w)
{
    if (w.size() < 7 || !punct(w, 2, "."))
        return true;
    const QString call = w[3].text;
    if (call == QLatin1String("setval")) {
        // A sequence's value only in the entry that sets it, of that sequence.
        QString schema, object;
        return m_inEntry && m_entry.kind == QLatin1String("SEQUENCE SET") &&
               qualified(rt::serverWords(w[5].text), 0, schema, object) && schema == m_entry.schema &&
               object == m_entry.name;
    }
    if (call == QLatin1String("lo_create")) {
        m_largeObjects.insert(w[5].text);
        return true;
    }
    if (call == QLatin1String("lo_open")) {
        if (word(w, 5, "pg_catalog") && w.size() > 9)
            m_largeObjects.insert(w[9].text);
        const QString oid = word(w, 5, "pg_catalog") && w.size() > 9 ? w[9].text : w[5].text;
        if (m_largeObjectOpen || !m_largeObjects.contains(oid))
            return false;
        m_largeObjectOpen = true;
        return true;
    }
    if (call == QLatin1String("lowrite"))
        return m_largeObjectOpen;
    if (call == QLatin1String("lo_close")) {
        const bool open = m_largeObjectOpen;
        m_largeObjectOpen = false;
        return open;
    }
    return true;
}

// ALTER of a relation, of a policy, trigger or rule on a relation, or of a routine: only of one an entry of
// the script made before.
bool ArchiveEntries::altersMade(const Words& w) const
{
    QString schema, object;
    size_t i = 1;
    const bool relation = [&] {
        for (const auto& k : {std::initializer_list<const char*>{"foreign", "table"}, {"materialized", "view"},
                              {"table"}, {"view"}, {"sequence"}, {"index"}})
            if (words(w, i, k)) {
                i += k.size();
                return true;
            }
        return false;
    }();
    if (relation) {
        if (words(w, i, {"if", "exists"}))
            i += 2;
        if (word(w, i, "only"))
            ++i;
        return qualified(w, i, schema, object) && m_made.contains(madeKey("relation", schema, object));
    }
    if (word(w, 1, "policy") || word(w, 1, "trigger") || word(w, 1, "rule"))
        return name(w, 2) && word(w, 3, "on") && qualified(w, 4, schema, object) &&
               m_made.contains(madeKey("relation", schema, object));
    if (word(w, 1, "function") || word(w, 1, "procedure") || word(w, 1, "aggregate") || word(w, 1, "routine"))
        return qualified(w, 2, schema, object) &&
               (m_made.contains(madeKey("routine", schema, object)));
    return true;
}

}  // namespace kestova::backup
