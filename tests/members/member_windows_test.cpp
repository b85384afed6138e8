// The member editor (loading, saving, keyboard), the member detail view and the expiring-card list.
#include "card/w_rwrite.h"
#include "members/w_updusermsg.h"
#include "members/w_usermsg.h"
#include "members/w_validalarm.h"
#include "app/lunar.h"
#include "tests/members/members_fixture.h"
#include "tests/support/boxprobe.h"
#include "transactions/w_addvalue.h"

using namespace kestova;
using namespace memberstest;

namespace {

// Each test starts from card 000123 with status 0, card 000124 with status 1 and one employer in
// the pick list. The tests drive a window as a clerk would, then read the tables back, so what
// counts is the row written as well as the boxes shown. Tests that need another status, date or
// account change the row by SQL first.
class MemberWindows : public MembersDb {
protected:
    void SetUp() override
    {
        // The base comes first, since the rows below need its database.
        MembersDb::SetUp();
        addCard("000123", "张三", "0", "1985-03-07 00:00:00", "2013-12-31 00:00:00");
        addCard("000124", "李四", "1");
        exec("INSERT INTO sell_dw (dw) VALUES ('乙公司')");
    }
    void setToday(const QDate& d)
    {
        // The date is captured by value because the clock function is called long after this call
        // has returned.
        rt::setClock([d] { return QDateTime(d, QTime(10, 0)); });
    }
    // Opens the editor on a card, sets the birthday and validity, saves.
    struct Input {
        // Month and day are texts looked up in the pick lists, not numbers: "3" is found, while
        // "03" would be a different text.
        QString month, day;
        bool lunar;
        QString valid;
        QString name = "张三";
        QString dw = "青禾公司";
    };
    void save(const Input& in, const QString& parm = "000123")
    {
        // With a card number as parm the window loads the card while opening. With "updcard" it
        // opens without one, and typing 123 loads 000123.
        withWindow<w_updusermsg>("w_updusermsg", parm, [&](w_updusermsg* w) {
            if (parm == "updcard")
                type(w->sle_1, "123");
            w->sle_15->setCurrentIndex(w->sle_15->findText(in.month));
            w->sle_14->setCurrentIndex(w->sle_14->findText(in.day));
            w->cbx_1->setChecked(in.lunar);
            w->sle_10->setText(in.valid);
            w->sle_2->setText(in.name);
            w->sle_6->setEditText(in.dw);
            QTest::mouseClick(w->p_2, Qt::LeftButton);
        });
    }
    // Reads the row back in a fixed order that other tests index into: 3 is the validity, 4 the
    // name. Texts are trimmed so that padding from the column does not count as a difference.
    QStringList member(const QString& id = "000123")
    {
        const QVariantList r = row("SELECT shengri, changshengri, srlx, valid, name, nl FROM sell_user WHERE id = ?", {id});
        return {datetime_of(r.value(0)).toString("yyyy-MM-dd"), datetime_of(r.value(1)).toString("yyyy-MM-dd"),
                r.value(2).toString().trimmed(), datetime_of(r.value(3)).toString("yyyy-MM-dd"),
                r.value(4).toString().trimmed(), r.value(5).toString()};
    }
};

QString solar(int year, int m, int d)
{
    // The result is dereferenced unchecked, so use this only for a lunar date the conversion
    // covers. The 2051 row below writes its expected date out instead.
    return lunar_to_solar(year, m, d)->toString("yyyy-MM-dd");
}

}  // namespace

// ---- editor ----------------------------------------------------------------------------------------

TEST_P(MemberWindows, EditorInputsBecomeTheWrittenColumns)
{
    // Only month and day are entered, so shengri gets the year 1980 whatever today is, and a lunar
    // 4-15 is kept there as 1980-04-15. changshengri is the birthday in today's year: 2-29 in 2013
    // becomes 2013-02-28, and a lunar day is converted to its solar date. 1900-01-01 stands for no
    // date, both for blank input and for the lunar birthday in 2051.
    struct Case {
        QDate today;
        Input in;
        QStringList written;  // shengri, changshengri, srlx, valid, name, nl
    } cases[] = {
        {{2012, 6, 1}, {"3", "5", false, "2012-5-1"}, {"1980-03-05", "2012-03-05", "公历", "2012-05-01", "张三", "36"}},
        {{2012, 6, 1}, {"", "", false, ""}, {"1900-01-01", "1900-01-01", "公历", "1900-01-01", "张三", "36"}},
        {{2012, 6, 1}, {"", "", true, "  "}, {"1900-01-01", "1900-01-01", "农历", "1900-01-01", "张三", "36"}},
        {{2012, 6, 1}, {"4", "15", true, "2013-01-31"}, {"1980-04-15", solar(2012, 4, 15), "农历", "2013-01-31", "张三", "36"}},
        {{2013, 6, 1}, {"2", "29", false, "2014/2/28"}, {"1980-02-29", "2013-02-28", "公历", "2014-02-28", "张三", "36"}},
        {{2051, 6, 1}, {"1", "1", true, ""}, {"1980-01-01", "1900-01-01", "农历", "1900-01-01", "张三", "36"}},
        {{2012, 6, 1}, {"12", "31", false, "", "O'Neil; --", "他'们"}, {"1980-12-31", "2012-12-31", "公历", "1900-01-01", "O'Neil; --", "36"}},
    };
    // The rows edit one card in turn, so each starts from what the row before it saved. That works
    // because save() sets every field of Input, blanks included.
    for (const Case& c : cases) {
        setToday(c.today);
        rt::msgbox_script::clear();
        // Cleared so that the word checked below was set by this save and not by the previous
        // row's.
        g_message.clear();
        save(c.in);
        EXPECT_EQ(boxes().last(), "提示!|客户信息修改成功!") << c.in.month.toStdString();
        EXPECT_EQ(member(), c.written) << c.in.month.toStdString() << "-" << c.in.day.toStdString();
        EXPECT_EQ(rt::message().stringParm, "sell_ok");
        EXPECT_EQ(g_message, "sell_ok");
    }
    // The doubled quotes are SQL for one quote: the employer 他'们 from the last row reached the
    // pick list unchanged, and once.
    EXPECT_EQ(count("SELECT COUNT(*) FROM sell_dw WHERE dw = '他''们'"), 1);
}

