// The program: starts the run time, registers the export entry, loads the application library by name
// and runs its application object.
#include "runtime/functions.h"
#include "runtime/runtime.h"
#include "runtime/msgbox.h"

#include <QApplication>
#include <QCoreApplication>
#include <QLibrary>

namespace points {
void registerExport();
}

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    rt::installRuntime(app);
    points::registerExport();

    QLibrary lib("kestova");
    using Start = int (*)(const char*);
    auto start = reinterpret_cast<Start>(lib.resolve("kestova_start"));
    if (!start) {
        // Next to the program first, then the library search path.
        lib.setFileName(QCoreApplication::applicationDirPath() + "/libkestova");
        start = reinterpret_cast<Start>(lib.resolve("kestova_start"));
    }
    if (!start) {
        rt::messagebox("错误", "无法加载应用程序库 kestova：" + lib.errorString().toStdString(), rt::Icon::StopSign);
        return 1;
    }
    const QByteArray cmdline = QCoreApplication::arguments().mid(1).join(' ').left(1024).toUtf8();
    // The application's open handler returns 0 when it opened a window that keeps the program running.
    if (start(cmdline.constData()) != 0)
        return 0;
    return app.exec();
}
