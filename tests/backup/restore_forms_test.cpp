// The restore on the server takes every archive pg_dump writes of a shop's whole database, whatever encoding
// it was written in (-E) and whether its names were quoted or not, and restores the shop as it was backed up;
// an archive that lacks the rows of any of the system's tables is refused before anything runs, saying which,
// with nothing changed. A shop with odd names (Chinese, blanks, quotes) in a database in UTF8 and one in
// EUC_CN, whose own backups restore too.
#include "backup/backup.h"
#include "tests/backup/rolesfixture.h"

#include <QProcess>
#include <QProcessEnvironment>

#include <functional>

using namespace kestova;

namespace {

class RestoreForms : public BackupRoles {
protected:
    void SetUp() override
    {
        BackupRoles::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        // With an extension the superuser made and the owner's objects of odd names beside the system's tables.
        shopOwnsDatabase();
        clerk->admin("CREATE EXTENSION pg_trgm");
        asOwner("CREATE SCHEMA \"Shop 店\"");
        asOwner("CREATE SCHEMA extra");
        asOwner("CREATE TYPE extra.pair AS (a integer, b integer)");
        asOwner("CREATE FUNCTION public.pair_sum(extra.pair) RETURNS integer LANGUAGE sql IMMUTABLE AS "
                "'SELECT $1.a + $1.b'");
        asOwner("CREATE TABLE \"Shop 店\".\"会员 \"\"表\"\"\" (id integer PRIMARY KEY, \"名 称\" text, 分 extra.pair)");
        asOwner("COMMENT ON TABLE \"Shop 店\".\"会员 \"\"表\"\"\" IS '会员''表\"\\'");
        asOwner("CREATE VIEW public.会员名单 AS SELECT id, \"名 称\", public.pair_sum(分) AS 分 FROM "
                "\"Shop 店\".\"会员 \"\"表\"\"\"");
        asOwner("INSERT INTO \"Shop 店\".\"会员 \"\"表\"\"\" VALUES (1, '张三\\', (1, 2)), (2, '李\"四''', (3, 4))");
    }

    // The database made again in `encoding`, holding what it held.
    void reencode(const QString& encoding)
    {
        const QString file = folder("reencode") + "/whole.dump";
        ASSERT_TRUE(tool("pg_dump", {"-Fc", "-f", file, where.database}));
        db().disconnect();
        leave();
        rt::Transaction admin;
        testsupport::DbSettings server = where;
        server.database = "postgres";
        testsupport::applySettings(server, admin);
        admin.autoCommit = true;
        ASSERT_EQ(admin.connect(), 0) << qPrintable(admin.sqlErrText);
        const QString name = quote_ident(where.database);
        for (const QString& sql :
             {"DROP DATABASE " + name, "CREATE DATABASE " + name + " ENCODING '" + encoding +
                                           "' LC_COLLATE 'C' LC_CTYPE 'C' TEMPLATE template0 OWNER " + shop->quoted,
              "ALTER DATABASE " + name + " SET lc_messages = 'C'"})
            ASSERT_EQ(testsupport::FixtureDoor(admin).execute(sql), 0) << qPrintable(sql + ": " + admin.sqlErrText);
        admin.disconnect();
        ASSERT_TRUE(tool("pg_restore", {"-d", where.database, file}));
        ASSERT_EQ(db().connect(), 0) << qPrintable(db().sqlErrText);
        ASSERT_EQ(value("SELECT pg_encoding_to_char(encoding) FROM pg_database WHERE datname = current_database()")
                      .toString(),
                  encoding);
    }

    // The machine's `program` (pg_dump, pg_restore) run by the superuser on the test's server; what it
    // writes to `out` where given.
    bool tool(const QString& program, const QStringList& args, QByteArray* out = nullptr)
    {
        QProcessEnvironment env;
        env.insert("PGHOST", where.serverName.section(':', 0, 0));
        env.insert("PGPORT", where.serverName.section(':', 1));
        env.insert("PGUSER", where.logId);
        env.insert("PGPASSWORD", where.logPass);
        QProcess p;
        p.setProcessEnvironment(env);
        p.start(backup::pgToolDir() + "/" + program, QStringList{"--no-password"} + args);
        const bool ok = p.waitForFinished(-1) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
        if (out)
            *out = p.readAllStandardOutput();
        EXPECT_TRUE(ok) << qPrintable(program + " " + args.join(' ') + ": " + p.readAllStandardError());
        return ok;
    }

