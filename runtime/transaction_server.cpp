// The PostgreSQL server through its client library: the client-side time limit of statements, the
// asynchronous waits and their pump, the end of a unit of work whose answer may be lost, and statements and
// cursors read straight from the client library.
#include "runtime/transaction.h"
#include "runtime/transaction_internal.h"
#include "runtime/driverlibrary.h"
#include "runtime/serverwait.h"

#include <QCoreApplication>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlField>
#include <QRegularExpression>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <libpq-events.h>
#include <libpq-fe.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>

namespace rt {

namespace detail {
Watchdog& Watchdog::instance()
{
    static auto* w = new Watchdog;  // never destroyed: its thread runs until the process ends
    return *w;
}

quint64 Watchdog::arm(int fd, Clock::time_point deadline)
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

bool Watchdog::disarm(quint64 id)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto it = m_entries.find(id);
    const bool fired = it != m_entries.end() && it->second.fired;
    if (it != m_entries.end())
        m_entries.erase(it);
    return fired;
}

void Watchdog::loop()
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

bool serverLinkUp(const QSqlDatabase& db)
{
    PGconn* const conn = serverHandle(db);
    return conn && PQstatus(conn) == CONNECTION_OK;
}

bool serverLinkDown(const QSqlDatabase& db)
{
    PGconn* const conn = serverHandle(db);
    return conn && PQstatus(conn) == CONNECTION_BAD;
}
}  // namespace detail

