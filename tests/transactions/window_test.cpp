// The points-earning window driven with keys and clicks: opening for typed, swiped and handed-over
// cards and its refusals, lookup and searches, the points display, the options, the posting (its
// receipt and notice SMS in receipt_notice_test.cpp).
#include "app/dbhelpers.h"
#include "runtime/devices/sms_gateway.h"
#include "runtime/profile.h"
#include "tests/support/boxprobe.h"
#include "tests/support/openwindow.h"
#include "tests/support/userinput.h"
#include "tests/support/fixturedoor.h"
#include "tests/transactions/earn_fixture.h"
#include "transactions/counter_form.h"
#include "transactions/w_addvalue.h"

#include <QApplication>
#include <QDir>
#include <QPointer>
#include <QTimer>
#include <QTest>
#include <functional>

using namespace kestova;
using namespace earntest;
using cardtest::boxes;
using rt::Decimal;

namespace {

// Opens the earning window on the data of EarnDb. Scheme 1, 10 yuan for 2 points, is the
// remembered one unless a test writes another number before it opens the window.
class EarnWindow : public EarnDb {
protected:
    void SetUp() override
    {
        EarnDb::SetUp();
        rt::SetProfileString(ini_file, "SHOW", "AutoPointsID", "1");
    }

    // Returns true when the window stays open after its opening and false when the opening
    // refuses. A non-null parm is passed on as the window's open parameter and must live until the
    // call returns.
    bool withWindow(const std::function<void(w_addvalue*)>& act, const QString* parm = nullptr)
    {
        return testsupport::withWindow<w_addvalue>("w_addvalue", act, parm);
    }
    // The closing Enter is part of the step: it makes the window look the card up or convert the
    // amount, so the results can be read straight after the call.
    static void type(QLineEdit* e, const QString& text) { testsupport::typeAndEnter(e, text); }
};

}  // namespace

// Follows one ordinary earning from the empty form to the journal: the card is looked up, 125 yuan
// becomes 26 points, the clerk confirms, and the balance goes from 120 to 146.
TEST_P(EarnWindow, TypedCardEarnsPointsWithKeysAndMouse)
{
    bool closed = false;
    EXPECT_TRUE(withWindow([&](w_addvalue* w) {
        EXPECT_TRUE(w->p_9->isVisible());
        EXPECT_EQ(QApplication::focusWidget(), w->sle_1);
        // OK stays disabled until a card is loaded, which is checked again after the lookup below.
        EXPECT_FALSE(w->p_2->isEnabled());
        // The stored-value box's text stays clear of the amount's field.
        EXPECT_LE(w->cbx_3->sizeHint().width(), w->cbx_3->width());
        EXPECT_LT(w->cbx_3->geometry().right(), w->sle_insv->x());
        EXPECT_EQ(w->ddlb_3->currentText(), "1、10元换算2分");
        EXPECT_EQ(w->ddlb_2->currentText(), "洗发水");
        EXPECT_EQ(w->ddlb_1->count(), 1);
        EXPECT_EQ(w->ddlb_1->itemText(0), "00007 小刘");
        // The window drops the marks around the number and pads it with zeros to six digits, so
        // ;123? becomes 000123.
        type(w->sle_1, ";123?");
        EXPECT_EQ(w->sle_1->text(), "000123");
        EXPECT_EQ(w->sle_2->text(), "张三");
        EXPECT_EQ(w->sle_9->text(), "120");
        EXPECT_EQ(w->sle_8->text(), "350.5");
        EXPECT_EQ(w->sle_insv->text(), "50");
        EXPECT_EQ(w->sle_17->text(), "2013-12-31");
        EXPECT_EQ(w->sle_15->text(), "3");
        EXPECT_EQ(w->sle_14->text(), "7");
        EXPECT_EQ(w->d_user_ye, Decimal(120));
        EXPECT_TRUE(w->p_2->isEnabled());
        type(w->sle_10, "125");
        // 125 yuan is 12.5 steps of 10. The expected 26 is what 13 steps of 2 points give, where a
        // plain multiplication would give 25.
        EXPECT_EQ(w->st_points->text(), "26");
        EXPECT_EQ(QApplication::focusWidget(), w->cbx_3);  // Enter moved on as Tab
        // The window may be deleted as it closes, so it is watched through a QPointer, which then
        // reads as null.
        QPointer<w_addvalue> g(w);
        QTest::mouseClick(w->p_2, Qt::LeftButton);
        closed = !g || g->isClosed();
    }));
    EXPECT_TRUE(closed);
    EXPECT_EQ(rt::message().stringParm, "insert_ok");
    EXPECT_TRUE(boxes().contains("提示|请再次确认积分充值额:[26]分?")) << boxes().join("\n").toStdString();
    EXPECT_EQ(dec(card()[0]), Decimal(146));
    // An ordinary earning is booked with tsncode 2.
    EXPECT_EQ(row("select tsncode from lsz").value(0).toInt(), 2);
}

