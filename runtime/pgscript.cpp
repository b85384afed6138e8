#include "runtime/pgscript.h"

#include "runtime/sqlwrites.h"
#include "runtime/transaction.h"

#include <QElapsedTimer>
#include <QRegularExpression>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <libpq-fe.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>

namespace rt {

namespace {

// How much COPY data is handed over at most in one part.
constexpr qsizetype kCopyPart = 1 << 20;

}  // namespace

ScriptReader::ScriptReader() : m_heads(4, '\0') {}

void ScriptReader::add(const QByteArray& bytes)
{
    compact();
    m_buf += bytes;
}

void ScriptReader::finish()
{
    m_finished = true;
}

bool ScriptReader::endedWhole() const
{
    // A -- comment may run to the script's end; it ends with it.
    return m_finished && !m_cut && !m_inCopy && m_start < 0 && !m_lexer.inComment() && m_pos >= m_buf.size();
}

std::vector<ScriptReader::Item> ScriptReader::split(const QByteArray& script)
{
    ScriptReader r;
    r.add(script);
    r.finish();
    std::vector<Item> items;
    Item item;
    while (r.next(item))
        items.push_back(item);
    return items;
}

bool ScriptReader::next(Item& item)
{
    return m_inCopy ? copyLines(item) : scanStatement(item);
}

// Drops what has been read and handed over, once there is enough of it to be worth the move.
void ScriptReader::compact()
{
    const qsizetype keep = m_start >= 0 ? m_start : m_pos;
    if (keep < (1 << 16))
        return;
    m_buf.remove(0, keep);
    m_pos -= keep;
    if (m_start >= 0)
        m_start -= keep;
    m_lexer.shift(keep);
}

bool ScriptReader::scanStatement(Item& item)
{
    const qsizetype n = m_buf.size();
    m_lexer.setConforming(m_conforming);
    m_lexer.keepLineComments(&m_comments);
    sqlscan::Token t;
    for (;;) {
        const sqlscan::Lexer::Step step = m_lexer.next(m_buf, m_pos, m_finished, t);
        // The -- comments read before a statement begins are its notes.
        if (m_start < 0)
            for (const sqlscan::Piece& p : m_comments)
                m_notes.push_back(m_buf.mid(p.from, p.to - p.from).trimmed());
        m_comments.clear();
        if (step == sqlscan::Lexer::More)
            return false;
        if (step == sqlscan::Lexer::End)
            break;
        const char c = m_buf[t.begin];
        if (t.kind == sqlscan::Token::Punct && c == '\\') {
            // No SQL: a line of a client program's commands, handed over whole. What the statement held
            // before it goes with it.
            const qsizetype eol = m_buf.indexOf('\n', t.begin);
            if (eol < 0 && !m_finished) {
                m_pos = t.begin;
                return false;
            }
            const qsizetype end = eol < 0 ? n : eol;
            item = Item{Kind::Command, m_buf.mid(t.begin, end - t.begin), false};
            if (item.text.endsWith('\r'))
                item.text.chop(1);
            m_pos = eol < 0 ? n : eol + 1;
            Item dropped;
            statementRead(dropped, m_pos);
            m_inCopy = false;
            return true;
        }
        if (m_start < 0)
            m_start = t.begin;
        if (t.open)
            break;  // the script ends inside a text, name or dollar text
        if (t.kind == sqlscan::Token::Word || t.kind == sqlscan::Token::Number) {
            const Before before = m_before;
            m_before = Before::Other;
            if (t.kind == sqlscan::Token::Word) {
                const QByteArray word = m_buf.mid(t.begin, t.end - t.begin).toLower();
                // A semicolon inside the body of a routine written in SQL (CREATE [OR REPLACE] FUNCTION or
                // PROCEDURE … BEGIN ATOMIC … END) ends nothing. The body begins where the server's grammar
                // has it: the words BEGIN ATOMIC outside parentheses, after the routine's head; a BEGIN
                // anywhere else is a name (a function begin, a column or argument begin, a type begin).
                // Inside the body CASE opens and END closes; the body's own END stands where a statement of
                // the body may begin. A word after "." or AS is a name (t.end, 1 AS case), and so is an
                // END after a value (SELECT 1 end). A routine made inside a body is refused by the server
                // whatever the split, so its BEGIN ATOMIC is read as names.
                static const QList<QByteArray> heads{"create", "function", "procedure", "or", "replace"};
                if (m_words < 4 && heads.contains(word))
                    m_heads[m_words] = word[0];
                ++m_words;
                const bool routine = m_heads[0] == 'c' &&
                                     (m_heads[1] == 'f' || m_heads[1] == 'p' ||
                                      (m_heads[1] == 'o' && m_heads[2] == 'r' && (m_heads[3] == 'f' || m_heads[3] == 'p')));
                if (routine && m_parens == 0 && before != Before::Name) {
                    if (m_routineDepth == 0) {
                        if (word == "begin") {
                            m_before = Before::Begin;
                        } else if (word == "atomic" && before == Before::Begin) {
                            m_routineDepth = 1;
                            m_before = Before::BodyStatement;
                        }
                    } else if (word == "case") {
                        ++m_routineDepth;
                    } else if (word == "end" && (m_routineDepth > 1 || before == Before::BodyStatement)) {
                        --m_routineDepth;
                    }
                }
                if (word == "as")
                    m_before = Before::Name;
                if (m_words == 1)
                    m_first = word;
                // COPY … FROM stdin; a FROM stdin inside parentheses reads a table named stdin.
                if (word == "stdin" && m_lastWord == "from" && m_parens == 0)
                    m_fromStdin = true;
                m_lastWord = word;
            }
            continue;
        }
        // Any other token: what follows a "." is a name, and a statement of a routine's body may begin
        // after a ";".
        const bool punct = t.kind == sqlscan::Token::Punct;
        m_before = punct && c == '.' ? Before::Name : punct && c == ';' ? Before::BodyStatement : Before::Other;
        if (!punct)
            continue;
        if (c == '(') {
            ++m_parens;
        } else if (c == ')') {
            if (m_parens > 0)
                --m_parens;
        } else if (c == ';' && m_parens == 0 && m_routineDepth == 0) {
            statementRead(item, m_pos);
            return true;
        }
    }
    if (m_finished && m_start >= 0) {
        m_cut = true;
        statementRead(item, n);
        return true;
    }
    return false;
}

// The statement that began at m_start and ends at `end` into `item`, and the reading made ready for the
// next.
void ScriptReader::statementRead(Item& item, qsizetype end)
{
    item = Item{Kind::Statement, m_start >= 0 ? m_buf.mid(m_start, end - m_start) : QByteArray(), false};
    item.copyFollows = m_first == "copy" && m_fromStdin;
    m_lastNotes.swap(m_notes);
    m_notes.clear();
    m_inCopy = item.copyFollows;
    m_copyBegun = false;
    if (m_first == "set" && item.text.contains("standard_conforming_strings")) {
        static const QRegularExpression setting(
            QStringLiteral("^set\\s+(?:session\\s+|local\\s+)?standard_conforming_strings\\s*(?:=|to)\\s*'?(\\w+)'?\\s*;?\\s*$"),
            QRegularExpression::CaseInsensitiveOption);
        const auto m = setting.match(QString::fromUtf8(item.text));
        if (m.hasMatch()) {
            const QString value = m.captured(1).toLower();
            m_conforming = value != "off" && value != "false" && value != "0";
        }
    }
    m_start = -1;
    m_parens = 0;
    m_routineDepth = 0;
    m_before = Before::Other;
    m_heads = QByteArray(4, '\0');
    m_words = 0;
    m_first.clear();
    m_fromStdin = false;
    m_lastWord.clear();
}

bool ScriptReader::copyLines(Item& item)
{
    const qsizetype n = m_buf.size();
    if (!m_copyBegun) {
        // The data begins on the line after the statement.
        const qsizetype eol = m_buf.indexOf('\n', m_pos);
        if (eol < 0 && !m_finished)
            return false;
        const qsizetype end = eol < 0 ? n : eol + 1;
        const QByteArray rest = m_buf.mid(m_pos, end - m_pos);
        m_pos = end;
        m_copyBegun = true;
        if (!rest.trimmed().isEmpty()) {
            item = Item{Kind::Stray, rest.trimmed(), false};
            return true;
        }
    }
    qsizetype p = m_pos;
    for (;;) {
        const qsizetype eol = m_buf.indexOf('\n', p);
        const bool last = eol < 0 && m_finished && p < n;  // a last line without its line end
        if (eol < 0 && !last)
            break;
        const qsizetype end = eol < 0 ? n : eol;
        QByteArray line = m_buf.mid(p, end - p);
        if (line.endsWith('\r'))
            line.chop(1);
        if (line == "\\.") {
            if (p > m_pos) {
                item = Item{Kind::CopyData, m_buf.mid(m_pos, p - m_pos), false};
                m_pos = p;
                return true;
            }
            item = Item{Kind::CopyEnd, line, false};
            m_pos = eol < 0 ? n : eol + 1;
            m_inCopy = false;
            return true;
        }
        p = eol < 0 ? n : eol + 1;
        if (p - m_pos >= kCopyPart)
            break;
    }
    if (p > m_pos) {
        item = Item{Kind::CopyData, m_buf.mid(m_pos, p - m_pos), false};
        m_pos = p;
        return true;
    }
    if (m_finished) {
        // The script ended inside the data.
        m_cut = true;
        item = Item{Kind::CopyEnd, QByteArray(), false};
        m_inCopy = false;
        return true;
    }
    return false;
}

// ---- the runner ----------------------------------------------------------------------------------------

namespace {
struct ResultClear {
    void operator()(PGresult* r) const { PQclear(r); }
};
using Result = std::unique_ptr<PGresult, ResultClear>;

void noNotices(void*, const char*) {}

// A connection made with `conninfo`, its errors told in full (with their SQLSTATE), its notices not shown.
PGconn* connectTo(const QString& conninfo)
{
    PGconn* const conn = PQconnectdb(conninfo.toUtf8().constData());
    if (conn) {
        PQsetErrorVerbosity(conn, PQERRORS_VERBOSE);
        PQsetNoticeProcessor(conn, &noNotices, nullptr);
    }
    return conn;
}

// The first row of `r`, as text (a null value null).
QVariantList firstRow(const PGresult* r)
{
    QVariantList row;
    if (PQntuples(r) < 1)
        return row;
    for (int i = 0; i < PQnfields(r); ++i)
        row << (PQgetisnull(r, 0, i) ? QVariant() : QVariant(QString::fromUtf8(PQgetvalue(r, 0, i))));
    return row;
}

// The limits a session of the program starts with (serverConnectionInfo): how long it may stay idle inside
// a unit of work, and the server's keepalives. pg_restore's script switches the first off (SET
// idle_in_transaction_session_timeout = 0); on the program's connection that would leave a session whose
// link broke unseen by the server holding its locks for good. The script's statement_timeout and
// lock_timeout go through: the connection sets neither, and a limit on statements would cut a long COPY
// of a big table short. The setting's name is read as the server reads it, whatever its spelling (quoted,
// U&"..." with escapes, in any case).
bool liftsALimit(const QByteArray& statement)
{
    static const QList<QByteArray> limits{"idle_in_transaction_session_timeout", "tcp_keepalives_idle",
                                          "tcp_keepalives_interval", "tcp_keepalives_count"};
    const std::vector<SqlWord> words = serverWords(QString::fromUtf8(statement));
    const auto word = [&](size_t i) { return i < words.size() && words[i].kind == SqlWord::Word ? words[i].text : QString(); };
    if (word(0) != "set")
        return false;
    const size_t name = word(1) == "session" || word(1) == "local" ? 2 : 1;
    // A setting's name is read in any case, quoted or not.
    return name < words.size() && (words[name].kind == SqlWord::Word || words[name].kind == SqlWord::Name) &&
           limits.contains(words[name].text.toLower().toUtf8());
}

// Waits until the answer read on `conn` (a connection that blocks) is whole, for up to `ms`; false when it
// is not by then. A link that broke counts as whole: its result tells.
bool readWithin(PGconn* conn, const QElapsedTimer& since, qint64 ms)
{
    while (PQisBusy(conn)) {
        const qint64 left = ms - since.elapsed();
        if (left <= 0)
            return false;
        pollfd p{PQsocket(conn), POLLIN, 0};
        if (::poll(&p, 1, int(qMin<qint64>(left, 1000))) < 0 && errno != EINTR)
            return true;
        if (!PQconsumeInput(conn))
            return true;
    }
    return true;
}

// A statement of its own on `conn` with `params` as text, answered within `ms`; the first row of its answer,
// none on a failure or a silence.
std::optional<QVariantList> ask(PGconn* conn, const char* sql, const std::vector<QByteArray>& params, qint64 ms)
{
    std::vector<const char*> values;
    for (const QByteArray& p : params)
        values.push_back(p.constData());
    QElapsedTimer since;
    since.start();
    if (!PQsendQueryParams(conn, sql, int(values.size()), nullptr, values.data(), nullptr, nullptr, 0))
        return std::nullopt;
    Result first;
    for (;;) {
        if (!readWithin(conn, since, ms))
            return std::nullopt;
        PGresult* const r = PQgetResult(conn);
        if (!r)
            break;
        if (first)
            PQclear(r);
        else
            first.reset(r);
    }
    if (!first || PQresultStatus(first.get()) != PGRES_TUPLES_OK)
        return std::nullopt;
    return firstRow(first.get());
}

// Connection info with a time limit for making the connection, in whole seconds (the client library
// takes two at least).
QString within(const QString& conninfo, qint64 ms)
{
    return conninfo + QString(" connect_timeout=%1").arg(qMax<qint64>(2, (ms + 999) / 1000));
}
}  // namespace

ServerScript::ServerScript() = default;

ServerScript::~ServerScript()
{
    close();
}

bool ServerScript::connect(const Transaction& settings)
{
    close();
    m_refusal = ServerRefusal();
    m_work = -1;
    m_mayRemain = m_restarted = m_answerLost = m_gaveUp = m_copyUnexpected = false;
    m_failedTag = -1;
    m_failedStatement.clear();
    m_sessionStart.clear();
    m_silenceMs = qint64((settings.statementTimeout > 0 ? settings.statementTimeout : 30) + 5) * 1000;
    m_conninfo = serverConnectionInfo(settings) + " client_encoding=UTF8";
    m_conn = connectTo(m_conninfo);
    // Without blocking, so that every wait for the server is one of settle()'s.
    if (!m_conn || PQstatus(m_conn) != CONNECTION_OK || PQsetnonblocking(m_conn, 1) != 0)
        return fail(nullptr);
    // The session as the server knows it (its process number may be handed out again after a restart).
    QVariantList row;
    if (!run("SELECT pg_catalog.pg_backend_pid(), (SELECT (pg_catalog.date_part('epoch', a.backend_start) * "
             "1000000)::bigint FROM pg_catalog.pg_stat_get_activity(pg_catalog.pg_backend_pid()) a)",
             &row))
        return false;
    m_session = row.value(0).toLongLong();
    m_sessionStart = row.value(1).isNull() ? QStringLiteral("0") : row.value(1).toString();
    return true;
}

// Sends what is queued on the connection and, with `answer`, reads until the answer is whole. Where nothing
// moves for silenceLimitMs(), the server is asked whether the session is still at work (running the
// statement, not waiting for the program): while it is, the wait goes on; else the link is given up,
// shut down so that every later call on it fails at once, and false returned. A link that broke otherwise
// is left for the result to tell.
bool ServerScript::settle(bool answer)
{
    QElapsedTimer silent;
    silent.start();
    for (;;) {
        const int unsent = PQflush(m_conn);
        if (unsent < 0 || !PQconsumeInput(m_conn))
            return true;
        if (unsent == 0 && (!answer || !PQisBusy(m_conn)))
            return true;
        pollfd p{PQsocket(m_conn), short(POLLIN | (unsent > 0 ? POLLOUT : 0)), 0};
        const qint64 left = m_silenceMs - silent.elapsed();
        const int ready = left > 0 ? ::poll(&p, 1, int(qMin<qint64>(left, 1000))) : 0;
        if (ready > 0) {
            silent.restart();
            continue;
        }
        if (ready < 0 && errno != EINTR)
            return true;
        if (silent.elapsed() < m_silenceMs)
            continue;
        if (sessionAtWork()) {
            silent.restart();
            continue;
        }
        m_gaveUp = true;
        ::shutdown(PQsocket(m_conn), SHUT_RDWR);
        PQconsumeInput(m_conn);
        return false;
    }
}

// Whether the server has the session and it is at work: asked on a connection of its own, made within the
// time the program gives every connection (10 s) and answered within the 5 s it gives a silent server
// (each no longer than the silence limit, nor shorter than the client library's 2 s). A session that waits
// for its client (to read what the program sends, COPY data included, or to write its answer) is not at
// work: the program waits for the server at the same time, so nothing comes over the link either way.
bool ServerScript::sessionAtWork()
{
    PGconn* const side = connectTo(within(m_conninfo, qMin<qint64>(m_silenceMs, 10000)));
    bool atWork = false;
    if (PQstatus(side) == CONNECTION_OK) {
        const std::optional<QVariantList> row = ask(
            side,
            "SELECT a.state = 'active' AND a.wait_event_type IS DISTINCT FROM 'Client' FROM "
            "pg_catalog.pg_stat_activity a WHERE a.pid = $1::integer AND "
            "(pg_catalog.date_part('epoch', a.backend_start) * 1000000)::bigint = $2::bigint",
            {QByteArray::number(m_session), m_sessionStart.toUtf8()}, qMax<qint64>(2000, qMin<qint64>(m_silenceMs, 5000)));
        atWork = row && row->value(0).toString() == "t";
    }
    PQfinish(side);
    return atWork;
}

// The answer to what was sent, as the client library's PQexec gives it: the last result, a failure before
// it kept instead, a COPY's at once. Null where the link was given up.
PGresult* ServerScript::answer()
{
    PGresult* kept = nullptr;
    for (;;) {
        if (!settle(true)) {
            PQclear(kept);
            return nullptr;
        }
        PGresult* const r = PQgetResult(m_conn);
        if (!r)
            return kept;
        const ExecStatusType status = PQresultStatus(r);
        if (status == PGRES_COPY_IN || status == PGRES_COPY_OUT || status == PGRES_COPY_BOTH) {
            PQclear(kept);
            return r;
        }
        if (kept && PQresultStatus(kept) == PGRES_FATAL_ERROR) {
            PQclear(r);
        } else {
            PQclear(kept);
            kept = r;
        }
        if (PQstatus(m_conn) != CONNECTION_OK)
            return kept;
    }
}

// `sql` sent and its answer(): with `count` < 0 as a simple query (as every COMMIT and ROLLBACK of the
// program goes), else alone as a statement with those parameters. Null where it could not be sent.
PGresult* ServerScript::exchange(const char* sql, int count, const char* const* values)
{
    const int sent = count < 0 ? PQsendQuery(m_conn, sql)
                               : PQsendQueryParams(m_conn, sql, count, nullptr, values, nullptr, nullptr, 0);
    return sent ? answer() : nullptr;
}

bool ServerScript::fail(const PGresult* result)
{
    m_refusal = ServerRefusal();
    if (result && PQresultStatus(result) == PGRES_FATAL_ERROR) {
        m_refusal.sqlstate = QString::fromLatin1(PQresultErrorField(result, PG_DIAG_SQLSTATE));
        m_refusal.message = QString::fromUtf8(PQresultErrorField(result, PG_DIAG_MESSAGE_PRIMARY));
        m_refusal.detail = QString::fromUtf8(PQresultErrorField(result, PG_DIAG_MESSAGE_DETAIL));
        m_refusal.text = QString::fromUtf8(PQresultErrorMessage(result));
    } else if (m_gaveUp) {
        m_refusal.text = QString("数据库服务器在 %1 秒内没有应答（服务器停顿或网络中断），连接已断开。")
                             .arg((m_silenceMs + 999) / 1000);
        return false;
    } else {
        m_refusal.text = m_conn ? QString::fromUtf8(PQerrorMessage(m_conn)) : QStringLiteral("out of memory");
    }
    // Where in the server's source it was said is left out.
    static const QRegularExpression location(QStringLiteral("\\n?LOCATION: [^\\n]*"));
    m_refusal.text = m_refusal.text.remove(location).trimmed();
    return false;
}

bool ServerScript::run(const QByteArray& statement, QVariantList* row, bool* copying)
{
    if (copying)
        *copying = false;
    if (!m_conn)
        return fail(nullptr);
    if (liftsALimit(statement))
        return true;
    if (PQpipelineStatus(m_conn) != PQ_PIPELINE_OFF && !drain())
        return false;
    // Sent alone as a statement with parameters: the server refuses a text of more than one statement.
    const Result r(exchange(statement.constData(), 0));
    const ExecStatusType status = r ? PQresultStatus(r.get()) : PGRES_FATAL_ERROR;
    if (status == PGRES_COPY_IN && copying) {
        *copying = true;
        return true;
    }
    if (status == PGRES_COPY_IN || status == PGRES_COPY_OUT || status == PGRES_COPY_BOTH) {
        // Data the caller does not expect to send or take: the COPY is ended as failed.
        if (status == PGRES_COPY_IN)
            copyEnd("not expected");
        else
            close();
        m_refusal = ServerRefusal{QString(), QString(), QString(), QStringLiteral("COPY not expected")};
        return false;
    }
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK && status != PGRES_EMPTY_QUERY)
        return fail(r.get());
    if (row)
        *row = firstRow(r.get());
    return true;
}

