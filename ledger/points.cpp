#include "ledger/points.h"
#include "ledger/posting.h"

#include <QChar>

namespace kestova {

namespace {

using Wide = __int128;

// n / d (d > 0) to a whole number: rounded half away from zero, or the greatest whole number not above.
Wide divide(Wide n, Wide d, bool round)
{
    if (round) {
        const Wide q = (n < 0 ? -n : n) * 2 + d;
        const Wide r = q / (2 * d);
        return n < 0 ? -r : r;
    }
    Wide q = n / d;
    if (n % d != 0 && n < 0)
        --q;
    return q;
}

Wide whole(const rt::Decimal& d)
{
    return d.round(0).units() / rt::Decimal::Scale;
}

}  // namespace

rt::Decimal scheme_figure(const QVariant& v)
{
    return rt::Decimal::fromVariant(v).round(0);
}

SchemeRead read_scheme(rt::Transaction& t, int id, Scheme& out)
{
    QVariantList r;
    const int rc = t.selectInto("select class , org , chang , weishu from autopoints where id = ?", {id}, r);
    commit_read(t);
    if (rc != 0)
        return rc == 100 ? SchemeRead::None : SchemeRead::Failed;
    out = Scheme{};
    out.id = id;
    out.kind = r.value(0).toString().trimmed().toInt();
    out.org = scheme_figure(r.value(1));
    out.chang = scheme_figure(r.value(2));
    out.weishu = r.value(3).toString().trimmed().toInt();
    return SchemeRead::Found;
}

QString scheme_item_text(int id, int kind, const rt::Decimal& org, const rt::Decimal& chang)
{
    const QString n = QString::number(id);
    if (kind == 1)
        return n + "、" + org.round(0).toString(0) + "元换算" + chang.round(0).toString(0) + "分";
    return n + "、按" + chang.round(0).toString(0) + "%换算积分";
}

int scheme_id_of_item(const QString& item)
{
    const int mark = item.indexOf(QChar(0x3001));  // "、"
    if (mark <= 0)
        return 0;
    bool ok = false;
    const int id = item.left(mark).toInt(&ok);
    return ok ? id : 0;
}

SchemeFault scheme_fault(const Scheme& s)
{
    const rt::Decimal zero;
    if (s.chang < zero || (s.kind == 1 && s.org < zero))
        return SchemeFault::Negative;
    if (s.kind == 1 && whole(s.org) == 0)
        return SchemeFault::BelowOneYuan;
    return SchemeFault::None;
}

std::optional<rt::Decimal> compute_points(const rt::Decimal& amount, const Scheme& s)
{
    if (scheme_fault(s) != SchemeFault::None)
        return std::nullopt;
    // Exact: the amount in ten-thousandths over the divisor, then the whole number of points.
    // A reversal (a negative amount) takes back exactly what the same amount earns: the fraction rule
    // works on the amount's size and the sign is put back after it.
    const bool round = s.weishu == 1;
    const bool negative = amount.units() < 0;
    const Wide a = negative ? -Wide(amount.units()) : Wide(amount.units());
    Wide p;
    if (s.kind == 1) {
        p = divide(a, whole(s.org) * rt::Decimal::Scale, round) * whole(s.chang);
    } else {
        p = divide(a * whole(s.chang), Wide(100) * rt::Decimal::Scale, round);
    }
    // Beyond every sane figure the points are held at the end of the range, where a range check refuses
    // them, instead of wrapping.
    return rt::Decimal::fromUnits(rt::Decimal::saturated((negative ? -p : p) * rt::Decimal::Scale));
}

}  // namespace kestova
