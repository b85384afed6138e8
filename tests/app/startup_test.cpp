// Start-up road, connections, the connection probe and the shared error and permission helpers.
#include "start/application.h"
#include "app/dbhelpers.h"
#include "app/globals.h"
#include "app/newdb.h"
#include "app/schema.h"
#include "runtime/msgbox.h"
#include "runtime/profile.h"
#include "runtime/window.h"
#include "settings/w_setdbs.h"
#include "tests/support/fulldisk.h"
#include "tests/support/appdb.h"
#include "tests/support/ownserver.h"
#include "tests/support/serverrole.h"

#include <QDir>
#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QUuid>
#include <gtest/gtest.h>

using namespace kestova;

namespace {
// A working folder with its own vash.ini pointing at a fresh database of the engine.
class AppCoreTest : public testsupport::EngineTest<> {
protected:
    void SetUp() override
    {
        rt::setQuitOnLastWindow(false);
        rt::msgbox_script::clear();
        rt::openLog().clear();
        oldDir = QDir::currentPath();
        folder = newFolder("app");
        rt::Transaction t;
        ASSERT_NO_FATAL_FAILURE(freshDatabase(t, true));
        ASSERT_EQ(t.execute("CREATE TABLE xtcs (name VARCHAR(40))"), 0);
        ASSERT_EQ(t.execute("CREATE TABLE oper (id VARCHAR(10), prems VARCHAR(20))"), 0);
        ASSERT_EQ(t.execute("INSERT INTO xtcs (name) VALUES ('演示商户')"), 0);
        t.disconnect();
        ini_file = folder + "/vash.ini";
        current_dir = folder;
        writeConfig(where.serverName, where.database, where.logId, where.logPass);
        QDir::setCurrent(folder);
    }
    void TearDown() override
    {
        rt::setOpenHook({});
        if (sqlca().isConnected())
            sqlca().disconnect();
        QDir::setCurrent(oldDir);
    }
    // The database settings that the start opens close at once.
    static void closeSettingsWhenOpened()
    {
        rt::setOpenHook([](rt::Window* w) {
            if (w->className() == "w_setdbs")
                w->closeWindow();
        });
    }
    void writeConfig(const QString& server, const QString& db, const QString& user, const QString& pwd)
    {
        testsupport::writeDatabaseSettings(ini_file, {server, db, user, pwd});
    }
    QString oldDir;
    QString folder;
};
}  // namespace

TEST_P(AppCoreTest, StartUpConnectsAndHandsOverToLogin)
{
    app_create();
    app_open("--ignored arguments");
    EXPECT_EQ(g_links, "1");
    EXPECT_EQ(ini_file, QDir(folder).filePath("vash.ini"));
    EXPECT_EQ(vg_cardno, "999999");
    EXPECT_TRUE(sqlca().isConnected());
    for (const auto& box : rt::msgbox_script::log())
        EXPECT_NE(box.title, "数据库连接失败");
    ASSERT_FALSE(rt::openLog().isEmpty());
    EXPECT_EQ(rt::openLog().first(), "w_linkdbs");
    EXPECT_FALSE(rt::openLog().contains("w_setdbs"));
}

TEST_P(AppCoreTest, StartUpWithoutConfigurationReportsAndOpensSettings)
{
    QFile::remove(ini_file);
    app_create();
    bool settingsOpened = false;
    rt::setOpenHook([&](rt::Window* w) {
        if (w->className() == "w_setdbs") {
            settingsOpened = true;
            w->closeWindow();
        }
    });
    EXPECT_EQ(app_open(""), 0);  // no window left: the program ends
    EXPECT_EQ(g_links, "0");
    EXPECT_TRUE(settingsOpened);
    ASSERT_EQ(rt::msgbox_script::log().size(), 1u);
    const auto& box = rt::msgbox_script::log().front();
    EXPECT_EQ(box.title, "数据库连接失败");
    EXPECT_EQ(box.text.rfind("请检查数据库是否配置正确，网络是否连接！\r\n\r\n错误原因:", 0), 0u);
    EXPECT_GT(box.text.size(), std::string("请检查数据库是否配置正确，网络是否连接！\r\n\r\n错误原因:").size());
    EXPECT_FALSE(rt::openLog().contains("w_login"));
}

