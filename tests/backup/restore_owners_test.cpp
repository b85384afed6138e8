// The restore on the server changes the backup's own objects and nothing else: every object keeps its owner
// and each role's rights, what the shop made since the backup on the system's tables stays, and a restore
// that would change another role's objects is refused before anything runs, naming each with what lets it
// run. The superuser restores wherever the server lets it.
#include "backup/backup.h"
#include "tests/backup/rolesfixture.h"

#include <memory>

using namespace kestova;

namespace {

class RestoreOwners : public BackupRoles {
protected:
    // A backup under `role` (the superuser: none) into a new folder `name`, the shop's name in it being
    // "备份时的名称"; empty where it failed.
    QString backedUp(const QString& name, const testsupport::ServerRole* role)
    {
        const QString file = folder(name) + "/points.bak";
        QString error;
        setName("备份时的名称");
        EXPECT_TRUE(kestova::backup::backupDatabase(as(role), file, &error)) << qPrintable(error);
        return error.isEmpty() ? file : QString();
    }
};

// Each object of the database that is not the system's, as "kind identity owner: rights".
const char* const kObjects =
    "SELECT i.type || ' ' || i.identity || ' ' || pg_get_userbyid(o.owner) || ': ' || COALESCE(o.acl::text, '') "
    "FROM (SELECT 'pg_proc'::regclass AS c, oid, proowner AS owner, proacl AS acl FROM pg_proc WHERE proname LIKE "
    "'points_%' UNION ALL SELECT 'pg_type'::regclass, oid, typowner, typacl FROM pg_type WHERE typname LIKE 'points_%' "
    "UNION ALL SELECT 'pg_namespace'::regclass, oid, nspowner, nspacl FROM pg_namespace WHERE nspname = 'adm' "
    "UNION ALL SELECT 'pg_class'::regclass, oid, relowner, relacl FROM pg_class WHERE relname IN ('notes', "
    "'counter_cards') UNION ALL SELECT 'pg_event_trigger'::regclass, oid, evtowner, NULL FROM pg_event_trigger) o, "
    "pg_identify_object(o.c, o.oid, 0) i ORDER BY 1";

// The shop's database as mkdemo --server makes it (the owner of the tables owns the database, and so acts as
// the owner of its public schema), holding objects of other roles: a function of the superuser's that runs as
// it (SECURITY DEFINER, the counters' role may run it), a domain of the superuser's, a table of the
// superuser's in a schema of its own, and a view the counters' role made. The superuser restores them as
// they stood; the owner's restore is refused before anything runs, naming each object and its schema, and the
// statements it advises, run once, let the owner's restore run.
TEST_P(RestoreOwners, OtherRolesObjectsKeepTheirOwnersOrTheRestoreIsRefusedNamingThem)
{
    shopOwnsDatabase();
    clerk->admin("GRANT CREATE ON SCHEMA public TO " + clerk->quoted);
    clerk->admin("CREATE FUNCTION public.points_units() RETURNS bigint LANGUAGE sql SECURITY DEFINER AS "
                 "'SELECT count(*) FROM public.lsz'");
    clerk->admin("REVOKE EXECUTE ON FUNCTION public.points_units() FROM PUBLIC");
    clerk->admin("GRANT EXECUTE ON FUNCTION public.points_units() TO " + clerk->quoted);
    clerk->admin("CREATE DOMAIN public.points_code AS text CHECK (VALUE <> '')");
    clerk->admin("CREATE SCHEMA adm");
    clerk->admin("CREATE TABLE adm.notes (a int)");
    {
        rt::Transaction t;
        clerk->settings(t);
        ASSERT_EQ(t.connect(), 0) << qPrintable(t.sqlErrText);
        ASSERT_EQ(testsupport::FixtureDoor(t).execute("CREATE VIEW counter_cards AS SELECT id FROM sell_user"), 0)
            << qPrintable(t.sqlErrText);
        ASSERT_EQ(t.commit(), 0);
    }
    const QString file = backedUp("others", nullptr);
    ASSERT_FALSE(file.isEmpty());
    QString error, details;
    const QStringList before = rows(kObjects);
    ASSERT_EQ(before.size(), 5) << qPrintable(before.join('\n'));

    setName("现在的名称");
    EXPECT_FALSE(restore(shop.get(), file, &error, &details));
    const QString owner = "角色“" + shop->name + "”", superuser = "（属于角色“" + where.logId + "”）";
    for (const QString& named : {"函数“public.points_units()”" + superuser, "域“public.points_code”" + superuser,
                                 "数据表“adm.notes”" + superuser, "模式“adm”" + superuser,
                                 "视图“counter_cards”（属于角色“" + clerk->name + "”）"})
        EXPECT_TRUE(error.contains(named)) << qPrintable(named + "\n" + error);
    EXPECT_TRUE(error.startsWith("登录角色“" + shop->name + "”无权恢复数据库“" + where.database + "”：恢复要以本系统数据表的所有者（" +
                                 owner + "）删除并重新建立备份中的对象")) << qPrintable(error);
    EXPECT_TRUE(error.contains("数据未能恢复，当前数据库没有改变。")) << qPrintable(error);
    EXPECT_EQ(name(), "现在的名称");
    EXPECT_EQ(rows(kObjects), before);

    ASSERT_TRUE(restore(nullptr, file, &error, &details)) << qPrintable(error + "\n" + details);
    EXPECT_EQ(name(), "备份时的名称");
    EXPECT_EQ(rows(kObjects), before);
    EXPECT_EQ(ownedByOthers(shop->name), QStringList{});

    // The statements the refusal advises, each run once as the administrator would.
    QStringList advised;
    for (const QString& line : error.split("\r\n"))
        if (line.startsWith("ALTER "))
            advised << line;
    EXPECT_EQ(advised.size(), 5) << qPrintable(error);
    for (const QString& sql : advised)
        clerk->admin(sql);
    setName("现在的名称");
    ASSERT_TRUE(restore(shop.get(), file, &error, &details)) << qPrintable(error + "\n" + details);
    EXPECT_EQ(name(), "备份时的名称");
    for (const QString& line : rows(kObjects))
        EXPECT_TRUE(line.contains(" " + shop->name + ":") || line.startsWith("event trigger")) << qPrintable(line);
    EXPECT_EQ(value("SELECT has_function_privilege(?, 'public.points_units()', 'EXECUTE')", {clerk->name}).toBool(), true);
}

// Objects of every kind that has an owner, of the counters' role and with rights of their own (EXECUTE or
// USAGE taken from everyone else, the owner's SELECT on a sequence), keep their owner and rights after a
// restore under the superuser; given to the owner, after a restore under the owner. Beside them, objects of
// every kind a shop's database may hold, of the owner's (a trusted extension, large objects, partitions
// under a primary key, a publication, policies, rules, statistics, domains, types, views, a materialized
// view, column rights, default privileges, comments, sequences, identity and generated columns, triggers, a
// cast, an operator, text search objects, an aggregate, a procedure): the owner's backup restores under the
// superuser, the owner and a member of the owner, each as it stood; with the superuser's own kinds added (an event trigger,
// a foreign-data wrapper, a server and a user mapping), the superuser's backup restores under the superuser.
TEST_P(RestoreOwners, EveryKindOfObjectKeepsItsOwnerAndRights)
{
    shopOwnsDatabase();
    desk = std::make_unique<testsupport::ServerRole>(where, "member");
    clerk->admin("GRANT " + shop->quoted + " TO " + desk->quoted);
    for (const QString& sql : QStringList{
             "CREATE EXTENSION pg_trgm",
             "COMMENT ON EXTENSION pg_trgm IS 'kind extension'",
             "CREATE TABLE kind_t (id integer GENERATED ALWAYS AS IDENTITY PRIMARY KEY, a integer CHECK (a > 0), "
             "g integer GENERATED ALWAYS AS (a * 2) STORED, n serial, name text DEFAULT E'back\\\\slash')",
             "INSERT INTO kind_t (a) VALUES (1), (2)",
             "CREATE INDEX kind_t_name ON kind_t USING gin (name gin_trgm_ops)",
             "CREATE TABLE kind_p (k integer PRIMARY KEY, v text) PARTITION BY RANGE (k)",
             "CREATE TABLE kind_p1 PARTITION OF kind_p FOR VALUES FROM (0) TO (10)",
             "CREATE INDEX kind_p_k ON kind_p (k)",
             "INSERT INTO kind_p VALUES (3, 'three')",
             "CREATE PUBLICATION kind_pub FOR TABLE kind_t",
             "ALTER TABLE kind_t ENABLE ROW LEVEL SECURITY",
             "CREATE POLICY kind_policy ON kind_t USING (a > 0)",
             "CREATE RULE kind_rule AS ON DELETE TO kind_p1 DO INSTEAD NOTHING",
             "CREATE STATISTICS kind_stats ON a, name FROM kind_t",
             "CREATE DOMAIN kind_code AS text CHECK (VALUE <> '')",
             "CREATE TYPE kind_mood AS ENUM ('a', 'b')",
             "CREATE TYPE kind_pair AS (a integer, b integer)",
             "CREATE VIEW kind_v AS SELECT id, a FROM kind_t",
             "CREATE MATERIALIZED VIEW kind_mv AS SELECT a FROM kind_t",
             "GRANT SELECT (a) ON kind_t TO " + clerk->quoted,
             "CREATE SEQUENCE kind_seq START 5",
             "SELECT nextval('kind_seq')",
             "CREATE FUNCTION kind_trg() RETURNS trigger LANGUAGE plpgsql AS $$BEGIN RETURN NEW; END$$",
             "CREATE TRIGGER kind_trigger BEFORE INSERT ON kind_t FOR EACH ROW EXECUTE FUNCTION kind_trg()",
             "ALTER TABLE kind_t DISABLE TRIGGER kind_trigger",
             "CREATE FUNCTION kind_tocast(integer) RETURNS kind_pair LANGUAGE sql AS 'SELECT ROW($1, $1)::kind_pair'",
             "CREATE CAST (integer AS kind_pair) WITH FUNCTION kind_tocast(integer)",
             "CREATE OPERATOR =#= (LEFTARG = integer, RIGHTARG = integer, FUNCTION = int4eq)",
             "CREATE TEXT SEARCH DICTIONARY kind_dict (TEMPLATE = simple)",
             "CREATE TEXT SEARCH CONFIGURATION kind_ts (COPY = simple)",
             "CREATE AGGREGATE kind_sum(integer) (SFUNC = int4pl, STYPE = integer)",
             "CREATE PROCEDURE kind_proc() LANGUAGE sql AS 'SELECT 1'",
             "COMMENT ON TABLE kind_t IS 'kind table: it''s \\ one'",
             "COMMENT ON COLUMN kind_t.a IS 'kind column'",
             "COMMENT ON INDEX kind_t_name IS 'kind index'",
             "COMMENT ON TRIGGER kind_trigger ON kind_t IS 'kind trigger'",
             "COMMENT ON POLICY kind_policy ON kind_t IS 'kind policy'",
             "COMMENT ON RULE kind_rule ON kind_p1 IS 'kind rule'",
             "COMMENT ON FUNCTION kind_trg() IS 'kind function'",
             "SELECT lo_from_bytea(0, 'kind large object')"})
        asOwner(sql);
    clerk->admin("ALTER DEFAULT PRIVILEGES FOR ROLE " + clerk->quoted + " GRANT SELECT ON TABLES TO " + shop->quoted);
    asOwner("COMMENT ON LARGE OBJECT " +
            value("SELECT max(oid) FROM pg_largeobject_metadata").toString() + " IS 'kind large object'");
    // Every object of those kinds, and what the rows, rights, comments and large objects hold.
    const QString kinds =
        "SELECT i.type || ' ' || i.identity FROM (SELECT 'pg_class'::regclass AS c, oid FROM pg_class WHERE relname "
        "LIKE 'kind%' UNION ALL SELECT 'pg_proc'::regclass, oid FROM pg_proc WHERE proname LIKE 'kind%' UNION ALL "
        "SELECT 'pg_type'::regclass, oid FROM pg_type WHERE typname LIKE 'kind%' UNION ALL SELECT "
        "'pg_trigger'::regclass, oid FROM pg_trigger WHERE tgname LIKE 'kind%' UNION ALL SELECT 'pg_policy'::regclass, "
        "oid FROM pg_policy WHERE polname LIKE 'kind%' UNION ALL SELECT 'pg_rewrite'::regclass, oid FROM pg_rewrite WHERE rulename LIKE 'kind%' "
        "UNION ALL SELECT 'pg_statistic_ext'::regclass, oid FROM pg_statistic_ext WHERE stxname LIKE 'kind%' UNION ALL SELECT "
        "'pg_publication'::regclass, oid FROM pg_publication UNION ALL SELECT 'pg_publication_rel'::regclass, oid FROM "
        "pg_publication_rel UNION ALL SELECT 'pg_operator'::regclass, oid FROM pg_operator WHERE oprname = '=#=' UNION "
        "ALL SELECT 'pg_ts_config'::regclass, oid FROM pg_ts_config WHERE cfgname LIKE 'kind%' UNION ALL SELECT "
        "'pg_ts_dict'::regclass, oid FROM pg_ts_dict WHERE dictname LIKE 'kind%' UNION ALL SELECT 'pg_cast'::regclass, "
        "oid FROM pg_cast WHERE castfunc IN (SELECT oid FROM pg_proc WHERE proname LIKE 'kind%') UNION ALL SELECT "
        "'pg_extension'::regclass, oid FROM pg_extension WHERE extname <> 'plpgsql' UNION ALL SELECT "
        "'pg_event_trigger'::regclass, oid FROM pg_event_trigger UNION ALL SELECT 'pg_foreign_data_wrapper'::regclass, "
        "oid FROM pg_foreign_data_wrapper UNION ALL SELECT 'pg_foreign_server'::regclass, oid FROM pg_foreign_server "
        "UNION ALL SELECT 'pg_user_mapping'::regclass, oid FROM pg_user_mapping UNION ALL SELECT "
        "'pg_default_acl'::regclass, oid FROM pg_default_acl) o, pg_identify_object(o.c, o.oid, 0) i UNION ALL "
        "SELECT 'rows ' || string_agg(id || ':' || a || ':' || g || ':' || n || ':' || name, ',' ORDER BY id) FROM "
        "kind_t UNION ALL SELECT 'partition ' || string_agg(k || v, ',') FROM kind_p UNION ALL SELECT 'sequence ' || "
        "last_value FROM kind_seq UNION ALL SELECT 'identity ' || last_value FROM kind_t_id_seq UNION ALL SELECT "
        "'column rights ' || attacl::text FROM pg_attribute WHERE attrelid = 'kind_t'::regclass AND attacl IS NOT NULL "
        "UNION ALL SELECT 'trigger ' || tgenabled::text FROM pg_trigger WHERE tgname = 'kind_trigger' UNION ALL SELECT "
        "'comment ' || description FROM pg_description WHERE description LIKE 'kind%' UNION ALL SELECT 'large object "
        "' || convert_from(lo_get(oid), 'UTF8') FROM pg_largeobject_metadata ORDER BY 1";
    const QStringList shopsKinds = rows(kinds);
    ASSERT_EQ(shopsKinds.filter("comment ").size(), 9) << qPrintable(shopsKinds.join('\n'));

    const QString to = " OWNER TO " + clerk->quoted;
    for (const QString& sql : QStringList{
             "CREATE PROCEDURE points_proc() LANGUAGE sql AS 'SELECT 1'", "ALTER PROCEDURE points_proc()" + to,
             QString("REVOKE ALL ON PROCEDURE points_proc() FROM PUBLIC"),
             "CREATE AGGREGATE points_sum(int) (SFUNC = int4pl, STYPE = int)", "ALTER AGGREGATE points_sum(int)" + to,
             "CREATE TYPE points_mood AS ENUM ('a', 'b')", "ALTER TYPE points_mood" + to,
             QString("REVOKE USAGE ON TYPE points_mood FROM PUBLIC"),
             "CREATE TYPE points_pair AS (a int, b int)", "ALTER TYPE points_pair" + to,
             "CREATE DOMAIN points_code AS text", "ALTER DOMAIN points_code" + to,
             "CREATE COLLATION points_coll FROM \"C\"", "ALTER COLLATION points_coll" + to,
             "CREATE CONVERSION points_conv FOR 'LATIN1' TO 'UTF8' FROM iso8859_1_to_utf8",
             "ALTER CONVERSION points_conv" + to,
             "CREATE OPERATOR === (LEFTARG = int, RIGHTARG = int, FUNCTION = int4eq)",
             "ALTER OPERATOR ===(int, int)" + to,
             "CREATE TEXT SEARCH DICTIONARY points_dict (TEMPLATE = simple)",
             "ALTER TEXT SEARCH DICTIONARY points_dict" + to,
             "CREATE TEXT SEARCH CONFIGURATION points_ts (COPY = simple)",
             "ALTER TEXT SEARCH CONFIGURATION points_ts" + to,
             "CREATE STATISTICS points_stats ON id, name FROM sell_user", "ALTER STATISTICS points_stats" + to,
             "CREATE SEQUENCE points_seq", "ALTER SEQUENCE points_seq" + to,
             "CREATE MATERIALIZED VIEW points_mv AS SELECT 1 AS a", "ALTER MATERIALIZED VIEW points_mv" + to,
             "GRANT SELECT ON points_seq TO " + shop->quoted})
        clerk->admin(sql);
    const QString everything =
        "SELECT i.identity || ' ' || pg_get_userbyid(o.owner) || ': ' || COALESCE(o.acl::text, '') FROM (SELECT "
        "'pg_proc'::regclass AS c, oid, proowner AS owner, proacl AS acl FROM pg_proc WHERE proname LIKE 'points_%' "
        "UNION ALL SELECT 'pg_type'::regclass, oid, typowner, typacl FROM pg_type WHERE typname LIKE 'points_%' UNION "
        "ALL SELECT 'pg_class'::regclass, oid, relowner, relacl FROM pg_class WHERE relname LIKE 'points_%' UNION ALL "
        "SELECT 'pg_collation'::regclass, oid, collowner, NULL FROM pg_collation WHERE collname LIKE 'points_%' UNION "
        "ALL SELECT 'pg_conversion'::regclass, oid, conowner, NULL FROM pg_conversion WHERE conname LIKE 'points_%' "
        "UNION ALL SELECT 'pg_operator'::regclass, oid, oprowner, NULL FROM pg_operator WHERE oprname = '===' UNION "
        "ALL SELECT 'pg_ts_dict'::regclass, oid, dictowner, NULL FROM pg_ts_dict WHERE dictname LIKE 'points_%' UNION "
        "ALL SELECT 'pg_ts_config'::regclass, oid, cfgowner, NULL FROM pg_ts_config WHERE cfgname LIKE 'points_%' "
        "UNION ALL SELECT 'pg_statistic_ext'::regclass, oid, stxowner, NULL FROM pg_statistic_ext WHERE stxname LIKE "
        "'points_%') o, pg_identify_object(o.c, o.oid, 0) i ORDER BY 1";
    const QString file = backedUp("kinds", nullptr);
    ASSERT_FALSE(file.isEmpty());
    QString error, details;
    const QStringList before = rows(everything);
    ASSERT_EQ(before.size(), 15) << qPrintable(before.join('\n'));

    setName("后来改的名称");
    ASSERT_TRUE(restore(nullptr, file, &error, &details)) << qPrintable(error + "\n" + details);
    EXPECT_EQ(name(), "备份时的名称");
    EXPECT_EQ(rows(everything).join('\n').toStdString(), before.join('\n').toStdString());
    EXPECT_EQ(rows(kinds).join('\n').toStdString(), shopsKinds.join('\n').toStdString());

    clerk->admin("REASSIGN OWNED BY " + clerk->quoted + " TO " + shop->quoted);
    const QStringList given = rows(everything);
    setName("后来改的名称");
    ASSERT_TRUE(restore(shop.get(), file, &error, &details)) << qPrintable(error + "\n" + details);
    EXPECT_EQ(name(), "备份时的名称");
    EXPECT_EQ(rows(everything).join('\n').toStdString(), given.join('\n').toStdString());
    EXPECT_EQ(rows(kinds).join('\n').toStdString(), shopsKinds.join('\n').toStdString());

    setName("后来改的名称");
    ASSERT_TRUE(restore(desk.get(), file, &error, &details)) << qPrintable(error + "\n" + details);
    EXPECT_EQ(name(), "备份时的名称");
    EXPECT_EQ(rows(everything).join('\n').toStdString(), given.join('\n').toStdString());
    EXPECT_EQ(rows(kinds).join('\n').toStdString(), shopsKinds.join('\n').toStdString());

    for (const QString& sql : QStringList{
             "CREATE FUNCTION kind_ddl() RETURNS event_trigger LANGUAGE plpgsql AS $$BEGIN END$$",
             "CREATE EVENT TRIGGER kind_event ON ddl_command_end EXECUTE FUNCTION kind_ddl()",
             "ALTER EVENT TRIGGER kind_event DISABLE",
             "CREATE FOREIGN DATA WRAPPER kind_fdw",
             "CREATE SERVER kind_server FOREIGN DATA WRAPPER kind_fdw OPTIONS (host 'localhost')",
             "CREATE USER MAPPING FOR " + clerk->quoted + " SERVER kind_server OPTIONS (\"user\" 'kind')",
             "CREATE FOREIGN TABLE kind_foreign (a integer) SERVER kind_server"})
        clerk->admin(sql);
    const QStringList allKinds = rows(kinds);
    ASSERT_EQ(allKinds.size(), shopsKinds.size() + 7) << qPrintable(allKinds.join('\n'));
    const QString superusers = backedUp("superuser", nullptr);
    ASSERT_FALSE(superusers.isEmpty());
    setName("后来改的名称");
    ASSERT_TRUE(restore(nullptr, superusers, &error, &details)) << qPrintable(error + "\n" + details);
    EXPECT_EQ(name(), "备份时的名称");
    EXPECT_EQ(rows(kinds).join('\n').toStdString(), allKinds.join('\n').toStdString());
}

// What the shop made on the system's tables since the backup stays as it stood, after a restore under the
// superuser and under the owner: row-level security and a policy on the journal, a trigger on the card table
// (its function and its table stay, not being the backup's), an index and comments.
TEST_P(RestoreOwners, WhatTheShopMadeOnTheTablesSinceTheBackupStays)
{
    const QString file = backedUp("since", shop.get());
    ASSERT_FALSE(file.isEmpty());
    QString error;
    for (const QString& sql :
         {QString("ALTER TABLE lsz ENABLE ROW LEVEL SECURITY"),
          "CREATE POLICY own_unit ON lsz FOR SELECT TO " + clerk->quoted + " USING (unit = 1)",
          QString("CREATE TABLE card_audit (id text, at timestamp DEFAULT now())"),
          QString("CREATE FUNCTION card_audited() RETURNS trigger LANGUAGE plpgsql AS "
                  "'BEGIN INSERT INTO public.card_audit (id) VALUES (NEW.id); RETURN NEW; END'"),
          QString("CREATE TRIGGER card_audit AFTER INSERT OR UPDATE ON sell_user FOR EACH ROW EXECUTE FUNCTION "
                  "card_audited()"),
          QString("CREATE INDEX sell_user_valid ON sell_user (valid)"),
          QString("COMMENT ON TABLE sell_user IS '会员卡'"), QString("COMMENT ON COLUMN sell_user.name IS '姓名'")})
        clerk->admin(sql);
    const char* const made =
        "SELECT 'trigger ' || pg_get_triggerdef(oid) FROM pg_trigger WHERE tgrelid = 'sell_user'::regclass AND NOT "
        "tgisinternal UNION ALL SELECT 'index ' || indexdef FROM pg_indexes WHERE tablename = 'sell_user' UNION ALL "
        "SELECT 'policy ' || policyname || ' ' || cmd || ' ' || array_to_string(roles, ',') || ' ' || qual FROM "
        "pg_policies WHERE tablename = 'lsz' UNION ALL SELECT 'rls ' || relname || ' ' || relrowsecurity FROM pg_class "
        "WHERE relname IN ('lsz', 'sell_user') UNION ALL SELECT 'comment ' || COALESCE(obj_description('sell_user'::"
        "regclass, 'pg_class'), '') || ' ' || COALESCE(col_description('sell_user'::regclass, 2), '') ORDER BY 1";
    const QStringList before = rows(made);
    for (const testsupport::ServerRole* restorer : {static_cast<testsupport::ServerRole*>(nullptr), shop.get()}) {
        SCOPED_TRACE(restorer ? "under the owner" : "under the superuser");
        setName("后来改的名称");
        QString details;
        ASSERT_TRUE(restore(restorer, file, &error, &details)) << qPrintable(error + "\n" + details);
        EXPECT_EQ(name(), "备份时的名称");
        EXPECT_EQ(rows(made), before);
        EXPECT_EQ(ownedByOthers(shop->name), QStringList{"card_audit:" + where.logId});
        exec("UPDATE sell_user SET name = '李四' WHERE id = '000123'");
        commit();
        EXPECT_EQ(value("SELECT count(*) FROM card_audit WHERE id = '000123'").toInt(), restorer ? 2 : 1);
    }
}

// A table the shop made since the backup in a schema of its own that the backup holds is named as the table
// of data it is, with the statements that move it out of the schema and back; nothing advises dropping it.
// Moved out, the owner's restore runs (on the shop's database: the owner makes the schema anew), and moved
// back, its rows are there.
TEST_P(RestoreOwners, ATableMadeSinceInABackedUpSchemaIsNamedAndMovedNotDropped)
{
    shopOwnsDatabase();
    clerk->admin("CREATE SCHEMA shop_own AUTHORIZATION " + shop->quoted);
    clerk->admin("CREATE TABLE shop_own.kept (a int)");
    clerk->admin("ALTER TABLE shop_own.kept OWNER TO " + shop->quoted);
    const QString file = backedUp("schema", shop.get());
    ASSERT_FALSE(file.isEmpty());
    QString error, details;
    clerk->admin("CREATE TABLE shop_own.since (a int)");
    clerk->admin("INSERT INTO shop_own.since VALUES (1), (2)");
    clerk->admin("ALTER TABLE shop_own.since OWNER TO " + shop->quoted);
    setName("现在的名称");
    for (const testsupport::ServerRole* restorer : {static_cast<testsupport::ServerRole*>(nullptr), shop.get()}) {
        SCOPED_TRACE(restorer ? "under the owner" : "under the superuser");
        EXPECT_FALSE(restore(restorer, file, &error, &details));
        EXPECT_EQ(error.toStdString(),
                  ("不能恢复数据库“" + where.database + "”：恢复要删除并重新建立备份中的模式“shop_own”，而该数据库中不在备份里的"
                   "数据表“shop_own.since”在其中，数据库服务器不允许删除不空的模式。数据未能恢复，当前数据库没有改变。\r\n\r\n"
                   "请数据库管理员先把它移出备份中的模式，恢复数据之后再移回原来的模式：\r\n"
                   "ALTER TABLE shop_own.since SET SCHEMA public;\r\n恢复数据之后：\r\n"
                   "ALTER TABLE public.since SET SCHEMA shop_own;")
                      .toStdString());
        EXPECT_TRUE(details.contains("2BP01")) << qPrintable(details);
        EXPECT_EQ(name(), "现在的名称");
    }
    clerk->admin("ALTER TABLE shop_own.since SET SCHEMA public");
    ASSERT_TRUE(restore(shop.get(), file, &error, &details)) << qPrintable(error + "\n" + details);
    clerk->admin("ALTER TABLE public.since SET SCHEMA shop_own");
    EXPECT_EQ(name(), "备份时的名称");
    EXPECT_EQ(value("SELECT count(*) FROM shop_own.since").toInt(), 2);
}

// The superuser restores where the server lets it, the tables staying the owner's: where the owner may not
// make tables in the schema (the owner's own restore is refused with the GRANT), and over an event trigger,
// which only a superuser may make.
TEST_P(RestoreOwners, TheSuperuserRestoresWhereTheServerLetsIt)
{
    const struct {
        const char* what;
        QStringList beforeBackup, setup, undo;
    } cases[] = {
        {"an owner that may not make tables",
         {},
         {"REVOKE CREATE ON SCHEMA public FROM PUBLIC", "REVOKE CREATE ON SCHEMA public FROM " + shop->quoted},
         {"GRANT CREATE ON SCHEMA public TO " + shop->quoted}},
        {"an event trigger",
         {"CREATE FUNCTION points_ddl_noted() RETURNS event_trigger LANGUAGE plpgsql AS 'BEGIN END'",
          "CREATE EVENT TRIGGER points_noted ON ddl_command_end EXECUTE FUNCTION points_ddl_noted()"},
         {},
         {"DROP EVENT TRIGGER points_noted", "DROP FUNCTION points_ddl_noted()"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (const QString& sql : c.beforeBackup)
            clerk->admin(sql);
        const QString file = backedUp(c.what, shop.get());
        ASSERT_FALSE(file.isEmpty());
        QString error, details;
        const QStringList objects = rows(kObjects);
        for (const QString& sql : c.setup)
            clerk->admin(sql);
        setName("后来改的名称");
        EXPECT_TRUE(restore(nullptr, file, &error, &details)) << qPrintable(error + "\n" + details);
        EXPECT_EQ(name(), "备份时的名称");
        EXPECT_EQ(ownedByOthers(shop->name), QStringList{});
        EXPECT_EQ(rows(kObjects), objects);
        for (const QString& sql : c.undo)
            clerk->admin(sql);
    }
}

// An extension the owner may make itself (a trusted one, where it may make objects in the database) is not
// among those the refusal names.
TEST_P(RestoreOwners, ATrustedExtensionIsNotNamedAmongThoseTheOwnerMayNotMake)
{
    clerk->admin("CREATE EXTENSION pg_trgm");
    clerk->admin("CREATE EXTENSION pageinspect");
    const QString file = backedUp("trusted", shop.get());
    ASSERT_FALSE(file.isEmpty());
    QString error, details;
    clerk->admin("DROP EXTENSION pg_trgm");
    clerk->admin("DROP EXTENSION pageinspect");
    clerk->admin("GRANT CREATE ON DATABASE " + quote_ident(where.database) + " TO " + shop->quoted);
    EXPECT_FALSE(restore(shop.get(), file, &error, &details));
    EXPECT_EQ(error.toStdString(),
              ("登录角色“" + shop->name + "”无权恢复数据库“" + where.database +
               "”：备份中有当前数据库没有的扩展“pageinspect”，恢复要建立它，数据库服务器不允许这个角色建立。数据未能恢复，当前数据库没有"
               "改变。\r\n\r\n请数据库管理员在该数据库中执行下面的语句，然后再恢复数据：\r\nCREATE EXTENSION \"pageinspect\";")
                  .toStdString());
    EXPECT_EQ(value("SELECT count(*) FROM pg_extension WHERE extname IN ('pg_trgm', 'pageinspect')").toInt(), 0);
}

INSTANTIATE_TEST_SUITE_P(Engines, RestoreOwners, ::testing::ValuesIn(testsupport::engines()), engineName);

}  // namespace
