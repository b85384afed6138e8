/*
 * Reads the text form of a data view into a Model, writes it back, and answers look-ups of
 * columns, objects and bands. Model::parse has Reader turn each kind(key=value ...) entry into a
 * Line, moves its attributes into a Props and files it by kind; column objects are tied to their
 * columns only after the last entry. toSyntax writes the Props of fields, groups and objects, so a
 * change made only to a member derived from them is not written. Name look-ups rest on two hash
 * indexes that rebuildIndexes must refresh whenever columns or objects change.
 */
#include "runtime/dataview/model.h"

namespace rt::dv {

// A linear search that ignores letter case and gives the first match, or -1. The other accessors
// here go through it, so "Height" and "height" are one key.
int Props::find(const QString& key) const
{
    for (size_t i = 0; i < m_items.size(); ++i)
        if (m_items[i].first.compare(key, Qt::CaseInsensitive) == 0)
            return int(i);
    return -1;
}

// The default serves both for a missing key and for text that is not a whole number.
int Props::getInt(const QString& key, int def) const
{
    const int i = find(key);
    if (i < 0)
        return def;
    bool ok = false;
    const int v = m_items[size_t(i)].second.trimmed().toInt(&ok);
    return ok ? v : def;
}

// The default serves only for a missing key. A key that is present with any unlisted word, or with
// empty text, is false even when def is true.
bool Props::getBool(const QString& key, bool def) const
{
    const int i = find(key);
    if (i < 0)
        return def;
    const QString v = m_items[size_t(i)].second.trimmed().toLower();
    return v == "yes" || v == "1" || v == "true" || v == "y";
}

// An existing key keeps its position and its first spelling; only the value changes. That keeps
// the attribute order steady when the model is written out again.
void Props::set(const QString& key, const QString& value)
{
    const int i = find(key);
    if (i < 0)
        m_items.emplace_back(key, value);
    else
        m_items[size_t(i)].second = value;
}

void Props::remove(const QString& key)
{
    const int i = find(key);
    if (i >= 0)
        m_items.erase(m_items.begin() + i);
}

// Falls back to the field's own name when no dbname is given, and drops everything up to the last
// dot: "orders.id" gives "id".
QString ColumnDef::dbColumn() const
{
    const QString d = dbname.isEmpty() ? name : dbname;
    const int p = d.lastIndexOf('.');
    return p >= 0 ? d.mid(p + 1) : d;
}

// Keys are stored in lower case, so the name is lowered and trimmed before the look-up. The answer
// counts from 0, with -1 for an unknown name.
int Model::columnIndex(const QString& n) const
{
    return m_colIndex.value(n.trimmed().toLower(), -1);
}

int Model::objectIndex(const QString& n) const
{
    return m_objIndex.value(n.trimmed().toLower(), -1);
}

const BandDef* Model::band(const QString& n) const
{
    for (const auto& b : bands)
        if (b.name.compare(n, Qt::CaseInsensitive) == 0)
            return &b;
    return nullptr;
}

// Group bands take their height from the group's own attributes, the others from their band entry.
// The result is -1 for a band that does not exist and 0 for one that exists without a height, so
// callers must tell the two apart.
int Model::bandHeight(const QString& bandName) const
{
    const QString n = bandName.toLower();
    if (n.startsWith("header.") || n.startsWith("trailer.")) {
        const bool header = n.startsWith("header.");
        bool ok = false;
        // Skips the 7 characters of "header." or the 8 of "trailer.", so "trailer.2" leaves level
        // 2.
        const int level = n.mid(header ? 7 : 8).toInt(&ok);
        if (!ok)
            return -1;
        for (const auto& g : groups)
            if (g.level == level)
                return g.props.getInt(header ? "header.height" : "trailer.height", 0);
        return -1;
    }
    if (const BandDef* b = band(n))
        return b->props.getInt("height", 0);
    // These four exist in every data view, declared or not, and count as empty rather than
    // unknown.
    if (n == "header" || n == "detail" || n == "summary" || n == "footer")
        return 0;
    return -1;
}

// Lists the bands from top to bottom. Trailers run backwards so that the innermost group closes
// first: levels 1 and 2 give header, header.1, header.2, detail, trailer.2, trailer.1, summary,
// footer. This relies on groups being sorted by level, which parse sees to.
QStringList Model::bandNames() const
{
    QStringList out{"header"};
    for (const auto& g : groups)
        out << QString("header.%1").arg(g.level);
    out << "detail";
    for (auto it = groups.rbegin(); it != groups.rend(); ++it)
        out << QString("trailer.%1").arg(it->level);
    out << "summary"
        << "footer";
    return out;
}

// Has to run after columns or objects are added, removed, reordered or renamed, since the indexes
// hold positions. When names repeat, the last column wins but the first object does; objects
// without a name are left out.
void Model::rebuildIndexes()
{
    m_colIndex.clear();
    m_objIndex.clear();
    for (size_t i = 0; i < columns.size(); ++i)
        m_colIndex.insert(columns[i].name.toLower(), int(i));
    for (size_t i = 0; i < objects.size(); ++i)
        if (!objects[i].name.isEmpty() && !m_objIndex.contains(objects[i].name.toLower()))
            m_objIndex.insert(objects[i].name.toLower(), int(i));
}

// ---- text form ----------------------------------------------------------------------------------

QString quoteValue(const QString& v)
{
    // Only ASCII letters, digits and _ . - # may stand bare. Anything else, the empty string
    // included, is quoted, because a space or a parenthesis would end or upset a bare word in
    // Reader.
    bool bare = !v.isEmpty();
    for (QChar c : v) {
        if (!(c.isLetterOrNumber() || c == '_' || c == '.' || c == '-' || c == '#') || c.unicode() > 127) {
            bare = false;
            break;
        }
    }
    if (bare)
        return v;
    QString out;
    out.reserve(v.size() + 2);
    out += '"';
    for (QChar c : v) {
        switch (c.unicode()) {
        // The tilde is the escape character, so it has to be doubled itself; unescapeValue undoes
        // each of these.
        case '"':
            out += "~\"";
            break;
        case '~':
            out += "~~";
            break;
        case '\t':
            out += "~t";
            break;
        case '\r':
            out += "~r";
            break;
        case '\n':
            out += "~n";
            break;
        default:
            out += c;
        }
    }
    out += '"';
    return out;
}

// Undoes the escapes of quoteValue and also accepts an escaped apostrophe.
QString unescapeValue(QStringView v)
{
    QString out;
    out.reserve(v.size());
    for (qsizetype i = 0; i < v.size(); ++i) {
        const QChar c = v[i];
        if (c == '~' && i + 1 < v.size()) {
            const QChar n = v[i + 1];
            ++i;
            switch (n.unicode()) {
            case 't':
                out += '\t';
                break;
            case 'r':
                out += '\r';
                break;
            case 'n':
                out += '\n';
                break;
            case '"':
            case '\'':
            case '~':
                out += n;
                break;
            default:
                // An unknown escape keeps both characters, so "~x" stays "~x"; a lone tilde at the
                // very end is kept as well.
                out += c;
                out += n;
            }
        } else {
            out += c;
        }
    }
    return out;
}

// Entries are parted by slashes, and a tab parts the two halves of an entry. An entry without a
// tab uses the same text for both halves, and empty entries, such as the one after a closing
// slash, are skipped.
std::vector<CodeEntry> parseCodeTable(const QString& values)
{
    std::vector<CodeEntry> out;
    const QStringList parts = values.split('/', Qt::SkipEmptyParts);
    for (const QString& p : parts) {
        const int t = p.indexOf('\t');
        if (t < 0)
            out.push_back({p, p});
        else
            out.push_back({p.left(t), p.mid(t + 1)});
    }
    return out;
}

namespace {

// One entry of the text: its kind in lower case and its attributes in the order and spelling they
// were written in.
struct Line {
    QString kind;
    std::vector<std::pair<QString, QString>> attrs;
};

// A scanner over the whole text that yields one entry per call of next. It holds a reference, so
// the text must outlive it. The position i only moves forward, and lineNo derives the line from it
// for messages.
class Reader {
public:
    explicit Reader(const QString& t) : s(t) {}

