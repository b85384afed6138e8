#include "app/dbhelpers.h"

#include "app/globals.h"
#include "app/job_rights.h"
#include "app/schema.h"
#include "runtime/controls.h"
#include "runtime/devices/cipher.h"
#include "runtime/msgbox.h"
#include "runtime/profile.h"

#include <QDir>
#include <QJsonArray>
#include <QHash>
#include <QJsonDocument>
#include <optional>

namespace kestova {

namespace {
const char* const kSection = "DATABASE Setup";

QString configValue(const char* key)
{
    return get_dbpwd(rt::ProfileString(ini_file, kSection, key, "").trimmed()).trimmed();
}

// Sets the connection values of a transaction from the configuration file. `database` overrides DBNAME.
void applyConfig(rt::Transaction& t, bool autoCommit, const QString* database = nullptr)
{
    t.dbms = "OLE DB";
    t.logPass = configValue("DBPWD");
    t.logId = configValue("DBUSER");
    t.serverName = configValue("DATASOURCE");
    t.database = database ? *database : configValue("DBNAME");
    t.baseDir = current_dir;
    t.autoCommit = autoCommit;
    // Time limits of a server connection, in seconds: plain numbers in the same section, each with a
    // default when missing or not a number (0 switches a limit off).
    auto seconds = [](const char* key, int def) {
        bool ok = false;
        const int v = rt::ProfileString(ini_file, kSection, key, "").trimmed().toInt(&ok);
        return ok && v >= 0 ? v : def;
    };
    t.statementTimeout = seconds("StatementTimeout", 30);
    t.keepAliveIdle = seconds("KeepAlive", 10);
    t.tcpUserTimeout = seconds("TcpUserTimeout", 20);
    t.idleInWorkTimeout = seconds("IdleInTransactionTimeout", 60);
    t.serverKeepAliveIdle = seconds("ServerKeepAlive", 30);
    t.serverKeepAliveInterval = seconds("ServerKeepAliveInterval", 10);
    t.serverKeepAliveCount = seconds("ServerKeepAliveCount", 3);
}
}  // namespace

int connect_dbs()
{
    rt::BusyCursor busy;
    rt::Transaction& t = sqlca();
    applyConfig(t, false);
    if (t.isConnected())
        t.disconnect();
    t.connect();
    if (t.sqlCode != 0) {
        g_links = "0";
        return -1;
    }
    return 1;
}

int connect_second()
{
    sqlca_second = std::make_unique<rt::Transaction>();
    rt::BusyCursor busy;
    applyConfig(*sqlca_second, true);
    sqlca_second->connect();
    return sqlca_second->sqlCode != 0 ? -1 : 1;
}

int connect_master()
{
    sqlca_master = std::make_unique<rt::Transaction>();
    int code;
    QString text;
    {
        rt::BusyCursor busy;
        rt::Transaction& t = *sqlca_master;
        applyConfig(t, true);
        // The server's maintenance database; on a single-file database, the same file.
        if (!t.serverName.isEmpty())
            t.database = "postgres";
        t.connect();
        code = t.sqlCode;
        text = t.sqlErrText;
    }
    if (code != 0) {
        rt::messagebox("数据库连接失败",
                       "请与管理员联系。错误号:" + QString::number(code) + "\r\n错误原因:" + text);
        return -1;
    }
    return 1;
}

bool dbs_answers()
{
    rt::Transaction& t = sqlca();
    // The probe passes when the server answers the select (empty or several rows alike) and the commit.
    const bool answered = t.execute("select name from xtcs") == 0;
    t.commit();
    return answered && t.sqlCode == 0;
}

int check_dbs()
{
    if (dbs_answers())
        return 1;
    // Asked until the clerk gives up; a retry that reconnects lets the caller go on with what it was doing.
    while (rt::messagebox("提示！", "网络连接错误！请检查网络连接！", rt::Icon::Exclamation, rt::Buttons::RetryCancel, 2) ==
           1)
        if (connect_dbs() == 1 && dbs_answers())
            return 1;
    return -1;
}

QString cipher_key()
{
    const QString env = qEnvironmentVariable("LOYALTY_CIPHER_KEY");
    return env.isEmpty() ? QStringLiteral("青禾VIP会员储值卡示例密钥文本") : env;
}

QString set_dbpwd(const QString& in_dbpwd)
{
    // Values of any length are sealed; blanks stand for a value that could not be.
    QString sealed;
    if (rt::devices::encryptString(in_dbpwd, cipher_key(), sealed))
        return sealed;
    return QString(512, ' ');
}

QString get_dbpwd(const QString& in_dbpwd)
{
    QString plain;
    if (rt::devices::decryptString(in_dbpwd, cipher_key(), plain))
        return plain;
    return QString(512, ' ');
}

bool refused_for_privilege(const rt::Transaction& t)
{
    // SQLSTATE 42501, insufficient_privilege.
    return t.sqlCode < 0 && t.engine() == rt::Transaction::Engine::PostgreSQL && t.sqlDbCode == 42501;
}

QString quote_ident(const QString& name)
{
    return '"' + QString(name).replace('"', "\"\"") + '"';
}

QString grant_advice(const QString& logId)
{
    // The role as the server knows it, its case kept. A sequence gives its next number (nextval) to a role
    // with USAGE; a backup made under the role reads where each sequence stands, which needs SELECT.
    const QString role = quote_ident(logId);
    return "请数据库管理员在该数据库中把本系统各数据表和序列的权限授予这个角色，例如：\r\n"
           "GRANT SELECT, INSERT, UPDATE, DELETE ON ALL TABLES IN SCHEMA public TO " + role + ";\r\n"
           "GRANT USAGE, SELECT ON ALL SEQUENCES IN SCHEMA public TO " + role + ";\r\n";
}

QString refused_text(const rt::Transaction& t, const QStringList& unreadable, const QString& consequence)
{
    const QString database = "数据库“" + t.database + "”";
    return "登录角色“" + t.logId + "”" +
           (unreadable.isEmpty() ? "无权修改" + database + "中本系统的数据"
                                 : "无权读取" + database + "中本系统的数据（数据表 " + unreadable.join("、") + "）") +
           consequence + "。\r\n\r\n" + grant_advice(t.logId) + "或在数据库连接设置中改用有权限的角色，然后重新运行软件。";
}

namespace {

// The owner of `table` and who may act as it and log in, as the refusals of an owner's job name them.
struct OwnerLogIn {
    QString owner;         // "角色“…”"
    bool actsAsOwner = false;  // the role logged in is the owner or may act as it
    bool ownerLogsIn = false;
    QString logIn;         // the role to log in as: the owner, or its members that may log in
};

// Reads it from the catalogue (its members that inherit its rights; a superuser acts as every role); false
// when the catalogue could not be read. The look is ended.
bool ownerLogIn(rt::Transaction& t, const QString& table, OwnerLogIn& out)
{
    QVariantList row;
    const int rc = t.selectInto(
        "SELECT pg_catalog.pg_get_userbyid(c.relowner), pg_catalog.pg_has_role(c.relowner, 'USAGE'), o.rolcanlogin, "
        "(SELECT pg_catalog.json_agg(m.rolname ORDER BY m.rolname)::text FROM pg_catalog.pg_roles m WHERE "
        "m.rolcanlogin AND NOT m.rolsuper AND m.oid <> c.relowner AND pg_catalog.pg_has_role(m.oid, c.relowner, "
        "'USAGE')) FROM pg_catalog.pg_class c JOIN pg_catalog.pg_roles o ON o.oid = c.relowner "
        "WHERE c.oid = to_regclass(?)",
        {table}, row);
    t.rollback();
    if (rc != 0)
        return false;
    out.owner = "角色“" + row.value(0).toString() + "”";
    out.actsAsOwner = row.value(1).toBool();
    out.ownerLogsIn = row.value(2).toBool();
    out.logIn = out.owner;
    if (!out.ownerLogsIn) {
        QStringList members;
        for (const QJsonValue& m : QJsonDocument::fromJson(row.value(3).toString().toUtf8()).array())
            members << "“" + m.toString() + "”";
        out.logIn = members.isEmpty()      ? QStringLiteral("该角色的成员")
                    : members.size() == 1 ? "它的成员角色" + members.first()
                                          : "它的成员角色" + members.join("、") + "之一";
    }
    return true;
}

}  // namespace

QString owners_job_refused(rt::Transaction& t, int dbCode, const QString& job)
{
    if (t.engine() != rt::Transaction::Engine::PostgreSQL || dbCode != 42501)
        return {};
    OwnerLogIn o;
    if (!ownerLogIn(t, "lsz", o) || o.actsAsOwner)
        return {};
    return "登录角色“" + t.logId + "”无权" + job + "：这项工作要删除并重新建立数据库“" + t.database +
           "”中的流水账表，只有流水账表的所有者（" + o.owner + "）" + (o.ownerLogsIn ? "" : "及其成员") +
           "才能做。本次没有修改任何数据。\r\n\r\n" + (o.ownerLogsIn ? QString() : o.owner + "不能登录，") +
           "请在数据库连接设置中改用" + o.logIn + "登录，然后重新运行软件，再" + job + "。";
}

QString work_table_refused(rt::Transaction& t, int dbCode, const QString& table, const QString& job)
{
    if (t.engine() != rt::Transaction::Engine::PostgreSQL || dbCode != 42501)
        return {};
    OwnerLogIn o;
    if (!ownerLogIn(t, "sell_user", o) || o.actsAsOwner)
        return {};
    const QString owner = "本系统各数据表的所有者（" + o.owner + "）";
    return "数据库“" + t.database + "”中缺少" + job + "用的数据表 " + table + "，登录角色“" + t.logId +
           "”无权建立它，不能" + job + "。本次没有修改任何数据。\r\n\r\n" +
           (o.ownerLogsIn ? "请在数据库连接设置中改用" + owner : owner + "不能登录，请在数据库连接设置中改用" + o.logIn) +
           "登录本系统，" + job + "一次，就会建立这个数据表。";
}

bool journal_holders(rt::Transaction& t, std::vector<JournalHolder>& out)
{
    if (t.engine() != rt::Transaction::Engine::PostgreSQL)
        return true;
    // A name as it is written, its schema before it where that is not the journal's.
    const auto written = [](const QString& schema, const QString& name) {
        return "CASE WHEN " + schema + " = j.relnamespace THEN '' ELSE (SELECT nspname FROM pg_catalog.pg_namespace "
               "WHERE oid = " + schema + ") || '.' END || " + name;
    };
    // `own`: what the server drops with the journal (its row type and array, its sequence, indexes, keys,
    // defaults, triggers and rules, and what goes with those). `whole`: for a part of another object (a
    // view's rule, a row type) the object it is part of, which goes as a whole; so does a view or an index
    // with its columns (only a table's or a composite type's are dropped apart). `step`: each dependency of
    // another object, told of the whole. `walk`: what depends on the journal's own and what depends on that
    // in turn; a dependency the server resolves by dropping the dependent with it ('a' automatic, 'i'
    // internal) marks what goes with another, not an object to name. A table reached inherits the journal:
    // the walk stops there (ending the inheritance keeps its rows and what depends on it). `depth`, the
    // longest chain from the journal, orders the objects: each before what it depends on.
    const QString sql = R"(
WITH RECURSIVE
j AS (SELECT oid, relnamespace FROM pg_catalog.pg_class WHERE oid = pg_catalog.to_regclass('lsz')),
own(classid, objid, objsubid) AS (
  SELECT 'pg_catalog.pg_class'::regclass::oid, j.oid, 0 FROM j
  UNION
  SELECT d.classid, d.objid, d.objsubid FROM own o JOIN pg_catalog.pg_depend d ON d.refclassid = o.classid
    AND d.refobjid = o.objid AND (o.objsubid = 0 OR d.refobjsubid = o.objsubid) AND d.deptype IN ('a', 'i')),
part(classid, objid, objsubid, tclassid, tobjid, tobjsubid) AS (
  SELECT classid, objid, objsubid, refclassid, refobjid, refobjsubid FROM pg_catalog.pg_depend WHERE deptype = 'i'
  UNION
  SELECT p.classid, p.objid, p.objsubid, d.refclassid, d.refobjid, d.refobjsubid FROM part p
    JOIN pg_catalog.pg_depend d ON d.deptype = 'i' AND d.classid = p.tclassid AND d.objid = p.tobjid
    AND d.objsubid = p.tobjsubid),
whole AS (
  SELECT * FROM part p WHERE NOT EXISTS (SELECT FROM pg_catalog.pg_depend d WHERE d.deptype = 'i'
    AND d.classid = p.tclassid AND d.objid = p.tobjid AND d.objsubid = p.tobjsubid)),
step AS (
  SELECT COALESCE(w.tclassid, d.classid) AS classid, COALESCE(w.tobjid, d.objid) AS objid,
    COALESCE(w.tobjsubid, d.objsubid) AS objsubid, d.deptype, d.refclassid, d.refobjid, d.refobjsubid
  FROM (SELECT classid, objid, CASE WHEN classid = 'pg_catalog.pg_class'::regclass AND objsubid <> 0 AND
      (SELECT relkind FROM pg_catalog.pg_class WHERE oid = objid) NOT IN ('r', 'p', 'f', 'c') THEN 0
      ELSE objsubid END AS objsubid, deptype, refclassid, refobjid, refobjsubid
    FROM pg_catalog.pg_depend WHERE deptype IN ('n', 'a', 'i')) d
  LEFT JOIN whole w ON w.classid = d.classid AND w.objid = d.objid AND w.objsubid = d.objsubid
  WHERE NOT EXISTS (SELECT FROM own x WHERE x.classid = COALESCE(w.tclassid, d.classid)
    AND x.objid = COALESCE(w.tobjid, d.objid) AND x.objsubid IN (0, COALESCE(w.tobjsubid, d.objsubid)))),
walk(classid, objid, objsubid, named, depth, vclassid, vobjid, vobjsubid, path) AS (
  SELECT s.classid, s.objid, s.objsubid, true, 1, o.classid, o.objid, o.objsubid,
    ARRAY[s.classid || '/' || s.objid || '/' || s.objsubid]
  FROM own o JOIN step s ON s.deptype = 'n' AND s.refclassid = o.classid AND s.refobjid = o.objid
    AND (o.objsubid = 0 OR s.refobjsubid = o.objsubid)
  UNION ALL
  SELECT s.classid, s.objid, s.objsubid, s.deptype = 'n', w.depth + 1, w.classid, w.objid, w.objsubid,
    w.path || (s.classid || '/' || s.objid || '/' || s.objsubid)
  FROM walk w JOIN step s ON s.refclassid = w.classid AND s.refobjid = w.objid
    AND (w.objsubid = 0 OR s.refobjsubid = w.objsubid)
  WHERE NOT (s.classid || '/' || s.objid || '/' || s.objsubid) = ANY (w.path) AND w.depth < 100
    AND NOT (w.classid = 'pg_catalog.pg_class'::regclass AND w.objsubid = 0 AND
      (SELECT relkind FROM pg_catalog.pg_class WHERE oid = w.objid) IN ('r', 'p', 'f'))),
u AS (
  SELECT w.classid, w.objid, w.objsubid, max(w.depth) AS depth,
    pg_catalog.pg_describe_object(w.classid, w.objid, w.objsubid) AS described,
    (array_agg(pg_catalog.pg_describe_object(w.vclassid, w.vobjid, w.vobjsubid)
      ORDER BY w.depth, w.vclassid = 'pg_catalog.pg_class'::regclass AND w.vobjid = j.oid DESC))[1] AS via
  FROM walk w CROSS JOIN j GROUP BY w.classid, w.objid, w.objsubid HAVING bool_or(w.named)),
n AS (
  SELECT u.depth, u.described, u.via, CASE
      WHEN a.attname IS NOT NULL THEN 'column'
      WHEN c.relkind IN ('r', 'p', 'f') AND EXISTS (SELECT FROM pg_catalog.pg_inherits
        WHERE inhrelid = c.oid AND inhparent = j.oid) THEN 'inheritance'
      WHEN c.relkind = 'v' THEN 'view' WHEN c.relkind = 'm' THEN 'materialized view'
      WHEN c.relkind IN ('i', 'I') THEN 'index'
      WHEN p.prokind = 'p' THEN 'procedure' WHEN p.prokind = 'a' THEN 'aggregate' WHEN p.oid IS NOT NULL THEN 'function'
      WHEN r.oid IS NOT NULL THEN 'rule' WHEN ad.oid IS NOT NULL THEN 'default'
      WHEN k.contype = 'f' THEN 'foreign key' WHEN k.oid IS NOT NULL THEN 'constraint'
      WHEN tg.oid IS NOT NULL THEN 'trigger' WHEN pol.oid IS NOT NULL THEN 'policy'
      WHEN ty.typtype = 'd' AND k.oid IS NULL THEN 'domain' WHEN ty.oid IS NOT NULL AND k.oid IS NULL THEN 'type'
      ELSE 'other' END AS kind,
    COALESCE(a.attname::text, )" + written("c.relnamespace", "c.relname") + R"(,
      )" + written("p.pronamespace", "p.proname") + R"( || '(' || pg_catalog.array_to_string(ARRAY(
        SELECT CASE WHEN e.typnamespace = 'pg_catalog'::regnamespace THEN pg_catalog.format_type(x.t, NULL)
          ELSE )" + written("e.typnamespace", "e.typname") + R"( || CASE WHEN e.oid <> x.t THEN '[]' ELSE '' END END
        FROM unnest(p.proargtypes::oid[]) WITH ORDINALITY x(t, i) JOIN pg_catalog.pg_type xt ON xt.oid = x.t
          JOIN pg_catalog.pg_type e ON e.oid = CASE WHEN xt.typcategory = 'A' AND xt.typelem <> 0
            THEN xt.typelem ELSE xt.oid END ORDER BY x.i), ', ') || ')',
      r.rulename::text, (SELECT attname::text FROM pg_catalog.pg_attribute WHERE attrelid = ad.adrelid
        AND attnum = ad.adnum), k.conname::text, tg.tgname::text, pol.polname::text,
      )" + written("ty.typnamespace", "ty.typname") + R"(, '') AS name,
    COALESCE(o.relkind::text, CASE WHEN k.contypid <> 0 THEN 'd' END, '') AS of_kind,
    COALESCE()" + written("o.relnamespace", "o.relname") + R"(,
      CASE WHEN k.contypid <> 0 THEN )" + written("ty.typnamespace", "ty.typname") + R"( END, '') AS of_name
  FROM u CROSS JOIN j
  LEFT JOIN pg_catalog.pg_class c ON u.classid = 'pg_catalog.pg_class'::regclass AND c.oid = u.objid
  LEFT JOIN pg_catalog.pg_attribute a ON c.oid IS NOT NULL AND u.objsubid <> 0 AND a.attrelid = u.objid
    AND a.attnum = u.objsubid
  LEFT JOIN pg_catalog.pg_index i ON i.indexrelid = c.oid
  LEFT JOIN pg_catalog.pg_proc p ON u.classid = 'pg_catalog.pg_proc'::regclass AND p.oid = u.objid
  LEFT JOIN pg_catalog.pg_rewrite r ON u.classid = 'pg_catalog.pg_rewrite'::regclass AND r.oid = u.objid
  LEFT JOIN pg_catalog.pg_attrdef ad ON u.classid = 'pg_catalog.pg_attrdef'::regclass AND ad.oid = u.objid
  LEFT JOIN pg_catalog.pg_constraint k ON u.classid = 'pg_catalog.pg_constraint'::regclass AND k.oid = u.objid
  LEFT JOIN pg_catalog.pg_trigger tg ON u.classid = 'pg_catalog.pg_trigger'::regclass AND tg.oid = u.objid
  LEFT JOIN pg_catalog.pg_policy pol ON u.classid = 'pg_catalog.pg_policy'::regclass AND pol.oid = u.objid
  LEFT JOIN pg_catalog.pg_type ty ON ty.oid = CASE WHEN u.classid = 'pg_catalog.pg_type'::regclass THEN u.objid
    ELSE k.contypid END
  LEFT JOIN pg_catalog.pg_class o ON o.oid = COALESCE(CASE WHEN a.attname IS NOT NULL OR
    c.relkind IN ('r', 'p', 'f') THEN c.oid END, i.indrelid, r.ev_class, ad.adrelid, NULLIF(k.conrelid, 0),
    tg.tgrelid, pol.polrelid))
SELECT kind, name, of_kind, of_name, described, via FROM n ORDER BY depth DESC, kind, of_name, name, described)";
    auto c = t.declare(sql, {});
    if (c->open() != 0)
        return false;
    // What each kind is to the clerk: %1 its name, %2 and %3 what it belongs to, as a word and a name; any
    // other by the server's description of it (%4).
    static const QHash<QString, QString> named = {
        {"view", "视图“%1”"},
        {"materialized view", "物化视图“%1”"},
        {"column", "%2“%3”的列“%1”"},
        {"default", "%2“%3”的列“%1”的默认值"},
        {"index", "%2“%3”的索引“%1”"},
        {"rule", "%2“%3”上的规则“%1”"},
        {"trigger", "%2“%3”上的触发器“%1”"},
        {"policy", "%2“%3”上的策略“%1”"},
        {"foreign key", "%2“%3”的外键“%1”"},
        {"constraint", "%2“%3”的约束“%1”"},
        {"inheritance", "%2“%3”对流水账表的继承"},
        {"function", "函数“%1”"},
        {"procedure", "过程“%1”"},
        {"aggregate", "聚合函数“%1”"},
        {"domain", "域“%1”"},
        {"type", "类型“%1”"},
    };
    static const QHash<QString, QString> ofWord = {{"v", "视图"}, {"m", "物化视图"}, {"f", "外部表"},
                                                   {"c", "复合类型"}, {"d", "域"}};
    QVariantList r;
    int rc;
    while ((rc = c->fetch(r)) == 0) {
        const QString described = r.value(4).toString();
        const QString form = named.value(r.value(0).toString(), "“%4”");
        const QString parts[] = {r.value(1).toString(), ofWord.value(r.value(2).toString(), "数据表"),
                                 r.value(3).toString(), described};
        // Each mark replaced once, so that a name holding "%2" stays as it is written.
        QString words;
        for (qsizetype i = 0; i < form.size(); ++i) {
            const int part = i + 1 < form.size() && form[i] == '%' ? form[i + 1].digitValue() : -1;
            if (part >= 1 && part <= 4) {
                words += parts[part - 1];
                ++i;
            } else {
                words += form[i];
            }
        }
        out.push_back({words, described + " depends on " + r.value(5).toString()});
    }
    c->close();
    return rc == 100;
}

