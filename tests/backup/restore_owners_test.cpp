// The restore on the server changes the backup's own objects and nothing else: every object keeps its owner
// and each role's rights, what the shop made since the backup on the system's tables stays, and a restore
// that would change another role's objects is refused before anything runs, naming each with what lets it
// run. The superuser restores wherever the server lets it.
#include "backup/backup.h"
#include "tests/backup/rolesfixture.h"

#include <memory>

using namespace kestova;

namespace {

class RestoreOwners : public BackupRoles {};

// Each object of the database that is not the system's, as "kind identity owner: rights".
const char* const kObjects =
    "SELECT i.type || ' ' || i.identity || ' ' || pg_get_userbyid(o.owner) || ': ' || COALESCE(o.acl::text, '') "
    "FROM (SELECT 'pg_proc'::regclass AS c, oid, proowner AS owner, proacl AS acl FROM pg_proc WHERE proname LIKE "
    "'points_%' UNION ALL SELECT 'pg_type'::regclass, oid, typowner, typacl FROM pg_type WHERE typname LIKE 'points_%' "
    "UNION ALL SELECT 'pg_namespace'::regclass, oid, nspowner, nspacl FROM pg_namespace WHERE nspname = 'adm' "
    "UNION ALL SELECT 'pg_class'::regclass, oid, relowner, relacl FROM pg_class WHERE relname IN ('notes', "
    "'counter_cards') UNION ALL SELECT 'pg_event_trigger'::regclass, oid, evtowner, NULL FROM pg_event_trigger) o, "
    "pg_identify_object(o.c, o.oid, 0) i ORDER BY 1";

// What the shop made on the system's tables since the backup stays as it stood, after a restore under the
// superuser and under the owner: row-level security and a policy on the journal, a trigger on the card table
// (its function and its table stay, not being the backup's), an index and comments.
TEST_P(RestoreOwners, WhatTheShopMadeOnTheTablesSinceTheBackupStays)
{
    const QString file = folder("since") + "/points.bak";
    QString error;
    setName("备份时的名称");
    ASSERT_TRUE(backup::backupDatabase(as(shop.get()), file, &error)) << qPrintable(error);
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
        const QString file = folder("superuser") + "/" + c.what + ".bak";
        QString error, details;
        setName("备份时的名称");
        ASSERT_TRUE(backup::backupDatabase(as(shop.get()), file, &error)) << qPrintable(error);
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

INSTANTIATE_TEST_SUITE_P(Engines, RestoreOwners, ::testing::ValuesIn(testsupport::engines()), engineName);

}  // namespace
