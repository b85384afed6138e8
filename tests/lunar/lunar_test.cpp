// Lunar calendar: bit-string helpers, lunar-to-Gregorian and Gregorian-to-lunar conversion.
#include "app/lunar.h"

#include <gtest/gtest.h>

#include <ostream>
#include <set>
#include <utility>

// Readable failure output for texts.
static void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}
static void PrintTo(const LunarDate& d, std::ostream* os)
{
    *os << d.year << '-' << (d.leap ? "leap " : "") << d.month << '-' << d.day;
}

namespace {

TEST(LunarBits, NumbersToBitStringsAndFitting)
{
    EXPECT_EQ(of_dectobin(0), "00");
    EXPECT_EQ(of_dectobin(1), "01");
    EXPECT_EQ(of_dectobin(2), "10");
    EXPECT_EQ(of_dectobin(5), "101");
    EXPECT_EQ(of_dectobin(65536), "1" + QString(16, '0'));
    EXPECT_EQ(of_dectobin(0x4bd8), "100101111011000");

    EXPECT_EQ(of_dectobin_fixlen(0, 3), "000");
    EXPECT_EQ(of_dectobin_fixlen(1, 1), "1");
    EXPECT_EQ(of_dectobin_fixlen(5, 2), "01");
    EXPECT_EQ(of_dectobin_fixlen(0x16554, 16), "0110010101010100");  // bit 16 dropped
    EXPECT_EQ(of_dectobin_fixlen(0x4bd8, 16), "0100101111011000");

    EXPECT_EQ(of_bintofixlen("101", 2), "01");
    EXPECT_EQ(of_bintofixlen("", 3), "000");
    EXPECT_EQ(of_bintofixlen("1", 0), "");
    EXPECT_EQ(of_bintofixlen("11", 5), "00011");

    EXPECT_EQ(of_bintodec(""), 0);
    EXPECT_EQ(of_bintodec("0101"), 5);
    EXPECT_EQ(of_bintodec("12"), 4);  // digits count their face value
    EXPECT_EQ(of_bintodec("1" + QString(16, '0')), 65536);
}

TEST(LunarBits, AndOr)
{
    struct Case { std::int32_t a, b, andValue, orValue; };
    const Case cases[] = {
        {0x4bd8, 15, 8, 0x4bdf},
        {0x16554, 65536, 65536, 0x16554},
        {0x4bd8, 65536, 0, 0x14bd8},
        {0xd4a0, 0x8000, 0x8000, 0xd4a0},
        {7, 0, 0, 7},
        {5, 3, 1, 7},
        {4, 1, 0, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.a << ", " << c.b);
        EXPECT_EQ(of_bitand(c.a, c.b), c.andValue);
        EXPECT_EQ(of_bitor(c.a, c.b), c.orValue);
    }
}

// Lunar year, month and day carried in a date, and the Gregorian text it gives.
TEST(LunarToSolar, WorkedDates)
{
    struct Case { int y, m, d; const char* solar; };
    const Case cases[] = {
        {1900, 1, 1, "1900.01.31"},
        {1900, 8, 1, "1900.09.24"},   // month number of the leap month: the leap month
        {1906, 5, 1, "1906.06.22"},   // after a 30-day leap month
        {2000, 1, 1, "2000.02.05"},
        {2012, 1, 1, "2012.01.23"},
        {2012, 3, 29, "2012.04.19"},
        {2012, 4, 1, "2012.05.21"},   // the leap 4th month; the regular one began on 2012.04.21
        {2012, 5, 1, "2012.06.19"},   // after the leap month's 29 days
        {2012, 6, 30, "2012.08.17"},  // month 6 has 29 days: the day after its 29th
        {2012, 7, 1, "2012.08.17"},
        {2012, 8, 15, "2012.09.30"},
        {2013, 1, 1, "2013.02.10"},
        {2050, 1, 1, "2050.01.23"},
        {2050, 12, 30, "2051.02.11"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.y << "-" << c.m << "-" << c.d);
        EXPECT_EQ(of_day_to_solar(QDate(c.y, c.m, c.d)), QString::fromLatin1(c.solar));
    }
}

// Lunar month and day pairs that are no Gregorian date still convert; what no lunar year has,
// or a year beyond the table, is "no such date" instead of a date run on or read out of range.
TEST(LunarToSolar, NoSuchDate)
{
    EXPECT_EQ(lunar_to_solar(2024, 2, 30), QDate(2024, 4, 8));  // lunar 2-30 of a year with a 30-day month 2
    EXPECT_EQ(lunar_to_solar(2025, 2, 29), QDate(2025, 3, 28));  // Feb 29 exists in no Gregorian 2025

    struct Case { int y, m, d; };
    const Case none[] = {{1899, 6, 1}, {2051, 1, 1}, {2012, 0, 1}, {2012, 13, 1},
                         {2012, 1, 0}, {2012, 1, 31}, {2012, 1, -1}};
    for (const Case& c : none) {
        SCOPED_TRACE(testing::Message() << c.y << "-" << c.m << "-" << c.d);
        EXPECT_EQ(lunar_to_solar(c.y, c.m, c.d), std::nullopt);
        const QDate carrier(c.y, c.m, c.d);
        EXPECT_EQ(of_day_to_solar(carrier), QString());
    }
    EXPECT_EQ(of_day_to_solar(QDate()), QString());
}

// First days of lunar years as they are kept in the Chinese calendar.
TEST(LunarCalendar, NewYearDays)
{
    const QDate newYears[] = {QDate(1901, 2, 19), QDate(1949, 1, 29), QDate(1966, 1, 21), QDate(1985, 2, 20),
                              QDate(2000, 2, 5),  QDate(2008, 2, 7),  QDate(2015, 2, 19), QDate(2020, 1, 25),
                              QDate(2023, 1, 22), QDate(2024, 2, 10), QDate(2025, 1, 29), QDate(2026, 2, 17),
                              QDate(2031, 1, 23), QDate(2050, 1, 23)};
    for (const QDate& day : newYears) {
        SCOPED_TRACE(day.toString(Qt::ISODate).toStdString());
        const int year = day.year();
        EXPECT_EQ(lunar_to_solar(year, 1, 1), day);
        EXPECT_EQ(solar_to_lunar(day), (LunarDate{year, 1, 1, false}));
        const std::optional<LunarDate> eve = solar_to_lunar(day.addDays(-1));
        ASSERT_TRUE(eve);
        EXPECT_EQ(eve->year, year - 1);
        EXPECT_EQ(eve->month, 12);
        EXPECT_TRUE(eve->day == 29 || eve->day == 30);
    }
}

// Every day of the table's range: the lunar dates advance one day at a time, and converting a
// lunar date back gives the same day, except for the regular month that bears the number of the
// year's leap month, whose number reads as the leap month.
TEST(LunarCalendar, WholeRangeRoundTrip)
{
    const QDate first(1900, 1, 31), last(2051, 2, 10);
    EXPECT_EQ(solar_to_lunar(first.addDays(-1)), std::nullopt);
    EXPECT_EQ(solar_to_lunar(last.addDays(1)), std::nullopt);
    EXPECT_EQ(of_day_to_lunar(first.addDays(-1)), QString());
    EXPECT_EQ(of_day_to_lunar(last.addDays(1)), QString());
    EXPECT_EQ(of_day_to_lunar(QDate()), QString());

    std::set<std::pair<int, int>> leapMonths;
    for (QDate day = first; day <= last; day = day.addDays(1))
        if (std::optional<LunarDate> l = solar_to_lunar(day); l && l->leap)
            leapMonths.insert({l->year, l->month});
    EXPECT_EQ(leapMonths.count({2012, 4}), 1u);
    EXPECT_EQ(leapMonths.count({2020, 4}), 1u);
    EXPECT_EQ(leapMonths.count({2023, 2}), 1u);

    LunarDate prev{1899, 12, 30, false};
    qint64 days = 0, mismatches = 0, discontinuities = 0;
    for (QDate day = first; day <= last; day = day.addDays(1), ++days) {
        const std::optional<LunarDate> l = solar_to_lunar(day);
        ASSERT_TRUE(l) << day.toString(Qt::ISODate).toStdString();
        const bool nextDay = l->year == prev.year && l->month == prev.month && l->leap == prev.leap &&
                             l->day == prev.day + 1;
        const bool newMonth = l->day == 1 && prev.day >= 29 &&
                              ((l->year == prev.year && (l->month == prev.month + 1 || (l->leap && l->month == prev.month))) ||
                               (l->year == prev.year + 1 && l->month == 1 && !l->leap && prev.month == 12));
        if (!nextDay && !newMonth)
            ++discontinuities;
        prev = *l;

        const bool sharesLeapNumber = !l->leap && leapMonths.count({l->year, l->month});
        if (!sharesLeapNumber && lunar_to_solar(l->year, l->month, l->day) != day)
            ++mismatches;
    }
    EXPECT_EQ(days, 55163);
    EXPECT_EQ(discontinuities, 0);
    EXPECT_EQ(mismatches, 0);
    EXPECT_EQ(prev, (LunarDate{2050, 12, 29, false}));
}

QString lunarText(const char* year, const char* animal, const char* monthDay, const char* term = nullptr)
{
    QString text = QStringLiteral("农历:") + QString::fromUtf8(year) + QStringLiteral("年(") + QString::fromUtf8(animal) +
                   QStringLiteral(") \r\n") + QString::fromUtf8(monthDay);
    if (term)
        text += QStringLiteral("\r\n节气:") + QString::fromUtf8(term);
    return text;
}

TEST(SolarToLunar, DateTexts)
{
    struct Case { QDate date; QString text; };
    const Case cases[] = {
        {QDate(1900, 1, 31), lunarText("庚子", "鼠", "一月初一")},
        {QDate(1900, 2, 28), lunarText("庚子", "鼠", "一月廿九")},
        {QDate(1900, 3, 1), lunarText("庚子", "鼠", "二月初一")},
        {QDate(1900, 3, 10), lunarText("庚子", "鼠", "二月初十")},
        {QDate(1901, 2, 18), lunarText("庚子", "鼠", "十二月三十")},
        {QDate(1901, 2, 19), lunarText("辛丑", "牛", "一月初一", "雨水")},
        {QDate(2012, 3, 5), lunarText("壬辰", "龙", "二月十三", "惊蛰")},
        {QDate(2012, 3, 6), lunarText("壬辰", "龙", "二月十四", "惊蛰")},
        {QDate(2012, 3, 19), lunarText("壬辰", "龙", "二月廿七")},
        {QDate(2012, 3, 20), lunarText("壬辰", "龙", "二月廿八", "春分")},
        {QDate(2012, 3, 21), lunarText("壬辰", "龙", "二月廿九", "春分")},
        {QDate(2012, 3, 22), lunarText("壬辰", "龙", "三月初一")},
        {QDate(2012, 8, 7), lunarText("壬辰", "龙", "六月二十", "立秋")},
        {QDate(2020, 5, 22), lunarText("庚子", "鼠", "四月三十")},
        {QDate(2020, 5, 23), lunarText("庚子", "鼠", "四月初一")},  // leap month, named like month 4
        {QDate(2020, 6, 21), lunarText("庚子", "鼠", "五月初一", "夏至")},
        {QDate(2023, 12, 22), lunarText("癸卯", "兔", "十一月初十", "冬至")},
        {QDate(2051, 2, 10), lunarText("庚午", "马", "十二月廿九")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.date.toString(Qt::ISODate).toStdString());
        EXPECT_EQ(of_day_to_lunar(c.date), c.text);
    }
    EXPECT_EQ(solar_to_lunar(QDate(2020, 5, 23)), (LunarDate{2020, 4, 1, true}));
    EXPECT_EQ(solar_to_lunar(QDate(2020, 4, 23)), (LunarDate{2020, 4, 1, false}));
}

}  // namespace