bool ServerScript::send(const QByteArray& statement, int tag)
{
    if (!m_conn)
        return fail(nullptr);
    if (m_failedTag >= 0 || m_copyUnexpected)
        return false;
    if (liftsALimit(statement))
        return true;
    if (PQpipelineStatus(m_conn) == PQ_PIPELINE_OFF) {
        // Only inside a unit of work does a refusal keep every statement after it from being carried out.
        if (PQtransactionStatus(m_conn) != PQTRANS_INTRANS) {
            if (run(statement))
                return true;
            failedAt({tag, statement});
            return false;
        }
        if (!PQenterPipelineMode(m_conn))
            return fail(nullptr);
    }
    // Each statement its own point of synchronisation, as run() sends it: answered, and its refusal told,
    // on its own.
    if (!PQsendQueryParams(m_conn, statement.constData(), 0, nullptr, nullptr, nullptr, nullptr, 0) ||
        !PQpipelineSync(m_conn)) {
        // The link broke: the answers that came before tell first.
        readAnswers(0, true);
        if (m_failedTag < 0) {
            fail(nullptr);
            failedAt({tag, statement});
        }
        return false;
    }
    m_sent.emplace_back(tag, statement);
    // The answers that have come are read as the statements go, and no more than a few hundred wait
    // unread: the server stops when the answers it sends are not taken.
    constexpr size_t kAhead = 256;
    return readAnswers(m_sent.size() > kAhead ? kAhead : m_sent.size(), m_sent.size() > kAhead) &&
           readAnswers(0, false);
}

