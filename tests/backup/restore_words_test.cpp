// What a restore on the server tells names what it is about: the statement of a changed backup file where a
// text opens that never closes, and, after a restore the server committed, the schema that hides the tables
// from the role logged in.
#include "backup/backup.h"
#include "runtime/pgscript.h"
#include "tests/backup/rolesfixture.h"

using namespace kestova;

namespace {

class RestoreWords : public BackupRoles {};

// A backup whose view opens a text and never closes it (a same-length change of the archive's plain text),
// which the server reads on into the statements after it: refused in the clerk's words, nothing changed,
// and the details show the statement that opens the text before the server's text, which shows only a
// piece of a statement after it.
TEST_P(RestoreWords, AnOpenTextIsShownWhereItOpens)
{
    asOwner("CREATE VIEW opened AS SELECT 'opened here'::text AS t");
    const QString file = folder("open") + "/points.bak";
    QString error, details;
    setName("备份时的名称");
    ASSERT_TRUE(backup::backupDatabase(as(shop.get()), file, &error)) << qPrintable(error);
    setName("现在的名称");
    QByteArray bytes = readAll(file);
    ASSERT_EQ(bytes.count("'opened here'::text"), 1);
    bytes.replace("'opened here'::text", "'opened here ::text");
    const QString crafted = folder("open") + "/crafted.bak";
    writeAll(crafted, bytes);
    for (const testsupport::ServerRole* role : {shop.get(), static_cast<testsupport::ServerRole*>(nullptr)}) {
        SCOPED_TRACE(role ? "under the owner" : "under the superuser");
        EXPECT_FALSE(restore(role, crafted, &error, &details));
        EXPECT_TRUE(error.contains("数据未能恢复，当前数据库没有改变")) << qPrintable(error);
        EXPECT_TRUE(details.startsWith("CREATE VIEW public.opened AS\n SELECT 'opened here ::text AS t;\n"))
            << qPrintable(details);
        EXPECT_TRUE(details.contains("42601")) << qPrintable(details);
        EXPECT_EQ(name(), "现在的名称");
        EXPECT_EQ(value("SELECT count(*) FROM filler").toInt(), kFillerRows);
    }
}

// A schema named as the role logged in (it leads the search path, "$user"), made since the backup: the
// restore commits, and the clerk is told that the data was restored, which schema hides the tables and
// what the administrator is to run; as advised, the program finds its tables again.
TEST_P(RestoreWords, ASchemaNamedAsTheRoleIsToldAsHidingTheRestoredTables)
{
    const QString file = folder("hidden") + "/points.bak";
    QString error, details, notice;
    setName("备份时的名称");
    ASSERT_TRUE(backup::backupDatabase(as(shop.get()), file, &error)) << qPrintable(error);
    setName("现在的名称");
    clerk->admin("CREATE SCHEMA AUTHORIZATION " + shop->quoted);
    ASSERT_TRUE(restore(shop.get(), file, &error, &details, &notice)) << qPrintable(error + "\n" + details);
    EXPECT_EQ(name(), "备份时的名称");
    const QString advice = "ALTER ROLE " + shop->quoted + " IN DATABASE " + quote_ident(where.database) +
                           " SET search_path = " + quote_ident("public") + ";";
    EXPECT_EQ(notice.toStdString(),
              ("数据已经恢复为备份中的数据，但登录角色“" + shop->name + "”找不到其中本系统的数据表：数据库中有与登录角色同名的模式“" +
               shop->name + "”，它排在这个角色的搜索路径（search_path）的最前面，数据库服务器先在其中找数据表，而本系统的数据表在模式"
               "“public”中。\r\n\r\n重新进入系统之前，请数据库管理员把模式“" + shop->name +
               "”改名，或在该数据库中执行下面的语句，为这个角色设定搜索路径：\r\n" + advice)
                  .toStdString());
    // Run as the administrator runs it, on a session of the superuser's (no statement of the program's may
    // set a search path).
    rt::Transaction superuser;
    testsupport::applySettings(where, superuser);
    rt::ServerScript admin;
    ASSERT_TRUE(admin.connect(superuser)) << qPrintable(admin.refusal().text);
    ASSERT_TRUE(admin.run(advice.toUtf8())) << qPrintable(admin.refusal().text);
    rt::Transaction t;
    shop->settings(t);
    ASSERT_EQ(t.connect(), 0) << qPrintable(t.sqlErrText);
    EXPECT_EQ(t.selectValue("SELECT count(*) FROM sell_user").toInt(), 1) << qPrintable(t.sqlErrText);
    t.disconnect();
    EXPECT_TRUE(admin.run("ALTER ROLE " + shop->quoted.toUtf8() + " IN DATABASE " + quote_ident(where.database).toUtf8() +
                          " RESET search_path"));
    admin.close();
    clerk->admin("DROP SCHEMA " + shop->quoted);
}

INSTANTIATE_TEST_SUITE_P(Engines, RestoreWords, ::testing::ValuesIn(testsupport::engines()), engineName);

}  // namespace
