// Excel 97 workbook: writes one compound file whose root storage holds the single stream "Workbook":
// the workbook-global records (BOF to EOF) followed by every sheet's records.
//
// Use: of_create(file name), of_addworksheet, of_addformat and the format setters, cells through the
// sheets, then of_close once. Nothing reaches the file before of_close; the compound-file layer writes
// under a temporary name and moves the file into place only when everything was written, so a failed
// export (of_close answers -1) leaves no truncated file under the chosen name.
#pragma once
#include "runtime/compound_file.h"
#include "xlswriter/n_cst_sst.h"
#include "xlswriter/n_xls_data.h"
#include "xlswriter/n_xls_format_v97.h"
#include "xlswriter/n_xls_workbook.h"
#include "xlswriter/n_xls_worksheet_v97.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// The texts of the workbook's refusals; the Excel 5 writer words a few of them differently.
struct n_xls_workbook_messages {
    const char* no_file;        // of_create without a file name
    const char* not_closed;     // of_create on a workbook that has a file open
    const char* open_title;     // title of the box when the file cannot be created
    const char* open_text;      // its text
    const char* name_too_long;  // sheet name over 31 characters
    const char* bad_name;       // sheet name with : * ? / or a backslash
    const char* duplicate;      // sheet name given twice
};

class n_xls_workbook_v97 : public n_xls_workbook {
public:
    n_xls_workbook_v97();

    // ---- the writer interface ----
    std::uint32_t ue_add_string(const std::u16string& as_value) override;
    std::uint32_t ue_add_unicode(const xls::blob& ab_string) override;
    using n_xls_workbook::of_add_worksheet;
    n_xls_worksheet_ref of_add_worksheet() override;
    n_xls_worksheet_ref of_add_worksheet(const xls::blob& ab_worksheetname) override;
    n_xls_worksheet_ref of_add_worksheet(const std::u16string& as_worksheetname) override;
    // Assembles and writes the file. 1 when it was written (or when no file was opened), -1 when the
    // file could not be written; nothing is then left under the chosen name. A second call writes
    // nothing and answers as the first.
    int of_close() override;
    // Registers the default and the hyperlink formats and prepares the file. 1, or -1 with a message.
    int of_create(const std::u16string& as_filename) override;
    int of_set_codepage(std::uint16_t aui_codepage) override;
    // Sets palette entry 8..63; anything else is refused with a message and -1.
    int of_set_custom_color(int ai_index, int ai_red, int ai_green, int ai_blue) override;
    int of_set_palette_xl97() override;
    n_xls_format_ref of_add_format() override;

    // ---- state read by the sheets, the tests and the assembly ----
    bool ib_fileclosed = true;
    std::vector<xls::blob> ib_sheetnames;
    std::u16string is_sheetname = u"Sheet";
    std::int16_t ii_selected = 0;
    std::array<std::array<std::int16_t, 4>, 56> ii_palette{};
    std::uint16_t iui_codepage = 1252;
    std::uint32_t il_datasize = 0;
    std::uint32_t il_biffsize = 0;
    std::uint16_t iui_limit = 8224;  // longest record, header included; longer ones continue
    std::uint16_t iui_title_rowmax = 65535;  // last row of a print-titles name over whole columns
    bool ib_1904 = false;
    n_xls_format_v97_ref invo_tmp_format;
    n_xls_format_v97_ref invo_url_format;

    const n_xls_data& globals() const { return invo_data; }
    n_cst_sst& sst() { return invo_sst; }
    n_xls_worksheet_v97& sheet(std::size_t i) const  // 1-based
    {
        return static_cast<n_xls_worksheet_v97&>(*invo_worksheets[i - 1]);
    }

    // ---- record writers of the globals (public for the tests) ----
    int of_append(const xls::blob& ablb_data);
    int of_append(const xls::blob& ablb_header, const xls::blob& ablb_data);
    xls::blob of_add_continue(const xls::blob& ablb_data) const;
    virtual int of_store_bof(std::uint16_t ai_type);
    int of_store_eof();
    virtual int of_store_codepage();
    int of_store_window1();
    int of_store_1904();
    int of_store_all_fonts();
    int of_store_all_num_formats();
    int of_store_all_xfs();
    int of_store_all_styles();
    int of_store_style();
    int of_store_palette();
    int of_store_sst(std::uint32_t al_offset);
    int of_store_extsst();
    int of_calc_sheet_offsets();
    virtual int of_store_boundsheet(const xls::blob& ab_sheetname, std::uint32_t al_offset);
    int of_store_externs();
    int of_store_supbook();
    int of_store_externsheet();
    int of_store_externcount(std::uint16_t ai_cxals);
    int of_get_externs_size() const;
    int of_get_names_size() const;
    int of_store_names();
    virtual int of_store_name_short(std::uint16_t ai_index, int ai_type, std::uint16_t ai_rowmin, std::uint16_t ai_rowmax,
                            std::int16_t ai_colmin, std::int16_t ai_colmax);
    virtual int of_store_name_long(std::uint16_t ai_index, std::uint16_t ai_type, std::uint16_t ai_rowmin,
                           std::uint16_t ai_rowmax, std::uint16_t ai_colmin, std::uint16_t ai_colmax);
    virtual int of_store_num_format(const xls::blob& ab_format, std::uint16_t ai_index);
    static bool of_is_number(const std::u16string& as_str);
    static bool of_is_zero_started_number(const std::u16string& as_str);

protected:
    // What the Excel 5 writer changes by overriding: the objects it makes, the written form of a sheet
    // name, the size of the sheet directory and what follows it, and the record sequence.
    virtual n_xls_format_v97_ref new_format() const;
    virtual std::shared_ptr<n_xls_worksheet_v97> new_sheet() const;
    // The sheet name as the sheet directory writes it (UTF-16LE here); the duplicate test compares these.
    virtual xls::blob written_name(const xls::blob& ab_name) const { return ab_name; }
    virtual std::uint32_t boundsheet_size(const xls::blob& ab_name) const;
    // Bytes of the global records between the sheet directory and the first sheet, EOF included.
    virtual std::uint32_t tail_size() const;
    virtual int of_store_workbook();
    // The first steps of storing: a sheet for an empty workbook, the first sheet selected unless another
    // was activated, every sheet closed; then BOF and CODEPAGE. False when there is no sheet to write.
    bool begin_store();
    // WINDOW1, 1904, the fonts, number formats, cell formats, STYLE and PALETTE, in this order.
    void store_window_and_formats();
    int of_store_ole_file();

    const n_xls_workbook_messages* imsg;
    const char* is_stream_name = "Workbook";
    std::unique_ptr<rt::olestorage> istg_doc;
    int ii_close_result = 0;  // 0 until of_close has written (or failed to write) the file
    n_xls_data invo_data;
    n_cst_sst invo_sst;
};
