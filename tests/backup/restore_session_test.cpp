// The restore on the server leaves no session of its own holding the tables: where the link breaks once its
// unit of work began, the program reaches the server again and ends its session before the clerk is told;
// where it cannot, the box names the session and the statement that ends it, and the session still ends by
// the program's own limit, which the backup's script does not lift. After a restart of the server, what
// became of the restore is told as it is.
#include "backup/backup.h"
#include "tests/backup/rolesfixture.h"
#include "tests/support/ownserver.h"
#include "tests/support/relay.h"
#include "tests/support/waitfor.h"

#include <QFile>
#include <QThread>
#include <atomic>
#include <chrono>
#include <thread>

using namespace kestova;
using testsupport::CommitRelay;

namespace {

class RestoreSession : public BackupRoles {
protected:
    void TearDown() override
    {
        backup::testhooks::setStepHook({});
        backup::testhooks::setCommitFateWait(backup::testhooks::kCommitFateWaitMs);
        backup::testhooks::setIdleInWorkLimit(-1);
        backup::testhooks::setSilenceLimit(-1);
        backup::testhooks::setToolSilence(backup::testhooks::kToolSilenceMs);
        backup::testhooks::setToolDir({});
        BackupRoles::TearDown();
    }
    // A backup under the owner, the database's name changed after it.
    QString backedUp()
    {
        const QString file = folder("session") + "/points.bak";
        QString error;
        setName("备份时的名称");
        EXPECT_TRUE(backup::backupDatabase(as(shop.get()), file, &error)) << qPrintable(error);
        setName("现在的名称");
        return file;
    }
    // A restore of `file` into `database` (empty: the fixture's) under `role` (the superuser: none) through
    // `relay`, with the fixture's sessions closed; `atCommit` is called as the COMMIT is about to go out. The
    // main transaction is connected again afterwards.
    bool restoreThrough(const CommitRelay& relay, const testsupport::ServerRole* role, const QString& file,
                        QString& error, backup::RestoreOutcome& outcome, const std::function<void()>& atCommit = {},
                        const QString& database = {}, QString* notice = nullptr)
    {
        if (db().isConnected())
            db().disconnect();
        leave();
        backup::Database d = as(role);
        d.serverName = relay.address();
        if (!database.isEmpty())
            d.database = database;
        backup::testhooks::setStepHook([&](const QString& stage) {
            if (stage == "commit" && atCommit)
                atCommit();
            return true;
        });
        QString details;
        outcome = backup::RestoreOutcome::Restored;
        const bool done = backup::restoreDatabase(d, file, &error, &details, notice, &outcome);
        backup::testhooks::setStepHook({});
        EXPECT_EQ(db().connect(), 0) << qPrintable(db().sqlErrText);
        return done;
    }
    // The process numbers of the other sessions on the database that are not idle (inside a unit of work,
    // or one that failed, or running a statement) or hold a lock.
    QStringList holding()
    {
        const QStringList pids = rows(
            "SELECT a.pid::text FROM pg_stat_activity a WHERE a.datname = current_database() AND a.pid <> "
            "pg_backend_pid() AND a.backend_type = 'client backend' AND (a.state <> 'idle' OR EXISTS (SELECT 1 "
            "FROM pg_locks l WHERE l.pid = a.pid)) ORDER BY 1");
        commit();
        return pids;
    }
};

// The link lost once the restore's unit of work began, where the server does not notice (the relay closes
// the program's side and keeps the server's open): in a COPY of the backup's rows, at the ROLLBACK after the
// server refused a drop (a view of the superuser's on a table of the backup), at the COMMIT, which never
// arrives. The program ends its own session before it tells: told nothing changed, no word of a session
// left, and no session is in a unit of work or holds a lock once the restore returns.
TEST_P(RestoreSession, ALinkLostOnceTheWorkBeganLeavesNoSessionHoldingTheTables)
{
    const QString file = backedUp();
    CommitRelay relay(where.serverName.section(':', -1).toInt());
    const struct {
        const char* what;
        CommitRelay::Cut cut;
        bool refused;
    } cases[] = {
        {"in a COPY", CommitRelay::Cut::LeaveInCopy, false},
        {"at the ROLLBACK after a refusal", CommitRelay::Cut::LeaveBeforeRollback, true},
        {"at the COMMIT", CommitRelay::Cut::LeaveBeforeCommit, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.refused) {
            exec("CREATE VIEW filler_view AS SELECT * FROM filler");
            commit();
        }
        const bool atCommit = c.cut == CommitRelay::Cut::LeaveBeforeCommit;
        if (!atCommit)
            relay.arm(c.cut);
        const int cuts = relay.cuts();
        QString error;
        backup::RestoreOutcome outcome;
        EXPECT_FALSE(restoreThrough(relay, shop.get(), file, error, outcome, [&] {
            if (atCommit)
                relay.arm(c.cut);
        }));
        EXPECT_EQ(relay.cuts(), cuts + 1);
        EXPECT_EQ(outcome, backup::RestoreOutcome::NothingChanged);
        EXPECT_TRUE(error.contains("当前数据库没有改变")) << qPrintable(error);
        EXPECT_FALSE(error.contains("pg_terminate_backend")) << qPrintable(error);
        EXPECT_EQ(holding().join(' ').toStdString(), "");
        EXPECT_EQ(name(), "现在的名称");
        if (c.refused) {
            exec("DROP VIEW filler_view");
            commit();
        }
    }
}

// The link lost and the server out of reach for longer than the program waits (the relay drops everything
// from the cut on, then lets it through). At the COMMIT, which never arrives: told that it is not known,
// never that nothing changed, with the session's number and the statement that ends it; the session, idle
// in its unit of work, ends by the program's limit (short here), which the backup's script (SET
// idle_in_transaction_session_timeout = 0) did not lift. In a COPY: told nothing changed, with the same
// words of the session, which waits for data and ends by the statement the box gives.
TEST_P(RestoreSession, ASessionOutOfReachIsNamedAndKeepsTheProgramsLimit)
{
    const QString file = backedUp();
    CommitRelay relay(where.serverName.section(':', -1).toInt());
    backup::testhooks::setCommitFateWait(1000);
    backup::testhooks::setIdleInWorkLimit(10);
    const struct {
        const char* what;
        CommitRelay::Cut cut;
        backup::RestoreOutcome outcome;
        bool endsItself;
    } cases[] = {
        {"at the COMMIT", CommitRelay::Cut::LeaveBeforeCommit, backup::RestoreOutcome::NotKnown, true},
        {"in a COPY", CommitRelay::Cut::LeaveInCopy, backup::RestoreOutcome::NothingChanged, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const bool atCommit = c.cut == CommitRelay::Cut::LeaveBeforeCommit;
        if (!atCommit)
            relay.arm(c.cut, 0, true);
        QString error;
        backup::RestoreOutcome outcome;
        EXPECT_FALSE(restoreThrough(relay, shop.get(), file, error, outcome, [&] {
            if (atCommit)
                relay.arm(c.cut, 0, true);
        }));
        relay.drop(false);
        EXPECT_EQ(outcome, c.outcome);
        EXPECT_EQ(error.contains("没有改变"), c.outcome == backup::RestoreOutcome::NothingChanged) << qPrintable(error);
        const QStringList held = holding();
        ASSERT_EQ(held.size(), 1) << qPrintable(error);
        EXPECT_TRUE(error.contains("可能仍留在服务器上，占用着数据表")) << qPrintable(error);
        EXPECT_TRUE(error.contains("\r\nSELECT pg_terminate_backend(" + held[0] + ");\r\n")) << qPrintable(error);
        if (!c.endsItself) {
            EXPECT_TRUE(value("SELECT pg_terminate_backend(" + held[0] + ")").toBool());
            commit();
        }
        testsupport::waitFor([&] { return holding().isEmpty(); });
        EXPECT_EQ(holding().join(' ').toStdString(), "");
        EXPECT_EQ(name(), "现在的名称");
    }
}

// Ends, as an administrator would, the sessions on the database that wait for their client while running a
// statement (a restore's COPY whose link is held), once `after` has passed without `done`; true where it did.
class EndedByHand {
public:
    EndedByHand(const testsupport::DbSettings& where, int afterMs)
        : m_thread([this, where, afterMs] {
              for (int waited = 0; waited < afterMs && !m_done; waited += 100)
                  std::this_thread::sleep_for(std::chrono::milliseconds(100));
              if (m_done)
                  return;
              rt::Transaction admin;
              testsupport::applySettings(where, admin);
              admin.autoCommit = true;
              if (admin.connect() == 0 &&
                  admin.selectValue("SELECT count(pg_terminate_backend(pid)) FROM pg_stat_activity WHERE datname = "
                                    "current_database() AND pid <> pg_backend_pid() AND state = 'active' AND "
                                    "wait_event_type = 'Client'")
                          .toInt() > 0)
                  m_ended = true;
          })
    {
    }
    ~EndedByHand() { done(); }
    bool done()
    {
        m_done = true;
        if (m_thread.joinable())
            m_thread.join();
        return m_ended;
    }

private:
    std::atomic<bool> m_done{false}, m_ended{false};
    std::thread m_thread;
};

// The link held open and silent in the middle of a COPY by something in between, the server reachable on
// new links (the silence limit short here): the session waits for the program's data, which is no work.
// The program gives the link up once the silence has lasted and ends its own session on a new link: told
// nothing changed, no word of a session left, no session holding a lock, the database as it stood, and no
// session ended by hand.
TEST_P(RestoreSession, ALinkHeldSilentInACopyIsGivenUpAndItsSessionEnded)
{
    const QString file = backedUp();
    CommitRelay relay(where.serverName.section(':', -1).toInt());
    backup::testhooks::setSilenceLimit(1000);
    relay.arm(CommitRelay::Cut::HoldInCopy);
    QString error;
    backup::RestoreOutcome outcome;
    EndedByHand byHand(where, 60000);
    EXPECT_FALSE(restoreThrough(relay, shop.get(), file, error, outcome));
    EXPECT_FALSE(byHand.done()) << "the restore's session was ended by hand";
    EXPECT_EQ(relay.cuts(), 1);
    EXPECT_EQ(outcome, backup::RestoreOutcome::NothingChanged);
    EXPECT_TRUE(error.contains("当前数据库没有改变")) << qPrintable(error);
    EXPECT_FALSE(error.contains("pg_terminate_backend")) << qPrintable(error);
    EXPECT_EQ(holding().join(' ').toStdString(), "");
    EXPECT_EQ(name(), "现在的名称");
}

// pg_restore that writes nothing for longer than the program waits for it (its file on a disk or a network
// that stopped; here a stand-in that sleeps, the bound short): in its listing, and in the script in the
// middle of a COPY, the server's session waiting for the data. It is stopped, and the clerk told that it
// wrote nothing and that nothing changed; no session holds a lock, the database as it stood.
TEST_P(RestoreSession, APgRestoreThatWritesNothingIsStoppedWithinItsBound)
{
    const QString file = backedUp();
    const QString real = backup::pgToolDir() + "/pg_restore";
    const struct {
        const char* what;
        QString script;  // the stand-in's body after its first line
        QString error;   // how the clerk's words begin
        QString details;
    } cases[] = {
        {"the listing", "case \"$1\" in --list) exec sleep 60;; esac\nexec \"" + real + "\" \"$@\"\n",
         "数据库工具 pg_restore 在 2 秒内没有任何输出", ""},
        {"the script, in a COPY",
         "case \"$1\" in --list|-L) exec \"" + real + "\" \"$@\";; esac\n\"" + real +
             "\" \"$@\" | sed '/FROM stdin;$/q'\nexec sleep 60\n",
         "备份文件未能读完，数据未能恢复，当前数据库没有改变", "pg_restore 在 2 秒内没有任何输出"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString dir = folder(QString("tools") + QString::number(&c - cases));
        QFile tool(dir + "/pg_restore");
        ASSERT_TRUE(tool.open(QIODevice::WriteOnly));
        tool.write(("#!/bin/sh\n" + c.script).toUtf8());
        tool.close();
        tool.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        backup::testhooks::setToolDir(dir);
        backup::testhooks::setToolSilence(2000);
        QString error, details;
        EXPECT_FALSE(restore(shop.get(), file, &error, &details));
        backup::testhooks::setToolDir({});
        EXPECT_TRUE(error.startsWith(c.error)) << qPrintable(error);
        EXPECT_TRUE(error.contains("当前数据库没有改变")) << qPrintable(error);
        EXPECT_TRUE(c.details.isEmpty() ? details.isEmpty() : details.startsWith(c.details)) << qPrintable(details);
        EXPECT_EQ(holding().join(' ').toStdString(), "");
        EXPECT_EQ(name(), "现在的名称");
    }
}

// The restore committed and answered, the check of the tables afterwards impossible: the server ended the
// session made for it, and lets no new connection in. The data is restored: told so, with the words that
// only the check could not be made, never an error.
TEST_P(RestoreSession, ACommittedRestoreWhoseTablesCannotBeCheckedIsToldRestored)
{
    const QString file = backedUp();
    CommitRelay relay(where.serverName.section(':', -1).toInt());
    backup::testhooks::setCommitFateWait(1000);
    QString error, notice;
    backup::RestoreOutcome outcome;
    EXPECT_TRUE(restoreThrough(
        relay, shop.get(), file, error, outcome,
        [&] {
            rt::Transaction t;
            testsupport::applySettings(where, t);
            t.autoCommit = true;
            ASSERT_EQ(t.connect(), 0) << qPrintable(t.sqlErrText);
            // The restore's own session is inside its unit of work; the check's waits idle.
            EXPECT_EQ(testsupport::FixtureDoor(t).execute(
                          "SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE datname = current_database() "
                          "AND pid <> pg_backend_pid() AND backend_type = 'client backend' AND state = 'idle'"),
                      0)
                << qPrintable(t.sqlErrText);
            relay.refuse(true);
        },
        {}, &notice))
        << qPrintable(error);
    relay.refuse(false);
    EXPECT_EQ(outcome, backup::RestoreOutcome::Restored);
    EXPECT_TRUE(notice.startsWith("数据已经恢复为备份中的数据，只是恢复之后没能查看数据库中的数据表（")) << qPrintable(notice);
    EXPECT_EQ(name(), "备份时的名称");
}

// The same fixture on a server of the test's own, which the test restarts as a crash would.
class RestoreOnRestart : public RestoreSession {
protected:
    void SetUp() override
    {
        if (GetParam() != "postgresql")
            GTEST_SKIP() << "roles and owners are the server's";
        server = std::make_unique<testsupport::OwnServer>();
        ASSERT_TRUE(server->ok());
        // The fixture's database and roles are made on that server.
        const QByteArray port = qgetenv("LOYALTY_TEST_PGPORT");
        qputenv("LOYALTY_TEST_PGPORT", QByteArray::number(server->port()));
        RestoreSession::SetUp();
        qputenv("LOYALTY_TEST_PGPORT", port);
    }
    void TearDown() override
    {
        RestoreSession::TearDown();
        server.reset();
    }
    std::unique_ptr<testsupport::OwnServer> server;
};

// The answer to the restore's COMMIT lost and the server restarted before it is asked, new units of work
// taking the numbers it hands out again: what the server remembers of the work's number is no ground then,
// and a table the restore dropped tells instead. Committed: told restored, the backup's name, whether the
// restart closed the link made for the check of the tables afterwards or left it open and silent (the
// tables are asked after on a new connection). Never arrived: told nothing changed, the name as before.
// Into a database that held no table, nothing tells: told that it is not known, naming the restart.
TEST_P(RestoreOnRestart, WhatBecameOfTheRestoreIsToldAfterTheServerRestarted)
{
    const QString file = backedUp();
    const QString empty = where.database + "_e";
    ASSERT_TRUE(server->run("postgres", {"CREATE DATABASE \"" + empty + "\""}));
    CommitRelay relay(server->port());
    // Wide: the program waits for the server to be back.
    backup::testhooks::setCommitFateWait(testsupport::kReady);
    const struct {
        const char* what;
        CommitRelay::Cut cut;
        QString database;
        backup::RestoreOutcome outcome;
        const char* name;
        bool silent = false;  // the links the restart ends stay open and silent
    } cases[] = {
        {"committed", CommitRelay::Cut::AfterCommit, QString(), backup::RestoreOutcome::Restored, "备份时的名称"},
        {"committed, the other link left silent", CommitRelay::Cut::AfterCommit, QString(),
         backup::RestoreOutcome::Restored, "备份时的名称", true},
        {"never arrived", CommitRelay::Cut::HoldCommit, QString(), backup::RestoreOutcome::NothingChanged,
         "现在的名称"},
        {"committed into a database that held no table", CommitRelay::Cut::AfterCommit, empty,
         backup::RestoreOutcome::NotKnown, "现在的名称"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        setName("现在的名称");
        relay.muffle(c.silent);
        std::thread restarting;
        bool restarted = false;
        QString error;
        backup::RestoreOutcome outcome;
        const bool done = restoreThrough(
            relay, nullptr, file, error, outcome,
            [&] {
                // Nobody reaches the server from the cut until it is back and has handed numbers out again.
                relay.refuse(true);
                relay.arm(c.cut);
                restarting = std::thread([&, cuts = relay.cuts()] {
                    for (int i = 0; i < testsupport::kReady / 20 && relay.cuts() == cuts; ++i)
                        QThread::msleep(20);
                    restarted = server->restartImmediately() &&
                                server->run(where.database, QStringList(5, "SELECT txid_current()"));
                    relay.refuse(false);
                });
            },
            c.database);
        if (restarting.joinable())
            restarting.join();
        relay.muffle(false);
        EXPECT_TRUE(restarted);
        EXPECT_EQ(outcome, c.outcome) << qPrintable(error);
        EXPECT_EQ(done, c.outcome == backup::RestoreOutcome::Restored) << qPrintable(error);
        EXPECT_EQ(name(), c.name);
        EXPECT_EQ(error.contains("没有改变"), c.outcome == backup::RestoreOutcome::NothingChanged) << qPrintable(error);
        if (c.outcome == backup::RestoreOutcome::NotKnown) {
            EXPECT_TRUE(error.contains("之后数据库服务器重新启动过")) << qPrintable(error);
        }
    }
    EXPECT_TRUE(server->run("postgres", {"DROP DATABASE \"" + empty + "\" WITH (FORCE)"}));
}

INSTANTIATE_TEST_SUITE_P(Engines, RestoreSession, ::testing::ValuesIn(testsupport::engines()), engineName);
INSTANTIATE_TEST_SUITE_P(Engines, RestoreOnRestart, ::testing::ValuesIn(testsupport::engines()), engineName);

}  // namespace
