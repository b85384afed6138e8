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
#include <iostream>
#include <memory>

using namespace kestova;

namespace {

// The owner's backup, which holds an extension the server's administrator installed (its index on the card
// table with it), restored under the superuser into a database that lost the extension (made again), then
// under the owner over a database holding it (it stays as it is): every table, sequence and index stays
// the owner's, the owner tops up and clears the journal through the program's functions, the counters'
// role posts and backs up.
TEST_P(BackupRoles, RestoreKeepsTheTablesOwnerAndEveryRolesRights)
{
    clerk->admin("CREATE EXTENSION pg_trgm");
    clerk->admin("CREATE INDEX sell_user_name_trgm ON sell_user USING gin (name gin_trgm_ops)");
    const QString file = folder("roles") + "/points.bak";
    QString error;
    setName("备份时的名称");
    ASSERT_TRUE(backup::backupDatabase(as(shop.get()), file, &error)) << qPrintable(error);
    clerk->admin("DROP EXTENSION pg_trgm CASCADE");
    QString extension;
    for (const testsupport::ServerRole* restorer : {static_cast<testsupport::ServerRole*>(nullptr), shop.get()}) {
        SCOPED_TRACE(restorer ? "under the owner" : "under the superuser");
        setName("后来改的名称");
        QString details;
        ASSERT_TRUE(restore(restorer, file, &error, &details)) << qPrintable(error + "\n" + details);
        EXPECT_EQ(name(), "备份时的名称");
        EXPECT_EQ(ownedByOthers(shop->name), QStringList{});
        if (!restorer)
            extension = value("SELECT oid FROM pg_extension WHERE extname = 'pg_trgm'").toString();
        EXPECT_FALSE(extension.isEmpty());
        EXPECT_EQ(value("SELECT oid FROM pg_extension WHERE extname = 'pg_trgm'").toString(), extension);
        EXPECT_EQ(value("SELECT count(*) FROM pg_indexes WHERE indexname = 'sell_user_name_trgm'").toInt(), 1);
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

// A backup made before the counters' role got its grants, naming a role dropped since and holding a table
// of the superuser's: after the restore every role holds what it held before it, on the tables and on their
// columns, and the counters' role posts. The superuser's table stays the superuser's where the superuser
// restores; where the database lacks it, it is made anew as the owner's with the backup's rights.
TEST_P(BackupRoles, RestoreLeavesEveryRoleTheRightsItHeldBefore)
{
    auto gone = std::make_unique<testsupport::ServerRole>(where, "gone");
    clerk->admin("REVOKE ALL ON ALL TABLES IN SCHEMA public FROM " + clerk->quoted);
    clerk->admin("REVOKE ALL ON ALL SEQUENCES IN SCHEMA public FROM " + clerk->quoted);
    clerk->admin("GRANT SELECT ON sell_user TO " + gone->quoted);
    clerk->admin("CREATE TABLE extra (a int)");
    clerk->admin("GRANT SELECT ON extra TO " + shop->quoted + ", " + clerk->quoted);
    const QString file = folder("rights") + "/points.bak";
    QString error;
    setName("备份时的名称");
    ASSERT_TRUE(backup::backupDatabase(as(shop.get()), file, &error)) << qPrintable(error);
    gone.reset();
    for (const QString& line : grant_advice(clerk->name).split("\r\n"))
        if (line.startsWith("GRANT "))
            clerk->admin(line);
    desk = std::make_unique<testsupport::ServerRole>(where, "desk");
    clerk->admin("GRANT SELECT (name, valid) ON sell_user TO " + desk->quoted);
    clerk->admin("GRANT SELECT ON extra TO " + desk->quoted);
    clerk->admin("GRANT USAGE ON SEQUENCE lsz_lsh_seq TO " + desk->quoted + " WITH GRANT OPTION");
    const auto without = [](QStringList lines, const QString& table) {
        lines.removeIf([&](const QString& l) { return l.startsWith(table + " "); });
        return lines;
    };
    const QStringList before = standing();

    for (const testsupport::ServerRole* restorer : {static_cast<testsupport::ServerRole*>(nullptr), shop.get()}) {
        SCOPED_TRACE(restorer ? "under the owner" : "under the superuser");
        if (restorer)
            clerk->admin("DROP TABLE extra");
        setName("后来改的名称");
        QString details;
        ASSERT_TRUE(restore(restorer, file, &error, &details)) << qPrintable(error + "\n" + details);
        EXPECT_EQ(name(), "备份时的名称");
        const QStringList after = standing();
        if (!restorer) {
            EXPECT_EQ(after, before);
        } else {
            EXPECT_EQ(without(after, "extra"), without(before, "extra"));
            EXPECT_EQ(value("SELECT pg_get_userbyid(relowner) FROM pg_class WHERE relname = 'extra'").toString(), shop->name);
            EXPECT_EQ(rows("SELECT r FROM (VALUES (?), (?)) v(r) WHERE has_table_privilege(r, 'extra', 'SELECT')",
                           {clerk->name, desk->name}),
                      QStringList{clerk->name});
        }
        db().disconnect();
        EXPECT_EQ(topUp(*clerk), StoredValueResult::Posted);
        ASSERT_EQ(db().connect(), 0) << qPrintable(db().sqlErrText);
    }
}

// A database that holds none of the system's tables (a new one on another server) restored under the
// superuser: the backup's owner owns them again, the roles the server has hold the backup's rights, and a
// right for a role it lacks is left out and told.
TEST_P(BackupRoles, RestoreIntoADatabaseWithoutTheTablesGivesTheBackupsRightsToTheRolesTheServerHas)
{
    auto gone = std::make_unique<testsupport::ServerRole>(where, "gone");
    clerk->admin("GRANT SELECT ON sell_user TO " + gone->quoted);
    const QString file = folder("new") + "/points.bak";
    QString error, details, notice;
    ASSERT_TRUE(backup::backupDatabase(as(shop.get()), file, &error)) << qPrintable(error);
    const QString goneName = gone->name;
    gone.reset();
    db().disconnect();
    clerk->admin("DROP SCHEMA public CASCADE");
    clerk->admin("CREATE SCHEMA public");
    clerk->admin("GRANT USAGE ON SCHEMA public TO PUBLIC");
    clerk->admin("GRANT CREATE ON SCHEMA public TO " + shop->quoted);
    ASSERT_TRUE(restore(nullptr, file, &error, &details, &notice)) << qPrintable(error + "\n" + details);
    EXPECT_EQ(notice.toStdString(), ("备份中授予角色“" + goneName + "”的权限没有恢复：数据库服务器上没有这个角色。").toStdString());
    EXPECT_EQ(ownedByOthers(shop->name), QStringList{});
    db().disconnect();
    EXPECT_EQ(topUp(*clerk), StoredValueResult::Posted);
}

// A restore the server would refuse, under the role logged in, is told before anything changes, in the
// clerk's words with a step that works, on a server answering in English and in Chinese alike: a counters'
// role (the owner named), an owner that may not log in (its member named), a table of another role (the
// statement that gives it to the owner; found before anything runs, no server text), an owner that may not
// make tables in the schema (the GRANT; the superuser restores there), a view made since the backup (to drop
// and make again) and an extension the database lacks and the owner may not make (the statement). The
// server's own text, with its SQLSTATE, is apart.
TEST_P(BackupRoles, ARestoreTheServerRefusesIsToldInTheClerksWordsAndChangesNothing)
{
    desk = std::make_unique<testsupport::ServerRole>(where, "desk");
    clerk->admin("CREATE EXTENSION pg_trgm");
    clerk->admin("CREATE TABLE extra (a int)");
    clerk->admin("GRANT SELECT ON extra TO " + shop->quoted);
    const QString file = folder("restore") + "/points.bak";
    QString error, details;
    setName("备份时的名称");
    ASSERT_TRUE(backup::backupDatabase(as(shop.get()), file, &error)) << qPrintable(error);
    clerk->admin("DROP TABLE extra");
    setName("现在的名称");
    const QString database = where.database, owner = "角色“" + shop->name + "”", superuser = where.logId;
    const QString unchanged = "数据未能恢复，当前数据库没有改变。\r\n\r\n";
    const QString mayNot = "登录角色“%1”无权恢复数据库“" + database + "”：";
    const struct {
        const char* what;
        QStringList setup, undo;
        std::vector<const testsupport::ServerRole*> restorers;  // nullptr: the superuser
        QString words;
        const char* sqlstate;  // empty: refused before anything runs
    } cases[] = {
        {"a counters' role",
         {},
         {},
         {clerk.get()},
         mayNot.arg(clerk->name) + "恢复要删除并重新建立其中本系统的全部数据表，只有数据表的所有者（" + owner + "）才能做。" +
             unchanged + "请在数据库连接设置中改用" + owner + "（或可以代行该角色的角色）登录，然后重新运行软件，再恢复数据。",
         "42501"},
        {"an owner that may not log in",
         {"ALTER ROLE " + shop->quoted + " NOLOGIN", "GRANT " + shop->quoted + " TO " + desk->quoted},
         {"REVOKE " + shop->quoted + " FROM " + desk->quoted, "ALTER ROLE " + shop->quoted + " LOGIN"},
         {clerk.get()},
         mayNot.arg(clerk->name) + "恢复要删除并重新建立其中本系统的全部数据表，只有数据表的所有者（" + owner + "）及其成员才能做。" +
             unchanged + owner + "不能登录，请在数据库连接设置中改用它的成员角色“" + desk->name + "”登录，然后重新运行软件，再恢复数据。",
         "42501"},
        {"a table of another role",
         {"CREATE TABLE extra (a int)"},
         {"DROP TABLE extra"},
         {shop.get()},
         mayNot.arg(shop->name) + "恢复要以本系统数据表的所有者（" + owner + "）删除并重新建立备份中的对象，而数据库中的数据表“extra”（属于角色“" +
             superuser + "”）不属于" + owner + "，" + owner + "不能删除它后按原来的所有者重新建立。" + unchanged +
             "请数据库管理员在该数据库中执行下面的语句，把它交给" + owner + "，然后再恢复数据：\r\nALTER TABLE public.extra OWNER TO " +
             quote_ident(shop->name) + ";\r\n或在数据库连接设置中改用数据库的超级用户登录，再恢复数据（它仍归原来的所有者）。",
         ""},
        {"an owner that may not make tables",
         {"REVOKE CREATE ON SCHEMA public FROM " + shop->quoted},
         {"GRANT CREATE ON SCHEMA public TO " + shop->quoted},
         {shop.get()},
         "不能恢复数据库“" + database + "”：恢复要以本系统数据表的所有者（" + owner + "）重新建立数据表，而" + owner +
             "无权在模式“public”中建立数据表。" + unchanged + "请数据库管理员在该数据库中执行下面的语句，然后再恢复数据：\r\n"
             "GRANT CREATE ON SCHEMA \"public\" TO " + quote_ident(shop->name) + ";\r\n或在数据库连接设置中改用数据库的超级用户登录，"
             "再恢复数据（由超级用户在模式“public”中建立数据表，再交给" + owner + "）。",
         "42501"},
        {"a view made since the backup",
         {"CREATE VIEW members AS SELECT id, name FROM sell_user"},
         {"DROP VIEW members"},
         {nullptr, shop.get()},
         "不能恢复数据库“" + database + "”：恢复要删除并重新建立备份中的数据表，而该数据库中不在备份里的视图“members”依赖其中的数据表，"
             "数据库服务器不允许删除被依赖的表。" + unchanged + "请数据库管理员先记下它的定义并删除，恢复数据之后再按原定义重新建立。",
         "2BP01"},
        {"an extension the database lacks",
         {"DROP EXTENSION pg_trgm"},
         {"CREATE EXTENSION pg_trgm"},
         {shop.get()},
         mayNot.arg(shop->name) + "备份中有当前数据库没有的扩展“pg_trgm”，恢复要建立它，数据库服务器不允许这个角色建立。" + unchanged +
             "请数据库管理员在该数据库中执行下面的语句，然后再恢复数据：\r\nCREATE EXTENSION \"pg_trgm\";",
         "42501"},
    };
    for (const char* language : {"", "zh_CN.UTF-8"}) {
        SCOPED_TRACE(*language ? "the server answers in Chinese" : "the server answers in English");
        if (*language) {
            if (db().execute("ALTER DATABASE " + quote_ident(database) + " SET lc_messages = '" + language + "'") != 0) {
                std::cout << "[  SKIPPED ] the server cannot answer in Chinese here (" << qPrintable(db().sqlErrText)
                          << "): the restore's refusals were not tried in Chinese\n";
                break;
            }
            ASSERT_EQ(db().commit(), 0);
        }
        bool chinese = false;
        for (const auto& c : cases) {
            SCOPED_TRACE(c.what);
            for (const QString& sql : c.setup)
                clerk->admin(sql);
            const QStringList owners = ownedByOthers(shop->name);
            for (const testsupport::ServerRole* role : c.restorers) {
                SCOPED_TRACE(role ? role->name.toStdString() : "the superuser");
                EXPECT_FALSE(restore(role, file, &error, &details));
                EXPECT_EQ(error.toStdString(), c.words.toStdString());
                if (*c.sqlstate)
                    EXPECT_TRUE(details.contains(c.sqlstate)) << qPrintable(details);
                else
                    EXPECT_EQ(details, QString()) << "a refusal before anything runs has no server text";
                chinese = chinese || details.contains("错误");
                EXPECT_EQ(name(), "现在的名称");
                EXPECT_EQ(ownedByOthers(shop->name), owners);
            }
            for (const QString& sql : c.undo)
                clerk->admin(sql);
        }
        EXPECT_EQ(chinese, *language != 0);
    }
}

// Every other session on the database holds the restore back, whatever role it logs in under: the server
// shows a session of another role to the owner without its kind.
TEST_P(BackupRoles, RestoreWaitsForTheSessionsOfEveryRole)
{
    const QString file = folder("sessions") + "/points.bak";
    QString error;
    setName("备份时的名称");
    ASSERT_TRUE(backup::backupDatabase(as(shop.get()), file, &error)) << qPrintable(error);
    setName("现在的名称");
    rt::Transaction counter;
    clerk->settings(counter);
    ASSERT_EQ(counter.connect(), 0) << qPrintable(counter.sqlErrText);
    EXPECT_FALSE(restore(shop.get(), file, &error));
    EXPECT_EQ(error.toStdString(), ("还有 1 个连接正在使用数据库 " + where.database + "，请先让其他收银台退出本系统，再恢复数据。").toStdString());
    EXPECT_EQ(name(), "现在的名称");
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
    EXPECT_EQ(log[2].details.rfind("ERROR:  42501: permission denied to set role", 0), 0u) << log[2].details;
    w->closeWindow();

    QString message;
    EXPECT_EQ(backup::runScheduled(as(clerk.get()), folder("scheduled"), 1, QDateTime::currentDateTime(), &message),
              backup::RunOutcome::Failed);
    EXPECT_TRUE(message.startsWith("备份失败：登录角色“" + clerk->name + "”无权备份数据库")) << qPrintable(message);
    EXPECT_TRUE(message.endsWith("\nERROR:  permission denied for sequence dgy_id_seq\n(42501)")) << qPrintable(message);
}

INSTANTIATE_TEST_SUITE_P(Engines, BackupRoles, ::testing::ValuesIn(testsupport::engines()), engineName);

}  // namespace
