// Exact decimal with four places, used for money and balances.
#pragma once
#include <QMetaType>
#include <QString>
#include <QVariant>
#include <cstdint>
#include <optional>

namespace rt {

// Arithmetic and conversions never wrap: a result beyond the range of the units is held at its nearest
// end, far outside every sane amount, so that a range check (inMoneyRange) refuses it.
class Decimal {
public:
    static constexpr int64_t Scale = 10000;
    // The largest amount or balance a posting may carry: 9,999,999,999.9999. The server's NUMERIC(19,4)
    // holds 15 whole digits, but on SQLite a money column is a binary double, exact to four places only
    // below 2^53 ten-thousandths (about 9 x 10^11); ten whole digits keep every balance and the sum of
    // many of them exact there, and they fit the amount fields of the counter windows.
    static constexpr int64_t MaxMoneyUnits = 99'999'999'999'999;
    constexpr Decimal() = default;
    constexpr Decimal(int v) : m_units(int64_t(v) * Scale) {}
    constexpr Decimal(long long v) : m_units(saturated(__int128(v) * Scale)) {}
    static constexpr Decimal fromUnits(int64_t units)
    {
        Decimal d;
        d.m_units = units;
        return d;
    }
    // Rounds half away from zero to four places.
    static Decimal fromDouble(double v);
    // Parses "123", "-1.5", "  12.34567 " (rounded); nullopt when the text is not a number.
    static std::optional<Decimal> parse(const QString& text);
    // Reads a value of any numeric or text variant; invalid or null gives 0 and sets *ok false. A number
    // beyond the range of the units sets *ok false too.
    static Decimal fromVariant(const QVariant& v, bool* ok = nullptr);
    // Whether a number lies beyond the range of the units (±922,337,203,685,477.5807) or is no finite
    // number (NaN, an infinity, as a double or as the server's text): no Decimal holds it, and fromDouble,
    // parse and fromVariant give the nearest end of the range, 0 or nothing. Any other text that is no
    // number is not beyond it.
    static bool beyondRange(double v);
    static bool beyondRange(const QString& text);
    static bool beyondRange(long long whole) { return __int128(saturated(__int128(whole) * Scale)) != __int128(whole) * Scale; }
    // The same for a driver's value: a whole number, a floating number or a text; false for other kinds.
    static bool beyondRange(const QVariant& v);

    int64_t units() const { return m_units; }
    // Within the amounts and balances a posting may carry (-MaxMoneyUnits .. MaxMoneyUnits).
    bool inMoneyRange() const { return m_units >= -MaxMoneyUnits && m_units <= MaxMoneyUnits; }
    double toDouble() const { return double(m_units) / Scale; }
    // Plain text with the given number of places (rounded half away from zero), "." as separator.
    QString toString(int places = 4) const;
    // The shortest text: trailing zeros of the fraction removed ("12.5", "3").
    QString toShortString() const;
    Decimal round(int places) const;

    friend Decimal operator+(Decimal a, Decimal b) { return fromUnits(saturated(__int128(a.m_units) + b.m_units)); }
    friend Decimal operator-(Decimal a, Decimal b) { return fromUnits(saturated(__int128(a.m_units) - b.m_units)); }
    friend Decimal operator-(Decimal a) { return fromUnits(saturated(-__int128(a.m_units))); }
    friend Decimal operator*(Decimal a, Decimal b);
    friend Decimal operator/(Decimal a, Decimal b);  // b must not be 0
    Decimal& operator+=(Decimal b) { return *this = *this + b; }
    Decimal& operator-=(Decimal b) { return *this = *this - b; }
    friend auto operator<=>(const Decimal&, const Decimal&) = default;

    // A wide value held at the nearest end of the range of the units.
    static constexpr int64_t saturated(__int128 v)
    {
        return v > __int128(INT64_MAX) ? INT64_MAX : v < __int128(INT64_MIN) ? INT64_MIN : int64_t(v);
    }

private:
    int64_t m_units = 0;
};

// What ends a read that met a number no Decimal holds (Decimal::beyondRange) in `column`: the column
// named, and the number as read. No such value is handed on as another number.
QString unheldAmount(const QString& column, const QString& number);

}  // namespace rt

Q_DECLARE_METATYPE(rt::Decimal)
