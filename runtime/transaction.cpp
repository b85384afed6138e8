#include "runtime/transaction.h"
#include "runtime/decimal.h"
#include "runtime/driverlibrary.h"
#include "runtime/moneytables.h"
#include "runtime/sqlwrites.h"
#include "runtime/serverwait.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QRegularExpression>
#include <QSet>
#include <QFileInfo>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlField>
#include <QSqlRecord>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QCursor>
#include <QGuiApplication>
#include <QTimer>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <sqlite3.h>
#include <dlfcn.h>
#include <libpq-fe.h>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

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

// The client-side time limit of server statements. One thread watches the deadlines of the statements
// under way; when one passes, the connection's socket is shut down, so that the call waiting for the
// server returns with an error instead of waiting for ever.
class Watchdog {
public:
    using Clock = std::chrono::steady_clock;
    static Watchdog& instance()
    {
        static auto* w = new Watchdog;  // never destroyed: its thread runs until the process ends
        return *w;
    }
    quint64 arm(int fd, Clock::time_point deadline)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_started) {
            std::thread([this] { loop(); }).detach();
            m_started = true;
        }
        const quint64 id = m_next++;
        m_entries[id] = {fd, deadline, false};
        // The thread wakes by itself at the deadline it waits for; it needs waking only for an earlier
        // one. Deadlines are mostly later than those of the statements before, so a statement seldom
        // costs a wake-up of the thread.
        if (deadline < m_wakeAt)
            m_cv.notify_one();
        return id;
    }
    // Removes the entry; true when its deadline had passed and the socket was shut down.
    bool disarm(quint64 id)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const auto it = m_entries.find(id);
        const bool fired = it != m_entries.end() && it->second.fired;
        if (it != m_entries.end())
            m_entries.erase(it);
        return fired;
    }

private:
    struct Entry {
        int fd;
        Clock::time_point deadline;
        bool fired;
    };
    void loop()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        for (;;) {
            auto next = Clock::time_point::max();
            const auto now = Clock::now();
            for (auto& [id, e] : m_entries) {
                if (e.fired)
                    continue;
                if (e.deadline <= now) {
                    ::shutdown(e.fd, SHUT_RDWR);
                    e.fired = true;
                } else if (e.deadline < next) {
                    next = e.deadline;
                }
            }
            m_wakeAt = next;
            if (next == Clock::time_point::max())
                m_cv.wait(lock);
            else
                m_cv.wait_until(lock, next);
            m_wakeAt = Clock::time_point::min();  // awake: entries armed now are seen on this pass
        }
    }
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::map<quint64, Entry> m_entries;
    quint64 m_next = 1;
    bool m_started = false;
    Clock::time_point m_wakeAt = Clock::time_point::min();  // when the waiting thread wakes up
};

// The socket of a server connection, from the client library the driver has loaded; -1 when unknown.
int serverSocket(const QSqlDatabase& db)
{
    const QVariant h = db.driver() ? db.driver()->handle() : QVariant();
    if (!h.isValid() || (qstrcmp(h.typeName(), "PGconn*") != 0 && qstrcmp(h.typeName(), "pg_conn*") != 0))
        return -1;
    void* conn = *static_cast<void* const*>(h.constData());
    using SocketFn = int (*)(const void*);
    static const SocketFn socketOf = []() -> SocketFn {
        void* lib = ::dlopen("libpq.so.5", RTLD_LAZY | RTLD_NOLOAD);
        return lib ? reinterpret_cast<SocketFn>(::dlsym(lib, "PQsocket")) : nullptr;
    }();
    return conn && socketOf ? socketOf(conn) : -1;
}

// Whether the server connection is still usable after a failed call. A link that broke drops the
// connection in the client library; an error the server reported leaves it usable. False when unknown.
bool serverLinkUp(const QSqlDatabase& db)
{
    const QVariant h = db.driver() ? db.driver()->handle() : QVariant();
    if (!h.isValid() || (qstrcmp(h.typeName(), "PGconn*") != 0 && qstrcmp(h.typeName(), "pg_conn*") != 0))
        return false;
    void* conn = *static_cast<void* const*>(h.constData());
    using StatusFn = int (*)(const void*);
    static const StatusFn statusOf = []() -> StatusFn {
        void* lib = ::dlopen("libpq.so.5", RTLD_LAZY | RTLD_NOLOAD);
        return lib ? reinterpret_cast<StatusFn>(::dlsym(lib, "PQstatus")) : nullptr;
    }();
    constexpr int kConnectionOk = 0;
    return conn && statusOf && statusOf(conn) == kConnectionOk;
}

// The key of a named advisory lock on the server: the same in every process.
qint64 lockKey(const QString& name)
{
    const QByteArray h = QCryptographicHash::hash(name.toUtf8(), QCryptographicHash::Sha1);
    qint64 k = 0;
    for (int i = 0; i < 8; ++i)
        k = (k << 8) | quint8(h[i]);
    return k;
}

bool validLockName(const QString& name)
{
    static const QRegularExpression re(QStringLiteral("^[A-Za-z0-9_]{1,40}$"));
    return re.match(name).hasMatch();
}

// ---- fault injection ----
struct FaultState {
    std::mutex mutex;
    int armedAt = 0;  // 0 = not armed
    fault::Action action = fault::Action::Fail;
    int count = 0;
};
FaultState& faults()
{
    static FaultState* s = [] {
        auto* st = new FaultState;
        const QString env = qEnvironmentVariable("LOYALTY_FAULT_STATEMENT");
        if (!env.isEmpty()) {
            const QStringList parts = env.split(':');
            st->armedAt = parts.value(0).toInt();
            st->action = parts.value(1).compare("kill", Qt::CaseInsensitive) == 0 ? fault::Action::Kill
                                                                                  : fault::Action::Fail;
        }
        return st;
    }();
    return *s;
}

