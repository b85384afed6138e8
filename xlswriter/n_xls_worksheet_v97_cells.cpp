// Cells, merged ranges, rows, columns and pictures of the Excel 97 worksheet: records appended to the
// data buffer at the moment of the call.
#include "xlswriter/n_xls_worksheet_v97.h"

#include "runtime/codepage.h"
#include "runtime/msgbox.h"
#include "xlswriter/biff8_record.h"
#include "xlswriter/n_xls_workbook.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>

namespace {

// Turns cell values, merged ranges, row settings and bitmaps into BIFF8 records that join
// invo_data as soon as a method is called, so they stand in call order. Cell writes funnel into
// write_number, write_text or write_blank, which share begin_cell for the closed test, the format
// lookup and the used range. Row and column setters also remember sizes, formats and hidden states
// in maps; later cell writes inherit formats from them and picture placement reads sizes from
// them. Column settings are the exception to immediate output: they queue in invo_colinfo until
// the sheet is closed.
constexpr std::uint16_t kDefaultXf = 15;

// Days from 1899-12-30 (day 0 of the 1900 date system).
double day_count(const dwr::date& d)
{
    // Counting from 1899-12-30 makes 1900-03-01 day 61 and 2000-01-01 day 36526, the serial
    // numbers Excel uses for these dates. The epoch is computed once and kept.
    static const long long epoch = dwr::days_from_civil(1899, 12, 30);
    return static_cast<double>(dwr::days_from_civil(d.year, d.month, d.day) - epoch);
}

// The part of the day elapsed at a time of day; fractions of a second are dropped.
double day_fraction(const dwr::time& t)
{
    // Whole seconds since midnight: 18:00:00 gives 64800, and the division below turns that into
    // 0.75 of a day.
    std::int32_t seconds = t.hour * 3600 + t.minute * 60 + t.second;
    return (static_cast<double>(seconds) / 24.0) / 3600.0;
}

void error_box(const char* text) { rt::messagebox("错误", text, rt::Icon::StopSign); }

}  // namespace

// ---------------------------------------------------------------------------------------------------
// Cells

bool n_xls_worksheet_v97::closed() const { return invo_workbook && invo_workbook->ib_closed; }

// Bounds check and used-range tracking in one step. A position outside the sheet returns
// kOutOfSheet and leaves the range alone; an accepted one widens it, so cells (2,3) and (5,1)
// together stretch it over rows 2 to 5 and columns 1 to 3. of_used_range reads the result when the
// sheet is closed.
int n_xls_worksheet_v97::of_check_dimensions(std::uint32_t row, std::uint32_t col)
{
    // Rows and columns count from 0, so the limits themselves are already outside.
    if (row >= il_xls_rowmax || col >= il_xls_colmax)
        return kOutOfSheet;
    // Without this mark of_used_range would report a sheet with no cells, whatever the four limits
    // hold.
    ib_dim_changed = true;
    if (row < il_dim_rowmin)
        il_dim_rowmin = row;
    if (row > il_dim_rowmax)
        il_dim_rowmax = row;
    if (col < il_dim_colmin)
        il_dim_colmin = col;
    if (col > il_dim_colmax)
        il_dim_colmax = col;
    return 1;
}

// Picks the format number by precedence: the cell's own format, then the row's, then the column's,
// then the default 15. The row and column maps hold what was set before this write, so a format
// set later does not reach cells already written.
std::uint16_t n_xls_worksheet_v97::of_xf(std::uint32_t row, std::uint32_t col, const fmt& format)
{
    if (format)
        return static_cast<std::uint16_t>(invo_workbook->of_reg_format(format));
    // The row is looked up before the column, so where a formatted row crosses a formatted column
    // the row wins.
    if (!invo_row_formats.empty()) {
        auto it = invo_row_formats.find(row);
        if (it != invo_row_formats.end())
            return static_cast<std::uint16_t>(invo_workbook->of_reg_format(it->second));
    }
    if (!invo_col_formats.empty()) {
        auto it = invo_col_formats.find(col);
        if (it != invo_col_formats.end())
            return static_cast<std::uint16_t>(invo_workbook->of_reg_format(it->second));
    }
    return kDefaultXf;
}

// Common entry of the single-cell writers. They build a record only when this returns 1; -1 means
// the workbook is closed, and kOutOfSheet comes from the bounds check.
int n_xls_worksheet_v97::begin_cell(std::uint32_t row, std::uint32_t col, const fmt& format, std::uint16_t& xf)
{
    if (closed())
        return -1;
    xf = of_xf(row, col, format);
    return of_check_dimensions(row, col);
}

