#include "runtime/transaction.h"
#include "runtime/decimal.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QRegularExpression>
#include <QSet>
#include <QFileInfo>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlRecord>
#include <QUuid>

namespace rt {

namespace {
// Error codes of our own, for outcomes that have no server code.
constexpr long kNotConnected = -1;
constexpr long kSeveralRows = -1;

QString sqliteFile(const Transaction& t)
{
    QString f = t.database;
    if (QFileInfo(f).isRelative()) {
        const QString base = t.baseDir.isEmpty() ? QDir::currentPath() : t.baseDir;
        f = QDir(base).filePath(f);
    }
    return QDir::cleanPath(f);
}

// A statement that only reads. On SQLite such a statement outside a unit of work runs by itself, so each
// read sees what other connections have committed (as a read-committed server does) instead of the
// snapshot that an open transaction would keep.
bool isReadStatement(const QString& sql)
{
    static const QRegularExpression lead(QStringLiteral("^\\s*\\(*\\s*(select|pragma)\\b"),
                                         QRegularExpression::CaseInsensitiveOption);
    return lead.match(sql).hasMatch();
}

bool bindAll(QSqlQuery& q, const QVariantList& params)
{
    for (int i = 0; i < params.size(); ++i) {
        QVariant v = params[i];
        if (v.userType() == qMetaTypeId<Decimal>())
            v = v.value<Decimal>().toString(4);
        else if (v.typeId() == QMetaType::QDateTime && !v.isNull() && v.toDateTime().isValid()) {
            // A date and time is the workstation's wall-clock value, as the application writes it itself:
            // text in the form the rest of the data holds (the drivers would send a "T" form on SQLite,
            // which does not compare with stored values, and a UTC instant shifted by the server's time
            // zone on PostgreSQL).
            const QDateTime dt = v.toDateTime();
            v = dt.toString(dt.time().msec() ? QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")
                                             : QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        }
        q.bindValue(i, v);
    }
    return true;
}
}  // namespace

namespace {
// Transactions alive now. Connections still open when the application object goes away (globals that
// outlive it) are closed then, while the SQL drivers are still loaded.
QSet<Transaction*>& liveTransactions()
{
    // Never destroyed: transactions held by globals are destroyed after every static of this library.
    static auto* s = new QSet<Transaction*>;
    return *s;
}
void closeAllAtExit()
{
    for (Transaction* t : liveTransactions())
        t->release();
}
}  // namespace

Transaction::Transaction()
    : m_connName("rt_tx_" + QUuid::createUuid().toString(QUuid::Id128))
{
    static const bool registered = [] {
        if (QCoreApplication::instance())
            qAddPostRoutine(closeAllAtExit);
        return true;
    }();
    Q_UNUSED(registered);
    liveTransactions().insert(this);
}

Transaction::~Transaction()
{
    liveTransactions().remove(this);
    release();
}

void Transaction::release()
{
    if (m_released)
        return;
    m_released = true;
    if (m_connected)
        QSqlDatabase::database(m_connName, false).close();
    m_connected = false;
    if (QSqlDatabase::contains(m_connName))
        QSqlDatabase::removeDatabase(m_connName);
}

void Transaction::setOutcome(long code, long dbCode, const QString& text)
{
    sqlCode = code;
    sqlDbCode = dbCode;
    sqlErrText = text;
}

void Transaction::setError(const QSqlError& e)
{
    QString text = e.databaseText();
    if (text.isEmpty())
        text = e.text();
    bool ok = false;
    long native = e.nativeErrorCode().toLong(&ok);
    setOutcome(-1, ok ? native : -1, text.trimmed());
}

const Dialect& Transaction::dialect() const
{
    static const Dialect sqlite(Engine::SQLite);
    static const Dialect pg(Engine::PostgreSQL);
    return m_engine == Engine::SQLite ? sqlite : pg;
}

bool Transaction::isConnected() const
{
    return m_connected;
}

QSqlDatabase Transaction::database_handle() const
{
    return QSqlDatabase::database(m_connName, false);
}

int Transaction::connect()
{
    sqlNRows = 0;
    if (m_connected)
        disconnect();
    m_inWork = false;
    m_released = false;
    m_engine = serverName.trimmed().isEmpty() ? Engine::SQLite : Engine::PostgreSQL;
    if (QSqlDatabase::contains(m_connName))
        QSqlDatabase::removeDatabase(m_connName);

    if (m_engine == Engine::SQLite) {
        const QString file = sqliteFile(*this);
        if (database.trimmed().isEmpty()) {
            setOutcome(-1, -1, "No database file is configured.");
            return sqlCode;
        }
        const QFileInfo fi(file);
        if (!fi.exists() || !fi.isFile()) {
            setOutcome(-1, -1, QString("The database file %1 does not exist.").arg(file));
            return sqlCode;
        }
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", m_connName);
        db.setDatabaseName(file);
        db.setConnectOptions("QSQLITE_BUSY_TIMEOUT=10000");
        if (!db.open()) {
            setError(db.lastError());
            db = QSqlDatabase();
            QSqlDatabase::removeDatabase(m_connName);
            return sqlCode;
        }
        QSqlQuery q(db);
        // The file must really be a database: reading the catalogue fails on any other file.
        if (!q.exec("PRAGMA journal_mode=WAL") || !q.exec("SELECT count(*) FROM sqlite_master")) {
            setError(q.lastError());
            q = QSqlQuery();
            db.close();
            db = QSqlDatabase();
            QSqlDatabase::removeDatabase(m_connName);
            return sqlCode;
        }
        q.exec("PRAGMA foreign_keys=OFF");
    } else {
        QSqlDatabase db = QSqlDatabase::addDatabase("QPSQL", m_connName);
        QString host = serverName.trimmed();
        int port = 5432;
        const int colon = host.lastIndexOf(':');
        if (colon > 0) {
            bool ok = false;
            const int p = host.mid(colon + 1).toInt(&ok);
            if (ok) {
                port = p;
                host = host.left(colon);
            }
        }
        db.setHostName(host);
        db.setPort(port);
        db.setDatabaseName(database.trimmed());
        db.setUserName(logId);
        db.setPassword(logPass);
        db.setConnectOptions("connect_timeout=10");
        if (!db.open()) {
            setError(db.lastError());
            db = QSqlDatabase();
            QSqlDatabase::removeDatabase(m_connName);
            return sqlCode;
        }
    }
    m_connected = true;
    setOutcome(0, 0, QString());
    return 0;
}

int Transaction::disconnect()
{
    if (!m_connected) {
        setOutcome(kNotConnected, -1, "The transaction is not connected.");
        return sqlCode;
    }
    {
        QSqlDatabase db = database_handle();
        if (m_inWork) {
            // An open unit of work is committed at disconnect, as the legacy run time did.
            db.commit();
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(m_connName);
    m_connected = false;
    m_inWork = false;
    setOutcome(0, 0, QString());
    return 0;
}

bool Transaction::ensureConnected()
{
    if (!m_connected) {
        setOutcome(kNotConnected, -1, "The transaction is not connected.");
        return false;
    }
    return true;
}

bool Transaction::beginIfNeeded()
{
    if (autoCommit && m_inWork) {
        // Switching to automatic commit commits the unit of work that was open, as the legacy drivers
        // did; the statement then runs by itself.
        QSqlDatabase db = database_handle();
        m_inWork = false;
        if (!db.commit()) {
            setError(db.lastError());
            db.rollback();
            return false;
        }
    }
    if (autoCommit || m_inWork)
        return true;
    QSqlDatabase db = database_handle();
    if (m_engine == Engine::SQLite) {
        // Take the write lock at once: a deferred transaction that read first could not write later
        // once another connection had written.
        QSqlQuery begin(db);
        if (!begin.exec("BEGIN IMMEDIATE")) {
            setError(begin.lastError());
            return false;
        }
    } else if (!db.transaction()) {
        setError(db.lastError());
        return false;
    }
    m_inWork = true;
    return true;
}

void Transaction::statementSavepoint()
{
    if (m_engine == Engine::PostgreSQL && m_inWork) {
        QSqlQuery sp(database_handle());
        sp.exec("SAVEPOINT rt_stmt");
    }
}

void Transaction::statementDone(bool ok)
{
    if (m_engine == Engine::PostgreSQL && m_inWork) {
        QSqlQuery sp(database_handle());
        sp.exec(ok ? "RELEASE SAVEPOINT rt_stmt" : "ROLLBACK TO SAVEPOINT rt_stmt");
    }
}

int Transaction::endWork(bool commitIt)
{
    sqlNRows = 0;
    if (!ensureConnected())
        return sqlCode;
    if (!m_inWork) {
        setOutcome(0, 0, QString());
        return 0;
    }
    QSqlDatabase db = database_handle();
    const bool ok = commitIt ? db.commit() : db.rollback();
    m_inWork = false;
    if (!ok) {
        setError(db.lastError());
        if (commitIt)
            db.rollback();
        return sqlCode;
    }
    setOutcome(0, 0, QString());
    return 0;
}

int Transaction::commit()
{
    return endWork(true);
}

int Transaction::rollback()
{
    return endWork(false);
}

int Transaction::run(QSqlQuery& q, const QString& sql, const QVariantList& params)
{
    sqlNRows = 0;
    if (!ensureConnected())
        return sqlCode;
    const bool outsideWork = m_engine == Engine::SQLite && !m_inWork && isReadStatement(sql);
    if (!outsideWork && !beginIfNeeded())
        return sqlCode;
    statementSavepoint();
    q = QSqlQuery(database_handle());
    // On PostgreSQL a forward-only query streams its rows, and the savepoint statement that follows would
    // cut the stream short; there the whole result is read at once.
    q.setForwardOnly(m_engine == Engine::SQLite);
    bool ok;
    if (params.isEmpty()) {
        // Without host variables the text runs as it stands: the server cannot prepare every statement
        // (CREATE DATABASE, for one).
        ok = q.exec(sql);
    } else {
        ok = q.prepare(sql);
        if (ok) {
            bindAll(q, params);
            ok = q.exec();
        }
    }
    statementDone(ok);
    if (!ok) {
        setError(q.lastError());
        return sqlCode;
    }
    sqlNRows = q.isSelect() ? 0 : q.numRowsAffected();
    setOutcome(0, 0, QString());
    return 0;
}

int Transaction::execute(const QString& sql, const QVariantList& params)
{
    QSqlQuery q;
    const int rc = run(q, sql, params);
    if (rc == 0 && q.isSelect()) {
        long n = 0;
        while (q.next())
            ++n;
        sqlNRows = n;
    }
    return rc;
}

int Transaction::selectInto(const QString& sql, const QVariantList& params, QVariantList& out)
{
    QSqlQuery q;
    if (run(q, sql, params) != 0)
        return sqlCode;
    if (!q.next()) {
        if (q.lastError().isValid()) {
            setError(q.lastError());
            return sqlCode;
        }
        sqlNRows = 0;
        setOutcome(100, 0, QString());
        return 100;
    }
    const QSqlRecord rec = q.record();
    QVariantList row;
    row.reserve(rec.count());
    for (int i = 0; i < rec.count(); ++i)
        row << q.value(i);
    if (q.next()) {
        sqlNRows = 2;
        setOutcome(kSeveralRows, -1, "Select returned more than one row");
        return sqlCode;
    }
    out = row;
    sqlNRows = 1;
    return 0;
}

QVariant Transaction::selectValue(const QString& sql, const QVariantList& params)
{
    QVariantList row;
    if (selectInto(sql, params, row) != 0 || row.isEmpty())
        return QVariant();
    return row.first();
}

// ---- cursors ----

Transaction::Cursor::Cursor(Transaction* t, QString sql, QVariantList params)
    : m_t(t), m_sql(std::move(sql)), m_params(std::move(params))
{
}

Transaction::Cursor::~Cursor() = default;

std::unique_ptr<Transaction::Cursor> Transaction::declare(const QString& sql, const QVariantList& params)
{
    return std::unique_ptr<Cursor>(new Cursor(this, sql, params));
}

int Transaction::Cursor::open()
{
    m_q = std::make_unique<QSqlQuery>();
    const int rc = m_t->run(*m_q, m_sql, m_params);
    m_open = rc == 0;
    return rc;
}

int Transaction::Cursor::fetch(QVariantList& row)
{
    if (!m_open) {
        m_t->setOutcome(-1, -1, "The cursor is not open.");
        return m_t->sqlCode;
    }
    if (!m_q->next()) {
        if (m_q->lastError().isValid()) {
            m_t->setError(m_q->lastError());
            return m_t->sqlCode;
        }
        m_t->setOutcome(100, 0, QString());
        return 100;
    }
    row.clear();
    const int n = m_q->record().count();
    for (int i = 0; i < n; ++i)
        row << m_q->value(i);
    m_t->setOutcome(0, 0, QString());
    return 0;
}

int Transaction::Cursor::close()
{
    m_q.reset();
    m_open = false;
    m_t->setOutcome(0, 0, QString());
    return 0;
}

// ---- dialect ----

QString Dialect::identity() const
{
    return m_engine == Transaction::Engine::SQLite ? "INTEGER PRIMARY KEY AUTOINCREMENT"
                                                   : "INTEGER GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY";
}

QString Dialect::datetime() const
{
    return m_engine == Transaction::Engine::SQLite ? "DATETIME" : "TIMESTAMP";
}

QString Dialect::yearOf(const QString& expr) const
{
    return m_engine == Transaction::Engine::SQLite ? "CAST(strftime('%Y', " + expr + ") AS INTEGER)"
                                                   : "CAST(EXTRACT(YEAR FROM " + expr + ") AS INTEGER)";
}

int Dialect::tableExists(Transaction& t, const QString& table) const
{
    QVariantList row;
    int rc;
    if (m_engine == Transaction::Engine::SQLite)
        rc = t.selectInto("SELECT count(*) FROM sqlite_master WHERE type = 'table' AND lower(name) = lower(?)",
                          {table}, row);
    else
        rc = t.selectInto("SELECT count(*) FROM information_schema.tables "
                          "WHERE table_schema = current_schema() AND lower(table_name) = lower(?)",
                          {table}, row);
    if (rc != 0)
        return -1;
    return row.value(0).toInt() > 0 ? 1 : 0;
}

QStringList Dialect::columns(Transaction& t, const QString& table) const
{
    QStringList cols;
    QString sql;
    QVariantList params;
    if (m_engine == Transaction::Engine::SQLite) {
        // The table name comes from the caller's fixed text; it is checked against the catalogue first.
        QVariantList row;
        if (t.selectInto("SELECT name FROM sqlite_master WHERE type = 'table' AND lower(name) = lower(?)",
                         {table}, row) != 0)
            return cols;
        const QString real = row.value(0).toString();
        sql = "SELECT name FROM pragma_table_info(?) ORDER BY cid";
        params = {real};
    } else {
        sql = "SELECT column_name FROM information_schema.columns WHERE table_schema = current_schema() "
              "AND lower(table_name) = lower(?) ORDER BY ordinal_position";
        params = {table};
    }
    auto c = t.declare(sql, params);
    if (c->open() != 0)
        return cols;
    QVariantList r;
    while (c->fetch(r) == 0)
        cols << r.value(0).toString();
    c->close();
    return cols;
}

int Dialect::columnExists(Transaction& t, const QString& table, const QString& column) const
{
    const int te = tableExists(t, table);
    if (te <= 0)
        return te;
    const QStringList cols = columns(t, table);
    for (const QString& c : cols)
        if (c.compare(column, Qt::CaseInsensitive) == 0)
            return 1;
    return 0;
}

}  // namespace rt
