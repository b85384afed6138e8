// Transaction object: one database connection with the legacy outcome conventions.
//
// After every statement (CONNECT, COMMIT and ROLLBACK included) `sqlCode` holds 0 for success, 100 for
// "nothing found" and a negative value for an error, and `sqlErrText` the server's message. A failed
// statement leaves the unit of work usable: on PostgreSQL every statement inside a unit of work runs under
// a savepoint that is rolled back when the statement fails. A unit of work marked all-or-nothing
// (setAllOrNothing) skips those savepoints: its first failed statement rolls it back whole. Host variables
// are always bound.
//
// On PostgreSQL execute, selectInto and selectValue keep the statements they prepare in a small cache of
// the connection, keyed by the SQL text, and run them again with the new values bound; a statement's
// result is released after use, so no kept statement holds a result open. A statement without host
// variables that is not a read (it may change the schema) empties the cache; so do disconnect and a
// lost connection, and a kept statement that fails is prepared afresh next time.
//
// Backends: an empty `serverName` (DATASOURCE) means SQLite, with `database` the file (relative names
// against `baseDir`); a missing file is a failed connection, never a new empty database. A non-empty
// `serverName` means PostgreSQL at host[:port], database `database`. A zero-byte file is no database
// either; a new database is made only on purpose, with createDatabase().
//
// A server connection has time limits (settings below, with defaults): TCP keepalives and a TCP user
// timeout find a broken network, the server cancels a statement that runs longer than the statement
// timeout, and the client gives up a statement the server does not answer at all (a stalled server) a
// little after that: the statement fails with a message and the program goes on. The server side has
// limits of its own, set on every session at connect: it ends a session left idle inside a unit of work
// (a client that went away before its COMMIT, say), rolling the work back and giving up its locks, and
// its own keepalives find a client whose link broke without a word.
//
// The money tables (the journal lsz, the card table sell_user and the unit accounts user_unit_trade) are
// written only by the posting layer: a statement that writes, drops or alters one of them, or makes a view,
// rule, trigger or inheriting table over one (read from the statement as it is sent, see
// runtime/sqlwrites.h) is refused without being sent (sqlCode -1, sqlDbCode kMoneyTableRefused, a text
// that names the table), unless the posting layer has opened its door on this transaction
// (kestova::LedgerDoor, its one opener in the program; the test fixtures' rows have a door of their own,
// testsupport::FixtureDoor). Statements that only read them pass. Making a table, view or sequence named
// like a money table where the engine would find it before the real one (a temporary one) or in another
// schema counts as writing that table. A statement that changes how the server reads the statements' text
// or finds their tables (search_path, standard_conforming_strings and the like, a write to pg_settings) is
// refused on every transaction, door or not, and so is transaction control sent as text (BEGIN, COMMIT, END,
// ROLLBACK, SAVEPOINT, ...): units of work are begun and ended by this layer alone, which asks the engine
// whether one is open. Outside the door, so is what reaches the money tables without naming them: EXECUTE of
// a prepared statement, several statements in one text on the server, setval(), an ALTER or DROP of a schema,
// DROP OWNED, REASSIGN OWNED, ATTACH on SQLite. Where the engine can tell what a statement does, it is asked too: on SQLite
// the connection is in defensive mode and its authorizer refuses PRAGMA writable_schema, and outside the door
// a trigger on a money table, a write to sqlite_sequence and ATTACH. Before each statement on the server the
// settings that decide how it reads the text (standard_conforming_strings, client_encoding) are found as
// connect set them, or set again. The program's statements find the real tables whatever a session holds: on
// SQLite the engine refuses a statement that reaches a table of such a name outside main, and the server
// session's search path is fixed at connect to the schemas that exist then and set again for each posting. The connection is registered
// under no name, so that no code reaches it through QSqlDatabase::database() or cloneDatabase().
//
// A COMMIT or ROLLBACK, and the reach for the server at connect, wait for the server without holding the
// program up: while such a call has waited more than about a second, the pump installed with
// setServerWaitPump is called every 150 ms or so (see ServerWait), so that the program's windows go on.
// Meanwhile the transaction refuses every other call made on it with an error outcome, without touching
// the connection; and while the pump runs the program's events (runtime/serverwait.h), every transaction
// refuses its calls alike.
//
// For tests there is a fault hook (rt::fault below): it makes the k-th statement fail, or kills the
// process right before it, to show that a unit of work is stored whole or not at all.
#pragma once
#include <chrono>
#include <functional>
#include <QHash>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <memory>

