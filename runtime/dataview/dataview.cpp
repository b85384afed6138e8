/*
 * Keeps the rows of one data view definition in three buffers (primary, filtered, deleted) and
 * moves them between database and user: retrieving, sorting, filtering, editing, saving, and
 * answering or changing definition properties by text request. setModel installs a parsed
 * definition; retrieve then fills the primary buffer with whole rows, or with null places that
 * readRows fills page by page as rowAt touches them. Code that walks m_primary directly therefore
 * calls readAll first or steps over nulls. The buffers hold plain pointers to rows made by
 * m_store, so dropRows empties both together. Group starts and drop-down lookups are cached
 * against a version number, and compiled expressions stay until clearCompiled.
 */
#include "runtime/dataview/dataview.h"

#include "runtime/dataview/editmask.h"
#include "runtime/dataview/format.h"
#include "runtime/dataview/reader.h"
#include "runtime/dataview/render.h"
#include "runtime/msgbox.h"
#include "runtime/transaction.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QMutex>
#include <QPointer>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStringList>
#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

namespace rt {

using dv::ColType;
using dv::Row;
using dv::RowStatus;
using dv::Value;

namespace {
// Pages of rows read on demand: a screenful and then some, growing while the rows are read in order.
constexpr size_t kFirstPage = 512;
// Reading in order doubles the page before each read, so seven such reads in a row take it from
// 512 to this limit (512 * 128 = 65536). readAll also passes it as the least number of rows it
// wants at once.
constexpr size_t kLargestPage = 65536;
// A page read by the list of its keys names each of them in the statement.
constexpr size_t kLargestListedPage = 1024;
}  // namespace

// What is needed to fetch the rows not read yet. It exists only while at least one primary row is
// unread: dropRows discards it, and so does the read that brings `unread` to 0. `keys` runs
// parallel to m_primary, so whatever changes the order or length of one must do the same to the
// other, or read the rows in first as insertrow and deleterow do.
struct DataView::Pending {
    // Later reads wrap this text as a subquery named q and bind `params` again, so rows are always
    // looked for within the same statement with the same arguments as at the retrieval.
    QString sql;               // the retrieval statement with "?" placeholders
    QVariantList params;
    // Pasted unquoted into the statements after "q.", which is why retrieveKeys accepts it only
    // when it passes plainName.
    QString key;               // the key column's name in the statement's result
    int keyColumn = 0;         // from 0
    // No key occurs twice here; retrieveKeys gives up reading on demand otherwise, since indexOf
    // must lead to one row.
    std::vector<qint64> keys;  // the key of each primary row, in the order of the rows
    // Keys in ascending order are read a page at a time by their range; after a sort, by the list of the
    // page's keys, each found again through `where` (every key with its row index, by key).
    bool ascending = true;
    std::vector<std::pair<qint64, uint32_t>> where;
    // The number of null places in m_primary. Whoever fills a place lowers it by one, and at 0 the
    // whole Pending is dropped.
    size_t unread = 0;
    // The largest size_t stands for "nowhere", so that the first read after a retrieval or a sort
    // counts as a jump.
    size_t sequentialFrom = 0; // where a page read in order would start
    size_t pageSize = 0;
    bool failed = false;       // a read failed: no more tries until the next retrieval

