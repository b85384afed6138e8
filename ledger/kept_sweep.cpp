// The sweep of what ended programs left in the store's folder.
#include "ledger/kept_internal.h"

#include <QDateTime>
#include <QDir>
#include <QFile>

#include <unistd.h>

namespace kestova::kept::detail {

namespace {

bool g_swept = false;  // this program has removed them

}  // namespace

// Removes what programs ended between their steps left in the store's folder: temporary files of a
// store's write, probes of the folder and pending files not yet named, once no running program holds
// them and they are a minute old (a program makes and renames or removes each within moments).
void sweepLeftovers()
{
    if (g_swept)
        return;
    g_swept = true;
    const QDir dir(folder());
    const QDateTime aMinuteAgo = QDateTime::currentDateTimeUtc().addSecs(-60);
    for (const QFileInfo& f : dir.entryInfoList({".making-*", ".probe-*", "*.json.??????"}, QDir::Files | QDir::Hidden)) {
        if (f.lastModified().toUTC() > aMinuteAgo || held(f.absoluteFilePath()))
            continue;
        ::unlink(QFile::encodeName(f.absoluteFilePath()).constData());
    }
}

void forgetSwept()
{
    g_swept = false;
}

}  // namespace kestova::kept::detail
