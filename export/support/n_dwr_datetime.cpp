/*
 * Does calendar arithmetic by turning dates into day numbers and back, and time arithmetic in
 * seconds of the day. The methods differ in what they answer for an invalid date: -1, an absent
 * value, "!" or the date unchanged. now() supplies the time for waiting and can be given another
 * clock, and the wait loop can run a hook between its looks at the clock.
 */
#include "export/support/n_dwr_datetime.h"

#include <chrono>
#include <cmath>
#include <ctime>
#include <thread>

using dwr::date;
using dwr::datetime;
using tod = dwr::time;

namespace {

// An empty function means no hook is set: now() then reads the system clock, and of_wait yields
// the thread. The hooks are static, so all objects of the class share them.
std::function<datetime()>& clock_hook()
{
    static std::function<datetime()> f;
    return f;
}
std::function<void()>& pass_hook()
{
    static std::function<void()> f;
    return f;
}

// The date of a year, month and day; a value the validity test refuses when they form no calendar date.
date make_date(long y, long m, long d)
{
    date r(static_cast<int>(y), static_cast<int>(m), static_cast<int>(d));
    return dwr::is_calendar_date(r) ? r : date(0, 0, 0);
}

long days_between(const date& a, const date& b) { return static_cast<long>(dwr::days_from_civil(b.year, b.month, b.day) - dwr::days_from_civil(a.year, a.month, a.day)); }

date add_days(const date& d, long n) { return dwr::civil_from_days(dwr::days_from_civil(d.year, d.month, d.day) + n); }

long seconds_of(const tod& t) { return t.hour * 3600L + t.minute * 60L + t.second; }

// The time of day `secs` seconds after t; the callers keep the result within the day.
tod add_seconds(const tod& t, long secs)
{
    long s = seconds_of(t) + secs;
    if (s < 0)
        s = 0;
    if (s > 86399)
        s = 86399;
    return tod(static_cast<int>(s / 3600), static_cast<int>(s / 60 % 60), static_cast<int>(s % 60), t.microsecond);
}

// Rounds towards zero, so -8 days are -1 week.
long trunc_div(long a, long b) { return static_cast<long>(std::trunc(static_cast<double>(a) / static_cast<double>(b))); }

}  // namespace

void n_dwr_datetime::set_clock(std::function<datetime()> clock) { clock_hook() = std::move(clock); }
void n_dwr_datetime::set_event_pass(std::function<void()> pass) { pass_hook() = std::move(pass); }

datetime n_dwr_datetime::now()
{
    if (clock_hook())
        return clock_hook()();
    auto tp = std::chrono::system_clock::now();
    std::time_t tt = std::chrono::system_clock::to_time_t(tp);
    std::tm tm{};
    localtime_r(&tt, &tm);
    auto us = std::chrono::duration_cast<std::chrono::microseconds>(tp.time_since_epoch()).count() % 1000000;
    return datetime(date(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday),
                    tod(tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<int>(us)));
}

// ---- calendar numbers, names and validity -----------------------------------

bool n_dwr_datetime::of_isvalid(ndate d) const
{
    if (!d)
        return false;
    // This date is refused although it is on the calendar, so the methods that test validity treat
    // it as invalid too.
    if (*d == date(1904, 12, 31))
        return false;
    if (d->year <= 0 || d->month <= 0 || d->day <= 0)
        return false;
    return dwr::is_calendar_date(*d);
}

bool n_dwr_datetime::of_isvalid(ntime t) const
{
    return t && t->hour >= 0 && t->minute >= 0 && t->second >= 0;
}

bool n_dwr_datetime::of_isvalid(ndatetime dt) const { return dt && of_isvalid(ndate(dt->date)); }

