// The restore of a database on the server from an archive of pg_dump.
//
// The archive's script, written by pg_restore, is fed to psql with statements of this program around it,
// all in one unit of work that is committed only once the whole script ran:
//   1. a look at every schema, table, sequence and view of the database: its owner and the rights each role
//      holds on it and on its columns;
//   2. the archive's objects dropped, under the role logged in when it is a superuser (it may drop what any
//      role owns), else under the owner of the system's tables;
//   3. the archive's extensions the database lacks made, under the same role; an extension already in the
//      database stays as it is (its entries are left out of the script);
//   4. the archive's objects made anew under the owner of the system's tables, with the archive's rights
//      for the roles the server has;
//   5. every object that stood before given back its owner and the rights each role held on it.
// The server decides what the role may do: where a statement is refused, the unit of work is rolled back
// and the refusal is told by its SQLSTATE and by where in the script it came, named from the catalogue, in
// the clerk's words, whatever language the server speaks.
#include "backup/pgtools.h"

#include "app/dbhelpers.h"
#include "runtime/transaction.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>

#include <utility>
#include <vector>

namespace kestova::backup {

namespace {

bool fail(QString* error, const QString& text)
{
    if (error)
        *error = text;
    return false;
}

QString roleWords(const QString& role)
{
    return "角色“" + role + "”";
}

QStringList jsonStrings(const QVariant& json)
{
    QStringList out;
    for (const QJsonValue& v : QJsonDocument::fromJson(json.toString().toUtf8()).array())
        out << v.toString();
    return out;
}

// ---- the archive ----------------------------------------------------------------------------------------

// Where an entry of the archive's table of contents goes.
enum class Part {
    Objects,     // made anew under the owner (with the drops for them)
    Extension,   // an extension the database lacks (and its comment), made under the role logged in
    Rights,      // the archive's rights, for the roles the server has
    LeftOut,     // an extension already in the database; rights to the future where the database stands
};

// The archive's table of contents, `pg_restore --list`, line for line.
struct Contents {
    QStringList lines;
    QString tablesOwner;  // the owner of the card table in the archive
};

void readContents(const QStringList& listing, Contents& c)
{
    static const QRegularExpression cardTable(QStringLiteral("^\\d+; \\d+ \\d+ TABLE \\S+ sell_user (.+)$"));
    c.lines = listing;
    for (const QString& line : listing) {
        const auto m = cardTable.match(line);
        if (m.hasMatch())
            c.tablesOwner = m.captured(1).trimmed();
    }
}

// The part of an entry line ("<id>; <catalog> <oid> <kind> <schema> <name> <owner>"); `extension` gets the
// name of an extension's entry or of its comment's.
Part partOf(const QString& line, bool heldTables, const QSet<QString>& extensions, QString& extension)
{
    static const QRegularExpression entry(QStringLiteral("^\\d+; \\d+ \\d+ (.*)$"));
    const auto m = entry.match(line);
    const QString what = m.captured(1);
    extension.clear();
    if (what.startsWith("EXTENSION - "))
        extension = what.mid(12).trimmed();
    else if (what.startsWith("COMMENT - EXTENSION "))
        extension = what.mid(20).trimmed();
    if (!extension.isEmpty())
        return extensions.contains(extension) ? Part::LeftOut : Part::Extension;
    // The rights to objects made in future (ALTER DEFAULT PRIVILEGES) stay as the database has them.
    if (what.startsWith("DEFAULT ACL "))
        return heldTables ? Part::LeftOut : Part::Rights;
    return what.startsWith("ACL ") ? Part::Rights : Part::Objects;
}

// ---- the database as it stands ------------------------------------------------------------------------

struct Standing {
    QString role;              // the role logged in, as the server knows it
    bool superuser = false;
    QString tablesOwner;       // the owner of the system's tables (of sell_user); empty: the database holds none
    QString owner;             // the role the archive's objects are made under
    bool ownerLogsIn = true;   // of tablesOwner
    QStringList members;       // roles that may log in and act as tablesOwner, superusers aside
    bool actsAsOwner = true;   // the server lets the role logged in act as tablesOwner
    QString serverText;        // the server's refusal of that
    int otherSessions = 0;     // other sessions on the database, whatever role they log in under
    QSet<QString> extensions;  // extensions in the database
    QSet<QString> roles;       // roles of the server
};

// What the restore needs to know of the database, read on one short connection. The archive's objects are
// made under the owner of the system's tables; where the database holds none, under the archive's owner of
// them (`archiveOwner`) when the server has it and lets the role logged in act as it, else under that role.
bool readStanding(const Database& db, const QString& archiveOwner, Standing& s, QString* error)
{
    rt::Transaction t;
    if (connectServer(db, db.database.trimmed(), t) != 0)
        return fail(error, "无法连接数据库：" + t.sqlErrText);
    // A session of another role shows no backend_type to a role without pg_read_all_stats: every session
    // with a role counts unless the server shows it is not a client's. The server's own workers
    // (autovacuum) have none. Acting as another role is SET ROLE: from version 16 on the server grants it
    // apart from membership.
    QVariantList row;
    if (t.selectInto(
            "SELECT current_user, r.rolsuper, pg_catalog.pg_get_userbyid(c.relowner), COALESCE(o.rolcanlogin, true), "
            "(SELECT pg_catalog.json_agg(m.rolname ORDER BY m.rolname) FROM pg_catalog.pg_roles m WHERE m.rolcanlogin "
            "AND NOT m.rolsuper AND m.oid <> c.relowner AND pg_catalog.pg_has_role(m.oid, c.relowner, CASE WHEN "
            "pg_catalog.current_setting('server_version_num')::int >= 160000 THEN 'SET' ELSE 'MEMBER' END))::text, "
            "(SELECT count(*) FROM pg_catalog.pg_stat_activity a WHERE a.datname = pg_catalog.current_database() AND "
            "a.pid <> pg_catalog.pg_backend_pid() AND (a.backend_type = 'client backend' OR a.backend_type IS NULL "
            "AND a.usesysid IS NOT NULL)), "
            "(SELECT pg_catalog.json_agg(e.extname) FROM pg_catalog.pg_extension e)::text, "
            "(SELECT pg_catalog.json_agg(g.rolname) FROM pg_catalog.pg_roles g)::text "
            "FROM pg_catalog.pg_roles r LEFT JOIN pg_catalog.pg_class c ON c.oid = pg_catalog.to_regclass('sell_user') "
            "LEFT JOIN pg_catalog.pg_roles o ON o.oid = c.relowner WHERE r.rolname = current_user",
            {}, row) != 0)
        return fail(error, "无法查询数据库的权限：" + t.sqlErrText);
    s.role = row.value(0).toString();
    s.superuser = row.value(1).toBool();
    s.tablesOwner = row.value(2).toString();
    s.ownerLogsIn = row.value(3).toBool();
    s.members = jsonStrings(row.value(4));
    s.otherSessions = row.value(5).toInt();
    const QStringList extensions = jsonStrings(row.value(6)), roles = jsonStrings(row.value(7));
    s.extensions = QSet<QString>(extensions.begin(), extensions.end());
    s.roles = QSet<QString>(roles.begin(), roles.end());

    // The server says whether the role may act as the owner: it is asked, and the answer undone.
    s.owner = s.role;
    const QString candidate = !s.tablesOwner.isEmpty() ? s.tablesOwner
                              : s.roles.contains(archiveOwner) ? archiveOwner
                                                               : QString();
    if (candidate.isEmpty() || candidate == s.role)
        return true;
    const bool may = t.execute("SET ROLE " + quote_ident(candidate)) == 0;
    if (may) {
        s.owner = candidate;
        if (t.execute("RESET ROLE") != 0)
            return fail(error, "无法查询数据库的权限：" + t.sqlErrText);
    } else if (!s.tablesOwner.isEmpty()) {
        if (!refused_for_privilege(t))
            return fail(error, "无法查询数据库的权限：" + t.sqlErrText);
        s.actsAsOwner = false;
        s.serverText = t.sqlErrText;
    }
    return true;
}

// ---- the script ----------------------------------------------------------------------------------------

// Where in the script a statement stands.
enum class Phase { Look, Drops, Extensions, Objects, Rights, Standing, Commit };

// Step 1: every schema, table, sequence and view of the database with its owner and the rights on it and
// on its columns, kept in a setting of the unit of work (no temporary table: a role may lack TEMP).
const char* const kLook = R"sql(BEGIN;
SET client_min_messages = warning;
SELECT pg_catalog.set_config('points_restore.before', pg_catalog.json_build_object(
  'schemas', COALESCE((SELECT pg_catalog.json_agg(pg_catalog.json_build_object('oid', n.oid, 'name', n.nspname,
      'owner', n.nspowner, 'acl', n.nspacl))
    FROM pg_catalog.pg_namespace n WHERE n.nspname <> 'information_schema' AND n.nspname !~ '^pg_'), '[]'),
  'relations', COALESCE((SELECT pg_catalog.json_agg(pg_catalog.json_build_object('oid', c.oid, 'kind', c.relkind,
      'schema', n.nspname, 'name', c.relname, 'owner', c.relowner, 'acl', c.relacl,
      'columns', COALESCE((SELECT pg_catalog.json_agg(pg_catalog.json_build_object('name', a.attname, 'acl', a.attacl))
        FROM pg_catalog.pg_attribute a WHERE a.attrelid = c.oid AND a.attnum > 0 AND NOT a.attisdropped
        AND a.attacl IS NOT NULL), '[]')))
    FROM pg_catalog.pg_class c JOIN pg_catalog.pg_namespace n ON n.oid = c.relnamespace
    WHERE c.relkind IN ('r', 'p', 'v', 'm', 'S', 'f') AND n.nspname <> 'information_schema'
    AND n.nspname !~ '^pg_'), '[]'))::text, true);
)sql";

// Step 5: what was dropped and made anew gets back the owner it had (tables before sequences: a sequence
// of a column follows its table), and everything that stood before gets back, on itself and on its columns,
// the rights each role held on it, granted by its owner, where the archive's rights changed them.
const char* const kStanding = R"sql(SET client_min_messages = error;
DO $points_restore$
DECLARE
  before pg_catalog.json := pg_catalog.current_setting('points_restore.before')::pg_catalog.json;
  o record;
  g record;
  now_owner pg_catalog.oid;
BEGIN
  FOR o IN SELECT n.oid AS now, x.name, x.owner
      FROM pg_catalog.json_to_recordset(before -> 'schemas') AS x(oid pg_catalog.oid, name text, owner pg_catalog.oid)
      JOIN pg_catalog.pg_namespace n ON n.nspname = x.name AND n.oid <> x.oid AND n.nspowner <> x.owner LOOP
    EXECUTE pg_catalog.format('ALTER SCHEMA %I OWNER TO %I', o.name, pg_catalog.pg_get_userbyid(o.owner));
  END LOOP;
  FOR o IN SELECT c.oid AS now, x.kind, x.schema, x.name, x.owner
      FROM pg_catalog.json_to_recordset(before -> 'relations')
        AS x(oid pg_catalog.oid, kind text, schema text, name text, owner pg_catalog.oid)
      JOIN pg_catalog.pg_namespace n ON n.nspname = x.schema
      JOIN pg_catalog.pg_class c ON c.relnamespace = n.oid AND c.relname = x.name AND c.relkind::text = x.kind
        AND c.oid <> x.oid
      ORDER BY x.kind = 'S' LOOP
    SELECT c.relowner INTO now_owner FROM pg_catalog.pg_class c WHERE c.oid = o.now;
    CONTINUE WHEN now_owner = o.owner;
    EXECUTE pg_catalog.format('ALTER %s %I.%I OWNER TO %I',
      CASE o.kind WHEN 'S' THEN 'SEQUENCE' WHEN 'v' THEN 'VIEW' WHEN 'm' THEN 'MATERIALIZED VIEW'
        WHEN 'f' THEN 'FOREIGN TABLE' ELSE 'TABLE' END, o.schema, o.name, pg_catalog.pg_get_userbyid(o.owner));
  END LOOP;
  FOR o IN
    SELECT 1 AS step, 'SCHEMA' AS word, pg_catalog.quote_ident(x.name) AS target, '' AS col,
        COALESCE(n.nspacl, pg_catalog.acldefault('n', n.nspowner)) AS now_acl,
        COALESCE(x.acl, pg_catalog.acldefault('n', x.owner)) AS was_acl
      FROM pg_catalog.json_to_recordset(before -> 'schemas')
        AS x(oid pg_catalog.oid, name text, owner pg_catalog.oid, acl pg_catalog.aclitem[])
      JOIN pg_catalog.pg_namespace n ON n.nspname = x.name
    UNION ALL
    SELECT 2, CASE WHEN x.kind = 'S' THEN 'SEQUENCE' ELSE 'TABLE' END, pg_catalog.format('%I.%I', x.schema, x.name), '',
        COALESCE(c.relacl, pg_catalog.acldefault(CASE WHEN x.kind = 'S' THEN 's' ELSE 'r' END::"char", c.relowner)),
        COALESCE(x.acl, pg_catalog.acldefault(CASE WHEN x.kind = 'S' THEN 's' ELSE 'r' END::"char", x.owner))
      FROM pg_catalog.json_to_recordset(before -> 'relations')
        AS x(oid pg_catalog.oid, kind text, schema text, name text, owner pg_catalog.oid, acl pg_catalog.aclitem[])
      JOIN pg_catalog.pg_namespace n ON n.nspname = x.schema
      JOIN pg_catalog.pg_class c ON c.relnamespace = n.oid AND c.relname = x.name AND c.relkind::text = x.kind
    UNION ALL
    SELECT 3, 'TABLE', pg_catalog.format('%I.%I', x.schema, x.name), pg_catalog.format(' (%I)', a.attname),
        a.attacl, w.acl
      FROM pg_catalog.json_to_recordset(before -> 'relations')
        AS x(oid pg_catalog.oid, kind text, schema text, name text, columns pg_catalog.json)
      JOIN pg_catalog.pg_namespace n ON n.nspname = x.schema
      JOIN pg_catalog.pg_class c ON c.relnamespace = n.oid AND c.relname = x.name AND c.relkind::text = x.kind
      JOIN pg_catalog.pg_attribute a ON a.attrelid = c.oid AND a.attnum > 0 AND NOT a.attisdropped
      LEFT JOIN pg_catalog.json_to_recordset(x.columns) AS w(name text, acl pg_catalog.aclitem[]) ON w.name = a.attname
      WHERE a.attacl IS NOT NULL OR w.acl IS NOT NULL
    ORDER BY 1
  LOOP
    CONTINUE WHEN o.now_acl IS NOT DISTINCT FROM o.was_acl;
    FOR g IN SELECT DISTINCT e.grantee FROM pg_catalog.aclexplode(o.now_acl) e LOOP
      EXECUTE pg_catalog.format('REVOKE ALL%s ON %s %s FROM %s CASCADE', o.col, o.word, o.target,
        CASE WHEN g.grantee = 0 THEN 'PUBLIC' ELSE pg_catalog.quote_ident(pg_catalog.pg_get_userbyid(g.grantee)) END);
    END LOOP;
    FOR g IN SELECT e.grantee, e.privilege_type, e.is_grantable FROM pg_catalog.aclexplode(o.was_acl) e LOOP
      EXECUTE pg_catalog.format('GRANT %s%s ON %s %s TO %s%s', g.privilege_type, o.col, o.word, o.target,
        CASE WHEN g.grantee = 0 THEN 'PUBLIC' ELSE pg_catalog.quote_ident(pg_catalog.pg_get_userbyid(g.grantee)) END,
        CASE WHEN g.is_grantable THEN ' WITH GRANT OPTION' ELSE '' END);
    END LOOP;
  END LOOP;
END
$points_restore$;
)sql";

