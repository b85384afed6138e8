// Connecting to the database and leaving it: the SQLite file and the PostgreSQL server, a new database, the
// settings each server connection starts with (search path, statement timeout).
#include "runtime/transaction.h"
#include "runtime/pgscript.h"
#include "runtime/transaction_internal.h"
#include "runtime/moneytables.h"

#include <QCoreApplication>
#include <QCursor>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QGuiApplication>
#include <QSqlDriver>
#include <QSqlError>
#include <QThread>
#include <QTimer>

#include <chrono>
#include <libpq-fe.h>
#include <sqlite3.h>
#include <thread>

namespace rt {

namespace detail {
QString sqliteFile(const Transaction& t)
{
    QString f = t.database;
    if (QFileInfo(f).isRelative()) {
        const QString base = t.baseDir.isEmpty() ? QDir::currentPath() : t.baseDir;
        f = QDir(base).filePath(f);
    }
    return QDir::cleanPath(f);
}
}  // namespace detail

namespace {
// The socket of a server connection; -1 when unknown.
int serverSocket(const QSqlDatabase& db)
{
    PGconn* const conn = detail::serverHandle(db);
    return conn ? PQsocket(conn) : -1;
}

// The text of libpq's connection info for a value: in single quotes, with quotes and backslashes escaped.
QString connQuoted(QString v)
{
    v.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    v.replace(QLatin1Char('\''), QLatin1String("\\'"));
    return QLatin1Char('\'') + v + QLatin1Char('\'');
}

// How long a statement waits for a database held by another counter before it fails.
constexpr int kBusyWaitMs = 10000;

// Whether the busy pointer of a wait for a held database stands (GUI thread only).
thread_local bool t_heldPointer = false;

// SQLite's wait for a database that another connection holds: retried for up to kBusyWaitMs, with the
// busy pointer shown on the GUI thread meanwhile. The pointer goes when the program next handles
// events, that is once the statement has ended, or before a message box is shown.
int waitWhileHeld(void*, int tries)
{
    static thread_local QElapsedTimer waited;
    if (tries == 0) {
        waited.start();
        if (!t_heldPointer && qobject_cast<QGuiApplication*>(QCoreApplication::instance()) &&
            QThread::currentThread() == QCoreApplication::instance()->thread()) {
            t_heldPointer = true;
            QGuiApplication::setOverrideCursor(Qt::WaitCursor);
            QTimer::singleShot(0, QCoreApplication::instance(), [] { endHeldDatabasePointer(); });
        }
    }
    if (waited.elapsed() >= kBusyWaitMs)
        return 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(tries < 10 ? 2 : 20));
    return 1;
}
}  // namespace

void endHeldDatabasePointer()
{
    if (!t_heldPointer)
        return;
    t_heldPointer = false;
    QGuiApplication::restoreOverrideCursor();
}

bool Transaction::fixSearchPath()
{
    QSqlQuery q(database_handle());
    bool ok = false;
    bool timedOut = false;
    guarded([&] { ok = q.exec(QLatin1String(kFixSearchPath)); }, &timedOut);
    if (timedOut)
        return false;
    if (!ok)
        setError(q.lastError());
    // The path as set, for the postings to set again (see setAllOrNothing).
    m_searchPath = ok && q.next() ? q.value(0).toString() : QString();
    if (PGconn* const conn = serverConnection())
        m_clientEncoding = PQparameterStatus(conn, "client_encoding");
    return ok;
}

int Transaction::engineInWork() const
{
    if (!m_connected)
        return 0;
    if (m_engine == Engine::SQLite)
        return m_sqlite ? (sqlite3_get_autocommit(static_cast<sqlite3*>(m_sqlite)) ? 0 : 1) : -1;
    PGconn* const conn = serverConnection();
    if (!conn)
        return -1;
    switch (PQtransactionStatus(conn)) {
    case PQTRANS_IDLE:
        return 0;
    case PQTRANS_INTRANS:
    case PQTRANS_INERROR:
    case PQTRANS_ACTIVE:
        return 1;
    default:
        return -1;  // the link is down: the layer's own record holds
    }
}

