/*
 * Converts text between byte encodings and UTF-16, using iconv for code pages and hand-written
 * loops for UTF-8. A call resolves code page 0 through the environment setting, turns the number
 * into an iconv name and opens a descriptor; a descriptor that will not open is how an unsupported
 * code page shows. The conversion loops pass text through a fixed buffer and step over input that
 * iconv rejects, leaving a substitute, so bad text does not end a conversion. One encoding loop
 * serves both the one-shot function and the reusable encoder, which differ in how long the
 * descriptor lives.
 */
#include "runtime/codepage.h"

#include <bit>
#include <cerrno>
#include <cstdlib>
#include <iconv.h>
#include <string>

namespace rt::codepage {
namespace {

const unsigned kDefaultAnsi = 936;

// The iconv name of a Windows code-page number.
std::string iconv_name(unsigned cp)
{
    // Lists the numbers that need a name of their own. Any other number becomes CP plus its
    // digits, so 936 gives CP936, and a number iconv does not know fails later in iconv_open.
    switch (cp) {
    case 65001: return "UTF-8";
    case 1200: return "UTF-16LE";
    case 1201: return "UTF-16BE";
    case 20127: return "ASCII";
    case 54936: return "GB18030";
    case 20936: return "GB2312";
    case 28591: return "ISO-8859-1";
    case 28592: return "ISO-8859-2";
    case 28595: return "ISO-8859-5";
    case 20866: return "KOI8-R";
    case 51949: return "EUC-KR";
    case 51932: return "EUC-JP";
    default: return "CP" + std::to_string(cp);
    }
}

// Code page 0 must be replaced before iconv_name sees it, or the name would come out as CP0.
unsigned resolve(unsigned cp) { return cp == 0 ? ansi() : cp; }

// One iconv descriptor per call: conversions are not hot enough to warrant a cache, and a descriptor
// carries shift state that must not leak from one text to the next.
class Converter {
public:
    Converter(const std::string& to, const std::string& from) : cd_(iconv_open(to.c_str(), from.c_str())) {}
    ~Converter()
    {
        // iconv_open reports failure as the value -1, not as null, and such a descriptor must not
        // be closed.
        if (valid())
            iconv_close(cd_);
    }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;
    bool valid() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
    iconv_t get() const { return cd_; }

private:
    iconv_t cd_;
};

// Expects a valid code point: no surrogate and at most 0x10FFFF, which utf8_to_utf16 checks first.
// U+1F600 less 0x10000 is 0xF600; its upper ten bits 0x3D give D83D and its lower ten bits 0x200
// give DE00.
void append_unit(std::u16string& out, char32_t c)
{
    if (c < 0x10000) {
        out.push_back(static_cast<char16_t>(c));
    } else {
        c -= 0x10000;
        out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
        out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
    }
}

}  // namespace

unsigned ansi()
{
    const char* v = std::getenv("LOYALTY_ANSI_CODEPAGE");
    if (!v || !*v)
        return kDefaultAnsi;
    char* end = nullptr;
    unsigned long n = std::strtoul(v, &end, 10);
    // The whole value must be a number: 936x stops at the x and is refused. Zero is refused too,
    // because it stands for the ANSI code page itself.
    if (*end != '\0' || n == 0 || n > 65535)
        return kDefaultAnsi;
    return static_cast<unsigned>(n);
}

std::string ansi_setting_problem()
{
    const char* v = std::getenv("LOYALTY_ANSI_CODEPAGE");
    if (!v || !*v)
        return std::string();
    char* end = nullptr;
    unsigned long n = std::strtoul(v, &end, 10);
    // These tests must stay in step with ansi(). The check with supported() is extra: ansi()
    // returns a number in range as it is, even when iconv does not know it.
    if (*end != '\0' || n == 0 || n > 65535 || !supported(static_cast<unsigned>(n)))
        return std::string("代码页设置 LOYALTY_ANSI_CODEPAGE=") + v + " 无效：本系统不支持该代码页。";
    return std::string();
}

bool supported(unsigned codepage)
{
    Converter c("UTF-16LE", iconv_name(resolve(codepage)));
    return c.valid();
}

std::u16string to_utf16(std::string_view bytes, unsigned codepage, bool* ok)
{
    Converter conv("UTF-16LE", iconv_name(resolve(codepage)));
    if (ok)
        *ok = conv.valid();
    std::u16string out;
    if (!conv.valid())
        return out;
    // One UTF-16 unit per byte is an estimate that avoids most regrowth; the text is not limited
    // to it.
    out.reserve(bytes.size());
    char* in = const_cast<char*>(bytes.data());
    size_t inLeft = bytes.size();
    char buf[8192];
    while (inLeft > 0) {
        char* o = buf;
        size_t oLeft = sizeof buf;
        size_t r = iconv(conv.get(), &in, &inLeft, &o, &oLeft);
        // Saved at once, because growing the output string below could change errno.
        int err = errno;
        // iconv was asked for UTF-16LE, so the units are put together low byte first, whatever the
        // byte order of the machine. What was converted before an error is kept as well.
        for (char* p = buf; p + 1 < o; p += 2)
            out.push_back(static_cast<char16_t>(static_cast<unsigned char>(p[0]) |
                                                (static_cast<unsigned char>(p[1]) << 8)));
        if (r == static_cast<size_t>(-1)) {
            // Only the buffer is full. iconv has already moved in and inLeft past what it
            // converted, so the next pass goes on from there.
            if (err == E2BIG)
                continue;
            // Invalid or incomplete sequence: one replacement character for the offending byte.
            out.push_back(u'\uFFFD');
            // Skipping just one byte lets decoding pick up again at the next one, and it
            // guarantees progress. A lead byte cut off at the end of the text also ends up here.
            ++in;
            --inLeft;
            // Puts the descriptor back in its initial shift state before the following bytes are
            // decoded.
            iconv(conv.get(), nullptr, nullptr, nullptr, nullptr);
        }
    }
    return out;
}

namespace {
// Encodes with an open descriptor (UTF-16LE to the code page).
std::string encode_with(iconv_t cd, std::u16string_view text, char default_char, bool* used_default)
{
    if (used_default)
        *used_default = false;
    std::string out;
    std::string src;
    char* in;
    if constexpr (std::endian::native == std::endian::little) {
        // The text's code units are UTF-16LE as they lie in memory; iconv only reads its input.
        in = const_cast<char*>(reinterpret_cast<const char*>(text.data()));
    } else {
        src.resize(text.size() * 2);
        for (size_t i = 0; i < text.size(); ++i) {
            src[2 * i] = static_cast<char>(text[i] & 0xFF);
            src[2 * i + 1] = static_cast<char>(text[i] >> 8);
        }
        in = src.data();
    }
    out.reserve(text.size());
    size_t inLeft = text.size() * 2;
    char buf[8192];
    while (inLeft > 0) {
        char* o = buf;
        size_t oLeft = sizeof buf;
        size_t r = iconv(cd, &in, &inLeft, &o, &oLeft);
        int err = errno;
        out.append(buf, o);
        if (r == static_cast<size_t>(-1)) {
            if (err == E2BIG)
                continue;
            // A character the code page lacks, or a broken surrogate: skip the whole character.
            size_t skip = 2;
            // Read low byte first, as the input is UTF-16LE on either kind of machine.
            unsigned unit = static_cast<unsigned char>(in[0]) | (static_cast<unsigned char>(in[1]) << 8);
            if (inLeft >= 4 && unit >= 0xD800 && unit < 0xDC00) {
                unsigned next = static_cast<unsigned char>(in[2]) | (static_cast<unsigned char>(in[3]) << 8);
                // A valid pair is one character and gets one substitute: with '?', an emoji that
                // the code page lacks gives one question mark, not two. A lone surrogate skips 2
                // bytes.
                if (next >= 0xDC00 && next < 0xE000)
                    skip = 4;
            }
            if (inLeft < skip)
                skip = inLeft;
            out.push_back(default_char);
            if (used_default)
                *used_default = true;
            in += skip;
            inLeft -= skip;
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
        }
    }
    // Return a stateful encoding to its initial state.
    char* o = buf;
    size_t oLeft = sizeof buf;
    // Writes any closing shift sequence into the output and resets the descriptor, which is what
    // lets encoder use it again for the next text.
    iconv(cd, nullptr, nullptr, &o, &oLeft);
    out.append(buf, o);
    return out;
}
}  // namespace

std::string from_utf16(std::u16string_view text, unsigned codepage, char default_char, bool* used_default,
                       bool* ok)
{
    Converter conv(iconv_name(resolve(codepage)), "UTF-16LE");
    if (ok)
        *ok = conv.valid();
    // Cleared here as well, so the caller's flag is defined even when the code page is not
    // supported and encode_with is not reached.
    if (used_default)
        *used_default = false;
    if (!conv.valid())
        return std::string();
    return encode_with(conv.get(), text, default_char, used_default);
}

// codepage_ must stay declared before cd_, since the second initializer reads it. Code page 0 is
// resolved once here, so a later change of the setting does not affect an existing encoder.
encoder::encoder(unsigned codepage)
    : codepage_(resolve(codepage)), cd_(iconv_open(iconv_name(codepage_).c_str(), "UTF-16LE"))
{
}

encoder::~encoder()
{
    if (valid())
        iconv_close(static_cast<iconv_t>(cd_));
}

bool encoder::valid() const { return cd_ != reinterpret_cast<void*>(-1); }

std::string encoder::encode(std::u16string_view text, char default_char, bool* used_default)
{
    if (!valid()) {
        if (used_default)
            *used_default = false;
        return std::string();
    }
    return encode_with(static_cast<iconv_t>(cd_), text, default_char, used_default);
}

std::u16string utf8_to_utf16(std::string_view s)
{
    std::u16string out;
    out.reserve(s.size());
    size_t i = 0;
    while (i < s.size()) {
        unsigned char b = static_cast<unsigned char>(s[i]);
        char32_t c;
        size_t len;
        if (b < 0x80) {
            c = b;
            len = 1;
        } else if ((b & 0xE0) == 0xC0) {
            c = b & 0x1F;
            len = 2;
        } else if ((b & 0xF0) == 0xE0) {
            c = b & 0x0F;
            len = 3;
        } else if ((b & 0xF8) == 0xF0) {
            c = b & 0x07;
            len = 4;
        } else {
            // A stray continuation byte or an impossible lead byte costs one replacement
            // character, and decoding resumes at the next byte.
            out.push_back(u'\uFFFD');
            ++i;
            continue;
        }
        // Checked before the continuation bytes are read, so a sequence cut off at the end does
        // not read past the text.
        bool good = i + len <= s.size();
        for (size_t k = 1; good && k < len; ++k) {
            unsigned char t = static_cast<unsigned char>(s[i + k]);
            if ((t & 0xC0) != 0x80)
                good = false;
            else
                c = (c << 6) | (t & 0x3F);
        }
        // Smallest code point that needs each length, indexed by length. It rejects overlong
        // forms: C0 80 decodes to 0, below 0x80, and becomes two replacement characters, one per
        // byte.
        static const char32_t kMin[5] = {0, 0, 0x80, 0x800, 0x10000};
        if (!good || c < kMin[len] || c > 0x10FFFF || (c >= 0xD800 && c < 0xE000)) {
            out.push_back(u'\uFFFD');
            ++i;
            continue;
        }
        append_unit(out, c);
        i += len;
    }
    return out;
}

std::string utf16_to_utf8(std::u16string_view t)
{
    std::string out;
    out.reserve(t.size());
    for (size_t i = 0; i < t.size(); ++i) {
        char32_t c = t[i];
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < t.size() && t[i + 1] >= 0xDC00 && t[i + 1] < 0xE000) {
            // Undoes the split made by append_unit: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200
            // = 0x1F600. The extra step of i passes over the second half.
            c = 0x10000 + ((c - 0xD800) << 10) + (t[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c < 0xE000) {
            c = 0xFFFD;
        }
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else if (c < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (c >> 12)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else {
            // U+1F600 comes out as F0 9F 98 80: three bits in the first byte, then six in each of
            // the others.
            out.push_back(static_cast<char>(0xF0 | (c >> 18)));
            out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

}  // namespace rt::codepage