namespace {

// First days of the months of the lunar years 1954, 1956, 1996 and 2033, as the true new moons at
// UTC+8 and the published calendar give them.
struct MonthStart { int year, month; bool leap; QDate first; };
const MonthStart kReferenceMonths[] = {
    {1954, 1, false, QDate(1954, 2, 3)},   {1954, 10, false, QDate(1954, 10, 27)},
    {1954, 11, false, QDate(1954, 11, 25)}, {1954, 12, false, QDate(1954, 12, 25)},
    {1956, 10, false, QDate(1956, 11, 3)},  {1956, 11, false, QDate(1956, 12, 2)},
    {1956, 12, false, QDate(1957, 1, 1)},   {1996, 5, false, QDate(1996, 6, 16)},
    {1996, 6, false, QDate(1996, 7, 16)},   {1996, 7, false, QDate(1996, 8, 14)},
    {1996, 8, false, QDate(1996, 9, 13)},   {1996, 9, false, QDate(1996, 10, 12)},
    {2033, 7, false, QDate(2033, 7, 26)},   {2033, 8, false, QDate(2033, 8, 25)},
    {2033, 9, false, QDate(2033, 9, 23)},   {2033, 10, false, QDate(2033, 10, 23)},
    {2033, 11, false, QDate(2033, 11, 22)}, {2033, 11, true, QDate(2033, 12, 22)},
    {2033, 12, false, QDate(2034, 1, 20)},
};

}  // namespace

