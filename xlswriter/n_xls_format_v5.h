// Cell format of the Excel 5 writer. Everything a format holds, its setters, colour names, copy and keys
// are those of the Excel 97 format; only its two records differ: FONT carries the face name as 8-bit
// text in the workbook's code page, and XF has the 16-byte layout of the older format.
#pragma once
#include "xlswriter/n_xls_format_v97.h"
#include "xlswriter/n_xls_narrow_text.h"

#include <memory>

class n_xls_format_v5 : public n_xls_format_v97 {
public:
    explicit n_xls_format_v5(std::shared_ptr<n_xls_narrow_text> text);

    xls::blob of_get_font() const override;
    xls::blob of_get_xf(const std::u16string& as_style) override;
    // The number-format text as the FORMAT record writes it (8-bit, at most 255 bytes).
    std::string of_get_num_format_bytes() const;

private:
    std::shared_ptr<n_xls_narrow_text> invo_text;
};

using n_xls_format_v5_ref = std::shared_ptr<n_xls_format_v5>;
