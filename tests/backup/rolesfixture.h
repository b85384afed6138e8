// The test's database on the server with the shop's roles: the owner of the system's tables, and a counters'
// role holding the program's advice; a members' desk role where a test makes one.
#pragma once
#include "ledger/storedvalue.h"
#include "tests/backup/backupfixture.h"
#include "tests/support/serverrole.h"

#include <memory>

// What the restore tells of a file that holds what pg_dump never writes.
inline const char* const kForeign =
    "备份文件中有不是数据库语句的内容，可能已损坏或被改动，数据未能恢复，当前数据库没有改变。";

class BackupRoles : public BackupDb {
protected:
    void SetUp() override
    {
        BackupDb::SetUp();
        if (HasFatalFailure())
            return;
        if (GetParam() != "postgresql")
            GTEST_SKIP() << "roles and owners are the server's";
        exec("INSERT INTO sell_user (id, name, xb, valid, bz) VALUES ('000123', '张三', '男', '2099-12-31 00:00:00', "
             "'0')");
        commit();
        // The server's own texts the tests read are its English ones, whatever language it answers in.
        exec("ALTER DATABASE " + kestova::quote_ident(where.database) + " SET lc_messages = 'C'");
        commit();
        shop = std::make_unique<testsupport::ServerRole>(where, "shop");
        shop->ownsTables();
        clerk = std::make_unique<testsupport::ServerRole>(where, "clerk");
        for (const QString& line : kestova::grant_advice(clerk->name).split("\r\n"))
            if (line.startsWith("GRANT "))
                clerk->admin(line);
    }
    void TearDown() override
    {
        if (db().isConnected())
            db().disconnect();
        desk.reset();
        clerk.reset();
        shop.reset();
        BackupDb::TearDown();
    }

    // No session of the fixture's on the database but the test's own.
    void leave()
    {
        shop->leave();
        clerk->leave();
        if (desk)
            desk->leave();
    }
    // The database as mkdemo --server makes it: the owner of its tables owns it.
    void shopOwnsDatabase()
    {
        clerk->admin("ALTER DATABASE " + kestova::quote_ident(where.database) + " OWNER TO " + shop->quoted);
    }
    // A table of the owner's with an index `index` whose definition is long enough for its drop to make room
    // for any statement a test puts in its place.
    void swallowedTable(const QString& index)
    {
        asOwner("CREATE TABLE swallowed (line text)");
        asOwner("CREATE INDEX " + index + " ON swallowed (line) WHERE line <> '" + QString("x").repeated(400) + "'");
    }
    // A statement of the owner of the tables on its own connection.
    void asOwner(const QString& sql)
    {
        rt::Transaction t;
        shop->settings(t);
        t.autoCommit = true;
        ASSERT_EQ(t.connect(), 0) << qPrintable(t.sqlErrText);
        EXPECT_EQ(testsupport::FixtureDoor(t).execute(sql), 0) << qPrintable(sql + ": " + t.sqlErrText);
    }
    // A restore with the fixture's sessions closed; the main transaction connected again afterwards.
    bool restore(const testsupport::ServerRole* role, const QString& file, QString* error, QString* details = nullptr,
                 QString* notice = nullptr)
    {
        if (db().isConnected())
            db().disconnect();
        leave();
        const bool done = kestova::backup::restoreDatabase(as(role), file, error, details, notice);
        EXPECT_EQ(db().connect(), 0) << qPrintable(db().sqlErrText);
        return done;
    }
    // Each table, sequence and view of the tables' schema as "name owner: right, …": every role's right on
    // it and on its columns ("role(column) RIGHT", "*" where it may grant it), the owner's default spelled out.
    QStringList standing()
    {
        return rows(
            "SELECT c.relname || ' ' || pg_get_userbyid(c.relowner) || ': ' || COALESCE((SELECT string_agg(r, ', ' "
            "ORDER BY r) FROM (SELECT CASE WHEN e.grantee = 0 THEN 'public' ELSE pg_get_userbyid(e.grantee) END || "
            "COALESCE('(' || e.col || ')', '') || ' ' || e.privilege_type || CASE WHEN e.is_grantable THEN '*' ELSE '' "
            "END AS r FROM (SELECT NULL::name AS col, (aclexplode(COALESCE(c.relacl, acldefault(CASE WHEN c.relkind = "
            "'S' THEN 's' ELSE 'r' END::\"char\", c.relowner)))).* UNION ALL SELECT a.attname, (aclexplode(a.attacl)).* "
            "FROM pg_attribute a WHERE a.attrelid = c.oid AND a.attacl IS NOT NULL) e) rights), '') FROM pg_class c "
            "WHERE c.relnamespace = current_schema()::regnamespace AND c.relkind IN ('r', 'S', 'v') ORDER BY 1");
    }
    // The database as `role` (the superuser: none) reaches it.
    kestova::backup::Database as(const testsupport::ServerRole* role) const
    {
        kestova::backup::Database d = target();
        if (role) {
            d.logId = role->name;
            d.logPass = testsupport::ServerRole::password;
        }
        return d;
    }
    // Each object of the tables' schema that is not `owner`'s, as "name:owner".
    QStringList ownedByOthers(const QString& owner)
    {
        return rows("SELECT c.relname || ':' || pg_get_userbyid(c.relowner) FROM pg_class c WHERE c.relnamespace = "
                    "current_schema()::regnamespace AND c.relkind IN ('r', 'S', 'i') AND pg_get_userbyid(c.relowner) "
                    "<> ? ORDER BY 1",
                    {owner});
    }
    // A top-up of card 000123 posted through the program's function under `role`.
    kestova::StoredValueResult topUp(const testsupport::ServerRole& role)
    {
        rt::Transaction t;
        role.settings(t);
        EXPECT_EQ(t.connect(), 0) << qPrintable(t.sqlErrText);
        kestova::StoredValueEntry e;
        e.cardno = "000123";
        e.name = "张三";
        e.xb = "男";
        e.amount = rt::Decimal(10);
        e.unit = 1;
        e.operatorName = "管理员";
        e.when = QDateTime::currentDateTime();
        const kestova::StoredValueOutcome out = kestova::post_storedvalue(t, e);
        EXPECT_EQ(out.result, kestova::StoredValueResult::Posted) << qPrintable(role.name + ": " + out.errorText);
        return out.result;
    }

    std::unique_ptr<testsupport::ServerRole> shop, clerk, desk;
};
