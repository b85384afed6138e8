// Chinese lunar calendar over the lunar years 1900 to 2050, and the bit-string helpers.
#include "app/lunar.h"

#include <QStringView>

#include <algorithm>
#include <array>
#include <bit>

// ---- bit strings ------------------------------------------------------------

QString of_dectobin(std::int32_t num)
{
    // Remainders of repeated halving, most significant first; at least one pass, so 0 and 1
    // come out with two characters.
    std::int32_t n = num;
    QString text;
    do {
        const std::int32_t q = n / 2;
        text.prepend(QString::number(n - 2 * q));
        n = q;
    } while (n > 1);
    return QString::number(n) + text;
}

QString of_bintofixlen(const QString& num, std::int32_t len)
{
    if (len <= 0)
        return QString();
    const qsizetype have = num.size();
    if (have < len)
        return QString(len - have, QLatin1Char('0')) + num;
    if (have > len)
        return num.right(len);
    return num;
}

QString of_dectobin_fixlen(std::int32_t num, std::int32_t len)
{
    return of_bintofixlen(of_dectobin(num), len);
}

std::int32_t of_bintodec(const QString& num)
{
    // Horner's form of the sum of digit × 2^(n − i); unsigned so that long texts wrap instead of
    // overflowing.
    std::uint32_t value = 0;
    for (const QChar c : num) {
        const char16_t u = c.unicode();
        const std::uint32_t digit = (u >= u'0' && u <= u'9') ? std::uint32_t(u - u'0') : 0;
        value = value * 2 + digit;
    }
    return static_cast<std::int32_t>(value);
}

namespace {

// Combines the bit strings of two numbers position by position, both fitted to the shorter
// length (AND) or to the longer one (OR).
std::int32_t combineBits(std::int32_t first, std::int32_t last, bool both)
{
    QString a = of_dectobin(first);
    QString b = of_dectobin(last);
    const qsizetype m = both ? std::min(a.size(), b.size()) : std::max(a.size(), b.size());
    a = of_bintofixlen(a, std::int32_t(m));
    b = of_bintofixlen(b, std::int32_t(m));
    QString out(m, QLatin1Char('0'));
    for (qsizetype i = 0; i < m; ++i) {
        const bool x = a[i] == QLatin1Char('1');
        const bool y = b[i] == QLatin1Char('1');
        if (both ? (x && y) : (x || y))
            out[i] = QLatin1Char('1');
    }
    return of_bintodec(out);
}

}  // namespace

std::int32_t of_bitand(std::int32_t first, std::int32_t last)
{
    return combineBits(first, last, true);
}

std::int32_t of_bitor(std::int32_t first, std::int32_t last)
{
    return combineBits(first, last, false);
}

// ---- lunar year table -------------------------------------------------------