    // The row index in [first, end) of key `k`; `end` when it is none of those rows'.
    size_t indexOf(qint64 k, size_t first, size_t end) const
    {
        // With keys 10, 20, 30, 40 and the window [1, 3), key 30 gives 2. Key 25 stops at 30,
        // which differs, and key 40 lies past the window, so both give 3, the window's end.
        if (ascending) {
            const auto from = keys.begin() + std::ptrdiff_t(first), to = keys.begin() + std::ptrdiff_t(end);
            const auto it = std::lower_bound(from, to, k);
            return it == to || *it != k ? end : size_t(it - keys.begin());
        }
        // The pair (k, 0) sorts before any other entry of key k, so the search lands on that key's
        // one entry. `where` covers the whole list, hence the check of the found index against the
        // window.
        const auto it = std::lower_bound(where.begin(), where.end(), std::pair<qint64, uint32_t>(k, 0));
        return it == where.end() || it->first != k || it->second < first || it->second >= end ? end : it->second;
    }
    // The rows now stand in `order` (old row indexes in their new order).
    void reorder(const std::vector<uint32_t>& order)
    {
        // order[i] is the former index of the row that now stands at i: keys 5, 7, 9 with order 2,
        // 0, 1 become 9, 5, 7.
        std::vector<qint64> moved(keys.size());
        for (size_t i = 0; i < order.size(); ++i)
            moved[i] = keys[order[i]];
        keys = std::move(moved);
        // A sort can leave the keys ascending, for instance one by the key column itself. Pages
        // are then still read by key range and `where` stays empty.
        ascending = std::is_sorted(keys.begin(), keys.end());
        where.clear();
        if (!ascending) {
            where.reserve(keys.size());
            for (size_t i = 0; i < keys.size(); ++i)
                where.emplace_back(keys[i], uint32_t(i));
            std::sort(where.begin(), where.end());
        }
        where.shrink_to_fit();
        // Positions mean other rows after the sort, so the place where ordered reading stood is
        // forgotten and the page size starts again from the smallest.
        sequentialFrom = std::numeric_limits<size_t>::max();
        pageSize = kFirstPage;
    }
};

namespace {


QStringList& searchPaths()
{
    // One list for the process, made on first use; directories are tried in the order they were
    // added.
    static QStringList p;
    return p;
}

// Definitions parsed once per process, copied into each data view that loads them.
QHash<QString, std::shared_ptr<const dv::Model>>& modelCache()
{
    // Entries are added but not replaced, so a definition file changed on disk is not seen again
    // by name while the program runs. The models are const and shared; setModel receives a copy,
    // so modify() on one data view does not reach the others.
    static QHash<QString, std::shared_ptr<const dv::Model>> c;
    return c;
}

QString readText(const QString& path)
{
    // A file that cannot be opened gives a null string and an empty file an empty one. The callers
    // test isEmpty(), so both count as not found.
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(f.readAll());
}

// Splits a request list at blanks outside quotes and parentheses.
QStringList splitTopLevel(const QString& s)
{
    // Blanks inside an unclosed parenthesis or quote stay in the piece: "a.x b.y" gives two
    // requests, while "f('a b', 1)" gives one.
    QStringList out;
    QString cur;
    int depth = 0;
    QChar quote;
    for (int i = 0; i < s.size(); ++i) {
        const QChar c = s[i];
        if (!quote.isNull()) {
            cur += c;
            // A tilde escapes the character after it. Both are copied together, so an escaped
            // quote does not end the quoted part.
            if (c == '~' && i + 1 < s.size()) {
                cur += s[++i];
                continue;
            }
            if (c == quote)
                quote = QChar();
            continue;
        }
        if (c == '\'' || c == '"') {
            quote = c;
            cur += c;
        } else if (c == '(') {
            ++depth;
            cur += c;
        } else if (c == ')') {
            --depth;
            cur += c;
        } else if (c.isSpace() && depth <= 0) {
            // Runs of blanks give no empty pieces. The test for depth is <= 0 rather than == 0, so
            // a stray closing parenthesis does not stop the splitting of what follows.
            if (!cur.isEmpty())
                out << cur;
            cur.clear();
        } else {
            cur += c;
        }
    }
    if (!cur.isEmpty())
        out << cur;
    return out;
}

QString answerOf(const QString& v)
{
    // a row-dependent value is answered in double quotes
    if (v.contains('\t'))
        return '"' + v + '"';
    return v;
}

QString valueAnswer(const Value& v)
{
    return v.toString();
}

}  // namespace

DataView::DataView(QObject* parent) : QObject(parent) {}

DataView::~DataView() = default;

void DataView::addSearchPath(const QString& dir)
{
    if (!searchPaths().contains(dir))
        searchPaths().append(dir);
}

// Looks in the cache, then in the compiled-in resources, then in the search paths. The name is
// trimmed and lower-cased first, so " DW_List " and "dw_list" share one entry, and on a
// case-sensitive file system the file must have a lower-case name. Failure returns -1 before
// setModel is reached, which leaves the present definition and rows as they were.
int DataView::setdataobject(const QString& name)
{
    const QString key = name.trimmed().toLower();
    auto& cache = modelCache();
    auto it = cache.constFind(key);
    if (it == cache.constEnd()) {
        QString text = readText(":/dataviews/" + key + ".dv");
        if (text.isEmpty()) {
            for (const QString& d : searchPaths()) {
                text = readText(QDir(d).filePath(key + ".dv"));
                if (!text.isEmpty())
                    break;
            }
        }
        if (text.isEmpty()) {
            m_lastError = "no data view " + name;
            return -1;
        }
        QString err;
        auto m = dv::Model::parse(text, &err);
        if (!m) {
            m_lastError = key + ": " + err;
            return -1;
        }
        m->name = key;
        // The model is stored under its own key name before use, and the iterator returned by the
        // insert serves the common path below: **it goes from the iterator through the shared
        // pointer to the model, which is copied.
        it = cache.insert(key, std::make_shared<const dv::Model>(std::move(*m)));
    }
    setModel(**it);
    return 1;
}

// Loads a definition from its text without the cache, so the same name can be loaded with
// different texts. The rows and definition in use are replaced only after the text has parsed.
int DataView::loadSyntax(const QString& text, const QString& name)
{
    QString err;
    auto m = dv::Model::parse(text, &err);
    if (!m) {
        m_lastError = err;
        return -1;
    }
    m->name = name;
    setModel(std::move(*m));
    return 1;
}

int DataView::loadFile(const QString& path)
{
    const QString text = readText(path);
    if (text.isEmpty()) {
        m_lastError = "cannot read " + path;
        return -1;
    }
    return loadSyntax(text, QFileInfo(path).completeBaseName());
}

// The order matters. Sort and filter texts are emptied before clearCompiled, which would otherwise
// compile the former definition's texts against the new columns. Children and lookups are keyed by
// column number and so belong to the former columns. The definition's own sort and filter are
// compiled last, once the indexes they look names up in are rebuilt.
void DataView::setModel(dv::Model m)
{
    m_model = std::move(m);
    m_model.rebuildIndexes();
    m_loaded = true;
    // A working copy of the statement: setsqlselect changes this one and leaves the definition's
    // "retrieve" text alone.
    m_sql = m_model.table.get("retrieve");
    dropRows();
    m_children.clear();
    m_lookup.clear();
    m_current = 0;
    m_sortKeys.clear();
    m_filterExpr.reset();
    m_sortText.clear();
    m_filterText.clear();
    clearCompiled();
    const QString sortText = m_model.table.get("sort");
    if (!sortText.trimmed().isEmpty())
        setsort(sortText);
    const QString filterText = m_model.table.get("filter");
    if (!filterText.trimmed().isEmpty())
        setfilter(filterText);
    touch();
    emit layoutChanged();
    emit rowsReset();
}

// Drops the compiled expressions after something they were compiled from has changed, such as a
// computed field's expression or band. Raw node pointers handed out by computeNode and compiled
// end here, so they must not be kept across this call.
void DataView::clearCompiled()
{
    m_exprCache.clear();
    m_computeCache.clear();
    m_groupByExprs.clear();
    // With this list empty its size differs from the number of groups, so groupStarts works the
    // starts out again even if the version has not moved.
    m_groupStarts.clear();
    m_groupVersion = 0;
    // sort keys and the filter hold their own nodes; those that refer to computed fields are rebuilt
    if (!m_sortText.isEmpty()) {
        // The text is copied because setsort takes it by reference: handed the member itself after
        // the clear, it would see an empty text and remove the sort.
        const QString s = m_sortText;
        m_sortText.clear();
        setsort(s);
    }
    if (!m_filterText.isEmpty()) {
        const QString f = m_filterText;
        m_filterText.clear();
        setfilter(f);
    }
}

// ---- buffers ------------------------------------------------------------------------------------

std::vector<Row*>* DataView::buffer(Buffer b)
{
    return b == Primary ? &m_primary : (b == Filter ? &m_filtered : &m_deleted);
}

const std::vector<Row*>* DataView::buffer(Buffer b) const
{
    return b == Primary ? &m_primary : (b == Filter ? &m_filtered : &m_deleted);
}

// The common way to a row, numbered from 1. It returns null for a number out of range and also
// when an unread row could not be fetched, so callers check the result. The pointer stays good
// through sorting and filtering, which move pointers and not rows, until dropRows.
Row* DataView::rowAt(int row, Buffer b) const
{
    const auto* buf = buffer(b);
    if (row < 1 || row > int(buf->size()))
        return nullptr;
    Row* r = (*buf)[size_t(row - 1)];
    // Only primary places can be null, and only while m_pending exists. The read asks for the
    // message to be delayed, as this may run while the list paints. It fills places without
    // resizing the vector, so `buf` still holds.
    if (!r && b == Primary && m_pending) {
        readRows(size_t(row - 1), 0, false);
        r = (*buf)[size_t(row - 1)];
    }
    return r;
}

const Row* DataView::hostRow(int row) const
{
    return rowAt(row, Primary);
}

int DataView::hostRowHeight(int row) const
{
    Q_UNUSED(row);
    return m_model.bandHeight("detail");
}

// Counts changed rows in the primary and filtered buffers. Inserted rows that nobody has edited
// are left out, as are deleted ones, so a result of 0 does not mean that update has nothing to
// send.
int DataView::modifiedcount() const
{
    int n = 0;
    for (const auto* buf : {&m_primary, &m_filtered})
        for (const auto& r : *buf)
            if (r && (r->status == RowStatus::DataModified || r->status == RowStatus::NewModified))
                ++n;
    return n;
}

// The current row and the version are set before the signals go out, so that listeners asking back
// already see the new state.
void DataView::afterRowsReplaced()
{
    m_current = m_primary.empty() ? 0 : 1;
    touch();
    emit rowsReset();
    emit currentRowChanged(m_current);
}

// Clears the pointers, the unread-row bookkeeping and the storage as one step. Leaving any buffer
// filled would keep pointers to rows whose storage is gone. It sends no signal; the callers do
// that once the new rows are in place.
void DataView::dropRows()
{
    m_primary.clear();
    m_filtered.clear();
    m_deleted.clear();
    m_pending.reset();
    m_texts.clear();
    m_store.clear();
}

int DataView::reset()
{
    dropRows();
    afterRowsReplaced();
    return 1;
}

// Makes the present values count as the saved ones. Deleted rows are forgotten and will not be
// sent again; their storage is freed with the next dropRows.
int DataView::resetupdate()
{
    for (auto* buf : {&m_primary, &m_filtered})
        for (auto& r : *buf) {
            if (!r)
                continue;  // not read yet, so unchanged
            r->status = RowStatus::NotModified;
            r->clearChanges();
        }
    m_deleted.clear();
    touch();
    return 1;
}

// ---- retrieve -----------------------------------------------------------------------------------

void DataView::reportDbError(long code, const QString& text, const QString& sql, const QString& detail)
{
    // The code and text are stored whether or not a message appears. A dberror handler that
    // returns true takes the error over and suppresses the message box; the detail goes to the box
    // alone.
    m_sqlCode = code;
    m_sqlErrText = text;
    if (dberror && dberror(code, text, sql))
        return;
    rt::messagebox_with_details(QStringLiteral("数据库错误"), text, detail, rt::Icon::StopSign);
}

// Runs the statement and returns the row count, or -1 after reporting. Rows come either as keys
// alone (retrieveKeys), to be read when touched, or whole in portions. An error before the first
// portion leaves the former rows in place, while one after it leaves the list empty. Children,
// filter, sort and the signals follow in that order.
int DataView::retrieve(const QVariantList& args)
{
    if (!m_loaded) {
        m_lastError = "no definition";
        return -1;
    }
    if (!m_trans) {
        m_lastError = QStringLiteral("数据视图没有连接数据库。");
        reportDbError(-1, m_lastError, QString());
        return -1;
    }
    // retrieval arguments ":name" become bound parameters
    QString sql;
    // Filled in the order the "?" marks are written, so an argument named twice in the statement
    // is bound twice.
    QVariantList params;
    {
        const QString& s = m_sql;
        sql.reserve(s.size());
        QChar quote;
        for (int i = 0; i < s.size(); ++i) {
            const QChar c = s[i];
            if (!quote.isNull()) {
                sql += c;
                if (c == quote)
                    quote = QChar();
                continue;
            }
            if (c == '\'' || c == '"') {
                quote = c;
                sql += c;
                continue;
            }
            // The colon must be followed by a letter or underscore and not preceded by another
            // colon, which leaves casts alone: "d = :day and x::date" becomes "d = ? and x::date".
            // Text in quotes has been copied above without this test.
            if (c == ':' && i + 1 < s.size() && (s[i + 1].isLetter() || s[i + 1] == '_') &&
                !(i > 0 && s[i - 1] == ':')) {
                int j = i + 1;
                while (j < s.size() && (s[j].isLetterOrNumber() || s[j] == '_'))
                    ++j;
                const QString name = s.mid(i + 1, j - i - 1);
                int k = -1;
                for (size_t a = 0; a < m_model.args.size(); ++a)
                    if (m_model.args[a].name.compare(name, Qt::CaseInsensitive) == 0)
                        k = int(a);
                // Names are compared without regard to case. A declared argument the caller gave
                // no value for is bound as null; a name the definition does not declare stays in
                // the statement as written.
                if (k >= 0) {
                    // dates, times and decimals travel as text both engines read
                    params << (k < args.size() ? Value::fromVariant(args[k]).toSqlVariant() : QVariant());
                    sql += '?';
                    // The loop's own ++i then lands on the first character after the name.
                    i = j - 1;
                    continue;
                }
            }
            sql += c;
        }
    }
    // columnIndex gives 0 for an unknown name, so both an empty and an unknown key name end up as
    // -1, which means reading whole rows.
    const int keyColumn = m_demandKey.isEmpty() ? -1 : columnIndex(m_demandKey) - 1;
    // A filter, or a sort by anything but plain columns, needs the values of every row, so reading
    // on demand would gain nothing. retrieveKeys stands last because it runs a statement and, when
    // it succeeds, has already replaced the rows.
    const bool onDemand = keyColumn >= 0 && !m_filterExpr && sortsByColumns() && retrieveKeys(sql, params, keyColumn);
    if (!onDemand) {
        const int nc = columnCount();
        std::vector<ColType> types(static_cast<size_t>(nc));
        for (int c = 0; c < nc; ++c)
            types[size_t(c)] = m_model.columns[size_t(c)].type;
        // On a server the rows come in portions, so that the client never holds the whole result beside
        // the rows made of it. The rows held are replaced once the first portion has come.
        // The server gathers each portion of a cursor whole before it sends it (for the same rows it takes
        // about twice as long as a plain statement, which sends them as they are made), and a portion larger
        // than the memory a server gives a statement by default goes through a file on its disk. The server
        // makes each portion while the one before is read here: 1,000 rows of a list such as the members'
        // (some 0.7 MB) keep the server's gathering and the reading here going side by side from the first
        // portion on, so that a list of a few thousand rows does not wait for one whole portion first.
        QString failure;
        // Tells whether the former rows are gone. The column check and dropRows happen once, with
        // the first portion, and the error path below uses it to decide whether there is a partial
        // list to clear.
        bool replaced = false;
        // The rows of one portion (of `columns` columns) into the primary buffer; false when they end in
        // a failure.
        const auto takeRows = [&](int columns, const std::function<std::unique_ptr<dv::RowReader>()>& reader) {
            if (!replaced) {
                // More columns than the definition has are accepted; fewer are refused, since some
                // of the row's values would have nothing to come from.
                if (columns < nc) {
                    failure = QString("the query gives %1 columns, the data view has %2").arg(columns).arg(nc);
                    return false;
                }
                dropRows();
                replaced = true;
            }
            // The reader is made through a function so that a result refused by the column check
            // is not read at all.
            const std::unique_ptr<dv::RowReader> rows = reader();
            for (bool more = rows->atRow(); more; more = rows->next()) {
                Row* row = m_store.make(uint32_t(nc));
                rows->read(row, types, m_texts);
                m_primary.push_back(row);
            }
            failure = rows->error();
            return failure.isEmpty();
        };
        // On a server whose client library this program shares, its results are read without the driver.
        const int rc = m_trans->readsRowsDirectly() && !dv::pgReadThroughDriver()
                           ? m_trans->readRows(sql, params, kServerPortion,
                                               [&](const pg_result* r) {
                                                   return takeRows(dv::pgColumnCount(r), [r] { return dv::pgReaderOf(r); });
                                               })
                           : m_trans->runInPortions(sql, params, kServerPortion, [&](QSqlQuery& q) {
                                 return takeRows(q.record().count(), [&q] { return dv::readerOf(q); });
                             });
        // There are two kinds of failure: the statement's own, described by the transaction, and
        // one noticed while taking rows, described by `failure`.
        if (rc < 0 || !failure.isEmpty()) {
            if (replaced) {
                // A read cut short is no list: none of it is shown as if it were whole.
                m_primary.clear();
                m_texts.clear();
                m_store.clear();
                afterRowsReplaced();
            }
            if (rc < 0)
                reportDbError(m_trans->sqlCode, m_trans->sqlErrText, sql, m_trans->sqlErrDetail);
            else
                reportDbError(-1, failure, sql);
            return -1;
        }
    }
    const int nc = columnCount();
    m_sqlCode = 0;
    m_sqlErrText.clear();
    // drop-down data views without arguments are read along with their parent
    for (int c = 0; c < nc; ++c) {
        const auto& col = m_model.columns[size_t(c)];
        if (col.editStyle == "dddw") {
            // getchild creates the child on first use, so this loop also loads the definitions of
            // the drop-downs. Only a child without rows is read, so one filled earlier is not read
            // again with each retrieval of its parent; one with arguments is left alone.
            DataView* child = getchild(col.name);
            if (child && child->m_model.args.empty() && child->rowcount() == 0 && child->filteredcount() == 0) {
                // A child takes over its parent's transaction when it is created. One created
                // before settransobject was called still has none and gets it here.
                if (!child->m_trans)
                    child->settransobject(m_trans);
                child->retrieve();
            }
        }
    }
    // The version is moved before filtering because group starts cached for the former rows would
    // otherwise still count as valid. Filtering goes before sorting, so that only the rows kept
    // are sorted.
    if (m_filterExpr) {
        touch();
        filter();
    }
    if (!m_sortKeys.empty()) {
        touch();
        sort();
    }
    afterRowsReplaced();
    return rowcount();
}

namespace {
// A letter or underscore, then letters, digits and underscores: "bill_no" passes, "b.bill_no",
// "2nd" and an empty name do not. Letters of any script count. The name can then be written into a
// statement without quoting.
bool plainName(const QString& name)
{
    if (name.isEmpty() || !(name[0].isLetter() || name[0] == '_'))
        return false;
    for (const QChar c : name)
        if (!(c.isLetterOrNumber() || c == '_'))
            return false;
    return true;
}
}  // namespace

// Reads the key of every row and sets up m_primary with one null place per key. Each check that
// can fail comes before dropRows, so a false return leaves the former rows untouched and retrieve
// goes on to read whole rows.
bool DataView::retrieveKeys(const QString& sql, const QVariantList& params, int keyColumn)
{
    const QString key = m_model.columns[size_t(keyColumn)].dbColumn();
    if (!plainName(key))
        return false;
    std::vector<qint64> keys;
    // Set by takeKeys through its return expressions, so that the outcome is known on the driver
    // path as well, where the return value is not looked at.
    bool usable = true;
    // Takes the keys of `rows`; false, and `usable` false, at one that is not a whole number (the rows
    // cannot be found again by it) or when the rows end early.
    const auto takeKeys = [&](dv::RowReader& rows) {
        for (bool more = rows.atRow(); more; more = rows.next()) {
            bool ok = false;
            const qint64 k = rows.key(0, ok);
            if (!ok)
                return usable = false;
            keys.push_back(k);
        }
        return usable = rows.error().isEmpty();
    };
    // The statement becomes a subquery, so that the key is addressed by its name in the result
    // whatever tables and aliases lie inside.
    const QString keySql = "SELECT q." + key + " FROM (" + sql + ") q";
    // A failed statement makes the whole retrieval run the statement again, which reports what fails.
    if (m_trans->readsRowsDirectly() && !dv::pgReadThroughDriver()) {
        // The server puts them in order, along an index of the key where one serves (its plan for a
        // statement without the order reads a year of a large shop's journal along its index of the date
        // and time, and takes longer), and sends them whole: every key is kept anyway, and a cursor's plan
        // is made for the first rows.
        if (m_trans->readRows(keySql + " ORDER BY q." + key, params, 0,
                              [&](const pg_result* r) { return takeKeys(*dv::pgReaderOf(r)); }) != 0)
            return false;
    } else {
        // SQLite reads them in the order it finds them (on a journal, that of the index on its date and
        // time, mostly the keys' own order) and they are put in order below: its sorting of a year of a
        // large shop's journal takes longer than reading it.
        QSqlQuery q(m_trans->database_handle());
        if (m_trans->run(q, keySql, params) != 0)
            return false;
        takeKeys(*dv::readerOf(q));
    }
    if (!usable)
        return false;
    // Checking the order takes one pass, and keys that already came in order need no sort.
    if (!std::is_sorted(keys.begin(), keys.end()))
        std::sort(keys.begin(), keys.end());
    // A key found twice cannot tell its rows apart.
    if (std::adjacent_find(keys.begin(), keys.end()) != keys.end())
        return false;
    // Nothing fails from here on. In m_primary a null pointer means "not read yet", and the places
    // stand in ascending key order until a sort.
    dropRows();
    m_primary.assign(keys.size(), nullptr);
    // An empty result gets no Pending, whose existence means that there are unread rows.
    if (keys.empty())
        return true;
    auto p = std::make_unique<Pending>();
    p->sql = sql;
    p->params = params;
    p->key = key;
    p->keyColumn = keyColumn;
    p->keys = std::move(keys);
    // Counted from p->keys because `keys` has just been moved from.
    p->unread = p->keys.size();
    p->sequentialFrom = std::numeric_limits<size_t>::max();
    p->pageSize = kFirstPage;
    m_pending = std::move(p);
    return true;
}

// True without any sort key as well. Only then can a sort be done by reading a few columns and
// leaving the rows unread.
bool DataView::sortsByColumns() const
{
    for (const SortKey& k : m_sortKeys)
        if (k.expr->op != dv::Node::Column || k.expr->column < 0 || k.expr->column >= columnCount())
            return false;
    return true;
}

// Fetches the key and the sort columns of the whole list in one statement, so that sort() can
// order rows that are not read yet. The result is indexed by column number, then by row; columns
// that are not sorted by stay empty. False leaves `values` untouched and makes sort() read the
// rows whole.
bool DataView::readSortColumns(std::vector<std::vector<Value>>& values)
{
    Pending& p = *m_pending;
    if (p.failed || !sortsByColumns())
        return false;
    std::vector<int> columns;
    QString names;
    for (const SortKey& k : m_sortKeys) {
        const int c = k.expr->column;
        // A column named in two sort keys is fetched once; `columns` and the result's columns
        // after the key run in the same order.
        if (std::find(columns.begin(), columns.end(), c) != columns.end())
            continue;
        const QString name = m_model.columns[size_t(c)].dbColumn();
        if (!plainName(name))
            return false;
        columns.push_back(c);
        names += ", q." + name;
    }
    const size_t n = m_primary.size();
    std::vector<std::vector<Value>> out(static_cast<size_t>(columnCount()));
    for (const int c : columns)
        out[size_t(c)].assign(n, Value());
    std::vector<uint8_t> listed(n, 0);  // the database still has the row
    const bool inWork = m_trans->inWork();
    bool ok = false;
    {
        QSqlQuery q(m_trans->database_handle());
        if (m_trans->run(q, "SELECT q." + p.key + names + " FROM (" + p.sql + ") q", p.params) == 0) {
            std::vector<ColType> types;
            for (const int c : columns)
                types.push_back(m_model.columns[size_t(c)].type);
            size_t next = 0;  // the rows come mostly in the order of their keys
            while (q.next()) {
                bool isKey = false;
                const qint64 k = q.value(0).toLongLong(&isKey);
                const size_t at = !isKey ? n : next < n && p.keys[next] == k ? next : p.indexOf(k, 0, n);
                // With keys 10, 20, 30 and rows arriving as 10, 30, 20, the first is found at 0
                // directly. 30 is not the expected 20, so it is searched for and found at 2;
                // `next` is then 3, past the end, and 20 is searched for as well and found at 1.
                next = at + 1;
                if (at >= n)
                    continue;  // a row that came after the retrieval is not one of the list's
                listed[at] = 1;
                if (m_primary[at])
                    continue;  // a row read already sorts by what it holds
                for (size_t i = 0; i < columns.size(); ++i) {
                    const QVariant var = q.value(int(i) + 1);
                    if (!var.isNull())
                        out[size_t(columns[i])][at] = readValue(var, types[i]);
                }
            }
            ok = !q.lastError().isValid();
        }
        q.finish();
    }
    // A read of its own leaves no unit of work open behind it.
    if (!inWork && m_trans->inWork())
        m_trans->commit();
    if (!ok)
        return false;  // the rows are read whole instead, which reports what fails
    const int nc = columnCount();
    for (size_t i = 0; i < n; ++i) {
        Row* r = m_primary[i];
        // A row of this kind no longer counts as unread, so a later page read does not look for it
        // again.
        if (!r && !listed[i]) {
            // A row gone since the retrieval keeps its place with its key alone, as a page read shows it.
            r = m_store.make(uint32_t(nc));
            r->v[size_t(p.keyColumn)] = Value::fromLong(p.keys[i]);
            m_primary[i] = r;
            --p.unread;
        }
        // Rows held in memory sort by their own values, which include edits not saved yet, rather
        // than by what the database has just given.
        if (r)
            for (const int c : columns)
                out[size_t(c)][i] = r->v[size_t(c)];
    }
    // `p` refers to the object destroyed here and must not be used after this line.
    if (p.unread == 0)
        m_pending.reset();
    values = std::move(out);
    return true;
}

// Makes sure row `at` (from 0) is read, along with the rest of its page and at least `minimum`
// rows from it where the limits below allow. Requires m_pending. False means that this or an
// earlier read failed, and places may then still be null. With reportNow false the error message
// is put off until control returns to the event loop. The last page read destroys m_pending.
bool DataView::readRows(size_t at, size_t minimum, bool reportNow) const
{
    auto* self = const_cast<DataView*>(this);  // reading rows changes what is stored, not what is shown
    Pending& p = *m_pending;
    if (p.failed || at >= m_primary.size() || m_primary[at])
        return !p.failed;
    // Rows read in order (a scroll to the end, an export) come in growing pages; a jump reads the page
    // of rows around it.
    size_t first;
    // After a jump that read rows 0 to 511, a request for row 512 doubles the page to 1024 and
    // reads up to row 1535; one for row 1536 then takes 2048 rows.
    if (at == p.sequentialFrom) {
        p.pageSize = std::min(p.pageSize * 2, kLargestPage);
        first = at;
    } else {
        p.pageSize = kFirstPage;
        // Jumps start at a multiple of 512: for row 1300, 1300 - 276 gives 1024, so rows 1024 to
        // 1535 are read and scrolling a little either way needs no new statement.
        first = at - at % kFirstPage;
    }
    size_t end = std::min(m_primary.size(), std::max(first + p.pageSize, at + minimum));
    // The rows of a sorted list are found by their keys, a small page at a time (a long list of keys
    // would have the database scan the whole statement for each page); a reader that has gone on in
    // order for long (an export) or wants every row has the rest read in one pass over the statement.
    const bool whole = !p.ascending && end - first > kLargestListedPage &&
                       (minimum > kLargestListedPage || p.pageSize == kLargestPage);
    // Without a WHERE clause the statement returns the whole list anyway, so the window is widened
    // to take in each row that is still missing.
    if (whole) {
        first = 0;
        end = m_primary.size();
    } else if (!p.ascending) {
        // Row `at` stays inside the shortened window: `first` is either `at` itself or less than
        // 512 below it.
        end = std::min(end, first + kLargestListedPage);
    }
    // Rows already read at both ends are trimmed off. Neither loop needs a bounds check, because
    // m_primary[at] is null and lies inside the window, so they stop there at the latest.
    while (m_primary[first])
        ++first;
    while (m_primary[end - 1])
        --end;
    QString sql = "SELECT * FROM (" + p.sql + ") q";
    QVariantList params = p.params;
    if (p.ascending) {
        // Both bounds are included and come after the statement's own parameters, matching the
        // order of the "?" marks. Rows inside the range that are already held come back too and
        // are skipped below.
        sql += " WHERE q." + p.key + " >= ? AND q." + p.key + " <= ?";
        params << p.keys[first] << p.keys[end - 1];
    } else if (!whole) {
        // The keys of the unread rows, written out: they are whole numbers the database gave.
        QString list;
        list.reserve(int(end - first) * 8);
        // The list cannot come out empty, since row `at` itself is unread.
        for (size_t i = first; i < end; ++i)
            if (!m_primary[i]) {
                if (!list.isEmpty())
                    list += ',';
                list += QString::number(p.keys[i]);
            }
        sql += " WHERE q." + p.key + " IN (" + list + ")";
    }
    const int nc = columnCount();
    std::vector<ColType> types(static_cast<size_t>(nc));
    for (int c = 0; c < nc; ++c)
        types[size_t(c)] = m_model.columns[size_t(c)].type;
    // Remembered before the statement runs, so that the commit below ends only a unit of work that
    // this read opened and not one the caller has in progress.
    const bool inWork = m_trans && m_trans->inWork();
    bool ok = m_trans != nullptr;
    long code = -1;
    QString text = QStringLiteral("数据视图没有连接数据库。"), detail;
    if (ok) {
        QSqlQuery q(m_trans->database_handle());
        ok = m_trans->run(q, sql, params) == 0;
        code = m_trans->sqlCode;
        text = m_trans->sqlErrText;
        detail = m_trans->sqlErrDetail;
        if (ok && q.record().count() < nc) {
            ok = false;
            code = -1;
            text = QString("the query gives %1 columns, the data view has %2").arg(q.record().count()).arg(nc);
        }
        if (ok) {
            size_t next = first;  // the rows come mostly in the order of their keys
            const std::unique_ptr<dv::RowReader> reader = dv::readerOf(q);
            for (bool more = reader->atRow(); more; more = reader->next()) {
                bool isKey = false;
                const qint64 k = reader->key(p.keyColumn, isKey);
                // a row that came into the range after the retrieval is not one of the list's
                const size_t at = !isKey ? end : next < end && p.keys[next] == k ? next : p.indexOf(k, first, end);
                if (at >= end)
                    continue;
                next = at + 1;
                Row*& slot = self->m_primary[at];
                // A row held already may carry edits; it is kept and the values just read are
                // passed over.
                if (slot)
                    continue;
                slot = m_store.make(uint32_t(nc));
                reader->read(slot, types, m_texts);
                --p.unread;
            }
            // Rows taken before the error stay and are counted, so the places and `unread` still
            // agree.
            if (const QString failure = reader->error(); !failure.isEmpty()) {
                ok = false;
                code = -1;
                text = failure;
                detail.clear();
            }
        }
        q.finish();
        // A read of its own leaves no unit of work open behind it.
        if (!inWork && m_trans->inWork())
            m_trans->commit();
    }
    if (!ok) {
        // From now on further calls return at once. Otherwise each repaint would run the failing
        // statement again and bring up another message.
        p.failed = true;
        if (reportNow) {
            self->reportDbError(code, text, sql, detail);
        } else {
            // Rows are read while the list paints: the message waits until the painting is over.
            QPointer<DataView> guard(self);
            // Everything the message needs is captured by value, as this function has returned by
            // the time it runs. The guarded pointer covers a data view destroyed in between.
            QMetaObject::invokeMethod(
                self, [guard, code, text, sql, detail] {
                    if (guard)
                        guard->reportDbError(code, text, sql, detail);
                },
                Qt::QueuedConnection);
        }
        return false;
    }
    // Rows the retrieval listed that are gone since: the key alone tells which row stood there.
    for (size_t i = first; i < end; ++i)
        if (!m_primary[i]) {
            Row* r = m_store.make(uint32_t(nc));
            r->v[size_t(p.keyColumn)] = Value::fromLong(p.keys[i]);
            self->m_primary[i] = r;
            --p.unread;
        }
    // The row after this window is where a reader going forward asks next, and that is how the
    // next call recognises reading in order.
    p.sequentialFrom = end;
    if (p.unread == 0)
        m_pending.reset();
    return true;
}

// Brings in every unread row, reporting a failure at once. Anything that inserts, deletes,
// filters, prints or groups calls it first. After it returns true m_pending is gone and m_primary
// holds no nulls.
bool DataView::readAll() const
{
    // m_pending is tested on every turn because readRows resets it when the last row has come.
    for (size_t i = 0; m_pending && i < m_primary.size(); ++i)
        if (!m_primary[i] && !readRows(i, kLargestPage, true))
            return false;
    return true;
}

int DataView::unreadcount() const
{
    return m_pending ? int(m_pending->unread) : 0;
}

// ---- insert, delete, update ---------------------------------------------------------------------

Value DataView::initialValue(const dv::ColumnDef& c) const
{
    // "null" and "today" are words with a meaning of their own; any other text is converted to the
    // column's type. A column without the property starts as null.
    if (!c.props.has("initial"))
        return {};
    const QString t = c.props.get("initial");
    if (t.compare("null", Qt::CaseInsensitive) == 0)
        return {};
    if (t.compare("today", Qt::CaseInsensitive) == 0)
        return Value::fromDateTime(dv::currentDateTime()).convertTo(c.type);
    return Value::fromString(t).convertTo(c.type);
}

// Inserts before row `before`, or at the end for 0, and returns the new row's number. With five
// rows, insertrow(0) returns 6; insertrow(2) returns 2 and a current row 3 becomes 4, so the same
// row stays current. Unread rows are read first, because an insertion would shift m_primary
// against the pending keys.
int DataView::insertrow(int before)
{
    if (!m_loaded)
        return -1;
    if (before < 0 || before > rowcount() + 1)
        return -1;
    if (!readAll())
        return -1;
    Row* row = m_store.make(uint32_t(m_model.columns.size()));
    for (size_t c = 0; c < m_model.columns.size(); ++c)
        row->v[c] = initialValue(m_model.columns[c]);
    // Set after the initial values, which therefore do not count as edits. The row is saved only
    // once setitem has made it NewModified.
    row->status = RowStatus::New;
    const int at = before == 0 ? rowcount() + 1 : before;
    m_primary.insert(m_primary.begin() + (at - 1), row);
    touch();
    if (m_current >= at)
        ++m_current;
    emit rowInserted(at);
    return at;
}

// Removes a row, 0 meaning the current one. A row that came from the database goes to the deleted
// buffer so that update can send its DELETE. The current number stays, so the following row
// becomes current; after the last of three rows is deleted it drops to 2, and after the only row
// to 0.
int DataView::deleterow(int row)
{
    if (row == 0)
        row = m_current;
    if (row < 1 || row > rowcount())
        return -1;
    if (!readAll())
        return -1;
    Row* r = m_primary[size_t(row - 1)];
    m_primary.erase(m_primary.begin() + (row - 1));
    if (r->status != RowStatus::New && r->status != RowStatus::NewModified)
        m_deleted.push_back(r);  // a new row is dropped; its storage goes with the next reset
    touch();
    if (m_current > rowcount())
        m_current = rowcount();
    emit rowDeleted(row);
    emit currentRowChanged(m_current);
    return 1;
}

// Builds the statements for all changes first and then runs them, deletions before updates and
// inserts, so that a new row can take over the key of a deleted one. The first failure ends it
// with -1 and the row statuses unchanged. This method neither commits nor rolls back; what ran
// before the failure is for the caller to settle.
int DataView::update(bool accept, bool resetflag)
{
    // The hook lets an open editor hand over its text before the changes are gathered. Any answer
    // but 1 stops the save.
    if (accept && acceptHook && acceptHook() != 1)
        return -1;
    if (!m_trans) {
        m_lastError = QStringLiteral("数据视图没有连接数据库。");
        reportDbError(-1, m_lastError, QString());
        return -1;
    }
    const QString table = m_model.table.get("update");
    if (table.isEmpty()) {
        m_lastError = QStringLiteral("数据视图没有指定要保存的表。");
        reportDbError(-1, m_lastError, QString());
        return -1;
    }
    // How a row is found again: by its keys alone (0), by the keys and every updatable column (1),
    // or by the keys and the columns changed (2). The wider forms notice that someone else has
    // changed the row meanwhile.
    const int whereMode = m_model.table.getInt("updatewhere", 0);
    std::vector<int> keys, updatable;
    for (size_t c = 0; c < m_model.columns.size(); ++c) {
        if (m_model.columns[c].key)
            keys.push_back(int(c));
        if (m_model.columns[c].updatable)
            updatable.push_back(int(c));
    }
    if (keys.empty()) {
        m_lastError = QStringLiteral("数据视图没有关键列，无法保存。");
        reportDbError(-1, m_lastError, QString());
        return -1;
    }
    auto colName = [&](int c) { return m_model.columns[size_t(c)].dbColumn(); };
    // Compares with the values as they were read, not the edited ones, so a row whose key was
    // edited is still found. With key id and updatable name and price, of which price was edited,
    // mode 2 gives "id = ? AND price = ?" and mode 1 adds name.
    auto whereFor = [&](const Row& r, QString& sql, QVariantList& params) {
        std::vector<int> cols = keys;
        if (whereMode == 1) {
            for (int c : updatable)
                if (std::find(cols.begin(), cols.end(), c) == cols.end())
                    cols.push_back(c);
        } else if (whereMode == 2) {
            for (int c : updatable)
                if (r.itemModified(size_t(c)) && std::find(cols.begin(), cols.end(), c) == cols.end())
                    cols.push_back(c);
        }
        sql += " WHERE ";
        bool first = true;
        for (int c : cols) {
            if (!first)
                sql += " AND ";
            first = false;
            const Value& o = r.original(size_t(c));
            // In SQL "= NULL" matches no row, so a null needs its own form and binds no parameter.
            if (o.isNull()) {
                sql += colName(c) + " IS NULL";
            } else {
                sql += colName(c) + " = ?";
                params << o.toSqlVariant();
            }
        }
    };
    struct Stmt {
        QString sql;
        QVariantList params;
        // Set for UPDATE and DELETE, where a statement that affects no row means that the row no
        // longer matches its WHERE clause; this is treated as an error.
        bool mustTouchRow;
    };
    std::vector<Stmt> stmts;
    for (const auto& r : m_deleted) {
        if (r->status == RowStatus::New || r->status == RowStatus::NewModified)
            continue;
        Stmt s{"DELETE FROM " + table, {}, true};
        whereFor(*r, s.sql, s.params);
        stmts.push_back(std::move(s));
    }
    // Filtered rows are saved as well: hiding a row does not discard its edits.
    for (const auto* buf : {&m_primary, &m_filtered}) {
        for (const auto& r : *buf) {
            if (!r)
                continue;  // not read yet, so unchanged
            if (r->status == RowStatus::DataModified) {
                Stmt s{"UPDATE " + table + " SET ", {}, true};
                bool any = false;
                for (int c : updatable) {
                    if (!r->itemModified(size_t(c)))
                        continue;
                    if (any)
                        s.sql += ", ";
                    any = true;
                    s.sql += colName(c) + " = ?";
                    s.params << r->v[size_t(c)].toSqlVariant();
                }
                // Happens when only columns not marked as updatable were edited; without the test
                // the statement would have an empty SET list.
                if (!any)
                    continue;
                whereFor(*r, s.sql, s.params);
                stmts.push_back(std::move(s));
            } else if (r->status == RowStatus::NewModified) {
                // columns left empty are not named, so that the table's defaults apply
                QString cols, marks;
                QVariantList params;
                for (int c : updatable) {
                    // A null that was set by an edit is sent as null. One that has been there
                    // since the insertion is left out.
                    if (r->v[size_t(c)].isNull() && !r->itemModified(size_t(c)))
                        continue;
                    if (!cols.isEmpty()) {
                        cols += ", ";
                        marks += ", ";
                    }
                    cols += colName(c);
                    marks += '?';
                    params << r->v[size_t(c)].toSqlVariant();
                }
                if (cols.isEmpty())
                    continue;
                stmts.push_back({"INSERT INTO " + table + " (" + cols + ") VALUES (" + marks + ")", params, false});
            }
        }
    }
    for (const Stmt& s : stmts) {
        QSqlQuery q(m_trans->database_handle());
        const int rc = m_trans->run(q, s.sql, s.params);
        if (rc < 0) {
            reportDbError(m_trans->sqlCode, m_trans->sqlErrText, s.sql, m_trans->sqlErrDetail);
            return -1;
        }
        // Stops at the first row that was not found, before the statements that follow it have
        // run.
        if (s.mustTouchRow && q.numRowsAffected() == 0) {
            reportDbError(-1, QStringLiteral("行在读出后已被修改或删除，未能更新。"), s.sql);
            return -1;
        }
    }
    m_sqlCode = 0;
    m_sqlErrText.clear();
    // Without the reset the rows keep their statuses, and another update would build the same
    // statements again. A caller that may still roll back can use that and call resetupdate later.
    if (resetflag)
        resetupdate();
    return 1;
}

// ---- items --------------------------------------------------------------------------------------

int DataView::columnIndex(const QString& name) const
{
    const QString n = name.trimmed();
    // "#3" names the third column, provided there are that many. "#0" and "#x" give 0, the answer
    // for an unknown column; plain names go through the model's index, whose -1 becomes 0 below.
    if (n.startsWith('#')) {
        bool ok = false;
        const int c = n.mid(1).toInt(&ok);
        return ok && c >= 1 && c <= columnCount() ? c : 0;
    }
    return m_model.columnIndex(n) + 1;
}

QString DataView::columnName(int column) const
{
    if (column < 1 || column > columnCount())
        return QString();
    return m_model.columns[size_t(column - 1)].name;
}

ColType DataView::columnType(int column) const
{
    if (column < 1 || column > columnCount())
        return ColType::String;
    return m_model.columns[size_t(column - 1)].type;
}

// Packs two kinds of answer into one number: a column as its index from 0, a computed object o as
// -(o + 2), and -1 for neither. Object 3 gives -5, and the caller gets it back as -(-5) - 2 = 3. A
// column wins over a computed field of the same name.
int DataView::resolveItem(const QString& name) const
{
    const int c = columnIndex(name);
    if (c > 0)
        return c - 1;
    const int o = m_model.objectIndex(name);
    if (o >= 0 && m_model.objects[size_t(o)].kind == "compute")
        return -(o + 2);
    return -1;
}

// Converts the value to the column's type and marks row and item as changed, even when the value
// equals the former one. A value that does not convert returns -1 with the row untouched. The
// other overloads end up here.
int DataView::setitem(int row, int column, const Value& v)
{
    Row* r = rowAt(row, Primary);
    if (!r || column < 1 || column > columnCount())
        return -1;
    bool ok = true;
    const Value nv = v.convertTo(m_model.columns[size_t(column - 1)].type, &ok);
    if (!ok)
        return -1;
    // A row from the database becomes DataModified (an UPDATE), an inserted one NewModified (an
    // INSERT). ensureChanges must come before the write through r->ch below.
    if (r->status == RowStatus::NotModified || r->status == RowStatus::DataModified) {
        r->ensureChanges();
        r->status = RowStatus::DataModified;
    } else {
        r->ensureChanges();
        r->status = RowStatus::NewModified;
    }
    r->ch->modified[size_t(column - 1)] = 1;
    r->v[size_t(column - 1)] = nv;
    touch();
    emit itemChanged(row, column);
    return 1;
}

int DataView::setitem(int row, int column, const QVariant& v)
{
    return setitem(row, column, Value::fromVariant(v));
}

int DataView::setitem(int row, const QString& column, const QVariant& v)
{
    return setitem(row, columnIndex(column), Value::fromVariant(v));
}

int DataView::setitem(int row, const QString& column, const Value& v)
{
    return setitem(row, columnIndex(column), v);
}

// Gives a null value for a row or column out of range, so the caller cannot tell that from a
// stored null. `original` asks for the value before editing.
Value DataView::getitem(int row, int column, Buffer b, bool original) const
{
    const Row* r = rowAt(row, b);
    if (!r || column < 1 || column > columnCount())
        return {};
    return original ? r->original(size_t(column - 1)) : r->v[size_t(column - 1)];
}

// Gives the stored value without copying it. The pointer leads into the row, so it must not be
// kept beyond the next reset or retrieval.
const Value* DataView::itemref(int row, int column) const
{
    const Row* r = rowAt(row, Primary);
    if (!r || column < 1 || column > columnCount())
        return nullptr;
    return &r->v[size_t(column - 1)];
}

Value DataView::getitem(int row, const QString& column, Buffer b, bool original) const
{
    const int k = resolveItem(column);
    if (k >= 0)
        return getitem(row, k + 1, b, original);
    // Computed fields are worked out for primary rows only, and `original` has no effect on them.
    // Other buffers fall through to a null value.
    if (k <= -2 && b == Primary) {
        const dv::Node* n = computeNode(m_model.objects[size_t(-k - 2)].name);
        return n ? evalAt(*n, row) : Value();
    }
    return {};
}

bool DataView::isnull(int row, const QString& column, Buffer b, bool original) const
{
    return getitem(row, column, b, original).isNull();
}

// This and the typed getters after it fetch through getitem and convert, so an unknown column or
// row is converted from a null value and not reported.
QString DataView::getitemstring(int row, const QString& column, Buffer b, bool original) const
{
    return getitem(row, column, b, original).toString();
}
double DataView::getitemnumber(int row, const QString& column, Buffer b, bool original) const
{
    return getitem(row, column, b, original).toDouble();
}
rt::Decimal DataView::getitemdecimal(int row, const QString& column, Buffer b, bool original) const
{
    return getitem(row, column, b, original).toDecimal();
}
QDate DataView::getitemdate(int row, const QString& column, Buffer b, bool original) const
{
    return getitem(row, column, b, original).toDate();
}
QDateTime DataView::getitemdatetime(int row, const QString& column, Buffer b, bool original) const
{
    return getitem(row, column, b, original).toDateTime();
}
QTime DataView::getitemtime(int row, const QString& column, Buffer b, bool original) const
{
    return getitem(row, column, b, original).toTime();
}
QString DataView::getitemstring(int row, int column, Buffer b, bool original) const
{
    return getitem(row, column, b, original).toString();
}
double DataView::getitemnumber(int row, int column, Buffer b, bool original) const
{
    return getitem(row, column, b, original).toDouble();
}
rt::Decimal DataView::getitemdecimal(int row, int column, Buffer b, bool original) const
{
    return getitem(row, column, b, original).toDecimal();
}
QDateTime DataView::getitemdatetime(int row, int column, Buffer b, bool original) const
{
    return getitem(row, column, b, original).toDateTime();
}

// Column 0 asks for the status of the row. A single item answers only DataModified or NotModified,
// also in an inserted row.
RowStatus DataView::getitemstatus(int row, int column, Buffer b) const
{
    const Row* r = rowAt(row, b);
    if (!r)
        return RowStatus::NotModified;
    if (column == 0)
        return r->status;
    if (column < 1 || column > columnCount())
        return RowStatus::NotModified;
    return r->itemModified(size_t(column - 1)) ? RowStatus::DataModified : RowStatus::NotModified;
}

// Turns a value into the text the column shows, without needing a row. The code table comes first,
// then the drop-down data view, the display format, the edit mask and last the plain text. A value
// that its table or drop-down does not know is shown as it is.
QString DataView::lookupdisplay(int column, const Value& v) const
{
    if (column < 1 || column > columnCount())
        return v.toString();
    const dv::ColumnDef& c = m_model.columns[size_t(column - 1)];
    if (v.isNull())
        return QString();
    if (!c.codes.empty()) {
        auto it = c.codeByData.constFind(v.toString());
        if (it != c.codeByData.constEnd())
            return c.codes[size_t(*it)].display;
        // a numeric value written with another precision ("1.0000" for 1)
        if (v.isNumeric()) {
            for (const auto& e : c.codes) {
                bool ok = false;
                const double d = e.data.toDouble(&ok);
                if (ok && d == v.toDouble())
                    return e.display;
            }
        }
        return v.toString();
    }
    if (c.editStyle == "dddw") {
        auto* self = const_cast<DataView*>(this);
        DataView* child = self->getchild(c.name);
        if (child) {
            LookupCache& lc = m_lookup[column];
            // Built again when the child's rows have changed. An empty map counts as not built, so
            // a child that is filled later is still picked up.
            if (lc.version != child->version() || lc.map.isEmpty()) {
                lc.map.clear();
                // Both column names come from the parent's definition. The shown text is taken
                // through getitemdisplay, so the child's own codes and formats apply to it.
                const int dcol = child->columnIndex(c.props.get("dddw.datacolumn"));
                const int scol = child->columnIndex(c.props.get("dddw.displaycolumn"));
                if (dcol > 0 && scol > 0)
                    for (int r = child->rowcount(); r >= 1; --r)  // the first row of a value wins
                        lc.map.insert(child->getitem(r, dcol).toString(), child->getitemdisplay(r, scol));
                lc.version = child->version();
            }
            auto it = lc.map.constFind(v.toString());
            if (it != lc.map.constEnd())
                return *it;
        }
        return v.toString();
    }
    // no code table: the value as the column shows it, through its display format, else through
    // its edit mask
    for (const auto& o : m_model.objects)
        if (o.kind == "column" && o.column == column - 1) {
            // Keeps the part before the tab: an expression for the format cannot be evaluated
            // here, as there is no row.
            const QString f = o.props.get("format").section('\t', 0, 0);
            if (!f.isEmpty())
                return dv::formatValue(v, f);
            break;
        }
    if (c.editStyle == "editmask")
        return dv::EditMask::of(c.props.get("editmask.mask"), c.type).display(v);
    return v.toString();
}

// The text a cell shows. It follows the same order as lookupdisplay, but here the row is known, so
// a format given as an expression is evaluated for it. A change to one of the two methods usually
// belongs in the other as well.
QString DataView::getitemdisplay(int row, int column) const
{
    if (column < 1 || column > columnCount())
        return QString();
    const Value v = getitem(row, column);
    const dv::ColumnDef& c = m_model.columns[size_t(column - 1)];
    if (!c.codes.empty() || c.editStyle == "dddw")
        return lookupdisplay(column, v);
    for (size_t i = 0; i < m_model.objects.size(); ++i) {
        const auto& o = m_model.objects[i];
        if (o.kind == "column" && o.column == column - 1) {
            const QString f = objectProperty(int(i), "format", row);
            if (!f.isEmpty())
                return dv::formatValue(v, f);
            break;
        }
    }
    // no display format: through the edit mask, when the column has one
    if (c.editStyle == "editmask")
        return dv::EditMask::of(c.props.get("editmask.mask"), c.type).display(v);
    return v.toString();
}

// ---- expressions --------------------------------------------------------------------------------

dv::CompileEnv DataView::compileEnv(int defaultGroupLevel) const
{
    // Tells the compiler how to resolve names. Computed fields are compiled when an expression
    // mentions them, so computeNode can be entered again while it is still compiling; m_compiling
    // is there for that.
    dv::CompileEnv env;
    env.columnCount = columnCount();
    env.defaultGroupLevel = defaultGroupLevel;
    env.column = [this](const QString& n) { return m_model.columnIndex(n); };
    env.compute = [this](const QString& n) { return computeNode(n); };
    return env;
}

// Returns the compiled expression of a computed field, compiling it on first use. The cache owns
// the node, and the pointer is good until clearCompiled. Null means no such field, an expression
// that does not compile, or a field met again while it is being compiled.
const dv::Node* DataView::computeNode(const QString& name) const
{
    const QString key = name.toLower();
    auto it = m_computeCache.constFind(key);
    if (it != m_computeCache.constEnd())
        return it->get();
    const int o = m_model.objectIndex(name);
    if (o < 0 || m_model.objects[size_t(o)].kind != "compute")
        return nullptr;
    if (m_compiling.contains(key))
        return nullptr;  // a computed field that refers to itself
    m_compiling.insert(key);
    const auto& obj = m_model.objects[size_t(o)];
    // an aggregate without "for" in a group band counts over its group
    int level = -1;
    // Band "trailer.2" gives level 2; a plain "header" or "detail" keeps -1.
    const QString band = obj.props.get("band").toLower();
    if (band.startsWith("header.") || band.startsWith("trailer."))
        level = band.section('.', 1, 1).toInt();
    QString err;
    std::shared_ptr<dv::Node> n(dv::compileExpr(obj.props.get("expression"), compileEnv(level), &err).release());
    // The name has been taken out of m_compiling before this return. Left in, it would make every
    // later request for the field look like a reference to itself.
    m_compiling.remove(key);
    if (!n)
        return nullptr;
    m_computeCache.insert(key, n);
    return n.get();
}

// Caches by the exact text of the expression, so callers trim it first. A text that does not
// compile is not remembered and is tried again next time.
const dv::Node* DataView::compiled(const QString& expr, QString* error) const
{
    auto it = m_exprCache.constFind(expr);
    if (it != m_exprCache.constEnd())
        return it->get();
    std::shared_ptr<dv::Node> n(dv::compileExpr(expr, compileEnv(), error).release());
    if (!n)
        return nullptr;
    m_exprCache.insert(expr, n);
    return n.get();
}

Value DataView::evalAt(const dv::Node& n, int row) const
{
    dv::EvalContext ctx{this, rowAt(row, Primary), row};
    if (!ctx.row)
        ctx.rowNo = row;
    return dv::evalExpr(n, ctx);
}

QString DataView::evaluate(const QString& expr, int row) const
{
    const dv::Node* n = compiled(expr.trimmed());
    if (!n)
        return QStringLiteral("!");
    return valueAnswer(evalAt(*n, row));
}

// Hands out shared ownership of the cached node, so a caller can keep it and evaluate it for many
// rows without looking the text up again.
std::shared_ptr<const dv::Node> DataView::compileExpression(const QString& expr) const
{
    const QString e = expr.trimmed();
    if (!compiled(e))
        return nullptr;
    return m_exprCache.value(e);
}

QString DataView::evaluate(const dv::Node& n, int row) const
{
    return valueAnswer(evalAt(n, row));
}

// A property may hold a default and an expression with a tab between them. Without a tab the text
// is the answer. With "0", a tab and "if(qty < 0, 255, 0)", a row with qty -3 gives "255"; if the
// expression does not compile, the answer is the default "0".
QString DataView::objectProperty(int object, const QString& prop, int row) const
{
    if (object < 0 || object >= int(m_model.objects.size()))
        return QString();
    const QString v = m_model.objects[size_t(object)].props.get(prop);
    const int tab = v.indexOf('\t');
    if (tab < 0)
        return v;
    const dv::Node* n = compiled(v.mid(tab + 1).trimmed());
    if (!n)
        return v.left(tab);
    return valueAnswer(evalAt(*n, row));
}

// ---- sort, filter, find -------------------------------------------------------------------------

int DataView::setsort(const QString& criteria)
{
    // The keys are collected here and replace the present ones only when all have compiled, so a
    // faulty text leaves the former sort in force. This records the order but moves no rows;
    // sort() does that.
    std::vector<SortKey> keys;
    // split at commas outside parentheses and quotes
    QStringList parts;
    {
        QString cur;
        int depth = 0;
        QChar quote;
        for (QChar c : criteria) {
            if (!quote.isNull()) {
                cur += c;
                if (c == quote)
                    quote = QChar();
                continue;
            }
            if (c == '\'' || c == '"')
                quote = c;
            else if (c == '(')
                ++depth;
            else if (c == ')')
                --depth;
            else if (c == ',' && depth == 0) {
                parts << cur;
                cur.clear();
                continue;
            }
            cur += c;
        }
        parts << cur;
    }
    for (QString p : parts) {
        p = p.trimmed();
        if (p.isEmpty())
            continue;
        SortKey k;
        // The direction is the last word, if that is A or D in either case: "upper(name) d" sorts
        // by upper(name), descending. Any other last word is part of the expression. An empty text
        // leaves no keys and so removes the sort.
        const int sp = p.lastIndexOf(QRegularExpression("\\s"));
        if (sp > 0) {
            const QString dir = p.mid(sp + 1).trimmed().toUpper();
            if (dir == "A" || dir == "D") {
                k.descending = dir == "D";
                p = p.left(sp).trimmed();
            }
        }
        QString err;
        k.expr.reset(dv::compileExpr(p, compileEnv(), &err).release());
        if (!k.expr) {
            m_lastError = "sort: " + err;
            return -1;
        }
        keys.push_back(std::move(k));
    }
    m_sortKeys = std::move(keys);
    m_sortText = criteria;
    return 1;
}

namespace {

// Codes of one sort key, one per row, that order as the key's values do under Value::compare (null
// first): whole numbers, decimals, dates and times as themselves, floating numbers by their bits, and
// anything else (text, mixed kinds) by its rank among the key's distinct values. `span` is the
// largest code, so that several keys can be packed into one integer when they fit.
struct KeyCodes {
    std::vector<uint64_t> code;
    uint64_t span = 0;
};

// Chooses among three encodings: whole-number kinds by their distance from the smallest value,
// floating numbers by their bit pattern, anything else by rank. Whole numbers 5, null, 9 become 1,
// 0, 5 with span 5. Values of one kind are needed for the first two; mixed kinds are ranked
// through Value::compare.
KeyCodes encodeKey(const std::vector<Value>& vals)
{
    const size_t n = vals.size();
    KeyCodes out;
    out.code.resize(n);
    Value::Kind kind = Value::Null;
    bool single = true;
    for (const Value& v : vals) {
        if (v.isNull())
            continue;
        if (kind == Value::Null)
            kind = v.kind();
        else if (v.kind() != kind) {
            single = false;
            break;
        }
    }
    const bool integral = kind == Value::Long || kind == Value::Decimal || kind == Value::Date ||
                          kind == Value::DateTime || kind == Value::Time || kind == Value::Bool;
    if (single && integral) {
        qint64 lo = std::numeric_limits<qint64>::max(), hi = std::numeric_limits<qint64>::min();
        for (const Value& v : vals)
            if (!v.isNull()) {
                lo = std::min(lo, v.rawLong());
                hi = std::max(hi, v.rawLong());
            }
        // null 0, values from 1 up
        for (size_t r = 0; r < n; ++r)
            out.code[r] = vals[r].isNull() ? 0 : uint64_t(vals[r].rawLong()) - uint64_t(lo) + 1;
        // The subtraction is unsigned so that it cannot overflow. With the smallest and largest
        // 64-bit values both present, the difference is 2^64 - 1 and adding 1 wraps to 0, which
        // sends the key on to the ranking.
        out.span = kind == Value::Null ? 0 : uint64_t(hi) - uint64_t(lo) + 1;
        if (kind == Value::Null || out.span != 0)
            return out;
        // values across the whole 64-bit range: ranked below like text
    }
    if (single && kind == Value::Double) {
        // A NaN has no place in the order that the bits give, so a key holding one is ranked
        // instead.
        bool nan = false;
        for (const Value& v : vals)
            nan = nan || (!v.isNull() && std::isnan(v.toDouble()));
        if (!nan) {
            for (size_t r = 0; r < n; ++r) {
                if (vals[r].isNull()) {
                    out.code[r] = 0;
                    continue;
                }
                double d = vals[r].toDouble();
                if (d == 0)
                    d = 0;  // -0 and 0 are one value
                uint64_t bits;
                std::memcpy(&bits, &d, sizeof bits);
                // Negative numbers have all bits inverted, so that a larger magnitude sorts lower;
                // the others get the top bit set and land above them. -2.0 becomes 3FFF..., -1.0
                // becomes 400F... and 1.0 becomes BFF0..., which compare as the numbers do.
                bits = (bits & (uint64_t(1) << 63)) ? ~bits : bits | (uint64_t(1) << 63);
                out.code[r] = bits == ~uint64_t(0) ? bits : bits + 1;  // keep 0 for null
            }
            // Such a key takes all 64 bits, so it can be packed only with keys whose codes are all
            // alike.
            out.span = ~uint64_t(0);
            return out;
        }
    }
    // rank: distinct texts first gathered through a hash, other kinds through one ordering of the rows
    std::vector<uint32_t> uniq;  // row index of each distinct value
    std::vector<uint32_t> rowToUniq(n);
    if (single && kind == Value::String) {
        // The hash keys are views into the texts of `vals`, not copies; `vals` must stay unchanged
        // while this map is in use.
        QHash<QStringView, uint32_t> seen;
        seen.reserve(qsizetype(std::min<size_t>(n, 1 << 16)));
        bool hasNull = false;
        uint32_t nullUniq = 0;
        for (size_t r = 0; r < n; ++r) {
            if (vals[r].isNull()) {
                // All nulls share one entry in `uniq`, represented by the first row that has one.
                if (!hasNull) {
                    hasNull = true;
                    nullUniq = uint32_t(uniq.size());
                    uniq.push_back(uint32_t(r));
                }
                rowToUniq[r] = nullUniq;
                continue;
            }
            auto it = seen.find(vals[r].stringView());
            if (it == seen.end()) {
                it = seen.insert(vals[r].stringView(), uint32_t(uniq.size()));
                uniq.push_back(uint32_t(r));
            }
            rowToUniq[r] = *it;
        }
    } else {
        // Other kinds are not gathered first: each row stands for itself, and equal values get the
        // same rank below.
        uniq.resize(n);
        for (size_t r = 0; r < n; ++r)
            uniq[r] = rowToUniq[r] = uint32_t(r);
    }
    std::vector<uint32_t> order(uniq.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = uint32_t(i);
    // Only the distinct values are compared. Texts "b", "a", "b" give two entries (rows 0 and 1),
    // ordered as 1, 0; the ranks make "a" 0 and "b" 1, and the rows get the codes 1, 0, 1.
    std::stable_sort(order.begin(), order.end(),
                     [&](uint32_t a, uint32_t b) { return Value::compare(vals[uniq[a]], vals[uniq[b]]) < 0; });
    std::vector<uint64_t> rank(uniq.size());
    uint64_t cur = 0;
    for (size_t i = 0; i < order.size(); ++i) {
        // The rank moves on only where neighbours differ under Value::compare, so entries that
        // compare as equal tie and leave the decision to the next sort key.
        if (i > 0 && Value::compare(vals[uniq[order[i - 1]]], vals[uniq[order[i]]]) != 0)
            ++cur;
        rank[order[i]] = cur;
    }
    for (size_t r = 0; r < n; ++r)
        out.code[r] = rank[rowToUniq[r]];
    out.span = cur;
    return out;
}

// The bits needed for codes 0 to span: 0 gives 0, 1 gives 1, 5 gives 3 and 256 gives 9. A key
// whose rows are all alike takes no room.
int bitsFor(uint64_t span)
{
    return span == 0 ? 0 : 64 - std::countl_zero(span);
}

}  // namespace

// Orders the primary rows by the keys of setsort; rows with equal keys keep their present order.
// The current row keeps its number, not its row. With no keys or fewer than two rows it returns
// without any signal.
int DataView::sort()
{
    if (m_sortKeys.empty() || m_primary.size() < 2)
        return 1;
    const size_t n = m_primary.size();
    const size_t nk = m_sortKeys.size();
    // Rows not read yet stay unread when every key is a column: the values of those columns alone are
    // read for them. Otherwise every row is read first.
    std::vector<std::vector<Value>> unreadValues;
    // readSortColumns fills unreadValues only when it succeeds; otherwise the vector stays empty,
    // which is how the loop below knows that the rows themselves are there to read.
    if (m_pending && !readSortColumns(unreadValues) && !readAll())
        return -1;
    // Every key is read once per row and turned into integer codes; the rows are then ordered by the
    // codes alone, so that the comparisons touch neither the rows nor any text.
    std::vector<KeyCodes> codes;
    codes.reserve(nk);
    {
        std::vector<Value> vals;
        for (size_t k = 0; k < nk; ++k) {
            const dv::Node& e = *m_sortKeys[k].expr;
            if (!unreadValues.empty()) {
                // The values are moved out at their last use, so a column that a later key needs
                // as well has to be copied here.
                bool again = false;  // the same column as a later key
                for (size_t later = k + 1; later < nk; ++later)
                    again = again || m_sortKeys[later].expr->column == e.column;
                if (again)
                    vals = unreadValues[size_t(e.column)];
                else
                    vals = std::move(unreadValues[size_t(e.column)]);
            } else {
                vals.assign(n, Value());
                for (size_t r = 0; r < n; ++r) {
                    // A key that is an expression is evaluated with the row's number before the
                    // sort. A column the row has no value for counts as null.
                    const Row* row = m_primary[r];
                    if (e.op == dv::Node::Column)
                        vals[r] = uint32_t(e.column) < row->n ? row->v[e.column] : Value();
                    else
                        vals[r] = dv::evalExpr(e, dv::EvalContext{this, row, int(r + 1)});
                }
            }
            codes.push_back(encodeKey(vals));
            // Mirrors the codes within 0 to span: 1, 0, 5 with span 5 become 4, 5, 0. Nulls, first
            // in ascending order, come last here.
            if (m_sortKeys[k].descending) {
                KeyCodes& c = codes.back();
                for (uint64_t& x : c.code)
                    x = c.span - x;
            }
        }
    }
    int bits = 0;
    for (const KeyCodes& c : codes)
        bits += bitsFor(c.span);
    std::vector<uint32_t> order;
    if (bits <= 64) {
        // all keys packed into one integer, the first key in the highest bits; the row index breaks
        // ties so that equal rows keep their order
        std::vector<std::pair<uint64_t, uint32_t>> packed(n);
        for (size_t r = 0; r < n; ++r) {
            uint64_t x = 0;
            for (const KeyCodes& c : codes) {
                // With spans 5 and 1 the keys take 3 and 1 bits, and the codes 4 and 1 pack to 4 *
                // 2 + 1 = 9. Shifting a 64-bit number by 64 is undefined in C++, hence the
                // separate case; nothing is lost there, as the other keys then take no bits.
                const int b = bitsFor(c.span);
                x = (b == 64 ? 0 : x << b) | c.code[r];
            }
            packed[r] = {x, uint32_t(r)};
        }
        std::sort(packed.begin(), packed.end());
        order.reserve(n);
        for (const auto& p : packed)
            order.push_back(p.second);
    } else {
        // The codes of one row lie side by side, so a comparison reads adjacent memory.
        std::vector<uint64_t> flat(n * nk);
        for (size_t r = 0; r < n; ++r)
            for (size_t k = 0; k < nk; ++k)
                flat[r * nk + k] = codes[k].code[r];
        order.resize(n);
        for (size_t i = 0; i < n; ++i)
            order[i] = uint32_t(i);
        // The row index as the last criterion does the work of a stable sort: no two rows compare
        // as equal.
        std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
            const uint64_t* x = &flat[a * nk];
            const uint64_t* y = &flat[b * nk];
            for (size_t k = 0; k < nk; ++k)
                if (x[k] != y[k])
                    return x[k] < y[k];
            return a < b;
        });
    }
    std::vector<Row*> sorted;
    sorted.reserve(n);
    for (uint32_t i : order)
        sorted.push_back(m_primary[i]);
    m_primary = std::move(sorted);
    // The pending keys must follow the same order, or rows read later would land in the wrong
    // places. m_pending may be gone by now if no row is unread any more.
    if (m_pending)
        m_pending->reorder(order);
    touch();
    emit rowsReset();
    return 1;
}

