// The older use-points window whose COMMIT goes unanswered while the server stays out of reach (a relay in
// front of the test server): the outcome is kept beyond the window, and the same use typed again in a new
// window once the server is back is settled instead of posted twice.
#include "tests/redemption/redeem_fixture.h"
#include "tests/support/openwindow.h"
#include "tests/support/relayed_db.h"
#include "transactions/w_post.h"

#include <QApplication>
#include <QPointer>
#include <QTest>

using namespace kestova;
using namespace redeemtest;
using cardtest::boxes;
using rt::Decimal;
using testsupport::CommitRelay;

namespace {
class OlderLostCommit : public testsupport::RelayedDb<RedeemDb> {
protected:
    // One line of 20 points on card 000123, posted with Enter on OK; the boxes shown.
    QStringList useTwenty(bool lose)
    {
        rt::msgbox_script::clear();
        testsupport::withWindow<w_post>("w_post", [&](w_post* w) {
            QTest::keyClicks(w->sle_1, "000123");
            QTest::keyClick(w->sle_1, Qt::Key_Return);
            QApplication::processEvents();
            QApplication::processEvents();
            typeInCell("20");
            typeInCell("1");
            if (lose)
                loseCommit(CommitRelay::Cut::AfterCommit);
            QPointer<w_post> g(w);
            w->p_2->setFocus();
            QTest::keyClick(w->p_2, Qt::Key_Return);
        });
        return boxes();
    }
};
}  // namespace

TEST_P(OlderLostCommit, UseNotKnownIsKeptBeyondTheWindowAndNotPostedTwice)
{
    EXPECT_EQ(useTwenty(true), QStringList{"错误|" + in_doubt_text("使用积分")});
    back();
    EXPECT_EQ(useTwenty(false), QStringList{"提示|" + settled_posted_text("使用积分")});
    EXPECT_EQ(rt::message().stringParm, "insert_ok");
    EXPECT_EQ(dec(card()[0]), Decimal(100));
    EXPECT_EQ(row("select count(*) from lsz").value(0).toInt(), 1);
}

INSTANTIATE_TEST_SUITE_P(Engines, OlderLostCommit, ::testing::ValuesIn(testsupport::engines()));