// Both editors of holder data follow one rule: a card that is not closed may be edited, whatever status
// it took after the window loaded it; a closed card is never written.
TEST_P(MemberWindows, HolderDataOfEveryCardButAClosedOneCanBeEdited)
{
    // Two windows times four statuses. Status 3 comes before 0, so a pass that refuses is followed
    // by one that must save again.
    for (const bool rewrite : {false, true}) {
        for (const QString bz : {"1", "2", "3", "0"}) {
            // Back to status 0 and the old name, because the window has to load the card before
            // the status changes under it, and the name must differ from the one typed.
            exec("UPDATE sell_user SET bz = '0', name = '张三' WHERE id = '000123'");
            rt::msgbox_script::clear();
            const auto edit = [&](QLineEdit* name, QWidget* ok) {
                name->setText("改名");
                // The status changes between loading and saving. What the window read at loading
                // is out of date by now, so the result depends on the row as it stands at the
                // save.
                exec("UPDATE sell_user SET bz = ? WHERE id = '000123'", {bz});
                QTest::mouseClick(ok, Qt::LeftButton);
            };
            if (rewrite)
                withWindow<w_rwrite>("w_rwrite", "updcard", [&](w_rwrite* w) {
                    type(w->sle_1, "123");
                    edit(w->sle_2, w->p_2);
                });
            else
                withWindow<w_updusermsg>("w_updusermsg", "000123", [&](w_updusermsg* w) { edit(w->sle_2, w->p_2); });
            // Of the four statuses only 3, closed, refuses. The two windows word the outcome
            // differently, hence the two pairs of texts below.
            const bool saved = bz != "3";
            const QString box = rewrite ? (saved ? "改写卡信息|改写卡信息资料成功!" : "错误!|改写卡信息资料失败!")
                                        : (saved ? "提示!|客户信息修改成功!" : "错误!|客户信息修改失败!");
            EXPECT_EQ(boxes().last(), box) << rewrite << bz.toStdString();
            EXPECT_EQ(member()[4], saved ? "改名" : "张三") << rewrite << bz.toStdString();
        }
    }
}

TEST_P(MemberWindows, ValidityLockedInBothWaysOfLoadingIsNotWritten)
{
    // With this switch on, level 8 finds the validity locked and level 9 does not. Both ways of
    // loading are tried, since each has to set the lock.
    g_qzkyxqbz = 1;
    for (const char* lev : {"8", "9"}) {
        login(lev, QString(13, '1'));
        for (const QString parm : {"000123", "updcard"}) {
            // Level 9 writes 2020-01-01, so the date is put back before each pass. Otherwise a
            // later pass could not tell a kept date from a written one.
            exec("UPDATE sell_user SET valid = '2013-12-31 00:00:00' WHERE id = '000123'");
            bool locked = false;
            withWindow<w_updusermsg>("w_updusermsg", parm, [&](w_updusermsg* w) {
                if (parm == "updcard")
                    type(w->sle_1, "123");
                // Read after the card is loaded, because with "updcard" there is no card yet when
                // the window opens.
                locked = w->sle_10->isReadOnly();
                EXPECT_EQ(w->sle_10->palette().color(QPalette::Base),
                          locked ? QColor(246, 235, 229) : QColor(Qt::white));
                // A read-only field still takes setText from code, so the locked field does hold
                // 2020-01-01 at the save. The old date surviving shows that the save itself leaves
                // the column alone, not just that the field refuses typing.
                w->sle_10->setText("2020-01-01");
                QTest::mouseClick(w->p_2, Qt::LeftButton);
            });
            EXPECT_EQ(locked, QString(lev) != "9") << parm.toStdString();
            EXPECT_EQ(member()[3], locked ? "2013-12-31" : "2020-01-01") << lev << parm.toStdString();
        }
    }
}

