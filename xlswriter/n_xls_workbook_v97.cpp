/*
 * Collects a workbook in memory and writes it as one stream of binary records: the global records
 * gather in invo_data while the sheets hold their own bytes until the end. Creating opens the
 * compound file and registers two formats, adding sheets checks names and fills two parallel
 * lists, and closing runs the whole assembly once. The assembly settles font and number-format
 * indexes before the cell formats, then works out sheet positions from predicted record sizes
 * before the directory is written. il_datasize is the running length of the globals, so code that
 * adds bytes to invo_data must advance it too.
 */
#include "xlswriter/n_xls_workbook_v97.h"

#include "runtime/codepage.h"
#include "runtime/msgbox.h"
#include "xlswriter/biff8_record.h"

#include <algorithm>
#include <unordered_map>

namespace {

void stop_box(const char* title, const std::string& text) { rt::messagebox(title, text, rt::Icon::StopSign); }

// The default palette of the file format for colour indexes 8 to 63.
constexpr std::uint8_t kDefaultPalette[56][3] = {
    {0, 0, 0},       {255, 255, 255}, {255, 0, 0},     {0, 255, 0},     {0, 0, 255},     {255, 255, 0},
    {255, 0, 255},   {0, 255, 255},   {128, 0, 0},     {0, 128, 0},     {0, 0, 128},     {128, 128, 0},
    {128, 0, 128},   {0, 128, 128},   {192, 192, 192}, {128, 128, 128}, {153, 153, 255}, {153, 51, 102},
    {255, 255, 204}, {204, 255, 255}, {102, 0, 102},   {255, 128, 128}, {0, 102, 204},   {204, 204, 255},
    {0, 0, 128},     {255, 0, 255},   {255, 255, 0},   {0, 255, 255},   {128, 0, 128},   {128, 0, 0},
    {0, 128, 128},   {0, 0, 255},     {0, 204, 255},   {204, 255, 255}, {204, 255, 204}, {255, 255, 153},
    {153, 204, 255}, {255, 153, 204}, {204, 153, 255}, {255, 204, 153}, {51, 102, 255},  {51, 204, 204},
    {153, 204, 0},   {255, 204, 0},   {255, 153, 0},   {255, 102, 0},   {102, 102, 153}, {150, 150, 150},
    {0, 51, 102},    {51, 153, 102},  {0, 51, 0},      {51, 51, 0},     {153, 51, 0},    {153, 51, 102},
    {51, 51, 153},   {51, 51, 51}};

// Strips U+0020 at both ends and no other white space: "  ab " gives b = 2 and a last position of
// 3, so two characters are kept.
std::u16string trim_blanks(const std::u16string& s)
{
    std::size_t b = s.find_first_not_of(u' ');
    // A blank or empty text ends here; substr with npos as its start would throw.
    if (b == std::u16string::npos)
        return std::u16string();
    return s.substr(b, s.find_last_not_of(u' ') - b + 1);
}

// Hashes a blob by its bytes, so that equal number-format texts meet in the map of
// of_store_all_num_formats.
struct BlobHash {
    std::size_t operator()(const xls::blob& b) const { return std::hash<std::string_view>()(b.view()); }
};

}  // namespace

namespace {
// Filled by position, so the order must follow the fields of n_xls_workbook_messages. It has
// static lifetime because imsg keeps a plain pointer to it.
const n_xls_workbook_messages kMessages = {"没有指定文件名称", "当前WorkBook不能关闭", "错误97",
                                           "文件不能共享\r\n不能打开文件",
                                           "Worksheet名称长度必须少于31个字符!", "非法的WorkSheet名称!",
                                           "WorkSheet名称重复"};
}  // namespace

n_xls_workbook_v97::n_xls_workbook_v97() : imsg(&kMessages)
{
    // of_store_bof writes this value as the version of the globals.
    ii_biff_version = 0x0600;
    // The system code page is read once here and handed to every sheet and format of the workbook.
    invo_sub.set_ansi(rt::codepage::ansi());
}

// ---------------------------------------------------------------------------------------------------
// Sheets, formats, strings and code page

std::uint32_t n_xls_workbook_v97::ue_add_string(const std::u16string& value) { return invo_sst.of_add_string(value); }

