#include "runtime/process_memory.h"

#include "runtime/bigblocks.h"

#include <malloc.h>

namespace rt {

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
    bigblocks::giveBackKept();
    malloc_trim(0);
}

}  // namespace rt
