// Excel 5 workbook: one compound file whose root storage holds the single stream "Book": the workbook
// globals (BOF, CODEPAGE, the sheet references, print names, WINDOW1, 1904, FONT, FORMAT, XF, STYLE,
// PALETTE, the sheet directory, EOF) followed by every sheet.
//
// It is the Excel 97 workbook with the older format's parameters: records of at most 2080 bytes, 8-bit
// text in one code page (the system's ANSI code page unless of_set_codepage chooses another; announced in
// CODEPAGE; a character outside it becomes "?", "_" in sheet names), no shared string table, and the
// record layouts of the older format where they differ. Sheets have 65,536 rows and 256 columns.
#pragma once
#include "xlswriter/n_xls_format_v5.h"
#include "xlswriter/n_xls_narrow_text.h"
#include "xlswriter/n_xls_workbook_v97.h"
#include "xlswriter/n_xls_worksheet_v5.h"

#include <memory>

class n_xls_workbook_v5 : public n_xls_workbook_v97 {
public:
    n_xls_workbook_v5();

    // Chooses the code page of every 8-bit text and of CODEPAGE. 1, or -1 when this system cannot
    // convert it or when a sheet was added already (its name and cells hold bytes of the former one).
    int of_set_codepage(std::uint16_t aui_codepage) override;

    // BOF of the older layout: version 0x0500, the substream type, build 2412 of 1993.
    static xls::blob bof_record(std::uint16_t ai_type);

    // ---- record writers of the globals (public for the tests) ----
    int of_store_bof(std::uint16_t ai_type) override;
    int of_store_codepage() override;
    int of_store_externs();
    int of_store_boundsheet(const xls::blob& ab_sheetname, std::uint32_t al_offset) override;
    int of_store_num_format(const xls::blob& ab_format, std::uint16_t ai_index) override;
    int of_store_name_short(std::uint16_t ai_index, int ai_type, std::uint16_t ai_rowmin, std::uint16_t ai_rowmax,
                            std::int16_t ai_colmin, std::int16_t ai_colmax) override;
    int of_store_name_long(std::uint16_t ai_index, std::uint16_t ai_type, std::uint16_t ai_rowmin,
                           std::uint16_t ai_rowmax, std::uint16_t ai_colmin, std::uint16_t ai_colmax) override;

protected:
    n_xls_format_v97_ref new_format() const override;
    std::shared_ptr<n_xls_worksheet_v97> new_sheet() const override;
    xls::blob written_name(const xls::blob& ab_name) const override;
    std::uint32_t boundsheet_size(const xls::blob& ab_name) const override;
    std::uint32_t tail_size() const override;
    int of_store_workbook() override;

private:
    std::shared_ptr<n_xls_narrow_text> invo_text;
};
