// A counter that dies in the middle of a stored-value posting (killed before one of its statements
// reaches the database) leaves either the whole top-up or nothing of it.
#include "tests/storedvalue/sv_fixture.h"
#include "tests/support/child.h"

using namespace kestova;
using namespace svtest;
using rt::Decimal;

// args: server, database, user, password, statement to die at (0: none), unit, amount (default 30)
TEST_CHILD(sv_posting)
{
    return testsupport::postInChild(args, [&](rt::Transaction& t, Decimal) {
        StoredValueEntry e = testsupport::childEntry<StoredValueEntry>(args);
        e.xb = "男";
        e.amount = args.size() > 6 ? *Decimal::parse(args.value(6)) : Decimal(30);
        return post_storedvalue(t, e).result == StoredValueResult::Posted;
    });
}

namespace {

class SvCrashSafety : public SvDb {};

}  // namespace

TEST_P(SvCrashSafety, KilledBetweenStatementsLeavesTheWholeTopUpOrNone)
{
    // The card's stored-value figures (StoredValue, StoredValue_nums, StoredValueAll, scfsrq), the journal's
    // rows, the cards' unit accounts.
    auto state = [&] { return sv() + QVariantList{journalRows(), unitRows()}; };
    // Each round at a unit of its own, so that every top-up also opens the card's account there.
    testsupport::expectWholeOrNone(sqlca(), "sv_posting", testsupport::childArgs(where), 10, state,
                                   [&](int k, const QVariantList& before, const QVariantList& after) {
                                       EXPECT_EQ(dec(after[0]), dec(before[0]) + Decimal(30)) << k;
                                       EXPECT_EQ(after[4].toInt(), before[4].toInt() + 1) << k;
                                       EXPECT_EQ(after[5].toInt(), before[5].toInt() + 1) << k;
                                   });
}

TEST_P(SvCrashSafety, TwoCountersCannotReverseMoreThanTheBalance)
{
    exec("insert into user_unit_trade ( user_id , name , unit , unitpoints , unitljjf , unitjfcs , UnitStoredValue , "
         "UnitStoredValue_nums , UnitStoredValueAll ) values ( '000123' , '张三' , 1 , 0 , 0 , 0 , 50 , 1 , 50 )");
    sqlca().disconnect();
    const QStringList args = testsupport::childArgs(where) + QStringList{"0", "1", "-30"};
    auto a = testsupport::startChild("sv_posting", args);
    auto b = testsupport::startChild("sv_posting", args);
    ASSERT_TRUE(testsupport::waitForEnd(*a, 60000));
    ASSERT_TRUE(testsupport::waitForEnd(*b, 60000));
    ASSERT_EQ(sqlca().connect(), 0);
    // One reversal of 30 from the 50 goes through; the other finds 20 left and is refused.
    EXPECT_EQ(QList<int>({a->exitCode(), b->exitCode()}).count(0), 1);
    EXPECT_EQ(dec(sv()[0]), Decimal(20));
    EXPECT_EQ(journalRows(), 1);
}

INSTANTIATE_TEST_SUITE_P(Engines, SvCrashSafety, ::testing::ValuesIn(testsupport::engines()));
