// Shared body of the spreadsheet writers' benchmarks: sheets of 32,767 and 65,535 rows by 20 columns
// (numbers, dates, and text with one distinct string per row), each written as its own file with the
// writer under test. Prints cells per second, the time ratio of the larger to the smaller, the memory the
// writer added to the process against the file size, and, beside it in the same run, a bare write of as
// many bytes as the larger file (written, flushed to the disk and renamed into place, as the writer does).
// The bars: the larger costs at most 2.2 times the smaller, the added memory stays below three times the
// larger file's size, and (where asked) the writer stays within 3 times the bare write, in the process
// and as a whole process of its own (then also at least 40 times faster than python3-xlwt).
// Nothing here changes how the process allocates memory: the writer runs as it runs in the program.
#pragma once
#include "runtime/codepage.h"
#include "xlswriter/n_xls_workbook.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <string>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace xlsbench {


// A memory figure of the process in bytes: "VmHWM:" the peak, "VmRSS:" the current resident size.
inline long long memory(const char* field)
{
    std::ifstream f("/proc/self/status");
    std::string line;
    const std::string key = field;
    while (std::getline(f, line))
        if (line.rfind(key, 0) == 0)
            return std::stoll(line.substr(key.size())) * 1024;
    return 0;
}

struct Run {
    double seconds;
    long long bytes;
    long long cells;
};

inline std::u16string row_text(int r)
{
    return rt::codepage::utf8_to_utf16("会员" + std::to_string(r) + " 积分明细");
}

// `texts_ahead`: the texts exist before the writer runs (the export reads them from its data view), so
// that only the writer's own work is timed; otherwise (a whole process) each row's text is made as the
// row is written.
template <class Workbook>
Run write_sheet(const std::string& path, int rows, bool texts_ahead = true)
{
    std::vector<std::u16string> texts;
    if (texts_ahead) {
        texts.reserve(static_cast<std::size_t>(rows));
        for (int r = 0; r < rows; ++r)
            texts.push_back(row_text(r));
    }
    std::u16string made;
    auto start = std::chrono::steady_clock::now();
    {
        Workbook wb;
        wb.of_create(rt::codepage::utf8_to_utf16(path));
        auto sheet = wb.of_addworksheet(u"Bench");
        auto day = wb.of_addformat();
        day->of_set_num_format(u"yyyy-mm-dd");
        auto money = wb.of_addformat();
        money->of_set_num_format(u"#,##0.00");
        for (int c = 0; c < 20; ++c)
            sheet->of_set_column_width(c, 12.0);
        for (int r = 0; r < rows; ++r) {
            auto row = static_cast<std::uint16_t>(r);
            if (!texts_ahead)
                made = row_text(r);
            const std::u16string& text = texts_ahead ? texts[static_cast<std::size_t>(r)] : made;
            sheet->of_write(row, 0, text, nullptr);
            for (int c = 1; c <= 12; ++c)
                sheet->of_write(row, static_cast<std::uint16_t>(c), r * 20.0 + c + 0.5, c % 2 ? money : nullptr);
            for (int c = 13; c <= 16; ++c)
                sheet->of_write(row, static_cast<std::uint16_t>(c), dwr::date(2000 + r % 25, 1 + r % 12, 1 + c), day);
            for (int c = 17; c <= 19; ++c)
                sheet->of_write(row, static_cast<std::uint16_t>(c), text, nullptr);
        }
        if (wb.of_close() != 1)
            std::fprintf(stderr, "writing %s failed\n", path.c_str());
    }
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return {seconds, static_cast<long long>(std::filesystem::file_size(path)), static_cast<long long>(rows) * 20};
}

// Seconds to write `bytes` bytes, held in memory beforehand as the writer holds its records, to a new
// file in 64 KB writes, flush it to the disk and rename it into place.
inline double bare_write(const std::string& path, long long bytes)
{
    std::string content(static_cast<std::size_t>(bytes), '\x5A');
    std::string temp = path + ".tmp";
    auto start = std::chrono::steady_clock::now();
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    bool ok = fd >= 0;
    for (std::size_t at = 0; ok && at < content.size();) {
        std::size_t n = std::min<std::size_t>(content.size() - at, 1 << 16);
        ok = ::write(fd, content.data() + at, n) == static_cast<ssize_t>(n);
        at += n;
    }
    ok = ok && ::fsync(fd) == 0;
    if (fd >= 0)
        ok = ::close(fd) == 0 && ok;
    ok = ok && std::rename(temp.c_str(), path.c_str()) == 0;
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!ok)
        std::fprintf(stderr, "bare write of %s failed\n", path.c_str());
    return seconds;
}


