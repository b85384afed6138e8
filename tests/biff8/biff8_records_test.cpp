// Byte layouts of the Excel 97 writer's records where the reader cannot show them: the cell format's
// FONT and XF records and keys, the workbook globals and the sheet's record order in a written stream,
// the print-area names, and the refusals of the workbook and sheet setters.
#include "biff8_test_util.h"
#include "runtime/codepage.h"
#include "runtime/msgbox.h"
#include "xlswriter/n_xls_workbook_v97.h"
#include "xlswriter/uf_bitops.h"

#include <gtest/gtest.h>

using namespace biff8test;

namespace {

std::u16string u(const std::string& utf8) { return rt::codepage::utf8_to_utf16(utf8); }

// Ids of the records from the first record with id `from` (inclusive) on.
std::vector<std::uint16_t> ids(const std::vector<Record>& recs, std::size_t first, std::size_t last)
{
    std::vector<std::uint16_t> out;
    for (std::size_t i = first; i < last; ++i)
        out.push_back(recs[i].id);
    return out;
}

std::string last_box_text()
{
    const auto& log = rt::msgbox_script::log();
    return log.empty() ? std::string() : log.back().text;
}

}  // namespace

TEST(Biff8Format, DefaultFontXfAndKeys)
{
    n_xls_format_v97 f;
    EXPECT_EQ(hex(f.of_get_font()), "31 00 1A 00 C8 00 00 00 FF 7F 90 01 00 00 00 00 00 00 05 01 41 00 72 00 69 00 61 00 6C 00");
    EXPECT_EQ(f.of_get_format_key(),
              u"000000000100002000000640650000000000000000640640640640" u"005Arial001000000040000000000000000327670");
    EXPECT_EQ(hex(f.of_get_xf(u"style")), "E0 00 14 00 00 00 00 00 FF FF 20 00 00 00 00 00 00 00 00 00 00 00 C0 20");
    EXPECT_EQ(hex(f.of_get_xf(u"cell")), "E0 00 14 00 00 00 00 00 01 00 20 00 00 00 00 00 00 00 00 00 00 00 C0 20");
}

TEST(Biff8Format, BordersAndBackgroundBecomeASolidFill)
{
    n_xls_format_v97 f;
    f.of_set_border(1);
    f.of_set_bg_color(10);
    xls::blob xf = f.of_get_xf(u"cell");
    EXPECT_EQ(hex(xf.mid(8)), "01 00 20 00 00 60 11 11 40 20 40 20 00 04 0A 20");
    EXPECT_EQ(f.ii_fg_color, 10);
    EXPECT_EQ(f.ii_bg_color, 64);
    EXPECT_EQ(f.ii_pattern, 1);
}

TEST(Biff8Format, SettersFollowTheirRules)
{
    n_xls_format_v97 f;
    struct {
        std::int32_t index;
        std::uint16_t stored;
    } colours[] = {{0, 8}, {7, 15}, {8, 8}, {63, 63}, {64, 65535}, {-1, 7}};
    for (auto c : colours) {
        f.of_set_color(c.index);
        EXPECT_EQ(f.ii_color, c.stored) << c.index;
    }
    f.of_set_color(u" RED ");
    EXPECT_EQ(f.ii_color, 10);
    f.of_set_color(u"mauve");
    EXPECT_EQ(f.ii_color, 7);
    f.of_set_border_color(u"blue");
    EXPECT_EQ(f.ii_left_color, 12);
    EXPECT_EQ(f.ii_bottom_color, 12);
    EXPECT_EQ(f.of_set_align(u" CENTER "), 1);
    EXPECT_EQ(f.ii_text_h_align, 2);
    EXPECT_EQ(f.of_set_align(u"justified"), -1);
    EXPECT_EQ(f.ii_text_h_align, 2);
    EXPECT_EQ(f.of_set_rotation(181), -1);
    EXPECT_EQ(f.of_set_pattern(19), -1);
    EXPECT_EQ(f.of_set_script(3), -1);
    f.of_set_num_format(u"0.00");
    f.of_set_num_format(14);
    EXPECT_EQ(f.ii_num_format, 14);
    EXPECT_TRUE(f.ib_num_format.empty());
    EXPECT_EQ(f.is_num_format, u"0.00");

    n_xls_format_v97 copy;
    f.ii_xf_index = 20;
    EXPECT_EQ(copy.of_copy(f), 1);
    EXPECT_EQ(copy.of_get_format_key(), f.of_get_format_key());
    EXPECT_EQ(copy.ii_xf_index, 0);
}

