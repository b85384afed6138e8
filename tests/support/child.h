// Child processes of a test program: a test starts its own program again in a named mode to have a
// second process (another counter) act at the same time, or to have a process die at a chosen point.
#pragma once
#include <QProcess>
#include <QStringList>
#include <functional>
#include <initializer_list>
#include <memory>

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

// Runs the child mode named by the environment (LOYALTY_TEST_CHILD), if any. Returns true with the exit
// code in *code when this process is such a child.
bool runChildIfAsked(int* code);

// Starts this program in child mode `name` with arguments; extra environment entries "NAME=value".
std::unique_ptr<QProcess> startChild(const QString& name, const QStringList& args,
                                     const QStringList& env = {});

// Waits for the children and checks that each ended normally with exit code 0.
void expectChildrenSucceed(std::initializer_list<QProcess*> children, int timeoutMs = 300000);

}  // namespace testsupport