TEST_P(MemberWindows, RefusedInputsWriteNothing)
{
    // One fault a row: an age that is no number, a month without a day, 30 February, 31 April and
    // month 13. Rows that give no age leave it blank, which is accepted.
    struct Case {
        Input in;
        const char* box;
        const char* age = "";
    } cases[] = {
        {{"3", "5", false, ""}, "错误!|年龄必须为数字!", "三十"},
        {{"3", "", false, ""}, "错误!|出生日期输入有误!"},
        {{"2", "30", false, ""}, "错误!|出生日期输入有误!"},
        {{"4", "31", false, ""}, "错误!|出生日期输入有误!"},
        {{"3", "5", false, "2012-13-01"}, "错误!|输入卡有效期有误或格式错误!\r应按如下格式：yyyy-mm-dd"},
    };
    // The whole row is kept for comparison, so a refusal that wrote just one of the columns would
    // show too.
    const QStringList before = member();
    for (const Case& c : cases) {
        rt::msgbox_script::clear();
        Input in = c.in;
        // An employer not yet in the pick list, so that an insert made before the checks would
        // leave a trace to count.
        in.dw = "新单位";
        // Starts false and is set only inside the window, so a window that never opened fails the
        // check as well.
        bool open = false;
        withWindow<w_updusermsg>("w_updusermsg", "000123", [&](w_updusermsg* w) {
            w->sle_4->setText(c.age);
            w->sle_15->setCurrentIndex(w->sle_15->findText(in.month));
            w->sle_14->setCurrentIndex(w->sle_14->findText(in.day));
            w->sle_10->setText(in.valid);
            w->sle_6->setEditText(in.dw);
            QTest::mouseClick(w->p_2, Qt::LeftButton);
            open = !w->isClosed();
            // A blank age has turned into "0" by the time of the refusal, while a refused text
            // such as 三十 stays in the field for the clerk to correct.
            EXPECT_EQ(w->sle_4->text(), *c.age ? c.age : "0");
        });
        EXPECT_TRUE(open);
        EXPECT_EQ(boxes(), QStringList({c.box}));
        EXPECT_EQ(member(), before);
        // Checks come before the first write: no pick-list row waits for a later commit.
        EXPECT_EQ(count("SELECT COUNT(*) FROM sell_dw WHERE dw = '新单位'"), 0);
    }
}

// The failure is told once the save's work is given up: while its boxes wait, this counter holds no unit of
// work open and another counter writes (its statement limit scaled down to 2 s on the server).
TEST_P(MemberWindows, FailedSaveLeavesNoPickListRowAndKeepsTheEdits)
{
    // Plays the other counter on a connection of its own. The short limit turns waiting for a lock
    // into a failed write instead of a hang.
    rt::Transaction other;
    connectOther(other, false);
    other.statementTimeout = 2;
    // Statements of the save: two pick-list inserts, the update, the commit.
    for (int k = 1; k <= 4; ++k) {
        g_message = "before";
        // The probe runs while each box is waiting. The list it fills alternates, box text at even
        // places and the probe's answer after it at odd ones.
        testsupport::BoxProbe boxes([&] {
            const bool open = db().inWork();
            // Setting the column to itself changes no data but still has to get write access, so
            // it fails if this counter holds the rows.
            const int rc = other.execute("UPDATE sell_dw SET dw = dw");
            // Ends the probe's own work at once, or its locks would stand in the way of the save
            // being tested.
            other.rollback();
            return QString("work %1, the other counter's write %2").arg(open ? "open" : "ended").arg(rc);
        });
        const QString probed = "work ended, the other counter's write 0";
        withWindow<w_updusermsg>("w_updusermsg", "000123", [&](w_updusermsg* w) {
            w->sle_6->setEditText("新单位");
            w->sle_5->setEditText("新地址");
            w->sle_2->setText("改名");
            // Armed after the typing and right before the click, so that k counts from the save's
            // first statement: 1 and 2 are the inserts, 3 the update, 4 the commit.
            rt::fault::arm(k, rt::fault::Action::Fail);
            QTest::mouseClick(w->p_2, Qt::LeftButton);
            // Disarmed before the checks and the closing, whose own statements must not be hit.
            rt::fault::reset();
            // The window stays with what the clerk typed, to save again.
            EXPECT_FALSE(w->isClosed()) << k;
            EXPECT_EQ(w->sle_2->text(), "改名");
            EXPECT_EQ(w->sle_6->currentText(), "新单位");
            EXPECT_EQ(w->sle_5->currentText(), "新地址");
        });
        // The failure box has to be the last one, with its probe behind it. Earlier boxes are
        // allowed, and the loop below holds them to the same probe result.
        EXPECT_EQ(boxes.seen.mid(boxes.seen.size() - 2), (QStringList{"错误!|客户信息修改失败!", probed})) << k;
        for (int i = 1; i < boxes.seen.size(); i += 2)
            EXPECT_EQ(boxes.seen[i].toStdString(), probed.toStdString()) << k << " " << qPrintable(boxes.seen[i - 1]);
        // The word for a successful save must not go out, so the marker set before the click is
        // still there.
        EXPECT_EQ(g_message, "before");
        // Neither pick list keeps its new row, even for k = 4, where both inserts and the update
        // had gone through before the commit failed.
        EXPECT_EQ(count("SELECT COUNT(*) FROM sell_dw WHERE dw = '新单位'"), 0);
        EXPECT_EQ(count("SELECT COUNT(*) FROM sell_zz WHERE jtzz = '新地址'"), 0);
        EXPECT_EQ(member()[4], "张三");
    }
}