    // Returns false both at the end of the text and on an error; `ok` tells them apart and must be
    // checked after the loop. `line` is overwritten on each call.
    bool next(Line& line, QString* err)
    {
        skipSpace();
        if (i >= s.size())
            return false;
        const qsizetype start = i;
        while (i < s.size() && (s[i].isLetterOrNumber() || s[i] == '_' || s[i] == '.'))
            ++i;
        line.kind = s.mid(start, i - start).toLower();
        line.attrs.clear();
        // Only blanks are skipped here, so the opening parenthesis must stand on the same line as
        // the kind.
        skipBlanks();
        if (line.kind == "release") {  // a version line "release n;" carries nothing for us
            while (i < s.size() && s[i] != ';' && s[i] != '\n')
                ++i;
            if (i < s.size())
                ++i;
            return next(line, err);
        }
        if (line.kind.isEmpty() || i >= s.size() || s[i] != '(') {
            setErr(err, "expected kind(...)");
            ok = false;
            return false;
        }
        ++i;
        for (;;) {
            skipSpace();
            if (i >= s.size()) {
                setErr(err, "unclosed (");
                ok = false;
                return false;
            }
            // Attributes may spread over many lines; only this parenthesis ends the entry.
            if (s[i] == ')') {
                ++i;
                break;
            }
            const qsizetype ks = i;
            while (i < s.size() && s[i] != '=' && !s[i].isSpace() && s[i] != ')')
                ++i;
            const QString key = s.mid(ks, i - ks);
            skipBlanks();
            if (i >= s.size() || s[i] != '=') {
                setErr(err, "expected = after " + key);
                ok = false;
                return false;
            }
            ++i;
            skipBlanks();
            QString value;
            if (!readValue(value, err)) {
                ok = false;
                return false;
            }
            line.attrs.emplace_back(key, value);
        }
        return true;
    }