QString held_journal_refused(rt::Transaction& t, const QString& serverText, const QString& job)
{
    if (t.engine() != rt::Transaction::Engine::PostgreSQL || !serverText.trimmed().endsWith("(2BP01)"))
        return {};
    std::vector<JournalHolder> holders;
    journal_holders(t, holders);
    t.rollback();
    QStringList named;
    for (const JournalHolder& h : holders)
        named << h.named;
    const QString which = named.isEmpty() ? QStringLiteral("其他对象（见详情）") : named.join("、");
    return "不能" + job + "：这项工作要删除并重新建立数据库“" + t.database + "”中的流水账表，而该数据库中的" + which +
           "依赖流水账表，数据库服务器不允许删除被依赖的表。本次没有修改任何数据。\r\n\r\n请数据库管理员先记下" +
           (named.size() > 1 ? "这些对象的定义，按上面的次序删除，" : "它的定义并删除，") + job +
           "之后再按原定义重新建立。";
}

QString owner_may_not_create(const rt::Transaction& t, const QString& owner, const QString& schema)
{
    const QString role = "角色“" + owner + "”";
    return "登录角色“" + t.logId + "”不能在数据库“" + t.database + "”中为本系统数据表的所有者（" + role +
           "）建立数据表：" + role + "无权在模式“" + schema + "”中建立数据表。\r\n\r\n请数据库管理员在该数据库中执行下面的语句，然后再试：\r\n"
           "GRANT CREATE ON SCHEMA " + quote_ident(schema) + " TO " + quote_ident(owner) + ";";
}

