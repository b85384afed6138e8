// The expression language (filters, sort keys, finds, computed fields) and the display formats.
#include "runtime/clock.h"
#include "runtime/dataview/dataview.h"
#include "runtime/dataview/expr.h"
#include "runtime/dataview/format.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <vector>

using rt::DataView;
using rt::Decimal;
using rt::dv::Value;

namespace {

// The order of the field lines matters, because it gives the columns their numbers: `#2` in a sort
// means qty, while the zero-based lists in ReadsRowValuesOnly call it 1. The value of compute_djs
// rests on today() as well as on the row, so results that use it hold only while the clock is
// pinned.
const char* const kRows = R"DV(dataview(processing=1 )
detail(height=60 )
table(retrieve="SELECT a FROM t" )
field(name=name type=char(10) )
field(name=qty type=long )
field(name=price type=decimal(4) )
field(name=valid type=datetime )
field(name=xb type=char(2) )
field(name=unit type=long )
compute(band=detail name=compute_djs expression="daysafter( today(),  valid  )" )
)DV";

// Each test starts from the same five rows, four filled and a fifth of nulls. Row numbers count
// from 1 and follow the current order, so a test that quotes one relies on the insertion order or
// on the sort it made before.
class Expressions : public ::testing::Test {
protected:
    void SetUp() override
    {
        // compute_djs needs a fixed today: with 11 March 2012 the four filled rows give 9, 0, 51
        // and -10. The first is 9 although fewer than nine full days lie between the pinned moment
        // and midnight on the 20th, because only the dates count.
        rt::setClock([] { return QDateTime(QDate(2012, 3, 11), QTime(15, 4, 5)); });
        ASSERT_EQ(dv.loadSyntax(kRows), 1) << dv.lastError().toStdString();
        struct R {
            const char* name;
            int qty;
            const char* price;
            const char* valid;
            const char* xb;
            int unit;
        };
        // Two rows share the name a and two share qty 3, which gives the sorts ties to settle. qty
        // * price comes to 4.5, -22.5, 0 and 7, the figures behind the running sum and the sort by
        // expression.
        const R rows[] = {{"b", 3, "1.5", "2012-03-20 00:00:00", "男", 12},
                          {"a", 10, "-2.25", "2012-03-11 23:00:00", "女", 12},
                          {"c", 3, "0", "2012-05-01 00:00:00", "男", 7},
                          {"a", 1, "7", "2012-03-01 00:00:00", "女", 7}};
        for (const R& r : rows) {
            // Row 0 means append; the returned number is that of the new row, which the setitem
            // calls then fill.
            const int n = dv.insertrow(0);
            dv.setitem(n, "name", r.name);
            dv.setitem(n, "qty", r.qty);
            dv.setitem(n, "price", r.price);
            dv.setitem(n, "valid", r.valid);
            dv.setitem(n, "xb", QString::fromUtf8(r.xb));
            dv.setitem(n, "unit", r.unit);
        }
        // a row with nulls in every column
        dv.insertrow(0);
    }
    // The clock is set through a free function and outlives the fixture, so the pinned one must be
    // replaced or later tests in the same process would still run in March 2012.
    void TearDown() override { rt::setClock({}); }
    // Gives the current row order as names, with a dash for a null name, so one comparison checks
    // a whole sort. The two rows named a look alike here; telling them apart takes a look at qty.
    QStringList names() const
    {
        QStringList out;
        for (int r = 1; r <= dv.rowcount(); ++r)
            out << (dv.isnull(r, "name") ? QString("-") : dv.getitemstring(r, "name"));
        return out;
    }
    DataView dv;
};

