#pragma once

#include <QCoroTask>
#include <QtGlobal>

// The write-ahead log's bound. A log copied back whole starts over at the next
// write and is cut back to kMostLogBytes (the main connection's
// journal_size_limit). A writer that never pauses leaves every passive copy a
// few commits short, so its log would grow with all it writes: such writers
// (pulls, turn after turn) wait between turns while the log is over the bound.
namespace LocalWalBound {

inline constexpr qint64 kMostLogBytes = 32 * 1024 * 1024;

// Resolves at once while the open database's log file is within kMostLogBytes;
// else once a copy begun after the last commit took the whole log, waiting
// without holding up the thread (a reader holding part of it back is waited for).
QCoro::Task<void> waitUntilWithin();

} // namespace LocalWalBound