TEST(Biff8Workbook, DefaultGlobalsAndSheetRecordOrder)
{
    std::string dir = fresh_dir();
    std::string file = dir + "/plain.xls";
    n_xls_workbook_v97 wb;
    ASSERT_EQ(wb.of_create(u(file)), 1);
    auto s = wb.of_addworksheet(u"Sheet1");
    s->of_write(0, 0, 1.5);
    ASSERT_EQ(wb.of_close(), 1);

    std::string stream;
    auto recs = workbook_records(file, &stream);
    ASSERT_GT(recs.size(), 40u);
    EXPECT_EQ(stream.size(), wb.il_biffsize);
    EXPECT_EQ(hex(recs[0].body), "00 06 05 00 AF 18 CD 07 41 40 00 00 06 01 00 00");
    EXPECT_EQ(recs[1].id, 0x0042);
    EXPECT_EQ(hex(recs[1].body), "B0 04");
    EXPECT_EQ(hex(recs[2].body), "00 00 00 00 BC 25 72 15 38 00 00 00 00 00 01 00 58 02");
    // Six fonts (the last one the hyperlink font), no FORMAT, 17 XFs, one STYLE, the palette.
    std::vector<std::uint16_t> want = {0x0022};
    want.insert(want.end(), 6, 0x0031);
    want.insert(want.end(), 17, 0x00E0);
    want.push_back(0x0293);
    want.push_back(0x0092);
    want.push_back(0x00FC);
    want.push_back(0x00FF);
    want.push_back(0x0085);
    want.push_back(0x01AE);
    want.push_back(0x0017);
    want.push_back(0x000A);
    EXPECT_EQ(ids(recs, 3, 3 + want.size()), want);
    const Record& boundsheet = recs[3 + want.size() - 4];
    std::uint32_t offset = static_cast<std::uint8_t>(boundsheet.body[0]) | static_cast<std::uint8_t>(boundsheet.body[1]) << 8 |
                           static_cast<std::uint8_t>(boundsheet.body[2]) << 16;
    const Record& sheet_bof = recs[3 + want.size()];
    EXPECT_EQ(sheet_bof.offset, offset);
    EXPECT_EQ(hex(sheet_bof.body), "00 06 10 00 AF 18 CD 07 41 40 00 00 06 01 00 00");
    EXPECT_EQ(ids(recs, 3 + want.size(), recs.size()),
              (std::vector<std::uint16_t>{0x0809, 0x002A, 0x002B, 0x0082, 0x0081, 0x00A1, 0x0200, 0x0203, 0x0029,
                                          0x0028, 0x0027, 0x0026, 0x0084, 0x0083, 0x0015, 0x0014, 0x023E, 0x001D,
                                          0x000A}));
    auto find = [&](std::uint16_t id) {
        for (std::size_t i = 3 + want.size(); i < recs.size(); ++i)
            if (recs[i].id == id)
                return recs[i].body;
        return std::string();
    };
    EXPECT_EQ(hex(find(0x0200)), "00 00 00 00 01 00 00 00 00 00 01 00 00 00");
    EXPECT_EQ(hex(find(0x023E)), "B6 06 00 00 00 00 40 00 00 00 00 00 00 00 00 00 00 00");
    EXPECT_EQ(hex(find(0x001D)), "03 00 00 00 00 00 00 01 00 00 00 00 00 00 00");
    EXPECT_EQ(hex(find(0x00A1)),
              "00 00 64 00 01 00 00 00 00 00 02 00 58 02 58 02 00 00 00 00 00 00 E0 3F 00 00 00 00 00 00 E0 3F 01 00");
}

