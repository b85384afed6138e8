// Each statement of a backup's script judged with the entry it comes in, as pg_restore names the entries in
// its comments: the script pg_restore wrote of a small shop runs whole, and each statement placed in an entry
// where pg_dump never writes it, or after a comment that names an entry out of turn, is refused.
#include "backup/archive_entry.h"
#include "runtime/pgscript.h"

#include <gtest/gtest.h>

using namespace kestova::backup;

namespace {

// The listing of the entries restored, as pg_restore --list writes it.
const QStringList kListing{
    "7; 2615 16385 SCHEMA - Shop 店 postgres",
    "2; 3079 16423 EXTENSION - citext ",
    "217; 1259 16387 TABLE Shop 店 会员 \"名单\" postgres",
    "222; 1255 16414 FUNCTION Shop 店 f 1(integer) postgres",
    "216; 1259 16386 SEQUENCE Shop 店 会员 \"名单\"_id_seq postgres",
    "219; 1259 16394 TABLE public t2 postgres",
    "3479; 0 0 ACL public TABLE t2 postgres",
    "3480; 0 0 ACL public COLUMN t2.v postgres",
    "3472; 0 0 ACL - SCHEMA \"Shop 店\" postgres",
    "3476; 0 0 ACL Shop 店 FUNCTION \"f 1\"(a integer) postgres",
    "3309; 2604 16397 DEFAULT public t2 id postgres",
    "3464; 2613 16404 BLOB - 16404 postgres",
    "3483; 0 0 ACL - LARGE OBJECT 16404 postgres",
    "3461; 0 16387 TABLE DATA Shop 店 会员 \"名单\" postgres",
    "3484; 0 0 SEQUENCE SET Shop 店 会员 \"名单\"_id_seq postgres",
    "3463; 0 16394 TABLE DATA public t2 postgres",
    "3465; 0 0 BLOBS - BLOBS ",
    "3314; 2606 16402 CONSTRAINT public t2 t2_pkey postgres",
    "3315; 2620 16421 TRIGGER public t2 tr1 postgres",
    "3459; 3256 16419 POLICY public t2 p1 postgres",
    "2135; 826 16403 DEFAULT ACL public DEFAULT PRIVILEGES FOR TABLES postgres",
};

// The script pg_restore --clean --if-exists --no-owner --single-transaction wrote of those entries (its head
// and end left out), each of its statements a line of its own for the cases to change.
const char* const kScript = R"(
ALTER TABLE IF EXISTS ONLY public.t2 DROP CONSTRAINT IF EXISTS t2_pkey;
DROP POLICY IF EXISTS p1 ON public.t2;
DROP TRIGGER IF EXISTS tr1 ON public.t2;
SELECT pg_catalog.lo_unlink(oid) FROM pg_catalog.pg_largeobject_metadata WHERE oid = '16404';
ALTER TABLE IF EXISTS public.t2 ALTER COLUMN id DROP DEFAULT;
DROP TABLE IF EXISTS public.t2;
DROP FUNCTION IF EXISTS "Shop 店"."f 1"(a integer);
DROP TABLE IF EXISTS "Shop 店"."会员 ""名单""";
DROP EXTENSION IF EXISTS citext;
DROP SCHEMA IF EXISTS "Shop 店";
--
-- Name: Shop 店; Type: SCHEMA; Schema: -; Owner: -
--

CREATE SCHEMA "Shop 店";

--
-- Name: citext; Type: EXTENSION; Schema: -; Owner: -
--

CREATE EXTENSION IF NOT EXISTS citext WITH SCHEMA public;

SET default_tablespace = '';

--
-- Name: 会员 "名单"; Type: TABLE; Schema: Shop 店; Owner: -
--

CREATE TABLE "Shop 店"."会员 ""名单""" (id integer NOT NULL, "名 字" text, b bit(4), g integer GENERATED ALWAYS AS ((id * 2)) STORED);

--
-- Name: f 1(integer); Type: FUNCTION; Schema: Shop 店; Owner: -
--

CREATE FUNCTION "Shop 店"."f 1"(a integer) RETURNS integer LANGUAGE sql AS $$select 1$$;

--
-- Name: 会员 "名单"_id_seq; Type: SEQUENCE; Schema: Shop 店; Owner: -
--

ALTER TABLE "Shop 店"."会员 ""名单""" ALTER COLUMN id ADD GENERATED ALWAYS AS IDENTITY (SEQUENCE NAME "Shop 店"."会员 ""名单""_id_seq");

--
-- Name: t2; Type: TABLE; Schema: public; Owner: -
--

CREATE TABLE public.t2 (id integer NOT NULL, v text);

--
-- Name: t2 id; Type: DEFAULT; Schema: public; Owner: -
--

ALTER TABLE ONLY public.t2 ALTER COLUMN id SET DEFAULT 1;

--
-- Name: 16404; Type: BLOB; Schema: -; Owner: -
--

SELECT pg_catalog.lo_create('16404');

--
-- Data for Name: 会员 "名单"; Type: TABLE DATA; Schema: Shop 店; Owner: -
--

INSERT INTO "Shop 店"."会员 ""名单""" OVERRIDING SYSTEM VALUE VALUES (1, '张''三', B'1010', DEFAULT);

--
-- Name: 会员 "名单"_id_seq; Type: SEQUENCE SET; Schema: Shop 店; Owner: -
--

SELECT pg_catalog.setval('"Shop 店"."会员 ""名单""_id_seq"', 4, true);

--
-- Data for Name: t2; Type: TABLE DATA; Schema: public; Owner: -
--

COPY public.t2 (id, v) FROM stdin;
1	a
\.

--
-- Data for Name: BLOBS; Type: BLOBS; Schema: -; Owner: -
--

SELECT pg_catalog.lo_open('16404', 131072);
SELECT pg_catalog.lowrite(0, '\x616263');
SELECT pg_catalog.lo_close(0);

--
-- Name: t2 t2_pkey; Type: CONSTRAINT; Schema: public; Owner: -
--

ALTER TABLE ONLY public.t2 ADD CONSTRAINT t2_pkey PRIMARY KEY (id);

--
-- Name: t2 tr1; Type: TRIGGER; Schema: public; Owner: -
--

CREATE TRIGGER tr1 BEFORE INSERT ON public.t2 FOR EACH ROW EXECUTE FUNCTION "Shop 店"."f 1"();
ALTER TABLE public.t2 DISABLE TRIGGER tr1;

--
-- Name: t2 p1; Type: POLICY; Schema: public; Owner: -
--

CREATE POLICY p1 ON public.t2 USING (true);
ALTER POLICY p1 ON public.t2 USING (id > 0);

--
-- Name: TABLE t2; Type: ACL; Schema: public; Owner: -
--

GRANT SELECT ON TABLE public.t2 TO PUBLIC;

--
-- Name: COLUMN t2.v; Type: ACL; Schema: public; Owner: -
--

GRANT SELECT(v) ON TABLE public.t2 TO r1;

--
-- Name: SCHEMA "Shop 店"; Type: ACL; Schema: -; Owner: -
--

GRANT USAGE ON SCHEMA "Shop 店" TO r1;

--
-- Name: FUNCTION "f 1"(a integer); Type: ACL; Schema: Shop 店; Owner: -
--

REVOKE ALL ON FUNCTION "Shop 店"."f 1"(a integer) FROM PUBLIC;

--
-- Name: LARGE OBJECT 16404; Type: ACL; Schema: -; Owner: -
--

GRANT SELECT ON LARGE OBJECT 16404 TO r1;

--
-- Name: DEFAULT PRIVILEGES FOR TABLES; Type: DEFAULT ACL; Schema: public; Owner: -
--

ALTER DEFAULT PRIVILEGES FOR ROLE postgres IN SCHEMA public GRANT SELECT ON TABLES  TO PUBLIC;
)";