TEST(LunarCalendar, ReferenceDatesOfCorrectedYears)
{
    struct Case { int y, m, d; QDate solar; };
    const Case days[] = {
        {2033, 8, 15, QDate(2033, 9, 8)},
        {1996, 8, 15, QDate(1996, 9, 27)},
        {1954, 11, 1, QDate(1954, 11, 25)},
        {1956, 11, 1, QDate(1956, 12, 2)},
        {2033, 11, 1, QDate(2033, 12, 22)},  // the month number of the leap month reads as the leap month
    };
    for (const Case& c : days) {
        SCOPED_TRACE(testing::Message() << c.y << "-" << c.m << "-" << c.d);
        EXPECT_EQ(lunar_to_solar(c.y, c.m, c.d), c.solar);
    }
    for (const MonthStart& s : kReferenceMonths) {
        SCOPED_TRACE(s.first.toString(Qt::ISODate).toStdString());
        EXPECT_EQ(solar_to_lunar(s.first), (LunarDate{s.year, s.month, 1, s.leap}));
        const std::optional<LunarDate> eve = solar_to_lunar(s.first.addDays(-1));
        ASSERT_TRUE(eve);
        EXPECT_NE(eve->day, 1);
        EXPECT_TRUE(eve->day == 29 || eve->day == 30);
        if (s.leap || s.month != 11 || s.year != 2033) {
            EXPECT_EQ(lunar_to_solar(s.year, s.month, 1), s.first);
        }
    }
    EXPECT_EQ(of_day_to_lunar(QDate(2033, 12, 22)), lunarText("癸丑", "牛", "十一月初一", "冬至"));
}

// Every day of the corrected lunar years converts to its Gregorian day and back.
TEST(LunarCalendar, RoundTripOverCorrectedYears)
{
    for (int year : {1954, 1956, 1996, 2033}) {
        SCOPED_TRACE(year);
        const QDate first = *lunar_to_solar(year, 1, 1);
        const QDate next = *lunar_to_solar(year + 1, 1, 1);
        int leapDays = 0;
        for (QDate day = first; day < next; day = day.addDays(1)) {
            const std::optional<LunarDate> l = solar_to_lunar(day);
            ASSERT_TRUE(l) << day.toString(Qt::ISODate).toStdString();
            EXPECT_EQ(l->year, year);
            leapDays += l->leap;
            // The regular 11th month of 2033 shares its number with the leap month.
            if (!(year == 2033 && l->month == 11 && !l->leap)) {
                EXPECT_EQ(lunar_to_solar(l->year, l->month, l->day), day) << day.toString(Qt::ISODate).toStdString();
            }
        }
        EXPECT_EQ(leapDays, year == 2033 ? 29 : 0);
    }
}
