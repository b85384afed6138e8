// Child processes of a test program: a test starts its own program again in a named mode to have a
// second process (another counter) act at the same time, or to have a process die at a chosen point.
#pragma once
#include <QProcess>
#include <QStringList>
#include <functional>
#include <initializer_list>
#include <memory>

namespace rt {
class Transaction;
}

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

// Waits for the children and checks that each ended normally with exit code 0.
void expectChildrenSucceed(std::initializer_list<QProcess*> children, int timeoutMs = 300000);

// How a child that may be killed at a chosen statement ended.
struct KillRound {
    bool killed;   // it died at the statement
    int exitCode;  // its exit code when it finished
};
// Runs child mode `name` once for each statement number k from 1 to `rounds`, with `args`, k and 100 + k
// (a unit of its own per round); the child arms a kill at statement k. `before(k)` runs before each start,
// `after(k, outcome)` once the child has ended. Expects that some rounds died and some finished: a unit
// of work has fewer statements than the rounds.
void killAtEachStatement(const QString& name, const QStringList& args, int rounds,
                         const std::function<void(int)>& before,
                         const std::function<void(int, KillRound)>& after);

}  // namespace testsupport