// Opens the window once for each way a card can arrive. A swipe that is bad or names an unknown,
// frozen or closed card ends the opening, while an expired card leaves the window open but empty.
TEST_P(EarnWindow, OpeningRefusesWhatCannotEarn)
{
    struct Case {
        const char* what;
        const char* mode;      // g_hkbz
        const char* swiped;    // vg_cardno
        const char* parm;      // open parameter, or null
        const char* box;       // the one box shown, or "" for none
        bool staysOpen;
    } cases[] = {
        {"bad swipe", "0", "FFFFFF", nullptr, "错误!|划卡、划卡器错误或卡号有误!", false},
        {"unknown card", "0", "000999", nullptr, "提示|卡号不存在!", false},
        {"frozen card", "0", "000124", nullptr, "提示|卡状态错!", false},
        {"closed card", "0", "000125", nullptr, "提示|卡状态错!", false},
        {"expired today", "0", "000126", nullptr, "错误!|该VIP卡已过期!", true},
        {"swiped card", "0", "000123", nullptr, "", true},
        {"handed over in typed mode", "1", "", "000123", "", true},
        {"a stale word is no card", "1", "000124", nullptr, "", true},
    };
    for (const Case& c : cases) {
        rt::msgbox_script::clear();
        g_hkbz = c.mode;
        vg_cardno = c.swiped;
        // A word left over from another window stands in the shared message at each opening. It
        // must not be read as a card number when no parameter is given.
        rt::message().stringParm = "SET_OK";
        // These starting values are also what a refused opening must leave, since a refused window
        // loads no card.
        QString loaded;
        bool inputs = false;
        const QString parm = c.parm ? QString(c.parm) : QString();
        const bool open = withWindow(
            [&](w_addvalue* w) {
                loaded = w->loadedCard();
                inputs = w->p_2->isEnabled() && w->sle_10->isEnabled();
            },
            c.parm ? &parm : nullptr);
        EXPECT_EQ(open, c.staysOpen) << c.what;
        EXPECT_EQ(boxes(), QString(c.box).isEmpty() ? QStringList() : QStringList{c.box}) << c.what;
        // In these two cases alone a card is shown. In the last case g_hkbz is "1", so the frozen
        // card in vg_cardno is ignored and no box appears.
        const bool shown = QString(c.what) == "swiped card" || QString(c.what) == "handed over in typed mode";
        EXPECT_EQ(loaded, shown ? "000123" : "") << c.what;
        EXPECT_EQ(inputs, shown) << c.what;
        if (shown) {
            // Loading a card uses up the swiped number, so a later opening does not load the same
            // card again.
            EXPECT_EQ(vg_cardno, "") << c.what;
        }
    }
    // An operator without the add-points permission.
    rt::msgbox_script::clear();
    // Only the first flag is 0, so the refusal can come from no other permission.
    exec("update oper set prems = '0111111111111' where id = ?", {QString(kAdminOperId)});
    EXPECT_FALSE(withWindow([](w_addvalue*) {}));
    EXPECT_EQ(boxes(), QStringList{"提示！|该用户没有添加会员卡的权限！"});
}

// A good card is loaded before each refusal, so the empty fields afterwards show that the refusal
// cleared them and that they were not empty all along.
TEST_P(EarnWindow, RefusedLookupClearsTheFormAndOkIsUnavailable)
{
    withWindow([&](w_addvalue* w) {
        const struct {
            const char* typed;
            const char* box;
        } refusals[] = {{"124", "提示|卡状态错!"}, {"999", "提示|卡号不存在!"}, {"126", "错误!|该VIP卡已过期!"}};
        for (const auto& r : refusals) {
            type(w->sle_1, "123");
            ASSERT_EQ(w->loadedCard(), "000123");
            rt::msgbox_script::clear();
            type(w->sle_1, r.typed);
            EXPECT_EQ(boxes(), QStringList{r.box}) << r.typed;
            EXPECT_EQ(w->loadedCard(), "") << r.typed;
            EXPECT_EQ(w->sle_2->text(), "") << r.typed;
            EXPECT_EQ(w->sle_9->text(), "") << r.typed;
            EXPECT_FALSE(w->p_2->isEnabled()) << r.typed;
            // A disabled picture receives no mouse click, so the handler is called directly to
            // show that it refuses by itself. It returns -1 when nothing was posted.
            EXPECT_EQ(w->p_2_clicked(), -1) << r.typed;
        }
    });
    EXPECT_EQ(journalRows(), 0);
}

