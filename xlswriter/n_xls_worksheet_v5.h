// Worksheet of the Excel 5 writer. Cells, rows, columns, merges, pictures, panes, selection, page setup,
// margins, page breaks and protection are those of the Excel 97 sheet, with the older format's record
// limit of 2080 bytes; this class holds what the older format lays out differently: BOF, DIMENSIONS
// (16-bit rows), WINDOW2, text cells as LABEL records with 8-bit text (no shared string table; cut to
// 255 bytes), HEADER and FOOTER with 8-bit text, page-break entries without ranges, and the references
// to every sheet of the workbook (EXTERNCOUNT, EXTERNSHEET) that each sheet carries.
#pragma once
#include "xlswriter/n_xls_narrow_text.h"
#include "xlswriter/n_xls_worksheet_v97.h"

#include <memory>

class n_xls_worksheet_v5 : public n_xls_worksheet_v97 {
public:
    static constexpr std::uint32_t kRecordLimit = 2080;

    explicit n_xls_worksheet_v5(std::shared_ptr<n_xls_narrow_text> text);

protected:
    int write_text(std::uint32_t row, std::uint32_t col, const xls::blob& text, const fmt& format) override;
    int write_string(std::uint32_t row, std::uint32_t col, const std::u16string& text, const fmt& format) override;
    int of_store_bof(std::uint16_t ai_type) override;
    int of_store_dimensions() override;
    int of_store_window2() override;
    int of_store_text(std::uint16_t id, const xls::blob& text) override;
    std::size_t text_length(const xls::blob& utf16) const override;
    int of_store_extern_refs() override;

private:
    int write_label(std::uint32_t row, std::uint32_t col, const std::string& bytes, const fmt& format);

    std::shared_ptr<n_xls_narrow_text> invo_text;
};