struct pg_conn;
struct pg_result;

namespace kestova {
class LedgerDoor;
}
namespace testsupport {
class FixtureDoor;
}
namespace bench {
class BareHandle;
}

namespace rt {

class Dialect;
struct StatementWrites;
struct SqliteGuard;
struct ServerEnding;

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
    // Time limits of a server connection, in seconds (0 = none). statementTimeout may be changed between
    // statements (work known to take long raises it for a while); the others take effect at connect().
    int statementTimeout = 30;
    // The limit that work known to take long (an upgrade, the journal clearing) raises it to for a while.
    static constexpr int kLongWorkTimeout = 1800;
    int keepAliveIdle = 10;    // silence before the first keepalive probe; three probes 5 s apart
    int tcpUserTimeout = 20;   // how long sent data may stay unacknowledged before the link counts as broken
    int idleInWorkTimeout = 60;       // the server ends a session idle this long inside a unit of work
    int serverKeepAliveIdle = 30;     // the server's keepalives: silence before the first probe,
    int serverKeepAliveInterval = 10; // the time between probes,
    int serverKeepAliveCount = 3;     // and the probes unanswered before the server drops the session
    // Takes the server, the log-in and the time limits of `other`'s settings, for a second connection to the
    // same server (the database is set apart).
    void sameServerAs(const Transaction& other);

    // Outcome of the last statement.
    int sqlCode = 0;
    int sqlDbCode = 0;
    QString sqlErrText;
    // The server's, the client library's or the engine's own text behind a failure that sqlErrText tells in
    // the clerk's words, for the administrator: a failed connect (which server, what it said, what to check),
    // a statement kept from running by data another connection holds, cut at the time limit or cancelled by
    // another session (waitWords), the server's word as it ended the session (a lost link); empty otherwise.
    QString sqlErrDetail;
    long sqlNRows = 0;

    // Makes the statements from now on an all-or-nothing part of work until the unit of work ends at
    // commit, rollback or disconnect, or the part is given up (giveUpAllOrNothing). Its statements run without
    // the per-statement savepoint, so a failed statement cannot leave the part usable: the statement is
    // reported as always (code and server text) and the layer rolls the part back at once, on either engine
    // (a singleton select that finds several rows too). When the engine has no unit of work open, the part
    // is a unit of work of its own, begun by its first statement (also under autoCommit); when the caller's
    // unit of work is open, the part begins with a savepoint in it, and rolling the part back goes back to
    // that savepoint: the caller's earlier work stays, open. Where the engine ends the whole unit of work at
    // the failure instead (SQLite at a disk I/O error or a trigger's RAISE(ROLLBACK)), the caller's earlier
    // work is gone with it, and the caller's statements and its commit fail saying so until it rolls back.
    // commit() commits the whole unit of work, the caller's earlier work with the part; a COMMIT that fails
    // ends them together, and the caller is told alike (after a COMMIT whose answer was lost, once its fate is
    // learned: see partLost). On the server the part runs under the search path set at connect whatever the
    // session's is (SET LOCAL). For callers that give up their work at its first failure anyway, such as a
    // posting. Returns sqlCode (negative when the savepoint could not be set, or when the engine had ended
    // the caller's unit of work on its own: that work is gone).
    int setAllOrNothing();
    bool allOrNothing() const { return m_allOrNothing; }
    // Rolls the all-or-nothing part back as a failed statement in it does (nothing when it has ended).
    void giveUpAllOrNothing();

    // After a failed commit(): true when the server may have committed the unit of work all the same,
    // because the link broke, or was given up, once COMMIT had been sent, so that its answer was lost. False
    // after a COMMIT that the server refused (the unit of work is rolled back) or that never left.
    bool commitInDoubt() const { return m_commitInDoubt; }
    // After a commit() in doubt of an all-or-nothing part begun inside the caller's unit of work, its fate
    // learned: not committed (`known`), or not known. The caller's earlier work went with the part, or may
    // have: the caller's statements and its commit fail saying so until it rolls back.
    void partLost(bool known);