TEST_P(AppCoreTest, AServerAwayAtStartIsToldInTheClerksWordsItsOwnTextInTheDetails)
{
    if (isSqlite())
        GTEST_SKIP() << "only a server is away";
    const QString at = "127.0.0.1:" + QString::number(testsupport::freePort());
    writeConfig(at, where.database, where.logId, where.logPass);
    app_create();
    closeSettingsWhenOpened();
    EXPECT_EQ(app_open(""), 0);
    ASSERT_EQ(rt::msgbox_script::log().size(), 1u);
    const auto& box = rt::msgbox_script::log().front();
    EXPECT_EQ(box.title + "|" + box.text,
              "数据库连接失败|请检查数据库是否配置正确，网络是否连接！\r\n\r\n错误原因:数据库服务器 " + at.toStdString() +
                  " 没有应答。\r\n请检查服务器是否已经启动，数据库连接设置中的服务器地址和端口是否正确，网络是否连通。");
    EXPECT_EQ(box.details, "connection to server at \"127.0.0.1\", port " + at.section(':', 1).toStdString() +
                               " failed: Connection refused\n\tIs the server running on that host and accepting TCP/IP "
                               "connections?");
}

TEST_P(AppCoreTest, CheckDbsProbeAndRetryLoop)
{
    ASSERT_EQ(connect_dbs(), 1);
    EXPECT_EQ(check_dbs(), 1);
    // The probe passes whatever the parameter table holds: several rows, or none.
    for (const char* change : {"INSERT INTO xtcs (name) VALUES ('第二行')", "DELETE FROM xtcs"}) {
        ASSERT_EQ(sqlca().execute(change), 0);
        ASSERT_EQ(sqlca().commit(), 0);
        EXPECT_EQ(check_dbs(), 1) << change;
    }
    EXPECT_TRUE(rt::msgbox_script::log().empty());

    // The server goes away: the box comes back while reconnecting fails, the default answer gives up.
    sqlca().disconnect();
    writeConfig(where.serverName, where.database + (where.serverName.isEmpty() ? ".gone" : "_gone"), where.logId,
                where.logPass);
    rt::msgbox_script::answer(1);  // retry: fails
    rt::msgbox_script::answer(2);  // give up
    EXPECT_EQ(check_dbs(), -1);
    ASSERT_EQ(rt::msgbox_script::log().size(), 2u);
    EXPECT_EQ(rt::msgbox_script::log()[0].title, "提示！");
    EXPECT_EQ(rt::msgbox_script::log()[0].text, "网络连接错误！请检查网络连接！");
    EXPECT_EQ(g_links, "0");

    // It comes back: one retry reconnects and the caller goes on, the next probe passes.
    rt::msgbox_script::clear();
    writeConfig(where.serverName, where.database, where.logId, where.logPass);
    rt::msgbox_script::answer(1);
    EXPECT_EQ(check_dbs(), 1);
    EXPECT_EQ(rt::msgbox_script::log().size(), 1u);
    EXPECT_EQ(check_dbs(), 1);
    EXPECT_EQ(rt::msgbox_script::log().size(), 1u);
}

