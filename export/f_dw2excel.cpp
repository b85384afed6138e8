// Registration of the export entry `f_dw2excel` with the run time, so that the application library
// reaches it by name.
#include "runtime/functions.h"
#include "runtime/msgbox.h"

namespace points {
void registerExport()
{
    rt::registerFunction("f_dw2excel", [](const QVariantList&) -> QVariant {
        rt::messagebox("提示", "导出功能暂不可用。");
        return -1;
    });
}
}  // namespace points
