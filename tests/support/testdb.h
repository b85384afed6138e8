// Database fixtures for tests: the same test runs on SQLite and, when the test script has started a
// throwaway server (environment LOYALTY_TEST_PGHOST, LOYALTY_TEST_PGPORT, LOYALTY_TEST_PGUSER), on
// PostgreSQL too.
#pragma once
#include "runtime/transaction.h"

#include <QString>
#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace testsupport {

// "sqlite" always, "postgresql" when a test server is configured. Use with INSTANTIATE_TEST_SUITE_P.
std::vector<std::string> engines();

// Points `t` at a new empty database of the engine (a file in a fresh temporary folder, or a new database
// on the test server) and connects it. Returns false (with the reason in t.sqlErrText) on failure.
// `where` receives the settings so that more connections can be made to the same database.
struct DbSettings {
    QString serverName;  // empty for SQLite
    QString database;
    QString logId;
    QString logPass;
};
bool freshDatabase(const std::string& engine, rt::Transaction& t, bool autoCommit = false,
                   DbSettings* where = nullptr);
// Applies settings to another transaction (does not connect).
void applySettings(const DbSettings& s, rt::Transaction& t);

// Waits until another connection to the database of `where` waits for a lock held by a unit of work of
// the test. PostgreSQL shows the wait; SQLite shows none, and there `sent`, set by the other connection
// just before its statement, is all that can be waited for. Returns false when no wait was seen in time.
bool anotherWaitsForALock(const DbSettings& where, const std::atomic<bool>& sent);

// Another counter: runs `work` in a thread of its own on a connection of its own to the database of `where`
// (autoCommit off). `sent` turns true once it is connected, just before `work`; `rc` holds 1 until `work`
// returns its result there (-99: no connection). The caller joins the thread.
std::thread anotherCounter(const DbSettings& where, std::atomic<int>& rc, std::atomic<bool>& sent,
                           std::function<int(rt::Transaction&)> work);

// Ends the server session of `t` (connected to the server of `where`) from another connection, as a server
// restart or an administrator does: `t` learns it at its next statement. True when the session was ended.
bool endServerSession(const DbSettings& where, rt::Transaction& t);

// A temporary folder that lives until the end of the test program.
QString tempDir();

// Points the data, configuration and cache folders of this program (XDG_DATA_HOME, where a counter keeps
// its postings in doubt; XDG_CONFIG_HOME; XDG_CACHE_HOME) and of the programs it starts at folders in
// tempDir(), so that a test program or benchmark leaves nothing in the user's own.
void ownUserFolders();

}  // namespace testsupport
