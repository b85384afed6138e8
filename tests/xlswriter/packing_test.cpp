// Byte packing, line breaks, code-page conversion and the record buffer.
#include "runtime/bigblocks.h"
#include "runtime/codepage.h"
#include "runtime/compound_file.h"
#include "runtime/msgbox.h"
#include "xls_test_util.h"
#include "xlswriter/n_xls_data.h"
#include "xlswriter/n_xls_subroutines.h"

#include <cstdlib>
#include <vector>
#include <gtest/gtest.h>

using xlstest::hex;
using xlstest::to_hex;

namespace {

struct AnsiSetting {
    explicit AnsiSetting(const char* cp) { setenv("LOYALTY_ANSI_CODEPAGE", cp, 1); }
    ~AnsiSetting() { unsetenv("LOYALTY_ANSI_CODEPAGE"); }
};

}  // namespace

TEST(BytePacking, IntegerAndDoubleFields)
{
    n_xls_subroutines_v97 sub;
    struct Case {
        char code;
        std::uint32_t value;
        const char* bytes;
    } cases[] = {
        {'v', 0x1234, "34 12"},       {'V', 0x12345678, "78 56 34 12"}, {'C', 255, "FF"},
        {'c', 256, "00"},             {'v', 70000, "70 11"},            {'V', 0, "00 00 00 00"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(to_hex(sub.of_pack(c.code, c.value)), c.bytes) << c.code << " " << c.value;
    EXPECT_EQ(to_hex(sub.of_pack('v', -1)), "FF FF");  // a signed argument keeps its low bits

    struct DCase {
        double value;
        const char* bytes;
    } dcases[] = {
        {1.0, "00 00 00 00 00 00 F0 3F"},
        {-2.5, "00 00 00 00 00 00 04 C0"},
        {0.0, "00 00 00 00 00 00 00 00"},
        {-0.0, "00 00 00 00 00 00 00 80"},
    };
    for (const auto& c : dcases)
        EXPECT_EQ(to_hex(sub.of_pack('d', c.value)), c.bytes) << c.value;
}

TEST(BytePacking, UnknownCodesShowTheMessageAndGoOn)
{
    rt::msgbox_script::enable(true);
    rt::msgbox_script::clear();
    n_xls_subroutines_v97 sub;
    EXPECT_EQ(to_hex(sub.of_pack('D', 1.0)), "00 00 00 00 00 00 00 00");
    EXPECT_TRUE(sub.of_pack('x', std::uint32_t{5}).empty());
    EXPECT_TRUE(sub.of_pack('d', std::uint32_t{5}).empty());
    const auto& log = rt::msgbox_script::log();
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[0].title, "错误");
    EXPECT_EQ(log[0].text, "参数类型错误of_pack('D',double)");
    EXPECT_EQ(log[1].text, "非法的参数类型of_pack('x', ulong)");
    EXPECT_EQ(log[2].text, "非法的参数类型of_pack('d', ulong)");
    rt::msgbox_script::clear();
}

TEST(BytePacking, HexTextAndLineBreaks)
{
    n_xls_subroutines_v97 sub;
    EXPECT_EQ(to_hex(*sub.of_pack_hex(u"ABC")), "AB 0C");
    EXPECT_EQ(to_hex(*sub.of_pack_hex(u"0a1B")), "00 1B");
    EXPECT_FALSE(sub.of_pack_hex(u"").has_value());
    EXPECT_EQ(sub.of_pack_hex(std::u16string(400, u'7'))->size(), 200u);

    struct Case {
        std::u16string in, out;
    } cases[] = {
        {u"a\r\nb", u"a\nb"}, {u"a\rb", u"a\nb"},     {u"a\r", u"a\n"},
        {u"a\r\r\nb", u"a\nb"}, {u"a\r\rb", u"a\n\nb"}, {u"plain\ntext", u"plain\ntext"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(sub.of_str2xls(c.in), c.out);
}

TEST(CodePage, UnicodeBytesKeepEveryCharacter)
{
    n_xls_subroutines_v97 sub;
    EXPECT_EQ(to_hex(sub.to_unicode(u"abc")), "61 00 62 00 63 00");
    EXPECT_TRUE(sub.to_unicode(u"").empty());
    // Chinese text, and a character the default code page 936 lacks, come out whole.
    EXPECT_EQ(to_hex(sub.to_unicode(u"会员")), "1A 4F 58 54");
    EXPECT_EQ(to_hex(sub.to_unicode(u"\U00029E3D")), "67 D8 3D DE");
    // Long texts and embedded NULs are neither emptied nor cut.
    std::u16string big(40000, u'x');
    big[100] = u'\0';
    xls::blob b = sub.to_unicode(big);
    ASSERT_EQ(b.size(), 80000u);
    EXPECT_EQ(sub.to_ansi(b), big);
}

TEST(CodePage, AnsiConversionUsesTheSetting)
{
    n_xls_subroutines_v97 sub;
    unsetenv("LOYALTY_ANSI_CODEPAGE");
    EXPECT_EQ(rt::codepage::ansi(), 936u);
    EXPECT_EQ(sub.to_ansi(sub.to_unicode(u"会员卡 abc")), u"会员卡 abc");
    EXPECT_EQ(sub.to_ansi(hex("61 00 62")), u"a");                          // odd byte ignored
    EXPECT_EQ(sub.to_ansi(xls::blob()), u"");
    EXPECT_EQ(sub.to_ansi(sub.to_unicode(u"a\u0416b")), u"a\u0416b");       // in code page 936
    EXPECT_EQ(sub.to_ansi(sub.to_unicode(u"a\uAC00b")), u"a?b");            // not in code page 936
    EXPECT_EQ(sub.to_ansi(sub.to_unicode(u"a\uAC00b"), 0, '_'), u"a_b");
    EXPECT_EQ(rt::codepage::from_utf16(u"会", 0), "\xBB\xE1");
    {
        AnsiSetting cp("1252");
        EXPECT_EQ(rt::codepage::ansi(), 1252u);
        // The setting is read once per converter (a workbook hands its reading down), never per text.
        EXPECT_EQ(sub.to_ansi(sub.to_unicode(u"a\u00E9\u4F1A")), u"a\u00E9\u4F1A");
        n_xls_subroutines_v97 sub1252;
        EXPECT_EQ(sub1252.to_ansi(sub1252.to_unicode(u"a\u00E9\u4F1A")), u"a\u00E9?");
        EXPECT_EQ(rt::codepage::from_utf16(u"\u00E9", 0), "\xE9");
    }
    {
        AnsiSetting cp("nonsense");
        EXPECT_EQ(rt::codepage::ansi(), 936u);
    }
    bool ok = true;
    EXPECT_TRUE(rt::codepage::to_utf16("x", 99999, &ok).empty());
    EXPECT_FALSE(ok);
}

TEST(RecordBuffer, KeepsBytesInOrderAndRefusesAppendsOnceWritten)
{
    n_xls_data d;
    std::string expected;
    for (std::size_t n : {0, 10, 4048, 5000, 1}) {
        std::string part(n, static_cast<char>('a' + n % 26));
        EXPECT_EQ(d.of_append(xls::blob(part)), 1);
        expected += part;
    }
    EXPECT_EQ(d.bytes(), expected);
    EXPECT_EQ(d.il_total_size(), expected.size());

    xlstest::TempDir dir;
    rt::olestorage stg;
    ASSERT_EQ(stg.open(dir.file("b.bin")), 0);
    rt::olestream st;
    ASSERT_EQ(st.open(stg, "S"), 0);
    EXPECT_EQ(d.of_write(st), 1);
    // The buffer is released: a late append or a second write is refused, not read from freed memory.
    EXPECT_TRUE(d.bytes().empty());
    EXPECT_EQ(d.of_append(xls::blob(std::string(3, 'x'))), -1);
    EXPECT_EQ(d.of_write(st), -1);
    st.close();
    EXPECT_EQ(stg.close(), 0);
}

// The large blocks of a written buffer stay in the process and are what the next buffer fills, so that
// a second workbook meets memory that is in place already; what is kept stays within its bound.
TEST(RecordBuffer, LargeBlocksAreKeptForTheNextBufferWithinTheBound)
{
    using rt::bigblocks::kSize;
    std::string expected;
    for (std::size_t i = 0; expected.size() < 2 * kSize + 100; ++i)
        expected += std::string(1000 + i % 7, static_cast<char>('a' + i % 26));
    auto fill = [&](n_xls_data& d) {
        for (std::size_t at = 0; at < expected.size(); at += 1003)
            ASSERT_EQ(d.of_append(std::string_view(expected).substr(at, 1003)), 1);
    };
    xlstest::TempDir dir;
    auto write = [&](n_xls_data& d) {
        rt::olestorage stg;
        ASSERT_EQ(stg.open(dir.file("blocks.bin")), 0);
        rt::olestream st;
        ASSERT_EQ(st.open(stg, "S"), 0);
        EXPECT_EQ(d.of_write(st), 1);
        st.close();
        EXPECT_EQ(stg.close(), 0);
    };
    n_xls_data first;
    fill(first);
    EXPECT_EQ(first.bytes(), expected);  // records that span blocks come back whole and in order
    const std::size_t before = rt::bigblocks::kept();
    write(first);
    const std::size_t kept = rt::bigblocks::kept();
    // The first block is small; the two large ones are kept.
    EXPECT_EQ(kept, std::min(before + 2 * kSize, rt::bigblocks::kKeep));
    n_xls_data second;
    fill(second);
    EXPECT_EQ(rt::bigblocks::kept(), kept - 2 * kSize);  // filled from the kept blocks, nothing new
    EXPECT_EQ(second.bytes(), expected);
    write(second);

    std::vector<void*> many;
    for (std::size_t i = 0; i < rt::bigblocks::kKeep / kSize + 4; ++i)
        many.push_back(rt::bigblocks::take());
    for (void* b : many)
        rt::bigblocks::give(b);
    EXPECT_EQ(rt::bigblocks::kept(), rt::bigblocks::kKeep);

    // The growing array over the blocks: values across a block's end, and a zeroed array.
    rt::bigblocks::array<std::uint64_t> a;
    const std::size_t n = rt::bigblocks::array<std::uint64_t>::kPerBlock + 5;
    for (std::size_t i = 0; i < n; ++i)
        a.push_back(i * 3);
    ASSERT_EQ(a.size(), n);
    EXPECT_EQ(a[0], 0u);
    EXPECT_EQ(a[n - 6], (n - 6) * 3);
    EXPECT_EQ(a[n - 1], (n - 1) * 3);
    a = rt::bigblocks::array<std::uint64_t>::zeroed(n);
    std::size_t nonzero = 0;
    for (std::size_t i = 0; i < n; ++i)
        nonzero += a[i] != 0;
    EXPECT_EQ(nonzero, 0u);  // blocks kept from the values above hold them no longer
}
