// Backup and restore on the server under each of the shop's roles: the owner of the system's tables, a
// counters' role holding the program's advice, and the superuser. A restore leaves every object with the
// owner it had and each role with what it could do; a job a role may not do is refused before anything
// changes, in the clerk's words, with the server's or the tool's own text apart.
#include "backup/backup.h"
#include "backup/schedule.h"
#include "backup/w_backup.h"
#include "ledger/clearing.h"
#include "tests/backup/rolesfixture.h"

#include <QDir>
#include <QTest>
#include <memory>

using namespace kestova;

namespace {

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