// Counts a statement; true when it is the one to fail. Does not return when it is the one to kill.
bool faultHere()
{
    FaultState& f = faults();
    std::lock_guard<std::mutex> lock(f.mutex);
    ++f.count;
    if (f.armedAt <= 0 || f.count != f.armedAt)
        return false;
    if (f.action == fault::Action::Kill)
        ::kill(::getpid(), SIGKILL);
    return true;
}

const char* const kInjected = "故障注入：语句未执行";

// A text as both engines store it alike: a lone surrogate (half of a pair without its other half) becomes
// U+FFFD, as the server's UTF-8 makes it, where SQLite would join it with the next character; a NUL is
// dropped, where SQLite would cut the text at it and the server refuse it.
QString storableText(const QString& s)
{
    const auto odd = [](const QChar* p, const QChar* end) {
        if (p->isNull())
            return true;
        if (p->isHighSurrogate())
            return p + 1 == end || !p[1].isLowSurrogate();
        return p->isLowSurrogate();
    };
    const QChar* const begin = s.constData();
    const QChar* const end = begin + s.size();
    const QChar* p = begin;
    // Almost every text is clean: it is bound as it stands.
    for (; p != end; ++p) {
        if (p->isHighSurrogate() && p + 1 != end && p[1].isLowSurrogate())
            ++p;
        else if (odd(p, end))
            break;
    }
    if (p == end)
        return s;
    QString out(begin, p - begin);
    out.reserve(s.size());
    for (; p != end; ++p) {
        if (p->isHighSurrogate() && p + 1 != end && p[1].isLowSurrogate()) {
            out += *p;
            out += *++p;
        } else if (p->isNull()) {
            continue;
        } else if (p->isSurrogate()) {
            out += QChar(QChar::ReplacementCharacter);
        } else {
            out += *p;
        }
    }
    return out;
}

// A host variable's value as it is bound.
QVariant boundValue(QVariant v)
{
    if (v.userType() == qMetaTypeId<Decimal>())
        v = v.value<Decimal>().toString(4);
    else if (v.typeId() == QMetaType::QString && !v.isNull())
        v = storableText(v.toString());
    else if (v.typeId() == QMetaType::QDateTime && !v.isNull() && v.toDateTime().isValid()) {
        // A date and time is the workstation's wall-clock value, as the application writes it itself:
        // text in the form the rest of the data holds (the drivers would send a "T" form on SQLite,
        // which does not compare with stored values, and a UTC instant shifted by the server's time
        // zone on PostgreSQL).
        const QDateTime dt = v.toDateTime();
        v = dt.toString(dt.time().msec() ? QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")
                                         : QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    }
    return v;
}

bool bindAll(QSqlQuery& q, const QVariantList& params)
{
    for (int i = 0; i < params.size(); ++i)
        q.bindValue(i, boundValue(params[i]));
    return true;
}

// `sql` with each of its first `count` "?" placeholders outside quotes replaced by `mark(k)`, k counted
// from 0.
QString replacePlaceholders(const QString& sql, int count, const std::function<QString(int)>& mark)
{
    QString out;
    out.reserve(sql.size() + 8);
    QChar quote;
    int k = 0;
    for (const QChar c : sql) {
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
        } else if (c == '\'' || c == '"') {
            quote = c;
        } else if (c == '?' && k < count) {
            out += mark(k++);
            continue;
        }
        out += c;
    }
    return out;
}

// `sql` with each "?" placeholder outside quotes replaced by its value from `params` as a literal of the
// driver's own form, the form the driver sends bound values in on PostgreSQL: statements the server does
// not prepare (DECLARE) take their values so.
QString withValues(const QSqlDriver* driver, const QString& sql, const QVariantList& params)
{
    return replacePlaceholders(sql, int(params.size()), [&](int k) {
        const QVariant v = boundValue(params[k]);
        QSqlField f(QString(), v.metaType());
        f.setValue(v);
        return driver->formatValue(f);
    });
}

// Whether the SQL driver calls the very PostgreSQL client library this code calls, so that its connection
// may be used here. Asked once.
bool driverSharesLibpq(const QSqlDriver* driver)
{
    static const bool shared =
        driverCallsOurLibrary(driver, "PQexecParams", reinterpret_cast<const void*>(&PQexecParams));
    return shared;
}

// A statement's host variables as the client library binds them: each "?" placeholder outside quotes
// becomes "$n", and each value its text (bytes in binary), null for a null value.
struct ServerParams {
    QByteArray sql;
    std::vector<QByteArray> values;
    std::vector<const char*> pointers;
    std::vector<int> lengths, formats;
    std::vector<Oid> types;

    ServerParams(const QString& text, const QVariantList& params)
    {
        sql = replacePlaceholders(text, int(params.size()), [&](int k) {
                  add(boundValue(params[k]));
                  return '$' + QString::number(k + 1);
              }).toUtf8();
        for (size_t i = 0; i < values.size(); ++i)
            pointers.push_back(values[i].isNull() ? nullptr : values[i].constData());
    }
    void add(const QVariant& v)
    {
        constexpr Oid kBytea = 17;
        QByteArray text;
        int format = 0;
        Oid type = 0;  // the server infers it from the statement, as for a value of a prepared statement
        if (v.isNull()) {
            // stays a null array: a null value
        } else if (v.typeId() == QMetaType::QByteArray) {
            text = v.toByteArray();
            if (text.isNull())
                text = QByteArray("");
            format = 1;
            type = kBytea;
        } else if (v.typeId() == QMetaType::Bool) {
            text = v.toBool() ? "true" : "false";
        } else if (v.typeId() == QMetaType::Double || v.typeId() == QMetaType::Float) {
            text = QByteArray::number(v.toDouble(), 'g', QLocale::FloatingPointShortest);
        } else if (v.typeId() == QMetaType::QDate) {
            text = v.toDate().toString(Qt::ISODate).toLatin1();
        } else if (v.typeId() == QMetaType::QTime) {
            text = v.toTime().toString(QStringLiteral("HH:mm:ss.zzz")).toLatin1();
        } else {
            text = v.toString().toUtf8();
            if (text.isNull())
                text = QByteArray("");
        }
        values.push_back(text);
        lengths.push_back(int(text.size()));
        formats.push_back(format);
        types.push_back(type);
    }
};