    int connect();     // returns sqlCode
    // Makes the database the settings name, empty, and connects to it: a new SQLite file (refused when a
    // non-empty file is there), or a new database on the server, made through its maintenance database.
    // Returns sqlCode.
    int createDatabase();
    int disconnect();
    int commit();
    int rollback();
    bool isConnected() const;
    // A unit of work is open (begun by a statement, not yet committed or rolled back), as the engine tells:
    // the server's transaction status, SQLite's autocommit state.
    bool inWork() const;
    // A unit of work is open, has written nothing and holds no lock but those reading takes, as the engine
    // tells: on the server it has no number of its own yet, and no lock on a table stronger than a read's nor
    // an advisory lock other than the named locks of lockDatabase (those outlive the unit of work). False when
    // none is open, when it has written or holds such a lock, and where the engine cannot tell (on SQLite a
    // unit of work is begun by a statement that writes). Asks the server in one round trip without a
    // statement of the caller's.
    bool workOnlyRead();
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
        int m_columns = 0;  // columns of the open result
        bool m_open = false;
    };
    std::unique_ptr<Cursor> declare(const QString& sql, const QVariantList& params = {});

    // Closes the connection and gives up the driver handle without touching the outcome (used at exit).
    void release();

private:
    // The connection stays inside the run-time layer: a query made on it would pass the door to the money
    // tables unseen. The data view engine reaches it through `run`, `runInPortions` and `readRows`, whose
    // statements meet the door as every other does; the benchmarks' bare sides, which time the same statements
    // without this layer, through bench::BareHandle.
    friend class DataView;
    friend class bench::BareHandle;

    // For the data view engine: a prepared query on this connection, run inside the unit-of-work
    // bookkeeping (begin when needed, savepoint on PostgreSQL). `run` returns sqlCode and leaves the
    // query positioned before the first row.
    int run(QSqlQuery& q, const QString& sql, const QVariantList& params);
    // Whether `runInPortions` reads through a server cursor: on PostgreSQL inside units of work. Elsewhere
    // the rows of a select are read as `run` gives them.
    bool readsInPortions() const { return m_engine == Engine::PostgreSQL && !autoCommit; }
    // The rows of the select `sql` through a server cursor in the unit of work, `portion` rows at a time,
    // so that no more than one portion waits in the client at once. Each portion goes to `take` (the query
    // before its first row) as `run` leaves it; `take` returns false to read no further. Each step runs as
    // `run` runs a statement. Returns sqlCode; the cursor is closed on every way out.
    int runInPortions(const QString& sql, const QVariantList& params, int portion,
                      const std::function<bool(QSqlQuery&)>& take);
    // Whether `readRows` serves: a server connection whose SQL driver calls the very PostgreSQL client
    // library this program calls, so that rows may be read from that library without the driver.
    bool readsRowsDirectly() const;
    // The rows of the select `sql` as results of PostgreSQL's client library, read as runInPortions reads
    // them (through a server cursor in portions of `portion` rows inside a unit of work, else the
    // statement's whole result; a `portion` of 0 asks for the whole result without a cursor, for a
    // caller that keeps every row anyway), with the values of `params` bound as the statement's own
    // parameters.
    // Each result goes to `take` (valid during the call); `take` returns false to read no further. Each
    // step runs as `run` runs a statement (unit of work, savepoint, time limits, outcome). Returns sqlCode.
    int readRows(const QString& sql, const QVariantList& params, int portion,
                 const std::function<bool(const pg_result*)>& take);
    QSqlDatabase database_handle() const;

    // Unit-of-work helpers for statements made outside `run`: begin when needed, and the savepoint
    // bracket used on PostgreSQL.
    bool beginIfNeeded();
    void statementSavepoint();
    void statementDone(bool ok);

public:

    // A database-wide advisory lock, for work that two counters may start at once (a schema upgrade,
    // say): on the server a session lock, on SQLite a lock file beside the database. It outlives commits
    // and is given up by unlockDatabase() or at disconnect. Waits up to `waitSeconds`; returns sqlCode
    // (negative when the lock was not had in time).
    int lockDatabase(const QString& name, int waitSeconds = 600);
    int unlockDatabase(const QString& name);

    // Whether an error code of the engine means that another connection holds what the statement needs
    // (the database, a table or rows) and did not let go in time.
    static bool heldByAnother(Engine engine, const QString& nativeCode);
    // The clerk's words for a statement that failed with the engine's error code `nativeCode` and text
    // `serverText` because another connection held what it needed (heldByAnother), or because the server
    // cancelled it (57014): at the statement time limit, or at another session's request (an administrator's).
    // The server's text says which ("canceling statement due to statement timeout" / "... due to user
    // request"); a text in another language of the server's is read by the time the statement ran
    // (`ranTheLimit`: at least the limit in force). What stopped it, then what is left of the work
    // (`nothingLeft`: no unit of work stays open, so nothing was changed; else the statement alone was not
    // carried out) and to try again later. Empty for every other code.
    static QString waitWords(Engine engine, const QString& nativeCode, const QString& serverText, bool ranTheLimit,
                             bool nothingLeft);

    // sqlDbCode of a write to a money table refused outside the posting layer, and of a statement that only
    // the run-time layer may send (transaction control, a change of how the server reads statements).
    static constexpr int kMoneyTableRefused = -46;
    // sqlCode of a call on a transaction that is not connected, and of a singleton select that found more
    // than one row (-1 is every other failure).
    static constexpr int kNotConnected = -2;
    static constexpr int kSeveralRows = -3;
    // The money tables, in lower case.
    static const QStringList& moneyTables();

