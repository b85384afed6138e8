#include "runtime/process_memory.h"

#include "runtime/bigblocks.h"

#include <malloc.h>

namespace rt {

namespace {
// The freed memory kept for the next list when a window goes: the free heap and the kept large blocks
// together. What a list frees on the heap lies between blocks that stay, not at the heap's top, so it
// cannot be given back in part: it is kept whole while the heap counts no more free bytes than this
// (pages given back earlier count too), else given back whole; the large blocks fill what it leaves. The
// lists of the query window over 100,000 cards leave about 45 MB of heap.
constexpr std::size_t kReserve = std::size_t(56) << 20;
}  // namespace

void keepFreedMemory()
{
    // By default the C library hands a freed heap top and every large block back to the system, and the
    // next list of the same size then meets fresh pages, each first touch a page fault: opening a list
    // window cost half as much again as reading its rows. Blocks of 32 MB and more still go back at once.
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
}

void giveBackFreedMemory()
{
    // The heap's pages come again one fault per 4 KB page: a list made anew after another window closed
    // took twice as long as its bare read when it met fresh heap, three quarters of it with the heap kept.
    std::size_t heap = mallinfo2().fordblks;
    if (heap > kReserve) {
        malloc_trim(0);
        heap = 0;
    }
    // The large blocks stay within what the reserve leaves: a new block is zeroed by the system at its
    // first touch, which cost the next list of the same size a sixth of its time.
    bigblocks::giveBackKept(kReserve - heap);
}

}  // namespace rt
