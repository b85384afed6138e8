// The restore on the server runs each statement of a backup only where pg_dump writes it, judged with the
// entry it comes in: statements pg_dump writes, placed in an entry where it never does (on what the shop
// made since the backup, in the server's own schemas), are refused with nothing changed, under the owner of
// the tables and under the superuser; the rights on the server's own objects stay as they are; and the
// archives pg_dump writes of the shop with its options for INSERT statements restore as its COPY archive
// does.
#include "backup/backup.h"
#include "backup/pgtools.h"
#include "tests/backup/rolesfixture.h"

#include <QProcess>

using namespace kestova;

namespace {

// An index whose name is long enough for its drop to make room for any drop a test puts in its place.
const char* const kIndex = "swallowed_line_with_a_name_long_enough_for_a_drop_in_its_place";

class RestoreEntry : public BackupRoles {
protected:
    void SetUp() override
    {
        BackupRoles::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        shopOwnsDatabase();
        swallowedTable(kIndex);
    }

    // The owner's backup made by the program.
    QByteArray ownersBackup(const QString& name)
    {
        const QString file = folder(name) + "/points.bak";
        QString error;
        EXPECT_TRUE(backup::backupDatabase(as(shop.get()), file, &error)) << qPrintable(error);
        return readAll(file);
    }

    // The backup with `from` (found once) replaced by `text` padded with blanks to its length, written to a
    // file of its own: the archive stays whole.
    QString crafted(const QByteArray& bytes, const QByteArray& from, const QByteArray& text)
    {
        const qsizetype at = bytes.indexOf(from);
        EXPECT_GE(at, 0) << from.constData();
        EXPECT_EQ(bytes.indexOf(from, at + 1), -1) << from.constData();
        EXPECT_LE(text.size(), from.size()) << text.constData();
        QByteArray changed = bytes;
        changed.replace(at, from.size(), text + QByteArray(from.size() - text.size(), ' '));
        const QString file = folder("crafted") + "/crafted.bak";
        writeAll(file, changed);
        return file;
    }
    // The index's definition as pg_dump wrote it into the archive, up to its line end.
    static QByteArray indexDefinition(const QByteArray& bytes)
    {
        const qsizetype at = bytes.indexOf(QByteArray("CREATE INDEX ") + kIndex + " ON ");
        return bytes.mid(at, bytes.indexOf(";\n", at) + 1 - at);
    }

