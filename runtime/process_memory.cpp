#include "runtime/process_memory.h"

#include "runtime/bigblocks.h"

#include <malloc.h>

namespace rt {

namespace {
// The free heap kept for the next list when a window goes. What a list frees lies between blocks that
// stay, not at the heap's top, so it cannot be given back in part: it is kept whole while the heap counts
// no more free bytes than this (pages given back earlier count too), else given back whole. The lists of
// the query window over 100,000 cards leave about 45 MB.
constexpr std::size_t kHeapReserve = std::size_t(56) << 20;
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
    // The large blocks go back: they come again as huge pages where the system has them, one fault each.
    bigblocks::giveBackKept();
    // The heap's pages come again one fault per 4 KB page: a list made anew after another window closed
    // took twice as long as its bare read when it met fresh heap, three quarters of it with the heap kept.
    if (mallinfo2().fordblks > kHeapReserve)
        malloc_trim(0);
}

}  // namespace rt
