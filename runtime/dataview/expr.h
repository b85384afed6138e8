// The expression language of data views: one evaluator for filters, sort keys, finds, computed
// fields and row-dependent properties.
//
// Literals: numbers, 'text' or "text" (~' ~" ~~ escapes), true, false. Names: columns (by name or #n),
// computed fields. Operators by rising precedence: or; and; not; = <> != < > <= >= in (...) like
// between ... and ...; + -; * /; ^; unary -. Functions: if, case(x when a, b then r when c to d then r
// else r), string, number, real, double, dec, long, integer, int, date, datetime, time, today, now,
// daysafter, secondsafter, relativedate, year, month, day, hour, minute, second, dayname, daynumber,
// left, right, mid, len, trim, lefttrim, righttrim, upper, lower, pos, replace, fill, space, asc, char,
// abs, round, truncate, mod, sign, ceiling, sqrt, max, min, isnull, isnumber, isdate, isrownew,
// isrowmodified, rgb, getrow, rowcount, currentrow, rowheight, lookupdisplay, describe, and the
// aggregates sum, count, avg, max, min, first, last with "for all", "for group n" or "for page".
#pragma once
#include "runtime/dataview/row.h"
#include "runtime/dataview/value.h"

#include <QHash>
#include <QString>
#include <functional>
#include <memory>
#include <vector>

namespace rt::dv {

// What an expression needs of its data view while it is evaluated.
class ExprHost {
public:
    virtual ~ExprHost() = default;
    virtual int hostRowCount() const = 0;
    virtual const Row* hostRow(int row) const = 0;  // primary buffer, from 1
    virtual int hostCurrentRow() const = 0;
    virtual int hostRowHeight(int row) const = 0;
    virtual QString hostLookupDisplay(int column, const Value& v) const = 0;
    virtual QString hostDescribe(const QString& request) const = 0;
    // First and last row of the group of `level` that holds `row` (all rows for level 0).
    virtual std::pair<int, int> hostGroupRange(int level, int row) const = 0;
    // Changes whenever rows, their order or their values change; aggregate results are cached per value.
    virtual quint64 hostVersion() const = 0;
};

struct EvalContext {
    const ExprHost* host = nullptr;
    const Row* row = nullptr;  // the row's values (may belong to the filter buffer)
    int rowNo = 0;             // the row number in the primary buffer, 0 when not there
};

struct Node;
using NodePtr = std::unique_ptr<Node>;

struct Node {
    enum Op : uint8_t {
        Literal, Column, ComputeRef, Neg, Not, Add, Sub, Mul, Div, Pow, Eq, Ne, Lt, Le, Gt, Ge, And, Or,
        Like, In, NotIn, Between, Call, Case, Aggregate, If
    };
    Op op = Literal;
    Value literal;
    int column = -1;
    int fn = 0;               // Call / Aggregate: the function
    int aggLevel = -1;        // Aggregate: -1 all, 0 page (taken as all), n group level
    const Node* ref = nullptr;  // ComputeRef
    std::vector<NodePtr> args;
    // Case: args[0] the subject, then per branch a marker node (Literal holding the count of match
    // values as a long, negative for a "to" range) followed by its match values and its result; an
    // else result last when `hasElse`.
    bool hasElse = false;
    // aggregate cache
    mutable quint64 cacheVersion = ~0ULL;
    mutable QHash<qint64, Value> cache;
};

struct CompileEnv {
    // Column index of a name, -1 when not a column.
    std::function<int(const QString&)> column;
    // The compiled expression of a computed field, nullptr when there is none of that name.
    std::function<const Node*(const QString&)> compute;
    int defaultGroupLevel = -1;  // range of an aggregate without "for": -1 all rows
    int columnCount = 0;
};

// Compiles an expression; nullptr and a message on error.
NodePtr compileExpr(const QString& text, const CompileEnv& env, QString* error = nullptr);
Value evalExpr(const Node& n, const EvalContext& ctx);
// Adds to `columns` the columns (numbered from 0) that the expression reads of its row. False when its
// answer depends on more than those values: the row's number or state, other rows, the clock, the
// data view's description or code tables. An expression that answers true gives the same answer on
// every row whose values in those columns are the same.
bool readsRowValuesOnly(const Node& n, std::vector<int>& columns);
// True when the value counts as true in a condition (null counts as false).
inline bool truthy(const Value& v) { return !v.isNull() && v.toBool(); }
// A rough type of an expression's result, as the declared type text of a column ("char(255)",
// "number", "decimal(4)", "long", "date", "datetime", "time").
QString inferType(const Node& n, const std::function<QString(int)>& columnType);

// The clock of "today()" and "now()": the run time's clock.
QDateTime currentDateTime();

}  // namespace rt::dv
