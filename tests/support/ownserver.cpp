/*
 * Drives a private PostgreSQL server through a shell script: construction picks a port and starts
 * the server in a temporary folder, later calls each run one script verb, wait for it and turn
 * exit status 0 into true, and destruction stops it. Signals bypass the script and go straight to
 * the processes. Servers shared by number sit in one map, emptied as the application shuts down.
 */
#include "tests/support/ownserver.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>

#include <arpa/inet.h>
#include <csignal>
#include <map>
#include <memory>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace testsupport {

// Binding to port 0 lets the kernel choose, and getsockname reads the choice back; 0 is returned
// if either fails.
int freePort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
        port = ntohs(a.sin_port);
    ::close(fd);
    return port;
}

OwnServer::OwnServer()
{
    m_port = freePort();
    // The server runs as its own user, which must reach the folder.
    QFile::setPermissions(m_tmp.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                            QFileDevice::ReadOther | QFileDevice::ExeOther);
    m_dir = m_tmp.path() + "/pg";
    m_script = QString(TEST_SOURCE_DIR) + "/tools/pg-test-server.sh";
    m_ok = QProcess::execute(m_script, {"start", m_dir, QString::number(m_port)}) == 0;
}

OwnServer::~OwnServer()
{
    // A server paused by SIGSTOP could not act on the stop request, so it is woken first.
    signalAll(SIGCONT);
    QProcess::execute(m_script, {"stop", m_dir});
}

void OwnServer::signalAll(int sig)
{
    QFile pidFile(m_dir + "/data/postmaster.pid");
    if (!pidFile.open(QIODevice::ReadOnly))
        return;
    // Text that is no number gives 0, which kill() would take as the caller's own process group.
    const pid_t master = pid_t(pidFile.readLine().trimmed().toInt());
    if (master <= 0)
        return;
    ::kill(master, sig);
    for (const QString& p : QDir("/proc").entryList(QDir::Dirs)) {
        QFile stat("/proc/" + p + "/stat");
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        // The name in parentheses may hold spaces, so fields are split after the last ')': "812
        // (postgres) S 790" gives f[1] = 790, the parent.
        const QByteArray s = stat.readAll();
        const QList<QByteArray> f = s.mid(s.lastIndexOf(')') + 2).split(' ');
        if (f.size() > 1 && f[1].toInt() == master)
            ::kill(pid_t(p.toInt()), sig);
    }
}

bool OwnServer::restartImmediately()
{
    return QProcess::execute(m_script, {"restart", m_dir}) == 0;
}

bool OwnServer::halt()
{
    return QProcess::execute(m_script, {"halt", m_dir}) == 0;
}

bool OwnServer::resume()
{
    return QProcess::execute(m_script, {"resume", m_dir, QString::number(m_port)}) == 0;
}

bool OwnServer::run(const QString& database, const QStringList& statements)
{
    QStringList args{"sql", QString::number(m_port), database};
    return QProcess::execute(m_script, args + statements) == 0;
}

bool OwnServer::copy(int fromPort, const QString& database)
{
    return QProcess::execute(m_script, {"copy", QString::number(fromPort), QString::number(m_port), database}) == 0;
}

namespace {
std::map<int, std::unique_ptr<OwnServer>>& sharedServers()
{
    static std::map<int, std::unique_ptr<OwnServer>> servers;
    return servers;
}
}  // namespace

OwnServer& sharedServer(int n)
{
    // The lookup inserts an empty entry, so size 1 below means the first server, and the clean-up
    // is registered once.
    std::unique_ptr<OwnServer>& s = sharedServers()[n];
    if (!s) {
        // Stopped before the application is gone: its script runs as a process of the application.
        if (sharedServers().size() == 1)
            qAddPostRoutine([] { sharedServers().clear(); });
        s = std::make_unique<OwnServer>();
    }
    return *s;
}

}  // namespace testsupport
