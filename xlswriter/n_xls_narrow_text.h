// 8-bit text of the Excel 5 writer: every text of its records (sheet names, cells, font names, number
// formats, header and footer) in the workbook's one code page, cut to what its length field counts.
// One object per workbook, shared by its sheets and formats, so that a change of code page reaches them
// all; it keeps one converter open for all texts.
#pragma once
#include "runtime/codepage.h"
#include "xlswriter/xls_blob.h"

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

class n_xls_narrow_text {
public:
    explicit n_xls_narrow_text(unsigned codepage);
    // Switches to another code page. False (and nothing changes) when this system cannot convert it.
    bool set_codepage(unsigned codepage);
    unsigned codepage() const { return encoder_->codepage(); }
    // The text's bytes in the code page: a character the code page lacks becomes `missing`; a result
    // longer than `limit` bytes is cut at the last whole character that fits (never inside one of the
    // two bytes of a double-byte character).
    std::string encode(std::u16string_view text, char missing = '?', std::size_t limit = 255);
    // The same for UTF-16LE bytes.
    std::string encode(const xls::blob& utf16le, char missing = '?', std::size_t limit = 255);

private:
    std::unique_ptr<rt::codepage::encoder> encoder_;
};