TEST(Biff8Workbook, SheetSettingsBecomeRecords)
{
    std::string dir = fresh_dir();
    std::string file = dir + "/settings.xls";
    n_xls_workbook_v97 wb;
    ASSERT_EQ(wb.of_create(u(file)), 1);
    auto s = std::static_pointer_cast<n_xls_worksheet_v97>(wb.of_addworksheet(u"A"));
    auto fmt = wb.of_addformat();
    s->of_set_row_height(4, 12.1);
    s->of_set_row_hidden(4, true);
    s->of_set_row_format(5, fmt);
    s->of_merge_write(3, 3, 1, 2, fmt);
    s->of_set_column_width(2, 10.5);
    s->of_set_column_hidden(2, true);
    for (auto b : {10, 3, 10, 0, 7})
        s->of_add_h_pagebreak(static_cast<std::uint16_t>(b));
    s->of_add_v_pagebreak(4);
    s->of_protect(u"");
    s->of_set_zoom(75);
    s->of_set_landscape();
    s->of_fit_to_pages(1, 0);
    s->of_set_header(u"页眉", 0.3);
    s->of_thaw_panes(15, 8.43, 0, 0);
    s->of_set_selection(5, 4, 2, 1);
    ASSERT_EQ(wb.of_close(), 1);

    auto recs = workbook_records(file);
    std::vector<std::string> rows, colinfo;
    std::map<std::uint16_t, std::string> last;
    for (const auto& r : recs) {
        if (r.id == 0x0208)
            rows.push_back(hex(r.body));
        if (r.id == 0x007D)
            colinfo.push_back(hex(r.body));
        last[r.id] = hex(r.body);
    }
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0], "04 00 00 00 00 00 F0 00 00 00 00 00 40 01 0F 00");
    EXPECT_EQ(rows[1], "04 00 00 00 00 00 F2 00 00 00 00 00 60 01 0F 00");
    EXPECT_EQ(rows[2].substr(0, 41), "05 00 00 00 00 00 FF 00 00 00 00 00 C0 01");
    EXPECT_EQ(last[0x00E5], "01 00 01 00 03 00 02 00 03 00");
    // The later column setting first; the hidden one repeats the whole part of the width.
    ASSERT_EQ(colinfo.size(), 2u);
    EXPECT_EQ(colinfo[0], "02 00 02 00 B8 0A 0F 00 01 00 00");
    EXPECT_EQ(colinfo[1], "02 00 02 00 38 0B 0F 00 00 00 00");
    EXPECT_EQ(last[0x001B], "03 00 03 00 00 00 FF 00 07 00 00 00 FF 00 0A 00 00 00 FF 00");
    EXPECT_EQ(last[0x001A], "01 00 04 00 00 00 FF FF");
    EXPECT_EQ(last[0x0012], "01 00");
    EXPECT_EQ(last[0x0013], "00 00");
    EXPECT_EQ(last[0x00A0], "4B 00 64 00");
    EXPECT_EQ(last[0x0081], "C1 05");
    EXPECT_EQ(last[0x0014], "02 00 01 75 98 09 77");
    EXPECT_EQ(last[0x0041], "45 05 2B 02 00 00 00 00 00 00");
    EXPECT_EQ(last[0x001D], "00 05 00 04 00 00 00 01 00 02 00 05 00 01 04");
}

TEST(Biff8Workbook, PrintNamesAndExternalReferences)
{
    n_xls_workbook_v97 wb;
    auto a = wb.of_addworksheet(u"A");
    auto b = wb.of_addworksheet(u"B");
    auto c = wb.of_addworksheet(u"C");
    b->of_repeat_rows(0, 1);
    a->of_print_area(0, 0, 9, 3);
    c->of_repeat_rows(0, 0);
    c->of_repeat_columns(0, 1);
    EXPECT_EQ(wb.of_get_names_size(), 31 + 31 + 46);
    EXPECT_EQ(wb.of_get_externs_size(), 32);
    wb.of_store_externs();
    wb.of_store_names();
    // Read the appended records back out of the globals by writing them through a stream file.
    std::string dir = fresh_dir();
    std::string file = dir + "/names.bin";
    {
        rt::olestorage stg;
        ASSERT_EQ(stg.open(file), 0);
        rt::olestream st;
        ASSERT_EQ(st.open(stg, "Workbook"), 0);
        const_cast<n_xls_data&>(wb.globals()).of_write(st);
        st.close();
        ASSERT_EQ(stg.close(), 0);
    }
    auto recs = workbook_records(file);
    ASSERT_EQ(recs.size(), 5u);
    EXPECT_EQ(hex(recs[1].body), "03 00 00 00 02 00 02 00 00 00 01 00 01 00 00 00 00 00 00 00");
    EXPECT_EQ(hex(recs[2].body), "20 00 00 01 0B 00 00 00 01 00 00 00 00 00 00 06 3B 02 00 00 00 09 00 00 00 03 00");
    EXPECT_EQ(hex(recs[3].body), "20 00 00 01 0B 00 01 00 02 00 00 00 00 00 00 07 3B 01 00 00 00 01 00 00 00 FF 00");
    EXPECT_EQ(hex(recs[4].body),
              "20 00 00 01 1A 00 02 00 03 00 00 00 00 00 00 07 29 17 00 3B 00 00 00 00 FF FF 00 00 01 00 3B 00 00 00 "
              "00 00 00 00 00 FF 00 10");
}