int DataView::setfilter(const QString& expr)
{
    // A blank text removes the filter, but rows filtered out come back only with the next call of
    // filter(). One that does not compile returns -1 and leaves the former filter in force.
    if (expr.trimmed().isEmpty()) {
        m_filterExpr.reset();
        m_filterText.clear();
        return 1;
    }
    QString err;
    std::shared_ptr<dv::Node> n(dv::compileExpr(expr, compileEnv(), &err).release());
    if (!n) {
        m_lastError = "filter: " + err;
        return -1;
    }
    m_filterExpr = std::move(n);
    m_filterText = expr;
    return 1;
}

// Divides the primary and filtered rows anew, so rows that now pass come back from the filtered
// buffer. They are added after the primary ones, and a sort is needed if the order matters.
// Deleted rows take no part. Without a filter every row passes.
int DataView::filter()
{
    if (!readAll())
        return -1;
    std::vector<Row*> keep, out;
    keep.reserve(m_primary.size() + m_filtered.size());
    auto pass = [&](const Row* r, int rowNo) {
        if (!m_filterExpr)
            return true;
        dv::EvalContext ctx{this, r, rowNo};
        return dv::truthy(dv::evalExpr(*m_filterExpr, ctx));
    };
    int rowNo = 0;
    for (Row* r : m_primary) {
        ++rowNo;
        (pass(r, rowNo) ? keep : out).push_back(r);
    }
    // Rows outside the primary buffer have no number; expressions that ask for it see 0.
    for (Row* r : m_filtered)
        (pass(r, 0) ? keep : out).push_back(r);
    m_primary = std::move(keep);
    m_filtered = std::move(out);
    // The current number stays when it is still in range, though another row may stand there now.
    // No currentRowChanged is sent, so listeners go by rowsReset.
    if (m_current > rowcount() || (m_current == 0 && rowcount() > 0))
        m_current = rowcount() > 0 ? 1 : 0;
    touch();
    emit rowsReset();
    return 1;
}

