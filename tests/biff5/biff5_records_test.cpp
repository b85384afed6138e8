// Records of the Excel 5 writer against the byte examples of its file format: BOF, CODEPAGE, BOUNDSHEET,
// FONT, FORMAT, XF, PALETTE, LABEL, NAME, the CONTINUE split at 2080 bytes and the sheet offsets.
#include "tests/biff8/biff8_test_util.h"
#include "runtime/codepage.h"
#include "runtime/msgbox.h"
#include "xlswriter/biff8_record.h"
#include "xlswriter/n_xls_workbook_v5.h"

#include <functional>

#include <gtest/gtest.h>

using namespace biff8test;

namespace {
std::u16string u(const std::string& utf8) { return rt::codepage::utf8_to_utf16(utf8); }

// A bitmap file: the 54-byte header with the given fields, then `pixels` bytes.
std::string bitmap(std::uint32_t width, std::uint16_t planes, std::uint16_t bits, std::uint32_t compression,
                   std::size_t pixels)
{
    std::string b(54, '\0');
    auto put = [&](std::size_t at, std::uint32_t v, int n) {
        for (int i = 0; i < n; ++i)
            b[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
    };
    b[0] = 'B';
    b[1] = 'M';
    put(2, static_cast<std::uint32_t>(54 + pixels), 4);
    put(18, width, 4);
    put(22, 10, 4);
    put(26, planes, 2);
    put(28, bits, 2);
    put(30, compression, 4);
    return b + std::string(pixels, '\x7F');
}

// The globals appended so far, from byte `from` on.
std::string globals_from(const n_xls_workbook_v5& wb, std::size_t from) { return wb.globals().bytes().substr(from); }

}  // namespace

TEST(Biff5Records, GlobalRecordsMatchTheFormatExamples)
{
    std::string dir = fresh_dir();
    n_xls_workbook_v5 wb;
    ASSERT_EQ(wb.of_create(u(dir + "/r.xls")), 1);
    struct Case {
        const char* what;
        std::function<void()> store;
        const char* bytes;
    } cases[] = {
        {"BOF", [&] { wb.of_store_bof(0x0005); }, "09 08 08 00 00 05 05 00 6C 09 C9 07"},
        {"CODEPAGE 936", [&] { wb.of_store_codepage(); }, "42 00 02 00 A8 03"},
        {"BOUNDSHEET", [&] { wb.of_store_boundsheet(xls::blob(std::string("Data")), 0x3A0); },
         "85 00 0B 00 A0 03 00 00 00 00 04 44 61 74 61"},
        {"FORMAT", [&] { wb.of_store_num_format(n_cst_unicode::utf16le(u"0.00"), 164); },
         "1E 04 07 00 A4 00 04 30 2E 30 30"},
        {"FORMAT in code page 936", [&] { wb.of_store_num_format(n_cst_unicode::utf16le(u("0\"元\"")), 165); },
         "1E 04 08 00 A5 00 05 30 22 D4 AA 22"},
        {"NAME print area", [&] { wb.of_store_name_short(0, 6, 0, 9, 0, 3); },
         "18 00 24 00 20 00 00 01 15 00 01 00 01 00 00 00 00 00 06 3B FF FF 00 00 00 00 87 10 05 80 00 00 00 00 "
         "00 00 09 00 00 03"},
        {"NAME print titles, rows and columns", [&] { wb.of_store_name_long(2, 7, 0, 1, 0, 1); },
         "18 00 3D 00 20 00 00 01 2E 00 03 00 03 00 00 00 00 00 07 29 2B 00 3B FD FF 00 00 00 00 87 10 08 80 02 00 "
         "02 00 00 00 FF 3F 00 01 3B FD FF 00 00 00 00 87 10 08 80 02 00 02 00 00 00 01 00 00 FF 10"},
        {"EOF", [&] { wb.of_store_eof(); }, "0A 00 00 00"},
    };
    for (const auto& c : cases) {
        std::size_t before = wb.globals().bytes().size();
        c.store();
        EXPECT_EQ(hex(globals_from(wb, before)), c.bytes) << c.what;
        EXPECT_EQ(wb.il_datasize, wb.globals().bytes().size()) << c.what;
    }

    std::size_t before = wb.globals().bytes().size();
    wb.of_store_palette();
    std::string palette = globals_from(wb, before);
    ASSERT_EQ(palette.size(), 230u);
    EXPECT_EQ(hex(palette.substr(0, 26)), "92 00 E2 00 38 00 00 00 00 00 FF FF FF 00 FF 00 00 00 00 FF 00 00 00 00 FF 00");
    EXPECT_EQ(hex(palette.substr(226)), "33 33 33 00");
}

TEST(Biff5Records, FontAndCellFormatRecords)
{
    n_xls_workbook_v5 wb;
    auto plain = std::static_pointer_cast<n_xls_format_v97>(wb.of_add_format());
    EXPECT_EQ(hex(plain->of_get_font()), "31 00 14 00 C8 00 00 00 FF 7F 90 01 00 00 00 00 00 00 05 41 72 69 61 6C");
    EXPECT_EQ(plain->of_get_font_key(), u"005Arial001000000040000000000000000327670");
    EXPECT_EQ(hex(plain->of_get_xf(u"cell")), "E0 00 10 00 00 00 00 00 01 00 20 00 C0 20 00 00 00 00 00 00");
    EXPECT_EQ(hex(plain->of_get_xf(u"style")), "E0 00 10 00 00 00 00 00 F5 FF 20 00 C0 20 00 00 00 00 00 00");

    auto roman = std::static_pointer_cast<n_xls_format_v97>(wb.of_add_format());
    roman->of_set_font(u"Times New Roman");
    roman->of_set_size(12);
    roman->of_set_bold(true);
    roman->of_set_underline(1);
    roman->of_set_color(10);
    roman->of_set_italic(true);
    xls::blob font = roman->of_get_font();
    EXPECT_EQ(font.size(), 34u);
    EXPECT_EQ(hex(font.mid(0, 19)), "31 00 1E 00 F0 00 02 00 0A 00 BC 02 00 00 01 00 00 00 0F");
    EXPECT_EQ(roman->of_get_font_key(), u"015Times_New_Roman0012000100700000000000000000101");

    // A Chinese face name counts its bytes in code page 936.
    auto song = std::static_pointer_cast<n_xls_format_v97>(wb.of_add_format());
    song->of_set_font(u("宋体"));
    EXPECT_EQ(hex(song->of_get_font().mid(2, 2)), "13 00");
    EXPECT_EQ(hex(song->of_get_font().mid(18)), "04 CB CE CC E5");

    // Borders, fill, alignment and rotation in the older XF layout.
    auto boxed = std::static_pointer_cast<n_xls_format_v97>(wb.of_add_format());
    boxed->of_set_border(1);
    boxed->of_set_border_color(u"red");
    boxed->of_set_bg_color(u"yellow");
    boxed->of_set_align(u"center");
    boxed->of_set_text_wrap(true);
    boxed->of_set_rotation(2);
    boxed->ii_font_index = 6;
    boxed->ii_num_format = 164;
    // align: centre 2 + wrap 8 + vertical bottom 32, rotation 2 in bits 8-9, used: number, font, alignment,
    // border and pattern; fill: pattern 1 with yellow (13) in front; borders thin, colour 10.
    EXPECT_EQ(hex(boxed->of_get_xf(u"cell")), "E0 00 10 00 06 00 A4 00 01 00 2A 7E 0D 20 41 14 49 14 0A 05");
}

TEST(Biff5Records, CellAndSheetRecords)
{
    std::string dir = fresh_dir();
    n_xls_workbook_v5 wb;
    ASSERT_EQ(wb.of_create(u(dir + "/c.xls")), 1);
    auto s = wb.of_addworksheet(u"Data");
    auto& sheet = static_cast<n_xls_worksheet_v97&>(*s);
    struct Case {
        const char* what;
        std::function<int()> write;
        const char* bytes;
    } cases[] = {
        {"LABEL", [&] { return s->of_write(1, 2, u"abc"); }, "04 02 0B 00 01 00 02 00 0F 00 03 00 61 62 63"},
        {"LABEL in code page 936", [&] { return s->of_write(0, 0, u("积分")); },
         "04 02 0C 00 00 00 00 00 0F 00 04 00 BB FD B7 D6"},
        {"LABEL with a character outside it", [&] { return s->of_write(0, 1, u"a\uAC00"); },
         "04 02 0A 00 00 00 01 00 0F 00 02 00 61 3F"},
        {"NUMBER", [&] { return s->of_write(0, 0, 1.5); }, "03 02 0E 00 00 00 00 00 0F 00 00 00 00 00 00 00 F8 3F"},
        {"ROW", [&] { return s->of_set_row_height(3, 15.0); },
         "08 02 10 00 03 00 00 00 00 00 2C 01 00 00 00 00 40 01 0F 00"},
    };
    for (const auto& c : cases) {
        std::size_t before = sheet.data_buffer().bytes().size();
        EXPECT_EQ(c.write(), 1) << c.what;
        EXPECT_EQ(hex(sheet.data_buffer().bytes().substr(before)), c.bytes) << c.what;
    }
    // 300 characters are cut to 255 bytes; 200 Chinese characters to 127 of them (254 bytes), never half of one.
    std::size_t before = sheet.data_buffer().bytes().size();
    ASSERT_EQ(s->of_write(5, 0, std::u16string(300, u'x')), 1);
    EXPECT_EQ(hex(sheet.data_buffer().bytes().substr(before, 4)), "04 02 07 01");
    before = sheet.data_buffer().bytes().size();
    ASSERT_EQ(s->of_write(6, 0, std::u16string(200, u'\u4F1A')), 1);
    EXPECT_EQ(hex(sheet.data_buffer().bytes().substr(before, 12)), "04 02 06 01 06 00 00 00 0F 00 FE 00");

    // Rows beyond the 65,536 of a sheet are refused, never wrapped.
    EXPECT_EQ(s->of_write(65536, 0, 1.0), -2);
    EXPECT_EQ(s->of_write(0, 256, u"x"), -2);
    EXPECT_EQ(s->of_set_row_height(65536, 10.0), -2);
    EXPECT_EQ(s->of_merge_write(65535, 0, 65536, 1, u"m", nullptr), -2);
    EXPECT_EQ(s->of_write(65535, 255, 2.0), 1);

    // The sheet now reaches the last row: DIMENSIONS holds its 16-bit last row + 1 at 65535, not 0.
    ASSERT_EQ(sheet.of_close(), 1);
    const std::string head = sheet.header_buffer().bytes();
    const std::size_t dim = head.find(std::string("\x00\x02\x0A\x00", 4));
    ASSERT_NE(dim, std::string::npos);
    EXPECT_EQ(hex(head.substr(dim, 14)), "00 02 0A 00 00 00 FF FF 00 00 00 01 00 00");
}

TEST(Biff5Records, ContinueSplitAndSheetOffsets)
{
    n_xls_workbook_v5 wb;
    auto record = [](std::size_t total) {
        std::string r;
        biff8::header(r, 0x00FC, static_cast<std::uint32_t>(total - 4));
        r.append(total - 4, 'x');
        return xls::blob(r);
    };
    EXPECT_EQ(wb.of_add_continue(record(2080)), record(2080));
    xls::blob split = wb.of_add_continue(record(2081));
    ASSERT_EQ(split.size(), 2085u);
    EXPECT_EQ(hex(split.mid(0, 4)), "FC 00 1C 08");
    EXPECT_EQ(hex(split.mid(2080)), "3C 00 01 00 78");
    EXPECT_EQ(wb.of_add_continue(record(4161)).size(), 4161u + 8);

    // Globals of 1000 bytes, sheets Sheet1 (500 bytes) and Data (300 bytes): the sheet directory takes
    // 17 + 15 bytes and EOF 4, so the sheets begin at 1036 and 1536 and the stream ends at 1836.
    std::string dir = fresh_dir();
    ASSERT_EQ(wb.of_create(u(dir + "/o.xls")), 1);
    auto a = wb.of_addworksheet();
    auto b = wb.of_addworksheet(u"Data");
    wb.il_datasize = 1000;
    wb.sheet(1).il_datasize = 500;
    wb.sheet(2).il_datasize = 300;
    wb.of_calc_sheet_offsets();
    EXPECT_EQ(wb.sheet(1).il_offset, 1036u);
    EXPECT_EQ(wb.sheet(2).il_offset, 1536u);
    EXPECT_EQ(wb.il_biffsize, 1836u);
}

TEST(Biff5Records, RefusalsAndCodePage)
{
    rt::msgbox_script::clear();
    n_xls_workbook_v5 wb;
    EXPECT_EQ(wb.of_create(u""), -1);
    EXPECT_EQ(rt::msgbox_script::log().back().text, "没有指定文件名称!");
    EXPECT_EQ(wb.of_set_codepage(99), -1);
    EXPECT_EQ(wb.of_set_codepage(1252), 1);
    EXPECT_EQ(wb.of_addworksheet(u"a/b"), nullptr);
    EXPECT_EQ(rt::msgbox_script::log().back().text, "非法的Worksheet名称");
    EXPECT_EQ(wb.of_addworksheet(std::u16string(32, u'x')), nullptr);
    EXPECT_EQ(rt::msgbox_script::log().back().text, "Worksheet名称必须少于31个字符!");
    EXPECT_NE(wb.of_addworksheet(u"Data"), nullptr);
    // The duplicate test compares the written names: two names that differ only in characters outside
    // the code page would be written alike.
    EXPECT_NE(wb.of_addworksheet(u"X\uAC00"), nullptr);
    EXPECT_EQ(wb.of_addworksheet(u"X\uAC01"), nullptr);
    EXPECT_EQ(rt::msgbox_script::log().back().text, "重复的WorkSheet名称");
    // Once sheets exist their names are bytes of the code page: it can no longer change.
    EXPECT_EQ(wb.of_set_codepage(936), -1);
    auto s = wb.of_addworksheet(u"H");
    EXPECT_EQ(s->of_set_header(std::u16string(255, u'h'), 0.5), -1);
    EXPECT_EQ(rt::msgbox_script::log().back().text, "头注字符必须少于255个字符");
    EXPECT_EQ(s->of_set_footer(std::u16string(254, u'f'), 0.5), 1);
}

// Picture data continues at the older format's limit: 2,068 data bytes fit one IMDATA record of 2,080
// bytes, 2,069 need a CONTINUE record of one byte.
TEST(Biff5Records, PictureDataContinuesAt2080Bytes)
{
    std::string dir = fresh_dir();
    n_xls_workbook_v5 wb;
    ASSERT_EQ(wb.of_create(u(dir + "/p.xls")), 1);
    auto s = wb.of_addworksheet(u"P");
    auto& sheet = static_cast<n_xls_worksheet_v97&>(*s);
    for (std::size_t data : {2068u, 2069u}) {
        // A 24-bit bitmap whose pixel bytes make `data` bytes with the 12-byte header of the record.
        std::string bmp = bitmap(10, 1, 24, 0, data - 12);
        write_file(dir + "/p.bmp", bmp);
        std::size_t before = sheet.data_buffer().bytes().size();
        ASSERT_EQ(s->of_insert_bitmap(1, 1, u(dir + "/p.bmp")), 1);
        std::string added = sheet.data_buffer().bytes().substr(before);
        std::size_t at = added.size() - (data == 2068 ? 2080 : 2085);
        EXPECT_EQ(hex(added.substr(at, 4)), "7F 00 1C 08") << data;
        if (data == 2069) {
            EXPECT_EQ(hex(added.substr(at + 2080)), "3C 00 01 00 7F");
        }
    }
}

// A refused bitmap writes nothing and says why in the older writer's words, after the file name.
TEST(Biff5Records, RefusedBitmapsSayWhy)
{
    std::string dir = fresh_dir();
    n_xls_workbook_v5 wb;
    ASSERT_EQ(wb.of_create(u(dir + "/b.xls")), 1);
    auto s = wb.of_addworksheet(u"P");
    auto& sheet = static_cast<n_xls_worksheet_v97&>(*s);
    struct Case {
        std::string bytes;
        const char* message;
    } cases[] = {
        {std::string(54, 'B'), " 不包含完整信息"},
        {"XY" + bitmap(1, 1, 24, 0, 6).substr(2), " 不能显示一个非法位图!"},
        {bitmap(65536, 1, 24, 0, 6), ":最大图像宽度是65535"},
        {bitmap(1, 2, 8, 0, 6), " 不是24bit真彩位图BITMAP"},
        {bitmap(1, 2, 24, 0, 6), ": 仅仅提供平面位图"},
        {bitmap(1, 1, 24, 1, 6), ": 不提供压缩的位图"},
    };
    const std::string file = dir + "/bad.bmp";
    const std::size_t before = sheet.data_buffer().bytes().size();
    for (const auto& c : cases) {
        write_file(file, c.bytes);
        rt::msgbox_script::clear();
        EXPECT_EQ(s->of_insert_bitmap(0, 0, u(file)), -1) << c.message;
        ASSERT_EQ(rt::msgbox_script::log().size(), 1u) << c.message;
        EXPECT_EQ(rt::msgbox_script::log()[0].text, file + c.message);
    }
    EXPECT_EQ(sheet.data_buffer().bytes().size(), before);
}