// evaluate() answers in text whatever the type of the result: a truth value as 1 or 0, a null as
// the empty string. Division by zero counts as null, and a null operand makes a sum or a
// comparison null, as the entries for row 5 show.
TEST_F(Expressions, EvaluateOperatorsFunctionsAndNulls)
{
    // Each entry is an expression, a row number and the expected text. In row 4 qty is 1, so `qty
    // > 2 and price < 0 or name = 'a'` is true only if `and` binds tighter than `or`. rgb keeps
    // red in the lowest byte: 120 + 240 * 256 + 233 * 65536 = 15331448. pos begins its search at
    // character 4 but counts from the start of the text, hence 6.
    const std::vector<std::tuple<const char*, int, QString>> cases = {
        {"qty * price", 1, "4.5"},
        {"qty / 4", 2, "2.5"},
        {"qty / 3", 2, "3.33333333333333"},
        {"7 / 0", 1, ""},
        {"2 ^ 10", 1, "1024"},
        {"-qty + 1", 1, "-2"},
        {"name + '-' + string(qty)", 1, "b-3"},
        {"qty > 2 and not (price < 0)", 1, "1"},
        {"qty > 2 and price < 0 or name = 'a'", 4, "1"},
        {"qty in (1, 3)", 3, "1"},
        {"qty not in (1, 3)", 3, "0"},
        {"name like 'a%'", 2, "1"},
        {"qty between 3 and 10", 2, "1"},
        {"if(price < 0, 'neg', 'pos')", 2, "neg"},
        {"case(qty when 1 then 'one' when 3, 4 then 'few' when 5 to 20 then 'many' else 'x')", 2, "many"},
        {"case(qty when 1 then 'one' when 3, 4 then 'few' else 'x')", 1, "few"},
        {"string(valid, 'yyyy-mm-dd')", 1, "2012-03-20"},
        {"string(valid, 'mm月dd日')", 1, QString::fromUtf8("03月20日")},
        {"string(price, '0.00')", 2, "-2.25"},
        {"daysafter(today(), valid)", 1, "9"},
        {"compute_djs", 2, "0"},
        {"compute_djs <= 30 and compute_djs >= 0", 3, "0"},
        {"relativedate(date(valid), 1)", 1, "2012-03-21"},
        {"year(valid) * 100 + month(valid)", 3, "201205"},
        {"left(xb, 1) + right('abc', 2) + mid('abcdef', 2, 3)", 1, QString::fromUtf8("男bcbcd")},
        {"len(trim('  ab '))", 1, "2"},
        {"pos('abcabc', 'c', 4)", 1, "6"},
        {"upper(name) + lower('Q')", 1, "Bq"},
        {"round(2.345, 2)", 1, "2.35"},
        {"truncate(-2.349, 2)", 1, "-2.34"},
        {"abs(price)", 2, "2.25"},
        {"mod(getrow(), 2)", 3, "1"},
        {"rgb(120, 240, 233)", 1, "15331448"},
        {"isnull(qty)", 5, "1"},
        {"qty + 1", 5, ""},
        {"qty > 1", 5, ""},
        {"sum(qty for all)", 1, "17"},
        {"count(qty for all)", 1, "4"},
        {"max(price for all)", 1, "7"},
        {"avg(qty for all)", 1, "4.25"},
        {"cumulativeSum(qty)", 2, "13"},
        {"cumulativeSum(  qty  *  price ) ", 3, "-18"},
        {"cumulativesum(qty)", 5, "17"},
        {"max(qty, 5)", 1, "5"},
        {"rowcount()", 1, "5"},
        {"number('12.5') * 2", 1, "25"},
        {"long('42') + 1", 1, "43"},
        {"'it~'s'", 1, "it's"},
    };
    // Aggregates leave nulls out: qty adds up to 3 + 10 + 3 + 1 = 17 over a count of 4, so the
    // average is 4.25 and not 17 / 5. The running sum of qty * price at row 3 is 4.5 - 22.5 + 0 =
    // -18.
    for (const auto& [expr, row, want] : cases)
        EXPECT_EQ(dv.evaluate(expr, row), want) << expr;
    // An expression that cannot be compiled answers with an exclamation mark, which keeps it apart
    // from one that compiles and yields null.
    for (const char* bad : {"qty +", "nosuch > 1", "if(1, 2)", "nofunc(1)", "'open", "sum(qty for nothing)"})
        EXPECT_EQ(dv.evaluate(bad, 1), "!") << bad;
}