TEST_P(AppCoreTest, SecondAndMasterConnections)
{
    ASSERT_EQ(connect_second(), 1);
    rt::Transaction* first = sqlca_second.get();
    ASSERT_EQ(connect_second(), 1);
    EXPECT_NE(sqlca_second.get(), first);
    EXPECT_TRUE(sqlca_second->autoCommit);
    ASSERT_EQ(connect_master(), 1);
    EXPECT_TRUE(rt::msgbox_script::log().empty());

    writeConfig(where.serverName.isEmpty() ? "" : "127.0.0.1:1", "nosuch.db", "u", "p");
    EXPECT_EQ(connect_master(), -1);
    ASSERT_EQ(rt::msgbox_script::log().size(), 1u);
    EXPECT_EQ(rt::msgbox_script::log()[0].title, "数据库连接失败");
    EXPECT_EQ(rt::msgbox_script::log()[0].text.rfind("请与管理员联系。错误号:-", 0), 0u);
}

TEST_P(AppCoreTest, CheckPremsAndSqlError)
{
    ASSERT_EQ(connect_dbs(), 1);
    rt::Transaction& t = sqlca();
    ASSERT_EQ(t.execute("INSERT INTO oper (id, prems) VALUES ('01', '1010000000000'), ('02', ' 111100000'), "
                        "('03', NULL), ('04', '1200000000000')"), 0);
    ASSERT_EQ(t.commit(), 0);
    struct Case {
        const char* oper;
        int position;
        int expected;
    } cases[] = {{"01", 1, 1}, {"01", 2, 0},  {"01", 3, 1}, {"02", 1, 1}, {"02", 4, 1},
                 {"02", 10, 0}, {"02", 13, 0}, {"04", 2, 2}, {"99", 1, 0}};
    for (const Case& c : cases) {
        g_oprid = c.oper;
        EXPECT_EQ(check_prems(c.position), c.expected) << c.oper << " " << c.position;
    }
    EXPECT_TRUE(rt::msgbox_script::log().empty());
    g_oprid = "03";
    EXPECT_EQ(check_prems(1), -1);
    ASSERT_EQ(rt::msgbox_script::log().size(), 1u);
    EXPECT_EQ(rt::msgbox_script::log()[0].title, "错误！");
    EXPECT_EQ(rt::msgbox_script::log()[0].icon, rt::Icon::StopSign);

    rt::msgbox_script::clear();
    QVariantList row;
    t.selectInto("SELECT prems FROM oper WHERE id = ?", {"nobody"}, row);
    sql_error();
    EXPECT_TRUE(rt::msgbox_script::log().empty());  // 100 is no error
    t.execute("SELECT nosuch FROM oper");
    const QString serverText = t.sqlErrText;
    sql_error();
    ASSERT_EQ(rt::msgbox_script::log().size(), 1u);
    EXPECT_EQ(rt::msgbox_script::log()[0].title, "数据库错误");
    EXPECT_EQ(QString::fromStdString(rt::msgbox_script::log()[0].text), serverText);
    EXPECT_LT(t.sqlCode, 0);  // the caller's own test still sees the failure

    // A permission string that cannot be read is told as the read's failure, once, never as a right the
    // operator lacks; one that is read and lacks the right is told so.
    t.commit();
    g_oprid = "01";
    const struct {
        int position;
        bool fail;
        QStringList told;
    } rights[] = {{1, false, {}},
                  {2, false, {"提示！|该用户没有使用会员卡的权限！"}},
                  {1, true, {"数据库错误|" + QString("故障注入：语句未执行")}},
                  {2, true, {"数据库错误|" + QString("故障注入：语句未执行")}}};
    for (const auto& r : rights) {
        SCOPED_TRACE(std::to_string(r.position) + (r.fail ? " read fails" : ""));
        rt::msgbox_script::clear();
        if (r.fail)
            rt::fault::arm(1, rt::fault::Action::Fail);
        EXPECT_EQ(holds_right(r.position, "该用户没有使用会员卡的权限！"), r.position == 1 && !r.fail);
        rt::fault::reset();
        QStringList told;
        for (const auto& b : rt::msgbox_script::log())
            told << QString::fromStdString(b.title + "|" + b.text);
        EXPECT_EQ(told, r.told) << qPrintable(told.join('\n'));
    }

    // Several rights from one read: a string that cannot be read, or none set, is told once and holds none.
    const struct {
        const char* oper;
        bool fail;
        std::vector<bool> held;
        int told;
    } several[] = {{"01", false, {true, false, true}, 0},
                   {"02", false, {true, true, true}, 0},
                   {"03", false, {false, false, false}, 1},
                   {"01", true, {false, false, false}, 1}};
    for (const auto& c : several) {
        SCOPED_TRACE(std::string(c.oper) + (c.fail ? " read fails" : ""));
        g_oprid = c.oper;
        rt::msgbox_script::clear();
        if (c.fail)
            rt::fault::arm(1, rt::fault::Action::Fail);
        EXPECT_EQ(held_rights({1, 2, 3}), c.held);
        rt::fault::reset();
        EXPECT_EQ(int(rt::msgbox_script::log().size()), c.told);
    }
}

