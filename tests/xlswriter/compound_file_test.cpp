// The compound-file writer, checked with an independent reader (python3-olefile).
#include "runtime/compound_file.h"
#include "xls_test_util.h"
#include "xlswriter/n_xls_data.h"

#include <csignal>
#include <filesystem>
#include <gtest/gtest.h>
#include <random>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <atomic>

using xlstest::TempDir;

// Every call that sets the process's file-mode mask, counted: this definition stands in for the C
// library's for the whole test program, the writer's library included.
static std::atomic<int> g_umaskCalls{0};
extern "C" mode_t umask(mode_t mask)
{
    ++g_umaskCalls;
    return mode_t(::syscall(SYS_umask, mask));
}

namespace {

std::string pseudo_random_bytes(std::size_t n, unsigned seed)
{
    std::mt19937 gen(seed);
    std::string s(n, '\0');
    for (auto& c : s)
        c = static_cast<char>(gen() & 0xFF);
    return s;
}

// Writes one stream through the record buffer (chunks of 4048 bytes, as the workbook writes it).
int write_one_stream(const std::string& path, const std::string& name, const std::string& bytes)
{
    rt::olestorage stg;
    if (int rc = stg.open(path); rc != 0)
        return rc;
    rt::olestream st;
    if (int rc = st.open(stg, name); rc != 0)
        return rc;
    n_xls_data data;
    for (std::size_t at = 0; at < bytes.size(); at += 100000)
        data.of_append(xls::blob(bytes.substr(at, 100000)));
    data.of_write(st);
    st.close();
    return stg.close();
}

const char* kOleCheck = R"(
import olefile, sys
path, name, expected = sys.argv[1:4] if len(sys.argv) > 3 else open(__file__ + '.args').read().split('\n')[:3]
data = open(expected, 'rb').read()
ole = olefile.OleFileIO(path)
streams = ole.listdir(streams=True, storages=True)
if streams != [[name]]:
    print('streams', streams); sys.exit(1)
got = ole.openstream(name).read()
if ole.get_size(name) != len(data) or got != data:
    print('content differs', ole.get_size(name), len(data)); sys.exit(1)
print('OK')
)";

}  // namespace

class CompoundFileSizes : public ::testing::TestWithParam<std::size_t> {};

TEST_P(CompoundFileSizes, OneStreamReadsBackExactly)
{
    TempDir dir;
    const std::string bytes = pseudo_random_bytes(GetParam(), static_cast<unsigned>(GetParam()));
    const std::string path = dir.file("out.xls");
    ASSERT_EQ(write_one_stream(path, "Workbook", bytes), 0);
    xlstest::write_file(dir.file("expected.bin"), bytes);
    xlstest::write_file(dir.file("check.py.args"), path + "\nWorkbook\n" + dir.file("expected.bin") + "\n");
    auto r = xlstest::run_python(dir, kOleCheck);
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out, "OK\n");
    // Nothing is left beside the file.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 4);
}

// 100 bytes go into the mini stream, 5,000 bytes into regular sectors, 20 MB need DIFAT sectors.
INSTANTIATE_TEST_SUITE_P(Streams, CompoundFileSizes, ::testing::Values(100, 5000, 20 * 1024 * 1024));