// The statements of pg_restore's script for dropping the archive's objects (written ahead of the objects'
// headers, one statement a line), without its meta-commands and comments.
QByteArray dropsOf(const QByteArray& script)
{
    QByteArray out;
    for (const QByteArray& line : script.split('\n')) {
        if (line.startsWith("-- Name: ") || line.startsWith("-- Data for Name: "))
            break;
        if (!line.trimmed().isEmpty() && !line.startsWith("--") && !line.startsWith('\\'))
            out += line + '\n';
    }
    return out;
}

// The names of what the drops drop, as the script names them: relations and routines.
struct Dropped {
    QStringList relations;
    QStringList routines;
};

Dropped droppedBy(const QByteArray& drops)
{
    static const QRegularExpression relation(
        QStringLiteral("^DROP (?:TABLE|VIEW|MATERIALIZED VIEW|SEQUENCE|FOREIGN TABLE) IF EXISTS (.+);$"));
    static const QRegularExpression routine(QStringLiteral("^DROP (?:FUNCTION|PROCEDURE|AGGREGATE) IF EXISTS (.+);$"));
    Dropped d;
    for (const QByteArray& line : drops.split('\n')) {
        const QString l = QString::fromUtf8(line);
        if (const auto m = relation.match(l); m.hasMatch())
            d.relations << m.captured(1);
        else if (const auto r = routine.match(l); r.hasMatch())
            d.routines << r.captured(1);
    }
    return d;
}

