#include "runtime/runtime.h"

#include "runtime/decimal.h"
#include "runtime/keystate.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace rt {
void loadChinese()
{
    static bool loaded = [] {
        QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China));
        auto* t = new QTranslator(qApp);
        const QString dir = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
        if (t->load("qtbase_zh_CN", dir) || t->load("qt_zh_CN", dir))
            return QCoreApplication::installTranslator(t);
        delete t;
        return false;
    }();
    (void)loaded;
}

void installRuntime(QApplication& app)
{
    qRegisterMetaType<Decimal>();
    // Windows end the program themselves when the last one closes (a response window that closes before
    // the next opens must not end it).
    app.setQuitOnLastWindowClosed(false);
    app.installEventFilter(new KeyStateFilter(&app));
    loadChinese();
}
}  // namespace rt
