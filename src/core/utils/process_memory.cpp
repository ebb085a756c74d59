#include "utils/process_memory.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

void ProcessMemory::mergeFreedBlocksAtOnce() {
#if defined(__GLIBC__)
    // A fast-list limit of 0 turns the fast lists off.
    mallopt(M_MXFAST, 0);
#endif
}