TEST_P(AppCoreTest, ARefusedReadToldInItsBoxStaysFailedAndLeavesTheWorkOpen)
{
    // A read the role may not make, in the middle of a window's unsaved work, told in the clerk's words:
    // the box looks at the catalogue for the tables the role may not read, yet the caller that reads sqlCode
    // after sql_error() still sees the refusal, not the success of the look or of the statement before (it
    // would go on with rows it never read), and the unsaved work stays open to be saved.
    if (isSqlite())
        GTEST_SKIP() << "roles are the server's";
    testsupport::ServerRole clerk(where, "clerk");
    clerk.admin("GRANT SELECT, INSERT ON xtcs TO " + clerk.name);
    rt::Transaction& t = sqlca();
    clerk.settings(t);
    t.autoCommit = false;
    ASSERT_EQ(t.connect(), 0) << qPrintable(t.sqlErrText);
    ASSERT_EQ(t.execute("INSERT INTO xtcs (name) VALUES ('未保存')"), 0) << qPrintable(t.sqlErrText);
    QVariantList row;
    EXPECT_LT(t.selectInto("SELECT prems FROM oper WHERE id = ?", {"01"}, row), 0);
    sql_error();
    ASSERT_EQ(rt::msgbox_script::log().size(), 1u);
    EXPECT_EQ(QString::fromStdString(rt::msgbox_script::log()[0].text), refused_text(t, {"oper"}));
    EXPECT_EQ(t.sqlCode, -1);
    EXPECT_EQ(t.sqlDbCode, 42501);
    EXPECT_TRUE(t.inWork());
    EXPECT_EQ(t.commit(), 0);
    t.disconnect();
    rt::Transaction admin;
    connectOther(admin);
    EXPECT_EQ(admin.selectValue("SELECT count(*) FROM xtcs WHERE name = '未保存'").toInt(), 1);
    admin.disconnect();
}

TEST_P(AppCoreTest, DatabaseSettingsWriteOnlyChangedFields)
{
    const QString storedUser = rt::ProfileString(ini_file, "DATABASE Setup", "DBUSER");
    rt::setOpenHook([](rt::Window* w) {
        auto* s = static_cast<w_setdbs*>(w);
        EXPECT_EQ(s->sle_3->text(), "<......>");
        s->sle_3->setText("  newpass ");
        s->sle_1->setText(" <......>");
        s->p_2->click();
    });
    ASSERT_EQ(rt::open("w_setdbs"), 1);
    EXPECT_EQ(get_dbpwd(rt::ProfileString(ini_file, "DATABASE Setup", "DBPWD")).trimmed(), "newpass");
    // An edited placeholder counts as typed text.
    EXPECT_EQ(get_dbpwd(rt::ProfileString(ini_file, "DATABASE Setup", "DATASOURCE")).trimmed(), "<......>");
    EXPECT_EQ(rt::ProfileString(ini_file, "DATABASE Setup", "DBUSER"), storedUser);
    ASSERT_EQ(rt::msgbox_script::log().size(), 1u);
    EXPECT_EQ(rt::msgbox_script::log()[0].text, "数据库服务器信息设置成功,请重新运行软件!");
}