// The member's employer that its pick list refuses (a list's own rule): the failed insert at the opening is
// given up before its box, so that while the box waits this counter holds no unit of work open and another
// counter writes (its statement limit scaled down to 2 s on the server).
TEST_P(MemberWindows, APickListThatRefusesTheMembersTextHoldsNothingWhileItsBoxWaits)
{
    // The table is made anew with a rule that refuses exactly the employer given to the card
    // below. Opening the editor adds a member's missing employer to the list, and that insert now
    // fails.
    exec("DROP TABLE sell_dw");
    exec("CREATE TABLE sell_dw (dw VARCHAR(50) CHECK (dw <> '拒收单位'))");
    exec("UPDATE sell_user SET dw = '拒收单位' WHERE id = '000123'");
    rt::Transaction other;
    connectOther(other, false);
    other.statementTimeout = 2;
    testsupport::BoxProbe boxes([&] {
        const bool open = db().inWork();
        // Writes to sell_zz, not to the refused table, so the probe itself does not depend on the
        // new rule.
        const int rc = other.execute("UPDATE sell_zz SET jtzz = jtzz");
        other.rollback();
        return QString("work %1, the other counter's write %2").arg(open ? "open" : "ended").arg(rc);
    });
    // A refused pick-list row is told but does not stop the editing: the window stays open.
    withWindow<w_updusermsg>("w_updusermsg", "000123", [&](w_updusermsg* w) { EXPECT_FALSE(w->isClosed()); });
    // Two entries are one box and its probe, so the refusal is told once.
    ASSERT_EQ(boxes.seen.size(), 2) << qPrintable(boxes.seen.join('\n'));
    EXPECT_TRUE(boxes.seen[0].startsWith("数据库错误|")) << qPrintable(boxes.seen[0]);
    EXPECT_EQ(boxes.seen[1].toStdString(), "work ended, the other counter's write 0");
    other.disconnect();
}

TEST_P(MemberWindows, OverlongTextsAreRefusedBeforeAnyWriteAndKeepTheEdits)
{
    // Each text is one character over its limit, such as 11 for a name of 10, so a limit off by
    // one would be noticed. The box gives both the limit and the present length.
    struct Case {
        const char* what;
        std::function<void(w_updusermsg*)> set;
        QString box;
    } cases[] = {
        {"name", [](w_updusermsg* w) { w->sle_2->setText("一二三四五六七八九十一"); },
         "错误!|“姓名”太长：最多 10 个字，现在有 11 个字，请改短后再保存！"},
        {"employer", [](w_updusermsg* w) { w->sle_6->setEditText(QString(41, 'A')); },
         "错误!|“单位”太长：最多 40 个字，现在有 41 个字，请改短后再保存！"},
        {"address", [](w_updusermsg* w) { w->sle_5->setEditText(QString(51, QChar(0x8857))); },
         "错误!|“家庭住址”太长：最多 50 个字，现在有 51 个字，请改短后再保存！"},
        {"mobile", [](w_updusermsg* w) { w->sle_13->setText(QString(21, '1')); },
         "错误!|“手机”太长：最多 20 个字，现在有 21 个字，请改短后再保存！"},
    };
    const QStringList before = member();
    for (const Case& c : cases) {
        rt::msgbox_script::clear();
        withWindow<w_updusermsg>("w_updusermsg", "000123", [&](w_updusermsg* w) {
            // The new employer is set before the overlong text, so that in the other rows an early
            // pick-list insert would show. The employer row overwrites it with its 41 letters,
            // which is why the count below looks for both.
            w->sle_6->setEditText("新单位");
            c.set(w);
            // Read after the row's own change, so in the name row this is the overlong name, which
            // must survive the refusal.
            const QString name = w->sle_2->text();
            QTest::mouseClick(w->p_2, Qt::LeftButton);
            EXPECT_FALSE(w->isClosed()) << c.what;
            EXPECT_EQ(w->sle_2->text(), name) << c.what;
        });
        EXPECT_EQ(boxes(), QStringList({c.box})) << c.what;
        EXPECT_EQ(member(), before) << c.what;
        EXPECT_EQ(count("SELECT COUNT(*) FROM sell_dw WHERE dw = '新单位' OR LENGTH(dw) > 40"), 0) << c.what;
        EXPECT_EQ(count("SELECT COUNT(*) FROM sell_zz WHERE LENGTH(jtzz) > 50"), 0) << c.what;
    }
}