    // pg_dump of the database under the owner with `options`, into a file of its own.
    QString pgDump(const QString& name, const QStringList& options)
    {
        const backup::Database d = as(shop.get());
        QProcessEnvironment env;
        env.insert("PGHOST", d.serverName.section(':', 0, 0));
        if (d.serverName.contains(':'))
            env.insert("PGPORT", d.serverName.section(':', 1));
        env.insert("PGDATABASE", d.database);
        env.insert("PGUSER", d.logId);
        env.insert("PGPASSWORD", d.logPass);
        const QString file = folder(name) + "/points.bak";
        QProcess p;
        p.setProcessEnvironment(env);
        p.start(backup::pgToolDir() + "/pg_dump", QStringList{"-Fc", "--no-password", "-f", file} + options);
        EXPECT_TRUE(p.waitForFinished(-1) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0)
            << qPrintable(QString::fromLocal8Bit(p.readAllStandardError()));
        return file;
    }
};

// What the shop made since the backup: a table with a default, a policy and a trigger, its function, a
// large object, an extension. Each statement below, put into the index's entry of the owner's backup (or in
// place of its drop), is refused in the words of a file not written by pg_dump with the statement under
// details, and all of it, the default privileges, the server's own schemas and their rights stand as before.
TEST_P(RestoreEntry, AStatementOutsideItsEntryIsRefusedAndNothingChanges)
{
    const QByteArray bytes = ownersBackup("entries");
    asOwner("CREATE TABLE since_t (n integer DEFAULT 7)");
    asOwner("INSERT INTO since_t VALUES (1)");
    asOwner("ALTER TABLE since_t ENABLE ROW LEVEL SECURITY");
    asOwner("CREATE POLICY since_p ON since_t USING (n > 0)");
    asOwner("CREATE FUNCTION since_f() RETURNS trigger LANGUAGE plpgsql AS 'BEGIN RETURN NEW; END'");
    asOwner("CREATE TRIGGER since_tr BEFORE INSERT ON since_t FOR EACH ROW EXECUTE FUNCTION since_f()");
    asOwner("SELECT lo_from_bytea(4242, 'since')");
    clerk->admin("CREATE EXTENSION IF NOT EXISTS citext");
    const auto state = [&] {
        QStringList s{name(), value("SELECT count(*) FROM pg_default_acl").toString(),
                      value("SELECT pg_get_expr(polqual, polrelid) FROM pg_policy WHERE polname = 'since_p'").toString(),
                      value("SELECT tgenabled FROM pg_trigger WHERE tgname = 'since_tr'").toString(),
                      value("SELECT pg_get_expr(adbin, adrelid) FROM pg_attrdef WHERE adrelid = 'since_t'::regclass")
                          .toString(),
                      value("SELECT string_agg(n::text, ',' ORDER BY n) FROM since_t").toString(),
                      value("SELECT encode(lo_get(4242), 'escape')").toString(),
                      value("SELECT prosrc FROM pg_proc WHERE proname = 'since_f'").toString(),
                      value("SELECT count(*) FROM pg_extension WHERE extname = 'citext'").toString(),
                      value("SELECT count(*) FROM pg_proc WHERE proname = 'probe_definer'").toString(),
                      value("SELECT COALESCE(proacl::text, '') FROM pg_proc WHERE oid = 'pg_read_file(text)'::regprocedure")
                          .toString()};
        return s.join('\n').toStdString();
    };
    const QByteArray definition = indexDefinition(bytes);
    const QByteArray drop = QByteArray("DROP INDEX public.") + kIndex + ";";
    const struct {
        const char* what;
        bool drop;            // in place of the index's drop, else of its definition
        bool superuserOnly;   // a statement only the superuser may run
        QByteArray text;
        QByteArray refused;   // the statement under details, where it is not the whole of `text`
    } cases[] = {
        {"default privileges in another entry", false, false,
         "ALTER DEFAULT PRIVILEGES IN SCHEMA public GRANT ALL ON TABLES TO PUBLIC;", {}},
        {"default privileges of a role in another entry", false, true,
         "ALTER DEFAULT PRIVILEGES FOR ROLE postgres IN SCHEMA public GRANT ALL ON TABLES TO PUBLIC;", {}},
        {"default privileges after a comment naming an entry of them", false, false,
         "\n-- Name: DEFAULT PRIVILEGES FOR TABLES; Type: DEFAULT ACL; Schema: public; Owner: -\n"
         "ALTER DEFAULT PRIVILEGES IN SCHEMA public GRANT ALL ON TABLES TO PUBLIC;",
         "-- Name: DEFAULT PRIVILEGES FOR TABLES; Type: DEFAULT ACL; Schema: public; Owner: -"},
        {"a policy of a table made since", false, false, "ALTER POLICY since_p ON public.since_t USING (true);", {}},
        {"a trigger of a table made since", false, false, "ALTER TABLE public.since_t DISABLE TRIGGER since_tr;", {}},
        {"a large object made since", false, false,
         "SELECT pg_catalog.lo_open('4242', 131072);\nSELECT pg_catalog.lowrite(0, '\\x6f7468657273');\n"
         "SELECT pg_catalog.lo_close(0);",
         "SELECT pg_catalog.lo_open('4242', 131072);"},
        {"rows copied into a table made since", false, false, "COPY public.since_t (n) FROM stdin;\n8\n\\.",
         "COPY public.since_t (n) FROM stdin;"},
        {"rows inserted into a table made since", false, false, "INSERT INTO public.since_t VALUES (8);", {}},
        {"a function made since replaced", false, false,
         "CREATE OR REPLACE FUNCTION public.since_f() RETURNS trigger LANGUAGE plpgsql AS $$BEGIN NEW.n := 0; RETURN "
         "NEW; END$$;",
         {}},
        {"a default of a table made since dropped", true, false,
         "ALTER TABLE public.since_t ALTER COLUMN n DROP DEFAULT;",
         "ALTER TABLE IF EXISTS public.since_t ALTER COLUMN n DROP DEFAULT;"},
        {"an extension made since dropped", true, false, "DROP EXTENSION IF EXISTS citext;", {}},
        {"a function made in the server's schema", false, true,
         "CREATE FUNCTION pg_catalog.probe_definer() RETURNS integer LANGUAGE sql SECURITY DEFINER AS $$SELECT 1$$;",
         {}},
        {"rights on a function of the server's", false, true,
         "GRANT ALL ON FUNCTION pg_catalog.pg_read_file(text) TO PUBLIC;", {}},
    };
    const std::string before = state();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString file = crafted(bytes, c.drop ? drop : definition, c.text);
        for (const testsupport::ServerRole* role : {shop.get(), static_cast<testsupport::ServerRole*>(nullptr)}) {
            if (role && c.superuserOnly)
                continue;
            SCOPED_TRACE(role ? "under the owner" : "under the superuser");
            QString error, details;
            EXPECT_FALSE(restore(role, file, &error, &details));
            EXPECT_EQ(error.toStdString(), kForeign) << qPrintable(details);
            EXPECT_EQ(details.toStdString(), (c.refused.isEmpty() ? c.text : c.refused).trimmed().toStdString());
            EXPECT_EQ(state(), before);
        }
    }
}