TEST_P(AppCoreTest, DatabaseSettingsSaveUntouchedExitAndFailedWrite)
{
    struct Case {
        const char* name;
        const char* password;  // typed into the password field, or nullptr
        bool save;             // the save picture, else the exit picture
        bool unwritable;       // the configuration file cannot be written
        const char* title;     // the one box shown, or nullptr
        bool closes;
    } cases[] = {
        {"save untouched", nullptr, true, false, "提示", true},
        {"exit after typing", "newpass", false, false, nullptr, true},
        {"write fails", "newpass", true, true, "错误", false},
    };
    const QString goodIni = ini_file;
    auto content = [](const QString& path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        rt::msgbox_script::clear();
        ini_file = c.unwritable ? folder + "/no/such/folder/vash.ini" : goodIni;
        const QByteArray before = content(ini_file);
        bool closed = false;
        rt::setOpenHook([&](rt::Window* w) {
            auto* s = static_cast<w_setdbs*>(w);
            if (c.password)
                s->sle_3->setText(c.password);
            (c.save ? s->p_2 : s->p_1)->click();
            closed = w->isClosed();
            if (!closed)
                w->closeWindow();
        });
        ASSERT_EQ(rt::open("w_setdbs"), 1);
        EXPECT_EQ(closed, c.closes);
        EXPECT_EQ(content(ini_file), before);
        if (!c.title) {
            EXPECT_TRUE(rt::msgbox_script::log().empty());
            continue;
        }
        ASSERT_EQ(rt::msgbox_script::log().size(), 1u);
        EXPECT_EQ(rt::msgbox_script::log()[0].title, c.title);
    }
    ini_file = goodIni;
    EXPECT_FALSE(QFile::exists(folder + "/no/such/folder/vash.ini"));
}

