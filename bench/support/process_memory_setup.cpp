#include "utils/process_memory.h"

// Every benchmark program keeps freed memory as the application does (its
// main() makes the same call first), so that what they measure is what the
// till meets. Linked into each program, so it runs before its main().
namespace {
[[maybe_unused]] const bool kSet = (ProcessMemory::mergeFreedBlocksAtOnce(), true);
} // namespace