// Numbers, dates and times all end here, since the file stores a date as a plain number and only
// the format makes it look like one.
int n_xls_worksheet_v97::write_number(std::uint32_t row, std::uint32_t col, double value, const fmt& format)
{
    std::uint16_t xf = 0;
    if (int rc = begin_cell(row, col, format, xf); rc != 1)
        return rc;
    // The body is 14 bytes: row, column and format number at 2 bytes each, then the 8-byte double.
    // The length given here must match what is appended.
    auto rec = biff8::cell_record(0x0203, 14, row, col, xf);
    rec.putd(value);
    append_small(rec);
    return 1;
}

// Writes a cell with a format but no value, so the body ends after the 6 bytes of row, column and
// format number. merge_fill uses it for the covered cells of a range.
int n_xls_worksheet_v97::write_blank(std::uint32_t row, std::uint32_t col, const fmt& format)
{
    std::uint16_t xf = 0;
    if (int rc = begin_cell(row, col, format, xf); rc != 1)
        return rc;
    auto rec = biff8::cell_record(0x0201, 6, row, col, xf);
    append_small(rec);
    return 1;
}

// Converts a string for the merge writer and for cells with carriage returns. Only text containing
// a carriage return takes the extra pass through of_str2xls.
xls::blob n_xls_worksheet_v97::cell_text(const std::u16string& text) const
{
    if (text.find(u'\r') == std::u16string::npos)
        return invo_sub.to_unicode(text);
    return invo_sub.to_unicode(invo_sub.of_str2xls(text));
}

// The overloads without a format pass an empty one, which lets of_xf fall back to the row's or
// column's format.
int n_xls_worksheet_v97::of_write(u32 row, u32 col, double num) { return of_write(row, col, num, fmt()); }
int n_xls_worksheet_v97::of_write(u32 row, u32 col, const std::u16string& s) { return of_write(row, col, s, fmt()); }
int n_xls_worksheet_v97::of_write(u32 row, u32 col, const xls::blob& s) { return of_write(row, col, s, fmt()); }
int n_xls_worksheet_v97::of_write(u32 row, u32 col, const dwr::time& t) { return of_write(row, col, t, fmt()); }
int n_xls_worksheet_v97::of_write(u32 row, u32 col, const dwr::datetime& dt) { return of_write(row, col, dt, fmt()); }
int n_xls_worksheet_v97::of_write(u32 row, u32 col, const dwr::date& d) { return of_write(row, col, d, fmt()); }
int n_xls_worksheet_v97::of_write(u32 row, u32 col) { return of_write(row, col, fmt()); }

int n_xls_worksheet_v97::of_write(u32 row, u32 col, double num, const fmt& format)
{
    return write_number(row, col, num, format);
}

int n_xls_worksheet_v97::of_write(u32 row, u32 col, const std::u16string& s, const fmt& format)
{
    return write_string(row, col, s, format);
}

int n_xls_worksheet_v97::write_string(std::uint32_t row, std::uint32_t col, const std::u16string& s, const fmt& format)
{
    // The common case, a text without carriage returns, is converted into a reused buffer.
    if (s.find(u'\r') != std::u16string::npos)
        return write_text(row, col, cell_text(s), format);
    // text_buf_ is a member and goes to write_text by reference, so it must stay unchanged until
    // that call has passed the text to the workbook.
    n_cst_unicode::utf16le(s, text_buf_.bytes());
    return write_text(row, col, text_buf_, format);
}

// Bytes from a caller may not be well-formed UTF-16, so they go through valid_unicode before they
// reach the workbook's strings.
int n_xls_worksheet_v97::of_write(u32 row, u32 col, const xls::blob& text, const fmt& format)
{
    return write_text(row, col, invo_sub.valid_unicode(text), format);
}

// Expects text already converted to UTF-16 bytes. The text itself goes to the workbook, and the
// cell record carries only the 32-bit number that ue_add_unicode returns for it.
int n_xls_worksheet_v97::write_text(std::uint32_t row, std::uint32_t col, const xls::blob& text, const fmt& format)
{
    std::uint16_t xf = 0;
    // This test comes before ue_add_unicode, so a rejected cell adds no string to the workbook.
    if (int rc = begin_cell(row, col, format, xf); rc != 1)
        return rc;
    auto rec = biff8::cell_record(0x00FD, 10, row, col, xf);
    rec.put32(invo_workbook->ue_add_unicode(text));
    append_small(rec);
    return 1;
}

int n_xls_worksheet_v97::of_write(u32 row, u32 col, const dwr::time& t, const fmt& format)
{
    return write_number(row, col, day_fraction(t), format);
}

