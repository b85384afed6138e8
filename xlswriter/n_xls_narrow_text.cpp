/*
 * Converts UTF-16 text to the workbook's 8-bit code page through one held converter; UTF-16LE
 * bytes are decoded first and then take the same path, so both forms are cut alike.
 */
#include "xlswriter/n_xls_narrow_text.h"

#include "xlswriter/n_xls_subroutines.h"

n_xls_narrow_text::n_xls_narrow_text(unsigned codepage) : encoder_(std::make_unique<rt::codepage::encoder>(codepage))
{
}

bool n_xls_narrow_text::set_codepage(unsigned codepage)
{
    auto next = std::make_unique<rt::codepage::encoder>(codepage);
    if (codepage == 0 || !next->valid())
        return false;
    encoder_ = std::move(next);
    return true;
}

std::string n_xls_narrow_text::encode(std::u16string_view text, char missing, std::size_t limit)
{
    std::string out = encoder_->encode(text, missing);
    if (out.size() <= limit)
        return out;
    // Too long: take whole characters (a surrogate pair is one) while they fit.
    out.clear();
    for (std::size_t i = 0; i < text.size();) {
        std::size_t n = text[i] >= 0xD800 && text[i] < 0xDC00 && i + 1 < text.size() ? 2 : 1;
        std::string piece = encoder_->encode(text.substr(i, n), missing);
        // The limit counts converted bytes, not characters: with limit 5 and two-byte characters,
        // two go in (4 bytes) and the third, which would make 6, ends the loop.
        if (out.size() + piece.size() > limit)
            break;
        out += piece;
        i += n;
    }
    return out;
}

std::string n_xls_narrow_text::encode(const xls::blob& utf16le, char missing, std::size_t limit)
{
    return encode(n_cst_unicode::from_utf16le(utf16le), missing, limit);
}