    // Stays true at a normal end of text and turns false on the first syntax error.
    bool ok = true;
    int lineNo() const
    {
        // Counts from the start on each call, which is acceptable because only error messages ask
        // for it.
        int n = 1;
        for (qsizetype k = 0; k < i && k < s.size(); ++k)
            if (s[k] == '\n')
                ++n;
        return n;
    }

private:
    void setErr(QString* err, const QString& m)
    {
        if (err)
            *err = QString("line %1: %2").arg(lineNo()).arg(m);
    }
    void skipSpace()
    {
        // Loops because a comment may be followed by more space or by another comment.
        for (;;) {
            while (i < s.size() && s[i].isSpace())
                ++i;
            // comment lines start with "//"
            if (i + 1 < s.size() && s[i] == '/' && s[i + 1] == '/') {
                while (i < s.size() && s[i] != '\n')
                    ++i;
                continue;
            }
            break;
        }
    }
    void skipBlanks()
    {
        while (i < s.size() && (s[i] == ' ' || s[i] == '\t'))
            ++i;
    }
    // Reads one of three forms: quoted text, which is unescaped; a parenthesised list, kept raw
    // with its parentheses; or a bare word.
    bool readValue(QString& value, QString* err)
    {
        if (i >= s.size()) {
            setErr(err, "missing value");
            return false;
        }
        if (s[i] == '"') {
            const qsizetype vs = ++i;
            while (i < s.size() && s[i] != '"') {
                // Steps over the character after a tilde, so an escaped quote does not end the
                // value.
                if (s[i] == '~' && i + 1 < s.size())
                    ++i;
                ++i;
            }
            if (i >= s.size()) {
                setErr(err, "unclosed quote");
                return false;
            }
            value = unescapeValue(QStringView(s).mid(vs, i - vs));
            ++i;
            return true;
        }
        if (s[i] == '(') {
            // The list stays raw because its quotes still separate the names; parseByList
            // unescapes them one by one. Parentheses inside quotes do not count towards the depth.
            // If the list is never closed, the scan reaches the end of the text and next reports
            // it.
            const qsizetype vs = i;
            int depth = 0;
            bool inQuote = false;
            for (; i < s.size(); ++i) {
                const QChar c = s[i];
                if (inQuote) {
                    if (c == '~')
                        ++i;
                    else if (c == '"')
                        inQuote = false;
                    continue;
                }
                if (c == '"')
                    inQuote = true;
                else if (c == '(')
                    ++depth;
                else if (c == ')' && --depth == 0) {
                    ++i;
                    break;
                }
            }
            value = s.mid(vs, i - vs);
            return true;
        }
        // a bare word; parentheses inside it ("char(25)") are part of it
        const qsizetype vs = i;
        int depth = 0;
        while (i < s.size() && !s[i].isSpace()) {
            if (s[i] == '(')
                ++depth;
            else if (s[i] == ')' && depth-- == 0)
                break;
            ++i;
        }
        value = s.mid(vs, i - vs);
        return true;
    }