// Day number and day fraction add up to one value: 2000-01-01 18:00 becomes 36526.75.
int n_xls_worksheet_v97::of_write(u32 row, u32 col, const dwr::datetime& dt, const fmt& format)
{
    return write_number(row, col, day_count(dt.date) + day_fraction(dt.time), format);
}

int n_xls_worksheet_v97::of_write(u32 row, u32 col, const dwr::date& d, const fmt& format)
{
    return write_number(row, col, day_count(d), format);
}

int n_xls_worksheet_v97::of_write(u32 row, u32 col, const fmt& format) { return write_blank(row, col, format); }

// ---------------------------------------------------------------------------------------------------
// Merged ranges

int n_xls_worksheet_v97::of_merge_cells(u16 fr, u16 fc, u16 lr, u16 lc)
{
    // A single cell cannot be merged with itself. This returns -1 without a message; merge_fill
    // shows one before it gets here.
    if (fr == lr && fc == lc)
        return -1;
    if (fr > lr)
        std::swap(fr, lr);
    if (fc > lc)
        std::swap(fc, lc);
    // rec_ is scratch space shared by several methods, so it must be cleared before each record is
    // built.
    rec_.clear();
    std::string& rec = rec_.bytes();
    // The 10 bytes are a 2-byte count of ranges, here 1, and one range of four 2-byte numbers.
    biff8::header(rec, 0x00E5, 10);
    biff8::put16(rec, 1);
    // The record wants both rows first and then both columns, unlike the corner-by-corner order of
    // the parameters.
    biff8::put16(rec, fr);
    biff8::put16(rec, lr);
    biff8::put16(rec, fc);
    biff8::put16(rec, lc);
    append_record(invo_data, rec_);
    return 1;
}

// kind: 0 number, 1 text, 2 no value.
int n_xls_worksheet_v97::merge_fill(u32 fr, u32 fc, u32 lr, u32 lc, const fmt& format, int kind, double num,
                                    const xls::blob* text)
{
    // The closed test stands first because the steps below change the used range and the caller's
    // format before any cell is written.
    if (closed())
        return -1;
    if (fr == lr && fc == lc) {
        error_box("不能合并单元格!");
        return -1;
    }
    // The corners may come in any order: (5,3) to (2,1) becomes (2,1) to (5,3). The check, the
    // loops and the merge record below rely on this.
    if (fr > lr)
        std::swap(fr, lr);
    if (fc > lc)
        std::swap(fc, lc);
    // After the swaps the last corner holds the largest row and column, so checking it alone
    // proves the whole range is inside the sheet. The cell writes below can therefore ignore their
    // return codes.
    if (of_check_dimensions(lr, lc) != 1)
        return kOutOfSheet;
    // Marks the caller's own format object, not a copy, and does so before the writes below
    // register it. An empty format, or one of another class, is left unmarked.
    if (auto f = std::dynamic_pointer_cast<n_xls_format_v97>(format))
        f->of_set_merge_range();
    // The value goes into the top left cell only. For kind 1 text must not be null; both callers
    // that pass 1 give the address of a local blob that outlives the call.
    switch (kind) {
    case 0: write_number(fr, fc, num, format); break;
    case 1: write_text(fr, fc, *text, format); break;
    default: write_blank(fr, fc, format); break;
    }
    // The remaining cells are written as blanks because formatting is stored per cell, so borders
    // and fill need a record for each one. A range of 2 rows by 3 columns gives one value and 5
    // blanks.
    for (std::uint32_t r = fr; r <= lr; ++r)
        for (std::uint32_t c = fc; c <= lc; ++c)
            if (r != fr || c != fc)
                write_blank(r, c, format);
    // The corners narrow from 32 to 16 bits here, so the limits tested above must not exceed
    // 65536.
    of_merge_cells(fr, fc, lr, lc);
    return 1;
}

int n_xls_worksheet_v97::of_merge_write(u32 fr, u32 fc, u32 lr, u32 lc, double num, const fmt& format)
{
    return merge_fill(fr, fc, lr, lc, format, 0, num, nullptr);
}

int n_xls_worksheet_v97::of_merge_write(u32 fr, u32 fc, u32 lr, u32 lc, const xls::blob& text, const fmt& format)
{
    xls::blob valid = invo_sub.valid_unicode(text);
    return merge_fill(fr, fc, lr, lc, format, 1, 0, &valid);
}

int n_xls_worksheet_v97::of_merge_write(u32 fr, u32 fc, u32 lr, u32 lc, const std::u16string& s, const fmt& format)
{
    xls::blob text = cell_text(s);
    return merge_fill(fr, fc, lr, lc, format, 1, 0, &text);
}

