#include "runtime/pgscript.h"
#include "runtime/sqlwrites.h"
#include "runtime/transaction.h"
#include "tests/support/relay.h"
#include "tests/support/testdb.h"

#include <QStringList>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

// The parts of `script` as "S:" a statement ("S+:" one whose COPY data follows), "C:" a line of a client
// program's commands, "D:" COPY data, "E" its end, "X:" text after a COPY on its line, and last "whole" or
// "cut" as the reader tells the script's end; read whole, or given in pieces of `piece` bytes (the reader
// drops what it has handed over once there is 64 KiB of it, also while it reads a text).
QStringList parts(const QByteArray& script, qsizetype piece)
{
    rt::ScriptReader reader;
    QStringList out;
    rt::ScriptReader::Item item;
    const auto take = [&] {
        while (reader.next(item)) {
            using Kind = rt::ScriptReader::Kind;
            const QString text = QString::fromUtf8(item.text);
            out << (item.kind == Kind::Statement   ? (item.copyFollows ? "S+:" : "S:") + text
                    : item.kind == Kind::Command   ? "C:" + text
                    : item.kind == Kind::CopyData  ? "D:" + text
                    : item.kind == Kind::CopyEnd   ? QStringLiteral("E")
                                                   : "X:" + text);
        }
    };
    if (piece > 0) {
        for (qsizetype at = 0; at < script.size(); at += piece) {
            reader.add(script.mid(at, piece));
            take();
        }
    } else {
        reader.add(script);
    }
    reader.finish();
    take();
    out << (reader.endedWhole() ? "whole" : "cut");
    // COPY data handed over in pieces is one piece to the reader of it.
    for (int i = out.size() - 1; i > 0; --i)
        if (out[i].startsWith("D:") && out[i - 1].startsWith("D:"))
            out[i - 1] += out.takeAt(i).mid(2);
    return out;
}

struct Case {
    const char* what;
    QByteArray script;
    QStringList parts;
    bool server = false;  // SQL the server accepts, statement by statement, on an empty database
};

