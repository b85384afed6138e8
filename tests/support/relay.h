// A TCP relay between the connections of a test and the test server, that can lose the answer to a
// COMMIT the way a broken network or a server restart does: it forwards everything both ways until a cut
// is armed, then cuts the link of the next COMMIT that passes, either before the server gets it or after
// the server has answered it (the answer is dropped), or holds it: the COMMIT never reaches the server and
// the link stays until the server ends it (a server stopped meanwhile loses the unit of work with its
// restart), or swallow its answer: the server carries the COMMIT out and the client hears nothing more on
// a link that stays open. It can leave a link, as a network that breaks where the server does not notice:
// the client's side is closed and the server's kept open without a word, before a COMMIT or a ROLLBACK the
// server never gets, or once the data of a COPY begins; or hold a link once the data of a COPY begins, as
// something in between that keeps it open and passes nothing either way (the server waits for the data
// for good, its side open even once the client closes its own). It can also refuse new connections, as a server
// that cannot be reached, hang them: accepted and never answered, as a server that stopped, or drop
// everything for a while, as a network that is down; and keep a link's client side open and silent once
// its server side closed.
#pragma once
#include <QString>
#include <atomic>
#include <thread>

namespace testsupport {

class CommitRelay {
public:
    enum class Cut {
        None,
        BeforeCommit,
        AfterCommit,
        HoldCommit,
        SwallowAnswer,
        LeaveBeforeCommit,    // the COMMIT never reaches the server; the link is left
        LeaveBeforeRollback,  // the same with the next simple query ROLLBACK
        LeaveInCopy,          // the next COPY … FROM stdin reaches the server, its data does not; the link is left
        HoldInCopy,           // the same, the link held open and silent both ways
    };

    // Relays 127.0.0.1:port() to 127.0.0.1:serverPort.
    explicit CommitRelay(int serverPort);
    ~CommitRelay();
    CommitRelay(const CommitRelay&) = delete;
    CommitRelay& operator=(const CommitRelay&) = delete;

    int port() const { return m_port; }
    // "127.0.0.1:port", for a transaction's serverName.
    QString address() const;
    // The COMMIT that passes after `pass` others (the ROLLBACK, the COPY, as the cut names) is cut as given;
    // cuts() counts the cuts made (a COMMIT held counts once it is held, a link left once it is left). With
    // `thenDrop`, everything is dropped from the cut on, as drop(true).
    void arm(Cut cut, int pass = 0, bool thenDrop = false)
    {
        m_pass = pass;
        m_thenDrop = thenDrop;
        m_cut = cut;
    }
    int cuts() const { return m_cuts; }
    // While on, a new connection is closed at once.
    void refuse(bool on) { m_refuse = on; }
    // While on, a new connection is accepted and left without a word (closed when hanging ends).
    void hang(bool on) { m_hang = on; }
    // While on, nothing passes: what either side of a link sends is dropped, and a new connection is
    // accepted and left without a word (closed when dropping ends).
    void drop(bool on) { m_drop = on; }
    // While on, a link whose server side closes (a server restarted) keeps its client side open without a
    // word, as a network that holds the link while the server is gone: what the client sends is dropped.
    void muffle(bool on) { m_muffle = on; }

private:
    void loop();
    void counted();
    int m_serverPort;
    int m_listen = -1;
    int m_port = 0;
    std::atomic<Cut> m_cut{Cut::None};
    std::atomic<int> m_pass{0};
    std::atomic<int> m_cuts{0};
    std::atomic<bool> m_refuse{false};
    std::atomic<bool> m_hang{false};
    std::atomic<bool> m_drop{false};
    std::atomic<bool> m_muffle{false};
    std::atomic<bool> m_thenDrop{false};
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

}  // namespace testsupport
