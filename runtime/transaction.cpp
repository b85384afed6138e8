// The transaction's core: statements (run as text, prepared, kept for reuse, their values bound), units of
// work (begun, committed or rolled back; on the server a savepoint around each statement), rows read one by
// one, and the outcome of each call. Connecting, the server's own paths, locks, the money door's check, fault
// injection and the dialect are in the other runtime/transaction_*.cpp files.
#include "runtime/transaction.h"
#include "runtime/transaction_internal.h"
#include "runtime/decimal.h"
#include "runtime/moneytables.h"
#include "runtime/serverwait.h"
#include "runtime/sqlwrites.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QLocale>
#include <QRegularExpression>
#include <QSet>
#include <QSqlError>
#include <QSqlField>
#include <QSqlRecord>

#include <mutex>

namespace rt {

namespace {
// A statement that only reads. On SQLite such a statement outside a unit of work runs by itself, so each
// read sees what other connections have committed (as a read-committed server does) instead of the
// snapshot that an open transaction would keep.
bool isReadStatement(const QString& sql)
{
    static const QRegularExpression lead(QStringLiteral("^\\s*\\(*\\s*(select|pragma)\\b"),
                                         QRegularExpression::CaseInsensitiveOption);
    return lead.match(sql).hasMatch();
}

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
}  // namespace

namespace detail {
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
}  // namespace detail

namespace {
bool bindAll(QSqlQuery& q, const QVariantList& params)
{
    for (int i = 0; i < params.size(); ++i)
        q.bindValue(i, detail::boundValue(params[i]));
    return true;
}

// Transactions alive now. Connections still open when the application object goes away (globals that
// outlive it) are closed then, while the SQL drivers are still loaded. Transactions are made and ended on
// the windows' thread and on the threads of jobs run aside (runAside) alike: the set is taken under its lock.
struct LiveTransactions {
    std::mutex mutex;
    QSet<Transaction*> set;
};
LiveTransactions& liveTransactions()
{
    // Never destroyed: transactions held by globals are destroyed after every static of this library.
    static auto* s = new LiveTransactions;
    return *s;
}
void closeAllAtExit()
{
    LiveTransactions& live = liveTransactions();
    const std::lock_guard<std::mutex> lock(live.mutex);
    for (Transaction* t : std::as_const(live.set))
        t->release();
}
}  // namespace

Transaction::Transaction()
    : m_sqliteGuard(std::make_unique<SqliteGuard>()), m_ending(std::make_unique<ServerEnding>())
{
    m_sqliteGuard->doorsOpen = &m_doorsOpen;
    static const bool registered = [] {
        if (QCoreApplication::instance())
            qAddPostRoutine(closeAllAtExit);
        return true;
    }();
    Q_UNUSED(registered);
    LiveTransactions& live = liveTransactions();
    const std::lock_guard<std::mutex> lock(live.mutex);
    live.set.insert(this);
}

Transaction::~Transaction()
{
    {
        LiveTransactions& live = liveTransactions();
        const std::lock_guard<std::mutex> lock(live.mutex);
        live.set.remove(this);
    }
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
    m_part = Part::None;
    m_sqlite = nullptr;
    m_db = QSqlDatabase();
}

namespace {
// A statement that the data another connection holds kept from running (SQLite busy or locked, a lock not had,
// a deadlock), one the server cut at the statement time limit (mostly while it waited for such a hold), and
// one cancelled at another session's request (an administrator's), in the clerk's words; the engine's own text
// goes to sqlErrDetail. What follows says what is left of the work:
// nothing, where no unit of work stays open after the failure (none was, the layer rolled its part back, or
// the failed COMMIT ended it), else that statement alone, the rest of the open work being the caller's.
constexpr const char* kHeldByAnother = "另一台收银机或一项较长的工作正在使用这些数据，本机等待后仍然无法使用。";
constexpr const char* kCutAtLimit = "数据库等待超过了规定的时间，另一台收银机或一项较长的工作可能正在使用这些数据。";
constexpr const char* kCancelled = "这条语句被数据库管理员取消了。";
constexpr const char* kNothingChanged = "没有修改任何数据，请稍后再试。";
constexpr const char* kStatementNotRun = "这条语句没有执行，请稍后再试。";
// A statement not sent, and a commit refused, because the engine had rolled back the unit of work they belonged to.
constexpr const char* kWorkEndedByEngine =
    "数据库已经回滚了本次事务（例如磁盘已满），此前未提交的修改没有保存，这条语句没有执行。";
constexpr const char* kWorkEndedAtCommit = "数据库已经回滚了本次事务（例如磁盘已满），修改没有保存。";
// The same when the unit of work ended at a COMMIT whose answer was lost and whose fate could not be learned.
constexpr const char* kWorkEndedInDoubt = "与数据库服务器的连接中断，无法确认本次事务是否已经提交，此前未提交的修改可能没有保存，"
                                          "这条语句没有执行。";
constexpr const char* kWorkEndedInDoubtAtCommit =
    "与数据库服务器的连接中断，无法确认本次事务是否已经提交，修改可能没有保存，这次提交没有执行。";
// A link to the server that broke (the server ended it: a restart, an administrator; or the network), told in
// the clerk's words in place of the driver's or the client library's English. A statement the driver did not
// send (it refuses every statement on a connection it has closed), or one inside a unit of work (the server
// rolls the work back with the session), was not carried out; one sent by itself may have been; so may a
// COMMIT, whose fate the one that committed learns from the server (ledger/posting.h).
constexpr const char* kConnectionClosed = "与数据库服务器的连接已经断开（服务器重新启动或网络中断），这条语句没有执行。";
constexpr const char* kConnectionClosedAlone =
    "与数据库服务器的连接已经断开（服务器重新启动或网络中断），无法确认这条语句是否已经执行。";
constexpr const char* kConnectionClosedAtCommit =
    "与数据库服务器的连接已经断开（服务器重新启动或网络中断），无法确认这次提交是否已经执行。";
// The same when the server said that it ended the session (linkLostText): its message goes under the details.
constexpr const char* kEndedNotRun = "数据库服务器结束了本次连接，这条语句没有执行。";
constexpr const char* kEndedAlone = "数据库服务器结束了本次连接，无法确认这条语句是否已经执行。";
constexpr const char* kEndedAtCommit = "数据库服务器结束了本次连接，无法确认这次提交是否已经执行。";

// The error of a row that holds a value no amount of the program holds (beyond the range of the units,
// NaN or an infinity) as a floating number, or as a whole number in a column of decimal type (SQLite keeps
// a whole amount as an integer); empty when it holds none. Such a value is never handed on as another
// number. Whole numbers in whole-number columns (keys, marks) are what they are. The columns are asked of
// the query only for a value beyond the range: the driver builds their description afresh each time.
QString unheldIn(const QSqlQuery& q, const QVariantList& row)
{
    for (int i = 0; i < row.size(); ++i) {
        const QVariant& v = row[i];
        const bool floating = v.typeId() == QMetaType::Double;
        if (v.typeId() == QMetaType::QString || !Decimal::beyondRange(v))
            continue;
        const QSqlField field = q.record().field(i);
        if (floating)
            return unheldAmount(field.name(), QString::number(v.toDouble(), 'f', QLocale::FloatingPointShortest));
        if (field.metaType().id() == QMetaType::Double)
            return unheldAmount(field.name(), v.toString());
    }
    return {};
}
}  // namespace

void Transaction::setOutcome(int code, int dbCode, const QString& text)
{
    sqlCode = code;
    sqlDbCode = dbCode;
    sqlErrText = text;
    sqlErrDetail.clear();
}

void Transaction::setError(const QSqlError& e)
{
    QString text = e.databaseText();
    if (text.isEmpty())
        text = e.text();
    bool ok = false;
    int native = e.nativeErrorCode().toInt(&ok);
    text = text.trimmed();
    // The driver closes itself once the link broke; a statement it refuses then it did not send (no text).
    const bool linkLost = m_connected && (!m_db.isOpen() || detail::serverLinkDown(m_db));
    if (linkLost) {
        const bool alone = !text.isEmpty() && !m_inWork && !m_allOrNothing;
        text = linkLostText(alone ? kConnectionClosedAlone : kConnectionClosed);
        if (!m_ending->code.isEmpty())
            native = m_ending->code.toInt(&ok);
    } else if (text.isEmpty() && !m_db.isOpen()) {
        text = QString::fromUtf8(kConnectionClosed);
    }
    // Data held by another connection, or a statement cut at its time limit or cancelled by another session,
    // is said in the clerk's words, the engine's text kept for support. A failed all-or-nothing part that is
    // the whole unit of work is rolled back by the caller of this at once (giveUpAllOrNothing).
    const bool ranTheLimit = m_appliedTimeout > 0 && std::chrono::steady_clock::now() - m_statementBegun >=
                                                         std::chrono::seconds(m_appliedTimeout);
    const QString words = linkLost ? QString()
                                   : waitWords(m_engine, e.nativeErrorCode(), text, ranTheLimit,
                                               !m_inWork || (m_allOrNothing && m_part == Part::Whole));
    if (!words.isEmpty()) {
        setOutcome(-1, ok ? native : -1, words);
        sqlErrDetail = text;
        return;
    }
    setOutcome(-1, ok ? native : -1, text);
    // The server's word as it ended the session goes under the details of the clerk's words of the lost link.
    if (linkLost)
        sqlErrDetail = m_ending->text;
}

namespace {
// Whether a statement the server cancelled (57014) was cut at the statement time limit (waitWords).
bool cutAtTheLimit(const QString& serverText, bool ranTheLimit)
{
    if (serverText.contains(QLatin1String("due to statement timeout")))
        return true;
    if (serverText.contains(QLatin1String("due to user request")))
        return false;
    // The server speaks another language: a statement that ran the whole limit was cut by it (a cancel sent
    // later would have found it cut already).
    return ranTheLimit;
}
}  // namespace

QString Transaction::waitWords(Engine engine, const QString& nativeCode, const QString& serverText, bool ranTheLimit,
                               bool nothingLeft)
{
    const bool cancelled = engine == Engine::PostgreSQL && nativeCode == QLatin1String("57014");
    const char* cause = heldByAnother(engine, nativeCode) ? kHeldByAnother
                        : !cancelled                      ? nullptr
                        : cutAtTheLimit(serverText, ranTheLimit) ? kCutAtLimit
                                                                 : kCancelled;
    if (!cause)
        return {};
    return QString::fromUtf8(cause) + QStringLiteral("\r\n") +
           QString::fromUtf8(nothingLeft ? kNothingChanged : kStatementNotRun);
}

QString Transaction::linkLostText(const char* words) const
{
    if (m_ending->text.isEmpty())
        return QString::fromUtf8(words);
    // The server said that it ended the session, not a guess at the cause (its message goes under the
    // details). A session it ended alone by an error ran no statement after its last answer and rolled back
    // the one under way; where it stopped whole, a statement sent by itself may have been carried out.
    const char* said = words == kConnectionClosedAtCommit ? kEndedAtCommit
                       : words == kConnectionClosed || m_ending->sessionOnly ? kEndedNotRun
                                                                           : kEndedAlone;
    return QString::fromUtf8(said);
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

bool Transaction::isConnected() const
{
    return m_connected;
}

QSqlDatabase Transaction::database_handle() const
{
    return m_db;
}


bool Transaction::ensureConnected()
{
    if (!m_connected) {
        setOutcome(kNotConnected, -1, "数据库未连接。");
        return false;
    }
    return true;
}

bool Transaction::inWork() const
{
    const int open = engineInWork();
    return open < 0 ? m_inWork : open == 1;
}

bool Transaction::workEndedByEngine(bool atCommit)
{
    if (!m_inWork || engineInWork() != 0)
        return false;
    // The unit of work stays the layer's (m_inWork) until the caller commits or rolls it back, so that every
    // statement of the caller's until then is refused instead of running by itself.
    m_appliedTimeout = -1;  // a setting made inside the unit of work went with it
    m_allOrNothing = false;
    m_part = Part::None;
    setOutcome(-1, -1,
               QString::fromUtf8(m_endedInDoubt ? (atCommit ? kWorkEndedInDoubtAtCommit : kWorkEndedInDoubt)
                                                : (atCommit ? kWorkEndedAtCommit : kWorkEndedByEngine)));
    return true;
}

void Transaction::partLost(bool known)
{
    // The engine has no unit of work open: the layer's record of the caller's makes its next statement or
    // commit fail saying so (see workEndedByEngine).
    m_inWork = true;
    m_endedInDoubt = !known;
}

bool Transaction::workOnlyRead()
{
    if (m_engine != Engine::PostgreSQL || m_waiting || inWaitEvents() || engineInWork() != 1)
        return false;
    // Locks that reading does not take: on a table in a mode stronger than a read's (LOCK TABLE, a sequence's
    // next value), and advisory ones but the named locks of this session, which a rollback leaves held (an
    // advisory key of 64 bits is shown split into classid and objid, with objsubid 1).
    QStringList named;
    for (const qint64 key : std::as_const(m_serverLockKeys))
        named << QString::number(key);
    const QString sql =
        QStringLiteral("SELECT txid_current_if_assigned() IS NULL AND NOT EXISTS ( SELECT 1 FROM pg_locks WHERE "
                       "pid = pg_backend_pid() AND ( ( locktype = 'relation' AND mode <> 'AccessShareLock' ) OR "
                       "( locktype = 'advisory' AND NOT ( objsubid = 1 AND ( ( classid::int8 << 32 ) | objid::int8 ) "
                       "= ANY ( '{%1}'::int8[] ) ) ) ) )")
            .arg(named.join(','));
    QSqlQuery q(database_handle());
    bool ok = false;
    bool timedOut = false;
    guarded([&] { ok = q.exec(sql) && q.next(); }, &timedOut);
    return ok && q.value(0).toBool();
}

void Transaction::syncWork()
{
    if (const int open = engineInWork(); open >= 0)
        m_inWork = open == 1;
}

bool Transaction::sendOwn(const QString& sql)
{
    QSqlQuery q(database_handle());
    // The part's statements find the program's tables whatever the session's search path has become.
    const QString text = m_engine == Engine::PostgreSQL && !m_searchPath.isEmpty()
                             ? sql + QStringLiteral("; SET LOCAL search_path TO ") + m_searchPath
                             : sql;
    bool ok = false;
    bool timedOut = false;
    if (!guarded([&] { ok = q.exec(text); }, &timedOut))
        return false;
    if (!ok)
        setError(q.lastError());
    return ok;
}

bool Transaction::beginIfNeeded()
{
    bool timedOut = false;
    // A unit of work the layer began and the engine ended on its own (SQLite rolls it back at some errors, a
    // full disk among them): the statements after it would run by themselves. The work is reported lost.
    if (workEndedByEngine(false))
        return false;
    if (autoCommit && m_inWork && !m_allOrNothing) {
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
    // An all-or-nothing part is a unit of work even under automatic commit.
    if ((autoCommit && !m_allOrNothing) || m_inWork)
        return true;
    QSqlDatabase db = database_handle();
    bool ok = false;
    QSqlQuery begin(db);
    if (m_allOrNothing && m_engine == Engine::PostgreSQL) {
        if (!sendOwn(QStringLiteral("BEGIN")))
            return false;
        ok = true;
    } else if (m_engine == Engine::SQLite) {
        // Take the write lock at once: a deferred transaction that read first could not write later
        // once another connection had written.
        ok = begin.exec("BEGIN IMMEDIATE");
    } else if (!guarded([&] { ok = db.transaction(); }, &timedOut)) {
        return false;
    }
    if (!ok) {
        // A closed driver refuses the BEGIN without an error of its own; what it holds is an earlier one's.
        setError(m_engine == Engine::SQLite ? begin.lastError() : db.isOpen() ? db.lastError() : QSqlError());
        return false;
    }
    m_inWork = true;
    return true;
}

int Transaction::setAllOrNothing()
{
    if (refusedWhileWaiting())
        return sqlCode;
    setOutcome(0, 0, QString());
    m_allOrNothing = true;
    m_part = Part::Whole;
    if (!m_connected)
        return 0;  // its first statement fails
    // The caller's unit of work that the engine ended on its own is reported lost, as to any statement.
    if (workEndedByEngine(false))
        return sqlCode;
    syncWork();
    if (!m_inWork)
        return 0;  // begun by its first statement
    // The caller's unit of work is open: the part begins with a savepoint in it.
    if (!sendOwn(QStringLiteral("SAVEPOINT rt_part"))) {
        m_allOrNothing = false;
        m_part = Part::None;
        return sqlCode;
    }
    m_part = Part::Nested;
    return 0;
}

void Transaction::giveUpAllOrNothing()
{
    if (!m_allOrNothing || m_waiting || inWaitEvents())
        return;
    m_allOrNothing = false;
    const Part part = m_part;
    m_part = Part::None;
    if (!m_connected)
        return;
    const int code = sqlCode, dbCode = sqlDbCode;
    const QString text = sqlErrText, detail = sqlErrDetail;
    bool timedOut = false;
    if (part == Part::Nested) {
        // Back to where the part began; the caller's earlier work stays, open. When the engine ended the
        // whole unit of work at the failure (SQLite does at a disk I/O error or a trigger's RAISE(ROLLBACK)),
        // there is no savepoint to go back to: the unit of work stays the layer's, so that the caller's next
        // statement or commit is told that its earlier work is gone.
        QSqlQuery q(database_handle());
        bool ok = false;
        if (!guarded([&] { ok = q.exec("ROLLBACK TO SAVEPOINT rt_part") && q.exec("RELEASE SAVEPOINT rt_part"); },
                     &timedOut))
            return;  // the connection is given up, and the unit of work with it
    } else {
        syncWork();
        if (!m_inWork)
            return;
        QSqlDatabase db = database_handle();
        if (!guarded([&] { db.rollback(); }, &timedOut))
            return;  // the connection is given up, and the unit of work with it
        m_inWork = false;
        m_appliedTimeout = -1;  // a setting made inside the unit of work went with it
    }
    setOutcome(code, dbCode, text);
    sqlErrDetail = detail;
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
    // The COMMIT of a part begun inside the caller's unit of work commits or ends that whole unit of work: when
    // it fails, the caller's earlier work is gone with the part, and the unit of work stays the layer's, so
    // that the caller's statements and its commit are told so (see workEndedByEngine). A COMMIT whose answer
    // was lost leaves it to the one that learns its fate (partLost).
    const bool callersWork = commitIt && m_part == Part::Nested;
    m_part = Part::None;
    m_commitInDoubt = false;
    if (!ensureConnected())
        return sqlCode;
    // A unit of work the engine ended on its own was rolled back: a commit of it fails, a rollback ends it.
    if (workEndedByEngine(commitIt)) {
        m_inWork = false;
        m_endedInDoubt = false;
        if (commitIt)
            return sqlCode;
    }
    if (detail::faultHere()) {
        if (m_inWork) {
            database_handle().rollback();
            m_inWork = callersWork;
            m_appliedTimeout = -1;
        }
        setOutcome(-1, -1, detail::kInjected);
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
            m_commitInDoubt = m_engine == Engine::PostgreSQL && !detail::serverLinkUp(db);
            db.rollback();
            m_inWork = callersWork && !m_commitInDoubt;
            if (m_commitInDoubt) {
                setOutcome(-1, sqlDbCode, linkLostText(kConnectionClosedAtCommit));
                sqlErrDetail = m_ending->text;
            }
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

bool Transaction::beforeStatement(const QString& sql, bool savepoint)
{
    sqlNRows = 0;
    if (refusedWhileWaiting())
        return false;
    if (!ensureConnected())
        return false;
    if (detail::faultHere()) {
        setOutcome(-1, -1, detail::kInjected);
        giveUpAllOrNothing();
        return false;
    }
    if (!moneyDoorLets(sql) || !readingIntact()) {
        giveUpAllOrNothing();
        return false;
    }
    m_sqliteGuard->refused.clear();
    m_sqliteGuard->tableChange = false;
    const bool outsideWork = m_engine == Engine::SQLite && !m_inWork && isReadStatement(sql);
    if (!outsideWork && !beginIfNeeded())
        return false;
    if (!applyStatementTimeout())
        return false;
    if (savepoint)
        statementSavepoint();
    m_statementBegun = std::chrono::steady_clock::now();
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
        if (!m_sqliteGuard->refused.isEmpty())
            setOutcome(-1, kMoneyTableRefused,
                       QString("拒绝执行：数据库拒绝了此语句（ %1 ），只有记账功能可以这样修改，此语句不在记账的事务之内，未执行。")
                           .arg(m_sqliteGuard->refused));
        giveUpAllOrNothing();
        return sqlCode;
    }
    sqlNRows = q.isSelect() ? 0 : q.numRowsAffected();
    setOutcome(0, 0, QString());
    return 0;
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
            giveUpAllOrNothing();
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
    if (const QString unheld = unheldIn(q, row); !unheld.isEmpty()) {
        setOutcome(-1, -1, unheld);
        giveUpAllOrNothing();
        return sqlCode;
    }
    if (q.next()) {
        sqlNRows = 2;
        setOutcome(kSeveralRows, -1, "查询返回了多于一行的结果。");
        giveUpAllOrNothing();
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
    if (const QString unheld = unheldIn(*m_q, row); !unheld.isEmpty()) {
        m_t->setOutcome(-1, -1, unheld);
        return m_t->sqlCode;
    }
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

}  // namespace rt
