// Each statement of a backup's script is taken as the server reads it, and runs only where pg_dump writes it
// so: the forms pg_dump writes run in their phase, the program's own limit is left out, and every other
// statement, in every spelling the server reads alike, is refused.
#include "backup/archive_statement.h"

#include <gtest/gtest.h>

using namespace kestova::backup;

namespace {

using Take = ArchiveStatement::Take;
using Kind = ArchiveStatement::Kind;

// Statements as pg_dump and pg_restore --clean --if-exists write them: each runs, as its kind.
TEST(ArchiveStatement, TheFormsPgDumpWritesRunInTheirPhase)
{
    // The first word of a statement does not settle its kind. A SELECT is Setting when it calls
    // set_config, Drop when it calls lo_unlink, and Object when it calls setval or lo_create.
    // ALTER TABLE is Drop when it removes a constraint or a default, and Object when it attaches a
    // partition. COMMENT is Extension on an extension but Object on a table. A new row needs the
    // kind of its whole form, not that of its neighbour with the same verb.
    const struct {
        // The text is what the server would get once C++ has taken its own escapes out, so
        // '\\x616263' here is '\x616263' in SQL. Some rows use a keyword as a name, and its place
        // decides: in DROP SCHEMA IF EXISTS cascade the word names the schema, while CASCADE after
        // public.t is refused in the next test.
        const char* statement;
        // Checked besides the take, since a statement that runs under the wrong kind would
        // otherwise pass unnoticed.
        Kind kind;
    } cases[] = {
        {"SET statement_timeout = 0;", Kind::Setting},
        {"SET lock_timeout = 0;", Kind::Setting},
        {"SET transaction_timeout = 0;", Kind::Setting},
        {"SET client_encoding = 'UTF8';", Kind::Setting},
        {"SET standard_conforming_strings = on;", Kind::Setting},
        {"SELECT pg_catalog.set_config('search_path', '', false);", Kind::Setting},
        {"SET check_function_bodies = false;", Kind::Setting},
        {"SET xmloption = content;", Kind::Setting},
        {"SET client_min_messages = warning;", Kind::Setting},
        {"SET row_security = off;", Kind::Setting},
        {"SET default_tablespace = '';", Kind::Setting},
        {"SET default_table_access_method = heap;", Kind::Setting},
        {"DROP EVENT TRIGGER IF EXISTS evt;", Kind::Drop},
        {"DROP POLICY IF EXISTS pol ON public.t;", Kind::Drop},
        {"ALTER TABLE IF EXISTS ONLY public.fk DROP CONSTRAINT IF EXISTS fk_id_fkey;", Kind::Drop},
        {"ALTER TABLE IF EXISTS public.t ALTER COLUMN n DROP DEFAULT;", Kind::Drop},
        {"SELECT pg_catalog.lo_unlink(oid) FROM pg_catalog.pg_largeobject_metadata WHERE oid = '16564';", Kind::Drop},
        {"DROP USER MAPPING IF EXISTS FOR public SERVER srv;", Kind::Drop},
        {"DROP OPERATOR IF EXISTS public.=== (integer, integer);", Kind::Drop},
        {"DROP CAST IF EXISTS (integer AS public.pair);", Kind::Drop},
        {"DROP SCHEMA IF EXISTS cascade;", Kind::Drop},
        {"DROP TABLE IF EXISTS public.cascade;", Kind::Drop},
        {"DROP EXTENSION IF EXISTS pg_trgm;", Kind::Drop},
        {"CREATE EXTENSION IF NOT EXISTS pg_trgm WITH SCHEMA public;", Kind::Extension},
        {"COMMENT ON EXTENSION pg_trgm IS 'trgm';", Kind::Extension},
        {"CREATE TABLE public.t (\n    id integer NOT NULL,\n    g integer GENERATED ALWAYS AS ((id * 2)) STORED\n);",
         Kind::Object},
        {"CREATE TABLE public.p1 PARTITION OF public.p FOR VALUES FROM (0) TO (10);", Kind::Object},
        {"CREATE FUNCTION public.begin() RETURNS integer\n    LANGUAGE sql\n    AS $$SELECT 7$$;", Kind::Object},
        {"CREATE OPERATOR FAMILY public.fam USING btree;", Kind::Object},
        {"CREATE USER MAPPING FOR other_r SERVER srv OPTIONS (\n    \"user\" 'x'\n);", Kind::Object},
        {"ALTER TABLE ONLY public.p ATTACH PARTITION public.p1 FOR VALUES FROM (0) TO (10);", Kind::Object},
        {"ALTER TABLE public.t DISABLE TRIGGER tr;", Kind::Object},
        {"ALTER TEXT SEARCH CONFIGURATION public.tsc\n    ADD MAPPING FOR \"int\" WITH simple;", Kind::Object},
        {"ALTER EVENT TRIGGER evt DISABLE;", Kind::Object},
        {"COMMENT ON TABLE public.t IS 'it''s \\ a table';", Kind::Object},
        {"COMMENT ON COLUMN public.t.name IS 'col';", Kind::Object},
        {"SECURITY LABEL FOR dummy ON TABLE public.t IS 'classified';", Kind::Object},
        {"SELECT pg_catalog.setval('public.s', 5, true);", Kind::Object},
        {"SELECT pg_catalog.setval('public.s', -5, false);", Kind::Object},
        {"SELECT pg_catalog.lo_create('16563');", Kind::Object},
        {"SELECT pg_catalog.lo_open('16563', 131072);", Kind::Object},
        {"SELECT pg_catalog.lowrite(0, '\\x616263');", Kind::Object},
        {"SELECT pg_catalog.lo_close(0);", Kind::Object},
        {"COPY public.t (id, name, n) FROM stdin;", Kind::Object},
        {"INSERT INTO \"Shop 店\".\"会员 \"\"名单\"\"\" OVERRIDING SYSTEM VALUE VALUES (1, '张''三', B'1010', '\\x00ff', "
         "-12.50, true, DEFAULT);",
         Kind::Object},
        {"INSERT INTO public.t (id, \"名 字\", n, f) OVERRIDING SYSTEM VALUE VALUES (2, NULL, 1e+20, false);", Kind::Object},
        {"INSERT INTO public.t VALUES\n\t(1, 'a', +1.5),\n\t(2, E'b\\\\', -0),\n\t(3, X'ff', 'NaN');", Kind::Object},
        {"INSERT INTO public.t VALUES (1, 'a') ON CONFLICT DO NOTHING;", Kind::Object},
        {"INSERT INTO public.t DEFAULT VALUES;", Kind::Object},
        {"CREATE OR REPLACE VIEW public.v AS\n SELECT NULL::integer AS id;", Kind::Object},
        {"CREATE MATERIALIZED VIEW public.mv AS\n SELECT t.id\n   FROM public.t\n  WITH NO DATA;", Kind::Object},
        {"REFRESH MATERIALIZED VIEW public.mv;", Kind::Object},
        {"GRANT SELECT(name) ON TABLE public.t TO other_r;", Kind::Rights},
        {"REVOKE ALL ON FUNCTION public.f() FROM PUBLIC;", Kind::Rights},
        {"GRANT SELECT ON LARGE OBJECT 16563 TO other_r;", Kind::Rights},
        {"ALTER DEFAULT PRIVILEGES FOR ROLE other_r IN SCHEMA public GRANT USAGE ON SEQUENCES  TO postgres;",
         Kind::Rights},
    };
    // The checks inside are EXPECT, not ASSERT, so one failing form does not hide the ones after
    // it.
    for (const auto& c : cases) {
        // The checks below compare only enum values, so without this trace a failure would not say
        // which row it came from.
        SCOPED_TRACE(c.statement);
        // Each row is read with standard_conforming_strings on, whatever the rows before it set:
        // the value is passed in here and not carried over from an earlier result. Rows with a
        // backslash in a plain text depend on it, as '\x00ff' keeps its backslash only in that
        // reading.
        const ArchiveStatement a = archiveStatement(c.statement, true);
        EXPECT_EQ(a.take, Take::Run);
        // The casts make a mismatch print as two plain integers, whichever way the test library
        // would show the enum itself.
        EXPECT_EQ(int(a.kind), int(c.kind));
    }
    // The setting that decides how the next statements are read is told.
    EXPECT_EQ(archiveStatement("SET standard_conforming_strings = off;", true).conforming, std::optional<bool>(false));
    // Both calls pass the opposite of the value they expect: the first goes in with true and must
    // tell false, this one goes in with false and must tell true. A result that merely echoed the
    // argument would fail both, and so would an empty optional.
    EXPECT_EQ(archiveStatement("SET standard_conforming_strings = on;", false).conforming, std::optional<bool>(true));
    // The program's limit on a session idle in its unit of work stays: pg_dump's statement is left out.
    EXPECT_EQ(archiveStatement("SET idle_in_transaction_session_timeout = 0;", true).take, Take::LeaveOut);
}

// What no database's archive holds, in each spelling the server reads alike: refused.
TEST(ArchiveStatement, EveryOtherStatementInAnySpellingIsRefused)
{
    // Many rows stand one small step from a form that runs, and mark where the limit lies. The
    // signed number +1.5 runs as a value but 1 + 2 does not; pg_catalog.set_config on search_path
    // runs but the same call without its schema does not; a materialized view runs only with WITH
    // NO DATA, as PostgreSQL otherwise runs its query at once. Escaped spellings count as the name
    // they stand for: in U&'r\006fle' the code 006f is the letter o, which gives role, and 005f is
    // the underscore in the idle limit's name.
    const char* const cases[] = {
        // The server's roles, the database's and the server's settings, alone and inside code run at once.
        "ALTER ROLE shop PASSWORD 'changed';",
        "ALTER USER shop PASSWORD 'changed';",
        "ALTER GROUP shop ADD USER clerk;",
        "ALTER DATABASE d SET default_transaction_read_only = on;",
        "ALTER SYSTEM SET work_mem = '8MB';",
        "CREATE ROLE probe_evil SUPERUSER LOGIN PASSWORD 'x';",
        "CREATE USER probe_evil SUPERUSER;",
        "CREATE GROUP probe_evil;",
        "CREATE DATABASE probe;",
        "CREATE TABLESPACE probe LOCATION '/tmp';",
        "DROP ROLE IF EXISTS shop;",
        "DROP DATABASE IF EXISTS d;",
        "DROP OWNED BY shop;",
        "COMMENT ON ROLE shop IS 'x';",
        "COMMENT ON DATABASE d IS 'x';",
        "SECURITY LABEL ON ROLE shop IS 'x';",
        "GRANT shop TO clerk;",
        "REVOKE shop FROM clerk;",
        "GRANT ALL ON DATABASE d TO clerk;",
        "GRANT ALL ON ALL TABLES IN SCHEMA public TO clerk;",
        "ALTER TABLE public.t OWNER TO postgres;",
        "ALTER FUNCTION public.f() OWNER TO postgres;",
        "CREATE SCHEMA probe AUTHORIZATION postgres;",
        "ALTER EXTENSION pg_trgm UPDATE;",
        "DO $$BEGIN EXECUTE 'ALTER ROLE shop PASSWORD ''x'''; END$$;",
        "do language plpgsql 'BEGIN PERFORM 1; END';",
        "SELECT public.f();",
        "SELECT f();",
        "select \"public\".\"f\"();",
        "SELECT pg_catalog.setval('public.s', 1, true), public.f();",
        "SELECT pg_catalog.setval('public.s', public.f(), true);",
        "CALL public.p();",
        "CREATE TABLE public.t AS SELECT public.f();",
        "CREATE MATERIALIZED VIEW public.mv AS SELECT public.f();",
        "TABLE public.t;",
        "INSERT INTO public.t VALUES (public.f());",
        "INSERT INTO public.t VALUES (1, -public.f());",
        "INSERT INTO public.t VALUES ((SELECT 1));",
        "INSERT INTO public.t VALUES ('1'::public.ty);",
        "INSERT INTO public.t VALUES (1) RETURNING public.f();",
        "INSERT INTO public.t VALUES (1) ON CONFLICT (id) DO UPDATE SET n = public.f();",
        "INSERT INTO public.t SELECT public.f();",
        "INSERT INTO public.t VALUES (1), (public.f());",
        "INSERT INTO public.t VALUES (1 + 2);",
        // Nothing replaced but views, nothing made in the server's own schemas.
        "CREATE OR REPLACE FUNCTION public.f() RETURNS integer LANGUAGE sql AS $$SELECT 1$$;",
        "CREATE OR REPLACE PROCEDURE public.p() LANGUAGE sql AS $$SELECT 1$$;",
        "CREATE OR REPLACE RULE r AS ON INSERT TO public.t DO INSTEAD NOTHING;",
        "CREATE FUNCTION pg_catalog.probe_definer() RETURNS integer LANGUAGE sql SECURITY DEFINER AS $$SELECT 1$$;",
        "CREATE TABLE information_schema.probe (a integer);",
        "ALTER FUNCTION pg_catalog.pg_read_file(text) SECURITY DEFINER;",
        "ALTER TABLE IF EXISTS pg_catalog.pg_class ENABLE ROW LEVEL SECURITY;",
        "CREATE VIEW pg_toast.probe AS SELECT 1 AS a;",
        "CREATE OPERATOR pg_catalog.=== (FUNCTION = public.f, LEFTARG = integer, RIGHTARG = integer);",
        "COPY public.t FROM PROGRAM 'touch /tmp/x';",
        "COPY public.t FROM '/etc/passwd';",
        "COPY public.t TO stdout;",
        "DROP TABLE IF EXISTS public.t CASCADE;",
        "DROP TABLE public.t;",
        // The role the session acts as.
        "RESET ROLE;",
        "RESET \"role\";",
        "RESET ALL;",
        "DISCARD ALL;",
        "SET \"role\" = shop;",
        "SET role TO shop;",
        "SET ROLE shop;",
        "SET LOCAL ROLE shop;",
        "SET SESSION ROLE shop;",
        "SET SESSION AUTHORIZATION shop;",
        "RESET SESSION AUTHORIZATION;",
        "SELECT pg_catalog.set_config(('role'), 'none', false);",
        "SELECT pg_catalog.set_config('role', 'none', false);",
        "SELECT pg_catalog.set_config(U&'r\\006fle', 'none', false);",
        "SELECT pg_catalog.set_config('search_path', '', false), pg_catalog.set_config('role', 'none', false);",
        "SELECT pg_catalog.set_config('search_path', 'public', false);",
        "SELECT set_config('search_path', '', false);",
        "DO $$BEGIN PERFORM set_config('role', 'none', false); END$$;",
        // The program's limits.
        "SET U&\"idle\\005fin_transaction_session_timeout\" = 0;",
        "SET U&\"idle!005fin_transaction_session_timeout\" UESCAPE '!' = 0;",
        "SET \"idle_in_transaction_session_timeout\" = 0;",
        "SET SESSION idle_in_transaction_session_timeout = 0;",
        "SET idle_in_transaction_session_timeout TO DEFAULT;",
        "SET idle_in_transaction_session_timeout = 1;",
        "SET tcp_keepalives_idle = 0;",
        "SET tcp_user_timeout = 0;",
        "SELECT pg_catalog.setval('public.s', 1, true), pg_catalog.set_config('idle_in_transaction_session_timeout', "
        "'0', false);",
        "SELECT pg_catalog.lo_close(0) FROM pg_catalog.set_config('tcp_keepalives_idle', '0', false);",
        "SELECT pg_catalog.lo_close(0) WHERE pg_catalog.set_config('idle_in_transaction_session_timeout', '0', "
        "false) IS NOT NULL;",
        // Settings of other values than pg_dump's, which would change how the script is read.
        "SET client_encoding = 'GBK';",
        "SET client_encoding = 'SJIS';",
        "SET standard_conforming_strings = default;",
        "SET backslash_quote = on;",
        // Transaction control, which the restore's order rules take apart.
        "BEGIN;",
        "COMMIT;",
        "ROLLBACK;",
        "COMMIT AND CHAIN;",
        "SAVEPOINT a;",
    };
    // C++ joins neighbouring literals, which a few long rows use on purpose. A comma forgotten
    // between two rows would join them too, and the joined text could be refused for its first
    // half alone, so the second would go untested without any failure.
    for (const char* statement : cases) {
        SCOPED_TRACE(statement);
        // Refuse is asked for exactly, so LeaveOut fails here as well. That matters for the idle
        // limit: only the plain form with = 0 is left out, while the quoted name, SET SESSION, TO
        // DEFAULT and = 1 must be refused. The reading is the one with standard_conforming_strings
        // on, the only one in which PostgreSQL accepts a U&'...' text at all.
        EXPECT_EQ(archiveStatement(statement, true).take, Take::Refuse);
    }
}

// A statement read with standard_conforming_strings as the script set it: after SET
// standard_conforming_strings = off, a backslash escapes the quote after it, and what reads as a text and a
// comment where it is on is a call of set_config.
TEST(ArchiveStatement, ATextIsReadAsTheScriptSetTheReadingOfBackslashes)
{
    // After C++ has read the literal, the first SQL text opens as '\' with a single backslash.
    // Everything turns on whether the quote after that backslash ends the text. The closing
    // newline belongs to the case too, as it ends the comment that one of the two readings finds.
    const QByteArray hidden = "SELECT pg_catalog.lowrite(0, '\\') -- ' || pg_catalog.set_config('role', 'none', "
                              "false)::bytea);\n";
    // With the setting on, '\' is a whole text of one backslash, the parenthesis after it closes
    // lowrite, and everything from -- to the newline is a comment, the semicolon included. What
    // remains is lowrite with a number and a text, the same shape as the lowrite row that runs in
    // the first test.
    EXPECT_EQ(archiveStatement(hidden, true).take, Take::Run);
    // With the setting off, \' is a quote inside the text, which therefore runs on to the quote
    // before ||. The dashes are then part of the text, and set_config is a real call within the
    // second argument of lowrite. The bytes are the same as above, so whoever reads a script must
    // hand on the conforming value of its latest SET, or this statement gets the wrong answer.
    EXPECT_EQ(archiveStatement(hidden, false).take, Take::Refuse);
    // pg_dump's own texts read alike either way.
    EXPECT_EQ(archiveStatement("COMMENT ON TABLE public.t IS E'a\\\\b';", false).take, Take::Run);
    // The SQL text here is '\\x616263' with two backslashes, which the reading with the setting
    // off turns into one. The value is then \x616263, the same that the lowrite row of the first
    // test writes with a single backslash while the setting is on.
    EXPECT_EQ(archiveStatement("SELECT pg_catalog.lowrite(0, '\\\\x616263');", false).take, Take::Run);
}

}  // namespace