QString rights_lacking_text(const rt::Transaction& t, const QStringList& jobs, const QStringList& tables,
                            const QStringList& grants)
{
    return "登录角色“" + t.logId + "”缺少数据库“" + t.database + "”中数据表 " + tables.join("、") +
           " 的部分权限，用它做" + jobs.join("、") + "会出错。本次登录照常进行。\r\n\r\n"
           "请数据库管理员在该数据库中执行：\r\n" + grants.join("\r\n");
}

namespace {
// Whether `look` at the catalogue could read it, run with the outcome of the failed last statement of `t`
// kept and the unit of work that was open left open; a look outside one is not left open (the server would
// end a session idle in one).
template <class Look>
bool lookKeepingOutcome(rt::Transaction& t, Look look)
{
    const rt::KeptOutcome kept(t);
    const bool inWork = t.inWork();
    const bool looked = look();
    if (!inWork)
        t.rollback();
    return looked;
}
}  // namespace

QString failure_text(rt::Transaction& t)
{
    if (!refused_for_privilege(t))
        return t.sqlErrText;
    QStringList unreadable;
    const bool looked = lookKeepingOutcome(t, [&] { return t.dialect().unreadableTables(t, unreadable); });
    return looked ? refused_text(t, unreadable) : t.sqlErrText;
}

