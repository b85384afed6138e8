/*
 * Packs numbers and hexadecimal text into record bytes, unifies line breaks, and moves text
 * between UTF-16 and bytes. The packing methods keep no state; the conversions share one cached
 * value, the system code page, which ansi() reads when it is first needed. Conversions that
 * involve another code page pass through 8-bit text, while the static functions turn code units
 * into bytes and back directly. Numbers and code units are split by shifts, so the byte order does
 * not depend on the machine.
 */
#include "xlswriter/n_xls_subroutines.h"

#include "runtime/codepage.h"
#include "runtime/msgbox.h"

#include <cstring>

std::u16string n_xls_subroutines_v5::of_str2xls(const std::u16string& s) const
{
    if (s.find(u'\r') == std::u16string::npos)
        return s;
    std::u16string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        if (s[i] != u'\r') {
            out.push_back(s[i++]);
            continue;
        }
        std::size_t run = 0;
        while (i < s.size() && s[i] == u'\r') {
            ++run;
            ++i;
        }
        // The line feed belongs to the whole run before it: two returns and a line feed give one
        // line feed, but two returns before a letter give two.
        if (i < s.size() && s[i] == u'\n') {
            out.push_back(u'\n');
            ++i;
        } else {
            out.append(run, u'\n');
        }
    }
    return out;
}

xls::blob n_xls_subroutines_v5::of_pack(char code, double value) const
{
    if (code != 'd') {
        rt::messagebox("错误", "参数类型错误of_pack('" + std::string(1, code) + "',double)");
        return xls::blob(std::string(8, '\0'));
    }
    std::uint64_t bits;
    // Copying the bits lets the double be shifted like an integer: 1.0 is 0x3FF0000000000000 and
    // becomes six zero bytes, then F0 3F.
    std::memcpy(&bits, &value, sizeof bits);
    std::string b(8, '\0');
    for (int i = 0; i < 8; ++i)
        b[i] = static_cast<char>((bits >> (8 * i)) & 0xFF);
    return xls::blob(std::move(b));
}

xls::blob n_xls_subroutines_v5::of_pack(char code, std::uint32_t value) const
{
    int n;
    switch (code) {
    case 'v': n = 2; break;
    case 'V': n = 4; break;
    case 'C':
    case 'c': n = 1; break;
    default:
        rt::messagebox("错误", "非法的参数类型of_pack('" + std::string(1, code) + "', ulong)");
        return xls::blob();
    }
    std::string b(static_cast<std::size_t>(n), '\0');
    // Bytes above the field's width are dropped without a message: 0x12345 packed with 'v' gives
    // 45 23.
    for (int i = 0; i < n; ++i)
        b[i] = static_cast<char>((value >> (8 * i)) & 0xFF);
    return xls::blob(std::move(b));
}

std::optional<xls::blob> n_xls_subroutines_v5::of_pack_hex(const std::u16string& s) const
{
    if (s.empty())
        return std::nullopt;
    auto digit = [](char16_t c) -> int {
        if (c >= u'0' && c <= u'9')
            return c - u'0';
        if (c >= u'A' && c <= u'F')
            return c - u'A' + 10;
        return 0;
    };
    std::string out;
    out.reserve(s.size() / 2 + 1);
    std::size_t i = 0;
    // Pairs are taken from the left, so only the last digit stands alone: "1AF" gives 1A 0F.
    if (s.size() % 2 == 1) {
        // An odd text: its last character is read as the pair "0" and that character.
        for (; i + 1 < s.size(); i += 2)
            out.push_back(static_cast<char>(digit(s[i]) * 16 + digit(s[i + 1])));
        out.push_back(static_cast<char>(digit(s[i])));
    } else {
        for (; i < s.size(); i += 2)
            out.push_back(static_cast<char>(digit(s[i]) * 16 + digit(s[i + 1])));
    }
    return xls::blob(std::move(out));
}

