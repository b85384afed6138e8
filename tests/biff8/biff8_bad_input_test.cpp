// Bad input to the Excel 97 writer: calls after of_close, more cell formats than readers take, an
// over-long number format, an unusable code-page setting, impossible row heights and column widths,
// and lone surrogates in texts. Every written file must still open in an independent reader.
#include "biff8_test_util.h"
#include "runtime/codepage.h"
#include "runtime/msgbox.h"
#include "xlswriter/n_xls_workbook_v97.h"

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <limits>

using namespace biff8test;

TEST(Biff8BadInput, CallsAfterCloseAreRefused)
{
    std::string dir = fresh_dir();
    n_xls_workbook_v97 wb;
    ASSERT_EQ(wb.of_create(rt::codepage::utf8_to_utf16(dir + "/closed.xls")), 1);
    auto sheet = wb.of_addworksheet(u"S");
    auto format = wb.of_addformat();
    ASSERT_EQ(sheet->of_write(0, 0, 1.0, format), 1);
    ASSERT_EQ(wb.of_close(), 1);

    auto late = wb.of_addformat();
    late = late ? late : std::make_shared<n_xls_format_v97>();
    late->of_set_bold(true);
    EXPECT_EQ(wb.of_addformat(), nullptr);
    EXPECT_EQ(wb.of_addworksheet(u"T"), nullptr);
    EXPECT_EQ(sheet->of_write(1, 0, 2.0), -1);
    EXPECT_EQ(sheet->of_write(1, 1, u"text", late), -1);
    EXPECT_EQ(sheet->of_write(1, 2, dwr::date(2020, 1, 1)), -1);
    EXPECT_EQ(sheet->of_write(1, 3), -1);
    EXPECT_EQ(sheet->of_merge_write(2, 0, 3, 1, u"m", format), -1);
    EXPECT_EQ(sheet->of_set_row_height(1, 20.0), -1);
    EXPECT_EQ(sheet->of_set_column_width(1, 20.0), -1);
    EXPECT_EQ(wb.of_reg_format(late), 15);
    EXPECT_EQ(wb.of_close(), 1);

    std::string out = python(dir, R"PY(
import sys, xlrd
s = xlrd.open_workbook(sys.argv[1]).sheet_by_index(0)
print((s.nrows, s.ncols, s.cell_value(0, 0)))
)PY", dir + "/closed.xls");
    EXPECT_EQ(out, "(1, 1, 1.0)\n");
}

TEST(Biff8BadInput, FormatsBeyondWhatReadersTakeShareTheDefault)
{
    std::string dir = fresh_dir();
    std::string file = dir + "/many.xls";
    n_xls_workbook_v97 wb;
    ASSERT_EQ(wb.of_create(rt::codepage::utf8_to_utf16(file)), 1);
    auto sheet = wb.of_addworksheet(u"S");
    std::int32_t last = 0;
    for (int i = 0; i < 5000; ++i) {
        auto f = wb.of_addformat();
        f->of_set_size(8 + i % 20);
        f->of_set_num_format(u"0.00\"" + rt::codepage::utf8_to_utf16(std::to_string(i)) + u"\"");
        ASSERT_EQ(sheet->of_write(static_cast<std::uint32_t>(i), 0, 1.5, f), 1);
        last = std::max(last, wb.of_get_xf(f));
    }
    EXPECT_EQ(last, n_xls_workbook::kMaxXf);
    ASSERT_EQ(wb.of_close(), 1);

    std::string out = python(dir, R"PY(
import sys, xlrd
b = xlrd.open_workbook(sys.argv[1], formatting_info=True)
s = b.sheet_by_index(0)
xf = lambda r: b.xf_list[s.cell_xf_index(r, 0)]
print(len(b.xf_list), b.format_map[xf(3982).format_key].format_str, s.cell_xf_index(3983, 0), s.cell_value(4999, 0))
)PY", file);
    EXPECT_EQ(out, "4000 0.00\"3982\" 15 1.5\n");
}

TEST(Biff8BadInput, NumberFormatLongerThanOneRecordIsCut)
{
    std::string dir = fresh_dir();
    std::string file = dir + "/longformat.xls";
    n_xls_workbook_v97 wb;
    ASSERT_EQ(wb.of_create(rt::codepage::utf8_to_utf16(file)), 1);
    auto sheet = wb.of_addworksheet(u"S");
    auto f = wb.of_addformat();
    // 4,106 characters, then a surrogate pair that the cut at 4,107 would split.
    std::u16string text = u"0\"" + std::u16string(4104, u'x') + u"\U0001F600\"";
    f->of_set_num_format(text);
    ASSERT_EQ(sheet->of_write(0, 0, 3.0, f), 1);
    ASSERT_EQ(wb.of_close(), 1);
    std::string out = python(dir, R"PY(
import sys, xlrd
b = xlrd.open_workbook(sys.argv[1], formatting_info=True)
s = b.sheet_by_index(0)
f = b.format_map[b.xf_list[s.cell_xf_index(0, 0)].format_key].format_str
print(len(f), f[-1], s.cell_value(0, 0))
)PY", file);
    EXPECT_EQ(out, "4106 x 3.0\n");
}