namespace {

// One entry per lunar year from 1900. Bits 0-3: the leap month (0 = none); bits 15 down to 4:
// months 1 to 12, set = 30 days, clear = 29; bit 16: the leap month has 30 days.
constexpr std::array<std::int32_t, kLunarLastYear - kLunarFirstYear + 1> kLunarInfo = {
    0x04bd8, 0x04ae0, 0x0a570, 0x054d5, 0x0d260, 0x0d950, 0x16554, 0x056a0, 0x09ad0, 0x055d2,  // 1900
    0x04ae0, 0x0a5b6, 0x0a4d0, 0x0d250, 0x1d255, 0x0b540, 0x0d6a0, 0x0ada2, 0x095b0, 0x14977,  // 1910
    0x04970, 0x0a4b0, 0x0b4b5, 0x06a50, 0x06d40, 0x1ab54, 0x02b60, 0x09570, 0x052f2, 0x04970,  // 1920
    0x06566, 0x0d4a0, 0x0ea50, 0x06e95, 0x05ad0, 0x02b60, 0x186e3, 0x092e0, 0x1c8d7, 0x0c950,  // 1930
    0x0d4a0, 0x1d8a6, 0x0b550, 0x056a0, 0x1a5b4, 0x025d0, 0x092d0, 0x0d2b2, 0x0a950, 0x0b557,  // 1940
    0x06ca0, 0x0b550, 0x15355, 0x04da0, 0x0a5b0, 0x14573, 0x052b0, 0x0a9a8, 0x0e950, 0x06aa0,  // 1950
    0x0aea6, 0x0ab50, 0x04b60, 0x0aae4, 0x0a570, 0x05260, 0x0f263, 0x0d950, 0x05b57, 0x056a0,  // 1960
    0x096d0, 0x04dd5, 0x04ad0, 0x0a4d0, 0x0d4d4, 0x0d250, 0x0d558, 0x0b540, 0x0b5a0, 0x195a6,  // 1970
    0x095b0, 0x049b0, 0x0a974, 0x0a4b0, 0x0b27a, 0x06a50, 0x06d40, 0x0af46, 0x0ab60, 0x09570,  // 1980
    0x04af5, 0x04970, 0x064b0, 0x074a3, 0x0ea50, 0x06b58, 0x05ac0, 0x0ab60, 0x096d5, 0x092e0,  // 1990
    0x0c960, 0x0d954, 0x0d4a0, 0x0da50, 0x07552, 0x056a0, 0x0abb7, 0x025d0, 0x092d0, 0x0cab5,  // 2000
    0x0a950, 0x0b4a0, 0x0baa4, 0x0ad50, 0x055d9, 0x04ba0, 0x0a5b0, 0x15176, 0x052b0, 0x0a930,  // 2010
    0x07954, 0x06aa0, 0x0ad50, 0x05b52, 0x04b60, 0x0a6e6, 0x0a4e0, 0x0d260, 0x0ea65, 0x0d530,  // 2020
    0x05aa0, 0x076a3, 0x096d0, 0x04afb, 0x04ad0, 0x0a4d0, 0x1d0b6, 0x0d250, 0x0d520, 0x0dd45,  // 2030
    0x0b5a0, 0x056d0, 0x055b2, 0x049b0, 0x0a577, 0x0a4b0, 0x0aa50, 0x1b255, 0x06d20, 0x0ada0,  // 2040
    0x14b63,                                                                                    // 2050
};
constexpr int kYears = int(kLunarInfo.size());

constexpr int leapMonth(std::int32_t info) { return info & 0xf; }
constexpr int leapMonthDays(std::int32_t info)
{
    return leapMonth(info) == 0 ? 0 : ((info & 0x10000) ? 30 : 29);
}
constexpr int monthDays(std::int32_t info, int month) { return (info & (0x10000 >> month)) ? 30 : 29; }
constexpr int yearDays(std::int32_t info)
{
    return 348 + std::popcount(std::uint32_t(info & 0xfff0)) + leapMonthDays(info);
}

// Day counts from the epoch (30 January 1900, the day before lunar 1900-1-1) to the last day
// before each lunar year; the last element closes lunar year 2050.
constexpr std::array<int, kYears + 1> kYearStart = [] {
    std::array<int, kYears + 1> start{};
    for (int i = 0; i < kYears; ++i)
        start[i + 1] = start[i] + yearDays(kLunarInfo[i]);
    return start;
}();
static_assert(kYearStart[kYears] == 55163, "the table covers 31 January 1900 to 10 February 2051");

qint64 epochJulianDay()
{
    static const qint64 jd = QDate(1900, 1, 30).toJulianDay();
    return jd;
}

}  // namespace

std::optional<QDate> lunar_to_solar(int year, int month, int day)
{
    if (year < kLunarFirstYear || year > kLunarLastYear || month < 1 || month > 12 || day < 1 || day > 30)
        return std::nullopt;
    const std::int32_t info = kLunarInfo[year - kLunarFirstYear];
    const int leap = leapMonth(info);
    qint64 offset = kYearStart[year - kLunarFirstYear];
    for (int m = 1; m < month; ++m)
        offset += monthDays(info, m);
    if (leap != 0 && month > leap)
        offset += leapMonthDays(info);
    // The month that bears the leap number is read as the leap month: skip the regular one.
    if (month == leap)
        offset += monthDays(info, month);
    return QDate::fromJulianDay(epochJulianDay() + offset + day);
}

QString of_day_to_solar(const QDate& lunar)
{
    if (!lunar.isValid())
        return QString();
    const std::optional<QDate> solar = lunar_to_solar(lunar.year(), lunar.month(), lunar.day());
    return solar ? solar->toString(QStringLiteral("yyyy.MM.dd")) : QString();
}

std::optional<LunarDate> solar_to_lunar(const QDate& date)
{
    if (!date.isValid())
        return std::nullopt;
    qint64 offset = date.toJulianDay() - epochJulianDay();  // 1 on lunar 1900-1-1
    if (offset < 1 || offset > kYearStart[kYears])
        return std::nullopt;
    // The last year whose start lies before the day.
    const auto it = std::upper_bound(kYearStart.begin(), kYearStart.end(), int(offset - 1));
    const int index = int(it - kYearStart.begin()) - 1;
    offset -= kYearStart[index];
    const std::int32_t info = kLunarInfo[index];
    const int leap = leapMonth(info);
    const int year = kLunarFirstYear + index;
    for (int m = 1; m <= 12; ++m) {
        const int len = monthDays(info, m);
        if (offset <= len)
            return LunarDate{year, m, int(offset), false};
        offset -= len;
        if (m == leap) {
            const int leapLen = leapMonthDays(info);
            if (offset <= leapLen)
                return LunarDate{year, m, int(offset), true};
            offset -= leapLen;
        }
    }
    return std::nullopt;  // not reached: the day lies within the year
}