std::uint32_t n_xls_workbook_v97::ue_add_unicode(const xls::blob& text) { return invo_sst.of_add_string(text); }

n_xls_worksheet_ref n_xls_workbook_v97::of_add_worksheet() { return of_add_worksheet(std::u16string()); }

n_xls_worksheet_ref n_xls_workbook_v97::of_add_worksheet(const std::u16string& name)
{
    // Both text overloads end in the blob overload, so the name checks stand in one place.
    return of_add_worksheet(invo_sub.to_unicode(name));
}

// Cleans and checks the name, then creates the sheet and enters it in both lists. A refusal
// returns nullptr before anything is changed, so a refused name uses up no sheet number.
n_xls_worksheet_ref n_xls_workbook_v97::of_add_worksheet(const xls::blob& name_in)
{
    if (ib_closed)
        return nullptr;
    xls::blob name = invo_sub.valid_unicode(name_in);
    // The 8-bit form serves the character and blank tests and becomes is_worksheetname; the length
    // test and the written name use the UTF-16 form.
    std::u16string converted = invo_sub.to_ansi(name, 0, '_');
    // Two bytes make one UTF-16 unit, so 31 units pass and 32 are refused; a character outside the
    // basic plane counts as two.
    if (name.size() / 2 > 31) {
        stop_box("错误", imsg->name_too_long);
        return nullptr;
    }
    if (converted.find_first_of(u":*?/\\") != std::u16string::npos) {
        stop_box("错误", imsg->bad_name);
        return nullptr;
    }
    // A name of blanks counts as no name and becomes is_sheetname plus the next sheet number: with
    // two sheets present, "Sheet3". The duplicate test below applies to this generated name as
    // well.
    if (trim_blanks(converted).empty()) {
        std::string number = std::to_string(il_worksheetindex + 1);
        name = invo_sub.to_unicode(is_sheetname + std::u16string(number.begin(), number.end()));
        converted = invo_sub.to_ansi(name, 0, '_');
    }
    // The comparison uses the form that goes into the file, because a writer that overrides
    // written_name may turn two different names into the same bytes.
    xls::blob written = written_name(name);
    for (const auto& s : invo_worksheets) {
        if (static_cast<const n_xls_worksheet_v97&>(*s).ib_worksheetname == written) {
            stop_box("错误", imsg->duplicate);
            return nullptr;
        }
    }
    auto sheet = new_sheet();
    // Sheets share the one hyperlink format made by of_create, so a sheet added before of_create
    // receives whatever the member held then.
    sheet->invo_url_format = invo_url_format;
    sheet->invo_workbook = this;
    sheet->ib_worksheetname = written;
    sheet->is_worksheetname = converted;
    ++il_worksheetindex;
    // Already incremented, so ii_index counts from 1, as sheet(i) does.
    sheet->ii_index = static_cast<std::uint16_t>(il_worksheetindex);
    // ib_sheetnames and invo_worksheets must grow together: the reference and name records take
    // their sheet count from the first, while the loops over sheets run on the second.
    ib_sheetnames.push_back(written);
    invo_worksheets.push_back(sheet);
    return sheet;
}

n_xls_format_ref n_xls_workbook_v97::of_add_format()
{
    if (ib_closed)
        return nullptr;
    return new_format();
}

// Makes a format that converts text with the workbook's code page. The page is copied at this
// moment, so a later change to invo_sub does not reach formats that already exist.
n_xls_format_v97_ref n_xls_workbook_v97::new_format() const
{
    auto format = std::make_shared<n_xls_format_v97>();
    format->invo_sub.set_ansi(invo_sub.ansi());
    return format;
}

std::shared_ptr<n_xls_worksheet_v97> n_xls_workbook_v97::new_sheet() const
{
    auto sheet = std::make_shared<n_xls_worksheet_v97>();
    sheet->invo_sub.set_ansi(invo_sub.ansi());
    return sheet;
}

// Stores the number only. Texts are written as UTF-16 in this format, so of_store_codepage
// announces 1200 whatever is set here.
int n_xls_workbook_v97::of_set_codepage(std::uint16_t codepage)
{
    iui_codepage = codepage;
    return 1;
}

