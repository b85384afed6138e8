// Benchmark of the Excel 5 writer beside the Excel 97 one (see xls_bench.h): 32,767 and 65,535 rows by
// 20 columns, cells per second, the time ratio (bar: at most 2.2) and the memory added to the process
// against the file size (bar: below 3).
//
// Usage: bench_biff5_bench [folder]   (default: the system's temporary folder; files are removed)
#include "xls_bench.h"
#include "xlswriter/n_xls_workbook_v5.h"

int main(int argc, char** argv) { return xlsbench::run<n_xls_workbook_v5>("biff5_bench", argc, argv, false); }