namespace {
bool high_half(char16_t c) { return c >= 0xD800 && c < 0xDC00; }
bool low_half(char16_t c) { return c >= 0xDC00 && c < 0xE000; }
// The code unit to write at position i: U+FFFD for half of a surrogate pair without its other half.
char16_t checked_unit(const std::u16string_view t, std::size_t i)
{
    // Neighbours are read from the source text, not from the output, so a replaced half does not
    // affect the next one: in high, high, low the first becomes U+FFFD and the other two stay a
    // pair.
    char16_t c = t[i];
    if (high_half(c))
        return i + 1 < t.size() && low_half(t[i + 1]) ? c : u'\uFFFD';
    if (low_half(c))
        return i > 0 && high_half(t[i - 1]) ? c : u'\uFFFD';
    return c;
}
}  // namespace

std::uint32_t n_cst_unicode::ansi() const
{
    // Zero doubles as the unread mark, which is why the member is mutable and a value set
    // beforehand prevents the read.
    if (ansi_ == 0)
        ansi_ = rt::codepage::ansi();
    return ansi_;
}

void n_cst_unicode::utf16le(std::u16string_view text, std::string& b)
{
    b.resize(text.size() * 2);
    for (std::size_t i = 0; i < text.size(); ++i) {
        char16_t c = text[i] >= 0xD800 && text[i] < 0xE000 ? checked_unit(text, i) : text[i];
        b[2 * i] = static_cast<char>(c & 0xFF);
        b[2 * i + 1] = static_cast<char>(c >> 8);
    }
}

xls::blob n_cst_unicode::utf16le(const std::u16string& text)
{
    xls::blob b;
    utf16le(text, b.bytes());
    return b;
}

xls::blob n_cst_unicode::valid_utf16le(const xls::blob& bytes)
{
    std::size_t n = bytes.size() / 2;
    bool clean = bytes.size() % 2 == 0;
    // The high byte of a unit shows whether it is a surrogate (D8 to DF). Even a proper pair ends
    // this quick test; the slower round trip then keeps it and replaces only lone halves.
    for (std::size_t i = 0; clean && i < n; ++i)
        clean = bytes[2 * i + 1] < 0xD8 || bytes[2 * i + 1] >= 0xE0;
    return clean ? bytes : utf16le(from_utf16le(bytes));
}

std::u16string n_cst_unicode::from_utf16le(const xls::blob& bytes)
{
    std::u16string t(bytes.size() / 2, u'\0');
    for (std::size_t i = 0; i < t.size(); ++i)
        t[i] = static_cast<char16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
    return t;
}

xls::blob n_cst_unicode::of_ansi2unicode(const std::u16string& value, std::uint32_t codepage) const
{
    if (value.empty())
        return xls::blob();
    const unsigned cp = codepage == 0 ? ansi() : codepage;
    if (cp == ansi())
        return utf16le(value);
    // Another code page: the text's narrow form in the system code page, decoded in that code page.
    bool ok = false;
    // Characters the system code page lacks are already lost in the inner step, before the bytes
    // are read as the other code page.
    std::u16string decoded = rt::codepage::to_utf16(rt::codepage::from_utf16(value, ansi()), cp, &ok);
    return ok ? utf16le(decoded) : xls::blob();
}

xls::blob n_cst_unicode::of_ansi2unicode(const std::u16string& value) const { return of_ansi2unicode(value, 0); }

std::u16string n_cst_unicode::of_unicode2ansi(const xls::blob& value, std::uint16_t codepage, char default_char) const
{
    if (value.size() < 2)
        return std::u16string();
    bool ok = false;
    std::string narrow = rt::codepage::from_utf16(from_utf16le(value), codepage == 0 ? ansi() : codepage,
                                                  default_char, nullptr, &ok);
    if (!ok)
        return std::u16string();
    // The bytes are read back in the system code page, not the one they were written in: U+0410
    // written in 1251 is byte C0, which a 1252 system returns as U+00C0.
    return rt::codepage::to_utf16(narrow, ansi());
}

std::u16string n_cst_unicode::of_unicode2ansi(const xls::blob& value, std::uint16_t codepage) const
{
    return of_unicode2ansi(value, codepage, '?');
}

std::u16string n_cst_unicode::of_unicode2ansi(const xls::blob& value) const { return of_unicode2ansi(value, 0); }