int n_xls_workbook_v97::of_store_codepage()
{
    std::string r;
    biff8::header(r, 0x0042, 2);
    biff8::put16(r, 1200);
    return of_append(xls::blob(std::move(r)));
}

// ---------------------------------------------------------------------------------------------------
// Record framing

xls::blob n_xls_workbook_v97::of_add_continue(const xls::blob& data) const { return biff8::add_continue(data, iui_limit); }

// Adds one complete record to the globals. A record longer than iui_limit, header included, is
// split into CONTINUE records first, and il_datasize grows by the split length because the added
// headers shift everything behind them.
int n_xls_workbook_v97::of_append(const xls::blob& data)
{
    if (data.size() > iui_limit) {
        xls::blob split = of_add_continue(data);
        il_datasize += static_cast<std::uint32_t>(split.size());
        invo_data.of_append(split);
        return 1;
    }
    il_datasize += static_cast<std::uint32_t>(data.size());
    invo_data.of_append(data);
    return 1;
}

int n_xls_workbook_v97::of_append(const xls::blob& header, const xls::blob& data) { return of_append(header + data); }

// The body is 16 bytes: four 16-bit and two 32-bit values. The type tells the substreams apart;
// begin_store passes 0x0005 for the workbook globals.
int n_xls_workbook_v97::of_store_bof(std::uint16_t type)
{
    std::string r;
    biff8::header(r, 0x0809, 16);
    biff8::put16(r, ii_biff_version);
    biff8::put16(r, type);
    biff8::put16(r, 0x18AF);
    biff8::put16(r, 0x07CD);
    biff8::put32(r, 0x00004041);
    biff8::put32(r, 0x00000106);
    return of_append(xls::blob(std::move(r)));
}

int n_xls_workbook_v97::of_store_eof()
{
    std::string r;
    biff8::header(r, 0x000A, 0);
    return of_append(xls::blob(std::move(r)));
}

// ---------------------------------------------------------------------------------------------------
// Palette, window and date system

int n_xls_workbook_v97::of_set_palette_xl97()
{
    // Overwrites all 56 entries. of_create calls this as its last step, so colours set before a
    // successful of_create are lost.
    for (std::size_t k = 0; k < 56; ++k)
        ii_palette[k] = {kDefaultPalette[k][0], kDefaultPalette[k][1], kDefaultPalette[k][2], 0};
    return 1;
}

int n_xls_workbook_v97::of_set_custom_color(int index, int red, int green, int blue)
{
    // Only the 56 palette entries 8 to 63 can be changed.
    if (index < 8 || index > 63) {
        rt::messagebox("错误", "颜色 index" + std::to_string(index) + " 超出范围 : 8 <= index <= 63");
        return -1;
    }
    if (red < 0 || red > 255 || green < 0 || green > 255 || blue < 0 || blue > 255) {
        rt::messagebox("错误", "颜色组成超出范围: 0 <= color <= 255");
        return -1;
    }
    // Colour index 8 is entry 0 and index 63 is entry 55. The fourth value stays 0 and fills the
    // four-byte entry that of_store_palette writes.
    ii_palette[index - 8] = {static_cast<std::int16_t>(red), static_cast<std::int16_t>(green),
                             static_cast<std::int16_t>(blue), 0};
    return index;
}

int n_xls_workbook_v97::of_store_palette()
{
    std::string r;
    biff8::header(r, 0x0092, 2 + 4 * 56);
    biff8::put16(r, 56);
    for (const auto& c : ii_palette)
        for (auto v : c)
            biff8::put8(r, static_cast<std::uint32_t>(v));
    of_append(xls::blob(std::move(r)));
    return 1;
}

// The body is nine 16-bit values, 18 bytes. ii_selected must be final by now, which is why
// begin_store counts the selected sheets before any record is written.
int n_xls_workbook_v97::of_store_window1()
{
    std::string r;
    biff8::header(r, 0x003D, 18);
    biff8::put16(r, 0);
    biff8::put16(r, 0);
    biff8::put16(r, 9660);
    biff8::put16(r, 5490);
    biff8::put16(r, 0x0038);
    biff8::put16(r, static_cast<std::uint16_t>(ii_activesheet));
    biff8::put16(r, static_cast<std::uint16_t>(ii_firstsheet));
    biff8::put16(r, static_cast<std::uint16_t>(ii_selected));
    biff8::put16(r, 600);
    of_append(xls::blob(std::move(r)));
    return 1;
}