// Times, like the dates below, become numbers and go through the number overload, so they get the
// same range handling.
int n_xls_worksheet_v97::of_merge_write(u32 fr, u32 fc, u32 lr, u32 lc, const dwr::time& t, const fmt& format)
{
    return of_merge_write(fr, fc, lr, lc, day_fraction(t), format);
}

int n_xls_worksheet_v97::of_merge_write(u32 fr, u32 fc, u32 lr, u32 lc, const dwr::datetime& dt, const fmt& format)
{
    return of_merge_write(fr, fc, lr, lc, day_count(dt.date) + day_fraction(dt.time), format);
}

int n_xls_worksheet_v97::of_merge_write(u32 fr, u32 fc, u32 lr, u32 lc, const dwr::date& d, const fmt& format)
{
    return of_merge_write(fr, fc, lr, lc, day_count(d), format);
}

int n_xls_worksheet_v97::of_merge_write(u32 fr, u32 fc, u32 lr, u32 lc, const fmt& format)
{
    return merge_fill(fr, fc, lr, lc, format, 2, 0, nullptr);
}

// ---------------------------------------------------------------------------------------------------
// Rows

std::uint16_t n_xls_worksheet_v97::of_get_excel_height(double value)
{
    // NaN and infinity count as 0, which keeps the integer conversions below defined.
    value = std::clamp(std::isfinite(value) ? value : 0.0, 0.0, kMaxRowHeight);
    std::uint16_t w = static_cast<std::uint16_t>(static_cast<std::int64_t>(std::trunc(value)));
    double f = value - w;
    // Quarter points, halves away from zero; the product is rounded to millionths first so that a
    // binary representation error (12.2 - 12 = 0.1999...) does not move a value across a half.
    double q = std::round(f * 4 * 1e6) / 1e6;
    // A height of 12.2 gives 0.8 quarters, rounded to 1, so the fraction becomes 0.25; 12.1 gives
    // 0.4 and falls to 0. A fraction of 0.9 rounds up to a full point, which the sum below carries
    // over.
    f = std::round(q) / 4;
    // Heights are stored in twentieths of a point: 12.25 points become 245.
    return static_cast<std::uint16_t>(static_cast<std::int64_t>(std::trunc((w + f) * 20)));
}

// Writes a complete row record on each call. Any attribute not given is filled in from the values
// remembered for that row, so a call that sets only the height does not lose an earlier format or
// hidden state. The given values are remembered after the record is written.
int n_xls_worksheet_v97::of_set_row(std::uint32_t row, std::optional<double> height, const fmt& format,
                                    std::optional<bool> hidden)
{
    if (closed())
        return -1;
    if (row >= il_xls_rowmax)
        return kOutOfSheet;
    // A height that is not a finite number is refused, while a finite one out of range is pulled
    // to the nearest limit.
    if (height && !std::isfinite(*height))
        return -1;
    if (height)
        height = std::clamp(*height, 0.0, kMaxRowHeight);
    // 255 twentieths are 12.75 points, the height used when none is given or remembered.
    std::uint32_t twips = 0x00FF;
    std::uint32_t flags = 0x0140;
    std::uint32_t xf = kDefaultXf;
    if (format) {
        xf = static_cast<std::uint16_t>(invo_workbook->of_reg_format(format));
        // The format number counts only with this bit set, so both branches that find a format set
        // it.
        flags |= 0x0080;
    } else if (auto it = invo_row_formats.find(row); it != invo_row_formats.end()) {
        xf = static_cast<std::uint16_t>(invo_workbook->of_reg_format(it->second));
        flags |= 0x0080;
    }
    if (height) {
        twips = of_get_excel_height(*height);
    } else if (auto it = id_row_sizes.find(row); it != id_row_sizes.end()) {
        twips = static_cast<std::uint16_t>(static_cast<std::int64_t>(std::trunc(it->second * 20)));
    }
    // An explicit false leaves the bit clear even if the row was hidden before; only an omitted
    // value consults the map.
    if (hidden) {
        if (*hidden)
            flags |= 0x0020;
    } else if (auto it = ib_row_hiddens.find(row); it != ib_row_hiddens.end() && it->second) {
        flags |= 0x0020;
    }
    rec_.clear();
    std::string& rec = rec_.bytes();
    // The body is eight 2-byte fields, 16 bytes in all.
    biff8::header(rec, 0x0208, 16);
    biff8::put16(rec, row);
    biff8::put16(rec, 0);
    biff8::put16(rec, 0);
    biff8::put16(rec, twips);
    biff8::put16(rec, 0);
    biff8::put16(rec, 0);
    biff8::put16(rec, flags);
    biff8::put16(rec, xf);
    append_record(invo_data, rec_);
    // Only what the caller gave is stored, so an omitted attribute keeps its older value. The
    // format kept here is also the one of_xf hands to later cells of this row.
    if (hidden)
        ib_row_hiddens[row] = *hidden;
    if (height)
        id_row_sizes[row] = *height;
    if (format)
        invo_row_formats[row] = format;
    return 1;
}