TEST_P(MemberWindows, RefusedSecondLoadClearsTheFormAndCannotBeSaved)
{
    withWindow<w_updusermsg>("w_updusermsg", "updcard", [&](w_updusermsg* w) {
        EXPECT_FALSE(w->sle_1->isReadOnly());
        // The pick lists stay empty until a card is loaded.
        EXPECT_EQ(w->sle_6->count(), 0);
        // A short number is filled up with zeros on the left before the lookup, so 123 finds
        // 000123.
        type(w->sle_1, "123");
        EXPECT_EQ(w->sle_1->text(), "000123");
        EXPECT_EQ(w->sle_2->text(), "张三");
        EXPECT_EQ(w->sle_15->currentText(), "3");
        EXPECT_EQ(w->sle_6->currentText(), "青禾公司");
        // The member's employer joined the pick list once, beside the earlier rows.
        EXPECT_EQ(w->sle_6->findText("乙公司") >= 0, true);
        // Two ways to be refused: 124 exists but has status 1, and 999 does not exist. After the
        // first of them the form is empty, so the second starts with no card loaded.
        for (const char* other : {"124", "999"}) {
            // An unsaved edit is left in the form on purpose. If the refused load kept it or the
            // old card number, the click below could write it to 000123.
            w->sle_2->setText("改名");
            type(w->sle_1, other);
            EXPECT_EQ(w->sle_2->text(), "") << other;
            EXPECT_EQ(w->sle_6->count(), 0);
            // With no loaded card the save has nothing to write to, so the click leaves the window
            // open.
            EXPECT_EQ(w->loadedCard(), "");
            QTest::mouseClick(w->p_2, Qt::LeftButton);
            EXPECT_FALSE(w->isClosed());
        }
        // Typed 1234567: the field keeps it, nothing else happens.
        rt::msgbox_script::clear();
        type(w->sle_1, "1234567");
        EXPECT_EQ(w->sle_1->text(), "1234567");
        EXPECT_TRUE(boxes().isEmpty());
    });
    EXPECT_EQ(member("000123")[4], "张三");
    EXPECT_EQ(member("000124")[4], "李四");
    EXPECT_EQ(count("SELECT COUNT(*) FROM sell_dw WHERE dw = '青禾公司'"), 1);
    // "updcard" is never taken for a card number, whatever the card-number length.
    g_cardlen = 7;
    rt::msgbox_script::clear();
    withWindow<w_updusermsg>("w_updusermsg", "updcard", [&](w_updusermsg* w) { EXPECT_FALSE(w->sle_1->isReadOnly()); });
    EXPECT_TRUE(boxes().isEmpty());
}

TEST_P(MemberWindows, EditorShowsUnitFiguresAndNeedsPermissionFour)
{
    // The unit's own figures need both this switch and a login at a unit, here 5. With unit 0,
    // further down, the same switch shows the member's totals.
    g_jfbz = 1;
    login("8", QString(13, '1'), 5);
    // The totals differ from the unit's figures added below, 77 against 33.5, so each number tells
    // which row it was read from.
    exec("UPDATE sell_user SET StoredValue = 77, StoredValue_nums = 3 WHERE id = '000123'");
    exec("INSERT INTO user_unit_trade (user_id, unit, unitpoints, unitljjf, UnitStoredValue, UnitStoredValue_nums) "
         "VALUES ('000123', 5, 11, 22, 33.5, 4)");
    withWindow<w_updusermsg>("w_updusermsg", "000123", [&](w_updusermsg* w) {
        EXPECT_EQ(w->st_6->text(), "本店积分");
        EXPECT_EQ(QStringList({w->sle_8->text(), w->sle_9->text(), w->sle_storedvalue->text(),
                               w->sle_storedvalue_nums->text()}),
                  QStringList({"22", "11", "33.5", "4"}));
    });
    // The same card at unit 0: 350.5 and 120 come from the card's own row, and the label changes
    // with them.
    login("8", QString(13, '1'), 0);
    withWindow<w_updusermsg>("w_updusermsg", "000123", [&](w_updusermsg* w) {
        EXPECT_EQ(w->st_6->text(), "总  积  分");
        EXPECT_EQ(QStringList({w->sle_8->text(), w->sle_9->text(), w->sle_storedvalue->text()}),
                  QStringList({"350.5", "120", "77"}));
    });
    login("8", premsWithout({4}), 0);
    rt::msgbox_script::clear();
    bool opened = false;
    // The hook would run only if the window opened, so the flag staying false proves the refusal
    // came first.
    whileOpen({{"w_updusermsg", [&](rt::Window*) { opened = true; }}});
    rt::openWithParm("w_updusermsg", "000123");
    // The hook is taken off again, or it would still act on windows opened later.
    rt::setOpenHook({});
    EXPECT_FALSE(opened);
    EXPECT_EQ(boxes(), QStringList({"提示！|该用户没有修改会员卡信息的权限！"}));
}