bool ServerScript::drain()
{
    if (!m_conn)
        return fail(nullptr);
    const bool answered = readAnswers(0, true);
    if (PQpipelineStatus(m_conn) != PQ_PIPELINE_OFF && m_sent.empty() && !PQexitPipelineMode(m_conn) && answered)
        return fail(nullptr);
    return answered;
}

void ServerScript::failedAt(const std::pair<int, QByteArray>& sent)
{
    m_failedTag = sent.first;
    m_failedStatement = sent.second;
}

// Reads the answers of the statements send() sent until no more than `leave` are unread: waiting for them
// with `wait`, else only those that have come. False with refusal() where one told a refusal, the link
// broke or was given up, or a COPY answered.
bool ServerScript::readAnswers(size_t leave, bool wait)
{
    bool between = false;  // the client library told the end of one statement's answers
    while (m_sent.size() > leave) {
        if (m_copyUnexpected || m_gaveUp)
            return false;
        if (wait) {
            if (!settle(true))
                break;
        } else {
            if (PQflush(m_conn) < 0 || !PQconsumeInput(m_conn))
                break;
            if (PQisBusy(m_conn))
                return m_failedTag < 0;
        }
        PGresult* const r = PQgetResult(m_conn);
        if (!r) {
            // Two ends in a row: the client library has no answer coming (the link broke).
            if (between || PQstatus(m_conn) != CONNECTION_OK)
                break;
            between = true;
            continue;
        }
        between = false;
        const Result answer(r);
        switch (PQresultStatus(r)) {
        case PGRES_PIPELINE_SYNC:
            m_sent.pop_front();
            break;
        case PGRES_FATAL_ERROR:
            if (m_failedTag < 0) {
                fail(r);
                failedAt(m_sent.front());
            }
            break;
        case PGRES_COPY_IN:
        case PGRES_COPY_OUT:
        case PGRES_COPY_BOTH:
            // No statement sent this way takes or gives data: the link is put down, and the unit of work
            // with it.
            m_copyUnexpected = true;
            if (m_failedTag < 0)
                failedAt(m_sent.front());
            m_refusal = ServerRefusal{QString(), QString(), QString(), QStringLiteral("COPY not expected")};
            ::shutdown(PQsocket(m_conn), SHUT_RDWR);
            PQconsumeInput(m_conn);
            return false;
        default:
            break;
        }
    }
    if (m_sent.size() > leave) {
        // The link broke, or was given up, with answers unread.
        if (m_failedTag < 0) {
            fail(nullptr);
            failedAt(m_sent.front());
        }
        return false;
    }
    return m_failedTag < 0;
}

