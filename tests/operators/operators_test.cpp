// Log-in, the operator editor, disabling and re-enabling, password change and the start-of-year
// birthday rebuild, driven headless against a fresh database of each engine.
#include "start/application.h"
#include "app/dbhelpers.h"
#include "app/globals.h"
#include "app/schema.h"
#include "operators/w_start.h"
#include "app/dbvalues.h"
#include "app/keyboard.h"
#include "app/password.h"
#include "operators/w_addczy.h"
#include "operators/w_chgpwd.h"
#include "operators/w_login.h"
#include "operators/w_magopr.h"
#include "operators/w_opstatus.h"
#include "operators/w_prems.h"
#include "operators/w_viewczy.h"
#include "runtime/clock.h"
#include "runtime/keystate.h"
#include "runtime/layout.h"
#include "runtime/msgbox.h"
#include "runtime/profile.h"
#include "runtime/window.h"
#include "app/lunar.h"
#include "ledger/cardops.h"
#include "ledger/storedvalue.h"
#include "ledger/upkeep.h"
#include "settings/w_setdbs.h"
#include "tests/support/fixturedoor.h"
#include "tests/support/fulldisk.h"
#include "tests/support/appdb.h"
#include "tests/support/relay.h"
#include "tests/support/serverrole.h"
#include "tests/support/userinput.h"

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QPointer>
#include <QTimer>
#include <QTest>
#include <gtest/gtest.h>
#include <atomic>
#include <chrono>
#include <map>
#include <thread>

using namespace kestova;

namespace {

// The main window belongs to another part of the system; the hand-over only needs a window of that name.
struct StubMain : rt::Window {
    StubMain() : rt::Window("main", rt::WindowKind::Main) {}
};
const rt::WindowRegistrar stubMain("main", [] { return new StubMain; });

const QDate kToday(2025, 3, 10);

std::vector<std::string> boxTexts()
{
    std::vector<std::string> out;
    for (const auto& b : rt::msgbox_script::log())
        out.push_back(b.text);
    return out;
}

class OperatorsTest : public testsupport::AppDb<> {
protected:
    OperatorsTest() { startPrefix = "ops"; }
    void SetUp() override
    {
        rt::setClock([] { return QDateTime(kToday, QTime(9, 30)); });
        w_login::screenWidthSource() = [] { return 1280; };
        AppDb::SetUp();
        if (HasFatalFailure())
            return;
        exec("insert into unit ( id , name , prems , bz ) values ( 2 , '分店' , 1 , 0 )");
        exec("insert into unit ( id , name , prems , bz ) values ( 3 , '停业店' , 1 , 1 )");
        exec("update xtcs set current_data = ?", {datetime_text(QDateTime(kToday, QTime(0, 0)))});
        commit();
        g_oprid = kAdminOperId;
    }
    void TearDown() override
    {
        AppDb::TearDown();
        rt::setClock({});
        w_login::screenWidthSource() = {};
    }

    QString text(const QString& sql, const QVariantList& params = {})
    {
        return value(sql, params).toString().trimmed();
    }
    void addOper(const QString& id, int unit, const QString& name, const QVariant& passwd, const QString& lev,
                 const QVariant& flag, const QVariant& prems)
    {
        exec("insert into oper ( id , unit , name , passwd , kkdate , lev , flag , prems ) values "
             "( ? , ? , ? , ? , ? , ? , ? , ? )",
             {id, unit, name, passwd, QString("2020-01-01 00:00:00"), lev, flag, prems});
        sqlca().commit();
    }

