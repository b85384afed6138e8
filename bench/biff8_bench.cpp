// Benchmark of the Excel 97 writer (see xls_bench.h): 32,767 and 65,535 rows by 20 columns, cells per
// second, the time ratio, the memory added against the file size, and the writer against a bare write.
//
// Usage: bench_biff8_bench [folder]   (default: the system's temporary folder; files are removed)
#include "xls_bench.h"
#include "xlswriter/n_xls_workbook_v97.h"

int main(int argc, char** argv) { return xlsbench::run<n_xls_workbook_v97>("biff8_bench", argc, argv, true); }
