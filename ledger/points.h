// Conversion schemes (table autopoints) and the points a purchase earns by one of them.
//
// A scheme is one row of autopoints: `id` its number, `class` the kind (1 = so many points per amount
// of money, any other value = a percentage of the amount), `org` the amount that earns `chang` points
// (kind 1), `chang` the points per `org` or the percentage, `weishu` the fraction rule (1 = round half
// away from zero, any other value = drop the fraction). A negative amount, a reversal, is converted by
// its size and gets its sign back after, so that it takes back exactly what the same purchase earned.
// The figures take part as whole numbers; everything is computed in exact decimals, so no amount wraps
// or falls to 0.
#pragma once
#include "runtime/decimal.h"
#include "runtime/transaction.h"

#include <QString>
#include <optional>

namespace kestova {

struct Scheme {
    int id = 0;
    int kind = 0;        // 1 per amount, otherwise percentage
    rt::Decimal org;     // whole number
    rt::Decimal chang;   // whole number
    int weishu = 0;      // 1 round, otherwise drop
};

// The whole number a stored scheme figure takes part as (half away from zero).
rt::Decimal scheme_figure(const QVariant& v);
// What a read of a scheme found: the scheme (Found), no scheme of that number (None), or nothing known
// because the read failed (Failed). A failure is not told here: `t` keeps its sqlCode and text for the
// caller, which tells it through sql_error or keeps it for later.
enum class SchemeRead { Found, None, Failed };
// Reads a scheme by number into `out` when Found. The read is committed.
SchemeRead read_scheme(rt::Transaction& t, int id, Scheme& out);

// The text of a scheme in the scheme pick lists: "1、100元换算10分" or "2、按10%换算积分".
QString scheme_item_text(int id, int kind, const rt::Decimal& org, const rt::Decimal& chang);
// The scheme number at the start of such a text (all digits before "、"); 0 when there is none.
int scheme_id_of_item(const QString& item);

// Why a scheme cannot convert: kind 1 with an amount below 1 yuan (`org`, whose whole yuan it divides by,
// 0.40 or 0 or nothing), or a figure below 0, by which a purchase would earn negative points and be booked
// as a reversal.
enum class SchemeFault { None, BelowOneYuan, Negative };
SchemeFault scheme_fault(const Scheme& s);

// Points of a purchase amount by a scheme, a whole number of the amount's sign (negative for a negative
// amount). nullopt when the scheme cannot convert (scheme_fault).
std::optional<rt::Decimal> compute_points(const rt::Decimal& amount, const Scheme& s);

}  // namespace kestova
