#include "xlswriter/n_xls_workbook_v5.h"

#include "xlswriter/biff8_record.h"

namespace {
const n_xls_workbook_messages kMessages = {"没有指定文件名称!", "当前WorkBook没有关闭", "错误",
                                           "文件不能共享\r\n打开文件失败!", "Worksheet名称必须少于31个字符!",
                                           "非法的Worksheet名称", "重复的WorkSheet名称"};

// The head of a NAME record of a built-in name of sheet `index` (0-based), up to its formula.
void name_head(std::string& r, std::uint32_t body, std::uint32_t formula, std::uint16_t index, std::uint32_t type)
{
    biff8::header(r, 0x0018, body);
    biff8::put16(r, 0x0020);  // a built-in name
    biff8::put8(r, 0);        // no shortcut key
    biff8::put8(r, 1);        // the name is one byte: its built-in code
    biff8::put16(r, formula);
    biff8::put16(r, static_cast<std::uint32_t>(index) + 1);  // the sheet's EXTERNSHEET entry
    biff8::put16(r, static_cast<std::uint32_t>(index) + 1);  // the sheet
    for (int i = 0; i < 4; ++i)
        biff8::put8(r, 0);
    biff8::put8(r, type);
}

// A 3D area reference to the sheet's own EXTERNSHEET entry, rows and columns given.
void area_ref(std::string& r, std::uint16_t index, std::uint32_t last_word, std::uint32_t row0, std::uint32_t row1,
              std::uint32_t col0, std::uint32_t col1)
{
    biff8::put8(r, 0x3B);
    // The sheet's EXTERNSHEET entry counted back from 0xFFFF, four reserved words, first and last sheet,
    // first and last row; then first and last column in a byte each.
    for (std::uint32_t w : {0xFFFFu - index, 0u, 0u, 0x1087u, last_word, std::uint32_t{index}, std::uint32_t{index}, row0, row1})
        biff8::put16(r, w);
    biff8::put8(r, col0);
    biff8::put8(r, col1);
}
}  // namespace

n_xls_workbook_v5::n_xls_workbook_v5()
{
    ii_biff_version = 0x0500;
    iui_limit = 2080;
    iui_title_rowmax = 0x3FFF;
    is_stream_name = "Book";
    imsg = &kMessages;
    iui_codepage = static_cast<std::uint16_t>(invo_sub.ansi());
    invo_text = std::make_shared<n_xls_narrow_text>(iui_codepage);
}

int n_xls_workbook_v5::of_set_codepage(std::uint16_t codepage)
{
    // Sheet names and cells already hold bytes of the former code page: a file must have only one.
    if (!invo_worksheets.empty() || !invo_text->set_codepage(codepage))
        return -1;
    iui_codepage = codepage;
    return 1;
}

n_xls_format_v97_ref n_xls_workbook_v5::new_format() const { return std::make_shared<n_xls_format_v5>(invo_text); }

std::shared_ptr<n_xls_worksheet_v97> n_xls_workbook_v5::new_sheet() const
{
    auto sheet = std::make_shared<n_xls_worksheet_v5>(invo_text);
    sheet->invo_sub.set_ansi(invo_sub.ansi());
    return sheet;
}

xls::blob n_xls_workbook_v5::written_name(const xls::blob& name) const
{
    return xls::blob(invo_text->encode(name, '_', 255));
}

std::uint32_t n_xls_workbook_v5::boundsheet_size(const xls::blob& name) const
{
    return 11 + static_cast<std::uint32_t>(name.size());
}

std::uint32_t n_xls_workbook_v5::tail_size() const { return 4; }

xls::blob n_xls_workbook_v5::bof_record(std::uint16_t type)
{
    std::string r;
    biff8::header(r, 0x0809, 8);
    biff8::put16(r, 0x0500);
    biff8::put16(r, type);
    biff8::put16(r, 0x096C);
    biff8::put16(r, 0x07C9);
    return xls::blob(std::move(r));
}

int n_xls_workbook_v5::of_store_bof(std::uint16_t type) { return of_append(bof_record(type)); }

int n_xls_workbook_v5::of_store_codepage()
{
    std::string r;
    biff8::header(r, 0x0042, 2);
    biff8::put16(r, iui_codepage);
    return of_append(xls::blob(std::move(r)));
}

int n_xls_workbook_v5::of_store_externs()
{
    of_store_externcount(static_cast<std::uint16_t>(ib_sheetnames.size()));
    for (const auto& name : ib_sheetnames) {
        std::string r;
        biff8::externsheet(r, name.view());
        of_append(xls::blob(std::move(r)));
    }
    return 1;
}

int n_xls_workbook_v5::of_store_boundsheet(const xls::blob& name, std::uint32_t offset)
{
    std::string r;
    biff8::header(r, 0x0085, static_cast<std::uint32_t>(7 + name.size()));
    biff8::put32(r, offset);
    biff8::put16(r, 0);
    biff8::put8(r, static_cast<std::uint32_t>(name.size()));
    r += name.bytes();
    return of_append(xls::blob(std::move(r)));
}

int n_xls_workbook_v5::of_store_num_format(const xls::blob& text, std::uint16_t index)
{
    std::string bytes = invo_text->encode(text, '?', 255);
    std::string r;
    biff8::header(r, 0x041E, static_cast<std::uint32_t>(3 + bytes.size()));
    biff8::put16(r, index);
    biff8::put8(r, static_cast<std::uint32_t>(bytes.size()));
    r += bytes;
    return of_append(xls::blob(std::move(r)));
}

int n_xls_workbook_v5::of_store_name_short(std::uint16_t index, int type, std::uint16_t rowmin, std::uint16_t rowmax,
                                           std::int16_t colmin, std::int16_t colmax)
{
    std::string r;
    name_head(r, 0x0024, 0x0015, index, static_cast<std::uint32_t>(type));
    area_ref(r, index, 0x8005, rowmin, rowmax, static_cast<std::uint16_t>(colmin), static_cast<std::uint16_t>(colmax));
    return of_append(xls::blob(std::move(r)));
}

int n_xls_workbook_v5::of_store_name_long(std::uint16_t index, std::uint16_t type, std::uint16_t rowmin,
                                          std::uint16_t rowmax, std::uint16_t colmin, std::uint16_t colmax)
{
    std::string r;
    name_head(r, 0x003D, 0x002E, index, type);
    biff8::put8(r, 0x29);     // a sub-expression of the length that follows
    biff8::put16(r, 0x002B);  // two references and the operator
    area_ref(r, index, 0x8008, 0, 0x3FFF, colmin, colmax);
    area_ref(r, index, 0x8008, rowmin, rowmax, 0, 0xFF);
    biff8::put8(r, 0x10);  // union
    return of_append(xls::blob(std::move(r)));
}

int n_xls_workbook_v5::of_store_workbook()
{
    if (!begin_store())
        return -1;
    of_store_externs();
    of_store_names();
    store_window_and_formats();
    of_calc_sheet_offsets();
    for (std::size_t i = 1; i <= invo_worksheets.size(); ++i)
        of_store_boundsheet(sheet(i).ib_worksheetname, sheet(i).il_offset);
    of_store_eof();
    return of_store_ole_file();
}
