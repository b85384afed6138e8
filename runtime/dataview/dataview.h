// The data view engine: a definition (query, columns, code tables, layout) with its rows in three
// buffers (primary, filtered out, deleted), the row and item statuses from which `update` writes the
// changes back, sorting, filtering and finding by expression, groups, computed fields, and the
// property interface `describe` / `modify` / `evaluate`. Usable without any window; the control
// (DataViewControl) shows and prints it.
//
// Rows and columns are counted from 1, as the windows count them. Columns are named or numbered;
// the item getters also take the name of a computed field.
//
// Property answers follow these conventions: "!" for a property (or object) that does not exist, "?"
// for one that exists without a value, and a property that depends on the row as a double-quoted
// default value, a tab and the expression. `describe` also answers evaluation requests:
// evaluate('expr', row), evaluate("expr", row), evaluate('rowheight()', row) and
// evaluate('LookUpDisplay(col)', row).
#pragma once
#include "runtime/dataview/expr.h"
#include "runtime/dataview/model.h"
#include "runtime/dataview/reader.h"
#include "runtime/dataview/row.h"
#include "runtime/decimal.h"

#include <QHash>
#include <QObject>
#include <QSqlQuery>
#include <QSet>
#include <QVariant>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>


namespace rt {

class Transaction;

class DataView : public QObject, private dv::ExprHost {
    Q_OBJECT
public:
    enum Buffer { Primary, Filter, Delete };

    explicit DataView(QObject* parent = nullptr);
    ~DataView() override;

    // ---- definition ---------------------------------------------------------------------------
    // Loads the definition named `name` (the resource ":/dataviews/<name>.dv", or a file of that name
    // in a folder added with addSearchPath). Drops all rows. 1 on success, -1 (lastError) otherwise.
    int setdataobject(const QString& name);
    int loadSyntax(const QString& text, const QString& name = QString());
    int loadFile(const QString& path);
    QString dataobject() const { return m_model.name; }
    bool hasDefinition() const { return m_loaded; }
    const dv::Model& model() const { return m_model; }
    QString lastError() const { return m_lastError; }
    static void addSearchPath(const QString& dir);

    void settransobject(Transaction* t) { m_trans = t; }
    Transaction* transobject() const { return m_trans; }

    // ---- rows ---------------------------------------------------------------------------------
    // On a server, retrieve reads the rows in portions of this many (why this many: see retrieve).
    static constexpr int kServerPortion = 1000;
    // Runs the query with the retrieval arguments bound in their declared order; replaces all rows;
    // applies the filter and the sort criteria. Row count, or -1.
    int retrieve(const QVariantList& args = {});
    int rowcount() const { return int(m_primary.size()); }
    int filteredcount() const { return int(m_filtered.size()); }
    int deletedcount() const { return int(m_deleted.size()); }
    int modifiedcount() const;
    // Inserts an empty row (initial values) before `before`, or at the end when it is 0. The new row's
    // number, or -1.
    int insertrow(int before);
    // Moves a row (0 = the current row) to the delete buffer (a new row is dropped). 1 or -1.
    int deleterow(int row);
    int reset();  // drops every row of every buffer
    // Reading rows on demand, for long lists that are looked at rather than worked through: with a key
    // column named, retrieve reads only the key of every row (the rows in key order, which must be
    // unique whole numbers) and each row itself the first time it is asked for, a page of rows around it
    // at a time (pages grow while the rows are read in order). Whatever works over every row (sort,
    // filter, find, select all, groups, insert, delete, printing) reads the rest first, except a sort by
    // columns: it reads those columns of the unread rows alone and orders the keys, the rows being read
    // as before in the new order. A retrieval with filter criteria, with sort criteria other than
    // columns, or of a statement whose keys do not qualify, reads every row at once. An empty name (the
    // default) reads every row at retrieve.
    void setReadOnDemand(const QString& keyColumn) { m_demandKey = keyColumn.trimmed(); }
    // Reads every row not read yet; false when a statement failed (reported).
    bool readAll() const;
    // Rows of the primary buffer not read yet.
    int unreadcount() const;
    int resetupdate();  // marks every row unchanged and forgets the deleted rows
    // Writes inserted, changed and deleted rows to the update table inside the transaction's unit of
    // work (no commit). 1 on success; -1 when a statement fails or a row is no longer there, with the
    // buffers and statuses left as they were so that the caller can roll back and try again.
    int update(bool accept = true, bool resetflag = true);

    // ---- items --------------------------------------------------------------------------------
    int columnCount() const { return int(m_model.columns.size()); }
    int columnIndex(const QString& name) const;  // from 1; 0 when not a column
    QString columnName(int column) const;
    dv::ColType columnType(int column) const;

    int setitem(int row, int column, const dv::Value& v);
    int setitem(int row, int column, const QVariant& v);
    int setitem(int row, const QString& column, const QVariant& v);
    int setitem(int row, const QString& column, const dv::Value& v);
    template <typename T>
    int setitem(int row, const QString& column, const T& v) { return setitem(row, column, QVariant::fromValue(v)); }
    int setitem(int row, const QString& column, const char* v) { return setitem(row, column, QVariant(QString::fromUtf8(v))); }
    int setitem(int row, const QString& column, rt::Decimal d) { return setitem(row, column, dv::Value::fromDecimal(d)); }