int DataView::find(const QString& expr, int start, int end) const
{
    QString err;
    const dv::Node* n = compiled(expr.trimmed(), &err);
    if (!n)
        return -1;
    // Returns the first matching row, 0 for none, or -1 for an expression that does not compile or
    // rows that cannot be read.
    const int count = rowcount();
    if (count == 0)
        return 0;
    if (!readAll())
        return -1;
    start = std::clamp(start, 1, count);
    end = std::clamp(end, 1, count);
    // A start greater than the end searches backwards: 8 and 3 test rows 8, 7, 6, 5, 4, 3. Both
    // ends are tested. Bounds out of range have been moved to the nearest row, so with ten rows a
    // start of 11 means row 10.
    const int step = start <= end ? 1 : -1;
    for (int r = start;; r += step) {
        dv::EvalContext ctx{this, m_primary[size_t(r - 1)], r};
        if (dv::truthy(dv::evalExpr(*n, ctx)))
            return r;
        if (r == end)
            break;
    }
    return 0;
}

// ---- current row, selection ---------------------------------------------------------------------

int DataView::setrow(int row)
{
    if (row < 1 || row > rowcount())
        return -1;
    // The signal goes out on a real change only, so a listener that calls setrow with the same row
    // does not set off an endless exchange.
    if (row != m_current) {
        m_current = row;
        emit currentRowChanged(row);
    }
    return 1;
}

