// Sheet-level side of the Excel 97 worksheet: the record buffers, closing, and the records of column
// information, print options, page breaks, page setup, margins, header and footer, window, zoom,
// panes, selection and protection.
#include "xlswriter/n_xls_worksheet_v97.h"

#include "runtime/codepage.h"
#include "runtime/compound_file.h"
#include "runtime/msgbox.h"
#include "xlswriter/biff8_record.h"
#include "xlswriter/n_xls_workbook.h"
#include "xlswriter/uf_bitops.h"

#include <algorithm>
#include <cmath>
#include <set>

// Holds the sheet's two record buffers and writes the sheet-level records around the cells.
// Setters only store state; of_close later turns that state into records in a fixed order, so a
// setting changed after closing has no effect on them. Records that must precede the cells go to
// invo_header, the others follow the cells in invo_data, and of_write_data sends the header first.
// Both buffers are fed through append_record, which splits records longer than the limit, 8224
// bytes unless another is given.
n_xls_worksheet_v97::n_xls_worksheet_v97() : n_xls_worksheet_v97(8224) {}

namespace {
// The strings fill the message structure by position, so their order must follow its fields.
const n_xls_bitmap_messages kBitmapMessages = {" 不包含完整的数据!",   " 是不合法的位图",     ": 最大图像宽度是65535",
                                               ": 最大图像高度是65535", " 不是24bit的真彩位图", ":仅仅提供平面位图",
                                               ": 是压缩位图，不能被处理"};
}  // namespace

// Keeps only a pointer to the message table, which is static and so outlives the worksheet.
n_xls_worksheet_v97::n_xls_worksheet_v97(std::uint32_t record_limit)
    : ibitmap_messages(&kBitmapMessages), ii_limit(record_limit)
{
    rec_.reserve(64);
}

// ---------------------------------------------------------------------------------------------------
// Buffers

void n_xls_worksheet_v97::append_record(n_xls_data& buffer, const xls::blob& record)
{
    // The size tested is that of the whole record, header included.
    if (record.size() > ii_limit) {
        xls::blob split = biff8::add_continue(record, ii_limit);
        // il_datasize counts the bytes of both buffers, so it takes the length after splitting,
        // which includes what add_continue inserted.
        il_datasize += static_cast<std::uint32_t>(split.size());
        buffer.of_append(split);
        return;
    }
    il_datasize += static_cast<std::uint32_t>(record.size());
    buffer.of_append(record);
}

// Takes over the string's storage, which spares a copy of large records such as images.
void n_xls_worksheet_v97::append_record(n_xls_data& buffer, std::string&& record)
{
    append_record(buffer, xls::blob(std::move(record)));
}

int n_xls_worksheet_v97::of_append_data(const xls::blob& data)
{
    append_record(invo_data, data);
    return 1;
}

int n_xls_worksheet_v97::of_append_header(const xls::blob& data)
{
    append_record(invo_header, data);
    return 1;
}

int n_xls_worksheet_v97::of_write_data(rt::olestream& stream)
{
    // The header buffer goes first, although most of it is produced only at closing, after the
    // cells. A failed header write does not stop the second write, but the result is then -1.
    bool written = invo_header.of_write(stream) == 1;
    return invo_data.of_write(stream) == 1 && written ? 1 : -1;
}

// Hands the stored bytes over once: the blob is moved out and the member reset, so a second call
// returns an empty blob.
xls::blob n_xls_worksheet_v97::of_get_data()
{
    if (!ib_data)
        return xls::blob();
    xls::blob d = std::move(*ib_data);
    ib_data.reset();
    return d;
}

// ---------------------------------------------------------------------------------------------------
// Closing

