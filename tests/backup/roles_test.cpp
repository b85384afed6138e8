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
#include <iostream>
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
    // A restore with the fixture's sessions closed; the main transaction connected again afterwards.
    bool restore(const testsupport::ServerRole* role, const QString& file, QString* error, QString* details = nullptr,
                 QString* notice = nullptr)
    {
        if (db().isConnected())
            db().disconnect();
        leave();
        const bool done = backup::restoreDatabase(as(role), file, error, details, notice);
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

    std::unique_ptr<testsupport::ServerRole> shop, clerk, desk;
};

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

// A restore the server would refuse, under the role logged in, is told before anything changes, in the
// clerk's words with a step that works, on a server answering in English and in Chinese alike: a counters'
// role (the owner named), an owner that may not log in (its member named), a table of another role (the
// statement that gives it to the owner), an owner that may not make tables in the schema (the GRANT), a
// view made since the backup (to drop and make again) and an extension the database lacks and the owner
// may not make (the statement). The server's own text, with its SQLSTATE, is apart.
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
        const char* sqlstate;
    } cases[] = {
        {"a counters' role",
         {},
         {},
         {clerk.get()},
         mayNot.arg(clerk->name) + "恢复要删除并重新建立其中本系统的全部数据表，只有数据表的所有者（" + owner + "）才能做。" +
             unchanged + "请在数据库设置中改用" + owner + "（或可以代行该角色的角色）登录，然后重新运行软件，再恢复数据。",
         "42501"},
        {"an owner that may not log in",
         {"ALTER ROLE " + shop->quoted + " NOLOGIN", "GRANT " + shop->quoted + " TO " + desk->quoted},
         {"REVOKE " + shop->quoted + " FROM " + desk->quoted, "ALTER ROLE " + shop->quoted + " LOGIN"},
         {clerk.get()},
         mayNot.arg(clerk->name) + "恢复要删除并重新建立其中本系统的全部数据表，只有数据表的所有者（" + owner + "）及其成员才能做。" +
             unchanged + owner + "不能登录，请在数据库设置中改用它的成员角色“" + desk->name + "”登录，然后重新运行软件，再恢复数据。",
         "42501"},
        {"a table of another role",
         {"CREATE TABLE extra (a int)"},
         {"DROP TABLE extra"},
         {shop.get()},
         mayNot.arg(shop->name) + "恢复要以本系统数据表的所有者（" + owner + "）删除并重新建立备份中的对象，而数据库中的数据表“extra”（属于角色“" +
             superuser + "”）不属于" + owner + "，" + owner + "不能删除它。" + unchanged +
             "请数据库管理员在该数据库中执行下面的语句，把它交给" + owner + "，然后再恢复数据：\r\nALTER TABLE public.extra OWNER TO " +
             quote_ident(shop->name) + ";\r\n或在数据库设置中改用数据库的超级用户登录，再恢复数据（它仍归原来的所有者）。",
         "42501"},
        {"an owner that may not make tables",
         {"REVOKE CREATE ON SCHEMA public FROM " + shop->quoted},
         {"GRANT CREATE ON SCHEMA public TO " + shop->quoted},
         {nullptr, shop.get()},
         "不能恢复数据库“" + database + "”：恢复要以本系统数据表的所有者（" + owner + "）重新建立数据表，而" + owner +
             "无权在模式“public”中建立数据表。" + unchanged + "请数据库管理员在该数据库中执行下面的语句，然后再恢复数据：\r\n"
             "GRANT CREATE ON SCHEMA \"public\" TO " + quote_ident(shop->name) + ";",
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
        SCOPED_TRACE(*language ? "the server answers in Chinese" : "the server answers in its own language");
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
                EXPECT_TRUE(details.contains(c.sqlstate)) << qPrintable(details);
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