    // The log-in window, with the unit and operator entries chosen.
    QPointer<w_login> openLogin()
    {
        rt::Window* w = nullptr;
        EXPECT_EQ(rt::open("w_login", &w), 1);
        return static_cast<w_login*>(w);
    }
    // From now until the hook is cleared, the database settings close at once when they open.
    static void closeSettingsWhenOpened()
    {
        rt::setOpenHook([](rt::Window* w) {
            if (w->className() == "w_setdbs")
                w->closeWindow();
        });
    }
    // The log-in window opened on a database it sends the clerk away from, its boxes alone recorded; the
    // database settings it opens close at once.
    QPointer<w_login> openLoginSentToSettings()
    {
        rt::msgbox_script::clear();
        closeSettingsWhenOpened();
        QPointer<w_login> w = openLogin();
        rt::setOpenHook({});
        return w;
    }
    void choose(w_login* w, const QString& unitEntry, const QString& operEntry)
    {
        w->ddlb_1->setCurrentIndex(w->ddlb_1->findText(unitEntry));
        w->unit_selected();
        w->ddlb_2->setCurrentIndex(w->ddlb_2->findText(operEntry));
    }
    // The program's settings and its connection through a relay in front of the test's server, which the
    // test takes away to make the server go (the connection ends and no new one is taken).
    void connectThroughRelay(std::unique_ptr<testsupport::CommitRelay>& relay, testsupport::DbSettings& relayed)
    {
        relay = std::make_unique<testsupport::CommitRelay>(where.serverName.section(':', -1).toInt());
        relayed = where;
        relayed.serverName = relay->address();
        testsupport::writeDatabaseSettings(ini_file, relayed);
        db().disconnect();
        testsupport::applySettings(relayed, db());
        ASSERT_EQ(db().connect(), 0) << qPrintable(db().sqlErrText);
    }
    void attempt(w_login* w, const QString& password)
    {
        w->sle_2->setText(password);
        w->cb_1->click();
    }
    // Runs the birthday rebuild with its `failAt`-th statement failing (0: none) and closes the main window
    // it opens; the statements it ran.
    static int rebuild(int failAt = 0)
    {
        rt::setOpenHook([failAt](rt::Window* w) {
            if (w->className() == "w_start")
                rt::fault::arm(failAt, rt::fault::Action::Fail);
        });
        EXPECT_EQ(rt::open("w_start"), 1);
        rt::setOpenHook({});
        const int statements = rt::fault::statementCount();
        rt::fault::reset();
        for (rt::Window* o : rt::openWindows())
            o->closeWindow();
        return statements;
    }
    // A member `id` with a solar birthday on 17 May and no date of the year.
    void addBirthdayMember(const QString& id)
    {
        exec("insert into sell_user ( id , name , shengri , srlx , bz ) values ( ? , 'x' , ? , '公历' , '0' )",
             {id, QString("1980-05-17 00:00:00")});
    }
    // The rebuild due for member `id`: its date of last year, no rebuild's year kept, no box shown yet.
    void makeDue(const QString& id)
    {
        exec("update sell_user set changshengri = '2024-05-17 00:00:00' where id = ?", {id});
        exec("update xtcs set srnf = 0");
        commit();
        rt::msgbox_script::clear();
    }
    // The log-in of operator 0005 张三 (password "right") at unit 1, on a connection of the clerk's role,
    // with nothing opened or told before it.
    void logInAs(const testsupport::ServerRole& clerk)
    {
        db().disconnect();
        clerk.settings(db());
        ASSERT_EQ(db().connect(), 0) << qPrintable(db().sqlErrText);
        rt::openLog().clear();
        rt::msgbox_script::clear();
        logIn("1 总店", "0005 张三", "right");
    }
    // The windows closed and the main connection on the test's own role again.
    void backToTheTestsRole()
    {
        for (rt::Window* w : rt::openWindows())
            w->closeWindow();
        db().disconnect();
        testsupport::applySettings(where, db());
        ASSERT_EQ(db().connect(), 0) << qPrintable(db().sqlErrText);
    }
    // A top-up of 100 on card C1 at unit 1 by 张三, on the main connection.
    StoredValueOutcome topUpC1()
    {
        StoredValueEntry e;
        e.cardno = "C1";
        e.name = "x";
        e.amount = rt::Decimal(100);
        e.unit = 1;
        e.operatorName = "张三";
        e.when = rt::now();
        return post_storedvalue(sqlca(), e);
    }
    // A whole successful log-in; returns whether the window handed over.
    void logIn(const QString& unitEntry, const QString& operEntry, const QString& password)
    {
        QPointer<w_login> w = openLogin();
        ASSERT_TRUE(w);
        choose(w, unitEntry, operEntry);
        w->sle_2->setText(password);
        w->function_login();
    }
};

// ---- passwords --------------------------------------------------------------------------------------

TEST(Passwords, HashVerifyLegacyAndNull)
{
    const QString h = hash_password("秘密 pw");
    EXPECT_TRUE(is_password_hash(h));
    EXPECT_FALSE(h.contains("秘密"));
    EXPECT_NE(hash_password("秘密 pw"), h);  // salted
    EXPECT_EQ(verify_password("秘密 pw", h), PasswordCheck::Match);
    EXPECT_EQ(verify_password("秘密 pw ", h), PasswordCheck::Mismatch);
    // A hash of a password kept without its outer blanks matches it typed with them too.
    const QString kept = hash_legacy_password("秘密 pw");
    EXPECT_EQ(verify_password(" 秘密 pw\t", kept), PasswordCheck::Match);
    EXPECT_EQ(verify_password("秘密pw", kept), PasswordCheck::Mismatch);
    EXPECT_EQ(verify_password("plain", QString("plain")), PasswordCheck::LegacyMatch);
    // A plain-text password was kept without its outer blanks: typed with them, it is found too.
    EXPECT_EQ(verify_password(" plain ", QString("plain")), PasswordCheck::LegacyMatch);
    EXPECT_EQ(verify_password("pla in", QString("plain")), PasswordCheck::Mismatch);
    EXPECT_EQ(verify_password("", QString("")), PasswordCheck::LegacyMatch);
    EXPECT_EQ(verify_password("", QVariant(QMetaType::fromType<QString>())), PasswordCheck::Mismatch);
    EXPECT_EQ(verify_password("x", QVariant()), PasswordCheck::Mismatch);
}

// ---- keyboard helpers -------------------------------------------------------------------------------

TEST(KeyboardHelpers, KeyDownBecomesTab)
{
    QWidget form;
    auto* a = new QLineEdit(&form);
    auto* b = new QLineEdit(&form);
    form.show();
    QApplication::setActiveWindow(&form);
    a->setFocus();
    QApplication::processEvents();
    ASSERT_EQ(QApplication::focusWidget(), a);

    EXPECT_EQ(on_udownarrow(), 0);
    rt::setKeyDown(Qt::Key_Left, true);
    EXPECT_EQ(on_rleftarrow(), 0);  // only the Right arrow counts
    rt::setKeyDown(Qt::Key_Left, false);
    QApplication::processEvents();
    EXPECT_EQ(QApplication::focusWidget(), a);

    rt::setKeyDown(Qt::Key_Return, true);
    EXPECT_EQ(on_enterdown(), 1);
    rt::setKeyDown(Qt::Key_Return, false);
    QApplication::processEvents();
    EXPECT_EQ(QApplication::focusWidget(), b);

    rt::setKeyDown(Qt::Key_Right, true);
    EXPECT_EQ(on_rleftarrow(), 1);
    rt::setKeyDown(Qt::Key_Right, false);
    QApplication::processEvents();
    EXPECT_EQ(QApplication::focusWidget(), a);
}

// ---- log-in -----------------------------------------------------------------------------------------

TEST_P(OperatorsTest, LoginListsUnitsAndRefusesEachFailureUntilTheFourth)
{
    addOper("0002", 1, "停用者", QString("pw"), "8", QString("2"), QVariant());
    addOper("0003", 1, "无状态", QString("pw"), "8", QVariant(QMetaType::fromType<QString>()), QVariant());
    addOper("0004", 1, "无密码", QVariant(QMetaType::fromType<QString>()), "8", QString("0"), QVariant());
    addOper("0005", 1, "张三", hash_password("right"), "8", QString("0"), QVariant());
    addOper("0006", 2, "李四", QString("pw"), "8", QString("0"), QVariant());

    QPointer<w_login> w = openLogin();
    ASSERT_TRUE(w);
    // Unit 999 is never offered; without a remembered unit the placeholder is chosen.
    QStringList units;
    for (int i = 0; i < w->ddlb_1->count(); ++i)
        units << w->ddlb_1->itemText(i);
    EXPECT_EQ(units, QStringList({"1 总店", "2 分店", "3 停业店", "选择登录部门"}));
    EXPECT_EQ(w->ddlb_1->currentText(), "选择登录部门");
    EXPECT_EQ(w->ddlb_2->count(), 0);
    w->cb_1->click();
    EXPECT_EQ(boxTexts(), std::vector<std::string>{"请选择登录部门!"});
    choose(w, "3 停业店", "");
    w->cb_1->click();
    EXPECT_EQ(boxTexts().back(), "请选择操作员!");
    EXPECT_EQ(w->v_try, 0);

    choose(w, "1 总店", "0005 张三");
    EXPECT_EQ(w->ddlb_2->count(), 5);  // every status is listed, in code order
    EXPECT_EQ(w->ddlb_2->itemText(0), QString("0001 管理员"));

    struct Case {
        const char* entry;
        const char* typed;
        const char* message;
    } cases[] = {
        {"0002 停用者", "pw", "用户状态错!"},
        {"0003 无状态", "pw", "用户状态错!"},  // a NULL status admits nobody
        {"0004 无密码", "anything", "用户密码错!"},  // nor does a NULL password
        {"0005 张三", "wrong", "用户密码错!"},
    };
    g_oprid = "before";
    int tries = 0;
    for (const Case& c : cases) {
        rt::msgbox_script::clear();
        ASSERT_TRUE(w) << c.entry;
        w->ddlb_2->setCurrentIndex(w->ddlb_2->findText(c.entry));
        attempt(w, c.typed);
        ++tries;
        EXPECT_EQ(boxTexts(), std::vector<std::string>{c.message}) << c.entry;
        if (tries < 4) {
            ASSERT_TRUE(w && !w->isClosed()) << c.entry;
            EXPECT_EQ(w->v_try, tries);
            if (std::string(c.message) == "用户密码错!")
                EXPECT_TRUE(w->sle_2->text().isEmpty());
            else
                EXPECT_EQ(w->sle_2->text(), c.typed);
        }
    }
    // The fourth failure ends the program: the window is gone, nobody is logged in.
    EXPECT_TRUE(!w || w->isClosed());
    EXPECT_EQ(g_oprid, "before");
    EXPECT_EQ(g_name.trimmed(), "张三");  // the values of the operator tried
    EXPECT_FALSE(rt::openLog().contains("main"));
}

// The control of `window` that holds the focus widget (a list's inner view counts as the list).
QWidget* focusedControl(QWidget* window)
{
    QWidget* f = QApplication::focusWidget();
    while (f && f->parentWidget() != window)
        f = f->parentWidget();
    return f;
}

void activate(QWidget* window)
{
    window->show();
    QApplication::setActiveWindow(window);
    QApplication::processEvents();
}

TEST_P(OperatorsTest, LoginRehashesLegacyPasswordAndRemembersTheEntries)
{
    addOper("0007", 2, "王五", QString("legacy"), "8", QString("0"), QVariant());
    QPointer<w_login> w = openLogin();
    choose(w, "2 分店", "0007 王五");
    attempt(w, "legacy");
    EXPECT_TRUE(rt::msgbox_script::log().empty());
    EXPECT_TRUE(!w || w->isClosed());
    EXPECT_EQ(rt::openLog(), QStringList({"w_login", "main"}));
    EXPECT_EQ(g_oprid, "0007");
    EXPECT_EQ(g_lev, "8");
    EXPECT_EQ(g_unit, 2);
    EXPECT_EQ(g_xtrq.date(), kToday);
    const QString stored = text("select passwd from oper where id = ?", {"0007"});
    EXPECT_TRUE(is_password_hash(stored));
    EXPECT_EQ(verify_password("legacy", stored), PasswordCheck::Match);
    // The entries are written once the main window has shown.
    EXPECT_TRUE(QTest::qWaitFor([] { return rt::ProfileString(ini_file, "LOGIN_MESSAGE", "USER") == "0007 王五"; }, 30000));
    EXPECT_EQ(rt::ProfileString(ini_file, "LOGIN_MESSAGE", "UNIT"), "2 分店");
    EXPECT_EQ(rt::ProfileString(ini_file, "LOGIN_MESSAGE", "USER"), "0007 王五");

    // The next start preselects the remembered entries, and the hash logs in.
    for (rt::Window* o : rt::openWindows())
        o->closeWindow();
    rt::openLog().clear();
    w = openLogin();
    EXPECT_EQ(w->ddlb_1->currentText(), "2 分店");
    EXPECT_EQ(w->ddlb_2->currentText(), "0007 王五");
    // The focus waits in the password field: typed keys and Enter log in.
    activate(w);
    EXPECT_EQ(focusedControl(w), w->sle_2);
    if (QWidget* f = QApplication::focusWidget()) {
        QTest::keyClicks(f, "legacy");
        EXPECT_EQ(w->sle_2->text(), "legacy");
    }
    attempt(w, "legacy");
    EXPECT_TRUE(rt::msgbox_script::log().empty());
    EXPECT_TRUE(rt::openLog().contains("main"));
}

TEST_P(OperatorsTest, AnotherProgramsDatabaseIsSaidOnceAndLeftAsItWas)
{
    // The settings name a database of another program on the right server: one box says so, the
    // database settings open in place of the log-in, and the database keeps only what it held.
    db().disconnect();
    freshDatabase(db());
    exec("CREATE TABLE customers (id INTEGER)");
    commit();
    const QString tables = isSqlite() ? "SELECT count(*) FROM sqlite_master"
                                      : "SELECT count(*) FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace "
                                        "WHERE n.nspname NOT IN ('pg_catalog', 'information_schema', 'pg_toast')";
    const int before = value(tables).toInt();
    QPointer<w_login> w = openLoginSentToSettings();
    ASSERT_EQ(rt::msgbox_script::log().size(), 1u) << boxTexts().back();
    EXPECT_EQ(rt::msgbox_script::log()[0].title, "数据库错误");
    EXPECT_EQ(QString::fromStdString(boxTexts()[0]),
              "数据库“" + db().database + "”中没有本系统的数据，不能登录。\r\n\r\n请在数据库连接设置中选择本系统的数据库，"
              "然后重新运行软件。");
    EXPECT_TRUE(!w || w->isClosed());
    EXPECT_TRUE(rt::openLog().contains("w_setdbs"));
    EXPECT_EQ(value(tables).toInt(), before);
}

TEST_P(OperatorsTest, RoleWithoutGrantsIsToldWhatToGrant)
{
    // The settings name this program's database and a role that may not read some of the tables the log-in
    // reads: one box names them and says what the administrator is to grant, never that the database holds
    // no data of this program nor the server's text of a refused read, and the database settings open in
    // place of the log-in.
    if (isSqlite())
        GTEST_SKIP() << "roles are the server's";
    const struct {
        const char* granted;
        const char* unreadable;
    } cases[] = {
        {nullptr, "unit、oper、xtcs"},
        {"unit", "oper、xtcs"},
        {"unit, oper", "xtcs"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.unreadable);
        testsupport::ServerRole clerk(where, "clerk");
        if (c.granted)
            clerk.admin(QString("GRANT SELECT ON ") + c.granted + " TO " + clerk.name);
        db().disconnect();
        clerk.settings(db());
        ASSERT_EQ(db().connect(), 0) << qPrintable(db().sqlErrText);
        rt::openLog().clear();
        QPointer<w_login> w = openLoginSentToSettings();
        const QString role = "\"" + clerk.name + "\"";
        EXPECT_EQ(boxes(), QStringList{"数据库错误|登录角色“" + clerk.name + "”无权读取数据库“" + db().database +
                                       "”中本系统的数据（数据表 " + c.unreadable + "），不能登录。\r\n\r\n"
                                       "请数据库管理员在该数据库中把本系统各数据表和序列的权限授予这个角色，例如：\r\n"
                                       "GRANT SELECT, INSERT, UPDATE, DELETE ON ALL TABLES IN SCHEMA public TO " + role + ";\r\n"
                                       "GRANT USAGE, SELECT ON ALL SEQUENCES IN SCHEMA public TO " + role + ";\r\n"
                                       "或在数据库连接设置中改用有权限的角色，然后重新运行软件。"})
            << qPrintable(boxes().join('\n'));
        EXPECT_TRUE(!w || w->isClosed());
        EXPECT_TRUE(rt::openLog().contains("w_setdbs"));
        db().disconnect();
        testsupport::applySettings(where, db());
        ASSERT_EQ(db().connect(), 0) << qPrintable(db().sqlErrText);
    }
}

TEST_P(OperatorsTest, UpgradeTheRoleMayNotMakeIsToldOnce)
{
    // A counters' role granted the shop's tables, which may neither make tables nor change them, logs in
    // first after an update. What it may not make is told once in the clerk's words, never in the server's.
    // Without the database's identity or an index nothing is lost, nor with the identity of a copy restored
    // on this server that an older version made (its table without the column this one adds): the log-in
    // goes on. Without the journal's mark postings cannot be stored as they should, nor without a system
    // parameter (a column the upgrade adds without reporting other failures), which the main window reads:
    // the log-in stops and the database settings open. The work table of older versions' birthday rebuild,
    // which nothing reads, is asked for by nobody: its absence tells nothing.
    if (isSqlite())
        GTEST_SKIP() << "roles are the server's";
    addOper("0005", 1, "张三", hash_password("right"), "8", QString("0"), QVariant());
    enum Told { Nothing, GoesOn, Stops };
    const struct {
        const char* what;
        QStringList missing;
        Told told;
    } cases[] = {
        {"the identity", {"DROP TABLE db_identity"}, GoesOn},
        {"the identity and an index", {"DROP TABLE db_identity", "DROP INDEX IX_lsz_rq"}, GoesOn},
        {"a copy's identity of an older version",
         {"ALTER TABLE db_identity DROP COLUMN copied_from", "UPDATE db_identity SET server_system = '6912345678901234567'"},
         GoesOn},
        {"the journal's mark and an index", {"DROP INDEX IX_lsz_rq", "ALTER TABLE lsz DROP COLUMN postmark"}, Stops},
        {"the birthday work table", {"DROP TABLE sell_user_temp"}, Nothing},
        {"a system parameter", {"ALTER TABLE xtcs DROP COLUMN jfbz"}, Stops},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::ServerRole clerk(where, "clerk");
        for (const QString& sql : c.missing)
            clerk.admin(sql);
        clerk.admin("GRANT ALL ON ALL TABLES IN SCHEMA public TO " + clerk.name);
        clerk.admin("GRANT ALL ON ALL SEQUENCES IN SCHEMA public TO " + clerk.name);
        db().disconnect();
        clerk.settings(db());
        ASSERT_EQ(db().connect(), 0) << qPrintable(db().sqlErrText);
        rt::openLog().clear();
        QPointer<w_login> w = openLogin();
        choose(w, "1 总店", "0005 张三");
        rt::msgbox_script::clear();
        closeSettingsWhenOpened();
        attempt(w, "right");
        rt::setOpenHook({});
        const QString database = "数据库“" + db().database + "”";
        const QString byAdministrator = "请用数据库管理员的角色（本系统各数据表的所有者）登录一次本系统，登录时会完成升级";
        const QStringList told[] = {
            {},
            {"提示|" + database + "需要升级，登录角色“" + clerk.name + "”无权完成升级，本次登录照常进行。\r\n\r\n" +
             byAdministrator + "。"},
            {"数据库错误|" + database + "需要升级才能记账，登录角色“" + clerk.name + "”无权完成升级，不能登录。\r\n\r\n" +
             byAdministrator + "（可在数据库连接设置中改用这个角色），然后重新运行软件。"},
        };
        EXPECT_EQ(boxes(), told[c.told]) << qPrintable(boxes().join('\n'));
        EXPECT_TRUE(!w || w->isClosed());
        EXPECT_EQ(rt::openLog().contains("main"), c.told != Stops);
        EXPECT_EQ(rt::openLog().contains("w_setdbs"), c.told == Stops);
        // The administrator's log-in makes what was missing.
        ASSERT_NO_FATAL_FAILURE(backToTheTestsRole());
        rt::msgbox_script::clear();
        ASSERT_EQ(upgrade_schema(db()), 0);
        EXPECT_EQ(boxes(), QStringList{});
    }
}

TEST_P(OperatorsTest, LoginDatabaseErrorIsShownAndIsNoFailedAttempt)
{
    addOper("0005", 1, "张三", hash_password("right"), "8", QString("0"), QVariant());
    QPointer<w_login> w = openLogin();
    choose(w, "1 总店", "0005 张三");
    exec("ALTER TABLE oper RENAME TO oper_away");
    sqlca().commit();
    for (int i = 0; i < 5; ++i) {
        rt::msgbox_script::clear();
        w->sle_2->setText("right");
        QTest::mouseClick(w->cb_1, Qt::LeftButton);
        ASSERT_TRUE(w && !w->isClosed()) << i;
        ASSERT_EQ(rt::msgbox_script::log().size(), 1u);
        EXPECT_EQ(rt::msgbox_script::log()[0].title, "数据库错误");
        EXPECT_NE(rt::msgbox_script::log()[0].text.find("oper"), std::string::npos)
            << rt::msgbox_script::log()[0].text;  // the server's text names the table
        EXPECT_EQ(w->v_try, 0);
    }
    // The operators of a unit chosen: the failed read is told once, and the list stays empty.
    rt::msgbox_script::clear();
    w->unit_selected();
    ASSERT_EQ(rt::msgbox_script::log().size(), 1u) << boxTexts().back();
    EXPECT_NE(rt::msgbox_script::log()[0].text.find("oper"), std::string::npos) << rt::msgbox_script::log()[0].text;
    EXPECT_EQ(w->ddlb_2->count(), 0);
    exec("ALTER TABLE oper_away RENAME TO oper");
    sqlca().commit();
    choose(w, "1 总店", "0005 张三");
    rt::msgbox_script::clear();
    QTest::mouseClick(w->cb_1, Qt::LeftButton);
    EXPECT_TRUE(rt::msgbox_script::log().empty());
    EXPECT_TRUE(rt::openLog().contains("main"));
}

TEST_P(OperatorsTest, LoginConnectsAnewAfterTheServerDroppedTheConnection)
{
    if (sqlca().engine() != rt::Transaction::Engine::PostgreSQL)
        GTEST_SKIP() << "only a server drops a connection";
    addOper("0005", 1, "张三", hash_password("right"), "8", QString("0"), QVariant());
    addOper("0006", 2, "李四", hash_password("right"), "8", QString("0"), QVariant());
    QPointer<w_login> w = openLogin();
    choose(w, "1 总店", "0005 张三");
    // Another connection ends the server process of this one, as a server restart does.
    auto dropConnection = [&] { ASSERT_TRUE(testsupport::endServerSession(where, sqlca())); };
    dropConnection();
    // The unit list reads its operators on a new connection.
    w->ddlb_1->setCurrentIndex(w->ddlb_1->findText("2 分店"));
    w->unit_selected();
    EXPECT_TRUE(rt::msgbox_script::log().empty()) << boxTexts().front();
    EXPECT_NE(w->ddlb_2->findText("0006 李四"), -1);
    choose(w, "1 总店", "0005 张三");
    dropConnection();
    rt::msgbox_script::clear();
    attempt(w, "right");
    EXPECT_TRUE(rt::msgbox_script::log().empty()) << boxTexts().front();
    EXPECT_TRUE(rt::openLog().contains("main"));
    EXPECT_EQ(g_oprid, "0005");
}

TEST_P(OperatorsTest, AServerThatStoppedAfterTheWindowOpenedIsToldOnceAsTheLogInTellsIt)
{
    // The window opened on a server that stops then (a relay in front of it goes: the connection ends and
    // no new one is taken). A unit chosen tells, in one box, that the operators cannot be read and why, as
    // 确定 tells it; neither the driver's text alone nor a second box about a connection that is not there.
    if (sqlca().engine() != rt::Transaction::Engine::PostgreSQL)
        GTEST_SKIP() << "only a server stops";
    addOper("0006", 2, "李四", hash_password("right"), "8", QString("0"), QVariant());
    std::unique_ptr<testsupport::CommitRelay> relay;
    testsupport::DbSettings relayed;
    ASSERT_NO_FATAL_FAILURE(connectThroughRelay(relay, relayed));
    QPointer<w_login> w = openLogin();
    ASSERT_TRUE(w);
    relay.reset();
    rt::msgbox_script::clear();
    w->ddlb_1->setCurrentIndex(w->ddlb_1->findText("2 分店"));
    w->unit_selected();
    const QString unread = "数据库错误|无法读取操作员信息，请检查数据库连接。\r\n\r\n错误原因:";
    const QString reason = db().sqlErrText;
    EXPECT_TRUE(reason.contains(relayed.serverName.section(':', -1))) << qPrintable(reason);
    EXPECT_EQ(boxes().join("\n").toStdString(), (unread + reason).toStdString());
    EXPECT_EQ(w->ddlb_2->count(), 0);
    ASSERT_TRUE(w && !w->isClosed());
}

// A restore on another counter holds the tables the log-in reads inside its unit of work (here a session
// that holds one locked as a restore's drops do). The log-in window waits for them painted: let go once the
// window has been painted meanwhile, its lists are read and nothing is told; held past the program's
// statement limit (short here), one box tells that the operators could not be read and why, and no unit is
// listed.
TEST_P(OperatorsTest, TheLogInWindowIsPaintedWhileAnotherSessionHoldsItsTables)
{
    if (sqlca().engine() != rt::Transaction::Engine::PostgreSQL)
        GTEST_SKIP() << "a restore holds the tables on the server";
    // The log-in window's paintings, counted where they happen.
    struct LoginPaints : QObject {
        std::atomic<int> count{0};
        bool eventFilter(QObject* o, QEvent* e) override
        {
            const auto* w = e->type() == QEvent::Paint ? qobject_cast<QWidget*>(o) : nullptr;
            const auto* window = w ? qobject_cast<const rt::Window*>(w->window()) : nullptr;
            if (window && window->className() == "w_login")
                ++count;
            return false;
        }
    } paints;
    qApp->installEventFilter(&paints);
    const int limit = db().statementTimeout;
    const struct {
        const char* what;
        bool letGo;
    } cases[] = {{"let go once painted", true}, {"held past the limit", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        paints.count = 0;
        rt::msgbox_script::clear();
        db().statementTimeout = c.letGo ? limit : 2;
        std::atomic<bool> locked{false}, paintedWhileHeld{false};
        std::thread holder([&] {
            rt::Transaction t;
            testsupport::applySettings(where, t);
            const bool held = t.connect() == 0 &&
                              testsupport::FixtureDoor(t).execute("LOCK TABLE unit IN ACCESS EXCLUSIVE MODE") == 0;
            locked = true;
            // Far longer than painting takes; a window that is not painted while it waits waits it out.
            for (int waited = 0; held && waited < (c.letGo ? 20000 : 5000) && !(c.letGo && paints.count > 0);
                 waited += 20)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            paintedWhileHeld = held && paints.count > 0;
            t.rollback();
            t.disconnect();
        });
        while (!locked)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        QPointer<w_login> w = openLogin();
        holder.join();
        db().statementTimeout = limit;
        ASSERT_TRUE(w);
        EXPECT_TRUE(paintedWhileHeld);
        if (c.letGo) {
            EXPECT_EQ(boxes().join("\n").toStdString(), "");
            EXPECT_NE(w->ddlb_1->findText("2 分店"), -1);
        } else {
            const QStringList shown = boxes();
            ASSERT_EQ(shown.size(), 1) << qPrintable(shown.join("\n"));
            EXPECT_TRUE(shown[0].startsWith("数据库错误|无法读取操作员信息，请检查数据库连接。\r\n\r\n错误原因:数据库等待超过了规定的时间"))
                << qPrintable(shown[0]);
            EXPECT_EQ(w->ddlb_1->findText("2 分店"), -1);
        }
        w->closeWindow();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    qApp->removeEventFilter(&paints);
}

TEST_P(OperatorsTest, AServerGoneIsToldInTheClerksWordsItsOwnTextInTheDetails)
{
    // The server goes after the window opened (a relay in front of it goes: no new connection is taken).
    // Choosing a unit and pressing 确定 tell alike which server does not answer and what to check; the
    // client library's text is the box's details.
    if (sqlca().engine() != rt::Transaction::Engine::PostgreSQL)
        GTEST_SKIP() << "only a server goes";
    addOper("0006", 2, "李四", hash_password("right"), "8", QString("0"), QVariant());
    const std::function<void(w_login*)> ways[] = {
        [](w_login* w) {
            w->ddlb_1->setCurrentIndex(w->ddlb_1->findText("2 分店"));
            w->unit_selected();
        },
        [this](w_login* w) { attempt(w, "right"); },
    };
    for (const auto& way : ways) {
        std::unique_ptr<testsupport::CommitRelay> relay;
        testsupport::DbSettings relayed;
        ASSERT_NO_FATAL_FAILURE(connectThroughRelay(relay, relayed));
        QPointer<w_login> w = openLogin();
        ASSERT_TRUE(w);
        choose(w, "2 分店", "0006 李四");
        relay.reset();
        rt::msgbox_script::clear();
        way(w);
        const QString port = relayed.serverName.section(':', -1);
        EXPECT_EQ(boxes(), QStringList{"数据库错误|无法读取操作员信息，请检查数据库连接。\r\n\r\n错误原因:数据库服务器 " +
                                       relayed.serverName +
                                       " 没有应答。\r\n请检查服务器是否已经启动，数据库连接设置中的服务器地址和端口是否正确，网络是否连通。"});
        ASSERT_EQ(rt::msgbox_script::log().size(), 1u);
        EXPECT_EQ(rt::msgbox_script::log()[0].details,
                  "connection to server at \"127.0.0.1\", port " + port.toStdString() +
                      " failed: Connection refused\n\tIs the server running on that host and accepting TCP/IP connections?");
        ASSERT_TRUE(w && !w->isClosed());
        EXPECT_EQ(w->v_try, 0);
        w->closeWindow();
    }
}

TEST_P(OperatorsTest, AFailureLeftBeforeTheListsAreReadIsNotToldAgain)
{
    // The commit that ends the look at the tables fails; the unit list, read after it, tells nothing of
    // that failure, which is not its own.
    rt::Transaction& t = sqlca();
    QStringList present, unreadable;
    rt::fault::reset();
    ASSERT_TRUE(t.dialect().tableAccess(t, {"unit", "oper", "xtcs"}, present, unreadable));
    const int look = rt::fault::statementCount();
    t.rollback();
    rt::msgbox_script::clear();
    rt::fault::arm(look + 1, rt::fault::Action::Fail);
    QPointer<w_login> w = openLogin();
    rt::fault::reset();
    ASSERT_TRUE(w);
    EXPECT_EQ(boxes(), QStringList());
    EXPECT_NE(w->ddlb_1->findText("1 总店"), -1);
}

TEST_P(OperatorsTest, LoginOnAFullDiskKeepsTheConfigurationFile)
{
    addOper("0007", 2, "王五", hash_password("pw"), "8", QString("0"), QVariant());
    testsupport::FullDisk disk;
    QFile f(ini_file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray before = f.readAll() + "[LOGIN_MESSAGE]\r\nUNIT=1 总店\r\nUSER=0001 管理员\r\n" +
                              QByteArray(5000, ';') + "\r\n";
    ASSERT_TRUE(disk.prepare("vash.ini", before));
    ini_file = disk.dir() + "/vash.ini";
    ASSERT_TRUE(disk.fill()) << qPrintable(disk.how() + ": " + disk.why());
    QPointer<w_login> w = openLogin();
    choose(w, "2 分店", "0007 王五");
    attempt(w, "pw");
    // The log-in goes on; the user is told, once the main window has shown, that the entries were not
    // remembered.
    EXPECT_TRUE(rt::openLog().contains("main"));
    EXPECT_TRUE(QTest::qWaitFor([] { return !rt::msgbox_script::log().empty(); }, 30000));
    ASSERT_EQ(rt::msgbox_script::log().size(), 1u);
    EXPECT_EQ(rt::msgbox_script::log()[0].title, "提示");
    QFile after(ini_file);
    ASSERT_TRUE(after.open(QIODevice::ReadOnly));
    EXPECT_EQ(after.readAll(), before);
    ini_file = start + "/vash.ini";
}

TEST_P(OperatorsTest, LoginStoresTheNineCharacterDefaultOfTheLevel)
{
    struct Case {
        const char* id;
        const char* lev;
        QVariant prems;
        QVariant expected;
    } cases[] = {
        {"0011", "9", QVariant(), QString("111111111")},
        {"0012", "0", QVariant(), QString("111100000")},
        {"0013", "8", QVariant(), QString("101000000")},
        {"0014", "1", QVariant(), QString("000000000")},
        {"0015", "5", QVariant(), QVariant()},  // no default for an unknown level
        {"0016", "8", QString(""), QString("")},  // an empty string is not NULL
    };
    for (const Case& c : cases) {
        const QVariant prems = c.prems.isValid() ? c.prems : QVariant(QMetaType::fromType<QString>());
        addOper(c.id, 1, QString("员") + c.id, QString("pw"), c.lev, QString("0"), prems);
    }
    for (const Case& c : cases) {
        rt::openLog().clear();
        logIn("1 总店", QString(c.id) + " 员" + c.id, "pw");
        EXPECT_TRUE(rt::openLog().contains("main")) << c.id;
        if (rt::Window* m = rt::findOpenWindow("main"))
            m->closeWindow();
        const QVariant stored = value("select prems from oper where id = ?", {c.id});
        EXPECT_EQ(stored.isNull(), !c.expected.isValid()) << c.id;
        if (c.expected.isValid()) {
            EXPECT_EQ(stored.toString().trimmed(), c.expected.toString()) << c.id;
        }
    }
    // A default string grants nothing beyond position 9, also for an administrator.
    g_oprid = "0011";
    EXPECT_EQ(check_prems(9), 1);
    EXPECT_EQ(check_prems(10), 0);
}

TEST_P(OperatorsTest, StartUpReachesTheLoginAndTheDeliveredAdministratorLogsIn)
{
    sqlca().disconnect();
    g_oprid.clear();
    // The application reads vash.ini from the folder it starts in.
    const QString oldDir = QDir::currentPath();
    QDir::setCurrent(start);
    const int running = app_open("");
    QDir::setCurrent(oldDir);
    ASSERT_EQ(running, 1) << (boxTexts().empty() ? "" : boxTexts().front());
    QPointer<w_login> w = qobject_cast<w_login*>(rt::findOpenWindow("w_login"));
    ASSERT_TRUE(w);
    choose(w, "1 总店", QString(kAdminOperId) + " " + kAdminOperName);
    attempt(w, "admin");
    EXPECT_TRUE(rt::msgbox_script::log().empty());
    EXPECT_EQ(rt::openLog(), QStringList({"w_linkdbs", "w_login", "main"}));
    EXPECT_EQ(g_oprid, kAdminOperId);
    EXPECT_EQ(g_lev, "9");
    EXPECT_TRUE(is_password_hash(text("select passwd from oper where id = ?", {kAdminOperId})));
}

TEST_P(OperatorsTest, NarrowScreenEndsTheProgram)
{
    w_login::screenWidthSource() = [] { return 1023; };
    QPointer<w_login> w = openLogin();
    EXPECT_TRUE(!w || w->isClosed());
    EXPECT_EQ(boxTexts(), std::vector<std::string>{"屏幕分辨率必须等于或大于1024X768"});
    rt::msgbox_script::clear();
    w_login::screenWidthSource() = [] { return 1024; };
    w = openLogin();
    EXPECT_TRUE(w && !w->isClosed());
    EXPECT_TRUE(rt::msgbox_script::log().empty());
}

// Each key moves the focus once, by the window's key handlers; the buttons do not move it on their own.
TEST_P(OperatorsTest, LoginKeysMoveTheFocusAsTheHandlersSay)
{
    QPointer<w_login> w = openLogin();
    ASSERT_TRUE(w);
    activate(w);
    struct Case {
        QWidget* from;
        Qt::Key key;
        QWidget* to;
    } cases[] = {
        {w->sle_2, Qt::Key_Return, w->cb_1}, {w->sle_2, Qt::Key_Down, w->cb_1}, {w->sle_2, Qt::Key_Up, w->ddlb_2},
        {w->cb_1, Qt::Key_Right, w->cb_2},   {w->cb_1, Qt::Key_Down, w->cb_2},  {w->cb_1, Qt::Key_Left, w->cb_1},
        {w->cb_1, Qt::Key_Up, w->cb_1},      {w->cb_2, Qt::Key_Left, w->cb_1},  {w->cb_2, Qt::Key_Right, w->ddlb_1},
        {w->cb_2, Qt::Key_Up, w->cb_2},
    };
    for (const Case& c : cases) {
        c.from->setFocus();
        QApplication::processEvents();
        QTest::keyClick(c.from, c.key);
        QApplication::processEvents();
        EXPECT_EQ(focusedControl(w), c.to) << c.from->metaObject()->className() << " key " << c.key;
    }
    EXPECT_TRUE(rt::msgbox_script::log().empty());
    // Enter on the confirm button makes the attempt.
    w->cb_1->setFocus();
    QTest::keyClick(w->cb_1, Qt::Key_Return);
    EXPECT_EQ(boxTexts(), std::vector<std::string>{"请选择登录部门!"});
    // The placeholder of a first log-in stands last: Down there chooses the first unit, with its operators.
    ASSERT_EQ(w->ddlb_1->currentText(), "选择登录部门");
    w->ddlb_1->setFocus();
    QTest::keyClick(w->ddlb_1, Qt::Key_Down);
    EXPECT_EQ(w->ddlb_1->currentText(), "1 总店");
    EXPECT_GT(w->ddlb_2->count(), 0);
    // Enter on the exit button closes the window, as its click does.
    w->cb_2->setFocus();
    QTest::keyClick(w->cb_2, Qt::Key_Return);
    EXPECT_TRUE(!w || w->isClosed());
}

// The Tab order of each operator window from the control that has the focus when it opens. The OK and
// exit pictures follow the fields; the permission boxes have no place in it: Tab never reaches them.
TEST_P(OperatorsTest, TabOrderOfTheOperatorWindows)
{
    std::map<QString, QList<QWidget*>> seen, expected;
    rt::setOpenHook([&](rt::Window* w) {
        activate(w);
        QList<QWidget*>& order = seen[w->className()];
        for (int i = 0; i < 10 && focusedControl(w); ++i) {
            order << focusedControl(w);
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QApplication::processEvents();
        }
        if (auto* e = qobject_cast<w_login*>(w))
            expected[w->className()] = {e->ddlb_1, e->ddlb_2, e->sle_2, e->cb_1, e->cb_2};
        else if (auto* e = qobject_cast<w_prems*>(w))
            expected[w->className()] = {e->sle_1, e->ddlb_1, e->sle_2, e->ddlb_2, e->sle_3, e->sle_4, e->cb_1, e->cb_2};
        else if (auto* e = qobject_cast<w_chgpwd*>(w))
            expected[w->className()] = {e->sle_3, e->sle_1, e->sle_2, e->p_2, e->p_1};
        else if (auto* e = qobject_cast<operator_status_window*>(w))
            expected[w->className()] = {e->sle_1, e->p_2, e->p_1};
        else if (auto* e = qobject_cast<w_magopr*>(w))
            expected[w->className()] = {e->cb_3, e->cb_1, e->cb_4, e->cb_2, e->cb_5, e->p_2};
        else if (auto* e = qobject_cast<w_viewczy*>(w))
            expected[w->className()] = {e->dw_1, e->p_1, e->p_2};
        else if (auto* e = qobject_cast<w_addczy*>(w))
            expected[w->className()] = {e->sle_1, e->sle_2, e->sle_3, e->sle_4, e->sle_5, e->p_2, e->p_1};
        w->closeWindow();
    });
    for (const char* name : {"w_login", "w_prems", "w_chgpwd", "w_retireczy", "w_reuseczy", "w_magopr", "w_viewczy",
                             "w_addczy"})
        rt::open(name);
    rt::setOpenHook({});
    ASSERT_EQ(seen.size(), 8u);
    for (const auto& [name, order] : seen) {
        const QList<QWidget*>& cycle = expected[name];
        ASSERT_FALSE(cycle.isEmpty()) << name.toStdString();
        ASSERT_EQ(order.size(), 10) << name.toStdString();
        for (int i = 0; i < order.size(); ++i)
            EXPECT_EQ(order[i], cycle[i % cycle.size()])
                << name.toStdString() << " step " << i << ": " << order[i]->metaObject()->className();
    }
}

// ---- start of a new year: hand-over and birthday rebuild --------------------------------------------

TEST_P(OperatorsTest, FirstLoginOfTheYearRebuildsBirthdaysThenOpensMain)
{
    exec("update xtcs set current_data = ?", {QString("2024-12-30 00:00:00")});
    struct Member {
        const char* id;
        QVariant birthday;
        const char* kind;
        QVariant stored;
        QDate expected;
    } members[] = {
        {"A1", QString("1980-05-17 00:00:00"), "公历", QString("2024-05-17 00:00:00"), QDate(2025, 5, 17)},
        {"A2", QString("1992-02-29 00:00:00"), "公历", QVariant(), QDate(2025, 2, 28)},
        {"A3", QString("1985-01-01 00:00:00"), "农历", QString("2024-02-10 00:00:00"), QDate(2025, 1, 29)},
        {"A4", QString("1970-08-15 00:00:00"), "农历", QVariant(), QDate(2025, 10, 6)},
        {"A5", QString("1970-08-15 00:00:00"), "农历", QString("2025-09-01 00:00:00"), QDate(2025, 9, 1)},
        {"A6", QVariant(), "公历", QString("2020-01-01 00:00:00"), QDate(2020, 1, 1)},
        {"A7", QString("1900-01-01 00:00:00"), "农历", QString("2020-01-01 00:00:00"), QDate(2020, 1, 1)},
        {"A8", QString("1990-01-31 00:00:00"), "农历", QVariant(), *lunar_to_solar(2025, 1, 30)},
        {"A9", QString("2001-12-31 00:00:00"), "", QVariant(), QDate(2025, 12, 31)},
        {"A10", QString("1975-07-04 15:30:00"), "公历", QVariant(), QDate(2025, 7, 4)},
    };
    const QVariant nullText(QMetaType::fromType<QString>());
    for (const Member& m : members)
        exec("insert into sell_user ( id , name , shengri , srlx , changshengri , bz ) values ( ? , ? , ? , ? , ? , ? )",
             {m.id, QString("会员"), m.birthday.isValid() ? m.birthday : nullText, QString(m.kind),
              m.stored.isValid() ? m.stored : nullText, QString("0")});
    sqlca().commit();

    logIn("1 总店", "0001 管理员", "admin");
    EXPECT_TRUE(rt::msgbox_script::log().empty()) << boxTexts().front();
    EXPECT_EQ(rt::openLog(), QStringList({"w_login", "w_start", "main"}));
    EXPECT_EQ(rt::ProfileString(ini_file, "LOGIN_MESSAGE", "UNIT"), "");
    for (const Member& m : members) {
        const QDateTime d = datetime_of(value("select changshengri from sell_user where id = ?", {m.id}));
        EXPECT_EQ(d.date(), m.expected) << m.id;
        EXPECT_EQ(d.time(), QTime(0, 0)) << m.id;  // the birthday of the year is a date
    }
    EXPECT_EQ(sqlca_second ? sqlca_second->isConnected() : false, false);
    EXPECT_EQ(value("select srnf from xtcs").toInt(), 2025);  // the log-ins of the year read no member
}

TEST_P(OperatorsTest, RebuildNeedsNoWorkTable)
{
    // A database without the work table of older versions' rebuild (a role that may not make it logged in
    // first): the rebuild runs all the same.
    exec("insert into sell_user ( id , name , shengri , srlx , bz ) values ( 'B1' , 'x' , ? , '公历' , '0' )",
         {QString("1980-05-17 00:00:00")});
    exec("DROP TABLE sell_user_temp");
    sqlca().commit();
    ASSERT_EQ(rt::open("w_start"), 1);
    EXPECT_EQ(boxes(), QStringList{}) << qPrintable(boxes().join('\n'));
    EXPECT_TRUE(rt::openLog().contains("main"));
    EXPECT_EQ(datetime_of(value("select changshengri from sell_user where id = 'B1'")).date(), QDate(2025, 5, 17));
}

TEST_P(OperatorsTest, AnUnfinishedRebuildIsToldOnceAndRunsAgainAtTheNextLogIn)
{
    // The first log-in of the year, whose rebuild cannot read the members: said once, in what it means to
    // the clerk, and the main window opens. It writes the new day, as it does at every log-in; the next
    // log-in rebuilds all the same, and the one after that goes straight to the main window.
    exec("update xtcs set current_data = ?", {QString("2024-12-30 00:00:00")});
    exec("insert into sell_user ( id , name , shengri , srlx , changshengri , bz ) values ( 'B1' , 'x' , ? , "
         "'农历' , ? , '0' )",
         {QString("1985-01-01 00:00:00"), QString("2024-02-10 00:00:00")});
    sqlca().commit();
    rt::fault::arm(1, rt::fault::Action::Fail);
    sqlca().selectValue("select 1");
    const QString injected = sqlca().sqlErrText;
    rt::fault::reset();
    const QString stamp = "update xtcs set current_data = '2025-03-10 00:00:00'";

    rt::setOpenHook([](rt::Window* w) {
        if (w->className() == "w_start")
            rt::fault::arm(1, rt::fault::Action::Fail);
    });
    logIn("1 总店", "0001 管理员", "admin");
    rt::setOpenHook({});
    rt::fault::reset();
    EXPECT_EQ(boxes(), QStringList{"数据库错误|今年的会员生日日期未能全部生成，部分会员的生日提醒日期可能不对。"
                                   "下次登录时会再次生成。\r\n\r\n原因：" + injected})
        << qPrintable(boxes().join('\n'));
    EXPECT_EQ(rt::openLog(), QStringList({"w_login", "w_start", "main"}));
    EXPECT_EQ(datetime_of(value("select changshengri from sell_user where id = 'B1'")).date(), QDate(2024, 2, 10));
    exec(stamp);
    sqlca().commit();

    for (const QStringList& opened : {QStringList{"w_login", "w_start", "main"}, QStringList{"w_login", "main"}}) {
        for (rt::Window* o : rt::openWindows())
            o->closeWindow();
        rt::openLog().clear();
        rt::msgbox_script::clear();
        logIn("1 总店", "0001 管理员", "admin");
        EXPECT_EQ(boxes(), QStringList{}) << qPrintable(boxes().join('\n'));
        EXPECT_EQ(rt::openLog(), opened);
        EXPECT_EQ(datetime_of(value("select changshengri from sell_user where id = 'B1'")).date(),
                  QDate(2025, 1, 29));
    }
}

TEST_P(OperatorsTest, AFinishedRebuildKeepsItsYearAndTheLogInsThenReadNoMember)
{
    // The members are asked only while no finished rebuild of this year is kept: then a member without its
    // date of the year (another program wrote it) is not looked for. Where none is kept and no member lacks
    // its date, the year is kept then; a failure to keep it is not told. A database the upgrade could not
    // give the column is asked each time.
    const QDateTime thisYear(QDate(2025, 3, 1), QTime(0, 0)), lastYear(QDate(2024, 12, 30), QTime(0, 0));
    addBirthdayMember("D1");
    const struct {
        const char* what;
        int kept;
        QDateTime lastUsed;
        bool stale;    // D1's date is of last year
        int failAt;    // the statement of the check that fails (0: none)
        bool noColumn;
        bool due;
        int keptAfter;
    } cases[] = {
        {"kept, a member without its date", 2025, thisYear, true, 0, false, false, 2025},
        {"kept, the first log-in of the year here", 2025, lastYear, true, 0, false, false, 2025},
        {"none kept, every date right", 0, thisYear, false, 0, false, false, 2025},
        {"none kept, a member without its date", 0, thisYear, true, 0, false, true, 0},
        {"last year's, the first log-in of the year", 2024, lastYear, false, 0, false, true, 2024},
        {"a year ahead (a clock set back), every date right", 2026, thisYear, false, 0, false, false, 2025},
        {"none kept, every date right, the keeping fails", 0, thisYear, false, 5, false, false, 0},
        {"no column, a member without its date", 0, thisYear, true, 0, true, true, -1},
        {"no column, every date right", 0, thisYear, false, 0, true, false, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        exec("update sell_user set changshengri = ?", {QString(c.stale ? "2024-05-17 00:00:00" : "2025-05-17 00:00:00")});
        if (!c.noColumn)
            exec("update xtcs set srnf = ?", {c.kept});
        else if (db().dialect().columnExists(db(), "xtcs", "srnf") == 1)
            exec("ALTER TABLE xtcs DROP COLUMN srnf");
        commit();
        rt::msgbox_script::clear();
        rt::fault::arm(c.failAt, rt::fault::Action::Fail);
        EXPECT_EQ(w_start::rebuildDue(db(), c.lastUsed), c.due);
        rt::fault::reset();
        EXPECT_EQ(boxes(), QStringList{}) << qPrintable(boxes().join('\n'));
        if (c.keptAfter >= 0) {
            EXPECT_EQ(value("select srnf from xtcs").toInt(), c.keptAfter);
        }
    }
}

TEST_P(OperatorsTest, ARebuildFailingAtAnyStatementIsToldOrLeavesTheDatesRight)
{
    // The rebuild of one member's date with each of its statements failing in turn, the COMMIT of the
    // portion among them: either the failure is told and the rebuild stays due, or the date is right. The
    // year is kept only with the date right.
    addBirthdayMember("E1");
    makeDue("E1");
    const int statements = rebuild();
    ASSERT_GE(statements, 3);
    for (int k = 1; k <= statements; ++k) {
        SCOPED_TRACE(k);
        makeDue("E1");
        rebuild(k);
        const bool right = datetime_of(value("select changshengri from sell_user where id = 'E1'")).date() ==
                           QDate(2025, 5, 17);
        EXPECT_LE(boxes().size(), 1) << qPrintable(boxes().join('\n'));
        EXPECT_TRUE(right || !boxes().isEmpty()) << "a date left undone untold";
        if (value("select srnf from xtcs").toInt() == 2025) {
            EXPECT_TRUE(right) << "the year kept with a date left undone";
        }
        EXPECT_EQ(w_start::rebuildDue(db(), QDateTime(kToday, QTime(0, 0))), !right);
    }
}

TEST_P(OperatorsTest, ARebuildWritesOnlyTheDatesThatAreWrong)
{
    // The rebuild over one member without its date of the year, and then with members whose dates are right
    // beside it (a solar one, a lunar one whose date of the year was computed before): as many statements.
    addBirthdayMember("F1");
    makeDue("F1");
    const int alone = rebuild();
    exec("insert into sell_user ( id , name , shengri , srlx , changshengri , bz ) values ( 'F2' , 'x' , ? , "
         "'公历' , ? , '0' )",
         {QString("1992-02-29 00:00:00"), QString("2025-02-28 00:00:00")});
    exec("insert into sell_user ( id , name , shengri , srlx , changshengri , bz ) values ( 'F3' , 'x' , ? , "
         "'农历' , ? , '0' )",
         {QString("1970-08-15 00:00:00"), QString("2025-09-01 00:00:00")});
    makeDue("F1");
    EXPECT_EQ(rebuild(), alone);
    EXPECT_EQ(boxes(), QStringList{}) << qPrintable(boxes().join('\n'));
    for (const auto& [id, date] : {std::pair{"F1", QDate(2025, 5, 17)}, std::pair{"F2", QDate(2025, 2, 28)},
                                   std::pair{"F3", QDate(2025, 9, 1)}})
        EXPECT_EQ(datetime_of(value("select changshengri from sell_user where id = ?", {QString(id)})).date(), date)
            << id;
}

TEST_P(OperatorsTest, RebuildForARoleThatMayNotChangeTheMembersIsToldInTheClerksWords)
{
    // A counters' role logs in first in the new year. Without the work table of older versions, which
    // nothing asks for, the rebuild runs and nothing is told. Without leave to change the members it is told once what to grant, and
    // the administrator's log-in rebuilds.
    if (isSqlite())
        GTEST_SKIP() << "roles are the server's";
    addOper("0005", 1, "张三", hash_password("right"), "8", QString("0"), QVariant());
    const struct {
        const char* what;
        const char* statement;  // of the administrator's before the clerk's log-in
        bool rebuilt;
    } cases[] = {
        {"without the work table", "DROP TABLE sell_user_temp", true},
        {"without leave to change the members", nullptr, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        exec("delete from sell_user");
        exec("insert into sell_user ( id , name , shengri , srlx , changshengri , bz ) values ( ? , 'x' , ? , "
             "'公历' , ? , '0' )",
             {QString("C1"), QString("1980-05-17 00:00:00"), QString("2024-05-17 00:00:00")});
        exec("insert into sell_user ( id , name , shengri , srlx , changshengri , bz ) values ( ? , 'x' , ? , "
             "'公历' , ? , '0' )",
             {QString("C2"), QString("1992-02-29 00:00:00"), QString("2024-02-29 00:00:00")});
        exec("update xtcs set current_data = ? , srnf = 2024", {QString("2024-12-30 00:00:00")});
        sqlca().commit();
        testsupport::ServerRole clerk(where, "clerk");
        if (c.statement)
            clerk.admin(c.statement);
        clerk.admin("GRANT ALL ON ALL TABLES IN SCHEMA public TO " + clerk.name);
        clerk.admin("GRANT ALL ON ALL SEQUENCES IN SCHEMA public TO " + clerk.name);
        if (!c.rebuilt)
            clerk.admin("REVOKE UPDATE ON sell_user FROM " + clerk.name);
        // A log-in stopped for an upgrade the role may not make opens the database settings, which wait
        // for the clerk: closed here, so that the case fails in place of waiting.
        rt::setOpenHook([](rt::Window* w) {
            if (w->className() == "w_setdbs") {
                ADD_FAILURE() << "the log-in was stopped for the upgrade";
                w->closeWindow();
            }
        });
        logInAs(clerk);
        rt::setOpenHook({});
        ASSERT_FALSE(HasFatalFailure());
        const QString role = "\"" + clerk.name + "\"";
        EXPECT_EQ(boxes(),
                  c.rebuilt ? QStringList{}
                            : QStringList{"数据库错误|2 位会员今年的生日日期未能生成（卡号 C1 等），这些会员的生日提醒"
                                          "日期可能不对。下次登录时会再次生成。\r\n\r\n原因：登录角色“" + clerk.name +
                                          "”无权修改会员资料（数据表 sell_user）。请数据库管理员在该数据库中把本系统"
                                          "各数据表和序列的权限授予这个角色，例如：\r\nGRANT SELECT, INSERT, UPDATE, "
                                          "DELETE ON ALL TABLES IN SCHEMA public TO " + role + ";\r\nGRANT USAGE, SELECT ON "
                                          "ALL SEQUENCES IN SCHEMA public TO " + role + ";\r\n或用有权限的角色登录。"})
            << qPrintable(boxes().join('\n'));
        EXPECT_EQ(rt::openLog(), QStringList({"w_login", "w_start", "main"}));
        const QDate c1 = c.rebuilt ? QDate(2025, 5, 17) : QDate(2024, 5, 17);
        const QDate c2 = c.rebuilt ? QDate(2025, 2, 28) : QDate(2024, 2, 29);
        EXPECT_EQ(datetime_of(value("select changshengri from sell_user where id = 'C1'")).date(), c1);
        EXPECT_EQ(datetime_of(value("select changshengri from sell_user where id = 'C2'")).date(), c2);
        // The main window has written the new day. The administrator's log-in rebuilds what is left.
        ASSERT_NO_FATAL_FAILURE(backToTheTestsRole());
        exec("update xtcs set current_data = '2025-03-10 00:00:00'");
        sqlca().commit();
        rt::openLog().clear();
        rt::msgbox_script::clear();
        logIn("1 总店", "0001 管理员", "admin");
        EXPECT_EQ(boxes(), QStringList{}) << qPrintable(boxes().join('\n'));
        EXPECT_EQ(rt::openLog(), c.rebuilt ? QStringList({"w_login", "main"})
                                           : QStringList({"w_login", "w_start", "main"}));
        EXPECT_EQ(datetime_of(value("select changshengri from sell_user where id = 'C1'")).date(), QDate(2025, 5, 17));
        EXPECT_EQ(datetime_of(value("select changshengri from sell_user where id = 'C2'")).date(), QDate(2025, 2, 28));
        for (rt::Window* o : rt::openWindows())
            o->closeWindow();
    }
}

TEST_P(OperatorsTest, ARoleGrantedWhatTheBoxesAdviseLogsInAndPosts)
{
    // The administrator runs what the refusal boxes advise, and no more: the counters' role then logs in
    // (the year's birthday rebuild among it) and books a top-up, yet may not empty a table, put a trigger
    // on it or refer to it.
    if (isSqlite())
        GTEST_SKIP() << "roles are the server's";
    addOper("0005", 1, "张三", hash_password("right"), "8", QString("0"), QVariant());
    exec("insert into sell_user ( id , name , shengri , srlx , changshengri , bz ) values ( 'C1' , 'x' , "
         "'1980-05-17 00:00:00' , '公历' , '2024-05-17 00:00:00' , '0' )");
    exec("update xtcs set current_data = '2024-12-30 00:00:00'");
    sqlca().commit();
    testsupport::ServerRole clerk(where, "clerk");
    for (const QString& line : grant_advice(clerk.name).split("\r\n"))
        if (line.startsWith("GRANT "))
            clerk.admin(line);
    EXPECT_EQ(text("SELECT string_agg(DISTINCT c.relkind::text || ':' || a.privilege_type, ' ' ORDER BY "
                   "c.relkind::text || ':' || a.privilege_type) FROM pg_class c, aclexplode(c.relacl) a, pg_roles r "
                   "WHERE a.grantee = r.oid AND r.rolname = ?",
                   {clerk.name}),
              "S:SELECT S:USAGE r:DELETE r:INSERT r:SELECT r:UPDATE");
    sqlca().commit();
    ASSERT_NO_FATAL_FAILURE(logInAs(clerk));
    EXPECT_EQ(boxes(), QStringList{}) << qPrintable(boxes().join('\n'));
    EXPECT_EQ(rt::openLog(), QStringList({"w_login", "w_start", "main"}));
    EXPECT_EQ(datetime_of(value("select changshengri from sell_user where id = 'C1'")).date(), QDate(2025, 5, 17));
    sqlca().commit();
    const StoredValueOutcome o = topUpC1();
    EXPECT_EQ(o.result, StoredValueResult::Posted) << qPrintable(o.errorText);
    EXPECT_GT(o.lsh, 0);
    EXPECT_EQ(rt::Decimal::fromVariant(value("select StoredValue from sell_user where id = 'C1'")), rt::Decimal(100));
    ASSERT_NO_FATAL_FAILURE(backToTheTestsRole());
}

TEST_P(OperatorsTest, TablesTheUpgradeMakesGiveEachRoleWhatItsJobsNeedThere)
{
    // The shop's role owns the tables; the accounts at the units and the postings' marks are missing. Whether
    // the shop's role or the superuser upgrades, each role gets on them what the jobs it does need there and
    // no more: a counters' role granted the advice, one kept from selling cards, a members' desk role that
    // reads everything and may change the card table, and a group granted the advice (its member holds the
    // rights through it, none of its own). Each logs in with no box; the role kept from selling cards tops
    // up a card at a unit where it has no account and reports it lost, and still sells none; the desk
    // freezes a card and tops up none.
    if (isSqlite())
        GTEST_SKIP() << "roles are the server's";
    addOper("0005", 1, "张三", hash_password("right"), "8", QString("0"), QVariant());
    exec("insert into sell_user ( id , name , bz ) values ( 'C1' , 'x' , '0' )");
    commit();
    // What a role holds on the two tables, and on how many of them it is granted anything itself.
    auto holds = [&](const QString& role) {
        QStringList held;
        for (const char* table : {"user_unit_trade", "posting_marks"})
            held << table + QString(": ") +
                        text("SELECT string_agg(p, ' ' ORDER BY p) FROM unnest(ARRAY['SELECT', 'INSERT', 'UPDATE', "
                             "'DELETE']) p WHERE has_table_privilege(?, ?, p)",
                             {role, QString(table)});
        held << text("SELECT count(DISTINCT c.relname) FROM pg_class c, aclexplode(c.relacl) x WHERE c.relname IN "
                     "('user_unit_trade', 'posting_marks') AND x.grantee = to_regrole(quote_ident(?))",
                     {role});
        commit();
        return held.join(", ").toStdString();
    };
    const std::string posts = "user_unit_trade: DELETE INSERT SELECT UPDATE, posting_marks: INSERT SELECT";
    for (const bool bySuperuser : {false, true}) {
        SCOPED_TRACE(bySuperuser ? "the superuser upgrades" : "the shop's role upgrades");
        testsupport::ServerRole owner(where, "shop"), clerk(where, "clerk"), seller(where, "noSale"),
            desk(where, "desk"), team(where, "team"), member(where, "member");
        owner.ownsTables();
        for (const QString& line : grant_advice(clerk.name).split("\r\n")) {
            if (!line.startsWith("GRANT "))
                continue;
            clerk.admin(line);
            seller.admin(QString(line).replace(clerk.quoted, seller.quoted));
            team.admin(QString(line).replace(clerk.quoted, team.quoted));
        }
        seller.admin("REVOKE INSERT, DELETE ON sell_user FROM " + seller.quoted);
        desk.admin("GRANT SELECT ON ALL TABLES IN SCHEMA public TO " + desk.quoted);
        desk.admin("GRANT UPDATE ON sell_user TO " + desk.quoted);
        member.admin("GRANT " + team.quoted + " TO " + member.quoted);
        owner.admin("DROP TABLE posting_marks");
        owner.admin("DROP TABLE user_unit_trade");
        rt::msgbox_script::clear();
        if (bySuperuser) {
            ASSERT_EQ(upgrade_schema(db()), 0);
        } else {
            rt::Transaction shop;
            owner.settings(shop);
            ASSERT_EQ(shop.connect(), 0) << qPrintable(shop.sqlErrText);
            ASSERT_EQ(upgrade_schema(shop), 0);
            shop.disconnect();
        }
        EXPECT_EQ(boxes(), QStringList{});
        EXPECT_EQ(text("SELECT string_agg(relname::text || ' ' || pg_get_userbyid(relowner), ', ' ORDER BY relname) "
                       "FROM pg_class WHERE relname IN ('posting_marks', 'user_unit_trade')"),
                  "posting_marks " + owner.name + ", user_unit_trade " + owner.name);
        EXPECT_EQ(holds(clerk.name), posts + ", 2");
        EXPECT_EQ(holds(seller.name), posts + ", 2");
        EXPECT_EQ(holds(desk.name), "user_unit_trade: SELECT, posting_marks: INSERT SELECT, 2");
        EXPECT_EQ(holds(team.name), posts + ", 2");
        EXPECT_EQ(holds(member.name), posts + ", 0");

        for (const testsupport::ServerRole* role : {&seller, &desk, &member}) {
            SCOPED_TRACE(role->name.toStdString());
            ASSERT_NO_FATAL_FAILURE(logInAs(*role));
            EXPECT_EQ(boxes(), QStringList{}) << qPrintable(boxes().join('\n'));
            EXPECT_TRUE(rt::openLog().contains("main"));
            const bool posts = role != &desk;
            const StoredValueOutcome o = topUpC1();
            EXPECT_EQ(o.result == StoredValueResult::Posted, posts) << qPrintable(o.errorText);
            const CardStatusOutcome lost = change_card_status(sqlca(), "C1", posts ? "2" : "1");
            EXPECT_EQ(lost.result, CardStatusResult::Changed) << qPrintable(lost.errorText);
            if (role == &seller) {
                CardSale sale;
                sale.cardno = "000777";
                sale.name = "y";
                sale.cardLength = 6;
                sale.unit = 1;
                sale.when = rt::now();
                EXPECT_EQ(sell_card(sqlca(), sale).result, CardSaleResult::Failed);
            }
            ASSERT_NO_FATAL_FAILURE(backToTheTestsRole());
            exec("update sell_user set bz = '0' where id = 'C1'");
            commit();
        }
    }
}

TEST_P(OperatorsTest, ALogInTellsOnlyTheRightsItsPostingsLackAndToWhomTheyAreGranted)
{
    // One box at the log-in names the rights a posting of the role would fail for want of, on the tables the
    // program makes, with the statements that grant them, to the group the role holds the postings' other
    // rights through; the log-in goes on. Rights no posting uses are not asked for (the archive's writes, the
    // journal's DELETE), nor rights that would let a desk role post. Once the statements are run, the log-in
    // tells nothing.
    if (isSqlite())
        GTEST_SKIP() << "roles are the server's";
    addOper("0005", 1, "张三", hash_password("right"), "8", QString("0"), QVariant());
    commit();
    const QString advice = "GRANT SELECT, INSERT, UPDATE, DELETE ON ALL TABLES IN SCHEMA public TO %1;"
                           "GRANT USAGE, SELECT ON ALL SEQUENCES IN SCHEMA public TO %1";
    const struct {
        const char* what;
        QString setUp;  // statements; %1 the role logged in, %2 a group of it
        QStringList tables, jobs, grants;
    } cases[] = {
        {"no posting writes the archive or deletes from the journal",
         advice + ";REVOKE INSERT, UPDATE, DELETE ON his_lsz FROM %1;REVOKE DELETE ON lsz FROM %1",
         {}, {}, {}},
        {"a desk role that reads all and may change the card table",
         "GRANT SELECT ON ALL TABLES IN SCHEMA public TO %1;GRANT UPDATE ON sell_user TO %1",
         {"posting_marks"}, {"冻结、挂失及解除"}, {"GRANT INSERT ON \"posting_marks\" TO %1;"}},
        {"tables made without the counters' rights",
         advice + ";REVOKE ALL ON posting_marks FROM %1;REVOKE INSERT, UPDATE ON user_unit_trade FROM %1",
         {"user_unit_trade", "posting_marks"},
         {"添加积分", "使用积分", "现金储值", "冻结、挂失及解除", "挂失换卡", "积分清理", "核对结果不明的记账"},
         {"GRANT INSERT, UPDATE ON \"user_unit_trade\" TO %1;", "GRANT INSERT, SELECT ON \"posting_marks\" TO %1;"}},
        {"rights held through a group",
         QString(advice).replace("%1", "%2") + ";GRANT %2 TO %1;REVOKE INSERT ON user_unit_trade FROM %2",
         {"user_unit_trade"}, {"添加积分", "现金储值"}, {"GRANT INSERT ON \"user_unit_trade\" TO %2;"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::ServerRole clerk(where, "o\"clerk"), group(where, "Team");
        auto named = [&](QString sql) { return sql.replace("%1", clerk.quoted).replace("%2", group.quoted); };
        for (const QString& sql : c.setUp.split(';'))
            clerk.admin(named(sql));
        ASSERT_NO_FATAL_FAILURE(logInAs(clerk));
        QStringList grants;
        for (const QString& grant : c.grants)
            grants << named(grant);
        EXPECT_EQ(boxes(), c.tables.isEmpty()
                               ? QStringList{}
                               : QStringList{"提示|登录角色“" + clerk.name + "”缺少数据库“" + db().database + "”中数据表 " +
                                             c.tables.join("、") + " 的部分权限，用它做" + c.jobs.join("、") +
                                             "会出错。本次登录照常进行。\r\n\r\n请数据库管理员在该数据库中执行：\r\n" +
                                             grants.join("\r\n")})
            << qPrintable(boxes().join('\n'));
        EXPECT_TRUE(rt::openLog().contains("main"));
        for (rt::Window* w : rt::openWindows())
            w->closeWindow();
        for (const QString& grant : grants)
            clerk.admin(grant.chopped(1));
        ASSERT_NO_FATAL_FAILURE(logInAs(clerk));
        EXPECT_EQ(boxes(), QStringList{}) << qPrintable(boxes().join('\n'));
        ASSERT_NO_FATAL_FAILURE(backToTheTestsRole());
    }
}

TEST(BirthdayInYear, DaysTheYearLacks)
{
    EXPECT_EQ(w_start::birthdayInYear(QDate(1992, 2, 29), "公历", 2024), QDate(2024, 2, 29));
    EXPECT_EQ(w_start::birthdayInYear(QDate(1992, 2, 29), "公历", 2025), QDate(2025, 2, 28));
    EXPECT_EQ(w_start::birthdayInYear(QDate(1985, 1, 1), "农历 ", 2025), QDate(2025, 1, 29));
    EXPECT_EQ(w_start::birthdayInYear(QDate(1985, 12, 31), "农历", 2025), lunar_to_solar(2025, 12, 30));
    EXPECT_EQ(w_start::birthdayInYear(QDate(1985, 5, 5), "农历", 2051), std::nullopt);
}

// ---- operator editor --------------------------------------------------------------------------------

// Opens the editor in `mode` and runs `act` on it; a window still open afterwards is closed.
template <typename F>
void withEditor(const QString& mode, F act)
{
    rt::setOpenHook([&](rt::Window* w) {
        if (auto* e = qobject_cast<w_prems*>(w)) {
            act(e);
            if (!e->isClosed())
                e->closeWindow();
        }
    });
    rt::openWithParm("w_prems", mode);
    rt::setOpenHook({});
}

void typeAndLeave(QLineEdit* e, const QString& s)
{
    e->clear();
    QTest::keyClicks(e, s);
    QTest::keyClick(e, Qt::Key_Return);
}

void chooseLevel(w_prems* e, const QString& item)
{
    e->ddlb_1->setCurrentIndex(e->ddlb_1->findText(item));
    e->ddlb_1_selectionchanged();
}

TEST_P(OperatorsTest, EditorAddsAndModifiesWithLevelPresets)
{
    bool closedAfterOk = false;
    withEditor("oper_add", [&](w_prems* e) {
        EXPECT_EQ(e->windowTitle(), "增加操作员");
        QStringList units;
        for (int i = 0; i < e->ddlb_2->count(); ++i)
            units << e->ddlb_2->itemText(i);
        EXPECT_EQ(units, QStringList({"1 总店", "2 分店"}));  // only units in use, never 999

        typeAndLeave(e->sle_1, "012");
        typeAndLeave(e->sle_1, "0021");
        e->sle_2->setText("赵六");
        e->cbx[12]->setChecked(true);
        chooseLevel(e, "查询员");
        EXPECT_FALSE(e->cbx[0]->isEnabled());
        EXPECT_TRUE(e->cbx[12]->isChecked() && e->cbx[12]->isEnabled());
        chooseLevel(e, "主管");
        EXPECT_EQ(e->permissionString(), "1111000101001");
        EXPECT_TRUE(e->cbx[0]->isEnabled());
        e->ddlb_2->setCurrentIndex(1);
        e->sle_3->setText(" secret ");
        e->sle_4->setText(" secret ");
        e->cb_1->click();
        closedAfterOk = e->isClosed();
    });
    EXPECT_EQ(boxTexts(), (std::vector<std::string>{"操作员号码必须为4位!", "已成功添加操作员赵六"}));
    EXPECT_TRUE(closedAfterOk);
    EXPECT_EQ(text("select lev from oper where id = '0021'"), "0");
    EXPECT_EQ(text("select flag from oper where id = '0021'"), "0");
    EXPECT_EQ(text("select prems from oper where id = '0021'"), "1111000101001");
    EXPECT_EQ(value("select unit from oper where id = '0021'").toInt(), 2);
    EXPECT_EQ(datetime_of(value("select kkdate from oper where id = '0021'")).date(), kToday);
    const QString firstHash = text("select passwd from oper where id = '0021'");
    EXPECT_EQ(verify_password(" secret ", firstHash), PasswordCheck::Match);  // kept as typed

    // Adding refuses a taken code, an empty password and two different entries.
    rt::msgbox_script::clear();
    withEditor("oper_add", [&](w_prems* e) {
        typeAndLeave(e->sle_1, "0021");
        e->sle_2->setText("重复");
        chooseLevel(e, "操作员");
        EXPECT_EQ(e->permissionString(), "1010000000000");
        e->cb_1->click();
        e->sle_3->setText("a");
        e->sle_4->setText("b");
        e->cb_1->click();
        e->sle_4->setText("a");
        e->cb_1->click();
        EXPECT_FALSE(e->isClosed());
    });
    EXPECT_EQ(boxTexts(), (std::vector<std::string>{"操作员已存在，重新增加", "请设置操作员密码！",
                                                    "两次密码不一致，请重新填写！", "操作员0021已存在，重新增加!"}));

    // Modifying loads the operator without its password; empty password fields keep the stored one.
    rt::msgbox_script::clear();
    withEditor("oper_upd", [&](w_prems* e) {
        EXPECT_EQ(e->windowTitle(), "修改操作员信息");
        typeAndLeave(e->sle_1, "0099");
        typeAndLeave(e->sle_1, "0021");
        EXPECT_FALSE(e->sle_1->isEnabled());
        EXPECT_EQ(e->sle_2->text().trimmed(), "赵六");
        EXPECT_EQ(e->ddlb_1->currentText(), "主管");
        EXPECT_EQ(e->ddlb_2->currentText(), "2 分店");
        EXPECT_TRUE(e->sle_3->text().isEmpty() && e->sle_4->text().isEmpty());
        EXPECT_EQ(e->permissionString(), "1111000101001");
        e->sle_2->setText("赵六六");
        e->cbx[12]->setChecked(false);
        e->cb_1->click();
    });
    EXPECT_EQ(boxTexts(), (std::vector<std::string>{"操作员不存在，重新输入", "已成功修改操作员信息【赵六六】"}));
    EXPECT_EQ(text("select name from oper where id = '0021'"), "赵六六");
    EXPECT_EQ(text("select prems from oper where id = '0021'"), "1111000101000");
    EXPECT_EQ(text("select passwd from oper where id = '0021'"), firstHash);

    // A new password typed twice replaces the hash.
    withEditor("oper_upd", [&](w_prems* e) {
        typeAndLeave(e->sle_1, "0021");
        e->sle_3->setText("newpw");
        e->sle_4->setText("newpw");
        e->cb_1->click();
    });
    EXPECT_EQ(verify_password("newpw", text("select passwd from oper where id = '0021'")), PasswordCheck::Match);
}

TEST_P(OperatorsTest, TwoEditorsOfOneOperator)
{
    addOper("0041", 1, "钱七", hash_password("pw"), "0", QString("0"), QString("1010000000000"));
    bool firstClosed = true;
    withEditor("oper_upd", [&](w_prems* first) {
        typeAndLeave(first->sle_1, "0041");
        // Meanwhile an administrator at another counter changes the operator and saves.
        exec("update oper set name = ?, lev = ?, prems = ? where id = '0041'",
             {QString("钱七七"), QString("0"), QString("1111000101000")});
        first->cbx[12]->setChecked(true);
        QTest::mouseClick(first->cb_1, Qt::LeftButton);
        firstClosed = first->isClosed();
        // The refusal shows what is stored now.
        EXPECT_EQ(first->sle_2->text(), "钱七七");
        EXPECT_EQ(first->ddlb_1->currentText(), "主管");
        EXPECT_EQ(first->permissionString(), "1111000101000");
    });
    EXPECT_FALSE(firstClosed);
    ASSERT_EQ(rt::msgbox_script::log().size(), 1u);
    EXPECT_NE(boxTexts()[0].find("已被其他操作员修改"), std::string::npos) << boxTexts()[0];
    EXPECT_EQ(text("select name from oper where id = '0041'"), "钱七七");
    EXPECT_EQ(text("select prems from oper where id = '0041'"), "1111000101000");

    // Saved again on the values now shown, the change goes through.
    rt::msgbox_script::clear();
    withEditor("oper_upd", [&](w_prems* e) {
        typeAndLeave(e->sle_1, "0041");
        e->cbx[12]->setChecked(true);
        QTest::mouseClick(e->cb_1, Qt::LeftButton);
    });
    EXPECT_EQ(boxTexts(), std::vector<std::string>{"已成功修改操作员信息【钱七七】"});
    EXPECT_EQ(text("select prems from oper where id = '0041'"), "1111000101001");
}

TEST_P(OperatorsTest, AChangeHeldByAnotherCounterShowsTheEnginesTextUnderDetails)
{
    // Another counter holds the operators past this counter's wait (SQLite: the write lock; the server: a
    // lock past the statement limit, scaled down here): the clerk's words, the engine's own text under the
    // details, and nothing changed.
    addOper("0041", 1, "钱七", hash_password("pw"), "0", QString("0"), QString("1010000000000"));
    rt::Transaction other;
    connectOther(other, false);
    const int limit = sqlca().statementTimeout;
    sqlca().statementTimeout = 1;
    withEditor("oper_upd", [&](w_prems* e) {
        typeAndLeave(e->sle_1, "0041");
        ASSERT_EQ(other.execute(isSqlite() ? "UPDATE oper SET name = name" : "LOCK TABLE oper IN SHARE MODE"), 0)
            << qPrintable(other.sqlErrText);
        e->cbx[12]->setChecked(true);
        rt::msgbox_script::clear();
        QTest::mouseClick(e->cb_1, Qt::LeftButton);
        other.rollback();
        EXPECT_FALSE(e->isClosed());
    });
    sqlca().statementTimeout = limit;
    ASSERT_EQ(rt::msgbox_script::log().size(), 1u);
    EXPECT_EQ(boxTexts()[0].rfind("修改操作员信息不成功！", 0), 0u) << boxTexts()[0];
    const std::string& details = rt::msgbox_script::log()[0].details;
    EXPECT_NE(details.find(isSqlite() ? "database is locked" : "(57014)"), std::string::npos) << details;
    EXPECT_EQ(text("select prems from oper where id = '0041'"), "1010000000000");
}

TEST_P(OperatorsTest, OperatorCodesAreFourCharactersWithoutBlanks)
{
    struct Case {
        const char* code;
        const char* refusal;  // nullptr: accepted
    } cases[] = {
        {"0051", nullptr},
        {"收银一号", nullptr},                      // four characters, twelve bytes
        {"\xF0\xA0\x80\x80" "001", nullptr},    // a character outside the basic plane counts once
        {"01 2", "操作员号码不能含有空格!"},
        {" 012", "操作员号码不能含有空格!"},
        {"012", "操作员号码必须为4位!"},
        {"01234", "操作员号码必须为4位!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        rt::msgbox_script::clear();
        const QString code = QString::fromUtf8(c.code);
        withEditor("oper_add", [&](w_prems* e) {
            e->sle_1->setText(code);
            e->sle_2->setText("新人");
            chooseLevel(e, "操作员");
            e->ddlb_2->setCurrentIndex(0);
            e->sle_3->setText("pw");
            e->sle_4->setText("pw");
            QTest::mouseClick(e->cb_1, Qt::LeftButton);
        });
        const int stored = value("select count(*) from oper where id = ?", {code}).toInt();
        if (c.refusal) {
            EXPECT_EQ(boxTexts(), std::vector<std::string>{c.refusal});
            EXPECT_EQ(stored, 0);
        } else {
            EXPECT_EQ(stored, 1);
        }
    }
}

TEST_P(OperatorsTest, EditorLookupSetsBoxesByStoredLevel)
{
    addOper("0031", 1, "九级", QString("x"), "9", QString("0"), QString("0000000000000"));
    addOper("0032", 1, "一级", QString("x"), "1", QString("0"), QString("1111111111111"));
    addOper("0033", 1, "八级", QString("x"), "8", QString("0"), QString("1a1 "));
    addOper("0034", 1, "零级", QString("x"), "0", QString("0"), QVariant(QMetaType::fromType<QString>()));
    struct Case {
        const char* id;
        const char* boxes;
        bool enabled;
    } cases[] = {{"0031", "1111111111111", true},
                 {"0032", "0000000000000", false},
                 {"0033", "1010000000000", true},
                 {"0034", "0000000000000", true}};
    for (const Case& c : cases) {
        withEditor("oper_upd", [&](w_prems* e) {
            typeAndLeave(e->sle_1, c.id);
            EXPECT_EQ(e->permissionString(), c.boxes) << c.id;
            EXPECT_EQ(e->cbx[12]->isEnabled(), c.enabled) << c.id;
        });
    }
}

TEST_P(OperatorsTest, OnlyAnAdministratorManagesOperators)
{
    addOper("0041", 1, "操作", QString("x"), "8", QString("0"), QString("1111111111111"));
    g_oprid = "0041";
    // The menu refuses at the button, and each window refuses by itself when opened some other way.
    rt::setOpenHook([](rt::Window* w) {
        if (auto* m = qobject_cast<w_magopr*>(w)) {
            m->cb_1->click();
            m->cb_2->click();
            m->closeWindow();
        }
    });
    rt::open("w_magopr");
    rt::setOpenHook({});
    for (const char* name : {"w_prems", "w_retireczy", "w_reuseczy", "w_addczy", "w_viewczy"})
        rt::open(name);
    EXPECT_EQ(rt::openLog(),
              QStringList({"w_magopr", "w_prems", "w_retireczy", "w_reuseczy", "w_addczy", "w_viewczy"}));
    EXPECT_EQ(rt::msgbox_script::log().size(), 7u);
    for (const auto& b : rt::msgbox_script::log())
        EXPECT_EQ(b.text, "只有管理员才能管理操作员！");
    EXPECT_TRUE(rt::openWindows().isEmpty());

    // An administrator reaches the editor through the menu, with the mode word.
    g_oprid = kAdminOperId;
    rt::openLog().clear();
    QString title;
    rt::setOpenHook([&](rt::Window* w) {
        if (auto* m = qobject_cast<w_magopr*>(w)) {
            m->cb_4->click();
            m->closeWindow();
        } else if (auto* e = qobject_cast<w_prems*>(w)) {
            title = e->windowTitle();
            e->closeWindow();
        }
    });
    rt::open("w_magopr");
    EXPECT_EQ(title, "修改操作员信息");
}

TEST_P(OperatorsTest, OperatorListShowsCodesAsTextAndSkipsOperatorsWithoutUnit)
{
    addOper("0051", 2, "主管甲", QString("x"), "0", QString("1"), QVariant());
    addOper("0052", 1, "查询乙", QString("x"), "1", QString("2"), QVariant());
    addOper("0053", 1, "操作丙", QString("x"), "8", QString("0"), QVariant());
    addOper("0054", 77, "无机构", QString("x"), "8", QString("0"), QVariant());
    exec("update oper set kkdate = ? where id = '0051'", {datetime_text(QDateTime(QDate(2024, 3, 5), QTime(14, 7)))});
    ASSERT_EQ(sqlca().commit(), 0);
    rt::Window* w = nullptr;
    ASSERT_EQ(rt::open("w_viewczy", &w), 1);
    auto* v = qobject_cast<w_viewczy*>(w);
    ASSERT_TRUE(v);
    EXPECT_EQ(v->windowTitle(), " :::查看操作员::: ");
    const rt::DataView& dv = v->dw_1->view();
    ASSERT_EQ(dv.rowcount(), 4);  // the operator of unit 77 has no unit row
    QMap<QString, QStringList> shown;
    for (int r = 1; r <= dv.rowcount(); ++r)
        shown[dv.getitemstring(r, "id")] = {dv.getitemstring(r, "unit_name"),
                                           dv.evaluate("LookUpDisplay(lev)", r), dv.evaluate("LookUpDisplay(flag)", r)};
    EXPECT_EQ(shown["0051"], (QStringList{"分店", "主管", "销户"}));
    EXPECT_EQ(shown["0052"], (QStringList{"总店", "查询员", "停用"}));
    EXPECT_EQ(shown["0053"], (QStringList{"总店", "操作员", "正常"}));
    EXPECT_EQ(shown[kAdminOperId], (QStringList{"总店", "管理员", "正常"}));
    int row51 = 0;
    for (int r = 1; r <= dv.rowcount(); ++r)
        if (dv.getitemstring(r, "id") == "0051")
            row51 = r;
    EXPECT_EQ(dv.getitemdisplay(row51, 4), "2024-03-05");
    v->p_1->click();
    EXPECT_EQ(rt::findOpenWindow("w_viewczy"), nullptr);
    EXPECT_TRUE(rt::msgbox_script::log().empty());
}

// The operator menu opens the list over itself; the list takes real clicks, a second click on the menu
// brings it forward, and closing it gives the menu the focus back.
TEST_P(OperatorsTest, TheListOverTheOperatorMenuTakesClicksAndOpensOnce)
{
    using testsupport::userClick;
    bool checked = false;
    rt::setOpenHook([&](rt::Window* w) {
        auto* menu = qobject_cast<w_magopr*>(w);
        if (!menu)
            return;
        QTimer::singleShot(0, menu, [&, menu] {
            EXPECT_TRUE(QTest::qWaitForWindowExposed(menu));
            userClick(menu->cb_3);
            auto* list = qobject_cast<w_viewczy*>(rt::findOpenWindow("w_viewczy"));
            EXPECT_TRUE(list);
            if (list) {
                EXPECT_TRUE(QTest::qWaitForWindowExposed(list));
                EXPECT_EQ(list->owner(), menu);
                // The menu itself waits for the list; its button brings the same list forward.
                menu->cb_3->click();
                EXPECT_EQ(rt::findOpenWindow("w_viewczy"), list);
                EXPECT_EQ(rt::openLog().count("w_viewczy"), 1);
                // The OK picture is shown whole, at the size of the exit picture.
                EXPECT_EQ(list->p_1->size(), list->p_1->pixmap().size());
                EXPECT_EQ(list->p_1->size(), list->p_2->size());
                const QPointer<w_viewczy> alive(list);
                userClick(list->p_1);
                EXPECT_TRUE(!alive || alive->isClosed());
                EXPECT_EQ(rt::findOpenWindow("w_viewczy"), nullptr);
                EXPECT_TRUE(QTest::qWaitForWindowActive(menu));
                checked = true;
            }
            userClick(menu->p_2);
        });
    });
    rt::open("w_magopr");
    rt::setOpenHook({});
    EXPECT_TRUE(checked);
    EXPECT_TRUE(rt::openWindows().isEmpty());
    EXPECT_TRUE(rt::msgbox_script::log().empty());
}

// A dialog's design size is its outer size: the client area is smaller by the frame, fixed, and shows
// no grey band below its pictures and buttons; nothing is cut off.
TEST(OperatorWindows, ClientSizeFromTheDesignSize)
{
    struct Case {
        const char* name;
        std::function<rt::Window*()> make;
        QSize design;
        int band;  // the largest strip in pixels below the lowest control; -1: a picture fills the window
    } cases[] = {
        {"w_login", [] { return new w_login; }, {1495, 892}, -1},
        {"w_magopr", [] { return new w_magopr; }, {1513, 1028}, 20},
        {"w_prems", [] { return new w_prems; }, {2254, 1812}, 20},
        {"w_chgpwd", [] { return new w_chgpwd; }, {1216, 780}, 20},
        {"w_viewczy", [] { return new w_viewczy; }, {2711, 1460}, 20},
        {"w_setdbs", [] { return new w_setdbs; }, {1600, 1000}, 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<rt::Window> w(c.make());
        const QSize client = QSize(rt::ux(c.design.width()), rt::uy(c.design.height())) - rt::windowFrame();
        EXPECT_EQ(w->size(), client);
        EXPECT_EQ(w->minimumSize(), client);
        EXPECT_EQ(w->maximumSize(), client);
        EXPECT_FALSE(w->windowFlags() & Qt::WindowMaximizeButtonHint);
        int lowest = 0;
        for (QWidget* child : w->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            if (child->isWindow())
                continue;
            const QRect g = child->geometry();
            if (g.height() < client.height())
                lowest = std::max(lowest, g.y() + g.height());
            if (g.width() < client.width() && g.height() < client.height()) {
                EXPECT_LE(g.right(), client.width()) << child->metaObject()->className();
                EXPECT_LE(g.bottom(), client.height()) << child->metaObject()->className();
            }
        }
        if (c.band >= 0) {
            EXPECT_LE(client.height() - lowest, c.band);
        }
    }
    // The log-in picture covers the whole client area.
    w_login login;
    EXPECT_TRUE(login.p_bg->geometry().contains(login.rect()));
}

// ---- disabling and re-enabling ----------------------------------------------------------------------

TEST_P(OperatorsTest, DisableAndReenable)
{
    addOper("0051", 1, "孙七", QString("pw"), "8", QString("0"), QString("1"));
    auto run = [&](const char* window, const QString& code, bool clickOk = true) {
        bool stayed = false;
        rt::setOpenHook([&](rt::Window* w) {
            auto* s = qobject_cast<operator_status_window*>(w);
            if (!s)
                return;
            typeAndLeave(s->sle_1, code);
            if (clickOk)
                s->p_2->click();
            stayed = !s->isClosed();
            if (stayed)
                s->closeWindow();
        });
        rt::open(window);
        rt::setOpenHook({});
        return stayed;
    };
    EXPECT_FALSE(run("w_retireczy", "0051"));
    EXPECT_EQ(text("select flag from oper where id = '0051'"), "2");
    EXPECT_EQ(boxTexts(), std::vector<std::string>{"停用操作员 0051成功!"});

    // A disabled operator no longer logs in.
    rt::msgbox_script::clear();
    QPointer<w_login> w = openLogin();
    choose(w, "1 总店", "0051 孙七");
    attempt(w, "pw");
    EXPECT_EQ(boxTexts(), std::vector<std::string>{"用户状态错!"});
    w->closeWindow();

    rt::msgbox_script::clear();
    EXPECT_TRUE(run("w_reuseczy", "005"));
    EXPECT_TRUE(run("w_reuseczy", "0099"));
    EXPECT_EQ(boxTexts(), (std::vector<std::string>{"操作员号码必须为4位!", "操作员不存在!",
                                                    "操作员不存在!", "操作员不存在!"}));
    EXPECT_FALSE(run("w_reuseczy", "0051"));
    EXPECT_EQ(text("select flag from oper where id = '0051'"), "0");
    EXPECT_EQ(boxTexts().back(), "启用操作员 0051成功!");
}

TEST_P(OperatorsTest, AFailedLookUpOfTheOperatorTellsTheFailureNeverThatItIsMissing)
{
    // Leaving the code field looks the operator up. A look-up that works and finds no row says the operator
    // does not exist; when the look-up itself fails (the statement before its commit) the clerk reads the
    // database's box alone, for any code typed.
    addOper("0051", 1, "孙七", QString("pw"), "8", QString("0"), QString("1"));
    struct Case {
        const char* window;
        const char* mode;  // of the editor, or nullptr
        const char* notFound;
    } cases[] = {
        {"w_retireczy", nullptr, "操作员不存在!"},
        {"w_reuseczy", nullptr, "操作员不存在!"},
        {"w_prems", "oper_upd", "操作员不存在，重新输入"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.window);
        bool opened = false;
        rt::setOpenHook([&](rt::Window* w) {
            QLineEdit* code = nullptr;
            if (auto* s = qobject_cast<operator_status_window*>(w))
                code = s->sle_1;
            else if (auto* e = qobject_cast<w_prems*>(w))
                code = e->sle_1;
            if (!code)
                return;
            opened = true;
            rt::msgbox_script::clear();
            rt::fault::reset();
            typeAndLeave(code, "0099");
            const int lookUp = rt::fault::statementCount() - 1;
            EXPECT_EQ(boxTexts(), std::vector<std::string>{c.notFound});
            for (const char* typed : {"0099", "0051"}) {
                SCOPED_TRACE(typed);
                rt::msgbox_script::clear();
                rt::fault::arm(lookUp, rt::fault::Action::Fail);
                typeAndLeave(code, typed);
                rt::fault::reset();
                ASSERT_EQ(rt::msgbox_script::log().size(), 1u) << boxTexts().back();
                EXPECT_EQ(rt::msgbox_script::log()[0].title, "数据库错误") << boxTexts()[0];
            }
            w->closeWindow();
        });
        if (c.mode)
            rt::openWithParm(c.window, c.mode);
        else
            rt::open(c.window);
        rt::setOpenHook({});
        EXPECT_TRUE(opened);
    }
    EXPECT_EQ(text("select flag from oper where id = '0051'"), "0");
}

// ---- password change --------------------------------------------------------------------------------

TEST_P(OperatorsTest, PasswordChangeChecksAtOkAndStoresTheHash)
{
    addOper("0061", 1, "周八", QString("old"), "8", QString("0"), QString("1"));
    g_oprid = "0061";
    auto run = [&](const QString& old, const QString& n1, const QString& n2) {
        bool closed = false;
        rt::setOpenHook([&](rt::Window* w) {
            auto* c = qobject_cast<w_chgpwd*>(w);
            c->sle_3->setText(old);
            c->sle_1->setText(n1);
            c->sle_2->setText(n2);
            c->p_2->click();
            closed = c->isClosed();
            if (!closed)
                c->closeWindow();
        });
        rt::open("w_chgpwd");
        rt::setOpenHook({});
        return closed;
    };
    EXPECT_FALSE(run("wrong", "new", "new"));
    EXPECT_FALSE(run("old", "new", "neW"));
    EXPECT_FALSE(run("old", "  ", "  "));
    EXPECT_EQ(boxTexts(), (std::vector<std::string>{"原密码错误!", "两次密码输入不一致!", "新密码不能为空!"}));
    EXPECT_EQ(text("select passwd from oper where id = '0061'"), "old");

    rt::msgbox_script::clear();
    EXPECT_TRUE(run("old", " new ", " new "));  // the legacy plain password counts as the old one
    EXPECT_EQ(boxTexts(), std::vector<std::string>{"修改操作员密码 成功!"});
    const QString stored = text("select passwd from oper where id = '0061'");
    EXPECT_EQ(verify_password(" new ", stored), PasswordCheck::Match);  // kept as typed

    // The next change checks against the stored hash, not the password of the log-in.
    rt::msgbox_script::clear();
    EXPECT_FALSE(run("old", "third", "third"));
    EXPECT_TRUE(run(" new ", "third", "third"));
    EXPECT_EQ(boxTexts(), (std::vector<std::string>{"原密码错误!", "修改操作员密码 成功!"}));

    // The field's own check, when the old password is edited and left.
    rt::msgbox_script::clear();
    rt::setOpenHook([&](rt::Window* w) {
        auto* c = qobject_cast<w_chgpwd*>(w);
        typeAndLeave(c->sle_3, "nope");
        typeAndLeave(c->sle_1, "a");
        typeAndLeave(c->sle_2, "b");
        c->closeWindow();
    });
    rt::open("w_chgpwd");
    EXPECT_EQ(boxTexts(), (std::vector<std::string>{"原密码错误!", "两次密码输入不一致!"}));
}

TEST_P(OperatorsTest, APasswordLogsInTypedAsItWasSet)
{
    // Set with outer blanks by the editor and by the password change.
    withEditor("oper_add", [&](w_prems* e) {
        typeAndLeave(e->sle_1, "0031");
        e->sle_2->setText("孙八");
        chooseLevel(e, "操作员");
        e->ddlb_2->setCurrentIndex(e->ddlb_2->findText("1 总店"));
        e->sle_3->setText(" 12 ");
        e->sle_4->setText(" 12 ");
        e->cb_1->click();
    });
    addOper("0032", 1, "李九", hash_password("x"), "8", QString("0"), QVariant());
    g_oprid = "0032";
    rt::setOpenHook([&](rt::Window* w) {
        auto* c = qobject_cast<w_chgpwd*>(w);
        c->sle_3->setText("x");
        c->sle_1->setText("\t34 ");
        c->sle_2->setText("\t34 ");
        c->p_2->click();
    });
    rt::open("w_chgpwd");
    rt::setOpenHook({});
    // Stored without their outer blanks: a hash of the interactive passes and a plain-text one.
    addOper("0033", 1, "周十", hash_legacy_password("56"), "8", QString("0"), QVariant());
    addOper("0034", 1, "吴一", QString("78"), "8", QString("0"), QVariant());
    rt::msgbox_script::clear();

    const struct Case {
        const char* oper;
        const char* typed;
        bool in;
    } cases[] = {
        {"0031 孙八", " 12 ", true},  {"0031 孙八", "12", false},   {"0031 孙八", " 12", false},
        {"0032 李九", "\t34 ", true}, {"0032 李九", "34", false},
        {"0033 周十", " 56 ", true},  {"0033 周十", "56", true},    {"0033 周十", "5 6", false},
        {"0034 吴一", " 78 ", true},  {"0034 吴一", "78", true},  // the second on the hash the first made
    };
    for (const Case& c : cases) {
        rt::openLog().clear();
        QPointer<w_login> w = openLogin();
        choose(w, "1 总店", c.oper);
        attempt(w, QString::fromUtf8(c.typed));
        EXPECT_EQ(rt::openLog().contains("main"), c.in) << c.oper << " [" << c.typed << "]";
        EXPECT_EQ(boxTexts(), c.in ? std::vector<std::string>{} : std::vector<std::string>{"用户密码错!"})
            << c.oper << " [" << c.typed << "]";
        rt::msgbox_script::clear();
        for (rt::Window* o : rt::openWindows())
            o->closeWindow();
    }
    EXPECT_TRUE(is_password_hash(text("select passwd from oper where id = '0034'")));
}

TEST_P(OperatorsTest, ANameLongerThanItsColumnIsRefusedInEveryOperatorEditor)
{
    // The name holds 10 characters; one beyond the basic plane is one of them.
    const QString fits = QString(9, QChar(0x540D)) + QString::fromUcs4(U"\U0001F600");
    const QString over = QString(11, 'L');
    auto add = [&](const QString& name) {
        withEditor("oper_add", [&](w_prems* e) {
            typeAndLeave(e->sle_1, "0035");
            e->sle_2->setText(name);
            chooseLevel(e, "操作员");
            e->ddlb_2->setCurrentIndex(e->ddlb_2->findText("1 总店"));
            e->sle_3->setText("pw");
            e->sle_4->setText("pw");
            e->cb_1->click();
        });
    };
    add(over);
    EXPECT_EQ(value("select count(*) from oper where id = '0035'").toInt(), 0);
    add(fits);
    EXPECT_EQ(value("select name from oper where id = '0035'").toString(), fits);
    withEditor("oper_upd", [&](w_prems* e) {
        typeAndLeave(e->sle_1, "0035");
        e->sle_2->setText(over + "L");
        e->cb_1->click();
    });
    EXPECT_EQ(value("select name from oper where id = '0035'").toString(), fits);
    rt::setOpenHook([&](rt::Window* w) {
        auto* e = qobject_cast<w_addczy*>(w);
        e->sle_1->setText("0036");
        e->sle_2->setText(over);
        e->sle_3->setText("8");
        e->p_2_clicked();
        e->closeWindow();
    });
    rt::open("w_addczy");
    rt::setOpenHook({});
    EXPECT_EQ(value("select count(*) from oper where id = '0036'").toInt(), 0);
    EXPECT_EQ(boxTexts(), (std::vector<std::string>{"“姓名”太长：最多 10 个字，现在有 11 个字，请改短后再保存！",
                                                    "已成功添加操作员" + fits.toStdString(),
                                                    "“姓名”太长：最多 10 个字，现在有 12 个字，请改短后再保存！",
                                                    "“操作员姓名”太长：最多 10 个字，现在有 11 个字，请改短后再保存！"}));
}

INSTANTIATE_TEST_SUITE_P(Engines, OperatorsTest, ::testing::ValuesIn(testsupport::engines()));

}  // namespace