int n_xls_worksheet_v97::of_close()
{
    // The records below go out in the order of these calls, so moving a line moves its record in
    // the file. Call this once, after the last cell: a second run would append everything again.
    of_store_bof(0x0010);
    // A sheet without column settings gets neither the default width nor any column record.
    if (!invo_colinfo.empty()) {
        of_store_defcol();
        // The newest setting is written first, so when a column was set twice its latest entry
        // precedes the older one.
        for (auto it = invo_colinfo.rbegin(); it != invo_colinfo.rend(); ++it)
            of_store_colinfo(*it);
    }
    of_store_extern_refs();
    of_store_print_headers();
    of_store_print_gridlines();
    of_store_gridset();
    of_store_wsbool();
    of_store_hbreak();
    of_store_vbreak();
    of_store_setup();
    of_store_protect();
    of_store_password();
    of_store_dimensions();
    // From the margins on, records go to invo_data and therefore follow the cells; the calls above
    // that are shown in full write to invo_header.
    of_store_margin(0x0029, id_margin_bottom);
    of_store_margin(0x0028, id_margin_top);
    of_store_margin(0x0027, id_margin_right);
    of_store_margin(0x0026, id_margin_left);
    of_store_center(0x0084, ii_vcenter);
    of_store_center(0x0083, ii_hcenter);
    of_store_text(0x0015, ib_footer);
    of_store_text(0x0014, ib_header);
    of_store_window2();
    of_store_zoom();
    // This must run before of_store_selection, because it works out ii_active_pane, which the
    // selection record repeats.
    if (invo_panes)
        of_store_panes(*invo_panes);
    of_store_selection(invo_selection);
    of_store_eof();
    return 1;
}

int n_xls_worksheet_v97::of_store_bof(std::uint16_t type)
{
    std::string r;
    biff8::header(r, 0x0809, 16);
    biff8::put16(r, invo_workbook->ii_biff_version);
    biff8::put16(r, type);
    biff8::put16(r, 0x18AF);
    biff8::put16(r, 0x07CD);
    biff8::put32(r, 0x4041);
    biff8::put32(r, 0x0106);
    append_record(invo_header, std::move(r));
    return 1;
}

// The end mark has no body and must be the last record in the data buffer.
int n_xls_worksheet_v97::of_store_eof()
{
    std::string r;
    biff8::header(r, 0x000A, 0);
    append_record(invo_data, std::move(r));
    return 1;
}

// The range is half open: the upper limits are one past the last used row and column. A single
// cell at (2,3) gives rows 2 to 3 and columns 3 to 4.
n_xls_worksheet_v97::used_range n_xls_worksheet_v97::of_used_range() const
{
    if (!ib_dim_changed)
        return {0, 0, 0, 256};  // no cell: no rows, every column
    return {il_dim_rowmin, il_dim_rowmax + 1, il_dim_colmin, il_dim_colmax + 1};
}

int n_xls_worksheet_v97::of_store_dimensions()
{
    const auto [r0, r1, c0, c1] = of_used_range();
    std::string r;
    // Rows take 4 bytes and columns 2, which with the closing zero word makes 14.
    biff8::header(r, 0x0200, 14);
    biff8::put32(r, r0);
    biff8::put32(r, r1);
    biff8::put16(r, c0);
    biff8::put16(r, c1);
    biff8::put16(r, 0);
    append_record(invo_header, std::move(r));
    return 1;
}

// ---------------------------------------------------------------------------------------------------
// Column information

int n_xls_worksheet_v97::of_store_defcol()
{
    std::string r;
    biff8::header(r, 0x0055, 2);
    biff8::put16(r, 8);
    append_record(invo_header, std::move(r));
    return 1;
}