// Takes the row as a signed 64-bit number so that a negative one is recognised before the cast to
// unsigned.
int n_xls_worksheet_v97::set_row_checked(std::int64_t row, std::optional<double> height, const fmt& format,
                                         std::optional<bool> hidden)
{
    if (row < 0 || row >= il_xls_rowmax)
        return kOutOfSheet;
    return of_set_row(static_cast<std::uint32_t>(row), height, format, hidden);
}

// The single-attribute setters leave the other attributes empty, and of_set_row then supplies the
// remembered ones.
int n_xls_worksheet_v97::of_set_row_height(std::int32_t row, std::int32_t height)
{
    return set_row_checked(row, static_cast<double>(height), fmt(), std::nullopt);
}

int n_xls_worksheet_v97::of_set_row_height(std::int32_t row, double height)
{
    return set_row_checked(row, height, fmt(), std::nullopt);
}

int n_xls_worksheet_v97::of_set_row_format(std::int32_t row, const fmt& format)
{
    return set_row_checked(row, std::nullopt, format, std::nullopt);
}

int n_xls_worksheet_v97::of_set_row_hidden(std::int32_t row, std::optional<bool> hidden)
{
    return set_row_checked(row, std::nullopt, fmt(), hidden);
}

// Row height in pixels for placing pictures. A row that was never sized counts as 17 pixels, and a
// height of 0 stays 0 so that of_position_image can treat the row as taking no room.
int n_xls_worksheet_v97::of_size_row(std::uint16_t row) const
{
    auto it = id_row_sizes.find(row);
    if (it == id_row_sizes.end())
        return 17;
    if (it->second == 0)
        return 0;
    // Four pixels to three points: 12.75 points give 17 pixels, the same as the default above.
    return static_cast<int>(static_cast<std::int16_t>(static_cast<std::int64_t>(std::trunc(it->second * 4 / 3))));
}

// ---------------------------------------------------------------------------------------------------
// Columns

std::optional<std::uint16_t> n_xls_worksheet_v97::of_get_excel_width(std::optional<double> value)
{
    // An absent width stays absent; of_store_colinfo replaces it with the default when it writes
    // the record.
    if (!value)
        return std::nullopt;
    double v = std::clamp(std::isfinite(*value) ? *value : 0.0, 0.0, kMaxColumnWidth);
    std::uint16_t i = static_cast<std::uint16_t>(static_cast<std::int64_t>(std::trunc(v)));
    double f = v - i;
    // The result is in 1/256 of a character, with 0.72 of a character added for padding once the
    // width reaches 1. So 8.43 gives 9.15 * 256 = 2342.4, cut to 2342. Narrower columns scale
    // instead: 0.5 gives 0.5 * 256 * 1.8, cut to 230.
    double result = i > 0 ? (i + 0.72) * 256 + f * 256 : f * 256 * 1.8;
    return static_cast<std::uint16_t>(static_cast<std::int64_t>(std::trunc(result)) & 0xFFFF);
}

// Column width in pixels. An unknown column is 64 wide; one stored without a width returns
// nothing, and the caller chooses. Otherwise it is 7 pixels per character plus 5: 8.43 gives
// 64.01, cut to 64.
std::optional<int> n_xls_worksheet_v97::of_size_col(std::uint16_t col) const
{
    auto it = id_col_sizes.find(col);
    if (it == id_col_sizes.end())
        return 64;
    if (!it->second)
        return std::nullopt;
    if (*it->second == 0)
        return 0;
    return static_cast<int>(static_cast<std::int16_t>(static_cast<std::int64_t>(std::trunc(*it->second * 7 + 5))));
}