int n_xls_workbook_v97::of_store_1904()
{
    std::string r;
    biff8::header(r, 0x0022, 2);
    biff8::put16(r, ib_1904 ? 1 : 0);
    return of_append(xls::blob(std::move(r)));
}

// ---------------------------------------------------------------------------------------------------
// Fonts, number formats, cell formats and styles

int n_xls_workbook_v97::of_store_all_fonts()
{
    xls::blob font = invo_tmp_format->of_get_font();
    // The default font fills the first five records. The file format skips font index 4, so these
    // are 0, 1, 2, 3 and 5, and the next record is index 6.
    for (int i = 0; i < 5; ++i)
        of_append(font);
    // Font key -> position in the key list (1 is the default font).
    std::unordered_map<std::u16string, std::uint16_t> keys;
    keys.emplace(invo_tmp_format->of_get_font_key(), 1);
    for (const auto& f : invo_formats) {
        auto* format = dynamic_cast<n_xls_format_v97*>(f.get());
        if (!format)
            continue;
        // The new position is taken from the size before insertion: the first font that differs
        // from the default gets 2, the next one 3. A key seen before keeps its old position and no
        // record is written.
        auto [it, added] = keys.emplace(format->of_get_font_key(), static_cast<std::uint16_t>(keys.size() + 1));
        if (added)
            of_append(format->of_get_font());
        // Position 1 is the default font, index 0. From position 2 on, adding 4 gives the index
        // after the five default records and the skipped number: 2 becomes 6, 3 becomes 7.
        format->ii_font_index = it->second == 1 ? 0 : static_cast<std::uint16_t>(it->second + 4);
    }
    return 1;
}

// Numbers the distinct custom number formats from 164, the first index after those reserved for
// built-in formats, and sets the index on each format. Formats with an empty ib_num_format keep
// the ii_num_format they have.
int n_xls_workbook_v97::of_store_all_num_formats()
{
    std::unordered_map<xls::blob, std::uint16_t, BlobHash> texts;
    // Pointers to the map's keys stay valid when it grows, since unordered_map never moves its
    // elements. The list is needed because the map has no useful order of its own.
    std::vector<const xls::blob*> order;
    for (const auto& f : invo_formats) {
        auto* format = dynamic_cast<n_xls_format_v97*>(f.get());
        if (!format || format->ib_num_format.empty())
            continue;
        auto [it, added] = texts.emplace(format->ib_num_format, static_cast<std::uint16_t>(164 + texts.size()));
        if (added)
            order.push_back(&it->first);
        format->ii_num_format = static_cast<std::int16_t>(it->second);
    }
    // Keys were added in numbering order, so position p belongs to index 164 + p, the same number
    // the formats were given above.
    for (std::size_t p = 0; p < order.size(); ++p)
        of_store_num_format(*order[p], static_cast<std::uint16_t>(164 + p));
    return 1;
}

int n_xls_workbook_v97::of_store_num_format(const xls::blob& text, std::uint16_t index)
{
    // One FORMAT record holds the whole text (a CONTINUE record here would make the file unreadable):
    // a longer text is cut to what fits, never inside a surrogate pair.
    const std::uint32_t kMaxChars = (iui_limit - 4u - 5u) / 2;
    std::uint32_t cch = static_cast<std::uint32_t>(text.size() / 2);
    if (cch > kMaxChars) {
        cch = kMaxChars;
        // Text is little-endian, so this is the high byte of the last unit kept. 0xD8 to 0xDB
        // marks the first half of a surrogate pair, which is dropped because its second half was
        // cut off.
        if (text[2 * cch - 1] >= 0xD8 && text[2 * cch - 1] < 0xDC)
            --cch;
    }
    std::string r;
    biff8::header(r, 0x041E, 5 + 2 * cch);
    biff8::put16(r, index);
    biff8::put16(r, cch);
    biff8::put8(r, 1);
    r.append(text.data(), 2 * cch);
    of_append(xls::blob(std::move(r)));
    return 1;
}