bool Transaction::readingIntact()
{
    PGconn* const conn = serverConnection();
    if (!conn)
        return true;
    const char* const quoting = PQparameterStatus(conn, "standard_conforming_strings");
    const char* const encoding = PQparameterStatus(conn, "client_encoding");
    const bool quotingHolds = !quoting || qstrcmp(quoting, "on") == 0;
    const bool encodingHolds = !encoding || m_clientEncoding.isEmpty() || m_clientEncoding == encoding;
    if (quotingHolds && encodingHolds)
        return true;
    // Changed past the door's reading: set again before the statement is read by the server.
    QSqlQuery q(database_handle());
    bool ok = false;
    bool timedOut = false;
    QString sql = QStringLiteral("SET standard_conforming_strings = on");
    if (!m_clientEncoding.isEmpty())
        sql += QStringLiteral("; SET client_encoding = '%1'").arg(QString::fromLatin1(m_clientEncoding).remove('\''));
    if (!guarded([&] { ok = q.exec(sql); }, &timedOut))
        return false;
    if (!ok) {
        setOutcome(-1, kMoneyTableRefused,
                   "拒绝执行：服务器读取语句的设置已被改变，未能恢复，未执行。\r\n" + q.lastError().databaseText().trimmed());
        return false;
    }
    return true;
}

bool Transaction::applyStatementTimeout()
{
    if (m_engine != Engine::PostgreSQL || m_appliedTimeout == statementTimeout)
        return true;
    QSqlQuery q(database_handle());
    bool ok = false;
    bool timedOut = false;
    guarded([&] { ok = q.exec(QString("SET statement_timeout = %1").arg(qint64(qMax(0, statementTimeout)) * 1000)); },
            &timedOut);
    if (timedOut)
        return false;
    if (!ok) {
        setError(q.lastError());
        return false;
    }
    m_appliedTimeout = statementTimeout;
    return true;
}

int Transaction::openSqlite(const QString& file)
{
    m_db = unregisteredConnection("QSQLITE");
    QSqlDatabase db = m_db;
    db.setDatabaseName(file);
    db.setConnectOptions(QString("QSQLITE_BUSY_TIMEOUT=%1").arg(kBusyWaitMs));
    if (!db.open()) {
        setError(db.lastError());
        db = QSqlDatabase();
        m_db = QSqlDatabase();
        return sqlCode;
    }
    if (const QVariant h = db.driver()->handle(); h.isValid() && qstrcmp(h.typeName(), "sqlite3*") == 0)
        if (auto* handle = *static_cast<sqlite3* const*>(h.constData())) {
            sqlite3_busy_handler(handle, &waitWhileHeld, nullptr);
            keepMoneyTablesInMain(handle, m_sqliteGuard.get());
            m_sqlite = handle;
        }
    QSqlQuery q(db);
    // The file must really be a database: reading the catalogue fails on any other file.
    if (!q.exec("PRAGMA journal_mode=WAL") || !q.exec("SELECT count(*) FROM sqlite_master")) {
        setError(q.lastError());
        q = QSqlQuery();
        db.close();
        db = QSqlDatabase();
        m_db = QSqlDatabase();
        return sqlCode;
    }
    q.exec("PRAGMA foreign_keys=OFF");
    m_connected = true;
    setOutcome(0, 0, QString());
    return 0;
}

