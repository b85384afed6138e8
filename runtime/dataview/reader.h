// Reading a query's rows into a data view's rows, behind one interface for every engine: the SQL
// driver's reader (reader.cpp); on SQLite, where the driver calls the very SQLite library this code
// calls, a reader through SQLite itself (sqlitereader.cpp); and on PostgreSQL a reader of the results of
// its client library (pgreader.cpp). The last two spare the driver's UTF-16 copy of each text and its
// variant of each value.
#pragma once
#include "runtime/dataview/row.h"

#include <QHash>
#include <QString>
#include <QVariant>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

class QSqlQuery;
struct pg_result;

namespace rt::dv {

// Per column, the texts read so far, so that equal texts share one copy: names, goods, guides and
// operators repeat from row to row, and one copy of each serves them all, which spares the memory and
// the allocation of each. A column whose texts hardly repeat (numbers of cards, remarks) is left alone
// after a while.
struct SharedTexts {
    static constexpr int kMax = 65536;   // distinct texts kept
    static constexpr int kTrial = 4096;  // texts read before a column repeating less than every other time is left
    struct Utf8Hash {
        using is_transparent = void;
        size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
    };
    QHash<QString, Value> seen;
    // the same for texts read from SQLite as UTF-8, by their bytes
    std::unordered_map<std::string, Value, Utf8Hash, std::equal_to<>> seenUtf8;
    int reads = 0, hits = 0;
    bool off = false;

    // The shared copy of `text`.
    Value share(const QString& text);
    // Counts a read; after the trial, a column whose texts hardly repeat is no longer shared.
    void count();
};

// A value read from the database (not null) as its column's type, from the forms the drivers hand back
// without a detour through a text value where they allow it. A number its column's type cannot hold (an
// amount beyond the range of rt::Decimal) is no value: null, and *held set false.
Value readValue(const QVariant& var, ColType type, bool* held = nullptr);
class RowReader {
public:
    virtual ~RowReader() = default;
    // Whether the reader stands on a row.
    virtual bool atRow() const = 0;
    // Moves to the next row; false at the end of the rows or on a failure (see error()).
    virtual bool next() = 0;
    // The current row's values into `row`, each converted to its column's type (`types`, one per
    // column); the texts of a column that repeat share one copy (`texts`, made one per column here).
    virtual void read(Row* row, const std::vector<ColType>& types, std::vector<SharedTexts>& texts) = 0;
    // Column `c` of the current row as a key, as the driver's value of it reads as a whole number; null
    // is no key (`isKey` false).
    virtual qint64 key(int c, bool& isKey) = 0;
    // What ended the rows before their end; empty when they ended at their end. A row holding a number
    // its column cannot hold ends them (rt::unheldAmount).
    virtual QString error() const = 0;
};

// A reader of the rows of `q` (executed, forward-only), moved onto the first row. `q` must outlive it.
std::unique_ptr<RowReader> readerOf(QSqlQuery& q);
// The reader through SQLite itself of `q` standing on a row, or null when its rows may not be read that
// way (another engine, another SQLite library, or the tests' choice).
std::unique_ptr<RowReader> sqliteReaderOf(QSqlQuery& q);
// The reader of a result of PostgreSQL's client library, on its first row (none when it has no rows).
// `result` must outlive it.
std::unique_ptr<RowReader> pgReaderOf(const pg_result* result);
// The columns of such a result.
int pgColumnCount(const pg_result* result);
// Whether the tests have every row of the server read through the SQL driver.
bool pgReadThroughDriver();

}  // namespace rt::dv
