#include "app/keyboard.h"

#include "app/externals.h"
#include "app/globals.h"
#include "runtime/keystate.h"

namespace kestova {

namespace {
int sendTab()
{
    keybd_event(unsigned(vk_tab), 0, 0, 0);
    keybd_event(unsigned(vk_tab), 0, 2, 0);
    return 1;
}
}  // namespace

int on_udownarrow()
{
    return rt::keyDown(Qt::Key_Down) ? sendTab() : 0;
}

int on_rleftarrow()
{
    return rt::keyDown(Qt::Key_Right) ? sendTab() : 0;
}

int on_enterdown()
{
    return rt::keyDown(Qt::Key_Return) || rt::keyDown(Qt::Key_Enter) ? sendTab() : 0;
}

}  // namespace kestova