// Searches by name, document number and mobile number count cards that are not closed. The closed
// 张三 therefore does not make the name ambiguous, while the two open cards of 孙七 do.
TEST_P(EarnWindow, MemberSearchesFindOneActiveCard)
{
    addCard("000127", "张三", "3");  // closed: never found
    addCard("000128", "孙七", "0");
    addCard("000129", "孙七", "0");
    // The frozen card gets a mobile number of its own, so that search finds exactly one card and
    // the refusal comes from the card's state, not from the search.
    exec("update sell_user set shouji = '13911112222' , zjhm = 'A1' where id = '000124'");
    withWindow([&](w_addvalue* w) {
        struct {
            QLineEdit* field;
            const char* text;
            const char* box;
            const char* card;
        } cases[] = {
            {w->sle_2, "张三", "", "000123"},
            // A search that finds no one or several leaves no member: not the card shown before.
            {w->sle_2, "孙七", "提示！|输入的姓名在系统中存在重复，请用其他信息查询！", ""},
            {w->sle_2, "王五", "提示！|系统中未找到该姓名的客户！", ""},
            {w->sle_zjhm, "110101", "提示！|该证件号码在系统中存在重复值，请用其他信息查询！", ""},
            {w->sle_zjhm, "B9", "提示！|系统中无该证件号码的客户！", ""},
            {w->sle_13, "13911112222", "提示|卡状态错!", ""},  // the frozen card is found, then refused
            {w->sle_13, "139", "提示！|系统中未找到该手机号码的客户！", ""},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.text);
            // Each search starts with a member on the screen, since what a failed search leaves
            // behind is the point of the test.
            type(w->sle_1, "123");
            ASSERT_EQ(w->loadedCard(), "000123");
            rt::msgbox_script::clear();
            type(c.field, c.text);
            EXPECT_EQ(boxes(), QString(c.box).isEmpty() ? QStringList() : QStringList{c.box});
            EXPECT_EQ(w->loadedCard(), c.card);
            EXPECT_EQ(w->p_2->isEnabled(), !QString(c.card).isEmpty());
            // The full-width exclamation mark in the title tells the search's own refusals from
            // 提示, the title used when the card was found and its state refused.
            if (QString(c.box).startsWith("提示！")) {
                // Nothing of the member before stays on the screen.
                EXPECT_EQ(QStringList({w->sle_1->text(), w->sle_2->text(), w->sle_9->text(), w->sle_8->text(),
                                       w->sle_13->text(), w->sle_zjhm->text()})
                              .join("|")
                              .toStdString(),
                          "|||||");
                EXPECT_EQ(w->p_2_clicked(), -1);
            }
        }
    });
    EXPECT_EQ(journalRows(), 0);
}

