#pragma once
// Ends the test program when a call that must return does not: a call that never returns holds the test
// program until its limit, and says nothing of where.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <utility>

namespace testsupport {

class Watchdog {
public:
    // Ends the program with `what` unless the watchdog is destroyed within `seconds`.
    Watchdog(std::string what, int seconds)
        : m_thread([this, what = std::move(what), seconds] {
              for (int i = 0; i < seconds * 10 && !m_over; ++i)
                  std::this_thread::sleep_for(std::chrono::milliseconds(100));
              if (!m_over) {
                  std::fprintf(stderr, "%s\n", what.c_str());
                  std::_Exit(1);
              }
          })
    {
    }
    ~Watchdog()
    {
        m_over = true;
        m_thread.join();
    }
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;

private:
    std::atomic<bool> m_over{false};
    std::thread m_thread;
};

}  // namespace testsupport
