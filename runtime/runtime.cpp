#include "runtime/runtime.h"

#include "runtime/decimal.h"
#include "runtime/keystate.h"

#include <QApplication>

namespace rt {
void installRuntime(QApplication& app)
{
    qRegisterMetaType<Decimal>();
    // Windows end the program themselves when the last one closes (a response window that closes before
    // the next opens must not end it).
    app.setQuitOnLastWindowClosed(false);
    app.installEventFilter(new KeyStateFilter(&app));
}
}  // namespace rt