TEST_P(EarnWindow, SchemeChoiceIsRememberedByItsWholeNumber)
{
    // Scheme 12 begins with the same digit as scheme 1, so comparing just the first character
    // would choose the wrong entry.
    rt::SetProfileString(ini_file, "SHOW", "AutoPointsID", "12");
    withWindow([&](w_addvalue* w) {
        EXPECT_EQ(w->ddlb_3->currentText(), "12、0元换算1分");
        type(w->sle_1, "123");
        rt::msgbox_script::clear();
        type(w->sle_10, "95");
        EXPECT_EQ(boxes(), QStringList{"错误！|换算方案的交易金额小于1元，不能换算积分，请修改换算方案！"});
        // Choosing the percentage scheme by keys: remembered as "2", 95 at 3% dropped gives 2.
        w->ddlb_3->setFocus();
        w->ddlb_3->setCurrentIndex(w->ddlb_3->findText("2、按3%换算积分"));
        // setCurrentIndex() changes the list silently. The handler that remembers the scheme and
        // converts the amount again hangs on activated(), which is sent by hand.
        emit w->ddlb_3->activated(w->ddlb_3->currentIndex());
        EXPECT_EQ(rt::ProfileString(ini_file, "SHOW", "AutoPointsID"), "2");
        EXPECT_EQ(w->st_points->text(), "2");
        // Stored value joins the amount while ticked.
        QTest::mouseClick(w->cbx_3, Qt::LeftButton);
        // The field already holds the card's stored value of 50, so ticking the box makes the
        // amount 95 + 50 = 145 without anything typed.
        EXPECT_TRUE(w->sle_insv->isEnabled());
        EXPECT_EQ(QApplication::focusWidget(), w->sle_insv);
        EXPECT_EQ(w->st_points->text(), "4");  // 145 at 3%
        // The scheme editor reports a change: the list is rebuilt, the remembered scheme chosen and the
        // amounts converted by it as it now is.
        exec("insert into autopoints ( id , class , org , chang , weishu ) values ( 3 , '1' , 5 , 1 , '1' )");
        exec("update autopoints set chang = 10 where id = 2");
        // Windows tell each other of changes by a word in the shared message. onTimer() is called
        // directly, so the test need not wait for a tick, and it empties the message once the word
        // is dealt with.
        rt::message().stringParm = "CHG_AUTOPOINTS";
        w->onTimer();
        EXPECT_EQ(rt::message().stringParm, "");
        // Schemes 1, 2 and 12 were there before, and scheme 3 makes four.
        EXPECT_EQ(w->ddlb_3->count(), 4);
        EXPECT_EQ(w->ddlb_3->currentText(), "2、按10%换算积分");
        // 14.5 becomes 14, because this scheme drops the fraction and does not round it.
        EXPECT_EQ(w->st_points->text(), "14");  // 145 at 10%
        // A scheme removed leaves none chosen and no points to post.
        exec("delete from autopoints where id = 2");
        rt::message().stringParm = "CHG_AUTOPOINTS";
        w->onTimer();
        EXPECT_EQ(w->ddlb_3->currentText(), "");
        EXPECT_EQ(w->st_points->text(), "0.00");
        rt::msgbox_script::clear();
        // Without a scheme the posting must stop with its own box, even though a card and an
        // amount are still entered.
        EXPECT_EQ(w->p_2_clicked(), -1);
        EXPECT_EQ(boxes(), QStringList{"错误！|请先设置或选择换算方案"});
        EXPECT_EQ(journalRows(), 0);
        exec("insert into yuangong ( id , name , unitID ) values ( '00008' , '小王' , 1 )");
        // insert_ok is not a word for this window, so the timer must leave it for its reader.
        // SET_OK is taken up: the staff list is read again, growing from one entry to two, and the
        // message is emptied.
        rt::message().stringParm = "insert_ok";
        w->onTimer();
        EXPECT_EQ(rt::message().stringParm, "insert_ok");
        rt::message().stringParm = "SET_OK";
        w->onTimer();
        EXPECT_EQ(w->ddlb_1->count(), 2);
        EXPECT_EQ(rt::message().stringParm, "");
    });
}

