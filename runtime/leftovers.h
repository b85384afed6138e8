// Files left behind by this program's own interrupted work (the copy of the database a restore makes
// first, the temporary file of an export) when the program was killed. The writer of such a file holds
// a lock on it for as long as it works; a later run removes the files that are recognised by their
// name, belong to this user, have not changed for a while and are locked by nobody. Plain C++ and POSIX.
#pragma once
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace rt::leftovers {

// Unchanged for this long, a file is no longer being written by anybody.
inline constexpr int kMinAgeSeconds = 3600;

// Marks the file open on `fd` as being worked on until `fd` is closed. False when another holder has it.
inline bool hold(int fd)
{
    return fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0;
}

// Removes the files of folder `dir` whose names `isOurs` accepts, as said above. Returns how many. Only
// hidden files are looked at, unless `hiddenOnly` is false (for names that earlier versions wrote).
inline int sweep(const std::string& dir, const std::function<bool(const std::string& name)>& isOurs,
                 int minAgeSeconds = kMinAgeSeconds, bool hiddenOnly = true)
{
    DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
    if (!d)
        return 0;
    const std::string prefix = dir.empty() ? std::string() : (dir.back() == '/' ? dir : dir + "/");
    const std::time_t now = std::time(nullptr);
    int removed = 0;
    while (const dirent* e = ::readdir(d)) {
        const std::string name = e->d_name;
        if (name.size() < 2 || (hiddenOnly && name[0] != '.') || name == ".." || !isOurs(name))
            continue;
        const std::string path = prefix + name;
        const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            continue;
        struct stat st {};
        struct stat now_st {};
        // the lock first, then the checks: a file found unlocked and old is no longer anybody's work
        if (hold(fd) && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
            now - st.st_mtime >= minAgeSeconds && ::lstat(path.c_str(), &now_st) == 0 &&
            now_st.st_ino == st.st_ino && now_st.st_dev == st.st_dev && ::unlink(path.c_str()) == 0)
            ++removed;
        ::close(fd);
    }
    ::closedir(d);
    return removed;
}

}  // namespace rt::leftovers
