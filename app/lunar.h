// Chinese lunar calendar: conversion between lunar and Gregorian dates over the lunar years
// 1900 to 2050, and the bit-string helpers with which the year table is read.
#pragma once

#include <QDate>
#include <QString>

#include <cstdint>
#include <optional>

// ---- bit strings ------------------------------------------------------------
// A bit string is a text of "0" and "1", most significant bit first. The helpers are meant for
// non-negative numbers; a negative number gives a text with minus signs, which is no bit string.

// Bit string of a number: 0 gives "00", 1 gives "01", 5 gives "101".
QString of_dectobin(std::int32_t num);
// Bit string of a number fitted to len characters (see of_bintofixlen).
QString of_dectobin_fixlen(std::int32_t num, std::int32_t len);
// A text fitted to len characters: "0" put in front of a shorter text; a longer text keeps its
// rightmost len characters (its low-order bits); len of 0 or below gives the empty text.
QString of_bintofixlen(const QString& num, std::int32_t len);
// Value of a bit string. Each character counts its digit value (a digit 2 to 9 its face value,
// any other character 0); the empty text gives 0. Wraps modulo 2^32 past 31 characters.
std::int32_t of_bintodec(const QString& num);
// Bitwise AND and OR of two non-negative numbers, by way of their bit strings.
std::int32_t of_bitand(std::int32_t first, std::int32_t last);
std::int32_t of_bitor(std::int32_t first, std::int32_t last);

// ---- lunar calendar ---------------------------------------------------------

// First and last lunar year of the year table.
inline constexpr int kLunarFirstYear = 1900;
inline constexpr int kLunarLastYear = 2050;

struct LunarDate {
    int year = 0;    // lunar year, 1900 to 2050
    int month = 0;   // 1 to 12; a leap month carries the number of the month it follows
    int day = 0;     // 1 to 30
    bool leap = false;
    friend bool operator==(const LunarDate&, const LunarDate&) = default;
};

// Gregorian date of lunar year, month and day. A month number equal to the year's leap month is
// read as the leap month (the later of the two months with that number). Day 30 of a month that
// has only 29 days that year runs on to the day after the 29th, the first of the next month, so a
// birthday on the 30th falls on a real day every year.
// No such date (std::nullopt): a year outside 1900 to 2050, a month outside 1 to 12, a day outside
// 1 to 30. Month and day need not form a Gregorian date (lunar 2-30 is fine).
std::optional<QDate> lunar_to_solar(int year, int month, int day);

// The same for a date that carries the lunar year, month and day in its own year, month and day
// (it is never read as a Gregorian day). Returns the Gregorian date as "yyyy.mm.dd", for example
// "2012.01.23", or the empty text when there is no such date (also for a null date).
QString of_day_to_solar(const QDate& lunar);

// Lunar date of a Gregorian date from 31 January 1900 to 10 February 2051; std::nullopt for a null
// date or one outside that range.
std::optional<LunarDate> solar_to_lunar(const QDate& date);

// A Gregorian date named in the lunar calendar, as two or three lines separated by "\r\n":
// "农历:" + stem and branch + "年(" + animal + ") ", then month + "月" + day ("一月初一"), then
// "节气:" + the solar term on the day of a term and the day after it. A leap month is named like
// the month it follows. The empty text for a null date or one outside the table's range.
QString of_day_to_lunar(const QDate& date);