TEST_P(MemberWindows, AUnitAccountThatCannotBeReadShowsNoFigure)
{
    // The member windows in the per-unit display with each statement of their load failing in turn: a figure
    // shown is the member's own at this unit or none, never a 0 standing for an account that could not be
    // read.
    g_jfbz = 1;
    login("8", QString(13, '1'), 5);
    exec("INSERT INTO user_unit_trade (user_id, unit, unitpoints, unitljjf, UnitStoredValue, UnitStoredValue_nums) "
         "VALUES ('000123', 5, 11, 22, 33.5, 4)");
    // Gives four fields for the editor and two for the view. The flag must match the window passed
    // in, since the casts are not checked.
    const auto figures = [](rt::Window* rw, bool editor) {
        if (editor) {
            auto* w = static_cast<w_updusermsg*>(rw);
            return QStringList{w->sle_8->text(), w->sle_9->text(), w->sle_storedvalue->text(),
                               w->sle_storedvalue_nums->text()};
        }
        auto* w = static_cast<w_usermsg*>(rw);
        return QStringList{w->sle_8->text(), w->sle_9->text()};
    };
    for (const bool editor : {false, true}) {
        const char* name = editor ? "w_updusermsg" : "w_usermsg";
        const QStringList real = editor ? QStringList{"22", "11", "33.5", "4"} : QStringList{"22", "11"};
        int statements = 0;
        // A first opening without a fault counts the statements of the load, so the loop below
        // covers all of them without a fixed number to keep up to date. It also confirms the real
        // figures.
        rt::fault::reset();
        withWindow<rt::Window>(name, "000123", [&](rt::Window* w) {
            statements = rt::fault::statementCount();
            EXPECT_EQ(figures(w, editor), real);
        });
        for (int k = 1; k <= statements; ++k) {
            SCOPED_TRACE(std::string(name) + " statement " + std::to_string(k));
            rt::msgbox_script::clear();
            rt::fault::arm(k, rt::fault::Action::Fail);
            // A failed read of the card itself closes the window: nothing is shown then.
            QStringList shown;
            // The hook lifts the fault as soon as the window is there, before the fields are read.
            // If the window never gets that far, shown stays empty.
            whileOpen({{name, [&](rt::Window* w) {
                            rt::fault::reset();
                            shown = figures(w, editor);
                        }}});
            rt::openWithParm(name, "000123");
            rt::setOpenHook({});
            rt::fault::reset();
            // A field may be blank or hold a real figure. The unit's figures contain no 0, so a 0
            // put in place of an unread account fails here.
            for (const QString& f : shown)
                EXPECT_TRUE(f.isEmpty() || real.contains(f)) << qPrintable(shown.join(' '));
            // Anything short of the full figures, including a window that did not open, must have
            // been told in a box.
            if (shown != real) {
                EXPECT_FALSE(boxes().isEmpty()) << "a figure left out untold";
            }
        }
    }
}

TEST_P(MemberWindows, EditorKeyboard)
{
    withWindow<w_updusermsg>("w_updusermsg", "000123", [&](w_updusermsg* w) {
        auto enter = [&](QWidget* from) {
            from->setFocus();
            // The key goes to whatever has the focus, not to the field itself, because a field
            // made of several widgets may pass the focus to an inner one.
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
            // Lets a focus change that was only posted take place before the result is read.
            QApplication::processEvents();
            return QApplication::focusWidget();
        };
        EXPECT_EQ(enter(w->sle_3), w->sle_6);
        // Leaving the card number leads to sle_3, and the last field, sle_10, leads to the save
        // picture.
        EXPECT_EQ(enter(w->sle_1), w->sle_3);
        EXPECT_EQ(enter(w->sle_10), w->p_2);
        EXPECT_EQ(w->p_2->pictureName(), "image\\lt_button1.gif");
        // In the multi-line field Enter does not move the focus.
        EXPECT_EQ(enter(w->mle_1), w->mle_1);
        w->p_1->setFocus();
        // Left goes from one picture button to the other, and the one left behind goes back to its
        // plain picture.
        QTest::keyClick(w->p_1, Qt::Key_Left);
        EXPECT_EQ(QApplication::focusWidget(), w->p_2);
        EXPECT_EQ(w->p_1->pictureName(), "image\\lt_exit.gif");
        w->sle_zjhm->setFocus();
        QTest::keyClicks(w->sle_zjhm, "999");
        // Escape closes without saving: the typed 999 is dropped and 110101 is still in the row
        // below.
        QTest::keyClick(w->sle_zjhm, Qt::Key_Escape);
        EXPECT_TRUE(w->isClosed());
    });
    EXPECT_EQ(value("SELECT zjhm FROM sell_user WHERE id = '000123'").toString().trimmed(), "110101");
    // The save picture, reached by Enter, saves on Enter as it does on a click.
    withWindow<w_updusermsg>("w_updusermsg", "000123", [&](w_updusermsg* w) {
        w->sle_zjhm->setFocus();
        // Selected first so that 999 replaces the old number instead of being added to it.
        w->sle_zjhm->selectAll();
        QTest::keyClicks(w->sle_zjhm, "999");
        w->sle_10->setFocus();
        QTest::keyClick(w->sle_10, Qt::Key_Return);
        QApplication::processEvents();
        // If the focus were elsewhere, the next Enter would test nothing, so the block stops here.
        ASSERT_EQ(QApplication::focusWidget(), w->p_2);
        QTest::keyClick(w->p_2, Qt::Key_Return);
        EXPECT_TRUE(w->isClosed());
    });
    EXPECT_EQ(value("SELECT zjhm FROM sell_user WHERE id = '000123'").toString().trimmed(), "999");
}

