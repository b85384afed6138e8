// The redemption window driven with keys and clicks: opening for typed, swiped and handed-over cards and
// its refusals, the gift list and choice, the balance tests of both business modes, the posting (its
// receipt and notice SMS in tests/transactions/receipt_notice_test.cpp), the timer, options and leaving.
#include "app/dbhelpers.h"
#include "runtime/devices/sms_gateway.h"
#include "runtime/profile.h"
#include "tests/support/appdb.h"
#include "tests/support/openwindow.h"
#include "tests/support/userinput.h"
#include "tests/redemption/redeem_fixture.h"
#include "transactions/w_usepoint.h"

#include <QApplication>
#include <QDir>
#include <QPointer>
#include <QTest>
#include <functional>

using namespace kestova;
using namespace redeemtest;
using cardtest::boxes;
using rt::Decimal;

namespace {

class UsePointWindow : public RedeemDb {
protected:
    bool withWindow(const std::function<void(w_usepoint*)>& act, const QString* parm = nullptr)
    {
        return testsupport::withWindow<w_usepoint>("w_usepoint", act, parm);
    }
    static void type(QLineEdit* e, const QString& text) { testsupport::typeAndEnter(e, text); }
    static void choose(QComboBox* c, const QString& text)
    {
        c->setFocus();
        const int i = c->findText(text);
        ASSERT_GE(i, 0) << text.toStdString();
        // Down-arrow steps through the list as the operator would.
        for (int n = 0; n < c->count() && c->currentIndex() < i; ++n)
            QTest::keyClick(c, Qt::Key_Down);
        ASSERT_EQ(c->currentIndex(), i);
    }
};

}  // namespace

TEST_P(UsePointWindow, TypedCardRedeemsAGiftWithKeysAndMouse)
{
    bool closed = false;
    EXPECT_TRUE(withWindow([&](w_usepoint* w) {
        ASSERT_EQ(w->control.size(), 71);
        EXPECT_EQ(w->control.first(), w->sle_storedvalue_nums);
        EXPECT_EQ(w->control[67], w->gb_1);
        EXPECT_EQ(w->control[68], w->gb_2);
        EXPECT_EQ(w->control.last(), w->st_19);
        EXPECT_TRUE(w->p_7->isVisible());
        EXPECT_EQ(QApplication::focusWidget(), w->sle_1);
        EXPECT_FALSE(w->p_2->isEnabled());
        EXPECT_EQ(w->ddlb_1->count(), 3);
        EXPECT_EQ(w->ddlb_1->currentText(), "电饭煲");
        EXPECT_EQ(w->sle_10->text(), "100");
        EXPECT_FALSE(w->ddlb_2->isVisible());
        exec("update sell_user set khrq = '2010-05-04 00:00:00' where id = '000123'");
        type(w->sle_1, "123");
        EXPECT_EQ(w->sle_1->text(), "000123");
        EXPECT_EQ(w->sle_2->text(), "张三");
        EXPECT_EQ(w->sle_9->text(), "120");
        EXPECT_EQ(w->sle_8->text(), "350.5");
        EXPECT_EQ(w->sle_16->text(), "2010-05-04");
        EXPECT_EQ(w->st_unitpoints->text(), "120.00");
        EXPECT_EQ(w->st_unitpointsye->text(), "0.00");
        EXPECT_EQ(w->ddlb_2->currentText(), "无");
        EXPECT_EQ(w->di_user_ye, Decimal(120));
        EXPECT_TRUE(w->p_2->isEnabled());
        choose(w->ddlb_1, "雨伞");
        EXPECT_EQ(w->sle_10->text(), "50");
        w->sle_beizhu->setText("换伞");
        QPointer<w_usepoint> g(w);
        QTest::mouseClick(w->p_2, Qt::LeftButton);
        closed = !g || g->isClosed();
    }));
    EXPECT_TRUE(closed);
    EXPECT_EQ(rt::message().stringParm, "insert_ok");
    EXPECT_TRUE(boxes().contains("提示|请再次确认使用积分额:[50]分?")) << boxes().join("\n").toStdString();
    EXPECT_EQ(dec(card()[0]), Decimal(70));
    EXPECT_EQ(used(2), 1);
    const QVariantList j = row("select tsncode , jfsp , beiyong2 , dgy from lsz");
    EXPECT_EQ(j[0].toInt(), 1);
    EXPECT_EQ(j[1].toString().trimmed(), "雨伞");
    EXPECT_EQ(j[2].toString(), "换伞");
    EXPECT_EQ(j[3].toString(), "无");
}