namespace {

constexpr const char16_t* kStems[10] = {u"甲", u"乙", u"丙", u"丁", u"戊", u"己", u"庚", u"辛", u"壬", u"癸"};
constexpr const char16_t* kBranches[12] = {u"子", u"丑", u"寅", u"卯", u"辰", u"巳",
                                           u"午", u"未", u"申", u"酉", u"戌", u"亥"};
constexpr const char16_t* kAnimals[12] = {u"鼠", u"牛", u"虎", u"兔", u"龙", u"蛇",
                                          u"马", u"羊", u"猴", u"鸡", u"狗", u"猪"};
constexpr const char16_t* kNumerals[10] = {u"一", u"二", u"三", u"四", u"五", u"六", u"七", u"八", u"九", u"十"};
constexpr const char16_t* kTens[5] = {u"初", u"十", u"廿", u"卅", u"\u3000"};

struct SolarTerm {
    const char16_t* name;
    std::int64_t minutes;  // from the year's first term
};
constexpr SolarTerm kSolarTerms[24] = {
    {u"小寒", 0},      {u"大寒", 21208},  {u"立春", 42467},  {u"雨水", 63836},  {u"惊蛰", 85337},
    {u"春分", 107014}, {u"清明", 128867}, {u"谷雨", 150921}, {u"立夏", 173149}, {u"小满", 195551},
    {u"芒种", 218072}, {u"夏至", 240693}, {u"小暑", 263343}, {u"大暑", 285989}, {u"立秋", 308563},
    {u"处暑", 331033}, {u"白露", 353350}, {u"秋分", 375494}, {u"寒露", 397447}, {u"霜降", 419210},
    {u"立冬", 440795}, {u"小雪", 462224}, {u"大雪", 483532}, {u"冬至", 504758},
};

QString monthName(int month)
{
    if (month == 11)
        return QStringLiteral("十一");
    if (month == 12)
        return QStringLiteral("十二");
    if (month >= 1 && month <= 10)
        return QString::fromUtf16(kNumerals[month - 1]);
    return QString();
}

QString dayName(int day)
{
    if (day == 10)
        return QStringLiteral("初十");
    if (day == 20)
        return QStringLiteral("二十");
    if (day == 30)
        return QStringLiteral("三十");
    QString name;
    const int tens = day / 10 + 1;  // day is 1 to 29 here
    if (tens >= 1 && tens <= 5)
        name += QStringView(kTens[tens - 1]);
    const int units = day % 10;
    if (units >= 1 && units <= 10)
        name += QStringView(kNumerals[units - 1]);
    return name;
}

// The solar term of a day: a term is named on the day its moment falls in and on the day after;
// a moment at midnight only on that day. Moments count in hundredths of a minute from 00:00 on
// 6 January 1900, a solar year being 525948.76 minutes, so the comparison is exact.
const char16_t* solarTermOf(const QDate& date)
{
    static const qint64 origin = QDate(1900, 1, 6).toJulianDay();
    constexpr std::int64_t kYear = 52594876;    // hundredths of a minute
    constexpr std::int64_t kDay = 1440 * 100;
    const std::int64_t dayMoment = (date.toJulianDay() - origin) * kDay;
    const std::int64_t yearMoment = std::int64_t(date.year() - 1900) * kYear;
    for (const SolarTerm& term : kSolarTerms) {
        const std::int64_t diff = yearMoment + term.minutes * 100 - dayMoment;
        if (diff > -kDay && diff < kDay)
            return term.name;
    }
    return nullptr;
}

}  // namespace

QString of_day_to_lunar(const QDate& date)
{
    const std::optional<LunarDate> lunar = solar_to_lunar(date);
    if (!lunar)
        return QString();
    const int cycle = (lunar->year - 1864) % 60;
    QString text = QStringLiteral("农历:");
    text += QStringView(kStems[cycle % 10]);
    text += QStringView(kBranches[cycle % 12]);
    text += QStringLiteral("年(");
    text += QStringView(kAnimals[(lunar->year - 1900) % 12]);
    text += QStringLiteral(") \r\n");
    text += monthName(lunar->month);
    text += QStringLiteral("月");
    text += dayName(lunar->day);
    if (const char16_t* term = solarTermOf(date)) {
        text += QStringLiteral("\r\n节气:");
        text += QStringView(term);
    }
    return text;
}
