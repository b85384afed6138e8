// Points of a purchase by scheme kind and fraction rule, and the scheme texts of the pick list.
#include "ledger/points.h"

#include <gtest/gtest.h>

using kestova::Scheme;
using rt::Decimal;

namespace {

// Rows are filled by position, so the order of these members has to match the braces in the table;
// `what` is printed when a row fails and tells which one it was.
struct Case {
    const char* what;
    // For kind 1 the amount is divided by `org`, the quotient is made whole and then multiplied by
    // `chang`; kinds 2 and 3 take `chang` percent of the amount and leave `org` at 0. A `weishu`
    // of 1 rounds the fraction, while 0 and 2 drop it.
    int kind, org, chang, weishu;
    // Kept as text so that amounts with a fraction, such as 268.5 or 9.99, reach Decimal without
    // passing through a double.
    const char* amount;
    long long points;
};

Decimal d(const char* s)
{
    // The result is dereferenced unchecked, so `s` must be a valid number.
    return *Decimal::parse(s);
}

}  // namespace

TEST(Points, WorkedExamplesAndLargeAmounts)
{
    // The fraction goes before the multiplication: 125 / 10 = 12.5 becomes 13 or 12, and times 2
    // gives 26 or 24, where multiplying first would give 25 both ways. For a percentage, 95 * 3 /
    // 100 = 2.85 becomes 3 or 2.
    const Case cases[] = {
        {"per amount, round", 1, 10, 2, 1, "125", 26},
        {"per amount, drop", 1, 10, 2, 0, "125", 24},
        {"reversal, round", 1, 10, 2, 1, "-125", -26},
        {"reversal, drop takes back what the purchase earned", 1, 10, 2, 0, "-125", -24},
        {"reversal of 268.5 per 1, drop", 1, 1, 1, 0, "-268.5", -268},
        {"percentage, round", 2, 0, 3, 1, "95", 3},
        {"percentage, drop", 2, 0, 3, 0, "95", 2},
        {"percentage reversal, round", 2, 0, 3, 1, "-95", -3},
        {"percentage reversal, drop", 2, 0, 3, 0, "-95", -2},
        {"percentage kind 3 counts as percentage", 3, 0, 3, 1, "95", 3},
        {"fraction rule 2 drops", 1, 10, 2, 2, "125", 24},
        {"stored value in the amount", 1, 10, 1, 1, "150", 15},
        // No 16-bit limit: large amounts earn their points instead of falling to 0.
        {"40000 at 100%, drop", 2, 0, 100, 0, "40000", 40000},
        {"40000 at 100%, round", 2, 0, 100, 1, "40000", 40000},
        {"32767 per 1, drop", 1, 1, 2, 0, "32767", 65534},
        {"32767.5 per 1, drop", 1, 1, 2, 0, "32767.5", 65534},
        {"ten million, round", 1, 1, 3, 1, "10000000", 30000000},
        {"cents dropped", 1, 10, 1, 0, "9.99", 0},
        {"half a unit rounds away from zero", 1, 10, 1, 1, "-5", -1},
    };
    for (const Case& c : cases) {
        const Scheme s{1, c.kind, Decimal(c.org), Decimal(c.chang), c.weishu};
        const auto p = kestova::compute_points(d(c.amount), s);
        // Checked before the dereference below; a row without a result ends the test, so later
        // rows don't run.
        ASSERT_TRUE(p) << c.what;
        EXPECT_EQ(*p, Decimal(c.points)) << c.what;
    }
}

