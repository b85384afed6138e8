// A SQL script run on the server over the program's own connection, one statement at a time: a reader
// that splits a script into statements, COPY data and whatever else it holds, as the server reads SQL, and
// a runner that sends each statement alone, so that nothing but the server ever reads the script's text.
#pragma once
#include "runtime/sqlscan.h"

#include <QByteArray>
#include <QString>
#include <QVariantList>

#include <deque>
#include <optional>
#include <utility>
#include <vector>

struct pg_conn;
struct pg_result;

namespace rt {

class Transaction;

// The client library's connection info for the server the settings of `t` name (host, port, database,
// role, password) with the time limits, keepalives and session settings Transaction::connect() makes its
// connections with.
QString serverConnectionInfo(const Transaction& t);

// Splits a script, given in pieces as it comes, into its parts. Statements are read as the server reads
// them, by the lexer that rt::serverWords reads a statement's words by (sqlscan.h): texts in '…' (with
// backslash escapes in E'…', and in '…' while standard_conforming_strings is off, as the script sets it;
// never in B'…', X'…' or U&'…'), a text continued on the next line read on as it began, names in "…",
// $tag$…$tag$ texts, -- comments and nested /* */ comments, a semicolon inside parentheses or inside the BEGIN ATOMIC … END body of a routine written in SQL ending
// nothing. A statement COPY … FROM stdin is followed by its data, line for line up to a line "\.". A
// backslash outside texts, names and comments is no SQL: it begins a line of another kind (a client
// program's command), handed over whole as such.
class ScriptReader {
public:
    enum class Kind {
        Statement,   // one statement, from its first word to its semicolon (or to the script's end)
        Command,     // a line that begins with a backslash outside texts and comments, without its line end
        CopyData,    // lines of the data of the COPY before
        CopyEnd,     // the end of that data: its line "\." (or the script's end)
        Stray,       // text after a statement COPY … FROM stdin on its line: neither SQL nor data
    };
    struct Item {
        Kind kind = Kind::Statement;
        QByteArray text;
        bool copyFollows = false;  // a statement COPY … FROM stdin: its data comes next
    };

    ScriptReader();
    // More of the script.
    void add(const QByteArray& bytes);
    // The script has no more.
    void finish();
    // The next part read whole so far: false when more of the script is needed (or, after finish(), when
    // the script has ended).
    bool next(Item& item);
    // Whether the text reads backslashes in '…' as escapes (off) or as themselves (on), as the server does
    // where the setting changes otherwise than by a statement SET standard_conforming_strings.
    void setStandardConformingStrings(bool on) { m_conforming = on; }

    // The -- comments read between the part handed over before the last statement and that statement, each
    // without its dashes and the blanks around (pg_restore names each entry of an archive so before its
    // statements).
    const std::vector<QByteArray>& notes() const { return m_lastNotes; }

    // After finish() and every part handed over: whether the script ended between statements, not inside
    // a statement, a comment, a text or name, or COPY data before its line "\.". A script cut short
    // anywhere else is read as far as it goes, and this tells it.
    bool endedWhole() const;

    // The parts of a whole script.
    static std::vector<Item> split(const QByteArray& script);

private:
    // What the token before tells of a word in a routine's statement: after the BEGIN of its head, ATOMIC
    // opens the body; where a statement of the body may begin, END closes it; after "." or AS, a name.
    enum class Before { Other, Begin, BodyStatement, Name };
    bool scanStatement(Item& item);
    bool copyLines(Item& item);
    void statementRead(Item& item, qsizetype end);
    void compact();