int n_xls_worksheet_v97::of_store_colinfo(const n_xls_colinfo& info)
{
    // A column that was hidden or formatted before any width was given keeps the default width.
    std::uint16_t width = of_get_excel_width(info.id_width).value_or(*of_get_excel_width(8.43));
    std::uint32_t xf = 15;
    // Only looks the number up, because of_set_column registered this same format object when it
    // queued the entry.
    if (info.invo_format)
        xf = static_cast<std::uint16_t>(invo_workbook->of_get_xf(info.invo_format));
    std::string r;
    // Five 2-byte fields and one closing byte make 11. A hidden state that was never given is
    // written as visible.
    biff8::header(r, 0x007D, 11);
    biff8::put16(r, info.ii_firstcol);
    biff8::put16(r, info.ii_lastcol);
    biff8::put16(r, width);
    biff8::put16(r, xf);
    biff8::put16(r, info.ib_hidden.value_or(false) ? 1 : 0);
    biff8::put8(r, 0);
    append_record(invo_header, std::move(r));
    return 1;
}

// ---------------------------------------------------------------------------------------------------
// Window, zoom and activation

int n_xls_worksheet_v97::of_select()
{
    ib_selected = true;
    return 1;
}

// An active sheet is also selected. ii_index counts from 1 and the workbook's sheet numbers from
// 0, hence the subtraction.
int n_xls_worksheet_v97::of_activate()
{
    int rc = of_select();
    if (rc == 1)
        invo_workbook->ii_activesheet = static_cast<std::int16_t>(ii_index - 1);
    return rc;
}

int n_xls_worksheet_v97::of_set_first_sheet()
{
    invo_workbook->ii_firstsheet = static_cast<std::int16_t>(ii_index - 1);
    return 1;
}

// Option 0 shows grid lines on screen and in print, 1 on screen only, and any higher value in
// neither.
int n_xls_worksheet_v97::of_hide_gridlines(u16 option)
{
    ib_print_gridlines = option == 0;
    ib_screen_gridlines = option == 0 || option == 1;
    return 1;
}

int n_xls_worksheet_v97::of_set_zoom(u16 scale)
{
    // A refused scale leaves the earlier zoom in place.
    if (scale < 10 || scale > 400) {
        rt::messagebox("错误", "缩放比例范围是: 10-400", rt::Icon::StopSign);
        return -1;
    }
    ii_zoom = static_cast<std::int16_t>(scale);
    return 1;
}

std::uint32_t n_xls_worksheet_v97::window2_flags() const
{
    // Headings, zeros, automatic grid colour, outline symbols and shown in the window always; grid
    // lines, frozen panes and selection as set.
    std::uint32_t grbit = 0x04B4;
    // With grid lines on, the sheet selected and no frozen panes, the result is 0x04B4 + 0x0002 +
    // 0x0200 = 0x06B6.
    if (ib_screen_gridlines)
        grbit |= 0x0002;
    if (ib_frozen)
        grbit |= 0x0008;
    if (ib_selected)
        grbit |= 0x0200;
    return grbit;
}

int n_xls_worksheet_v97::of_store_window2()
{
    std::string r;
    biff8::header(r, 0x023E, 18);
    biff8::put16(r, window2_flags());
    biff8::put16(r, 0);
    biff8::put16(r, 0);
    biff8::put16(r, 64);
    biff8::put16(r, 0);
    biff8::put16(r, 0);
    biff8::put16(r, 0);
    biff8::put32(r, 0);
    append_record(invo_data, std::move(r));
    return 1;
}

int n_xls_worksheet_v97::of_store_zoom()
{
    // 100 percent needs no record. Other values are stored as a fraction over 100, so a zoom of 75
    // is written as 75 and 100.
    if (ii_zoom == 100)
        return 1;
    std::string r;
    biff8::header(r, 0x00A0, 4);
    biff8::put16(r, static_cast<std::uint32_t>(ii_zoom));
    biff8::put16(r, 100);
    append_record(invo_data, std::move(r));
    return 1;
}

// ---------------------------------------------------------------------------------------------------
// Panes and selection

int n_xls_worksheet_v97::of_set_selection(u16 fr, u16 fc, u16 lr, u16 lc)
{
    invo_selection.ii_first_row = fr;
    invo_selection.ii_first_col = static_cast<std::int16_t>(fc);
    invo_selection.ii_last_row = lr;
    invo_selection.ii_last_col = static_cast<std::int16_t>(lc);
    return 1;
}