TEST(Biff8Workbook, RefusalsShowTheirMessages)
{
    rt::msgbox_script::clear();
    n_xls_workbook_v97 wb;
    EXPECT_EQ(wb.of_create(u""), -1);
    EXPECT_EQ(last_box_text(), "没有指定文件名称");
    EXPECT_EQ(wb.of_create(u("/nonexistent-folder/x.xls")), -1);
    EXPECT_EQ(rt::msgbox_script::log().back().title, "错误97");
    EXPECT_EQ(wb.of_close(), 1);

    // The palette takes the entries 8 to 63 only.
    wb.of_set_palette_xl97();
    for (int bad : {7, 64, 65}) {
        EXPECT_EQ(wb.of_set_custom_color(bad, 1, 2, 3), -1) << bad;
        EXPECT_NE(last_box_text().find(std::to_string(bad)), std::string::npos);
    }
    EXPECT_EQ(wb.of_set_custom_color(10, 256, 0, 0), -1);
    EXPECT_EQ(last_box_text(), "颜色组成超出范围: 0 <= color <= 255");
    EXPECT_EQ(wb.of_set_custom_color(63, 1, 2, 3), 63);
    EXPECT_EQ(wb.ii_palette[55], (std::array<std::int16_t, 4>{1, 2, 3, 0}));
    EXPECT_EQ(wb.ii_palette[16], (std::array<std::int16_t, 4>{153, 153, 255, 0}));

    EXPECT_EQ(wb.of_addworksheet(std::u16string(32, u'x')), nullptr);
    EXPECT_EQ(last_box_text(), "Worksheet名称长度必须少于31个字符!");
    EXPECT_NE(wb.of_addworksheet(std::u16string(31, u'x')), nullptr);
    for (const char16_t* bad : {u"a/b", u"x:y", u"a*", u"q?", u"c\\d"}) {
        EXPECT_EQ(wb.of_addworksheet(bad), nullptr);
        EXPECT_EQ(last_box_text(), "非法的WorkSheet名称!");
    }
    EXPECT_NE(wb.of_addworksheet(u"Data"), nullptr);
    EXPECT_NE(wb.of_addworksheet(u"data"), nullptr);
    EXPECT_EQ(wb.of_addworksheet(u"Data"), nullptr);
    EXPECT_EQ(last_box_text(), "WorkSheet名称重复");
    auto def = wb.of_addworksheet(u"   ");
    ASSERT_NE(def, nullptr);
    EXPECT_EQ(def->of_get_name(), u"Sheet4");

    auto s = def;
    EXPECT_EQ(s->of_merge_write(2, 3, 2, 3, 1.5, nullptr), -1);
    EXPECT_EQ(last_box_text(), "不能合并单元格!");
    EXPECT_EQ(s->of_set_zoom(9), -1);
    EXPECT_EQ(s->of_set_print_scale(401), -1);
    EXPECT_EQ(s->of_set_header(std::u16string(255, u'h'), 0.5), -1);
    EXPECT_EQ(last_box_text(), "头注区必须少于255个字符!");
    EXPECT_EQ(s->of_set_footer(std::u16string(254, u'f'), 0.5), 1);
}