int DataView::scrolltorow(int row)
{
    if (rowcount() == 0)
        return -1;
    // Unlike setrow, a number out of range is moved to the nearest row. The scroll request is sent
    // even when the row is current already, because it may have been scrolled out of view.
    row = std::clamp(row, 1, rowcount());
    setrow(row);
    emit scrollRequested(row);
    return 1;
}

// Row 0 means all primary rows. The mark is kept in the row object, so selecting all must first
// read the rows that are still unread.
int DataView::selectrow(int row, bool select)
{
    if (row == 0) {
        if (!readAll())
            return -1;
        for (auto& r : m_primary)
            r->selected = select;
    } else {
        Row* r = rowAt(row, Primary);
        if (!r)
            return -1;
        r->selected = select;
    }
    emit selectionChanged();
    return 1;
}

bool DataView::isselected(int row) const
{
    const Row* r = rowAt(row, Primary);
    return r && r->selected;
}

// Gives the next selected row after `after`, or 0. Starting from 0 and passing each answer back in
// visits all of them. It walks m_primary directly and so does not cause rows to be read.
int DataView::getselectedrow(int after) const
{
    for (int r = std::max(after + 1, 1); r <= rowcount(); ++r)
        if (m_primary[size_t(r - 1)] && m_primary[size_t(r - 1)]->selected)  // a row not read is not selected
            return r;
    return 0;
}

