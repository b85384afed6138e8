// The lock of the store's file, and the wait for it.
#include "ledger/kept_internal.h"

#include "runtime/serverwait.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QThread>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace kestova::kept {
namespace detail {

// Why the lock file beside `path` could not be taken: another program holding it, or a failed write.
QString lockFailure(const QLockFile& lock, const QString& path)
{
    if (lock.error() == QLockFile::LockFailedError)
        return "本机的另一个程序正在使用该文件";
    // Learn what the file system says to a write in the folder.
    QByteArray probe = QFile::encodeName(QFileInfo(path).absolutePath() + "/.probe-XXXXXX");
    const int fd = ::mkstemp(probe.data());
    if (fd < 0)
        return errnoText();
    const bool ok = writeAll(fd, QByteArray(512, ' '), 0) && ::fsync(fd) == 0;
    const int e = errno;
    ::close(fd);
    ::unlink(probe.constData());
    return ok ? QStringLiteral("无法建立锁文件 ") + QDir::toNativeSeparators(path + ".lock") : errnoText(e);
}

// Whether the file at `path` is held locked by a running program.
bool held(const QString& path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool locked = ::flock(fd, LOCK_EX | LOCK_NB) != 0;
    ::close(fd);
    return locked;
}

namespace {

// How long the store's lock is waited for in one action of the clerk, and how long without a wait for it
// makes a new action.
qint64 g_lockWaitMs = 10000;
constexpr qint64 kActionGapMs = 2000;
QElapsedTimer g_lastLockWait;  // since the last wait for the lock ended
qint64 g_lockWaitLeft = 0;     // what the action of that wait has left of its bound
FateWait g_lockWaitShown = nullptr;

}  // namespace

// Takes the store's lock, waiting while another program holds it: the writes of one action of the
// clerk wait at most g_lockWaitMs together, the program's windows repainting and the wait shown meanwhile.
bool takeLock(QLockFile& lock, const QString& operation)
{
    QElapsedTimer& lastWait = g_lastLockWait;
    qint64& left = g_lockWaitLeft;
    if (lock.tryLock(0))
        return true;
    if (!lastWait.isValid() || lastWait.elapsed() > kActionGapMs)
        left = g_lockWaitMs;
    if (left > 0 && lock.error() == QLockFile::LockFailedError)
        reached("wait for lock");
    const bool pump = QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread();
    QElapsedTimer waited;
    waited.start();
    bool taken = false;
    bool shown = false;
    while (lock.error() == QLockFile::LockFailedError && waited.elapsed() < left) {
        if (g_lockWaitShown && pump) {
            shown = true;
            g_lockWaitShown(operation, waited.elapsed(), left, false);
        }
        const int slice = int(qMin<qint64>(50, left - waited.elapsed()));
        if (pump)
            rt::runWaitEvents(slice);
        else
            QThread::msleep(slice);
        if ((taken = lock.tryLock(0)))
            break;
    }
    if (shown)
        g_lockWaitShown(operation, waited.elapsed(), left, true);
    left = qMax<qint64>(0, left - waited.elapsed());
    lastWait.start();
    return taken;
}
}  // namespace detail

using namespace detail;

void set_lock_wait_shown(FateWait show)
{
    g_lockWaitShown = show;
}

void set_lock_wait(qint64 ms)
{
    g_lockWaitMs = ms;
    g_lastLockWait.invalidate();
}
}  // namespace kestova::kept
