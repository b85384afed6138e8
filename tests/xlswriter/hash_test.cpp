// The string-keyed and byte-keyed hash tables, their maps, and the unsigned-long key list.
#include "export/support/n_associated_ulong_srv.h"
#include "xlswriter/n_cst_hash.h"
#include "xls_test_util.h"
#include "xlswriter/n_cst_hash_blob.h"

#include <gtest/gtest.h>

using keys_t = std::vector<std::optional<std::u16string>>;

// The chain numbers below pin the placement rule: hash modulo (capacity - 1), plus 1. At capacity
// 8, u"abc" gives remainder 0 and chain 1; at capacity 16 it gives remainder 6 and chain 7.
TEST(StringHash, HashValuesAndPlacement)
{
    EXPECT_EQ(n_cst_hash::of_hash(u""), 0u);
    // A null key hashes to 0 just as the empty key does, so the hash alone cannot tell the two
    // apart.
    EXPECT_EQ(n_cst_hash::of_hash(std::nullopt), 0u);
    EXPECT_EQ(n_cst_hash::of_hash(u"A"), 67u);
    EXPECT_EQ(n_cst_hash::of_hash(u"a"), 100u);
    EXPECT_EQ(n_cst_hash::of_hash(u"abc"), 112371u);

    n_cst_hash_long m;
    m.of_set_value(u"abc", 1);
    EXPECT_EQ(m.chain_of(u"abc"), 1);  // 112371 mod 7 = 0
    // With u"abc" stored, seven of these keys fill the table to 8; the eighth finds it full and
    // doubles the capacity, which moves u"abc" to another chain.
    for (int i = 0; i < 8; ++i)
        m.of_set_value(u"k" + std::u16string(1, static_cast<char16_t>(u'0' + i)), i);
    EXPECT_EQ(m.of_get_capacity(), 16);
    EXPECT_EQ(m.chain_of(u"abc"), 7);  // 112371 mod 15 = 6
}