n_dwr_datetime::nbool n_dwr_datetime::of_isleapyear(ndate d) const
{
    if (!of_isvalid(d))
        return std::nullopt;
    int y = d->year;
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

std::optional<date> n_dwr_datetime::of_gregorian(nlong al_julian) const
{
    if (!al_julian)
        return std::nullopt;
    static const long kDaysInMonth[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // Whole 400-year cycles of 146097 days are taken off first: 730545 gives q = 5, year 2000, and
    // leaves j = 60.
    long j = *al_julian;
    long q = j / 146097;
    long year = 400 * q;
    j -= 146097 * q;
    long c = 0;
    // The first century of a cycle has 36525 days, as its opening year is a leap year; the other
    // three have 36524. A c above 0 marks one of those.
    if (j > 36525) {
        j -= 36525;
        year += 100;
        c = j / 36524;
        year += 100 * c;
        j -= 36524 * c;
        ++c;
    }
    // The opening year of these centuries is no leap year, so their first four years have 1460
    // days instead of 1461.
    if (c > 0 && j > 1460) {
        j -= 1460;
        year += 4;
    }
    long g = j / 1461;
    year += 4 * g;
    j -= 1461 * g;
    // The month table has 28 days for February. In a leap year day 59 is therefore 29 February,
    // and later days move back by one: j = 60 becomes 59, which the month loop turns into 1 March.
    if (of_isleapyear(make_date(year, 1, 1)) == true) {
        if (j >= 366) {
            j -= 366;
            ++year;
        } else if (j == 59) {
            return make_date(year, 2, 29);
        } else if (j > 59) {
            --j;
        }
    }
    while (j >= 365) {
        j -= 365;
        ++year;
    }
    long m = 0;
    while (m < 12 && kDaysInMonth[m] <= j) {
        j -= kDaysInMonth[m];
        ++m;
    }
    return make_date(year, m + 1, j + 1);
}

n_dwr_datetime::ndate n_dwr_datetime::of_firstdayofmonth(ndate d) const
{
    if (!d)
        return std::nullopt;
    if (!of_isvalid(d))
        return d;
    return date(d->year, d->month, 1);
}

std::optional<int> n_dwr_datetime::of_dayofweek(ndate d) const
{
    if (!d)
        return std::nullopt;
    if (!of_isvalid(d))
        return -1;
    long long z = dwr::days_from_civil(d->year, d->month, d->day);
    // Sunday is 1. Day number 0 gives (0 + 7 + 4) % 7 + 1 = 5, Thursday; the added 7 keeps dates
    // before 1970 from leaving a negative remainder.
    return static_cast<int>(((z % 7) + 7 + 4) % 7) + 1;  // 1970-01-01 was a Thursday
}

n_dwr_datetime::nbool n_dwr_datetime::of_isweekday(ndate d) const
{
    if (!of_isvalid(d))
        return std::nullopt;
    int w = *of_dayofweek(d);
    return w >= 2 && w <= 6;
}

n_dwr_datetime::nbool n_dwr_datetime::of_isweekend(ndate d) const
{
    nbool w = of_isweekday(d);
    if (!w)
        return std::nullopt;
    return !*w;
}

n_dwr_datetime::nlong n_dwr_datetime::of_julian(ndate d) const
{
    if (!d)
        return std::nullopt;
    if (!of_isvalid(d))
        return -1;
    return days_between(date(0, 1, 1), *d);
}

n_dwr_datetime::nlong n_dwr_datetime::of_juliandaynumber(ndate d) const
{
    if (!d)
        return std::nullopt;
    if (!of_isvalid(d))
        return -1;
    // Counting from the last day of the previous year makes 1 January day 1.
    return days_between(date(d->year - 1, 12, 31), *d);
}

std::u16string n_dwr_datetime::of_monthname(std::optional<int> n) const
{
    if (!n || *n < 1 || *n > 12)
        return u"!";
    return is_month[static_cast<std::size_t>(*n - 1)];
}

std::u16string n_dwr_datetime::of_monthname(ndate d) const
{
    if (!of_isvalid(d))
        return u"!";
    return of_monthname(std::optional<int>(d->month));
}

// ---- intervals, relative dates and waiting ----------------------------------

n_dwr_datetime::nlong n_dwr_datetime::of_days(nlong s) const
{
    if (!s)
        return std::nullopt;
    if (*s < 0)
        return -1;
    return static_cast<long>(std::trunc(static_cast<double>(*s) / 3600.0 / 24.0));
}

n_dwr_datetime::nlong n_dwr_datetime::of_hours(nlong s) const
{
    if (!s)
        return std::nullopt;
    if (*s < 0)
        return -1;
    return static_cast<long>(std::trunc(static_cast<double>(*s) / 3600.0));
}

namespace {
// Puts the earlier date first; returns the sign factor of the interval (-1 when they were exchanged).
long order_dates(date& s, date& e)
{
    if (s > e) {
        std::swap(s, e);
        return -1;
    }
    return 1;
}
}  // namespace

n_dwr_datetime::nlong n_dwr_datetime::of_yearafter(ndate a, ndate b) const
{
    if (!of_isvalid(a) || !of_isvalid(b))
        return std::nullopt;
    date s = *a, e = *b;
    long sign = order_dates(s, e);
    long years = e.year - s.year;
    // Month and day are compared as one number. From 2020-05-20 to 2023-05-10 the years differ by
    // 3, but 5.20 > 5.10 leaves 2 whole ones.
    if (s.month + s.day / 100.0 > e.month + e.day / 100.0)
        --years;
    return years * sign;
}

n_dwr_datetime::nlong n_dwr_datetime::of_monthsafter(ndate a, ndate b) const
{
    if (!of_isvalid(a) || !of_isvalid(b))
        return std::nullopt;
    date s = *a, e = *b;
    long sign = order_dates(s, e);
    long months = (e.year - s.year) * 12L + e.month - s.month;
    // From 31 January to 28 February is 0 months, since the day of the month has not been reached.
    if (e.day < s.day)
        --months;
    return months * sign;
}

n_dwr_datetime::nlong n_dwr_datetime::of_weeksafter(ndate a, ndate b) const
{
    if (!of_isvalid(a) || !of_isvalid(b))
        return std::nullopt;
    return trunc_div(days_between(*a, *b), 7);
}

n_dwr_datetime::nlong n_dwr_datetime::of_millisecsafter(ntime a, ntime b) const
{
    if (!a || !b)
        return std::nullopt;
    auto ms = [](const tod& t) {
        return t.microsecond / 1000 + t.second * 1000L + t.minute * 60000L + t.hour * 3600000L;
    };
    return ms(*b) - ms(*a);
}

n_dwr_datetime::nlong n_dwr_datetime::of_secondsafter(ndatetime a, ndatetime b) const
{
    if (!of_isvalid(a) || !of_isvalid(b))
        return std::nullopt;
    const tod endOfDay(23, 59, 59), startOfDay(0, 0, 0);
    if (a->date == b->date)
        return seconds_of(b->time) - seconds_of(a->time);
    long total;
    if (a->date < b->date) {
        total = seconds_of(endOfDay) - seconds_of(a->time);
        long full = days_between(a->date, b->date) - 1;
        if (full > 0)
            total += full * 86400;
        // The added second leads from 23:59:59 to midnight. From 23:59:50 to 00:00:10 the next
        // day: 9 + 10 + 1 = 20.
        total += seconds_of(b->time) - seconds_of(startOfDay) + 1;
    } else {
        total = seconds_of(startOfDay) - seconds_of(a->time);
        long full = days_between(a->date, b->date) + 1;
        if (full < 0)
            total += full * 86400;
        // Mirror of the case above: from 00:00:10 back to 23:59:50 the day before is -10 - 9 - 1 =
        // -20.
        total += seconds_of(b->time) - seconds_of(endOfDay) - 1;
    }
    return total;
}

n_dwr_datetime::ndatetime n_dwr_datetime::of_relativedatetime(ndatetime start, nlong offset) const
{
    if (!start || !offset)
        return std::nullopt;
    if (!of_isvalid(start))
        return std::nullopt;
    date d = start->date;
    tod t = start->time;
    // The rest is shorter than a day and has the sign of the offset, so it crosses midnight at
    // most once.
    long whole = trunc_div(*offset, 86400);
    long rest = *offset - whole * 86400;
    d = add_days(d, whole);
    if (rest > 0) {
        long toEnd = 86399 - seconds_of(t);
        if (toEnd < rest) {
            d = add_days(d, 1);
            // 23:59:50 plus 20 seconds: 9 reach the end of the day, 1 more reaches midnight, and
            // 10 remain for the new day.
            rest = rest - toEnd - 1;
            t = tod(0, 0, 0);
        }
        t = add_seconds(t, rest);
    } else if (rest < 0) {
        long toStart = -seconds_of(t);
        if (toStart > rest) {
            d = add_days(d, -1);
            // 00:00:10 minus 20 seconds: rest becomes -20 + 10 + 1 = -9, taken from 23:59:59 to
            // give 23:59:50.
            rest = rest - toStart + 1;
            t = tod(23, 59, 59);
        }
        t = add_seconds(t, rest);
    }
    return datetime(d, t);
}

namespace {
// The end-of-month rule: steps the day back until the validity test accepts the date (or the day is 0).
template <class Valid>
date settle(long year, long month, long day, Valid valid)
{
    // 31 January plus one month starts as 31 February and ends on 28 or 29. When no day of the
    // month is valid, the day falls to 0 and the result is the refused date 0-0-0.
    while (!valid(make_date(year, month, day)) && day > 0)
        --day;
    return make_date(year, month, day);
}
}  // namespace

n_dwr_datetime::ndate n_dwr_datetime::of_relativemonth(ndate d, nlong months) const
{
    if (!d || !months)
        return std::nullopt;
    if (!of_isvalid(d))
        return d;
    // Remainder and quotient do not differ in sign. 14 months after November: madj = 2, yadj = 1,
    // im = 13, so January, with yadj raised to 2. One month before January: im = 0, so December of
    // the year before.
    long madj = *months % 12;
    long yadj = trunc_div(*months, 12);
    long im = d->month + madj;
    long nm;
    if (im > 12) {
        nm = im - 12;
        ++yadj;
    } else if (im > 0) {
        nm = im;
    } else {
        nm = im + 12;
        --yadj;
    }
    return settle(d->year + yadj, nm, d->day, [this](const date& x) { return of_isvalid(ndate(x)); });
}

n_dwr_datetime::ndate n_dwr_datetime::of_relativeyear(ndate d, nlong years) const
{
    if (!d || !years)
        return std::nullopt;
    if (!of_isvalid(d))
        return d;
    // 29 February plus one year becomes 28 February.
    return settle(d->year + *years, d->month, d->day, [this](const date& x) { return of_isvalid(ndate(x)); });
}

n_dwr_datetime::nlong n_dwr_datetime::of_weeknumber(ndate d) const
{
    if (!d)
        return std::nullopt;
    if (!of_isvalid(d))
        return -1;
    date first(d->year, 1, 1);
    long week = *of_weeksafter(first, d) + 1;
    long rest = days_between(first, *d) % 7;
    // Weeks begin on Sunday, and week 1 starts on 1 January whatever its weekday. If that is a
    // Saturday (7), 2 January has rest 1, and 7 + 1 = 8 moves it to week 2.
    if (*of_dayofweek(first) + rest >= 8)
        ++week;
    return week;
}

std::optional<int> n_dwr_datetime::of_wait(ndatetime target) const
{
    if (!target)
        return std::nullopt;
    if (!of_isvalid(ndate(target->date)))
        return -1;
    // Holds the calling thread until the target is reached; a target in the past answers 1 at
    // once. Without a hook the thread merely yields between readings of the clock.
    while (now() < *target) {
        if (pass_hook())
            pass_hook()();
        else
            std::this_thread::yield();
    }
    return 1;
}

std::optional<int> n_dwr_datetime::of_wait(std::optional<std::uint32_t> seconds) const
{
    if (!seconds)
        return std::nullopt;
    if (*seconds == 0)
        return -1;
    // The count is handed on as a signed 32-bit offset: a count above 2^31 - 1 points into the past.
    long offset = static_cast<std::int32_t>(*seconds);
    // The deadline is set once, so time spent in event passes counts as waiting.
    ndatetime target = of_relativedatetime(now(), offset);
    return of_wait(target);
}
