#include "runtime/serverwait.h"

#include "runtime/msgbox.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QEventLoop>
#include <QPointer>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <future>

namespace rt {
namespace {

int g_depth = 0;  // nested runs of wait events (on the application's thread)

// Holds the timer events of every object but the run's own timer while wait events run.
class TimerHold : public QObject {
public:
    const QObject* own = nullptr;
    bool eventFilter(QObject* receiver, QEvent* e) override
    {
        return e->type() == QEvent::Timer && receiver != own;
    }
};

TimerHold& hold()
{
    static TimerHold h;
    return h;
}

// One run of wait events: the hold is on from the first run until the outermost one ends.
class WaitEvents {
public:
    explicit WaitEvents(const QObject* ownTimer)
    {
        m_savedOwn = hold().own;
        hold().own = ownTimer;
        if (g_depth++ == 0) {
            QCoreApplication::instance()->installEventFilter(&hold());
            hold_messageboxes(true);
        }
    }
    ~WaitEvents()
    {
        hold().own = m_savedOwn;
        if (--g_depth > 0)
            return;
        QCoreApplication::instance()->removeEventFilter(&hold());
        hold_messageboxes(false);
        // The boxes held are shown from the event loop once it runs outside a wait: a call queued now
        // that finds another run of wait events under way leaves them held for the next one to queue.
        if (held_messageboxes() > 0)
            QTimer::singleShot(0, QCoreApplication::instance(), [] {
                if (g_depth == 0)
                    show_held_messageboxes();
            });
    }
    WaitEvents(const WaitEvents&) = delete;
    WaitEvents& operator=(const WaitEvents&) = delete;

private:
    const QObject* m_savedOwn;
};

}  // namespace

bool onApplicationThread()
{
    const QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

void processWaitEvents(int maxMs)
{
    if (!QCoreApplication::instance())
        return;
    const WaitEvents run(nullptr);
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, maxMs);
}

void runWaitEvents(int ms)
{
    if (!QCoreApplication::instance() || ms <= 0)
        return;
    QEventLoop loop;
    QTimer slice;
    slice.setSingleShot(true);
    QObject::connect(&slice, &QTimer::timeout, &loop, &QEventLoop::quit);
    const WaitEvents run(&slice);
    slice.start(ms);
    loop.exec(QEventLoop::ExcludeUserInputEvents);
}

bool inWaitEvents()
{
    return onApplicationThread() && g_depth > 0;
}

void runAside(const std::function<void()>& work)
{
    if (!onApplicationThread()) {
        work();
        return;
    }
    QAbstractEventDispatcher* const dispatcher = QAbstractEventDispatcher::instance();
    std::atomic<bool> done{false};
    auto job = std::async(std::launch::async, [&] {
        // The events below wait for more until this wakes them, whether the work ends or throws.
        struct Ended {
            std::atomic<bool>& done;
            QAbstractEventDispatcher* dispatcher;
            ~Ended()
            {
                done = true;
                if (dispatcher)
                    dispatcher->wakeUp();
            }
        } ended{done, dispatcher};
        work();
    });
    {
        // Not an event loop of its own: a quit of the program meanwhile ends the loops, not this wait.
        const WaitEvents run(nullptr);
        while (!done)
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents | QEventLoop::WaitForMoreEvents);
    }
    job.get();
}

}  // namespace rt
