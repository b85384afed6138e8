// Large Excel 97 workbooks read back exactly by python3-xlrd: a full sheet of 65,535 rows by 20 columns,
// and a shared string table of 70,000 distinct strings, some longer than 9,000 characters (they run
// over several CONTINUE records). Also: a write that fails leaves no file under the chosen name.
#include "biff8_test_util.h"
#include "runtime/codepage.h"
#include "xlswriter/n_xls_workbook_v97.h"

#include <csignal>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/resource.h>

using namespace biff8test;

namespace {

std::u16string u(const std::string& utf8) { return rt::codepage::utf8_to_utf16(utf8); }

std::u16string row_text(int r) { return u("会员" + std::to_string(r) + " name"); }

}  // namespace

TEST(Biff8Large, FullSheetOf65535RowsBy20Columns)
{
    std::string dir = fresh_dir();
    std::string file = dir + "/full.xls";
    n_xls_workbook_v97 wb;
    ASSERT_EQ(wb.of_create(u(file)), 1);
    auto s = wb.of_addworksheet(u"Rows");
    auto day = wb.of_addformat();
    day->of_set_num_format(u"yyyy-mm-dd");
    auto money = wb.of_addformat();
    money->of_set_num_format(u"0.00");
    const int rows = 65535;
    for (int r = 0; r < rows; ++r) {
        auto row = static_cast<std::uint16_t>(r);
        std::u16string text = row_text(r);
        ASSERT_EQ(s->of_write(row, 0, text, nullptr), 1);
        for (int c = 1; c <= 12; ++c)
            s->of_write(row, static_cast<std::uint16_t>(c), r * 20.0 + c + 0.25, c % 2 ? money : nullptr);
        for (int c = 13; c <= 16; ++c)
            s->of_write(row, static_cast<std::uint16_t>(c), dwr::date(2000 + (r + c) % 30, 1 + r % 12, 1 + r % 28), day);
        for (int c = 17; c <= 19; ++c)
            s->of_write(row, static_cast<std::uint16_t>(c), text, nullptr);
    }
    ASSERT_EQ(wb.of_close(), 1);
    EXPECT_EQ(wb.sst().il_total_unique(), static_cast<std::uint32_t>(rows));

    std::string out = python(dir, R"PY(
import sys, xlrd
b = xlrd.open_workbook(sys.argv[1])
s = b.sheet_by_index(0)
bad = []
if (s.nrows, s.ncols) != (65535, 20):
    bad.append('size %r' % ((s.nrows, s.ncols),))
for r in range(s.nrows):
    row = s.row(r)
    text = '会员%d name' % r
    want = [(1, text)] + [(2, r * 20.0 + c + 0.25) for c in range(1, 13)] + \
           [(3, (2000 + (r + c) % 30, 1 + r % 12, 1 + r % 28, 0, 0, 0)) for c in range(13, 17)] + [(1, text)] * 3
    for c, (t, v) in enumerate(want):
        cell = row[c]
        got = xlrd.xldate_as_tuple(cell.value, b.datemode) if cell.ctype == 3 else cell.value
        if (cell.ctype, got) != (t, v):
            bad.append('cell %d,%d: %r %r' % (r, c, cell.ctype, cell.value))
            break
    if len(bad) > 5:
        break
print('\n'.join(bad) if bad else 'OK')
)PY", file);
    EXPECT_EQ(out, "OK\n");
}

TEST(Biff8Large, SharedStringTableOf70000DistinctStrings)
{
    std::string dir = fresh_dir();
    std::string file = dir + "/strings.xls";
    n_xls_workbook_v97 wb;
    ASSERT_EQ(wb.of_create(u(file)), 1);
    auto s = wb.of_addworksheet(u"Strings");
    // String i: its number and, for every 4,999th string, a long tail of 9,000 to 12,000 characters
    // mixing one- and two-byte characters in the file's sense (ASCII and Chinese).
    auto text = [](int i) {
        std::u16string t = u("串" + std::to_string(i));
        if (i % 4999 == 0) {
            int n = 9000 + (i % 3001);
            for (int k = 0; k < n; ++k)
                t.push_back(k % 7 == 0 ? u'中' : static_cast<char16_t>(u'a' + k % 26));
        }
        return t;
    };
    const int strings = 70000;
    for (int i = 0; i < strings; ++i)
        ASSERT_EQ(s->of_write(static_cast<std::uint16_t>(i / 2), static_cast<std::uint16_t>(i % 2), text(i)), 1);
    ASSERT_EQ(wb.of_close(), 1);
    EXPECT_EQ(wb.sst().il_total_unique(), static_cast<std::uint32_t>(strings));

    std::string out = python(dir, R"PY(
import sys, xlrd
b = xlrd.open_workbook(sys.argv[1])
s = b.sheet_by_index(0)
bad = []
def text(i):
    t = '串%d' % i
    if i % 4999 == 0:
        n = 9000 + (i % 3001)
        t += ''.join('中' if k % 7 == 0 else chr(ord('a') + k % 26) for k in range(n))
    return t
for i in range(70000):
    v = s.cell_value(i // 2, i % 2)
    if v != text(i):
        bad.append('string %d: length %d' % (i, len(v)))
        if len(bad) > 5:
            break
print('\n'.join(bad) if bad else 'OK')
)PY", file);
    EXPECT_EQ(out, "OK\n");
}

TEST(Biff8Large, FailedWriteLeavesNoFileUnderTheName)
{
    std::string dir = fresh_dir();
    std::string file = dir + "/too_big.xls";
    std::string kept = dir + "/kept.xls";
    write_file(kept, "an older file");

    for (const std::string& target : {file, kept}) {
        n_xls_workbook_v97 wb;
        ASSERT_EQ(wb.of_create(u(target)), 1);
        auto s = wb.of_addworksheet(u"A");
        for (int r = 0; r < 20000; ++r)
            s->of_write(static_cast<std::uint16_t>(r), 0, static_cast<double>(r));
        // Files may not grow beyond 64 KB while the workbook is written.
        int rc = close_with_file_limit(wb, 64 * 1024);
        EXPECT_EQ(rc, -1) << target;
        EXPECT_EQ(wb.of_close(), -1) << "a second close writes nothing and answers as the first";
    }
    EXPECT_FALSE(std::filesystem::exists(file));
    EXPECT_EQ(read_file(kept), "an older file");
    // No temporary file is left behind either.
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir))
        ++entries;
    EXPECT_EQ(entries, 1u);
}