QString unquoted(const QString& name)
{
    return name.startsWith('"') ? name.mid(1, name.size() - 2).replace("\"\"", "\"") : name;
}

// The archive's GRANT and REVOKE statements without those naming a role the server lacks (its name goes to
// `missing`); the grantor's session (SET SESSION AUTHORIZATION) left out: the owner grants them all.
QByteArray rightsFor(const QByteArray& script, const QSet<QString>& roles, QStringList& missing)
{
    static const QString ident = QStringLiteral("(\"(?:[^\"]|\"\")+\"|[^\\s\";]+)");
    static const QRegularExpression grantee(" (?:TO|FROM) " + ident + "(?: WITH GRANT OPTION)?;$");
    static const QRegularExpression forRole(" FOR ROLE " + ident + " ");
    QByteArray out;
    for (const QByteArray& line : script.split('\n')) {
        if (line.startsWith("SET SESSION AUTHORIZATION ") || line.startsWith("RESET SESSION AUTHORIZATION"))
            continue;
        if (line.startsWith("GRANT ") || line.startsWith("REVOKE ") || line.startsWith("ALTER DEFAULT PRIVILEGES ")) {
            const QString l = QString::fromUtf8(line);
            QStringList named;
            if (const auto m = grantee.match(l); m.hasMatch() && m.captured(1) != "PUBLIC")
                named << unquoted(m.captured(1));
            if (const auto m = forRole.match(l); m.hasMatch())
                named << unquoted(m.captured(1));
            bool known = true;
            for (const QString& role : named)
                if (!roles.contains(role)) {
                    known = false;
                    if (!missing.contains(role))
                        missing << role;
                }
            if (!known)
                continue;
        }
        out += line + '\n';
    }
    return out;
}