int n_xls_worksheet_v97::of_set_selection(u16 row, u16 col) { return of_set_selection(row, col, row, col); }

// Here row and col count the rows and columns held fast. The same structure serves of_thaw_panes,
// so the later call of the two replaces the earlier one, and ib_frozen says how the numbers are to
// be read.
int n_xls_worksheet_v97::of_freeze_panes(u16 row, u16 col, u16 rowtop, u16 colleft)
{
    if (!invo_panes)
        invo_panes = std::make_unique<n_xls_panes>();
    invo_panes->id_y = row;
    invo_panes->id_x = col;
    invo_panes->ii_rowtop = rowtop;
    invo_panes->ii_colleft = colleft;
    ib_frozen = true;
    return 1;
}

// Here y and x are sizes, not counts: y is scaled like a height in points and x like a width in
// characters when the record is written.
int n_xls_worksheet_v97::of_thaw_panes(double y, double x, u16 rowtop, u16 colleft)
{
    if (!invo_panes)
        invo_panes = std::make_unique<n_xls_panes>();
    invo_panes->id_y = y;
    invo_panes->id_x = x;
    invo_panes->ii_rowtop = rowtop;
    invo_panes->ii_colleft = colleft;
    ib_frozen = false;
    return 1;
}

int n_xls_worksheet_v97::of_store_panes(const n_xls_panes& panes)
{
    std::uint16_t x, y, top, left;
    if (ib_frozen) {
        y = static_cast<std::uint16_t>(static_cast<std::int64_t>(std::trunc(panes.id_y)));
        x = static_cast<std::uint16_t>(static_cast<std::int64_t>(std::trunc(panes.id_x)));
        // If no first visible row or column was given, the scrolling pane starts right after the
        // frozen part.
        top = panes.ii_rowtop.value_or(y);
        left = panes.ii_colleft.value_or(x);
    } else {
        top = panes.ii_rowtop.value_or(0);
        left = panes.ii_colleft.value_or(0);
        // A split position is converted to file units plus a fixed offset: y = 12.75 gives 20 *
        // 12.75 + 255 = 510, and x = 10 gives 1138.79 + 390, cut to 1528.
        y = static_cast<std::uint16_t>(static_cast<std::int64_t>(std::trunc(20 * panes.id_y + 255)));
        x = static_cast<std::uint16_t>(static_cast<std::int64_t>(std::trunc(113.879 * panes.id_x + 390)));
    }
    // The active pane follows from which splits exist. Freezing one row and no column gives x = 0
    // and y = 1, hence pane 2. The value is kept in a member for the selection record.
    if (x != 0 && y != 0)
        ii_active_pane = 0;
    else if (x != 0)
        ii_active_pane = 1;
    else if (y != 0)
        ii_active_pane = 2;
    else
        ii_active_pane = 3;
    std::string r;
    biff8::header(r, 0x0041, 10);
    biff8::put16(r, x);
    biff8::put16(r, y);
    biff8::put16(r, top);
    biff8::put16(r, left);
    biff8::put16(r, static_cast<std::uint32_t>(ii_active_pane));
    append_record(invo_data, std::move(r));
    return 1;
}

