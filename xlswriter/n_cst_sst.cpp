/*
 * Gathers the distinct cell texts of a workbook and writes them as the shared string table with
 * its index. Adding a text probes slots_ and returns the text's zero-based position in ib_st_,
 * whose views point into blocks owned by this object. of_put_sst then writes the texts in that
 * order, splitting them over CONTINUE records, and notes bucket positions in i_extsst_items_.
 * of_get_extsst reads those notes, so it has to follow of_put_sst or of_get_sst.
 */
#include "xlswriter/n_cst_sst.h"

#include <algorithm>

n_cst_sst::~n_cst_sst()
{
    for (char* block : blocks_)
        rt::bigblocks::give(block);
}

std::uint32_t n_cst_sst::of_add_string(const std::u16string& value)
{
    return of_add_string(invo_unicode_.of_ansi2unicode(value));
}

std::uint32_t n_cst_sst::of_add_string(const xls::blob& value)
{
    // Counts every call, repeats included; the table's header carries this total beside the number
    // of distinct texts.
    ++il_total_in_doc_;
    // An entry counts whole 16-bit characters, at most 65,535 of them: a stray odd byte is dropped, and
    // a longer text is cut (never between the two halves of a surrogate pair).
    std::size_t n = value.size() & ~std::size_t{1};
    if (n > 2 * kMaxChars) {
        n = 2 * kMaxChars;
        unsigned last = value[n - 2] | (value[n - 1] << 8);
        if (last >= 0xD800 && last < 0xDC00)
            n -= 2;
    }
    const std::string_view key = value.view().substr(0, n);
    const std::uint64_t h = std::hash<std::string_view>()(key);
    // A slot holds the upper half of the hash above the text's index plus one, so that 0 can mean
    // empty: the first text is stored with 1 in the low half.
    const std::uint64_t tag = h & 0xFFFFFFFF00000000ull;
    std::size_t mask = slots_.size() - 1;
    // Linear probing; the mask wraps the index correctly only while the slot count is a power of
    // two, which doubling preserves.
    for (std::size_t i = static_cast<std::size_t>(h) & mask;; i = (i + 1) & mask) {
        std::uint64_t slot = slots_[i];
        if (slot == 0) {
            ib_st_.push_back(keep(key));
            slots_[i] = tag | ib_st_.size();
            // Growing once more than half the slots are taken leaves empty ones, without which the
            // search for a new text would not end.
            if (ib_st_.size() * 2 > slots_.size())
                grow();
            return static_cast<std::uint32_t>(ib_st_.size() - 1);
        }
        std::uint32_t index = static_cast<std::uint32_t>(slot & 0xFFFFFFFFu) - 1;
        // The tag spares most byte comparisons, but different texts can share it, so the bytes
        // decide.
        if ((slot & 0xFFFFFFFF00000000ull) == tag && ib_st_[index] == key)
            return index;
    }
}

std::string_view n_cst_sst::keep(std::string_view text)
{
    text_bytes_ += text.size();
    // The run time's large blocks, in memory already when an earlier workbook gave them back. A text is
    // at most 65,535 characters, far less than a block.
    static_assert(2 * kMaxChars <= rt::bigblocks::kSize);
    if (blocks_.empty() || text.size() > block_left_) {
        // Room in the list is secured before a block is taken, so that the append cannot fail and
        // lose the block. A text is kept in one piece, so the rest of the previous block stays
        // unused.
        blocks_.reserve(blocks_.size() + 1);
        blocks_.push_back(static_cast<char*>(rt::bigblocks::take()));
        block_left_ = rt::bigblocks::kSize;
    }
    char* at = blocks_.back() + (rt::bigblocks::kSize - block_left_);
    std::char_traits<char>::copy(at, text.data(), text.size());
    block_left_ -= text.size();
    return std::string_view(at, text.size());
}

void n_cst_sst::grow()
{
    auto bigger = rt::bigblocks::array<std::uint64_t>::zeroed(slots_.size() * 2);
    std::size_t mask = bigger.size() - 1;
    for (std::size_t k = 0; k < slots_.size(); ++k) {
        const std::uint64_t slot = slots_[k];
        if (slot == 0)
            continue;
        const std::string_view text = ib_st_[(slot & 0xFFFFFFFFu) - 1];
        // The slot lacks the lower half of the hash, so it is computed again from the text. The
        // slot value itself moves unchanged, and no comparison is needed because the stored texts
        // are distinct.
        std::size_t i = static_cast<std::size_t>(std::hash<std::string_view>()(text)) & mask;
        while (bigger[i] != 0)
            i = (i + 1) & mask;
        bigger[i] = slot;
    }
    slots_ = std::move(bigger);
}

namespace {

struct SstBuilder {
    const n_xls_subroutines_v97& sub;
    std::uint32_t total, unique;
    const std::function<void(std::string_view)>& out;  // takes each finished record
    std::string cur;
    bool first = true;
    // The write position within the current record, header included: 12 is the 4-byte header plus
    // the two counts, and a CONTINUE record starts at 4. abs is the same position counted from the
    // caller's offset.
    std::uint32_t rel = 12;
    std::uint32_t abs;

