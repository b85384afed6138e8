// Magnetic-stripe card reader/writer: the entry points of the two driver families and the stand-ins
// behind them.
//
// Family "port string" (entries Init_com, Rcard, Wcard, close_com): the port is opened with a port string
// "3,9600,N,8,1", a track is read or written while the port is open, then the port is closed.
// Family "port number" (entries readcard, writecard): one call reads or writes a track on serial port n.
//
// Texts cross the entry points as 8-bit bytes (the ANSI code page of the caller); whole numbers are 16-bit
// signed, as the drivers declare them. A by-reference buffer is sized by the caller: the driver writes at
// most as many bytes as the buffer holds, and the text up to the first zero byte becomes its new value.
//
// Stand-ins:
//  - SimulatedCardReader: the card "in the slot" of port COMn is the file COMn.txt in a folder (the start
//    folder's "cardreader" by default). A person swipes a card by writing its track text as one line into
//    that file; a read takes the first line and removes it. A write waits for a swipe the same way (any
//    line: the blank card) and appends the written track text as a line to COMn-written.txt.
//  - FakeCardReader: for tests; every call is logged and its result comes from a script.
#pragma once
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <deque>
#include <memory>

namespace rt::devices {

class CardReader {
public:
    virtual ~CardReader() = default;
    // Family "port string".
    virtual std::int16_t Init_com(const QByteArray& sett) = 0;
    virtual std::int16_t Rcard(QByteArray& rdata, std::int16_t track) = 0;
    virtual std::int16_t Wcard(QByteArray& wdata, std::int16_t track) = 0;
    virtual void close_com() = 0;
    // Family "port number".
    virtual std::int16_t readcard(std::int16_t port, std::int16_t track, QByteArray& data1, QByteArray& data2,
                                  std::int16_t model, std::int16_t cmto) = 0;
    virtual std::int16_t writecard(std::int16_t port, std::int16_t track, QByteArray& data1, QByteArray& data2,
                                   std::int16_t model, std::int16_t cmto) = 0;
};

// The reader in use. When none was installed, a SimulatedCardReader on "<current folder>/cardreader" is
// made at the first call.
CardReader& cardReader();
// Installs a reader (tests install a fake); null restores the default.
void setCardReader(std::shared_ptr<CardReader> reader);
bool cardReaderInstalled();

// Whether the last wait of the simulated reader for a swipe was ended by the user's Escape (set again
// when a wait starts). Such a wait reports no card, as when no swipe came in time.
bool swipeCancelled();

// Puts the driver's text into a caller's buffer: at most the buffer's size, cut at the first zero byte.
void fillBuffer(QByteArray& buffer, const QByteArray& text);

// Result codes of the simulated reader (the real drivers have their own).
namespace simcodes {
constexpr std::int16_t kOpen = 1;           // Init_com: port open; Rcard / Wcard: done
constexpr std::int16_t kBadPort = 0;        // Init_com: the port string names no port COM1 to COM99
constexpr std::int16_t kPortBusy = -1;      // Init_com: the port's file cannot be made or opened
constexpr std::int16_t kNotOpen = -2;       // Rcard / Wcard before Init_com
constexpr std::int16_t kNoCard = -3;        // no swipe within the wait
constexpr std::int16_t kWriteFailed = -4;   // the written text could not be stored
constexpr std::int16_t kWritten = 0;        // writecard: written (the family's success code)
constexpr std::int16_t kReadOk = 0;         // readcard: read
}  // namespace simcodes

class SimulatedCardReader : public CardReader {
public:
    explicit SimulatedCardReader(QString folder);
    const QString& folder() const { return m_folder; }
    // The file that stands for the slot of port n, and the file that receives written tracks.
    QString slotFile(int port) const;
    QString writtenFile(int port) const;
    // How long a read or write of the "port string" family waits for a swipe (the other family waits
    // `cmto` milliseconds). While it waits the event loop runs without user input, so windows repaint and
    // timers fire but nothing can be clicked, as with a driver that holds the thread; Escape ends the wait
    // (swipeCancelled()).
    void setWaitMs(int ms) { m_waitMs = ms; }

    std::int16_t Init_com(const QByteArray& sett) override;
    std::int16_t Rcard(QByteArray& rdata, std::int16_t track) override;
    std::int16_t Wcard(QByteArray& wdata, std::int16_t track) override;
    void close_com() override;
    std::int16_t readcard(std::int16_t port, std::int16_t track, QByteArray& data1, QByteArray& data2,
                          std::int16_t model, std::int16_t cmto) override;
    std::int16_t writecard(std::int16_t port, std::int16_t track, QByteArray& data1, QByteArray& data2,
                           std::int16_t model, std::int16_t cmto) override;

    // Port number named by a port string "n,speed,N,8,1"; 0 when it names none.
    static int portOfSetting(const QByteArray& sett);

private:
    // Waits up to `ms` for a line in the slot file of `port`; takes it out of the file. False on timeout
    // or when the file cannot be read or rewritten.
    bool takeSwipe(int port, int ms, QByteArray& line);
    bool ensureSlot(int port);
    std::int16_t writeTrack(int port, const QByteArray& track, int ms);

    QString m_folder;
    int m_waitMs = 20000;
    int m_openPort = 0;
};

// A scripted reader for tests. Results are taken from the queues in call order; an empty queue gives the
// default result (port opened, nothing read, written).
class FakeCardReader : public CardReader {
public:
    struct Read {
        std::int16_t result = 0;
        QByteArray text;  // put into the track buffer; leave empty to leave the buffer as it was
        bool fill = true;
    };
    std::deque<std::int16_t> initResults;   // default 1
    std::deque<Read> reads;                 // Rcard and readcard; default: result 0, buffer untouched
    std::deque<std::int16_t> writeResults;  // Wcard and writecard; default 1 for Wcard, 0 for writecard
    // Every call, as "Init_com(3,9600,N,8,1)", "Rcard(2)", "Wcard(<text>,2)", "close_com()",
    // "readcard(12,2,1,5000)", "writecard(3,2,<text>,1,5000)".
    QStringList calls;
    // Sizes of the buffers handed to the last read or write (data1, data2).
    int lastSize1 = 0;
    int lastSize2 = 0;

    // A successful read of `text` for either family.
    void swipe(const QByteArray& text, std::int16_t result = 0) { reads.push_back({result, text, true}); }

    std::int16_t Init_com(const QByteArray& sett) override;
    std::int16_t Rcard(QByteArray& rdata, std::int16_t track) override;
    std::int16_t Wcard(QByteArray& wdata, std::int16_t track) override;
    void close_com() override;
    std::int16_t readcard(std::int16_t port, std::int16_t track, QByteArray& data1, QByteArray& data2,
                          std::int16_t model, std::int16_t cmto) override;
    std::int16_t writecard(std::int16_t port, std::int16_t track, QByteArray& data1, QByteArray& data2,
                           std::int16_t model, std::int16_t cmto) override;

private:
    std::int16_t takeRead(QByteArray& buffer);
    std::int16_t takeWrite(std::int16_t def);
};

}  // namespace rt::devices
