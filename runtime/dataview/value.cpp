/*
 * Builds, converts, orders and prints the cells of a data view. The factories reduce what comes in
 * to a kind and one 8-byte slot: a counted text block, a double, or an integer whose meaning
 * depends on the kind. The readers and convertTo then switch on that kind; the readers fall back
 * to a zero, false or invalid result, while convertTo reports failure through its flag. Text
 * standing for a date or time goes through the same two parsers in both, and compare picks the
 * form in which two differing kinds can meet.
 */
#include "runtime/dataview/value.h"

#include <cmath>

namespace rt::dv {

namespace {
// A DateTime is day * MsPerDay + milliseconds of the day, so dividing by this gives the day back
// and the remainder gives the time.
constexpr qint64 MsPerDay = 86400000LL;

// Answers -1 past the end as well as for a non-digit, so the parsers can probe the next character
// without a bounds check of their own. Only ASCII digits count.
inline int digitAt(QStringView s, qsizetype i)
{
    if (i >= s.size())
        return -1;
    const char16_t c = s[i].unicode();
    return (c >= u'0' && c <= u'9') ? int(c - u'0') : -1;
}

// Reads exactly n digits at i; -1 when not digits.
inline int readDigits(QStringView s, qsizetype i, int n)
{
    int v = 0;
    for (int k = 0; k < n; ++k) {
        const int d = digitAt(s, i + k);
        if (d < 0)
            return -1;
        v = v * 10 + d;
    }
    return v;
}

// Fifteen significant digits hide binary noise: 0.1 + 0.2 prints as "0.3". Whole numbers below
// 1e15 go through an integer, which also turns -0.0 into "0". NaN and the infinities have no text
// and give a null string.
QString shortDouble(double d)
{
    if (std::isnan(d) || std::isinf(d))
        return QString();
    if (d == std::floor(d) && std::fabs(d) < 1e15)
        return QString::number(qint64(d));
    return QString::number(d, 'g', 15);
}
}  // namespace

Value Value::fromString(const QString& s)
{
    Value v;
    v.m_k = String;
    // A null QString still makes a String value, not a Null one. This flag is what lets str() hand
    // a null string back instead of an empty one.
    v.m_nullText = s.isNull();
    if (s.isEmpty())
        return v;
    // The block is shared when the text starts right behind its header (as every text made whole does);
    // a text that does not (raw data, a part of another) is copied into one of its own.
    QString held = s;
    QArrayData* d = held.data_ptr().d_ptr();
    // Later the text is found from the block's address alone, through textOf, so a string without
    // a block or with its data elsewhere cannot be shared.
    if (!d || held.constData() != reinterpret_cast<const QChar*>(textOf(d)) || held.size() > qsizetype(UINT32_MAX)) {
        held = QString(s.constData(), s.size());
        d = held.data_ptr().d_ptr();
    }
    // This is the value's own reference, dropped again by release(). The one belonging to held
    // ends with this function, and without a second one a fresh copy would be freed here.
    d->ref();
    v.m_t = d;
    v.m_len = uint32_t(held.size());
    return v;
}
Value Value::fromString(QString&& s)
{
    return fromString(static_cast<const QString&>(s));
}
QString Value::str() const
{
    // The kind is tested before m_t, because for other kinds the same bytes hold a number. Empty
    // text has no block, so m_nullText alone decides between "" and a null string.
    if (m_k != String || !m_t)
        return m_k == String && !m_nullText ? QStringLiteral("") : QString();
    // The QString built below takes over a reference without adding one, so it is counted here
    // first. As the block is then shared, a caller who changes the string detaches and leaves the
    // cell untouched.
    m_t->ref();
    return QString(QStringPrivate(static_cast<Text*>(m_t), const_cast<char16_t*>(textOf(m_t)), qsizetype(m_len)));
}
// k must not be String or Double: release() would take the integer of a String for a block
// pointer, and a Double would read its bits as a floating number.
Value Value::withInt(Kind k, qint64 i)
{
    Value v;
    v.m_k = k;
    v.m_i = i;
    return v;
}
Value Value::fromLong(qint64 i)
{
    return withInt(Long, i);
}
Value Value::fromDecimal(rt::Decimal d)
{
    return withInt(Decimal, d.units());
}
Value Value::fromDouble(double d)
{
    Value v;
    v.m_k = Double;
    v.m_d = d;
    return v;
}
// An invalid date becomes Null, so no Date value carries Qt's marker for an invalid day.
Value Value::fromDate(const QDate& d)
{
    return d.isValid() ? withInt(Date, d.toJulianDay()) : Value();
}
Value Value::fromDateTime(const QDateTime& dt)
{
    if (!dt.isValid())
        return {};
    // The date and time fields are taken as they stand, with no shift to another zone: 01:00 on
    // day J is J * 86400000 + 3600000.
    return withInt(DateTime, dt.date().toJulianDay() * MsPerDay + dt.time().msecsSinceStartOfDay());
}
Value Value::fromDateTimeMs(qint64 ms)
{
    return withInt(DateTime, ms);
}
Value Value::fromTime(const QTime& t)
{
    return t.isValid() ? withInt(Time, t.msecsSinceStartOfDay()) : Value();
}
Value Value::fromBool(bool b)
{
    return withInt(Bool, b ? 1 : 0);
}

Value Value::fromVariant(const QVariant& var)
{
    if (!var.isValid() || var.isNull())
        return {};
    // The id of a registered type is known only at run time, so it cannot be a case label and is
    // tested ahead of the switch.
    if (var.userType() == qMetaTypeId<rt::Decimal>())
        return fromDecimal(var.value<rt::Decimal>());
    switch (var.typeId()) {
    case QMetaType::Bool:
        return fromBool(var.toBool());
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::Short:
    case QMetaType::UShort:
        return fromLong(var.toLongLong());
    case QMetaType::Double:
    case QMetaType::Float:
        return fromDouble(var.toDouble());
    case QMetaType::QDate:
        return fromDate(var.toDate());
    case QMetaType::QDateTime:
        return fromDateTime(var.toDateTime());
    case QMetaType::QTime:
        return fromTime(var.toTime());
    default:
        return fromString(var.toString());
    }
}

// Reads a four-digit year, then month and day of one or two digits, then an optional time. ms is
// written only on success. "2024/3/5 7:05" gives the day number of 5 March 2024 times MsPerDay,
// plus 25500000.
bool Value::parseDateTimeText(QStringView s, qint64& ms)
{
    // yyyy-mm-dd
    while (!s.isEmpty() && s.front().isSpace())
        s = s.mid(1);
    while (!s.isEmpty() && s.back().isSpace())
        s.chop(1);
    // The shortest date, such as "2024-3-5", has eight characters.
    if (s.size() < 8)
        return false;
    qsizetype i = 0;
    const int y = readDigits(s, 0, 4);
    if (y < 0)
        return false;
    i = 4;
    const QChar sep = s.size() > i ? s[i] : QChar();
    if (sep != u'-' && sep != u'/')
        return false;
    ++i;
    int mo = digitAt(s, i);
    if (mo < 0)
        return false;
    ++i;
    // A second digit is optional: "3-" keeps 3, while "12" becomes 1 * 10 + 2. Either way i ends
    // behind the last digit read, and a third digit fails the separator test.
    if (digitAt(s, i) >= 0)
        mo = mo * 10 + digitAt(s, i++);
    if (i >= s.size() || s[i] != sep)
        return false;
    ++i;
    int d = digitAt(s, i);
    if (d < 0)
        return false;
    ++i;
    if (digitAt(s, i) >= 0)
        d = d * 10 + digitAt(s, i++);
    // Refuses month 13 or 30 February before the day number is taken, since an invalid QDate has
    // no usable one.
    if (!QDate::isValid(y, mo, d))
        return false;
    qint64 day = QDate(y, mo, d).toJulianDay();
    qint64 tms = 0;
    if (i < s.size()) {
        if (s[i] != u' ' && s[i] != u'T')
            return false;
        ++i;
        while (i < s.size() && s[i] == u' ')
            ++i;
        if (!parseTimeText(s.mid(i), tms)) {
            // a trailing zone such as "+08" after the seconds is not ours to read
            return false;
        }
    }
    ms = day * MsPerDay + tms;
    return true;
}

// Hours may have one digit, minutes and seconds need two. Blanks in front are not skipped, so
// callers strip them first. ms stays untouched on failure.
bool Value::parseTimeText(QStringView s, qint64& ms)
{
    qsizetype i = 0;
    int h = digitAt(s, i);
    if (h < 0)
        return false;
    ++i;
    if (digitAt(s, i) >= 0)
        h = h * 10 + digitAt(s, i++);
    if (i >= s.size() || s[i] != u':')
        return false;
    ++i;
    const int mi = readDigits(s, i, 2);
    if (mi < 0)
        return false;
    i += 2;
    int sec = 0, milli = 0;
    if (i < s.size() && s[i] == u':') {
        ++i;
        sec = readDigits(s, i, 2);
        if (sec < 0)
            return false;
        i += 2;
        if (i < s.size() && s[i] == u'.') {
            ++i;
            // The weight runs 100, 10, 1 and then 0, so digits past the third add nothing: ".5"
            // gives 500 and ".1234567" gives 123. The fraction is cut, not rounded, and cannot
            // spill into the next second.
            int scale = 100;
            while (i < s.size() && digitAt(s, i) >= 0) {
                milli += digitAt(s, i) * scale;
                scale /= 10;
                ++i;
            }
        }
    }
    // tolerate a zone suffix ("+00", "Z") the server may add
    if (i < s.size() && s[i] != u'+' && s[i] != u'Z' && s[i] != u'-')
        return false;
    // These limits keep the result below MsPerDay, at most 86399999, so that adding it to a day
    // never reaches the next one.
    if (h > 23 || mi > 59 || sec > 59)
        return false;
    ms = ((h * 60LL + mi) * 60 + sec) * 1000 + milli;
    return true;
}

QString Value::toString() const
{
    switch (m_k) {
    case Null:
        return QString();
    case String:
        return str();
    case Long:
        return QString::number(m_i);
    case Decimal:
        return rt::Decimal::fromUnits(m_i).toShortString();
    case Double:
        return shortDouble(m_d);
    case Date:
        return QDate::fromJulianDay(m_i).toString("yyyy-MM-dd");
    case DateTime: {
        const QDateTime dt = toDateTime();
        // The fraction is printed only when there is one, so whole seconds keep the short form;
        // parseDateTimeText reads both.
        return dt.toString(dt.time().msec() ? "yyyy-MM-dd hh:mm:ss.zzz" : "yyyy-MM-dd hh:mm:ss");
    }
    case Time: {
        const QTime t = toTime();
        return t.toString(t.msec() ? "hh:mm:ss.zzz" : "hh:mm:ss");
    }
    case Bool:
        return m_i ? QStringLiteral("1") : QStringLiteral("0");
    }
    return QString();
}

// Cuts toward zero, whereas convertTo rounds: 2.7 gives 2 here and 3 there.
qint64 Value::toLong() const
{
    switch (m_k) {
    case Long:
    case Bool:
        return m_i;
    case Decimal: {
        // truncation toward zero, as an integer conversion does
        return m_i / rt::Decimal::Scale;
    }
    case Double:
        return qint64(m_d);
    case String: {
        bool ok = false;
        const QString t = str().trimmed();
        // Reading as an integer first keeps long numbers exact, as a double holds only 53 bits.
        // Text such as "2.7" or "1e3" fails here and takes the second try.
        qint64 v = t.toLongLong(&ok);
        if (ok)
            return v;
        const double d = t.toDouble(&ok);
        return ok ? qint64(d) : 0;
    }
    default:
        return 0;
    }
}

rt::Decimal Value::toDecimal() const
{
    switch (m_k) {
    case Long:
    case Bool:
        return rt::Decimal((long long)m_i);
    case Decimal:
        return rt::Decimal::fromUnits(m_i);
    case Double:
        return rt::Decimal::fromDouble(m_d);
    case String: {
        // Decimal::parse knows no exponent, so "1e3" ends in the fallback here; convertTo has a
        // second try for such text.
        auto p = rt::Decimal::parse(str());
        return p ? *p : rt::Decimal();
    }
    default:
        return {};
    }
}

double Value::toDouble() const
{
    switch (m_k) {
    case Long:
    case Bool:
        return double(m_i);
    case Decimal:
        // The units become a double before the division, or the fraction would be lost: 15000
        // units give 1.5.
        return double(m_i) / rt::Decimal::Scale;
    case Double:
        return m_d;
    case String: {
        bool ok = false;
        const double d = str().trimmed().toDouble(&ok);
        return ok ? d : 0.0;
    }
    default:
        return 0.0;
    }
}

// A Time has no day and gives just its milliseconds of the day. Unreadable text gives 0, the start
// of Julian day 0, which compare() then uses as its place in the order.
qint64 Value::dateTimeMs() const
{
    switch (m_k) {
    case Date:
        return m_i * MsPerDay;
    case DateTime:
        return m_i;
    case Time:
        return m_i;
    case String: {
        qint64 ms = 0;
        if (parseDateTimeText(stringView(), ms))
            return ms;
        return 0;
    }
    default:
        return 0;
    }
}

QDate Value::toDate() const
{
    switch (m_k) {
    case Date:
        return QDate::fromJulianDay(m_i);
    case DateTime:
        return QDate::fromJulianDay(m_i / MsPerDay);
    case String: {
        qint64 ms = 0;
        if (parseDateTimeText(stringView(), ms))
            return QDate::fromJulianDay(ms / MsPerDay);
        return QDate();
    }
    default:
        return QDate();
    }
}

QDateTime Value::toDateTime() const
{
    qint64 ms = 0;
    switch (m_k) {
    case Date:
    case DateTime:
        ms = dateTimeMs();
        break;
    case String:
        if (!parseDateTimeText(stringView(), ms))
            return QDateTime();
        break;
    default:
        return QDateTime();
    }
    // The quotient is the day and the remainder the time; the remainder stays below 86400000 and
    // so fits an int. A Date has remainder 0 and becomes midnight.
    return QDateTime(QDate::fromJulianDay(ms / MsPerDay), QTime::fromMSecsSinceStartOfDay(int(ms % MsPerDay)));
}

QTime Value::toTime() const
{
    switch (m_k) {
    case Time:
        return QTime::fromMSecsSinceStartOfDay(int(m_i));
    case DateTime:
        return QTime::fromMSecsSinceStartOfDay(int(m_i % MsPerDay));
    case String: {
        qint64 ms = 0;
        // The two forms cannot be confused: a time needs a colon after at most two digits, a date
        // four digits in front. A text holding only a date gives midnight.
        if (parseTimeText(stringView().trimmed(), ms))
            return QTime::fromMSecsSinceStartOfDay(int(ms));
        if (parseDateTimeText(stringView(), ms))
            return QTime::fromMSecsSinceStartOfDay(int(ms % MsPerDay));
        return QTime();
    }
    default:
        return QTime();
    }
}

// Numbers are true when not zero, down to a Decimal of one unit (0.0001). Text is true only for
// the three words below in any case, so the text "2" is false.
bool Value::toBool() const
{
    switch (m_k) {
    case Bool:
    case Long:
        return m_i != 0;
    case Decimal:
        return m_i != 0;
    case Double:
        return m_d != 0.0;
    case String: {
        const QString t = str().trimmed().toLower();
        return t == "true" || t == "yes" || t == "1";
    }
    default:
        return false;
    }
}

QVariant Value::toSqlVariant() const
{
    switch (m_k) {
    case Null:
        return QVariant();
    case String:
        return str();
    case Long:
        return m_i;
    case Bool:
        return int(m_i);
    case Decimal:
        // Passing text with all four places avoids a detour through a binary double: 1.5 is bound
        // as "1.5000".
        return rt::Decimal::fromUnits(m_i).toString(4);
    case Double:
        return m_d;
    case Date:
    case DateTime:
    case Time:
        return toString();
    }
    return QVariant();
}

QVariant Value::toVariant() const
{
    switch (m_k) {
    case Null:
        return QVariant();
    case String:
        return str();
    case Long:
        return m_i;
    case Bool:
        return m_i != 0;
    case Decimal:
        return QVariant::fromValue(rt::Decimal::fromUnits(m_i));
    case Double:
        return m_d;
    case Date:
        return toDate();
    case DateTime:
        return toDateTime();
    case Time:
        return toTime();
    }
    return QVariant();
}

// Null converts to Null for every type and counts as success, so only *ok tells it from a failed
// conversion. A value already of the wanted kind is returned as it is.
Value Value::convertTo(ColType t, bool* ok) const
{
    if (ok)
        *ok = true;
    if (m_k == Null)
        return {};
    auto fail = [&]() {
        if (ok)
            *ok = false;
        return Value();
    };
    switch (t) {
    case ColType::String:
        return m_k == String ? *this : fromString(toString());
    case ColType::Long:
        if (m_k == Long)
            return *this;
        if (m_k == String) {
            bool k = false;
            const QString s = str().trimmed();
            const qint64 v = s.toLongLong(&k);
            if (k)
                return fromLong(v);
            const double d = s.toDouble(&k);
            // llround takes halves away from zero: "2.5" gives 3 and "-2.5" gives -3.
            return k ? fromLong(qint64(std::llround(d))) : fail();
        }
        if (m_k == Decimal) {
            // After round(0) the units are a multiple of Scale, so the division is exact: 2.5 is
            // 25000 units, rounds to 30000 and gives 3.
            const rt::Decimal r = toDecimal().round(0);
            return fromLong(r.units() / rt::Decimal::Scale);
        }
        if (m_k == Double)
            return fromLong(qint64(std::llround(m_d)));
        if (m_k == Bool)
            return fromLong(m_i);
        return fail();
    case ColType::Decimal:
        if (m_k == Decimal)
            return *this;
        if (m_k == String) {
            auto p = rt::Decimal::parse(str());
            if (!p) {
                bool k = false;
                const double d = str().trimmed().toDouble(&k);  // "1e3" and the like
                return k ? fromDecimal(rt::Decimal::fromDouble(d)) : fail();
            }
            return fromDecimal(*p);
        }
        // Here this means Long, Double or Bool; dates and times do not turn into amounts and fail.
        if (isNumeric())
            return fromDecimal(toDecimal());
        return fail();
    case ColType::Number:
        if (m_k == Double)
            return *this;
        if (m_k == String) {
            bool k = false;
            const double d = str().trimmed().toDouble(&k);
            return k ? fromDouble(d) : fail();
        }
        if (isNumeric())
            return fromDouble(toDouble());
        return fail();
    case ColType::Date:
        if (m_k == Date)
            return *this;
        if (m_k == DateTime) {
            Value v;
            v.m_k = Date;
            v.m_i = m_i / MsPerDay;
            return v;
        }
        if (m_k == String) {
            qint64 ms = 0;
            if (!parseDateTimeText(stringView(), ms))
                return fail();
            Value v;
            v.m_k = Date;
            v.m_i = ms / MsPerDay;
            return v;
        }
        return fail();
    case ColType::DateTime:
        if (m_k == DateTime)
            return *this;
        if (m_k == Date)
            return fromDateTimeMs(m_i * MsPerDay);
        if (m_k == String) {
            qint64 ms = 0;
            if (!parseDateTimeText(stringView(), ms))
                return fail();
            return fromDateTimeMs(ms);
        }
        return fail();
    case ColType::Time:
        if (m_k == Time)
            return *this;
        if (m_k == DateTime) {
            Value v;
            v.m_k = Time;
            v.m_i = m_i % MsPerDay;
            return v;
        }
        if (m_k == String) {
            qint64 ms = 0;
            // The second parser runs only if the first refused. The remainder below then strips
            // the day, and leaves a plain time unchanged.
            if (parseTimeText(stringView().trimmed(), ms) || parseDateTimeText(stringView(), ms)) {
                Value v;
                v.m_k = Time;
                v.m_i = ms % MsPerDay;
                return v;
            }
            return fail();
        }
        return fail();
    }
    return fail();
}

// Tries the closest common form first: Null, same kind, numbers, dates, number against text, and
// last the printed text.
int Value::compare(const Value& a, const Value& b)
{
    if (a.m_k == Null || b.m_k == Null) {
        if (a.m_k == b.m_k)
            return 0;
        return a.m_k == Null ? -1 : 1;
    }
    if (a.m_k == b.m_k) {
        switch (a.m_k) {
        case String: {
            const int c = a.stringView().compare(b.stringView());
            return c < 0 ? -1 : (c > 0 ? 1 : 0);
        }
        case Double:
            return a.m_d < b.m_d ? -1 : (a.m_d > b.m_d ? 1 : 0);
        default:
            // Within one kind the integers share unit and origin, so they compare directly without
            // conversion.
            return a.m_i < b.m_i ? -1 : (a.m_i > b.m_i ? 1 : 0);
        }
    }
    if (a.isNumeric() && b.isNumeric()) {
        // Without a Double both sides stay exact as Decimal. One Double is enough to move the
        // comparison to floating point.
        if (a.m_k != Double && b.m_k != Double) {
            const rt::Decimal x = a.toDecimal(), y = b.toDecimal();
            return x < y ? -1 : (x > y ? 1 : 0);
        }
        const double x = a.toDouble(), y = b.toDouble();
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    // A Date counts as midnight, so it equals a DateTime at 00:00 of that day and sorts before one
    // at 00:01. Time is left out because it has no day; it falls through to the text comparison.
    if ((a.m_k == Date || a.m_k == DateTime) && (b.m_k == Date || b.m_k == DateTime || b.m_k == String)) {
        const qint64 x = a.dateTimeMs(), y = b.dateTimeMs();
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    if ((b.m_k == Date || b.m_k == DateTime) && a.m_k == String) {
        const qint64 x = a.dateTimeMs(), y = b.dateTimeMs();
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    if (a.isNumeric() && b.m_k == String) {
        bool ok = false;
        const double y = b.str().trimmed().toDouble(&ok);
        if (ok) {
            const double x = a.toDouble();
            return x < y ? -1 : (x > y ? 1 : 0);
        }
    }
    // Swapped, the pair meets the branch above or drops to the text comparison, so this recurses
    // only once. The negation keeps both argument orders consistent.
    if (b.isNumeric() && a.m_k == String)
        return -compare(b, a);
    const int c = a.toString().compare(b.toString());
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

ColType colTypeFromDeclared(const QString& declared)
{
    QString t = declared.trimmed().toLower();
    // The length or precision plays no part in the storage type: "Decimal (4)" becomes "decimal",
    // the second trim removing the blank before the bracket.
    const int p = t.indexOf('(');
    if (p >= 0)
        t = t.left(p).trimmed();
    if (t == "char" || t == "varchar" || t == "string" || t == "text")
        return ColType::String;
    if (t == "long" || t == "int" || t == "integer" || t == "ulong" || t == "longlong")
        return ColType::Long;
    if (t == "decimal" || t == "dec" || t == "money")
        return ColType::Decimal;
    if (t == "number" || t == "real" || t == "double")
        return ColType::Number;
    if (t == "date")
        return ColType::Date;
    if (t == "datetime" || t == "timestamp")
        return ColType::DateTime;
    if (t == "time")
        return ColType::Time;
    // An unknown or empty declaration is kept as text.
    return ColType::String;
}

}  // namespace rt::dv