// A failed statement of the client library as the SQL driver reports one: the connection's message and,
// with a result, the server's code of the error.
QSqlError serverError(const PGconn* conn, const PGresult* result)
{
    QString text = QString::fromUtf8(PQerrorMessage(conn));
    QString code;
    if (result) {
        code = QString::fromLatin1(PQresultErrorField(result, PG_DIAG_SQLSTATE));
        text += QStringLiteral("(%1)").arg(code);
    }
    return QSqlError(QStringLiteral("QPSQL: Unable to create query"), text, QSqlError::StatementError, code);
}

// The name of a new server cursor of this process.
QString newCursorName()
{
    static std::atomic<quint64> cursors{0};
    return QStringLiteral("rt_rows_%1").arg(++cursors);
}

struct ResultClear {
    void operator()(PGresult* r) const { PQclear(r); }
};
using Result = std::unique_ptr<PGresult, ResultClear>;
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
    for (const int fd : std::as_const(m_fileLocks))
        ::close(fd);
    m_fileLocks.clear();
    dropStatements();
    if (m_connected)
        m_db.close();
    m_connected = false;
    m_allOrNothing = false;
    m_db = QSqlDatabase();
}

namespace {
// How long a statement waits for a database held by another counter before it fails.
constexpr int kBusyWaitMs = 10000;
constexpr const char* kHeldByAnother = "另一台收银机正在使用数据库，请稍后再试。";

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

void Transaction::setOutcome(int code, int dbCode, const QString& text)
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
    const int native = e.nativeErrorCode().toInt(&ok);
    text = text.trimmed();
    // A database held by another counter is said in the clerk's words; the server's text follows for
    // support.
    if (heldByAnother(m_engine, e.nativeErrorCode()))
        text = QString::fromUtf8(kHeldByAnother) + "\r\n" + text;
    setOutcome(-1, ok ? native : -1, text);
}

bool Transaction::heldByAnother(Engine engine, const QString& nativeCode)
{
    if (engine == Engine::SQLite) {
        bool ok = false;
        const int code = nativeCode.toInt(&ok);
        // SQLITE_BUSY and SQLITE_LOCKED, with their extended codes.
        return ok && ((code & 0xff) == 5 || (code & 0xff) == 6);
    }
    // lock_not_available, deadlock_detected
    return nativeCode == QLatin1String("55P03") || nativeCode == QLatin1String("40P01");
}

namespace {
std::function<void(const ServerWait&)>& waitPump()
{
    static std::function<void(const ServerWait&)> pump;
    return pump;
}
bool g_pumping = false;  // the pump runs: a wait inside it does not call it again

// Waits for a server socket in slices, calling the wait pump between slices once the call has waited
// longer than a statement that goes well does; and once more at the end when it was called.
class ServerWaiter {
public:
    using Clock = std::chrono::steady_clock;
    // `boundMs`: the call is given up after that long (0: never).
    ServerWaiter(const Transaction* t, ServerWait::Step step, qint64 boundMs)
        : m_t(t), m_step(step), m_start(Clock::now()), m_boundMs(boundMs),
          m_deadline(boundMs > 0 ? m_start + std::chrono::milliseconds(boundMs) : Clock::time_point::max())
    {
    }
    ~ServerWaiter()
    {
        if (m_pumped)
            pump(true);
    }
    // True when `fd` is ready for `events` (or in error, for the client library to find), false at the
    // deadline.
    bool wait(int fd, short events)
    {
        constexpr qint64 kQuietMs = 1000;  // waits shorter than this are not shown
        constexpr qint64 kSliceMs = 150;
        for (;;) {
            const auto now = Clock::now();
            if (now >= m_deadline)
                return false;
            const qint64 left = ms(m_deadline - now);
            const qint64 waited = ms(now - m_start);
            const qint64 slice = waited < kQuietMs ? kQuietMs - waited : kSliceMs;
            pollfd p{fd, events, 0};
            const int r = ::poll(&p, 1, int(std::clamp<qint64>(std::min(left, slice), 1, 1000)));
            if (r > 0 || (r < 0 && errno != EINTR))
                return true;
            if (ms(Clock::now() - m_start) >= kQuietMs)
                pump(false);
        }
    }

private:
    static qint64 ms(Clock::duration d) { return std::chrono::duration_cast<std::chrono::milliseconds>(d).count(); }
    void pump(bool done)
    {
        const auto& p = waitPump();
        if (!p || g_pumping)
            return;
        g_pumping = true;
        p(ServerWait{m_t, m_step, ms(Clock::now() - m_start), m_boundMs, done});
        g_pumping = false;
        m_pumped = true;
    }
    const Transaction* m_t;
    ServerWait::Step m_step;
    Clock::time_point m_start;
    qint64 m_boundMs;
    Clock::time_point m_deadline;
    bool m_pumped = false;
};

// The text of libpq's connection info for a value: in single quotes, with quotes and backslashes escaped.
QString connQuoted(QString v)
{
    v.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    v.replace(QLatin1Char('\''), QLatin1String("\\'"));
    return QLatin1Char('\'') + v + QLatin1Char('\'');
}
}  // namespace

void setServerWaitPump(std::function<void(const ServerWait&)> pump)
{
    waitPump() = std::move(pump);
}

bool Transaction::refusedWhileWaiting()
{
    if (m_waiting) {
        setOutcome(-1, -1, "数据库连接正在等待服务器应答，这条语句没有执行。");
        return true;
    }
    if (inWaitEvents()) {
        // Another window's code, run by the events of a wait: no connection is used until the wait ends.
        setOutcome(-1, -1, "程序正在等待数据库服务器应答，这条语句没有执行。");
        return true;
    }
    return false;
}

