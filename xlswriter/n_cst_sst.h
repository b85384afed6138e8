// Shared string table of the Excel 97 writer: every text cell adds its UTF-16LE text; equal texts share
// one 0-based index. At the end it produces the SST record with as many CONTINUE records as the strings
// need, and the EXTSST record of bucket positions.
//
// Bucket size: 8 strings, or more when needed so that EXTSST stays one record (at most 1027 buckets).
// A string longer than one record continues over as many CONTINUE records as it needs, each
// continuation starting with the flags byte. A text longer than 65,535 characters (the most a string
// entry can count) is cut to that length.
//
// The texts are kept one after another in the run time's large blocks and found through an open-addressing table of
// their hashes, so that a workbook of many distinct texts costs a few large allocations, not two per text.
#pragma once
#include "runtime/bigblocks.h"
#include "xlswriter/n_xls_subroutines.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

struct st_extsst_item {
    std::uint16_t ii_relative_pos = 0;  // offset of the entry from the header of the record it begins in
    std::uint32_t il_absolute_pos = 0;  // stream offset of the entry
};

class n_cst_sst {
public:
    static constexpr std::uint32_t il_limit = 8224;           // largest record, header included
    static constexpr std::uint32_t kMaxChars = 65535;         // largest character count of an entry
    static constexpr std::uint32_t kMaxBuckets = (il_limit - 4 - 2) / 8;  // 1027: EXTSST in one record

    n_cst_sst() = default;
    n_cst_sst(const n_cst_sst&) = delete;
    n_cst_sst& operator=(const n_cst_sst&) = delete;
    ~n_cst_sst();

    std::uint32_t of_add_string(const std::u16string& as_value);
    std::uint32_t of_add_string(const xls::blob& ab_value);
    // The SST record and its CONTINUE records, headers included; `offset` is the stream offset of the
    // SST record's first byte. Rebuilds the bucket table.
    xls::blob of_get_sst(std::uint32_t al_offest);
    // The same bytes handed to `out` a record at a time, without building them in one piece first.
    void of_put_sst(std::uint32_t al_offset, const std::function<void(std::string_view)>& out);
    // The EXTSST record of the buckets of the latest of_get_sst.
    xls::blob of_get_extsst() const;

    std::uint32_t il_total_in_doc() const { return il_total_in_doc_; }
    std::uint32_t il_total_unique() const { return static_cast<std::uint32_t>(ib_st_.size()); }
    std::uint16_t ii_string_per_extsst() const { return ii_string_per_extsst_; }
    const std::vector<st_extsst_item>& extsst_items() const { return i_extsst_items_; }

private:
    std::string_view keep(std::string_view text);  // a copy of the text in the blocks
    void grow();

    n_cst_unicode invo_unicode_;
    n_xls_subroutines_v97 invo_sub_;
    std::uint32_t il_total_in_doc_ = 0;
    rt::bigblocks::array<std::string_view> ib_st_;   // the unique texts, in index order
    std::vector<char*> blocks_;                      // their bytes, in the run time's large blocks
    std::size_t text_bytes_ = 0;                     // bytes of all the unique texts
    std::size_t block_left_ = 0;                     // free bytes at its end
    // hash high half | index + 1; 0 empty
    rt::bigblocks::array<std::uint64_t> slots_ = rt::bigblocks::array<std::uint64_t>::zeroed(1024);
    std::uint16_t ii_string_per_extsst_ = 8;
    std::vector<st_extsst_item> i_extsst_items_;
};