TEST(Points, HugeFiguresNeverWrapIntoSaneOnes)
{
    // The largest amount under the largest figures: points beyond every sane range, of the right sign.
    const Decimal most = Decimal::fromUnits(INT64_MAX), least = Decimal::fromUnits(INT64_MIN);
    const Decimal figure = *Decimal::parse("900000000000000");
    // One scheme per formula: by amount with rounding, by percentage with dropping.
    for (const Scheme& s : {Scheme{1, 1, Decimal(1), figure, 1}, Scheme{1, 2, Decimal(0), figure, 0}}) {
        const auto up = kestova::compute_points(most, s);
        const auto down = kestova::compute_points(least, s);
        ASSERT_TRUE(up && down);
        // The result stops at the end of Decimal's range. The negative side is compared with
        // `least`, not `-most`, because INT64_MIN lies one unit further from zero.
        EXPECT_EQ(*up, most) << s.kind;
        EXPECT_EQ(*down, least) << s.kind;
    }
}

TEST(Points, SchemesThatCannotConvertGiveNoPoints)
{
    using kestova::SchemeFault;
    const struct {
        const char* what;
        Scheme scheme;
        SchemeFault fault;
    } cases[] = {
        {"by amount without amount", Scheme{1, 1, Decimal(0), Decimal(1), 1}, SchemeFault::BelowOneYuan},
        {"by amount below 1 yuan", Scheme{1, 1, *Decimal::parse("0.40"), Decimal(1), 1}, SchemeFault::BelowOneYuan},
        {"negative amount", Scheme{1, 1, Decimal(-5), Decimal(1), 1}, SchemeFault::Negative},
        {"negative amount, drop", Scheme{1, 1, Decimal(-5), Decimal(1), 0}, SchemeFault::Negative},
        {"negative points", Scheme{1, 1, Decimal(10), Decimal(-2), 0}, SchemeFault::Negative},
        {"negative percentage", Scheme{1, 2, Decimal(0), Decimal(-3), 1}, SchemeFault::Negative},
    };
    for (const auto& c : cases) {
        // An amount of -5 is also below 1, yet the expected fault is Negative, so the sign takes
        // precedence over the minimum.
        EXPECT_EQ(kestova::scheme_fault(c.scheme), c.fault) << c.what;
        // Neither a purchase nor a reversal gets a figure: a purchase never turns into a reversal.
        EXPECT_FALSE(kestova::compute_points(Decimal(100), c.scheme)) << c.what;
        EXPECT_FALSE(kestova::compute_points(Decimal(-100), c.scheme)) << c.what;
    }
    // A percentage scheme needs no amount, not even one below 0; a missing scheme (all zero) converts to 0.
    EXPECT_EQ(kestova::compute_points(Decimal(100), Scheme{1, 2, Decimal(-5), Decimal(3), 1}), Decimal(3));
    // Its zero amount is no fault, unlike in the first row above, because the kind is 0 and not 1.
    EXPECT_EQ(kestova::scheme_fault(Scheme{}), SchemeFault::None);
    EXPECT_EQ(kestova::compute_points(Decimal(100), Scheme{}), Decimal(0));
}

TEST(Points, SchemeItemTextsAndTheirNumbers)
{
    EXPECT_EQ(kestova::scheme_item_text(1, 1, Decimal(10), Decimal(1)), "1、10元换算1分");
    EXPECT_EQ(kestova::scheme_item_text(2, 2, Decimal(0), Decimal(5)), "2、按5%换算积分");
    EXPECT_EQ(kestova::scheme_item_text(3, 0, Decimal(0), Decimal(7)), "3、按7%换算积分");
    // A half goes up to the next whole number, 2.5 to 3.
    EXPECT_EQ(kestova::scheme_figure(QVariant("2.5")), Decimal(3));
    // Only the number before the "、" counts: 12, not the 100 or 10 after it. Text with no leading
    // number gives 0.
    EXPECT_EQ(kestova::scheme_id_of_item("12、100元换算10分"), 12);
    EXPECT_EQ(kestova::scheme_id_of_item("1、按5%换算积分"), 1);
    EXPECT_EQ(kestova::scheme_id_of_item("无"), 0);
    EXPECT_EQ(kestova::scheme_id_of_item(""), 0);
}
