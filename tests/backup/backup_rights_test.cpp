// A backup on the server under the shop's roles is refused exactly where the backup tool would fail, before
// it writes anything: what the role may not read is named in the clerk's words, with the statements that let
// it (each right on its object's own schema, only what a backup reads) and a role that may back up instead,
// never the one logged in; on a server answering in Chinese the same words.
#include "backup/backup.h"
#include "tests/backup/rolesfixture.h"

#include <QDir>
#include <QProcess>
#include <QProcessEnvironment>

using namespace kestova;

namespace {

class BackupRights : public BackupRoles {
protected:
    // Whether the backup tool itself, run under `role` (the superuser: none), backs the database up.
    bool toolBacksUp(const testsupport::ServerRole* role) const
    {
        const backup::Database d = as(role);
        QProcessEnvironment env;
        env.insert("PGHOST", d.serverName.section(':', 0, 0));
        if (d.serverName.contains(':'))
            env.insert("PGPORT", d.serverName.section(':', 1));
        env.insert("PGDATABASE", d.database);
        env.insert("PGUSER", d.logId);
        env.insert("PGPASSWORD", d.logPass);
        QProcess p;
        p.setProcessEnvironment(env);
        p.start(backup::pgToolDir() + "/pg_dump", {"-Fc", "--no-password", "--no-sync", "-f", "/dev/null"});
        return p.waitForFinished(-1) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    }
    // The words of a refused backup under `role`: what it may not read, the statements, the way out.
    QString refused(const testsupport::ServerRole& role, const QString& why, const QStringList& statements,
                    const QString& end) const
    {
        return "登录角色“" + role.name + "”无权备份数据库“" + where.database + "”：备份要读取其中全部的数据表、序列和大对象，" +
               why + "。本次没有写入备份文件。\r\n\r\n请数据库管理员在该数据库中执行：\r\n" + statements.join("\r\n") +
               "\r\n" + end;
    }
    // The statements of a refusal's advice, one a line.
    static QStringList advised(const QString& words)
    {
        QStringList lines;
        for (const QString& line : words.split("\r\n"))
            if (line.startsWith("GRANT ") || line.startsWith("ALTER ROLE "))
                lines << line;
        return lines;
    }
    QString instead(const testsupport::ServerRole& role) const
    {
        return "或在数据库连接设置中改用角色“" + role.name + "”登录，再备份数据。";
    }
};

// Each case under the owner and the counters' role: what the superuser does first, then whether the tool
// backs up under the role, and the program's words. A refused backup writes nothing; the statements it
// advises, run by the superuser, let the role back up, and so may the role it names instead.
TEST_P(BackupRights, RefusedExactlyWhereTheToolFailsWithAStepThatWorks)
{
    const testsupport::ServerRole member(where, "member");
    const QString sequences = "序列 dgy_id_seq、lsz_lsh_seq、sell_temp_id_seq";
    const QString seqGrant = "GRANT SELECT ON SEQUENCE \"public\".\"dgy_id_seq\", \"public\".\"lsz_lsh_seq\", "
                             "\"public\".\"sell_temp_id_seq\" TO ";
    const QString thenAgain = "然后再备份数据。";
    const QString hidden = "数据表 lsz 设有行级安全策略，这个角色只能读到策略允许它读的行，备份可能不完整";
    const struct {
        const char* what;
        QStringList admin;
        const testsupport::ServerRole* role;
        QString words;           // empty: backed up
        QStringList statements;  // of the words
        const char* details;     // how the server's text begins
        const testsupport::ServerRole* instead;  // the role the words name instead
    } cases[] = {
        {"an extension's own table and sequence",
         {"CREATE EXTENSION pg_trgm", "CREATE TABLE trgm_cache (a serial, b text)", "CREATE SEQUENCE trgm_ids",
          "ALTER EXTENSION pg_trgm ADD TABLE trgm_cache", "ALTER EXTENSION pg_trgm ADD SEQUENCE trgm_cache_a_seq",
          "ALTER EXTENSION pg_trgm ADD SEQUENCE trgm_ids", "GRANT SELECT ON trgm_cache TO " + shop->quoted},
         clerk.get(), {}, {}, "", nullptr},
        {"the same under the owner", {}, shop.get(), {}, {}, "", nullptr},
        {"a configuration table of the extension, whose rows the backup keeps",
         {"UPDATE pg_extension SET extconfig = ARRAY['trgm_cache'::regclass::oid], extcondition = ARRAY[''] WHERE "
          "extname = 'pg_trgm'"},
         clerk.get(), "这个角色不能读取数据表 trgm_cache",
         {"GRANT SELECT ON \"public\".\"trgm_cache\" TO " + clerk->quoted + ";"},
         "ERROR:  permission denied for table trgm_cache", shop.get()},
        {"sequences read for the numbers only (the older advice)",
         {"REVOKE SELECT ON ALL SEQUENCES IN SCHEMA public FROM " + clerk->quoted}, clerk.get(),
         "这个角色不能读取" + sequences, {seqGrant + clerk->quoted + ";"},
         "ERROR:  permission denied for sequence dgy_id_seq", shop.get()},
        {"row-level security on the journal",
         {"ALTER TABLE lsz ENABLE ROW LEVEL SECURITY", "CREATE POLICY own_unit ON lsz TO " + clerk->quoted + " USING (unit = 1)"},
         clerk.get(), hidden, {"ALTER ROLE " + clerk->quoted + " BYPASSRLS;"},
         "ERROR:  query would be affected by row-level security policy for table \"lsz\"", shop.get()},
        {"the same journal under its owner", {}, shop.get(), {}, {}, "", nullptr},
        {"row-level security the owner is held to", {"ALTER TABLE lsz FORCE ROW LEVEL SECURITY"}, shop.get(), hidden,
         {"ALTER ROLE " + shop->quoted + " BYPASSRLS;"},
         "ERROR:  query would be affected by row-level security policy for table \"lsz\"", nullptr},
        {"a schema the counters' role may not use",
         {"CREATE SCHEMA closed", "CREATE TABLE closed.notes (a int)", "GRANT SELECT ON closed.notes TO " + clerk->quoted},
         clerk.get(), "这个角色不能读取数据表 closed.notes", {"GRANT USAGE ON SCHEMA \"closed\" TO " + clerk->quoted + ";"},
         "ERROR:  permission denied for schema closed", nullptr},
        {"the same schema under the owner", {}, shop.get(), "这个角色不能读取数据表 closed.notes",
         {"GRANT USAGE ON SCHEMA \"closed\" TO " + shop->quoted + ";",
          "GRANT SELECT ON \"closed\".\"notes\" TO " + shop->quoted + ";"},
         "ERROR:  permission denied for schema closed", nullptr},
        {"a table of another schema",
         {"CREATE SCHEMA other", "GRANT USAGE ON SCHEMA other TO " + shop->quoted, "CREATE TABLE other.\"Log\" (a int)"},
         shop.get(), "这个角色不能读取数据表 other.Log", {"GRANT SELECT ON \"other\".\"Log\" TO " + shop->quoted + ";"},
         "ERROR:  permission denied for table Log", nullptr},
        {"a large object of another role", {"SELECT lo_create(4242)"}, shop.get(), "这个角色不能读取大对象 4242",
         {"GRANT SELECT ON LARGE OBJECT 4242 TO " + shop->quoted + ";"}, "ERROR:  permission denied for large object 4242",
         nullptr},
        {"an owner that may not log in, named by its member",
         {"GRANT USAGE ON SCHEMA other TO " + clerk->quoted, "GRANT SELECT ON other.\"Log\" TO " + clerk->quoted,
          "GRANT SELECT ON LARGE OBJECT 4242 TO " + clerk->quoted,
          "REVOKE SELECT ON ALL SEQUENCES IN SCHEMA public FROM " + clerk->quoted, "ALTER TABLE lsz NO FORCE ROW LEVEL SECURITY",
          "ALTER ROLE " + shop->quoted + " NOLOGIN",
          "GRANT " + shop->quoted + " TO " + member.quoted},
         clerk.get(), "这个角色不能读取" + sequences, {seqGrant + clerk->quoted + ";"},
         "ERROR:  permission denied for sequence dgy_id_seq", &member},
    };
    db().disconnect();
    const QString dir = folder("refused");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (const QString& sql : c.admin)
            shop->admin(sql);
        leave();
        const bool backsUp = c.words.isEmpty();
        EXPECT_EQ(toolBacksUp(c.role), backsUp);
        QString error, details;
        EXPECT_EQ(backup::backupDatabase(as(c.role), dir + "/points.bak", &error, &details), backsUp) << qPrintable(error);
        if (backsUp) {
            QFile::remove(dir + "/points.bak");
            continue;
        }
        const QString end = !c.instead                     ? thenAgain
                            : c.instead == &member ? "或在数据库连接设置中改用角色“" + shop->name + "”的成员角色“" + member.name +
                                                         "”登录，再备份数据。"
                                                   : instead(*c.instead);
        EXPECT_EQ(error.toStdString(), refused(*c.role, c.words, c.statements, end).toStdString());
        EXPECT_TRUE(details.startsWith(c.details)) << qPrintable(details);
        EXPECT_EQ(QDir(dir).entryList(QDir::Files | QDir::Hidden), QStringList{});
        if (c.instead) {
            EXPECT_TRUE(backup::backupDatabase(as(c.instead), dir + "/instead.bak", &error)) << qPrintable(error);
            QFile::remove(dir + "/instead.bak");
        }
        for (const QString& sql : advised(error))
            shop->admin(sql);
        leave();
        EXPECT_TRUE(backup::backupDatabase(as(c.role), dir + "/points.bak", &error)) << qPrintable(error);
        QFile::remove(dir + "/points.bak");
    }
}

