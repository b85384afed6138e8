// Record buffer of the spreadsheet writer: records are appended into blocks filled to the brim (no byte
// is ever copied twice) and handed to a compound-file stream block by block. The first block is small
// (most buffers, the sheets' headers among them, stay small); the rest are the run time's large blocks
// (2 MiB), which a written buffer gives back for the next sheet or workbook to use while they are still
// in memory. Once written, the buffer is released and refuses further appends, so a call that comes
// after the workbook was closed is answered -1 instead of writing into a released buffer.
#pragma once
#include "runtime/bigblocks.h"
#include "xlswriter/xls_blob.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace rt {
class olestream;
}

class n_xls_data {
public:
    static constexpr std::size_t kFirstBlockSize = std::size_t(64) << 10;
    static constexpr std::size_t kBlockSize = rt::bigblocks::kSize;

    n_xls_data() = default;
    n_xls_data(const n_xls_data&) = delete;
    n_xls_data& operator=(const n_xls_data&) = delete;
    ~n_xls_data() { release(); }

    // Appends the bytes. 1, or -1 once the buffer was written.
    int of_append(std::string_view bytes)
    {
        if (written_)
            return -1;
        if (bytes.empty())
            return 1;  // an empty view may carry a null pointer, which memcpy must not get
        if (bytes.size() > left_)
            return append_spanning(bytes);
        std::memcpy(end_, bytes.data(), bytes.size());
        end_ += bytes.size();
        left_ -= bytes.size();
        total_ += bytes.size();
        return 1;
    }
    int of_append(const xls::blob& ab_data) { return of_append(ab_data.view()); }
    // Appends a record of at most 32 bytes held in a 32-byte array (the cell records): one fixed copy.
    int append_short(const char (&record)[32], std::size_t size)
    {
        if (written_)
            return -1;
        if (left_ < 32)
            return append_spanning(std::string_view(record, size));
        std::memcpy(end_, record, 32);
        end_ += size;
        left_ -= size;
        total_ += size;
        return 1;
    }
    // Writes the buffer to the stream and releases it. 1, or -1 when the stream refused the bytes or the
    // buffer was written already.
    int of_write(rt::olestream& ai_stream);

    std::uint32_t il_total_size() const { return static_cast<std::uint32_t>(total_); }
    bool written() const { return written_; }
    std::string bytes() const;  // the bytes not yet written, in one string (for tests)

private:
    int append_spanning(std::string_view bytes);
    void release() noexcept;
    // Bytes held by block i (all but the last are full).
    std::size_t block_used(std::size_t i) const { return i + 1 < blocks_.size() ? size_of(i) : size_of(i) - left_; }
    static std::size_t size_of(std::size_t i) { return i == 0 ? kFirstBlockSize : kBlockSize; }

    std::vector<char*> blocks_;  // the first from new[], the others large blocks
    char* end_ = nullptr;  // where the next byte goes in the last block
    std::size_t left_ = 0;  // free bytes there
    std::uint64_t total_ = 0;
    bool written_ = false;
};
