// Growable record buffer of the spreadsheet writer: bytes are appended in any amounts and kept in chunks
// of at most 4048 bytes, so an append never concatenates onto one ever-growing byte string. of_write
// hands the chunks, in order, to a compound-file stream; the chunk boundaries leave no trace.
#pragma once
#include "xlswriter/xls_blob.h"

#include <cstdint>
#include <string>
#include <vector>

namespace rt {
class olestream;
}

class n_xls_data {
public:
    int of_add_item();
    // Appends the bytes (an empty byte string begins no chunk). Returns 1.
    int of_append(const xls::blob& ab_data);
    // Writes every chunk to the stream in order, then releases the chunks; the counters keep their
    // values. Returns 1 (a failed write is reported by the storage when it is closed).
    int of_write(rt::olestream& ai_stream);

    std::uint32_t il_count() const { return il_count_; }
    std::uint32_t il_total_size() const { return il_total_size_; }
    std::uint16_t ii_current_size() const { return ii_current_size_; }
    std::size_t chunk_size(std::size_t i) const { return ib_arr_[i].size(); }  // 0-based, for tests

    static constexpr std::uint16_t ii_max_current_size = 4048;

private:
    std::vector<std::string> ib_arr_;
    std::uint32_t il_count_ = 0;
    std::uint32_t il_total_size_ = 0;
    std::uint16_t ii_current_size_ = ii_max_current_size;
};
