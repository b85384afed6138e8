// The restore on the server commits a backup's script only where it ran whole, as pg_dump wrote it: a
// script cut short (inside a comment, inside COPY data) and a statement that pg_dump never writes in a
// database's archive (one that changes roles, the role the session acts as, or the database's settings)
// are refused with nothing changed, under the owner of the tables and under the superuser. The rights
// another role granted, which pg_dump writes under that role's session authorization, restore.
#include "backup/backup.h"
#include "tests/backup/rolesfixture.h"

#include <memory>

using namespace kestova;

namespace {

class RestoreWhole : public BackupRoles {
protected:
    void SetUp() override
    {
        BackupRoles::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        shopOwnsDatabase();
        swallowedTable("swallowed_line");
    }

    // The owner's backup, the shop's name in it being "备份时的名称", and "现在的名称" in the database.
    QByteArray ownersBackup(const QString& name)
    {
        const QString file = folder(name) + "/points.bak";
        QString error;
        setName("备份时的名称");
        EXPECT_TRUE(backup::backupDatabase(as(shop.get()), file, &error)) << qPrintable(error);
        setName("现在的名称");
        return readAll(file);
    }

    // The backup with the definition of the index swallowed_line, as pg_dump wrote it into the archive's
    // table of contents, replaced by `text` padded with blanks to its length: the archive stays whole.
    QString withIndexReplaced(const QByteArray& bytes, const QByteArray& text)
    {
        const qsizetype at = bytes.indexOf("CREATE INDEX swallowed_line ON ");
        const qsizetype end = bytes.indexOf(";\n", at) + 2;
        EXPECT_GE(at, 0);
        EXPECT_EQ(bytes.indexOf("CREATE INDEX swallowed_line ON ", at + 1), -1);
        EXPECT_LT(text.size() + 1, end - at) << text.constData();
        QByteArray changed = bytes;
        changed.replace(at, end - at, text + QByteArray(end - at - text.size() - 1, ' ') + "\n");
        const QString file = folder("crafted") + "/crafted.bak";
        writeAll(file, changed);
        return file;
    }

    // What the restores must leave as they found it, a line each.
    std::string state()
    {
        QStringList s{name(), value("SELECT count(*) FROM filler").toString(),
                      value("SELECT count(*) FROM swallowed").toString()};
        s << rows("SELECT indexname FROM pg_indexes WHERE schemaname = current_schema() ORDER BY 1");
        s << value("SELECT rolpassword FROM pg_authid WHERE rolname = ?", {shop->name}).toString();
        s << value("SELECT COALESCE(array_to_string(setconfig, ','), '') FROM pg_db_role_setting WHERE setrole = 0 "
                   "AND setdatabase = (SELECT oid FROM pg_database WHERE datname = current_database())")
                 .toString();
        s << value("SELECT count(*) FROM pg_auth_members m JOIN pg_roles r ON r.oid = m.roleid WHERE r.rolname = ?",
                   {shop->name})
                 .toString();
        s << value("SELECT count(*) FROM pg_roles WHERE rolname = 'probe_evil' OR rolsuper").toString();
        return s.join('\n').toStdString();
    }
};

// A script that ends inside a comment opened after the rows (a definition of the index replaced by `/*`:
// the later indexes and keys, the rights and the script's own COMMIT are inside it), and one whose last COPY
// never ends (the rest of the script its data): refused in the words of a file not written by pg_dump, every
// row and index as before.
TEST_P(RestoreWhole, AScriptCutShortIsRefusedAndNothingChanges)
{
    const QByteArray bytes = ownersBackup("cut");
    const struct {
        const char* what;
        QByteArray text;
    } cases[] = {
        {"inside an open comment", "/*"},
        {"inside COPY data that never ends", "COPY public.swallowed (line) FROM stdin;"},
    };
    const std::string before = state();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString file = withIndexReplaced(bytes, c.text);
        for (const testsupport::ServerRole* role : {shop.get(), static_cast<testsupport::ServerRole*>(nullptr)}) {
            SCOPED_TRACE(role ? "under the owner" : "under the superuser");
            QString error, details;
            EXPECT_FALSE(restore(role, file, &error, &details));
            EXPECT_EQ(error.toStdString(), kForeign) << qPrintable(details);
            EXPECT_EQ(state(), before);
        }
    }
}

