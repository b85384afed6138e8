#include "tests/support/relay.h"

#include <QByteArray>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace testsupport {

namespace {
// A simple query "COMMIT" as the client library sends it: type, length, text with its terminator.
const QByteArray kCommit("Q\0\0\0\x0b" "COMMIT\0", 12);
// The server's "ready for query" after it answered.
const QByteArray kReady("Z\0\0\0\x05", 5);
// A simple query "ROLLBACK".
const QByteArray kRollback("Q\0\0\0\x0d" "ROLLBACK\0", 14);
// In the text of a statement COPY … FROM stdin as pg_restore writes it.
const QByteArray kFromStdin("FROM stdin");

bool sendAll(int fd, const char* data, qsizetype n)
{
    while (n > 0) {
        const ssize_t w = ::send(fd, data, size_t(n), MSG_NOSIGNAL);
        if (w <= 0)
            return false;
        data += w;
        n -= w;
    }
    return true;
}

sockaddr_in loopback(int port)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(quint16(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
}

struct Link {
    int client = -1, server = -1;
    bool awaitingAnswer = false;  // the COMMIT went through; the link goes once the server has answered
    bool swallowing = false;      // everything the server says is dropped
    bool copying = false;         // a COPY went through: its data leaves the link
    bool holdCopy = false;        // … or holds it
    bool held = false;            // nothing passes either way; the server's side outlives the client's
    // The client's side closed, the server's kept open: what the server says is dropped, and it notices
    // nothing until it ends the session itself.
    void leave()
    {
        ::close(client);
        client = -1;
    }
    void close()
    {
        if (client >= 0)
            ::close(client);
        if (server >= 0)
            ::close(server);
        client = server = -1;
    }
};
}  // namespace

CommitRelay::CommitRelay(int serverPort) : m_serverPort(serverPort)
{
    m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    ::setsockopt(m_listen, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in a = loopback(0);
    if (::bind(m_listen, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(m_listen, 16) != 0)
        return;
    socklen_t len = sizeof a;
    ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&a), &len);
    m_port = ntohs(a.sin_port);
    m_thread = std::thread([this] { loop(); });
}

CommitRelay::~CommitRelay()
{
    m_stop = true;
    if (m_thread.joinable())
        m_thread.join();
    ::close(m_listen);
}

QString CommitRelay::address() const
{
    return QString("127.0.0.1:%1").arg(m_port);
}

// A cut made.
void CommitRelay::counted()
{
    if (m_thenDrop)
        m_drop = true;
    ++m_cuts;
}

void CommitRelay::loop()
{
    std::vector<Link> links;
    std::vector<int> hung;  // connections accepted while hanging, never answered
    char buf[65536];
    while (!m_stop) {
        if (!m_hang && !m_drop && !hung.empty()) {
            for (const int fd : hung)
                ::close(fd);
            hung.clear();
        }
        std::vector<pollfd> fds{{m_listen, POLLIN, 0}};
        for (const Link& l : links) {
            fds.push_back({l.client, POLLIN, 0});
            fds.push_back({l.server, POLLIN, 0});
        }
        if (::poll(fds.data(), fds.size(), 50) <= 0)
            continue;
        if (fds[0].revents & POLLIN) {
            // Not inherited by processes the test starts (a server restarted), which would keep a link open.
            const int c = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
            if (c >= 0 && (m_hang || m_drop)) {
                hung.push_back(c);
            } else if (c >= 0) {
                Link l;
                l.client = c;
                l.server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
                sockaddr_in a = loopback(m_serverPort);
                if (m_refuse || ::connect(l.server, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0)
                    l.close();
                else
                    links.push_back(l);
            }
        }
        const size_t polled = (fds.size() - 1) / 2;  // a link accepted just now waits for the next round
        for (size_t i = 0; i < polled; ++i) {
            Link& l = links[i];
            const pollfd& fromClient = fds[1 + 2 * i];
            const pollfd& fromServer = fds[2 + 2 * i];
            if (l.client >= 0 && (fromClient.revents & (POLLIN | POLLHUP | POLLERR))) {
                const ssize_t n = ::recv(l.client, buf, sizeof buf, 0);
                if (n <= 0 && l.held) {
                    l.leave();
                    continue;
                }
                if (n <= 0) {
                    l.close();
                    continue;
                }
                if (m_drop || l.server < 0 || l.held)
                    continue;
                if (l.copying) {
                    counted();
                    if (l.holdCopy)
                        l.held = true;
                    else
                        l.leave();
                    continue;
                }
                const QByteArray data(buf, n);
                const Cut cut = m_cut;
                const bool inCopy = cut == Cut::LeaveInCopy || cut == Cut::HoldInCopy;
                const qsizetype at = data.indexOf(cut == Cut::LeaveBeforeRollback ? kRollback
                                                  : inCopy                        ? kFromStdin
                                                                                  : kCommit);
                if (at >= 0 && cut != Cut::None && m_pass-- <= 0) {
                    m_cut = Cut::None;
                    if (cut == Cut::BeforeCommit || cut == Cut::HoldCommit || cut == Cut::LeaveBeforeCommit ||
                        cut == Cut::LeaveBeforeRollback) {
                        sendAll(l.server, data.constData(), at);
                        counted();
                        if (cut == Cut::BeforeCommit)
                            l.close();
                        else if (cut != Cut::HoldCommit)
                            l.leave();
                        continue;
                    }
                    if (inCopy) {
                        l.copying = true;
                        l.holdCopy = cut == Cut::HoldInCopy;
                    } else if (cut == Cut::SwallowAnswer) {
                        l.swallowing = true;
                        counted();
                    } else {
                        l.awaitingAnswer = true;
                    }
                }
                if (!sendAll(l.server, data.constData(), data.size()))
                    l.close();
            }
            if (l.server >= 0 && (fromServer.revents & (POLLIN | POLLHUP | POLLERR))) {
                const ssize_t n = ::recv(l.server, buf, sizeof buf, 0);
                if (n <= 0 && m_muffle && l.client >= 0) {
                    ::close(l.server);
                    l.server = -1;
                    continue;
                }
                if (n <= 0) {
                    l.close();
                    continue;
                }
                if (l.swallowing || l.client < 0 || m_drop || l.held)
                    continue;
                if (l.awaitingAnswer) {
                    // The server has carried the COMMIT out; its answer never reaches the client.
                    if (QByteArray(buf, n).contains(kReady)) {
                        counted();
                        l.close();
                    }
                    continue;
                }
                if (!sendAll(l.client, buf, n))
                    l.close();
            }
        }
        std::erase_if(links, [](const Link& l) { return l.client < 0 && l.server < 0; });
    }
    for (Link& l : links)
        l.close();
    for (const int fd : hung)
        ::close(fd);
}

}  // namespace testsupport