// A server answering in Chinese refuses in its own words: the clerk's words are the same as on one answering
// in English, the server's text apart is its own.
TEST_P(BackupRights, TheSameWordsOnAServerAnsweringInChinese)
{
    shop->admin("REVOKE SELECT ON ALL SEQUENCES IN SCHEMA public FROM " + clerk->quoted);
    shop->admin("ALTER TABLE lsz ENABLE ROW LEVEL SECURITY");
    shop->admin("CREATE POLICY own_unit ON lsz TO " + clerk->quoted + " USING (unit = 1)");
    if (db().execute("SET lc_messages = 'zh_CN.UTF-8'") != 0)
        GTEST_SKIP() << "the server cannot answer in Chinese (locale zh_CN.UTF-8 missing): "
                     << qPrintable(db().sqlErrText);
    db().rollback();
    const QString file = folder("chinese") + "/points.bak";
    QString english, englishDetails, chinese, chineseDetails;
    leave();
    EXPECT_FALSE(backup::backupDatabase(as(clerk.get()), file, &english, &englishDetails));
    shop->admin("ALTER DATABASE " + quote_ident(where.database) + " SET lc_messages = 'zh_CN.UTF-8'");
    leave();
    EXPECT_FALSE(backup::backupDatabase(as(clerk.get()), file, &chinese, &chineseDetails));
    EXPECT_EQ(chinese.toStdString(), english.toStdString());
    EXPECT_TRUE(english.contains("这个角色不能读取序列 dgy_id_seq") && english.contains("设有行级安全策略")) << qPrintable(english);
    EXPECT_TRUE(englishDetails.startsWith("ERROR:  ")) << qPrintable(englishDetails);
    EXPECT_TRUE(chineseDetails.startsWith("错误:")) << qPrintable(chineseDetails);
    EXPECT_FALSE(QFileInfo::exists(file));
}

INSTANTIATE_TEST_SUITE_P(Engines, BackupRights, ::testing::ValuesIn(testsupport::engines()), engineName);

}  // namespace