// psql's input, with the line at which each phase begins.
class Feed {
public:
    explicit Feed(QProcess& psql) : m_psql(psql) {}
    void begin(Phase phase) { m_starts.emplace_back(m_lines + 1, phase); }
    // False once psql has ended (it stopped at a failed statement).
    bool write(const QByteArray& data)
    {
        if (data.isEmpty())
            return true;
        if (m_psql.state() != QProcess::Running)
            return false;
        m_lines += data.count('\n');
        m_psql.write(data);
        while (m_psql.bytesToWrite() > 0)
            if (!m_psql.waitForBytesWritten(1000) && m_psql.state() != QProcess::Running)
                return false;
        return true;
    }
    Phase phaseAt(long long line) const
    {
        Phase p = Phase::Look;
        for (const auto& [start, phase] : m_starts)
            if (start <= line)
                p = phase;
        return p;
    }

private:
    QProcess& m_psql;
    long long m_lines = 0;
    std::vector<std::pair<long long, Phase>> m_starts;
};

// pg_restore's script of the objects, line for line, without the BEGIN and COMMIT of its own: the unit of
// work is the program's. Its BEGIN is its first statement; its COMMIT the last, followed by comments and
// its closing meta-command only, so a line "COMMIT;" is held until what follows shows which it is.
class ObjectsScript {
public:
    explicit ObjectsScript(Feed& feed) : m_feed(feed) {}
    bool add(const QByteArray& chunk)
    {
        m_partial += chunk;
        qsizetype from = 0, end;
        while ((end = m_partial.indexOf('\n', from)) >= 0) {
            line(m_partial.mid(from, end - from + 1));
            from = end + 1;
        }
        m_partial.remove(0, from);
        const bool written = m_feed.write(m_out);
        m_out.clear();
        return written;
    }
    bool finish()
    {
        if (!m_partial.isEmpty())
            line(m_partial + '\n');
        if (!m_held.isEmpty())
            m_out += m_held.mid(m_held.indexOf('\n') + 1);  // its COMMIT left out
        return m_feed.write(m_out);
    }

private:
    static bool quiet(const QByteArray& l)
    {
        return l.trimmed().isEmpty() || l.startsWith("--") || l.startsWith("\\unrestrict ");
    }
    void line(const QByteArray& l)
    {
        if (!m_begun) {
            if (quiet(l) || l.startsWith("\\restrict ")) {
                m_out += l;
                return;
            }
            m_begun = true;
            if (l == "BEGIN;\n")
                return;
        }
        if (!m_held.isEmpty()) {
            if (quiet(l)) {
                m_held += l;
                return;
            }
            m_out += m_held;
            m_held.clear();
        }
        if (l == "COMMIT;\n")
            m_held = l;
        else
            m_out += l;
    }

