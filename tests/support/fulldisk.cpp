#include "tests/support/fulldisk.h"

#include "tests/support/testdb.h"

#include <QDir>
#include <QFile>
#include <QUuid>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

namespace testsupport {

namespace {
// Writes zeros into `path` until the file system refuses; true when it refused with ENOSPC.
bool fillFile(const QByteArray& path, size_t chunk)
{
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0)
        return errno == ENOSPC;
    std::string zeros(chunk, '\0');
    bool full = false;
    for (;;) {
        const ssize_t n = ::write(fd, zeros.data(), zeros.size());
        if (n < 0) {
            full = errno == ENOSPC;
            break;
        }
    }
    ::close(fd);
    return full;
}
}  // namespace

FullDisk::FullDisk()
{
    m_dir = tempDir() + "/full-" + QUuid::createUuid().toString(QUuid::Id128).left(8);
    QDir().mkpath(m_dir);
    const QByteArray d = QFile::encodeName(m_dir);
    // A private mount namespace for this thread, so that nothing outside the test sees the mount.
    if (::geteuid() == 0 && ::unshare(CLONE_NEWNS) == 0 &&
        ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
        ::mount("tmpfs", d.constData(), "tmpfs", 0, "size=256k,mode=0700") == 0) {
        m_mounted = true;
        m_how = "tmpfs";
    } else {
        m_how = "file-size limit";
    }
}

FullDisk::~FullDisk()
{
    if (m_limited)
        ::setrlimit(RLIMIT_FSIZE, &m_oldLimit);
    if (m_mounted)
        ::umount2(QFile::encodeName(m_dir).constData(), MNT_DETACH);
}

bool FullDisk::prepare(const QString& name, const QByteArray& content)
{
    QFile f(m_dir + "/" + name);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(content) == content.size() && f.flush();
}

bool FullDisk::fill()
{
    if (m_mounted) {
        // Everything but one page: a lock file still fits, a configuration file of more than a page not.
        const QByteArray big = QFile::encodeName(m_dir + "/filler");
        const QByteArray page = QFile::encodeName(m_dir + "/filler-page");
        if (!prepare("filler-page", QByteArray(4096, 'x')) || !fillFile(big, 4096)) {
            m_why = "the tmpfs did not fill up";
            return false;
        }
        // Freeing the page file leaves room for exactly one page.
        ::unlink(page.constData());
        return true;
    }
    ::signal(SIGXFSZ, SIG_IGN);
    if (::getrlimit(RLIMIT_FSIZE, &m_oldLimit) != 0) {
        m_why = std::strerror(errno);
        return false;
    }
    rlimit small = m_oldLimit;
    small.rlim_cur = 1024;
    if (::setrlimit(RLIMIT_FSIZE, &small) != 0) {
        m_why = std::strerror(errno);
        return false;
    }
    m_limited = true;
    return true;
}

}  // namespace testsupport