    // The header needs the body length, so it is made only now and handed over ahead of the
    // collected body. The first record adds 8 for the two counts, which are not in cur.
    void close()
    {
        if (first)
            out((sub.of_pack('v', 0x00FC) + sub.of_pack('v', cur.size() + 8) + sub.of_pack('V', total) +
                 sub.of_pack('V', unique)).view());
        else
            out((sub.of_pack('v', 0x003C) + sub.of_pack('v', cur.size())).view());
        out(cur);
        cur.clear();
        first = false;
    }
    void start_continue()
    {
        close();
        rel = 4;
        abs += 4;
    }
    // The count covers the whole text even when the entry is split; the flags byte 1 marks 16-bit
    // characters.
    void put_header(std::size_t bytes)
    {
        std::size_t chars = bytes / 2;
        cur.push_back(static_cast<char>(chars & 0xFF));
        cur.push_back(static_cast<char>((chars >> 8) & 0xFF));
        cur.push_back('\x01');
    }
    void advance(std::size_t n)
    {
        rel += static_cast<std::uint32_t>(n);
        abs += static_cast<std::uint32_t>(n);
    }
};

}  // namespace

xls::blob n_cst_sst::of_get_sst(std::uint32_t offset)
{
    xls::blob ret;
    ret.reserve(12 + text_bytes_ + 3 * ib_st_.size() + (text_bytes_ / (il_limit - 12) + 1) * 8);
    of_put_sst(offset, [&ret](std::string_view bytes) { ret.bytes() += bytes; });
    return ret;
}

void n_cst_sst::of_put_sst(std::uint32_t offset, const std::function<void(std::string_view)>& out)
{
    const auto unique = static_cast<std::uint32_t>(ib_st_.size());
    // At least 8 texts share a bucket; beyond 8 * kMaxBuckets texts the size is rounded up, which
    // keeps the buckets within kMaxBuckets.
    ii_string_per_extsst_ = static_cast<std::uint16_t>(std::max<std::uint32_t>(8, (unique + kMaxBuckets - 1) / kMaxBuckets));
    i_extsst_items_.clear();

    SstBuilder b{invo_sub_, il_total_in_doc_, unique, out, {}, true, 12, offset + 12};
    b.cur.reserve(il_limit);
    for (std::uint32_t i = 0; i < unique; ++i) {
        const std::string_view s = ib_st_[i];
        const std::size_t n = s.size();
        std::size_t room = il_limit - b.rel;
        // Three header bytes and one character need 5 bytes; an empty text needs only 3 and may
        // still fit here.
        if (n + 3 > room && room <= 4) {
            // Not even the entry header and one character fit: the entry begins the next record.
            b.start_continue();
            room = il_limit - b.rel;
        }
        // Noted after the possible move to a new record, so that the position is where the entry
        // really begins.
        if (i % ii_string_per_extsst_ == 0)
            i_extsst_items_.push_back({static_cast<std::uint16_t>(b.rel), b.abs});
        if (n + 3 <= room) {
            b.put_header(n);
            b.cur += s;
            b.advance(n + 3);
            continue;
        }
        // Split: as many whole characters as fit here, the rest in CONTINUE records that each begin with
        // the flags byte.
        std::size_t part = (room - 3) & ~std::size_t{1};
        // With 10 bytes of room, part is 7 rounded down to 6: three characters are written and one
        // byte stays unused.
        b.put_header(n);
        b.cur.append(s, 0, part);
        b.advance(part + 3);
        std::size_t done = part;
        while (done < n) {
            b.start_continue();
            // One byte is set aside for the flags, and rounding down to even keeps both bytes of a
            // character together.
            std::size_t take = std::min(n - done, static_cast<std::size_t>(il_limit - b.rel - 1) & ~std::size_t{1});
            b.cur.push_back('\x01');
            b.cur.append(s, done, take);
            b.advance(take + 1);
            done += take;
        }
    }
    // An empty table still yields one record, holding just its counts.
    if (!b.cur.empty() || b.first)
        b.close();
}

xls::blob n_cst_sst::of_get_extsst() const
{
    const auto count = static_cast<std::uint32_t>(i_extsst_items_.size());
    // The body is the 2-byte bucket size plus 8 bytes per bucket: 20 texts at 8 per bucket give 3
    // items and a length of 26.
    xls::blob r = invo_sub_.of_pack('v', 0x00FF) + invo_sub_.of_pack('v', count * 8 + 2) +
                  invo_sub_.of_pack('v', ii_string_per_extsst_);
    r.reserve(6 + count * 8);
    for (const auto& item : i_extsst_items_)
        r += invo_sub_.of_pack('V', item.il_absolute_pos) + invo_sub_.of_pack('v', item.ii_relative_pos) +
             invo_sub_.of_pack('v', 0);
    return r;
}
