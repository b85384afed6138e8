/*
 * Keeps the main transaction and the after-login work in function-local statics, built on first
 * use whatever the initialisation order of other globals.
 */
#include "app/globals.h"

#include "runtime/msgbox.h"
#include "runtime/profile.h"
#include "runtime/window.h"

#include <vector>

namespace kestova {

namespace {
std::unique_ptr<rt::Transaction>& mainTx()
{
    static std::unique_ptr<rt::Transaction> t;
    return t;
}
}  // namespace

// Fills an empty slot on demand, even after destroy_system_objects; a reference from an earlier
// call dies with its object.
rt::Transaction& sqlca()
{
    if (!mainTx())
        mainTx() = std::make_unique<rt::Transaction>();
    return *mainTx();
}

void create_system_objects()
{
    rt::message() = rt::Message{};
    mainTx() = std::make_unique<rt::Transaction>();
}

void destroy_system_objects()
{
    mainTx().reset();
}

std::unique_ptr<rt::Transaction> swap_main_transaction(std::unique_ptr<rt::Transaction> other)
{
    // `other` now holds the former object, or null if none was made yet.
    std::swap(mainTx(), other);
    return other;
}

bool store_setting(const QString& section, const QString& key, const QString& value)
{
    if (rt::SetProfileString(ini_file, section, key, value) == 1)
        return true;
    rt::messagebox("错误", "设置未能保存到配置文件，请检查配置文件是否可写！", rt::Icon::StopSign);
    return false;
}

namespace {
std::vector<std::function<void()>>& afterLogin()
{
    static std::vector<std::function<void()>> w;
    return w;
}
}  // namespace

void add_after_login(std::function<void()> work)
{
    afterLogin().push_back(std::move(work));
}

void run_after_login()
{
    // The list is kept for the next log-in. Work must not add more while this runs: growth can
    // invalidate the loop's iterators.
    for (const auto& work : afterLogin())
        work();
}

}  // namespace kestova
