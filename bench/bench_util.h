// Shared pieces of the benchmarks: timing a side several times, two sides alternated, the spread of the
// times (min / median / max), and the bare sides of a retrieval: a forward-only Qt SQL loop over the same
// statement on the same connection, every value of every row read; or, for a list that reads its rows as
// they are shown, the keys and the page shown.
#pragma once
#include "runtime/transaction.h"

#include <QElapsedTimer>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStringList>
#include <QVariant>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace bench {

// The raw connection of a transaction, for the bare sides alone: the same statements timed without the
// transaction layer around them (and without its door to the money tables).
class BareHandle {
public:
    static QSqlDatabase of(const rt::Transaction& t) { return t.database_handle(); }
    // The server connection under the driver when the program reads rows through it directly, else null.
    static pg_conn* server(const rt::Transaction& t) { return t.serverConnection(); }
};

}  // namespace bench

namespace benchutil {

// Whether the program runs under AddressSanitizer, whose quarantine holds freed memory for a while: the
// resident memory says nothing then of what the program keeps.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kUnderAddressSanitizer = true;
#else
constexpr bool kUnderAddressSanitizer = false;
#endif

struct Spread {
    double min = 0, median = 0, max = 0;
};

inline Spread spread(std::vector<double> ms)
{
    if (ms.empty())
        return {};
    std::sort(ms.begin(), ms.end());
    const size_t n = ms.size();
    const double median = n % 2 ? ms[n / 2] : (ms[n / 2 - 1] + ms[n / 2]) / 2;
    return {ms.front(), median, ms.back()};
}

// Milliseconds that `f` takes.
inline double timed(const std::function<void()>& f)
{
    QElapsedTimer t;
    t.start();
    f();
    return double(t.nsecsElapsed()) / 1e6;
}

// `runs` rounds of both sides, the side that goes first changing each round, so that neither side
// always meets the warmer cache.
inline void alternate(int runs, const std::function<void()>& a, const std::function<void()>& b, std::vector<double>& ta,
                      std::vector<double>& tb)
{
    for (int i = 0; i < runs; ++i) {
        if (i % 2 == 0) {
            ta.push_back(timed(a));
            tb.push_back(timed(b));
        } else {
            tb.push_back(timed(b));
            ta.push_back(timed(a));
        }
    }
}

// A memory figure of the process in MB from /proc/self/status: "VmRSS:" resident now, "VmHWM:" the peak
// since the start or the last resetPeak().
inline double memoryMb(const char* field)
{
    QFile f("/proc/self/status");
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(int(qstrlen(field))).trimmed().split(' ').value(0).toDouble() / 1024.0;
    return 0;
}

// Starts the peak of the resident memory anew from the resident memory now.
inline void resetPeak()
{
    QFile f("/proc/self/clear_refs");
    if (f.open(QIODevice::WriteOnly))
        f.write("5");
}

inline void printSpread(const char* label, const Spread& s)
{
    std::printf("  %-44s min %9.1f  median %9.1f  max %9.1f ms\n", label, s.min, s.median, s.max);
}

// The program's side against the bare side: both spreads and the ratio of the medians.
inline void printPair(const char* program, const std::vector<double>& tp, const char* bare, const std::vector<double>& tb)
{
    const Spread p = spread(tp), b = spread(tb);
    printSpread(program, p);
    printSpread(bare, b);
    std::printf("  %-44s %.2f (min %.2f)\n", "ratio of the medians (min)", b.median > 0 ? p.median / b.median : 0.0,
                b.min > 0 ? p.min / b.min : 0.0);
}

// The guide statistics' bare side: every journal row with a guide, grouped by guide, the period (the two
// parameters) deciding what is counted, over the journal date column `rq` as the program compares it.
inline QString bareGuideStatisticsSql(const QString& rq)
{
    QStringList figures;
    for (int code : {6, 2, 4, 1, 3})
        figures << QString("SUM(CASE WHEN tsncode = %1 AND inscope = 1 THEN 1 ELSE 0 END)").arg(code)
                << QString("SUM(CASE WHEN tsncode = %1 AND inscope = 1 THEN fse END)").arg(code);
    return "SELECT dgy, " + figures.join(", ") + " FROM (SELECT dgy, tsncode, fse, CASE WHEN " + rq + " >= ? AND " +
           rq + " <= ? THEN 1 ELSE 0 END AS inscope FROM lsz WHERE dgy <> '' AND dgy <> '无') j GROUP BY dgy";
}

namespace detail {
inline bool runBare(QSqlQuery& q, const QString& sql, const QVariantList& params)
{
    q.setForwardOnly(true);
    if (!q.prepare(sql))
        return false;
    for (int i = 0; i < params.size(); ++i)
        q.bindValue(i, params[i]);
    return q.exec();
}
}  // namespace detail

// The bare retrieval: a forward-only query on the transaction's own connection, every value read.
// Returns the rows read, -1 when the statement fails.
inline long bareLoop(rt::Transaction& t, const QString& sql, const QVariantList& params)
{
    QSqlQuery q(bench::BareHandle::of(t));
    if (!detail::runBare(q, sql, params))
        return -1;
    long rows = 0;
    const int columns = q.record().count();
    QVariant v;
    while (q.next()) {
        for (int c = 0; c < columns; ++c)
            v = q.value(c);
        ++rows;
    }
    q.finish();
    t.commit();
    return rows;
}

// The rows of the page that a list read on demand fetches first: the data view's first page.
constexpr long kListPage = 512;

// The bare side of a list that reads its rows as they are shown (the journal lists of the main window and
// the query window): every key of the statement in the order of the keys (on SQLite read as they come and
// put in order in the client, as the program does), then the rows of the page that holds the row shown
// (`shownRow`, 0-based; -1 the last row), every value read, on the transaction's own connection. Returns
// the keys read, -1 when a statement fails.
// `readKeys`, when given, reads the keys in place of the driver loop (false when it fails).
inline long bareKeysAndPage(rt::Transaction& t, const QString& sql, const QVariantList& params, const QString& key,
                            long shownRow,
                            const std::function<bool(const QString&, const QVariantList&, std::vector<qint64>&)>&
                                readKeys = {})
{
    std::vector<qint64> keys;
    if (readKeys) {
        if (!readKeys("SELECT q." + key + " FROM (" + sql + ") q ORDER BY q." + key, params, keys))
            return -1;
    } else {
        const bool sqlite = t.engine() == rt::Transaction::Engine::SQLite;
        QSqlQuery q(bench::BareHandle::of(t));
        if (!detail::runBare(q, "SELECT q." + key + " FROM (" + sql + ") q" + (sqlite ? "" : " ORDER BY q." + key),
                             params))
            return -1;
        while (q.next())
            keys.push_back(q.value(0).toLongLong());
        if (sqlite)
            std::sort(keys.begin(), keys.end());
    }
    if (!keys.empty()) {
        const long n = long(keys.size());
        const long at = shownRow < 0 || shownRow >= n ? n - 1 : shownRow;
        const long first = at - at % kListPage, end = std::min(n, first + kListPage);
        QSqlQuery q(bench::BareHandle::of(t));
        if (!detail::runBare(q, "SELECT * FROM (" + sql + ") q WHERE q." + key + " >= ? AND q." + key + " <= ?",
                             params + QVariantList{keys[size_t(first)], keys[size_t(end - 1)]}))
            return -1;
        const int columns = q.record().count();
        QVariant v;
        while (q.next())
            for (int c = 0; c < columns; ++c)
                v = q.value(c);
    }
    t.commit();
    return long(keys.size());
}

}  // namespace benchutil