TEST_P(UsePointWindow, OpeningRefusesWhatCannotRedeem)
{
    struct Case {
        const char* what;
        const char* mode;      // g_hkbz
        const char* swiped;    // vg_cardno
        const char* parm;      // open parameter, or null
        const char* box;       // the one box shown, or "" for none
        bool staysOpen;
        bool canPost;
    } cases[] = {
        {"bad swipe", "0", "FFFFFF", nullptr, "错误!|划卡、划卡器错误或卡号有误!", false, false},
        {"unknown card", "0", "000999", nullptr, "提示|卡号不存在!", false, false},
        {"frozen card", "0", "000124", nullptr, "提示|卡状态错!", false, false},
        {"expired today", "0", "000126", nullptr, "错误!|该VIP卡已过期!", true, false},
        {"swiped card", "0", "000123", nullptr, "", true, true},
        {"handed over in typed mode", "1", "", "000123", "", true, true},
        {"a parameter of another length", "1", "", "12345", "", true, false},
        {"a stale word is no card", "1", "000124", nullptr, "", true, false},
    };
    for (const Case& c : cases) {
        rt::msgbox_script::clear();
        g_hkbz = c.mode;
        vg_cardno = c.swiped;
        rt::message().stringParm = "SET_OK";
        bool canPost = false;
        const QString parm = c.parm ? QString(c.parm) : QString();
        const bool open = withWindow([&](w_usepoint* w) { canPost = w->p_2->isEnabled() && !w->loadedCard().isEmpty(); },
                                     c.parm ? &parm : nullptr);
        EXPECT_EQ(open, c.staysOpen) << c.what;
        EXPECT_EQ(canPost, c.canPost) << c.what;
        EXPECT_EQ(boxes().join("\n"), QString(c.box)) << c.what;
    }
    // The permission to use points.
    exec("update oper set prems = '1000000000000' where id = ?", {g_oprid});
    rt::msgbox_script::clear();
    EXPECT_FALSE(withWindow([](w_usepoint*) {}));
    EXPECT_EQ(boxes(), QStringList{"提示！|该用户没有使用会员卡的权限！"});
}

TEST_P(UsePointWindow, RefusalsBeforeThePostingWriteNothing)
{
    withWindow([&](w_usepoint* w) {
        type(w->sle_1, "123");
        struct Case {
            const char* amount;
            const char* box;
        } cases[] = {
            {"", "错误|输入必须是数字!"},
            {"abc", "错误|输入必须是数字!"},
            {"0", "错误！|要使用的积分不能为零！"},
            {"121", "错误！|要使用的积分不能大于原有的积分！1"},
        };
        for (const Case& c : cases) {
            rt::msgbox_script::clear();
            w->sle_10->setText(c.amount);
            EXPECT_EQ(w->p_2_clicked(), -1) << c.amount;
            EXPECT_EQ(boxes().value(0), QString(c.box)) << c.amount;
            // The points follow the gift and are only shown: the refusal leaves the clerk on the gift list.
            EXPECT_EQ(QApplication::focusWidget(), w->ddlb_1) << c.amount;
        }
        // The gift ran out at another counter while the list still offers it.
        exec("update jfdhsp set used = limter where id = 1");
        w->sle_10->setText("100");
        rt::msgbox_script::clear();
        EXPECT_EQ(w->p_2_clicked(), -1);
        EXPECT_EQ(boxes(), QStringList{" 错误|积分商品已经兑换完 "});
        // Cancel at the confirmation.
        choose(w->ddlb_1, "退货券");
        rt::msgbox_script::clear();
        rt::msgbox_script::answer(2);
        EXPECT_EQ(w->p_2_clicked(), -1);
        EXPECT_EQ(boxes(), QStringList{"提示|请再次确认使用积分额:[-20]分?"});
        // Another counter posted on the card since it was loaded.
        exec("update sell_user set ye = 119 where id = '000123'");
        rt::msgbox_script::clear();
        EXPECT_EQ(w->p_2_clicked(), -1);
        EXPECT_EQ(boxes().last(), "错误|使用积分失败!");
        EXPECT_FALSE(w->isClosed());
    });
    EXPECT_EQ(journalRows(), 0);
    EXPECT_EQ(used(3), 3);
}

