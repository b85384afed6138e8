// Backup and restore on the server under each of the shop's roles: the owner of the system's tables, a
// counters' role holding the program's advice, and the superuser. A restore leaves every object with the
// owner it had and each role with what it could do; a job a role may not do is refused before anything
// changes, in the clerk's words, with the server's or the tool's own text apart.
#include "backup/backup.h"
#include "backup/schedule.h"
#include "backup/w_backup.h"
#include "ledger/clearing.h"
#include "ledger/storedvalue.h"
#include "tests/backup/backupfixture.h"
#include "tests/support/serverrole.h"

#include <QDir>
#include <QTest>
#include <memory>

using namespace kestova;

namespace {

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
        for (const QString& line : grant_advice(clerk->name).split("\r\n"))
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
    backup::Database as(const testsupport::ServerRole* role) const
    {
        backup::Database d = target();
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
    StoredValueResult topUp(const testsupport::ServerRole& role)
    {
        rt::Transaction t;
        role.settings(t);
        EXPECT_EQ(t.connect(), 0) << qPrintable(t.sqlErrText);
        StoredValueEntry e;
        e.cardno = "000123";
        e.name = "张三";
        e.xb = "男";
        e.amount = rt::Decimal(10);
        e.unit = 1;
        e.operatorName = "管理员";
        e.when = QDateTime::currentDateTime();
        const StoredValueOutcome out = post_storedvalue(t, e);
        EXPECT_EQ(out.result, StoredValueResult::Posted) << qPrintable(role.name + ": " + out.errorText);
        return out.result;
    }

    std::unique_ptr<testsupport::ServerRole> shop, clerk;
};

// The owner's backup restored under the superuser or under the owner: every table, sequence and index stays
// the owner's, the owner tops up and clears the journal through the program's functions, the counters' role
// posts and backs up.
TEST_P(BackupRoles, RestoreKeepsTheTablesOwnerAndEveryRolesRights)
{
    const QString file = folder("roles") + "/points.bak";
    QString error;
    setName("备份时的名称");
    ASSERT_TRUE(backup::backupDatabase(as(shop.get()), file, &error)) << qPrintable(error);
    for (const testsupport::ServerRole* restorer : {static_cast<testsupport::ServerRole*>(nullptr), shop.get()}) {
        SCOPED_TRACE(restorer ? "under the owner" : "under the superuser");
        setName("后来改的名称");
        db().disconnect();
        leave();
        ASSERT_TRUE(backup::restoreDatabase(as(restorer), file, &error)) << qPrintable(error);
        ASSERT_EQ(db().connect(), 0) << qPrintable(db().sqlErrText);
        EXPECT_EQ(name(), "备份时的名称");
        EXPECT_EQ(ownedByOthers(shop->name), QStringList{});
        db().disconnect();

        EXPECT_EQ(topUp(*shop), StoredValueResult::Posted);
        EXPECT_EQ(topUp(*clerk), StoredValueResult::Posted);
        {
            rt::Transaction t;
            shop->settings(t);
            ASSERT_EQ(t.connect(), 0) << qPrintable(t.sqlErrText);
            journal::DbFailure failure;
            EXPECT_EQ(journal::clear_journal(t, &failure), journal::ClearStep::None) << qPrintable(failure.text);
        }
        EXPECT_TRUE(backup::backupDatabase(as(clerk.get()), folder("roles") + "/clerk.bak", &error)) << qPrintable(error);
        ASSERT_EQ(db().connect(), 0) << qPrintable(db().sqlErrText);
        EXPECT_EQ(value("SELECT count(*) FROM his_lsz").toInt(), 2);
    }
}

// Backups the role may not make are refused before the tool writes anything: a counters' role holding the
// older advice (numbers from the sequences, not their state) is given the one GRANT it lacks; one the tool
// refuses for a reason the catalogue did not show (a schema it may not enter) is given the whole advice.
// The server's or the tool's text is apart.
TEST_P(BackupRoles, BackupsARoleMayNotMakeAreToldInTheClerksWords)
{
    const QString dir = folder("refused");
    const QString role = '"' + clerk->name + '"';
    const QString start = "登录角色“" + clerk->name + "”无权备份数据库“" + where.database +
                          "”：备份要读取其中全部的数据表和序列";
    const QString end = "或在数据库设置中改用有权限的角色（例如数据表的所有者角色“" + shop->name + "”）登录，再备份数据。";
    const struct {
        const char* what;
        QStringList admin;
        QString words;
        const char* details;  // how the server's or the tool's text begins
    } cases[] = {
        {"older advice",
         {"REVOKE SELECT ON ALL SEQUENCES IN SCHEMA public FROM " + clerk->quoted},
         start + "，这个角色不能读取序列 dgy_id_seq、lsz_lsh_seq、sell_temp_id_seq。本次没有写入备份文件。\r\n\r\n"
                 "请数据库管理员在该数据库中执行：\r\nGRANT USAGE, SELECT ON ALL SEQUENCES IN SCHEMA public TO " + role + ";\r\n" + end,
         "ERROR:  permission denied for sequence dgy_id_seq"},
        {"a schema it may not enter",
         {"GRANT USAGE, SELECT ON ALL SEQUENCES IN SCHEMA public TO " + clerk->quoted, "CREATE SCHEMA closed", "CREATE TABLE closed.notes (a int)", "GRANT SELECT ON closed.notes TO " + clerk->quoted},
         start + "。本次没有写入备份文件。\r\n\r\n请数据库管理员在该数据库中执行：\r\n"
                 "GRANT SELECT, INSERT, UPDATE, DELETE ON ALL TABLES IN SCHEMA public TO " + role + ";\r\n"
                 "GRANT USAGE, SELECT ON ALL SEQUENCES IN SCHEMA public TO " + role + ";\r\n" + end,
         "pg_dump: error: query failed: ERROR:  permission denied for schema closed"},
    };
    QString error, details;
    ASSERT_TRUE(backup::backupDatabase(as(clerk.get()), dir + "/before.bak", &error, &details)) << qPrintable(error);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (const QString& sql : c.admin)
            clerk->admin(sql);
        EXPECT_FALSE(backup::backupDatabase(as(clerk.get()), dir + "/points.bak", &error, &details));
        EXPECT_EQ(error.toStdString(), c.words.toStdString());
        EXPECT_TRUE(details.startsWith(c.details)) << qPrintable(details);
        EXPECT_EQ(QDir(dir).entryList(QDir::Files | QDir::Hidden), QStringList{"before.bak"});
    }
}

