// The string and date services of the export (a few cases each: nothing in the system calls most of them).
#include "export/support/n_dwr_datetime.h"
#include "export/support/n_dwr_string.h"

#include <gtest/gtest.h>

using dwr::date;
using dwr::datetime;
using A = n_dwr_string::array;

TEST(StringService, SplitJoinAndKeyValues)
{
    n_dwr_string s;
    // The count leaves out an empty last piece, so "a,b,,c," gives 4 and "," gives 1, while empty
    // pieces at the start or in the middle stay. The delimiter matches without regard to case,
    // which is why "1x2X3" splits at both letters.
    struct Parse {
        std::u16string src, delim;
        long count;
        A pieces;
    } parses[] = {
        {u"a,b,,c,", u",", 4, {u"a", u"b", u"", u"c"}},
        {u",a", u",", 2, {u"", u"a"}},
        {u",", u",", 1, {u""}},
        {u"1x2X3", u"x", 3, {u"1", u"2", u"3"}},
        {u" a ", u",", 1, {u" a "}},
        {u"l1\r\nl2", u"\r\n", 2, {u"l1", u"l2"}},
    };
    for (const auto& p : parses) {
        A out;
        EXPECT_EQ(s.of_parsetoarray(p.src, p.delim, out), p.count);
        EXPECT_EQ(out, p.pieces);
    }
    // of_parsetoarray overwrites only the elements it finds and never shrinks the array: two
    // pieces leave "3", "4" and "5" behind. A caller must go by the returned count, not by the
    // array's size. A blank source counts as 0 and a null one gives null.
    A keep{u"1", u"2", u"3", u"4", u"5"};
    EXPECT_EQ(s.of_parsetoarray(u"x;y", u";", keep), 2);
    EXPECT_EQ(keep, (A{u"x", u"y", u"3", u"4", u"5"}));
    EXPECT_EQ(s.of_parsetoarray(u"   ", u",", keep), 0);
    EXPECT_EQ(s.of_parsetoarray(std::nullopt, u",", keep), std::nullopt);

    // The source is an in-out argument: the token and the delimiter after it are cut off, so
    // repeated calls walk through the text.
    n_dwr_string::nstring src = u"a::b";
    EXPECT_EQ(s.of_gettoken(src, u"::"), u"a");
    EXPECT_EQ(src, u"b");
    // Unlike of_parsetoarray, this one drops old elements (four become three) and compares the
    // delimiter with case, so "aXb" is not split by "x".
    A parts{u"old", u"old", u"old", u"old"};
    EXPECT_EQ(s.of_stringtoarray(u"a;;b;", u";", parts), 3);
    EXPECT_EQ(parts, (A{u"a", u"", u"b"}));
    EXPECT_EQ(s.of_stringtoarray(u"aXb", u"x", parts), 1);
    EXPECT_EQ(s.of_stringtoarray(u"a;b", std::nullopt, parts), 1);  // ends

    // Empty elements are skipped when joining, so splitting and joining again need not give the
    // same text. An empty array returns -1 and leaves the output argument as it was.
    n_dwr_string::nstring joined = u"untouched";
    EXPECT_EQ(s.of_arraytostring(A{u"a", u"", u"b"}, u";", joined), 1);
    EXPECT_EQ(joined, u"a;b");
    EXPECT_EQ(s.of_arraytostring(A{}, u";", joined), -1);
    EXPECT_EQ(joined, u"a;b");

    // Keys are compared whole and without case, and the value comes back trimmed. An entry without
    // "=" is passed over, so "b 7;b=8" yields 8. A missing key gives an empty text, not null.
    EXPECT_EQ(s.of_getkeyvalue(u"a=1;b = 2 ;c=3", u"B", u";"), u"2");
    EXPECT_EQ(s.of_getkeyvalue(u"ab=1;b=2", u"b", u";"), u"2");
    EXPECT_EQ(s.of_getkeyvalue(u"b 7;b=8", u"b", u";"), u"8");
    EXPECT_EQ(s.of_getkeyvalue(u"a=1", u"c", u";"), u"");

    // Setting replaces all between "=" and the next delimiter, spaces included: "a = 1 ;b=2"
    // becomes "a =9;b=2". A key with no "=" gives -1 and an unchanged source.
    struct Set {
        std::u16string src, key;
        int result;
        std::u16string after;
    } sets[] = {
        {u"a=1;b=2", u"a", 1, u"a=9;b=2"},
        {u"a = 1 ;b=2", u"A", 1, u"a =9;b=2"},
        {u"xa=1;a=2", u"a", 1, u"xa=9;a=9"},
        {u"a;b=2", u"a", -1, u"a;b=2"},
    };
    for (const auto& c : sets) {
        n_dwr_string::nstring t = c.src;
        EXPECT_EQ(s.of_setkeyvalue(t, c.key, u"9", u";"), c.result);
        EXPECT_EQ(t, c.after);
    }
    n_dwr_string::nstring loop = u"a=1";
    EXPECT_EQ(s.of_setkeyvalue(loop, u"a", u"a=2", u";"), 1);  // a value holding "a=" ends
    EXPECT_EQ(loop, u"a=a=2");
}