    Feed& m_feed;
    QByteArray m_partial, m_out, m_held;
    bool m_begun = false;
};

// A statement the server refused, as psql tells it in its verbose form: "psql:<stdin>:LINE: <severity>:
// <SQLSTATE>: <message>", the severity in the server's language.
struct Refusal {
    long long line = 0;
    QString sqlstate;
};

Refusal refusalIn(const QString& psqlText)
{
    static const QRegularExpression at(QStringLiteral("^psql:<stdin>:(\\d+): [^:\\n]+:\\s+([0-9A-Z]{5}): "),
                                       QRegularExpression::MultilineOption);
    const auto m = at.match(psqlText);
    return m.hasMatch() ? Refusal{m.captured(1).toLongLong(), m.captured(2)} : Refusal{};
}

// ---- words -------------------------------------------------------------------------------------------

const char* const kNothingChanged = "数据未能恢复，当前数据库没有改变。";

QString refusedTo(const Database& db, const Standing& s)
{
    return "登录角色“" + s.role + "”无权恢复数据库“" + db.database.trimmed() + "”：";
}

QString cannotRestore(const Database& db)
{
    return "不能恢复数据库“" + db.database.trimmed() + "”：";
}

// The role logged in may not act as the owner of the system's tables. An owner that may not log in is
// named with the members that may.
QString ownersJobWords(const Database& db, const Standing& s)
{
    const QString owner = roleWords(s.tablesOwner);
    QString logIn = owner + "（或可以代行该角色的角色）";
    if (!s.ownerLogsIn) {
        QStringList members;
        for (const QString& m : s.members)
            members << "“" + m + "”";
        logIn = members.isEmpty()      ? QStringLiteral("该角色的成员")
                : members.size() == 1 ? "它的成员角色" + members.first()
                                      : "它的成员角色" + members.join("、") + "之一";
    }
    return refusedTo(db, s) + "恢复要删除并重新建立其中本系统的全部数据表，只有数据表的所有者（" + owner + "）" +
           (s.ownerLogsIn ? "" : "及其成员") + "才能做。" + kNothingChanged + "\r\n\r\n" +
           (s.ownerLogsIn ? QString() : owner + "不能登录，") + "请在数据库连接设置中改用" + logIn +
           "登录，然后重新运行软件，再恢复数据。";
}

QString kindWords(const QString& relkind)
{
    return relkind == "v" ? QStringLiteral("视图") : relkind == "m" ? QStringLiteral("物化视图")
         : relkind == "S" ? QStringLiteral("序列") : relkind == "f" ? QStringLiteral("外部表")
                          : QStringLiteral("数据表");
}

QString alterWord(const QString& relkind)
{
    return relkind == "v" ? QStringLiteral("VIEW") : relkind == "m" ? QStringLiteral("MATERIALIZED VIEW")
         : relkind == "S" ? QStringLiteral("SEQUENCE") : relkind == "f" ? QStringLiteral("FOREIGN TABLE")
                          : QStringLiteral("TABLE");
}

// Looks at the catalogue, after the server refused a statement of the restore, for what it refused, and
// returns the words for it (empty when nothing fits).
class Diagnosis {
public:
    Diagnosis(const Database& db, const Standing& s, const Dropped& dropped) : m_db(db), m_s(s), m_dropped(dropped) {}

