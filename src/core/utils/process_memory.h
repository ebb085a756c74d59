#pragma once

// How this process's allocator keeps freed memory; set once, first thing in main()
// (the benchmark programs set it before theirs: bench/support).
namespace ProcessMemory {

// Small blocks are merged with their free neighbours when they are freed,
// instead of waiting in glibc's fast lists for one sweep at the next larger
// request. A background load frees millions of rows: left in those lists,
// they made the reader thread open its next load with a sweep of 20-90 ms
// through them, which also emptied the shared caches a checkout beside it
// runs in. Small repeated requests still come from each thread's own cache.
void mergeFreedBlocksAtOnce();

} // namespace ProcessMemory
