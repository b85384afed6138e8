#include "reports/guide_stats.h"

#include "app/dbvalues.h"
#include "app/schema.h"
#include "mainwin/dashboard.h"
#include "runtime/decimal.h"
#include "ledger/posting.h"

#include <QHash>
#include <QSet>
#include <algorithm>

namespace kestova::journal {

namespace {

// A sum that may be NULL (no posting, or only postings without points).
std::optional<rt::Decimal> sumOf(const QVariant& v)
{
    if (v.isNull() || !v.isValid())
        return std::nullopt;
    return rt::Decimal::fromVariant(v);
}

QVariant asValue(const std::optional<rt::Decimal>& d)
{
    return d ? QVariant(d->toString(4)) : QVariant();
}

// Two sums over the postings of one guide, as a sum over all of them would be: NULL only when both are.
std::optional<rt::Decimal> plus(const std::optional<rt::Decimal>& a, const std::optional<rt::Decimal>& b)
{
    if (!a || !b)
        return a ? a : b;
    return *a + *b;
}

// Older postings name a guide by the whole entry of the staff list ("00012 李四", as the guide list kept
// it, at most the column's width) where every posting now records the staff code ("00012 "). Such an
// entry maps to its code when it is the entry of exactly one current staff member; any other text stays
// as it is. -1 when the staff cannot be read.
int staff_entry_codes(rt::Transaction& t, QHash<QString, QString>& codes)
{
    const int width = text_width("lsz", "dgy");
    QSet<QString> shared;
    auto cur = t.declare("SELECT id, name FROM yuangong");
    if (cur->open() != 0)
        return -1;
    QVariantList r;
    int rc;
    while ((rc = cur->fetch(r)) == 0) {
        const QString entry = r.value(0).toString().trimmed() + " " + r.value(1).toString().trimmed();
        const QString listed = cut_to_width(entry, width);
        const QString code = staff_code(entry);
        if (listed == code)
            continue;
        if (codes.contains(listed) && codes.value(listed) != code)
            shared.insert(listed);
        codes.insert(listed, code);
    }
    if (rc < 0)
        return -1;
    cur->close();
    for (const QString& s : shared)
        codes.remove(s);
    return 0;
}

}  // namespace

int fill_guide_statistics(rt::Transaction& t, const std::optional<GuidePeriod>& period, DbFailure* failure)
{
    auto fail = [&] {
        const DbFailure f = DbFailure::of(t);
        if (failure)
            *failure = f;
        t.rollback();
        return f.code < 0 ? int(f.code) : -1;
    };
    if (lock_table(t, "dgtj") != 0 || t.execute("DELETE FROM dgtj WHERE 1 = 1") != 0)
        return fail();

    // One pass over the journal: per guide the counts and sums of the five codes within the scope. A guide
    // with postings only outside the period still gets its row.
    QString inScope = "1";
    QVariantList params;
    if (period) {
        const QString rq = datetime_column(t, "rq");
        inScope = "CASE WHEN " + rq + " >= ? AND " + rq + " <= ? THEN 1 ELSE 0 END";
        params << day_bound(period->start) << period_end(period->last);
    }
    QStringList figures;
    for (int code : {6, 2, 4, 1, 3})
        figures << QString("SUM(CASE WHEN tsncode = %1 AND inscope = 1 THEN 1 ELSE 0 END)").arg(code)
                << t.dialect().sum(QString("CASE WHEN tsncode = %1 AND inscope = 1 THEN fse END").arg(code));
    const QString sql = "SELECT dgy, " + figures.join(", ") + " FROM (SELECT dgy, tsncode, fse, " + inScope +
                        " AS inscope FROM lsz WHERE dgy <> '' AND dgy <> '无') j GROUP BY dgy";
    struct Guide {
        QString name;
        qint64 n6, n2, n4, n1, n3;
        std::optional<rt::Decimal> s2, s4, s1, s3;
    };
    std::vector<Guide> guides;
    {
        auto cur = t.declare(sql, params);
        if (cur->open() != 0)
            return fail();
        QVariantList r;
        int rc;
        while ((rc = cur->fetch(r)) == 0)
            guides.push_back({r[0].toString(), r[1].toLongLong(), r[3].toLongLong(), r[5].toLongLong(),
                              r[7].toLongLong(), r[9].toLongLong(), sumOf(r[4]), sumOf(r[6]), sumOf(r[8]),
                              sumOf(r[10])});
        if (rc < 0)
            return fail();
        cur->close();
    }
    // Rows naming a guide by a staff entry join the rows of its code.
    QHash<QString, QString> codes;
    if (staff_entry_codes(t, codes) != 0)
        return fail();
    {
        std::vector<Guide> merged;
        QHash<QString, std::size_t> at;
        for (Guide& g : guides) {
            g.name = codes.value(g.name, g.name);
            const auto same = at.constFind(g.name);
            if (same == at.constEnd()) {
                at.insert(g.name, merged.size());
                merged.push_back(g);
                continue;
            }
            Guide& m = merged[*same];
            m.n6 += g.n6, m.n2 += g.n2, m.n4 += g.n4, m.n1 += g.n1, m.n3 += g.n3;
            m.s2 = plus(m.s2, g.s2), m.s4 = plus(m.s4, g.s4), m.s1 = plus(m.s1, g.s1), m.s3 = plus(m.s3, g.s3);
        }
        guides = std::move(merged);
    }
    // A code net of its reversals: a reversal is stored with the opposite sign of its posting, so its
    // sum is added (an earning of 60 and its reversal of -5 net to 55). A NULL operand gives NULL.
    auto net = [](const std::optional<rt::Decimal>& a, qint64 nb, const std::optional<rt::Decimal>& b) {
        if (nb == 0)
            return a;
        if (!a || !b)
            return std::optional<rt::Decimal>();
        return std::optional<rt::Decimal>(*a + *b);
    };
    // The rows to insert, by the columns they write, in the order their column lists first occur.
    std::vector<std::pair<QString, std::vector<QVariantList>>> rowsByColumns;
    for (const Guide& g : guides) {
        // Only the figures whose leading code occurs are written; the others keep the value that the
        // table gives a new row.
        QString cols = "dgy";
        QVariantList values{g.name};
        auto write = [&](const char* column, const QVariant& v) {
            cols += QString(", ") + column;
            values << v;
        };
        if (g.n6 > 0)
            write("khs", g.n6);
        if (g.n2 > 0) {
            write("ffjfcs", g.n2 - g.n4);
            write("ffjfe", asValue(net(g.s2, g.n4, g.s4)));
        }
        if (g.n1 > 0) {
            write("syjfcs", g.n1 - g.n3);
            write("syjfe", asValue(net(g.s1, g.n3, g.s3)));
        }
        auto same = std::find_if(rowsByColumns.begin(), rowsByColumns.end(), [&](const auto& r) { return r.first == cols; });
        if (same == rowsByColumns.end())
            same = rowsByColumns.insert(rowsByColumns.end(), {cols, {}});
        same->second.push_back(values);
    }
    // Several rows a statement: a statement costs far more than a row.
    const std::size_t batch = 100;
    for (const auto& [cols, rows] : rowsByColumns) {
        const QString marks = "(" + QStringList(QList<QString>(rows.front().size(), "?")).join(", ") + ")";
        for (std::size_t from = 0; from < rows.size(); from += batch) {
            const std::size_t n = std::min(batch, rows.size() - from);
            QVariantList values;
            for (std::size_t i = from; i < from + n; ++i)
                values << rows[i];
            if (t.execute("INSERT INTO dgtj (" + cols + ") VALUES " + QStringList(QList<QString>(n, marks)).join(", "),
                          values) != 0)
                return fail();
        }
    }
    if (t.commit() != 0)
        return fail();
    return 0;
}

}  // namespace kestova::journal