// Writes 15 style formats, indexes 0 to 14, then one cell format per entry of invo_formats in list
// order, so the first registered format has XF index 15. Fonts and number formats must have been
// numbered before.
int n_xls_workbook_v97::of_store_all_xfs()
{
    xls::blob style = invo_tmp_format->of_get_xf(u"style");
    for (int i = 0; i < 15; ++i)
        of_append(style);
    for (const auto& f : invo_formats) {
        auto* format = dynamic_cast<n_xls_format_v97*>(f.get());
        // Every registered format holds one XF index; a format of another writer keeps its place with
        // the default cell format.
        of_append(format ? format->of_get_xf(u"cell") : new_format()->of_get_xf(u"cell"));
    }
    return 1;
}

int n_xls_workbook_v97::of_store_all_styles() { return of_store_style(); }

int n_xls_workbook_v97::of_store_style()
{
    std::string r;
    biff8::header(r, 0x0293, 4);
    // 0x8000 is the built-in flag combined with XF index 0; the following 0 names the built-in
    // style Normal, and 255 fills the outline level, which that style does not use.
    biff8::put16(r, 0x8000);
    biff8::put8(r, 0);
    biff8::put8(r, 255);
    of_append(xls::blob(std::move(r)));
    return 1;
}

// True for digits alone once outer blanks are removed: " 12 " passes, while "-1", "1.5" and an
// empty text do not.
bool n_xls_workbook_v97::of_is_number(const std::u16string& s)
{
    std::u16string t = trim_blanks(s);
    return !t.empty() && std::all_of(t.begin(), t.end(), [](char16_t c) { return c >= u'0' && c <= u'9'; });
}

// True for a digit text with a leading zero and at least one more digit: "007" and "00" pass, "0"
// and "0.5" do not.
bool n_xls_workbook_v97::of_is_zero_started_number(const std::u16string& s)
{
    std::u16string t = trim_blanks(s);
    if (t.size() < 2 || t[0] != u'0')
        return false;
    return std::all_of(t.begin() + 1, t.end(), [](char16_t c) { return c >= u'0' && c <= u'9'; });
}

// ---------------------------------------------------------------------------------------------------
// Strings, sheets and external references

int n_xls_workbook_v97::of_store_sst(std::uint32_t offset)
{
    invo_sst.of_put_sst(offset, [this](std::string_view bytes) {
        il_datasize += static_cast<std::uint32_t>(bytes.size());
        invo_data.of_append(bytes);
    });
    return 1;
}

// Must follow of_store_sst, because this index describes the string table just written. It also
// bypasses of_append and counts its own bytes.
int n_xls_workbook_v97::of_store_extsst()
{
    xls::blob extsst = invo_sst.of_get_extsst();
    il_datasize += static_cast<std::uint32_t>(extsst.size());
    invo_data.of_append(extsst);
    return 1;
}

// One directory entry: the stream position of the sheet's first record, two bytes of zero, the
// name's length in characters, a 1 for 16-bit text, and the name. Its total length must agree with
// boundsheet_size.
int n_xls_workbook_v97::of_store_boundsheet(const xls::blob& name, std::uint32_t offset)
{
    std::uint32_t cch = static_cast<std::uint32_t>(name.size() / 2);
    std::string r;
    biff8::header(r, 0x0085, 8 + 2 * cch);
    biff8::put32(r, offset);
    biff8::put16(r, 0);
    biff8::put8(r, cch);
    biff8::put8(r, 1);
    r.append(name.data(), 2 * cch);
    of_append(xls::blob(std::move(r)));
    return 1;
}

int n_xls_workbook_v97::of_store_supbook()
{
    std::string r;
    biff8::header(r, 0x01AE, 4);
    biff8::put16(r, static_cast<std::uint32_t>(ib_sheetnames.size()));
    // This value in place of a file name marks the record as referring to the workbook itself.
    biff8::put16(r, 0x0401);
    return of_append(xls::blob(std::move(r)));
}

