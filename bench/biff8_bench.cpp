// Benchmark of the Excel 97 writer (see xls_bench.h): 32,767 and 65,535 rows by 20 columns, cells per
// second, the time ratio, the memory added against the file size, and the writer against a bare write,
// side by side in alternated rounds, in this process and as whole processes (with python3-xlwt beside
// them).
//
// Usage: bench_biff8_bench [folder] [rounds]   (default: the system's temporary folder, 9 rounds; files are
// removed)
#include "xls_bench.h"
#include "xlswriter/n_xls_workbook_v97.h"

#include <cstdlib>

int main(int argc, char** argv)
{
    if (const int child = xlsbench::child_mode<n_xls_workbook_v97>(argc, argv); child >= 0)
        return child;
    const int rc = xlsbench::run<n_xls_workbook_v97>("biff8_bench", argc > 2 ? 2 : argc, argv, false);
    const std::string dir = argc > 1 ? argv[1] : std::filesystem::temp_directory_path().string();
    const bool smoke = std::getenv("LOYALTY_BENCH_SMOKE") != nullptr;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : smoke ? 1 : 9;
    const int rows = smoke ? 655 : 65535;
    const double ratio = xlsbench::versus_bare<n_xls_workbook_v97>(dir, "biff8_bench", rows, rounds);
    const bool processes = xlsbench::whole_processes(dir, "biff8_bench", rows, rounds);
    if (smoke)
        return rc;
    return rc != 0 || ratio > 3.0 || !processes ? 1 : 0;
}
