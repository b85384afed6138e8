// Transaction object: one database connection with the legacy outcome conventions.
//
// After every statement (CONNECT, COMMIT and ROLLBACK included) `sqlCode` holds 0 for success, 100 for
// "nothing found" and a negative value for an error, and `sqlErrText` the server's message. A failed
// statement leaves the unit of work usable: on PostgreSQL every statement inside a unit of work runs under
// a savepoint that is rolled back when the statement fails. Host variables are always bound.
//
// Backends: an empty `serverName` (DATASOURCE) means SQLite, with `database` the file (relative names
// against `baseDir`); a missing file is a failed connection, never a new empty database. A non-empty
// `serverName` means PostgreSQL at host[:port], database `database`.
#pragma once
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <memory>

namespace rt {

class Dialect;

class Transaction {
public:
    enum class Engine { SQLite, PostgreSQL };

    Transaction();
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    // Settings, set before connect().
    QString dbms = "OLE DB";  // kept for the record; the engine follows from serverName
    QString logId;
    QString logPass;
    QString serverName;       // DATASOURCE: empty = SQLite, else PostgreSQL host[:port]
    QString database;         // DBNAME: SQLite file or PostgreSQL database
    QString baseDir;          // folder against which a relative SQLite file name is resolved
    bool autoCommit = false;

    // Outcome of the last statement.
    long sqlCode = 0;
    long sqlDbCode = 0;
    QString sqlErrText;
    long sqlNRows = 0;

    int connect();     // returns sqlCode
    int disconnect();
    int commit();
    int rollback();
    bool isConnected() const;
    Engine engine() const { return m_engine; }
    const Dialect& dialect() const;

    // Runs one statement with bound parameters ("?" placeholders). Returns sqlCode; for INSERT, UPDATE and
    // DELETE sqlNRows holds the rows affected. A statement that affects no row still succeeds (code 0).
    int execute(const QString& sql, const QVariantList& params = {});
    // Singleton select into host variables: 0 and `out` filled with one row; 100 when no row; negative
    // when the statement fails or finds more than one row ("several rows" is an error, as on the
    // legacy server).
    int selectInto(const QString& sql, const QVariantList& params, QVariantList& out);
    // Convenience: the first column of a singleton select, or an invalid variant (sqlCode tells why).
    QVariant selectValue(const QString& sql, const QVariantList& params = {});

    // A cursor: declare, open, fetch into host variables until 100, close.
    class Cursor {
    public:
        ~Cursor();
        int open();
        int fetch(QVariantList& row);  // 0 row, 100 end, negative error
        int close();

    private:
        friend class Transaction;
        Cursor(Transaction* t, QString sql, QVariantList params);
        Transaction* m_t;
        QString m_sql;
        QVariantList m_params;
        std::unique_ptr<QSqlQuery> m_q;
        bool m_open = false;
    };
    std::unique_ptr<Cursor> declare(const QString& sql, const QVariantList& params = {});

    // For the data view engine: a prepared query on this connection, run inside the unit-of-work
    // bookkeeping (begin when needed, savepoint on PostgreSQL). `run` returns sqlCode and leaves the
    // query positioned before the first row.
    int run(QSqlQuery& q, const QString& sql, const QVariantList& params);
    QSqlDatabase database_handle() const;

    // Unit-of-work helpers for statements made outside `run`: begin when needed, and the savepoint
    // bracket used on PostgreSQL.
    bool beginIfNeeded();
    // Closes the connection and gives up the driver handle without touching the outcome (used at exit).
    void release();
    void statementSavepoint();
    void statementDone(bool ok);

private:
    void setOutcome(long code, long dbCode, const QString& text);
    void setError(const QSqlError& e);
    bool ensureConnected();
    int endWork(bool commitIt);

    QString m_connName;
    Engine m_engine = Engine::SQLite;
    bool m_connected = false;
    bool m_inWork = false;  // a unit of work is open (autoCommit off)
    bool m_released = false;
};

// Engine differences: identity column, money type, catalogue probes, date arithmetic.
class Dialect {
public:
    explicit Dialect(Transaction::Engine e) : m_engine(e) {}
    Transaction::Engine engine() const { return m_engine; }
    QString identity() const;    // column type of a server-numbered key counted from 1
    QString money() const { return "NUMERIC(19,4)"; }
    QString datetime() const;    // type of a date-and-time column
    // The calendar year of a date-and-time expression, as a whole number.
    QString yearOf(const QString& expr) const;
    // Catalogue probes (names are matched without regard to case). Return 1 exists, 0 not, -1 error.
    int tableExists(Transaction& t, const QString& table) const;
    int columnExists(Transaction& t, const QString& table, const QString& column) const;
    // Column names of a table in their order.
    QStringList columns(Transaction& t, const QString& table) const;

private:
    Transaction::Engine m_engine;
};

}  // namespace rt