TEST(StringService, SearchTrimAndCharacterTests)
{
    n_dwr_string s;
    // Positions count from 1 and 0 means not found. The third argument limits the search to that
    // many leading characters: with 4, only "abca" is searched, so the match at 2 wins. A limit
    // beyond the end acts as the full length.
    EXPECT_EQ(s.of_lastpos(u"abcabc", u"bc"), 5);
    EXPECT_EQ(s.of_lastpos(u"abcabc", u"bc", 4), 2);
    EXPECT_EQ(s.of_lastpos(u"abcabc", u"bc", 100), 5);
    EXPECT_EQ(s.of_lastpos(u"abcabc", u"bc", -1), 0);
    EXPECT_EQ(s.of_lastpos(u"aaa", u"aa"), 2);
    EXPECT_EQ(s.of_globalreplace(u"Abc abc", u"ABC", u"x"), u"x x");
    EXPECT_EQ(s.of_globalreplace(u"Abc abc", u"ABC", u"x", false), u"Abc abc");
    // Replacing runs from left to right and does not look again at what it has put in. "aaa"
    // therefore becomes "ba", and "~" can be doubled without looping forever.
    EXPECT_EQ(s.of_globalreplace(u"aaa", u"aa", u"b"), u"ba");
    EXPECT_EQ(s.of_globalreplace(u"a~b", u"~", u"~~"), u"a~~b");
    EXPECT_EQ(s.of_countoccurrences(u"AbAB", u"ab"), 2);
    EXPECT_EQ(s.of_countoccurrences(u"AbAB", u"ab", false), 0);
    EXPECT_EQ(s.of_countoccurrences(u"aaaa", u"aa"), 2);
    EXPECT_EQ(s.of_countoccurrences(u"x", u"", true), 0);

    EXPECT_EQ(s.of_padleft(u"ab", 4), u"  ab");
    EXPECT_EQ(s.of_padright(u"", 3), u"   ");
    EXPECT_EQ(s.of_padleft(u"abc", 2), u"abc");
    // The first flag strips spaces, the second non-printing characters, and Chinese characters
    // count as non-printing here. With both set, the tab, the 会 and the spaces around them all go.
    // By default only spaces are stripped, so a leading tab stops the trim.
    EXPECT_EQ(s.of_trim(u" \t会 a ", true, true), u"a");
    EXPECT_EQ(s.of_lefttrim(u"\t a", false, true), u" a");
    EXPECT_EQ(s.of_lefttrim(u"\t a"), u"\t a");
    EXPECT_EQ(s.of_trim(u"  x  "), u"x");
    EXPECT_EQ(s.of_trim(u" x ", false), u" x ");
    EXPECT_EQ(s.of_trim(std::nullopt), std::nullopt);
    EXPECT_EQ(s.of_removenonprint(u"会1员2"), u"12");
    EXPECT_EQ(s.of_removewhitespace(u"a \t\r\n\v\f\bb\u3000"), u"ab\u3000");
    // Each row loses its trailing spaces, then empty rows are dropped from the end only; the empty
    // row between x and q stays. A row holding a tab is not empty.
    EXPECT_EQ(s.of_remove_last_spaces_and_empty_rows(u"x  \r\n\r\nq\r\n  \r\n \r\n"), u"x\r\n\r\nq");
    EXPECT_EQ(s.of_remove_last_spaces_empty_rows(u"a\r\n\t"), u"a\r\n\t");
    EXPECT_EQ(s.of_remove_last_spaces_empty_rows(std::nullopt), u"");

    EXPECT_EQ(s.of_isspace(u"   "), true);
    EXPECT_EQ(s.of_isspace(u"\t"), false);
    EXPECT_EQ(s.of_iswhitespace(u"\b\t"), true);
    EXPECT_EQ(s.of_isempty(std::nullopt), true);
    EXPECT_EQ(s.of_isempty(u" "), false);
    // These tests look at each character: a sign fails of_isnum, and an accented letter is not
    // alphabetic. of_isupper accepts text without letters. Empty text passes of_islower but fails
    // of_isprintable.
    EXPECT_EQ(s.of_isnum(u"007"), true);
    EXPECT_EQ(s.of_isnum(u"-1"), false);
    EXPECT_EQ(s.of_isalpha(u"\u00E9"), false);
    EXPECT_EQ(s.of_isupper(u"123"), true);
    EXPECT_EQ(s.of_islower(u""), true);
    EXPECT_EQ(s.of_isprintable(u""), false);
    EXPECT_EQ(s.of_ispunctuation(u"?!"), true);
    EXPECT_EQ(s.of_isformat(u"-"), true);
    EXPECT_EQ(s.of_iscomparisonoperator(u"=<>"), true);
    EXPECT_EQ(s.of_isarithmeticoperator(u"(+)"), true);
    EXPECT_EQ(s.of_isarithmeticoperator(u"%"), false);
    EXPECT_EQ(s.of_isalphanum(std::nullopt), std::nullopt);
    EXPECT_EQ(s.of_wordcap(u"hello WORLD"), u"Hello World");
    // A letter is capitalised after a hyphen or a digit, but not after an apostrophe, hence
    // "O'neil" and "'n'".
    EXPECT_EQ(s.of_wordcap(u"x-ray abc123def o'neil rock 'n' roll"), u"X-Ray Abc123Def O'neil Rock 'n' Roll");
    EXPECT_EQ(s.of_quote(u"a\"b"), u"\"a\"b\"");

    // Each source character is escaped once, so "~'" becomes "~~" followed by "~'". Escaping the
    // quotes before the tildes would double the added tildes as well. The text form doubles "&"
    // instead and leaves quotes alone.
    EXPECT_EQ(s.of_text_for_expression(u"a~b it's \"q\" R&D"), u"a~~b it~'s ~\"q~\" R&D");
    EXPECT_EQ(s.of_text_for_expression(u"~'"), u"~~~'");
    EXPECT_EQ(s.of_text_for_expression(std::nullopt), u"");
    EXPECT_EQ(s.of_text_for_text(u"R&D it's a~b"), u"R&&D it's a~~b");
    // The inputs sit at the edges of the moved ranges: 192 and 239 go down by 64, 240 and 255 by
    // 16. The other values must pass unchanged.
    EXPECT_EQ(s.of_win2dos(std::u16string{192, 239, 240, 255, 168, 184, 191, 0x0416}),
              (std::u16string{128, 175, 224, 239, 168, 184, 191, 0x0416}));
    EXPECT_EQ(s.of_dos2win(std::u16string{128, 175, 224, 239, 176, 223, 240}),
              (std::u16string{192, 239, 240, 255, 176, 223, 240}));
}

