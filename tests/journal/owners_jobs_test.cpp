// The administrator's jobs that drop the journal and make it anew (the journal clearing, the start of the
// business day, the system's initialisation), run by a role that does not own the tables or stopped by
// objects of the shop's own that hold the journal: what the clerk is told, and that nothing changed.
#include "reports/w_qllsz.h"
#include "reports/w_startwork.h"
#include "settings/w_updxtcs.h"
#include "tests/journal/journalfixture.h"
#include "tests/support/serverrole.h"

using namespace kestova;

namespace {

class OwnersJobs : public JournalDb {
protected:
    // Two postings, a card with its account at a unit, the day ready to start.
    void SetUp() override
    {
        JournalDb::SetUp();
        if (db().engine() != rt::Transaction::Engine::PostgreSQL)
            GTEST_SKIP() << "roles, owners and objects that hold a table are the server's";
        post("2012-03-10 09:00:00", 2, "000001", 50);
        post("2012-03-10 10:00:00", 1, "000001", -5);
        exec("INSERT INTO sell_user (id, name) VALUES ('000001', '王芳')");
        exec("INSERT INTO user_unit_trade (user_id, unit) VALUES ('000001', 1)");
        exec("UPDATE xtcs SET jdbz = '0'");
        commit();
        owner = value("SELECT pg_get_userbyid(relowner) FROM pg_class WHERE oid = 'lsz'::regclass").toString();
        before = tables();
        ASSERT_EQ(before, "2 0 1 1 0 2");
    }
    // What the jobs change: rows of the journal, the archive, the cards and the accounts, the day's state,
    // the last serial.
    QString tables()
    {
        return value("SELECT (SELECT count(*) FROM lsz) || ' ' || (SELECT count(*) FROM his_lsz) || ' ' || "
                     "(SELECT count(*) FROM sell_user) || ' ' || (SELECT count(*) FROM user_unit_trade) || ' ' || "
                     "(SELECT jdbz FROM xtcs) || ' ' || (SELECT max(lsh) FROM lsz)")
            .toString();
    }
    QString journalOwner()
    {
        return value("SELECT pg_get_userbyid(relowner) FROM pg_class WHERE oid = 'lsz'::regclass").toString();
    }

    struct Job {
        const char* what;
        std::function<void()> run;
        QString told;  // the box with the refusal, "title|text"
        QString last;  // the job's own box
    };
    // The three jobs driven as the clerk does, told `words(job)` for the verb of each. The database's box
    // comes first, then the job's own box, as for the job's other failures (the initialisation tells both in
    // one).
    std::vector<Job> jobs(const std::function<QString(const QString&)>& words)
    {
        return {
            {"journal clearing",
             [this] {
                 drive<w_qllsz>("w_qllsz", [&](w_qllsz* w) {
                     rt::msgbox_script::answer(1);
                     click(w->p_2);
                 });
             },
             "数据库错误|" + words("清理流水账"), "错误！|清理流水账失败！流水账未作改动。"},
            {"start of the business day",
             [this] {
                 drive<w_startwork>("w_startwork", [&](w_startwork* w) {
                     rt::msgbox_script::answer(1);
                     click(w->p_2);
                 });
             },
             "数据库错误|" + words("开始新的营业日"), "错误!|修改系统参数失败!"},
            {"initialisation",
             [] {
                 rt::Window* opened = nullptr;
                 rt::open("w_updxtcs", &opened);
                 ASSERT_TRUE(opened);
                 rt::msgbox_script::answer(1);
                 static_cast<w_updxtcs*>(opened)->cb_1_clicked();
             },
             "错误!|删除流水表错误!\n" + words("进行系统初始化"), {}},
        };
    }
    // Runs the job: it is told with the stop sign, `details` under the box's details, and changes nothing.
    void expectRefused(const Job& job, const std::function<bool(const QString&)>& details)
    {
        SCOPED_TRACE(job.what);
        rt::msgbox_script::clear();
        job.run();
        const auto& log = rt::msgbox_script::log();
        const auto told = std::find_if(log.begin(), log.end(), [&](const rt::MessageBoxRecord& r) {
            return QString::fromStdString(r.title + "|" + r.text) == job.told;
        });
        if (told == log.end()) {
            ADD_FAILURE() << "told:\n" << boxes().join("\n").toStdString();
        } else {
            EXPECT_EQ(told->icon, rt::Icon::StopSign);
            EXPECT_TRUE(details(QString::fromStdString(told->details))) << told->details;
        }
        EXPECT_EQ(lastBox().toStdString(), (job.last.isEmpty() ? job.told : job.last).toStdString());
        EXPECT_EQ(tables(), before);
        EXPECT_FALSE(db().inWork());
    }
    // The clerk's role: granted exactly the program's advice, logged in as the administrator.
    void logInAs(testsupport::ServerRole& clerk)
    {
        for (const QString& line : grant_advice(clerk.name).split("\r\n"))
            if (line.startsWith("GRANT "))
                clerk.admin(line);
        db().disconnect();
        clerk.settings(db());
        ASSERT_EQ(db().connect(), 0) << qPrintable(db().sqlErrText);
    }
    // Back to the test's own log-in.
    void logInAgain()
    {
        db().disconnect();
        testsupport::applySettings(where, db());
        ASSERT_EQ(db().connect(), 0) << qPrintable(db().sqlErrText);
    }
    // The words of a job refused to `clerk`: only the journal's owner may run it, and `logIn` is to log in.
    QString ownersWords(const QString& clerk, const QString& job, const QString& logIn, bool groupOwner = false)
    {
        const QString o = "角色“" + owner + "”";
        return "登录角色“" + clerk + "”无权" + job + "：这项工作要删除并重新建立数据库“" + where.database +
               "”中的流水账表，只有流水账表的所有者（" + o + "）" + (groupOwner ? "及其成员" : "") +
               "才能做。本次没有修改任何数据。\r\n\r\n" + (groupOwner ? o + "不能登录，" : QString()) +
               "请在数据库连接设置中改用" + logIn + "登录，然后重新运行软件，再" + job + "。";
    }

