// Large blocks of memory for the run time's bulk stores (the spreadsheet writer's record buffers, the
// data views' rows), kept in the process once freed and handed to the next store that asks.
//
// New memory costs a page fault at its first touch of every page, and on a virtual machine each fault
// costs tens of microseconds: a store of many megabytes spent more time faulting its pages in than
// filling them, every time the allocator had handed the previous store's pages back to the system.
// Blocks are therefore the size of a huge page, aligned to it and advised as such (one fault per block
// where the system allows huge pages), and a block given back is kept, up to a bound, for the next
// store, already in memory. Plain C++ and POSIX; safe to use from any thread.
#pragma once
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <new>
#include <type_traits>
#include <vector>

namespace rt::bigblocks {

// Bytes in a block: 2 MiB.
inline constexpr std::size_t kSize = std::size_t(2) << 20;
// Bytes of freed blocks kept for later stores; blocks given back beyond it go back to the system.
inline constexpr std::size_t kKeep = std::size_t(64) << 20;

// A block of kSize bytes (contents undefined), aligned to kSize. Throws std::bad_alloc when the system
// has no memory.
void* take();
// Gives back a block that take() returned (nullptr is ignored).
void give(void* block) noexcept;
// Bytes held in kept blocks now.
std::size_t kept() noexcept;
// Hands the kept blocks back to the system beyond `keep` bytes of them (once the work that used them is
// over). Returns the bytes handed back.
std::size_t giveBackKept(std::size_t keep = 0) noexcept;

// Deleter for a unique_ptr that owns a block.
struct give_back {
    void operator()(void* block) const noexcept { give(block); }
};

// A growing array of plain values in large blocks: item i is in block i / (kSize / sizeof(T)). Nothing is
// moved when it grows, and its memory is the kept blocks of earlier work where there are some.
template <class T>
class array {
    static_assert(std::is_trivially_copyable_v<T> && kSize % sizeof(T) == 0);

public:
    static constexpr std::size_t kPerBlock = kSize / sizeof(T);

    array() = default;
    array(const array&) = delete;
    array& operator=(const array&) = delete;
    array(array&& o) noexcept : blocks_(std::move(o.blocks_)), size_(o.size_) { o.size_ = 0; }
    array& operator=(array&& o) noexcept
    {
        if (this != &o) {
            release();
            blocks_ = std::move(o.blocks_);
            size_ = o.size_;
            o.size_ = 0;
        }
        return *this;
    }
    ~array() { release(); }

    // An array of n zero bytes' values.
    static array zeroed(std::size_t n)
    {
        array a;
        while (a.blocks_.size() * kPerBlock < n) {
            a.add_block();
            std::memset(a.blocks_.back(), 0, std::min(n - (a.blocks_.size() - 1) * kPerBlock, kPerBlock) * sizeof(T));
        }
        a.size_ = n;
        return a;
    }

    void push_back(const T& value)
    {
        if (size_ == blocks_.size() * kPerBlock)
            add_block();
        (*this)[size_++] = value;
    }
    T& operator[](std::size_t i) { return blocks_[i / kPerBlock][i % kPerBlock]; }
    const T& operator[](std::size_t i) const { return blocks_[i / kPerBlock][i % kPerBlock]; }
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }

private:
    void add_block()
    {
        blocks_.reserve(blocks_.size() + 1);
        blocks_.push_back(static_cast<T*>(take()));
    }
    void release() noexcept
    {
        for (T* b : blocks_)
            give(b);
        blocks_.clear();
        size_ = 0;
    }

    std::vector<T*> blocks_;
    std::size_t size_ = 0;
};

}  // namespace rt::bigblocks