TEST_P(UsePointWindow, AFailedReadOfAGiftIsToldAsAFailureNeverAsAFaultOfTheGift)
{
    // Choosing a gift reads its points, and OK reads its stock. A read that fails says so alone (the
    // database's box, as the member searches tell theirs), never that the gift is set up wrongly or gone,
    // and the list goes back to the gift whose points are shown, so that a posting takes a gift with its own
    // points. A gift that is gone is told as such.
    const QString injected = "数据库错误|故障注入：语句未执行";
    const auto told = [] { return boxes().join("\n").toStdString(); };
    withWindow([&](w_usepoint* w) {
        type(w->sle_1, "123");
        const auto shown = [w] { return (w->ddlb_1->currentText() + " " + w->sle_10->text()).toStdString(); };
        ASSERT_EQ(shown(), "电饭煲 100");
        w->ddlb_1->setFocus();
        QApplication::processEvents();
        // The next gift chosen by Down: the read of its points fails, then the gift is gone.
        rt::msgbox_script::clear();
        rt::fault::arm(1, rt::fault::Action::Fail);
        QTest::keyClick(w->ddlb_1, Qt::Key_Down);
        rt::fault::reset();
        EXPECT_EQ(told(), injected.toStdString());
        EXPECT_EQ(shown(), "电饭煲 100");
        exec("delete from jfdhsp where id = 2");
        rt::msgbox_script::clear();
        QTest::keyClick(w->ddlb_1, Qt::Key_Down);
        EXPECT_EQ(told(), "错误|积分商品设置错误！");
        EXPECT_EQ(shown(), "电饭煲 100");
        // OK with each of its statements up to the question failing in turn (the question answered 取消):
        // none says that the gift ran out; the read of its stock tells its failure alone.
        rt::msgbox_script::clear();
        rt::msgbox_script::answer(2);
        rt::fault::reset();
        ASSERT_EQ(w->p_2_clicked(), -1);
        ASSERT_EQ(told(), "提示|请再次确认使用积分额:[100]分?");
        const int statements = rt::fault::statementCount();
        QStringList runs;
        for (int k = 1; k <= statements; ++k) {
            rt::msgbox_script::clear();
            rt::msgbox_script::answer(2);
            rt::fault::arm(k, rt::fault::Action::Fail);
            EXPECT_EQ(w->p_2_clicked(), -1);
            rt::fault::reset();
            runs << QString::fromStdString(told());
        }
        EXPECT_FALSE(runs.join("\n").contains("兑换完")) << runs.join("\n").toStdString();
        EXPECT_TRUE(runs.contains(injected)) << runs.join("\n").toStdString();
        if (sqlca().engine() == rt::Transaction::Engine::PostgreSQL) {
            // The link to the server lost (the server ended this session): the choice is told as a failed read.
            testsupport::writeDatabaseSettings(ini_file, where);
            ASSERT_TRUE(testsupport::endServerSession(where, sqlca()));
            rt::msgbox_script::clear();
            QTest::keyClick(w->ddlb_1, Qt::Key_Down);
            // The server said that it ended the session: the clerk's words, its message under the details.
            EXPECT_EQ(told(), "数据库错误|数据库服务器结束了本次连接，这条语句没有执行。");
            EXPECT_EQ(rt::msgbox_script::log().back().details,
                      "FATAL:  terminating connection due to administrator command(57P01)");
            EXPECT_EQ(shown(), "电饭煲 100");
        }
        // OK posts the gift shown with its points (after a reconnect where the link was lost).
        QPointer<w_usepoint> g(w);
        rt::msgbox_script::clear();
        if (sqlca().engine() == rt::Transaction::Engine::PostgreSQL)
            rt::msgbox_script::answer(1);  // 重试: connects anew with the settings of the start folder
        QTest::mouseClick(w->p_2, Qt::LeftButton);
        EXPECT_TRUE(!g || g->isClosed()) << told();
    });
    EXPECT_EQ(row("select jfsp , fse from lsz").value(0).toString().trimmed(), "电饭煲");
    EXPECT_EQ(dec(row("select fse from lsz").value(0)), Decimal(100));
    EXPECT_EQ(dec(card()[0]), Decimal(20));
}