void Transaction::lostServer()
{
    dropStatements();
    m_allOrNothing = false;
    m_part = Part::None;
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

namespace {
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
        const QVariant v = detail::boundValue(params[k]);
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
                  add(detail::boundValue(params[k]));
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
    QString text = QString::fromUtf8(result ? PQresultErrorMessage(result) : PQerrorMessage(conn));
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
        // The pump shows the wait in the windows and runs their events: a wait on another thread (the
        // work of a window's job, run aside) only waits.
        if (QCoreApplication::instance() && !onApplicationThread())
            return;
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
}  // namespace

bool detail::serverWaitPumped()
{
    return bool(waitPump());
}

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

namespace {
// The SQLSTATE in a connection failure the client library told in its verbose form ("SEVERITY:  CODE:
// message"); empty when the server sent none (it did not answer, or the client gave up).
QString connectFailureCode(const QString& verbose)
{
    static const QRegularExpression code(QStringLiteral(":  ([0-9A-Z]{5}): "));
    return code.match(verbose).captured(1);
}

// The clerk's words for a connection the server at `where` did not let be made: what failed and what to
// check, told from the server's SQLSTATE (`code`, empty when it sent none).
QString connectFailureWords(const QString& code, bool needsPassword, const QString& where, const QString& role,
                            const QString& database)
{
    if (needsPassword || code == QLatin1String("28P01") || code == QLatin1String("28000"))
        return "数据库服务器 " + where + " 拒绝了登录角色“" + role + "”或它的密码。\r\n请检查数据库连接设置中的登录角色和密码。";
    if (code == QLatin1String("3D000"))
        return "数据库服务器 " + where + " 上没有名为“" + database + "”的数据库。\r\n请检查数据库连接设置中的数据库名称。";
    if (code == QLatin1String("53300"))
        return "数据库服务器 " + where + " 的连接数已满，不再接受新的连接。\r\n请关闭不用的收银机或程序后再试，"
               "或请数据库管理员调整服务器允许的连接数。";
    if (code == QLatin1String("57P03"))
        return "数据库服务器 " + where + " 正在启动或停止，暂时不接受连接。\r\n请稍后再试。";
    if (!code.isEmpty())
        return "数据库服务器 " + where + " 拒绝了连接。\r\n请把详细信息告诉数据库管理员。";
    return "数据库服务器 " + where + " 没有应答。\r\n请检查服务器是否已经启动，数据库连接设置中的服务器地址和端口是否正确，"
           "网络是否连通。";
}
}  // namespace

bool Transaction::reachServer(const QString& conninfo, const QString& host, int port)
{
    struct Finish {
        void operator()(PGconn* c) const { PQfinish(c); }
    };
    const std::unique_ptr<PGconn, Finish> conn(PQconnectStart(conninfo.toUtf8().constData()));
    // The server's SQLSTATE goes into the text of a failure.
    if (conn)
        PQsetErrorVerbosity(conn.get(), PQERRORS_VERBOSE);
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
    QString text = timedOut ? QStringLiteral("timeout expired")
                            : conn ? QString::fromUtf8(PQerrorMessage(conn.get())) : QStringLiteral("out of memory");
    const QString code = timedOut ? QString() : connectFailureCode(text);
    // The administrator reads the server's message and its code; where in the server's source it was said
    // is left out.
    static const QRegularExpression location(QStringLiteral("\\nLOCATION: [^\\n]*"));
    text.remove(location);
    bool ok = false;
    const int native = code.toInt(&ok);
    setOutcome(-1, ok ? native : -1,
               connectFailureWords(code, conn && !timedOut && PQconnectionNeedsPassword(conn.get()),
                                   host + ':' + QString::number(port), logId, database.trimmed()));
    sqlErrDetail = text.trimmed();
    return false;
}

namespace {
// Keeps the server's word as it ends a session in `ending` (Transaction::watchServerEnding): an error of
// severity FATAL or PANIC, or (`notice`) a warning of class 57 (operator intervention: a crash of another of
// its processes, an immediate shutdown).
void keepEnding(ServerEnding* ending, const PGresult* r, bool notice)
{
    const char* const code = PQresultErrorField(r, PG_DIAG_SQLSTATE);
    const char* const severity = PQresultErrorField(r, PG_DIAG_SEVERITY_NONLOCALIZED);
    if (!code || !severity)
        return;
    const bool fatal = qstrcmp(severity, "FATAL") == 0;
    if (notice ? qstrncmp(code, "57", 2) != 0 : !fatal && qstrcmp(severity, "PANIC") != 0)
        return;
    ending->text = QString::fromUtf8(PQresultErrorMessage(r)).trimmed() + QStringLiteral("(%1)").arg(QLatin1String(code));
    ending->code = QString::fromLatin1(code);
    ending->sessionOnly = !notice && fatal;
}

int endingEvents(PGEventId id, void* info, void* passThrough)
{
    if (id == PGEVT_RESULTCREATE) {
        const PGresult* const r = static_cast<PGEventResultCreate*>(info)->result;
        if (PQresultStatus(r) == PGRES_FATAL_ERROR)
            keepEnding(static_cast<ServerEnding*>(passThrough), r, false);
    }
    return 1;
}

void endingNotices(void* arg, const PGresult* r)
{
    auto* const ending = static_cast<ServerEnding*>(arg);
    keepEnding(ending, r, true);
    if (ending->forward)
        ending->forward(arg, r);
}
}  // namespace

void Transaction::watchServerEnding()
{
    // connect(), which calls this, has cleared the word of an earlier session.
    PGconn* const conn = serverConnection();
    if (!conn)
        return;
    // The client library drops the result of the server's last error when the link closes right after it,
    // and hands the caller one of its own without the code: each result is seen as it is made. A warning
    // comes as a notice, handed on to the receiver the driver left.
    PQregisterEventProc(conn, &endingEvents, "rt_ending", m_ending.get());
    m_ending->forward = PQsetNoticeReceiver(conn, &endingNotices, m_ending.get());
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

namespace detail {
pg_conn* serverHandle(const QSqlDatabase& db)
{
    const QSqlDriver* driver = db.driver();
    const QVariant h = driver ? driver->handle() : QVariant();
    if (!h.isValid() || (qstrcmp(h.typeName(), "PGconn*") != 0 && qstrcmp(h.typeName(), "pg_conn*") != 0) ||
        !driverSharesLibpq(driver))
        return nullptr;
    return *static_cast<PGconn* const*>(h.constData());
}
}  // namespace detail

pg_conn* Transaction::serverConnection() const
{
    if (m_engine != Engine::PostgreSQL || !m_connected)
        return nullptr;
    return detail::serverHandle(m_db);
}

bool Transaction::readsRowsDirectly() const
{
    return serverConnection() != nullptr;
}

namespace {
// One statement as the client library sends it in a pipeline: the statement (`bound`, else the plain
// `text`), then `then` when given, with the savepoint that keeps a failed statement from failing the unit
// of work around them when `savepoint`, and the pipeline's sync after them.
struct Segment {
    int steps = 0;       // the results the server answers before the sync
    int last = 0;        // the step whose result is handed back
    bool sent = false;   // every step went out
    bool synced = false; // the sync went out: the answers end with it
};

Segment sendSegment(PGconn* conn, const ServerParams* bound, const QByteArray& text, const QByteArray& then,
                    bool savepoint)
{
    const auto send = [&](const QByteArray& plain, const ServerParams* p) {
        return p ? PQsendQueryParams(conn, p->sql.constData(), int(p->values.size()), p->types.data(),
                                     p->pointers.data(), p->lengths.data(), p->formats.data(), 0)
                 : PQsendQueryParams(conn, plain.constData(), 0, nullptr, nullptr, nullptr, nullptr, 0);
    };
    Segment seg;
    seg.steps = 1 + int(!then.isEmpty()) + 2 * int(savepoint);
    seg.last = seg.steps - 1 - int(savepoint);
    seg.sent = (!savepoint || send("SAVEPOINT rt_stmt", nullptr)) && send(text, bound) &&
               (then.isEmpty() || send(then, nullptr)) && (!savepoint || send("RELEASE SAVEPOINT rt_stmt", nullptr));
    // The sync goes out even when a step could not, so that the answers of those sent end with it.
    seg.synced = PQpipelineSync(conn);
    return seg;
}

// Reads the answers of `seg` up to its sync: the result of its `last` step into `r` and its first
// failure into `failure`. A broken link ends the reading; every answer is read otherwise, so that the
// connection leaves the pipeline as the driver knows it.
void receiveSegment(PGconn* conn, const Segment& seg, Result& r, Result& failure)
{
    r.reset();
    failure.reset();
    for (int step = 0, ends = 0; seg.synced;) {
        PGresult* const one = PQgetResult(conn);
        if (!one) {
            if (PQstatus(conn) != CONNECTION_OK || ++ends > seg.steps)
                break;
            ++step;
            continue;
        }
        const ExecStatusType status = PQresultStatus(one);
        if (status == PGRES_PIPELINE_SYNC) {
            PQclear(one);
            break;
        }
        if ((status == PGRES_FATAL_ERROR || status == PGRES_BAD_RESPONSE) && !failure)
            failure.reset(one);
        else if (step == seg.last && status != PGRES_PIPELINE_ABORTED)
            r.reset(one);
        else
            PQclear(one);
    }
}

// Whether the answers of `seg` (`r`, `failure`) are those of a statement that went well.
bool segmentWent(const Segment& seg, const Result& r, const Result& failure)
{
    const ExecStatusType status = seg.sent && r && !failure ? PQresultStatus(r.get()) : PGRES_FATAL_ERROR;
    return status == PGRES_TUPLES_OK || status == PGRES_COMMAND_OK;
}

// The error of a segment that did not go well: its failure's, else the connection's.
QSqlError segmentError(const PGconn* conn, const Result& r, const Result& failure)
{
    return serverError(conn, failure ? failure.get() : r.get());
}
}  // namespace

void Transaction::directFailed(const QSqlError& error)
{
    statementDone(false);
    setError(error);
    giveUpAllOrNothing();
}

int Transaction::runDirect(const QString& sql, const QVariantList* params, pg_result** result)
{
    *result = nullptr;
    if (!beforeStatement(sql, false))
        return sqlCode;
    PGconn* const conn = serverConnection();  // the callers ask readsRowsDirectly first
    // The statement goes with its savepoint in one pipeline, answered together.
    const bool savepoint = m_inWork && !m_allOrNothing;
    const ServerParams bound(sql, params ? *params : QVariantList());
    Segment seg;
    Result r, failure;
    bool timedOut = false;
    guarded(
        [&] {
            if (!PQenterPipelineMode(conn))
                return;
            seg = sendSegment(conn, &bound, QByteArray(), QByteArray(), savepoint);
            receiveSegment(conn, seg, r, failure);
            PQexitPipelineMode(conn);
        },
        &timedOut);
    if (timedOut)
        return sqlCode;
    if (!segmentWent(seg, r, failure)) {
        // The error is taken before the savepoint's own statement replaces the connection's message.
        directFailed(segmentError(conn, r, failure));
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
    if (!readsInPortions() || portion <= 0) {
        if (runDirect(sql, &params, &raw) == 0)
            take(Result(raw).get());
        return sqlCode;
    }
    if (!ensureConnected())
        return sqlCode;
    const QString name = newCursorName();
    const QString fetch = QStringLiteral("FETCH FORWARD %1 FROM %2").arg(portion).arg(name);
    const QString declare = "DECLARE " + name + " NO SCROLL CURSOR FOR " + sql;
    if (!beforeStatement(declare, false))
        return sqlCode;
    PGconn* const conn = serverConnection();
    const bool savepoint = m_inWork && !m_allOrNothing;
    const ServerParams bound(declare, params);
    const QByteArray fetchText = fetch.toUtf8();
    // The cursor is declared and its first portion fetched in one round trip: a list shorter than a
    // portion needs no other but the cursor's close. Each later portion is asked for as soon as the one
    // before it has come, before that one is read into rows, so that the server makes it meanwhile. The
    // connection stays in one pipeline until the last answer asked for has come.
    Segment seg;
    Result rows, failure;
    bool timedOut = false, pipeline = false, failed = false, waiting = false;
    QSqlError error;
    guarded(
        [&] {
            if (!(pipeline = PQenterPipelineMode(conn)))
                return;
            seg = sendSegment(conn, &bound, QByteArray(), fetchText, savepoint);
            receiveSegment(conn, seg, rows, failure);
        },
        &timedOut);
    if (timedOut)
        return sqlCode;
    bool declared = false;  // a failed first step leaves no cursor: its savepoint or the unit of work took it
    for (;;) {
        if (!segmentWent(seg, rows, failure)) {
            failed = true;
            error = segmentError(conn, rows, failure);
            break;
        }
        if (!declared)
            setOutcome(0, 0, QString());
        declared = true;
        const bool full = PQntuples(rows.get()) >= portion;
        if (full) {
            // The next portion's statement takes the steps of every statement; one refused is the read's end.
            if (!beforeStatement(fetch, false)) {
                failed = true;
                break;
            }
            guarded([&] { seg = sendSegment(conn, nullptr, fetchText, QByteArray(), savepoint); }, &timedOut);
            if (timedOut)
                return sqlCode;
            waiting = true;
        }
        if (!take(rows.get()) || !full)
            break;
        guarded([&] { receiveSegment(conn, seg, rows, failure); }, &timedOut);
        if (timedOut)
            return sqlCode;
        waiting = false;
    }
    rows.reset();
    bool unwantedFailed = false;
    if (pipeline) {
        if (waiting) {
            // A portion asked for and no longer wanted: its answers are read all the same.
            Result unwanted, unwantedFailure;
            guarded([&] { receiveSegment(conn, seg, unwanted, unwantedFailure); }, &timedOut);
            if (timedOut)
                return sqlCode;
            unwantedFailed = !segmentWent(seg, unwanted, unwantedFailure);
            // In an all-or-nothing part its failure ends the part, as every failed statement does.
            if (unwantedFailed && m_allOrNothing) {
                failed = true;
                error = segmentError(conn, unwanted, unwantedFailure);
            }
        }
        PQexitPipelineMode(conn);
    }
    if (failed && error.isValid())
        directFailed(error);
    else if (unwantedFailed)
        // Back to the savepoint of the portion no longer wanted, so that the unit of work goes on and the
        // reader's own cause, or the read's success, is what the caller learns.
        statementDone(false);
    // A failed step's outcome is what the caller learns; the cursor is closed all the same while the
    // unit of work it lives in is still open.
    const int code = sqlCode, dbCode = sqlDbCode;
    const QString text = sqlErrText;
    if (declared && m_connected && m_inWork && runDirect("CLOSE " + name, nullptr, &raw) == 0)
        PQclear(raw);
    if (failed)
        setOutcome(code, dbCode, text);
    return sqlCode;
}

}  // namespace rt