// Queues one entry for a span of columns and updates the per-column maps. Nothing reaches a buffer
// yet: of_close writes the queue into the header buffer, which goes out ahead of the cells.
int n_xls_worksheet_v97::of_set_column(u16 first, u16 last, std::optional<double> width, const fmt& format,
                                       std::optional<bool> hidden)
{
    if (closed())
        return -1;
    if (width && !std::isfinite(*width))
        return -1;
    if (width)
        width = std::clamp(*width, 0.0, kMaxColumnWidth);
    n_xls_colinfo info;
    info.ii_firstcol = first;
    info.ii_lastcol = last;
    info.id_width = width;
    if (format) {
        // A copy of the writer's own kind: the workbook makes it.
        auto copy = std::dynamic_pointer_cast<n_xls_format_v97>(invo_workbook->of_add_format());
        // Returning here, before the queue and the maps are touched, leaves the column settings as
        // they were.
        if (!copy)
            return -1;
        copy->of_copy(*format);
        // Registered now because of_store_colinfo later only asks for the number with of_get_xf.
        // The copy also keeps the entry independent of later changes to the caller's object.
        invo_workbook->of_reg_format(copy);
        info.invo_format = copy;
    }
    info.ib_hidden = hidden;
    invo_colinfo.push_back(std::move(info));
    // The counter is 32 bits wide so that a span ending at 65535 can finish; a 16-bit one would
    // wrap to 0 and never pass last.
    for (std::uint32_t c = first; c <= last; ++c) {
        // The width is overwritten even when absent, while hidden state and format change only
        // when given. Callers that want to keep an old width must pass it in, as the setters below
        // do.
        id_col_sizes[c] = width;
        if (hidden)
            ib_col_hiddens[c] = *hidden;
        if (format)
            invo_col_formats[c] = format;
    }
    return 1;
}

namespace {
// A column number of the 32-bit setters as the 16-bit column of the records; -1 outside the sheet.
int column_of(std::int32_t col) { return col < 0 || col >= 256 ? -1 : col; }
}  // namespace

// Looks up the column's remembered format and hidden state and passes them on, since each queued
// entry describes the column completely.
int n_xls_worksheet_v97::of_set_column_width(std::int32_t col, double width)
{
    int c = column_of(col);
    if (c < 0)
        return kOutOfSheet;
    auto f = invo_col_formats.find(c);
    auto h = ib_col_hiddens.find(c);
    return of_set_column(static_cast<u16>(c), static_cast<u16>(c), width,
                         f != invo_col_formats.end() ? f->second : fmt(),
                         h != ib_col_hiddens.end() ? std::optional<bool>(h->second) : std::nullopt);
}

int n_xls_worksheet_v97::of_set_column_width(std::int32_t col, std::int32_t width)
{
    return of_set_column_width(col, static_cast<double>(width));
}

namespace {
// A stored width as the two single-attribute setters hand it on: its whole part, in 16 bits.
std::optional<double> whole_width(const std::unordered_map<std::uint32_t, std::optional<double>>& sizes, int col)
{
    // A column without a stored width yields nothing, so it keeps the default; a stored 8.43 comes
    // back as 8.
    auto it = sizes.find(col);
    if (it == sizes.end() || !it->second)
        return std::nullopt;
    return static_cast<double>(static_cast<std::uint16_t>(static_cast<std::int64_t>(std::trunc(*it->second))));
}
}  // namespace

int n_xls_worksheet_v97::of_set_column_format(std::int32_t col, const fmt& format)
{
    int c = column_of(col);
    if (c < 0)
        return kOutOfSheet;
    // No entry in the map means the state was never set, which is passed on as absent rather than
    // as false.
    auto h = ib_col_hiddens.find(c);
    return of_set_column(static_cast<u16>(c), static_cast<u16>(c), whole_width(id_col_sizes, c), format,
                         h != ib_col_hiddens.end() ? std::optional<bool>(h->second) : std::nullopt);
}

int n_xls_worksheet_v97::of_set_column_hidden(std::int32_t col, std::optional<bool> hidden)
{
    int c = column_of(col);
    if (c < 0)
        return kOutOfSheet;
    auto f = invo_col_formats.find(c);
    return of_set_column(static_cast<u16>(c), static_cast<u16>(c), whole_width(id_col_sizes, c),
                         f != invo_col_formats.end() ? f->second : fmt(), hidden);
}

// ---------------------------------------------------------------------------------------------------
// Pictures

int n_xls_worksheet_v97::of_insert_bitmap(u16 row, u16 col, const std::u16string& file)
{
    return of_insert_bitmap(row, col, file, 0, 0, 1.0, 1.0);
}

int n_xls_worksheet_v97::of_insert_bitmap(u16 row, u16 col, const std::u16string& file, u16 x, u16 y)
{
    return of_insert_bitmap(row, col, file, x, y, 1.0, 1.0);
}

