/*
 * Turns the current row of a query into typed values, column by column, and shares repeated texts
 * between rows. A caller checks atRow, calls read, then next, and asks error once the rows end,
 * because a failure also ends them. An amount the decimal type cannot hold is noted while reading,
 * which makes the following next return false. Text columns pass through a per-column table that
 * turns itself off when too few texts repeat.
 */
#include "runtime/dataview/reader.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

namespace rt::dv {

Value readValue(const QVariant& var, ColType type, bool* held)
{
    const int tid = var.typeId();
    if (type == ColType::Decimal && rt::Decimal::beyondRange(var)) {
        // Clearing held lets the caller tell a refused amount from a null, since both leave an
        // empty value.
        if (held)
            *held = false;
        return Value();
    }
    switch (type) {
    case ColType::String:
        return Value::fromString(var.toString());
    case ColType::Long:
        // Other variants, such as an unsigned or floating number, leave the switch for the general
        // conversion at the end.
        if (tid == QMetaType::LongLong || tid == QMetaType::Int)
            return Value::fromLong(var.toLongLong());
        break;
    case ColType::DateTime:
        if (tid == QMetaType::QString) {
            qint64 ms = 0;
            return Value::parseDateTimeText(var.toString(), ms) ? Value::fromDateTimeMs(ms) : Value();
        }
        break;
    case ColType::Decimal:
        if (tid == QMetaType::LongLong || tid == QMetaType::Int)
            return Value::fromDecimal(rt::Decimal((long long)var.toLongLong()));
        if (tid == QMetaType::Double)
            return Value::fromDecimal(rt::Decimal::fromDouble(var.toDouble()));
        if (tid == QMetaType::QString)
            if (const auto d = rt::Decimal::parse(var.toString()))
                return Value::fromDecimal(*d);
        break;
    default:
        break;
    }
    return Value::fromVariant(var).convertTo(type);
}

Value SharedTexts::share(const QString& text)
{
    if (off)
        return Value::fromString(text);
    Value out;
    const auto it = seen.constFind(text);
    if (it != seen.cend()) {
        out = it.value();
        ++hits;
    } else {
        out = Value::fromString(text);
        // A full table still answers for the texts it holds; new ones are just not added.
        if (seen.size() < kMax)
            seen.insert(out.stringRef(), out);
    }
    count();
    return out;
}

// Call once per text read, after hits is updated. Both tests use equality, so a column that passes
// the trial is not judged again. With 512 reads, no hit turns sharing off, while a single hit
// keeps it until kTrial, where hits must reach half the reads.
void SharedTexts::count()
{
    // A column none of whose first texts repeated (numbers of cards, mobile numbers, names of members) is
    // left at once, so that a short list does not fill the table with texts no other row shares; any
    // other is judged at the end of the trial.
    constexpr int kFirstLook = 512;
    ++reads;
    if ((reads == kFirstLook && hits == 0) || (reads == kTrial && hits * 2 < reads)) {
        off = true;
        seen.clear();
        seenUtf8.clear();
    }
}

namespace {

// The SQL driver's reader: every value as the driver's variant.
class DriverReader : public RowReader {
public:
    explicit DriverReader(QSqlQuery& q) : m_q(q) {}
    bool atRow() const override { return m_q.isValid(); }
    bool next() override { return m_unheld.isEmpty() && m_q.next(); }
    void read(Row* row, const std::vector<ColType>& types, std::vector<SharedTexts>& texts) override
    {
        const int nc = int(types.size());
        if (texts.size() != types.size())
            texts.assign(types.size(), {});
        for (int c = 0; c < nc; ++c) {
            const QVariant var = m_q.value(c);
            // A null leaves the row's value as it was before the call.
            if (var.isNull())
                continue;
            Value& out = row->v[size_t(c)];
            switch (types[size_t(c)]) {
            case ColType::String: {
                // The driver's text itself, not a copy of it, where it hands back one.
                const QString converted = var.typeId() == QMetaType::QString ? QString() : var.toString();
                // The reference points into var or converted, so both must outlive the share call.
                const QString& text =
                    var.typeId() == QMetaType::QString ? *static_cast<const QString*>(var.constData()) : converted;
                out = texts[size_t(c)].share(text);
                break;
            }
            default: {
                bool held = true;
                out = readValue(var, types[size_t(c)], &held);
                // The first refused amount is the one reported.
                if (!held && m_unheld.isEmpty())
                    m_unheld = rt::unheldAmount(m_q.record().fieldName(c), var.toString());
            }
            }
        }
    }
    qint64 key(int c, bool& isKey) override { return m_q.value(c).toLongLong(&isKey); }
    QString error() const override
    {
        if (!m_unheld.isEmpty())
            return m_unheld;
        return m_q.lastError().isValid() ? m_q.lastError().text() : QString();
    }

private:
    // Borrowed: the query must outlive this reader.
    QSqlQuery& m_q;
    QString m_unheld;
};

}  // namespace

std::unique_ptr<RowReader> readerOf(QSqlQuery& q)
{
    // Steps onto the first row before a reader is chosen, so callers must not call next before the
    // first read; an empty result shows as atRow being false.
    q.next();
    if (auto sqlite = sqliteReaderOf(q))
        return sqlite;
    return std::make_unique<DriverReader>(q);
}

}  // namespace rt::dv