bool Transaction::endOnServer(bool commitIt, bool* ok, QSqlError* error, bool* timedOut)
{
    *ok = false;
    *timedOut = false;
    PGconn* const conn = serverConnection();
    if (!conn || PQisBusy(conn) || PQtransactionStatus(conn) == PQTRANS_ACTIVE)
        return false;
    const char* const sql = commitIt ? "COMMIT" : "ROLLBACK";
    if (!PQsendQuery(conn, sql)) {
        if (PQstatus(conn) == CONNECTION_OK)
            return false;  // not sent for a reason of the client's own: the driver sends it
        *error = QSqlError(commitIt ? QStringLiteral("QPSQL: Could not commit transaction")
                                    : QStringLiteral("QPSQL: Could not rollback transaction"),
                           QString::fromUtf8(PQerrorMessage(conn)), QSqlError::TransactionError);
        return true;
    }
    // The server cancels a statement at the statement timeout itself; the client waits a little longer
    // for that answer before it gives the server up, as for every other statement.
    const qint64 boundMs = statementTimeout > 0 ? qint64(statementTimeout + 5) * 1000 : 0;
    Result last;
    {
        m_waiting = true;
        ServerWaiter waiter(this, commitIt ? ServerWait::Step::Commit : ServerWait::Step::Rollback, boundMs);
        for (;;) {
            while (PQisBusy(conn)) {
                if (!waiter.wait(PQsocket(conn), POLLIN)) {
                    *timedOut = true;
                    break;
                }
                if (!PQconsumeInput(conn))
                    break;  // the link broke: the result says so
            }
            if (*timedOut)
                break;
            PGresult* r = PQgetResult(conn);
            if (!r)
                break;
            last.reset(r);
        }
        m_waiting = false;
    }
    if (*timedOut) {
        // Given up as the client-side time limit gives up a statement: the link is shut down, so that what
        // the driver still says on it (the release of its prepared statements) fails at once.
        ::shutdown(PQsocket(conn), SHUT_RDWR);
        return true;
    }
    // What the driver makes of the answer: a COMMIT of a failed unit of work is answered ROLLBACK.
    const bool failed = commitIt && last && qstrcmp(PQcmdStatus(last.get()), "ROLLBACK") == 0;
    *ok = last && PQresultStatus(last.get()) == PGRES_COMMAND_OK && !failed;
    if (!*ok) {
        const QSqlError e = serverError(conn, last.get());
        *error = QSqlError(commitIt ? QStringLiteral("QPSQL: Could not commit transaction")
                                    : QStringLiteral("QPSQL: Could not rollback transaction"),
                           e.databaseText(), QSqlError::TransactionError, e.nativeErrorCode());
    }
    return true;
}

bool Transaction::reachServer(const QString& conninfo)
{
    if (!waitPump())
        return true;  // nothing to keep going meanwhile: the driver's connect finds it
    struct Finish {
        void operator()(PGconn* c) const { PQfinish(c); }
    };
    const std::unique_ptr<PGconn, Finish> conn(PQconnectStart(conninfo.toUtf8().constData()));
    constexpr int kConnectSeconds = 10;
    m_waiting = true;
    bool reached = false;
    bool timedOut = false;
    {
        ServerWaiter waiter(this, ServerWait::Step::Connect, kConnectSeconds * 1000);
        PostgresPollingStatusType st = conn && PQstatus(conn.get()) != CONNECTION_BAD ? PGRES_POLLING_WRITING
                                                                                       : PGRES_POLLING_FAILED;
        while (st != PGRES_POLLING_OK && st != PGRES_POLLING_FAILED) {
            if (!waiter.wait(PQsocket(conn.get()), st == PGRES_POLLING_READING ? POLLIN : POLLOUT)) {
                timedOut = true;
                break;
            }
            st = PQconnectPoll(conn.get());
        }
        reached = st == PGRES_POLLING_OK;
    }
    m_waiting = false;
    if (reached)
        return true;
    const QString text = timedOut ? QStringLiteral("timeout expired")
                                  : conn ? QString::fromUtf8(PQerrorMessage(conn.get())) : QStringLiteral("out of memory");
    setError(QSqlError(QStringLiteral("QPSQL: Unable to connect"), text, QSqlError::ConnectionError));
    return false;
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
    return m_db;
}

template <typename F>
bool Transaction::guarded(F call, bool* timedOut)
{
    *timedOut = false;
    if (m_engine != Engine::PostgreSQL || statementTimeout <= 0 || m_socket < 0) {
        call();
        return true;
    }
    // The server cancels a statement at the statement timeout itself; the client waits a little longer
    // for that answer before it gives the server up.
    const auto deadline = Watchdog::Clock::now() + std::chrono::seconds(statementTimeout + 5);
    const quint64 id = Watchdog::instance().arm(m_socket, deadline);
    call();
    *timedOut = Watchdog::instance().disarm(id);
    if (*timedOut)
        lostServer();
    return !*timedOut;
}