// Each sort works on the order left by the one before. Criteria are checked when they are set: a
// bad one is refused with -1 before sort() or filter() is called.
TEST_F(Expressions, SortFilterAndFind)
{
    ASSERT_EQ(dv.setsort("name A, qty D"), 1);
    ASSERT_EQ(dv.sort(), 1);
    EXPECT_EQ(names(), (QStringList{"-", "a", "a", "b", "c"}));
    // The null name has taken row 1, and qty D puts the a with 10 ahead of the a with 1.
    EXPECT_EQ(dv.getitemnumber(2, "qty"), 10);
    // by column number, descending; equal keys keep their order
    ASSERT_EQ(dv.setsort("#2 D"), 1);
    dv.sort();
    // qty now runs 10, 3, 3, 1, null. Nulls lead an ascending sort and so end a descending one,
    // and b stays ahead of c as it was before.
    EXPECT_EQ(names(), (QStringList{"a", "b", "c", "a", "-"}));
    // by an expression
    ASSERT_EQ(dv.setsort("qty * price A"), 1);
    dv.sort();
    // The keys in this order are null, -22.5, 0, 4.5 and 7.
    EXPECT_EQ(names(), (QStringList{"-", "a", "c", "b", "a"}));
    EXPECT_EQ(dv.setsort("nosuch A"), -1);

    // filter the rows in view; the rest wait in the filter buffer and come back
    ASSERT_EQ(dv.setfilter(QString::fromUtf8("unit  = 12  and ( xb = '女' )")), 1);
    dv.filter();
    EXPECT_EQ(dv.rowcount(), 1);
    EXPECT_EQ(dv.filteredcount(), 4);
    EXPECT_EQ(dv.getitemstring(1, "name"), "a");
    ASSERT_EQ(dv.setfilter(" compute_djs <= 30  and  compute_djs >= 0 "), 1);
    dv.filter();
    // compute_djs is 9 for b and 0 for the a with qty 10, so two rows pass. The previous filter
    // had removed b, so a new filter has to look at the filter buffer as well as at the rows in
    // view. The row of nulls stays out, since a null condition is not true.
    EXPECT_EQ(dv.rowcount(), 2);
    ASSERT_EQ(dv.setfilter(QString(200, ' ')), 1);  // blank: no filter
    dv.filter();
    EXPECT_EQ(dv.rowcount(), 5);
    EXPECT_EQ(dv.filteredcount(), 0);
    EXPECT_EQ(dv.setfilter("qty >"), -1);

    // The finds below quote row numbers and need a known order. With qty ascending, the a with 1
    // is row 2 and the a with 10 is row 3, which is why the forward and backward searches stop at
    // different rows.
    dv.setsort("#1 A, #2 A");
    dv.sort();
    EXPECT_EQ(names(), (QStringList{"-", "a", "a", "b", "c"}));
    EXPECT_EQ(dv.find("name = 'a'", 1, 5), 2);
    EXPECT_EQ(dv.find("name = 'a'", 5, 1), 3);  // backwards
    // No match gives 0, while an expression that does not compile gives -1. An end row past the
    // last one, such as 99, is accepted.
    EXPECT_EQ(dv.find("name = 'z'", 1, 5), 0);
    EXPECT_EQ(dv.find("qty = 3", 4, 99), 4);
    EXPECT_EQ(dv.find("qty = ", 1, 5), -1);
}