TEST_P(UsePointWindow, MerchantAllianceSpendsWhatTheUnitAllows)
{
    g_jfbz = 1;
    exec("insert into user_unit_trade ( user_id , name , unit , unitpoints , unitljjf , unitjfcs ) values "
         "( '000123' , '张三' , 1 , 80 , 90 , 3 )");
    withWindow([&](w_usepoint* w) {
        EXPECT_EQ(w->st_6->text(), "本店积分");
        type(w->sle_1, "123");
        EXPECT_EQ(w->sle_9->text(), "80");
        EXPECT_EQ(w->sle_8->text(), "90");
        EXPECT_EQ(w->st_unitpointsye->text(), "80.00");
        EXPECT_EQ(w->st_unitpoints->text(), "80.00");
        rt::msgbox_script::clear();
        EXPECT_EQ(w->p_2_clicked(), -1);  // 100 of the first gift
        EXPECT_EQ(boxes().value(0), "错误！|要使用的积分不能大于在本机构累计的积分！-20");
        // Any amount above the unit's 80, down to the last place of the points, is refused.
        const struct {
            const char* amount;
            const char* over;
        } overs[] = {{"80.0002", "-0.0002"}, {"80.5", "-0.5"}};
        for (const auto& c : overs) {
            rt::msgbox_script::clear();
            w->sle_10->setText(c.amount);
            EXPECT_EQ(w->p_2_clicked(), -1) << c.amount;
            EXPECT_EQ(boxes(), QStringList{QString("错误！|要使用的积分不能大于在本机构累计的积分！") + c.over})
                << c.amount;
        }
        choose(w->ddlb_1, "雨伞");
        QPointer<w_usepoint> g(w);
        w->p_2->setFocus();
        QTest::keyClick(w->p_2, Qt::Key_Return);
        EXPECT_TRUE(!g || g->isClosed());
    });
    EXPECT_EQ(dec(row("select unitpoints from user_unit_trade").value(0)), Decimal(30));
    EXPECT_EQ(dec(card()[0]), Decimal(70));
    // With the unit's points above the card's, the card's balance is what can be used.
    exec("update user_unit_trade set unitpoints = 500");
    withWindow([&](w_usepoint* w) {
        type(w->sle_1, "123");
        EXPECT_EQ(w->st_unitpoints->text(), "70.00");
    });
}

