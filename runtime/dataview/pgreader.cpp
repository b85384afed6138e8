// The reader of a PostgreSQL result as the server's client library hands it over: every value is the
// server's text, read here into its column's type without the SQL driver's variant of each value and its
// UTF-16 copy of each text. The usual pairs of a server type and a column type (texts, whole numbers,
// exact decimals, dates and times in their plain form) are read from the text itself; every other value
// is first made the variant the SQL driver makes of it, so that it comes out as it does through the driver.
#include "runtime/dataview/dataview.h"
#include "runtime/dataview/reader.h"

#include <QDate>
#include <QDateTime>
#include <QTime>
#include <atomic>
#include <libpq-fe.h>

namespace rt::dv {
namespace {

// The server's type numbers read here (its catalogue's fixed ones).
constexpr Oid kBool = 16, kBytea = 17, kChar = 18, kName = 19, kInt8 = 20, kInt2 = 21, kInt4 = 23, kRegproc = 24,
              kText = 25, kOid = 26, kXid = 28, kCid = 29, kFloat4 = 700, kFloat8 = 701, kBpchar = 1042,
              kVarchar = 1043, kDate = 1082, kTime = 1083, kTimestamp = 1114, kTimestampTz = 1184, kTimeTz = 1266,
              kNumeric = 1700;

constexpr qint64 kMsPerDay = 86400000LL;

// Set by the tests: every row of the server through the driver.
std::atomic<bool> g_throughDriver{false};

// A value of the server's type `type` (its text `val`) as the SQL driver makes it.
QVariant driverValue(Oid type, const char* val, int len)
{
    switch (type) {
    case kBool:
        return QVariant(val[0] == 't');
    case kInt8:
        if (val[0] == '-')
            return QByteArray::fromRawData(val, len).toLongLong();
        return QByteArray::fromRawData(val, len).toULongLong();
    case kInt2:
    case kInt4:
    case kOid:
    case kRegproc:
    case kXid:
    case kCid:
        return QVariant(atoi(val));
    case kNumeric:
    case kFloat4:
    case kFloat8: {
        bool ok = false;
        double d = QByteArray::fromRawData(val, len).toDouble(&ok);
        if (!ok) {
            if (qstricmp(val, "NaN") == 0)
                d = qQNaN();
            else if (qstricmp(val, "Infinity") == 0)
                d = qInf();
            else if (qstricmp(val, "-Infinity") == 0)
                d = -qInf();
            else
                return QVariant();
        }
        return QVariant(d);
    }
    case kDate:
        return QVariant(QDate::fromString(QString::fromLatin1(val, len), Qt::ISODate));
    case kTime:
    case kTimeTz:
        return QVariant(QTime::fromString(QString::fromLatin1(val, len), Qt::ISODate));
    case kTimestamp:
    case kTimestampTz: {
        // A zone given in hours alone ("+08") is read with its minutes.
        QString text = QString::fromLatin1(val, len);
        if (text.size() > 3 && (text.at(text.size() - 3) == u'+' || text.at(text.size() - 3) == u'-'))
            text += QStringLiteral(":00");
        return QVariant(QDateTime::fromString(text, Qt::ISODate).toLocalTime());
    }
    case kBytea: {
        size_t n = 0;
        unsigned char* bytes = PQunescapeBytea(reinterpret_cast<const unsigned char*>(val), &n);
        const QByteArray out(reinterpret_cast<const char*>(bytes), qsizetype(n));
        PQfreemem(bytes);
        return QVariant(out);
    }
    default:
        return QVariant(QString::fromUtf8(val, len));
    }
}

// A whole number in the server's text form; false for any other text.
bool readWhole(const char* p, int len, qint64& out)
{
    if (len <= 0 || len > 19)
        return false;
    int i = 0;
    const bool neg = p[0] == '-';
    if (neg && ++i == len)
        return false;
    qint64 v = 0;
    for (; i < len; ++i) {
        if (p[i] < '0' || p[i] > '9')
            return false;
        v = v * 10 + (p[i] - '0');  // 18 digits at most: no overflow
    }
    if (len - int(neg) > 18)
        return false;
    out = neg ? -v : v;
    return true;
}

// An exact decimal in the server's text form of NUMERIC with at most four places and fourteen whole
// digits, as units; false otherwise (the general reader takes those).
bool readPlainDecimal(const char* p, int len, qint64& units)
{
    int i = 0;
    const bool neg = len > 0 && p[0] == '-';
    i += int(neg);
    qint64 whole = 0;
    int digits = 0;
    for (; i < len && p[i] >= '0' && p[i] <= '9'; ++i, ++digits)
        whole = whole * 10 + (p[i] - '0');
    if (digits == 0 || digits > 14)
        return false;
    qint64 frac = 0;
    int places = 0;
    if (i < len && p[i] == '.') {
        for (++i; i < len && p[i] >= '0' && p[i] <= '9'; ++i) {
            if (++places > 4)
                return false;
            frac = frac * 10 + (p[i] - '0');
        }
    }
    if (i != len)
        return false;
    for (int k = places; k < 4; ++k)
        frac *= 10;
    units = whole * rt::Decimal::Scale + frac;
    if (neg)
        units = -units;
    return true;
}

// Two or four digits at `p` as a number, -1 when not digits.
int digits(const char* p, int n)
{
    int v = 0;
    for (int i = 0; i < n; ++i) {
        if (p[i] < '0' || p[i] > '9')
            return -1;
        v = v * 10 + (p[i] - '0');
    }
    return v;
}

// A date ("yyyy-mm-dd") or a date and time ("yyyy-mm-dd hh:mm:ss") in the server's plain form, as
// milliseconds from Julian day 0; false for any other form (fractions of a second, zones, years beyond
// four digits, BC), which the general reader takes.
bool readPlainDateTime(const char* p, int len, qint64& ms)
{
    if ((len != 10 && len != 19) || p[4] != '-' || p[7] != '-')
        return false;
    const int y = digits(p, 4), mo = digits(p + 5, 2), d = digits(p + 8, 2);
    if (y < 1 || mo < 0 || d < 0 || !QDate::isValid(y, mo, d))
        return false;
    qint64 time = 0;
    if (len == 19) {
        if (p[10] != ' ' || p[13] != ':' || p[16] != ':')
            return false;
        const int h = digits(p + 11, 2), mi = digits(p + 14, 2), s = digits(p + 17, 2);
        if (h < 0 || h > 23 || mi < 0 || mi > 59 || s < 0 || s > 59)
            return false;
        time = ((h * 60LL + mi) * 60 + s) * 1000;
    }
    ms = QDate(y, mo, d).toJulianDay() * kMsPerDay + time;
    return true;
}

class PgReader : public RowReader {
public:
    explicit PgReader(const PGresult* r) : m_r(r), m_rows(PQntuples(r)) {}
    bool atRow() const override { return m_row < m_rows; }
    bool next() override { return m_unheld.isEmpty() && ++m_row < m_rows; }
    void read(Row* row, const std::vector<ColType>& types, std::vector<SharedTexts>& texts) override;
    qint64 key(int c, bool& isKey) override
    {
        if (PQgetisnull(m_r, m_row, c)) {
            isKey = false;
            return 0;
        }
        const Oid oid = PQftype(m_r, c);
        const char* const p = PQgetvalue(m_r, m_row, c);
        const int len = PQgetlength(m_r, m_row, c);
        qint64 v = 0;
        if ((oid == kInt2 || oid == kInt4 || oid == kInt8) && readWhole(p, len, v)) {
            isKey = true;
            return v;
        }
        return driverValue(oid, p, len).toLongLong(&isKey);
    }
    // A result holds every row or fails whole: nothing ends its rows early.
    QString error() const override { return m_unheld; }

private:
    // How a column is read: from the text itself for the usual pairs of server and column type, else
    // through the driver's variant.
    enum class Way : uint8_t { Text, Whole, WholeDecimal, Decimal, DateTime, Driver };
    void plan(const std::vector<ColType>& types);

