// The test's database on the server with the shop's roles: the owner of the system's tables, and a counters'
// role holding the program's advice.
#pragma once
#include "ledger/storedvalue.h"
#include "tests/backup/backupfixture.h"
#include "tests/support/serverrole.h"

#include <memory>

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
        clerk.reset();
        shop.reset();
        BackupDb::TearDown();
    }

    // No session of the fixture's on the database but the test's own.
    void leave()
    {
        shop->leave();
        clerk->leave();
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

    std::unique_ptr<testsupport::ServerRole> shop, clerk;
};
