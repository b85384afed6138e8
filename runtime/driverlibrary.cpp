/*
 * Goes from a driver object to its loaded plugin and compares symbol addresses; without dlfcn.h
 * the answer is false.
 */
#include "runtime/driverlibrary.h"

#if __has_include(<dlfcn.h>)
#include <dlfcn.h>
#endif

namespace rt {

bool driverCallsOurLibrary(const QSqlDriver* driver, const char* symbol, const void* ours)
{
#if __has_include(<dlfcn.h>)
    Dl_info info{};
    if (!driver || !dladdr(*reinterpret_cast<void* const*>(driver), &info) || !info.dli_fname)
        return false;
    // RTLD_NOLOAD loads nothing: it only takes a reference to the plugin already mapped, which
    // dlclose gives back.
    void* plugin = dlopen(info.dli_fname, RTLD_LAZY | RTLD_NOLOAD);
    if (!plugin)
        return false;
    void* const found = dlsym(plugin, symbol);
    dlclose(plugin);
    return found == ours;
#else
    (void)driver;
    (void)symbol;
    (void)ours;
    return false;
#endif
}

}  // namespace rt