namespace {
// The refusals told in the life of the outermost RefusalsToldOnce; none lives while `scoped` is false.
bool scoped = false;
QStringList& refusalsTold()
{
    static QStringList told;
    return told;
}
}  // namespace

RefusalsToldOnce::RefusalsToldOnce() : m_outermost(!scoped)
{
    scoped = true;
}

RefusalsToldOnce::~RefusalsToldOnce()
{
    if (!m_outermost)
        return;
    scoped = false;
    refusalsTold().clear();
}

QString job_refused_text(rt::Transaction& t, const QString& job, bool gift)
{
    const std::optional<size_t> number = job_number(job, gift);
    if (!refused_for_privilege(t) || !number)
        return {};
    QStringList tables, grants;
    const bool looked = lookKeepingOutcome(t, [&] { return job_rights_lacking(t, *number, tables, grants); });
    if (!looked || grants.isEmpty())
        return {};
    return "登录角色“" + t.logId + "”缺少数据库“" + t.database + "”中数据表 " + tables.join("、") + " 的部分权限，不能做" +
           job + "。\r\n\r\n请数据库管理员在该数据库中执行下面的语句，然后再试：\r\n" + grants.join("\r\n");
}

void tell_failure(rt::Transaction& t, const QString& what, const QString& job, bool gift)
{
    const QString refused = job.isEmpty() ? QString() : job_refused_text(t, job, gift);
    const QString why = refused.isEmpty() ? failure_text(t) : refused;
    if (scoped && refused_for_privilege(t)) {
        if (refusalsTold().contains(why))
            return;
        refusalsTold() << why;
    }
    // The engine's own text behind words of the clerk's stays under the box's details; behind the words of a
    // job's refusal, the server's.
    rt::messagebox_with_details("数据库错误", what + why, refused.isEmpty() ? t.sqlErrDetail : t.sqlErrText,
                                rt::Icon::Information);
}