private:
    friend class kestova::LedgerDoor;
    friend class testsupport::FixtureDoor;
    // False (with the outcome set) when `sql` writes a money table and no door is open.
    bool moneyDoorLets(const QString& sql);

    void setOutcome(int code, int dbCode, const QString& text);
    void setError(const QSqlError& e);
    // The text of a broken link: `words` (one of the clerk's texts of it), or, where the server said that it
    // ended the session, the words for that (its message, m_ending->text, goes to sqlErrDetail).
    QString linkLostText(const char* words) const;
    bool ensureConnected();
    int endWork(bool commitIt);
    int openSqlite(const QString& file);
    bool applyStatementTimeout();
    // Fixes at connect where the server session finds its tables (see kFixSearchPath).
    bool fixSearchPath();
    // Runs a call that talks to the server under the client-side time limit; false when it was given up.
    template <typename F>
    bool guarded(F call, bool* timedOut);
    // Runs one of the server's advisory lock functions (`sql`, its one argument the key of `name`) under
    // the time limit, its answer left in `q`; false, with the outcome set, when it failed or timed out.
    bool advisoryCall(QSqlQuery& q, const char* sql, const QString& name);
    void lostServer();
    // The steps every statement takes before it is sent: the connection, the fault hook, the money door,
    // the unit of work, the time limit and (unless the statement sends its own) the savepoint. False, with
    // the outcome set, when it is not sent.
    bool beforeStatement(const QString& sql, bool savepoint = true);
    // Runs `sql` on `q`; `reuse` when q may already hold the statement prepared.
    int runOn(QSqlQuery& q, bool reuse, const QString& sql, const QVariantList& params);
    // The server connection under the SQL driver when readsRowsDirectly, else null.
    pg_conn* serverConnection() const;
    // Runs `sql` through the client library as runOn runs a statement, with `params` bound when given, in
    // one round trip with the savepoint around it. On success `*result` holds its result, which the caller
    // clears.
    int runDirect(const QString& sql, const QVariantList* params, pg_result** result);
    // The outcome of a statement sent through the client library that failed with `error`: back to its
    // savepoint, or the all-or-nothing part given up.
    void directFailed(const QSqlError& error);
    // A unit of work the layer began that the engine ended on its own (SQLite rolls it back at some errors,
    // a full disk among them), or that ended with a part's failed COMMIT (see endWork, partLost): true when
    // so, with the outcome that says so (of a statement not sent, or `atCommit` of a commit that saved
    // nothing), and the part's state put back to none. The unit of work stays the layer's until the caller
    // commits or rolls it back (endWork), so that each statement until then is refused alike.
    bool workEndedByEngine(bool atCommit);
    // Where the all-or-nothing part stands: none, the whole unit of work, or a savepoint in the caller's.
    enum class Part { None, Whole, Nested };
    // Ends the part: back to its savepoint (Nested) or the whole unit of work rolled back (Whole).
    void endPart();
    // Takes the unit of work's state from the engine where it can tell (see inWork).
    void syncWork();
    // The engine's own answer whether a unit of work is open: 1 yes, 0 no, -1 it cannot tell.
    int engineInWork() const;
    // The begin of a server unit of work or of a part's savepoint, with the search path of connect made
    // local to it; false with the outcome set.
    bool sendOwn(const QString& sql);
    // On the server: the settings that decide how it reads the text (standard_conforming_strings,
    // client_encoding) are those of connect, or set again; false with the outcome set when they cannot be.
    bool readingIntact();
    // The cached query of a statement with host variables (a new one for a statement without).
    std::shared_ptr<QSqlQuery> statementQuery(const QString& sql, const QVariantList& params, bool* reuse);
    // After a cached statement: reset it, or drop it when it failed (it is prepared again next time).
    void statementUsed(const QString& sql, QSqlQuery& q, bool ok);
    void dropStatements();
    int selectRow(QSqlQuery& q, bool reuse, const QString& sql, const QVariantList& params, QVariantList& out);

    // Ends the unit of work on the server with COMMIT or ROLLBACK, waiting through the wait pump. False when
    // it cannot be sent that way (the caller then ends it through the driver). Else `*ok` and `*error` as
    // the driver gives them, or `*timedOut` when the server did not answer in time.
    bool endOnServer(bool commitIt, bool* ok, QSqlError* error, bool* timedOut);
    // Reaches the server the settings name through the wait pump (when one is installed) with a connection
    // of its own, so that a server out of reach is found without holding the program up. False with the
    // outcome set: what failed in the clerk's words (told from the server's SQLSTATE where it sent one), the
    // client library's text in sqlErrDetail.
    bool reachServer(const QString& conninfo, const QString& host, int port);
    // Keeps, from now on, the last word the server sends as it ends the session of the connection (an error
    // of severity FATAL or PANIC, a warning that it stops), for setError to tell with the lost link.
    void watchServerEnding();
    // True, with the outcome set, while a call on this transaction waits for the server.
    bool refusedWhileWaiting();

    QSqlDatabase m_db;  // the connection, registered under no name (see unregisteredConnection)
    Engine m_engine = Engine::SQLite;
    bool m_connected = false;
    bool m_inWork = false;  // a unit of work is open (autoCommit off)
    bool m_endedInDoubt = false;  // it ended at a COMMIT whose fate is not known (partLost)
    bool m_allOrNothing = false;
    Part m_part = Part::None;
    bool m_released = false;
    bool m_commitInDoubt = false;
    int m_doorsOpen = 0;        // doors to the money tables open on this transaction
    int m_socket = -1;          // the server connection's socket, for the client-side time limit
    int m_appliedTimeout = -1;  // statement timeout in force on the server session (-1 unknown)
    std::chrono::steady_clock::time_point m_statementBegun;  // when the last statement was sent
    bool m_waiting = false;     // a call waits for the server through the wait pump
    QHash<QString, int> m_fileLocks;  // SQLite advisory locks: name -> descriptor of the lock file
    QSet<qint64> m_serverLockKeys;    // keys of the named locks this server session took (some perhaps given up)
    QHash<QString, std::shared_ptr<QSqlQuery>> m_statements;  // prepared statements by SQL text
    QHash<QString, std::shared_ptr<const StatementWrites>> m_verdicts;  // the door's reading by SQL text
    std::unique_ptr<SqliteGuard> m_sqliteGuard;  // the SQLite authorizer's view of this transaction
    void* m_sqlite = nullptr;    // the SQLite connection under the driver
    QString m_searchPath;        // the server's search path as set at connect
    QByteArray m_clientEncoding; // the server's client_encoding as set at connect
    std::unique_ptr<ServerEnding> m_ending;  // the server's last word as it ended the session
};

