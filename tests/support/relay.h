// A TCP relay between the connections of a test and the test server, that can lose the answer to a
// COMMIT the way a broken network or a server restart does: it forwards everything both ways until a cut
// is armed, then cuts the link of the next COMMIT that passes, either before the server gets it or after
// the server has answered it (the answer is dropped), or holds it: the COMMIT never reaches the server and
// the link stays until the server ends it (a server stopped meanwhile loses the unit of work with its
// restart), or swallow its answer: the server carries the COMMIT out and the client hears nothing more on
// a link that stays open. It can also refuse new connections, as a server that cannot be reached, or hang
// them: accepted and never answered, as a server that stopped.
#pragma once
#include <QString>
#include <atomic>
#include <thread>

namespace testsupport {

class CommitRelay {
public:
    enum class Cut { None, BeforeCommit, AfterCommit, HoldCommit, SwallowAnswer };

    // Relays 127.0.0.1:port() to 127.0.0.1:serverPort.
    explicit CommitRelay(int serverPort);
    ~CommitRelay();
    CommitRelay(const CommitRelay&) = delete;
    CommitRelay& operator=(const CommitRelay&) = delete;

    int port() const { return m_port; }
    // "127.0.0.1:port", for a transaction's serverName.
    QString address() const;
    // The COMMIT that passes after `pass` others is cut as given; cuts() counts the cuts made (a COMMIT held
    // counts once it is held).
    void arm(Cut cut, int pass = 0)
    {
        m_pass = pass;
        m_cut = cut;
    }
    int cuts() const { return m_cuts; }
    // While on, a new connection is closed at once.
    void refuse(bool on) { m_refuse = on; }
    // While on, a new connection is accepted and left without a word (closed when hanging ends).
    void hang(bool on) { m_hang = on; }

private:
    void loop();
    int m_serverPort;
    int m_listen = -1;
    int m_port = 0;
    std::atomic<Cut> m_cut{Cut::None};
    std::atomic<int> m_pass{0};
    std::atomic<int> m_cuts{0};
    std::atomic<bool> m_refuse{false};
    std::atomic<bool> m_hang{false};
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

}  // namespace testsupport
