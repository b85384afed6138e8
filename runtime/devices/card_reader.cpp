#include "runtime/devices/card_reader.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QKeyEvent>
#include <QSaveFile>
#include <QTimer>

namespace rt::devices {

namespace {
bool s_swipeCancelled = false;

std::shared_ptr<CardReader>& installed()
{
    static std::shared_ptr<CardReader> r;
    return r;
}
}  // namespace

CardReader& cardReader()
{
    if (!installed())
        installed() = std::make_shared<SimulatedCardReader>(QDir::current().filePath("cardreader"));
    return *installed();
}

void setCardReader(std::shared_ptr<CardReader> reader)
{
    installed() = std::move(reader);
    s_swipeCancelled = false;
}

bool cardReaderInstalled()
{
    return installed() != nullptr;
}

void fillBuffer(QByteArray& buffer, const QByteArray& text)
{
    QByteArray t = text.left(buffer.size());
    const int zero = t.indexOf('\0');
    if (zero >= 0)
        t.truncate(zero);
    buffer = t;
}

// ---- simulated reader ----------------------------------------------------------------------------

SimulatedCardReader::SimulatedCardReader(QString folder) : m_folder(std::move(folder)) {}

QString SimulatedCardReader::slotFile(int port) const
{
    return QDir(m_folder).filePath(QString("COM%1.txt").arg(port));
}

QString SimulatedCardReader::writtenFile(int port) const
{
    return QDir(m_folder).filePath(QString("COM%1-written.txt").arg(port));
}

int SimulatedCardReader::portOfSetting(const QByteArray& sett)
{
    const QList<QByteArray> f = sett.split(',');
    bool ok = false;
    const int port = f.value(0).toInt(&ok);
    return ok && port >= 1 && port <= 99 ? port : 0;
}

bool SimulatedCardReader::ensureSlot(int port)
{
    if (port < 1 || port > 99 || !QDir().mkpath(m_folder))
        return false;
    QFile f(slotFile(port));
    // The slot file is made empty when missing, so that a person finds where to swipe.
    return f.open(QIODevice::ReadWrite);
}

namespace {
// While a swipe is awaited no user input reaches the windows, as with a driver that holds the thread: the
// events are dropped. Escape alone is heard, and a window's close: either ends the wait as a swipe that did
// not come. Key releases go on, so that the key-state tracker does not keep a key down whose release came
// during the wait.
class SwipeWaitInput : public QObject {
public:
    bool eventFilter(QObject*, QEvent* e) override
    {
        // A window closed by the window system (its title bar's close button) ends the wait as Escape does;
        // the window stays until its reader is done with it, which then closes it.
        if (e->type() == QEvent::Close) {
            s_swipeCancelled = true;
            e->ignore();
            return true;
        }
        if (!e->isInputEvent() || e->type() == QEvent::KeyRelease)
            return false;
        // A key is asked for as a key press, so that no shortcut acts on it; the press is taken here.
        if (e->type() == QEvent::ShortcutOverride) {
            e->accept();
            return true;
        }
        if (e->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(e)->key() == Qt::Key_Escape)
            s_swipeCancelled = true;
        return true;
    }
};
}  // namespace

bool swipeCancelled()
{
    return s_swipeCancelled;
}

bool SimulatedCardReader::takeSwipe(int port, int ms, QByteArray& line)
{
    const QString path = slotFile(port);
    QDeadlineTimer deadline(std::max(ms, 0));
    s_swipeCancelled = false;
    SwipeWaitInput input;
    if (QCoreApplication* app = QCoreApplication::instance())
        app->installEventFilter(&input);
    QByteArray previous;
    for (;;) {
        QFile f(path);
        if (f.open(QIODevice::ReadOnly)) {
            const QByteArray all = f.readAll();
            f.close();
            const int nl = all.indexOf('\n');
            // A line counts once it is complete, or once a text without line end has stopped growing.
            if (nl >= 0 || (!all.isEmpty() && all == previous)) {
                line = nl >= 0 ? all.left(nl) : all;
                if (line.endsWith('\r'))
                    line.chop(1);
                QSaveFile rest(path);
                if (!rest.open(QIODevice::WriteOnly))
                    return false;
                const QByteArray remainder = nl >= 0 ? all.mid(nl + 1) : QByteArray();
                if (rest.write(remainder) != remainder.size() || !rest.commit())
                    return false;
                return true;
            }
            previous = all;
        }
        if (deadline.hasExpired() || s_swipeCancelled)
            return false;
        // Wait a moment with the event loop running (repaints, timers); user input goes to the filter.
        QEventLoop loop;
        QTimer::singleShot(100, &loop, &QEventLoop::quit);
        loop.exec();
    }
}

std::int16_t SimulatedCardReader::Init_com(const QByteArray& sett)
{
    const int port = portOfSetting(sett);
    if (port == 0)
        return simcodes::kBadPort;
    if (!ensureSlot(port))
        return simcodes::kPortBusy;
    m_openPort = port;
    return simcodes::kOpen;
}

std::int16_t SimulatedCardReader::Rcard(QByteArray& rdata, std::int16_t)
{
    if (m_openPort == 0)
        return simcodes::kNotOpen;
    QByteArray line;
    if (!takeSwipe(m_openPort, m_waitMs, line))
        return simcodes::kNoCard;
    fillBuffer(rdata, line);
    return simcodes::kOpen;
}

std::int16_t SimulatedCardReader::writeTrack(int port, const QByteArray& track, int ms)
{
    QByteArray blank;
    if (!takeSwipe(port, ms, blank))
        return simcodes::kNoCard;
    QFile out(writtenFile(port));
    if (!out.open(QIODevice::WriteOnly | QIODevice::Append))
        return simcodes::kWriteFailed;
    const QByteArray line = track + '\n';
    if (out.write(line) != line.size() || !out.flush())
        return simcodes::kWriteFailed;
    out.close();
    return out.error() == QFileDevice::NoError ? std::int16_t(0) : simcodes::kWriteFailed;
}

std::int16_t SimulatedCardReader::Wcard(QByteArray& wdata, std::int16_t)
{
    if (m_openPort == 0)
        return simcodes::kNotOpen;
    return writeTrack(m_openPort, wdata, m_waitMs) == 0 ? simcodes::kOpen : simcodes::kWriteFailed;
}

void SimulatedCardReader::close_com()
{
    m_openPort = 0;
}

std::int16_t SimulatedCardReader::readcard(std::int16_t port, std::int16_t, QByteArray& data1, QByteArray&,
                                           std::int16_t, std::int16_t cmto)
{
    if (!ensureSlot(port))
        return simcodes::kPortBusy;
    QByteArray line;
    if (!takeSwipe(port, cmto, line))
        return simcodes::kNoCard;
    fillBuffer(data1, line);
    return simcodes::kReadOk;
}

std::int16_t SimulatedCardReader::writecard(std::int16_t port, std::int16_t, QByteArray& data1, QByteArray&,
                                            std::int16_t, std::int16_t cmto)
{
    if (!ensureSlot(port))
        return simcodes::kPortBusy;
    return writeTrack(port, data1, cmto);
}

// ---- fake ------------------------------------------------------------------------------------------

std::int16_t FakeCardReader::takeRead(QByteArray& buffer)
{
    if (reads.empty())
        return 0;
    const Read r = reads.front();
    reads.pop_front();
    if (r.fill)
        fillBuffer(buffer, r.text);
    return r.result;
}

std::int16_t FakeCardReader::takeWrite(std::int16_t def)
{
    if (writeResults.empty())
        return def;
    const std::int16_t r = writeResults.front();
    writeResults.pop_front();
    return r;
}

std::int16_t FakeCardReader::Init_com(const QByteArray& sett)
{
    calls << "Init_com(" + QString::fromLatin1(sett) + ")";
    if (initResults.empty())
        return 1;
    const std::int16_t r = initResults.front();
    initResults.pop_front();
    return r;
}

std::int16_t FakeCardReader::Rcard(QByteArray& rdata, std::int16_t track)
{
    calls << QString("Rcard(%1)").arg(track);
    lastSize1 = rdata.size();
    lastSize2 = 0;
    return takeRead(rdata);
}

std::int16_t FakeCardReader::Wcard(QByteArray& wdata, std::int16_t track)
{
    calls << QString("Wcard(%1,%2)").arg(QString::fromLatin1(wdata)).arg(track);
    lastSize1 = wdata.size();
    return takeWrite(1);
}

void FakeCardReader::close_com()
{
    calls << "close_com()";
}

std::int16_t FakeCardReader::readcard(std::int16_t port, std::int16_t track, QByteArray& data1, QByteArray& data2,
                                      std::int16_t model, std::int16_t cmto)
{
    calls << QString("readcard(%1,%2,%3,%4)").arg(port).arg(track).arg(model).arg(cmto);
    lastSize1 = data1.size();
    lastSize2 = data2.size();
    return takeRead(data1);
}

std::int16_t FakeCardReader::writecard(std::int16_t port, std::int16_t track, QByteArray& data1, QByteArray& data2,
                                       std::int16_t model, std::int16_t cmto)
{
    calls << QString("writecard(%1,%2,%3,%4,%5)").arg(port).arg(track).arg(QString::fromLatin1(data1)).arg(model).arg(cmto);
    lastSize1 = data1.size();
    lastSize2 = data2.size();
    return takeWrite(0);
}

}  // namespace rt::devices