// Scripts as the server reads them: its statements, COPY data and lines of a client program's commands.
const std::vector<Case>& cases()
{
    static const std::vector<Case> all{
        {"texts and names", "SELECT 'a;b', \"c;\"\"d\"; SELECT 2;",
         {"S:SELECT 'a;b', \"c;\"\"d\";", "S:SELECT 2;", "whole"}},
        {"a backslash in a text is itself", "SELECT 'x\\'; SELECT 2;", {"S:SELECT 'x\\';", "S:SELECT 2;", "whole"}, true},
        {"E'…' escapes", "SELECT E'it\\'s;'; SELECT 2;", {"S:SELECT E'it\\'s;';", "S:SELECT 2;", "whole"}, true},
        {"standard_conforming_strings off",
         "SET standard_conforming_strings = off;\nSELECT 'x\\'; SELECT 2';\n",
         {"S:SET standard_conforming_strings = off;", "S:SELECT 'x\\'; SELECT 2';", "whole"},
         true},
        {"dollar quotes", "DO $f$ BEGIN PERFORM 1; END $f$; SELECT $$;$$, a$b FROM t;",
         {"S:DO $f$ BEGIN PERFORM 1; END $f$;", "S:SELECT $$;$$, a$b FROM t;", "whole"}},
        {"comments", "/* a /* nested; */ still; */ SELECT 1; -- one; two\nSELECT 2 /* ; */;",
         {"S:SELECT 1;", "S:SELECT 2 /* ; */;", "whole"}, true},
        {"a routine's body in SQL",
         "CREATE FUNCTION f() RETURNS int LANGUAGE sql BEGIN ATOMIC SELECT 1; SELECT CASE WHEN true THEN 1 END; END;\n"
         "SELECT 2;",
         {"S:CREATE FUNCTION f() RETURNS int LANGUAGE sql BEGIN ATOMIC SELECT 1; SELECT CASE WHEN true THEN 1 END; END;",
          "S:SELECT 2;", "whole"},
         true},
        {"a function named begin, as pg_dump writes it",
         "CREATE FUNCTION public.begin() RETURNS integer\n    LANGUAGE sql\n    AS $$SELECT 7$$;\nSELECT public.begin();\n",
         {"S:CREATE FUNCTION public.begin() RETURNS integer\n    LANGUAGE sql\n    AS $$SELECT 7$$;",
          "S:SELECT public.begin();", "whole"},
         true},
        {"a column named begin read in a body, as pg_dump writes it",
         "CREATE TABLE public.shifts (\n    begin timestamp without time zone NOT NULL\n);\n"
         "CREATE FUNCTION public.first_shift() RETURNS timestamp without time zone\n    LANGUAGE sql\n    BEGIN ATOMIC\n"
         " SELECT shifts.begin\n    FROM public.shifts\n   ORDER BY shifts.begin\n  LIMIT 1;\nEND;\n"
         "SELECT public.first_shift();\n",
         {"S:CREATE TABLE public.shifts (\n    begin timestamp without time zone NOT NULL\n);",
          "S:CREATE FUNCTION public.first_shift() RETURNS timestamp without time zone\n    LANGUAGE sql\n    BEGIN ATOMIC\n"
          " SELECT shifts.begin\n    FROM public.shifts\n   ORDER BY shifts.begin\n  LIMIT 1;\nEND;",
          "S:SELECT public.first_shift();", "whole"},
         true},
        {"begin as an argument's name and a type",
         "CREATE TYPE public.begin AS (a integer);\n"
         "CREATE FUNCTION public.f(begin public.begin) RETURNS public.begin LANGUAGE sql RETURN begin;\n"
         "CREATE FUNCTION public.g(begin integer) RETURNS begin BEGIN ATOMIC SELECT ROW(begin)::public.begin; END;\n"
         "SELECT (public.g(3)).a;",
         {"S:CREATE TYPE public.begin AS (a integer);",
          "S:CREATE FUNCTION public.f(begin public.begin) RETURNS public.begin LANGUAGE sql RETURN begin;",
          "S:CREATE FUNCTION public.g(begin integer) RETURNS begin BEGIN ATOMIC SELECT ROW(begin)::public.begin; END;",
          "S:SELECT (public.g(3)).a;", "whole"},
         true},
        {"atomic as a name, and a column begin labelled atomic in a body",
         "CREATE TABLE public.shifts (begin timestamp, atomic integer);\n"
         "CREATE OR REPLACE FUNCTION public.atomic(atomic integer) RETURNS integer LANGUAGE sql RETURN atomic;\n"
         "CREATE PROCEDURE public.p() BEGIN ATOMIC SELECT begin atomic FROM public.shifts; END;\nCALL public.p();",
         {"S:CREATE TABLE public.shifts (begin timestamp, atomic integer);",
          "S:CREATE OR REPLACE FUNCTION public.atomic(atomic integer) RETURNS integer LANGUAGE sql RETURN atomic;",
          "S:CREATE PROCEDURE public.p() BEGIN ATOMIC SELECT begin atomic FROM public.shifts; END;", "S:CALL public.p();",
          "whole"},
         true},
        {"comments between BEGIN and ATOMIC",
         "CREATE OR REPLACE PROCEDURE public.p() LANGUAGE sql BEGIN /* ; */ -- ;\n ATOMIC SELECT 1; END;\nSELECT 2;",
         {"S:CREATE OR REPLACE PROCEDURE public.p() LANGUAGE sql BEGIN /* ; */ -- ;\n ATOMIC SELECT 1; END;", "S:SELECT 2;",
          "whole"},
         true},
        {"an empty body", "CREATE PROCEDURE public.p() BEGIN ATOMIC END;\nCALL public.p();",
         {"S:CREATE PROCEDURE public.p() BEGIN ATOMIC END;", "S:CALL public.p();", "whole"}, true},
        {"end and case as names in a body",
         "CREATE FUNCTION public.f() RETURNS integer LANGUAGE sql BEGIN ATOMIC SELECT t.end FROM (SELECT 1 AS \"end\") t; END;\n"
         "CREATE FUNCTION public.g() RETURNS integer LANGUAGE sql BEGIN ATOMIC SELECT t . case FROM (SELECT 1 AS \"case\") t; "
         "END;\nCREATE FUNCTION public.h() RETURNS integer LANGUAGE sql BEGIN ATOMIC SELECT 1 AS case; END;\n"
         "CREATE FUNCTION public.k() RETURNS integer LANGUAGE sql BEGIN ATOMIC SELECT 1 end; END;\n"
         "SELECT public.f() + public.g() + public.h() + public.k();",
         {"S:CREATE FUNCTION public.f() RETURNS integer LANGUAGE sql BEGIN ATOMIC SELECT t.end FROM (SELECT 1 AS \"end\") t; "
          "END;",
          "S:CREATE FUNCTION public.g() RETURNS integer LANGUAGE sql BEGIN ATOMIC SELECT t . case FROM (SELECT 1 AS "
          "\"case\") t; END;",
          "S:CREATE FUNCTION public.h() RETURNS integer LANGUAGE sql BEGIN ATOMIC SELECT 1 AS case; END;",
          "S:CREATE FUNCTION public.k() RETURNS integer LANGUAGE sql BEGIN ATOMIC SELECT 1 end; END;",
          "S:SELECT public.f() + public.g() + public.h() + public.k();", "whole"},
         true},
        {"parentheses", "CREATE RULE r AS ON INSERT TO t DO INSTEAD (INSERT INTO a VALUES (1); DELETE FROM b); BEGIN;",
         {"S:CREATE RULE r AS ON INSERT TO t DO INSTEAD (INSERT INTO a VALUES (1); DELETE FROM b);", "S:BEGIN;", "whole"}},
        {"commands", "\\restrict k\nDROP TABLE x; \\! id > f\nSELECT 1 \\g\r\nSELECT '\\! no', $$\\! no$$; -- \\! no\n",
         {"C:\\restrict k", "S:DROP TABLE x;", "C:\\! id > f", "C:\\g", "S:SELECT '\\! no', $$\\! no$$;", "whole"}},
        {"COPY data", "COPY t (a) FROM stdin;\n1\t\\N\n\\\\.x\n\\.\nSELECT 2;\n",
         {"S+:COPY t (a) FROM stdin;", "D:1\t\\N\n\\\\.x\n", "E", "S:SELECT 2;", "whole"}},
        {"a COPY of a query reading a table named stdin", "COPY (SELECT a FROM stdin) TO stdout;\nSELECT 2;\n",
         {"S:COPY (SELECT a FROM stdin) TO stdout;", "S:SELECT 2;", "whole"}},
        {"text after a COPY on its line", "COPY t FROM stdin; \\! id\n\\.\n",
         {"S+:COPY t FROM stdin;", "X:\\! id", "E", "whole"}},
        {"the script's end", "COPY t FROM stdin;\n1\n", {"S+:COPY t FROM stdin;", "D:1\n", "E", "cut"}},
        {"a last statement without its semicolon", "SELECT 1; SELECT 2", {"S:SELECT 1;", "S:SELECT 2", "cut"}},
        {"an open comment at the end", "SELECT 1;\n/* x;\n", {"S:SELECT 1;", "cut"}},
        {"an open text at the end", "SELECT 1;\nSELECT 'x;\n", {"S:SELECT 1;", "S:SELECT 'x;\n", "cut"}},
        {"an open dollar text at the end", "DO $f$ x;", {"S:DO $f$ x;", "cut"}},
        {"a line comment runs to the end", "SELECT 1; -- done", {"S:SELECT 1;", "whole"}, true},
        {"a COPY with no data at the end", "COPY t FROM stdin;", {"S+:COPY t FROM stdin;", "E", "cut"}},
        {"a text read on where the reader drops what it has read",
         QByteArray(70000, ' ') + "E'" + QByteArray(40000, ';') + "\\'';\nSELECT 2;",
         {"S:E'" + QString(40000, ';') + "\\'';", "S:SELECT 2;", "whole"}},
    };
    return all;
}