    // Typed getters: null gives the type's empty value (null QString, 0, invalid date); isnull tells.
    dv::Value getitem(int row, int column, Buffer b = Primary, bool original = false) const;
    // The current value of a column in the primary buffer, read in place (no copy of the value), for
    // passes that read many cells; null when the row or the column does not exist. Valid until the data
    // view changes.
    const dv::Value* itemref(int row, int column) const;
    dv::Value getitem(int row, const QString& column, Buffer b = Primary, bool original = false) const;
    bool isnull(int row, const QString& column, Buffer b = Primary, bool original = false) const;
    QString getitemstring(int row, const QString& column, Buffer b = Primary, bool original = false) const;
    double getitemnumber(int row, const QString& column, Buffer b = Primary, bool original = false) const;
    rt::Decimal getitemdecimal(int row, const QString& column, Buffer b = Primary, bool original = false) const;
    QDate getitemdate(int row, const QString& column, Buffer b = Primary, bool original = false) const;
    QDateTime getitemdatetime(int row, const QString& column, Buffer b = Primary, bool original = false) const;
    QTime getitemtime(int row, const QString& column, Buffer b = Primary, bool original = false) const;
    QString getitemstring(int row, int column, Buffer b = Primary, bool original = false) const;
    double getitemnumber(int row, int column, Buffer b = Primary, bool original = false) const;
    rt::Decimal getitemdecimal(int row, int column, Buffer b = Primary, bool original = false) const;
    QDateTime getitemdatetime(int row, int column, Buffer b = Primary, bool original = false) const;
    // Status of a row (column 0) or of one item.
    dv::RowStatus getitemstatus(int row, int column, Buffer b = Primary) const;
    // The text shown for an item: the code-table or drop-down display value, else the value in the
    // column's display format.
    QString getitemdisplay(int row, int column) const;
    QString lookupdisplay(int column, const dv::Value& v) const;

    // ---- sort, filter, find -------------------------------------------------------------------
    int setsort(const QString& criteria);  // "rq D", "#6 D", "unit A, lsh D"; 1 or -1
    int sort();
    int setfilter(const QString& expr);  // blank text: no filter; 1 or -1
    int filter();
    QString sortCriteria() const { return m_sortText; }
    QString filterCriteria() const { return m_filterText; }
    // First row from `start` to `end` (backwards when start > end) where the expression holds; 0 when
    // none, -1 when the expression is wrong.
    int find(const QString& expr, int start, int end) const;

    // ---- current row and selection ------------------------------------------------------------
    int getrow() const { return m_current; }
    int setrow(int row);
    int scrolltorow(int row);
    int selectrow(int row, bool select);  // row 0: every row
    bool isselected(int row) const;
    int getselectedrow(int after) const;  // first selected row after `after`, 0 when none

    // ---- groups -------------------------------------------------------------------------------
    int groupCount() const { return int(m_model.groups.size()); }
    // First row at or after `row` that begins a group of `level`; 0 when none, -1 on a bad level.
    int findgroupchange(int row, int level) const;

    // ---- query --------------------------------------------------------------------------------
    int setsqlselect(const QString& sql);
    QString getsqlselect() const;

    // ---- drop-down data views -----------------------------------------------------------------
    DataView* getchild(const QString& column);

    // ---- properties ---------------------------------------------------------------------------
    QString describe(const QString& request) const;
    QString modify(const QString& request);  // "" on success, else the error text
    QString evaluate(const QString& expr, int row) const;
    // An expression compiled once for many evaluations (null when it does not compile), and its value
    // on a row as evaluate answers it. The handle stays valid while the definition is unchanged.
    std::shared_ptr<const dv::Node> compileExpression(const QString& expr) const;
    QString evaluate(const dv::Node& compiled, int row) const;
    // Value of an object's property for a row: the static value, or its expression evaluated.
    QString objectProperty(int object, const QString& prop, int row) const;

    // ---- printing -----------------------------------------------------------------------------
    // Prints the rows as a report to the default printer, or to a PDF file when there is none.
    int print(const QString& jobName = QString(), QString* pdfFile = nullptr) const;

    // Set by the control that shows this data view: takes the text of an open editor into its row.
    // update(accept = true) calls it first.
    std::function<int()> acceptHook;

    // ---- database errors ----------------------------------------------------------------------
    // Called when a retrieve or update statement fails; returns true when it dealt with the error.
    // Without a handler (or when it returns false) a message box "数据库错误" shows the server's text (the
    // engine's own text behind words of the clerk's under its details).
    std::function<bool(long code, const QString& text, const QString& sql)> dberror;
    long sqlCode() const { return m_sqlCode; }
    QString sqlErrText() const { return m_sqlErrText; }

