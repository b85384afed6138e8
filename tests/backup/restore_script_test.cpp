// The restore on the server runs the backup's script as data on the program's own connection: a file that
// brings a line which is no SQL is refused with nothing run and nothing changed, a name of any characters
// restores, large objects restore, and the outcome of a COMMIT whose answer is lost is found out from the
// server, never told as hoped.
#include "backup/backup.h"
#include "backup/w_backup.h"
#include "tests/backup/rolesfixture.h"
#include "tests/support/relay.h"

#include <QFile>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>

using namespace kestova;

namespace {

class RestoreScript : public BackupRoles {
protected:
    // A restore with the fixture's sessions closed, through `serverName` when given; the main transaction
    // connected again afterwards.
    bool restoreAs(const testsupport::ServerRole* role, const QString& file, QString* error, QString* details,
                   backup::RestoreOutcome* outcome, const QString& serverName = {})
    {
        if (db().isConnected())
            db().disconnect();
        leave();
        backup::Database d = as(role);
        if (!serverName.isEmpty())
            d.serverName = serverName;
        const bool done = backup::restoreDatabase(d, file, error, details, nullptr, outcome);
        EXPECT_EQ(db().connect(), 0) << qPrintable(db().sqlErrText);
        return done;
    }
    // A statement of the owner of the tables on its own connection.
    QVariant asOwner(const QString& sql)
    {
        rt::Transaction t;
        shop->settings(t);
        t.autoCommit = true;
        EXPECT_EQ(t.connect(), 0) << qPrintable(t.sqlErrText);
        const QVariant v = sql.startsWith("SELECT") ? t.selectValue(sql) : QVariant(t.execute(sql));
        EXPECT_EQ(t.sqlCode, 0) << qPrintable(sql + ": " + t.sqlErrText);
        return v;
    }
};

// A backup whose statement of a table's drop (of another table of the backup), or of its making, is
// followed by a command of a client program (a same-length change of the archive's plain text, which leaves it whole): refused in the
// clerk's words with the line under details, under the owner and the superuser; the command never runs
// (its file is never made), and the database keeps its rows, its tables and the table itself.
TEST_P(RestoreScript, ACommandInTheBackupIsRefusedAndNothingRunsOrChanges)
{
    const QString table = QString("extra_") + QString("x").repeated(57);
    asOwner("CREATE TABLE " + table + " (a integer)");
    const QString file = folder("crafted") + "/points.bak";
    QString error, details;
    setName("备份时的名称");
    ASSERT_TRUE(backup::backupDatabase(as(shop.get()), file, &error)) << qPrintable(error);
    setName("现在的名称");
    const QByteArray bytes = readAll(file);
    QTemporaryDir made("/tmp/r-XXXXXX");
    const QByteArray ran = made.filePath("ran").toUtf8();
    const struct {
        const char* what;
        QByteArray text;       // in the archive as pg_dump wrote it
        QByteArray statement;  // a statement to put before the command
    } cases[] = {
        {"after a drop", "DROP TABLE public." + table.toUtf8() + ";\n", "DROP TABLE public.filler;"},
        {"after the making of a table", "CREATE TABLE public." + table.toUtf8() + " (\n", "CREATE TABLE public.e (a int);"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(bytes.count(c.text), 1);
        QByteArray crafted = c.statement + " \\! touch " + ran;
        ASSERT_LT(crafted.size(), c.text.size());
        crafted += QByteArray(c.text.size() - crafted.size() - 1, ' ') + "\n";
        QByteArray changed = bytes;
        changed.replace(c.text, crafted);
        const QString craftedFile = folder("crafted") + "/crafted.bak";
        writeAll(craftedFile, changed);
        for (const testsupport::ServerRole* role : {shop.get(), static_cast<testsupport::ServerRole*>(nullptr)}) {
            SCOPED_TRACE(role ? "under the owner" : "under the superuser");
            backup::RestoreOutcome outcome = backup::RestoreOutcome::Restored;
            EXPECT_FALSE(restoreAs(role, craftedFile, &error, &details, &outcome));
            EXPECT_EQ(error.toStdString(),
                      "备份文件中有不是数据库语句的内容，可能已损坏或被改动，数据未能恢复，当前数据库没有改变。");
            EXPECT_TRUE(details.startsWith("\\! touch " + QString::fromUtf8(ran))) << qPrintable(details);
            EXPECT_EQ(outcome, backup::RestoreOutcome::NothingChanged);
            EXPECT_FALSE(QFile::exists(QString::fromUtf8(ran)));
            EXPECT_EQ(name(), "现在的名称");
            EXPECT_EQ(value("SELECT count(*) FROM " + table).toInt(), 0);
            EXPECT_EQ(value("SELECT count(*) FROM filler").toInt(), kFillerRows);
        }
    }
}

// Names the script's lines would mislead a reader of lines with (a line break and a header's words in a
// table's name), and a large object of the owner's: restored under the owner and under the superuser.
TEST_P(RestoreScript, ATableOfAnyNameAndLargeObjectsRestore)
{
    asOwner("CREATE TABLE \"a\n-- Name: b\" (x text)");
    asOwner("INSERT INTO \"a\n-- Name: b\" VALUES ('第一行')");
    const QString object = asOwner("SELECT lo_from_bytea(0, 'abc')").toString();
    const QString file = folder("names") + "/points.bak";
    QString error, details;
    setName("备份时的名称");
    ASSERT_TRUE(backup::backupDatabase(as(shop.get()), file, &error)) << qPrintable(error);
    for (const testsupport::ServerRole* role : {shop.get(), static_cast<testsupport::ServerRole*>(nullptr)}) {
        SCOPED_TRACE(role ? "under the owner" : "under the superuser");
        setName("后来改的名称");
        exec("DELETE FROM \"a\n-- Name: b\"");
        commit();
        backup::RestoreOutcome outcome = backup::RestoreOutcome::NothingChanged;
        ASSERT_TRUE(restoreAs(role, file, &error, &details, &outcome)) << qPrintable(error + "\n" + details);
        EXPECT_EQ(outcome, backup::RestoreOutcome::Restored);
        EXPECT_EQ(name(), "备份时的名称");
        EXPECT_EQ(rows("SELECT x FROM \"a\n-- Name: b\""), QStringList{"第一行"});
        EXPECT_EQ(value("SELECT convert_from(lo_get(" + object + "), 'UTF8')").toString(), "abc");
        EXPECT_EQ(value("SELECT pg_get_userbyid(lomowner) FROM pg_largeobject_metadata").toString(), shop->name);
        commit();
    }
}

// The restore's COMMIT whose answer is lost: the server is asked what became of it. Carried out: told
// restored, the backup's rows there. Never arrived: told nothing changed, the rows as before. Carried out
// while the server cannot be reached again: told that it is not known, never that nothing changed.
TEST_P(RestoreScript, TheOutcomeOfACommitWhoseAnswerIsLostIsFoundOut)
{
    const QString file = folder("lost") + "/points.bak";
    QString error, details;
    setName("备份时的名称");
    ASSERT_TRUE(backup::backupDatabase(as(shop.get()), file, &error)) << qPrintable(error);
    testsupport::CommitRelay relay(where.serverName.section(':', -1).toInt());
    const struct {
        const char* what;
        testsupport::CommitRelay::Cut cut;
        bool outOfReach;
        backup::RestoreOutcome outcome;
        const char* name;
    } cases[] = {
        {"the server committed", testsupport::CommitRelay::Cut::AfterCommit, false, backup::RestoreOutcome::Restored,
         "备份时的名称"},
        {"the COMMIT never arrived", testsupport::CommitRelay::Cut::BeforeCommit, false,
         backup::RestoreOutcome::NothingChanged, "现在的名称"},
        {"the server committed and is out of reach", testsupport::CommitRelay::Cut::AfterCommit, true,
         backup::RestoreOutcome::NotKnown, "备份时的名称"},
    };
    backup::testhooks::setCommitFateWait(1000);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        setName("现在的名称");
        backup::testhooks::setStepHook([&](const QString& stage) {
            if (stage == "commit") {
                relay.arm(c.cut);
                relay.refuse(c.outOfReach);
            }
            return true;
        });
        backup::RestoreOutcome outcome = backup::RestoreOutcome::Restored;
        const int cuts = relay.cuts();
        const bool done = restoreAs(shop.get(), file, &error, &details, &outcome, relay.address());
        backup::testhooks::setStepHook({});
        relay.refuse(false);
        EXPECT_EQ(relay.cuts(), cuts + 1);
        EXPECT_EQ(done, c.outcome == backup::RestoreOutcome::Restored) << qPrintable(error + "\n" + details);
        EXPECT_EQ(outcome, c.outcome);
        EXPECT_EQ(name(), c.name);
        EXPECT_EQ(error.contains("没有改变"), c.outcome == backup::RestoreOutcome::NothingChanged) << qPrintable(error);
        if (c.outcome == backup::RestoreOutcome::NotKnown) {
            EXPECT_TRUE(error.contains("数据库可能已经恢复为备份中的数据，也可能仍是恢复前的数据")) << qPrintable(error);
        }
    }
    backup::testhooks::setCommitFateWait(backup::testhooks::kCommitFateWaitMs);
}

// At the backup window (数据恢复), a restore whose outcome is not known is told as such, never as a
// failure that changed nothing, and the session ends as after a restore: the database may have changed
// under the open windows.
TEST_P(RestoreScript, TheWindowTellsAnOutcomeNotKnownAndEndsTheSession)
{
    const QString file = folder("window") + "/points.bak";
    QString error;
    setName("备份时的名称");
    ASSERT_TRUE(backup::backupDatabase(as(shop.get()), file, &error)) << qPrintable(error);
    setName("现在的名称");
    testsupport::CommitRelay relay(where.serverName.section(':', -1).toInt());
    testsupport::DbSettings asShop = where;
    asShop.serverName = relay.address();
    asShop.logId = shop->name;
    asShop.logPass = testsupport::ServerRole::password;
    testsupport::writeDatabaseSettings(ini_file, asShop);
    db().disconnect();
    leave();
    backup::testhooks::setCommitFateWait(1000);
    backup::testhooks::setStepHook([&](const QString& stage) {
        if (stage == "commit") {
            relay.arm(testsupport::CommitRelay::Cut::AfterCommit);
            relay.refuse(true);
        }
        return true;
    });

    rt::Window* opened = nullptr;
    rt::open("w_backup", &opened);
    const QPointer<w_backup> w(static_cast<w_backup*>(opened));
    ASSERT_FALSE(w.isNull());
    rt::msgbox_script::clear();
    rt::filedialog_script::answer(file);
    rt::msgbox_script::answer(1);
    QTest::mouseClick(w->cb_2, Qt::LeftButton);
    backup::testhooks::setStepHook({});
    backup::testhooks::setCommitFateWait(backup::testhooks::kCommitFateWaitMs);
    relay.refuse(false);
    const QStringList shown = boxes();
    ASSERT_GE(shown.size(), 2) << qPrintable(shown.join('\n'));
    EXPECT_TRUE(shown[1].startsWith("提示 |不能确定数据库是否已经还原! \n恢复数据的最后一步已经发给数据库服务器")) << qPrintable(shown[1]);
    EXPECT_FALSE(shown.join('\n').contains("没有改变")) << qPrintable(shown.join('\n'));
    EXPECT_TRUE(w.isNull() || w->isClosed());
    ASSERT_EQ(db().connect(), 0) << qPrintable(db().sqlErrText);
    EXPECT_EQ(name(), "备份时的名称");
}

INSTANTIATE_TEST_SUITE_P(Engines, RestoreScript, ::testing::ValuesIn(testsupport::engines()), engineName);

}  // namespace
