// The export entry of the application: `f_dw2excel`, registered with the run time so that the
// application library reaches it by name.
#include "export/uf_dw_as_excel.h"
#include "runtime/dataview/control.h"
#include "runtime/dataview/dataview.h"
#include "runtime/desktop.h"
#include "runtime/filedialog.h"
#include "runtime/functions.h"
#include "runtime/msgbox.h"

#include <QDir>
#include <QFileInfo>

namespace points {
namespace {
OpenFileHook& openHook()
{
    static OpenFileHook h;
    return h;
}
QString& startFolder()
{
    static QString f = QDir::currentPath();
    return f;
}
}  // namespace

void setOpenFileHook(OpenFileHook hook)
{
    openHook() = std::move(hook);
}

void setStartFolder(const QString& folder)
{
    startFolder() = folder;
}

void f_dw2excel(rt::DataView* adw_data)
{
    QString ls_docname, ls_named;
    const int li_value = rt::getSaveFileName("Select File", ls_docname, ls_named, "XLS", "XLS Files (*.XLS),*.XLS",
                                             "C:\\My Documents");
    QDir::setCurrent(startFolder());
    if (!ls_docname.isEmpty() && QFileInfo::exists(ls_docname)) {
        if (rt::messagebox("提示", "文件 " + ls_named + " 已经存在,是否继续?", rt::Icon::Question,
                           rt::Buttons::YesNo, 1) != 1)
            return;
        // The existing file stays until the new one is complete: the writer replaces it only then.
    }
    if (li_value != 1)
        return;
    if (uf_dw_as_excel(adw_data, ls_docname) != 1)
        return;
    if (rt::messagebox("提示",
                       "\r\n报表已成功导出到< " + ls_docname + " >!\r\n你是否需要现在就打开这个Excel文件?\r\n\r\n",
                       rt::Icon::Question, rt::Buttons::YesNo, 2) != 1)
        return;
    const auto refused = [ls_docname](const QString&) {
        rt::messagebox("提示", "不能运行Excel程序,请检查是否已安装Microsoft Excel软件!\r\n文件：" +
                                   QDir::toNativeSeparators(ls_docname));
    };
    if (!openHook())
        rt::openWithDesktop(ls_docname, refused);
    else if (!openHook()(ls_docname))
        refused({});
}

void registerExport()
{
    startFolder();  // the folder the program started in
    rt::registerFunction("f_dw2excel", [](const QVariantList& args) -> QVariant {
        // The list windows hand over their data view, or the control that shows it.
        QObject* o = args.isEmpty() ? nullptr : args.front().value<QObject*>();
        rt::DataView* dv = qobject_cast<rt::DataView*>(o);
        if (auto* control = qobject_cast<rt::DataViewControl*>(o))
            dv = &control->view();
        f_dw2excel(dv);
        return QVariant();
    });
}
}  // namespace points
