// The master-data editors and their delete dialogs.
#include "runtime/functions.h"
#include "settings_fixture.h"
#include "tests/support/userinput.h"

#include <QTest>

namespace settings_test {
namespace {

// Makes every DELETE on `table` fail in the database, as a refusing server would.
void refuseDeletes(SettingsTest* t, const QString& table)
{
    // The two engines need different triggers. SQLite raises the error inside the trigger body,
    // while PostgreSQL can only call a function from a trigger, so that function has to be created
    // first.
    if (t->db().engine() == rt::Transaction::Engine::SQLite) {
        // RAISE(ABORT) makes the DELETE statement fail with the text 'refused' and undoes what
        // that statement did, so the caller sees an ordinary database error.
        t->exec("CREATE TRIGGER refuse_" + table + " BEFORE DELETE ON " + table + " BEGIN SELECT RAISE(ABORT, 'refused'); END");
    } else {
        // The function's name does not depend on the table, so a second call on the same
        // PostgreSQL database would fail at this CREATE FUNCTION.
        t->exec("CREATE FUNCTION refuse_delete() RETURNS trigger AS $$ BEGIN RAISE EXCEPTION 'refused'; END $$ LANGUAGE plpgsql");
        t->exec("CREATE TRIGGER refuse_" + table + " BEFORE DELETE ON " + table + " FOR EACH ROW EXECUTE FUNCTION refuse_delete()");
    }
    // Both engines create triggers inside the transaction. Without this commit, the rollback that
    // follows a refused delete would remove the trigger as well.
    t->commit();
}

// Stores one scheme and leaves the commit to the caller. Two columns follow the arguments: chang
// is 1 when org has a value and weishu is "0" when cls has one, otherwise they are NULL. So a call
// with id 7, a null cls and a null org writes a row in which the number alone is filled.
void addScheme(SettingsTest* t, int id, const QVariant& cls, const QVariant& org)
{
    t->exec("INSERT INTO autopoints (id, class, org, chang, weishu) VALUES (?, ?, ?, ?, ?)",
            {id, cls, org, org.isNull() ? QVariant() : QVariant(1), cls.isNull() ? QVariant() : QVariant("0")});
}

// Gives a null that still carries the type QString: isNull() is true, as addScheme needs to leave
// weishu NULL, and the value is still bound as text.
QVariant nullText()
{
    return QVariant(QMetaType::fromType<QString>());
}

// ---- the frame, through the conversion-scheme editor ----------------------------------------------

TEST_P(SettingsTest, SchemeEditorNumbersChecksSavesAndDiscards)
{
    for (int id : {1, 2, 3})
        addScheme(this, id, "1", 10);
    addScheme(this, 7, nullText(), QVariant());  // a row with NULL columns
    // The gap makes record numbers and ids differ: id 3 is now record 2 and id 7 is record 3. The
    // duplicate message below can thus be seen to name the record, not the id.
    exec("DELETE FROM autopoints WHERE id = 2");
    commit();
    // A marker value. If it is still there after the window has closed, the window returned no
    // word of its own.
    rt::message().stringParm = "old";
    // The lambda is handed over here and runs while rt::open below has the window open. What it
    // must find in the database has to be stored before that call.
    on<MasterEditor>("w_setautopoints", [&](MasterEditor* e) {
        EXPECT_EQ(e->windowTitle(), "自动换算积分设置");
        EXPECT_EQ(e->dw_1->rowcount(), 3);
        // New numbers: one more than the largest, new rows included.
        e->cb_2->click();
        e->cb_2->click();
        // mid(3) skips the three loaded rows. The largest loaded number is 7, so the first new row
        // gets 8, and the second gets 9 because the unsaved 8 already counts.
        EXPECT_EQ(column(e, "id").mid(3), QStringList({"8", "9"}));
        // The newest row becomes the current one: three loaded rows and two new ones make it row
        // 5.
        EXPECT_EQ(e->dw_1->getrow(), 5);
        // A typed number another row holds is refused and the cell keeps its value.
        type(e, 5, "id", "3");
        EXPECT_EQ(lastBox(), "错误信息|当前ID号与第2条记录的ID号重复");
        EXPECT_EQ(cell(e, 5, "id"), "9");
        // Numbers are read at the column's width: 70000 is no 16-bit 4464 and no other row's number.
        type(e, 5, "id", "70000");
        EXPECT_EQ(cell(e, 5, "id"), "70000");
        type(e, 4, "class", "2");
        // The amount is money: more places than fen are refused; the points or ratio are rounded.
        type(e, 4, "org", "12.345");
        EXPECT_EQ(lastBox(), "错误信息|交易金额最多只能有两位小数!");
        type(e, 4, "org", "12.35");
        EXPECT_EQ(cell(e, 4, "org"), "12.35");
        type(e, 4, "chang", "1.005");
        // Half a fen is rounded up in decimal. As a binary double 1.005 lies slightly below its
        // written value, so plain rounding of a double would give 1.00.
        EXPECT_EQ(cell(e, 4, "chang"), "1.01");
        // The NULL row is found again by IS NULL.
        type(e, 3, "org", "5");
        // This changes a column other than the number and the amount. The expected first line
        // therefore ends in 1, while scheme 3 keeps its stored 0.
        type(e, 1, "weishu", "1");
        e->cb_1->click();
    });
    rt::open("w_setautopoints");
    EXPECT_EQ(lastBox(), "提示信息|提交成功!");
    EXPECT_EQ(rt::message().stringParm, "CHG_AUTOPOINTS");
    // Multiplying by 100 and casting gives the same text on both engines: 12.35 is read as 1235.
    // Row 70000 was new and had nothing but its number typed, so its other columns are stored as
    // NULL, and so is the weishu of row 8.
    EXPECT_EQ(rows("SELECT id, class, CAST(org * 100 AS INTEGER), weishu FROM autopoints ORDER BY id"),
              QStringList({"1|1|1000|1", "3|1|1000|0", "7|NULL|500|NULL", "8|2|1235|NULL", "70000|NULL|NULL|NULL"}));

    // Discard: nothing written, no word.
    rt::message().stringParm = "old";
    on<MasterEditor>("w_setautopoints", [&](MasterEditor* e) {
        type(e, 1, "org", "99");
        e->cb_2->click();
        // This leaves with one changed cell and one new row pending. The count of five below comes
        // from the first save alone, and scheme 1 still has its amount of 10.
        e->cb_3->click();
    });
    rt::open("w_setautopoints");
    EXPECT_EQ(rt::message().stringParm, "old");
    EXPECT_EQ(count("SELECT count(*) FROM autopoints"), 5);
    EXPECT_EQ(value("SELECT org FROM autopoints WHERE id = 1").toInt(), 10);
}

// A scheme by amount with an amount below 1 blocks the save when it was changed or added in this
// session. An untouched one that is already stored that way does not.
TEST_P(SettingsTest, SchemeEditorSavesNoSchemeThatCannotConvert)
{
    // Scheme 3 is stored without an amount; it is refused where it is used, and saving the others goes on.
    addScheme(this, 1, "1", 10);
    // Class 2 may have an amount of 0. The row becomes unacceptable once its class is typed over
    // with 1.
    addScheme(this, 2, "2", 0);
    addScheme(this, 3, "1", 0);
    commit();
    on<MasterEditor>("w_setautopoints", [&](MasterEditor* e) {
        // A percentage scheme turned into one by amount, whose amount of 0 would divide the purchase.
        type(e, 2, "class", "1");
        // Clears the boxes shown so far, so that lastBox() below can only be an answer to this
        // click.
        rt::msgbox_script::clear();
        e->cb_1->click();
        // An ASSERT in a lambda returns from the lambda alone. The checks after rt::open still run
        // and may then report follow-up failures.
        ASSERT_FALSE(e->isClosed());
        // Record 3 is also a scheme by amount with 0, yet the message names record 2, the one that
        // was edited.
        EXPECT_EQ(lastBox(), "错误信息|按单位金额换算时，交易金额不能小于1元!（第2条记录）");
        // The clerk is in the amount's cell, its editor open.
        const QModelIndex at = e->dw_1->table()->currentIndex();
        // The table model counts rows from 0 while the messages and type() count from 1, so record
        // 2 is model row 1.
        EXPECT_EQ(at.row(), 1);
        EXPECT_EQ(at.column(), gridColumn(e->dw_1->view(), "org"));
        // indexWidget returns the editor opened on that cell, or null when there is none.
        EXPECT_TRUE(e->dw_1->table()->indexWidget(at));
        // The refused save left an editor open in the amount's cell, so its text is taken before
        // the test goes on to other cells.
        e->dw_1->accepttext();
        // A new row by amount whose amount was never typed.
        type(e, 2, "org", "5");
        e->cb_2->click();
        // The new row is record 4, after the three loaded ones. Its amount stays NULL, which has
        // to be refused in the same way as a 0.
        type(e, 4, "class", "1");
        type(e, 4, "chang", "1");
        e->cb_1->click();
        ASSERT_FALSE(e->isClosed());
        EXPECT_EQ(lastBox(), "错误信息|按单位金额换算时，交易金额不能小于1元!（第4条记录）");
        e->dw_1->accepttext();
        type(e, 4, "org", "20");
        e->cb_1->click();
        EXPECT_TRUE(e->isClosed());
    });
    rt::open("w_setautopoints");
    EXPECT_EQ(lastBox(), "提示信息|提交成功!");
    // Scheme 3 keeps its amount of 0: the save went through without touching or refusing it.
    EXPECT_EQ(rows("SELECT id, class, CAST(org AS INTEGER) FROM autopoints ORDER BY id"),
              QStringList({"1|1|10", "2|1|5", "3|1|0", "4|1|20"}));
}

// A save that fails in the database must leave the new row in the grid, still marked as unsaved,
// so that correcting the number and saving again is enough.
TEST_P(SettingsTest, SchemeEditorFailedSaveKeepsTheRowsForAnotherTry)
{
    addScheme(this, 1, "1", 10);
    commit();
    on<MasterEditor>("w_setautopoints", [&](MasterEditor* e) {
        // The one stored scheme has number 1, so this new row is given number 2, the number that
        // is taken below.
        e->cb_2->click();
        type(e, 2, "org", "3");
        // another counter takes number 2 meanwhile
        exec("INSERT INTO autopoints (id, class) VALUES (2, '1')");
        commit();
        rt::msgbox_script::clear();
        e->cb_1->click();
        ASSERT_FALSE(e->isClosed());
        EXPECT_TRUE(lastBox().startsWith("数据库出错|错误号=")) << lastBox().toStdString();
        EXPECT_TRUE(lastBox().contains("原因为："));
        // One loaded row and one unsaved row. The other counter's scheme is not pulled into the
        // grid by the failed save.
        EXPECT_EQ(e->dw_1->rowcount(), 2);
        // Changing the number removes the conflict. The second save has to insert the row, since
        // the first attempt stored nothing of it.
        type(e, 2, "id", "5");
        e->cb_1->click();
        EXPECT_TRUE(e->isClosed());
    });
    rt::open("w_setautopoints");
    // Number 2 with a NULL amount is the other counter's row, untouched, and number 5 carries the
    // amount of 3 typed before the failure.
    EXPECT_EQ(rows("SELECT id, CAST(org AS INTEGER) FROM autopoints ORDER BY id"), QStringList({"1|10", "2|NULL", "5|3"}));
}

// A row held by another counter: SQLite waits for it and then gives up; the server waits within its statement
// time limit (1 s here) and cuts the statement. Either is said in the clerk's words alone, the engine's text
// under the details, and the save is rolled back whole: nothing was changed.
TEST_P(SettingsTest, ARowHeldByAnotherCounterIsSaidInTheClerksWordsAlone)
{
    addScheme(this, 1, "1", 10);
    commit();
    rt::Transaction other;
    connectOther(other, false);
    // Setting org to itself changes no value but still takes a lock, which lasts until this
    // connection ends its transaction: the row in PostgreSQL, the whole database for writing in
    // SQLite.
    ASSERT_EQ(other.execute("UPDATE autopoints SET org = org WHERE id = 1"), 0) << qPrintable(other.sqlErrText);
    const int limit = db().statementTimeout;
    db().statementTimeout = 1;
    on<MasterEditor>("w_setautopoints", [&](MasterEditor* e) {
        type(e, 1, "org", "12");
        rt::msgbox_script::clear();
        e->cb_1->click();
        ASSERT_FALSE(e->isClosed());
        const QString cause = isSqlite() ? "另一台收银机或一项较长的工作正在使用这些数据，本机等待后仍然无法使用。"
                                         : "数据库等待超过了规定的时间，另一台收银机或一项较长的工作可能正在使用这些数据。";
        EXPECT_EQ(lastBox(), "数据库出错|" + cause + "\r\n没有修改任何数据，请稍后再试。");
        // The engine's own text is kept apart from the message, so it is read from the logged box
        // and not from lastBox().
        const QString details = QString::fromStdString(rt::msgbox_script::log().back().details);
        // 57014 is the SQLSTATE with which PostgreSQL reports a cancelled statement. SQLite has
        // one fixed text for a lock it could not get.
        EXPECT_TRUE(isSqlite() ? details == "database is locked" : details.contains("(57014)"))
            << details.toStdString();
        // Ends the other connection's transaction and with it the lock, so that the query at the
        // end of the test does not meet it.
        other.rollback();
        // Leaves without saving. The typed 12 is dropped, and the amount read at the end is still
        // 10.
        e->cb_3->click();
    });
    db().statementTimeout = limit;
    rt::open("w_setautopoints");
    EXPECT_EQ(rows("SELECT id, CAST(org AS INTEGER) FROM autopoints ORDER BY id"), QStringList({"1|10"}));
}

// The UPDATE itself succeeds here and the COMMIT after it fails. An editor that marked its rows as
// saved right after the UPDATE would write nothing the second time and still report success.
TEST_P(SettingsTest, EditorsKeepTheRowsUnsavedWhenTheCommitFails)
{
    addScheme(this, 1, "1", 10);
    exec("INSERT INTO yuangong (id, name, unitID) VALUES ('11111', '甲', 1)");
    exec("INSERT INTO yh_class (class, petrol, limit_1) VALUES ('A', '汽油卡', 100)");
    commit();
    // The first row of each grid (the delivered row "无" for goods and gifts) takes a typed value.
    // commitAt: the COMMIT's place among the save's statements (the level look-up and its commit, then
    // one UPDATE); stored: the rows that hold the typed value.
    const struct {
        const char* window;
        const char* column;
        const char* typed;
        const char* stored;
        // Counted from 1. For w_setautopoints the look-up is 1, its commit 2, the UPDATE 3 and the
        // COMMIT 4. An editor without the look-up has the UPDATE at 1 and the COMMIT at 2. A
        // statement added to a save shifts these places.
        int commitAt;
    } cases[] = {
        {"w_setautopoints", "org", "12", "SELECT count(*) FROM autopoints WHERE org = 12", 4},
        {"w_setunit", "name", "新总店", "SELECT count(*) FROM unit WHERE name = '新总店'", 4},
        {"w_setyuangong", "name", "乙", "SELECT count(*) FROM yuangong WHERE name = '乙'", 2},
        {"w_setjfsp", "jfsp", "生鲜", "SELECT count(*) FROM jfsp WHERE jfsp = '生鲜'", 2},
        {"w_setjfdhsp", "jfdhsp", "茶杯", "SELECT count(*) FROM jfdhsp WHERE jfdhsp = '茶杯'", 2},
        {"w_setyh_class", "limit_1", "7", "SELECT count(*) FROM yh_class WHERE limit_1 = 7", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.window);
        on<MasterEditor>(c.window, [&](MasterEditor* e) {
            type(e, 1, c.column, c.typed);
            rt::msgbox_script::clear();
            // Armed directly before the click, so that the count starts with the save's own first
            // statement.
            rt::fault::arm(c.commitAt, rt::fault::Action::Fail);
            e->cb_1->click();
            // Disarmed before the queries below, which would otherwise run with the fault still
            // set up.
            rt::fault::reset();
            ASSERT_FALSE(e->isClosed());
            EXPECT_TRUE(lastBox().startsWith("数据库出错|")) << lastBox().toStdString();
            // The UPDATE had already run, so a count of 0 shows that it was rolled back.
            EXPECT_EQ(count(c.stored), 0);
            // The next save writes the rows again; only then it reports success.
            e->cb_1->click();
            EXPECT_EQ(lastBox(), "提示信息|提交成功!");
            EXPECT_EQ(count(c.stored), 1);
            // Some editors close after a good save and others stay open, as w_setunit and
            // w_setyh_class do, so the closing click is made when it is still needed.
            if (!e->isClosed())
                e->cb_3->click();
        });
        rt::open(c.window);
    }
}

TEST_P(SettingsTest, SchemeEditorChangesOnlyForAnAdministrator)
{
    addScheme(this, 1, "1", 10);
    commit();
    // The element type is written out because a list that mixes string literals with nullptr has
    // no type that the loop could deduce.
    for (const char* lev : std::initializer_list<const char*>{"8", "0", "", nullptr}) {
        SCOPED_TRACE(lev ? lev : "NULL");
        // A null pointer becomes a null QString and "" an empty one, so a level that is NULL and
        // one that is blank are both tried.
        asOperator(lev ? QString(lev) : QString(), QString(13, '1'), 0);
        on<MasterEditor>("w_setautopoints", [&](MasterEditor* e) {
            // The OR inside EXPECT_FALSE means that the save, add and delete buttons must be
            // disabled together. One enabled button fails the check.
            EXPECT_FALSE(e->cb_1->isEnabled() || e->cb_2->isEnabled() || e->cb_4->isEnabled());
            EXPECT_TRUE(e->cb_3->isEnabled());
            EXPECT_EQ(e->dw_1->rowcount(), 1);
            // the check is made where the action runs, too
            rt::msgbox_script::clear();
            // The handler is called directly because click() on a disabled button does nothing and
            // would not reach the check inside it.
            e->cb_2_clicked();
            EXPECT_EQ(e->dw_1->rowcount(), 1);
            EXPECT_EQ(lastBox(), "提示！|只有系统管理员才能进行此项操作！");
        });
        rt::open("w_setautopoints");
    }
    // Level 9 in memory but taken away in the database since log-in: the save is refused.
    asOperator("9", QString(13, '1'), 0);
    on<MasterEditor>("w_setautopoints", [&](MasterEditor* e) {
        type(e, 1, "org", "11");
        // The window was opened with level 9, so its buttons are still enabled. The refusal has to
        // come from the level that the save reads from the database.
        exec("UPDATE oper SET lev = '8'");
        commit();
        e->cb_1->click();
        EXPECT_FALSE(e->isClosed());
    });
    rt::open("w_setautopoints");
    EXPECT_EQ(value("SELECT org FROM autopoints").toInt(), 10);
}

// The delete dialog works on the stored rows, so pending edits have to be saved or the deletion
// given up first. Afterwards the two windows talk through the message string: the dialog leaves
// DEL_END and the editor's timer picks it up and reloads.
TEST_P(SettingsTest, EditorReloadsAfterADeletionAndOffersToSaveFirst)
{
    for (int id : {1, 2, 3})
        addScheme(this, id, "1", 10);
    commit();
    on<MasterEditor>("w_setautopoints", [&](MasterEditor* e) {
        // An unsaved change is what makes the delete button ask its question.
        type(e, 1, "org", "20");
        // Cancel: the dialog does not open.
        rt::msgbox_script::answer(3);
        // The log already holds the editor's own opening. Once cleared, it shows whether the
        // delete button opened a window.
        rt::openLog().clear();
        e->cb_4->click();
        EXPECT_TRUE(rt::openLog().isEmpty());
        EXPECT_EQ(rt::msgbox_script::log().back().buttons, rt::Buttons::YesNoCancel);
        // Yes: saved first, then the dialog deletes number 2.
        rt::msgbox_script::answer(1);
        // Without a template argument the callback receives a plain rt::Window, so it is cast to
        // the dialog class that w_delauto is opened as.
        on("w_delauto", [](rt::Window* d) {
            auto* dlg = static_cast<DeleteDialog*>(d);
            // The blanks around the number must not matter: scheme 2 is still found and deleted.
            QTest::keyClicks(dlg->sle_1, " 2 ");
            dlg->p_2->click();
        });
        e->cb_4->click();
        EXPECT_EQ(rt::message().stringParm, "DEL_END");
        // The amount is already stored while the editor is still open, so the Yes did save before
        // the deletion.
        EXPECT_EQ(value("SELECT org FROM autopoints WHERE id = 1").toInt(), 20);
        // The timer handler is called by hand so that the test need not wait. It consumes the
        // word, and the empty string afterwards keeps the next tick from reloading again.
        e->onTimer();
        EXPECT_EQ(rt::message().stringParm, "");
        QStringList ids = column(e, "id");
        ids.sort();  // the rows come in the database's order
        EXPECT_EQ(ids, QStringList({"1", "3"}));
        e->cb_2->click();
        // Two rows are left, so the new one is row 3. Its number is 4, one more than the largest,
        // and the freed number 2 is not filled in.
        EXPECT_EQ(cell(e, 3, "id"), "4");
    });
    rt::open("w_setautopoints");
    EXPECT_TRUE(boxes().contains("提示：|删除自动积分序号 2成功!"));
}

// ---- delete dialogs -----------------------------------------------------------------------------

TEST_P(SettingsTest, DeleteDialogsFindByNumberAndUnit)
{
    for (int id : {1, 2, 3})
        addScheme(this, id, "1", 10);
    // With the units 1 and 999 that are there from the start this makes six, the count expected
    // while no unit has been deleted.
    exec("INSERT INTO unit (id, name, prems, bz) VALUES (2, '二店', 1, 0), (3, '三店', 1, 0), (4, '四店', 1, 0), (5, '空店', 1, 1)");
    // This operator and the staff member 甲 below belong to unit 2 and keep it from being deleted.
    // Unit 5 has nothing attached and can go.
    exec("INSERT INTO oper (id, unit, name, lev, flag, prems) VALUES ('0009', 2, '店员', '8', '0', '1111111111111')");
    exec("INSERT INTO yuangong (id, name, unitID) VALUES ('12345', '甲', 2), ('23456', '乙', 3)");
    // Goods numbers repeat between units. Number 2 exists in units 3 and 4, so a deletion that
    // looked at the number alone would remove both.
    exec("INSERT INTO jfsp (id, jfsp, unit) VALUES (2, '三店商品', 3), (2, '四店商品', 4)");
    exec("INSERT INTO jfdhsp (id, jfdhsp, points, limter, used, unitid) VALUES (2, '三店礼品', 5, 1, 0, 3), (2, '四店礼品', 5, 1, 0, 4)");
    exec("INSERT INTO yh_class (class, petrol) VALUES ('A', '汽油卡'), ('B', '柴油卡')");
    commit();
    // The fourth scheme, which brings the table to the count that the first cases expect.
    exec("INSERT INTO autopoints (id, class) VALUES (9, '1')");
    commit();
    // The cases run in order on one database, so each leftCount includes the deletions before it:
    // autopoints goes from 4 to 3 and unit from 6 to 5. Moving or inserting a case means working
    // out the later counts again.
    struct Case {
        const char* dialog;
        int unit;           // g_unit
        const char* typed;
        const char* entry;  // unit list entry to choose, or nullptr
        // An empty text stands for the refusal of a unit in use. That message is checked for the
        // word 停用 alone and not compared in full.
        const char* box;    // last message
        const char* left;   // query whose count shows what is left
        int leftCount;
        bool closed;
    } cases[] = {
        {"w_delauto", 0, "42", nullptr, "提示：|该序号不存在!", "SELECT count(*) FROM autopoints", 4, false},
        {"w_delauto", 0, "二", nullptr, "提示：|该序号不存在!", "SELECT count(*) FROM autopoints", 4, false},
        {"w_delauto", 0, " 3 ", nullptr, "提示：|删除自动积分序号 3成功!", "SELECT count(*) FROM autopoints", 3, true},
        {"w_delunit", 0, "1", nullptr, "错误!|总部机构不能删除！", "SELECT count(*) FROM unit", 6, false},
        {"w_delunit", 0, "999", nullptr, "错误!|“所有机构”不能删除！", "SELECT count(*) FROM unit", 6, false},
        {"w_delunit", 0, "2", nullptr, "", "SELECT count(*) FROM unit WHERE id = 2", 1, false},
        {"w_delunit", 0, "77", nullptr, "提示：|机构不存在!", "SELECT count(*) FROM unit", 6, false},
        {"w_delunit", 0, "5", nullptr, "提示：|删除机构 5成功!", "SELECT count(*) FROM unit", 5, true},
        {"w_delyuangong", 3, "12345", nullptr, "提示：|该员工不存在!", "SELECT count(*) FROM yuangong", 2, false},
        {"w_delyuangong", 3, "23456 ", nullptr, "提示：|删除员工 23456成功!", "SELECT count(*) FROM yuangong WHERE unitID = 2", 1, true},
        {"w_deljfsp", 0, "2", "3. 三店", "提示：|删除积分商品 2成功!", "SELECT count(*) FROM jfsp WHERE id = 2 AND unit = 4", 1, true},
        {"w_deljfsp", 0, "2", "999. 所有机构", "提示：|该序号不存在!", "SELECT count(*) FROM jfsp WHERE id = 2", 1, false},
        {"w_deljfdhsp", 4, "2", nullptr, "提示：|删除积分兑换商品 2成功!", "SELECT count(*) FROM jfdhsp WHERE id = 2 AND unitid = 3", 1, true},
        {"w_delyh_class", 0, "B", nullptr, "提示：|删除优惠券类别 B成功!", "SELECT count(*) FROM yh_class", 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.dialog) + " " + c.typed);
        asOperator("9", QString(13, '1'), c.unit);
        rt::msgbox_script::clear();
        rt::message().stringParm = "old";
        bool closed = false;
        // The callback also covers dialogs without a unit list, where ddlb_sxjg is null. Where
        // there is a list but no entry is given, the preselected unit stays.
        on<DeleteDialog>(c.dialog, [&](DeleteDialog* d) {
            if (d->ddlb_sxjg && c.entry)
                d->ddlb_sxjg->setCurrentIndex(d->ddlb_sxjg->findText(c.entry));
            d->sle_1->insert(QString::fromUtf8(c.typed));
            d->p_2->click();
            // Noted while the window is being handled and compared after rt::open has returned.
            closed = d->isClosed();
        });
        rt::open(c.dialog);
        if (*c.box)
            EXPECT_EQ(lastBox(), c.box);
        else
            EXPECT_TRUE(lastBox().contains("停用")) << lastBox().toStdString();
        EXPECT_EQ(count(c.left), c.leftCount);
        EXPECT_EQ(closed, c.closed);
        // DEL_END is the editor's signal to reload, so a refused or unsuccessful deletion must
        // leave the old word in place.
        EXPECT_EQ(rt::message().stringParm, c.closed ? "DEL_END" : "old");
    }
}

TEST_P(SettingsTest, DeleteDialogFailureIsRolledBackAndLeavingReturnsNoWord)
{
    addScheme(this, 1, "1", 10);
    commit();
    // The look-up still finds scheme 1, so the failure comes from the DELETE itself.
    refuseDeletes(this, "autopoints");
    on<DeleteDialog>("w_delauto", [&](DeleteDialog* d) {
        d->sle_1->setText("1");
        d->p_2->click();
        EXPECT_FALSE(d->isClosed());
        EXPECT_TRUE(lastBox().startsWith("Asdfasdf|删除自动积分序号 1失败!")) << lastBox().toStdString();
        // Leaves through the other picture. The marker set before rt::open must survive both the
        // failed deletion and this exit.
        d->p_1->click();
    });
    rt::message().stringParm = "old";
    rt::open("w_delauto");
    EXPECT_EQ(rt::message().stringParm, "old");
    EXPECT_EQ(count("SELECT count(*) FROM autopoints"), 1);

    // The unit list: unit 0 sees every unit, an administrator starts on all units; unit 4 sees its own.
    exec("INSERT INTO unit (id, name, prems, bz) VALUES (4, ' 四店 ', 1, 0)");
    commit();
    QStringList entries;
    QString chosen;
    // One collector serves both dialogs. It captures by reference, so entries is emptied first and
    // then holds the last dialog's list.
    auto grab = [&](DeleteDialog* d) {
        entries.clear();
        for (int i = 0; i < d->ddlb_sxjg->count(); ++i)
            entries << d->ddlb_sxjg->itemText(i);
        chosen = d->ddlb_sxjg->currentText();
    };
    on<DeleteDialog>("w_deljfsp", grab);
    rt::open("w_deljfsp");
    EXPECT_EQ(entries, QStringList({"1. 总店", "4. 四店", "999. 所有机构"}));
    EXPECT_EQ(chosen, "999. 所有机构");
    // A level 8 operator of unit 4 gets a list with a single entry, already chosen, without units
    // 1 and 999.
    asOperator("8", QString(13, '1'), 4);
    on<DeleteDialog>("w_deljfdhsp", grab);
    rt::open("w_deljfdhsp");
    EXPECT_EQ(entries, QStringList({"4. 四店"}));
    EXPECT_EQ(chosen, "4. 四店");
}

TEST_P(SettingsTest, DeleteDialogLooksTheNumberUpWhenEnterIsPressed)
{
    addScheme(this, 1, "1", 10);
    commit();
    struct Case {
        const char* dialog;
        const char* typed;
        const char* box;  // empty: found, no box
    } cases[] = {
        {"w_delauto", "42", "提示：|该序号不存在!"},
        {"w_delauto", "1", ""},
        {"w_delunit", "1", "错误!|总部机构不能删除！"},
        {"w_delunit", "999", "错误!|“所有机构”不能删除！"},
        {"w_delunit", "12", "提示：|机构不存在!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.dialog) + " " + c.typed);
        rt::msgbox_script::clear();
        on<DeleteDialog>(c.dialog, [&](DeleteDialog* d) {
            // Focus reaches the input field only in the active window, so the dialog is activated
            // before setFocus.
            QApplication::setActiveWindow(d);
            d->sle_1->setFocus();
            QTest::keyClicks(d->sle_1, c.typed);
            QTest::keyClick(d->sle_1, Qt::Key_Return);
            // Compares the whole list of boxes: one message for a refused number, none for a
            // number that was found. Enter looks the number up and deletes nothing, so the dialog
            // stays open in both cases.
            EXPECT_EQ(boxes(), *c.box ? QStringList{c.box} : QStringList{});
            if (*c.box) {  // the text is selected for typing again
                EXPECT_EQ(d->sle_1->selectedText(), c.typed);
            }
            EXPECT_FALSE(d->isClosed());
        });
        rt::open(c.dialog);
    }
    // Enter was pressed on number 1 and on 999, and both units are still stored.
    EXPECT_EQ(count("SELECT count(*) FROM unit"), 2);
}

TEST_P(SettingsTest, DeleteDialogWhoseLookUpFailsTellsTheFailureNeverThatTheRowIsMissing)
{
    // A look-up that works and finds no row, on Enter or on the OK picture, says the row does not exist;
    // its statement is the one before the last (the commit). When that look-up fails the clerk reads the
    // database's box alone and nothing is deleted, for a missing number and for one that exists.
    addScheme(this, 1, "1", 10);
    commit();
    struct Case {
        const char* dialog;
        const char* missing;
        // Units have no existing number here: 1 and 999 are refused with messages of their own, so
        // they cannot show a failed look-up.
        const char* present;  // or nullptr
        const char* notFound;
    } cases[] = {
        {"w_delauto", "42", "1", "提示：|该序号不存在!"},
        {"w_delunit", "12", nullptr, "提示：|机构不存在!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dialog);
        on<DeleteDialog>(c.dialog, [&](DeleteDialog* d) {
            QApplication::setActiveWindow(d);
            d->sle_1->setFocus();
            // Enter looks the number up when it was typed anew; the OK picture looks it up again.
            auto lookUp = [&](const char* typed, bool onOk) {
                if (!onOk) {
                    d->sle_1->clear();
                    QTest::keyClicks(d->sle_1, typed);
                }
                rt::msgbox_script::clear();
                if (onOk)
                    d->p_2->click();
                else
                    QTest::keyClick(d->sle_1, Qt::Key_Return);
            };
            // Indexed by the bool: place 0 holds the statement for Enter and place 1 the one for
            // OK, as the two paths may run different numbers of statements.
            int statement[2];
            for (const bool onOk : {false, true}) {
                // Starts the statement count anew, so that statementCount() below covers this
                // look-up alone. With two statements counted, the look-up and its commit, the
                // place noted is 1.
                rt::fault::reset();
                lookUp(c.missing, onOk);
                statement[onOk] = rt::fault::statementCount() - 1;
                EXPECT_EQ(boxes(), QStringList{c.notFound});
            }
            for (const char* typed : {c.missing, c.present}) {
                if (!typed)
                    continue;
                for (const bool onOk : {false, true}) {
                    SCOPED_TRACE(std::string(typed) + (onOk ? " OK" : " Enter"));
                    // The place was measured with a number that is not stored. It serves for the
                    // stored one too, because the look-up comes before the outcome makes any
                    // difference.
                    rt::fault::arm(statement[onOk], rt::fault::Action::Fail);
                    lookUp(typed, onOk);
                    rt::fault::reset();
                    // Exactly one box: a second one saying that the row does not exist would
                    // mislead the clerk, since nobody knows whether it does.
                    ASSERT_EQ(boxes().size(), 1) << qPrintable(boxes().join("\n"));
                    EXPECT_TRUE(boxes()[0].startsWith("数据库错误|")) << qPrintable(boxes()[0]);
                    EXPECT_FALSE(d->isClosed());
                }
            }
        });
        rt::open(c.dialog);
    }
    // The OK path was also tried on scheme 1. The row is still there, so a failed look-up does not
    // lead on to the DELETE.
    EXPECT_EQ(count("SELECT count(*) FROM autopoints"), 1);
    EXPECT_EQ(count("SELECT count(*) FROM unit"), 2);
}

TEST_P(SettingsTest, GiftDialogShowsNumberAndUnitBeforeDeleting)
{
    exec("INSERT INTO unit (id, name, prems, bz) VALUES (4, '四店', 1, 0)");
    exec("INSERT INTO jfdhsp (id, jfdhsp, points, limter, used, unitid) VALUES (2, '礼品', 5, 1, 0, 4)");
    commit();
    asOperator("9", QString(13, '1'), 4);
    on<DeleteDialog>("w_deljfdhsp", [&](DeleteDialog* d) {
        d->sle_1->setText("2");
        d->p_2->click();
    });
    rt::open("w_deljfdhsp");
    // Boxes are noted as title|text, so the first has the gift's number 2 as its title and its
    // unit 4 as its text. It comes before the success message.
    EXPECT_EQ(boxes(), QStringList({"2|4", "提示：|删除积分兑换商品 2成功!"}));
}

// ---- units --------------------------------------------------------------------------------------

TEST_P(SettingsTest, UnitEditorHidesAllUnitsCountsFromZeroAndStaysOpen)
{
    exec("INSERT INTO unit (id, name, prems, bz) VALUES (2, '二店', 1, 0), (3, '三店', 1, 1)");
    commit();
    rt::message().stringParm = "old";
    on<MasterEditor>("w_setunit", [&](MasterEditor* e) {
        // The all-units row 999 is stored but filtered out of the grid.
        EXPECT_EQ(column(e, "id"), QStringList({"1", "2", "3"}));
        EXPECT_EQ(e->dw_1->view().getitemdisplay(3, e->dw_1->view().columnIndex("bz")), "停用");
        e->cb_2->click();
        // The number follows the visible rows, 3 + 1. Had the hidden 999 counted, this would be
        // 1000.
        EXPECT_EQ(cell(e, 4, "id"), "4");
        type(e, 4, "name", "总店");
        // Names must be unique here as well as numbers, unlike the names in the staff editor.
        EXPECT_EQ(lastBox(), "错误信息|当前机构名称号与第1条记录的机构名称重复");
        type(e, 4, "name", "四店");
        type(e, 4, "prems", "1");
        type(e, 4, "bz", "0");
        type(e, 2, "name", "二号店");
        e->cb_1->click();
        EXPECT_FALSE(e->isClosed());
        EXPECT_EQ(lastBox(), "提示信息|提交成功!");
        // A save without pending changes still reports success and leaves the window open.
        e->cb_1->click();  // nothing more to write
        EXPECT_EQ(lastBox(), "提示信息|提交成功!");
        // Plays the part of a delete dialog that has just removed something, which makes the timer
        // handler reload the grid.
        rt::message().stringParm = "DEL_END";
        e->onTimer();
        QStringList ids = column(e, "id");
        ids.sort();  // the rows come in the database's order
        EXPECT_EQ(ids, QStringList({"1", "2", "3", "4"}));  // the filter holds after a reload
        e->cb_3->click();
    });
    rt::open("w_setunit");
    EXPECT_EQ(rt::message().stringParm, "");
    EXPECT_EQ(rows("SELECT id, name, prems, bz FROM unit ORDER BY id"),
              QStringList({"1|总店|0|0", "2|二号店|1|0", "3|三店|1|1", "4|四店|1|0", "999|所有机构|9|0"}));

    // An empty grid starts at 0; the all-units number is never proposed.
    exec("DELETE FROM unit WHERE id <> 999");
    commit();
    on<MasterEditor>("w_setunit", [&](MasterEditor* e) {
        e->cb_2->click();
        EXPECT_EQ(cell(e, 1, "id"), "0");
        type(e, 1, "id", "998");
        e->cb_2->click();
        // 998 + 1 would be 999, the number reserved for all units, so the proposal skips to 1000.
        EXPECT_EQ(cell(e, 2, "id"), "1000");
    });
    rt::open("w_setunit");

    // Only an administrator opens it.
    asOperator("0", QString(13, '1'), 0);
    expectRefusedOpen("w_setunit", "提示！|只有系统管理员才能进行此项操作！");
}

TEST_P(SettingsTest, UnitEditorKeepsTheNumberOfAUnitInUse)
{
    exec("INSERT INTO unit (id, name, prems, bz) VALUES (2, '二店', 1, 0), (3, '三店', 1, 0), (4, '四店', 1, 0)");
    commit();
    // Each place that names unit 2 keeps its number, as it keeps the unit from being deleted.
    const struct {
        const char* add;
        const char* remove;
    } uses[] = {
        {"INSERT INTO oper (id, unit, name, lev, flag) VALUES ('0077', 2, '乙', '8', '0')", "DELETE FROM oper WHERE unit = 2"},
        {"INSERT INTO sell_user (id, name, khjg) VALUES ('000077', '乙', 2)", "DELETE FROM sell_user WHERE khjg = 2"},
        {"INSERT INTO yuangong (id, name, unitID) VALUES ('22222', '乙', 2)", "DELETE FROM yuangong WHERE unitID = 2"},
        {"INSERT INTO lsz (rq, user_id, user_name, tsncode, fse, ye, unit) VALUES ('2026-01-01 09:00:00', '000077', '乙', 1, 1, 1, 2)",
         "DELETE FROM lsz WHERE unit = 2"},
    };
    for (const auto& use : uses) {
        SCOPED_TRACE(use.add);
        exec(use.add);
        commit();
        on<MasterEditor>("w_setunit", [&](MasterEditor* e) {
            // The row is searched by its number because the database's order is not fixed. find
            // counts from 1 and gives 0 when nothing matches, hence the check for more than 0.
            const int row = e->dw_1->view().find("id = 2", 1, e->dw_1->rowcount());
            ASSERT_GT(row, 0);
            type(e, row, "id", "12");
            // The refusal comes at the typing already, before any save, and the cell goes back to
            // 2.
            EXPECT_EQ(lastBox(), "提示：|该机构仍有操作员、会员卡、商品、礼品、员工、机构账户或流水记录，不能修改机构编号！");
            EXPECT_EQ(cell(e, row, "id"), "2");
            e->cb_3->click();
        });
        rt::open("w_setunit");
        EXPECT_EQ(count("SELECT count(*) FROM unit WHERE id = 2"), 1);
        exec(use.remove);
        commit();
    }
    // A unit nothing names takes a new number; one that another counter gives an operator meanwhile
    // keeps its number and the save writes nothing.
    on<MasterEditor>("w_setunit", [&](MasterEditor* e) {
        const int three = e->dw_1->view().find("id = 3", 1, e->dw_1->rowcount());
        const int four = e->dw_1->view().find("id = 4", 1, e->dw_1->rowcount());
        type(e, three, "id", "13");
        type(e, four, "id", "14");
        type(e, four, "name", "新四店");
        EXPECT_EQ(cell(e, four, "id"), "14");
        // Unit 4 was free when its number was typed and is in use by the time of the save, so the
        // check has to be repeated there.
        exec("INSERT INTO oper (id, unit, name, lev, flag) VALUES ('0078', 4, '丙', '8', '0')");
        commit();
        rt::msgbox_script::clear();
        e->cb_1->click();
        EXPECT_TRUE(lastBox().startsWith("提示：|该机构仍有操作员")) << lastBox().toStdString();
        // Unit 3 could have become 13, but the refusal of unit 4 stops the whole save: neither the
        // numbers nor the new name are written.
        EXPECT_EQ(rows("SELECT id, name FROM unit WHERE id IN (3, 4, 13, 14) ORDER BY id"), QStringList({"3|三店", "4|四店"}));
        // Typing the stored number back removes the conflict, while the new name stays pending and
        // is written by the next save.
        type(e, four, "id", "4");
        e->cb_1->click();
        EXPECT_EQ(lastBox(), "提示信息|提交成功!");
        e->cb_3->click();
    });
    rt::open("w_setunit");
    EXPECT_EQ(rows("SELECT id, name FROM unit WHERE id IN (3, 4, 13, 14) ORDER BY id"), QStringList({"4|新四店", "13|三店"}));
}

// ---- staff --------------------------------------------------------------------------------------

TEST_P(SettingsTest, StaffEditorStaysInTheOperatorsUnit)
{
    exec("INSERT INTO unit (id, name, prems, bz) VALUES (2, '二店', 1, 0), (3, '三店', 1, 0)");
    exec("INSERT INTO yuangong (id, name, unitID) VALUES ('11111', '甲', 3), ('22222', '乙', 2), ('33333', '丙', 3)");
    commit();
    asOperator("8", QString(13, '1'), 3);
    on<MasterEditor>("w_setyuangong", [&](MasterEditor* e) {
        // The employee 22222 belongs to unit 2 and is not shown to an operator of unit 3.
        EXPECT_EQ(column(e, "id"), QStringList({"11111", "33333"}));
        rt::message().stringParm = "DEL_END";
        e->onTimer();  // a reload keeps the unit's filter
        EXPECT_EQ(column(e, "id"), QStringList({"11111", "33333"}));
        // The child view supplies the choices for the unit column. It is limited like the grid, so
        // staff cannot be moved to a unit the operator does not see.
        rt::DataView* units = e->dw_1->view().getchild("unitid");
        ASSERT_TRUE(units);
        EXPECT_EQ(units->rowcount(), 1);
        EXPECT_EQ(e->dw_1->view().getitemdisplay(1, 3), "三店");
        e->cb_2->click();
        // A new row starts with five zeros to be typed over. Staff numbers are not counted up as
        // scheme numbers are.
        EXPECT_EQ(cell(e, 3, "id"), "00000");
        EXPECT_EQ(cell(e, 3, "unitid"), "3");
        type(e, 3, "id", "1234");
        EXPECT_EQ(lastBox(), "错误信息|员工号必须等于5位");
        EXPECT_EQ(cell(e, 3, "id"), "00000");
        type(e, 3, "id", "33333");
        EXPECT_EQ(lastBox(), "错误信息|当前ID号与第2条记录的ID号重复");
        // The leading blank counts as a character, so this makes five and passes where "1234" was
        // refused.
        type(e, 3, "id", " 4444");
        // Quotes of both kinds must reach the database as part of the name and not end the SQL
        // text.
        type(e, 3, "name", "O'Neil \"丁\"");
        type(e, 1, "name", "乙");  // names may repeat
        e->cb_1->click();
    });
    rt::message().stringParm = "old";
    rt::open("w_setyuangong");
    EXPECT_EQ(rt::message().stringParm, "SET_OK");
    EXPECT_EQ(rows("SELECT id, name, unitID FROM yuangong ORDER BY id"),
              QStringList({"4444|O'Neil \"丁\"|3", "11111|乙|3", "22222|乙|2", "33333|丙|3"}));

    // Two new rows keep "00000": the save fails and the editor stays open with its rows.
    on<MasterEditor>("w_setyuangong", [&](MasterEditor* e) {
        e->cb_2->click();
        e->cb_2->click();
        e->cb_1->click();
        EXPECT_FALSE(e->isClosed());
        EXPECT_TRUE(lastBox().startsWith("数据库出错|"));
        EXPECT_EQ(e->dw_1->rowcount(), 5);
        e->cb_3->click();
    });
    rt::message().stringParm = "old";
    rt::open("w_setyuangong");
    EXPECT_EQ(rt::message().stringParm, "SET_OK");  // the discard announces too
    EXPECT_EQ(count("SELECT count(*) FROM yuangong"), 4);

    // Unit 0 sees every staff member and every unit but the all-units one.
    asOperator("8", QString(13, '1'), 0);
    on<MasterEditor>("w_setyuangong", [&](MasterEditor* e) {
        EXPECT_EQ(e->dw_1->rowcount(), 4);
        // Units 1, 2 and 3. Number 999 is not offered, since a staff member belongs to a real
        // unit.
        EXPECT_EQ(e->dw_1->view().getchild("unitid")->rowcount(), 3);
    });
    rt::open("w_setyuangong");
}

TEST_P(SettingsTest, AStaffNumberIsFiveWholeCharacters)
{
    // Typed into the number's cell by keys: five characters with one outside the basic plane are a
    // number, four are refused.
    const QString smile = QString::fromUcs4(U"\U0001F600");
    struct Case {
        QString typed;
        QString box;   // the refusal, empty for none
        QString kept;  // the cell after the Enter
    };
    const Case cases[] = {
        {"123" + smile, "错误信息|员工号必须等于5位", "00000"},
        {"1234" + smile, "", "1234" + smile},
    };
    on<MasterEditor>("w_setyuangong", [&](MasterEditor* e) {
        QApplication::setActiveWindow(e);
        e->cb_2->click();
        // Lets the grid lay out the new row before an editor is opened in it.
        QApplication::processEvents();
        for (const Case& c : cases) {
            QLineEdit* editor = editCell(e, 1, "id");
            ASSERT_TRUE(editor);
            // Remembers how many boxes were shown before, so that mid(shown) below yields just
            // those caused by this entry and an empty text when there were none.
            const qsizetype shown = testsupport::boxes().size();
            testsupport::userType(editor, c.typed.toUtf8().constData());
            QTest::keyClick(editor, Qt::Key_Return);
            QApplication::processEvents();
            EXPECT_EQ(testsupport::boxes().mid(shown).join('\n'), c.box) << c.typed.toStdString();
            // After the refusal the cell holds the five zeros again, and the second case starts
            // from there.
            EXPECT_EQ(cell(e, 1, "id"), c.kept) << c.typed.toStdString();
        }
        type(e, 1, "name", "小刘");
        e->cb_1->click();
    });
    rt::open("w_setyuangong");
    EXPECT_EQ(rows("SELECT id, name FROM yuangong"), QStringList({"1234" + smile + "|小刘"}));
}

// ---- goods and gifts ----------------------------------------------------------------------------

TEST_P(SettingsTest, GoodsEditorScopeNewRowsAndExport)
{
    exec("INSERT INTO unit (id, name, prems, bz) VALUES (3, '三店', 1, 0)");
    // Numbers are per unit: the new goods item 3 of unit 3 is saved beside goods item 3 of unit 1.
    exec("INSERT INTO jfsp (id, jfsp, unit) VALUES (1, '三店一', 3), (2, '三店二', 3), (3, '总店三', 1)");
    commit();
    QList<QObject*> exported;
    // Replaces the export function with one that notes its first argument. The test can then see
    // whether and with what it was called, without writing a spreadsheet.
    rt::registerFunction("f_dw2excel", [&](const QVariantList& a) {
        exported << a.value(0).value<QObject*>();
        return QVariant();
    });
    // The fifth digit is 0, which takes away the export right, and the other positions are set.
    asOperator("8", "1111011111111", 3);
    on<ExportingEditor>("w_setjfsp", [&](ExportingEditor* e) {
        EXPECT_EQ(column(e, "id"), QStringList({"1", "2"}));
        EXPECT_EQ(e->dw_1->view().getchild("unit")->rowcount(), 1);
        e->cb_2->click();
        // The largest number within unit 3 is 2, so the new item gets 3 although unit 1 already
        // has a 3.
        EXPECT_EQ(cell(e, 3, "id"), "3");
        EXPECT_EQ(cell(e, 3, "unit"), "3");
        type(e, 3, "jfsp", "新品");
        // export refused without position 5
        QTest::mouseClick(e->p_7, Qt::LeftButton);
        EXPECT_EQ(lastBox(), "提示！|该柜员没有导出客户信息的权限！");
        EXPECT_TRUE(exported.isEmpty());
        // The right is granted while the editor is open. The next click must succeed, so the right
        // is read from the database at the click and not kept from the opening.
        exec("UPDATE oper SET prems = '1111111111111'");
        commit();
        QTest::mouseClick(e->p_7, Qt::LeftButton);
        ASSERT_EQ(exported.size(), 1);
        EXPECT_EQ(exported[0], &e->dw_1->view());
        EXPECT_EQ(e->p_7->pictureName(), "image\\toExcel1.gif");
        e->cb_1->click();
    });
    rt::open("w_setjfsp");
    EXPECT_EQ(rt::message().stringParm, "SET_OK");
    // Item 3 now exists in units 1 and 3, so number and unit together identify an item.
    EXPECT_EQ(rows("SELECT id, jfsp, unit FROM jfsp WHERE id = 3 OR unit = 3 ORDER BY unit, id"),
              QStringList({"3|总店三|1", "1|三店一|3", "2|三店二|3", "3|新品|3"}));

    // Unit 0: every unit's goods; a new row belongs to all units.
    asOperator("8", QString(13, '1'), 0);
    on<ExportingEditor>("w_setjfsp", [&](ExportingEditor* e) {
        EXPECT_EQ(e->dw_1->rowcount(), 5);
        EXPECT_EQ(e->dw_1->view().getchild("unit")->rowcount(), 3);
        e->cb_2->click();
        // An operator of unit 0 sees the goods of all units, so the new number follows the largest
        // among them, 3 + 1.
        EXPECT_EQ(cell(e, 6, "id"), "4");
        EXPECT_EQ(cell(e, 6, "unit"), "999");
    });
    rt::open("w_setjfsp");

    // Position 11 opens the editor.
    asOperator("9", "1111111111011", 0);
    expectRefusedOpen("w_setjfsp", "提示！|该操作员没有设置积分商品的权限！");
}

TEST_P(SettingsTest, GiftEditorChangesOnlyTheGiftOfItsUnit)
{
    exec("INSERT INTO unit (id, name, prems, bz) VALUES (4, '四店', 1, 0), (5, '五店', 1, 0)");
    exec("INSERT INTO jfdhsp (id, jfdhsp, points, limter, used, unitid) VALUES (1, '杯子', 100, 10, 2, 4), (1, '杯子', 100, 10, 2, 5)");
    commit();
    on<ExportingEditor>("w_setjfdhsp", [&](ExportingEditor* e) {
        ASSERT_EQ(e->dw_1->rowcount(), 3);
        // Two rows have number 1 and the same name, so the row is found by its unit.
        const int row = e->dw_1->view().find("unitid = 4", 1, 3);
        ASSERT_GT(row, 0);
        type(e, row, "jfdhsp", "茶杯");
        type(e, row, "limter", "0");
        EXPECT_EQ(lastBox(), "错误信息|发放积分兑换商品的数量不能为 0 ");
        type(e, row, "limter", "-5");
        // The negative amount is not taken and the cell still shows the stored 10, as it does
        // after the refused 0.
        EXPECT_EQ(cell(e, row, "limter"), "10");
        type(e, row, "used", "12");
        // The computed column is the limit less the used amount: 10 - 12 = -2. A used amount above
        // the limit is accepted and shown as a negative rest.
        EXPECT_EQ(e->dw_1->view().describe("evaluate('compute_1', " + QString::number(row) + ")"), "-2");
        e->cb_2->click();
        EXPECT_EQ(cell(e, 4, "id"), "2");
        EXPECT_EQ(cell(e, 4, "used"), "0");
        EXPECT_EQ(cell(e, 4, "unitid"), "999");
        e->cb_1->click();
    });
    rt::open("w_setjfdhsp");
    // The gift of unit 5 keeps its old name and used amount, which holds only if the UPDATE names
    // the unit beside the number.
    EXPECT_EQ(rows("SELECT id, jfdhsp, limter, used, unitid FROM jfdhsp WHERE id = 1 ORDER BY unitid"),
              QStringList({"1|茶杯|10|12|4", "1|杯子|10|2|5"}));
    // The limit of the new gift was not typed. It is stored as NULL, since the refusal of 0 above
    // answers a typed value.
    EXPECT_EQ(rows("SELECT limter, used, unitid FROM jfdhsp WHERE id = 2"), QStringList({"NULL|0|999"}));

    // This string is shorter than the 13 digits used elsewhere. A right whose position lies beyond
    // the end counts as not granted.
    asOperator("9", "11111111111", 0);
    expectRefusedOpen("w_setjfdhsp", "提示！|该操作员没有设置积分兑换商品的权限！");
}

// ---- coupon classes -----------------------------------------------------------------------------

TEST_P(SettingsTest, CouponClassesEditOnlyTheLimits)
{
    exec("INSERT INTO yh_class (class, petrol, limit_1) VALUES ('A', '汽油卡', 100), ('C', '柴油卡', NULL)");
    commit();
    on<MasterEditor>("w_setyh_class", [&](MasterEditor* e) {
        rt::DataView& v = e->dw_1->view();
        EXPECT_EQ(v.getitemdisplay(1, 1), "A类优惠券");
        QAbstractItemModel* m = e->dw_1->table()->model();
        // The table opens no editor on a cell without ItemIsEditable, so the class and its fuel
        // are read-only in stored rows while the limits can be typed.
        EXPECT_FALSE(m->flags(m->index(0, gridColumn(v, "class"))) & Qt::ItemIsEditable);
        EXPECT_FALSE(m->flags(m->index(0, gridColumn(v, "petrol"))) & Qt::ItemIsEditable);
        EXPECT_TRUE(m->flags(m->index(0, gridColumn(v, "limit_1"))) & Qt::ItemIsEditable);
        // Limits keep four decimal places, unlike the scheme's amount, which refuses more than
        // two.
        type(e, 2, "limit_6", "12.3456");
        e->cb_1->click();
        EXPECT_FALSE(e->isClosed());
        EXPECT_EQ(lastBox(), "提示信息|提交成功!");
        e->cb_2->click();
        EXPECT_EQ(e->dw_1->rowcount(), 3);
        // Classes are letters, so no next one is proposed. This row is added after the save and is
        // not among the rows read at the end.
        EXPECT_TRUE(v.isnull(3, "class"));
    });
    rt::open("w_setyh_class");
    EXPECT_EQ(rows("SELECT class, limit_6 FROM yh_class ORDER BY class"), QStringList({"A|NULL", "C|12.3456"}));
}

// ---- driven by mouse and keys -------------------------------------------------------------------

TEST_P(SettingsTest, GridTakesTypedKeysAndRefusesADuplicate)
{
    for (int id : {1, 2})
        addScheme(this, id, "1", 10);
    commit();
    on<MasterEditor>("w_setautopoints", [&](MasterEditor* e) {
        QApplication::setActiveWindow(e);
        QTableView* t = e->dw_1->table();
        const int idCol = gridColumn(e->dw_1->view(), "id");
        e->cb_2->click();
        QApplication::processEvents();
        // visualRect gives viewport coordinates, so the mouse events go to viewport() and not to
        // the table itself. Row index 2 is the new third row.
        const QRect r = t->visualRect(t->model()->index(2, idCol));
        QTest::mouseClick(t->viewport(), Qt::LeftButton, {}, r.center());
        QTest::mouseDClick(t->viewport(), Qt::LeftButton, {}, r.center());
        QApplication::processEvents();
        // The double click opened the cell's editor and gave it the focus, so the focus widget is
        // how the test gets hold of it.
        QWidget* editor = QApplication::focusWidget();
        ASSERT_TRUE(qobject_cast<QLineEdit*>(editor));
        // Selecting the old number makes the typed digit replace it instead of being added to it.
        static_cast<QLineEdit*>(editor)->selectAll();
        QTest::keyClicks(editor, "2");
        QTest::keyClick(editor, Qt::Key_Return);
        QApplication::processEvents();
        EXPECT_EQ(lastBox(), "错误信息|当前ID号与第2条记录的ID号重复");
        EXPECT_EQ(cell(e, 3, "id"), "3");
        QTest::mouseDClick(t->viewport(), Qt::LeftButton, {}, r.center());
        QApplication::processEvents();
        // Fetched again because the Enter ended the first editor, and the old pointer must not be
        // used any more.
        editor = QApplication::focusWidget();
        ASSERT_TRUE(qobject_cast<QLineEdit*>(editor));
        static_cast<QLineEdit*>(editor)->selectAll();
        QTest::keyClicks(editor, "8");
        QTest::keyClick(editor, Qt::Key_Return);
        QApplication::processEvents();
        EXPECT_EQ(cell(e, 3, "id"), "8");
        QTest::mouseClick(e->cb_1, Qt::LeftButton);
    });
    rt::open("w_setautopoints");
    EXPECT_EQ(rows("SELECT id FROM autopoints ORDER BY id"), QStringList({"1", "2", "8"}));
}

TEST_P(SettingsTest, ACellKeepsWholeCharactersUpToItsColumn)
{
    // The unit's name holds 50 characters: an emoji typed at the last place stays whole, one more is not
    // taken, and the name is saved as the cell shows it.
    const QString smile = QString::fromUcs4(U"\U0001F600");
    // 49 ideographs and the emoji are 50 characters but 51 UTF-16 units. A limit counted in units
    // would drop the emoji or cut it in half.
    const QString name = QString(49, QChar(0x5E97)) + smile;
    QString shown;
    on<MasterEditor>("w_setunit", [&](MasterEditor* e) {
        QApplication::setActiveWindow(e);
        e->cb_2->click();
        QApplication::processEvents();
        // Row 2, because the grid shows unit 1 and the new row, while 999 is hidden.
        QLineEdit* editor = editCell(e, 2, "name");
        ASSERT_TRUE(editor);
        testsupport::userType(editor, (name + smile).toUtf8().constData());
        // Copied before the Enter, which closes the editor and takes its text away.
        shown = editor->text();
        QTest::keyClick(editor, Qt::Key_Return);
        QApplication::processEvents();
        type(e, 2, "prems", "1");
        type(e, 2, "bz", "0");
        e->cb_1->click();
        EXPECT_EQ(lastBox(), "提示信息|提交成功!");
        // The unit editor stays open after a save, so it is closed here explicitly.
        e->cb_3->click();
    });
    rt::open("w_setunit");
    EXPECT_EQ(shown, name);
    EXPECT_EQ(rows("SELECT name FROM unit WHERE id <> 999 ORDER BY id"), QStringList({"总店", name}));
}

}  // namespace
}  // namespace settings_test
