#include "start/application.h"

#include "app/globals.h"
#include "backup/backup.h"
#include "runtime/window.h"

#include <QCoreApplication>
#include <QDir>

namespace kestova {

void app_create()
{
    QCoreApplication::setApplicationName("kestova");
    create_system_objects();
}

int app_open(const QString& commandline)
{
    Q_UNUSED(commandline);
    current_dir = QDir::currentPath();
    ini_file = QDir(current_dir).filePath("vash.ini");
    g_dbname = QDir(current_dir).filePath("data/points");
    g_links = "0";
    rt::open("w_linkdbs");
    if (g_links != "1")
        return 0;
    // copies of the database left by restores that were killed midway
    backup::removeLeftovers(backup::configuredDatabase());
    rt::open("w_login");
    return rt::openWindows().isEmpty() ? 0 : 1;
}

void app_destroy()
{
    destroy_system_objects();
}

}  // namespace kestova

extern "C" int kestova_start(const char* commandline)
{
    kestova::app_create();
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, [] { kestova::app_destroy(); });
    const int running = kestova::app_open(QString::fromUtf8(commandline ? commandline : ""));
    return running ? 0 : 1;
}
