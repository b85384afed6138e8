// A data view cell: null or a typed value (text, whole number, exact decimal, floating number, date,
// date and time, time of day, boolean). Compact and cheap to compare, so that sorting, filtering and
// finding over many rows cost little. Dates and times are kept without any time zone: a date as its
// Julian day, a date and time as milliseconds counted from the Julian day 0, a time as milliseconds of
// the day.
#pragma once
#include "runtime/decimal.h"

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QTime>
#include <QVariant>
#include <atomic>
#include <cstdint>

namespace rt::dv {

// Storage type of a column, derived from its declared type ("char(25)", "long", "decimal(4)" ...).
enum class ColType : uint8_t { String, Long, Decimal, Number, Date, DateTime, Time };

class Value {
public:
    enum Kind : uint8_t { Null, String, Long, Decimal, Double, Date, DateTime, Time, Bool };

    Value() = default;
    static Value fromString(const QString& s);
    static Value fromString(QString&& s);
    static Value fromLong(qint64 v);
    static Value fromDecimal(rt::Decimal d);
    static Value fromDouble(double d);
    static Value fromDate(const QDate& d);
    static Value fromDateTime(const QDateTime& dt);
    static Value fromTime(const QTime& t);
    static Value fromBool(bool b);
    static Value fromDateTimeMs(qint64 ms);  // milliseconds from Julian day 0
    // A variant as a database driver hands it back (no declared type applied).
    static Value fromVariant(const QVariant& v);

    Kind kind() const { return m_k; }
    bool isNull() const { return m_k == Null; }
    bool isNumeric() const { return m_k == Long || m_k == Decimal || m_k == Double || m_k == Bool; }
    bool isTemporal() const { return m_k == Date || m_k == DateTime || m_k == Time; }

    // Conversions; a value that does not convert gives the type's zero (or an invalid date).
    QString toString() const;  // plain text: numbers shortest, dates "yyyy-mm-dd", datetimes
                               // "yyyy-mm-dd hh:mm:ss", times "hh:mm:ss", booleans "1"/"0"
    qint64 toLong() const;
    rt::Decimal toDecimal() const;
    double toDouble() const;
    QDate toDate() const;
    QDateTime toDateTime() const;
    QTime toTime() const;
    bool toBool() const;
    qint64 dateTimeMs() const;  // the date and time as milliseconds from Julian day 0 (dates at midnight)
    // The text of a text value (empty for any other kind), sharing the value's copy.
    QString stringRef() const { return str(); }
    // The same as a view, valid while this value lives unchanged.
    QStringView stringView() const { return m_k == String && m_t ? QStringView(textOf(m_t), qsizetype(m_len)) : QStringView(); }
    qint64 rawLong() const { return m_i; }

    // The value as a variant for binding into SQL: decimals as exact text, dates and times as text in
    // the forms both engines read ("yyyy-mm-dd", "yyyy-mm-dd hh:mm:ss", "hh:mm:ss").
    QVariant toSqlVariant() const;
    // The value as a Qt variant for callers (Decimal as rt::Decimal, dates as QDate/QDateTime/QTime).
    QVariant toVariant() const;

    // Converts to a column's storage type; text that does not read as the type gives null and *ok false.
    Value convertTo(ColType t, bool* ok = nullptr) const;

    // Total order used by sort: null first, then numbers by value, temporal values by time, text by
    // code units. Values of unrelated kinds compare by their text.
    static int compare(const Value& a, const Value& b);
    // Equality as the expression language sees it (numbers by value, 1 = 1.0).
    friend bool operator==(const Value& a, const Value& b) { return compare(a, b) == 0 && a.isNull() == b.isNull(); }

    // Fast readers of the text forms a database hands back for dates and times. Return false when the
    // text is not of the form.
    static bool parseDateTimeText(QStringView s, qint64& ms);  // "yyyy-mm-dd[ T]hh:mm[:ss[.fff]]" or a date
    static bool parseTimeText(QStringView s, qint64& ms);      // "hh:mm[:ss[.fff]]"

    Value(const Value& o) : m_i(o.m_i), m_k(o.m_k), m_nullText(o.m_nullText), m_len(o.m_len)
    {
        if (m_k == String && m_t)
            m_t->ref();
    }
    Value(Value&& o) noexcept : m_i(o.m_i), m_k(o.m_k), m_nullText(o.m_nullText), m_len(o.m_len)
    {
        o.m_k = Null;
        o.m_i = 0;
    }
    Value& operator=(const Value& o)
    {
        if (this != &o) {
            if (o.m_k == String && o.m_t)
                o.m_t->ref();
            release();
            m_i = o.m_i;
            m_k = o.m_k;
            m_nullText = o.m_nullText;
            m_len = o.m_len;
        }
        return *this;
    }
    Value& operator=(Value&& o) noexcept
    {
        if (this != &o) {
            release();
            m_i = o.m_i;
            m_k = o.m_k;
            m_nullText = o.m_nullText;
            m_len = o.m_len;
            o.m_k = Null;
            o.m_i = 0;
        }
        return *this;
    }
    ~Value() { release(); }

private:
    // A value of a kind that is held in the integer slot.
    static Value withInt(Kind k, qint64 i);
    // Text is held as the counted data block of a QString, its UTF-16 right behind the block's header, and
    // its length: a text costs one allocation, shared by every copy, and a cell stays 16 bytes, so that a
    // row of fifteen columns takes four cache lines instead of ten and passes over many rows read that much
    // less. An empty text has no block.
    using Text = QTypedArrayData<char16_t>;
    static const char16_t* textOf(QArrayData* d) { return Text::dataStart(d, alignof(Text::AlignmentDummy)); }
    QString str() const;
    void release()
    {
        if (m_k == String && m_t && !m_t->deref())
            Text::deallocate(m_t);
    }

    union {
        qint64 m_i = 0;  // Long, Decimal units, Date (Julian day), DateTime (ms), Time (ms), Bool
        double m_d;
        QArrayData* m_t;  // String: the text's block (null when empty)
    };
    Kind m_k = Null;
    bool m_nullText = false;  // String: made of a null QString
    uint32_t m_len = 0;       // String: the text's length
};
static_assert(sizeof(Value) == 16, "a cell is two words");

// Declared type text to storage type: "char(n)"/"varchar" text, "long"/"int"/"ulong" whole numbers,
// "decimal(n)" exact decimal, "number"/"real"/"double" floating, "date", "datetime"/"timestamp", "time".
ColType colTypeFromDeclared(const QString& declared);

}  // namespace rt::dv
