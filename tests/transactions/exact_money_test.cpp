// Amounts and balances stay exact to four places on both engines: a balance made of several postings
// can be paid, reversed or cleared whole, and what is stored equals the decimal figure.
#include "ledger/clearing.h"
#include "tests/transactions/earn_fixture.h"
#include "ledger/redeem.h"
#include "ledger/storedvalue.h"

#include <functional>
#include <random>

using namespace kestova;
using namespace earntest;
using rt::Decimal;

namespace {

// Amounts with places are made from text, so that no double comes between the test and the exact
// figure. The text must be a valid number, because the parsed result is used unchecked.
Decimal d(const char* text)
{
    return *Decimal::parse(text);
}

// Keeps the figures that card 000123 should have beside those in the database. Each helper makes
// one posting through the ledger and then moves `points` and `stored` by the same amount;
// expectStored() compares the two sides. A failed ASSERT leaves only the helper, before the
// expected figures move.
class ExactMoney : public EarnDb {
protected:
    void SetUp() override
    {
        EarnDb::SetUp();
        // The base fixture gives the card a stored value of 50; the expected figures count from
        // nothing.
        exec("update sell_user set ye = 0 , scye = 0 , StoredValue = 0 where id = '000123'");
        // Opens the card's account at unit 1 with zeros, so that expectStored() finds a row there
        // even before the first posting.
        exec("insert into user_unit_trade ( user_id , name , unit , unitpoints , unitljjf , unitjfcs , UnitStoredValue , "
             "UnitStoredValue_nums , UnitStoredValueAll ) values ( '000123' , '张三' , 1 , 0 , 0 , 0 , 0 , 0 , 0 )");
    }

public:

    // Expected figures of card 000123.
    Decimal points, stored;

    // A negative amount is a reversal: it goes through the same posting and lowers `stored`.
    void topUp(const Decimal& amount)
    {
        StoredValueEntry e;
        e.cardno = "000123";
        e.name = "张三";
        e.amount = amount;
        e.unit = g_unit;
        e.operatorName = g_name;
        e.when = rt::now();
        const StoredValueOutcome o = post_storedvalue(sqlca(), e);
        ASSERT_EQ(o.result, StoredValueResult::Posted) << amount.toString().toStdString() << " on "
                                                       << stored.toString().toStdString();
        stored += amount;
        EXPECT_EQ(o.storedBalance, stored);
    }
    void earn(const Decimal& pts, const Decimal& spent)
    {
        // entry() takes whole numbers only, so the decimal figures are put in afterwards. It also
        // reads the loaded balance from the table at this moment. Negative `pts` take back an
        // earning.
        EarnEntry e = entry(0);
        e.points = pts;
        e.storedValue = spent;
        const EarnOutcome o = post_earning(sqlca(), e);
        ASSERT_EQ(o.result, EarnResult::Posted) << "paying " << spent.toString().toStdString() << " of "
                                                << stored.toString().toStdString() << ": " << o.errorText.toStdString();
        points += pts;
        stored -= spent;
        EXPECT_EQ(o.storedBalance, stored);
    }
    // A negative amount gives points back: redeem(-0.7) raises `points` by 0.7. The loaded balance
    // is the expected one, not one read from the table, and the new balance is not compared here;
    // that is left to expectStored().
    void redeem(const Decimal& amount)
    {
        RedeemEntry e;
        e.cardno = "000123";
        e.name = "张三";
        e.amount = amount;
        e.loadedBalance = points;
        e.unit = g_unit;
        e.operatorName = g_name;
        e.when = rt::now();
        const RedeemOutcome o = post_redemption(sqlca(), e);
        ASSERT_EQ(o.result, RedeemResult::Posted) << amount.toString().toStdString();
        points -= amount;
    }
    void clearPoints()
    {
        kestova::ClearSelection s;
        s.by = kestova::ClearSelection::Range;
        // A range whose ends are the same card selects that card alone, hence the count of 1
        // below.
        s.first = s.last = "000123";
        const kestova::ClearOutcome o =
            kestova::clear_points(sqlca(), kestova::ClearKind::Balance, s, rt::now(), g_name, g_unit);
        EXPECT_EQ(o.cleared, 1) << "clearing " << points.toString().toStdString() << ": "
                                << o.firstError.toStdString();
        points = Decimal(0);
    }
    // What is stored equals the expected figures, compared by the database itself.
    void expectStored()
    {
        // Equality in the WHERE clause allows no tolerance: a balance stored as 0.7999999999999999
        // does not match an expected 0.8, and the count is 0.
        EXPECT_EQ(row("select count(*) from sell_user where id = '000123' and ye = ? and StoredValue = ?",
                      {QVariant::fromValue(points), QVariant::fromValue(stored)})
                      .value(0)
                      .toInt(),
                  1)
            << "expected points " << points.toString().toStdString() << ", stored value "
            << stored.toString().toStdString() << "; found "
            << row("select ye , StoredValue from sell_user where id = '000123'").value(1).toString().toStdString();
        // The unit's stored value equals the card's only while every top-up and payment goes
        // through the same g_unit.
        EXPECT_EQ(row("select count(*) from user_unit_trade where user_id = '000123' and unit = ? and "
                      "UnitStoredValue = ?",
                      {g_unit, QVariant::fromValue(stored)})
                      .value(0)
                      .toInt(),
                  1);
    }
};

}  // namespace

