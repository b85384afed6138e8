// A counter that dies in the middle of a redemption (killed before one of its statements reaches the
// database) leaves either the whole redemption, with its piece of the gift, or nothing of it.
#include "tests/redemption/redeem_fixture.h"
#include "tests/support/child.h"

using namespace kestova;
using namespace redeemtest;
using rt::Decimal;

// args: server, database, user, password, statement to die at (0: none), unit. Redeems one 雨伞 (gift 2,
// 50 points, offered at every unit) on card 000123 at the balance the card has now.
TEST_CHILD(redeem_posting)
{
    return testsupport::postInChild(args, [&](rt::Transaction& t, Decimal balance) {
        RedeemEntry e = testsupport::childEntry<RedeemEntry>(args);
        e.dw = "青禾公司";
        e.gift = {2, "雨伞", 999, Decimal(50)};
        e.amount = Decimal(50);
        e.loadedBalance = balance;
        e.guide = "无";
        return post_redemption(t, e).result == RedeemResult::Posted;
    });
}

namespace {
class RedeemCrashSafety : public RedeemDb {};
}  // namespace

TEST_P(RedeemCrashSafety, KilledBetweenStatementsLeavesTheWholeRedemptionOrNone)
{
    // The card's figures (ye, scye, jfcs, StoredValue, scfsrq), the journal's rows, the gift's pieces used.
    auto state = [&] { return card() + QVariantList{journalRows(), used(2)}; };
    // Every round starts from the same card and a gift with its one piece left.
    auto prepare = [&](int) {
        exec("update sell_user set ye = 120 where id = '000123'");
        exec("update jfdhsp set used = 0 where id = 2");
    };
    testsupport::expectWholeOrNone(
        sqlca(), "redeem_posting", testsupport::childArgs(where), 10, state,
        [&](int k, const QVariantList& before, const QVariantList& after) {
            EXPECT_EQ(dec(after[0]), Decimal(70)) << k;
            EXPECT_EQ(after[5].toInt(), before[5].toInt() + 1) << k;
            EXPECT_EQ(after[6].toInt(), 1) << k;
        },
        prepare);
}

INSTANTIATE_TEST_SUITE_P(Engines, RedeemCrashSafety, ::testing::ValuesIn(testsupport::engines()));
