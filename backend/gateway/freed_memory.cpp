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
