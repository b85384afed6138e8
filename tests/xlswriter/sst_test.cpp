// The shared string table: indexes, the SST record with its CONTINUE records, and EXTSST.
#include "runtime/compound_file.h"
#include "xls_test_util.h"
#include "xlswriter/n_cst_sst.h"
#include "xlswriter/n_xls_data.h"

#include <gtest/gtest.h>

using xlstest::hex;
using xlstest::to_hex;

namespace {

std::uint32_t u16at(const std::string& b, std::size_t i)
{
    return static_cast<unsigned char>(b[i]) | (static_cast<unsigned char>(b[i + 1]) << 8);
}
std::uint32_t u32at(const std::string& b, std::size_t i) { return u16at(b, i) | (u16at(b, i + 2) << 16); }

struct Record {
    std::uint32_t id;
    std::size_t start;  // offset of the header in the bytes
    std::string body;
};

// Reads the SST bytes back as a reader would: record by record, each no larger than 8224 bytes, strings
// continuing into the next record after a flags byte. Also returns where each entry begins.
std::vector<std::u16string> read_sst(const xls::blob& sst, std::vector<Record>& records,
                                     std::vector<std::pair<std::size_t, std::size_t>>& entryPos)
{
    const std::string& b = sst.bytes();
    for (std::size_t at = 0; at < b.size();) {
        Record r{u16at(b, at), at, b.substr(at + 4, u16at(b, at + 2))};
        EXPECT_LE(r.body.size() + 4, 8224u);
        EXPECT_EQ(r.id, records.empty() ? 0x00FCu : 0x003Cu);
        at += 4 + r.body.size();
        records.push_back(std::move(r));
    }
    std::vector<std::u16string> out;
    std::size_t rec = 0, pos = 8;
    const std::uint32_t unique = u32at(records[0].body, 4);
    for (std::uint32_t i = 0; i < unique; ++i) {
        if (pos == records[rec].body.size()) {
            ++rec;
            pos = 0;
        }
        EXPECT_LE(pos + 3, records[rec].body.size()) << "entry header divided";
        entryPos.emplace_back(rec, pos + 4);
        std::size_t chars = u16at(records[rec].body, pos);
        EXPECT_EQ(records[rec].body[pos + 2], '\x01');
        pos += 3;
        std::u16string s;
        while (s.size() < chars) {
            if (pos == records[rec].body.size()) {
                ++rec;
                EXPECT_EQ(records[rec].body[0], '\x01');
                pos = 1;
            }
            s.push_back(static_cast<char16_t>(u16at(records[rec].body, pos)));
            pos += 2;
        }
        out.push_back(s);
    }
    EXPECT_EQ(rec + 1, records.size());
    return out;
}

std::u16string text_of(std::size_t units, char16_t fill, int tag)
{
    std::u16string s = u"#" + std::u16string(1, static_cast<char16_t>(u'A' + tag));
    s.resize(units, fill);
    return s;
}

// Checks the bytes and buckets of a table against what a reader finds in them.
void check_round_trip(n_cst_sst& sst, const std::vector<std::u16string>& strings, std::uint32_t offset)
{
    xls::blob bytes = sst.of_get_sst(offset);
    std::vector<Record> records;
    std::vector<std::pair<std::size_t, std::size_t>> pos;
    EXPECT_EQ(read_sst(bytes, records, pos), strings);
    const auto& items = sst.extsst_items();
    const std::size_t per = sst.ii_string_per_extsst();
    ASSERT_EQ(items.size(), (strings.size() + per - 1) / per);
    for (std::size_t k = 0; k < items.size(); ++k) {
        auto [rec, rel] = pos[k * per];
        EXPECT_EQ(items[k].ii_relative_pos, rel);
        EXPECT_EQ(items[k].il_absolute_pos, offset + records[rec].start + rel);
    }
    xls::blob ext = sst.of_get_extsst();
    EXPECT_EQ(ext.size(), 6 + 8 * items.size());
    EXPECT_LE(ext.size(), 8224u);
}

}  // namespace

