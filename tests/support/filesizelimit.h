// The size of the files this process writes, limited while a FileSizeLimit lives, as a full disk limits it:
// a write past the limit fails with EFBIG. SIGXFSZ is ignored meanwhile, so that the write fails instead of
// ending the process. The limit and the signal's handling are put back when it goes out of scope, also on the
// way out of a failed assertion.
#pragma once
#include <csignal>
#include <sys/resource.h>

namespace testsupport {

class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) : m_signal(std::signal(SIGXFSZ, SIG_IGN))
    {
        getrlimit(RLIMIT_FSIZE, &m_saved);
        rlimit l = m_saved;
        l.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &l);
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &m_saved);
        std::signal(SIGXFSZ, m_signal);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    void (*m_signal)(int);
    rlimit m_saved{};
};

}  // namespace testsupport