// Guards against a stale figure: the points of an earlier scheme must not remain on the screen, or
// be posted, once a later scheme has been refused.
TEST_P(EarnWindow, ARefusedRecalculationLeavesNoPointsToPost)
{
    // Stored schemes that cannot convert a purchase: ones with an amount below 1 yuan (12 without one, 16
    // put in before the editor refused it), and ones by which a purchase would earn negative points and be
    // booked as a reversal.
    exec("insert into autopoints ( id , class , org , chang , weishu ) values ( 13 , '1' , -5 , 1 , '1' )");
    exec("insert into autopoints ( id , class , org , chang , weishu ) values ( 14 , '2' , 0 , -3 , '0' )");
    exec("insert into autopoints ( id , class , org , chang , weishu ) values ( 15 , '1' , 10 , -2 , '0' )");
    exec("insert into autopoints ( id , class , org , chang , weishu ) values ( 16 , '1' , 0.40 , 1 , '1' )");
    commit();
    const struct {
        const char* scheme;
        const char* refusal;
    } cases[] = {
        {"12、0元换算1分", "错误！|换算方案的交易金额小于1元，不能换算积分，请修改换算方案！"},
        {"13、-5元换算1分", "错误！|换算方案的交易金额或换算积分为负数，不能换算积分，请修改换算方案！"},
        {"14、按-3%换算积分", "错误！|换算方案的交易金额或换算积分为负数，不能换算积分，请修改换算方案！"},
        {"15、10元换算-2分", "错误！|换算方案的交易金额或换算积分为负数，不能换算积分，请修改换算方案！"},
        // the pick list gives whole yuan: 0.40 shows as 0
        {"16、0元换算1分", "错误！|换算方案的交易金额小于1元，不能换算积分，请修改换算方案！"},
    };
    // findText() looks for the whole label and gives -1 when it is missing. The ASSERT leaves just
    // this lambda, so the test itself goes on after such a failure.
    auto choose = [](w_addvalue* w, const char* scheme) {
        const int at = w->ddlb_3->findText(scheme);
        ASSERT_GE(at, 0) << scheme;
        w->ddlb_3->setCurrentIndex(at);
        emit w->ddlb_3->activated(at);
    };
    withWindow([&](w_addvalue* w) {
        type(w->sle_1, "123");
        type(w->sle_10, "100");
        for (const auto& c : cases) {
            SCOPED_TRACE(c.scheme);
            // Each pass begins with a valid figure, 100 / 10 * 2 = 20, so there is something for
            // the refusal to take away.
            choose(w, "1、10元换算2分");
            EXPECT_EQ(w->st_points->text(), "20");
            // The recalculation is refused and the 20 points of scheme 1 go with it.
            rt::msgbox_script::clear();
            // The refusal shows as 0.00 in the points field. Posting then repeats the same box, so
            // the clerk learns the reason again and nothing reaches the journal.
            choose(w, c.scheme);
            EXPECT_EQ(boxes().join("\n").toStdString(), c.refusal);
            EXPECT_EQ(w->st_points->text(), "0.00");
            rt::msgbox_script::clear();
            EXPECT_EQ(w->p_2_clicked(), -1);
            EXPECT_EQ(boxes().join("\n").toStdString(), c.refusal);
            EXPECT_EQ(journalRows(), 0);
        }
        // A scheme that converts makes the figure postable again.
        choose(w, "1、10元换算2分");
        EXPECT_EQ(w->st_points->text(), "20");
        // The handler returns 1 when it has posted. The balance becomes 120 + 20 = 140, and the
        // single journal row shows that none of the refused attempts was booked.
        EXPECT_EQ(w->p_2_clicked(), 1);
    });
    EXPECT_EQ(dec(card()[0]), Decimal(140));
    EXPECT_EQ(journalRows(), 1);
    EXPECT_EQ(row("select tsncode from lsz").value(0).toInt(), 2);
}

TEST_P(EarnWindow, StoredValuePaymentIsCheckedAtPosting)
{
    withWindow([&](w_addvalue* w) {
        type(w->sle_1, "123");
        type(w->sle_10, "100");
        QTest::mouseClick(w->cbx_3, Qt::LeftButton);
        // The card holds 50 yuan of stored value, so 50.01 is just above the limit and -5 is below
        // zero. Both are refused at posting, and the focus returns to the field to be corrected.
        for (const char* bad : {"50.01", "-5"}) {
            rt::msgbox_script::clear();
            type(w->sle_insv, bad);
            EXPECT_EQ(w->p_2_clicked(), -1) << bad;
            // Only the last box is compared, so one that the typing itself may have raised does
            // not matter.
            EXPECT_TRUE(boxes().last().startsWith("错误！|储值金额")) << bad << boxes().join("\n").toStdString();
            EXPECT_EQ(QApplication::focusWidget(), w->sle_insv) << bad;
        }
        type(w->sle_insv, "abc");
        // The boxes are cleared after the typing here, so the list holds just what the posting
        // shows.
        rt::msgbox_script::clear();
        EXPECT_EQ(w->p_2_clicked(), -1);
        EXPECT_EQ(boxes(), QStringList{"错误|现金消费额和储值金额输入必须是数字!"});
        type(w->sle_insv, "50");
        // The cash and the stored value are converted together: 100 + 50 = 150 gives 30 points.
        EXPECT_EQ(w->st_points->text(), "30");
        EXPECT_EQ(w->p_2_clicked(), 1);
    });
    // The whole 50 is taken from the card, and the journal row keeps the same 50 as the stored
    // value spent.
    EXPECT_EQ(dec(card()[3]), Decimal(0));
    EXPECT_EQ(dec(row("select StoredValue_fse from lsz").value(0)), Decimal(50));
}

