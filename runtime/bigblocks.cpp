#include "runtime/bigblocks.h"

#include <cstdint>
#include <mutex>
#include <new>
#include <sys/mman.h>
#include <vector>

namespace rt::bigblocks {
namespace {

std::mutex g_lock;
std::vector<void*>& keptBlocks()
{
    static auto* blocks = new std::vector<void*>();  // never destroyed: stores may give back at exit
    return *blocks;
}

// A new block aligned to its size: a mapping one block larger, trimmed at both ends.
void* mapBlock()
{
    void* raw = ::mmap(nullptr, 2 * kSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED)
        throw std::bad_alloc();
    const auto at = reinterpret_cast<std::uintptr_t>(raw);
    const std::uintptr_t aligned = (at + kSize - 1) & ~(std::uintptr_t(kSize) - 1);
    if (aligned > at)
        ::munmap(raw, aligned - at);
    if (at + kSize > aligned)
        ::munmap(reinterpret_cast<void*>(aligned + kSize), at + kSize - aligned);
    void* block = reinterpret_cast<void*>(aligned);
#ifdef MADV_HUGEPAGE
    ::madvise(block, kSize, MADV_HUGEPAGE);  // only advice: without huge pages the block works the same
#endif
    return block;
}

}  // namespace

void* take()
{
    {
        std::lock_guard<std::mutex> hold(g_lock);
        auto& blocks = keptBlocks();
        if (!blocks.empty()) {
            void* b = blocks.back();
            blocks.pop_back();
            return b;
        }
    }
    return mapBlock();
}

void give(void* block) noexcept
{
    if (!block)
        return;
    {
        std::lock_guard<std::mutex> hold(g_lock);
        auto& blocks = keptBlocks();
        if ((blocks.size() + 1) * kSize <= kKeep) {
            try {
                blocks.push_back(block);
                return;
            } catch (...) {
                // no room to note it: hand it back below
            }
        }
    }
    ::munmap(block, kSize);
}

std::size_t kept() noexcept
{
    std::lock_guard<std::mutex> hold(g_lock);
    return keptBlocks().size() * kSize;
}

std::size_t giveBackKept(std::size_t keep) noexcept
{
    std::lock_guard<std::mutex> hold(g_lock);
    auto& blocks = keptBlocks();
    std::size_t given = 0;
    for (; blocks.size() * kSize > keep; given += kSize) {
        ::munmap(blocks.back(), kSize);
        blocks.pop_back();
    }
    return given;
}

}  // namespace rt::bigblocks