    QString words(Phase phase, const QString& sqlstate, const QStringList& newExtensions)
    {
        if (connectServer(m_db, m_db.database.trimmed(), m_t) != 0)
            return {};
        if (phase == Phase::Drops && sqlstate == "42501")
            return othersObjects();
        if (phase == Phase::Drops && sqlstate == "2BP01")
            return dependents();
        if (phase == Phase::Extensions && sqlstate == "42501")
            return extensions(newExtensions);
        if (phase == Phase::Objects && sqlstate == "42501")
            return schemas();
        return {};
    }

private:
    QString names(const QStringList& list) const
    {
        return QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(list)).toJson(QJsonDocument::Compact));
    }
    QJsonArray rows(const QString& sql, const QVariantList& params)
    {
        const QVariant v = m_t.selectValue(sql, params);
        return m_t.sqlCode == 0 ? QJsonDocument::fromJson(v.toString().toUtf8()).array() : QJsonArray();
    }

    // Objects the drops meet that belong to a role whose objects the owner may not drop.
    QString othersObjects()
    {
        const QJsonArray found = rows(
            "SELECT pg_catalog.json_agg(pg_catalog.json_build_array(c.relkind, c.oid::regclass::text, "
            "pg_catalog.format('%I.%I', n.nspname, c.relname), pg_catalog.pg_get_userbyid(c.relowner)) ORDER BY "
            "c.relkind = 'S', c.oid::regclass::text)::text FROM (SELECT DISTINCT pg_catalog.to_regclass(x) AS oid FROM "
            "pg_catalog.json_array_elements_text(?::pg_catalog.json) x) t JOIN pg_catalog.pg_class c ON c.oid = t.oid "
            "JOIN pg_catalog.pg_namespace n ON n.oid = c.relnamespace WHERE NOT pg_catalog.pg_has_role(?::pg_catalog.name, c.relowner, "
            "'USAGE')",
            {names(m_dropped.relations), m_s.owner});
        if (found.isEmpty())
            return {};
        QStringList objects, statements;
        for (const QJsonValue& v : found) {
            const QJsonArray r = v.toArray();
            objects << kindWords(r[0].toString()) + "“" + r[1].toString() + "”（属于" + roleWords(r[3].toString()) + "）";
            statements << "ALTER " + alterWord(r[0].toString()) + " " + r[2].toString() + " OWNER TO " +
                              quote_ident(m_s.owner) + ";";
        }
        const QString owner = roleWords(m_s.owner);
        const QString it = found.size() == 1 ? QStringLiteral("它") : QStringLiteral("它们");
        return refusedTo(m_db, m_s) + "恢复要以本系统数据表的所有者（" + owner + "）删除并重新建立备份中的对象，而数据库中的" +
               objects.join("、") + "不属于" + owner + "，" + owner + "不能删除" + it + "。" + kNothingChanged +
               "\r\n\r\n请数据库管理员在该数据库中执行下面的语句，把" + it + "交给" + owner + "，然后再恢复数据：\r\n" +
               statements.join("\r\n") + "\r\n或在数据库连接设置中改用数据库的超级用户登录，再恢复数据（" + it +
               "仍归原来的所有者）。";
    }

    // Objects outside the archive that depend on what the archive drops: the server drops nothing that
    // another object needs. A view is named by itself (not its rule), a foreign key with its table; what
    // belongs to a dropped table itself, or is dropped by the restore too, is not in the way.
    QString dependents()
    {
        const QJsonArray found = rows(
            "WITH t AS (SELECT pg_catalog.to_regclass(x) AS oid FROM pg_catalog.json_array_elements_text("
            "?::pg_catalog.json) x), p AS (SELECT pg_catalog.to_regprocedure(x) AS oid FROM "
            "pg_catalog.json_array_elements_text(?::pg_catalog.json) x), d AS (SELECT DISTINCT CASE WHEN v.oid IS "
            "NOT NULL THEN v.relkind::text WHEN k.contype = 'f' THEN 'f' ELSE 'o' END AS kind, "
            "COALESCE(v.oid::regclass::text, kt.oid::regclass::text, '') AS name, CASE WHEN k.contype = 'f' THEN "
            "k.conname::text ELSE '' END AS key FROM pg_catalog.pg_class j JOIN pg_catalog.pg_depend dep ON "
            "dep.deptype = 'n' AND (dep.refclassid = 'pg_catalog.pg_class'::pg_catalog.regclass AND dep.refobjid = "
            "j.oid OR dep.refclassid = 'pg_catalog.pg_type'::pg_catalog.regclass AND dep.refobjid = j.reltype) "
            "LEFT JOIN pg_catalog.pg_rewrite r ON dep.classid = 'pg_catalog.pg_rewrite'::pg_catalog.regclass AND "
            "r.oid = dep.objid LEFT JOIN pg_catalog.pg_class v ON v.oid = r.ev_class AND v.relkind IN ('v', 'm') "
            "LEFT JOIN pg_catalog.pg_constraint k ON dep.classid = 'pg_catalog.pg_constraint'::pg_catalog.regclass "
            "AND k.oid = dep.objid LEFT JOIN pg_catalog.pg_class kt ON kt.oid = k.conrelid "
            "LEFT JOIN pg_catalog.pg_attrdef ad ON dep.classid = 'pg_catalog.pg_attrdef'::pg_catalog.regclass AND "
            "ad.oid = dep.objid LEFT JOIN pg_catalog.pg_trigger tg ON dep.classid = "
            "'pg_catalog.pg_trigger'::pg_catalog.regclass AND tg.oid = dep.objid "
            "LEFT JOIN pg_catalog.pg_policy pol ON dep.classid = 'pg_catalog.pg_policy'::pg_catalog.regclass AND "
            "pol.oid = dep.objid "
            "WHERE j.oid IN (SELECT oid FROM t) AND COALESCE(r.ev_class, k.conrelid, ad.adrelid, tg.tgrelid, "
            "pol.polrelid, CASE WHEN dep.classid = 'pg_catalog.pg_class'::pg_catalog.regclass THEN dep.objid END, 0) "
            "NOT IN (SELECT oid FROM t WHERE oid IS NOT NULL) AND NOT (dep.classid = "
            "'pg_catalog.pg_proc'::pg_catalog.regclass AND dep.objid IN (SELECT oid FROM p WHERE oid IS NOT NULL))) "
            "SELECT pg_catalog.json_agg(pg_catalog.json_build_array(d.kind, d.name, d.key) ORDER BY d.kind, "
            "d.name, d.key)::text FROM d",
            {names(m_dropped.relations), names(m_dropped.routines)});
        QStringList named;
        bool others = false;
        for (const QJsonValue& v : found) {
            const QJsonArray r = v.toArray();
            const QString kind = r[0].toString(), name = r[1].toString();
            if (kind == "f")
                named << "数据表“" + name + "”的外键“" + r[2].toString() + "”";
            else if (kind == "o")
                others = true;
            else
                named << kindWords(kind) + "“" + name + "”";
        }
        if (others)
            named << "其他对象（见详情）";
        const QString which = named.isEmpty() ? QStringLiteral("其他对象（见详情）") : named.join("、");
        const bool one = named.size() == 1 && !others;
        return cannotRestore(m_db) + "恢复要删除并重新建立备份中的数据表，而该数据库中不在备份里的" + which +
               "依赖其中的数据表，数据库服务器不允许删除被依赖的表。" + kNothingChanged + "\r\n\r\n请数据库管理员先记下" +
               (one ? "它" : "这些对象") + "的定义并删除，恢复数据之后再按原定义重新建立。";
    }

    // Extensions of the archive that the database lacks and the role logged in may not make.
    QString extensions(const QStringList& made) const
    {
        if (made.isEmpty())
            return {};
        QStringList named, statements;
        for (const QString& e : made) {
            named << "“" + e + "”";
            statements << "CREATE EXTENSION " + quote_ident(e) + ";";
        }
        return refusedTo(m_db, m_s) + "备份中有当前数据库没有的扩展" + named.join("、") + "，恢复要建立" +
               (made.size() == 1 ? "它" : "它们") + "，数据库服务器不允许这个角色建立。" + kNothingChanged +
               "\r\n\r\n请数据库管理员在该数据库中执行下面的语句，然后再恢复数据：\r\n" + statements.join("\r\n");
    }

    // Schemas of the archive's tables where the owner may not make them.
    QString schemas()
    {
        const QJsonArray found = rows(
            "SELECT pg_catalog.json_agg(DISTINCT n.nspname)::text FROM pg_catalog.json_array_elements_text("
            "?::pg_catalog.json) x JOIN pg_catalog.pg_namespace n ON n.nspname = (pg_catalog.parse_ident(x))[1] "
            "WHERE pg_catalog.array_length(pg_catalog.parse_ident(x), 1) = 2 AND NOT "
            "pg_catalog.has_schema_privilege(?::pg_catalog.name, n.oid, 'CREATE')",
            {names(m_dropped.relations), m_s.owner});
        if (found.isEmpty())
            return {};
        QStringList named, statements;
        for (const QJsonValue& v : found) {
            named << "“" + v.toString() + "”";
            statements << "GRANT CREATE ON SCHEMA " + quote_ident(v.toString()) + " TO " + quote_ident(m_s.owner) + ";";
        }
        const QString owner = roleWords(m_s.owner);
        return cannotRestore(m_db) + "恢复要以本系统数据表的所有者（" + owner + "）重新建立数据表，而" + owner + "无权在模式" +
               named.join("、") + "中建立数据表。" + kNothingChanged +
               "\r\n\r\n请数据库管理员在该数据库中执行下面的语句，然后再恢复数据：\r\n" + statements.join("\r\n");
    }

    const Database& m_db;
    const Standing& m_s;
    const Dropped& m_dropped;
    rt::Transaction m_t;
};