TEST(StringHash, GrowthListingDeletionAndLimits)
{
    n_cst_hash_long m;
    EXPECT_EQ(m.of_get_capacity(), 8);
    keys_t keys{u"junk"};
    // The list is cleared even when the table is empty, so "junk" must not survive.
    EXPECT_EQ(m.of_get_keys(keys), 0);
    EXPECT_TRUE(keys.empty());
    // Deleting an absent key still returns 1, so the result does not tell whether anything was
    // removed.
    EXPECT_EQ(m.of_delete_key(u"x"), 1);

    for (int i = 0; i < 8; ++i)
        m.of_set_value(std::u16string(1, static_cast<char16_t>(u'a' + i)), i);
    EXPECT_EQ(m.of_get_capacity(), 8);
    EXPECT_EQ(m.field_count(), 8);
    m.of_set_value(u"a", 100);  // the ninth call grows first, even for a stored key
    EXPECT_EQ(m.of_get_capacity(), 16);
    EXPECT_EQ(m.field_count(), 8);
    // The move to 16 slots must keep the entries that the ninth call did not touch.
    for (int i = 1; i < 8; ++i)
        EXPECT_EQ(m.of_get_value(std::u16string(1, static_cast<char16_t>(u'a' + i))), i);
    EXPECT_EQ(m.of_get_value(u"a"), 100);

    // Case and trailing blanks make different keys; the empty key is ordinary; 0 is a value, NULL too.
    n_cst_hash_long k;
    k.of_set_value(u"Key", 1);
    k.of_set_value(u"key", 2);
    k.of_set_value(u"key ", 3);
    k.of_set_value(u"", 0);
    k.of_set_value(u"null", std::nullopt);
    EXPECT_EQ(k.of_get_value(u"Key"), 1);
    EXPECT_EQ(k.of_get_value(u"key "), 3);
    EXPECT_EQ(k.of_get_value(u""), 0);
    EXPECT_TRUE(k.of_key_exists(u"null"));
    EXPECT_EQ(k.of_get_value(u"null"), std::nullopt);
    // Hash 0 leaves remainder 0 at every capacity, so the empty key stays in chain 1.
    EXPECT_EQ(k.chain_of(u""), 1);
    // A NULL key makes a new entry each time and is never found.
    EXPECT_EQ(k.of_set_value(std::nullopt, 7), 1);
    EXPECT_EQ(k.of_set_value(std::nullopt, 8), 1);
    // Five distinct keys plus two null-key entries make 7.
    EXPECT_EQ(k.field_count(), 7);
    EXPECT_FALSE(k.of_key_exists(std::nullopt));

    // Keys of one chain list newest first; deleting from the middle keeps the chain.
    n_cst_hash_long c;
    std::vector<std::u16string> same;
    // Collects three one-character keys whose hashes divide by 7, so at the starting capacity of 8
    // they all share chain 1.
    for (char16_t ch = u'!'; same.size() < 3; ++ch)
        if (n_cst_hash::of_hash(std::u16string(1, ch)) % 7 == 0)
            same.push_back(std::u16string(1, ch));
    for (auto& s : same)
        c.of_set_value(s, 1);
    c.of_get_keys(keys);
    ASSERT_EQ(keys.size(), 3u);
    EXPECT_EQ(*keys[0], same[2]);
    EXPECT_EQ(*keys[2], same[0]);
    c.of_delete_key(same[1]);
    EXPECT_TRUE(c.of_key_exists(same[0]));
    EXPECT_TRUE(c.of_key_exists(same[2]));
    EXPECT_FALSE(c.of_key_exists(same[1]));
    EXPECT_EQ(c.field_count(), 2);

    // Requests round up to a power of two: 9 becomes 16 and 100 becomes 128, while an exact 16
    // stays.
    struct Cap {
        long request;
        long capacity;
    } caps[] = {{8, 8}, {9, 16}, {16, 16}, {17, 32}, {100, 128}, {1000, 1024}};
    for (auto cp : caps) {
        n_cst_hash_long t;
        EXPECT_EQ(t.of_set_capacity(cp.request), 1);
        EXPECT_EQ(t.of_get_capacity(), cp.capacity) << cp.request;
    }
    n_cst_hash_long lim;
    lim.of_set_max_capacity(-5);
    EXPECT_EQ(lim.max_capacity(), -1);
    lim.of_set_max_capacity(3);
    EXPECT_EQ(lim.max_capacity(), 8);
    lim.of_set_max_capacity(12);
    // A request for 9 needs 16 slots, which exceeds the ceiling of 12, so it is refused.
    EXPECT_EQ(lim.of_set_capacity(9), -1);
    // The ninth key cannot trigger growth under that ceiling, yet it is still stored; the chains
    // just get longer.
    for (int i = 0; i < 9; ++i)
        lim.of_set_value(std::u16string(1, static_cast<char16_t>(u'a' + i)), i);
    EXPECT_EQ(lim.of_get_capacity(), 8);
    EXPECT_EQ(lim.field_count(), 9);
    EXPECT_EQ(lim.of_get_value(u"i"), 8);
}