    const PGresult* m_r;
    const int m_rows;
    int m_row = 0;
    std::vector<Way> m_ways;
    std::vector<Oid> m_oids;
    QString m_unheld;
};

void PgReader::plan(const std::vector<ColType>& types)
{
    const size_t nc = types.size();
    m_ways.assign(nc, Way::Driver);
    m_oids.assign(nc, 0);
    for (size_t c = 0; c < nc; ++c) {
        const Oid oid = PQftype(m_r, int(c));
        m_oids[c] = oid;
        const bool whole = oid == kInt2 || oid == kInt4 || oid == kInt8;
        switch (types[c]) {
        case ColType::String:
            if (oid == kText || oid == kVarchar || oid == kBpchar || oid == kName || oid == kChar)
                m_ways[c] = Way::Text;
            break;
        case ColType::Long:
            if (whole)
                m_ways[c] = Way::Whole;
            break;
        case ColType::Decimal:
            if (whole)
                m_ways[c] = Way::WholeDecimal;
            else if (oid == kNumeric)
                m_ways[c] = Way::Decimal;
            break;
        case ColType::DateTime:
            if (oid == kTimestamp || oid == kDate)
                m_ways[c] = Way::DateTime;
            break;
        default:
            break;
        }
    }
}

void PgReader::read(Row* row, const std::vector<ColType>& types, std::vector<SharedTexts>& texts)
{
    const int nc = int(types.size());
    if (texts.size() != types.size())
        texts.assign(types.size(), {});
    if (m_ways.size() != types.size())
        plan(types);
    for (int c = 0; c < nc; ++c) {
        if (PQgetisnull(m_r, m_row, c))
            continue;
        const char* const p = PQgetvalue(m_r, m_row, c);
        const int len = PQgetlength(m_r, m_row, c);
        Value& out = row->v[size_t(c)];
        const ColType type = types[size_t(c)];
        switch (m_ways[size_t(c)]) {
        case Way::Text: {
            SharedTexts& shared = texts[size_t(c)];
            if (shared.off) {
                out = Value::fromString(QString::fromUtf8(p, len));
                continue;
            }
            const std::string_view bytes(p, size_t(len));
            const auto it = shared.seenUtf8.find(bytes);
            if (it != shared.seenUtf8.end()) {
                out = it->second;
                ++shared.hits;
            } else {
                out = Value::fromString(QString::fromUtf8(p, len));
                if (shared.seenUtf8.size() < size_t(SharedTexts::kMax))
                    shared.seenUtf8.emplace(std::string(bytes), out);
            }
            shared.count();
            continue;
        }
        case Way::Whole: {
            qint64 v = 0;
            if (readWhole(p, len, v)) {
                out = Value::fromLong(v);
                continue;
            }
            break;
        }
        case Way::WholeDecimal: {
            qint64 v = 0;
            if (readWhole(p, len, v) && !rt::Decimal::beyondRange((long long)v)) {
                out = Value::fromDecimal(rt::Decimal((long long)v));
                continue;
            }
            break;
        }
        case Way::Decimal: {
            qint64 units = 0;
            if (readPlainDecimal(p, len, units)) {
                out = Value::fromDecimal(rt::Decimal::fromUnits(units));
                continue;
            }
            // More places or digits: read exactly all the same, never through a floating number.
            if (const auto d = rt::Decimal::parse(QString::fromLatin1(p, len))) {
                out = Value::fromDecimal(*d);
                continue;
            }
            break;  // not a number (NaN, infinity): as the driver gives it
        }
        case Way::DateTime: {
            qint64 ms = 0;
            if (readPlainDateTime(p, len, ms)) {
                out = Value::fromDateTimeMs(ms);
                continue;
            }
            break;
        }
        case Way::Driver:
            break;
        }
        const QVariant var = driverValue(m_oids[size_t(c)], p, len);
        if (var.isNull())
            continue;
        bool held = true;
        out = type == ColType::String ? texts[size_t(c)].share(var.toString()) : readValue(var, type, &held);
        if (!held && m_unheld.isEmpty())
            m_unheld = rt::unheldAmount(QString::fromUtf8(PQfname(m_r, c)), QString::fromLatin1(p, len));
    }
}

}  // namespace

int pgColumnCount(const pg_result* result)
{
    return PQnfields(result);
}

std::unique_ptr<RowReader> pgReaderOf(const pg_result* result)
{
    return std::make_unique<PgReader>(result);
}

bool pgReadThroughDriver()
{
    return g_throughDriver.load(std::memory_order_relaxed);
}

void testhooks::readServerThroughDriver(bool on)
{
    g_throughDriver.store(on, std::memory_order_relaxed);
}

}  // namespace rt::dv