// The script of the entries of `part` (a selection list for pg_restore -L in `dir`), written by pg_restore
// with `options`.
bool scriptOf(const QString& file, const Contents& c, Part part, const Standing& s, bool heldTables,
              const QStringList& options, const QTemporaryDir& dir, QString& list, QByteArray& script, QString* why)
{
    QStringList lines;
    QString extension;
    bool any = false;
    for (const QString& line : c.lines) {
        if (line.isEmpty() || line.startsWith(';')) {
            lines << line;
            continue;
        }
        const bool in = partOf(line, heldTables, s.extensions, extension) == part;
        any = any || in;
        lines << (in ? line : ";" + line);
    }
    list = dir.filePath(QString("part-%1.list").arg(int(part)));
    QFile f(list);
    if (!f.open(QIODevice::WriteOnly) || f.write(lines.join('\n').toUtf8() + '\n') < 0 || !f.flush())
        return fail(why, "无法写入临时文件：" + f.errorString());
    f.close();
    script.clear();
    if (!any)
        return true;
    ToolRun r;
    if (!runTool("pg_restore", options + QStringList{"-L", list, "-f", "-", file}, pgEnvironment(Database{}), r, why))
        return false;
    script = r.out;
    return true;
}

bool checkPgTables(const Database& db, QString* error)
{
    rt::Transaction t;
    if (connectServer(db, db.database.trimmed(), t) != 0)
        return fail(error, "恢复后无法连接数据库：" + t.sqlErrText);
    QStringList missing;
    for (const QString& name : requiredTables())
        if (t.dialect().tableExists(t, name) != 1)
            missing << name;
    if (!missing.isEmpty())
        return fail(error, "恢复后的数据库缺少数据表：" + missing.join("、") + "。");
    return true;
}

}  // namespace