TEST(Biff8Worksheet, CellsOutsideTheSheetAreRefused)
{
    n_xls_workbook_v97 wb;
    wb.of_create(u(fresh_dir() + "/bounds.xls"));
    auto s = std::static_pointer_cast<n_xls_worksheet_v97>(wb.of_addworksheet(u"A"));
    EXPECT_EQ(s->of_write(65535, 255, 1.0), 1);
    EXPECT_EQ(s->of_write(0, 256, 1.0), -2);
    EXPECT_EQ(s->of_write(0, 256, u"never stored"), -2);
    // A row past the sheet is refused, not wrapped to the top.
    EXPECT_EQ(s->of_write(65536, 0, 1.0), -2);
    EXPECT_EQ(s->of_write(65536, 0, u"never stored"), -2);
    EXPECT_EQ(s->of_merge_write(65535, 0, 65536, 1, 1.0, nullptr), -2);
    EXPECT_EQ(wb.sst().il_total_in_doc(), 0u);
    // Rows of the 32-bit setters never wrap round to the top of the sheet.
    EXPECT_EQ(s->of_set_row_height(65536, 20.0), -2);
    EXPECT_EQ(s->of_set_row_hidden(-1, true), -2);
    EXPECT_EQ(s->of_set_column_width(256, 10.0), -2);
    EXPECT_EQ(s->of_set_row_height(65535, 20.0), 1);
    EXPECT_EQ(s->of_size_row(65535), 26);
    EXPECT_EQ(s->of_size_row(0), 17);
    EXPECT_EQ(s->of_size_col(3), 64);
}

// Heights beyond 409.5 points and widths beyond 255 characters are clamped, never wrapped.
TEST(Biff8Worksheet, UnitConversions)
{
    struct {
        double points;
        std::uint16_t twips;
    } heights[] = {{12, 240}, {12.1, 240}, {12.2, 245}, {12.4, 250}, {12.75, 255}, {12.125, 245}, {12.375, 250}, {409.5, 8190}, {500, 8190}, {-4, 0}};
    for (auto h : heights)
        EXPECT_EQ(n_xls_worksheet_v97::of_get_excel_height(h.points), h.twips) << h.points;
    struct {
        double chars;
        std::uint16_t width;
    } widths[] = {{0, 0}, {0.5, 230}, {0.99, 456}, {1, 440}, {8.43, 2342}, {10, 2744}, {255, 65464}, {255.28, 65464}, {1e9, 65464}, {-3, 0}};
    for (auto w : widths)
        EXPECT_EQ(*n_xls_worksheet_v97::of_get_excel_width(w.chars), w.width) << w.chars;
}

TEST(Biff8Worksheet, PasswordVerifierAndBitOperations)
{
    n_xls_worksheet_v97 s;
    EXPECT_EQ(s.of_encode_password(u""), 0u);
    EXPECT_EQ(s.of_encode_password(u"password"), 0x83AFu);
    EXPECT_EQ(*uf_bitshl(0x7FFF, 15), 0x3FFF8000u);
    EXPECT_EQ(*uf_bitshl(0xFFFF, 20), 0xFFF00000u);
    EXPECT_EQ(*uf_bitshl(1, 32), 0u);
    EXPECT_EQ(*uf_bitshr(0x80000000u, 31), 1u);
    EXPECT_EQ(uf_bitxor(0x00012345u, 1u), 0x2344u);
    EXPECT_EQ(uf_bitand(std::nullopt, 1u), 0u);
    EXPECT_FALSE(uf_bitshl(std::nullopt, 1).has_value());
}