int n_xls_workbook_v97::of_store_externsheet()
{
    std::uint32_t n = static_cast<std::uint32_t>(ib_sheetnames.size());
    std::string r;
    biff8::header(r, 0x0017, 2 + 6 * n);
    biff8::put16(r, n);
    // Entries run from the last sheet to the first, so sheet i stands at position n - 1 - i: of
    // three sheets, the first is entry 2. The name records below rely on this when they refer to a
    // sheet.
    for (std::uint32_t i = n; i-- > 0;) {
        biff8::put16(r, 0);
        biff8::put16(r, i);
        biff8::put16(r, i);
    }
    of_append(xls::blob(std::move(r)));
    return 1;
}

int n_xls_workbook_v97::of_store_externcount(std::uint16_t count)
{
    std::string r;
    biff8::header(r, 0x0016, 2);
    biff8::put16(r, count);
    of_append(xls::blob(std::move(r)));
    return 1;
}

int n_xls_workbook_v97::of_store_externs()
{
    of_store_supbook();
    of_store_externsheet();
    return 1;
}

// SUPBOOK takes 8 bytes and EXTERNSHEET 6 plus 6 per sheet, headers included; two sheets give 26.
// A change to either record must be repeated here, or the sheet offsets no longer fit.
int n_xls_workbook_v97::of_get_externs_size() const { return 14 + 6 * static_cast<int>(ib_sheetnames.size()); }

// Predicts the bytes of of_store_names, so its conditions must mirror that method: 31 for a short
// name record, 46 for a long one.
int n_xls_workbook_v97::of_get_names_size() const
{
    int total = 0;
    for (std::size_t i = 1; i <= invo_worksheets.size(); ++i)
        if (sheet(i).ii_print_rowmin)
            total += 31;
    for (std::size_t i = 1; i <= invo_worksheets.size(); ++i) {
        const auto& s = sheet(i);
        if (s.ii_title_rowmin && s.ii_title_colmin)
            total += 46;
        else if (s.ii_title_rowmin || s.ii_title_colmin)
            total += 31;
    }
    return total;
}

// Writes the print areas of all sheets first, then the print titles. A sheet with both title rows
// and title columns needs the long record, which joins two areas; otherwise the short one is
// enough. An end that was never set is written as 0.
int n_xls_workbook_v97::of_store_names()
{
    for (std::size_t i = 1; i <= invo_worksheets.size(); ++i) {
        const auto& s = sheet(i);
        if (s.ii_print_rowmin)
            of_store_name_short(static_cast<std::uint16_t>(i - 1), 0x06, *s.ii_print_rowmin,
                                s.ii_print_rowmax.value_or(0), s.ii_print_colmin.value_or(0),
                                s.ii_print_colmax.value_or(0));
    }
    for (std::size_t i = 1; i <= invo_worksheets.size(); ++i) {
        const auto& s = sheet(i);
        auto p = static_cast<std::uint16_t>(i - 1);
        if (s.ii_title_rowmin && s.ii_title_colmin)
            of_store_name_long(p, 0x07, *s.ii_title_rowmin, s.ii_title_rowmax.value_or(0),
                               static_cast<std::uint16_t>(*s.ii_title_colmin),
                               static_cast<std::uint16_t>(s.ii_title_colmax.value_or(0)));
        else if (s.ii_title_rowmin)
            of_store_name_short(p, 0x07, *s.ii_title_rowmin, s.ii_title_rowmax.value_or(0), 0, 255);
        else if (s.ii_title_colmin)
            of_store_name_short(p, 0x07, 0, iui_title_rowmax, *s.ii_title_colmin, s.ii_title_colmax.value_or(0));
    }
    return 1;
}

namespace {
// Option flags, shortcut, name length, formula size, the sheet position, the sheet number, the four
// text lengths, the name's string options and its one-character built-in code.
void name_head(std::string& r, std::uint32_t body, std::uint32_t formula, std::uint16_t index, std::uint32_t type)
{
    biff8::header(r, 0x0018, body);
    // Marks a built-in name, so a one-byte code stands in for the text: 0x06 for the print area,
    // 0x07 for the print titles.
    biff8::put16(r, 0x0020);
    biff8::put8(r, 0x00);
    biff8::put8(r, 0x01);
    biff8::put16(r, formula);
    biff8::put16(r, index);
    // The sheet position counts from 0 and this sheet number from 1, which ties the name to its
    // one sheet.
    biff8::put16(r, static_cast<std::uint32_t>(index) + 1);
    for (int i = 0; i < 5; ++i)
        biff8::put8(r, 0);
    biff8::put8(r, type);
}
}  // namespace

