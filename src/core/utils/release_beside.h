#pragma once

#include <QThreadPool>

#include <utility>

// Lets `values` go on a pool thread: a long list or a report takes a while to
// free, and the interface thread should only swap it out.
template <class... T>
void releaseBeside(T&&... values) {
    QThreadPool::globalInstance()->start([... kept = std::forward<T>(values)] {});
}
