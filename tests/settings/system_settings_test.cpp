// The settings hub, the system parameters with the initialisation, and the FTP settings.
#include "mainwin/w_main.h"
#include "runtime/devices/cipher.h"
#include "settings/w_setftp.h"
#include "settings/w_setup.h"
#include "settings/w_updxtcs.h"
#include "settings_fixture.h"

#include <QPointer>
#include <QTest>

namespace settings_test {
namespace {

// ---- hub ----------------------------------------------------------------------------------------

TEST_P(SettingsTest, HubEnablesButtonsByLevelPositionsAndFlag)
{
    // The rows fix three rules. Only level "9" keeps the group cb_3 to cb_7, cb_9, cb_10 and cb_14
    // enabled, and cb_4 also needs the flag to be exactly "U", since "u" greys it. The eleventh
    // character of prems governs cb_11 and the twelfth cb_12. A string too short counts as a
    // refusal: eleven ones leave cb_11 enabled and grey cb_12.
    struct Case {
        const char* lev;  // nullptr: NULL
        const char* prems;
        const char* flag;  // nullptr: key absent
        // Names separated by spaces, in any order, because both sides are sorted before they are
        // compared.
        const char* disabled;
    } cases[] = {
        {"9", "1111111111111", "U", ""},
        {"9", "1111111111111", nullptr, "cb_4"},
        {"9", "1111111111111", "u", "cb_4"},
        {"9", "11111111110", "U", "cb_11 cb_12"},
        {"9", "11111111111", "U", "cb_12"},
        {"0", "1111111111111", "U", "cb_3 cb_4 cb_5 cb_6 cb_7 cb_9 cb_10 cb_14"},
        {"8", "1111111111011", "U", "cb_3 cb_4 cb_5 cb_6 cb_7 cb_9 cb_10 cb_14 cb_11"},
        {"1", "1111111111000", nullptr, "cb_3 cb_4 cb_5 cb_6 cb_7 cb_9 cb_10 cb_14 cb_11 cb_12"},
        {nullptr, "1111111111111", "U", "cb_3 cb_4 cb_5 cb_6 cb_7 cb_9 cb_10 cb_14"},
        {"", "1111111111111", "U", "cb_3 cb_4 cb_5 cb_6 cb_7 cb_9 cb_10 cb_14"},
    };
    for (const Case& c : cases) {
        const QString label = QString("lev=%1 prems=%2 flag=%3").arg(c.lev ? c.lev : "NULL", c.prems, c.flag ? c.flag : "-");
        // A null QString makes asOperator store a database NULL, while "" is stored as an empty
        // string, so the last two rows are different cases.
        asOperator(c.lev ? QString(c.lev) : QString(), QString(c.prems), 0);
        // Without this the flag written for the row before would still be there when a row expects
        // the key to be absent.
        QFile::remove(ini_file);
        if (c.flag)
            rt::SetProfileString(ini_file, "setup", "flag", c.flag);
        QStringList disabled;
        bool exitEnabled = false, hidden = false;
        // The act has to be registered before rt::open, whose open hook runs it. It only collects
        // what it sees into the locals above, and the comparison follows once the hub has closed.
        on<w_setup>("w_setup", [&](w_setup* w) {
            const std::pair<QPushButton*, const char*> buttons[] = {
                {w->cb_1, "cb_1"},   {w->cb_2, "cb_2"},   {w->cb_3, "cb_3"},   {w->cb_4, "cb_4"},   {w->cb_5, "cb_5"},
                {w->cb_6, "cb_6"},   {w->cb_7, "cb_7"},   {w->cb_9, "cb_9"},   {w->cb_10, "cb_10"}, {w->cb_11, "cb_11"},
                {w->cb_12, "cb_12"}, {w->cb_13, "cb_13"}, {w->cb_14, "cb_14"}};
            for (const auto& [b, n] : buttons) {
                EXPECT_TRUE(b->isVisible()) << n;  // greyed, never hidden
                if (!b->isEnabled())
                    disabled << n;
            }
            exitEnabled = w->p_2->isEnabled();
            // cb_8 is left out of the table above because it is the one button that must not show
            // at all, whatever the level.
            hidden = !w->cb_8->isVisible();
        });
        rt::open("w_setup");
        // SkipEmptyParts turns "" into an empty list. Without it the first row would expect one
        // button with an empty name.
        QStringList expected = QString(c.disabled).split(' ', Qt::SkipEmptyParts);
        expected.sort();
        disabled.sort();
        EXPECT_EQ(disabled, expected) << label.toStdString();
        EXPECT_TRUE(exitEnabled && hidden) << label.toStdString();
        EXPECT_TRUE(boxes().isEmpty()) << label.toStdString();
    }
    // A NULL permission string is told once, not by each button it greys.
    asOperator("9", QVariant(QMetaType::fromType<QString>()), 0);
    // No act is queued for this open, so the hook merely closes the hub. The rows above left no
    // box behind, so the list compared next holds just what this open showed.
    rt::open("w_setup");
    EXPECT_EQ(boxes(), QStringList{"错误！|操作员权限设置错误！请管理员重新设置该操作员权限！"});
}

// The fixture logs in level 9 with thirteen ones, and the flag below enables cb_4, so every button
// in the table can be clicked within a single opening of the hub.
TEST_P(SettingsTest, HubButtonsOpenTheirWindowsAndExitReturnsSetupOk)
{
    rt::SetProfileString(ini_file, "SETUP", "FLAG", "U");
    // Every window the hub names; those this installation lacks are announced by the button's label.
    const std::pair<const char*, const char*> targets[] = {
        {"cb_4", "w_updxtcs"},     {"cb_9", "w_setunit"},   {"cb_3", "w_magopr"},     {"cb_1", "w_chgpwd"},
        {"cb_7", "w_setzkcs"},     {"cb_2", "w_sethkq"},    {"cb_10", "w_backup"},    {"cb_6", "w_setdbs"},
        {"cb_11", "w_setjfsp"},    {"cb_12", "w_setjfdhsp"}, {"cb_13", "w_setyuangong"}, {"cb_5", "w_setautopoints"},
        {"cb_14", "w_qllsz"}};
    // A marker that must survive all the button clicks. Only the exit button may replace it, with
    // "setup_ok".
    rt::message().stringParm = "before";
    on<w_setup>("w_setup", [&](w_setup* w) {
        const std::map<QString, QPushButton*> buttons = {
            {"cb_1", w->cb_1}, {"cb_2", w->cb_2}, {"cb_3", w->cb_3},   {"cb_4", w->cb_4},   {"cb_5", w->cb_5},
            {"cb_6", w->cb_6}, {"cb_7", w->cb_7}, {"cb_9", w->cb_9},   {"cb_10", w->cb_10}, {"cb_11", w->cb_11},
            {"cb_12", w->cb_12}, {"cb_13", w->cb_13}, {"cb_14", w->cb_14}};
        for (const auto& [button, target] : targets) {
            rt::msgbox_script::clear();
            // Both logs are emptied for each button, so that value(0) and lastBox() below speak of
            // this click and not of an earlier one.
            rt::openLog().clear();
            QPushButton* b = buttons.at(button);
            QTest::mouseClick(b, Qt::LeftButton);
            // popups and main windows stay open: close them for the next button
            if (rt::Window* o = rt::findOpenWindow(target))
                o->closeWindow();
            // Which branch runs depends on the windows registered in the program under test. A
            // registered target must be the first window opened; for any other nothing opens and
            // the box quotes the button's own text.
            if (rt::isWindowRegistered(target)) {
                EXPECT_EQ(rt::openLog().value(0), target) << button;
            } else {
                EXPECT_TRUE(rt::openLog().isEmpty()) << button;
                EXPECT_EQ(lastBox(), "提示！|“" + b->text() + "”功能在本系统中尚未提供，暂时不能使用。") << button;
                EXPECT_FALSE(lastBox().contains("w_")) << button;
            }
            if (QString(button) == "cb_10") {
                // The first box is checked, not the last, because the notice about a window that
                // is not provided may follow it. With no box at all value(0) gives an empty
                // string, and the check fails without reading past the list.
                EXPECT_EQ(boxes().value(0), "提示信息！|备份和恢复必须在数据库服务器上进行！");
            }
        }
        EXPECT_EQ(rt::message().stringParm, "before");  // the hub reads and clears nothing
        w->p_2->click();
    });
    rt::open("w_setup");
    EXPECT_EQ(rt::message().stringParm, "setup_ok");

    // The close box returns no word.
    rt::message().stringParm = "before";
    on("w_setup", [](rt::Window* w) { w->close(); });
    rt::open("w_setup");
    EXPECT_EQ(rt::message().stringParm, "before");
}

// Follows a changed merchant name from the parameter form through the hub back to the main window.
// The act for the hub is queued first, because the click on p_6 opens the hub and comes back only
// after the act has left it through p_2.
TEST_P(SettingsTest, MainWindowOpensTheHubWhoseParametersItReadsAgain)
{
    const char* s = "DATABASE Setup";
    rt::SetProfileString(ini_file, s, "DATASOURCE", set_dbpwd(where.serverName).trimmed());
    rt::SetProfileString(ini_file, s, "DBNAME", set_dbpwd(where.database).trimmed());
    rt::SetProfileString(ini_file, s, "DBUSER", set_dbpwd(where.logId).trimmed());
    rt::SetProfileString(ini_file, s, "DBPWD", set_dbpwd(where.logPass).trimmed());
    rt::SetProfileString(ini_file, "SETUP", "FLAG", "U");
    g_name = kAdminOperName;
    rt::Window* opened = nullptr;
    ASSERT_EQ(rt::open("main", &opened), 1);
    auto* m = static_cast<w_main*>(opened);
    ASSERT_TRUE(m);
    on<w_setup>("w_setup", [&](w_setup* hub) {
        QTest::mouseClick(hub->cb_4, Qt::LeftButton);
        auto* form = static_cast<w_updxtcs*>(rt::findOpenWindow("w_updxtcs"));
        ASSERT_TRUE(form);
        // Saving closes the form, and the event loop may delete it as well, so the check below
        // accepts either a null pointer or a closed window.
        QPointer<w_updxtcs> alive(form);
        form->dw_1->view().setitem(1, "name", "新商户");
        // The click comes through the window system, which blocks windows under a modal one.
        QApplication::processEvents();
        // The click goes to the native window and not to the widget, so the picture's centre has
        // to be mapped into the form's coordinates first.
        QTest::mouseClick(form->windowHandle(), Qt::LeftButton, {}, form->p_1->mapTo(form, form->p_1->rect().center()));
        QApplication::processEvents();
        EXPECT_TRUE(!alive || alive->isClosed());
        EXPECT_EQ(lastBox(), "提示|更改系统参数成功!");
        QTest::mouseClick(hub->p_2, Qt::LeftButton);
    });
    QTest::mouseClick(m->p_6, Qt::LeftButton);
    // mid(1) skips the entry for "main" itself, which leaves the hub and the form in the order
    // they opened.
    EXPECT_EQ(rt::openLog().mid(1), QStringList({"w_setup", "w_updxtcs"}));
    EXPECT_EQ(rt::message().stringParm, "setup_ok");
    // The handler is called directly, so the test need not wait for the timer. It uses up the word
    // "setup_ok": afterwards the label starts with the new name and stringParm is empty again.
    m->onTimer();
    EXPECT_TRUE(m->st_1->text().startsWith("新商户")) << m->st_1->text().toStdString();
    EXPECT_EQ(rt::message().stringParm, "");
}

// ---- system parameters --------------------------------------------------------------------------

struct ParamGlobals {
    // A copy of the six globals a save may change, so that the state before and after can be
    // compared as one value. srtx holds what the table calls jdbz.
    QString name, srtx, hkbz;
    int cardlen, jfbz, qzkyxqbz;
    bool operator==(const ParamGlobals& o) const
    {
        return name == o.name && srtx == o.srtx && hkbz == o.hkbz && cardlen == o.cardlen && jfbz == o.jfbz &&
               qzkyxqbz == o.qzkyxqbz;
    }
};
ParamGlobals globalsNow()
{
    // The values are matched to the fields by position. Two of the same type in the wrong order
    // would still compile and compare the wrong globals.
    return {xt_name, g_srtx, g_hkbz, g_cardlen, g_jfbz, g_qzkyxqbz};
}

TEST_P(SettingsTest, SystemParametersSaveSetsTableKeyAndGlobals)
{
    // The test does not edit hkbz in the form, so this 1 must still be in the row after the save
    // and must also arrive in g_hkbz.
    exec("UPDATE xtcs SET hkbz = '1'");
    commit();
    rt::SetProfileString(ini_file, "setup", "INPUT_FLG", "0");
    xt_name = "old";
    rt::Window* opened = nullptr;
    rt::open("w_updxtcs", &opened);  // a popup: the open returns at once
    auto* w = static_cast<w_updxtcs*>(opened);
    ASSERT_TRUE(w);
    EXPECT_EQ(w->ddlb_1->currentText(), "刷卡方式");
    // The initialisation button is neither visible nor enabled, which is why the initialisation
    // test calls its handler directly.
    EXPECT_FALSE(w->cb_1->isVisible());
    EXPECT_FALSE(w->cb_1->isEnabled());
    rt::DataView& v = w->dw_1->view();
    ASSERT_EQ(v.rowcount(), 1);
    // The name holds both kinds of quote, which must come through the UPDATE and the reading back
    // unaltered.
    v.setitem(1, "name", "王氏 \"老店\" O'Brien");
    v.setitem(1, "jdbz", "9");
    v.setitem(1, "cardlen", 15);
    v.setitem(1, "jfbz", 1);
    w->ddlb_1->setCurrentText("手工输入卡号");
    w->p_1->click();
    EXPECT_TRUE(w->isClosed());
    EXPECT_EQ(lastBox(), "提示|更改系统参数成功!");
    EXPECT_EQ(rows("SELECT name, jdbz, hkbz, cardlen, jfbz, qzkyxqbz FROM xtcs"),
              QStringList{"王氏 \"老店\" O'Brien|9|1|15|1|0"});
    // The 9 typed into jdbz shows up as g_srtx. The outer parentheses keep the commas of the
    // braced list from splitting the macro's argument.
    EXPECT_TRUE((globalsNow() == ParamGlobals{"王氏 \"老店\" O'Brien", "9", "1", 15, 1, 0}));
    EXPECT_EQ(rt::ProfileString(ini_file, "setup", "INPUT_FLG"), "1");

    // Missing key: typed card numbers; an unchanged save writes "1" and reloads the globals.
    QFile::remove(ini_file);
    // Emptied so that the name checked at the end can only have come from the reload after the
    // second save.
    xt_name.clear();
    rt::open("w_updxtcs", &opened);
    w = static_cast<w_updxtcs*>(opened);
    ASSERT_TRUE(w);
    EXPECT_EQ(w->ddlb_1->currentText(), "手工输入卡号");
    w->p_1->click();
    EXPECT_EQ(rt::ProfileString(ini_file, "setup", "INPUT_FLG"), "1");
    EXPECT_EQ(xt_name.trimmed(), "王氏 \"老店\" O'Brien");
}

// In each case the window reads a good row, something is then upset, and the save must fail. The
// window closes with the error, while the table, the globals and the input key stay as they were
// before the click.
TEST_P(SettingsTest, SystemParametersFailedSaveChangesNothing)
{
    struct Case {
        const char* what;
        std::function<void(SettingsTest*)> arrange;  // after the window has read the row
        int failAt = 0;  // the save's statement made to fail (the level look-up, its COMMIT, UPDATE, SELECT, COMMIT)
    } cases[] = {
        {"no row", [](SettingsTest* t) { t->exec("DELETE FROM xtcs"); t->commit(); }},
        {"two rows",
         [](SettingsTest* t) {
             t->exec("INSERT INTO xtcs (name, jdbz, cardlen, jfbz, qzkyxqbz) VALUES ('第二行', '1', 6, 0, 0)");
             t->commit();
         }},
        // another counter renamed the merchant: the row is no longer found by its key
        {"row changed meanwhile", [](SettingsTest* t) { t->exec("UPDATE xtcs SET name = 'other'"); t->commit(); }},
        // the configuration file cannot be written
        {"key not written", [](SettingsTest* t) { QDir().mkpath(t->start + "/dir.ini"); ini_file = t->start + "/dir.ini"; }},
        // the key is written before the COMMIT, which then fails: the key takes its former value again
        {"COMMIT fails", [](SettingsTest*) {}, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The case before may have left no row, two rows or a renamed one, so each case starts
        // again from a single known row.
        exec("DELETE FROM xtcs");
        exec("INSERT INTO xtcs (name, jdbz, hkbz, cardlen, jfbz, qzkyxqbz) VALUES ('示例商户', '3', '1', 6, 0, 0)");
        commit();
        // An earlier case points ini_file at a directory, so it is set back here. For the same
        // reason the last check of the loop names the real file and does not use ini_file.
        ini_file = start + "/vash.ini";
        rt::SetProfileString(ini_file, "setup", "INPUT_FLG", "0");
        // The name "g" and the hkbz "0" differ from the table's row, so globals reloaded by a
        // failed save would be noticed.
        xt_name = "g";
        g_srtx = "3";
        g_hkbz = "0";
        g_cardlen = 6;
        g_jfbz = 0;
        g_qzkyxqbz = 0;
        const ParamGlobals before = globalsNow();
        rt::Window* opened = nullptr;
        rt::open("w_updxtcs", &opened);
        auto* w = static_cast<w_updxtcs*>(opened);
        ASSERT_TRUE(w);
        // The comma operator runs the upset first and reads the rows second. tableBefore therefore
        // holds the upset table, which is the state the failed save has to leave.
        const QStringList tableBefore = (c.arrange(this), rows("SELECT name, jdbz, cardlen FROM xtcs ORDER BY name"));
        w->dw_1->view().setitem(1, "jdbz", "7");
        w->dw_1->view().setitem(1, "cardlen", 12);
        w->ddlb_1->setCurrentText("手工输入卡号");
        rt::msgbox_script::clear();
        // Armed only now, so that the count starts with the save's own statements and not with
        // those of the opening or of arrange.
        if (c.failAt)
            rt::fault::arm(c.failAt, rt::fault::Action::Fail);
        w->p_1->click();
        // Disarmed before the checks, whose queries must not meet the fault.
        rt::fault::reset();
        EXPECT_TRUE(w->isClosed());
        EXPECT_TRUE(lastBox().startsWith("错误!|更改系统参数失败!")) << lastBox().toStdString();
        EXPECT_EQ(rows("SELECT name, jdbz, cardlen FROM xtcs ORDER BY name"), tableBefore);
        EXPECT_TRUE(globalsNow() == before);
        EXPECT_EQ(rt::ProfileString(start + "/vash.ini", "setup", "INPUT_FLG"), "0");
    }
}

TEST_P(SettingsTest, SystemParametersHeldByAnotherCounterShowTheEnginesTextUnderDetails)
{
    if (!isSqlite())
        GTEST_SKIP() << "a held database is SQLite's answer";
    exec("DELETE FROM xtcs");
    exec("INSERT INTO xtcs (name, jdbz, hkbz, cardlen, jfbz, qzkyxqbz) VALUES ('示例商户', '3', '1', 6, 0, 0)");
    commit();
    ini_file = start + "/vash.ini";
    rt::Window* opened = nullptr;
    rt::open("w_updxtcs", &opened);
    auto* w = static_cast<w_updxtcs*>(opened);
    ASSERT_TRUE(w);
    rt::Transaction other;
    connectOther(other, false);
    // Left uncommitted on purpose: the open transaction holds SQLite's write lock, so the save
    // below finds the database busy.
    ASSERT_EQ(other.execute("UPDATE xtcs SET name = '别的柜台'"), 0);
    w->dw_1->view().setitem(1, "jdbz", "7");
    rt::msgbox_script::clear();
    w->p_1->click();
    // Rolled back before the rows are read, so the name found at the end is the old one and not
    // the other counter's.
    other.rollback();
    EXPECT_TRUE(w->isClosed());
    EXPECT_TRUE(lastBox().startsWith("错误!|更改系统参数失败!\n另一台收银机或一项较长的工作正在使用这些数据"))
        << lastBox().toStdString();
    EXPECT_FALSE(lastBox().contains("database is locked")) << lastBox().toStdString();
    EXPECT_EQ(rt::msgbox_script::log().back().details, "database is locked");
    EXPECT_EQ(rows("SELECT name, jdbz FROM xtcs"), QStringList({"示例商户|3"}));
}

TEST_P(SettingsTest, SystemParametersNeedAnAdministrator)
{
    // The fixture starts with level 9, so the level has to be lowered before the open can be
    // refused.
    asOperator("0", QString(13, '1'), 0);
    expectRefusedOpen("w_updxtcs", "提示！|只有系统管理员才能进行此项操作！");
}

// The initialisation empties lsz, sell_user and user_unit_trade together and keeps his_lsz. The
// test goes through a refusal, a failure part of the way and a success in turn, on the same data.
TEST_P(SettingsTest, InitialisationIsAllOrNothingAndRestartsTheSerial)
{
    const QString journal = "INSERT INTO lsz (rq, tsncode, user_id, user_name, unit) VALUES ('2025-01-02 10:00:00', 2, ?, '张', 1)";
    exec(journal, {QString("A1")});
    exec(journal, {QString("A2")});
    exec("INSERT INTO his_lsz (lsh, rq, tsncode, user_id, user_name, unit) VALUES (1, '2024-01-02 10:00:00', 2, 'H', '旧', 1)");
    exec("INSERT INTO sell_user (id, name) VALUES ('000123', '张')");
    exec("INSERT INTO user_unit_trade (user_id, unit) VALUES ('000123', 1)");
    commit();
    // The counts in a fixed order: lsz, sell_user, user_unit_trade, his_lsz. "2 1 1 1" is the data
    // as inserted and "0 0 0 1" a finished initialisation, with only the history left.
    auto tables = [this] {
        return QString("%1 %2 %3 %4")
            .arg(count("SELECT count(*) FROM lsz"))
            .arg(count("SELECT count(*) FROM sell_user"))
            .arg(count("SELECT count(*) FROM user_unit_trade"))
            .arg(count("SELECT count(*) FROM his_lsz"));
    };
    rt::Window* opened = nullptr;
    rt::open("w_updxtcs", &opened);
    auto* w = static_cast<w_updxtcs*>(opened);
    ASSERT_TRUE(w);

    // No (the default) does nothing.
    w->cb_1_clicked();
    // No answer was scripted for this box, so it was answered by its default, button 2.
    EXPECT_EQ(rt::msgbox_script::log().back().defaultButton, 2);
    EXPECT_EQ(tables(), "2 1 1 1");

    // A failing step rolls back the steps before it.
    exec("ALTER TABLE user_unit_trade RENAME TO user_unit_trade_x");
    // Committed so that the rename is not part of the work the initialisation rolls back.
    commit();
    rt::msgbox_script::answer(1);
    rt::message().stringParm.clear();
    w->cb_1_clicked();
    EXPECT_TRUE(w->isClosed());
    EXPECT_EQ(rt::message().stringParm, "insert_ok");
    EXPECT_TRUE(lastBox().startsWith("错误!|删除机构积分账户表错误!"));
    // The table needs its own name again before tables() can count it.
    exec("ALTER TABLE user_unit_trade_x RENAME TO user_unit_trade");
    commit();
    EXPECT_EQ(tables(), "2 1 1 1");

    // The failed attempt closed its window, so a new one is opened and the pointer taken anew.
    rt::open("w_updxtcs", &opened);
    w = static_cast<w_updxtcs*>(opened);
    rt::msgbox_script::answer(1);
    w->cb_1_clicked();
    EXPECT_FALSE(w->isClosed());
    EXPECT_EQ(lastBox(), "提示！ | 初始化数据库成功！ ");
    EXPECT_EQ(tables(), "0 0 0 1");
    exec(journal, {QString("B1")});
    commit();
    // A1 and A2 already used up serial numbers. Without the restart B1 would get a number after
    // theirs.
    EXPECT_EQ(value("SELECT lsh FROM lsz").toInt(), 1);
    // Unlike the failure, a successful initialisation leaves the window open, so the test closes
    // it.
    w->closeWindow();
}

// ---- FTP settings -------------------------------------------------------------------------------

TEST_P(SettingsTest, FtpSettingsRoundTripWithTheEncipheredPassword)
{
    rt::Window* opened = nullptr;
    rt::open("w_setftp", &opened);
    auto* w = static_cast<w_setftp*>(opened);
    ASSERT_TRUE(w);
    EXPECT_TRUE(w->sle_3->text().isEmpty());
    EXPECT_EQ(w->sle_3->echoMode(), QLineEdit::Password);
    w->sle_1->setText("ftp.example.org");
    w->sle_2->setText("backup");
    // Focus and typed keys reach the field only while its window is the active one.
    QApplication::setActiveWindow(w);
    w->sle_3->setFocus();
    // The text contains an equals sign and a space, characters that matter in a line of the form
    // key=value, and must still come back whole from ftp_password().
    QTest::keyClicks(w->sle_3, "s3cr=t pw");
    QTest::keyClick(w->sle_3, Qt::Key_Tab);
    // Typed into whatever holds the focus after Tab. The check on sle_4 then proves that Tab leads
    // there from the password.
    QTest::keyClicks(QApplication::focusWidget(), "/db/");
    EXPECT_EQ(w->sle_4->text(), "/db/");
    QTest::mouseClick(w->p_2, Qt::LeftButton);
    EXPECT_EQ(lastBox(), "提示|FTP服务器信息设置成功!");
    EXPECT_EQ(rt::ProfileString(ini_file, "FTP Setup", "FTP ServerName"), "ftp.example.org");
    const QString stored = rt::ProfileString(ini_file, "FTP Setup", "PassWord");
    EXPECT_FALSE(stored.contains("s3cr"));
    EXPECT_EQ(ftp_password(), "s3cr=t pw");

    // Opened again: the placeholder stands for the password; saving it unchanged keeps the stored form.
    rt::open("w_setftp", &opened);
    w = static_cast<w_setftp*>(opened);
    EXPECT_EQ(w->sle_3->text(), w_setftp::kPlaceholder);
    EXPECT_EQ(w->sle_1->text(), "ftp.example.org");
    w->p_2->click();
    // Had the placeholder been taken for a new password, the stored text would differ here.
    EXPECT_EQ(rt::ProfileString(ini_file, "FTP Setup", "PassWord"), stored);

    // A password written in plain text by an older version is read as it stands.
    rt::SetProfileString(ini_file, "FTP Setup", "PassWord", "legacy-plain");
    EXPECT_EQ(ftp_password(), "legacy-plain");

    // The exit writes nothing.
    rt::open("w_setftp", &opened);
    w = static_cast<w_setftp*>(opened);
    w->sle_2->setText("changed");
    rt::msgbox_script::clear();
    w->p_1->click();
    EXPECT_EQ(rt::ProfileString(ini_file, "FTP Setup", "UserName"), "backup");
    EXPECT_TRUE(boxes().isEmpty());
}

// The engines given here apply to every TEST_P of SettingsTest linked into the program, whichever
// file it stands in. A second instantiation elsewhere would run them all again or clash by name.
INSTANTIATE_TEST_SUITE_P(Engines, SettingsTest, ::testing::ValuesIn(testsupport::engines()), testsupport::engineName);

}  // namespace
}  // namespace settings_test
