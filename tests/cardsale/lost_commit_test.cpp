// A card sale whose COMMIT goes unanswered while the server stays out of reach (a relay in front of the
// test server): the window says that the outcome is not known, and the repeat once the server is back
// settles it instead of selling again.
#include "tests/cardsale/sale_fixture.h"
#include "tests/support/relayed_db.h"
#include "ledger/posting.h"

using namespace kestova;
using testsupport::CommitRelay;

namespace {
class SaleLostCommit : public testsupport::RelayedDb<saletest::SaleDb> {};
}  // namespace

TEST_P(SaleLostCommit, SaleNotKnownIsSettledByTheRepeat)
{
    withSale([&](w_sellcard* w) {
        fillCard(w, "123", "张三");
        rt::msgbox_script::clear();
        loseCommit(CommitRelay::Cut::AfterCommit, 1);  // the probe of the connection commits first
        QTest::mouseClick(w->p_2, Qt::LeftButton);
        EXPECT_EQ(boxes(), QStringList{"错误|" + in_doubt_text("磁卡发售")});
        EXPECT_EQ(w->sle_1->text(), "000123");
        back();
        rt::msgbox_script::clear();
        QTest::mouseClick(w->p_2, Qt::LeftButton);
        EXPECT_EQ(boxes(), (QStringList{"提示|" + settled_posted_text("磁卡发售"), "提示!|磁卡发售成功!"}));
    });
    EXPECT_EQ(g_message, "sell_ok");
    EXPECT_EQ(count("select count(*) from sell_user where id = '000123'"), 1);
    EXPECT_EQ(count("select count(*) from lsz where user_id = '000123' and tsncode = 6"), 1);
}

// A sale told posted at the next log-in: the same sale afterwards says only that the number is taken.
TEST_P(SaleLostCommit, SaleToldPostedIsRefusedAsATakenNumber)
{
    withSale([&](w_sellcard* w) {
        fillCard(w, "123", "张三");
        loseCommit(CommitRelay::Cut::AfterCommit, 1);  // the probe of the connection commits first
        QTest::mouseClick(w->p_2, Qt::LeftButton);
        back();
        unsettled::forget_memory();
        rt::msgbox_script::clear();
        run_after_login();
        EXPECT_EQ(boxes(), QStringList{"提示|卡号000123上次的磁卡发售已经成功！"});
        rt::msgbox_script::clear();
        QTest::mouseClick(w->p_2, Qt::LeftButton);
        EXPECT_EQ(boxes(), QStringList{"错误!|该卡号已使用!"});
    });
    EXPECT_EQ(count("select count(*) from sell_user where id = '000123'"), 1);
    EXPECT_EQ(count("select count(*) from lsz where user_id = '000123' and tsncode = 6"), 1);
}

INSTANTIATE_TEST_SUITE_P(Engines, SaleLostCommit, ::testing::ValuesIn(testsupport::engines()));