TEST_P(ExactMoney, SumsOfAmountsArePaidReversedAndClearedWhole)
{
    struct Case {
        const char* name;
        std::function<void(ExactMoney&)> run;
    };
    const std::vector<Case> cases = {
        {"0.70 + 0.10 paid whole",
         [](ExactMoney& f) {
             // As doubles, 0.7 + 0.1 gives 0.7999999999999999, which is less than the 0.80 paid
             // next. The exact sum is 0.8, and the payment leaves 0.
             f.topUp(d("0.70"));
             f.topUp(d("0.10"));
             f.earn(Decimal(1), d("0.80"));
         }},
        {"0.70 + 0.10 reversed whole", [](ExactMoney& f) {
             f.topUp(d("0.70"));
             f.topUp(d("0.10"));
             f.topUp(-d("0.80"));
         }},
        {"50 - 4.23 leaves 45.77", [](ExactMoney& f) {
             // 50 - 4.23 = 45.77, and the second payment takes exactly that, down to 0; the two
             // earnings leave 2 points.
             f.topUp(Decimal(50));
             f.earn(Decimal(1), d("4.23"));
             f.earn(Decimal(1), d("45.77"));
         }},
        {"points 0.7 + 0.1 cleared", [](ExactMoney& f) {
             // Two negative redemptions build the balance: 0 + 0.7 + 0.1 = 0.8 points, which the
             // clearing must take to exactly 0.
             f.redeem(-d("0.7"));
             f.redeem(-d("0.1"));
             f.clearPoints();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Table and expected figures go back to zero together, so a case does not depend on what
        // the one before it left.
        exec("update sell_user set ye = 0 , StoredValue = 0 where id = '000123'");
        exec("update user_unit_trade set UnitStoredValue = 0");
        points = stored = Decimal(0);
        c.run(*this);
        expectStored();
    }
}

TEST_P(ExactMoney, RandomPostingsKeepEveryBalanceExact)
{
    // The fixed seed, with plain remainders instead of library distributions, gives the same
    // postings in every run, so a reported posting number can be reproduced.
    std::mt19937 rng(20121);
    // An amount of at most `maxUnits` ten-thousandths, with 1, 2 or 4 places.
    auto amount = [&](int64_t maxUnits) {
        // Steps in ten-thousandths: 1000 is 0.1, 100 is 0.01 and 1 is 0.0001. With `maxUnits`
        // 999999 and step 1000, n is 999 and the amount lies between 0.1 and 99.9. A step above
        // the maximum falls back to 1, so the result is never zero and stays within any maximum of
        // at least 1.
        static const int64_t steps[] = {1000, 100, 1};
        int64_t step = steps[rng() % 3];
        if (step > maxUnits)
            step = 1;
        const int64_t n = std::max<int64_t>(1, maxUnits / step);
        return Decimal::fromUnits(step * (1 + int64_t(rng() % uint64_t(n))));
    };
    // Always less than the whole, except that a single ten-thousandth cannot be divided and is
    // returned as it is.
    auto part = [&](const Decimal& of) { return of.units() < 2 ? of : amount(of.units() - 1); };
    enum Op { TopUp, TopUpReversal, WholeReversal, EarnPaying, WholePayment, Redeem, RedeemReversal, EarnReversal, Clear };
    // Each kind of posting with its weight.
    const std::vector<std::pair<Op, int>> mix = {{TopUp, 6},       {TopUpReversal, 2}, {WholeReversal, 1},
                                                 {EarnPaying, 4},  {WholePayment, 2},  {Redeem, 3},
                                                 {RedeemReversal, 3}, {EarnReversal, 1}, {Clear, 1}};
    // Each kind is put in as often as its weight, 23 entries in all, so a draw is a top-up 6 times
    // in 23.
    std::vector<Op> bag;
    for (const auto& [op, weight] : mix)
        bag.insert(bag.end(), weight, op);
    int wholes = 0;
    // Stops at the first failed ASSERT: after it the expected figures no longer follow the table,
    // and later failures would say nothing new.
    for (int i = 0; i < 300 && !HasFatalFailure(); ++i) {
        const Op op = bag[rng() % bag.size()];
        SCOPED_TRACE(testing::Message() << "posting " << i << ", kind " << op);
        const Decimal whole = Decimal(1 + int(rng() % 20));
        // The conditions keep both balances from going below zero. A kind that has nothing to work
        // on is skipped, so a round may post nothing.
        switch (op) {
        case TopUp: topUp(amount(999999)); break;
        case TopUpReversal: if (stored > Decimal(0)) topUp(-part(stored)); break;
        case WholeReversal: if (stored > Decimal(0)) { topUp(-stored); ++wholes; } break;
        case EarnPaying: if (stored > Decimal(0)) earn(whole, part(stored)); break;
        case WholePayment: if (stored > Decimal(0)) { earn(whole, stored); ++wholes; } break;
        case Redeem: if (points > Decimal(0)) redeem(part(points)); break;
        case RedeemReversal: redeem(-amount(99999)); break;
        case EarnReversal: if (points >= whole) earn(-whole, Decimal(0)); break;
        case Clear: if (points > Decimal(0)) { clearPoints(); ++wholes; } break;
        }
        // Compares at posting 0, 25 and so on up to 275; the call after the loop covers the rest.
        if (i % 25 == 0)
            expectStored();
    }
    expectStored();
    // Shows that the run did empty balances whole. Those kinds have 4 of the 23 weights, about 52
    // of 300 draws before the skipped ones.
    EXPECT_GT(wholes, 20);
}

TEST_P(ExactMoney, UnitAccountKeepsThePointsTheCardEarnedThere)
{
    // The card's points at a unit, balance and cumulative figure, compared by the database itself.
    auto unitHolds = [&](int unit, const char* balance, const char* earned) {
        return row("select count(*) from user_unit_trade where user_id = '000123' and unit = ? and unitpoints = ? "
                   "and unitljjf = ?",
                   {unit, QVariant::fromValue(d(balance)), QVariant::fromValue(d(earned))})
                   .value(0)
                   .toInt() == 1;
    };
    // Earnings of 0.7, 0.1 and 0.5: the unit holds the 1.3 the card holds, neither rounded up to 2 nor
    // left as an inexact double; a redemption of 0.3 leaves 1 at both.
    for (const char* p : {"0.7", "0.1", "0.5"})
        earn(d(p), Decimal(0));
    expectStored();
    EXPECT_TRUE(unitHolds(1, "1.3", "1.3"))
        << row("select unitpoints , unitljjf from user_unit_trade where unit = 1").value(0).toString().toStdString();
    redeem(d("0.3"));
    expectStored();
    // The redemption lowers the balance, 1.3 - 0.3 = 1, while the cumulative figure stays at 1.3.
    EXPECT_TRUE(unitHolds(1, "1", "1.3"));
    // The account a first earning at another unit opens.
    g_unit = 2;
    // SetUp opened an account at unit 1 only, so this posting has to create the row for unit 2,
    // which then holds this 0.7 alone and nothing of the points from unit 1.
    earn(d("0.7"), Decimal(0));
    EXPECT_TRUE(unitHolds(2, "0.7", "0.7"));
}

INSTANTIATE_TEST_SUITE_P(Engines, ExactMoney, ::testing::ValuesIn(testsupport::engines()));