bool ServerScript::copyData(const QByteArray& data)
{
    if (!m_conn)
        return fail(nullptr);
    int put;
    while ((put = PQputCopyData(m_conn, data.constData(), int(data.size()))) == 0)
        if (!settle(false))
            return fail(nullptr);
    // Sent on before more is read: a server that stops reading is noticed here.
    return (put == 1 && settle(false) && PQstatus(m_conn) == CONNECTION_OK) || fail(nullptr);
}

bool ServerScript::copyEnd(const char* failure)
{
    if (!m_conn)
        return fail(nullptr);
    int put;
    while ((put = PQputCopyEnd(m_conn, failure)) == 0)
        if (!settle(false))
            return fail(nullptr);
    if (put < 0)
        return fail(nullptr);
    const Result r(answer());
    if (!r || PQresultStatus(r.get()) != PGRES_COMMAND_OK)
        return fail(r.get());
    return !failure;
}

bool ServerScript::linked() const
{
    return m_conn && PQstatus(m_conn) == CONNECTION_OK && !m_gaveUp;
}

bool ServerScript::standardConformingStrings() const
{
    const char* const on = m_conn ? PQparameterStatus(m_conn, "standard_conforming_strings") : nullptr;
    return !on || qstrcmp(on, "on") == 0;
}