    // An archive pg_dump writes of the database with `options`, the shop's name in it "备份时的名称".
    QString dumped(const QString& name, const QStringList& options)
    {
        const QString file = folder(name) + "/points.bak";
        setName("备份时的名称");
        return tool("pg_dump", QStringList{"-Fc", "-f", file} + options + QStringList{where.database}) ? file : QString();
    }
    // The program's own backup under the owner, the shop's name in it "备份时的名称".
    QString ownBackup(const QString& name)
    {
        const QString file = folder(name) + "/points.bak";
        setName("备份时的名称");
        QString error;
        EXPECT_TRUE(backup::backupDatabase(as(shop.get()), file, &error)) << qPrintable(error);
        return error.isEmpty() ? file : QString();
    }

    // What a restore brings back, a line each: the shop's name, the rows of the system's tables and of the
    // odd names' table, the view over it through the function, the table's comment.
    std::string state()
    {
        QStringList s{name(), value("SELECT count(*) FROM filler").toString(),
                      value("SELECT count(*) FROM sell_user").toString()};
        s << rows("SELECT id, \"名 称\", 分 FROM public.会员名单 ORDER BY id");
        s << value("SELECT obj_description('\"Shop 店\".\"会员 \"\"表\"\"\"'::regclass, 'pg_class')").toString();
        if (partitions)
            s << value("SELECT string_agg(tableoid::regclass::text || ':' || k, ',' ORDER BY k) FROM public.kind_p")
                     .toString();
        return s.join('\n').toStdString();
    }
    // The database changed since the backup: the restore must undo it.
    void changed()
    {
        setName("现在的名称");
        asOwner("DELETE FROM \"Shop 店\".\"会员 \"\"表\"\"\" WHERE id = 1");
        asOwner("DELETE FROM sell_user");
        if (partitions)
            asOwner("DELETE FROM public.kind_p WHERE k = 1");
    }
    bool partitions = false;  // the shop holds the partitions' tree kind_p, whose rows state() tells

