// Exact decimal with four places, used for money and balances.
#pragma once
#include <QMetaType>
#include <QString>
#include <QVariant>
#include <cstdint>
#include <optional>

namespace rt {

class Decimal {
public:
    static constexpr int64_t Scale = 10000;
    constexpr Decimal() = default;
    constexpr Decimal(int v) : m_units(int64_t(v) * Scale) {}
    constexpr Decimal(long long v) : m_units(v * Scale) {}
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
    // Reads a value of any numeric or text variant; invalid or null gives 0 and sets *ok false.
    static Decimal fromVariant(const QVariant& v, bool* ok = nullptr);

    int64_t units() const { return m_units; }
    double toDouble() const { return double(m_units) / Scale; }
    // Plain text with the given number of places (rounded half away from zero), "." as separator.
    QString toString(int places = 4) const;
    // The shortest text: trailing zeros of the fraction removed ("12.5", "3").
    QString toShortString() const;
    Decimal round(int places) const;

    friend Decimal operator+(Decimal a, Decimal b) { return fromUnits(a.m_units + b.m_units); }
    friend Decimal operator-(Decimal a, Decimal b) { return fromUnits(a.m_units - b.m_units); }
    friend Decimal operator-(Decimal a) { return fromUnits(-a.m_units); }
    friend Decimal operator*(Decimal a, Decimal b);
    friend Decimal operator/(Decimal a, Decimal b);  // b must not be 0
    Decimal& operator+=(Decimal b) { m_units += b.m_units; return *this; }
    Decimal& operator-=(Decimal b) { m_units -= b.m_units; return *this; }
    friend auto operator<=>(const Decimal&, const Decimal&) = default;

private:
    int64_t m_units = 0;
};

}  // namespace rt

Q_DECLARE_METATYPE(rt::Decimal)