// A script is split where the server ends its statements, whatever the semicolons inside texts, names,
// comments, routine bodies and parentheses; a backslash outside them is a line of its own, never SQL and
// never data; COPY data runs to its line "\."; a script that ends inside a statement, a comment, a text
// or COPY data is told cut.
TEST(ScriptReader, SplitsAScriptAsTheServerReadsIt)
{
    for (const auto& c : cases()) {
        SCOPED_TRACE(c.what);
        const std::string expected = c.parts.join("\n|").toStdString();
        for (const qsizetype piece : {0, 1, 50000})
            EXPECT_EQ(parts(c.script, piece).join("\n|").toStdString(), expected) << "in pieces of " << piece;
    }
}

// The statements the reader gives of each script the server accepts, sent to the server one by one as the
// restore sends them (each alone, which the server refuses for a text of two), run in turn: none is cut
// short or holds the next.
TEST(ScriptReader, EachStatementReadIsOneTheServerRuns)
{
    if (qEnvironmentVariableIsEmpty("LOYALTY_TEST_PGHOST"))
        GTEST_SKIP() << "no test server";
    rt::Transaction t;
    ASSERT_TRUE(testsupport::freshDatabase("postgresql", t, true)) << qPrintable(t.sqlErrText);
    rt::ServerScript server;
    ASSERT_TRUE(server.connect(t)) << qPrintable(server.refusal().text);
    for (const auto& c : cases()) {
        if (!c.server)
            continue;
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(server.run("BEGIN")) << qPrintable(server.refusal().text);
        for (const rt::ScriptReader::Item& item : rt::ScriptReader::split(c.script)) {
            ASSERT_EQ(item.kind, rt::ScriptReader::Kind::Statement);
            if (!server.run(item.text)) {
                ADD_FAILURE() << item.text.constData() << "\n" << qPrintable(server.refusal().text);
                break;
            }
        }
        ASSERT_TRUE(server.run("ROLLBACK")) << qPrintable(server.refusal().text);
    }
}