TEST(BlobHash, ByteKeysAndUnsignedValues)
{
    using xlstest::hex;
    EXPECT_EQ(n_cst_hash_blob::of_hash(xls::blob()), 0u);
    EXPECT_EQ(n_cst_hash_blob::of_hash(hex("61 62 63")), 112371u);
    // Zero bytes count towards the hash, so the UTF-16 bytes of a text hash differently from its
    // single-byte form.
    EXPECT_EQ(n_cst_hash_blob::of_hash(hex("61 00 62 00 63 00")), 3918397533u);

    n_cst_unicode_hash_long m;
    EXPECT_EQ(m.of_get_value(hex("41")), std::nullopt);
    // Looking up a missing key must not create an entry.
    EXPECT_EQ(m.field_count(), 0);
    m.of_set_value(hex("41"), 40000);
    m.of_set_value(hex("41 00"), 4294967295u);
    EXPECT_EQ(m.of_get_value(hex("41")), 40000u);
    EXPECT_EQ(m.of_get_value(hex("41 00")), 4294967295u);
    m.of_set_value(hex("41"), 5);
    EXPECT_EQ(m.field_count(), 2);
    EXPECT_EQ(m.of_get_value(hex("41")), 5u);

    // Growth depends on stored entries, not on calls: this loop ends with the ninth call, but only
    // 8 keys exist and no call found the table full. The next call does, and grows it although it
    // only replaces a value.
    for (int i = 0; i < 6; ++i)
        m.of_set_value(xls::blob(std::string(1, static_cast<char>('a' + i))), i);
    EXPECT_EQ(m.of_get_capacity(), 8);
    m.of_set_value(hex("41"), 6);
    EXPECT_EQ(m.of_get_capacity(), 16);
    std::vector<xls::blob> keys;
    EXPECT_EQ(m.of_get_keys(keys), 8);
    EXPECT_EQ(m.of_delete_key(hex("41")), 1);
    EXPECT_FALSE(m.of_key_exists(hex("41")));
    EXPECT_EQ(m.field_count(), 7);

    n_cst_unicode_hash_long lim;
    lim.of_set_max_capacity(10);
    // The ceiling is kept as 10, not rounded, but doubling from 8 would pass it, so all 20 keys
    // share 8 slots.
    EXPECT_EQ(lim.max_capacity(), 10);
    for (int i = 0; i < 20; ++i)
        lim.of_set_value(xls::blob(std::string(1, static_cast<char>(i))), i);
    EXPECT_EQ(lim.of_get_capacity(), 8);
    EXPECT_EQ(lim.of_extend_hash(1), -1);
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(lim.of_get_value(xls::blob(std::string(1, static_cast<char>(i)))), static_cast<std::uint32_t>(i));
}

// Positions count from 1, and 0 means no position was found or the key was refused.
TEST(UlongKeyList, PositionsLookupAndSort)
{
    n_associated_ulong_srv l;
    EXPECT_EQ(l.of_get_keys_count(), 0u);
    EXPECT_EQ(l.of_get_key_index(5), 0u);
    EXPECT_EQ(l.of_get_index_min_key(0), 0u);
    EXPECT_EQ(l.of_sort_keys(), 1);
    EXPECT_EQ(l.of_add_key(std::nullopt), 0u);
    EXPECT_EQ(l.of_add_key(7), 1u);
    EXPECT_EQ(l.of_add_key(3), 2u);
    EXPECT_EQ(l.of_add_key(7), 3u);
    EXPECT_EQ(l.of_get_key_index(7), 1u);
    EXPECT_EQ(l.of_find_key(3), 2u);
    // The list is 7, 3, 7. The smallest key not below 4 is 7, and the tie goes to the later
    // position, whereas of_get_key_index returns the first.
    EXPECT_EQ(l.of_get_index_min_key(4), 3u);
    EXPECT_EQ(l.of_get_index_min_key(8), 0u);
    EXPECT_EQ(l.of_get_key(4), std::nullopt);
    l.of_add_key(0);
    l.of_sort_keys();
    // Sorting also drops duplicates: 7, 3, 7, 0 becomes 0, 3, 7, so positions obtained earlier no
    // longer hold.
    ASSERT_EQ(l.of_get_keys_count(), 3u);
    EXPECT_EQ(l.of_get_key(1), 0u);
    EXPECT_EQ(l.of_get_key(2), 3u);
    EXPECT_EQ(l.of_get_key(3), 7u);
    EXPECT_EQ(l.of_get_key_index(7), 3u);

    n_associated_ulong_srv big;
    big.of_add_key(4294967295u);
    // The bound is inclusive, so the largest 32-bit key matches itself.
    EXPECT_EQ(big.of_get_index_min_key(4294967295u), 1u);
}