// ---- detail view -----------------------------------------------------------------------------------

TEST_P(MemberWindows, DetailViewButtonsFollowPermissionsAndStatus)
{
    // Without permission 4 only the edit button goes dark. Status 1 and the unknown status 7
    // disable all three buttons even with full permissions, and each tells its own reason.
    struct Case {
        QString prems;
        const char* card;
        bool edit, add, use;
        const char* box;
    } cases[] = {
        {premsWithout({4}), "000123", false, true, true, nullptr},
        {QString(13, '1'), "000123", true, true, true, nullptr},
        {QString(13, '1'), "000124", false, false, false, "提示|该卡已冻结!"},
        {QString(13, '1'), "000125", false, false, false, "提示|该卡已卡状态错!"},
    };
    addCard("000125", "王五", "7");
    for (const Case& c : cases) {
        login("8", c.prems);
        rt::msgbox_script::clear();
        // A leftover value, to show that opening the view on an existing card empties it, even
        // when the card's buttons are disabled.
        vg_cardno = "x";
        withWindow<w_usermsg>("w_usermsg", c.card, [&](w_usermsg* w) {
            EXPECT_EQ(w->cb_3->isEnabled(), c.edit) << c.card;
            EXPECT_EQ(w->cb_2->isEnabled(), c.add);
            EXPECT_EQ(w->cb_1->isEnabled(), c.use);
            EXPECT_TRUE(w->cb_3->isVisible());
        });
        EXPECT_EQ(boxes(), c.box ? QStringList({c.box}) : QStringList());
        EXPECT_EQ(vg_cardno, "");
    }
    // A missing card: told, closed, vg_cardno unchanged.
    rt::msgbox_script::clear();
    vg_cardno = "x";
    bool stayed = false;
    // As above, the hook runs only if the window stays open. A missing card must close it before
    // that.
    whileOpen({{"w_usermsg", [&](rt::Window*) { stayed = true; }}});
    rt::openWithParm("w_usermsg", "123");
    rt::setOpenHook({});
    EXPECT_FALSE(stayed);
    EXPECT_EQ(boxes(), QStringList({"提示|卡号不存在!"}));
    EXPECT_EQ(vg_cardno, "x");
}

TEST_P(MemberWindows, DetailViewShowsFiguresDatesAndBirthday)
{
    // The day and month of the card's birthday, 1985-03-07, on which p_4 and p_6 are shown.
    setToday({2012, 3, 7});
    // The trailing spaces are deliberate: the lunar mark has to appear for a padded value as well.
    exec("UPDATE sell_user SET srlx = '农历  ' WHERE id = '000123'");
    withWindow<w_usermsg>("w_usermsg", "000123", [&](w_usermsg* w) {
        EXPECT_EQ(w->sle_15->text(), "3");
        EXPECT_EQ(w->sle_14->text(), "7");
        EXPECT_FALSE(w->p_4->isHidden());
        EXPECT_FALSE(w->p_6->isHidden());
        EXPECT_FALSE(w->st_srlx->isHidden());
        EXPECT_EQ(w->sle_11->text(), "2011-12-31");
        EXPECT_EQ(w->sle_10->text(), "2013-12-31");
        // The validity date's name stands beside its field, on its line.
        EXPECT_EQ(w->st_20->geometry().center().y(), w->sle_10->geometry().center().y());
        EXPECT_LE(w->st_20->geometry().right(), w->sle_10->x());
        // The label has to be at least as wide as its text needs, or the name would be cut off.
        EXPECT_LE(w->st_20->sizeHint().width(), w->st_20->width());
        EXPECT_EQ(w->sle_9->text(), "120");
        EXPECT_EQ(w->sle_8->text(), "350.5");
        // Enter moves on along the tab order; Escape closes the view.
        w->sle_zjhm->setFocus();
        QTest::keyClick(w->sle_zjhm, Qt::Key_Return);
        QApplication::processEvents();
        EXPECT_EQ(QApplication::focusWidget(), w->sle_zjlx);
        QTest::keyClick(w->sle_zjlx, Qt::Key_Escape);
        EXPECT_TRUE(w->isClosed());
    });
    setToday({2012, 3, 8});
    g_jfbz = 1;
    login("8", QString(13, '1'), 5);
    // 1900-01-01 stands for no date in both columns, so birthday and validity must come up blank,
    // not as a day in 1900.
    exec("UPDATE sell_user SET shengri = '1900-01-01 00:00:00', valid = '1900-01-01 00:00:00' WHERE id = '000123'");
    withWindow<w_usermsg>("w_usermsg", "000123", [&](w_usermsg* w) {
        EXPECT_EQ(w->sle_15->text(), "");
        EXPECT_TRUE(w->p_4->isHidden());
        EXPECT_EQ(w->sle_10->text(), "");
        EXPECT_EQ(w->st_6->text(), "本店积分");
        // No account row exists for unit 5 here, and that reads as 0. An account that could not be
        // read is left blank instead, as the failing-statement test checks.
        EXPECT_EQ(w->sle_9->text(), "0");  // never used at this unit
        EXPECT_EQ(w->sle_8->text(), "0");
    });
}