bool ServerScript::keepWork()
{
    m_mark.clear();
    m_mayRemain = m_restarted = false;
    QVariantList row;
    // The tables are those made by users (numbers from 16384 on), not the server's own.
    if (!run("SELECT pg_catalog.txid_current(), pg_catalog.pg_backend_pid(), "
             "(pg_catalog.date_part('epoch', pg_catalog.pg_postmaster_start_time()) * 1000000)::bigint, "
             "(SELECT (pg_catalog.date_part('epoch', a.backend_start) * 1000000)::bigint FROM "
             "pg_catalog.pg_stat_get_activity(pg_catalog.pg_backend_pid()) a), "
             "(SELECT pg_catalog.array_agg(c.oid) FROM pg_catalog.pg_class c WHERE c.oid >= 16384 AND "
             "c.relkind IN ('r', 'p'))::text",
             &row))
        return false;
    m_work = row.value(0).toLongLong();
    m_session = row.value(1).toLongLong();
    m_serverStart = row.value(2).toString();
    m_sessionStart = row.value(3).isNull() ? QStringLiteral("0") : row.value(3).toString();
    m_tables = row.value(4).toString().toUtf8();
    return true;
}

// A table that stood as the unit of work began, that it dropped and holds locked to its end: gone where
// the work was committed and standing where it was not, whatever the server remembers of the work's number
// after a restart. None where the work dropped none. False with refusal().
bool ServerScript::markWork()
{
    m_mark.clear();
    if (m_tables.isEmpty())
        return true;
    const char* const tables[] = {m_tables.constData()};
    const Result r(exchange(
        "SELECT t FROM pg_catalog.unnest($1::pg_catalog.oid[]) t WHERE NOT EXISTS (SELECT 1 FROM "
        "pg_catalog.pg_class c WHERE c.oid = t) AND EXISTS (SELECT 1 FROM pg_catalog.pg_locks l WHERE l.pid = "
        "pg_catalog.pg_backend_pid() AND l.locktype = 'relation' AND l.relation = t AND l.mode = "
        "'AccessExclusiveLock' AND l.granted) LIMIT 1",
        1, tables));
    if (!r || PQresultStatus(r.get()) != PGRES_TUPLES_OK)
        return fail(r.get());
    if (PQntuples(r.get()) > 0)
        m_mark = PQgetvalue(r.get(), 0, 0);
    return true;
}