TEST(SharedStrings, PublishedExample)
{
    n_cst_sst sst;
    EXPECT_EQ(sst.of_add_string(hex("61 00 62 00")), 0u);
    EXPECT_EQ(sst.of_add_string(std::u16string(u"ab")), 0u);
    EXPECT_EQ(sst.of_add_string(hex("63 00")), 1u);
    EXPECT_EQ(sst.il_total_in_doc(), 3u);
    EXPECT_EQ(sst.il_total_unique(), 2u);
    EXPECT_EQ(to_hex(sst.of_get_sst(100)),
              "FC 00 14 00 03 00 00 00 02 00 00 00 02 00 01 61 00 62 00 01 00 01 63 00");
    EXPECT_EQ(to_hex(sst.of_get_extsst()), "FF 00 0A 00 08 00 70 00 00 00 0C 00 00 00");

    n_cst_sst empty;
    EXPECT_EQ(to_hex(empty.of_get_sst(0)), "FC 00 08 00 00 00 00 00 00 00 00 00");
    EXPECT_EQ(to_hex(empty.of_get_extsst()), "FF 00 02 00 08 00");

    n_cst_sst blank;
    blank.of_add_string(xls::blob());
    EXPECT_EQ(to_hex(blank.of_get_sst(0)), "FC 00 0B 00 01 00 00 00 01 00 00 00 00 00 01");
}

TEST(SharedStrings, RecordBoundaries)
{
    // Strings of the given lengths (in characters) fill the SST record up to a chosen room; then a
    // 10-character string follows. Expected: the SST body length and how the next record begins.
    struct Case {
        const char* name;
        std::vector<std::size_t> before;
        std::size_t sstBody;
        bool continuesWithFlags;
    } cases[] = {
        {"exact fit", {4000, 103}, 8220, false},          // 8006 + 206 + 6 = 8212 bytes of entries
        {"room 4", {4000, 101}, 8216, false},             // the next string goes whole into CONTINUE
        {"room 5", {3000, 1000, 99}, 8220, true},         // split with one character here
        {"room 6", {4000, 100}, 8219, true},              // split with one character, one byte unused
    };
    for (const auto& c : cases) {
        n_cst_sst sst;
        std::vector<std::u16string> strings;
        int tag = 0;
        for (auto n : c.before)
            strings.push_back(text_of(n, u'x', tag++));
        strings.push_back(text_of(10, u'y', tag++));
        for (const auto& s : strings)
            sst.of_add_string(s);
        xls::blob bytes = sst.of_get_sst(0);
        EXPECT_EQ(u16at(bytes.bytes(), 2), c.sstBody) << c.name;
        EXPECT_EQ(bytes[c.sstBody + 4 + 4] == 0x01, c.continuesWithFlags) << c.name;
        check_round_trip(sst, strings, 0);
    }
}

TEST(SharedStrings, LongStringsAndManyBuckets)
{
    // 17 strings make 3 buckets of 8; strings far longer than a record continue over several.
    n_cst_sst small;
    std::vector<std::u16string> strings;
    for (int i = 0; i < 17; ++i)
        strings.push_back(text_of(i == 3 ? 20000 : i == 9 ? 4109 : 5, u'长', i % 26));
    for (const auto& s : strings)
        small.of_add_string(s);
    check_round_trip(small, strings, 777);
    EXPECT_EQ(small.extsst_items().size(), 3u);

    // Many distinct strings: the bucket grows so that EXTSST stays one record.
    n_cst_sst many;
    strings.clear();
    for (int i = 0; i < 70000; ++i) {
        strings.push_back(u"s" + std::u16string(1, static_cast<char16_t>(0x4E00 + i % 5000)) +
                          std::u16string(1, static_cast<char16_t>(u'0' + i / 5000)));
        many.of_add_string(strings.back());
    }
    check_round_trip(many, strings, 5000);
    EXPECT_EQ(many.ii_string_per_extsst(), 69);

    // A text beyond what an entry can count is cut to 65,535 characters.
    n_cst_sst huge;
    huge.of_add_string(std::u16string(70000, u'z'));
    strings = {std::u16string(65535, u'z')};
    check_round_trip(huge, strings, 0);
}