// Reads and checks the file, scales its size, then appends two records: the picture object with
// its anchor, written through of_position_image, and after it the image data. A failure in either
// step returns before the image record is added.
int n_xls_worksheet_v97::of_insert_bitmap(u16 row, u16 col, const std::u16string& file, u16 x, u16 y, double sw,
                                          double sh)
{
    if (closed())
        return -1;
    std::int32_t width = 0, height = 0;
    std::uint32_t size = 0;
    xls::blob data;
    int rc = of_process_bitmap(file, width, height, size, data);
    if (rc != 1)
        return rc;
    // Only the displayed size is scaled, the pixels stay as they are: 100 pixels at 1.5 cover 150
    // on the sheet.
    width = static_cast<std::int32_t>(std::trunc(width * sw));
    height = static_cast<std::int32_t>(std::trunc(height * sh));
    // The column comes before the row here, the reverse of this method's own parameters.
    rc = of_position_image(col, row, x, y, static_cast<u16>(width), static_cast<u16>(height));
    if (rc != 1)
        return rc;
    // The lengths count the image bytes actually carried: a file whose size field is wrong must not
    // leave a record whose length disagrees with its body, which would break every record after it.
    const auto length = static_cast<std::uint32_t>(data.size());
    std::string r;
    r.reserve(12 + data.size());
    // The 8 extra bytes are the two 2-byte words and the 4-byte length that precede the image. An
    // image too long for one record is split by append_record.
    biff8::header(r, 0x007F, length + 8);
    biff8::put16(r, 9);
    biff8::put16(r, 1);
    biff8::put32(r, length);
    r += data.bytes();
    append_record(invo_data, std::move(r));
    return 1;
}

// Reads an uncompressed 24-bit BMP and returns its pixel rows behind a new 12-byte header. The
// output parameters may already be set when a later check fails, so they count only when the
// result is 1.
int n_xls_worksheet_v97::of_process_bitmap(const std::u16string& file, std::int32_t& width, std::int32_t& height,
                                           std::uint32_t& size, xls::blob& data)
{
    std::string path = rt::codepage::utf16_to_utf8(file);
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        rt::messagebox("错误", "不能打开文件" + path);
        return -1;
    }
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    in.close();
    if (bytes.empty())
        return -1;
    // The readers go through unsigned bytes, since a plain char of 0x80 or more could turn
    // negative and spoil the higher bits. They build little-endian numbers: bytes 34 12 (hex) give
    // 0x1234.
    auto u8 = [&](std::size_t at) { return static_cast<std::uint8_t>(bytes[at]); };
    auto u16at = [&](std::size_t at) { return static_cast<std::uint32_t>(u8(at) | (u8(at + 1) << 8)); };
    auto u32at = [&](std::size_t at) { return u16at(at) | (u16at(at + 2) << 16); };
    // A BMP starts with a 14-byte file header and a 40-byte info header. Requiring more than 54
    // bytes also makes every fixed offset read below valid, the last of them ending at byte 33.
    if (bytes.size() <= 54) {
        rt::messagebox("错误", path + ibitmap_messages->incomplete);
        return -1;
    }
    if (bytes[0] != 'B' || bytes[1] != 'M') {
        rt::messagebox("错误", path + ibitmap_messages->not_bitmap);
        return -1;
    }
    // The 54 header bytes are dropped and 12 new ones added, hence minus 42: a field of 154 gives
    // 112.
    size = u32at(2) - 42;
    width = static_cast<std::int32_t>(u32at(18));
    height = static_cast<std::int32_t>(u32at(22));
    if (width > 65535) {
        rt::messagebox("错误", path + ibitmap_messages->too_wide);
        return -1;
    }
    if (height > 65535) {
        rt::messagebox("错误", path + ibitmap_messages->too_high);
        return -1;
    }
    if (u16at(28) != 24) {
        rt::messagebox("错误", path + ibitmap_messages->not_24bit);
        return -1;
    }
    if (u16at(26) != 1) {
        rt::messagebox("错误", path + ibitmap_messages->not_flat);
        return -1;
    }
    if (u32at(30) != 0) {
        rt::messagebox("错误", path + ibitmap_messages->compressed);
        return -1;
    }
    std::string d;
    // The new header is one 4-byte and four 2-byte fields, 12 bytes, which is also its first
    // value.
    d.reserve(12 + bytes.size() - 54);
    biff8::put32(d, 12);
    biff8::put16(d, static_cast<std::uint32_t>(width));
    biff8::put16(d, static_cast<std::uint32_t>(height));
    biff8::put16(d, 1);
    biff8::put16(d, 24);
    // The pixel rows are copied unchanged, including any padding at the row ends.
    d.append(bytes, 54, std::string::npos);
    data = xls::blob(std::move(d));
    return 1;
}