// ---- groups -------------------------------------------------------------------------------------

const std::vector<int>& DataView::groupStarts(int level) const
{
    const int ng = groupCount();
    // The starts of all levels are worked out together and kept until the version or the number of
    // groups changes. The version is recorded only at the end, so after a failed read the next
    // call tries again.
    if (m_groupVersion != m_version || int(m_groupStarts.size()) != ng) {
        if (ng > 0 && !readAll()) {
            static const std::vector<int> none;
            return none;
        }
        m_groupStarts.assign(size_t(ng), {});
        // The grouping expressions are compiled once and outlive changes of the rows;
        // clearCompiled drops them.
        if (m_groupByExprs.size() != size_t(ng)) {
            m_groupByExprs.assign(size_t(ng), {});
            for (int g = 0; g < ng; ++g)
                for (const QString& by : m_model.groups[size_t(g)].by) {
                    std::shared_ptr<dv::Node> n(dv::compileExpr(by, compileEnv(), nullptr).release());
                    if (n)
                        m_groupByExprs[size_t(g)].push_back(n);
                }
        }
        const int n = rowcount();
        // values of the previous row, per level
        std::vector<std::vector<Value>> prev(static_cast<size_t>(ng));
        for (int r = 1; r <= n; ++r) {
            dv::EvalContext ctx{this, m_primary[size_t(r - 1)], r};
            // The first row starts a group at every level. For rows (A, 1), (A, 1), (A, 2), (B,
            // 2), level 1 starts at 1 and 4 and level 2 at 1, 3 and 4; the last one comes from the
            // outer change although its own value stayed the same.
            bool outerChanged = r == 1;
            for (int g = 0; g < ng; ++g) {
                std::vector<Value> cur;
                for (const auto& e : m_groupByExprs[size_t(g)])
                    cur.push_back(dv::evalExpr(*e, ctx));
                bool changed = outerChanged;
                if (!changed) {
                    for (size_t k = 0; k < cur.size(); ++k)
                        if (Value::compare(cur[k], prev[size_t(g)][k]) != 0 || cur[k].isNull() != prev[size_t(g)][k].isNull()) {
                            changed = true;
                            break;
                        }
                }
                if (changed)
                    m_groupStarts[size_t(g)].push_back(r);
                prev[size_t(g)] = std::move(cur);
                outerChanged = changed;  // a change of an outer group starts every inner group
            }
        }
        m_groupVersion = m_version;
    }
    static const std::vector<int> none;
    if (level < 1 || level > ng)
        return none;
    return m_groupStarts[size_t(level - 1)];
}