bool restorePg(const Database& db, const QString& file, QString* error, QString* details, QString* notice)
{
    QStringList listing;
    if (!verifyPgFile(file, error, &listing))
        return false;
    Contents contents;
    readContents(listing, contents);
    Standing s;
    if (!readStanding(db, contents.tablesOwner, s, error))
        return false;
    if (s.otherSessions > 0)
        return fail(error, QString("还有 %1 个连接正在使用数据库 %2，请先让其他收银台退出本系统，再恢复数据。")
                               .arg(s.otherSessions)
                               .arg(db.database.trimmed()));
    if (!s.actsAsOwner) {
        if (details)
            *details = s.serverText;
        return fail(error, ownersJobWords(db, s));
    }
    const bool heldTables = !s.tablesOwner.isEmpty();

    // The parts of the script: the drops and the extensions, small, read whole; the objects with their rows
    // streamed from pg_restore to psql.
    QTemporaryDir dir;
    if (!dir.isValid())
        return fail(error, "无法建立临时文件夹：" + dir.errorString());
    QString why, objectsList, otherList;
    QByteArray drops, extensions, rights;
    const QStringList bare{"--no-owner", "--no-acl"};
    if (!scriptOf(file, contents, Part::Objects, s, heldTables, bare + QStringList{"--clean", "--if-exists", "--schema-only"},
                  dir, objectsList, drops, &why) ||
        !scriptOf(file, contents, Part::Extension, s, heldTables, bare, dir, otherList, extensions, &why) ||
        !scriptOf(file, contents, Part::Rights, s, heldTables, {"--no-owner"}, dir, otherList, rights, &why))
        return fail(error, "数据未能恢复，当前数据库没有改变：" + why);
    drops = dropsOf(drops);
    QStringList missingRoles;
    rights = rightsFor(rights, s.roles, missingRoles);
    QStringList newExtensions;
    {
        QString extension;
        for (const QString& line : contents.lines)
            if (!line.startsWith(';') && partOf(line, heldTables, s.extensions, extension) == Part::Extension &&
                !newExtensions.contains(extension))
                newExtensions << extension;
    }
    const QByteArray asOwner = s.owner == s.role ? QByteArray() : "SET ROLE " + quote_ident(s.owner).toUtf8() + ";\n";

    const QString dirOfTools = pgToolDir();
    const QString psqlProgram = dirOfTools + "/psql", restoreProgram = dirOfTools + "/pg_restore";
    if (dirOfTools.isEmpty() || !QFileInfo(psqlProgram).isExecutable())
        return fail(error, "找不到 PostgreSQL 数据库工具 psql，请安装 postgresql-client。");
    QProcess psql;
    psql.setProcessEnvironment(pgEnvironment(db));
    psql.setStandardOutputFile(QProcess::nullDevice());
    psql.start(psqlProgram, {"-X", "-q", "-w", "-v", "ON_ERROR_STOP=1", "-v", "VERBOSITY=verbose", "-f", "-"});
    if (!psql.waitForStarted(30000))
        return fail(error, "数据库工具 psql 未能启动：" + psql.errorString());
    Feed feed(psql);
    QProcess objects;
    objects.setProcessEnvironment(pgEnvironment(Database{}));
    objects.setProgram(restoreProgram);
    objects.setArguments(bare + QStringList{"--single-transaction", "-L", objectsList, "-f", "-", file});
    bool fed = feed.write(kLook);
    feed.begin(Phase::Drops);
    fed = fed && feed.write((s.superuser ? QByteArray() : asOwner) + drops);
    feed.begin(Phase::Extensions);
    fed = fed && feed.write(extensions);
    feed.begin(Phase::Objects);
    fed = fed && feed.write(s.superuser ? asOwner : QByteArray());
    bool streamed = false, objectsRead = true;
    if (fed) {
        objects.start();
        // A pg_restore that never ran wrote nothing: that is no archive to commit.
        objectsRead = objects.waitForStarted(30000);
    }
    if (fed && objectsRead) {
        ObjectsScript script(feed);
        while (fed) {
            if (objects.bytesAvailable() == 0 && !objects.waitForReadyRead(1000) && objects.bytesAvailable() == 0) {
                if (objects.state() == QProcess::NotRunning)
                    break;
                continue;
            }
            fed = script.add(objects.readAll());
        }
        if (!fed && objects.state() != QProcess::NotRunning)
            objects.kill();
        objects.waitForFinished(-1);
        objectsRead = !fed || (objects.exitStatus() == QProcess::NormalExit && objects.exitCode() == 0);
        streamed = fed && objectsRead && script.finish();
    }
    // Only a whole script is committed: without its end psql meets the end of its input inside the unit of
    // work, and the server rolls it back.
    if (streamed) {
        feed.begin(Phase::Rights);
        streamed = feed.write(rights);
        feed.begin(Phase::Standing);
        streamed = streamed && feed.write((s.superuser && !asOwner.isEmpty() ? QByteArray("RESET ROLE;\n") : QByteArray()) +
                                          kStanding);
        feed.begin(Phase::Commit);
        streamed = streamed && feed.write("COMMIT;\n");
    }
    psql.closeWriteChannel();
    psql.waitForFinished(-1);
    const QString psqlText = QString::fromLocal8Bit(psql.readAllStandardError()).trimmed();
    if (!objectsRead) {
        if (details)
            *details = objects.error() == QProcess::FailedToStart
                           ? "pg_restore: " + objects.errorString()
                           : QString::fromLocal8Bit(objects.readAllStandardError()).trimmed();
        return fail(error, "备份文件未能读完，数据未能恢复，当前数据库没有改变（原因见详情）。");
    }
    if (!streamed || psql.exitStatus() != QProcess::NormalExit || psql.exitCode() != 0) {
        if (details)
            *details = psqlText;
        const Refusal refusal = refusalIn(psqlText);
        QString words = Diagnosis(db, s, droppedBy(drops)).words(feed.phaseAt(refusal.line), refusal.sqlstate, newExtensions);
        if (words.isEmpty() && refusal.sqlstate == "42501")
            words = refusedTo(db, s) + "数据库服务器拒绝了恢复中的一步（原因见详情）。" + kNothingChanged +
                    "\r\n\r\n请把详情交给数据库管理员，或在数据库连接设置中改用数据库的超级用户登录，再恢复数据。";
        if (words.isEmpty())
            words = "数据未能恢复，当前数据库没有改变（原因见详情）。";
        return fail(error, words);
    }
    if (notice && !heldTables && !missingRoles.isEmpty()) {
        QStringList named;
        for (const QString& r : missingRoles)
            named << roleWords(r);
        *notice = "备份中授予" + named.join("、") + "的权限没有恢复：数据库服务器上没有" +
                  (named.size() == 1 ? "这个角色" : "这些角色") + "。";
    }
    return checkPgTables(db, error);
}

}  // namespace kestova::backup
