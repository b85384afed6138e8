// Excel 97 workbooks written by the writer and read back by an independent reader (python3-xlrd, with
// olefile for the compound file): values and types, number formats, fonts, alignment, borders, fills,
// merged ranges, rows, columns, window settings, print names and sheet names.
#include "biff8_test_util.h"
#include "runtime/codepage.h"
#include "runtime/msgbox.h"
#include "xlswriter/n_xls_workbook_v97.h"

#include <filesystem>
#include <gtest/gtest.h>

using namespace biff8test;

TEST(Biff8Readback, WorkbookWithFormatsAndSheetStructure)
{
    std::string dir = fresh_dir();
    std::string file = dir + "/report.xls";
    n_xls_workbook_v97 wb;
    ASSERT_EQ(wb.of_create(rt::codepage::utf8_to_utf16(file)), 1);
    EXPECT_EQ(wb.of_set_custom_color(40, 10, 20, 30), 40);

    auto sheet = wb.of_addworksheet(u"Data");
    auto cn = wb.of_addworksheet(u"会员清单");
    ASSERT_TRUE(sheet && cn);

    auto title = wb.of_addformat();
    title->of_set_font(u"Courier New");
    title->of_set_size(14);
    title->of_set_bold(true);
    title->of_set_color(u"red");
    title->of_set_align(u"center");
    title->of_set_bg_color(40);
    title->of_set_border(1);

    auto money = wb.of_addformat();
    money->of_set_num_format(u"#,##0.00");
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
    wrap->of_set_align(u"top");

    EXPECT_EQ(sheet->of_merge_write(0, 0, 0, 3, u"积分报表", title), 1);
    EXPECT_EQ(sheet->of_write(1, 0, u"卡号"), 1);
    EXPECT_EQ(sheet->of_write(1, 1, 1234.5, money), 1);
    EXPECT_EQ(sheet->of_write(1, 2, dwr::date(2012, 3, 11), day), 1);
    EXPECT_EQ(sheet->of_write(1, 3, dwr::datetime({2012, 3, 11}, {18, 0, 0}), stamp), 1);
    EXPECT_EQ(sheet->of_write(2, 0, u"line one\r\nline two", wrap), 1);
    EXPECT_EQ(sheet->of_write(2, 1, -7.25), 1);
    EXPECT_EQ(sheet->of_write(2, 2, money), 1);  // a blank cell that carries a format
    EXPECT_EQ(sheet->of_write(2, 3, u"卡号"), 1);  // a repeated string
    EXPECT_EQ(sheet->of_set_row_height(2, 30.0), 1);
    EXPECT_EQ(sheet->of_set_column_width(0, 20.0), 1);
    EXPECT_EQ(sheet->of_set_column_width(1, 12.5), 1);
    EXPECT_EQ(sheet->of_hide_gridlines(3), 1);
    EXPECT_EQ(sheet->of_freeze_panes(2, 1, 2, 1), 1);

    EXPECT_EQ(cn->of_write(0, 0, 1.0), 1);
    EXPECT_EQ(cn->of_write(4, 2, u"末尾"), 1);
    EXPECT_EQ(cn->of_repeat_rows(0, 1), 1);
    EXPECT_EQ(cn->of_print_area(0, 0, 4, 2), 1);

    ASSERT_EQ(wb.of_close(), 1);
    EXPECT_EQ(wb.of_close(), 1);

    std::string out = python(dir, R"PY(
import sys, xlrd
b = xlrd.open_workbook(sys.argv[1], formatting_info=True)
errors = []
def check(what, got, want):
    if got != want:
        errors.append('%s: got %r, want %r' % (what, got, want))
check('names', b.sheet_names(), ['Data', '会员清单'])
s = b.sheet_by_index(0)
def xf(r, c): return b.xf_list[s.cell(r, c).xf_index]
def font(r, c): return b.font_list[xf(r, c).font_index]
def fmt(r, c): return b.format_map[xf(r, c).format_key].format_str
check('title', (s.cell(0, 0).ctype, s.cell(0, 0).value), (xlrd.XL_CELL_TEXT, '积分报表'))
f = font(0, 0)
check('title font', (f.name, f.height, f.weight, f.italic, b.colour_map[f.colour_index]), ('Courier New', 280, 700, 0, (255, 0, 0)))
x = xf(0, 0)
check('title align', x.alignment.hor_align, 2)
check('title borders', (x.border.left_line_style, x.border.right_line_style, x.border.top_line_style, x.border.bottom_line_style), (1, 1, 1, 1))
check('title fill', (x.background.fill_pattern, b.colour_map[x.background.pattern_colour_index]), (1, (10, 20, 30)))
check('merged', s.merged_cells, [(0, 1, 0, 4)])
check('blank in merge', s.cell(0, 3).ctype, xlrd.XL_CELL_BLANK)
check('text', (s.cell(1, 0).ctype, s.cell(1, 0).value), (xlrd.XL_CELL_TEXT, '卡号'))
check('money', (s.cell(1, 1).ctype, s.cell(1, 1).value, fmt(1, 1)), (xlrd.XL_CELL_NUMBER, 1234.5, '#,##0.00'))
f = font(1, 1)
check('money font', (f.name, f.height, f.weight, f.italic, f.underline_type, b.colour_map[f.colour_index]), ('Arial', 200, 400, 1, 1, (0, 0, 255)))
check('money align', xf(1, 1).alignment.hor_align, 3)
check('date', (s.cell(1, 2).ctype, xlrd.xldate_as_tuple(s.cell(1, 2).value, b.datemode), fmt(1, 2)), (xlrd.XL_CELL_DATE, (2012, 3, 11, 0, 0, 0), 'yyyy-mm-dd'))
check('datetime', (s.cell(1, 3).ctype, xlrd.xldate_as_tuple(s.cell(1, 3).value, b.datemode)), (xlrd.XL_CELL_DATE, (2012, 3, 11, 18, 0, 0)))
check('wrapped', (s.cell(2, 0).value, xf(2, 0).alignment.text_wrapped, xf(2, 0).alignment.hor_align, xf(2, 0).alignment.vert_align), ('line one\nline two', 1, 1, 0))
check('plain number', (s.cell(2, 1).ctype, s.cell(2, 1).value, fmt(2, 1)), (xlrd.XL_CELL_NUMBER, -7.25, 'General'))
check('formatted blank', (s.cell(2, 2).ctype, fmt(2, 2)), (xlrd.XL_CELL_BLANK, '#,##0.00'))
check('repeated text', s.cell(2, 3).value, '卡号')
check('row height', s.rowinfo_map[2].height, 600)
check('col widths', (s.colinfo_map[0].width, s.colinfo_map[1].width), (int((20 + 0.72) * 256), int((12 + 0.72) * 256 + 0.5 * 256)))
check('grid', s.show_grid_lines, 0)
check('frozen', (s.panes_are_frozen, s.horz_split_pos, s.vert_split_pos), (1, 2, 1))
check('sheet 1 size', (s.nrows, s.ncols), (3, 4))
c = b.sheet_by_index(1)
check('cn cells', (c.cell(0, 0).value, c.cell(4, 2).value, c.nrows, c.ncols), (1.0, '末尾', 5, 3))
check('cn grid', c.show_grid_lines, 1)
names = {(n.name, n.scope): n for n in b.name_obj_list}
check('print names', sorted(names), [('Print_Area', 1), ('Print_Titles', 1)])
area = names[('Print_Area', 1)].result.value[0].coords
check('print area', area, (1, 2, 0, 5, 0, 3))
titles = names[('Print_Titles', 1)].result.value[0].coords
check('print titles', titles, (1, 2, 0, 2, 0, 256))
print('\n'.join(errors) if errors else 'OK')
)PY", file);
    EXPECT_EQ(out, "OK\n");
}
