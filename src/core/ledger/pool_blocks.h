#pragma once

#include <QtConcurrent/QtConcurrentMap>

#include <algorithm>
#include <utility>
#include <vector>

// Neighbouring indexes handed to a pool thread at a time: large enough that a
// block outweighs handing it over.
inline constexpr size_t kPoolBlock = 8192;

// Calls `visit(first, last)` for each block of the indexes below `count`, the
// indexes from `first` up to `last`, on the global pool's threads, the
// caller's among them. Each block is visited once; `visit` must touch nothing
// another block touches.
template <typename Visit>
void forEachBlockOnPool(size_t count, const Visit& visit) {
    std::vector<std::pair<size_t, size_t>> blocks;
    for (size_t start = 0; start < count; start += kPoolBlock)
        blocks.push_back({start, std::min(count, start + kPoolBlock)});
    if (blocks.size() == 1) {
        visit(size_t(0), count);
        return;
    }
    QtConcurrent::blockingMap(blocks,
                              [&visit](const std::pair<size_t, size_t>& block) { visit(block.first, block.second); });
}

// Calls `visit(i)` for each index below `count` as above, in blocks of neighbouring indexes.
template <typename Visit>
void forEachIndexOnPool(size_t count, const Visit& visit) {
    forEachBlockOnPool(count, [&visit](size_t first, size_t last) {
        for (size_t i = first; i < last; ++i) visit(i);
    });
}
