// Reading keys of a large configuration file: the first read parses the file, later reads of an unchanged
// file take the parsed keys; a write re-parses once.
//   bench_profile_bench [megabytes]     (default 100)
#include "runtime/profile.h"
#include "tests/support/testdb.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>
#include <sys/resource.h>

// Times one key of a generated configuration file through a cold read, a thousand repeats, a write
// and one more read; the order matters, as each step measures the state the one before it left
// behind.
int main(int argc, char** argv)
{
    testsupport::ownUserFolders();
    QCoreApplication app(argc, argv);
    const qint64 megabytes = argc > 1 ? std::atoll(argv[1]) : 100;
    QTemporaryDir dir;
    const QString ini = dir.filePath("vash.ini");
    {
        // The block ends before the first read, so the file's destructor has flushed and closed it
        // by then.
        QFile f(ini);
        if (!f.open(QIODevice::WriteOnly))
            return 1;
        f.write("[LOGIN_MESSAGE]\r\nUNIT=1 总店\r\n[FILLER]\r\n");
        const QByteArray pad(80, 'x');
        // A line takes 84 bytes plus the digits of its number, so dividing by 96 leaves the file
        // slightly under the size asked for: 100 gives 1,092,266 lines of at most 91 bytes.
        for (qint64 i = 0, n = megabytes * 1024 * 1024 / 96; i < n; ++i)
            f.write("K" + QByteArray::number(i) + "=" + pad + "\r\n");
        f.write("[SHOW]\r\nLsCycle=4\r\n");
    }
    auto timeReads = [&](const char* what, int n) {
        QElapsedTimer t;
        t.start();
        for (int i = 0; i < n; ++i)
            if (rt::ProfileString(ini, "SHOW", "LsCycle") != "4")
                std::fprintf(stderr, "wrong value\n");
        std::printf("%-34s %9.1f ms for %d reads\n", what, t.nsecsElapsed() / 1e6, n);
    };
    timeReads("first read (parses the file):", 1);
    timeReads("reads of the unchanged file:", 1000);
    QElapsedTimer t;
    t.start();
    // Writes the value already there, so the comparison with "4" in timeReads still holds
    // afterwards.
    rt::SetProfileString(ini, "SHOW", "LsCycle", "4");
    std::printf("%-34s %9.1f ms\n", "one write:", t.nsecsElapsed() / 1e6);
    timeReads("first read after the write:", 1);
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    // Linux gives ru_maxrss in kilobytes, hence the division; the peak covers the whole process,
    // building the file included.
    std::printf("file %lld MB, peak memory %ld MB\n", megabytes, u.ru_maxrss / 1024);
    return 0;
}