TEST(Biff8BadInput, UnusableCodePageSettingIsRefusedAtCreate)
{
    rt::msgbox_script::clear();  // the test program scripts every box
    for (const char* setting : {"99999", "nonsense", "12"}) {
        std::string dir = fresh_dir();
        setenv("LOYALTY_ANSI_CODEPAGE", setting, 1);
        n_xls_workbook_v97 wb;
        EXPECT_EQ(wb.of_create(rt::codepage::utf8_to_utf16(dir + "/cp.xls")), -1) << setting;
        unsetenv("LOYALTY_ANSI_CODEPAGE");
        EXPECT_EQ(wb.of_close(), 1);
        EXPECT_FALSE(std::filesystem::exists(dir + "/cp.xls"));
        ASSERT_FALSE(rt::msgbox_script::log().empty());
        EXPECT_NE(rt::msgbox_script::log().back().text.find(setting), std::string::npos);
        EXPECT_NE(rt::msgbox_script::log().back().text.find("代码页"), std::string::npos);
    }
}

TEST(Biff8BadInput, HeightsAndWidthsAreClampedAndNonNumbersRefused)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    std::string dir = fresh_dir();
    std::string file = dir + "/sizes.xls";
    n_xls_workbook_v97 wb;
    ASSERT_EQ(wb.of_create(rt::codepage::utf8_to_utf16(file)), 1);
    auto s = wb.of_addworksheet(u"S");
    EXPECT_EQ(s->of_set_row_height(0, nan), -1);
    EXPECT_EQ(s->of_set_row_height(1, inf), -1);
    EXPECT_EQ(s->of_set_column_width(0, -inf), -1);
    EXPECT_EQ(s->of_set_column(1, 1, nan, nullptr, std::nullopt), -1);
    EXPECT_EQ(s->of_set_row_height(2, 5000.0), 1);
    EXPECT_EQ(s->of_set_row_height(3, -2.0), 1);
    EXPECT_EQ(s->of_set_column_width(2, 1000.0), 1);
    EXPECT_EQ(s->of_set_column_width(3, -1.0), 1);
    s->of_write(3, 3, 1.0);
    ASSERT_EQ(wb.of_close(), 1);
    std::string out = python(dir, R"PY(
import sys, xlrd
s = xlrd.open_workbook(sys.argv[1], formatting_info=True).sheet_by_index(0)
print(sorted(s.rowinfo_map), s.rowinfo_map[2].height, s.rowinfo_map[3].height, sorted(s.colinfo_map), s.colinfo_map[2].width, s.colinfo_map[3].width)
)PY", file);
    EXPECT_EQ(out, "[2, 3] 8190 0 [2, 3] 65464 0\n");
}

TEST(Biff8BadInput, LoneSurrogatesBecomeReplacementCharacters)
{
    std::string dir = fresh_dir();
    std::string file = dir + "/surrogates.xls";
    n_xls_workbook_v97 wb;
    ASSERT_EQ(wb.of_create(rt::codepage::utf8_to_utf16(file)), 1);
    auto s = wb.of_addworksheet(std::u16string(u"名\xD800"));
    ASSERT_TRUE(s);
    const std::u16string texts[] = {u"a\xD800" "b", u"\xDC00", u"x\xD83D", u"ok\U0001F600"};
    for (std::uint32_t i = 0; i < 4; ++i)
        EXPECT_EQ(s->of_write(i, 0, texts[i]), 1);
    xls::blob raw = n_cst_unicode::utf16le(u"q");
    raw.bytes() += std::string("\x00\xDC", 2);  // a lone low half given as UTF-16LE bytes
    EXPECT_EQ(s->of_write(4, 0, raw), 1);
    s->of_set_header(std::u16string(u"h\xDBFF"), 0.5);
    ASSERT_EQ(wb.of_close(), 1);
    std::string out = python(dir, R"PY(
import sys, xlrd
b = xlrd.open_workbook(sys.argv[1])
s = b.sheet_by_index(0)
print(ascii(b.sheet_names()), ascii([s.cell_value(r, 0) for r in range(5)]))
)PY", file);
    EXPECT_EQ(out, "['\\u540d\\ufffd'] ['a\\ufffdb', '\\ufffd', 'x\\ufffd', 'ok\\U0001f600', 'q\\ufffd']\n");
}