int n_xls_worksheet_v97::of_store_selection(const n_xls_selection& s)
{
    // The range is put in ascending order, but the active cell stays the first corner given. A
    // selection from (5,3) to (2,1) is stored as rows 2 to 5 and columns 1 to 3 with the active
    // cell at (5,3).
    std::uint16_t r0 = std::min(s.ii_first_row, s.ii_last_row), r1 = std::max(s.ii_first_row, s.ii_last_row);
    std::int16_t c0 = std::min(s.ii_first_col, s.ii_last_col), c1 = std::max(s.ii_first_col, s.ii_last_col);
    std::string r;
    biff8::header(r, 0x001D, 15);
    // Valid only after of_store_panes has run, if the sheet has panes.
    biff8::put8(r, static_cast<std::uint32_t>(ii_active_pane));
    biff8::put16(r, s.ii_first_row);
    biff8::put16(r, static_cast<std::uint16_t>(s.ii_first_col));
    biff8::put16(r, 0);
    // One range follows. Its rows take 2 bytes each and its columns only 1, which brings the body
    // to 15 bytes.
    biff8::put16(r, 1);
    biff8::put16(r, r0);
    biff8::put16(r, r1);
    biff8::put8(r, static_cast<std::uint16_t>(c0));
    biff8::put8(r, static_cast<std::uint16_t>(c1));
    append_record(invo_data, std::move(r));
    return 1;
}

// ---------------------------------------------------------------------------------------------------
// Page setup and print options

int n_xls_worksheet_v97::of_set_portrait()
{
    // Portrait is 1 and landscape 0; of_store_setup doubles the value to place it in the second
    // bit of its options word.
    ii_orientation = 1;
    return 1;
}

int n_xls_worksheet_v97::of_set_landscape()
{
    ii_orientation = 0;
    return 1;
}

int n_xls_worksheet_v97::of_set_paper(u16 size)
{
    ii_paper_size = size;
    return 1;
}

int n_xls_worksheet_v97::of_set_paper() { return of_set_paper(0); }

int n_xls_worksheet_v97::of_print_row_col_headers(bool on)
{
    ib_print_headers = on;
    return 1;
}

// Fitting to pages and a print scale exclude each other: this sets ib_fit_page, of_set_print_scale
// clears it, and the later call wins.
int n_xls_worksheet_v97::of_fit_to_pages(u16 width, u16 height)
{
    ib_fit_page = true;
    ii_fit_width = width;
    ii_fit_height = height;
    return 1;
}

int n_xls_worksheet_v97::of_set_print_scale(u16 scale)
{
    // The range is tested before anything changes, so a refused scale also leaves a page fit in
    // force.
    if (scale < 10 || scale > 400) {
        rt::messagebox("错误", "打印缩放比例范围:10-400", rt::Icon::StopSign);
        return -1;
    }
    ib_fit_page = false;
    ii_print_scale = static_cast<std::int16_t>(scale);
    return 1;
}

namespace {
// Builds a record with a single 2-byte value. It does not append it, since the callers differ in
// which buffer they use.
void one_word_record(std::string& r, std::uint16_t id, std::uint32_t value)
{
    biff8::header(r, id, 2);
    biff8::put16(r, value);
}
}  // namespace

int n_xls_worksheet_v97::of_store_print_headers()
{
    std::string r;
    one_word_record(r, 0x002A, ib_print_headers ? 1 : 0);
    append_record(invo_header, std::move(r));
    return 1;
}

int n_xls_worksheet_v97::of_store_print_gridlines()
{
    std::string r;
    one_word_record(r, 0x002B, ib_print_gridlines ? 1 : 0);
    append_record(invo_header, std::move(r));
    return 1;
}

int n_xls_worksheet_v97::of_store_gridset()
{
    std::string r;
    // This value is the inverse of the one in the print grid lines record, so both must be derived
    // from the same flag.
    one_word_record(r, 0x0082, ib_print_gridlines ? 0 : 1);
    append_record(invo_header, std::move(r));
    return 1;
}

int n_xls_worksheet_v97::of_store_wsbool()
{
    std::string r;
    // The two values differ only in bit 0x0100, which turns on fitting to pages; the width and
    // height in pages are in the setup record.
    one_word_record(r, 0x0081, ib_fit_page ? 0x05C1 : 0x04C1);
    append_record(invo_header, std::move(r));
    return 1;
}

