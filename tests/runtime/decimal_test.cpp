#include "runtime/decimal.h"

#include <gtest/gtest.h>
#include <limits>

using rt::Decimal;

TEST(Decimal, ParseFormatAndRound)
{
    struct Case {
        const char* text;
        const char* four;
        const char* shortText;
    } cases[] = {
        {"12", "12.0000", "12"},     {"-1.5", "-1.5000", "-1.5"}, {" 0.00005 ", "0.0001", "0.0001"},
        {"-0.00004", "0.0000", "0"}, {"99999999.9999", "99999999.9999", "99999999.9999"},
    };
    for (const Case& c : cases) {
        auto d = Decimal::parse(c.text);
        ASSERT_TRUE(d.has_value()) << c.text;
        EXPECT_EQ(d->toString(4), c.four) << c.text;
        EXPECT_EQ(d->toShortString(), c.shortText) << c.text;
    }
    for (const char* bad : {"", "abc", "1.2.3", "--1", "1e5"})
        EXPECT_FALSE(Decimal::parse(bad).has_value()) << bad;
}

TEST(Decimal, ExactArithmetic)
{
    // 0.1 + 0.2 is exact, unlike binary floating point.
    EXPECT_EQ(*Decimal::parse("0.1") + *Decimal::parse("0.2"), *Decimal::parse("0.3"));
    EXPECT_EQ((*Decimal::parse("19.99") * Decimal(3)).toString(2), "59.97");
    EXPECT_EQ((Decimal(10) / Decimal(3)).toString(4), "3.3333");
    EXPECT_EQ(Decimal::parse("2.345")->round(2).toString(2), "2.35");
    EXPECT_EQ(Decimal::parse("-2.345")->round(2).toString(2), "-2.35");
    EXPECT_EQ(Decimal::fromVariant(QVariant("12.50")).toString(1), "12.5");
    bool ok = true;
    Decimal::fromVariant(QVariant(), &ok);
    EXPECT_FALSE(ok);
}

TEST(Decimal, FromDoubleRoundsTheDecimalValueHalfAwayFromZero)
{
    // Doubles such as 1.00005 lie just below the half in binary; the value meant is the decimal one.
    struct Case {
        double value;
        const char* four;
    } cases[] = {
        {1.00005, "1.0001"}, {0.00015, "0.0002"}, {-2.50005, "-2.5001"}, {19.99 * 3, "59.9700"},
        {0.1 + 0.2, "0.3000"}, {123456.78904, "123456.7890"}, {0.0, "0.0000"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Decimal::fromDouble(c.value).toString(4), c.four) << c.value;
}

TEST(Decimal, TextBeyondTheRangeIsNoNumber)
{
    // The largest value is 922337203685477.5807; a text above it must not wrap round to a negative value.
    EXPECT_EQ(Decimal::parse("922337203685477.5807")->toString(4), "922337203685477.5807");
    EXPECT_FALSE(Decimal::beyondRange(QString("922337203685477.5807")));
    for (const char* bad : {"922337203685477.5808", "922337203685477.9999", "-922337203685477.9999",
                            "9223372036854775807", "999999999999999.9999"}) {
        EXPECT_FALSE(Decimal::parse(bad).has_value()) << bad;
        EXPECT_TRUE(Decimal::beyondRange(QString(bad))) << bad;
    }
    // The server's NaN and infinities are no amount either; a text that is no number at all is not one.
    for (const char* none : {"NaN", "Infinity", "-Infinity"})
        EXPECT_TRUE(Decimal::beyondRange(QString(none))) << none;
    EXPECT_TRUE(Decimal::beyondRange(std::numeric_limits<double>::quiet_NaN()));
    EXPECT_TRUE(Decimal::beyondRange(-std::numeric_limits<double>::infinity()));
    EXPECT_FALSE(Decimal::beyondRange(QString("12a")));
}

TEST(Decimal, AVariantBeyondTheRangeIsNoReading)
{
    // Whatever form the driver gives a number in, one the units cannot hold reads as no value.
    for (const QVariant& v : {QVariant("999999999999999.9999"), QVariant(999999999999999.9999),
                              QVariant(-1e15), QVariant(qlonglong(922337203685478))}) {
        bool ok = true;
        Decimal::fromVariant(v, &ok);
        EXPECT_FALSE(ok) << qPrintable(v.toString());
    }
    for (const QVariant& v : {QVariant("922337203685477.5807"), QVariant(9e14), QVariant(qlonglong(922337203685477))}) {
        bool ok = false;
        Decimal::fromVariant(v, &ok);
        EXPECT_TRUE(ok) << qPrintable(v.toString());
    }
}

TEST(Decimal, NoResultWrapsAndTheMoneyRangeTellsSaneFigures)
{
    const Decimal top = Decimal::fromUnits(INT64_MAX), bottom = Decimal::fromUnits(INT64_MIN);
    const Decimal big = *Decimal::parse("900000000000000");
    // Results beyond the units are held at their end, never wrapped to the other sign.
    struct Case {
        const char* what;
        Decimal result;
        Decimal expected;
    } cases[] = {
        {"sum", top + Decimal(1), top},
        {"difference", bottom - Decimal(1), bottom},
        {"negation", -bottom, top},
        {"product", big * Decimal(100), top},
        {"negative product", big * Decimal(-100), bottom},
        {"quotient", big / Decimal::fromUnits(1), top},
        {"whole number", Decimal(9223372036854775807LL), top},
        {"rounding", top.round(0), top},
        {"double", Decimal::fromDouble(6.9e30), top},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.result, c.expected) << c.what;
        EXPECT_FALSE(c.result.inMoneyRange()) << c.what;
    }
    for (const char* sane : {"9999999999.9999", "-9999999999.9999", "0", "0.0001"})
        EXPECT_TRUE(Decimal::parse(sane)->inMoneyRange()) << sane;
    // A 13-digit barcode in a cash field.
    for (const char* insane : {"10000000000", "-10000000000", "6901234567890"})
        EXPECT_FALSE(Decimal::parse(insane)->inMoneyRange()) << insane;
}