// A restore under a counters' role is refused before anything changes, naming the tables' owner; one the
// tool refuses though the role is that owner (a table of another owner in the archive) is told so too, and
// changes nothing either.
TEST_P(BackupRoles, RestoreByARoleThatMayNotChangesNothing)
{
    clerk->admin("CREATE TABLE extra (a int)");
    clerk->admin("GRANT SELECT ON extra TO " + shop->quoted);
    const QString file = folder("restore") + "/points.bak";
    QString error, details;
    setName("备份时的名称");
    ASSERT_TRUE(backup::backupDatabase(as(shop.get()), file, &error)) << qPrintable(error);
    setName("现在的名称");
    const QString superuser = where.logId;
    const QStringList owners = ownedByOthers(shop->name);
    ASSERT_EQ(owners, QStringList{"extra:" + superuser});
    db().disconnect();
    leave();
    const struct {
        const testsupport::ServerRole* role;
        QString words;
        const char* details;  // how the server's or the tool's text begins
    } cases[] = {
        {clerk.get(),
         "登录角色“" + clerk->name + "”无权恢复数据库“" + where.database + "”：恢复要删除并重新建立其中本系统的全部数据表，"
         "只有数据表的所有者（角色“" + shop->name + "”）才能做。数据未能恢复，当前数据库没有改变。\r\n\r\n"
         "请在数据库设置中改用角色“" + shop->name + "”（或可以代行该角色的角色）登录，然后重新运行软件，再恢复数据。",
         "ERROR:  permission denied to set role"},
        {shop.get(),
         "登录角色“" + shop->name + "”无权恢复数据库“" + where.database + "”：恢复要删除并重新建立其中的全部数据表和对象，"
         "数据库服务器拒绝了这个角色（原因见详情）。数据未能恢复，当前数据库没有改变。\r\n\r\n"
         "请在数据库设置中改用这些对象的所有者登录，然后重新运行软件，再恢复数据。",
         "pg_restore: error: could not execute query: ERROR:  must be owner of table extra"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.role->name.toStdString());
        EXPECT_FALSE(backup::restoreDatabase(as(c.role), file, &error, &details));
        EXPECT_EQ(error.toStdString(), c.words.toStdString());
        EXPECT_TRUE(details.startsWith(c.details)) << qPrintable(details);
        ASSERT_EQ(db().connect(), 0) << qPrintable(db().sqlErrText);
        EXPECT_EQ(name(), "现在的名称");
        EXPECT_EQ(ownedByOthers(shop->name), owners);
        db().disconnect();
    }
}