TEST(DateService, CalendarNumbers)
{
    n_dwr_datetime d;
    // 1904-12-31 is a real calendar day but is treated as no date: of_julian answers -1,
    // of_isleapyear null and of_monthname "!". The day before is an ordinary date.
    EXPECT_FALSE(d.of_isvalid(date(1904, 12, 31)));
    EXPECT_TRUE(d.of_isvalid(date(1904, 12, 30)));
    EXPECT_FALSE(d.of_isvalid(date(2021, 2, 29)));
    EXPECT_FALSE(d.of_isvalid(datetime(date(1904, 12, 31), dwr::time(12, 0, 0))));
    EXPECT_TRUE(d.of_isvalid(dwr::time(0, 0, 0)));
    EXPECT_EQ(d.of_julian(date(1904, 12, 31)), -1);
    EXPECT_EQ(d.of_isleapyear(date(1904, 12, 31)), std::nullopt);
    EXPECT_EQ(d.of_monthname(date(1904, 12, 31)), u"!");
    EXPECT_EQ(d.of_monthname(std::optional<int>(13)), u"!");
    EXPECT_EQ(d.of_monthname(std::optional<int>(5)), u"");
    EXPECT_EQ(d.of_isleapyear(date(2000, 6, 1)), true);
    EXPECT_EQ(d.of_isleapyear(date(1900, 6, 1)), false);
    EXPECT_EQ(d.of_julian(date(2000, 1, 1)), 730485);
    EXPECT_EQ(d.of_julian(date(2012, 3, 11)), 734938);
    // Day 0 is 1 January of year 0. A 400-year cycle has 400 * 365 + 97 = 146097 days, so 146096
    // is the last day of year 399 and 146097 opens year 400. Five cycles make 730485, which is
    // 2000-01-01.
    struct G {
        long n;
        date expected;
    } gs[] = {{730485, {2000, 1, 1}}, {734938, {2012, 3, 11}}, {0, {0, 1, 1}},     {36524, {99, 12, 31}},
              {36525, {100, 1, 1}},   {146096, {399, 12, 31}}, {146097, {400, 1, 1}}, {58, {0, 2, 28}},
              {59, {0, 3, 1}},        {365, {1, 1, 1}},       {1460, {4, 1, 1}},    {1461, {4, 1, 1}}};
    for (const auto& g : gs)
        EXPECT_EQ(d.of_gregorian(g.n), g.expected) << g.n;
    EXPECT_EQ(d.of_juliandaynumber(date(2012, 12, 31)), 366);
    // Sunday is day 1.
    EXPECT_EQ(d.of_dayofweek(date(2012, 3, 11)), 1);
    EXPECT_EQ(d.of_isweekend(date(2012, 3, 10)), true);
    EXPECT_EQ(d.of_isweekday(date(2012, 3, 11)), false);
    EXPECT_EQ(d.of_firstdayofmonth(date(2012, 2, 29)), date(2012, 2, 1));
}

