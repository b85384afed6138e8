// The restore's reading of the database's catalogue and its words for what the catalogue shows.
#include "backup/restore_pg_catalog.h"

#include "app/dbhelpers.h"
#include "backup/pgtools.h"

#include <QJsonDocument>

namespace kestova::backup {

namespace {

bool fail(QString* error, const QString& text)
{
    if (error)
        *error = text;
    return false;
}

QStringList jsonStrings(const QVariant& json)
{
    QStringList out;
    for (const QJsonValue& v : QJsonDocument::fromJson(json.toString().toUtf8()).array())
        out << v.toString();
    return out;
}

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

}  // namespace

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

QByteArray lookScript()
{
    return kLook;
}

QByteArray standingScript()
{
    return kStanding;
}

extern const char* const kNothingChanged = "数据未能恢复，当前数据库没有改变。";

QString refusedTo(const Database& db, const Standing& s)
{
    return "登录角色“" + s.role + "”无权恢复数据库“" + db.database.trimmed() + "”：";
}

QString roleWords(const QString& role)
{
    return "角色“" + role + "”";
}

namespace {

QString cannotRestore(const Database& db)
{
    return "不能恢复数据库“" + db.database.trimmed() + "”：";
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

}  // namespace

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

QString Diagnosis::words(Phase phase, const QString& sqlstate, const QStringList& newExtensions)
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

QString Diagnosis::names(const QStringList& list) const
{
    return QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(list)).toJson(QJsonDocument::Compact));
}
QJsonArray Diagnosis::rows(const QString& sql, const QVariantList& params)
{
    const QVariant v = m_t.selectValue(sql, params);
    return m_t.sqlCode == 0 ? QJsonDocument::fromJson(v.toString().toUtf8()).array() : QJsonArray();
}

// Objects the drops meet that belong to a role whose objects the owner may not drop.
QString Diagnosis::othersObjects()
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
QString Diagnosis::dependents()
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
QString Diagnosis::extensions(const QStringList& made)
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
QString Diagnosis::schemas()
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


}  // namespace kestova::backup