WorkFate ServerScript::commit(qint64 waitMs)
{
    m_mayRemain = m_restarted = m_answerLost = false;
    if (!m_conn) {
        fail(nullptr);
        return WorkFate::RolledBack;
    }
    if (!drain()) {
        // A statement sent before was refused, or the link broke: the COMMIT is not sent.
        const ServerRefusal refusal = m_refusal;
        close(waitMs);
        m_refusal = refusal;
        return WorkFate::RolledBack;
    }
    if (m_work >= 0 && !markWork()) {
        // Nothing was committed: the unit of work is rolled back.
        const ServerRefusal refusal = m_refusal;
        close(waitMs);
        m_refusal = refusal;
        return WorkFate::RolledBack;
    }
    // A simple query, as every COMMIT of the program goes.
    const Result r(exchange("COMMIT", -1));
    if (PQstatus(m_conn) == CONNECTION_OK) {
        // A unit of work that failed is answered ROLLBACK.
        if (r && PQresultStatus(r.get()) == PGRES_COMMAND_OK && qstrcmp(PQcmdStatus(r.get()), "COMMIT") == 0)
            return WorkFate::Committed;
        if (r && PQresultStatus(r.get()) == PGRES_COMMAND_OK)
            m_refusal = ServerRefusal{QString(), QString(), QString(), QStringLiteral("ROLLBACK")};
        else
            fail(r.get());
        return WorkFate::RolledBack;
    }
    // The answer is lost: the server may have carried the COMMIT out all the same.
    m_answerLost = true;
    fail(r.get());
    PQfinish(m_conn);
    m_conn = nullptr;
    if (m_work < 0)
        return WorkFate::Unknown;
    const std::optional<WorkFate> fate = reachAgain(waitMs);
    m_mayRemain = !fate;
    m_work = -1;
    return fate.value_or(WorkFate::Unknown);
}