// The window posts against the balance it read at the lookup. If the card has changed since then,
// the posting fails as a whole and the clerk must load the card again.
TEST_P(EarnWindow, ACardChangedByAnotherCounterIsRefusedAndTheWindowStays)
{
    withWindow([&](w_addvalue* w) {
        type(w->sle_1, "123");
        type(w->sle_10, "50");
        // Another counter posts on the same card after this window loaded it.
        rt::Transaction other;
        // A second connection plays the other counter. It commits before this window posts, so its
        // change is in force and it holds no lock on the card.
        testsupport::applySettings(where, other);
        ASSERT_EQ(other.connect(), 0);
        ASSERT_EQ(testsupport::FixtureDoor(other).execute("update sell_user set ye = ye + 5 where id = '000123'"), 0);
        ASSERT_EQ(other.commit(), 0);
        other.disconnect();
        rt::msgbox_script::clear();
        EXPECT_EQ(w->p_2_clicked(), -1);
        EXPECT_EQ(boxes().last(), "错误|积分充值失败!");
        EXPECT_FALSE(w->isClosed());
        // Loaded again, the card posts.
        type(w->sle_1, "123");
        EXPECT_EQ(w->p_2_clicked(), 1);
    });
    // 120 + 5 from the other counter + 10 for the 50 yuan gives 135. One journal row shows that
    // the refused attempt left nothing behind.
    EXPECT_EQ(dec(card()[0]), Decimal(135));
    EXPECT_EQ(journalRows(), 1);
}

// Walks through what the clerk can set without posting, then leaves with Escape. Each option must
// reach the configuration file or the database at once, and the journal must stay empty.
TEST_P(EarnWindow, OptionsPickListsAndLeaving)
{
    bool closedByEscape = false;
    withWindow([&](w_addvalue* w) {
        // The first click switches the receipt on and shows the button belonging to it, and the
        // second switches it off and hides the button again.
        QTest::mouseClick(w->cbx_1, Qt::LeftButton);
        EXPECT_EQ(rt::ProfileString(ini_file, "PRINT", "PRINT_FLAG"), "1");
        EXPECT_TRUE(w->cb_1->isVisible());
        QTest::mouseClick(w->cbx_1, Qt::LeftButton);
        EXPECT_EQ(rt::ProfileString(ini_file, "PRINT", "PRINT_FLAG"), "0");
        EXPECT_FALSE(w->cb_1->isVisible());
        QTest::mouseClick(w->cbx_sms, Qt::LeftButton);
        EXPECT_EQ(rt::ProfileString(ini_file, "SMS Setup", "Add_MSG"), "1");
        // The staff choice is recorded once in dgy and flagged; the goods flag moves within the unit.
        type(w->sle_1, "123");
        w->ddlb_1->setCurrentIndex(0);
        emit w->ddlb_1->activated(0);
        // The same guide is chosen twice on purpose: the second choice must find the existing dgy
        // row and not add another.
        w->ddlb_1->setCurrentIndex(0);
        emit w->ddlb_1->activated(0);
        EXPECT_EQ(row("select count(*) , max(frist) from dgy where dgy = '00007 小刘'").value(0).toInt(), 1);
        EXPECT_EQ(row("select count(*) from dgy where frist = 1").value(0).toInt(), 1);
        exec("insert into jfsp ( id , jfsp , unit , frist ) values ( 7 , '牙膏' , 1 , 0 )");
        // The new goods row is not in the open window's list until the timer takes up SET_OK and
        // reads the lists again. Without this step findText() below would give -1.
        rt::message().stringParm = "SET_OK";
        w->onTimer();
        w->ddlb_2->setCurrentIndex(w->ddlb_2->findText("牙膏"));
        emit w->ddlb_2->activated(w->ddlb_2->currentIndex());
        // Exactly the new choice is flagged within unit 1, so the flag of the former default there
        // has been taken back.
        EXPECT_EQ(row("select jfsp from jfsp where frist = 1 and unit = 1").value(0).toString(), "牙膏");
        EXPECT_EQ(row("select frist from jfsp where id = 6").value(0).toInt(), 1);  // another unit's default stays
        // The staff picture opens the staff editor for this operator.
        bool staffEditorOpened = false;
        // The timer is set before the click because the editor runs inside it. The zero timeout
        // fires while the editor is open and closes it, otherwise mouseClick() would not return.
        QTimer::singleShot(0, [&] {
            if (rt::Window* e = rt::findOpenWindow("w_setyuangong")) {
                staffEditorOpened = true;
                e->closeWindow();
            }
        });
        QTest::mouseClick(w->p_5, Qt::LeftButton);
        EXPECT_TRUE(staffEditorOpened);
        // The remark keeps no more than the journal holds.
        w->sle_beizhu->setFocus();
        for (int i = 0; i < 45; ++i)
            QTest::keyClick(w->sle_beizhu, Qt::Key_A);
        // 45 keys were pressed, and the last five are not taken.
        EXPECT_EQ(w->sle_beizhu->toPlainText().size(), 40);
        QPointer<w_addvalue> g(w);
        QTest::keyClick(w->sle_10, Qt::Key_Escape);
        closedByEscape = !g || g->isClosed();
    });
    EXPECT_TRUE(closedByEscape);
    // Leaving without a posting must not leave insert_ok behind, which would tell the caller of an
    // earning that never took place.
    EXPECT_EQ(rt::message().stringParm, "");
    EXPECT_EQ(journalRows(), 0);
}

