/*
 * Does exact arithmetic, parsing and printing for amounts held as a 64-bit count of
 * ten-thousandths, so 1.5 is 15000 units. Intermediate results are worked out in 128 bits and
 * brought back to 64 at the end. Text is the reference form: doubles too close to a half, or too
 * large, are printed and parsed instead of being rounded in binary. The beyondRange overloads rest
 * on parse as well, telling a number that is too large from text that is no number.
 */
#include "runtime/decimal.h"

#include <QLocale>

#include <cmath>
#include <limits>

namespace rt {

namespace {
// Works on magnitudes and puts the sign back last, because integer division cuts toward zero: -5 /
// 2 becomes (5 + 1) / 2 = 3, then -3. den must not be zero.
int64_t roundDiv(__int128 num, __int128 den)
{
    // Division rounding half away from zero.
    const bool neg = (num < 0) != (den < 0);
    __int128 n = num < 0 ? -num : num;
    __int128 d = den < 0 ? -den : den;
    __int128 q = (n + d / 2) / d;
    return Decimal::saturated(neg ? -q : q);
}
}  // namespace

Decimal Decimal::fromDouble(double v)
{
    if (!std::isfinite(v))
        return {};
    // Away from a half the binary error cannot change the result: round directly.
    const double scaled = v * Scale;
    // Below 1e12 neighbouring doubles lie about 0.0001 apart, well inside the 0.001 margin.
    // 2.34567 scales to 23456.7 and rounds here to 23457; 1.00005 scales to about 10000.5 and goes
    // on to the text.
    if (std::abs(scaled) < 1e12 && std::abs(std::abs(scaled - std::trunc(scaled)) - 0.5) > 1e-3)
        return fromUnits(int64_t(std::llround(scaled)));
    // The shortest text that reads back as `v` is the decimal value it stands for: 1.00005 is held as
    // 1.0000499999..., and rounding that binary value would lose the half.
    if (auto d = parse(QString::number(v, 'f', QLocale::FloatingPointShortest)))
        return *d;
    // Beyond the range: the nearest end of it rather than an undefined conversion.
    return fromUnits(v < 0 ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max());
}

// Takes a sign, digits and one point, with no exponent or grouping. "5." and ".5" pass, "." does
// not. "1.23456" gives whole 1, frac 2345 and round digit 6, so 12346 units.
std::optional<Decimal> Decimal::parse(const QString& text)
{
    const QString t = text.trimmed();
    if (t.isEmpty())
        return std::nullopt;
    int i = 0;
    bool neg = false;
    if (t[0] == '-' || t[0] == '+') {
        neg = t[0] == '-';
        ++i;
    }
    __int128 whole = 0;
    int digits = 0;
    while (i < t.size() && t[i].isDigit()) {
        whole = whole * 10 + t[i].digitValue();
        // Checked at each digit, so that text of any length stops before the 128 bits could
        // overflow.
        if (whole > __int128(922337203685477LL))
            return std::nullopt;
        ++i;
        ++digits;
    }
    __int128 frac = 0;
    int fracDigits = 0;
    int roundDigit = 0;
    if (i < t.size() && t[i] == '.') {
        ++i;
        while (i < t.size() && t[i].isDigit()) {
            if (fracDigits < 4) {
                frac = frac * 10 + t[i].digitValue();
                ++fracDigits;
            } else if (fracDigits == 4) {
                roundDigit = t[i].digitValue();
                ++fracDigits;
            }
            ++i;
            ++digits;
        }
    }
    if (digits == 0 || i != t.size())
        return std::nullopt;
    while (fracDigits < 4) {
        frac *= 10;
        ++fracDigits;
    }
    // A carry runs on into the whole part: "0.99995" gives 9999 + 1 = 10000 units, which is 1. The
    // sign follows afterwards, so halves go away from zero on both sides.
    __int128 units = whole * Scale + frac + (roundDigit >= 5 ? 1 : 0);
    if (neg)
        units = -units;
    // The whole part alone may pass and its fraction still go over: 922337203685477.5808 is one
    // unit too many, yet fits when negative.
    if (units > std::numeric_limits<int64_t>::max() || units < std::numeric_limits<int64_t>::min())
        return std::nullopt;
    return fromUnits(int64_t(units));
}

bool Decimal::beyondRange(double v)
{
    if (!std::isfinite(v))
        return true;
    // Well inside the range a double needs no reading of its text.
    if (std::abs(v) < 9e14)
        return false;
    return !parse(QString::number(v, 'f', QLocale::FloatingPointShortest));
}

bool Decimal::beyondRange(const QString& text)
{
    const QString t = text.trimmed();
    int i = t.startsWith('-') || t.startsWith('+') ? 1 : 0;
    // The server's numbers that are no amount: NaN and the infinities.
    const QStringView word = QStringView(t).mid(i);
    if (word.compare(u"NaN", Qt::CaseInsensitive) == 0 || word.compare(u"Infinity", Qt::CaseInsensitive) == 0 ||
        word.compare(u"inf", Qt::CaseInsensitive) == 0)
        return true;
    int digits = 0;
    bool point = false;
    for (; i < t.size(); ++i) {
        if (t[i].isDigit())
            ++digits;
        else if (t[i] == '.' && !point)
            point = true;
        else
            return false;
    }
    // What gets here is only a sign, digits and at most one point, a form parse reads, so a
    // refusal can only mean the range.
    return digits > 0 && !parse(t);
}

bool Decimal::beyondRange(const QVariant& v)
{
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
        return beyondRange((long long)v.toLongLong());
    case QMetaType::ULongLong:
        // Tested unsigned first, because a larger number would turn negative in toLongLong.
        return v.toULongLong() > quint64(INT64_MAX) || beyondRange((long long)v.toLongLong());
    case QMetaType::Double:
        return beyondRange(v.toDouble());
    case QMetaType::QString:
        return beyondRange(v.toString());
    default:
        return false;
    }
}