// The script read as the restore reads it: the first statement refused (the comment that names an entry
// out of turn, or the statement), empty where none is.
std::string refused(const QByteArray& script, const QStringList& listing = kListing)
{
    // The entries are built anew for each call because they carry state through a script: which
    // entry the comments have reached, which tables the script has made, which large object is
    // open. A shared object would let one case change the verdict on the next.
    ArchiveEntries entries(listing);
    rt::ScriptReader reader;
    // The whole script goes in at once and is finished before the first item is read, so these
    // tests do not cover a statement split between two calls of add.
    reader.add(script);
    reader.finish();
    rt::ScriptReader::Item item;
    while (reader.next(item)) {
        // Items of another kind are passed over without being judged. Comments are looked at when
        // a statement follows them, so a comment after the last statement of a script is not
        // checked here.
        if (item.kind != rt::ScriptReader::Kind::Statement)
            continue;
        // The comments before a statement must be taken in before the statement is judged, since
        // they name the entry it belongs to. In the other order the first statement of each entry
        // would be held against the entry before it. On a refusal `named` holds the comment at
        // fault, with its leading "-- ", as the strings expected in the last test show.
        QByteArray named;
        if (!entries.noted(reader.notes(), named))
            return named.toStdString();
        const ArchiveStatement a = archiveStatement(item.text, true);
        // A statement that is not classed as one to run gets a prefix of its own. The cases below
        // expect the bare statement, so they cannot pass merely because the statement was turned
        // away by its form before its entry was considered.
        if (a.take != ArchiveStatement::Take::Run)
            return "not run: " + item.text.toStdString();
        // Each statement has to pass through here in script order, as later ones depend on earlier
        // ones: a write to a large object needs the open before it, and disabling a trigger needs
        // its table made by the script. The text is trimmed so that line breaks around the
        // statement do not matter to the comparison.
        if (!entries.fits(a))
            return item.text.trimmed().toStdString();
    }
    // The empty result also comes from a script without a single statement, so it says that
    // nothing was refused, not that something was read.
    return std::string();
}

