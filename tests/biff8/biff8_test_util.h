// Helpers of the Excel 97 writer tests: a fresh folder per test, the independent readers (Debian's
// python3 with xlrd and olefile) run on written files, and the records of a written "Workbook" stream.
#pragma once
#include "tests/support/testdb.h"
#include "xlswriter/xls_blob.h"

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <vector>

namespace biff8test {

inline std::string fresh_dir()
{
    static int n = 0;
    std::string d = testsupport::tempDir().toStdString() + "/biff8_" + std::to_string(++n);
    std::filesystem::create_directories(d);
    return d;
}

inline void write_file(const std::string& path, const std::string& bytes)
{
    std::ofstream f(path, std::ios::binary);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string read_file(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// Runs a python script with the system interpreter (the first argument is `arg`); stdout and stderr.
inline std::string python(const std::string& dir, const std::string& script, const std::string& arg)
{
    std::string path = dir + "/check.py";
    write_file(path, script);
    std::string cmd = "/usr/bin/python3 '" + path + "' '" + arg + "' 2>&1";
    std::string out;
    FILE* p = popen(cmd.c_str(), "r");
    if (!p)
        return "cannot run python";
    char buf[4096];
    std::size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0)
        out.append(buf, n);
    pclose(p);
    return out;
}

// Closes a workbook while files may not grow beyond `limit` bytes (the write fails as on a full disk).
template <class Workbook>
int close_with_file_limit(Workbook& wb, rlim_t limit)
{
    struct rlimit old {};
    getrlimit(RLIMIT_FSIZE, &old);
    auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    small.rlim_cur = limit;
    setrlimit(RLIMIT_FSIZE, &small);
    int rc = wb.of_close();
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, old_handler);
    return rc;
}

struct Record {
    std::uint16_t id;
    std::string body;
    std::size_t offset;  // stream offset of the record header
};

// The records of the file's "Workbook" stream (or another stream), read with olefile.
inline std::vector<Record> workbook_records(const std::string& file, std::string* stream_out = nullptr,
                                            const std::string& stream = "Workbook")
{
    std::string dir = std::filesystem::path(file).parent_path().string();
    std::string dump = file + ".stream";
    python(dir,
           "import olefile, sys\n"
           "ole = olefile.OleFileIO(sys.argv[1])\n"
           "open(sys.argv[1] + '.stream', 'wb').write(ole.openstream('" + stream + "').read())\n",
           file);
    std::string s = read_file(dump);
    if (stream_out)
        *stream_out = s;
    std::vector<Record> out;
    std::size_t at = 0;
    while (at + 4 <= s.size()) {
        auto u16 = [&](std::size_t i) {
            return static_cast<std::uint16_t>(static_cast<std::uint8_t>(s[i]) | (static_cast<std::uint8_t>(s[i + 1]) << 8));
        };
        std::uint16_t id = u16(at), len = u16(at + 2);
        out.push_back({id, s.substr(at + 4, len), at});
        at += 4 + len;
    }
    return out;
}

inline std::string hex(const std::string& bytes)
{
    static const char* d = "0123456789ABCDEF";
    std::string s;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i)
            s.push_back(' ');
        s.push_back(d[static_cast<std::uint8_t>(bytes[i]) >> 4]);
        s.push_back(d[static_cast<std::uint8_t>(bytes[i]) & 15]);
    }
    return s;
}
inline std::string hex(const xls::blob& b) { return hex(b.bytes()); }

}  // namespace biff8test
