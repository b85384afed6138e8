// The lock of the store's file, and the wait for it; the marks of the stores a program works under.
#include "ledger/kept_internal.h"

#include "runtime/serverwait.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QThread>

#include <utility>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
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

bool stillNamed(int fd, const QByteArray& path)
{
    struct stat opened{}, named{};
    return ::fstat(fd, &opened) == 0 && ::stat(path.constData(), &named) == 0 && opened.st_dev == named.st_dev &&
           opened.st_ino == named.st_ino;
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

// The file beside the store of `database` that programs working under it hold locked (holdStore()).
QByteArray markOf(const QString& database)
{
    return QFile::encodeName(baseOf(database) + ".users");
}

// The marks this program holds, by the database of the store.
QHash<QString, int>& heldMarks()
{
    static QHash<QString, int> marks;
    return marks;
}

}  // namespace

bool holdStore(const QString& database)
{
    if (heldMarks().contains(database))
        return true;
    if (!QFileInfo(folder()).isDir())
        return false;
    const QByteArray path = markOf(database);
    // A take-over under way holds the mark for moments; one that ends removes it, and a new one is made.
    for (int attempt = 0; attempt < 50; ++attempt) {
        const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd < 0)
            return false;
        if (::flock(fd, LOCK_SH | LOCK_NB) == 0 && stillNamed(fd, path)) {
            heldMarks().insert(database, fd);
            return true;
        }
        ::close(fd);
        QThread::msleep(20);
    }
    return false;
}

void letGoStores()
{
    for (const int fd : std::as_const(heldMarks()))
        ::close(fd);
    heldMarks().clear();
}

void letGoStoresLeft(const QStringList& takenOver)
{
    for (auto it = heldMarks().begin(); it != heldMarks().end();) {
        const bool keeps = QFile::exists(fileOf(it.key())) || !pendingFilesOf(it.key()).isEmpty();
        if (keeps && !takenOver.contains(it.key())) {
            ++it;
            continue;
        }
        ::close(*it);
        it = heldMarks().erase(it);
    }
}

StoreClaim::StoreClaim(const QString& database) : m_path(QFile::decodeName(markOf(database)))
{
    if (heldMarks().contains(database))
        return;  // this program works under it
    const QByteArray path = QFile::encodeName(m_path);
    m_fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    // Claimed first, so that no program starts working under it while its pending files are looked at.
    if (m_fd >= 0 && (::flock(m_fd, LOCK_EX | LOCK_NB) != 0 || !stillNamed(m_fd, path) || pendingHeld(database))) {
        ::close(m_fd);
        m_fd = -1;
    }
}

StoreClaim::StoreClaim(StoreClaim&& other) noexcept : m_path(other.m_path), m_fd(std::exchange(other.m_fd, -1)) {}

StoreClaim::~StoreClaim()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

void StoreClaim::taken()
{
    if (m_fd >= 0)
        ::unlink(QFile::encodeName(m_path).constData());
}

bool storeInUse(const QString& database)
{
    return heldMarks().contains(database) || held(QFile::decodeName(markOf(database)));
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
        reached("wait for lock slice");
        // Showing the wait, or a loaded machine, can take what was left of the bound: the wait ends there.
        const qint64 rest = left - waited.elapsed();
        if (rest <= 0)
            break;
        const int slice = int(qMin<qint64>(50, rest));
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

FateWait lock_wait_shown()
{
    return g_lockWaitShown;
}

void set_lock_wait(qint64 ms)
{
    g_lockWaitMs = ms;
    g_lastLockWait.invalidate();
}
}  // namespace kestova::kept