TEST(DateService, IntervalsAndRelativeDates)
{
    n_dwr_datetime d;
    EXPECT_EQ(d.of_days(86399), 0);
    EXPECT_EQ(d.of_days(86400), 1);
    // Days round down, so one second before zero is already day -1.
    EXPECT_EQ(d.of_days(-1), -1);
    EXPECT_EQ(d.of_hours(2147483647), 596523);
    // Years and months count only when complete: 29 February to 28 February is 0 years, and 31
    // January to 28 February is 0 months.
    EXPECT_EQ(d.of_yearafter(date(2000, 2, 29), date(2001, 2, 28)), 0);
    EXPECT_EQ(d.of_yearafter(date(2000, 2, 29), date(2001, 3, 1)), 1);
    EXPECT_EQ(d.of_yearafter(date(2001, 3, 15), date(2000, 3, 15)), -1);
    EXPECT_EQ(d.of_monthsafter(date(2021, 1, 31), date(2021, 2, 28)), 0);
    EXPECT_EQ(d.of_monthsafter(date(2021, 2, 15), date(2021, 1, 15)), -1);
    EXPECT_EQ(d.of_weeksafter(date(2021, 1, 1), date(2021, 1, 14)), 1);
    // Thirteen days back is -1 week: the quotient is cut toward zero, unlike in of_days.
    EXPECT_EQ(d.of_weeksafter(date(2021, 1, 14), date(2021, 1, 1)), -1);
    EXPECT_EQ(d.of_weeksafter(date(1904, 12, 31), date(2021, 1, 1)), std::nullopt);
    // Week 1 is the one holding 1 January, and weeks start on Sunday. 2011 began on a Saturday, so
    // 2 January is in week 2. A leap year that begins on a Saturday, such as 2000, reaches week
    // 54.
    EXPECT_EQ(d.of_weeknumber(date(2011, 1, 2)), 2);
    EXPECT_EQ(d.of_weeknumber(date(2011, 12, 31)), 53);
    EXPECT_EQ(d.of_weeknumber(date(2000, 12, 31)), 54);
    // The fourth time field is in microseconds. The difference is signed and does not wrap at
    // midnight.
    EXPECT_EQ(d.of_millisecsafter(dwr::time(23, 59, 59, 999000), dwr::time(0, 0, 0)), -86399999);
    EXPECT_EQ(d.of_millisecsafter(dwr::time(10, 0, 0, 250000), dwr::time(10, 0, 1)), 750);
    EXPECT_EQ(d.of_secondsafter(datetime({2020, 1, 1}, {23, 0, 0}), datetime({2020, 1, 3}, {1, 0, 0})), 93600);
    EXPECT_EQ(d.of_secondsafter(datetime({2020, 1, 3}, {1, 0, 0}), datetime({2020, 1, 1}, {23, 0, 0})), -93600);

    // The rows sit on both sides of midnight: from 23:00, 3600 seconds reach the next day and 3599
    // do not; from 00:00:10, -10 stays in the day and -11 leaves it. 90000 is one day and one
    // hour.
    struct Rel {
        datetime start;
        long offset;
        datetime expected;
    } rels[] = {
        {{{2020, 1, 1}, {23, 0, 0}}, 7200, {{2020, 1, 2}, {1, 0, 0}}},
        {{{2020, 1, 2}, {1, 0, 0}}, -7200, {{2020, 1, 1}, {23, 0, 0}}},
        {{{2020, 1, 1}, {23, 0, 0}}, 3600, {{2020, 1, 2}, {0, 0, 0}}},
        {{{2020, 1, 1}, {23, 0, 0}}, 3599, {{2020, 1, 1}, {23, 59, 59}}},
        {{{2020, 1, 1}, {0, 0, 10}}, -11, {{2019, 12, 31}, {23, 59, 59}}},
        {{{2020, 1, 1}, {0, 0, 10}}, -10, {{2020, 1, 1}, {0, 0, 0}}},
        {{{2020, 1, 1}, {10, 0, 0}}, 90000, {{2020, 1, 2}, {11, 0, 0}}},
    };
    for (const auto& r : rels)
        EXPECT_EQ(d.of_relativedatetime(r.start, r.offset), r.expected) << r.offset;

    // A day the target month lacks becomes that month's last day, and offsets over 12 carry into
    // the year. The no-date value comes back unchanged.
    struct Month {
        date src;
        long months;
        date expected;
    } months[] = {{{2021, 1, 31}, 1, {2021, 2, 28}},  {{2020, 1, 31}, 1, {2020, 2, 29}},
                  {{2021, 3, 31}, -1, {2021, 2, 28}}, {{2021, 1, 15}, -13, {2019, 12, 15}},
                  {{2021, 12, 15}, 13, {2023, 1, 15}}, {{1904, 12, 31}, 1, {1904, 12, 31}}};
    for (const auto& m : months)
        EXPECT_EQ(d.of_relativemonth(m.src, m.months), m.expected) << m.months;
    EXPECT_EQ(d.of_relativeyear(date(2020, 2, 29), 1), date(2021, 2, 28));
    EXPECT_EQ(d.of_relativeyear(date(2020, 2, 29), 4), date(2024, 2, 29));
}

