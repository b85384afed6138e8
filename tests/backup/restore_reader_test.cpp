// The restore reads the program's own backup as the server reads SQL: names the server's grammar lets a
// shop give its objects unquoted (a function named begin, a column named begin read in a routine's body
// written in SQL) restore under the owner and under the superuser, and are never taken for damage.
#include "backup/backup.h"
#include "tests/backup/rolesfixture.h"

using namespace kestova;

namespace {

class RestoreReader : public BackupRoles {};

// The owner's function public.begin() (pg_dump writes its name unquoted) and a table of shifts whose column
// begin a function written in SQL reads (its body written back as shifts.begin): the owner's backup
// restores under the superuser and under the owner, both functions made again and answering as before.
TEST_P(RestoreReader, NamesTheGrammarAllowsUnquotedRestore)
{
    asOwner("CREATE FUNCTION public.begin() RETURNS integer LANGUAGE sql AS $$SELECT 7$$");
    asOwner("CREATE TABLE public.shifts (begin timestamp NOT NULL, clerk text)");
    asOwner("INSERT INTO public.shifts VALUES ('2026-01-02 08:00', '张三'), ('2026-01-01 09:30', '李四')");
    asOwner("CREATE FUNCTION public.first_shift() RETURNS timestamp LANGUAGE sql BEGIN ATOMIC SELECT begin FROM "
            "public.shifts ORDER BY begin LIMIT 1; END");
    const QString file = folder("names") + "/points.bak";
    QString error, details;
    setName("备份时的名称");
    ASSERT_TRUE(backup::backupDatabase(as(shop.get()), file, &error)) << qPrintable(error);
    for (const testsupport::ServerRole* role : {static_cast<testsupport::ServerRole*>(nullptr), shop.get()}) {
        SCOPED_TRACE(role ? "under the owner" : "under the superuser");
        setName("后来改的名称");
        asOwner("DROP FUNCTION public.first_shift()");
        asOwner("DROP FUNCTION public.begin()");
        asOwner("DELETE FROM public.shifts");
        ASSERT_TRUE(restore(role, file, &error, &details)) << qPrintable(error + "\n" + details);
        EXPECT_EQ(name(), "备份时的名称");
        EXPECT_EQ(value("SELECT public.begin()").toInt(), 7);
        EXPECT_EQ(value("SELECT to_char(public.first_shift(), 'YYYY-MM-DD HH24:MI')").toString(), "2026-01-01 09:30");
        EXPECT_EQ(rows("SELECT pg_get_userbyid(proowner) FROM pg_proc WHERE proname IN ('begin', 'first_shift')"),
                  (QStringList{shop->name, shop->name}));
        commit();
    }
}

INSTANTIATE_TEST_SUITE_P(Engines, RestoreReader, ::testing::ValuesIn(testsupport::engines()), engineName);

}  // namespace
