#pragma once
// What the files of the transaction class (runtime/transaction*.cpp) share among themselves; no other code
// includes this header.
#include "runtime/transaction.h"

#include <QString>
#include <QVariant>
#include <QtGlobal>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>

class QSqlDatabase;

namespace rt {
// The server's last word as it ended the session of a connection (Transaction::watchServerEnding): its
// message and SQLSTATE, and whether it ended that session alone by an error (FATAL: between statements or
// aborting one, never inside a commit) rather than stopping whole (PANIC, a crash of another of its
// processes, an immediate shutdown).
struct ServerEnding {
    QString text;
    QString code;
    bool sessionOnly = false;
    void (*forward)(void*, const pg_result*) = nullptr;  // the connection's notice receiver before ours
};

namespace detail {
// The SQLite database file of the transaction: a relative name is taken from its base folder, or from the
// current folder when it has none.
QString sqliteFile(const Transaction& t);

// A host variable's value as it is bound.
QVariant boundValue(QVariant v);

// Counts a statement; true when it is the one to fail. Does not return when it is the one to kill.
bool faultHere();
// The outcome's text of a statement that the fault hook failed.
extern const char* const kInjected;

// The SQL driver's handle of `db` as a connection of PostgreSQL's client library; null when it is none, or
// when the driver calls another copy of the library than this program does (its connection is not one this
// code may use then).
pg_conn* serverHandle(const QSqlDatabase& db);

// Whether a wait pump is installed (setServerWaitPump).
bool serverWaitPumped();

// Whether the server connection is still usable after a failed call. A link that broke drops the
// connection in the client library; an error the server reported leaves it usable. False when unknown.
bool serverLinkUp(const QSqlDatabase& db);
// Whether the server connection is known to be broken: the client library dropped it.
bool serverLinkDown(const QSqlDatabase& db);

// The client-side time limit of server statements. One thread watches the deadlines of the statements
// under way; when one passes, the connection's socket is shut down, so that the call waiting for the
// server returns with an error instead of waiting for ever.
class Watchdog {
public:
    using Clock = std::chrono::steady_clock;
    static Watchdog& instance();
    quint64 arm(int fd, Clock::time_point deadline);
    // Removes the entry; true when its deadline had passed and the socket was shut down.
    bool disarm(quint64 id);

private:
    struct Entry {
        int fd;
        Clock::time_point deadline;
        bool fired;
    };
    void loop();
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::map<quint64, Entry> m_entries;
    quint64 m_next = 1;
    bool m_started = false;
    Clock::time_point m_wakeAt = Clock::time_point::min();  // when the waiting thread wakes up
};
}  // namespace detail

template <typename F>
bool Transaction::guarded(F call, bool* timedOut)
{
    *timedOut = false;
    if (m_engine != Engine::PostgreSQL || statementTimeout <= 0 || m_socket < 0) {
        call();
        return true;
    }
    // The server cancels a statement at the statement timeout itself; the client waits a little longer
    // for that answer before it gives the server up.
    const auto deadline = detail::Watchdog::Clock::now() + std::chrono::seconds(statementTimeout + 5);
    const quint64 id = detail::Watchdog::instance().arm(m_socket, deadline);
    call();
    *timedOut = detail::Watchdog::instance().disarm(id);
    if (*timedOut)
        lostServer();
    return !*timedOut;
}

}  // namespace rt