void give_up_work(rt::Transaction& t)
{
    const rt::KeptOutcome kept(t);
    t.rollback();
}

int sql_error()
{
    rt::Transaction& t = sqlca();
    if (t.sqlCode < 0)
        tell_failure(t);
    return 0;
}

int sql_error(const QString& job, bool gift)
{
    rt::Transaction& t = sqlca();
    if (t.sqlCode < 0)
        tell_failure(t, {}, job, gift);
    return 0;
}

namespace {
// The operator's permission string, read once and committed; nullopt, told, when the read fails or the
// string is NULL.
std::optional<QString> read_prems()
{
    rt::Transaction& t = sqlca();
    QVariantList row;
    QVariant prems = QString("");
    const int rc = t.selectInto("SELECT prems FROM oper WHERE id = ?", {g_oprid}, row);
    if (rc < 0) {
        sql_error();
        t.commit();
        return std::nullopt;
    }
    if (rc == 0)
        prems = row.value(0);
    t.commit();
    if (prems.isNull()) {
        rt::messagebox("错误！", "操作员权限设置错误！请管理员重新设置该操作员权限！", rt::Icon::StopSign);
        return std::nullopt;
    }
    return prems.toString().trimmed();
}

int digit_at(const QString& prems, int in_point)
{
    if (in_point < 1 || in_point > prems.size())
        return 0;
    const QChar c = prems.at(in_point - 1);
    return c.isDigit() ? c.digitValue() : 0;
}
}  // namespace

int check_prems(int in_point)
{
    const std::optional<QString> prems = read_prems();
    return prems ? digit_at(*prems, in_point) : -1;
}

std::vector<bool> held_rights(std::initializer_list<int> positions)
{
    const std::optional<QString> prems = read_prems();
    std::vector<bool> held;
    for (const int position : positions)
        held.push_back(prems && digit_at(*prems, position) == 1);
    return held;
}

bool holds_right(int position, const QString& refusal, rt::Icon icon)
{
    const int granted = check_prems(position);
    if (granted == 1)
        return true;
    if (granted != -1)
        rt::messagebox("提示！", refusal, icon);
    return false;
}

}  // namespace kestova