TEST(SharedStrings, ReadBackByXlrd)
{
    // A minimal workbook around the table: globals (BOF, BOUNDSHEET, SST, EXTSST, EOF) and one sheet of
    // LABELSST cells, two strings per row.
    n_xls_subroutines_v97 sub;
    auto rec = [&](std::uint32_t id, const xls::blob& body) { return sub.of_pack('v', id) + sub.of_pack('v', body.size()) + body; };
    auto bof = [&](std::uint32_t type) {
        return rec(0x0809, sub.of_pack('v', 0x0600) + sub.of_pack('v', type) + sub.of_pack('v', 0x0DBB) +
                               sub.of_pack('v', 0x07CC) + sub.of_pack('V', 0) + sub.of_pack('V', 6));
    };
    const int count = 70000;
    n_cst_sst sst;
    xls::blob cells;
    for (int i = 0; i < count; ++i) {
        std::u16string s = u"str" + std::u16string(1, static_cast<char16_t>(u'0' + i % 10));
        for (int v = i; v > 0; v /= 10)
            s.push_back(static_cast<char16_t>(u'0' + v % 10));
        if (i % 1000 == 7)
            s += std::u16string(9500, u'长');
        std::uint32_t index = sst.of_add_string(sub.to_unicode(s));
        cells += rec(0x00FD, sub.of_pack('v', i / 2) + sub.of_pack('v', i % 2) + sub.of_pack('v', 0) + sub.of_pack('V', index));
    }
    xls::blob name = sub.to_unicode(u"Sheet1");
    const std::uint32_t bsSize = 12 + static_cast<std::uint32_t>(name.size());
    xls::blob sstBytes = sst.of_get_sst(20 + bsSize);
    xls::blob extsst = sst.of_get_extsst();
    const std::uint32_t sheetAt = 20 + bsSize + static_cast<std::uint32_t>(sstBytes.size() + extsst.size()) + 4;
    n_xls_data data;
    data.of_append(bof(0x0005));
    data.of_append(rec(0x0085, sub.of_pack('V', sheetAt) + sub.of_pack('v', 0) + sub.of_pack('C', 6) + sub.of_pack('C', 1) + name));
    data.of_append(sstBytes);
    data.of_append(extsst);
    data.of_append(rec(0x000A, xls::blob()));
    ASSERT_EQ(data.il_total_size(), sheetAt);
    data.of_append(bof(0x0010));
    data.of_append(cells);
    data.of_append(rec(0x000A, xls::blob()));

    xlstest::TempDir dir;
    const std::string path = dir.file("sst.xls");
    rt::olestorage stg;
    ASSERT_EQ(stg.open(path), 0);
    rt::olestream st;
    ASSERT_EQ(st.open(stg, "Workbook"), 0);
    data.of_write(st);
    st.close();
    ASSERT_EQ(stg.close(), 0);

    auto r = xlstest::run_python(dir, R"(
import xlrd
book = xlrd.open_workbook(')" + path + R"(')
sh = book.sheet_by_index(0)
for i in range(70000):
    s = 'str' + str(i % 10) + ''.join(reversed(str(i))) if i else 'str0'
    if i % 1000 == 7:
        s += '长' * 9500
    v = sh.cell_value(i // 2, i % 2)
    if v != s:
        print('string', i, 'differs:', repr(v[:40])); raise SystemExit(1)
print('OK')
)");
    EXPECT_EQ(r.out, "OK\n");
}