// A right on a function of the server's own that the backup holds (pg_dump writes an entry of it) and that
// was taken back since: after the restore, under the superuser and under the owner, it stays as it is now,
// and the backup's right on a table it makes anew is restored.
TEST_P(RestoreEntry, TheRightsOnTheServersOwnObjectsStayAsTheyAre)
{
    clerk->admin("GRANT EXECUTE ON FUNCTION pg_catalog.pg_read_file(text) TO " + clerk->quoted);
    asOwner("CREATE TABLE granted_t (a integer)");
    asOwner("GRANT SELECT ON granted_t TO " + clerk->quoted);
    const QByteArray bytes = ownersBackup("system");
    ASSERT_TRUE(bytes.contains("GRANT ALL ON FUNCTION pg_catalog.pg_read_file(text) TO " + clerk->name.toUtf8()));
    clerk->admin("REVOKE EXECUTE ON FUNCTION pg_catalog.pg_read_file(text) FROM " + clerk->quoted);
    for (const testsupport::ServerRole* role : {static_cast<testsupport::ServerRole*>(nullptr), shop.get()}) {
        SCOPED_TRACE(role ? "under the owner" : "under the superuser");
        asOwner("DROP TABLE granted_t");
        QString error, details;
        ASSERT_TRUE(restore(role, folder("system") + "/points.bak", &error, &details))
            << qPrintable(error + "\n" + details);
        EXPECT_FALSE(value("SELECT has_function_privilege(?, 'pg_catalog.pg_read_file(text)', 'EXECUTE')",
                           {clerk->name})
                         .toBool());
        EXPECT_TRUE(value("SELECT has_table_privilege(?, 'public.granted_t', 'SELECT')", {clerk->name}).toBool());
    }
}

// A shop with odd names (Chinese, blanks, quotes), texts with quotes and backslashes, a bit, bytea, numeric
// and boolean column, NULLs, an identity and a generated column: the archives pg_dump writes of it with
// --inserts, --column-inserts, --rows-per-insert=3 and --on-conflict-do-nothing each restore under the owner
// as its COPY archive does, every row of every table as it was.
TEST_P(RestoreEntry, ArchivesOfInsertsRestoreAsTheCopyArchive)
{
    asOwner("CREATE SCHEMA \"Shop 店\"");
    asOwner("CREATE TABLE \"Shop 店\".\"会员 \"\"名单\"\"\" (id integer GENERATED ALWAYS AS IDENTITY PRIMARY KEY, "
            "\"名 字\" text, b bit(4), y bytea, n numeric(10,2), f boolean, g integer GENERATED ALWAYS AS (id * 2) "
            "STORED)");
    asOwner("INSERT INTO \"Shop 店\".\"会员 \"\"名单\"\"\" (\"名 字\", b, y, n, f) VALUES ('张''三', B'1010', "
            "'\\x00ff', -12.5, true), (NULL, NULL, NULL, NULL, NULL), (E'a\\\\b ''\"', B'0001', '', 1e3, false), "
            "('x', '0000', '\\x41', 0, true), ('五', '1111', '\\x5c27', 99999999.99, NULL)");
    asOwner("CREATE TABLE \"Shop 店\".\"空 表\" (a integer)");
    const auto rowsNow = [&] {
        QStringList all;
        for (const QString& table :
             rows("SELECT format('%I.%I', n.nspname, c.relname) FROM pg_class c JOIN pg_namespace n ON n.oid = "
                  "c.relnamespace WHERE c.relkind = 'r' AND n.nspname IN (current_schema(), 'Shop 店') ORDER BY 1"))
            all << table + ": " + rows("SELECT t::text FROM " + table + " t ORDER BY 1").join(" | ");
        all << value("SELECT nextval(pg_get_serial_sequence('\"Shop 店\".\"会员 \"\"名单\"\"\"', 'id'))").toString();
        return all.join('\n').toStdString();
    };
    const struct {
        const char* what;
        QStringList options;
    } archives[] = {
        {"COPY", {}},
        {"--inserts", {"--inserts"}},
        {"--column-inserts", {"--column-inserts"}},
        {"--rows-per-insert=3", {"--rows-per-insert=3"}},
        {"--on-conflict-do-nothing", {"--inserts", "--on-conflict-do-nothing"}},
    };
    QStringList files;
    for (const auto& a : archives)
        files << pgDump(QString(a.what).remove('-').remove('='), a.options);
    const std::string backedUp = rowsNow();
    for (size_t i = 0; i < std::size(archives); ++i) {
        SCOPED_TRACE(archives[i].what);
        asOwner("DELETE FROM \"Shop 店\".\"会员 \"\"名单\"\"\" WHERE f");
        asOwner("INSERT INTO \"Shop 店\".\"空 表\" VALUES (1)");
        asOwner("UPDATE filler SET b = 'changed'");
        QString error, details;
        EXPECT_TRUE(restore(shop.get(), files[int(i)], &error, &details)) << qPrintable(error + "\n" + details);
        EXPECT_EQ(rowsNow(), backedUp);
    }
}

INSTANTIATE_TEST_SUITE_P(Engines, RestoreEntry, ::testing::ValuesIn(testsupport::engines()), engineName);

}  // namespace