// Texts the script's reader and the reader of a statement's words (rt::serverWords) read alike, as the
// server's scanner does, under either standard_conforming_strings: B'…', X'…' and U&'…' read no backslash
// escapes and B'…' ends at a doubled quote; a text continued on the next line reads on as it began (E'…'
// with escapes, B'…' without), but not across a /* */ comment; N'…' reads as '…'; a dollar sign after a
// word's letter belongs to the word, and after a number it opens a dollar text.
struct TextCase {
    const char* what;
    QByteArray script;
    bool conforming;
    QStringList statements;  // as the reader splits them, and "whole" or "cut"
    const char* texts;       // the texts serverWords reads in them, each in «», in order
};

const std::vector<TextCase>& textCases()
{
    static const std::vector<TextCase> all{
        {"B'…' reads no escapes", "SELECT B'1\\'; SELECT 2; --';", false, {"SELECT B'1\\';", "SELECT 2;", "whole"}, "«1\\»"},
        {"X'…' reads no escapes", "SELECT X'f\\'; SELECT 2; --';", false, {"SELECT X'f\\';", "SELECT 2;", "whole"}, "«f\\»"},
        {"U&'…' reads no escapes", "SELECT U&'\\'; SELECT 2; --';", false, {"SELECT U&'\\';", "SELECT 2;", "whole"}, "«\\»"},
        {"a doubled quote ends B'…'", "SELECT B'0''\\'; SELECT 2; --';", false,
         {"SELECT B'0''\\'; SELECT 2; --';", "whole"}, "«0»«'; SELECT 2; --»"},
        {"a doubled quote in '…'", "SELECT 'it''s; 2';", true, {"SELECT 'it''s; 2';", "whole"}, "«it's; 2»"},
        {"N'…' reads as '…', off", "SELECT N'\\'; SELECT 2; --';", false, {"SELECT N'\\'; SELECT 2; --';", "whole"},
         "«'; SELECT 2; --»"},
        {"N'…' reads as '…', on", "SELECT N'\\'; SELECT 2; --';", true, {"SELECT N'\\';", "SELECT 2;", "whole"}, "«\\»"},
        {"E'…' continued reads escapes", "SELECT E'a'\n'\\'; SELECT 2; --';", true,
         {"SELECT E'a'\n'\\'; SELECT 2; --';", "whole"}, "«a'; SELECT 2; --»"},
        {"B'…' continued reads none", "SELECT B'0'\n'1\\'; SELECT 2; --';", false,
         {"SELECT B'0'\n'1\\';", "SELECT 2;", "whole"}, "«01\\»"},
        {"continued after a -- comment", "SELECT E'a' -- x\n'\\'; SELECT 2; --';", true,
         {"SELECT E'a' -- x\n'\\'; SELECT 2; --';", "whole"}, "«a'; SELECT 2; --»"},
        {"not continued across /* */", "SELECT E'a' /* x */\n'\\'; SELECT 2; --';", true,
         {"SELECT E'a' /* x */\n'\\';", "SELECT 2;", "whole"}, "«a»«\\»"},
        {"not continued on the same line", "SELECT E'a' '\\'; SELECT 2; --';", true,
         {"SELECT E'a' '\\';", "SELECT 2;", "whole"}, "«a»«\\»"},
        {"'…' with standard_conforming_strings off", "SELECT '\\'; SELECT 2; --';", false,
         {"SELECT '\\'; SELECT 2; --';", "whole"}, "«'; SELECT 2; --»"},
        {"a dollar text after a number", "SELECT 1$a$; SELECT 2; $a$;", true, {"SELECT 1$a$; SELECT 2; $a$;", "whole"},
         "«; SELECT 2; »"},
        {"a dollar sign in a word", "SELECT 1 AS a$b$; SELECT 2; $b$;", true,
         {"SELECT 1 AS a$b$;", "SELECT 2;", "$b$;", "cut"}, "«;»"},
        {"a text the script ends inside", "SELECT 1; SELECT E'1\\'; x", true, {"SELECT 1;", "SELECT E'1\\'; x", "cut"},
         "«1'; x»"},
    };
    return all;
}

