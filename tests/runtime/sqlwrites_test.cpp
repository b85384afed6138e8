#include "runtime/sqlwrites.h"

#include <gtest/gtest.h>

namespace {

// The tables a statement writes, as the engines read the statement.
TEST(SqlWrites, TheTablesAStatementWritesAsTheEngineReadsIt)
{
    const struct {
        const char* sql;
        bool server;
        const char* written;  // in order, joined with ","
    } cases[] = {
        // reads, and writes of other tables that read a money table
        {"SELECT * FROM lsz WHERE user_id = 'update sell_user'", false, ""},
        {"  ( select count(*) from sell_user )", true, ""},
        {"PRAGMA user_version", false, ""},
        {"INSERT INTO his_lsz (lsh) SELECT lsh FROM lsz", false, "his_lsz"},
        {"UPDATE xtcs SET jdbz = 'o' WHERE EXISTS (SELECT 1 FROM sell_user)", true, "xtcs"},
        {"INSERT INTO dgy (dgy) VALUES ('delete from lsz; drop table sell_user')", false, "dgy"},
        {"CREATE TABLE lsz (lsh INTEGER)", false, ""},
        {"CREATE TABLE k (id INT REFERENCES sell_user ON DELETE CASCADE ON UPDATE SET NULL)", true, ""},
        {"SELECT replace(name, 'a', 'b') FROM sell_user", false, ""},
        {"COPY lsz TO STDOUT", true, ""},
        // the ordinary forms of a write
        {"insert into lsz (rq) values (?)", false, "lsz"},
        {"Update SELL_USER set ye = 0", false, "sell_user"},
        {"DELETE FROM user_unit_trade WHERE 1 = 1", true, "user_unit_trade"},
        {"UPDATE \"sell_user\" SET ye = 0", true, "sell_user"},
        {"DELETE FROM main.lsz", false, "lsz"},
        {"DELETE FROM \"public\" . \"LSZ\"", true, "lsz"},
        {"UPDATE `sell_user` SET ye = 0", false, "sell_user"},
        {"UPDATE [sell_user] SET ye = 0", false, "sell_user"},
        {"REPLACE INTO sell_user (id) VALUES ('1')", false, "sell_user"},
        {"INSERT OR REPLACE INTO lsz (lsh) VALUES (1)", false, "lsz"},
        {"UPDATE OR IGNORE user_unit_trade SET unitpoints = 0", false, "user_unit_trade"},
        {"INSERT INTO user_unit_trade (user_id, unit) VALUES ('1', 1) ON CONFLICT (user_id, unit) DO UPDATE SET "
         "unitpoints = 9",
         true, "user_unit_trade"},
        {"TRUNCATE his_lsz, lsz", true, "his_lsz,lsz"},
        {"TRUNCATE TABLE ONLY public.sell_user *, x", true, "sell_user,x"},
        {"DROP TABLE IF EXISTS tmp, lsz", false, "tmp,lsz"},
        {"ALTER TABLE sell_user RENAME TO cards", false, "sell_user,cards"},
        {"ALTER TABLE IF EXISTS ONLY lsz ADD COLUMN x INT", true, "lsz"},
        {"DELETE /* a comment */ FROM -- another\n lsz", false, "lsz"},
        {"WITH gone AS (DELETE FROM lsz RETURNING lsh) SELECT count(*) FROM gone", true, "lsz"},
        {"WITH s AS (SELECT 1) UPDATE sell_user SET ye = 0", false, "sell_user"},
        {"SELECT 1; DELETE FROM lsz", true, "lsz"},
        {"MERGE INTO sell_user s USING x ON s.id = x.id WHEN MATCHED THEN DELETE", true, "sell_user"},
        {"COPY lsz (lsh, rq) FROM STDIN", true, "lsz"},
        // quoting and comments as each engine reads them
        {"UPDATE U&\"sell\\005Fuser\" SET ye = 0", true, "sell_user"},
        {"UPDATE U&\"sell!005Fuser\" UESCAPE '!' SET ye = 0", true, "sell_user"},
        {"SELECT E'\\' ; DELETE FROM lsz' FROM xtcs", true, ""},
        {"SELECT 'x'; DELETE FROM lsz -- '", false, "lsz"},
        {"DELETE FROM 'lsz'", false, "lsz"},
        {"UPDATE main.'sell_user' SET ye = 0", false, "sell_user"},
        {"SELECT e'\\' ; DELETE FROM lsz", false, "lsz"},
        {"DO $$ BEGIN DELETE FROM lsz; END $$", true, "lsz"},
        // a routine that makes its statement while it runs may write any table
        {"DO $$ BEGIN EXECUTE 'UPDATE sell' || '_user SET ye = 0'; END $$", true, "*"},
        {"CREATE FUNCTION f(t text) RETURNS void AS $b$ BEGIN EXECUTE format('DELETE FROM %I', t); END $b$ "
         "LANGUAGE plpgsql",
         true, "*"},
        {"CREATE OR REPLACE FUNCTION f() RETURNS void LANGUAGE sql AS 'UPDATE sell_user SET ye = 0'", true,
         "sell_user"},
        {"SELECT $$ ' $$; DELETE FROM lsz; -- '", true, "lsz"},
        {"SELECT $t$ DELETE FROM lsz $t$", true, ""},
        {"/* /* */ ' */ DELETE FROM lsz; -- '", true, "lsz"},
        {"/* /* */ DELETE FROM lsz", false, "lsz"},
        {"UPDATE \"sell\"\"user\" SET x = 1", true, "sell\"user"},
        // a text's escapes, its continuation and a comment's end, as the server reads them
        {"DO E'BEGIN --\\nDELETE FROM lsz; END'", true, "lsz"},
        {"DO E'BEGIN UPDATE sell\\u005Fuser SET ye = 0; END'", true, "sell_user"},
        {"DO E'BEGIN UPDATE sell\\137user SET ye = 0; END'", true, "sell_user"},
        {"DO E'BEGIN UPDATE sell\\x5Fuser SET ye = 0; END'", true, "sell_user"},
        {"DO U&'BEGIN DELETE FROM l!0073z; END' UESCAPE '!'", true, "lsz"},
        {"DO 'BEGIN DELETE FROM l' -- joined\n  'sz; END'", true, "lsz"},
        {"SELECT 1; --\rDELETE FROM lsz", true, "lsz"},
        {"SELECT 1; --\rDELETE FROM lsz", false, ""},
        // a table of a money table's name where the plain name would find it first, or in another schema
        {"CREATE TEMP TABLE sell_user AS SELECT * FROM sell_user", true, "sell_user"},
        {"create global temporary table if not exists LSZ (lsh int)", true, "lsz"},
        {"CREATE TABLE temp.lsz (lsh INTEGER)", false, "lsz"},
        {"CREATE TABLE main.lsz (lsh INTEGER)", false, ""},
        {"CREATE UNLOGGED TABLE side.\"Sell_User\" (id text)", true, "sell_user"},
        {"CREATE SCHEMA side CREATE TABLE lsz (lsh int)", true, "lsz"},
        {"CREATE SEQUENCE pg_temp.user_unit_trade", true, "user_unit_trade"},
        {"SELECT * INTO TEMP sell_user FROM sell_user", true, "sell_user"},
        {"ALTER TABLE cards RENAME TO user_unit_trade", false, "cards,user_unit_trade"},
        // a U&'' text continued on the next line, its escapes read over the whole of it
        {"CREATE FUNCTION zu8() RETURNS void LANGUAGE sql AS U&'SELECT 1;'\n'UPDATE \\0073ell_user SET ye = 0'", true,
         "sell_user"},
        // ALTER and DROP of a table by any object word, and of its sequence
        {"ALTER INDEX sell_user RENAME TO cards_old", true, "index,sell_user,rename,cards_old,to"},
        {"ALTER SEQUENCE public.lsz_lsh_seq RESTART", true, "sequence,public,lsz_lsh_seq,restart"},
        {"DROP VIEW IF EXISTS x, lsz CASCADE", true, "view,if,exists,x,lsz,cascade"},
        {"DROP INDEX ix_lsz_rq", false, "index,ix_lsz_rq"},
        // a query given as text to a server function
        {"SELECT query_to_xml('SELECT set_config(''search_path'', ''side'', false)', true, true, '')", true, "*"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(rt::writtenTables(QString::fromUtf8(c.sql), c.server).join(','), QString::fromUtf8(c.written))
            << c.sql;
}

// What only the run-time layer or the posting layer may send: transaction control as text, a statement
// prepared elsewhere, several statements at once, a sequence set, a schema altered or dropped; and what
// only looks alike.
TEST(SqlWrites, TransactionControlAndWhatReachesATableUnnamedAreSeen)
{
    const struct {
        const char* sql;
        bool server;
        const char* control;
        const char* hidden;   // joined with ","
        const char* schemas;  // joined with ","
    } cases[] = {
        {"COMMIT", false, "commit", "", ""},
        {"  end transaction", true, "end", "", ""},
        {"/* x */ RollBack", false, "rollback", "", ""},
        {"BEGIN IMMEDIATE", false, "begin", "", ""},
        {"START TRANSACTION ISOLATION LEVEL SERIALIZABLE", true, "start", "", ""},
        {"ABORT", true, "abort", "", ""},
        {"SAVEPOINT s", false, "savepoint", "", ""},
        {"RELEASE s", true, "release", "", ""},
        {"PREPARE TRANSACTION 'x'", true, "prepare transaction", "", ""},
        {"SELECT 1; COMMIT", true, "commit", "several statements", ""},
        {"SELECT 1 ; EXECUTE qpsqlpstmt_1 (1000, 1000)", true, "", "execute,several statements", ""},
        {"EXPLAIN ANALYZE EXECUTE qpsqlpstmt_2", true, "", "execute", ""},
        {"SELECT setval(pg_get_serial_sequence('lsz', 'lsh'), 1)", true, "", "setval", ""},
        {"DROP SCHEMA public CASCADE", true, "", "", "public"},
        {"ALTER SCHEMA \"Public\" RENAME TO old", true, "", "", "public"},
        {"DROP OWNED BY CURRENT_USER", true, "", "drop owned", ""},
        {"reassign  Owned BY shop TO CURRENT_USER", true, "", "reassign owned", ""},
        {"ATTACH DATABASE 'x.db' AS other", false, "", "attach", ""},
        // bodies that end with END, texts and names that only look alike
        {"CREATE TRIGGER t AFTER INSERT ON dgy BEGIN SELECT 1; END", false, "", "", ""},
        {"CREATE FUNCTION f() RETURNS int LANGUAGE sql BEGIN ATOMIC SELECT CASE WHEN true THEN 1 END; END", true, "",
         "", ""},
        {"DO $$ BEGIN PERFORM 1; END $$", true, "", "", ""},
        {"SELECT 'commit', \"begin\" FROM t", true, "", "", ""},
        {"SELECT 1;", true, "", "", ""},
        {"UPDATE xtcs SET jdbz = 'x' WHERE 'setval' <> ''", true, "", "", ""},
        {"CREATE TRIGGER t AFTER UPDATE ON dgy FOR EACH ROW EXECUTE FUNCTION f()", true, "", "", ""},
    };
    for (const auto& c : cases) {
        const rt::StatementWrites w = rt::statementWrites(QString::fromUtf8(c.sql), c.server);
        EXPECT_EQ(w.control, QString::fromUtf8(c.control)) << c.sql;
        EXPECT_EQ(w.hidden.join(','), QString::fromUtf8(c.hidden)) << c.sql;
        EXPECT_EQ(w.schemas.join(','), QString::fromUtf8(c.schemas)) << c.sql;
    }
}

// A view, rule or trigger over a table takes its writes or changes them: such a statement counts as writing
// each name its text holds; other statements that only name a table in passing do not.
TEST(SqlWrites, AViewRuleOrTriggerOverATableCountsAsWritingIt)
{
    const struct {
        const char* sql;
        bool server;
        const char* table;
        bool written;
    } cases[] = {
        {"CREATE VIEW cards AS SELECT id, ye FROM sell_user", true, "sell_user", true},
        {"create or replace temporary view cards as select * from public.\"Sell_User\" s", true, "sell_user", true},
        {"CREATE TEMP VIEW IF NOT EXISTS v AS SELECT * FROM x JOIN main.[lsz] ON 1 = 1", false, "lsz", true},
        {"CREATE RECURSIVE VIEW v (n) AS SELECT 1 UNION ALL SELECT n FROM v, user_unit_trade", true,
         "user_unit_trade", true},
        {"CREATE MATERIALIZED VIEW m AS TABLE lsz", true, "lsz", true},
        {"CREATE RULE keep AS ON UPDATE TO sell_user DO INSTEAD NOTHING", true, "sell_user", true},
        {"CREATE OR REPLACE RULE r AS ON INSERT TO dgy DO ALSO SELECT * FROM /* x */ \"lsz\"", true, "lsz", true},
        {"CREATE TRIGGER t AFTER UPDATE OF ye ON sell_user BEGIN SELECT 1; END", false, "sell_user", true},
        {"CREATE TEMP TRIGGER t BEFORE DELETE ON 'lsz' BEGIN SELECT RAISE(IGNORE); END", false, "lsz", true},
        {"CREATE CONSTRAINT TRIGGER t AFTER INSERT ON user_unit_trade FOR EACH ROW EXECUTE FUNCTION f()", true,
         "user_unit_trade", true},
        {"DO $$ BEGIN CREATE VIEW v AS SELECT * FROM sell_user; END $$", true, "sell_user", true},
        {"CREATE TABLE more_cards () INHERITS (x, public.sell_user)", true, "sell_user", true},
        {"ALTER TABLE more_cards INHERIT sell_user", true, "sell_user", true},
        // a view, rule or trigger of other tables, and other statements that name a money table
        {"CREATE VIEW cards AS SELECT * FROM his_lsz WHERE user_id <> 'sell_user'", true, "sell_user", false},
        {"CREATE TRIGGER his_lsz_skip BEFORE INSERT ON his_lsz BEGIN SELECT RAISE(IGNORE); END", false, "lsz", false},
        {"CREATE TABLE lsz_copy AS SELECT * FROM lsz", true, "lsz", false},
        {"CREATE INDEX ix ON lsz (rq)", false, "lsz", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(rt::writtenTables(QString::fromUtf8(c.sql), c.server).contains(c.table), c.written) << c.sql;
}

// The settings that change how the server reads the text or where it finds the tables, however they are
// changed; other settings and statements that only look alike change none.
TEST(SqlWrites, ASettingOfHowTheServerReadsTheTextIsSeen)
{
    const struct {
        const char* sql;
        const char* settings;  // joined with ","
    } cases[] = {
        {"SET standard_conforming_strings = off", "standard_conforming_strings"},
        {"set session search_path to side, public", "search_path"},
        {"SET LOCAL \"search_path\" = side", "search_path"},
        {"SET U&\"search\\005Fpath\" = side", "search_path"},
        {"SET SCHEMA 'side'", "schema"},
        {"SET NAMES 'SJIS'", "names"},
        {"ALTER ROLE CURRENT_USER SET client_encoding = 'SJIS'", "client_encoding"},
        {"SELECT set_config('standard_conforming_strings', 'off', false)", "set_config"},
        {"SELECT pg_catalog.set_config('search' || '_path', 'side', true) FROM xtcs", "set_config"},
        {"CREATE VIEW v AS SELECT set_config('search_path', 'side', false)", "set_config"},
        {"CREATE FUNCTION f() RETURNS int LANGUAGE sql SET search_path = side AS 'SELECT 1'", "search_path"},
        {"DO E'BEGIN SET search\\x5Fpath = side; END'", "search_path"},
        {"RESET search_path", "search_path"},
        {"RESET ALL; DISCARD ALL", "all"},
        {"UPDATE pg_settings SET setting = 'side' WHERE name = 'search_path'", "pg_settings"},
        // other settings, and statements that only look alike
        {"SET statement_timeout = 0", ""},
        {"ALTER TABLE t SET SCHEMA side", ""},
        {"UPDATE xtcs SET names = 'a'", ""},
        {"SELECT current_setting('search_path'), 'set_config'", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(rt::statementWrites(QString::fromUtf8(c.sql), true).settings.join(','), QString::fromUtf8(c.settings))
            << c.sql;
    EXPECT_TRUE(rt::statementWrites("SET standard_conforming_strings = off", false).settings.isEmpty());
}

}  // namespace
