// Child processes of a test program: a test starts its own program again in a named mode to have a
// second process (another counter) act at the same time, or to have a process die at a chosen point.
#pragma once
#include "runtime/decimal.h"
#include "tests/support/testdb.h"

#include <QDateTime>
#include <QProcess>
#include <QStringList>
#include <QVariantList>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>

namespace testsupport {

using ChildMain = std::function<int(const QStringList& args)>;

// Registers a child mode at static initialisation: TEST_CHILD(name) { ... return exit code; }
struct ChildRegistrar {
    ChildRegistrar(const char* name, ChildMain f);
};
#define TEST_CHILD(name)                                                                         \
    static int child_##name(const QStringList& args);                                            \
    static ::testsupport::ChildRegistrar childReg_##name(#name, child_##name);                   \
    static int child_##name([[maybe_unused]] const QStringList& args)

// Connects `t` to the database a child's first four arguments name (server, database, user, password),
// as the tests pass them; false when the connection fails.
bool connectChild(rt::Transaction& t, const QStringList& args);

// Runs the child mode named by the environment (LOYALTY_TEST_CHILD), if any. Returns true with the exit
// code in *code when this process is such a child.
bool runChildIfAsked(int* code);

// Starts this program in child mode `name` with arguments; extra environment entries "NAME=value".
std::unique_ptr<QProcess> startChild(const QString& name, const QStringList& args,
                                     const QStringList& env = {});

// Waits up to `timeoutMs` for the end of `p`, started by this program; true once it has ended, also when
// the event loop (a wait for the child's output, a window's) has already taken its end, which
// QProcess::waitForFinished answers with false. False for a child that never started.
bool waitForEnd(QProcess& p, int timeoutMs = 300000);
// waitForEnd, and the child ended normally with exit code 0.
bool endedWell(QProcess& p, int timeoutMs = 300000);

// Waits for the children and checks that each ended normally with exit code 0.
void expectChildrenSucceed(std::initializer_list<QProcess*> children, int timeoutMs = 300000);

// How a child that may be killed at a chosen statement ended.
struct KillRound {
    bool killed;   // it died at the statement
    int exitCode;  // its exit code when it finished
};
// Runs child mode `name` once for each statement number k from 1 to `rounds`, with `args` (the connection
// arguments first, see childArgs), k and 100 + k (a unit of its own per round); the child arms a kill at
// statement k. The test's own connection `own` is closed while a child runs: it is connected for
// `before(k)`, which runs before each start, and for `after(k, outcome)`, once the child has ended, and
// again at the end. Expects that some rounds died and some finished: a unit of work has fewer statements
// than the rounds.
void killAtEachStatement(rt::Transaction& own, const QString& name, const QStringList& args, int rounds,
                         const std::function<void(int)>& before,
                         const std::function<void(int, KillRound)>& after);

// killAtEachStatement for a unit of work that is stored whole or not at all. `state()` reads what the
// work changes, after `prepare(k)` (when given) has set up the round: a killed round must leave the state as
// it was; a finished round must end with exit code 0, and `expectDone(k, before, after)` checks its change.
void expectWholeOrNone(rt::Transaction& own, const QString& name, const QStringList& args, int rounds,
                       const std::function<QVariantList()>& state,
                       const std::function<void(int k, const QVariantList& before, const QVariantList& after)>& expectDone,
                       const std::function<void(int k)>& prepare = {});

// The four connection arguments of a child (server, database, user, password) for the database `where`.
QStringList childArgs(const DbSettings& where);

// In a child started by killAtEachStatement with the connection arguments alone: arms the kill at the
// statement its fifth argument names (none when it is 0 or missing).
void armKillAt(const QStringList& args);

// In a child: the points balance of `card` as a counter loads it before a posting (read, then the unit of
// work ended); nullopt when the read fails.
std::optional<rt::Decimal> loadedBalance(rt::Transaction& t, const QString& card);

// The body of a posting child started by killAtEachStatement: connects, loads the balance of card 000123,
// arms the kill and runs `post` with the connection and that balance. Exit code 0 when `post` says the
// posting was stored, 4 when not; 2 when the connection failed, 3 when the balance could not be read.
int postInChild(const QStringList& args, const std::function<bool(rt::Transaction& t, rt::Decimal balance)>& post);

// In a child started by killAtEachStatement: a counter entry for card 000123 held by 张三, made by the
// administrator at 10:00 on 1 June 2012 at the unit the child's sixth argument names.
template <typename Entry>
Entry childEntry(const QStringList& args)
{
    Entry e;
    e.cardno = "000123";
    e.name = "张三";
    e.unit = args.value(5).toInt();
    e.operatorName = "管理员";
    e.when = QDateTime(QDate(2012, 6, 1), QTime(10, 0));
    return e;
}

}  // namespace testsupport