// An option that could not be saved would silently be back at its old state at the next opening,
// so both check boxes must report the failure.
TEST_P(EarnWindow, ASwitchThatCannotBeKeptIsReported)
{
    // A configuration file that cannot be written (here a folder stands in its place).
    const QString kept = ini_file;
    ini_file = folder + "/unwritable";
    ASSERT_TRUE(QDir().mkpath(ini_file));
    withWindow([&](w_addvalue* w) {
        for (QCheckBox* option : {w->cbx_1, w->cbx_sms}) {
            rt::msgbox_script::clear();
            QTest::mouseClick(option, Qt::LeftButton);
            EXPECT_EQ(boxes(), QStringList{"错误|设置未能保存到配置文件，请检查配置文件是否可写！"});
        }
    });
    // ini_file is shared with the fixture, so its real path is put back once the window is closed.
    ini_file = kept;
}

TEST_P(EarnWindow, FormTabOrderAndTheUnitsOwnFigures)
{
    // These two globals put the counter in merchant-alliance mode at unit 2, and they must be set
    // before the window opens, since it arranges its labels and locks the scheme while opening.
    g_jfbz = 1;
    g_unit = 2;
    exec("insert into user_unit_trade ( user_id , name , unit , unitpoints , unitljjf , unitjfcs , UnitStoredValue , "
         "UnitStoredValue_nums ) values ( '000123' , '张三' , 2 , 40 , 90 , 3 , 7.5 , 2 )");
    withWindow([&](w_addvalue* w) {
        EXPECT_EQ(w->windowTitle(), "为VIP会员添加积分");
        // The size and both ends of the control list are fixed here, so a control added to or
        // removed from the form shows up as a failure.
        EXPECT_EQ(w->control.size(), 76);
        EXPECT_EQ(w->control.first(), w->sle_beizhu);
        EXPECT_EQ(w->control.last(), w->gb_2);
        EXPECT_FALSE(w->dw_1->isVisible());
        EXPECT_FALSE(w->p_7->isVisible());
        // The unit's figures in merchant-alliance mode at a unit; the scheme is the head office's.
        EXPECT_EQ(w->st_6->text(), "本店积分");
        EXPECT_FALSE(w->ddlb_3->isEnabled());
        EXPECT_FALSE(w->p_8->isEnabled());
        type(w->sle_1, "123");
        // The screen shows the unit's own 40 points, 90 accumulated and 7.5 stored, while
        // d_user_ye below still holds the card's overall balance of 120.
        EXPECT_EQ(w->sle_9->text(), "40");
        EXPECT_EQ(w->sle_8->text(), "90");
        EXPECT_EQ(w->sle_storedvalue->text(), "7.5");
        EXPECT_EQ(w->sle_insv->text(), "7.5");
        EXPECT_EQ(w->sle_7->text(), "12");  // the card's own count
        EXPECT_EQ(w->d_user_ye, Decimal(120));
        // Tab from the amount: the disabled stored-value field and the disabled scheme list are skipped.
        w->sle_10->setFocus();
        QList<QWidget*> seen;
        for (int i = 0; i < 5; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            seen << QApplication::focusWidget();
        }
        // Five Tabs from the amount must pass through these controls in this order and end on OK.
        // From there the arrow keys move between the two buttons.
        EXPECT_EQ(seen, (QList<QWidget*>{w->cbx_3, w->ddlb_2, w->ddlb_1, w->sle_beizhu, w->p_2}));
        QTest::keyClick(w->p_2, Qt::Key_Right);
        EXPECT_EQ(QApplication::focusWidget(), w->p_1);
        QTest::keyClick(w->p_1, Qt::Key_Left);
        EXPECT_EQ(QApplication::focusWidget(), w->p_2);
    });
}