// Whether an expression's answer follows from its row's values alone, and which columns it reads: what
// lets a caller reuse an answer on rows with the same values.
TEST_F(Expressions, ReadsRowValuesOnly)
{
    // Both branches of a condition count, whichever one a row would take: the `case` on unit lists
    // name and xb too. A column read twice is listed once, like qty in the second entry.
    // Dependence on the clock, the row's position or state, other rows or the view itself makes
    // the answer false; compute_djs is such a case, as its expression calls today().
    const struct {
        const char* expr;
        bool valuesOnly;
        std::vector<int> columns;  // numbered from 0, in the order first read
    } cases[] = {
        {"if(qty = 1, rgb(255, 0, 0), rgb(0, 0, 0))", true, {1}},
        {"if(price < 0 or qty in (3, 4), 1, 0) + qty", true, {2, 1}},
        {"case(unit when 7 then name else upper(xb))", true, {5, 0, 4}},
        {"compute_djs", false, {}},
        {"mod(getrow(), 2)", false, {}},
        {"if(qty > rowcount(), 1, 0)", false, {}},
        {"currentrow()", false, {}},
        {"isrowmodified()", false, {}},
        {"valid < now()", false, {}},
        {"sum(qty for all)", false, {}},
        {"describe('qty.x')", false, {}},
        {"lookupdisplay(unit)", false, {}},
        {"rgb(1, 2, 3)", true, {}},
    };
    for (const auto& c : cases) {
        const auto node = dv.compileExpression(c.expr);
        // The node is dereferenced next, so a failed compile has to end the test here.
        ASSERT_TRUE(node) << c.expr;
        std::vector<int> columns;
        EXPECT_EQ(rt::dv::readsRowValuesOnly(*node, columns), c.valuesOnly) << c.expr;
        // After a false answer the content of the list is left unchecked, so callers should not
        // count on it.
        if (c.valuesOnly) {
            EXPECT_EQ(columns, c.columns) << c.expr;
        }
    }
}

// Semicolons part a format into sections for positive, negative, zero and null values. The
// negative section supplies its own marking, so -5 under `0.00;(0.00)` prints (5.00) without a
// minus sign; with a single section the sign is added.
TEST(DisplayFormats, NumbersDatesTextAndKeywords)
{
    const QDateTime dt(QDate(2012, 3, 1), QTime(14, 5, 9));
    // Decimal units are ten-thousandths: 12345678 is 1234.5678 and rounds to 1,234.57. Minus one
    // unit rounds to 0.00 and must not keep its sign. In a date format mm is the month, but after
    // an hour part it is the minutes, so `yyyy-mm-dd hh:mm` prints 03 first and 05 second.
    const std::vector<std::tuple<Value, QString, QString>> cases = {
        {Value::fromDecimal(Decimal::fromUnits(12345678)), "#,##0.00", "1,234.57"},
        {Value::fromDecimal(Decimal::fromUnits(-12345678)), "#,##0.00", "-1,234.57"},
        {Value::fromDecimal(Decimal(0)), "#,##0.00", "0.00"},
        {Value::fromDecimal(Decimal::fromUnits(-1)), "0.00", "0.00"},
        {Value::fromLong(-5), "0.00;(0.00)", "(5.00)"},
        {Value::fromLong(0), "0.00;(0.00);'zero'", "zero"},
        {Value(), "0.00;(0.00);0;'none'", "none"},
        {Value::fromDouble(0.125), "0.0%", "12.5%"},
        {Value::fromDecimal(Decimal::fromUnits(125000)), "[general]", "12.5"},
        {Value::fromDecimal(Decimal::fromUnits(125000)), "0.##", "12.5"},
        {Value::fromDecimal(Decimal(1234)), "[currency]", QString::fromUtf8("￥1,234.00")},
        {Value::fromLong(7), QString::fromUtf8("0 分"), QString::fromUtf8("7 分")},
        {Value::fromDateTime(dt), "[shortdate] [time]", "2012-03-01 14:05:09"},
        {Value::fromDateTime(dt), "yyyy-mm-dd hh:mm", "2012-03-01 14:05"},
        {Value::fromDateTime(dt), QString::fromUtf8("yyyy年m月d日"), QString::fromUtf8("2012年3月1日")},
        {Value::fromDateTime(dt), "dd/mm/yy h:mm am/pm", "01/03/12 2:05 PM"},
        {Value::fromDate(QDate(2012, 3, 1)), "dddd mmm d", "Thursday Mar 1"},
        {Value::fromTime(QTime(9, 7, 0)), "hh:mm", "09:07"},
        {Value::fromString("13800138000"), "@@@-@@@@-@@@@", "138-0013-8000"},
        {Value::fromString("abc"), "[general]", "abc"},
    };
    for (const auto& [v, fmt, want] : cases)
        EXPECT_EQ(rt::dv::formatValue(v, fmt), want) << fmt.toStdString();
}

}  // namespace

