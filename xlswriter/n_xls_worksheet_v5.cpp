/*
 * Builds the records of a sheet whose text is 8-bit. Text cells are encoded through the shared
 * invo_text and meet in write_label, which lets the base class accept or refuse the position
 * before any byte is built. The other overrides each assemble one record, or one group of them,
 * for the closing of the sheet. BOF, DIMENSIONS and the sheet references go to the header buffer,
 * while cells, WINDOW2 and header or footer text go to the data buffer.
 */
#include "xlswriter/n_xls_worksheet_v5.h"

#include "xlswriter/biff8_record.h"
#include "xlswriter/n_xls_workbook_v5.h"

#include <algorithm>

namespace {
// Filled by position, so the order must stay that of the fields in n_xls_bitmap_messages.
const n_xls_bitmap_messages kBitmapMessages = {" 不包含完整信息",      " 不能显示一个非法位图!",  ":最大图像宽度是65535",
                                               ":最大图像高度是65535", " 不是24bit真彩位图BITMAP", ": 仅仅提供平面位图",
                                               ": 不提供压缩的位图"};
}  // namespace

n_xls_worksheet_v5::n_xls_worksheet_v5(std::shared_ptr<n_xls_narrow_text> text)
    : n_xls_worksheet_v97(kRecordLimit), invo_text(std::move(text))
{
    ibitmap_messages = &kBitmapMessages;
    is_header_message = "头注字符必须少于255个字符";
    is_footer_message = "脚注字符少于255个字符!";
    ib_break_ranges = false;
}

// ---------------------------------------------------------------------------------------------------
// Text cells: LABEL with the text in the workbook's code page, at most 255 bytes.

int n_xls_worksheet_v5::write_label(std::uint32_t row, std::uint32_t col, const std::string& bytes, const fmt& format)
{
    std::uint16_t xf = 0;
    // Any result other than 1 is a refusal and is passed on before rec_ or the data buffer is
    // touched.
    if (int rc = begin_cell(row, col, format, xf); rc != 1)
        return rc;
    // The 8 covers row, column, XF index and text length at two bytes each; a text of 3 bytes
    // gives a record length of 11.
    auto head = biff8::cell_record(0x0204, static_cast<std::uint32_t>(8 + bytes.size()), row, col, xf);
    head.put16(static_cast<std::uint32_t>(bytes.size()));
    // rec_ still holds the previous record, so it is emptied first; it is then appended without a
    // move to keep its storage for the next cell.
    rec_.clear();
    rec_.bytes().append(head.view());
    rec_.bytes() += bytes;
    append_record(invo_data, rec_);
    return 1;
}

int n_xls_worksheet_v5::write_text(std::uint32_t row, std::uint32_t col, const xls::blob& text, const fmt& format)
{
    return write_label(row, col, invo_text->encode(text), format);
}

int n_xls_worksheet_v5::write_string(std::uint32_t row, std::uint32_t col, const std::u16string& text,
                                     const fmt& format)
{
    if (text.find(u'\r') != std::u16string::npos)
        return write_label(row, col, invo_text->encode(invo_sub.of_str2xls(text)), format);
    return write_label(row, col, invo_text->encode(text), format);
}

// ---------------------------------------------------------------------------------------------------
// Sheet records of the older layout

int n_xls_worksheet_v5::of_store_bof(std::uint16_t type)
{
    append_record(invo_header, n_xls_workbook_v5::bof_record(type));
    return 1;
}

int n_xls_worksheet_v5::of_store_dimensions()
{
    // Rows are 16-bit here: the last row + 1 of a sheet that reaches row 65535 is held at 65535
    // rather than wrapping to 0.
    const used_range u = of_used_range();
    std::string r;
    // Ten bytes are the five 16-bit values below. Only the row needs the clamp, as the last column
    // + 1 is at most 256.
    biff8::header(r, 0x0200, 10);
    for (std::uint32_t v : {u.row0, std::min<std::uint32_t>(u.row1, 0xFFFF), u.col0, u.col1, 0u})
        biff8::put16(r, v);
    append_record(invo_header, std::move(r));
    return 1;
}

int n_xls_worksheet_v5::of_store_window2()
{
    // The flags, the first row and column shown (0), the grid-line colour (0).
    std::string r;
    biff8::header(r, 0x023E, 10);
    biff8::put16(r, window2_flags());
    r.append(8, '\0');
    append_record(invo_data, std::move(r));
    return 1;
}

std::size_t n_xls_worksheet_v5::text_length(const xls::blob& utf16) const
{
    // Measured in encoded bytes with a far higher limit than the 255 of of_store_text, which would
    // hide an overlong text.
    return invo_text->encode(utf16, '?', 0xFFFF).size();
}

int n_xls_worksheet_v5::of_store_text(std::uint16_t id, const xls::blob& text)
{
    // The limit of 255 keeps the length within the single count byte written below.
    std::string bytes = invo_text->encode(text, '?', 255);
    std::string r;
    biff8::header(r, id, static_cast<std::uint32_t>(1 + bytes.size()));
    biff8::put8(r, static_cast<std::uint32_t>(bytes.size()));
    r += bytes;
    append_record(invo_data, std::move(r));
    return 1;
}

int n_xls_worksheet_v5::of_store_extern_refs()
{
    // EXTERNCOUNT, then one EXTERNSHEET per sheet of the workbook: this sheet as a reference to itself,
    // every other by its written name.
    const auto& sheets = invo_workbook->invo_worksheets;
    // The count includes this sheet, matching the loop's one reference per entry.
    of_store_externcount(static_cast<std::uint16_t>(sheets.size()));
    for (const auto& s : sheets) {
        const auto& other = static_cast<const n_xls_worksheet_v97&>(*s);
        if (&other == this) {
            of_store_externsheet(is_worksheetname);
        } else {
            std::string r;
            biff8::externsheet(r, other.written_name().view());
            append_record(invo_header, std::move(r));
        }
    }
    return 1;
}
