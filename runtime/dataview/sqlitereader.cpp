// The reader of a SQLite query's rows through SQLite itself, where the SQL driver calls the very SQLite
// library this code calls: once the driver stands on the first row, the rows are read and stepped here,
// texts as UTF-8 (shared by their bytes, so that a repeated text is neither converted nor copied
// again), where the driver would make each text a UTF-16 copy and each value a variant first.
#include "runtime/dataview/dataview.h"
#include "runtime/dataview/reader.h"
#include "runtime/driverlibrary.h"

#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlResult>
#include <algorithm>
#include <atomic>
#include <sqlite3.h>

namespace rt::dv {
namespace {

// Whether the SQL driver calls the very SQLite library this code calls, so that the statements under its
// queries may be read here. Asked once.
bool driverSharesSqlite(const QSqlDriver* driver)
{
    static const bool shared = rt::driverCallsOurLibrary(driver, "sqlite3_step", reinterpret_cast<const void*>(&sqlite3_step));
    return shared;
}

// Set by the tests: every row through the driver.
std::atomic<bool> g_throughDriver{false};

// The SQLite statement under a forward-only query standing on a row, when it may be read here; null
// otherwise (another engine, another SQLite library).
sqlite3_stmt* sqliteStatementOf(const QSqlQuery& q)
{
    const QSqlDriver* d = q.driver();
    if (g_throughDriver.load(std::memory_order_relaxed) || !d || d->dbmsType() != QSqlDriver::SQLite ||
        !q.isForwardOnly() || !q.isValid() || !q.result() || !driverSharesSqlite(d))
        return nullptr;
    const QVariant h = q.result()->handle();
    if (!h.isValid() || qstrcmp(h.typeName(), "sqlite3_stmt*") != 0)
        return nullptr;
    return *static_cast<sqlite3_stmt* const*>(h.constData());
}

// Column `c`'s text (`bytes`, its UTF-8 form) as the driver makes it: valid UTF-8 decoded, anything else
// through SQLite's own UTF-16 conversion, as the driver reads every text.
QString sqliteText(sqlite3_stmt* st, int c, std::string_view bytes)
{
    if (QByteArrayView(bytes.data(), qsizetype(bytes.size())).isValidUtf8())
        return QString::fromUtf8(bytes.data(), qsizetype(bytes.size()));
    const void* wide = sqlite3_column_text16(st, c);
    return QString(static_cast<const QChar*>(wide), sqlite3_column_bytes16(st, c) / qsizetype(sizeof(QChar)));
}

// Column `c` of a row as a key, as the driver's value of it reads as a whole number: a whole number as
// itself, anything else through the variant the driver would make of it; null is no key.
qint64 sqliteKey(sqlite3_stmt* st, int c, bool& isKey)
{
    switch (sqlite3_column_type(st, c)) {
    case SQLITE_INTEGER:
        isKey = true;
        return sqlite3_column_int64(st, c);
    case SQLITE_NULL:
        isKey = false;
        return 0;
    case SQLITE_FLOAT:
        return QVariant(sqlite3_column_double(st, c)).toLongLong(&isKey);
    case SQLITE_TEXT: {
        const char* p = reinterpret_cast<const char*>(sqlite3_column_text(st, c));
        return QVariant(sqliteText(st, c, std::string_view(p ? p : "", size_t(std::max(0, sqlite3_column_bytes(st, c))))))
            .toLongLong(&isKey);
    }
    default:
        return QVariant(QByteArray(static_cast<const char*>(sqlite3_column_blob(st, c)), sqlite3_column_bytes(st, c)))
            .toLongLong(&isKey);
    }
}

class SqliteReader : public RowReader {
public:
    SqliteReader(QSqlQuery& q, sqlite3_stmt* st) : m_q(q), m_st(st) {}
    bool atRow() const override { return m_rc == SQLITE_ROW; }
    bool next() override { return m_unheld.isEmpty() && (m_rc = sqlite3_step(m_st)) == SQLITE_ROW; }
    void read(Row* row, const std::vector<ColType>& types, std::vector<SharedTexts>& texts) override;
    qint64 key(int c, bool& isKey) override { return sqliteKey(m_st, c, isKey); }
    QString error() const override
    {
        if (!m_unheld.isEmpty())
            return m_unheld;
        if (m_rc != SQLITE_ROW && m_rc != SQLITE_DONE)
            return QString::fromUtf8(sqlite3_errmsg(sqlite3_db_handle(m_st)));
        return m_q.lastError().isValid() ? m_q.lastError().text() : QString();
    }

private:
    QSqlQuery& m_q;
    sqlite3_stmt* m_st;
    int m_rc = SQLITE_ROW;
    QString m_unheld;
};

void SqliteReader::read(Row* row, const std::vector<ColType>& types, std::vector<SharedTexts>& texts)
{
    const int nc = int(types.size());
    if (texts.size() != types.size())
        texts.assign(types.size(), {});
    for (int c = 0; c < nc; ++c) {
        const int kind = sqlite3_column_type(m_st, c);
        if (kind == SQLITE_NULL)
            continue;
        Value& out = row->v[size_t(c)];
        const ColType type = types[size_t(c)];
        QVariant var;
        switch (kind) {
        case SQLITE_TEXT: {
            const char* p = reinterpret_cast<const char*>(sqlite3_column_text(m_st, c));
            const std::string_view bytes(p ? p : "", size_t(std::max(0, sqlite3_column_bytes(m_st, c))));
            if (type == ColType::String) {
                SharedTexts& shared = texts[size_t(c)];
                if (shared.off) {
                    out = Value::fromString(sqliteText(m_st, c, bytes));
                    continue;
                }
                const auto it = shared.seenUtf8.find(bytes);
                if (it != shared.seenUtf8.end()) {
                    out = it->second;
                    ++shared.hits;
                } else {
                    std::string key(bytes);
                    out = Value::fromString(sqliteText(m_st, c, bytes));
                    if (shared.seenUtf8.size() < size_t(SharedTexts::kMax))
                        shared.seenUtf8.emplace(std::move(key), out);
                }
                shared.count();
                continue;
            }
            if (type == ColType::DateTime && bytes.size() <= 32) {
                // The usual "yyyy-mm-dd hh:mm:ss" is plain ASCII: read where it lies.
                char16_t wide[32];
                size_t i = 0;
                for (; i < bytes.size() && static_cast<unsigned char>(bytes[i]) < 0x80; ++i)
                    wide[i] = char16_t(bytes[i]);
                if (i == bytes.size()) {
                    qint64 ms = 0;
                    out = Value::parseDateTimeText(QStringView(wide, qsizetype(i)), ms) ? Value::fromDateTimeMs(ms)
                                                                                        : Value();
                    continue;
                }
            }
            var = sqliteText(m_st, c, bytes);
            break;
        }
        case SQLITE_INTEGER: {
            const qint64 i = sqlite3_column_int64(m_st, c);
            if (type == ColType::Long) {
                out = Value::fromLong(i);
                continue;
            }
            if (type == ColType::Decimal && !rt::Decimal::beyondRange((long long)i)) {
                out = Value::fromDecimal(rt::Decimal((long long)i));
                continue;
            }
            var = QVariant(qlonglong(i));
            break;
        }
        case SQLITE_FLOAT: {
            const double d = sqlite3_column_double(m_st, c);
            if (type == ColType::Decimal && !rt::Decimal::beyondRange(d)) {
                out = Value::fromDecimal(rt::Decimal::fromDouble(d));
                continue;
            }
            var = QVariant(d);
            break;
        }
        default:
            var = QByteArray(static_cast<const char*>(sqlite3_column_blob(m_st, c)), sqlite3_column_bytes(m_st, c));
            break;
        }
        bool held = true;
        out = type == ColType::String ? texts[size_t(c)].share(var.toString()) : readValue(var, type, &held);
        if (!held && m_unheld.isEmpty())
            m_unheld = rt::unheldAmount(QString::fromUtf8(sqlite3_column_name(m_st, c)), var.toString());
    }
}

}  // namespace

std::unique_ptr<RowReader> sqliteReaderOf(QSqlQuery& q)
{
    sqlite3_stmt* const st = sqliteStatementOf(q);
    return st ? std::make_unique<SqliteReader>(q, st) : nullptr;
}

void testhooks::readSqliteThroughDriver(bool on)
{
    g_throughDriver.store(on, std::memory_order_relaxed);
}

}  // namespace rt::dv