// The writer against the bare write of as many bytes, side by side: `rounds` rounds of a sheet of
// 65,535 rows by 20 columns and of the bare write, the side that goes first changing each round.
// Prints min / median / max of each and the ratio of the medians; returns that ratio.
template <class Workbook>
double versus_bare(const std::string& dir, const char* name, int rows, int rounds)
{
    const std::string sheet_path = dir + "/" + name + "_sides.xls";
    const std::string bare_path = dir + "/" + name + "_sides.bin";
    const long long bytes = write_sheet<Workbook>(sheet_path, rows).bytes;  // warm-up, and the size
    std::vector<double> writer, bare;
    for (int k = 0; k < rounds; ++k) {
        if (k % 2 == 0) {
            writer.push_back(write_sheet<Workbook>(sheet_path, rows).seconds);
            bare.push_back(bare_write(bare_path, bytes));
        } else {
            bare.push_back(bare_write(bare_path, bytes));
            writer.push_back(write_sheet<Workbook>(sheet_path, rows).seconds);
        }
    }
    std::filesystem::remove(sheet_path);
    std::filesystem::remove(bare_path);
    auto spread = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        const std::size_t n = v.size();
        return std::vector<double>{v.front(), n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2, v.back()};
    };
    const std::vector<double> w = spread(writer), b = spread(bare);
    std::printf("side by side, %d rounds, %d rows x 20 columns, %lld bytes (ms):\n", rounds, rows, bytes);
    std::printf("  writer      min %8.1f  median %8.1f  max %8.1f\n", 1e3 * w[0], 1e3 * w[1], 1e3 * w[2]);
    std::printf("  bare write  min %8.1f  median %8.1f  max %8.1f\n", 1e3 * b[0], 1e3 * b[1], 1e3 * b[2]);
    const double ratio = w[1] / b[1];
    std::printf("  writer / bare write, ratio of the medians: %.2f (min %.2f; bar: at most 3)\n", ratio, w[0] / b[0]);
    return ratio;
}

// ---- whole processes ----------------------------------------------------------------------------
// A fresh process writing one workbook, as a user's export runs in a program just started: the process's
// start, its memory met for the first time, the writing, the flush to the disk and the rename, all timed
// from outside. Beside it, in the same run and alternated: a fresh process writing as many bytes with
// fsync and rename (from one 64 KB buffer: the least a program can do to put those bytes in a file), and
// python3-xlwt writing the same cells (Debian's python3 with python3-xlwt; skipped when missing).

// The benchmark program's own child modes: "--one-workbook <file> <rows>" and "--bare-write <file>
// <bytes>". Returns the exit status when argv asks for one of them, -1 otherwise.
template <class Workbook>
int child_mode(int argc, char** argv)
{
    if (argc != 4)
        return -1;
    const std::string mode = argv[1], path = argv[2];
    if (mode == "--one-workbook")
        return write_sheet<Workbook>(path, std::atoi(argv[3]), false).bytes > 0 ? 0 : 1;
    if (mode != "--bare-write")
        return -1;
    const long long bytes = std::atoll(argv[3]);
    const std::string temp = path + ".tmp";
    std::vector<char> chunk(1 << 16, '\x5A');
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    bool ok = fd >= 0;
    for (long long at = 0; ok && at < bytes;) {
        const std::size_t n = static_cast<std::size_t>(std::min<long long>(bytes - at, 1 << 16));
        ok = ::write(fd, chunk.data(), n) == static_cast<ssize_t>(n);
        at += static_cast<long long>(n);
    }
    ok = ok && ::fsync(fd) == 0;
    if (fd >= 0)
        ok = ::close(fd) == 0 && ok;
    ok = ok && std::rename(temp.c_str(), path.c_str()) == 0;
    return ok ? 0 : 1;
}

// What a child process used by its own account: processor time (user and system) and minor page faults,
// figures that other work on the machine moves less than the elapsed time.
struct Used {
    double cpu_seconds = 0;
    long minor_faults = 0;
};

