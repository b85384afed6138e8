// Excel 5 workbooks read back by independent readers: python3-xlrd for values, types, formats, fonts,
// alignment, borders, fills, merges, rows, columns, window settings and names; python3-olefile for the
// one stream "Book". Also a full sheet of 65,535 rows by 20 columns, and a failed write.
#include "tests/biff8/biff8_test_util.h"
#include "runtime/codepage.h"
#include "xlswriter/n_xls_workbook_v5.h"
#include "xlswriter/uf_xls_new_workbook.h"

#include <csignal>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/resource.h>

using namespace biff8test;

namespace {
// Turns the UTF-8 literals and paths of this test into the UTF-16 strings that the writer's
// methods take.
std::u16string u(const std::string& utf8) { return rt::codepage::utf8_to_utf16(utf8); }
}  // namespace

// Writes two sheets, closes the workbook and lets a Python script compare what the readers see.
// The expected values stand in the script, so a changed call here needs its check changed there.
TEST(Biff5Readback, WorkbookWithFormatsAndSheetStructure)
{
    std::string dir = fresh_dir();
    std::string file = dir + "/report.xls";
    n_xls_workbook_v5 wb;
    ASSERT_EQ(wb.of_create(u(file)), 1);
    // The call returns the index it was given. The title uses 40 as its fill below, and the script
    // finds 10, 20, 30 there through the file's own palette.
    EXPECT_EQ(wb.of_set_custom_color(40, 10, 20, 30), 40);
    auto sheet = wb.of_addworksheet(u("积分"));
    // U+AC00 has no code in page 936. In a sheet name it is read back as an underscore, in the
    // cell text further down as a question mark.
    auto other = wb.of_addworksheet(u"Z\uAC00");
    ASSERT_TRUE(sheet && other);

    auto title = wb.of_addformat();
    title->of_set_font(u("黑体"));
    // Font heights are stored in twentieths of a point, so 14 is read back as 280.
    title->of_set_size(14);
    title->of_set_bold(true);
    title->of_set_color(u"red");
    title->of_set_align(u"center");
    // A background colour with no pattern set must come back as a solid fill: pattern 1, with this
    // colour as the pattern colour.
    title->of_set_bg_color(40);
    title->of_set_border(1);
    // No face name or weight is set here, so the script also checks the defaults, Arial and 400.
    auto money = wb.of_addformat();
    money->of_set_num_format(u("#,##0.00\"元\""));
    money->of_set_italic(true);
    money->of_set_underline(1);
    money->of_set_color(12);
    money->of_set_align(u"right");
    auto day = wb.of_addformat();
    day->of_set_num_format(u"yyyy-mm-dd");
    auto stamp = wb.of_addformat();
    stamp->of_set_num_format(u"yyyy-mm-dd hh:mm:ss");
    auto wrap = wb.of_addformat();
    wrap->of_set_text_wrap(true);
    wrap->of_set_align(u"left");
    // The second call sets the vertical alignment; the script expects top (0) with the text wrap
    // still on.
    wrap->of_set_align(u"top");

    // The writer takes the last row and column as inclusive, while xlrd reports ends one past
    // them: 0, 0, 0, 3 becomes (0, 1, 0, 4).
    EXPECT_EQ(sheet->of_merge_write(0, 0, 0, 3, u("积分报表"), title), 1);
    EXPECT_EQ(sheet->of_write(1, 0, u("卡号\uAC00")), 1);
    EXPECT_EQ(sheet->of_write(1, 1, 1234.5, money), 1);
    EXPECT_EQ(sheet->of_write(1, 2, dwr::date(2012, 3, 11), day), 1);
    EXPECT_EQ(sheet->of_write(1, 3, dwr::datetime({2012, 3, 11}, {18, 0, 0}), stamp), 1);
    // The CR LF pair must reach the cell as a single LF, the line break the script expects.
    EXPECT_EQ(sheet->of_write(2, 0, u"line one\r\nline two", wrap), 1);
    EXPECT_EQ(sheet->of_write(2, 1, -7.25), 1);
    // A format without a value makes a blank cell that still carries the number format.
    EXPECT_EQ(sheet->of_write(2, 2, money), 1);
    // Row heights are in twentieths of a point: 30.0 becomes 600.
    EXPECT_EQ(sheet->of_set_row_height(2, 30.0), 1);
    // Widths are in 1/256 of a character with 0.72 added: 20.72 * 256 = 5304.32, cut to 5304.
    EXPECT_EQ(sheet->of_set_column_width(0, 20.0), 1);
    EXPECT_EQ(sheet->of_hide_gridlines(3), 1);
    EXPECT_EQ(sheet->of_freeze_panes(2, 1, 2, 1), 1);
    EXPECT_EQ(sheet->of_set_header(u("第&P页"), 0.3), 1);
    EXPECT_EQ(other->of_write(4, 2, u"end"), 1);
    EXPECT_EQ(other->of_print_area(0, 0, 4, 2), 1);
    // Repeated rows span the full width of the sheet, so the name covers columns 0 to 256, end
    // exclusive.
    EXPECT_EQ(other->of_repeat_rows(0, 1), 1);
    ASSERT_EQ(wb.of_close(), 1);
    // Closing again repeats the first result instead of failing.
    EXPECT_EQ(wb.of_close(), 1);

    // The script collects every mismatch before printing, so one run shows them all; OK stands for
    // an empty list.
    std::string out = python(dir, R"PY(
import sys, xlrd, olefile
errors = []
def check(what, got, want):
    if got != want:
        errors.append('%s: got %r, want %r' % (what, got, want))
check('streams', olefile.OleFileIO(sys.argv[1]).listdir(), [['Book']])
b = xlrd.open_workbook(sys.argv[1], formatting_info=True)
check('version', (b.biff_version, b.codepage), (50, 936))
check('names', b.sheet_names(), ['积分', 'Z_'])
s = b.sheet_by_index(0)
def xf(r, c): return b.xf_list[s.cell(r, c).xf_index]
def font(r, c): return b.font_list[xf(r, c).font_index]
def fmt(r, c): return b.format_map[xf(r, c).format_key].format_str
check('title', (s.cell(0, 0).ctype, s.cell(0, 0).value), (xlrd.XL_CELL_TEXT, '积分报表'))
f = font(0, 0)
check('title font', (f.name, f.height, f.weight, f.italic, b.colour_map[f.colour_index]), ('黑体', 280, 700, 0, (255, 0, 0)))
x = xf(0, 0)
check('title align', x.alignment.hor_align, 2)
check('title borders', (x.border.left_line_style, x.border.right_line_style, x.border.top_line_style, x.border.bottom_line_style), (1, 1, 1, 1))
check('title fill', (x.background.fill_pattern, b.colour_map[x.background.pattern_colour_index]), (1, (10, 20, 30)))
check('merged', s.merged_cells, [(0, 1, 0, 4)])
check('text outside the code page', s.cell(1, 0).value, '卡号?')
check('money', (s.cell(1, 1).ctype, s.cell(1, 1).value, fmt(1, 1)), (xlrd.XL_CELL_NUMBER, 1234.5, '#,##0.00"元"'))
f = font(1, 1)
check('money font', (f.name, f.weight, f.italic, f.underline_type, b.colour_map[f.colour_index]), ('Arial', 400, 1, 1, (0, 0, 255)))
check('money align', xf(1, 1).alignment.hor_align, 3)
check('date', (s.cell(1, 2).ctype, xlrd.xldate_as_tuple(s.cell(1, 2).value, b.datemode)), (xlrd.XL_CELL_DATE, (2012, 3, 11, 0, 0, 0)))
check('datetime', (s.cell(1, 3).ctype, xlrd.xldate_as_tuple(s.cell(1, 3).value, b.datemode)), (xlrd.XL_CELL_DATE, (2012, 3, 11, 18, 0, 0)))
check('wrapped', (s.cell(2, 0).value, xf(2, 0).alignment.text_wrapped, xf(2, 0).alignment.vert_align), ('line one\nline two', 1, 0))
check('plain number', (s.cell(2, 1).value, fmt(2, 1)), (-7.25, 'General'))
check('formatted blank', (s.cell(2, 2).ctype, fmt(2, 2)), (xlrd.XL_CELL_BLANK, '#,##0.00"元"'))
check('row height', s.rowinfo_map[2].height, 600)
check('col width', s.colinfo_map[0].width, int((20 + 0.72) * 256))
check('grid', s.show_grid_lines, 0)
check('frozen', (s.panes_are_frozen, s.horz_split_pos, s.vert_split_pos), (1, 2, 1))
o = b.sheet_by_index(1)
check('other', (o.cell_value(4, 2), o.nrows, o.ncols), ('end', 5, 3))
names = {n.name: n.result.value[0].coords for n in b.name_obj_list}
check('print names', names, {'Print_Area': (1, 2, 0, 5, 0, 3), 'Print_Titles': (1, 2, 0, 2, 0, 256)})
print('\n'.join(errors) if errors else 'OK')
)PY", file);
    EXPECT_EQ(out, "OK\n");
}

