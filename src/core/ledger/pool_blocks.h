#pragma once

#include <QtConcurrent/QtConcurrentMap>

#include <algorithm>
#include <utility>
#include <vector>

// Calls `visit(i)` for each index below `count` on the global pool's threads,
// the caller's among them, in blocks of neighbouring indexes. Each index is
// visited once; `visit` must touch nothing another index touches.
template <typename Visit>
void forEachIndexOnPool(size_t count, const Visit& visit) {
    // Large enough that a block outweighs handing it to a thread.
    constexpr size_t kBlock = 8192;
    std::vector<std::pair<size_t, size_t>> blocks;
    for (size_t start = 0; start < count; start += kBlock) blocks.push_back({start, std::min(count, start + kBlock)});
    if (blocks.size() == 1) {
        for (size_t i = 0; i < count; ++i) visit(i);
        return;
    }
    QtConcurrent::blockingMap(blocks, [&visit](const std::pair<size_t, size_t>& block) {
        for (size_t i = block.first; i < block.second; ++i) visit(i);
    });
}
