#include "app/externals.h"

#include "runtime/keystate.h"

#include <QDir>

namespace kestova {

void keybd_event(unsigned bvk, unsigned bscan, long dwflags, long dwextrainfo)
{
    Q_UNUSED(bscan);
    Q_UNUSED(dwextrainfo);
    // The key-down half moves the focus; the key-up half (flag 2) has nothing more to do.
    if (bvk == 9 && (dwflags & 2) == 0)
        rt::simulateTab(rt::keyDown(Qt::Key_Shift));
}

bool setcurrentdirectorya(const QString& lpsdir)
{
    return QDir::setCurrent(lpsdir);
}

unsigned long gettemppath(unsigned long nbufferlength, QString& lpbuffer)
{
    QString t = QDir::tempPath();
    if (!t.endsWith('/'))
        t += '/';
    if (nbufferlength > 0 && unsigned(t.size()) >= nbufferlength)
        return t.size() + 1;  // the buffer is too small: the length it needs
    lpbuffer = t;
    return t.size();
}

}  // namespace kestova