int DataView::findgroupchange(int row, int level) const
{
    if (level < 1 || level > groupCount() || row < 1)
        return -1;
    if (row > rowcount())
        return 0;
    const auto& starts = groupStarts(level);
    // Finds the first group start at or after `row`: with starts 1 and 4, row 2 gives 4, row 4
    // gives 4 and row 5 gives 0, as no further group begins.
    auto it = std::lower_bound(starts.begin(), starts.end(), row);
    return it == starts.end() ? 0 : *it;
}

std::pair<int, int> DataView::hostGroupRange(int level, int row) const
{
    const int n = rowcount();
    if (level < 1 || level > groupCount())
        return {1, n};
    const auto& starts = groupStarts(level);
    // Here the start at or before `row` is wanted, so the search goes one past it and steps back.
    // With starts 1 and 4 and six rows, row 5 gives 4 to 6 and row 2 gives 1 to 3. A level that
    // does not exist has given the whole list above.
    auto it = std::upper_bound(starts.begin(), starts.end(), row);
    const int first = it == starts.begin() ? 1 : *(it - 1);
    const int last = it == starts.end() ? n : *it - 1;
    return {first, last};
}

// ---- query --------------------------------------------------------------------------------------

int DataView::setsqlselect(const QString& sql)
{
    if (sql.trimmed().isEmpty())
        return -1;
    // Takes effect with the next retrieve; the rows held now stay as they are.
    m_sql = sql;
    return 1;
}

QString DataView::getsqlselect() const
{
    return m_sql;
}

DataView* DataView::getchild(const QString& column)
{
    // Returns the drop-down data view of a column, created on first use and owned by m_children
    // until the next setModel. Null means an unknown column, another edit style or a definition
    // that does not load; that failure is not remembered, so the next call tries again.
    const int c = columnIndex(column);
    if (c < 1)
        return nullptr;
    const dv::ColumnDef& def = m_model.columns[size_t(c - 1)];
    if (def.editStyle != "dddw")
        return nullptr;
    auto it = m_children.find(c);
    if (it != m_children.end())
        return it->second.get();
    auto child = std::make_unique<DataView>();
    if (child->setdataobject(def.props.get("dddw.name")) != 1)
        return nullptr;
    child->settransobject(m_trans);
    DataView* p = child.get();
    m_children.emplace(c, std::move(child));
    return p;
}

int DataView::print(const QString& jobName, QString* pdfFile) const
{
    // All rows are read before the report starts, so a database error shows up before printing and
    // not in the middle of it.
    if (!readAll())
        return -1;
    const QString name = jobName.isEmpty() ? m_model.dw.get("print.documentname", m_model.name) : jobName;
    return printDataView(*this, name, pdfFile);
}

// ---- describe -----------------------------------------------------------------------------------

QString DataView::describe(const QString& request) const
{
    // An evaluation request is one request whatever its expression holds (blanks, parentheses, quotes).
    const QString trimmed = request.trimmed();
    if (trimmed.startsWith(QLatin1String("evaluate("), Qt::CaseInsensitive))
        return describeOne(trimmed);
    const QStringList reqs = splitTopLevel(request);
    if (reqs.isEmpty())
        return QString();
    if (reqs.size() == 1)
        return describeOne(reqs[0]);
    // There is one answer per request, in the order of the requests and joined by line breaks; a
    // request that fails still contributes its "!".
    QStringList out;
    for (const QString& r : reqs)
        out << describeOne(r);
    return out.join('\n');
}

QString DataView::describeOne(const QString& req) const
{
    // The lower-case copy serves to recognise the request; the expression and object name are cut
    // from the request as written, so texts inside an expression keep their case.
    const QString low = req.toLower();
    if (!m_loaded)  // without a definition the source text is empty; every property is unknown
        return low == "dataview.syntax" ? QString() : QStringLiteral("!");
    if (low.startsWith("evaluate(")) {
        // evaluate('expr', row) / evaluate("expr", row): the expression runs from the opening quote to
        // the last quote before the final comma, so quotes inside it need no escaping
        const int open = req.indexOf('(');
        const int close = req.lastIndexOf(')');
        if (close <= open)
            return QStringLiteral("!");
        const QString inner = req.mid(open + 1, close - open - 1).trimmed();
        // The last comma separates the row, since the expression may hold commas itself: in
        // "evaluate('if(a > 1, 2, 3)', 5)" the row is 5 and the rest, without its outer quotes, is
        // the expression.
        const int comma = inner.lastIndexOf(',');
        if (comma < 0)
            return QStringLiteral("!");
        bool ok = false;
        const int row = inner.mid(comma + 1).trimmed().toInt(&ok);
        if (!ok)
            return QStringLiteral("!");
        QString expr = inner.left(comma).trimmed();
        if (expr.size() >= 2 && (expr.front() == '\'' || expr.front() == '"') && expr.back() == expr.front())
            expr = expr.mid(1, expr.size() - 2);
        else
            return QStringLiteral("!");
        return evaluate(expr, row);
    }
    if (low.startsWith("dataview."))
        return describeDataView(low.mid(9));
    const int dot = req.indexOf('.');
    if (dot <= 0)
        return QStringLiteral("!");
    QString obj = req.left(dot);
    const QString prop = low.mid(dot + 1);
    // From here an object and a column are looked for side by side. Either may stay at -1, but not
    // both, when describeObject is called; "#2.coltype" is first turned into the second column's
    // name.
    int column = -1;
    if (obj.startsWith('#')) {
        const int c = columnIndex(obj);
        if (c < 1)
            return QStringLiteral("!");
        column = c - 1;
        obj = m_model.columns[size_t(column)].name;
    }
    int o = m_model.objectIndex(obj);
    if (o >= 0 && m_model.objects[size_t(o)].kind == "column")
        column = m_model.objects[size_t(o)].column;
    if (o < 0) {
        column = m_model.columnIndex(obj);
        if (column < 0)
            return QStringLiteral("!");
        // a column without a layout object of its own
        for (size_t i = 0; i < m_model.objects.size(); ++i)
            if (m_model.objects[i].kind == "column" && m_model.objects[i].column == column)
                o = int(i);
    }
    return describeObject(o, column, prop);
}

// Answers the properties of the data view as a whole. "?" stands for a known property without a
// value and "!" for one that is not known. The definition's own values are asked before the
// defaults at the end.
QString DataView::describeDataView(const QString& prop) const
{
    if (prop == "objects") {
        QStringList names;
        for (const auto& o : m_model.objects)
            if (!o.name.isEmpty())
                names << o.name;
        return names.join('\t');
    }
    if (prop == "bands")
        return m_model.bandNames().join('\t');
    if (prop == "syntax")
        return m_model.toSyntax();
    if (prop == "processing")
        return m_model.dw.get("processing", "0");
    if (prop == "units")
        return m_model.dw.get("units", "0");
    if (prop == "rows_per_detail")
        return m_model.dw.get("rows_per_detail", "1");
    if (prop == "column.count")
        return QString::number(columnCount());
    if (prop == "table.select")
        return m_sql;
    if (prop == "table.update")
        return m_model.table.get("update", "?");
    if (prop == "table.sort")
        return m_sortText.isEmpty() ? QStringLiteral("?") : m_sortText;
    if (prop == "table.filter")
        return m_filterText.isEmpty() ? QStringLiteral("?") : m_filterText;
    if (prop == "name")
        return m_model.name;
    // band properties: header.height, header.1.height, trailer.2.color, detail.height ...
    static const QStringList bandWords{"header", "detail", "summary", "footer", "trailer"};
    // For "header.1.height" the first word is "header", the level 1 and the rest "height". For
    // "header.height" the second word is no number, so it stays part of the rest.
    const QString first = prop.section('.', 0, 0);
    if (bandWords.contains(first)) {
        QString bandName = first;
        QString rest = prop.section('.', 1);
        bool numeric = false;
        const int level = rest.section('.', 0, 0).toInt(&numeric);
        if (numeric) {
            bandName += '.' + QString::number(level);
            rest = rest.section('.', 1);
        }
        if (rest.isEmpty())
            return QStringLiteral("!");
        // Bands with a level belong to a group, whose properties hold them under names such as
        // "header.height", and not to the list of bands.
        if (bandName.contains('.')) {
            for (const auto& g : m_model.groups)
                if (g.level == level) {
                    if (rest == "height")
                        return QString::number(g.props.getInt(first + ".height", 0));
                    const QString v = g.props.get(first + '.' + rest);
                    return v.isNull() ? QStringLiteral("?") : answerOf(v);
                }
            return QStringLiteral("!");
        }
        if (first == "trailer")
            return QStringLiteral("!");
        if (rest == "height")
            return QString::number(std::max(0, m_model.bandHeight(bandName)));
        const dv::BandDef* b = m_model.band(bandName);
        if (b && b->props.has(rest))
            return answerOf(b->props.get(rest));
        if (rest == "color")
            return QStringLiteral("536870912");
        return QStringLiteral("?");
    }
    if (m_model.dw.has(prop))
        return answerOf(m_model.dw.get(prop));
    static const QHash<QString, QString> dwDefaults{
        {"color", "16777215"}, {"readonly", "no"}, {"zoom", "100"}, {"print.orientation", "0"},
        {"print.documentname", ""}, {"crosstab.staticmode", "no"}, {"type", "dataview"},
    };
    auto it = dwDefaults.constFind(prop);
    if (it != dwDefaults.constEnd())
        return it->isEmpty() ? QStringLiteral("?") : *it;
    return QStringLiteral("!");
}

QString DataView::describeColumnEdit(const dv::ColumnDef& c, const QString& prop) const
{
    const QString style = c.editStyle;
    const QString family = prop.section('.', 0, 0);
    static const QStringList families{"checkbox", "dddw", "ddlb", "radiobuttons", "edit", "editmask"};
    // The null string tells describeObject to go on looking among the other properties; every
    // answer meant for the caller has to be distinguishable from it by isNull().
    if (!families.contains(family))
        return QString();  // not an edit-style property
    if (prop == "edit.style")
        return style;
    // A property of another edit style than the column's own is known but has no value here.
    if (family != style)
        return QStringLiteral("?");
    if (c.props.has(prop))
        return answerOf(c.props.get(prop));
    static const QHash<QString, QString> defaults{
        {"checkbox.on", "1"},        {"checkbox.off", "0"},        {"checkbox.text", ""},
        {"ddlb.required", "no"},     {"ddlb.allowedit", "no"},     {"ddlb.limit", "0"},
        {"dddw.required", "no"},     {"dddw.allowedit", "no"},     {"radiobuttons.columns", "1"},
        {"edit.required", "no"},     {"edit.limit", "0"},          {"edit.displayonly", "no"},
        {"editmask.required", "no"},
    };
    if (prop == "edit.codetable")
        return c.codes.empty() ? QStringLiteral("no") : QStringLiteral("yes");
    auto it = defaults.constFind(prop);
    if (it != defaults.constEnd())
        return it->isEmpty() ? QStringLiteral("?") : *it;
    return QStringLiteral("?");
}