    // Each archive restored under the owner and the superuser: told restored, the database as it was backed up.
    void expectRestoredEqual(const char* what, const std::function<QString(const QString&)>& archive)
    {
        SCOPED_TRACE(what);
        const QString file = archive(QString(what).replace(' ', '_'));
        ASSERT_FALSE(file.isEmpty());
        const std::string backedUp = state();
        for (const testsupport::ServerRole* role : {shop.get(), static_cast<testsupport::ServerRole*>(nullptr)}) {
            SCOPED_TRACE(role ? "under the owner" : "under the superuser");
            changed();
            ASSERT_NE(state(), backedUp);
            QString error, details;
            EXPECT_TRUE(restore(role, file, &error, &details)) << qPrintable(error + "\n" + details);
            EXPECT_EQ(state(), backedUp);
        }
    }
};

// A database in UTF8 holding a character whose second byte in GBK is a backslash (乗, 0x81 0x5c) in a text
// ending a line of COPY data and in a comment: archives in GBK, GB18030 and EUC_CN, and one whose every name
// pg_dump quoted (a function of a composite type of the shop's: pair_sum("extra"."pair"); the comment on the
// extension: "pg_trgm"), restore equal.
TEST_P(RestoreForms, ArchivesInEveryEncodingAndQuotingRestoreEqual)
{
    asOwner("INSERT INTO \"Shop 店\".\"会员 \"\"表\"\"\" VALUES (3, '乗', (5, 6))");
    asOwner("COMMENT ON FUNCTION public.pair_sum(extra.pair) IS '乗'");
    const struct {
        const char* what;
        QStringList options;
    } cases[] = {
        {"GBK", {"-E", "GBK"}},
        {"GB18030", {"-E", "GB18030"}},
        {"quoted names", {"--quote-all-identifiers"}},
    };
    for (const auto& c : cases)
        expectRestoredEqual(c.what, [&](const QString& name) { return dumped(name, c.options); });
    // EUC_CN holds no 乗.
    asOwner("DELETE FROM \"Shop 店\".\"会员 \"\"表\"\"\" WHERE id = 3");
    asOwner("COMMENT ON FUNCTION public.pair_sum(extra.pair) IS NULL");
    expectRestoredEqual("EUC_CN", [&](const QString& name) { return dumped(name, {"-E", "EUC_CN"}); });
}

// A database in EUC_CN: pg_dump's archives in its own encoding, with names quoted or not, and the program's
// own backup restore equal; the backup is written in UTF8 and reads as a backup.
TEST_P(RestoreForms, AnEucCnDatabaseRestoresFromEveryArchive)
{
    reencode("EUC_CN");
    if (HasFatalFailure())
        return;
    expectRestoredEqual("its own encoding", [&](const QString& name) { return dumped(name, {}); });
    expectRestoredEqual("quoted names", [&](const QString& name) { return dumped(name, {"--quote-all-identifiers"}); });
    expectRestoredEqual("the program's backup", [&](const QString& name) {
        const QString file = ownBackup(name);
        QString error;
        EXPECT_TRUE(backup::verifyBackup(as(shop.get()), file, &error)) << qPrintable(error);
        QByteArray preamble;
        EXPECT_TRUE(tool("pg_restore", {"-L", "/dev/null", "-f", "-", file}, &preamble));
        EXPECT_TRUE(preamble.contains("\nSET client_encoding = 'UTF8';\n")) << preamble.constData();
        return file;
    });
}

// An archive in GBK changed so that a character is none of GBK (0x81 before a blank): in a comment the
// script holds, and in a schema's name the listing holds. Refused in words naming the encoding and the bytes,
// with nothing changed.
TEST_P(RestoreForms, BytesNoCharacterOfTheArchivesEncodingAreRefusedAndNothingChanges)
{
    asOwner("COMMENT ON FUNCTION public.pair_sum(extra.pair) IS '乗'");
    const QByteArray bytes = readAll(dumped("gbk", {"-E", "GBK"}));
    const struct {
        const char* what;
        QByteArray from, to;
        QString words, details;
    } cases[] = {
        {"in the script", "IS '\x81\x5c';", "IS '\x81 ';",
         "备份文件按字符编码 GBK 写成，其中有不能按这种编码读取的内容（见详情），数据未能恢复，当前数据库没有改变。",
         "字节 0x81 0x20 0x27 0x3b"},
        {"in the listing", "Shop \xb5\xea", "Shop \xb5\x20",
         "备份文件按字符编码 GBK 写成，其中有不能按这种编码读取的内容（字节 0xb5 0x20 0x20 0x74），本系统无法读取这个备份文件。"
         "\r\n\r\n数据未能恢复，当前数据库没有改变。",
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(bytes.contains(c.from));
        const QString file = folder("changed") + "/points.bak";
        writeAll(file, QByteArray(bytes).replace(c.from, c.to));
        changed();
        const std::string before = state();
        for (const testsupport::ServerRole* role : {shop.get(), static_cast<testsupport::ServerRole*>(nullptr)}) {
            SCOPED_TRACE(role ? "under the owner" : "under the superuser");
            QString error, details;
            EXPECT_FALSE(restore(role, file, &error, &details));
            EXPECT_EQ(error.toStdString(), c.words.toStdString());
            EXPECT_EQ(details.toStdString(), c.details.toStdString());
            EXPECT_EQ(state(), before);
        }
    }
}

// An archive of the structure alone, and one that left out the rows of one of the system's tables: refused
// by the restore and the backup check, naming the tables whose rows it lacks, with nothing changed.
TEST_P(RestoreForms, AnArchiveLackingATablesRowsIsRefusedAndNothingChanges)
{
    const struct {
        const char* what;
        QStringList options;
        QString words;
    } cases[] = {
        {"structure alone", {"-s"}, "备份文件中只有本系统数据表的定义，没有其中的数据：这不是完整的备份，不能用来恢复数据。"},
        {"a table's rows left out", {"--exclude-table-data=public.lsz"},
         "备份文件中没有本系统数据表 lsz 中的数据：这不是完整的备份，不能用来恢复数据。"},
        {"the units' accounts and the gifts left out",
         {"--exclude-table-data=public.jfdhsp", "--exclude-table-data=public.user_unit_trade"},
         "备份文件中没有本系统数据表 user_unit_trade、jfdhsp 中的数据：这不是完整的备份，不能用来恢复数据。"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString file = dumped(QString(c.what).replace(' ', '_'), c.options);
        ASSERT_FALSE(file.isEmpty());
        changed();
        const std::string before = state();
        const QString words = c.words;
        QString error;
        EXPECT_FALSE(backup::verifyBackup(target(), file, &error));
        EXPECT_EQ(error.toStdString(), words.toStdString());
        for (const testsupport::ServerRole* role : {shop.get(), static_cast<testsupport::ServerRole*>(nullptr)}) {
            SCOPED_TRACE(role ? "under the owner" : "under the superuser");
            QString details;
            EXPECT_FALSE(restore(role, file, &error, &details));
            EXPECT_EQ(error.toStdString(), (words + "\r\n\r\n数据未能恢复，当前数据库没有改变。").toStdString());
            EXPECT_EQ(state(), before);
        }
    }
}

// An archive whose every name pg_dump quoted, holding a function of the superuser's: the owner's restore is
// refused before anything runs, naming the function as the restore of any archive does.
TEST_P(RestoreForms, AnotherRolesObjectIsNamedWhateverTheQuoting)
{
    clerk->admin("CREATE FUNCTION public.points_units() RETURNS integer LANGUAGE sql AS 'SELECT 1'");
    const QString file = dumped("others", {"--quote-all-identifiers"});
    ASSERT_FALSE(file.isEmpty());
    changed();
    const std::string before = state();
    QString error, details;
    EXPECT_FALSE(restore(shop.get(), file, &error, &details));
    EXPECT_TRUE(error.contains("函数“public.points_units()”（属于角色“" + where.logId + "”）")) << qPrintable(error);
    EXPECT_EQ(state(), before);
}

// A table of the owner's stored by a table access method the superuser made: the archive makes the access
// method anew, the table is the same. The program's backup restores under the superuser.
TEST_P(RestoreForms, ATableOfAnAccessMethodTheSuperuserMadeRestores)
{
    clerk->admin("CREATE ACCESS METHOD heap_too TYPE TABLE HANDLER heap_tableam_handler");
    asOwner("CREATE TABLE public.kept (a integer) USING heap_too");
    asOwner("INSERT INTO public.kept VALUES (7)");
    const QString file = ownBackup("access_method");
    ASSERT_FALSE(file.isEmpty());
    changed();
    QString error, details;
    EXPECT_TRUE(restore(nullptr, file, &error, &details)) << qPrintable(error + "\n" + details);
    EXPECT_EQ(name(), "备份时的名称");
    EXPECT_EQ(rows("SELECT a.amname || ' ' || k.a FROM public.kept k, pg_class c JOIN pg_am a ON a.oid = c.relam "
                   "WHERE c.oid = 'public.kept'::regclass"),
              QStringList{"heap_too 7"});
}

// The tar file pg_dump writes, and the rows of a partitions' tree two levels deep written through its top
// table (--load-via-partition-root, with COPY and with INSERT): each restores equal. A plain SQL script and a
// folder (its toc.dat picked, whose data files cut short read as whole) are refused in words that say what
// each is, nothing changed.
TEST_P(RestoreForms, TarAndThePartitionsRowsThroughTheirTableRestoreEqual)
{
    partitions = true;
    asOwner("CREATE TABLE public.kind_p (k integer, v text) PARTITION BY RANGE (k)");
    asOwner("CREATE TABLE public.kind_p1 PARTITION OF public.kind_p FOR VALUES FROM (0) TO (100) PARTITION BY RANGE (k)");
    asOwner("CREATE TABLE public.kind_p11 PARTITION OF public.kind_p1 FOR VALUES FROM (0) TO (10)");
    asOwner("CREATE TABLE public.kind_p12 PARTITION OF public.kind_p1 FOR VALUES FROM (10) TO (100)");
    asOwner("INSERT INTO public.kind_p VALUES (1, 'a'), (20, 'b')");
    const struct {
        const char* what;
        QStringList options;
    } cases[] = {
        {"tar", {"-Ft"}},
        {"through the top table", {"--load-via-partition-root"}},
        {"inserted through the top table", {"--load-via-partition-root", "--inserts"}},
    };
    for (const auto& c : cases)
        expectRestoredEqual(c.what, [&](const QString& name) { return dumped(name, c.options); });

    const std::pair<QString, const char*> refused[] = {{dumped("plain", {"-Fp"}), "纯文本 SQL 脚本"},
                                                       {dumped("folder", {"-Fd"}) + "/toc.dat", "目录格式（-Fd）"}};
    changed();
    const std::string before = state();
    for (const auto& [file, words] : refused) {
        SCOPED_TRACE(words);
        QString error, details;
        EXPECT_FALSE(restore(shop.get(), file, &error, &details));
        EXPECT_TRUE(error.contains(QString::fromUtf8(words))) << qPrintable(error);
    }
    EXPECT_EQ(state(), before);
}

// A tar archive cut at each of its blocks, and one with a member's header changed: refused by the backup
// check and the restore as damaged, nothing changed (pg_restore reading a tar cut short may loop for good).
TEST_P(RestoreForms, ATarCutAtAnyBlockIsRefusedAndNothingChanges)
{
    const QByteArray bytes = readAll(dumped("tar", {"-Ft"}));
    ASSERT_GT(bytes.size(), 2048);
    changed();
    const std::string before = state();
    const QString file = folder("cut") + "/cut.tar";
    const auto refused = [&](const QByteArray& damaged) {
        writeAll(file, damaged);
        QString error, details;
        EXPECT_FALSE(backup::verifyBackup(target(), file, &error));
        EXPECT_TRUE(error.startsWith("备份文件已损坏或不完整：tar 文件")) << qPrintable(error);
        EXPECT_FALSE(restore(shop.get(), file, &error, &details));
        EXPECT_TRUE(error.startsWith("备份文件已损坏或不完整：tar 文件")) << qPrintable(error);
    };
    for (qsizetype at = 512; at < bytes.size(); at += 512) {
        SCOPED_TRACE(at);
        refused(bytes.left(at));
    }
    QByteArray header = bytes;
    header[124 + 5] = header[124 + 5] == '1' ? '2' : '1';  // a digit of the first member's size
    refused(header);
    EXPECT_EQ(state(), before);
}

INSTANTIATE_TEST_SUITE_P(Engines, RestoreForms, ::testing::ValuesIn(testsupport::engines()), engineName);

}  // namespace