    const QString& s;
    qsizetype i = 0;
};

// The outer parentheses are optional, so a single bare name works too. Names may be quoted or
// bare, parted by spaces or commas.
QStringList parseByList(const QString& raw)
{
    // ("col1" "col2" ) or (col1, col2)
    QStringList out;
    QString t = raw.trimmed();
    if (t.startsWith('('))
        t = t.mid(1);
    if (t.endsWith(')'))
        t.chop(1);
    qsizetype i = 0;
    while (i < t.size()) {
        while (i < t.size() && (t[i].isSpace() || t[i] == ','))
            ++i;
        if (i >= t.size())
            break;
        if (t[i] == '"') {
            const qsizetype s = ++i;
            while (i < t.size() && t[i] != '"') {
                if (t[i] == '~')
                    ++i;
                ++i;
            }
            out << unescapeValue(QStringView(t).mid(s, i - s));
            ++i;
        } else {
            const qsizetype s = i;
            while (i < t.size() && !t[i].isSpace() && t[i] != ',')
                ++i;
            out << t.mid(s, i - s);
        }
    }
    return out;
}

// Fills the members derived from the column's attributes and must run again when those change. A
// missing type counts as char(255).
void setColumnFromProps(ColumnDef& c)
{
    c.name = c.props.get("name");
    c.declared = c.props.get("type", "char(255)");
    c.type = colTypeFromDeclared(c.declared);
    c.size = 0;
    // The size is the first number in the parentheses: 255 for "char(255)", 18 for
    // "decimal(18,2)", and 0 for a type without any.
    const int p = c.declared.indexOf('(');
    if (p >= 0) {
        int q = c.declared.indexOf(',', p);
        if (q < 0)
            q = c.declared.indexOf(')', p);
        if (q > p)
            c.size = c.declared.mid(p + 1, q - p - 1).trimmed().toInt();
    }
    c.dbname = c.props.get("dbname");
    c.key = c.props.getBool("key");
    c.updatable = c.props.getBool("update");
    c.editStyle = c.props.get("edit.style", "edit").toLower();
    c.codes = parseCodeTable(c.props.get("values"));
    c.codeByData.clear();
    // When a data value occurs twice in the code table, the first entry is the one found.
    for (size_t k = 0; k < c.codes.size(); ++k)
        if (!c.codeByData.contains(c.codes[k].data))
            c.codeByData.insert(c.codes[k].data, int(k));
}

// Attribute values in one spelling, so that the syntax text and the property answers are what readers
// compare against: band names in lower case ("band=Header" is the header band), visibility as 1 or 0.
QString normalisedValue(const QString& key, const QString& value)
{
    // A value holding a tab is left exactly as written.
    if (value.contains('\t'))
        return value;
    if (key.compare("band", Qt::CaseInsensitive) == 0)
        return value.toLower();
    if (key.compare("visible", Qt::CaseInsensitive) == 0) {
        const QString v = value.trimmed().toLower();
        if (v == "yes" || v == "true")
            return QStringLiteral("1");
        if (v == "no" || v == "false")
            return QStringLiteral("0");
    }
    return value;
}

void appendLine(QString& out, const QString& kind, const Props& p)
{
    out += kind;
    out += '(';
    for (const auto& [k, v] : p.items()) {
        out += k;
        out += '=';
        // A list was read raw, so it is written raw; quoting it would escape the quotes around its
        // names.
        if (k.compare("by", Qt::CaseInsensitive) == 0 && v.startsWith('('))
            out += v;
        else
            out += quoteValue(v);
        // The space also ends a bare value before the next key or the closing parenthesis.
        out += ' ';
    }
    out += ")\r\n";
}

}  // namespace

// Gives no model at all on the first error, with the reason in `error` when the caller passed one.
// Kinds that are not known here are not errors: they become objects.
std::optional<Model> Model::parse(const QString& text, QString* error)
{
    Model m;
    Reader r(text);
    Line line;
    while (r.next(line, error)) {
        // Going through set folds repeated keys into one, where the last value wins.
        Props p;
        for (auto& [k, v] : line.attrs)
            p.set(k, normalisedValue(k, v));
        const QString& k = line.kind;
        if (k == "dataview") {
            m.dw = p;
        } else if (k == "header" || k == "detail" || k == "summary" || k == "footer") {
            m.bands.push_back({k, p});
        } else if (k == "table") {
            m.table = p;
        } else if (k == "argument") {
            m.args.push_back({p.get("name"), p.get("type", "string")});
        } else if (k == "field") {
            ColumnDef c;
            c.props = p;
            setColumnFromProps(c);
            if (c.name.isEmpty()) {
                if (error)
                    *error = QString("line %1: field without name").arg(r.lineNo());
                return std::nullopt;
            }
            m.columns.push_back(std::move(c));
        } else if (k == "group") {
            GroupDef g;
            // The level comes first, as the syntax text answers it: readers find a group by "group(level=n".
            {
                Props ordered;
                // Without a level the group takes the next number, so the first such group gets 1
                // and a second one 2.
                ordered.set("level", p.has("level") ? p.get("level") : QString::number(m.groups.size() + 1));
                for (const auto& [pk, pv] : p.items())
                    if (pk.compare("level", Qt::CaseInsensitive) != 0)
                        ordered.set(pk, pv);
                p = ordered;
            }
            g.props = p;
            g.level = p.getInt("level", int(m.groups.size()) + 1);
            g.by = parseByList(p.get("by"));
            m.groups.push_back(std::move(g));
        } else {
            ObjectDef o;
            o.kind = k;
            o.props = p;
            o.name = p.get("name");
            m.objects.push_back(std::move(o));
        }
    }
    // The loop above also ends on a syntax error, so a partly read model must be dropped here.
    if (!r.ok)
        return std::nullopt;
    // Column objects may precede the fields they show, so they are resolved only now, and
    // columnIndex needs the index built first.
    m.rebuildIndexes();
    for (auto& o : m.objects) {
        if (o.kind != "column")
            continue;
        // The id counts columns from 1 while o.column counts from 0. An id outside the range falls
        // back to the object's name.
        const int id = o.props.getInt("id", 0);
        if (id >= 1 && id <= int(m.columns.size()))
            o.column = id - 1;
        else if (!o.name.isEmpty())
            o.column = m.columnIndex(o.name);
        if (o.column < 0) {
            if (error)
                *error = QString("column object %1 names no column").arg(o.name);
            return std::nullopt;
        }
        // An unnamed column object takes its column's name, also in its attributes so that
        // toSyntax writes it.
        if (o.name.isEmpty()) {
            o.name = m.columns[size_t(o.column)].name;
            o.props.set("name", o.name);
        }
        if (!o.props.has("id"))
            o.props.set("id", QString::number(o.column + 1));
    }
    // bandNames and the nesting of group bands rely on ascending levels, whatever order the text
    // had.
    std::sort(m.groups.begin(), m.groups.end(), [](const GroupDef& a, const GroupDef& b) { return a.level < b.level; });
    // Needed a second time because unnamed objects have just received names.
    m.rebuildIndexes();
    return m;
}

// Produces text that parse can read back. Entries come out grouped by kind in a fixed order;
// comments and the release line are not kept.
QString Model::toSyntax() const
{
    QString out;
    appendLine(out, "dataview", dw);
    for (const auto& b : bands)
        appendLine(out, b.name, b.props);
    appendLine(out, "table", table);
    for (const auto& a : args) {
        Props p;
        p.set("name", a.name);
        p.set("type", a.type);
        appendLine(out, "argument", p);
    }
    for (const auto& c : columns)
        appendLine(out, "field", c.props);
    for (const auto& g : groups)
        appendLine(out, "group", g.props);
    for (const auto& o : objects)
        appendLine(out, o.kind, o.props);
    return out;
}

}  // namespace rt::dv