    QByteArray m_buf;
    qsizetype m_pos = 0;     // how far the text is read
    qsizetype m_start = -1;  // where the statement being read begins (-1: none yet)
    bool m_finished = false;
    bool m_cut = false;      // the script ended inside a statement or inside COPY data
    bool m_conforming = true;
    bool m_inCopy = false;
    bool m_copyBegun = false;  // the data's first line is reached (past the rest of the COPY's line)
    sqlscan::Lexer m_lexer;                // the script's tokens, as rt::serverWords reads them
    int m_parens = 0;
    int m_routineDepth = 0;                // a routine's body written in SQL (1) and the CASEs open in it
    Before m_before = Before::Other;
    QByteArray m_heads;                    // the first letters of the statement's first words
    int m_words = 0;
    QByteArray m_first;                    // the statement's first word
    bool m_fromStdin = false;              // the statement holds the words FROM stdin
    QByteArray m_lastWord;
    std::vector<sqlscan::Piece> m_comments;  // the -- comments the lexer passed over in its last step
    std::vector<QByteArray> m_notes;       // the -- comments read since the last statement
    std::vector<QByteArray> m_lastNotes;   // those read before the last statement
};

// The server's refusal of a statement: its SQLSTATE, message and detail, and the whole of what it said
// (severity, SQLSTATE, message, detail, hint, context) as the administrator reads it.
struct ServerRefusal {
    QString sqlstate;
    QString message;
    QString detail;
    QString text;
};

// What became of a unit of work whose COMMIT was sent.
enum class WorkFate { Committed, RolledBack, Unknown };

// A connection of its own to the server that `settings` names (its host, port, database, role, password,
// time limits and keepalives, as rt::Transaction connects), for running a script one statement at a time.
// The session keeps the limits its connection was made with, whatever the script says; and where the link
// breaks once a unit of work began, the session is not left behind holding what it locked: the server is
// reached again and the session ended, or sessionMayRemain() tells that it could not be.
// No wait for the server is without end. A statement may take long (a big table's index, its data), so an
// answer is waited for as long as the server, asked on a connection of its own once the link has been
// silent for silenceLimitMs(), says the session is still at work (running a statement, not waiting for the
// program to send or to read, as a session does whose link something in between holds silent); where it
// says otherwise or cannot be reached (the program's 10 s for a connection, 5 s for its answer), the link
// is given up as dead, as the program gives up a silent server, and close() ends the session of a unit of
// work kept by keepWork().
class ServerScript {
public:
    ServerScript();
    ~ServerScript();
    ServerScript(const ServerScript&) = delete;
    ServerScript& operator=(const ServerScript&) = delete;

    // False with refusal() when the server cannot be reached.
    bool connect(const Transaction& settings);
    // How long the link may stay silent before the server is asked about the session: the settings'
    // statement limit (30 s where it has none) and the 5 s more the program gives a silent server.
    qint64 silenceLimitMs() const { return m_silenceMs; }
    void setSilenceLimitMs(qint64 ms) { m_silenceMs = ms; }
    // Whether the link was given up as dead after a silence (refusal() says so in the clerk's words).
    bool gaveUp() const { return m_gaveUp; }
    // Whether the connection stands: made, and its link not known to be broken or given up.
    bool linked() const;
    // Runs one statement; false with refusal() when the server refused it or the link broke. `row`, when
    // given, receives the first row of its answer (as text, a null value null). A statement COPY … FROM
    // stdin is answered by sending its data (copyData, copyEnd); `copying` says whether the server waits
    // for it. A statement SET of a limit the session was started with (how long it may stay idle inside a
    // unit of work, the server's keepalives) is not sent: it would lift the program's limit.
    bool run(const QByteArray& statement, QVariantList* row = nullptr, bool* copying = nullptr);
    // Sends one statement inside the unit of work open on the connection without waiting for its answer,
    // after those sent before it: each is still a statement of its own, answered in order, so that the
    // server works through them while more are sent. `tag` names the statement to failedTag(). A statement
    // SET of a limit is not sent, as in run(). False with refusal() once the answer of one sent before told a
    // refusal (the unit of work has failed: nothing sent after it is carried out) or the link broke or was
    // given up. Outside a unit of work the statement is run as run() runs it.
    bool send(const QByteArray& statement, int tag);
    // Waits for the answers of every statement send() sent; false as send().
    bool drain();
    // The tag and text of the statement sent by send() whose refusal refusal() holds; -1 where none.
    int failedTag() const { return m_failedTag; }
    const QByteArray& failedStatement() const { return m_failedStatement; }
    // Whether a statement sent by send() was answered by a COPY: the link was put down (the server rolls
    // the unit of work back), and refusal() says so.
    bool copyUnexpected() const { return m_copyUnexpected; }
    bool copyData(const QByteArray& data);
    // The data's end; false with refusal() when the server refused the data. With `failure`, the COPY is
    // ended as failed with that text instead.
    bool copyEnd(const char* failure = nullptr);
    // Whether the server reads backslashes in '…' as themselves, as the session stands.
    bool standardConformingStrings() const;
    const ServerRefusal& refusal() const { return m_refusal; }