void Transaction::lostServer()
{
    dropStatements();
    m_allOrNothing = false;
    {
        QSqlDatabase db = database_handle();
        db.close();
    }
    m_connected = false;
    m_inWork = false;
    m_socket = -1;
    setOutcome(-1, -1,
               QString("数据库服务器在 %1 秒内没有应答（服务器停顿或网络中断），连接已断开。")
                   .arg(statementTimeout + 5));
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
    return ok;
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
            keepMoneyTablesInMain(handle);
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

int Transaction::connect()
{
    sqlNRows = 0;
    if (refusedWhileWaiting())
        return sqlCode;
    if (m_connected)
        disconnect();
    dropStatements();
    m_inWork = false;
    m_allOrNothing = false;
    m_released = false;
    m_socket = -1;
    m_appliedTimeout = -1;
    m_engine = serverName.trimmed().isEmpty() ? Engine::SQLite : Engine::PostgreSQL;
    m_db = QSqlDatabase();

    if (m_engine == Engine::SQLite) {
        const QString file = sqliteFile(*this);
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
    // Only numbers of our own settings go into the option text.
    QStringList options{"connect_timeout=10"};
    if (keepAliveIdle > 0)
        options << "keepalives=1" << QString("keepalives_idle=%1").arg(keepAliveIdle) << "keepalives_interval=5"
                << "keepalives_count=3";
    else
        options << "keepalives=0";
    if (tcpUserTimeout > 0)
        options << QString("tcp_user_timeout=%1").arg(qint64(tcpUserTimeout) * 1000);
    // The server's own limits for the session, as settings of its start-up (0 leaves the server's default),
    // and the reading of its texts that the door to the money tables reads them with.
    QStringList server{"-c standard_conforming_strings=on"};
    const std::pair<const char*, qint64> limits[] = {
        {"idle_in_transaction_session_timeout", qint64(idleInWorkTimeout) * 1000},
        {"tcp_keepalives_idle", serverKeepAliveIdle},
        {"tcp_keepalives_interval", serverKeepAliveInterval},
        {"tcp_keepalives_count", serverKeepAliveCount},
    };
    for (const auto& [name, value] : limits)
        if (value > 0)
            server << QString("-c %1=%2").arg(QLatin1String(name)).arg(value);
    if (!server.isEmpty())
        options << "options='" + server.join(' ') + "'";
    db.setConnectOptions(options.join(';'));
    // The driver's own connection info, reached first without holding the program up.
    QStringList conninfo;
    const std::pair<const char*, QString> given[] = {
        {"host", host}, {"dbname", database.trimmed()}, {"user", logId}, {"password", logPass}};
    for (const auto& [key, value] : given)
        if (!value.isEmpty())
            conninfo << QLatin1String(key) + '=' + connQuoted(value);
    conninfo << QString("port=%1").arg(port) << options;
    if (!reachServer(conninfo.join(' '))) {
        db = QSqlDatabase();
        m_db = QSqlDatabase();
        return sqlCode;
    }
    if (!db.open()) {
        setError(db.lastError());
        db = QSqlDatabase();
        m_db = QSqlDatabase();
        return sqlCode;
    }
    m_socket = serverSocket(db);
    m_connected = true;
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
        const QString file = sqliteFile(*this);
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
        m_allOrNothing = false;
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
    admin.serverName = serverName;
    admin.logId = logId;
    admin.logPass = logPass;
    admin.database = "postgres";
    admin.autoCommit = true;
    admin.statementTimeout = qMax(statementTimeout, 120);
    admin.keepAliveIdle = keepAliveIdle;
    admin.tcpUserTimeout = tcpUserTimeout;
    admin.idleInWorkTimeout = idleInWorkTimeout;
    admin.serverKeepAliveIdle = serverKeepAliveIdle;
    admin.serverKeepAliveInterval = serverKeepAliveInterval;
    admin.serverKeepAliveCount = serverKeepAliveCount;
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
    m_allOrNothing = false;
    m_socket = -1;
    setOutcome(0, 0, QString());
    return 0;
}

bool Transaction::ensureConnected()
{
    if (!m_connected) {
        setOutcome(kNotConnected, -1, "数据库未连接。");
        return false;
    }
    return true;
}

bool Transaction::beginIfNeeded()
{
    bool timedOut = false;
    if (autoCommit && m_inWork) {
        // Switching to automatic commit commits the unit of work that was open, as the legacy drivers
        // did; the statement then runs by itself.
        QSqlDatabase db = database_handle();
        m_inWork = false;
        bool ok = false;
        if (!guarded([&] { ok = db.commit(); }, &timedOut))
            return false;
        if (!ok) {
            setError(db.lastError());
            db.rollback();
            m_appliedTimeout = -1;
            return false;
        }
    }
    if (autoCommit || m_inWork)
        return true;
    QSqlDatabase db = database_handle();
    bool ok = false;
    QSqlQuery begin(db);
    if (m_engine == Engine::SQLite) {
        // Take the write lock at once: a deferred transaction that read first could not write later
        // once another connection had written.
        ok = begin.exec("BEGIN IMMEDIATE");
    } else if (!guarded([&] { ok = db.transaction(); }, &timedOut)) {
        return false;
    }
    if (!ok) {
        setError(m_engine == Engine::SQLite ? begin.lastError() : db.lastError());
        return false;
    }
    m_inWork = true;
    return true;
}

void Transaction::setAllOrNothing()
{
    m_allOrNothing = true;
}

void Transaction::failWork()
{
    if (!m_allOrNothing)
        return;
    m_allOrNothing = false;
    if (!m_connected || !m_inWork)
        return;
    const int code = sqlCode, dbCode = sqlDbCode;
    const QString text = sqlErrText;
    QSqlDatabase db = database_handle();
    bool timedOut = false;
    if (!guarded([&] { db.rollback(); }, &timedOut))
        return;  // the connection is given up, and the unit of work with it
    m_inWork = false;
    m_appliedTimeout = -1;  // a setting made inside the unit of work went with it
    setOutcome(code, dbCode, text);
}

void Transaction::statementSavepoint()
{
    if (m_engine == Engine::PostgreSQL && m_inWork && !m_allOrNothing) {
        QSqlQuery sp(database_handle());
        bool timedOut = false;
        guarded([&] { sp.exec("SAVEPOINT rt_stmt"); }, &timedOut);
    }
}

void Transaction::statementDone(bool ok)
{
    if (m_engine == Engine::PostgreSQL && m_inWork && m_connected && !m_allOrNothing) {
        QSqlQuery sp(database_handle());
        bool timedOut = false;
        guarded([&] { sp.exec(ok ? "RELEASE SAVEPOINT rt_stmt" : "ROLLBACK TO SAVEPOINT rt_stmt"); }, &timedOut);
    }
}

int Transaction::endWork(bool commitIt)
{
    if (refusedWhileWaiting())
        return sqlCode;
    sqlNRows = 0;
    m_allOrNothing = false;
    m_commitInDoubt = false;
    if (!ensureConnected())
        return sqlCode;
    if (faultHere()) {
        if (m_inWork) {
            database_handle().rollback();
            m_inWork = false;
            m_appliedTimeout = -1;
        }
        setOutcome(-1, -1, kInjected);
        return sqlCode;
    }
    if (!m_inWork) {
        setOutcome(0, 0, QString());
        return 0;
    }
    QSqlDatabase db = database_handle();
    bool ok = false;
    bool timedOut = false;
    QSqlError error;
    if (endOnServer(commitIt, &ok, &error, &timedOut)) {
        if (timedOut)
            lostServer();
    } else if (guarded([&] { ok = commitIt ? db.commit() : db.rollback(); }, &timedOut) && !ok) {
        error = db.lastError();
    }
    if (timedOut) {
        // The server was given up while the COMMIT was on its way or being carried out.
        m_commitInDoubt = commitIt;
        return sqlCode;
    }
    m_inWork = false;
    if (!commitIt || !ok)
        m_appliedTimeout = -1;  // a setting made inside the unit of work went with it
    if (!ok) {
        setError(error);
        if (commitIt) {
            // A refusal comes as the server's answer on a connection that stays up; when the link broke
            // instead, the server may have committed before the answer was lost.
            m_commitInDoubt = m_engine == Engine::PostgreSQL && !serverLinkUp(db);
            db.rollback();
        }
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
    return runOn(q, false, sql, params);
}

bool Transaction::beforeStatement(const QString& sql)
{
    sqlNRows = 0;
    if (refusedWhileWaiting())
        return false;
    if (!ensureConnected())
        return false;
    if (faultHere()) {
        setOutcome(-1, -1, kInjected);
        failWork();
        return false;
    }
    if (!moneyDoorLets(sql)) {
        failWork();
        return false;
    }
    const bool outsideWork = m_engine == Engine::SQLite && !m_inWork && isReadStatement(sql);
    if (!outsideWork && !beginIfNeeded())
        return false;
    if (!applyStatementTimeout())
        return false;
    statementSavepoint();
    return m_connected;
}

int Transaction::runOn(QSqlQuery& q, bool reuse, const QString& sql, const QVariantList& params)
{
    if (!beforeStatement(sql))
        return sqlCode;
    if (!reuse) {
        q = QSqlQuery(database_handle());
        // On PostgreSQL a forward-only query streams its rows, and the savepoint statement that follows
        // would cut the stream short; there the whole result is read at once.
        q.setForwardOnly(m_engine == Engine::SQLite);
    }
    bool ok = false;
    bool timedOut = false;
    guarded(
        [&] {
            if (params.isEmpty()) {
                // Without host variables the text runs as it stands: the server cannot prepare every
                // statement (CREATE DATABASE, for one).
                ok = q.exec(sql);
            } else {
                ok = reuse || q.prepare(sql);
                if (ok) {
                    bindAll(q, params);
                    ok = q.exec();
                }
            }
        },
        &timedOut);
    if (timedOut) {
        q = QSqlQuery();
        return sqlCode;
    }
    statementDone(ok);
    if (!ok) {
        setError(q.lastError());
        failWork();
        return sqlCode;
    }
    sqlNRows = q.isSelect() ? 0 : q.numRowsAffected();
    setOutcome(0, 0, QString());
    return 0;
}

int Transaction::runInPortions(const QString& sql, const QVariantList& params, int portion,
                               const std::function<bool(QSqlQuery&)>& take)
{
    if (!readsInPortions()) {
        QSqlQuery q;
        if (run(q, sql, params) == 0)
            take(q);
        return sqlCode;
    }
    if (!ensureConnected())
        return sqlCode;
    const QString name = newCursorName();
    QSqlQuery q;
    if (run(q, "DECLARE " + name + " NO SCROLL CURSOR FOR " + withValues(database_handle().driver(), sql, params),
            {}) != 0)
        return sqlCode;
    const QString fetch = QStringLiteral("FETCH FORWARD %1 FROM %2").arg(portion).arg(name);
    bool failed = false;
    for (;;) {
        if (run(q, fetch, {}) != 0) {
            failed = true;
            break;
        }
        const int rows = q.size();
        if (!take(q) || rows < portion)
            break;
    }
    q = QSqlQuery();
    // A failed step's outcome is what the caller learns; the cursor is closed all the same while the
    // unit of work it lives in is still open.
    const int code = sqlCode, dbCode = sqlDbCode;
    const QString text = sqlErrText;
    if (m_connected && m_inWork) {
        QSqlQuery close;
        run(close, "CLOSE " + name, {});
    }
    if (failed)
        setOutcome(code, dbCode, text);
    return sqlCode;
}

pg_conn* Transaction::serverConnection() const
{
    if (m_engine != Engine::PostgreSQL || !m_connected)
        return nullptr;
    const QSqlDatabase db = database_handle();
    const QSqlDriver* driver = db.driver();
    const QVariant h = driver ? driver->handle() : QVariant();
    if (!h.isValid() || (qstrcmp(h.typeName(), "PGconn*") != 0 && qstrcmp(h.typeName(), "pg_conn*") != 0) ||
        !driverSharesLibpq(driver))
        return nullptr;
    return *static_cast<PGconn* const*>(h.constData());
}

bool Transaction::readsRowsDirectly() const
{
    return serverConnection() != nullptr;
}

int Transaction::runDirect(const QString& sql, const QVariantList* params, pg_result** result)
{
    *result = nullptr;
    if (!beforeStatement(sql))
        return sqlCode;
    PGconn* const conn = serverConnection();  // the callers ask readsRowsDirectly first
    Result r;
    bool timedOut = false;
    guarded(
        [&] {
            if (!params || params->isEmpty()) {
                r.reset(PQexec(conn, sql.toUtf8().constData()));
            } else {
                const ServerParams bound(sql, *params);
                r.reset(PQexecParams(conn, bound.sql.constData(), int(bound.values.size()), bound.types.data(),
                                     bound.pointers.data(), bound.lengths.data(), bound.formats.data(), 0));
            }
        },
        &timedOut);
    if (timedOut)
        return sqlCode;
    const ExecStatusType status = r ? PQresultStatus(r.get()) : PGRES_FATAL_ERROR;
    const bool ok = status == PGRES_TUPLES_OK || status == PGRES_COMMAND_OK;
    // The error is taken before the savepoint's own statement replaces the connection's message.
    const QSqlError error = ok ? QSqlError() : serverError(conn, r.get());
    statementDone(ok);
    if (!ok) {
        setError(error);
        failWork();
        return sqlCode;
    }
    setOutcome(0, 0, QString());
    *result = r.release();
    return 0;
}

int Transaction::readRows(const QString& sql, const QVariantList& params, int portion,
                          const std::function<bool(const pg_result*)>& take)
{
    PGresult* raw = nullptr;
    if (!readsInPortions()) {
        if (runDirect(sql, &params, &raw) == 0)
            take(Result(raw).get());
        return sqlCode;
    }
    if (!ensureConnected())
        return sqlCode;
    const QString name = newCursorName();
    if (runDirect("DECLARE " + name + " NO SCROLL CURSOR FOR " + sql, &params, &raw) != 0)
        return sqlCode;
    PQclear(raw);
    const QString fetch = QStringLiteral("FETCH FORWARD %1 FROM %2").arg(portion).arg(name);
    bool failed = false;
    for (;;) {
        if (runDirect(fetch, nullptr, &raw) != 0) {
            failed = true;
            break;
        }
        const Result rows(raw);
        if (!take(rows.get()) || PQntuples(rows.get()) < portion)
            break;
    }
    // A failed step's outcome is what the caller learns; the cursor is closed all the same while the
    // unit of work it lives in is still open.
    const int code = sqlCode, dbCode = sqlDbCode;
    const QString text = sqlErrText;
    if (m_connected && m_inWork && runDirect("CLOSE " + name, nullptr, &raw) == 0)
        PQclear(raw);
    if (failed)
        setOutcome(code, dbCode, text);
    return sqlCode;
}

std::shared_ptr<QSqlQuery> Transaction::statementQuery(const QString& sql, const QVariantList& params, bool* reuse)
{
    *reuse = false;
    // The SQLite driver does not stand a kept statement whose columns change under it (a table altered by
    // another connection): there only statements that name their columns are kept.
    if (m_engine != Engine::PostgreSQL && sql.contains('*'))
        return std::make_shared<QSqlQuery>();
    if (params.isEmpty()) {
        // Statements without host variables run as text and are not kept. One that changes the schema
        // may change what a kept statement returns: those are prepared afresh.
        if (!isReadStatement(sql))
            dropStatements();
        return std::make_shared<QSqlQuery>();
    }
    if (const auto it = m_statements.constFind(sql); it != m_statements.cend()) {
        *reuse = true;
        return it.value();
    }
    // A small cache: the counter windows run a few dozen statements over and over.
    constexpr int kMaxStatements = 64;
    if (m_statements.size() >= kMaxStatements)
        dropStatements();
    auto q = std::make_shared<QSqlQuery>();
    m_statements.insert(sql, q);
    return q;
}

void Transaction::statementUsed(const QString& sql, QSqlQuery& q, bool ok)
{
    const auto it = m_statements.find(sql);
    if (it == m_statements.end() || it.value().get() != &q)
        return;
    if (ok)
        q.finish();
    else
        m_statements.erase(it);
}

void Transaction::dropStatements()
{
    m_statements.clear();
}

int Transaction::lockDatabase(const QString& name, int waitSeconds)
{
    if (!ensureConnected())
        return sqlCode;
    if (!validLockName(name)) {
        setOutcome(-1, -1, "锁名称无效。");
        return sqlCode;
    }
    QElapsedTimer waited;
    waited.start();
    if (m_engine == Engine::PostgreSQL) {
        for (;;) {
            QSqlQuery q(database_handle());
            bool ok = false;
            bool timedOut = false;
            guarded(
                [&] {
                    ok = q.prepare("SELECT pg_try_advisory_lock(?)");
                    q.bindValue(0, lockKey(name));
                    ok = ok && q.exec() && q.next();
                },
                &timedOut);
            if (timedOut)
                return sqlCode;
            if (!ok) {
                setError(q.lastError());
                return sqlCode;
            }
            if (q.value(0).toBool())
                break;
            if (waited.elapsed() > qint64(waitSeconds) * 1000) {
                setOutcome(-1, -1, "等待数据库锁超时：另一台工作站正在进行同一项工作，请稍后再试。");
                return sqlCode;
            }
            QThread::msleep(100);
        }
        setOutcome(0, 0, QString());
        return 0;
    }
    if (m_fileLocks.contains(name)) {
        setOutcome(0, 0, QString());
        return 0;
    }
    const QByteArray path = QFile::encodeName(sqliteFile(*this) + "." + name + ".lock");
    const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        setOutcome(-1, -1, QString("无法建立锁文件 %1：%2").arg(QFile::decodeName(path), qt_error_string(errno)));
        return sqlCode;
    }
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (waited.elapsed() > qint64(waitSeconds) * 1000) {
            ::close(fd);
            setOutcome(-1, -1, "等待数据库锁超时：另一台工作站正在进行同一项工作，请稍后再试。");
            return sqlCode;
        }
        QThread::msleep(50);
    }
    m_fileLocks.insert(name, fd);
    setOutcome(0, 0, QString());
    return 0;
}

int Transaction::unlockDatabase(const QString& name)
{
    if (m_engine == Engine::SQLite) {
        const int fd = m_fileLocks.take(name);
        if (fd > 0)
            ::close(fd);  // closing the descriptor gives the lock up
        setOutcome(0, 0, QString());
        return 0;
    }
    if (!ensureConnected())
        return sqlCode;
    QSqlQuery q(database_handle());
    bool ok = false;
    bool timedOut = false;
    guarded(
        [&] {
            ok = q.prepare("SELECT pg_advisory_unlock(?)");
            q.bindValue(0, lockKey(name));
            ok = ok && q.exec();
        },
        &timedOut);
    if (timedOut)
        return sqlCode;
    if (!ok) {
        setError(q.lastError());
        return sqlCode;
    }
    setOutcome(0, 0, QString());
    return 0;
}

const QStringList& Transaction::moneyTables()
{
    static const QStringList tables{"lsz", "sell_user", "user_unit_trade"};
    return tables;
}

bool Transaction::moneyDoorLets(const QString& sql)
{
    const StatementWrites writes = statementWrites(sql, m_engine == Engine::PostgreSQL);
    // How the server reads the statements and where it finds the tables stay as the connection set them,
    // for the door's reading and for the posting layer's own statements alike.
    if (!writes.settings.isEmpty()) {
        setOutcome(-1, kMoneyTableRefused,
                   QString("拒绝执行：此语句改变服务器读取语句或查找表的方式（ %1 ），只有运行层可以改变，未执行。")
                       .arg(writes.settings.join(" 、 ")));
        return false;
    }
    if (m_doorsOpen > 0)
        return true;
    for (const QString& table : writes.tables) {
        if (table == kAnyTable) {
            setOutcome(-1, kMoneyTableRefused,
                       QString("拒绝执行：此语句在服务器上运行临时生成的语句，可能修改只能由记账功能修改的表（%1），"
                               "不在记账的事务之内，未执行。")
                           .arg(moneyTables().join("、")));
            return false;
        }
        if (moneyTables().contains(table)) {
            setOutcome(-1, kMoneyTableRefused,
                       QString("拒绝执行：表 %1 只能由记账功能修改，此语句不在记账的事务之内，未执行。").arg(table));
            return false;
        }
    }
    return true;
}

int Transaction::execute(const QString& sql, const QVariantList& params)
{
    if (refusedWhileWaiting())  // before the kept statements, which live on the connection
        return sqlCode;
    bool reuse = false;
    const std::shared_ptr<QSqlQuery> q = statementQuery(sql, params, &reuse);
    const int rc = runOn(*q, reuse, sql, params);
    if (rc == 0 && q->isSelect()) {
        long n = 0;
        while (q->next())
            ++n;
        sqlNRows = n;
    }
    statementUsed(sql, *q, rc == 0);
    return rc;
}

int Transaction::selectInto(const QString& sql, const QVariantList& params, QVariantList& out)
{
    if (refusedWhileWaiting())  // before the kept statements, which live on the connection
        return sqlCode;
    bool reuse = false;
    const std::shared_ptr<QSqlQuery> q = statementQuery(sql, params, &reuse);
    const int rc = selectRow(*q, reuse, sql, params, out);
    statementUsed(sql, *q, rc >= 0);
    return rc;
}

int Transaction::selectRow(QSqlQuery& q, bool reuse, const QString& sql, const QVariantList& params,
                           QVariantList& out)
{
    if (runOn(q, reuse, sql, params) != 0)
        return sqlCode;
    if (!q.next()) {
        if (q.lastError().isValid()) {
            setError(q.lastError());
            failWork();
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
        setOutcome(kSeveralRows, -1, "查询返回了多于一行的结果。");
        failWork();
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
    // The columns are counted once: the driver builds the whole description of the result each time.
    m_columns = m_open ? m_q->record().count() : 0;
    return rc;
}

int Transaction::Cursor::fetch(QVariantList& row)
{
    if (!m_open) {
        m_t->setOutcome(-1, -1, "游标未打开。");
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
    row.resize(m_columns);
    for (int i = 0; i < m_columns; ++i)
        row[i] = m_q->value(i);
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

// ---- fault injection ----

namespace fault {
void arm(int k, Action action)
{
    FaultState& f = faults();
    std::lock_guard<std::mutex> lock(f.mutex);
    f.armedAt = k;
    f.action = action;
    f.count = 0;
}
void reset()
{
    arm(0, Action::Fail);
}
int statementCount()
{
    FaultState& f = faults();
    std::lock_guard<std::mutex> lock(f.mutex);
    return f.count;
}
}  // namespace fault

// ---- dialect ----

QString Dialect::identity() const
{
    return m_engine == Transaction::Engine::SQLite ? "INTEGER PRIMARY KEY AUTOINCREMENT"
                                                   : "INTEGER GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY";
}

QString Dialect::exact(const QString& expr) const
{
    return m_engine == Transaction::Engine::SQLite ? "ROUND(" + expr + ", 4)" : expr;
}

QString Dialect::sum(const QString& expr) const
{
    return m_engine == Transaction::Engine::SQLite
               ? "(SUM(CAST(ROUND((" + expr + ") * 10000) AS INTEGER)) / 10000.0)"
               : "SUM(" + expr + ")";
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

QString Dialect::monthDayOf(const QString& column) const
{
    return m_engine == Transaction::Engine::SQLite
               ? "substr(trim(" + column + "), 6, 5)"
               : "(EXTRACT(MONTH FROM " + column + ") * 100 + EXTRACT(DAY FROM " + column + "))";
}

QVariant Dialect::monthDayKey(int month, int day) const
{
    if (m_engine == Transaction::Engine::SQLite)
        return QString("%1-%2").arg(month, 2, 10, QChar('0')).arg(day, 2, 10, QChar('0'));
    return month * 100 + day;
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