// Keeps the outcome of a failed statement across what its scope does after it (a commit or rollback that
// ends the unit of work, a cursor's close, a look at the catalogue): at the end of the scope the transaction
// tells that statement's code, text and details again, so that the caller reports what failed.
class KeptOutcome {
public:
    explicit KeptOutcome(Transaction& t)
        : m_t(t), m_code(t.sqlCode), m_dbCode(t.sqlDbCode), m_text(t.sqlErrText), m_detail(t.sqlErrDetail)
    {
    }
    ~KeptOutcome()
    {
        m_t.sqlCode = m_code;
        m_t.sqlDbCode = m_dbCode;
        m_t.sqlErrText = m_text;
        m_t.sqlErrDetail = m_detail;
    }
    KeptOutcome(const KeptOutcome&) = delete;
    KeptOutcome& operator=(const KeptOutcome&) = delete;

private:
    Transaction& m_t;
    const int m_code;
    const int m_dbCode;
    const QString m_text;
    const QString m_detail;
};

// A call to the server that waits for its answer, as the wait pump is told of it.
struct ServerWait {
    enum class Step { Commit, Rollback, Connect };
    const Transaction* transaction;
    Step step;
    qint64 waitedMs;  // since the call began
    qint64 boundMs;   // when the call is given up (0: no bound)
    bool done;        // the call ended: said once, after the pump was called for it
};
// Installs the pump of the program's windows (empty: none). It is not called again while it runs.
void setServerWaitPump(std::function<void(const ServerWait&)> pump);