    QString owner;
    QString before;
};

// A counters' role granted exactly the program's advice, logged in as the administrator: the server lets only
// the journal's owner drop it. The refusal names the role, the database and the owner to log in under, and
// says that nothing changed; the server's own text is under the box's details. A refusal the journal's owner
// meets too is told as before.
TEST_P(OwnersJobs, ARoleThatDoesNotOwnTheTablesIsToldWhoMayRunThem)
{
    testsupport::ServerRole clerk(where, "clerk");
    logInAs(clerk);
    const auto words = [&](const QString& job) { return ownersWords(clerk.name, job, "角色“" + owner + "”"); };
    for (const Job& job : jobs(words))
        expectRefused(job, [](const QString& d) { return d.contains("must be owner of table lsz"); });
    EXPECT_EQ(journalOwner(), owner);

    // A role that owns the journal, refused another right (the archive's), is not sent to another role.
    clerk.admin("ALTER TABLE lsz OWNER TO " + clerk.name);
    clerk.admin("REVOKE INSERT ON his_lsz FROM " + clerk.name);
    rt::msgbox_script::clear();
    jobs(words)[0].run();
    EXPECT_EQ(boxes().value(1).toStdString(), "数据库错误|ERROR:  permission denied for table his_lsz\n(42501)");
    EXPECT_EQ(lastBox().toStdString(), "错误！|导入历史流水账表失败！请寻求技术支持！");
    EXPECT_EQ(tables(), before);
    logInAgain();
}

// The tables owned by a group role that may not log in (the shop's usual way to run a server): the clerk is
// sent to a member that may log in and act as it, named from the catalogue, never to the group; a member that
// may not log in, or does not inherit the group's rights, is not named, and where no member is left to name
// the clerk is told to use one of the group's members.
TEST_P(OwnersJobs, AGroupThatOwnsTheTablesIsNotNamedForTheLogIn)
{
    testsupport::ServerRole shop(where, "shop");
    testsupport::ServerRole boss(where, "boss");
    testsupport::ServerRole keeper(where, "keeper");
    testsupport::ServerRole clerk(where, "clerk");
    shop.admin("ALTER ROLE " + shop.quoted + " NOLOGIN");
    shop.ownsTables();
    shop.admin("GRANT " + shop.quoted + " TO " + boss.quoted);
    shop.admin("GRANT " + shop.quoted + " TO " + keeper.quoted);
    keeper.admin("ALTER ROLE " + keeper.quoted + " NOLOGIN");
    owner = shop.name;
    logInAs(clerk);
    const struct {
        const char* what;
        QString grant;  // run before the clearing
        QString logIn;
    } cases[] = {
        {"a member that may log in", {}, "它的成员角色“" + boss.name + "”"},
        {"two such members", "ALTER ROLE " + keeper.quoted + " LOGIN",
         "它的成员角色“" + boss.name + "”、“" + keeper.name + "”之一"},
        {"none left to name", "REVOKE " + shop.quoted + " FROM " + boss.quoted + ", " + keeper.quoted, "该角色的成员"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (!c.grant.isEmpty())
            shop.admin(c.grant);
        const auto words = [&](const QString& job) { return ownersWords(clerk.name, job, c.logIn, true); };
        expectRefused(jobs(words)[0], [](const QString& d) { return d.contains("must be owner of table lsz"); });
    }
    // A member that does not inherit the group's rights may not drop its table without changing its role,
    // which the program does not: it is not named.
    shop.admin("ALTER ROLE " + boss.quoted + " NOINHERIT");
    shop.admin("GRANT " + shop.quoted + " TO " + boss.quoted);
    const auto words = [&](const QString& job) { return ownersWords(clerk.name, job, "该角色的成员", true); };
    expectRefused(jobs(words)[0], [](const QString& d) { return d.contains("must be owner of table lsz"); });
    EXPECT_EQ(journalOwner(), shop.name);
    logInAgain();
}

// Objects of the shop's own that hold the journal: the server will not drop it while they stand. Each job is
// stopped before it changes anything, told every object that must go, each as what it is (a rule with its
// table, a column, a default, a function, a chain of views to its end, the inheritance of a table that
// inherits the journal), in an order they can be dropped, their names as written (another schema's shown),
// to be dropped first and made again after the job; the catalogue's lines are under the details, in the
// server's words. Dropping exactly what was named, in that order, lets the server drop the journal. Should
// the server still refuse the drop (the object made after the look), its refusal is told in the same words,
// the server's text under the details. Once the objects are dropped the clearing goes through.
TEST_P(OwnersJobs, AnObjectThatHoldsTheJournalStopsEachJobBeforeAnythingChanges)
{
    const struct {
        const char* what;
        QStringList make;
        QStringList named;
        QStringList dependencies;  // the server's lines for them
        QStringList drop;          // what the administrator runs for what was named, in its order
        QStringList remove;        // what the case leaves behind
    } cases[] = {
        {"a view",
         {"CREATE VIEW shop_sales AS SELECT lsh, rq, fse FROM lsz WHERE tsncode = 2"},
         {"视图“shop_sales”"},
         {"view shop_sales depends on table lsz"},
         {"DROP VIEW shop_sales"},
         {}},
        {"a table's foreign key",
         {"CREATE TABLE shop_cases (id int PRIMARY KEY, lsh int REFERENCES lsz (lsh))",
          "INSERT INTO shop_cases VALUES (1, 1)"},
         {"数据表“shop_cases”的外键“shop_cases_lsh_fkey”"},
         {"constraint shop_cases_lsh_fkey on table shop_cases depends on table lsz"},
         {"ALTER TABLE shop_cases DROP CONSTRAINT shop_cases_lsh_fkey"},
         {"DROP TABLE shop_cases"}},
        {"a rule of another table that writes the journal",
         {"CREATE TABLE log (id int, note text)", "INSERT INTO log VALUES (1, '交班')",
          "CREATE RULE r AS ON INSERT TO log DO ALSO INSERT INTO lsz (rq, user_id, user_name) "
          "VALUES (now(), '000001', '王芳')"},
         {"数据表“log”上的规则“r”"},
         {"rule r on table log depends on table lsz"},
         {"DROP RULE r ON log"},
         {"DROP TABLE log"}},
        {"a chain of views, the last in another schema with a name that needs quoting",
         {"CREATE VIEW shop_sales AS SELECT lsh, rq, fse FROM lsz WHERE tsncode = 2", "CREATE SCHEMA report",
          "CREATE VIEW report.\"Day Sales\" AS SELECT rq::date AS day, sum(fse) AS fse FROM shop_sales GROUP BY 1"},
         {"视图“report.Day Sales”", "视图“shop_sales”"},
         {"view report.\"Day Sales\" depends on view shop_sales", "view shop_sales depends on table lsz"},
         {"DROP VIEW report.\"Day Sales\"", "DROP VIEW shop_sales"},
         {"DROP SCHEMA report"}},
        {"a column of the journal's rows, a function taking them and a default on its serial",
         {"CREATE TABLE \"Kept Rows\" (id int DEFAULT nextval('lsz_lsh_seq'), \"Rows\" lsz[])",
          "CREATE FUNCTION shop_total(p lsz[]) RETURNS numeric LANGUAGE sql AS 'SELECT sum(r.fse) FROM unnest(p) r'"},
         {"数据表“Kept Rows”的列“Rows”", "数据表“Kept Rows”的列“id”的默认值", "函数“shop_total(lsz[])”"},
         {"column Rows of table \"Kept Rows\" depends on type lsz[]",
          "default value for column id of table \"Kept Rows\" depends on sequence lsz_lsh_seq",
          "function shop_total(lsz[]) depends on type lsz[]"},
         {"ALTER TABLE \"Kept Rows\" DROP COLUMN \"Rows\"", "ALTER TABLE \"Kept Rows\" ALTER id DROP DEFAULT",
          "DROP FUNCTION shop_total(lsz[])"},
         {"DROP TABLE \"Kept Rows\""}},
        {"a table that inherits the journal: its rows stay",
         {"CREATE TABLE shop_kept (note text) INHERITS (lsz)"},
         {"数据表“shop_kept”对流水账表的继承"},
         {"table shop_kept depends on table lsz"},
         {"ALTER TABLE shop_kept NO INHERIT lsz"},
         {"DROP TABLE shop_kept"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (const QString& sql : c.make)
            exec(sql);
        commit();
        const auto words = [&](const QString& job) {
            return "不能" + job + "：这项工作要删除并重新建立数据库“" + where.database + "”中的流水账表，而该数据库中的" +
                   c.named.join("、") + "依赖流水账表，数据库服务器不允许删除被依赖的表。本次没有修改任何数据。\r\n\r\n"
                   "请数据库管理员先记下" +
                   (c.named.size() == 1 ? "它的定义并删除，" : "这些对象的定义，按上面的次序删除，") + job +
                   "之后再按原定义重新建立。";
        };
        const QString lines = c.dependencies.join('\n');
        for (const Job& job : jobs(words))
            expectRefused(job, [&](const QString& d) { return d == lines + "\n(2BP01)"; });
        EXPECT_EQ(journalOwner(), owner);

        // The server's own refusal of the drop.
        {
            const testsupport::FixtureDoor door(db());
            EXPECT_EQ(remake_lsz(db()), Remade::Drop);
        }
        journal::DbFailure failure = journal::DbFailure::of(db());
        db().rollback();
        EXPECT_TRUE(failure.toldAsJobRefusal(db(), "清理流水账"));
        EXPECT_EQ(failure.text.toStdString(), words("清理流水账").toStdString());
        // The server's text, which names at least the object nearest the journal.
        EXPECT_TRUE(failure.detail.contains(c.dependencies.last()) && failure.detail.endsWith("(2BP01)"))
            << qPrintable(failure.detail);
        EXPECT_FALSE(db().inWork());
        EXPECT_EQ(tables(), before);

        // What was named, dropped in its order, is all that holds the journal.
        {
            const testsupport::FixtureDoor door(db());
            for (const QString& sql : c.drop)
                EXPECT_EQ(db().execute(sql), 0) << qPrintable(sql) << ": " << qPrintable(db().sqlErrText);
            EXPECT_EQ(db().execute("DROP TABLE lsz"), 0) << qPrintable(db().sqlErrText);
            db().rollback();
        }
        EXPECT_EQ(tables(), before);

        for (const QString& sql : c.drop + c.remove)
            exec(sql);
        commit();
    }
    rt::msgbox_script::clear();
    jobs([](const QString&) { return QString(); })[0].run();
    EXPECT_EQ(lastBox(), "成功！|清理流水账成功！当前流水已导入历史流水账表中");
    EXPECT_EQ(count("lsz"), 0);
    EXPECT_EQ(count("his_lsz"), 2);
    EXPECT_EQ(journalOwner(), owner);
}

INSTANTIATE_TEST_SUITE_P(Engines, OwnersJobs, ::testing::ValuesIn(testsupport::engines()), engineName);

}  // namespace