Decimal Decimal::fromVariant(const QVariant& v, bool* ok)
{
    if (ok)
        *ok = true;
    if (!v.isValid() || v.isNull()) {
        if (ok)
            *ok = false;
        return {};
    }
    if (v.userType() == qMetaTypeId<Decimal>())
        return v.value<Decimal>();
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
    case QMetaType::Long:
    case QMetaType::Short:
        if (ok && beyondRange((long long)v.toLongLong()))
            *ok = false;
        return Decimal((long long)v.toLongLong());
    case QMetaType::Double:
    case QMetaType::Float:
        // The flag and the result are separate: a double out of range clears *ok and still returns
        // the nearest end of the range.
        if (ok && beyondRange(v.toDouble()))
            *ok = false;
        return fromDouble(v.toDouble());
    default: {
        auto p = parse(v.toString());
        if (!p) {
            if (ok)
                *ok = false;
            return {};
        }
        return *p;
    }
    }
}

QString Decimal::toString(int places) const
{
    places = std::clamp(places, 0, 4);
    // Rounding comes before the digits are cut and the sign is read: 1.995 at two places gives
    // "2.00", and -0.001 gives "0.00" without a minus.
    const Decimal r = round(places);
    int64_t u = r.m_units;
    const bool neg = u < 0;
    // The smallest int64 has no positive counterpart, so one is added before negating and given
    // back in unsigned arithmetic.
    uint64_t a = neg ? uint64_t(-(u + 1)) + 1 : uint64_t(u);
    QString s = QString::number(a / Scale);
    if (places > 0) {
        // The padding keeps leading zeros: 1.05 leaves a remainder of 500, which must read "0500".
        QString f = QString::number(a % Scale).rightJustified(4, '0');
        s += '.' + f.left(places);
    }
    return neg && a != 0 ? '-' + s : s;
}

QString Decimal::toShortString() const
{
    QString s = toString(4);
    if (s.contains('.')) {
        while (s.endsWith('0'))
            s.chop(1);
        if (s.endsWith('.'))
            s.chop(1);
    }
    return s;
}

Decimal Decimal::round(int places) const
{
    places = std::clamp(places, 0, 4);
    int64_t step = 1;
    for (int i = places; i < 4; ++i)
        step *= 10;
    // With two places step is 100, so 12345 units become 123 and then 12300. The product is formed
    // in 128 bits as rounding up near the limit can pass 64.
    return fromUnits(saturated(__int128(roundDiv(m_units, step)) * step));
}

Decimal operator*(Decimal a, Decimal b)
{
    // The product carries Scale twice and one is divided out: 15000 * 20000 / 10000 = 30000, or
    // 1.5 * 2 = 3.
    return Decimal::fromUnits(roundDiv(__int128(a.m_units) * b.m_units, Decimal::Scale));
}

Decimal operator/(Decimal a, Decimal b)
{
    // Scaling the dividend first keeps four places: 1 / 3 is 100000000 / 30000, giving 3333 units.
    return Decimal::fromUnits(roundDiv(__int128(a.m_units) * Decimal::Scale, b.m_units));
}

// Only words the message and tests no range, so it is meant for a number already found not to fit.
QString unheldAmount(const QString& column, const QString& number)
{
    bool isNumber = false;
    const double v = number.toDouble(&isNumber);
    if (!isNumber || !std::isfinite(v))
        return QString("column %1 holds %2, which is no amount this program holds").arg(column, number);
    return QString("column %1 holds %2, beyond the amounts this program holds (at most 922337203685477.5807)")
        .arg(column, number);
}

}  // namespace rt