int n_xls_worksheet_v97::of_store_setup()
{
    std::string r;
    // Eight 2-byte fields, two 8-byte margins and the copies make 16 + 16 + 2 = 34 bytes.
    biff8::header(r, 0x00A1, 34);
    biff8::put16(r, ii_paper_size);
    biff8::put16(r, static_cast<std::uint16_t>(ii_print_scale));
    biff8::put16(r, 1);  // first page number
    biff8::put16(r, ii_fit_width);
    biff8::put16(r, ii_fit_height);
    biff8::put16(r, static_cast<std::uint32_t>(2 * ii_orientation));
    biff8::put16(r, 600);
    biff8::put16(r, 600);
    // The header and footer distances belong to this record, while the four page margins have
    // records of their own.
    biff8::putd(r, id_margin_head);
    biff8::putd(r, id_margin_foot);
    biff8::put16(r, 1);  // copies
    append_record(invo_header, std::move(r));
    return 1;
}

// ---------------------------------------------------------------------------------------------------
// Page breaks

int n_xls_worksheet_v97::of_add_h_pagebreak(u16 row)
{
    // Breaks are collected as they come; order, duplicates and zeros are dealt with when the sheet
    // is closed.
    ii_hbreaks.push_back(row);
    return 1;
}

int n_xls_worksheet_v97::of_add_v_pagebreak(u16 col)
{
    ii_vbreaks.push_back(col);
    return 1;
}

// Returns the breaks in ascending order, each once and without 0, since nothing comes before the
// first row or column: 20, 0, 5, 20 becomes 5, 20.
std::vector<std::uint16_t> n_xls_worksheet_v97::of_sort_pagebreaks(const std::vector<std::uint16_t>& breaks)
{
    std::set<std::uint16_t> distinct;
    for (auto b : breaks)
        if (b != 0)
            distinct.insert(b);
    return std::vector<std::uint16_t>(distinct.begin(), distinct.end());
}

// Serves both directions; last is the far end of each break line. The record is left out when no
// break remains after sorting.
int n_xls_worksheet_v97::store_breaks(const std::vector<std::uint16_t>& list, std::uint16_t id, std::uint16_t last)
{
    std::vector<std::uint16_t> sorted = of_sort_pagebreaks(list);
    if (sorted.empty())
        return 1;
    std::string r;
    // Three breaks take 2 + 3 * 6 = 20 bytes with ranges and 2 + 3 * 2 = 8 without. This choice
    // and the one in the loop must agree.
    biff8::header(r, id, static_cast<std::uint32_t>(2 + (ib_break_ranges ? 6 : 2) * sorted.size()));
    biff8::put16(r, static_cast<std::uint32_t>(sorted.size()));
    for (auto b : sorted) {
        biff8::put16(r, b);
        if (ib_break_ranges) {
            // The break runs across the whole sheet, from 0 to last.
            biff8::put16(r, 0);
            biff8::put16(r, last);
        }
    }
    append_record(invo_header, std::move(r));
    return 1;
}

// A row break spans columns up to 255, a column break spans rows up to 65535.
int n_xls_worksheet_v97::of_store_hbreak() { return store_breaks(ii_hbreaks, 0x001B, 0x00FF); }
int n_xls_worksheet_v97::of_store_vbreak() { return store_breaks(ii_vbreaks, 0x001A, 0xFFFF); }

// ---------------------------------------------------------------------------------------------------
// Header, footer, centring and margins

int n_xls_worksheet_v97::of_set_header(const std::u16string& text, double margin)
{
    return of_set_header(invo_sub.to_unicode(text), margin);
}

int n_xls_worksheet_v97::of_set_footer(const std::u16string& text, double margin)
{
    return of_set_footer(invo_sub.to_unicode(text), margin);
}

