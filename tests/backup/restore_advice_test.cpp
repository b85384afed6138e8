// A restore refused under the owner of the system's tables advises what lets it run, and the advice works as
// shown: its statements, copied out of the box's text as an administrator copies them, run as the superuser
// in one unit of work (those below "恢复数据之后：" in another after the restore), and then the restore runs;
// where only the superuser may restore, no statement is advised and the superuser's restore runs.
#include "backup/backup.h"
#include "tests/backup/rolesfixture.h"

#include <QRegularExpression>
#include <string>

using namespace kestova;

namespace {

// The statements a refusal's words advise: those to run before the restore, and those to run after it.
struct Advice {
    QStringList before, after;
};

Advice adviceIn(const QString& words)
{
    static const QRegularExpression statement(QStringLiteral("^[A-Z]+ .*;$"));
    Advice a;
    QStringList* into = &a.before;
    for (const QString& line : words.split("\r\n")) {
        if (line == "恢复数据之后：")
            into = &a.after;
        else if (statement.match(line).hasMatch())
            *into << line;
    }
    return a;
}

class RestoreAdvice : public BackupRoles {
protected:
    // `statements` run as the superuser in one unit of work: the first one the server refuses with its text
    // (nothing of the list stays), empty where all ran.
    std::string runTogether(const QStringList& statements)
    {
        for (const QString& sql : statements) {
            if (db().execute(sql) != 0) {
                const std::string text = (sql + "  " + db().sqlErrText).toStdString();
                db().rollback();
                return text;
            }
        }
        commit();
        return {};
    }
};

// Objects of the superuser's that the owner's restore meets, and a table made since the backup in a
// schema the backup holds: an event trigger (with its function) and a foreign-data wrapper, which only a
// superuser may own, advise the superuser's restore alone; a large object is named before anything runs and
// given to the owner; the table with a serial column is moved out and back with its sequence, and a function
// made since in such a schema alike; a materialized view over a table whose row-level security binds the
// owner (FORCE) advises the owner's BYPASSRLS, as the backup's refusal of such a table does.
TEST_P(RestoreAdvice, EachAdviceRunsAsShownAndTheRestoreThenRuns)
{
    const QString superuser = "（属于角色“" + where.logId + "”）";
    const struct {
        const char* what;
        QStringList beforeBackup;  // as the superuser
        bool ownersBackup;         // the backup under the owner, else under the superuser
        QStringList since;         // as the superuser, after the backup
        QString named;             // in the refusal's words
        int statements;            // advised to run before the restore; none: the superuser's restore
        QString check, expected;   // a query and its value once the advice and the restore ran
        QStringList undo;
    } cases[] = {
        {"an event trigger",
         {"CREATE FUNCTION points_ddl_noted() RETURNS event_trigger LANGUAGE plpgsql AS 'BEGIN END'",
          "CREATE EVENT TRIGGER points_noted ON ddl_command_end EXECUTE FUNCTION points_ddl_noted()"},
         true,
         {},
         "事件触发器“points_noted”" + superuser,
         0,
         "SELECT pg_get_userbyid(evtowner) FROM pg_event_trigger WHERE evtname = 'points_noted'",
         where.logId,
         {"DROP EVENT TRIGGER points_noted", "DROP FUNCTION points_ddl_noted()"}},
        {"a foreign-data wrapper",
         {"CREATE FOREIGN DATA WRAPPER points_fdw"},
         true,
         {},
         "外部数据包装器“points_fdw”" + superuser,
         0,
         "SELECT pg_get_userbyid(fdwowner) FROM pg_foreign_data_wrapper WHERE fdwname = 'points_fdw'",
         where.logId,
         {"DROP FOREIGN DATA WRAPPER points_fdw"}},
        {"a large object",
         {"SELECT lo_from_bytea(424242, 'abc')"},
         false,
         {},
         "大对象“424242”" + superuser,
         1,
         "SELECT pg_get_userbyid(lomowner) || ' ' || convert_from(lo_get(oid), 'UTF8') FROM pg_largeobject_metadata "
         "WHERE oid = 424242",
         shop->name + " abc",
         {"SELECT lo_unlink(424242)"}},
        {"a table with a serial column made since in a backed-up schema",
         {"ALTER DATABASE " + quote_ident(where.database) + " OWNER TO " + shop->quoted,
          "CREATE SCHEMA shop_own AUTHORIZATION " + shop->quoted, "CREATE TABLE shop_own.kept (a int)",
          "ALTER TABLE shop_own.kept OWNER TO " + shop->quoted},
         true,
         {"CREATE TABLE shop_own.since (id serial, a int)", "INSERT INTO shop_own.since (a) VALUES (1), (2)",
          "ALTER TABLE shop_own.since OWNER TO " + shop->quoted},
         "数据表“shop_own.since”",
         1,
         "SELECT (SELECT count(*) FROM shop_own.since) || ' ' || pg_get_serial_sequence('shop_own.since', 'id')",
         "2 shop_own.since_id_seq",
         {"DROP SCHEMA shop_own CASCADE"}},
        {"a function made since in a backed-up schema",
         {"ALTER DATABASE " + quote_ident(where.database) + " OWNER TO " + shop->quoted,
          "CREATE SCHEMA shop_own AUTHORIZATION " + shop->quoted, "CREATE TABLE shop_own.kept (a int)",
          "ALTER TABLE shop_own.kept OWNER TO " + shop->quoted},
         true,
         {"CREATE FUNCTION shop_own.since(a integer) RETURNS integer LANGUAGE sql AS 'SELECT a * 2'",
          "ALTER FUNCTION shop_own.since(integer) OWNER TO " + shop->quoted},
         "函数“shop_own.since(integer)”",
         1,
         "SELECT shop_own.since(21)",
         "42",
         {"DROP SCHEMA shop_own CASCADE"}},
        {"a materialized view over a table whose row-level security binds its owner",
         {"CREATE TABLE guarded (a integer)", "INSERT INTO guarded VALUES (1), (2), (3)",
          "ALTER TABLE guarded ENABLE ROW LEVEL SECURITY", "ALTER TABLE guarded FORCE ROW LEVEL SECURITY",
          "CREATE POLICY odd ON guarded USING (a % 2 = 1)", "ALTER TABLE guarded OWNER TO " + shop->quoted,
          "CREATE MATERIALIZED VIEW guarded_count AS SELECT count(*) AS n FROM guarded",
          "ALTER MATERIALIZED VIEW guarded_count OWNER TO " + shop->quoted},
         false,
         {},
         "数据表 guarded 设有行级安全策略",
         1,
         "SELECT n FROM guarded_count",
         "3",
         {"ALTER ROLE " + shop->quoted + " NOBYPASSRLS", "DROP MATERIALIZED VIEW guarded_count", "DROP TABLE guarded"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (const QString& sql : c.beforeBackup)
            clerk->admin(sql);
        const QString file = folder(c.what) + "/points.bak";
        QString error, details;
        setName("备份时的名称");
        ASSERT_TRUE(backup::backupDatabase(as(c.ownersBackup ? shop.get() : nullptr), file, &error))
            << qPrintable(error);
        for (const QString& sql : c.since)
            clerk->admin(sql);
        setName("现在的名称");

        EXPECT_FALSE(restore(shop.get(), file, &error, &details));
        EXPECT_TRUE(error.contains(c.named)) << qPrintable(c.named + "\n" + error + "\n" + details);
        EXPECT_EQ(name(), "现在的名称");
        const Advice advice = adviceIn(error);
        EXPECT_EQ(advice.before.size(), c.statements) << qPrintable(error);
        if (c.statements == 0) {
            EXPECT_TRUE(error.contains("请在数据库连接设置中改用数据库的超级用户登录，再恢复数据")) << qPrintable(error);
        }
        EXPECT_EQ(runTogether(advice.before), "");
        const bool restored = restore(advice.before.isEmpty() ? nullptr : shop.get(), file, &error, &details);
        EXPECT_TRUE(restored) << qPrintable(error + "\n" + details);
        if (restored) {
            EXPECT_EQ(runTogether(advice.after), "");
            EXPECT_EQ(name(), "备份时的名称");
            EXPECT_EQ(value(c.check).toString().toStdString(), c.expected.toStdString());
        }
        for (const QString& sql : c.undo)
            clerk->admin(sql);
    }
}

INSTANTIATE_TEST_SUITE_P(Engines, RestoreAdvice, ::testing::ValuesIn(testsupport::engines()), engineName);

}  // namespace