// Each statement that pg_dump never writes in a database's archive, put into an entry of the owner's
// backup, in each spelling the server reads alike, alone or inside code the server runs at once (DO, a
// function the entry makes and calls): refused in the words of a file not written by pg_dump with the
// statement under details, under the owner, a member of the owner and the superuser. The owner's password,
// its members, the database's settings (never left read-only), the server's roles (no new superuser) and
// every row and index stay as before.
TEST_P(RestoreWhole, AStatementNoArchiveHoldsIsRefusedAndNothingChanges)
{
    desk = std::make_unique<testsupport::ServerRole>(where, "member");
    clerk->admin("GRANT " + shop->quoted + " TO " + desk->quoted);
    const QByteArray bytes = ownersBackup("statements");
    const QByteArray owner = shop->quoted.toUtf8(), counters = clerk->quoted.toUtf8();
    const QByteArray database = quote_ident(where.database).toUtf8();
    const struct {
        QByteArray statement;
        QByteArray refused;  // the statement under details, where it is not the whole of `statement`
    } cases[] = {
        {"ALTER ROLE " + owner + " PASSWORD 'changed';", {}},
        {"ALTER DATABASE " + database + " SET default_transaction_read_only = on;", {}},
        {"RESET ROLE;", {}},
        {"SET ROLE " + owner + ";", {}},
        {"SET LOCAL ROLE " + counters + ";", {}},
        {"SET SESSION AUTHORIZATION " + owner + ";", {}},
        {"RESET SESSION AUTHORIZATION;", {}},
        {"SELECT pg_catalog.set_config('role', '" + clerk->name.toUtf8() + "', true);", {}},
        {"SELECT pg_catalog.set_config('idle_in_transaction_session_timeout', '0', false);", {}},
        {"GRANT " + owner + " TO " + counters + ";", {}},
        {"REVOKE " + owner + " FROM " + counters + ";", {}},
        {"ALTER SYSTEM SET work_mem = '8MB';", {}},
        {"DO $$BEGIN EXECUTE 'ALTER ROLE " + owner + " PASSWORD ''changed'''; END$$;", {}},
        {"DO $$BEGIN EXECUTE 'ALTER DATABASE " + database + " SET default_transaction_read_only = on'; END$$;", {}},
        {"DO $$BEGIN EXECUTE 'CREATE ROLE probe_evil SUPERUSER LOGIN PASSWORD ''x'''; END$$;", {}},
        {"CREATE FUNCTION public.probe() RETURNS void LANGUAGE sql AS $$ALTER ROLE " + owner +
             " PASSWORD 'changed'$$;\nSELECT public.probe();",
         "SELECT public.probe();"},
        {"RESET \"role\";", {}},
        {"SET \"role\" = " + counters + ";", {}},
        {"SELECT pg_catalog.set_config(('role'), 'none', false);", {}},
        {"DO $$BEGIN PERFORM pg_catalog.set_config('role', 'none', false); END$$;", {}},
        {"SET standard_conforming_strings = off;\nSELECT pg_catalog.lowrite(0, '\\') -- ' || "
         "pg_catalog.set_config('role', 'none', false)::bytea);\n",
         "SELECT pg_catalog.lowrite(0, '\\') -- ' || pg_catalog.set_config('role', 'none', false)::bytea);"},
        {"SET U&\"idle\\005fin_transaction_session_timeout\" = 0;", {}},
        {"SELECT pg_catalog.now(), pg_catalog.set_config('idle_in_transaction_session_timeout', '0', false);", {}},
    };
    const std::string before = state();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.statement.constData());
        const QString file = withIndexReplaced(bytes, c.statement);
        for (const testsupport::ServerRole* role :
             {shop.get(), desk.get(), static_cast<testsupport::ServerRole*>(nullptr)}) {
            SCOPED_TRACE(role == shop.get() ? "under the owner" : role ? "under a member of the owner" : "under the superuser");
            QString error, details;
            EXPECT_FALSE(restore(role, file, &error, &details));
            EXPECT_EQ(error.toStdString(), kForeign) << qPrintable(details);
            EXPECT_EQ(details.toStdString(), (c.refused.isEmpty() ? c.statement : c.refused).trimmed().toStdString());
            EXPECT_EQ(state(), before);
        }
    }
    // A role made where a restore was wrongly let run is not left on the server.
    clerk->admin("DROP ROLE IF EXISTS probe_evil");
}