namespace {
// The host and the port of a server name "host[:port]".
struct ServerPlace {
    QString host;
    int port = 5432;
};

ServerPlace serverPlace(const QString& serverName)
{
    ServerPlace p{serverName.trimmed()};
    const int colon = p.host.lastIndexOf(':');
    if (colon > 0) {
        bool ok = false;
        const int port = p.host.mid(colon + 1).toInt(&ok);
        if (ok) {
            p.port = port;
            p.host = p.host.left(colon);
        }
    }
    return p;
}

// The client library's options of a connection to the server: time limits, keepalives, session settings.
QStringList connectOptions(const Transaction& t)
{
    // Only numbers of our own settings go into the option text.
    QStringList options{"connect_timeout=10"};
    if (t.keepAliveIdle > 0)
        options << "keepalives=1" << QString("keepalives_idle=%1").arg(t.keepAliveIdle) << "keepalives_interval=5"
                << "keepalives_count=3";
    else
        options << "keepalives=0";
    if (t.tcpUserTimeout > 0)
        options << QString("tcp_user_timeout=%1").arg(qint64(t.tcpUserTimeout) * 1000);
    // The server's own limits for the session, as settings of its start-up (0 leaves the server's default),
    // and the reading of its texts that the door to the money tables reads them with.
    QStringList server{"-c standard_conforming_strings=on"};
    const std::pair<const char*, qint64> limits[] = {
        {"idle_in_transaction_session_timeout", qint64(t.idleInWorkTimeout) * 1000},
        {"tcp_keepalives_idle", t.serverKeepAliveIdle},
        {"tcp_keepalives_interval", t.serverKeepAliveInterval},
        {"tcp_keepalives_count", t.serverKeepAliveCount},
    };
    for (const auto& [name, value] : limits)
        if (value > 0)
            server << QString("-c %1=%2").arg(QLatin1String(name)).arg(value);
    options << "options='" + server.join(' ') + "'";
    return options;
}
}  // namespace

QString serverConnectionInfo(const Transaction& t)
{
    const ServerPlace place = serverPlace(t.serverName);
    QStringList conninfo;
    const std::pair<const char*, QString> given[] = {
        {"host", place.host}, {"dbname", t.database.trimmed()}, {"user", t.logId}, {"password", t.logPass}};
    for (const auto& [key, value] : given)
        if (!value.isEmpty())
            conninfo << QLatin1String(key) + '=' + connQuoted(value);
    conninfo << QString("port=%1").arg(place.port) << connectOptions(t);
    return conninfo.join(' ');
}

int Transaction::connect()
{
    sqlNRows = 0;
    if (refusedWhileWaiting())
        return sqlCode;
    if (m_connected)
        disconnect();
    dropStatements();
    m_verdicts.clear();
    m_serverLockKeys.clear();
    m_inWork = false;
    m_endedInDoubt = false;
    m_allOrNothing = false;
    m_part = Part::None;
    m_released = false;
    m_socket = -1;
    m_sqlite = nullptr;
    m_searchPath.clear();
    m_clientEncoding.clear();
    m_appliedTimeout = -1;
    // An earlier session's last word is never told with this one's broken link.
    *m_ending = ServerEnding();
    m_engine = serverName.trimmed().isEmpty() ? Engine::SQLite : Engine::PostgreSQL;
    m_db = QSqlDatabase();

    if (m_engine == Engine::SQLite) {
        const QString file = detail::sqliteFile(*this);
        if (database.trimmed().isEmpty()) {
            setOutcome(-1, -1, "没有设置数据库文件。");
            return sqlCode;
        }
        const QFileInfo fi(file);
        if (!fi.exists() || !fi.isFile()) {
            setOutcome(-1, -1, QString("数据库文件 %1 不存在。").arg(file));
            return sqlCode;
        }
        // The engine would take an empty file for a new database and go on without any table.
        if (fi.size() == 0) {
            setOutcome(-1, -1, QString("数据库文件 %1 是空文件（0 字节），不是数据库。").arg(file));
            return sqlCode;
        }
        return openSqlite(file);
    }
    m_db = unregisteredConnection("QPSQL");
    QSqlDatabase db = m_db;
    const ServerPlace place = serverPlace(serverName);
    db.setHostName(place.host);
    db.setPort(place.port);
    db.setDatabaseName(database.trimmed());
    db.setUserName(logId);
    db.setPassword(logPass);
    db.setConnectOptions(connectOptions(*this).join(';'));
    const QString conninfo = serverConnectionInfo(*this);
    const QString host = place.host;
    const int port = place.port;
    // The server is reached first without holding the program up where the program's windows wait meanwhile;
    // a connection the driver could not make is tried so too, for what failed in the clerk's words.
    const bool waitShown = detail::serverWaitPumped();
    if (waitShown && !reachServer(conninfo, host, port)) {
        db = QSqlDatabase();
        m_db = QSqlDatabase();
        return sqlCode;
    }
    if (!db.open()) {
        if (waitShown || reachServer(conninfo, host, port))
            setError(db.lastError());
        db = QSqlDatabase();
        m_db = QSqlDatabase();
        return sqlCode;
    }
    m_socket = serverSocket(db);
    m_connected = true;
    watchServerEnding();
    if (!applyStatementTimeout() || !fixSearchPath()) {
        const int code = sqlCode;
        const QString text = sqlErrText;
        if (m_connected)
            disconnect();
        setOutcome(code, -1, text);
        return sqlCode;
    }
    setOutcome(0, 0, QString());
    return 0;
}