// Sorting orders rows by codes made from the keys once; the order must be the one the value
// comparison gives (null first, equal keys in their former order) for every kind of key, packed
// into one integer or not.
TEST(SortOrder, MatchesTheValueComparisonForEveryKindOfKey)
{
    const char* const def = R"DV(dataview(processing=1 )
detail(height=60 )
table(retrieve="SELECT a FROM t" )
field(name=id type=long )
field(name=name type=char(10) )
field(name=qty type=long )
field(name=price type=decimal(4) )
field(name=w type=number )
field(name=at type=datetime )
)DV";
    DataView dv;
    ASSERT_EQ(dv.loadSyntax(def), 1) << dv.lastError().toStdString();
    // The fixed start value makes a failure repeatable.
    uint32_t seed = 7;
    // Returns a number from 0 to m - 1. The multiplication wraps at 32 bits, which is defined for
    // unsigned types, and the shift drops the lowest bits because those repeat after very few
    // steps in such a generator.
    auto rnd = [&](uint32_t m) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) % m;
    };
    const int n = 400;
    for (int i = 1; i <= n; ++i) {
        const int r = dv.insertrow(0);
        // id is set in each row and is unique, so it can stand for the row when two orders are
        // compared.
        dv.setitem(r, "id", i);
        // About one row in ten keeps a null here, and likewise in the columns below. The small
        // value ranges, such as 60 possible names for 400 rows, force many equal keys.
        if (rnd(10))
            dv.setitem(r, "name", QString::fromUtf8(rnd(2) ? "会员" : "b") + QString::number(rnd(30)));
        if (rnd(10))
            dv.setitem(r, "qty", qint64(rnd(20)) - 10);
        if (rnd(10))
            dv.setitem(r, "price", Decimal::fromDouble((double(rnd(2000)) - 1000) / 8));
        // A third of the set values are negative zero, which must sort as equal to a positive
        // zero; the rest are huge numbers of both signs.
        if (rnd(10))
            dv.setitem(r, "w", rnd(3) == 0 ? -0.0 : (double(rnd(1000)) - 500) * 1e300 / 7);
        if (rnd(10))
            dv.setitem(r, "at", QDateTime(QDate(2011, 1, 1).addDays(rnd(5)), QTime(0, 0).addSecs(rnd(3) * 3600)));
    }
    using Key = std::function<Value(int row)>;
    // The closure holds dv by reference and reads through it on each call, so a key depends on the
    // row order at that moment.
    auto col = [&](const char* c) { return Key([&dv, c](int row) { return dv.getitem(row, c); }); };
    struct Case {
        const char* criteria;
        std::vector<std::pair<Key, bool>> keys;  // key, descending
    };
    // The keys next to each criterion restate it as functions, independent of the expression
    // language. Entries without id leave ties, which check that equal keys keep their order.
    const Case cases[] = {
        {"name A", {{col("name"), false}}},
        {"name D, qty A", {{col("name"), true}, {col("qty"), false}}},
        {"at D, price A, id D", {{col("at"), true}, {col("price"), false}, {col("id"), true}}},
        {"w A", {{col("w"), false}}},
        {"w D, price D", {{col("w"), true}, {col("price"), true}}},  // two full-width keys: not packed
        {"qty A, name A, w A", {{col("qty"), false}, {col("name"), false}, {col("w"), false}}},
        {"if(qty > 0, qty, price) A, id A",
         {{Key([&dv](int row) {
               // The key is a long in some rows and a decimal in others, so the two kinds have to
               // compare by value.
               const Value q = dv.getitem(row, "qty");
               return !q.isNull() && q.toLong() > 0 ? q : dv.getitem(row, "price");  // null is not true
           }),
           false},
          {col("id"), false}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.criteria);
        // the reference: a stable sort of the current order by the value comparison
        std::vector<int> rows(size_t(dv.rowcount()));
        for (int i = 0; i < n; ++i)
            rows[size_t(i)] = i + 1;
        // One slot more than there are rows, so that a row number from 1 indexes directly. The
        // keys are read before dv.sort(), while the numbers still mean the old order.
        std::vector<std::vector<Value>> keys(size_t(n + 1));
        for (int r = 1; r <= n; ++r)
            for (const auto& k : c.keys)
                keys[size_t(r)].push_back(k.first(r));
        // The first unequal key decides. A descending key flips the test instead of reversing the
        // result, so ties keep their order in both directions; false for equal rows is what
        // std::stable_sort requires.
        std::stable_sort(rows.begin(), rows.end(), [&](int a, int b) {
            for (size_t k = 0; k < c.keys.size(); ++k) {
                const int cmp = Value::compare(keys[size_t(a)][k], keys[size_t(b)][k]);
                if (cmp != 0)
                    return c.keys[k].second ? cmp > 0 : cmp < 0;
            }
            return false;
        });
        // The expected order is kept as ids, since the row numbers stop being valid once dv.sort()
        // moves the rows.
        std::vector<qint64> want;
        for (int r : rows)
            want.push_back(dv.getitem(r, "id").toLong());
        ASSERT_EQ(dv.setsort(c.criteria), 1) << dv.lastError().toStdString();
        ASSERT_EQ(dv.sort(), 1);
        std::vector<qint64> got;
        for (int r = 1; r <= n; ++r)
            got.push_back(dv.getitem(r, "id").toLong());
        EXPECT_EQ(got, want);
    }
}

