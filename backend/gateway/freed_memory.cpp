#include "freed_memory.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

FreedMemory::FreedMemory(QObject* parent) : QObject(parent), m_quiet(this) {
    m_quiet.setSingleShot(true);
    m_quiet.setInterval(kQuietMs);
    connect(&m_quiet, &QTimer::timeout, this, [] {
#if defined(__GLIBC__)
        // Every arena's free pages, not only the top of the main heap.
        malloc_trim(0);
#endif
    });
}

void FreedMemory::released() { m_quiet.start(); }

void FreedMemory::keepThresholdsFixed() {
#if defined(__GLIBC__)
    // Setting them turns their adjustment off; these are glibc's starting values.
    constexpr int kThresholdBytes = 128 * 1024;
    mallopt(M_MMAP_THRESHOLD, kThresholdBytes);
    mallopt(M_TRIM_THRESHOLD, kThresholdBytes);
#endif
}