    // Changes whenever rows, their order or their values change.
    quint64 version() const { return m_version; }

signals:
    void rowsReset();
    void rowInserted(int row);
    void rowDeleted(int row);
    void itemChanged(int row, int column);
    void currentRowChanged(int row);
    void scrollRequested(int row);
    void selectionChanged();
    void layoutChanged();

private:
    // ExprHost
    int hostRowCount() const override { return rowcount(); }
    const dv::Row* hostRow(int row) const override;
    int hostCurrentRow() const override { return m_current; }
    int hostRowHeight(int row) const override;
    QString hostLookupDisplay(int column, const dv::Value& v) const override { return lookupdisplay(column + 1, v); }
    QString hostDescribe(const QString& request) const override { return describe(request); }
    std::pair<int, int> hostGroupRange(int level, int row) const override;
    quint64 hostVersion() const override { return m_version; }

    void setModel(dv::Model m);
    void touch() { ++m_version; }
    std::vector<dv::Row*>* buffer(Buffer b);
    const std::vector<dv::Row*>* buffer(Buffer b) const;
    dv::Row* rowAt(int row, Buffer b) const;
    int resolveItem(const QString& name) const;  // column index from 0, or -(object index + 2) for a compute
    dv::CompileEnv compileEnv(int defaultGroupLevel = -1) const;
    const dv::Node* compiled(const QString& expr, QString* error = nullptr) const;
    const dv::Node* computeNode(const QString& name) const;
    dv::Value evalAt(const dv::Node& n, int row) const;
    // `detail`: the engine's own text behind words of the clerk's, shown under the box's details.
    void reportDbError(long code, const QString& text, const QString& sql, const QString& detail = {});
    const std::vector<int>& groupStarts(int level) const;
    QString describeOne(const QString& req) const;
    QString describeDataView(const QString& prop) const;
    QString describeObject(int object, int column, const QString& prop) const;
    QString describeColumnEdit(const dv::ColumnDef& c, const QString& prop) const;
    QString modifyOne(const QString& target, const QString& value);
    void clearCompiled();
    // Drops every row (primary, filtered, deleted, the pending one) with their store and shared texts.
    void dropRows();
    void afterRowsReplaced();
    dv::Value initialValue(const dv::ColumnDef& c) const;
    // Retrieval of the keys alone (reading on demand); false when the statement or its keys do not serve.
    bool retrieveKeys(const QString& sql, const QVariantList& params, int keyColumn);
    // Reads the unread rows of the page around primary row index `at` (at least `minimum` rows from it).
    // A failed statement is reported (at once when `reportNow`, else once the event loop runs) and
    // leaves the rows unread; false then.
    bool readRows(size_t at, size_t minimum, bool reportNow) const;
    // Whether every sort key is a column (rather than an expression).
    bool sortsByColumns() const;
    // While rows are unread: the values of the sort keys' columns for every primary row (indexed by
    // column, from 0; the other columns empty), those of unread rows read alone from the database, so
    // that a sort leaves the rows unread. False (nothing changed) when the keys are not all columns or
    // the statement fails; rows gone since the retrieval are then kept with their key alone.
    bool readSortColumns(std::vector<std::vector<dv::Value>>& values);

    dv::Model m_model;
    bool m_loaded = false;
    QString m_lastError;
    Transaction* m_trans = nullptr;
    QString m_sql;
    mutable dv::RowStore m_store;
    // Reading on demand: the key column's name, and while rows remain unread (null in m_primary) the
    // statement that reads them and the key of every primary row.
    QString m_demandKey;
    struct Pending;
    mutable std::unique_ptr<Pending> m_pending;
    // Per column, the texts read so far, so that equal texts share one copy (see dv::SharedTexts).
    mutable std::vector<dv::SharedTexts> m_texts;
    std::vector<dv::Row*> m_primary, m_filtered, m_deleted;
    int m_current = 0;
    quint64 m_version = 1;
    QString m_sortText, m_filterText;
    struct SortKey {
        std::shared_ptr<dv::Node> expr;
        bool descending = false;
    };
    std::vector<SortKey> m_sortKeys;
    std::shared_ptr<dv::Node> m_filterExpr;
    long m_sqlCode = 0;
    QString m_sqlErrText;

    mutable QHash<QString, std::shared_ptr<dv::Node>> m_exprCache;
    mutable QHash<QString, std::shared_ptr<dv::Node>> m_computeCache;  // object name (lower case)
    mutable QSet<QString> m_compiling;
    mutable std::vector<std::vector<int>> m_groupStarts;
    mutable quint64 m_groupVersion = 0;
    mutable std::vector<std::vector<std::shared_ptr<dv::Node>>> m_groupByExprs;

    std::map<int, std::unique_ptr<DataView>> m_children;  // column index -> drop-down data view
    struct LookupCache {
        quint64 version = 0;
        QHash<QString, QString> map;
    };
    mutable std::map<int, LookupCache> m_lookup;
};

namespace dv::testhooks {
// Rows of SQLite statements read through the SQL driver alone (true) or through SQLite itself where the
// driver uses the same library (false, the default): the tests compare the two.
void readSqliteThroughDriver(bool on);
// Rows of PostgreSQL statements read through the SQL driver alone (true) or from the results of the
// server's client library (false, the default): the tests compare the two.
void readServerThroughDriver(bool on);
}  // namespace dv::testhooks

}  // namespace rt