// Describes one property of an object, a column, or a column's object. The pointers below may be
// null one at a time: a column without a layout object is treated as kind "column". Values the
// definition gives are asked before the defaults of the kind.
QString DataView::describeObject(int object, int column, const QString& prop) const
{
    const dv::ObjectDef* o = object >= 0 ? &m_model.objects[size_t(object)] : nullptr;
    const dv::ColumnDef* c = column >= 0 ? &m_model.columns[size_t(column)] : nullptr;
    const QString kind = o ? o->kind : QStringLiteral("column");
    const bool isText = kind == "text";
    const bool isCompute = kind == "compute";
    const bool isColumn = kind == "column";

    if (prop == "type")
        return kind;
    if (prop == "name")
        return o ? o->name : c->name;
    if (prop == "id")
        return isColumn && c ? QString::number(column + 1) : QStringLiteral("!");
    if (prop == "coltype") {
        if (isColumn && c)
            return c->declared.toLower();
        if (isCompute) {
            // A declared type wins. Otherwise the type is worked out from the compiled expression,
            // with the declared types of the columns it uses.
            if (o->props.has("coltype"))
                return o->props.get("coltype");
            const dv::Node* n = computeNode(o->name);
            if (!n)
                return QStringLiteral("!");
            return dv::inferType(*n, [this](int col) { return m_model.columns[size_t(col)].declared.toLower(); });
        }
        return QStringLiteral("!");
    }
    if (prop == "text") {
        if (!isText)
            return o && o->props.has("text") ? answerOf(o->props.get("text")) : QStringLiteral("!");
        QString t = o->props.get("text");
        if (t.contains('\t'))
            return answerOf(t);
        // Double quotes inside the text are escaped with a tilde: say "hi" is answered as say
        // ~"hi~". A text with line breaks is put in quotes as well, so that it can be told apart
        // as one value.
        t.replace('"', "~\"");
        if (t.contains('\r') || t.contains('\n'))
            t = '"' + t + '"';
        return t;
    }
    if (prop == "expression")
        return isCompute ? o->props.get("expression") : QStringLiteral("!");
    // Reached for a column's object and for a column without one. Edit-style properties live in
    // the column definition and not in the layout object, so they are asked there first.
    if (c && (isColumn || !o)) {
        const QString e = describeColumnEdit(*c, prop);
        if (!e.isNull())
            return e;
        if (prop == "values")
            return c->props.has("values") ? c->props.get("values") : QStringLiteral("?");
        if (prop == "dbname")
            return c->dbname.isEmpty() ? QStringLiteral("?") : c->dbname;
        if (prop == "key" || prop == "update")
            return c->props.getBool(prop) ? QStringLiteral("yes") : QStringLiteral("no");
        if (prop == "initial")
            return c->props.has("initial") ? c->props.get("initial") : QStringLiteral("?");
    }
    if (!o)
        return QStringLiteral("!");
    if (o->props.has(prop))
        return answerOf(o->props.get(prop));
    // properties every object of the kind has, with their values when the definition leaves them out
    static const QHash<QString, QString> common{
        {"visible", "1"},          {"band", "detail"},        {"x", "0"},
        {"y", "0"},                {"width", "0"},            {"height", "0"},
        {"alignment", "0"},        {"border", "0"},           {"color", "0"},
        {"background.mode", "1"},  {"background.color", "536870912"},
        {"font.face", QString::fromUtf8("宋体")},                {"font.height", "-9"},
        {"font.weight", "400"},    {"font.italic", "0"},      {"font.underline", "0"},
        {"font.strikethrough", "0"}, {"font.charset", "134"}, {"font.family", "2"},
        {"font.pitch", "2"},       {"tag", ""},               {"pointer", "Arrow!"},
        {"moveable", "0"},         {"resizeable", "0"},       {"slideleft", "no"},
        {"slideup", "no"},         {"height.autosize", "no"},
    };
    static const QHash<QString, QString> lineProps{
        {"visible", "1"}, {"band", "detail"}, {"x1", "0"}, {"y1", "0"}, {"x2", "0"}, {"y2", "0"},
        {"pen.style", "0"}, {"pen.width", "1"}, {"pen.color", "0"}, {"background.mode", "1"},
        {"background.color", "536870912"}, {"tag", ""}, {"moveable", "0"}, {"resizeable", "0"},
    };
    const bool isButton = kind == "button";
    if (isButton && prop == "action")
        return QStringLiteral("0");  // user-defined: the click only signals
    // Decides which table of defaults applies: objects laid out as a rectangle with a font, or
    // drawn shapes described by a pen and two corners.
    const bool textLike = isText || isColumn || isCompute || isButton;
    const auto& table = textLike ? common : lineProps;
    auto it = table.constFind(prop);
    if (it != table.constEnd())
        return it->isEmpty() ? QStringLiteral("?") : *it;
    if (prop == "format" && (isColumn || isCompute))
        return QStringLiteral("[general]");
    if (prop == "tabsequence" && isColumn)
        return QStringLiteral("0");
    if (!textLike && (prop == "x" || prop == "y" || prop == "width" || prop == "height")) {
        // shapes given by their corners
        const int x1 = o->props.getInt("x1"), x2 = o->props.getInt("x2");
        const int y1 = o->props.getInt("y1"), y2 = o->props.getInt("y2");
        // The corners may be given in any direction: (30, 10) and (10, 40) answer x 10, y 10,
        // width 20 and height 30.
        if (prop == "x")
            return QString::number(std::min(x1, x2));
        if (prop == "y")
            return QString::number(std::min(y1, y2));
        if (prop == "width")
            return QString::number(std::abs(x2 - x1));
        return QString::number(std::abs(y2 - y1));
    }
    return QStringLiteral("!");
}

// ---- modify -------------------------------------------------------------------------------------

QString DataView::modify(const QString& request)
{
    // target=value pairs separated by blanks; blanks around "=" allowed
    const QString s = request;
    // Applies the pairs one after another and returns an empty text, or the message of the first
    // that fails. Pairs before the failing one stay applied. An example of a request is: t_1.text
    // = 'a b' t_1.visible=0.
    int i = 0;
    QString result;
    bool changed = false;
    while (i < s.size()) {
        while (i < s.size() && s[i].isSpace())
            ++i;
        if (i >= s.size())
            break;
        const int ts = i;
        while (i < s.size() && s[i] != '=' && !s[i].isSpace())
            ++i;
        const QString target = s.mid(ts, i - ts);
        while (i < s.size() && s[i].isSpace())
            ++i;
        // The position given in the message counts from 1 and points to the start of the target
        // whose "=" is missing.
        if (i >= s.size() || s[i] != '=')
            return QString("Line 1 Column %1: incorrect syntax.").arg(ts + 1);
        ++i;
        while (i < s.size() && s[i].isSpace())
            ++i;
        QString value;
        if (i < s.size() && (s[i] == '\'' || s[i] == '"')) {
            const QChar q = s[i++];
            const int vs = i;
            while (i < s.size() && s[i] != q) {
                // A tilde takes the next character with it, so an escaped quote does not end the
                // value. A tilde at the very end moves `i` past the text, which is why the length
                // taken below is limited to the text's size.
                if (s[i] == '~')
                    ++i;
                ++i;
            }
            value = dv::unescapeValue(QStringView(s).mid(vs, std::min<int>(i, s.size()) - vs));
            ++i;
        } else {
            const int vs = i;
            while (i < s.size() && !s[i].isSpace())
                ++i;
            value = s.mid(vs, i - vs);
        }
        const QString err = modifyOne(target, value);
        if (!err.isEmpty()) {
            result = err;
            break;
        }
        changed = true;
    }
    // One signal covers the whole request, and it is sent also when a later pair failed, since
    // earlier ones have already changed the layout.
    if (changed)
        emit layoutChanged();
    return result;
}

// Changes one property and returns an empty text on success. The target leads to one of four
// places: the data view itself, a band, a column's definition or a layout object.
QString DataView::modifyOne(const QString& target, const QString& value)
{
    const QString low = target.toLower();
    if (low.startsWith("dataview.")) {
        const QString prop = low.mid(9);
        // The statement, sort and filter go through their setters, so that a sort or filter text
        // is compiled at once and a faulty one refused. The rows are not retrieved, sorted or
        // filtered again by this.
        if (prop == "table.select")
            return setsqlselect(value) == 1 ? QString() : QStringLiteral("empty select");
        if (prop == "table.sort")
            return setsort(value) == 1 ? QString() : m_lastError;
        if (prop == "table.filter")
            return setfilter(value) == 1 ? QString() : m_lastError;
        const QString first = prop.section('.', 0, 0);
        if (first == "header" || first == "detail" || first == "summary" || first == "footer" || first == "trailer") {
            QString rest = prop.section('.', 1);
            bool numeric = false;
            // "header.1.color" goes to the group of level 1 under the name "header.color", the
            // same place where describeDataView looks for it.
            const int level = rest.section('.', 0, 0).toInt(&numeric);
            if (numeric) {
                rest = rest.section('.', 1);
                for (auto& g : m_model.groups)
                    if (g.level == level) {
                        g.props.set(first + '.' + rest, value);
                        return QString();
                    }
                return "no group " + QString::number(level);
            }
            for (auto& b : m_model.bands)
                if (b.name == first) {
                    b.props.set(rest, value);
                    return QString();
                }
            // A band that the definition leaves out is added, so that the value has a place and
            // describe finds it later.
            m_model.bands.push_back({first, {}});
            m_model.bands.back().props.set(rest, value);
            return QString();
        }
        m_model.dw.set(prop, value);
        return QString();
    }
    const int dot = target.indexOf('.');
    if (dot <= 0)
        return "Unknown property " + target;
    QString obj = target.left(dot);
    const QString prop = low.mid(dot + 1);
    if (obj.startsWith('#')) {
        const int c = columnIndex(obj);
        if (c < 1)
            return "Unknown object " + obj;
        obj = m_model.columns[size_t(c - 1)].name;
    }
    QString v = value;
    // The words are turned into 0 and 1, so that readers of the property meet one form of the
    // value.
    if (prop == "visible" || prop.endsWith(".italic") || prop.endsWith(".underline")) {
        if (v.compare("false", Qt::CaseInsensitive) == 0 || v.compare("no", Qt::CaseInsensitive) == 0)
            v = "0";
        else if (v.compare("true", Qt::CaseInsensitive) == 0 || v.compare("yes", Qt::CaseInsensitive) == 0)
            v = "1";
    }
    const int o = m_model.objectIndex(obj);
    const int c = m_model.columnIndex(obj);
    static const QStringList columnFamilies{"checkbox", "dddw", "ddlb", "radiobuttons", "edit", "editmask"};
    // A column and its layout object often share a name. Edit-style properties, values, initial,
    // key, update and dbname belong to the column; others, such as color, go on to the layout
    // object below.
    const bool columnProp = c >= 0 && (columnFamilies.contains(prop.section('.', 0, 0)) || prop == "values" ||
                                       prop == "initial" || prop == "key" || prop == "update" || prop == "dbname");
    if (columnProp) {
        dv::ColumnDef& col = m_model.columns[size_t(c)];
        col.props.set(prop == "edit.style" ? QStringLiteral("edit.style") : prop, v);
        const QString name = col.name;
        // re-read the derived fields of the column
        QString syntax = m_model.toSyntax();
        // Writing the definition out and parsing it again rebuilds what the parser derives from
        // the properties, such as the code table and the edit style. Only the columns are taken
        // from the result; objects, groups and bands stay as they are.
        auto re = dv::Model::parse(syntax);
        if (re) {
            re->name = m_model.name;
            m_model.columns = re->columns;
            m_model.rebuildIndexes();
        }
        // Drop-down lookups were built with the former data and display columns and are built
        // again when next needed.
        m_lookup.clear();
        Q_UNUSED(name);
        return QString();
    }
    if (o < 0)
        return "Unknown object " + obj;
    auto& od = m_model.objects[size_t(o)];
    // Objects are looked up by name through the model's index, and the kind decides how they are
    // handled throughout, so these properties stay fixed.
    if (prop == "name" || prop == "type" || prop == "id")
        return "Property " + prop + " cannot be changed";
    od.props.set(prop, v);
    // The expression is part of compiled nodes, and the band decides which group an aggregate
    // counts over, so both need compiling anew. Other properties are read when used, and their
    // expressions are cached by text.
    if (prop == "expression" || prop == "band") {
        clearCompiled();
        touch();
    }
    return QString();
}

}  // namespace rt