TEST_P(MemberWindows, DetailViewHandsTheCardOver)
{
    // The editor: the view closes first, then the editor loads the card shown.
    QString loaded;
    withWindow<w_usermsg>(
        "w_usermsg", "000123", [&](w_usermsg* w) { QTest::mouseClick(w->cb_3, Qt::LeftButton); },
        {{"w_updusermsg", [&](rt::Window* e) {
              loaded = static_cast<w_updusermsg*>(e)->loadedCard();
              // The view must be gone before the editor comes up, so the two are never open on the
              // card together.
              EXPECT_EQ(rt::findOpenWindow("w_usermsg"), nullptr);
          }}});
    EXPECT_EQ(loaded, "000123");
    // Adding points: the view hands the card it shows to the earning window.
    bool earning = false;
    withWindow<w_usermsg>(
        "w_usermsg", "000123", [&](w_usermsg* w) { QTest::mouseClick(w->cb_2, Qt::LeftButton); },
        {{"w_addvalue", [&](rt::Window* e) { earning = static_cast<w_addvalue*>(e)->sle_1->text() == "000123"; }}});
    EXPECT_TRUE(earning);
}

// ---- expiring cards ------------------------------------------------------------------------------

TEST_P(MemberWindows, ExpiringListShowsTheNextThirtyDaysSoonestFirst)
{
    // The fixture's own cards go first, so that the row count below depends on this table alone.
    exec("DELETE FROM sell_user");
    // The trailing numbers are days from 2012-06-01. Whole calendar days count, not hours:
    // 23:59:59 on the evening before is already -1, and 18:00 on the day itself is still 0. The
    // 30th day, 1 July, is listed and the 31st is not.
    struct Card {
        const char* id;
        const char* valid;  // null: none
        const char* bz;
        bool listed;
    } cards[] = {
        {"000001", "2012-05-31 23:59:59", "0", false},  // -1
        {"000002", "2012-06-01 18:00:00", "1", true},   // 0, later on the day
        {"000003", "2012-06-01 08:00:00", "3", true},   // 0
        {"000004", "2012-07-01 00:00:00", "2", true},   // 30
        {"000005", "2012-07-02 00:00:00", "0", false},  // 31
        {"000006", nullptr, "0", false},
    };
    // A missing validity is bound as a null text, so the column holds NULL and not an empty
    // string, and that card is not listed.
    for (const Card& c : cards)
        exec("INSERT INTO sell_user (id, name, ye, valid, bz) VALUES (?, '会员', 12.5, ?, ?)",
             {QString(c.id), c.valid ? QVariant(QString(c.valid)) : QVariant(QMetaType::fromType<QString>()), QString(c.bz)});
    rt::Window* w = nullptr;
    ASSERT_EQ(rt::open("w_validalarm", &w), 1);
    auto* list = static_cast<w_validalarm*>(w);
    rt::DataView& v = list->dw_1->view();
    ASSERT_EQ(v.rowcount(), 3);
    QStringList ids, status, countdown;
    // Rows in the view are counted from 1.
    for (int r = 1; r <= 3; ++r) {
        ids << v.getitemstring(r, "id").trimmed();
        // The stored code is compared through its display text, which is what the clerk sees.
        status << v.getitemdisplay(r, v.columnIndex("bz"));
        countdown << v.describe(QString("evaluate('compute_djs', %1)").arg(r));
    }
    // Within one day the time decides: 08:00 comes before 18:00 although both show a countdown of
    // 0. Status does not filter, so the closed card 000003 is listed too.
    EXPECT_EQ(ids, QStringList({"000003", "000002", "000004"}));
    EXPECT_EQ(status, QStringList({"销户", "冻结", "挂失"}));
    EXPECT_EQ(countdown, QStringList({"0", "0", "30"}));
    EXPECT_EQ(list->st_1->text(), "注：显示一个月以内积分到期的客户");
    QTest::mouseClick(list->cb_1, Qt::LeftButton);
    EXPECT_EQ(rt::findOpenWindow("w_validalarm"), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Engines, MemberWindows, ::testing::ValuesIn(testsupport::engines()));
