// Byte packing of record fields (n_xls_subroutines_v5) and code-page conversion (n_cst_unicode,
// n_xls_subroutines_v97), held by every writer object as invo_sub.
//
// Text ("string") is UTF-16 in memory (std::u16string). The code page that the legacy platform put
// between the writer and its UTF-16LE output is kept where text must become 8-bit (to_ansi, and the
// conversions with an explicit other code page); to_unicode of a string in the system's code page
// keeps every character, also those that the ANSI code page cannot represent.
#pragma once
#include "xlswriter/xls_blob.h"

#include <concepts>
#include <cstdint>
#include <optional>
#include <string>

class n_xls_subroutines_v5 {
public:
    virtual ~n_xls_subroutines_v5() = default;

    // Every carriage return followed by a line feed, and every run of carriage returns before a line
    // feed, becomes one line feed; then every other carriage return becomes a line feed.
    std::u16string of_str2xls(const std::u16string& as_str) const;
    // "d": the 8 bytes of the IEEE double, least significant first. Other codes: a message, 8 zero bytes.
    xls::blob of_pack(char ac_conv_type, double ad_val) const;
    // "v" 2 bytes, "V" 4 bytes, "C"/"c" 1 byte: the low bytes of the value, least significant first.
    // Other codes: a message and an empty byte string.
    xls::blob of_pack(char ac_conv_type, std::uint32_t al_val) const;
    template <std::integral T>
    xls::blob of_pack(char ac_conv_type, T al_val) const
    {
        return of_pack(ac_conv_type, static_cast<std::uint32_t>(al_val));
    }
    // The bytes a hexadecimal text spells ("0"-"9", "A"-"F"; any other character counts as 0; an odd
    // last digit is read as "0" and that digit). std::nullopt for an empty text.
    std::optional<xls::blob> of_pack_hex(const std::u16string& as_val) const;
};

class n_cst_unicode {
public:
    // The system's ANSI code page this object converts with: read from the run time's setting on first
    // use, or handed down by the workbook that created the object, so that a workbook reads the setting
    // once and never per text.
    std::uint32_t ansi() const;
    void set_ansi(std::uint32_t codepage) { ansi_ = codepage; }

    // UTF-16LE of a string whose narrow form is in `codepage` (0 = the system's ANSI code page). An empty
    // blob when there is nothing to convert or the code page is not supported.
    xls::blob of_ansi2unicode(const std::u16string& as_value, std::uint32_t codepage) const;
    xls::blob of_ansi2unicode(const std::u16string& as_value) const;
    // The text of UTF-16LE bytes (a trailing odd byte ignored) encoded in `codepage`, characters that
    // code page lacks written as `default_char`, and read back in the system's ANSI code page.
    std::u16string of_unicode2ansi(const xls::blob& a_value, std::uint16_t codepage, char default_char) const;
    std::u16string of_unicode2ansi(const xls::blob& a_value, std::uint16_t codepage) const;
    std::u16string of_unicode2ansi(const xls::blob& a_value) const;

    // The UTF-16LE bytes of a text and back, without any code page. A lone surrogate (half of a pair
    // without its other half) becomes U+FFFD, which readers accept.
    static xls::blob utf16le(const std::u16string& text);
    static void utf16le(std::u16string_view text, std::string& out);  // into `out`, replacing its bytes
    static std::u16string from_utf16le(const xls::blob& bytes);
    // UTF-16LE bytes with every lone surrogate replaced by U+FFFD (and a trailing odd byte dropped).
    static xls::blob valid_utf16le(const xls::blob& bytes);

private:
    mutable std::uint32_t ansi_ = 0;  // 0: not read yet
};

class n_xls_subroutines_v97 : public n_xls_subroutines_v5 {
public:
    std::uint32_t ansi() const { return invo_uc.ansi(); }
    void set_ansi(std::uint32_t codepage) { invo_uc.set_ansi(codepage); }
    static xls::blob valid_unicode(const xls::blob& ab_value) { return n_cst_unicode::valid_utf16le(ab_value); }
    xls::blob to_unicode(const std::u16string& as_value) const { return invo_uc.of_ansi2unicode(as_value); }
    xls::blob to_unicode(const std::u16string& as_value, std::uint16_t codepage) const
    {
        return invo_uc.of_ansi2unicode(as_value, codepage);
    }
    std::u16string to_ansi(const xls::blob& ab_value, std::uint16_t codepage) const
    {
        return invo_uc.of_unicode2ansi(ab_value, codepage);
    }
    std::u16string to_ansi(const xls::blob& ab_value) const { return invo_uc.of_unicode2ansi(ab_value); }
    std::u16string to_ansi(const xls::blob& ab_value, std::uint16_t codepage, char default_char) const
    {
        return invo_uc.of_unicode2ansi(ab_value, codepage, default_char);
    }

private:
    n_cst_unicode invo_uc;
};