TEST(DateService, WaitsLetEventsRun)
{
    n_dwr_datetime d;
    datetime fake({2020, 1, 1}, {12, 0, 0});
    int passes = 0;
    // Time moves only when the wait runs an event pass, so the test needs no real delay and each
    // pass counts as one second.
    n_dwr_datetime::set_clock([&] { return fake; });
    n_dwr_datetime::set_event_pass([&] {
        ++passes;
        fake.time.second += 1;
    });
    EXPECT_EQ(d.of_wait(std::optional<std::uint32_t>(3)), 1);
    EXPECT_EQ(passes, 3);
    EXPECT_EQ(d.of_wait(std::optional<std::uint32_t>(4294967295u)), 1);  // one second in the past
    EXPECT_EQ(passes, 3);
    EXPECT_EQ(d.of_wait(std::optional<std::uint32_t>(0)), -1);
    EXPECT_EQ(d.of_wait(n_dwr_datetime::ndatetime(datetime({1904, 12, 31}, {0, 0, 0}))), -1);
    // The hooks are static and their lambdas refer to this test's locals, so they must be cleared
    // before the function ends. The checks above use EXPECT, which does not return early on
    // failure.
    n_dwr_datetime::set_clock(nullptr);
    n_dwr_datetime::set_event_pass(nullptr);
}