TEST(Biff8Workbook, ActivatedSheetAndPicture)
{
    std::string dir = fresh_dir();
    std::string file = dir + "/picture.xls";
    // A 2 x 2 pixel 24-bit bitmap: 54 header bytes and two padded rows of 8 bytes.
    std::string bmp(70, '\0');
    auto put = [&](std::size_t at, std::uint32_t v, int n) {
        for (int i = 0; i < n; ++i)
            bmp[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
    };
    bmp[0] = 'B';
    bmp[1] = 'M';
    put(2, 70, 4);
    put(10, 54, 4);
    put(14, 40, 4);
    put(18, 2, 4);
    put(22, 2, 4);
    put(26, 1, 2);
    put(28, 24, 2);
    for (int i = 54; i < 70; ++i)
        bmp[i] = static_cast<char>(i);
    write_file(dir + "/dot.bmp", bmp);
    write_file(dir + "/flat.bmp", bmp.substr(0, 54));
    // The same picture with a wrong file-size field: the records still frame the bytes they carry.
    std::string badsize = bmp;
    badsize[2] = static_cast<char>(0xE8);
    badsize[3] = 0x03;
    write_file(dir + "/badsize.bmp", badsize);

    n_xls_workbook_v97 wb;
    ASSERT_EQ(wb.of_create(u(file)), 1);
    auto a = wb.of_addworksheet(u"A");
    auto b = wb.of_addworksheet(u"B");
    auto c = wb.of_addworksheet(u"C");
    EXPECT_EQ(c->of_activate(), 1);
    EXPECT_EQ(b->of_set_first_sheet(), 1);
    EXPECT_EQ(wb.ii_activesheet, 2);
    EXPECT_EQ(wb.ii_firstsheet, 1);
    EXPECT_EQ(b->of_insert_bitmap(0, 0, u(dir + "/badsize.bmp")), 1);
    EXPECT_EQ(c->of_insert_bitmap(3, 2, u(dir + "/dot.bmp"), 10, 5), 1);
    EXPECT_EQ(c->of_insert_bitmap(0, 0, u(dir + "/flat.bmp")), -1);
    EXPECT_EQ(last_box_text(), dir + "/flat.bmp 不包含完整的数据!");
    EXPECT_EQ(c->of_insert_bitmap(0, 0, u(dir + "/missing.bmp")), -1);
    a->of_write(0, 0, 1.0);
    ASSERT_EQ(wb.of_close(), 1);

    auto recs = workbook_records(file);
    std::map<std::uint16_t, std::string> last;
    int windows2 = 0, selected = 0;
    std::vector<std::string> images;
    for (const auto& r : recs) {
        last[r.id] = hex(r.body);
        if (r.id == 0x007F)
            images.push_back(hex(r.body));
        if (r.id == 0x023E) {
            ++windows2;
            selected += (static_cast<std::uint8_t>(r.body[1]) & 0x02) ? 1 : 0;
        }
    }
    EXPECT_EQ(last[0x003D], "00 00 00 00 BC 25 72 15 38 00 02 00 01 00 01 00 58 02");
    EXPECT_EQ(windows2, 3);
    ASSERT_EQ(images.size(), 2u);
    EXPECT_EQ(images[0], images[1]);
    EXPECT_EQ(recs.back().id, 0x000A);
    EXPECT_EQ(selected, 1);
    EXPECT_EQ(last[0x007F].substr(0, 3 * 20 - 1), "09 00 01 00 1C 00 00 00 0C 00 00 00 02 00 02 00 01 00 18 00");
    // Anchored from column 2, 10 px (160/1024) and row 3, 5 px (75/256) over the default cell sizes.
    EXPECT_EQ(last[0x005D].substr(0, 3 * 26 - 1), "01 00 00 00 08 00 01 00 14 06 02 00 A0 00 03 00 4B 00 02 00 B0 00 03 00 5A 00");

    std::string out = python(dir, "import sys, xlrd\nb = xlrd.open_workbook(sys.argv[1])\nprint(b.sheet_names())\n", file);
    EXPECT_EQ(out, "['A', 'B', 'C']\n");
}

TEST(Biff8Workbook, EmptyWorkbookGetsOneDefaultSheet)
{
    std::string dir = fresh_dir();
    std::string file = dir + "/empty.xls";
    {
        n_xls_workbook_v97 wb;
        ASSERT_EQ(wb.of_create(u(file)), 1);
        ASSERT_EQ(wb.of_close(), 1);
    }
    std::string out = python(dir,
                             "import sys, xlrd\nb = xlrd.open_workbook(sys.argv[1])\n"
                             "print(b.sheet_names(), b.sheet_by_index(0).nrows)\n",
                             file);
    EXPECT_EQ(out, "['Sheet1'] 0\n");
}