TEST_P(UsePointWindow, TimerOptionsSearchesAndLeaving)
{
    bool closedByEscape = false;
    withWindow([&](w_usepoint* w) {
        // Only the gift editor's word refills the list; other words stay for their windows.
        gift(6, "茶叶", 10, 3, 0, 1);
        rt::message().stringParm = "insert_ok";
        w->onTimer();
        EXPECT_EQ(w->ddlb_1->count(), 3);
        EXPECT_EQ(rt::message().stringParm, "insert_ok");
        choose(w->ddlb_1, "退货券");
        rt::message().stringParm = "SET_OK";
        w->onTimer();
        EXPECT_EQ(w->ddlb_1->count(), 4);
        EXPECT_EQ(w->ddlb_1->currentText(), "电饭煲");
        EXPECT_EQ(w->sle_10->text(), "100");
        EXPECT_EQ(rt::message().stringParm, "");
        // Options.
        QTest::mouseClick(w->cbx_1, Qt::LeftButton);
        EXPECT_EQ(rt::ProfileString(ini_file, "PRINT", "PRINT_FLAG"), "1");
        EXPECT_TRUE(w->cb_1->isVisible());
        QTest::mouseClick(w->cbx_1, Qt::LeftButton);
        EXPECT_EQ(rt::ProfileString(ini_file, "PRINT", "PRINT_FLAG"), "0");
        EXPECT_FALSE(w->cb_1->isVisible());
        QTest::mouseClick(w->cbx_sms, Qt::LeftButton);
        EXPECT_EQ(rt::ProfileString(ini_file, "SMS Setup", "Use_MSG"), "1");
        // Searches: by mobile number (one card), by name (none).
        exec("update sell_user set shouji = '13900000001' where id = '000123'");
        exec("update sell_user set shouji = '13900000009' where id <> '000123'");
        type(w->sle_13, "13900000001");
        EXPECT_EQ(w->loadedCard(), "000123");
        rt::msgbox_script::clear();
        type(w->sle_2, "无名");
        EXPECT_EQ(boxes(), QStringList{"提示！|系统中未找到该姓名的客户！"});
        EXPECT_EQ(w->sle_2->text(), "");
        // A frozen card typed after a good one leaves nothing to post.
        rt::msgbox_script::clear();
        type(w->sle_1, "124");
        EXPECT_EQ(boxes(), QStringList{"提示|卡状态错!"});
        EXPECT_FALSE(w->p_2->isEnabled());
        EXPECT_EQ(w->sle_2->text(), "");
        // The gift editor needs its own permission.
        exec("update oper set prems = '1111111111101' where id = ?", {g_oprid});
        rt::msgbox_script::clear();
        QTest::mouseClick(w->p_3, Qt::LeftButton);
        EXPECT_EQ(boxes(), QStringList{"提示！|该操作员没有设置积分兑换商品的权限！"});
        // The guide recorded with a posting: a new name becomes the one default.
        w->ddlb_2->setEditText("小李");
        w->ddlb_2_modified();
        EXPECT_EQ(row("select count(*) from dgy where frist = 1").value(0).toInt(), 1);
        EXPECT_EQ(row("select dgy from dgy where frist = 1").value(0).toString(), "小李");
        // Clearing the guides, declined: the table keeps its rows, the list holds "无".
        rt::msgbox_script::answer(2);
        w->p_5_clicked();
        EXPECT_EQ(w->ddlb_2->count(), 1);
        EXPECT_EQ(w->ddlb_2->currentText(), "无");
        EXPECT_EQ(row("select count(*) from dgy").value(0).toInt(), 3);
        // The arrow keys move between OK and exit.
        type(w->sle_1, "123");
        w->p_2->setFocus();
        QTest::keyClick(w->p_2, Qt::Key_Right);
        EXPECT_EQ(QApplication::focusWidget(), w->p_1);
        QTest::keyClick(w->p_1, Qt::Key_Down);
        EXPECT_EQ(QApplication::focusWidget(), w->p_2);
        QPointer<w_usepoint> g(w);
        QTest::keyClick(w->sle_1, Qt::Key_Escape);
        closedByEscape = !g || g->isClosed();
    });
    EXPECT_TRUE(closedByEscape);
    EXPECT_EQ(rt::message().stringParm, "");
    EXPECT_EQ(journalRows(), 0);
}

TEST_P(UsePointWindow, ARemarkIsBookedAsTheFieldShowsIt)
{
    // An emoji typed at the remark's last place stays whole; one more character is not taken.
    const QString smile = QString::fromUcs4(U"\U0001F600");
    QString shown;
    EXPECT_TRUE(withWindow([&](w_usepoint* w) {
        type(w->sle_1, "123");
        choose(w->ddlb_1, "雨伞");
        QApplication::setActiveWindow(w);
        w->sle_beizhu->setFocus();
        testsupport::userType(w, (QString(39, 'a') + smile + smile).toUtf8().constData());
        shown = w->sle_beizhu->text();
        QTest::mouseClick(w->p_2, Qt::LeftButton);
    }));
    EXPECT_EQ(shown, QString(39, 'a') + smile);
    EXPECT_EQ(row("select beiyong2 from lsz").value(0).toString(), shown);
}

INSTANTIATE_TEST_SUITE_P(Engines, UsePointWindow, ::testing::ValuesIn(testsupport::engines()));
