// A tick of a test that goes on while the program waits for the server: `tick` runs on the main thread
// every `ms` through a posted call, which the wait's events run (timers wait until the wait is over).
#pragma once
#include <QCoreApplication>
#include <QMetaObject>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>

namespace testsupport {

class PostedTicker {
public:
    PostedTicker(int ms, std::function<void()> tick) : m_tick(std::make_shared<std::function<void()>>(std::move(tick)))
    {
        m_thread = std::thread([this, ms] {
            while (!m_stop) {
                std::this_thread::sleep_for(std::chrono::milliseconds(ms));
                // A call still queued after stop() finds the tick gone and does nothing.
                std::weak_ptr<std::function<void()>> tick = m_tick;
                QMetaObject::invokeMethod(
                    QCoreApplication::instance(),
                    [tick] {
                        if (const auto t = tick.lock())
                            (*t)();
                    },
                    Qt::QueuedConnection);
            }
        });
    }
    ~PostedTicker() { stop(); }
    PostedTicker(const PostedTicker&) = delete;
    PostedTicker& operator=(const PostedTicker&) = delete;
    // Called on the main thread: no tick runs after it.
    void stop()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        m_tick.reset();
    }

private:
    std::atomic<bool> m_stop{false};
    std::shared_ptr<std::function<void()>> m_tick;
    std::thread m_thread;
};

}  // namespace testsupport