TEST(CompoundFile, SeveralStreamsAndEdgeSizes)
{
    TempDir dir;
    const std::string path = dir.file("many.cfb");
    const std::size_t sizes[] = {0, 1, 64, 4095, 4096, 4097, 513};
    {
        rt::olestorage stg;
        ASSERT_EQ(stg.open(path), 0);
        for (std::size_t i = 0; i < std::size(sizes); ++i) {
            rt::olestream st;
            ASSERT_EQ(st.open(stg, "s" + std::to_string(i)), 0);
            if (i == 0) {
                // A stream may not pass 2 GB in a file of 512-byte sectors; the refused bytes are not read.
                const char none = 0;
                EXPECT_EQ(st.write(&none, 0x80000001ull), rt::olestream::kTooLarge);
            }
            EXPECT_EQ(st.write(pseudo_random_bytes(sizes[i], static_cast<unsigned>(i))), static_cast<long long>(sizes[i]));
        }
        rt::olestream dup;
        EXPECT_EQ(dup.open(stg, "S0"), rt::olestream::kDuplicate);  // names compare without case
        EXPECT_EQ(dup.open(stg, "a/b"), rt::olestream::kBadName);
        EXPECT_EQ(dup.open(stg, std::string(32, 'n')), rt::olestream::kBadName);
        ASSERT_EQ(stg.close(), 0);
    }
    std::string script = "import olefile, random\nole = olefile.OleFileIO('" + path + "')\n";
    for (std::size_t i = 0; i < std::size(sizes); ++i) {
        xlstest::write_file(dir.file("e" + std::to_string(i)), pseudo_random_bytes(sizes[i], static_cast<unsigned>(i)));
        script += "assert ole.openstream('s" + std::to_string(i) + "').read() == open('" + dir.file("e" + std::to_string(i)) +
                  "', 'rb').read(), " + std::to_string(i) + "\n";
    }
    script += "assert len(ole.listdir()) == " + std::to_string(std::size(sizes)) + "\nprint('OK')\n";
    auto r = xlstest::run_python(dir, script);
    EXPECT_EQ(r.out, "OK\n");
}

TEST(CompoundFile, FailuresLeaveTheTargetAlone)
{
    TempDir dir;
    rt::olestorage stg;
    EXPECT_EQ(stg.open(""), rt::olestorage::kNoName);
    EXPECT_EQ(stg.open(dir.file("missing/x.xls")), rt::olestorage::kCannotCreate);
    EXPECT_EQ(stg.open(dir.path()), rt::olestorage::kCannotCreate);

    // An existing file is replaced only by a completed one.
    const std::string path = dir.file("keep.xls");
    xlstest::write_file(path, "old contents");
    {
        rt::olestorage abandoned;
        ASSERT_EQ(abandoned.open(path), 0);
        EXPECT_EQ(abandoned.open(path), rt::olestorage::kAlreadyOpen);
        rt::olestream st;
        ASSERT_EQ(st.open(abandoned, "Workbook"), 0);
        st.write("new");
    }  // never closed
    EXPECT_EQ(std::filesystem::file_size(path), 12u);

    // A write error (here: the file-size limit) is reported at close; the old file stays.
    struct rlimit old {};
    getrlimit(RLIMIT_FSIZE, &old);
    auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    small.rlim_cur = 1 << 20;
    setrlimit(RLIMIT_FSIZE, &small);
    int rc;
    std::string text;
    {
        rt::olestorage s2;
        ASSERT_EQ(s2.open(path), 0);
        rt::olestream st;
        ASSERT_EQ(st.open(s2, "Workbook"), 0);
        std::string mb(1 << 20, 'x');
        for (int i = 0; i < 4; ++i)
            st.write(mb);
        rc = s2.close();
        text = s2.error_text();
    }
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_EQ(rc, rt::olestorage::kWriteError);
    EXPECT_FALSE(text.empty());
    EXPECT_EQ(std::filesystem::file_size(path), 12u);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

TEST(CompoundFile, NewFileTakesTheUsualModeAndTheMaskIsNeverSet)
{
    // Setting the mask, even for a moment, would change it for every thread of the program: the writer
    // reads it. A new file gets 0666 less the mask; a replaced file keeps its own mode.
    TempDir dir;
    const mode_t before = mode_t(::syscall(SYS_umask, 027));
    g_umaskCalls = 0;
    const std::string made = dir.file("new.xls");
    EXPECT_EQ(write_one_stream(made, "Workbook", "abc"), 0);
    const std::string kept = dir.file("kept.xls");
    xlstest::write_file(kept, "old");
    ::chmod(kept.c_str(), 0604);
    EXPECT_EQ(write_one_stream(kept, "Workbook", "abc"), 0);
    EXPECT_EQ(g_umaskCalls.load(), 0);
    EXPECT_EQ(mode_t(::syscall(SYS_umask, before)), mode_t(027));
    struct stat st {};
    ASSERT_EQ(::stat(made.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    ASSERT_EQ(::stat(kept.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0604u);
}
