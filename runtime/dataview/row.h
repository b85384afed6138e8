// One row of a data view: current values, and (once changed) the values as retrieved with the
// changed-item marks. The values live in the data view's row store, next to those of the rows
// retrieved with it, so that passes over many rows read memory in order.
#pragma once
#include "runtime/dataview/value.h"

#include <deque>
#include <memory>
#include <vector>

namespace rt::dv {

enum class RowStatus : uint8_t { NotModified, DataModified, New, NewModified };

struct Row {
    Value* v = nullptr;  // `n` values, owned by the RowStore
    uint32_t n = 0;
    struct Changes {
        std::vector<Value> orig;
        std::vector<uint8_t> modified;
    };
    std::unique_ptr<Changes> ch;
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

// Owns rows and their values; rows are handed out as pointers that stay valid until clear().
class RowStore {
public:
    Row* make(uint32_t columns)
    {
        m_rows.emplace_back();
        Row* r = &m_rows.back();
        r->n = columns;
        if (m_left < columns) {
            const size_t block = std::max<size_t>(8192, columns);
            m_blocks.push_back(std::make_unique<Value[]>(block));
            m_pos = m_blocks.back().get();
            m_left = block;
        }
        r->v = m_pos;
        m_pos += columns;
        m_left -= columns;
        return r;
    }
    void clear()
    {
        m_rows.clear();
        m_blocks.clear();
        m_pos = nullptr;
        m_left = 0;
    }

private:
    std::deque<Row> m_rows;
    std::vector<std::unique_ptr<Value[]>> m_blocks;
    Value* m_pos = nullptr;
    size_t m_left = 0;
};

}  // namespace rt::dv
