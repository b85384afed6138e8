// Fault injection for tests: the k-th statement of the process fails, or the process is killed there.
#include "runtime/transaction.h"
#include "runtime/transaction_internal.h"

#include <csignal>
#include <mutex>
#include <unistd.h>

namespace rt {

namespace {
// Counts statements for the whole process and makes the one whose number equals armedAt fail or
// kill the process. The state is a single instance behind a mutex, armed from the environment on
// first use or later by arm(), which restarts the count.
struct FaultState {
    std::mutex mutex;
    int armedAt = 0;  // 0 = not armed
    fault::Action action = fault::Action::Fail;
    int count = 0;
};
FaultState& faults()
{
    static FaultState* s = [] {
        auto* st = new FaultState;
        const QString env = qEnvironmentVariable("LOYALTY_FAULT_STATEMENT");
        if (!env.isEmpty()) {
            const QStringList parts = env.split(':');
            // "3:kill" kills at the third statement, while "3" alone makes it fail; text that is
            // no number gives 0, which arms nothing.
            st->armedAt = parts.value(0).toInt();
            st->action = parts.value(1).compare("kill", Qt::CaseInsensitive) == 0 ? fault::Action::Kill
                                                                                  : fault::Action::Fail;
        }
        return st;
    }();
    return *s;
}
}  // namespace

namespace detail {
bool faultHere()
{
    FaultState& f = faults();
    std::lock_guard<std::mutex> lock(f.mutex);
    ++f.count;
    // Equality makes the fault strike once: armed at 3, the third statement fails and the fourth
    // runs normally.
    if (f.armedAt <= 0 || f.count != f.armedAt)
        return false;
    if (f.action == fault::Action::Kill)
        ::kill(::getpid(), SIGKILL);
    return true;
}

const char* const kInjected = "故障注入：语句未执行";
}  // namespace detail

namespace fault {
void arm(int k, Action action)
{
    FaultState& f = faults();
    std::lock_guard<std::mutex> lock(f.mutex);
    f.armedAt = k;
    f.action = action;
    f.count = 0;
}
void reset()
{
    arm(0, Action::Fail);
}
int statementCount()
{
    FaultState& f = faults();
    std::lock_guard<std::mutex> lock(f.mutex);
    return f.count;
}
}  // namespace fault

}  // namespace rt