// The script with the line `line` replaced by `instead` (several lines where it holds line breaks).
QByteArray changed(const QByteArray& line, const QByteArray& instead)
{
    QByteArray script(kScript);
    // The line is searched for with a line break on both sides, so that it matches as a whole and
    // not as part of a longer one. This works for the first and last statements too, because the
    // raw string opens with a line break and ends with one. Where a line occurs twice, the first
    // is taken.
    const qsizetype at = script.indexOf("\n" + line + "\n");
    // The check is EXPECT and not ASSERT because ASSERT returns without a value, which a function
    // returning a QByteArray cannot do. After a miss `at` is -1 and the start of the script is
    // overwritten, but the test is marked as failed by then and the message shows the line not
    // found.
    EXPECT_GE(at, 0) << line.constData();
    // The offset of one steps over the line break in front, and the one behind is left in place
    // too. `instead` therefore needs no line break at its end, even where it closes COPY rows with
    // a backslash and a dot.
    return script.replace(at + 1, line.size(), instead);
}

// The unchanged script is the ground the later cases stand on: they alter one place in it and
// expect the refusal exactly there, which means something only while the original passes whole.
// The rest of the test covers shapes the shop does not have: partitions, rows loaded through a
// parent, and names that look like the comment's own fields.
TEST(ArchiveEntries, TheScriptPgRestoreWritesRunsWhole)
{
    // The order accepted is not simply that of the listing. The five ACL entries stand in the
    // middle of kListing but come after the policy in the script, in the same order among
    // themselves, and they must pass there. The drops at the head come before any comment, so they
    // are judged with no entry named yet, and the SET line passes although it falls under the
    // extension's comment.
    EXPECT_EQ(refused(kScript), "");
    // The entries named by the comments, the data's too.
    ArchiveEntries entries(kListing);
    QByteArray named;
    // The notes are handed over without their comment signs, the two empty ones being the bare
    // lines around the name. This is the first comment these entries see, yet it names the
    // fourteenth line of the listing and is accepted: entries may be skipped going forward.
    ASSERT_TRUE(entries.noted({"", "Data for Name: 会员 \"名单\"; Type: TABLE DATA; Schema: Shop 店; Owner: -", ""}, named));
    // The kind is taken from the Type field, so the "Data for" in front of the name does not
    // disturb it. Schema and name come out plain, as the comment writes them, with single
    // quotation marks where the SQL doubles them. The listing line alone could not settle where
    // they part, because schema, name and kind all contain spaces.
    EXPECT_EQ(entries.entry().kind, "TABLE DATA");
    EXPECT_EQ(entries.entry().schema, "Shop 店");
    EXPECT_EQ(entries.entry().name, "会员 \"名单\"");
    // A partitioned table's key and index, each partition's attached to them.
    const QStringList partitioned{"223; 1259 156546 TABLE public pp postgres",
                                  "224; 1259 156551 TABLE public pp1 postgres",
                                  "3320; 0 0 TABLE ATTACH public pp1 postgres",
                                  "3329; 2606 156550 CONSTRAINT public pp pp_pkey postgres",
                                  "3332; 2606 156555 CONSTRAINT public pp1 pp1_pkey postgres",
                                  "3330; 1259 156556 INDEX public ppv postgres",
                                  "3333; 1259 156557 INDEX public pp1_v_idx postgres",
                                  "3334; 0 0 INDEX ATTACH public pp1_pkey postgres",
                                  "3335; 0 0 INDEX ATTACH public pp1_v_idx postgres"};
    // The attach entries bear the name of the partition, while their statements alter the parent:
    // the entry pp1 holds ALTER TABLE ONLY public.pp, and the entry pp1_pkey holds ALTER INDEX
    // public.pp_pkey. The indexes behind the two keys come from ADD CONSTRAINT and not from CREATE
    // INDEX, and must be accepted in an INDEX ATTACH all the same. The comments here lack the bare
    // lines around them, which are not required.
    EXPECT_EQ(refused("-- Name: pp; Type: TABLE; Schema: public; Owner: -\n"
                      "CREATE TABLE public.pp (id integer NOT NULL, v integer) PARTITION BY RANGE (id);\n"
                      "-- Name: pp1; Type: TABLE; Schema: public; Owner: -\n"
                      "CREATE TABLE public.pp1 (id integer NOT NULL, v integer);\n"
                      "-- Name: pp1; Type: TABLE ATTACH; Schema: public; Owner: -\n"
                      "ALTER TABLE ONLY public.pp ATTACH PARTITION public.pp1 FOR VALUES FROM (0) TO (10);\n"
                      "-- Name: pp pp_pkey; Type: CONSTRAINT; Schema: public; Owner: -\n"
                      "ALTER TABLE ONLY public.pp\n    ADD CONSTRAINT pp_pkey PRIMARY KEY (id);\n"
                      "-- Name: pp1 pp1_pkey; Type: CONSTRAINT; Schema: public; Owner: -\n"
                      "ALTER TABLE ONLY public.pp1\n    ADD CONSTRAINT pp1_pkey PRIMARY KEY (id);\n"
                      "-- Name: ppv; Type: INDEX; Schema: public; Owner: -\n"
                      "CREATE INDEX ppv ON ONLY public.pp USING btree (v);\n"
                      "-- Name: pp1_v_idx; Type: INDEX; Schema: public; Owner: -\n"
                      "CREATE INDEX pp1_v_idx ON public.pp1 USING btree (v);\n"
                      "-- Name: pp1_pkey; Type: INDEX ATTACH; Schema: public; Owner: -\n"
                      "ALTER INDEX public.pp_pkey ATTACH PARTITION public.pp1_pkey;\n"
                      "-- Name: pp1_v_idx; Type: INDEX ATTACH; Schema: public; Owner: -\n"
                      "ALTER INDEX public.ppv ATTACH PARTITION public.pp1_v_idx;\n",
                      partitioned),
              "");
    // A partition's rows through the table at the top of its tree (--load-via-partition-root), two levels
    // up; not through it in the data entry of a table outside the tree.
    const QStringList tree{"1; 1259 1 TABLE public pp postgres", "2; 1259 2 TABLE public pp1 postgres",
                           "3; 1259 3 TABLE public pp11 postgres", "4; 1259 4 TABLE public other postgres",
                           "5; 0 0 TABLE ATTACH public pp11 postgres", "6; 0 3 TABLE DATA public pp11 postgres",
                           "7; 0 4 TABLE DATA public other postgres"};
    // The two levels are joined in different ways: pp1 names its parent in CREATE TABLE with
    // PARTITION OF, and pp11 is joined later by ATTACH PARTITION. Both forms have to be remembered
    // for the climb from pp11 to pp1 to pp, which lets the COPY into pp stand in the data entry of
    // pp11.
    const QByteArray treeScript = "-- Name: pp; Type: TABLE; Schema: public; Owner: -\n"
                                  "CREATE TABLE public.pp (id integer) PARTITION BY RANGE (id);\n"
                                  "-- Name: pp1; Type: TABLE; Schema: public; Owner: -\n"
                                  "CREATE TABLE public.pp1 PARTITION OF public.pp FOR VALUES FROM (0) TO (10) "
                                  "PARTITION BY RANGE (id);\n"
                                  "-- Name: pp11; Type: TABLE; Schema: public; Owner: -\n"
                                  "CREATE TABLE public.pp11 (id integer);\n"
                                  "-- Name: other; Type: TABLE; Schema: public; Owner: -\n"
                                  "CREATE TABLE public.other (id integer);\n"
                                  "-- Name: pp11; Type: TABLE ATTACH; Schema: public; Owner: -\n"
                                  "ALTER TABLE ONLY public.pp1 ATTACH PARTITION public.pp11 FOR VALUES FROM (0) TO (5);\n"
                                  "-- Data for Name: pp11; Type: TABLE DATA; Schema: public; Owner: -\n"
                                  "COPY public.pp (id) FROM stdin;\n1\n\\.\n"
                                  "-- Data for Name: other; Type: TABLE DATA; Schema: public; Owner: -\n"
                                  "INSERT INTO public.other VALUES (2);\n";
    EXPECT_EQ(refused(treeScript, tree), "");
    // The table `other` has no parent, so its data entry admits rows for itself alone, although pp
    // is a table the same script made. The replacement works on a copy, leaving treeScript as it
    // is for the next check.
    EXPECT_EQ(refused(QByteArray(treeScript).replace("INSERT INTO public.other", "INSERT INTO public.pp"), tree),
              "INSERT INTO public.pp VALUES (2);");
    // The same rule from the other side: the data entry of pp11 reaches up its own tree, and
    // `other` is not in it.
    EXPECT_EQ(refused(QByteArray(treeScript).replace("COPY public.pp ", "COPY public.other "), tree),
              "COPY public.other (id) FROM stdin;");
    // A name holding the comment's own separators, and a table's tablespace after its owner.
    ArchiveEntries odd({"1; 1259 16390 TABLE public a; Type: b postgres"});
    // The name runs up to the last "; Type: " and not the first. Cut at the first, the name would
    // be "a" and the kind would start with "b". The tablespace after the owner must not keep the
    // entry from being recognised either.
    ASSERT_TRUE(odd.noted({"Name: a; Type: b; Type: TABLE; Schema: public; Owner: -; Tablespace: ts"}, named));
    EXPECT_EQ(odd.entry().kind, "TABLE");
    EXPECT_EQ(odd.entry().name, "a; Type: b");
}