// A constraint whose check calls a routine of the archive that switches standard_conforming_strings off for
// the session, and after it a large object made and opened and a statement that reads as its data where
// backslashes are themselves and as a call of nextval() where they escape: refused in the words of a file not written by pg_dump before
// the statement runs (the sequence, which no rollback takes back, is not moved), nothing changed.
TEST_P(RestoreWhole, AStatementIsNotRunWhereARoutineChangedHowTheServerReadsIt)
{
    const QByteArray bytes = ownersBackup("reading");
    asOwner("CREATE SEQUENCE probe_moved");
    const QByteArray misread = "SELECT pg_catalog.lowrite(0, '\\') /* ' || "
                               "pg_catalog.nextval('public.probe_moved')::text::bytea) -- */\n;";
    const QString file = withIndexReplaced(
        bytes, "CREATE FUNCTION public.flip(integer) RETURNS integer LANGUAGE plpgsql IMMUTABLE AS $$BEGIN PERFORM "
               "pg_catalog.set_config('standard_conforming_strings', 'off', false); RETURN $1; END$$;\n"
               "ALTER TABLE public.filler ADD CONSTRAINT flipped CHECK (public.flip(a) IS NOT NULL);\n"
               "SELECT pg_catalog.lo_create('4242');\nSELECT pg_catalog.lo_open('4242', 131072);\n" +
                   misread);
    const std::string before = state();
    for (const testsupport::ServerRole* role : {shop.get(), static_cast<testsupport::ServerRole*>(nullptr)}) {
        SCOPED_TRACE(role ? "under the owner" : "under the superuser");
        QString error, details;
        EXPECT_FALSE(restore(role, file, &error, &details));
        EXPECT_EQ(error.toStdString(), kForeign) << qPrintable(details);
        EXPECT_EQ(details.toStdString(), misread.toStdString());
        EXPECT_EQ(state(), before);
    }
    EXPECT_EQ(value("SELECT nextval('probe_moved')").toInt(), 1);
}

// A right the owner gave the counters' role with the grant option, which that role gave on to another:
// pg_dump writes the second under the counters' role's session authorization. A backup holding it
// restores the table made anew with both rights, under the superuser and under the owner.
TEST_P(RestoreWhole, ARightAnotherRoleGrantedRestores)
{
    desk = std::make_unique<testsupport::ServerRole>(where, "desk");
    asOwner("GRANT SELECT ON swallowed TO " + clerk->quoted + " WITH GRANT OPTION");
    {
        rt::Transaction t;
        clerk->settings(t);
        t.autoCommit = true;
        ASSERT_EQ(t.connect(), 0) << qPrintable(t.sqlErrText);
        ASSERT_EQ(testsupport::FixtureDoor(t).execute("GRANT SELECT ON public.swallowed TO " + desk->quoted), 0)
            << qPrintable(t.sqlErrText);
    }
    const QByteArray bytes = ownersBackup("grantor");
    asOwner("DROP TABLE swallowed");
    ASSERT_TRUE(bytes.contains("SET SESSION AUTHORIZATION " + clerk->name.toUtf8() + ";"));
    const QString file = folder("grantor") + "/points.bak";
    for (const testsupport::ServerRole* role : {static_cast<testsupport::ServerRole*>(nullptr), shop.get()}) {
        SCOPED_TRACE(role ? "under the owner" : "under the superuser");
        QString error, details;
        ASSERT_TRUE(restore(role, file, &error, &details)) << qPrintable(error + "\n" + details);
        EXPECT_EQ(name(), "备份时的名称");
        EXPECT_EQ(rows("SELECT r FROM (VALUES (?), (?)) v(r) WHERE has_table_privilege(r, 'public.swallowed', 'SELECT')",
                       {clerk->name, desk->name}),
                  (QStringList{clerk->name, desk->name}));
        asOwner("DROP TABLE swallowed");
    }
}

INSTANTIATE_TEST_SUITE_P(Engines, RestoreWhole, ::testing::ValuesIn(testsupport::engines()), engineName);

}  // namespace
