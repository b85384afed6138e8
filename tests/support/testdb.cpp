/*
 * Gives a test an empty database of its own and the means to work on it from further connections.
 * freshDatabase() chooses the settings for the engine, copies them into the transaction with
 * applySettings() and hands them out through `where`. anotherWaitsForALock(), anotherCounter() and
 * endServerSession() start from those same settings, each on a new connection, so freshDatabase()
 * has to come first. SQLite files and the user folders lie under one temporary folder of the
 * process.
 */
#include "tests/support/testdb.h"

#include "tests/support/waitfor.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QUuid>
#include <utility>

namespace testsupport {

std::vector<std::string> engines()
{
    std::vector<std::string> e{"sqlite"};
    if (!qEnvironmentVariableIsEmpty("LOYALTY_TEST_PGHOST"))
        e.push_back("postgresql");
    return e;
}

QString tempDir()
{
    // Made at the first call and shared by later ones; its destructor removes the folder and what
    // is in it at a normal exit.
    static QTemporaryDir dir;
    return dir.path();
}

void ownUserFolders()
{
    // The data folder holds a counter's postings in doubt; the configuration folder the file dialog's
    // history and the scheduled backup's units; the cache folder what a window manager started for a test
    // keeps.
    for (const auto& [variable, name] : {std::pair{"XDG_DATA_HOME", "data"}, std::pair{"XDG_CONFIG_HOME", "config"},
                                         std::pair{"XDG_CACHE_HOME", "cache"}}) {
        const QString folder = tempDir() + "/" + name;
        QDir().mkpath(folder);
        qputenv(variable, QFile::encodeName(folder));
    }
}

void applySettings(const DbSettings& s, rt::Transaction& t)
{
    t.serverName = s.serverName;
    t.database = s.database;
    t.logId = s.logId;
    t.logPass = s.logPass;
}

bool freshDatabase(const std::string& engine, rt::Transaction& t, bool autoCommit, DbSettings* where)
{
    static int counter = 0;
    DbSettings s;
    if (engine == "sqlite") {
        // Numbered from db1 upwards, so two databases of one run never share a file.
        const QString dir = tempDir() + QString("/db%1").arg(++counter);
        QDir().mkpath(dir);
        s.database = dir + "/points.db";
    } else {
        const QString host = qEnvironmentVariable("LOYALTY_TEST_PGHOST");
        const QString port = qEnvironmentVariable("LOYALTY_TEST_PGPORT", "5432");
        s.serverName = host + ":" + port;
        s.logId = qEnvironmentVariable("LOYALTY_TEST_PGUSER", "postgres");
        s.logPass = qEnvironmentVariable("LOYALTY_TEST_PGPASSWORD");
        // Sixteen of the UUID's 32 hex digits after "t_": a name that begins with a letter and is
        // unlikely to meet one left on the server by another run.
        s.database = "t_" + QUuid::createUuid().toString(QUuid::Id128).left(16);
    }
    applySettings(s, t);
    t.autoCommit = autoCommit;
    if (where)
        *where = s;
    // The way the system makes a new database.
    return t.createDatabase() == 0;
}

bool anotherWaitsForALock(const DbSettings& where, const std::atomic<bool>& sent)
{
    if (!QTest::qWaitFor([&] { return sent.load(); }, kReady))
        return false;
    if (where.serverName.isEmpty())
        return true;
    rt::Transaction look;
    applySettings(where, look);
    // With a transaction left open, PostgreSQL would go on showing the activity it read first; on
    // its own, each poll reads it anew.
    look.autoCommit = true;
    if (look.connect() != 0)
        return false;
    const bool seen = QTest::qWaitFor(
        [&] {
            return look.selectValue("SELECT count(*) FROM pg_stat_activity WHERE datname = current_database() "
                                    "AND wait_event_type = 'Lock'")
                       .toInt() > 0;
        },
        kReady);
    look.disconnect();
    return seen;
}

std::thread anotherCounter(const DbSettings& where, std::atomic<int>& rc, std::atomic<bool>& sent,
                           std::function<int(rt::Transaction&)> work)
{
    // Both are set before the thread exists, so the caller cannot read values of an earlier run.
    // The thread keeps references to `where`, `rc` and `sent`, which must outlive it.
    rc = 1;
    sent = false;
    return std::thread([&where, &rc, &sent, work = std::move(work)] {
        rt::Transaction t;
        applySettings(where, t);
        t.autoCommit = false;
        if (t.connect() != 0) {
            // `rc` comes before `sent`: whoever sees `sent` finds the -99 already there, and a
            // failed connection does not hold a waiter for its whole time.
            rc = -99;
            sent = true;
            return;
        }
        sent = true;
        rc = work(t);
        t.disconnect();
    });
}

bool endServerSession(const DbSettings& where, rt::Transaction& t)
{
    const QVariant pid = t.selectValue("SELECT pg_backend_pid()");
    // Ends the unit of work that the select began, so the session is idle when it is ended.
    t.commit();
    rt::Transaction other;
    applySettings(where, other);
    other.autoCommit = true;
    if (!pid.isValid() || other.connect() != 0)
        return false;
    const bool ended = other.selectValue("SELECT pg_terminate_backend(?)", {pid}).toBool();
    other.disconnect();
    return ended;
}

}  // namespace testsupport