// Turns a pixel offset and size into an anchor: the cells holding the picture's first and last
// pixel, and the position inside each. It walks right and down over the remembered column and row
// sizes, so sizes set after this call do not move the picture.
int n_xls_worksheet_v97::of_position_image(u16 col_start, u16 row_start, u16 x1, u16 y1, u16 width, u16 height)
{
    auto colw = [&](u16 c) { return static_cast<u16>(of_size_col(c).value_or(64)); };
    auto rowh = [&](u16 r) { return static_cast<u16>(of_size_row(r)); };
    u16 col_end = col_start;
    u16 row_end = row_start;
    // An offset that reaches past the start cell is dropped to 0, so the picture begins at that
    // cell's edge.
    if (x1 >= colw(col_start))
        x1 = 0;
    if (y1 >= rowh(row_start))
        y1 = 0;
    // Position of the last pixel, counted from the left edge of the start column. Offset 10 and
    // width 100 give 109.
    u16 w = static_cast<u16>(width + x1 - 1);
    u16 h = static_cast<u16>(height + y1 - 1);
    // A column of width 0 is crossed without using up width; stop at the sheet's edge as well.
    while (w >= colw(col_end) && col_end < 0xFFFF) {
        // With 64-pixel columns, 109 leaves 45 after one step, so the picture ends 45 pixels into
        // the next column.
        w = static_cast<u16>(w - colw(col_end));
        ++col_end;
    }
    while (h >= rowh(row_end) && row_end < 0xFFFF) {
        h = static_cast<u16>(h - rowh(row_end));
        ++row_end;
    }
    // A size of 0 in a start or end cell would be a divisor below. The picture is refused and no
    // record is written.
    if (colw(col_start) == 0 || colw(col_end) == 0 || rowh(row_start) == 0 || rowh(row_end) == 0)
        return -1;
    // Horizontal positions are in 1/1024 of the column's width and vertical ones in 1/256 of the
    // row's height. Offset 10 of 64 gives 160, and the end at 45 of 64 gives 720.
    u16 left = static_cast<u16>(std::trunc(static_cast<double>(x1) / colw(col_start) * 1024));
    u16 top = static_cast<u16>(std::trunc(static_cast<double>(y1) / rowh(row_start) * 256));
    u16 right = static_cast<u16>(std::trunc(static_cast<double>(w) / colw(col_end) * 1024));
    u16 bottom = static_cast<u16>(std::trunc(static_cast<double>(h) / rowh(row_end) * 256));
    return of_store_obj_picture(col_start, left, row_start, top, col_end, right, row_end, bottom);
}

// Writes the fixed 60-byte object record that of_insert_bitmap follows with the image data. The
// fields have no tags, so their order and widths are the layout, and they must add up to 0x3C.
int n_xls_worksheet_v97::of_store_obj_picture(u16 col_start, u16 x1, u16 row_start, u16 y1, u16 col_end, u16 x2,
                                              u16 row_end, u16 y2)
{
    std::string r;
    r.reserve(64);
    biff8::header(r, 0x005D, 0x003C);
    biff8::put32(r, 1);       // count of objects
    biff8::put16(r, 8);       // picture
    biff8::put16(r, 1);       // object id
    biff8::put16(r, 0x0614);  // option flags
    // Four pairs follow, each a cell index and the offset within that cell, for the left, top,
    // right and bottom edges.
    biff8::put16(r, col_start);
    biff8::put16(r, x1);
    biff8::put16(r, row_start);
    biff8::put16(r, y1);
    biff8::put16(r, col_end);
    biff8::put16(r, x2);
    biff8::put16(r, row_end);
    biff8::put16(r, y2);
    biff8::put16(r, 0);  // macro formula length
    biff8::put32(r, 0);
    biff8::put16(r, 0);
    biff8::put8(r, 9);     // background colour
    biff8::put8(r, 9);     // foreground colour
    biff8::put8(r, 0);     // fill pattern
    biff8::put8(r, 0);     // automatic fill
    biff8::put8(r, 8);     // line colour
    biff8::put8(r, 0xFF);  // line style
    biff8::put8(r, 1);     // line weight
    biff8::put8(r, 0);     // automatic border
    biff8::put16(r, 0);    // frame style
    biff8::put32(r, 9);    // image format: bitmap
    biff8::put16(r, 0);
    biff8::put16(r, 0);  // picture formula length
    biff8::put16(r, 0);
    biff8::put16(r, 1);  // picture option flags
    biff8::put32(r, 0);
    append_record(invo_data, std::move(r));
    return 1;
}