// Takes away the busy pointer shown while SQLite waited for a database held by another counter, once the
// statement has ended (a message box calls it before it shows, so that the box has the plain pointer).
void endHeldDatabasePointer();

// Raises the statement time limit of `t` to kLongWorkTimeout for the statements of its scope (work known to
// take long: an upgrade's rebuild, the journal clearing's copy), and sets the limit back as it was on every
// path out of the scope. A transaction without a limit (0) stays without one.
class LongWorkTimeLimit {
public:
    explicit LongWorkTimeLimit(Transaction& t) : m_t(t), m_before(t.statementTimeout)
    {
        if (m_before > 0)
            t.statementTimeout = qMax(m_before, Transaction::kLongWorkTimeout);
    }
    ~LongWorkTimeLimit() { m_t.statementTimeout = m_before; }
    LongWorkTimeLimit(const LongWorkTimeLimit&) = delete;
    LongWorkTimeLimit& operator=(const LongWorkTimeLimit&) = delete;

private:
    Transaction& m_t;
    const int m_before;
};

// Test hook: fault injection in the statements of every transaction of the process. Statements are
// counted from the last arm() or reset(): execute, selectInto, selectValue, cursor open, run, commit and
// rollback each count one (the savepoints and the server settings made by the layer do not). When the
// count reaches k, that statement fails (sqlCode -1, nothing sent to the server; a failed commit rolls
// the unit of work back) or the process is killed with SIGKILL before it is sent, as by a power cut.
// The environment LOYALTY_FAULT_STATEMENT="k:kill" or "k:fail" arms it at the start of a process, so
// that a test can run the program itself and have it die at the k-th statement.
namespace fault {
enum class Action { Fail, Kill };
void arm(int k, Action action);
void reset();        // disarms and sets the count to 0
int statementCount();  // statements counted since arm() or reset()
}  // namespace fault

// Engine differences: identity column, money type, catalogue probes, date arithmetic.
class Dialect {
public:
    explicit Dialect(Transaction::Engine e) : m_engine(e) {}
    Transaction::Engine engine() const { return m_engine; }
    QString identity() const;    // column type of a server-numbered key counted from 1
    QString money() const { return "NUMERIC(19,4)"; }
    // A money expression that adds, subtracts or multiplies (`StoredValue + ?`), as a value exact to four
    // places. SQLite keeps a NUMERIC(19,4) value as a binary double: every stored amount is the double
    // nearest its four-place decimal, and a sum of two of them need not be (0.7 + 0.1 gives
    // 0.7999999999999999), so there the result is rounded to four places. Every statement that writes or
    // compares the result of money arithmetic wraps it in this.
    QString exact(const QString& expr) const;
    // The sum of a money expression over the rows (SUM, NULL for no value), exact to four places: on
    // SQLite the values are added as whole ten-thousandths, where adding doubles would gather error.
    QString sum(const QString& expr) const;
    QString datetime() const;    // type of a date-and-time column
    // The calendar year of a date-and-time expression, as a whole number.
    QString yearOf(const QString& expr) const;
    // The month and day of a date-and-time column as a key that orders as the days of a year do and that an
    // index on the same expression holds: the stored text's "MM-DD" on SQLite, month * 100 + day on the
    // server. monthDayKey gives the key of a month and day, to compare it with.
    QString monthDayOf(const QString& column) const;
    QVariant monthDayKey(int month, int day) const;
    // Catalogue probes (names are matched without regard to case). Return 1 exists, 0 not, -1 error. On the
    // server they read the catalogue itself, which shows every table of the current schema and its columns
    // whatever the role may do with them: a table the role has no privilege on still exists.
    int tableExists(Transaction& t, const QString& table) const;
    int columnExists(Transaction& t, const QString& table, const QString& column) const;
    // Of `tables`, those that exist (`present`) and those among them the role may not read (`unreadable`),
    // by one look at the catalogue; each as named in `tables`. False when the catalogue could not be read.
    // Every table of a SQLite file is readable.
    bool tableAccess(Transaction& t, const QStringList& tables, QStringList& present, QStringList& unreadable) const;
    // The tables (and views) of the current schema that the role may not read, by name in order, by one look
    // at the catalogue. False when the catalogue could not be read. None on SQLite.
    bool unreadableTables(Transaction& t, QStringList& unreadable) const;
    // Column names of a table in their order.
    QStringList columns(Transaction& t, const QString& table) const;

private:
    Transaction::Engine m_engine;
};

}  // namespace rt