    // Keeps what identifies the unit of work now open (its number, its session, the server's start, the
    // tables that stand), for commit() and close() to find it on the server when the link breaks. False with
    // refusal().
    bool keepWork();
    // Sends COMMIT, after marking the unit of work by a table it dropped (where it dropped one). Committed or
    // RolledBack by the server's answer; where the answer is lost, the server is reached again (on new
    // connections, for up to `waitMs`) and asked what became of the unit of work kept by keepWork(): its
    // session, while the server still has it, is ended first (known by its process number and its start: a
    // number handed to another session since is never ended). Where the server restarted since, the mark
    // tells: the table dropped stands where the work was not committed. Unknown when the server could not
    // be asked within that time, or cannot tell (a restart of the server since and no mark, the number too
    // old to be remembered). refusal() holds the answer or what the link said.
    WorkFate commit(qint64 waitMs);
    // Rolls the unit of work back and closes the connection. Where the link broke once the unit of work
    // began (keepWork()), or the ROLLBACK could not be sent, the server may go on holding the session in the
    // unit of work: it is reached again (on new connections, for up to `waitMs`) and the session, while the
    // server still has it, ended.
    void close(qint64 waitMs = 0);
    // After commit() or close(): the session kept by keepWork() may still be in its unit of work, holding
    // what it locked (the link broke and the server could not be reached again in time). session() is its
    // process number on the server.
    bool sessionMayRemain() const { return m_mayRemain; }
    qint64 session() const { return m_session; }
    // After commit() answered Unknown: the server was asked, and it had restarted since.
    bool restartedSince() const { return m_restarted; }
    // After commit(): its answer was lost and the server was reached again on new connections to ask.
    bool answerLost() const { return m_answerLost; }

private:
    bool fail(const pg_result* result);
    bool readAnswers(size_t leave, bool wait);
    void failedAt(const std::pair<int, QByteArray>& sent);
    bool settle(bool answer);
    bool sessionAtWork();
    pg_result* answer();
    pg_result* exchange(const char* sql, int count = 0, const char* const* values = nullptr);
    bool markWork();
    std::optional<WorkFate> reachAgain(qint64 waitMs);
    std::optional<WorkFate> askFate(pg_conn* conn, qint64 ms);

    pg_conn* m_conn = nullptr;
    QString m_conninfo;
    ServerRefusal m_refusal;
    qint64 m_work = -1;
    qint64 m_session = -1;
    QString m_sessionStart;
    QString m_serverStart;
    QByteArray m_tables;    // the tables that stood as the unit of work began, as an array of their numbers
    QByteArray m_mark;      // the number of a table the unit of work dropped (empty: none)
    bool m_mayRemain = false;
    bool m_restarted = false;
    bool m_answerLost = false;
    bool m_gaveUp = false;
    qint64 m_silenceMs = 35000;
    // The tags and texts of the statements send() sent whose answers are not read yet.
    std::deque<std::pair<int, QByteArray>> m_sent;
    int m_failedTag = -1;
    QByteArray m_failedStatement;
    bool m_copyUnexpected = false;
};

}  // namespace rt
