// A folder on a full disk, for the tests of failed writes. As root, a small tmpfs is mounted over a fresh
// folder in a mount namespace of this thread's own and filled up to one page (a lock file fits, nothing
// larger). Where no file system can be mounted, the process's file-size limit is lowered instead, so
// that any file growing past 1 KiB fails to be written (EFBIG), as on a full disk. Either way the write
// fails in the operating system, not in a hook of the program; `how` says which one is in force.
#pragma once
#include <QString>
#include <sys/resource.h>

namespace testsupport {

class FullDisk {
public:
    // `dir` is made and files may be put into it with prepare() before the disk fills up.
    FullDisk();
    ~FullDisk();
    FullDisk(const FullDisk&) = delete;
    FullDisk& operator=(const FullDisk&) = delete;

    QString dir() const { return m_dir; }
    // Writes a file while there is room yet.
    bool prepare(const QString& name, const QByteArray& content);
    // From here on writes fail. Returns false (with why()) when the disk could not be filled.
    bool fill();
    QString how() const { return m_how; }
    QString why() const { return m_why; }

private:
    QString m_dir;
    QString m_how;
    QString m_why;
    bool m_mounted = false;
    bool m_limited = false;
    rlimit m_oldLimit{};
};

}  // namespace testsupport
