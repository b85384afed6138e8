// A counter that dies in the middle of a posting (killed as by a power cut before one of its
// statements reaches the database) leaves either the whole posting or nothing of it.
#include "tests/support/child.h"
#include "tests/transactions/earn_fixture.h"

using namespace kestova;
using namespace earntest;
using rt::Decimal;

// args: server, database, user, password, statement to die at (0: none), unit
TEST_CHILD(earn_posting)
{
    return testsupport::postInChild(args, [&](rt::Transaction& t, Decimal balance) {
        EarnEntry e = testsupport::childEntry<EarnEntry>(args);
        e.points = Decimal(26);
        e.loadedBalance = balance;
        e.storedValue = Decimal(5);
        e.staff = "无";
        return post_earning(t, e).result == EarnResult::Posted;
    });
}

namespace {

class CrashSafety : public EarnDb {};

}  // namespace

TEST_P(CrashSafety, KilledBetweenStatementsLeavesTheWholePostingOrNone)
{
    // The card's figures (ye, scye, jfcs, StoredValue, scfsrq), the journal's rows, the cards' unit accounts.
    auto state = [&] { return card() + QVariantList{journalRows(), unitRows()}; };
    // Each round at a unit of its own, so that every posting also opens the card's account there. The
    // statements of one posting are fewer than the rounds: some rounds die, the last ones post.
    testsupport::expectWholeOrNone(sqlca(), "earn_posting", testsupport::childArgs(where), 12, state,
                                   [&](int k, const QVariantList& before, const QVariantList& after) {
                                       EXPECT_EQ(dec(after[0]), dec(before[0]) + Decimal(26)) << k;
                                       EXPECT_EQ(dec(after[3]), dec(before[3]) - Decimal(5)) << k;
                                       EXPECT_EQ(after[5].toInt(), before[5].toInt() + 1) << k;
                                       EXPECT_EQ(after[6].toInt(), before[6].toInt() + 1) << k;
                                   });
}

INSTANTIATE_TEST_SUITE_P(Engines, CrashSafety, ::testing::ValuesIn(testsupport::engines()));
