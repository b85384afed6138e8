// One row of a data view: current values, and (once changed) the values as retrieved with the
// changed-item marks. The values live in the data view's row store, next to those of the rows
// retrieved with it, so that passes over many rows read memory in order.
#pragma once
#include "runtime/bigblocks.h"
#include "runtime/dataview/value.h"

#include <algorithm>
#include <cstddef>
#include <memory>
#include <new>
#include <vector>

namespace rt::dv {

enum class RowStatus : uint8_t { NotModified, DataModified, New, NewModified };

struct Row {
    Value* v = nullptr;  // `n` values, owned by the RowStore, right after the row itself
    struct Changes {
        std::vector<Value> orig;
        std::vector<uint8_t> modified;
    };
    std::unique_ptr<Changes> ch;
    uint32_t n = 0;
    RowStatus status = RowStatus::NotModified;
    bool selected = false;

    const Value& original(size_t c) const { return ch ? ch->orig[c] : v[c]; }
    bool itemModified(size_t c) const { return ch && ch->modified[c]; }
    void ensureChanges()
    {
        if (!ch) {
            ch = std::make_unique<Changes>();
            ch->orig.assign(v, v + n);
            ch->modified.assign(n, 0);
        }
    }
    void clearChanges() { ch.reset(); }
};

// Owns rows and their values. Each row is laid out with its values right behind it, the rows one
// after another in blocks, so that a pass over the rows in the order they were made reads memory in
// order. Rows are handed out as pointers that stay valid until clear(). The first block is small (most
// lists are short); the others are the run time's large blocks, which a store gives back when it goes,
// so that the next list made anew fills memory that is in place already instead of faulting in new pages.
class RowStore {
public:
    RowStore() = default;
    RowStore(const RowStore&) = delete;
    RowStore& operator=(const RowStore&) = delete;
    ~RowStore()
    {
        clear();
        for (Block& b : m_spare)
            release(b);
    }

    Row* make(uint32_t columns)
    {
        static_assert(sizeof(Row) % alignof(Value) == 0 && alignof(Row) >= alignof(Value));
        const size_t bytes = sizeof(Row) + size_t(columns) * sizeof(Value);
        if (m_blocks.empty() || m_blocks.back().size - m_blocks.back().used < bytes) {
            m_blocks.reserve(m_blocks.size() + 1);
            if (!m_spare.empty() && m_spare.back().size >= bytes) {
                m_blocks.push_back(m_spare.back());
                m_spare.pop_back();
            } else if (m_blocks.empty() && bytes <= kFirst) {
                m_blocks.push_back(Block{static_cast<std::byte*>(::operator new(kFirst)), kFirst, 0});
            } else if (bytes <= rt::bigblocks::kSize) {
                m_blocks.push_back(Block{static_cast<std::byte*>(rt::bigblocks::take()), rt::bigblocks::kSize, 0});
            } else {
                m_blocks.push_back(Block{static_cast<std::byte*>(::operator new(bytes)), bytes, 0});
            }
        }
        Block& b = m_blocks.back();
        std::byte* at = b.mem + b.used;
        b.used += bytes;
        Row* r = new (at) Row;
        r->n = columns;
        r->v = reinterpret_cast<Value*>(at + sizeof(Row));
        std::uninitialized_value_construct_n(r->v, columns);
        return r;
    }
    void clear()
    {
        for (Block& b : m_blocks) {
            for (size_t pos = 0; pos < b.used;) {
                Row* r = reinterpret_cast<Row*>(b.mem + pos);
                pos += sizeof(Row) + size_t(r->n) * sizeof(Value);
                std::destroy_n(r->v, r->n);
                r->~Row();
            }
            // The blocks of a list that is read again are used again (up to a bound), rather than
            // given back and asked for anew.
            if (m_spare.size() < kSpareBlocks && (b.size == kFirst || b.size == rt::bigblocks::kSize)) {
                b.used = 0;
                m_spare.push_back(b);
            } else {
                release(b);
            }
        }
        m_blocks.clear();
        // The small block is wanted first, so it goes on top of the spare ones.
        std::stable_partition(m_spare.begin(), m_spare.end(), [](const Block& b) { return b.size != kFirst; });
    }

private:
    static constexpr size_t kFirst = size_t(64) * 1024;
    static constexpr size_t kSpareBlocks = 16;  // 32 MB
    struct Block {
        std::byte* mem;
        size_t size;
        size_t used;
    };
    static void release(Block& b)
    {
        if (b.size == rt::bigblocks::kSize)
            rt::bigblocks::give(b.mem);
        else
            ::operator delete(b.mem);
    }
    std::vector<Block> m_blocks;
    std::vector<Block> m_spare;
};

}  // namespace rt::dv