int Transaction::createDatabase()
{
    if (m_connected)
        disconnect();
    if (serverName.trimmed().isEmpty()) {
        m_engine = Engine::SQLite;
        if (database.trimmed().isEmpty()) {
            setOutcome(-1, -1, "没有设置数据库文件。");
            return sqlCode;
        }
        const QString file = detail::sqliteFile(*this);
        const QFileInfo fi(file);
        if (fi.exists() && (!fi.isFile() || fi.size() > 0)) {
            setOutcome(-1, -1, QString("数据库文件 %1 已经存在。").arg(file));
            return sqlCode;
        }
        if (!fi.exists()) {
            QFile f(file);
            if (!f.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
                setOutcome(-1, -1, QString("无法建立数据库文件 %1：%2").arg(file, f.errorString()));
                return sqlCode;
            }
        }
        // Member data and password hashes: readable by the owner only.
        QFile::setPermissions(file, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        m_released = false;
        dropStatements();
        m_verdicts.clear();
        m_allOrNothing = false;
        m_part = Part::None;
        m_db = QSqlDatabase();
        if (openSqlite(file) != 0)
            return sqlCode;
        // The first page is written now: a database made here is never an empty file.
        QSqlQuery q(database_handle());
        if (!q.exec("PRAGMA user_version = 1") || !q.exec("PRAGMA user_version = 0")) {
            setError(q.lastError());
            return sqlCode;
        }
        return 0;
    }
    const QString name = database.trimmed();
    if (name.isEmpty()) {
        setOutcome(-1, -1, "没有设置数据库名称。");
        return sqlCode;
    }
    Transaction admin;
    admin.sameServerAs(*this);
    admin.database = "postgres";
    admin.autoCommit = true;
    admin.statementTimeout = qMax(statementTimeout, 120);
    // The name is an identifier, not a value: it goes in quoted, with its quotes doubled.
    QString quoted = name;
    quoted.replace('"', "\"\"");
    if (admin.connect() != 0 ||
        admin.execute("CREATE DATABASE \"" + quoted + "\" ENCODING 'UTF8' TEMPLATE template0") != 0) {
        setOutcome(admin.sqlCode, admin.sqlDbCode, admin.sqlErrText);
        return sqlCode;
    }
    admin.disconnect();
    return connect();
}

int Transaction::disconnect()
{
    if (refusedWhileWaiting())
        return sqlCode;
    for (const int fd : std::as_const(m_fileLocks))
        ::close(fd);
    m_fileLocks.clear();
    if (!m_connected) {
        setOutcome(kNotConnected, -1, "数据库未连接。");
        return sqlCode;
    }
    dropStatements();
    {
        QSqlDatabase db = database_handle();
        if (m_inWork) {
            // An open unit of work is committed at disconnect, as the legacy run time did.
            bool timedOut = false;
            guarded([&] { db.commit(); }, &timedOut);
        }
        db.close();
    }
    m_db = QSqlDatabase();
    m_connected = false;
    m_inWork = false;
    m_endedInDoubt = false;
    m_allOrNothing = false;
    m_part = Part::None;
    m_socket = -1;
    m_sqlite = nullptr;
    setOutcome(0, 0, QString());
    return 0;
}

void Transaction::sameServerAs(const Transaction& other)
{
    serverName = other.serverName;
    logId = other.logId;
    logPass = other.logPass;
    statementTimeout = other.statementTimeout;
    keepAliveIdle = other.keepAliveIdle;
    tcpUserTimeout = other.tcpUserTimeout;
    idleInWorkTimeout = other.idleInWorkTimeout;
    serverKeepAliveIdle = other.serverKeepAliveIdle;
    serverKeepAliveInterval = other.serverKeepAliveInterval;
    serverKeepAliveCount = other.serverKeepAliveCount;
}

}  // namespace rt