// The server reached again on new connections, each attempt within what is left of `waitMs`, until it
// tells what became of the unit of work kept (its session ended first while the server still has it); none
// when the time ran out.
std::optional<WorkFate> ServerScript::reachAgain(qint64 waitMs)
{
    QElapsedTimer waited;
    waited.start();
    PGconn* conn = nullptr;
    for (;;) {
        if (PQstatus(conn) != CONNECTION_OK) {
            PQfinish(conn);
            // The client library waits two seconds at least.
            conn = connectTo(within(m_conninfo, qMax<qint64>(0, waitMs - waited.elapsed())));
        }
        std::optional<WorkFate> fate;
        if (PQstatus(conn) == CONNECTION_OK)
            fate = askFate(conn, qMax<qint64>(2000, waitMs - waited.elapsed()));
        if (fate || waited.elapsed() >= waitMs) {
            PQfinish(conn);
            return fate;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
}

// One look at the server for what became of the unit of work kept; none to look again a little later.
std::optional<WorkFate> ServerScript::askFate(PGconn* conn, qint64 ms)
{
    const QByteArray work = QByteArray::number(m_work), session = QByteArray::number(m_session);
    // A number beyond those handed out was lost with a restart of the server, as its work was.
    const std::optional<QVariantList> row = ask(
        conn,
        "SELECT CASE WHEN $1::bigint < pg_catalog.txid_snapshot_xmax(pg_catalog.txid_current_snapshot()) THEN "
        "pg_catalog.txid_status($1::bigint) ELSE 'lost' END, "
        "(pg_catalog.date_part('epoch', pg_catalog.pg_postmaster_start_time()) * 1000000)::bigint, "
        "(SELECT count(*) FROM pg_catalog.pg_stat_activity a WHERE a.pid = $2::integer AND "
        "(pg_catalog.date_part('epoch', a.backend_start) * 1000000)::bigint = $3::bigint), "
        "EXISTS (SELECT 1 FROM pg_catalog.pg_class c WHERE c.oid = $4::pg_catalog.oid)",
        {work, session, m_sessionStart.toUtf8(), m_mark.isEmpty() ? QByteArray("0") : m_mark}, ms);
    if (!row)
        return std::nullopt;
    // A server restarted since ended every session it had, and may have handed the number out again.
    const bool restarted = row->value(1).toString() != m_serverStart;
    if (!restarted && row->value(2).toLongLong() > 0) {
        // The session is still there (the server has not noticed that its link broke), maybe in the unit of
        // work with what it locked: it is ended, which rolls back a work whose COMMIT never arrived, and
        // looked for again until it is gone.
        ask(conn, "SELECT pg_catalog.pg_terminate_backend($1::integer)", {session}, ms);
        return std::nullopt;
    }
    m_restarted = restarted;
    if ((restarted || row->value(0).isNull()) && !m_mark.isEmpty())
        return row->value(3).toString() == "t" ? WorkFate::RolledBack : WorkFate::Committed;
    if (row->value(0).isNull())
        return WorkFate::Unknown;  // too old for the server to remember
    const QString status = row->value(0).toString();
    if (status == "committed")
        return restarted ? WorkFate::Unknown : WorkFate::Committed;
    if (status == "aborted" || status == "lost" || restarted)
        return WorkFate::RolledBack;
    return std::nullopt;  // in progress: not yet ended
}

void ServerScript::close(qint64 waitMs)
{
    if (!m_conn)
        return;
    if (PQpipelineStatus(m_conn) != PQ_PIPELINE_OFF && !m_copyUnexpected) {
        // What the answers still to come say changes nothing of what is told.
        const ServerRefusal refusal = m_refusal;
        readAnswers(0, true);
        PQexitPipelineMode(m_conn);
        m_refusal = refusal;
    }
    m_sent.clear();
    if (PQstatus(m_conn) == CONNECTION_OK && PQtransactionStatus(m_conn) != PQTRANS_IDLE) {
        if (PQtransactionStatus(m_conn) == PQTRANS_ACTIVE && PQputCopyEnd(m_conn, "rolled back") == 1)
            while (PGresult* r = answer())
                PQclear(r);
        if (PQstatus(m_conn) == CONNECTION_OK)
            PQclear(exchange("ROLLBACK", -1));
    }
    const bool rolledBack = PQstatus(m_conn) == CONNECTION_OK && PQtransactionStatus(m_conn) == PQTRANS_IDLE;
    PQfinish(m_conn);
    m_conn = nullptr;
    m_mayRemain = false;
    // The link broke: the server may not have noticed, and keep the session in the unit of work with what
    // it locked until it does. It is ended before anything is told.
    if (!rolledBack && m_work >= 0)
        m_mayRemain = !reachAgain(waitMs);
    m_work = -1;
}

}  // namespace rt