int n_xls_workbook_v97::of_store_name_short(std::uint16_t index, int type, std::uint16_t rowmin, std::uint16_t rowmax,
                                            std::int16_t colmin, std::int16_t colmax)
{
    std::uint32_t n = static_cast<std::uint32_t>(ib_sheetnames.size());
    std::string r;
    // The body of 27 bytes is 16 from name_head plus an 11-byte formula: the area token and five
    // 16-bit values. With the 4-byte header this is the 31 counted by of_get_names_size.
    name_head(r, 0x001B, 0x000B, index, static_cast<std::uint32_t>(type));
    biff8::put8(r, 0x3B);
    biff8::put16(r, n - 1 - index);
    biff8::put16(r, rowmin);
    biff8::put16(r, rowmax);
    biff8::put16(r, static_cast<std::uint16_t>(colmin));
    biff8::put16(r, static_cast<std::uint16_t>(colmax));
    of_append(xls::blob(std::move(r)));
    return 1;
}

int n_xls_workbook_v97::of_store_name_long(std::uint16_t index, std::uint16_t type, std::uint16_t rowmin,
                                           std::uint16_t rowmax, std::uint16_t colmin, std::uint16_t colmax)
{
    std::uint32_t n = static_cast<std::uint32_t>(ib_sheetnames.size());
    std::string r;
    // The body of 42 bytes is 16 from name_head plus a 26-byte formula; the header makes it 46.
    name_head(r, 0x002A, 0x001A, index, type);
    biff8::put8(r, 0x29);
    // Length of the expression that follows: two areas of 11 bytes and the one-byte union
    // operator, 23 in all.
    biff8::put16(r, 0x0017);
    biff8::put8(r, 0x3B);
    biff8::put16(r, n - 1 - index);
    // The first area is the title columns over all rows, the second the title rows over columns 0
    // to 255.
    biff8::put16(r, 0x0000);
    biff8::put16(r, 0xFFFF);
    biff8::put16(r, colmin);
    biff8::put16(r, colmax);
    biff8::put8(r, 0x3B);
    biff8::put16(r, n - 1 - index);
    biff8::put16(r, rowmin);
    biff8::put16(r, rowmax);
    biff8::put16(r, 0x0000);
    biff8::put16(r, 0x00FF);
    biff8::put8(r, 0x10);
    of_append(xls::blob(std::move(r)));
    return 1;
}

// ---------------------------------------------------------------------------------------------------
// File and stream assembly

int n_xls_workbook_v97::of_create(const std::u16string& filename)
{
    int result = 1;
    invo_tmp_format = new_format();
    of_reg_format(invo_tmp_format);
    invo_url_format = new_format();
    invo_url_format->of_set_color(u"blue");
    invo_url_format->of_set_underline(1);
    of_reg_format(invo_url_format);
    if (filename.empty()) {
        stop_box("错误", imsg->no_file);
        result = -1;
    }
    // An unusable code-page setting would empty every converted text: refuse it before any file exists.
    if (std::string problem = rt::codepage::ansi_setting_problem(); result == 1 && !problem.empty()) {
        stop_box("错误", problem);
        result = -1;
    }
    if (result == 1 && !ib_fileclosed) {
        stop_box("错误", imsg->not_closed);
        result = -1;
    }
    if (result == 1) {
        istg_doc = std::make_unique<rt::olestorage>();
        if (istg_doc->open(rt::codepage::utf16_to_utf8(filename)) < 0) {
            stop_box(imsg->open_title, imsg->open_text);
            istg_doc.reset();
            result = -1;
        } else {
            // Set only after the file was opened; after a failed first create, of_close therefore
            // answers 1 and writes nothing. of_close does not set it back, so the same workbook
            // refuses another of_create.
            ib_fileclosed = false;
        }
    }
    if (result == 1)
        result = of_set_palette_xl97();
    return result;
}