// Seconds from starting `args` to its end; negative when it failed. `used`, when given, receives the
// child's own figures.
inline double run_process(const std::vector<std::string>& args, Used* used = nullptr)
{
    std::vector<char*> v;
    for (const std::string& a : args)
        v.push_back(const_cast<char*>(a.c_str()));
    v.push_back(nullptr);
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    if (::posix_spawn(&pid, v[0], nullptr, nullptr, v.data(), environ) != 0)
        return -1;
    int status = 0;
    rusage ru{};
    while (::wait4(pid, &status, 0, &ru) < 0 && errno == EINTR) {
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (used) {
        used->cpu_seconds = double(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
                            double(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
        used->minor_faults = ru.ru_minflt;
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? seconds : -1;
}

// The same sheet as write_sheet, written by python3-xlwt.
inline const char* kXlwtScript = R"(
import sys, datetime, xlwt
path, rows = sys.argv[1], int(sys.argv[2])
wb = xlwt.Workbook(encoding='utf-8')
sh = wb.add_sheet('Bench')
day = xlwt.easyxf(num_format_str='yyyy-mm-dd')
money = xlwt.easyxf(num_format_str='#,##0.00')
for c in range(20):
    sh.col(c).width = 12 * 256
for r in range(rows):
    text = '会员%d 积分明细' % r
    row = sh.row(r)
    row.write(0, text)
    for c in range(1, 13):
        if c % 2:
            row.write(c, r * 20.0 + c + 0.5, money)
        else:
            row.write(c, r * 20.0 + c + 0.5)
    for c in range(13, 17):
        row.write(c, datetime.date(2000 + r % 25, 1 + r % 12, 1 + c), day)
    for c in range(17, 20):
        row.write(c, text)
wb.save(path)
)";

inline bool have_xlwt()
{
    return std::system("/usr/bin/python3 -c 'import xlwt' >/dev/null 2>&1") == 0;
}

// The three sides, `rounds` rounds (python3-xlwt at most three), the order turning each round. Prints
// min / median / max of each and the ratios of the medians. Returns false when a bar is missed.
inline bool whole_processes(const std::string& dir, const char* name, int rows, int rounds)
{
    const std::string self = "/proc/self/exe";
    const std::string book = dir + "/" + name + "_process.xls";
    const std::string bare_file = dir + "/" + name + "_process.bin";
    const std::string py_file = dir + "/" + name + "_process_xlwt.xls";
    const std::string rows_text = std::to_string(rows);
    if (run_process({self, "--one-workbook", book, rows_text}) < 0) {
        std::fprintf(stderr, "the writer's process failed\n");
        return false;
    }
    const std::string bytes = std::to_string(std::filesystem::file_size(book));
    const bool xlwt = have_xlwt();
    // Each process's elapsed time, processor time and minor faults.
    struct Side {
        std::vector<double> seconds, cpu, faults;
        double run(const std::vector<std::string>& args)
        {
            Used used;
            const double t = run_process(args, &used);
            seconds.push_back(t);
            cpu.push_back(used.cpu_seconds);
            faults.push_back(double(used.minor_faults));
            return t;
        }
    } writer, bare;
    std::vector<double> python;
    bool ok = true;
    for (int k = 0; k < rounds; ++k) {
        for (int side = 0; side < 3; ++side) {
            double t = 0;
            switch ((side + k) % 3) {
            case 0:
                t = writer.run({self, "--one-workbook", book, rows_text});
                break;
            case 1:
                t = bare.run({self, "--bare-write", bare_file, bytes});
                break;
            default:
                if (!xlwt || k >= 3)
                    continue;
                t = run_process({"/usr/bin/python3", "-c", kXlwtScript, py_file, rows_text});
                python.push_back(t);
            }
            ok = ok && t >= 0;
        }
    }
    std::filesystem::remove(book);
    std::filesystem::remove(bare_file);
    std::filesystem::remove(py_file);
    if (!ok) {
        std::fprintf(stderr, "a process failed\n");
        return false;
    }
    auto spread = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        const std::size_t n = v.size();
        return std::vector<double>{v.front(), n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2, v.back()};
    };
    const std::vector<double> w = spread(writer.seconds), b = spread(bare.seconds);
    std::printf("whole processes, one workbook each, %d rows x 20 columns, %s bytes (ms):\n", rows, bytes.c_str());
    std::printf("  writer        min %8.1f  median %8.1f  max %8.1f\n", 1e3 * w[0], 1e3 * w[1], 1e3 * w[2]);
    std::printf("  bare write    min %8.1f  median %8.1f  max %8.1f\n", 1e3 * b[0], 1e3 * b[1], 1e3 * b[2]);
    const double versus_bare = w[1] / b[1];
    std::printf("  writer / bare write, ratio of the medians: %.2f (min %.2f; bar: at most 3)\n", versus_bare,
                w[0] / b[0]);
    const std::vector<double> wc = spread(writer.cpu), bc = spread(bare.cpu);
    const std::vector<double> wf = spread(writer.faults), bf = spread(bare.faults);
    std::printf("  processor time of each process, user + system (ms):\n");
    std::printf("  writer        min %8.1f  median %8.1f  max %8.1f\n", 1e3 * wc[0], 1e3 * wc[1], 1e3 * wc[2]);
    std::printf("  bare write    min %8.1f  median %8.1f  max %8.1f\n", 1e3 * bc[0], 1e3 * bc[1], 1e3 * bc[2]);
    std::printf("  minor page faults: writer median %.0f, bare write median %.0f\n", wf[1], bf[1]);
    double faster = 0;
    if (xlwt) {
        const std::vector<double> p = spread(python);
        std::printf("  python3-xlwt  min %8.1f  median %8.1f  max %8.1f\n", 1e3 * p[0], 1e3 * p[1], 1e3 * p[2]);
        faster = p[1] / w[1];
        std::printf("  python3-xlwt / writer, ratio of the medians: %.1f (min %.1f; bar: at least 40)\n", faster,
                    p[0] / w[0]);
    } else {
        std::printf("  python3-xlwt is not installed: that side is left out\n");
    }
    return versus_bare <= 3.0 && (!xlwt || faster >= 40.0);
}

// Runs the benchmark for one writer; `name` prefixes the files. Returns the exit status.
template <class Workbook>
int run(const char* name, int argc, char** argv, bool versus_bare_bar)
{
    std::string dir = argc > 1 ? argv[1] : std::filesystem::temp_directory_path().string();
    std::string small_path = dir + "/" + name + "_32767.xls";
    std::string large_path = dir + "/" + name + "_65535.xls";

    // LOYALTY_BENCH_SMOKE set: one short run of each step, which only has to work (the build's check that
    // the benchmark runs); the bars are printed but not held.
    const bool smoke = std::getenv("LOYALTY_BENCH_SMOKE") != nullptr;
    const int small_rows = smoke ? 327 : 32767, large_rows = smoke ? 655 : 65535, more = smoke ? 0 : 4;
    const long long base = memory("VmRSS:");
    write_sheet<Workbook>(small_path, smoke ? 20 : 2000);  // warm-up: code pages, allocator
    // Each figure is the best of five runs: the machine is shared, and the best run is the one least
    // disturbed by others.
    auto best = [](Run a, Run b) { return a.seconds <= b.seconds ? a : b; };
    Run small = write_sheet<Workbook>(small_path, small_rows);
    Run large = write_sheet<Workbook>(large_path, large_rows);
    const long long peak = memory("VmHWM:") - base;  // what writing added to the process
    for (int k = 0; k < more; ++k) {
        small = best(small, write_sheet<Workbook>(small_path, small_rows));
        large = best(large, write_sheet<Workbook>(large_path, large_rows));
    }
    std::string bare_path = dir + "/" + name + "_bare.bin";
    double bare = bare_write(bare_path, large.bytes);
    for (int k = 0; k < more; ++k)
        bare = std::min(bare, bare_write(bare_path, large.bytes));
    std::filesystem::remove(bare_path);

    std::printf("rows    cells      seconds  cells/s      file bytes\n");
    std::printf("32767   %-10lld %-8.3f %-12.0f %lld\n", small.cells, small.seconds, small.cells / small.seconds, small.bytes);
    std::printf("65535   %-10lld %-8.3f %-12.0f %lld\n", large.cells, large.seconds, large.cells / large.seconds, large.bytes);
    double ratio = large.seconds / small.seconds;
    double added = static_cast<double>(peak) / static_cast<double>(large.bytes);
    std::printf("time ratio 65535/32767: %.2f (bar: at most 2.2)\n", ratio);
    std::printf("memory added: %lld bytes = %.2f x the larger file (bar: below 3)\n", peak, added);
    double versus_bare = large.seconds / bare;
    std::printf("bare write of %lld bytes: %.3f s; writer / bare write: %.2f (bar: at most 3)\n", large.bytes, bare,
                versus_bare);
    if (argc <= 2) {
        std::filesystem::remove(small_path);
        std::filesystem::remove(large_path);
    }
    if (smoke)
        return small.bytes > 0 && large.bytes > 0 ? 0 : 1;
    return ratio <= 2.2 && added < 3.0 && (!versus_bare_bar || versus_bare <= 3.0) ? 0 : 1;
}

}  // namespace xlsbench