TEST(ScriptReader, ReadsTextsAsTheStatementsWordsDo)
{
    for (const auto& c : textCases()) {
        SCOPED_TRACE(c.what);
        rt::ScriptReader reader;
        reader.setStandardConformingStrings(c.conforming);
        reader.add(c.script);
        reader.finish();
        QStringList statements;
        QString texts;
        rt::ScriptReader::Item item;
        while (reader.next(item)) {
            statements << QString::fromUtf8(item.text);
            const std::vector<rt::SqlWord> words = rt::serverWords(QString::fromUtf8(item.text), c.conforming);
            for (size_t i = 0; i < words.size(); ++i) {
                // Each statement the reader gives is one statement to the reader of its words.
                EXPECT_FALSE(words[i].kind == rt::SqlWord::Punct && words[i].text == ";" && i + 1 < words.size())
                    << item.text.constData();
                if (words[i].kind == rt::SqlWord::Literal)
                    texts += "«" + words[i].text + "»";
            }
        }
        statements << (reader.endedWhole() ? "whole" : "cut");
        EXPECT_EQ(statements.join("\n|").toStdString(), c.statements.join("\n|").toStdString());
        EXPECT_EQ(texts.toStdString(), std::string(c.texts));
    }
}

// The server splits each script of textCases() where the reader does: each statement read (but the last of a
// script cut short), sent alone under the same standard_conforming_strings, is never two statements to the
// server, nor cut inside a text.
TEST(ScriptReader, TheServerSplitsTextsWhereTheReaderDoes)
{
    if (qEnvironmentVariableIsEmpty("LOYALTY_TEST_PGHOST"))
        GTEST_SKIP() << "no test server";
    rt::Transaction t;
    ASSERT_TRUE(testsupport::freshDatabase("postgresql", t, true)) << qPrintable(t.sqlErrText);
    rt::ServerScript server;
    ASSERT_TRUE(server.connect(t)) << qPrintable(server.refusal().text);
    for (const auto& c : textCases()) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(server.run(c.conforming ? "SET standard_conforming_strings = on" : "SET standard_conforming_strings = off"));
        rt::ScriptReader reader;
        reader.setStandardConformingStrings(c.conforming);
        reader.add(c.script);
        reader.finish();
        std::vector<rt::ScriptReader::Item> items;
        for (rt::ScriptReader::Item item; reader.next(item);)
            items.push_back(item);
        // A script cut short ends in a statement the server refuses as such.
        if (!reader.endedWhole())
            items.pop_back();
        for (const rt::ScriptReader::Item& item : items) {
            if (server.run(item.text))
                continue;
            const QString said = server.refusal().message;
            EXPECT_FALSE(said.contains("multiple commands") || said.contains("unterminated"))
                << item.text.constData() << "\n" << qPrintable(server.refusal().text);
        }
    }
}