// The counters' role holding the older advice at the backup window (数据备份, 数据恢复) and in the scheduled
// program: the clerk's words in the box, the server's text under its details; in the program's log, both.
TEST_P(BackupRoles, TheWindowAndTheScheduledProgramTellTheServersTextApart)
{
    clerk->admin("REVOKE SELECT ON ALL SEQUENCES IN SCHEMA public FROM " + clerk->quoted);
    testsupport::DbSettings asClerk = where;
    asClerk.logId = clerk->name;
    asClerk.logPass = testsupport::ServerRole::password;
    testsupport::writeDatabaseSettings(ini_file, asClerk);
    QString error;
    const QString file = folder("window") + "/points.bak";
    ASSERT_TRUE(backup::backupDatabase(target(), file, &error)) << qPrintable(error);
    leave();

    rt::Window* opened = nullptr;
    rt::open("w_backup", &opened);
    auto* w = static_cast<w_backup*>(opened);
    ASSERT_NE(w, nullptr);
    rt::msgbox_script::clear();
    rt::filedialog_script::answer(folder("window") + "/new.bak");
    QTest::mouseClick(w->cb_1, Qt::LeftButton);
    rt::filedialog_script::answer(file);
    rt::msgbox_script::answer(1);
    QTest::mouseClick(w->cb_2, Qt::LeftButton);
    const auto& log = rt::msgbox_script::log();
    ASSERT_EQ(log.size(), 3u) << qPrintable(boxes().join('\n'));
    const QString backupBox = QString::fromStdString(log[0].text), restoreBox = QString::fromStdString(log[2].text);
    EXPECT_TRUE(backupBox.startsWith("备份数据库时出错! \n登录角色“" + clerk->name + "”无权备份数据库")) << qPrintable(backupBox);
    EXPECT_EQ(log[0].details.rfind("ERROR:  permission denied for sequence dgy_id_seq", 0), 0u) << log[0].details;
    EXPECT_TRUE(restoreBox.startsWith("还原数据库时出错! \n登录角色“" + clerk->name + "”无权恢复数据库")) << qPrintable(restoreBox);
    EXPECT_EQ(log[2].details.rfind("ERROR:  permission denied to set role", 0), 0u) << log[2].details;
    w->closeWindow();

    QString message;
    EXPECT_EQ(backup::runScheduled(as(clerk.get()), folder("scheduled"), 1, QDateTime::currentDateTime(), &message),
              backup::RunOutcome::Failed);
    EXPECT_TRUE(message.startsWith("备份失败：登录角色“" + clerk->name + "”无权备份数据库")) << qPrintable(message);
    EXPECT_TRUE(message.endsWith("\nERROR:  permission denied for sequence dgy_id_seq\n(42501)")) << qPrintable(message);
}

INSTANTIATE_TEST_SUITE_P(Engines, BackupRoles, ::testing::ValuesIn(testsupport::engines()), engineName);

}  // namespace