int n_xls_workbook_v97::of_close()
{
    if (ib_fileclosed)
        return 1;
    // A workbook is assembled and written once; a further close answers what the first one did.
    if (ii_close_result == 0) {
        // of_store_workbook answers 1 or -1, never 0, so 0 can stand for "not written yet".
        // Running the assembly twice would append the globals to invo_data again.
        ii_close_result = of_store_workbook();
        ib_closed = true;
    }
    return ii_close_result;
}

bool n_xls_workbook_v97::begin_store()
{
    // Must come before ib_closed is set, because of_add_worksheet refuses a closed workbook.
    if (il_worksheetindex == 0)
        of_add_worksheet();
    // From here on the workbook takes no further sheets, cells or formats.
    ib_closed = true;
    if (invo_worksheets.empty())
        return false;
    if (ii_activesheet == 0)
        sheet(1).ib_selected = true;
    for (std::size_t i = 1; i <= invo_worksheets.size(); ++i) {
        if (sheet(i).ib_selected)
            ++ii_selected;
        // Sheets are closed before any offset is worked out, since of_calc_sheet_offsets reads
        // their il_datasize.
        sheet(i).of_close();
    }
    of_store_bof(0x0005);
    of_store_codepage();
    return true;
}

void n_xls_workbook_v97::store_window_and_formats()
{
    of_store_window1();
    of_store_1904();
    of_store_all_fonts();
    of_store_all_num_formats();
    of_store_all_xfs();
    of_store_all_styles();
    of_store_palette();
}

// The order is binding: offsets are computed when il_datasize covers everything up to the sheet
// directory, and what follows must then be exactly as long as boundsheet_size and tail_size
// predicted.
int n_xls_workbook_v97::of_store_workbook()
{
    if (!begin_store())
        return -1;
    store_window_and_formats();
    of_store_sst(il_datasize);
    of_store_extsst();
    of_calc_sheet_offsets();
    for (std::size_t i = 1; i <= invo_worksheets.size(); ++i)
        of_store_boundsheet(sheet(i).ib_worksheetname, sheet(i).il_offset);
    of_store_externs();
    of_store_names();
    of_store_eof();
    return of_store_ole_file();
}

std::uint32_t n_xls_workbook_v97::boundsheet_size(const xls::blob& name) const
{
    // Twelve bytes are the header and the fixed fields; "Sheet1" adds 12 more and makes 24.
    return 12 + static_cast<std::uint32_t>(name.size() / 2 * 2);
}

std::uint32_t n_xls_workbook_v97::tail_size() const
{
    // The last 4 bytes are the EOF record, a header without a body.
    return static_cast<std::uint32_t>(of_get_externs_size() + of_get_names_size() + 4);
}

// Works out where each sheet will begin before the directory that stores these positions exists.
// With 5000 bytes so far and one sheet "Sheet1" without names, the directory takes 24, the
// references 20 and EOF 4, so the sheet starts at 5048. il_biffsize ends as the length of the
// whole stream.
int n_xls_workbook_v97::of_calc_sheet_offsets()
{
    std::uint32_t offset = il_datasize;
    for (std::size_t i = 1; i <= invo_worksheets.size(); ++i)
        offset += boundsheet_size(sheet(i).ib_worksheetname);
    offset += tail_size();
    for (std::size_t i = 1; i <= invo_worksheets.size(); ++i) {
        sheet(i).il_offset = offset;
        offset += sheet(i).il_datasize;
    }
    il_biffsize = offset;
    return 1;
}

int n_xls_workbook_v97::of_store_ole_file()
{
    rt::olestream stream;
    if (stream.open(*istg_doc, is_stream_name) < 0) {
        // Abandon the file: nothing is left under the chosen name.
        istg_doc.reset();
        return -1;
    }
    // Globals go first, then the sheets in list order, the same order in which
    // of_calc_sheet_offsets placed them.
    bool written = invo_data.of_write(stream) == 1;
    for (std::size_t i = 1; i <= invo_worksheets.size(); ++i)
        written = sheet(i).of_write_data(stream) == 1 && written;
    stream.close();
    if (!written) {
        istg_doc.reset();
        return -1;
    }
    // Closing the document can fail too, so its answer decides the result even when all the writes
    // succeeded.
    int rc = istg_doc->close();
    istg_doc.reset();
    return rc < 0 ? -1 : 1;
}