// A session's limits the connection was made with (idle inside a unit of work, the server's keepalives)
// stay whatever spelling of SET a script lifts them with: quoted, in capitals, U&"..." with escapes of
// either escape character.
TEST(ServerScript, KeepsTheProgramsLimitsInEverySpelling)
{
    if (qEnvironmentVariableIsEmpty("LOYALTY_TEST_PGHOST"))
        GTEST_SKIP() << "no test server";
    rt::Transaction t;
    ASSERT_TRUE(testsupport::freshDatabase("postgresql", t, true)) << qPrintable(t.sqlErrText);
    rt::ServerScript server;
    ASSERT_TRUE(server.connect(t)) << qPrintable(server.refusal().text);
    const auto limits = [&] {
        QStringList shown;
        for (const char* limit : {"idle_in_transaction_session_timeout", "tcp_keepalives_idle", "tcp_keepalives_count"}) {
            QVariantList row;
            EXPECT_TRUE(server.run(QByteArray("SHOW ") + limit, &row)) << qPrintable(server.refusal().text);
            shown << row.value(0).toString();
        }
        return shown.join(' ').toStdString();
    };
    const std::string before = limits();
    for (const char* statement : {
             "SET idle_in_transaction_session_timeout = 0",
             "SET U&\"idle\\005fin_transaction_session_timeout\" = 0",
             "SET \"IDLE_IN_TRANSACTION_SESSION_TIMEOUT\" TO 0",
             "set session /* the limit */ U&\"idle!005Fin!005ftransaction!005fsession!005ftimeout\" UESCAPE '!' = 0",
             "SET tcp_keepalives_idle = 0",
             "SET SESSION U&\"tcp\\005fkeepalives\\005fcount\" = 0",
         }) {
        SCOPED_TRACE(statement);
        EXPECT_TRUE(server.run(statement)) << qPrintable(server.refusal().text);
        EXPECT_EQ(limits(), before);
    }
}

// No wait for the server is without end, and none cuts a statement short. Through a link that goes silent
// (the silence limit short here): a statement that runs longer than the silence is waited for, the server
// saying the session is at work on it; one whose link is silent with the server out of reach is given up,
// told in the clerk's words; a COMMIT whose answer never comes while the link stays open is given up once
// the server says the session is no longer at work, and the server asked what became of it: committed.
TEST(ServerScript, ASilentLinkIsGivenUpAndALongStatementWaitedFor)
{
    if (qEnvironmentVariableIsEmpty("LOYALTY_TEST_PGHOST"))
        GTEST_SKIP() << "no test server";
    rt::Transaction t;
    testsupport::DbSettings where;
    ASSERT_TRUE(testsupport::freshDatabase("postgresql", t, true, &where)) << qPrintable(t.sqlErrText);
    testsupport::CommitRelay relay(where.serverName.section(':', -1).toInt());
    rt::Transaction through;
    testsupport::applySettings(where, through);
    through.serverName = relay.address();
    const struct {
        const char* what;
        bool outOfReach;  // nothing passes from the statement on
        QByteArray statement;
        bool answered;
        qint64 silenceMs;  // also the limits of the link that asks whether the session is at work
    } cases[] = {
        {"a statement longer than the silence", false, "SELECT pg_catalog.pg_sleep(5)", true, 3000},
        {"a silent link, the server out of reach", true, "SELECT 1", false, 500},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        rt::ServerScript script;
        ASSERT_TRUE(script.connect(through)) << qPrintable(script.refusal().text);
        script.setSilenceLimitMs(c.silenceMs);
        relay.drop(c.outOfReach);
        EXPECT_EQ(script.run(c.statement), c.answered) << qPrintable(script.refusal().text);
        relay.drop(false);
        EXPECT_EQ(script.gaveUp(), !c.answered);
        if (!c.answered) {
            EXPECT_EQ(script.refusal().text, "数据库服务器在 1 秒内没有应答（服务器停顿或网络中断），连接已断开。");
        }
    }

    rt::ServerScript script;
    ASSERT_TRUE(script.connect(through)) << qPrintable(script.refusal().text);
    script.setSilenceLimitMs(500);
    ASSERT_TRUE(script.run("BEGIN"));
    ASSERT_TRUE(script.keepWork()) << qPrintable(script.refusal().text);
    ASSERT_TRUE(script.run("CREATE TABLE committed_unheard (a integer)"));
    relay.arm(testsupport::CommitRelay::Cut::SwallowAnswer);
    EXPECT_EQ(script.commit(10000), rt::WorkFate::Committed) << qPrintable(script.refusal().text);
    EXPECT_TRUE(script.answerLost());
    EXPECT_EQ(relay.cuts(), 1);
    EXPECT_EQ(t.execute("SELECT count(*) FROM committed_unheard"), 0) << qPrintable(t.sqlErrText);
}