TEST(Biff5Readback, FullSheetOf65535RowsBy20Columns)
{
    std::string dir = fresh_dir();
    std::string file = dir + "/full.xls";
    n_xls_workbook_v5 wb;
    ASSERT_EQ(wb.of_create(u(file)), 1);
    auto s = wb.of_addworksheet(u"Full");
    auto day = wb.of_addformat();
    day->of_set_num_format(u"yyyy-mm-dd");
    // The last row written is 65534, so the last row plus one, 65535, still fits a 16-bit field.
    for (std::uint32_t r = 0; r < 65535; ++r) {
        // The row number is part of the text, so a lost or shifted row shows up as a wrong value.
        std::u16string text = u("会员" + std::to_string(r));
        ASSERT_EQ(s->of_write(r, 0, text), 1);
        // Each number encodes its place: row 2, column 3 holds 203.
        for (std::uint32_t c = 1; c < 15; ++c)
            s->of_write(r, c, r * 100.0 + c);
        // Columns 15 to 19 give months 4 to 8, and the year repeats every 30 rows: row 31, column
        // 15 is 2001-04-01.
        for (std::uint32_t c = 15; c < 20; ++c)
            s->of_write(r, c, dwr::date(2000 + static_cast<int>(r % 30), 1 + static_cast<int>(c % 12), 1), day);
    }
    // Rows count from 0, so 65536 is one past the last. The refusal must leave the sheet at 65,535
    // rows and the close successful.
    EXPECT_EQ(s->of_write(65536, 0, 1.0), -2);
    ASSERT_EQ(wb.of_close(), 1);
    // xlrd keeps the 16,384 rows of the first Excel 5 release as a limit of its own for this format
    // (today's spreadsheet programs read 65,536): lift it, so that the file is read as they read it.
    std::string out = python(dir, R"PY(
import sys, xlrd, xlrd.sheet
init = xlrd.sheet.Sheet.__init__
def wide(self, *args, **kwargs):
    init(self, *args, **kwargs)
    self.utter_max_rows = 65536
xlrd.sheet.Sheet.__init__ = wide
b = xlrd.open_workbook(sys.argv[1])
s = b.sheet_by_index(0)
bad = []
if (s.nrows, s.ncols) != (65535, 20): bad.append((s.nrows, s.ncols))
for r in range(s.nrows):
    row = s.row(r)
    if row[0].value != '会员%d' % r: bad.append((r, 0)); break
    for c in range(1, 15):
        if row[c].value != r * 100.0 + c or row[c].ctype != xlrd.XL_CELL_NUMBER: bad.append((r, c)); break
    for c in range(15, 20):
        if row[c].ctype != xlrd.XL_CELL_DATE or xlrd.xldate_as_tuple(row[c].value, 0)[:3] != (2000 + r % 30, 1 + c % 12, 1):
            bad.append((r, c)); break
    if bad: break
print(bad if bad else 'OK')
)PY", file);
    EXPECT_EQ(out, "OK\n");
}

