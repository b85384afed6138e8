// The card top-up window: the level check, the points-earning window opened first, the card-number check
// with the member shown, OK handing the card over, and the ways out.
#include "card/w_sellcard_manage.h"
#include "tests/cardsale/sale_fixture.h"

using namespace kestova;
using namespace cardtest;
using namespace saletest;

namespace {

// Stands in for the points-earning window: notes the card it was given and closes with the word set.
class AddValueStub : public rt::Window {
public:
    AddValueStub() : rt::Window("w_addvalue", rt::WindowKind::Response) {}
    void onOpen() override
    {
        cards() << vg_cardno;
        closeWithReturn(word());
    }
    static QStringList& cards()
    {
        static QStringList c;
        return c;
    }
    static QString& word()
    {
        static QString w;
        return w;
    }
};

class TopUpTest : public SaleDb {
protected:
    void SetUp() override
    {
        SaleDb::SetUp();
        rt::registerWindow("w_addvalue", [] { return new AddValueStub; });
        AddValueStub::cards().clear();
        AddValueStub::word() = "insert_ok";
        addCard("000123", "张三", "0");
        addCard("000124", "李四", "1");
    }
    void withTopUp(const std::function<void(w_sellcard_manage*)>& act)
    {
        withWindow<w_sellcard_manage>("w_sellcard_manage", act);
    }
};

}  // namespace

TEST_P(TopUpTest, OnlyAdministratorsAndThePointsWindowFirst)
{
    for (const char* lev : {"0", "8", "1"}) {
        rt::msgbox_script::clear();
        rt::openLog().clear();
        g_lev = lev;
        bool shown = false;
        withTopUp([&](w_sellcard_manage*) { shown = true; });
        EXPECT_FALSE(shown) << lev;
        EXPECT_EQ(boxes(), QStringList{"提示|非主管不能直接充值!"});
        EXPECT_EQ(rt::openLog(), QStringList{"w_sellcard_manage"});
    }
    g_lev = "9";
    rt::openLog().clear();
    rt::msgbox_script::clear();
    withTopUp([&](w_sellcard_manage* w) {
        EXPECT_EQ(rt::openLog(), (QStringList{"w_sellcard_manage", "w_addvalue"}));
        EXPECT_TRUE(w->isVisible());
        EXPECT_EQ(w->windowTitle(), "磁卡充值1");
        EXPECT_EQ(w->focusWidget(), w->sle_1);
    });
    EXPECT_TRUE(boxes().isEmpty());  // the word of the first points window is not acknowledged
}

TEST_P(TopUpTest, CardCheckShowsTheMemberAndOkHandsItOver)
{
    withTopUp([&](w_sellcard_manage* w) {
        struct Case {
            const char* typed;
            const char* box;
            const char* name;  // shown afterwards
            const char* flag;
        } cases[] = {
            {"12345", "错误!|卡号必须为6位!", "", "0"},
            {"12a456", "错误!|卡号必须为数字!", "", "0"},
            {"000123", nullptr, "张三", "1"},
            {"000124", "提示|卡状态错!", "张三", "0"},  // the previous member stays shown
            {"999999", "提示|卡号不存在! 请重新输入!", "", "0"},
        };
        for (const Case& c : cases) {
            rt::msgbox_script::clear();
            w->sle_1->setFocus();
            w->sle_1->selectAll();
            QTest::keyClicks(w->sle_1, c.typed);
            QTest::keyClick(w->sle_1, Qt::Key_Tab);
            EXPECT_EQ(boxes(), c.box ? QStringList{QString::fromUtf8(c.box)} : QStringList{}) << c.typed;
            EXPECT_EQ(w->sle_2->text(), c.name) << c.typed;
            EXPECT_EQ(w->cardno_flag, c.flag) << c.typed;
            if (QString(c.flag) == "1") {
                EXPECT_EQ(w->sle_3->text(), "青禾公司");
                EXPECT_EQ(w->sle_4->text(), "人民路1号");
                EXPECT_EQ(w->sle_5->text(), "350.50");
                EXPECT_EQ(w->sle_7->text(), "120.00");
                EXPECT_EQ(w->sle_8->text(), "2011-12-31");
                EXPECT_EQ(w->sle_9->text(), "0");
                EXPECT_EQ(vg_cardno, "000123");
            }
        }
        EXPECT_EQ(w->sle_1->text(), "");  // emptied with the unknown number

        // A checked card and Enter: OK opens the points window with the card and acknowledges the posting.
        AddValueStub::cards().clear();
        rt::msgbox_script::clear();
        type(w->sle_1, "000123");
        EXPECT_EQ(AddValueStub::cards(), QStringList{"000123"});
        EXPECT_EQ(boxes(), QStringList{"提示|充值成功! 按回车继续!"});
        EXPECT_EQ(w->sle_1->text(), "");
        EXPECT_EQ(w->sle_2->text(), "");
        // Without a new check OK opens the points window again; a refused number opens nothing.
        AddValueStub::word() = "";
        rt::msgbox_script::clear();
        QTest::mouseClick(w->cb_1, Qt::LeftButton);
        EXPECT_EQ(AddValueStub::cards().size(), 2);
        EXPECT_TRUE(boxes().isEmpty());
        type(w->sle_1, "1", Qt::Key_Tab);
        QTest::mouseClick(w->cb_1, Qt::LeftButton);
        EXPECT_EQ(AddValueStub::cards().size(), 2);
    });
}

TEST_P(TopUpTest, WaysOut)
{
    struct Case {
        std::function<void(w_sellcard_manage*)> leave;
        const char* word;
    } cases[] = {
        {[](w_sellcard_manage* w) { QTest::mouseClick(w->cb_2, Qt::LeftButton); }, "insert_ok"},
        {[](w_sellcard_manage* w) {
             w->cb_2->setFocus();
             QTest::keyClick(w->cb_2, Qt::Key_Return);
         },
         "before"},
        {[](w_sellcard_manage* w) { QTest::keyClick(w->sle_1, Qt::Key_Escape); }, "before"},
    };
    for (const Case& c : cases) {
        AddValueStub::word() = "before";
        withTopUp([&](w_sellcard_manage* w) {
            c.leave(w);
            EXPECT_TRUE(w->isClosed());
        });
        EXPECT_EQ(rt::message().stringParm, c.word);
    }
    // Up or Down on the exit button leads to OK.
    withTopUp([&](w_sellcard_manage* w) {
        w->cb_2->setFocus();
        QTest::keyClick(w->cb_2, Qt::Key_Up);
        EXPECT_EQ(w->focusWidget(), w->cb_1);
    });
}

INSTANTIATE_TEST_SUITE_P(Engines, TopUpTest, ::testing::ValuesIn(testsupport::engines()), testsupport::engineName);