int n_xls_worksheet_v97::of_set_header(const xls::blob& text, double margin)
{
    // At most 254 characters are accepted. A longer text shows the message and leaves both the old
    // text and the old margin unchanged.
    if (text_length(text) >= 255) {
        rt::messagebox("错误", is_header_message, rt::Icon::StopSign);
        return -1;
    }
    // Whole UTF-16 code units only (the count must match the bytes), lone surrogates replaced.
    ib_header = invo_sub.valid_unicode(text);
    // NaN stands for a margin not given and becomes 0.5.
    id_margin_head = std::isnan(margin) ? 0.5 : margin;
    return 1;
}

// Same limit and margin rule as the header, with its own message and fields.
int n_xls_worksheet_v97::of_set_footer(const xls::blob& text, double margin)
{
    if (text_length(text) >= 255) {
        rt::messagebox("错误", is_footer_message, rt::Icon::StopSign);
        return -1;
    }
    ib_footer = invo_sub.valid_unicode(text);
    id_margin_foot = std::isnan(margin) ? 0.5 : margin;
    return 1;
}

int n_xls_worksheet_v97::of_center_horizontally() { return of_center_horizontally(true); }

int n_xls_worksheet_v97::of_center_horizontally(bool on)
{
    ii_hcenter = on ? 1 : 0;
    return 1;
}

int n_xls_worksheet_v97::of_center_vertically() { return of_center_vertically(true); }

int n_xls_worksheet_v97::of_center_vertically(bool on)
{
    ii_vcenter = on ? 1 : 0;
    return 1;
}

// The margin setters only store the value; each of the four gets its own record at closing.
int n_xls_worksheet_v97::of_set_margins(double m)
{
    of_set_margin_left(m);
    of_set_margin_right(m);
    of_set_margin_top(m);
    of_set_margin_bottom(m);
    return 1;
}

int n_xls_worksheet_v97::of_set_margins_lr(double m)
{
    of_set_margin_left(m);
    of_set_margin_right(m);
    return 1;
}

int n_xls_worksheet_v97::of_set_margins_tb(double m)
{
    of_set_margin_top(m);
    of_set_margin_bottom(m);
    return 1;
}

int n_xls_worksheet_v97::of_set_margin_left(double m)
{
    id_margin_left = m;
    return 1;
}

int n_xls_worksheet_v97::of_set_margin_right(double m)
{
    id_margin_right = m;
    return 1;
}

int n_xls_worksheet_v97::of_set_margin_top(double m)
{
    id_margin_top = m;
    return 1;
}

int n_xls_worksheet_v97::of_set_margin_bottom(double m)
{
    id_margin_bottom = m;
    return 1;
}

// The four margin records share this layout of one 8-byte number and differ only in id.
int n_xls_worksheet_v97::of_store_margin(std::uint16_t id, double value)
{
    std::string r;
    biff8::header(r, id, 8);
    biff8::putd(r, value);
    append_record(invo_data, std::move(r));
    return 1;
}

int n_xls_worksheet_v97::of_store_center(std::uint16_t id, std::uint16_t value)
{
    std::string r;
    one_word_record(r, id, value);
    append_record(invo_data, std::move(r));
    return 1;
}

int n_xls_worksheet_v97::of_store_text(std::uint16_t id, const xls::blob& text)
{
    // Characters are counted as 2-byte units, and the body is 3 bytes plus the text: 5 characters
    // give 13. The same count limits the bytes copied below, so length and content agree. An empty
    // text still gets a record, with a count of 0.
    std::uint32_t n = static_cast<std::uint32_t>(text.size() / 2);
    std::string r;
    biff8::header(r, id, 3 + 2 * n);
    biff8::put16(r, n);
    // Marks the characters as 2 bytes wide.
    biff8::put8(r, 1);
    r.append(text.data(), 2 * n);
    append_record(invo_data, std::move(r));
    return 1;
}

// ---------------------------------------------------------------------------------------------------
// Protection

int n_xls_worksheet_v97::of_protect(const std::u16string& password)
{
    // Protection is switched on even with an empty password; the password record then holds 0.
    ib_protect = true;
    is_password = password;
    return 1;
}

