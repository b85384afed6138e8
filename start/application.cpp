#include "start/application.h"

#include "app/globals.h"
#include "backup/backup.h"
#include "mainwin/w_main.h"
#include "runtime/window.h"

#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QTimer>

namespace kestova {
namespace {

// Once the log-in window has painted, makes the main window's pictures and fonts ready while the operator
// types: their first loading then stays off the way from the click on 确定 to the painted main window.
class PrepareAfterFirstPaint : public QObject {
public:
    explicit PrepareAfterFirstPaint(QWidget* login) : QObject(login) { login->installEventFilter(this); }
    bool eventFilter(QObject* watched, QEvent* e) override
    {
        if (e->type() == QEvent::Paint) {
            watched->removeEventFilter(this);
            // After the paint has reached the screen.
            QTimer::singleShot(0, [] { w_main::prepareResources(); });
            deleteLater();
        }
        return false;
    }
};

}  // namespace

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
    rt::Window* login = nullptr;
    rt::open("w_login", &login);
    if (login)
        new PrepareAfterFirstPaint(login);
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
