#include "app/globals.h"

#include "runtime/window.h"

namespace kestova {

namespace {
std::unique_ptr<rt::Transaction>& mainTx()
{
    static std::unique_ptr<rt::Transaction> t;
    return t;
}
}  // namespace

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

}  // namespace kestova