TEST_P(AppCoreTest, DatabaseSettingsAreSavedWholeOrNotAtAll)
{
    const QString longPassword = QString(400, 'p') + "密";
    auto typeAll = [&](w_setdbs* s) {
        s->sle_1->setText("10.0.0.7:5432");
        s->sle_dbname->setText("points");
        s->sle_2->setText("cashier");
        s->sle_3->setText(longPassword);
        s->p_2->click();
        if (!s->isClosed())
            s->closeWindow();
    };
    rt::setOpenHook([&](rt::Window* w) { typeAll(static_cast<w_setdbs*>(w)); });
    ASSERT_EQ(rt::open("w_setdbs"), 1);
    auto stored = [](const char* key) {
        return get_dbpwd(rt::ProfileString(ini_file, "DATABASE Setup", key)).trimmed();
    };
    EXPECT_EQ(stored("DBPWD"), longPassword);
    EXPECT_EQ(stored("DATASOURCE"), "10.0.0.7:5432");
    EXPECT_EQ(stored("DBNAME"), "points");
    EXPECT_EQ(stored("DBUSER"), "cashier");

    // On a full disk nothing is written, the file stays byte for byte and the user is told.
    testsupport::FullDisk disk;
    QFile f(ini_file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray before = f.readAll() + "[SHOW]\r\n" + QByteArray(3000, ';') + "\r\n";
    f.close();
    ASSERT_TRUE(disk.prepare("vash.ini", before));
    const QString goodIni = ini_file;
    ini_file = disk.dir() + "/vash.ini";
    ASSERT_TRUE(disk.fill()) << qPrintable(disk.how() + ": " + disk.why());
    rt::msgbox_script::clear();
    ASSERT_EQ(rt::open("w_setdbs"), 1);
    QFile after(ini_file);
    ASSERT_TRUE(after.open(QIODevice::ReadOnly));
    EXPECT_EQ(after.readAll(), before);
    ASSERT_EQ(rt::msgbox_script::log().size(), 1u);
    EXPECT_EQ(rt::msgbox_script::log()[0].title, "错误");
    ini_file = goodIni;
}

INSTANTIATE_TEST_SUITE_P(Engines, AppCoreTest, ::testing::ValuesIn(testsupport::engines()));

// The database-making command and the library call behind it: a database with the schema and the
// delivered rows, and a vash.ini through which the program connects.
TEST(CreateDatabase, MakesTheDatabaseAndTheConfigurationThatConnects)
{
    for (const std::string& engine : testsupport::engines()) {
        SCOPED_TRACE(engine);
        const QString folder = testsupport::tempDir() + "/new-" + QString::fromStdString(engine);
        NewDatabase d;
        d.adminPassword = "s3cret";
        if (engine == "sqlite") {
            d.database = "data/points.db";
        } else {
            d.serverName = qEnvironmentVariable("LOYALTY_TEST_PGHOST") + ":" + qEnvironmentVariable("LOYALTY_TEST_PGPORT");
            d.logId = qEnvironmentVariable("LOYALTY_TEST_PGUSER");
            d.database = "new_" + QUuid::createUuid().toString(QUuid::Id128).left(12);
        }
        QString error;
        ASSERT_EQ(create_database(d, folder, &error), 0) << qPrintable(error);
        ini_file = folder + "/vash.ini";
        current_dir = folder;
        rt::SetProfileString(ini_file, "DATABASE Setup", "StatementTimeout", "7");
        ASSERT_EQ(connect_dbs(), 1) << qPrintable(sqlca().sqlErrText);
        EXPECT_EQ(sqlca().statementTimeout, 7);
        EXPECT_EQ(sqlca().tcpUserTimeout, 20);
        EXPECT_EQ(sqlca().selectValue("SELECT name FROM oper WHERE id = ?", {QString(kAdminOperId)}).toString(),
                  QString::fromUtf8(kAdminOperName));
        EXPECT_EQ(sqlca().selectValue("SELECT count(*) FROM xtcs").toInt(), 1);
        sqlca().commit();
        sqlca().disconnect();

        // Made once only: the database and the configuration stay as they are.
        QFile f(ini_file);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QByteArray before = f.readAll();
        f.close();
        EXPECT_EQ(create_database(d, folder, &error), -1);
        EXPECT_FALSE(error.isEmpty());
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), before);
    }
}

TEST(CreateDatabase, CommandMakesAWorkingFolder)
{
    const QString tool = QCoreApplication::applicationDirPath() + "/mkdemo";
    const QString folder = testsupport::tempDir() + "/by-command";
    EXPECT_EQ(QProcess::execute(tool, {folder, "pw"}), 0);
    EXPECT_GT(QFileInfo(folder + "/data/points.db").size(), 0);
    // The database and the configuration are the owner's alone.
    for (const char* f : {"/data/points.db", "/vash.ini"})
        EXPECT_EQ(QFileInfo(folder + f).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther), 0) << f;
    EXPECT_EQ(get_dbpwd(rt::ProfileString(folder + "/vash.ini", "DATABASE Setup", "DBNAME")).trimmed(),
              "data/points.db");
    // Never over an existing database; a wrong call is told how to call.
    EXPECT_EQ(QProcess::execute(tool, {folder}), 1);
    EXPECT_EQ(QProcess::execute(tool, {"--server"}), 2);
}

TEST(Cipher, ConfigurationValuesRoundTrip)
{
    for (const QString v : {"", "sa", "数据库", "127.0.0.1:5432"}) {
        const QString stored = set_dbpwd(v.trimmed()).trimmed();
        EXPECT_FALSE(stored.isEmpty());
        EXPECT_EQ(get_dbpwd(stored.trimmed()).trimmed(), v);
    }
    // A value that is no stored form deciphers to nothing (the connection then fails plainly).
    EXPECT_EQ(get_dbpwd("garbage").trimmed(), "");
}