// Computes the short hash stored in the file in place of the password. Each character is shifted
// left by its position, counted from 1, folded into 15 bits and combined by exclusive or; the
// length and a constant are mixed in last. The single letter a (0x61) gives 0xC2, then 0xC3 with
// the length 1, then 0xCE88.
std::uint32_t n_xls_worksheet_v97::of_encode_password(const std::optional<std::u16string>& password) const
{
    if (!password || password->empty())
        return 0;
    std::uint32_t n = static_cast<std::uint16_t>(password->size());
    std::uint32_t ret = 0;
    for (std::size_t i = 0; i < password->size(); ++i) {
        uf_ulong v = uf_bitshl(static_cast<std::uint32_t>((*password)[i]), static_cast<int>(i + 1));
        // Bits pushed past the 15th come back at the bottom. The letter a in ninth place is
        // shifted to 0xC200, which splits into 0x4200 and 1 and folds to 0x4201.
        std::uint32_t low = uf_bitand(v, 0x7FFFu);
        uf_ulong high = uf_bitshr(uf_bitand(v, uf_bitshl(0x7FFFu, 15)), 15);
        std::uint32_t term = uf_bitor(low, high);
        ret = uf_bitxor(ret, term);
    }
    ret = uf_bitxor(ret, n);
    ret = uf_bitxor(ret, 0xCE4Bu);
    return ret;
}

int n_xls_worksheet_v97::of_store_protect()
{
    // An unprotected sheet gets neither this record nor the password record.
    if (!ib_protect)
        return 1;
    std::string r;
    one_word_record(r, 0x0012, 1);
    append_record(invo_header, std::move(r));
    return 1;
}

int n_xls_worksheet_v97::of_store_password()
{
    if (!ib_protect)
        return 1;
    std::string r;
    // The record has room for 16 bits, so the hash is cut to that width.
    one_word_record(r, 0x0013, of_encode_password(is_password) & 0xFFFF);
    append_record(invo_header, std::move(r));
    return 1;
}

// ---------------------------------------------------------------------------------------------------
// Print titles, print area and the external references of the older format

int n_xls_worksheet_v97::of_repeat_rows(u16 first, u16 last)
{
    // Title rows, title columns and the print area are stored exactly as given, with no ordering
    // or bounds check here.
    ii_title_rowmin = first;
    ii_title_rowmax = last;
    return 1;
}

int n_xls_worksheet_v97::of_repeat_columns(u16 first, u16 last)
{
    // The columns are kept as signed 16-bit numbers, so values above 32767 would turn negative.
    ii_title_colmin = static_cast<std::int16_t>(first);
    ii_title_colmax = static_cast<std::int16_t>(last);
    return 1;
}

int n_xls_worksheet_v97::of_print_area(u16 fr, u16 fc, u16 lr, u16 lc)
{
    ii_print_rowmin = fr;
    ii_print_colmin = static_cast<std::int16_t>(fc);
    ii_print_rowmax = lr;
    ii_print_colmax = static_cast<std::int16_t>(lc);
    return 1;
}

int n_xls_worksheet_v97::of_store_externcount(std::uint16_t count)
{
    std::string r;
    one_word_record(r, 0x0016, count);
    append_record(invo_header, std::move(r));
    return 1;
}

int n_xls_worksheet_v97::of_store_externsheet(const std::optional<std::u16string>& sheetname)
{
    std::string r;
    // A reference to this sheet itself is written as the two bytes 1 and 2 instead of a name. A
    // missing name never matches and is written as an empty one.
    if (sheetname && *sheetname == is_worksheetname) {
        biff8::header(r, 0x0017, 2);
        biff8::put8(r, 1);
        biff8::put8(r, 2);
    } else {
        // One byte per character: the name in the system's code page.
        biff8::externsheet(r, rt::codepage::from_utf16(sheetname.value_or(std::u16string()), invo_sub.ansi(), '_'));
    }
    append_record(invo_header, std::move(r));
    return 1;
}