// A text value keeps its own text, whatever becomes of the string it was made of (a string over data it
// does not own, a string whose text no longer starts where its storage does, one changed afterwards),
// and a null text stays apart from an empty one.
TEST(TextValues, KeepTheirTextApartFromTheStringTheyWereMadeOf)
{
    char16_t raw[] = u"会员0042";
    const Value fromRaw = Value::fromString(QString::fromRawData(reinterpret_cast<const QChar*>(raw), 6));
    // The string only pointed at this buffer, so a value that had kept the pointer would now begin
    // with x.
    raw[0] = u'x';
    QString tail = QString::fromUtf8("前缀会员");
    tail.remove(0, 2);
    const Value fromTail = Value::fromString(tail);
    tail.replace(0, 1, u'y');
    QString changed = QString::fromUtf8("会员");
    const Value fromChanged = Value::fromString(changed);
    changed[0] = u'z';
    const Value copy = fromChanged;
    EXPECT_EQ(fromRaw.toString(), QString::fromUtf8("会员0042"));
    EXPECT_EQ(fromTail.toString(), QString::fromUtf8("会员"));
    EXPECT_EQ(fromTail.stringView(), QString::fromUtf8("会员"));
    EXPECT_EQ(copy.toString(), QString::fromUtf8("会员"));
    // The two values come from different strings, so equality has to rest on the text and not on
    // shared storage.
    EXPECT_EQ(Value::compare(fromTail, copy), 0);
    EXPECT_TRUE(Value::fromString(QString()).toString().isNull());
    const Value empty = Value::fromString(QString(""));
    EXPECT_EQ(empty.kind(), Value::String);
    EXPECT_FALSE(empty.toString().isNull());
    EXPECT_TRUE(empty.toString().isEmpty());
}