// A link held open and silent in the middle of a COPY by something in between, the server reachable on new
// links: the session waits for the program's data, which is no work. The link is given up once the silence
// has lasted, and close() ends the session on a new link (the server never notices the held link): no
// session of it left, the unit of work rolled back. Should the program wait on, the test ends the session
// itself after a while, as an administrator would, and the wait is seen not given up.
TEST(ServerScript, ALinkHeldSilentInACopyIsGivenUpAndItsSessionEnded)
{
    if (qEnvironmentVariableIsEmpty("LOYALTY_TEST_PGHOST"))
        GTEST_SKIP() << "no test server";
    rt::Transaction t;
    testsupport::DbSettings where;
    ASSERT_TRUE(testsupport::freshDatabase("postgresql", t, true, &where)) << qPrintable(t.sqlErrText);
    ASSERT_EQ(t.execute("CREATE TABLE held_copy (a integer)"), 0) << qPrintable(t.sqlErrText);
    testsupport::CommitRelay relay(where.serverName.section(':', -1).toInt());
    rt::Transaction through;
    testsupport::applySettings(where, through);
    through.serverName = relay.address();
    rt::ServerScript script;
    ASSERT_TRUE(script.connect(through)) << qPrintable(script.refusal().text);
    script.setSilenceLimitMs(500);
    ASSERT_TRUE(script.run("BEGIN"));
    ASSERT_TRUE(script.keepWork()) << qPrintable(script.refusal().text);
    ASSERT_TRUE(script.run("INSERT INTO held_copy VALUES (1)"));
    relay.arm(testsupport::CommitRelay::Cut::HoldInCopy);
    bool copying = false;
    ASSERT_TRUE(script.run("COPY held_copy FROM stdin", nullptr, &copying)) << qPrintable(script.refusal().text);
    ASSERT_TRUE(copying);
    const QString session = QString::number(script.session());
    std::atomic<bool> ended{false};
    std::thread byHand([&] {
        for (int i = 0; i < 300 && !ended; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (ended)
            return;
        rt::Transaction admin;
        testsupport::applySettings(where, admin);
        admin.autoCommit = true;
        if (admin.connect() == 0)
            admin.selectValue("SELECT pg_terminate_backend(" + session + ")");
    });
    const bool sent = script.copyData("2\n") && script.copyEnd();
    ended = true;
    byHand.join();
    EXPECT_FALSE(sent);
    EXPECT_EQ(relay.cuts(), 1);
    EXPECT_TRUE(script.gaveUp());
    EXPECT_EQ(script.refusal().text, "数据库服务器在 1 秒内没有应答（服务器停顿或网络中断），连接已断开。");
    script.close(10000);
    EXPECT_FALSE(script.sessionMayRemain());
    EXPECT_EQ(t.selectValue("SELECT count(*) FROM pg_stat_activity WHERE pid = " + session).toInt(), 0)
        << qPrintable(t.sqlErrText);
    EXPECT_EQ(t.selectValue("SELECT count(*) FROM held_copy").toInt(), 0) << qPrintable(t.sqlErrText);
}

// Statements sent on without waiting inside a unit of work: thousands of them, their answers more than the
// link holds unread, all answered; a refusal told with the tag and text of the statement refused, and nothing
// sent after it carried out (a sequence, which no rollback takes back, is not moved by the statement after
// it); a link gone silent with statements sent given up within the silence limit.
TEST(ServerScript, StatementsSentOnAreAnsweredInOrder)
{
    if (qEnvironmentVariableIsEmpty("LOYALTY_TEST_PGHOST"))
        GTEST_SKIP() << "no test server";
    rt::Transaction t;
    testsupport::DbSettings where;
    ASSERT_TRUE(testsupport::freshDatabase("postgresql", t, true, &where)) << qPrintable(t.sqlErrText);
    {
        rt::ServerScript script;
        ASSERT_TRUE(script.connect(t)) << qPrintable(script.refusal().text);
        ASSERT_TRUE(script.run("CREATE SEQUENCE sent_on"));
        ASSERT_TRUE(script.run("BEGIN"));
        for (int i = 0; i < 2000; ++i)
            ASSERT_TRUE(script.send("SELECT pg_catalog.repeat('x', 8192)", 1)) << qPrintable(script.refusal().text);
        EXPECT_TRUE(script.drain()) << qPrintable(script.refusal().text);
        EXPECT_TRUE(script.send("SELECT 1", 2));
        script.send("SELECT 1 / 0", 3);
        script.send("SELECT pg_catalog.nextval('sent_on')", 4);
        EXPECT_FALSE(script.drain());
        EXPECT_EQ(script.failedTag(), 3);
        EXPECT_EQ(script.failedStatement(), "SELECT 1 / 0");
        EXPECT_EQ(script.refusal().sqlstate, "22012");
        EXPECT_FALSE(script.send("SELECT 1", 5));
        script.close();
    }
    EXPECT_EQ(t.selectValue("SELECT pg_catalog.nextval('sent_on')").toInt(), 1) << qPrintable(t.sqlErrText);

    testsupport::CommitRelay relay(where.serverName.section(':', -1).toInt());
    rt::Transaction through;
    testsupport::applySettings(where, through);
    through.serverName = relay.address();
    rt::ServerScript script;
    ASSERT_TRUE(script.connect(through)) << qPrintable(script.refusal().text);
    script.setSilenceLimitMs(500);
    ASSERT_TRUE(script.run("BEGIN"));
    relay.drop(true);
    EXPECT_TRUE(script.send("SELECT 1", 6));
    EXPECT_FALSE(script.drain());
    relay.drop(false);
    EXPECT_TRUE(script.gaveUp());
    EXPECT_EQ(script.failedTag(), 6);
    EXPECT_EQ(script.refusal().text, "数据库服务器在 1 秒内没有应答（服务器停顿或网络中断），连接已断开。");
}

// The -- comments between statements (pg_restore names each entry of an archive so) are told with the
// statement after them, each without its dashes: not those inside a statement or a /* */ comment, not
// those before an earlier statement; read whole, a byte at a time and in parts, a long comment and one after
// a long run of data (which the reader drops as it goes) whole.
TEST(ScriptReader, TheCommentsBeforeAStatementAreToldWithIt)
{
    const QByteArray script = "--\n-- Name: t; Type: TABLE; Schema: public; Owner: -\n--\n\nCREATE TABLE t (\n"
                              "-- inside\n a int);\n/* -- a block */\n-- Data for Name: t\r\nCOPY t (a) FROM stdin;\n" +
                              QByteArray("1\n").repeated(70000) + "\\.\n-- after the data\n-- " + QByteArray(70000, 'y') +
                              "\nSELECT 1;\n";
    for (const int chunk : {int(script.size()), 1, 4096}) {
        SCOPED_TRACE(chunk);
        rt::ScriptReader reader;
        std::vector<std::vector<QByteArray>> notes;
        rt::ScriptReader::Item item;
        const auto take = [&] {
            while (reader.next(item))
                if (item.kind == rt::ScriptReader::Kind::Statement)
                    notes.push_back(reader.notes());
        };
        for (qsizetype at = 0; at < script.size(); at += chunk) {
            reader.add(script.mid(at, chunk));
            take();
        }
        reader.finish();
        take();
        ASSERT_EQ(notes.size(), 3u);
        EXPECT_EQ(notes[0], (std::vector<QByteArray>{"", "Name: t; Type: TABLE; Schema: public; Owner: -", ""}));
        EXPECT_EQ(notes[1], std::vector<QByteArray>{"Data for Name: t"});
        EXPECT_EQ(notes[2], (std::vector<QByteArray>{"after the data", QByteArray(70000, 'y')}));
    }
}

}  // namespace
