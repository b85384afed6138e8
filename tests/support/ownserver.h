// A throwaway PostgreSQL server of a test's own (tools/pg-test-server.sh in a temporary folder), so that
// stopping, pausing or restarting it disturbs no other test.
#pragma once
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace testsupport {

// A port of 127.0.0.1 nobody listens on now, as the system hands it out.
int freePort();

class OwnServer {
public:
    OwnServer();
    ~OwnServer();
    OwnServer(const OwnServer&) = delete;
    OwnServer& operator=(const OwnServer&) = delete;

    bool ok() const { return m_ok; }
    int port() const { return m_port; }
    // Sends the signal to the server and every process it started.
    void signalAll(int sig);
    // Stops the server at once, as a crash or a power cut would (no shutdown checkpoint), and starts it
    // again; true once it accepts connections.
    bool restartImmediately();
    // The same in two steps, so that a test can act while the server is down (it refuses connections).
    bool halt();
    bool resume();
    // Runs each statement as a unit of work of its own on `database` (as user postgres); true when all
    // succeeded.
    bool run(const QString& database, const QStringList& statements);
    // Restores a dump of `database` of the server at `fromPort` into a new database of that name here, as a
    // shop moves its database to another server (pg_dump | psql); true when it succeeded.
    bool copy(int fromPort, const QString& database);

private:
    QTemporaryDir m_tmp;
    QString m_dir, m_script;
    int m_port = 0;
    bool m_ok = false;
};

// Server `n` (0, 1, ...) of the test program's own, started at its first use and stopped when the program
// ends: for tests that copy databases to other servers and neither stop nor restart them, so that they
// need not start servers of their own. Each test uses databases of names of its own there.
OwnServer& sharedServer(int n);

}  // namespace testsupport