// A default choice whose work fails part way is given up before its box: while the box waits, this counter
// holds no unit of work open and another counter writes the same list (its statement limit scaled down to
// 2 s on the server).
TEST_P(EarnWindow, AFailedDefaultChoiceHoldsNoListWhileItsBoxWaits)
{
    rt::Transaction other;
    connectOther(other, false);
    // With a short limit, a write blocked by a lock held here fails with an error and does not
    // hang the test.
    other.statementTimeout = 2;
    const struct {
        const char* list;
        std::function<bool()> choose;
        const char* otherWrite;
    } cases[] = {
        {"goods", [] { return choose_default_goods(sqlca(), "洗发水", 1); }, "update jfsp set frist = frist where unit = 1"},
        {"guide", [] { return choose_default_guide(sqlca(), "小王"); }, "update dgy set frist = frist"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.list);
        rt::fault::reset();
        // A run without a fault shows that the choice works, and it counts the statements, so the
        // loop below can make each of them fail in turn.
        ASSERT_TRUE(c.choose());
        const int statements = rt::fault::statementCount();
        int told = 0;
        for (int k = 1; k <= statements; ++k) {
            SCOPED_TRACE(k);
            // The probe runs while the box is on the screen. It notes whether this counter's unit
            // of work is still open and tries the other counter's write, then rolls that back so
            // it holds no lock itself.
            testsupport::BoxProbe boxes([&] {
                const bool open = sqlca().inWork();
                const int rc = other.execute(c.otherWrite);
                other.rollback();
                return QString("work %1, the other counter's write %2").arg(open ? "open" : "ended").arg(rc);
            });
            rt::fault::arm(k, rt::fault::Action::Fail);
            const bool chosen = c.choose();
            rt::fault::reset();
            // A choice that succeeds in spite of the failed statement has nothing to report, so no
            // box is expected from it.
            if (chosen)
                continue;
            ++told;
            // The first entry is the box itself and the second is the probe's report, so two
            // entries mean exactly one box.
            ASSERT_EQ(boxes.seen.size(), 2) << qPrintable(boxes.seen.join('\n'));
            EXPECT_TRUE(boxes.seen[0].startsWith("数据库错误|")) << qPrintable(boxes.seen[0]);
            EXPECT_EQ(boxes.seen[1].toStdString(), "work ended, the other counter's write 0");
        }
        // Makes sure that at least two failing statements really led to a box. Without this, a
        // list whose faults were all skipped above would pass unnoticed.
        EXPECT_GE(told, 2);
    }
    other.disconnect();
}

TEST_P(EarnWindow, ARemarkIsBookedAsTheFieldShowsIt)
{
    // An emoji typed at the remark's last place stays whole; one more character is not taken.
    const QString smile = QString::fromUcs4(U"\U0001F600");
    QString shown;
    EXPECT_TRUE(withWindow([&](w_addvalue* w) {
        type(w->sle_1, ";123?");
        type(w->sle_10, "125");
        // Keyboard focus needs an active window, so the window is activated before the field takes
        // the focus and the typing begins.
        QApplication::setActiveWindow(w);
        w->sle_beizhu->setFocus();
        testsupport::userType(w, (QString(39, 'a') + smile + smile).toUtf8().constData());
        shown = w->sle_beizhu->toPlainText();
        QTest::mouseClick(w->p_2, Qt::LeftButton);
    }));
    EXPECT_EQ(shown, QString(39, 'a') + smile);
    // The journal must hold the same text as the field, with nothing cut off between the screen
    // and the database.
    EXPECT_EQ(row("select beiyong2 from lsz").value(0).toString(), shown);
}

// The field takes a longer name than the journal keeps. The booked name is cut to six characters,
// counted whole: ABCDE and the emoji are six characters but seven QString units.
TEST_P(EarnWindow, ATypedGuideIsBookedByItsFirstSixWholeCharacters)
{
    const QString smile = QString::fromUcs4(U"\U0001F600");
    EXPECT_TRUE(withWindow([&](w_addvalue* w) {
        type(w->sle_1, ";123?");
        type(w->sle_10, "125");
        QApplication::setActiveWindow(w);
        // Selecting the present text first lets the typing replace it, so the name does not end up
        // appended to the guide already shown.
        w->ddlb_1->lineEdit()->selectAll();
        w->ddlb_1->setFocus();
        testsupport::userType(w, ("ABCDE" + smile + "XYZ").toUtf8().constData());
        EXPECT_EQ(w->ddlb_1->currentText(), "ABCDE" + smile + "XYZ");
        QTest::mouseClick(w->p_2, Qt::LeftButton);
    }));
    EXPECT_EQ(row("select dgy from lsz").value(0).toString(), "ABCDE" + smile);
}

// Each test above runs once for each database engine that engines() returns.
INSTANTIATE_TEST_SUITE_P(Engines, EarnWindow, ::testing::ValuesIn(testsupport::engines()));
