// Plain calendar values shared by the export and the spreadsheet writer: a date, a time of day (to the
// microsecond) and a date with a time. A date may hold any year, month and day; whether they form a
// calendar date is asked with is_calendar_date (the date service's validity test builds on it).
#pragma once
#include <compare>

namespace dwr {

struct date {
    int year = 1900;
    int month = 1;
    int day = 1;
    date() = default;
    date(int y, int m, int d) : year(y), month(m), day(d) {}
    auto operator<=>(const date&) const = default;
};

struct time {
    int hour = 0;
    int minute = 0;
    int second = 0;
    int microsecond = 0;
    time() = default;
    time(int h, int mi, int s, int us = 0) : hour(h), minute(mi), second(s), microsecond(us) {}
    auto operator<=>(const time&) const = default;
};

struct datetime {
    dwr::date date;
    dwr::time time;
    datetime() = default;
    datetime(dwr::date d, dwr::time t) : date(d), time(t) {}
    auto operator<=>(const datetime&) const = default;
};

// Days from 1970-01-01 in the Gregorian calendar carried back without limit (year 0 is a leap year).
long long days_from_civil(int y, int m, int d);
dwr::date civil_from_days(long long z);
bool is_calendar_date(const dwr::date& d);
int days_in_month(int year, int month);

}  // namespace dwr