TEST(Biff5Readback, FailedWriteLeavesNoFileUnderTheName)
{
    std::string dir = fresh_dir();
    std::string file = dir + "/too_big.xls";
    n_xls_workbook_v5 wb;
    ASSERT_EQ(wb.of_create(u(file)), 1);
    auto s = wb.of_addworksheet(u"A");
    // A NUMBER record takes 18 bytes, so these rows need 360,000 bytes, far above the 65,536
    // allowed below.
    for (std::uint32_t r = 0; r < 20000; ++r)
        s->of_write(r, 0, static_cast<double>(r));
    int rc = close_with_file_limit(wb, 64 * 1024);  // as on a full disk
    EXPECT_EQ(rc, -1);
    // The failure is remembered: a second close must not report success, and later writes are
    // refused too.
    EXPECT_EQ(wb.of_close(), -1);
    EXPECT_EQ(s->of_write(0, 1, 1.0), -1);
    // The whole directory is checked, not just the name, so a partial file under another name
    // would fail the test as well.
    EXPECT_TRUE(std::filesystem::is_empty(dir));
}

// The file-format option: "97" alone chooses the Excel 97 writer ("Workbook"), anything else Excel 5 ("Book").
TEST(Biff5Readback, VersionOptionChoosesTheWriter)
{
    struct Case {
        // The option is compared exactly: "97 " with a trailing blank is not trimmed, and an
        // absent option is a case of its own.
        std::optional<std::u16string> version;
        const char* stream;
        // The version as xlrd numbers it: 80 for the Excel 97 format, 50 for Excel 5.
        int biff;
    } cases[] = {{u"97", "Workbook", 80}, {u"5", "Book", 50}, {u"", "Book", 50}, {u"97 ", "Book", 50},
                 {u"Excel97", "Book", 50}, {std::nullopt, "Book", 50}};
    for (const auto& c : cases) {
        std::string dir = fresh_dir();
        std::string file = dir + "/v.xls";
        // Both writers are driven through the same calls from here on, so only the stream name and
        // version may differ between cases.
        auto wb = uf_xls_new_workbook(c.version);
        ASSERT_EQ(wb->of_create(u(file)), 1);
        auto s = wb->of_addworksheet(u"S");
        auto f = wb->of_addformat();
        f->of_set_bold(true);
        s->of_write(0, 0, u("会员"), f);
        ASSERT_EQ(wb->of_close(), 1);
        std::string out = python(dir, R"PY(
import sys, xlrd, olefile
b = xlrd.open_workbook(sys.argv[1], formatting_info=True)
s = b.sheet_by_index(0)
print(olefile.OleFileIO(sys.argv[1]).listdir()[0][0], b.biff_version, s.cell_value(0, 0), b.font_list[b.xf_list[s.cell_xf_index(0, 0)].font_index].weight)
)PY", file);
        // The first case, for example, must print "Workbook 80 会员 700", where 700 is the bold
        // weight.
        EXPECT_EQ(out, std::string(c.stream) + " " + std::to_string(c.biff) + " 会员 700\n");
    }
}