// Each statement pg_dump writes, placed where it never does: refused, the statement under details.
TEST(ArchiveEntries, AStatementOutsideItsEntryIsRefused)
{
    // Cases that add a statement to this line place it in the entry of table t2, since no new
    // comment comes between the two. Cases that swap `tableRights` test the ACL entry of the same
    // table instead.
    const QByteArray table = "CREATE TABLE public.t2 (id integer NOT NULL, v text);";
    const QByteArray tableRights = "GRANT SELECT ON TABLE public.t2 TO PUBLIC;";
    // This is the statement that makes the large object, in the BLOB entry. The lo_open comes
    // later, in the BLOBS entry, so a lowrite added right after this line finds nothing open.
    const QByteArray rows = "SELECT pg_catalog.lo_create('16404');";
    const struct {
        const char* what;
        // `line` has to match a whole line of kScript to the letter, down to the two spaces before
        // TO in the default privileges. `instead` either takes its place or repeats it and adds
        // the statement to be refused on the following line.
        QByteArray line, instead;
    } cases[] = {
        {"default privileges in a table's entry", table,
         table + "\nALTER DEFAULT PRIVILEGES IN SCHEMA public GRANT ALL ON TABLES TO PUBLIC;"},
        {"default privileges of a role in a table's entry", table,
         table + "\nALTER DEFAULT PRIVILEGES FOR ROLE postgres IN SCHEMA public GRANT ALL ON TABLES TO PUBLIC;"},
        {"default privileges of another schema", "ALTER DEFAULT PRIVILEGES FOR ROLE postgres IN SCHEMA public GRANT SELECT ON TABLES  TO PUBLIC;",
         "ALTER DEFAULT PRIVILEGES FOR ROLE postgres IN SCHEMA \"Shop 店\" GRANT SELECT ON TABLES  TO PUBLIC;"},
        {"default privileges of every schema", "ALTER DEFAULT PRIVILEGES FOR ROLE postgres IN SCHEMA public GRANT SELECT ON TABLES  TO PUBLIC;",
         "ALTER DEFAULT PRIVILEGES FOR ROLE postgres GRANT SELECT ON TABLES  TO PUBLIC;"},
        {"default privileges on another kind", "ALTER DEFAULT PRIVILEGES FOR ROLE postgres IN SCHEMA public GRANT SELECT ON TABLES  TO PUBLIC;",
         "ALTER DEFAULT PRIVILEGES FOR ROLE postgres IN SCHEMA public GRANT ALL ON FUNCTIONS  TO PUBLIC;"},
        {"rights in a table's entry", table, table + "\nGRANT ALL ON TABLE public.t2 TO PUBLIC;"},
        {"rights on another table", tableRights, "GRANT SELECT ON TABLE public.since TO PUBLIC;"},
        {"rights on a system function", tableRights, "GRANT ALL ON FUNCTION pg_catalog.pg_read_file(text) TO PUBLIC;"},
        {"rights on another column", "GRANT SELECT(v) ON TABLE public.t2 TO r1;", "GRANT SELECT(id) ON TABLE public.t2 TO r1;"},
        {"rights on another function", "REVOKE ALL ON FUNCTION \"Shop 店\".\"f 1\"(a integer) FROM PUBLIC;",
         "REVOKE ALL ON FUNCTION \"Shop 店\".\"f 1\"(a text) FROM PUBLIC;"},
        {"rights on another large object", "GRANT SELECT ON LARGE OBJECT 16404 TO r1;", "GRANT SELECT ON LARGE OBJECT 16405 TO r1;"},
        {"rows in a table's entry", table, table + "\nCOPY public.t2 (id, v) FROM stdin;\n1\ta\n\\."},
        {"rows of another table", "COPY public.t2 (id, v) FROM stdin;", "COPY public.since (id, v) FROM stdin;"},
        {"rows inserted into another table", "INSERT INTO \"Shop 店\".\"会员 \"\"名单\"\"\" OVERRIDING SYSTEM VALUE VALUES (1, '张''三', B'1010', DEFAULT);",
         "INSERT INTO public.t2 VALUES (1, 'a');"},
        {"the value of another sequence", "SELECT pg_catalog.setval('\"Shop 店\".\"会员 \"\"名单\"\"_id_seq\"', 4, true);",
         "SELECT pg_catalog.setval('public.since_seq', 4, true);"},
        {"a large object the script did not make opened", "SELECT pg_catalog.lo_open('16404', 131072);",
         "SELECT pg_catalog.lo_open('16405', 131072);"},
        {"a large object written to where none is open", rows, rows + "\nSELECT pg_catalog.lowrite(0, '\\x00');"},
        {"a default the listing does not name dropped", "ALTER TABLE IF EXISTS public.t2 ALTER COLUMN id DROP DEFAULT;",
         "ALTER TABLE IF EXISTS public.since ALTER COLUMN n DROP DEFAULT;"},
        {"a constraint the listing does not name dropped", "ALTER TABLE IF EXISTS ONLY public.t2 DROP CONSTRAINT IF EXISTS t2_pkey;",
         "ALTER TABLE IF EXISTS ONLY public.t2 DROP CONSTRAINT IF EXISTS since_check;"},
        {"an extension the listing does not name dropped", "DROP EXTENSION IF EXISTS citext;", "DROP EXTENSION IF EXISTS pg_trgm;"},
        {"a table the listing does not name dropped", "DROP TABLE IF EXISTS public.t2;", "DROP TABLE IF EXISTS public.since;"},
        {"a trigger the listing does not name dropped", "DROP TRIGGER IF EXISTS tr1 ON public.t2;", "DROP TRIGGER IF EXISTS since ON public.t2;"},
        {"a large object the listing does not name unlinked",
         "SELECT pg_catalog.lo_unlink(oid) FROM pg_catalog.pg_largeobject_metadata WHERE oid = '16404';",
         "SELECT pg_catalog.lo_unlink(oid) FROM pg_catalog.pg_largeobject_metadata WHERE oid = '16405';"},
        {"a trigger of a table the script did not make disabled", "ALTER TABLE public.t2 DISABLE TRIGGER tr1;",
         "ALTER TABLE public.since DISABLE TRIGGER tr1;"},
        {"a policy of a table the script did not make altered", "ALTER POLICY p1 ON public.t2 USING (id > 0);",
         "ALTER POLICY p1 ON public.since USING (true);"},
        {"a function the script did not make altered", table, table + "\nALTER FUNCTION public.since() SECURITY DEFINER;"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QByteArray script = changed(c.line, c.instead);
        // The statement expected to be refused is worked out from the case. Where `instead` begins
        // with `line`, the original still runs and the second line is the offender: for the table
        // followed by COPY, index 1 gives the COPY line without its rows. Otherwise the first line
        // is. The offending statement must therefore fit on one line. If `instead` merely repeated
        // `line`, value() would give an empty array, which stands for no refusal.
        const QByteArray last = c.instead.split('\n').value(c.instead.startsWith(c.line) ? 1 : 0);
        // Comparing the text, and not just whether something was refused, also proves that all
        // statements before the changed one still pass.
        EXPECT_EQ(refused(script), last.trimmed().toStdString());
    }
}

// The drops of a cast, an operator and a user mapping, which pg_dump names by their types, without their
// arguments and by role and server: each runs where the listing names its object, and is refused where the
// listing names only another of its kind.
TEST(ArchiveEntries, ADropOfACastOperatorOrUserMappingOnlyOfItsOwn)
{
    // The listing writes these names unlike the SQL. The operator appears without its operand
    // types, so those in the DROP have nothing here to be compared with, and the server `my srv`
    // appears without the quotation marks the statement needs. The cast and the user mapping
    // belong to no schema and have a dash in its place.
    const QStringList listing{
        "3053; 2605 16400 CAST - CAST (integer AS public.pair) ",
        "1649; 2617 16410 OPERATOR public ##+ postgres",
        "3358; 0 0 USER MAPPING - USER MAPPING public SERVER my srv postgres",
    };
    const struct {
        const char* what;
        QByteArray drop;
        // True where the drop must pass, which makes the expected result empty; false where the
        // drop itself is expected back.
        bool runs;
    } cases[] = {
        {"the cast listed", "DROP CAST IF EXISTS (integer AS public.pair);", true},
        {"another cast", "DROP CAST IF EXISTS (text AS public.pair);", false},
        {"the operator listed", "DROP OPERATOR IF EXISTS public.##+ (integer, public.pair);", true},
        {"another operator", "DROP OPERATOR IF EXISTS public.+ (integer, integer);", false},
        {"an operator of another schema", "DROP OPERATOR IF EXISTS extra.##+ (integer, public.pair);", false},
        {"the user mapping listed", "DROP USER MAPPING IF EXISTS FOR public SERVER \"my srv\";", true},
        {"another role's user mapping", "DROP USER MAPPING IF EXISTS FOR postgres SERVER \"my srv\";", false},
        {"a user mapping of another server", "DROP USER MAPPING IF EXISTS FOR public SERVER other;", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The script is a lone drop with no comment before it, like the drops at the head of
        // kScript, so the listing as a whole decides and not a current entry.
        EXPECT_EQ(refused("\n" + c.drop + "\n", listing), c.runs ? std::string() : c.drop.toStdString());
    }
}

// A comment naming an entry that a definition carries in its own text, before a statement of that entry's
// kind: an entry named before its turn (refused where pg_restore names the next entry, out of turn now), one
// the selection leaves out, one named after its turn: refused at the comment out of turn.
TEST(ArchiveEntries, AnEntryNamedOutOfTurnIsRefused)
{
    const QByteArray table = "CREATE TABLE public.t2 (id integer NOT NULL, v text);";
    // This names the last entry of kListing. `grant` is a statement that fits that entry, so where
    // the two are placed together in another entry, any refusal is due to the position of the
    // comment and not to the statement.
    const QByteArray defaults = "-- Name: DEFAULT PRIVILEGES FOR TABLES; Type: DEFAULT ACL; Schema: public; Owner: -";
    const QByteArray grant = "ALTER DEFAULT PRIVILEGES FOR ROLE postgres IN SCHEMA public GRANT ALL ON TABLES TO PUBLIC;";
    // In the first case the comment inside the entry of t2 is accepted, because moving forward is
    // allowed, and its grant runs. That leaves the entries at the last line of the listing, so the
    // genuine comment for the default of t2, the eleventh line, now points backwards and is
    // refused. The data entry named early ends the same way: it moves on to line sixteen, and the
    // same default is then behind.
    const struct {
        const char* what;
        QByteArray script;
        // The second case uses the listing without its last line, twenty entries of twenty-one, so
        // the default privileges are not there to be named and the planted comment is refused at
        // once. The script has no drop for that entry, so the drops at its head still pass with
        // the shorter listing.
        QStringList listing;
        // The comment expected back, with its leading "-- ". In the third case it names the rights
        // on t2 a second time, after those on the large object, and is refused before its GRANT is
        // judged, even though that GRANT would suit the entry.
        std::string refused;
    } cases[] = {
        {"an entry named early, then where pg_restore names it", changed(table, table + "\n" + defaults + "\n" + grant),
         kListing, "-- Name: t2 id; Type: DEFAULT; Schema: public; Owner: -"},
        {"an entry the selection leaves out", changed(table, table + "\n" + defaults + "\n" + grant),
         kListing.mid(0, kListing.size() - 1), defaults.toStdString()},
        {"an entry named after its turn",
         changed("GRANT SELECT ON LARGE OBJECT 16404 TO r1;",
                 "GRANT SELECT ON LARGE OBJECT 16404 TO r1;\n-- Name: TABLE t2; Type: ACL; Schema: public; Owner: -\n"
                 "GRANT ALL ON TABLE public.t2 TO PUBLIC;"),
         kListing, "-- Name: TABLE t2; Type: ACL; Schema: public; Owner: -"},
        {"a data entry named in a table's", changed(table, table + "\n-- Data for Name: t2; Type: TABLE DATA; Schema: public; Owner: -\n"
                                                                   "COPY public.t2 (id, v) FROM stdin;\n1\ta\n\\."),
         kListing, "-- Name: t2 id; Type: DEFAULT; Schema: public; Owner: -"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The whole string is compared, so a case fails if the refusal comes at the planted
        // statement or at a different comment from the one expected.
        EXPECT_EQ(refused(c.script, c.listing), c.refused);
    }
}

}  // namespace
