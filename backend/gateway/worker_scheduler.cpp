#include "worker_scheduler.h"

WorkerScheduler::WorkerScheduler(int workers, int perCaller)
    : m_workers(std::max(workers, 1)), m_perCaller(std::max(perCaller, 1)) {
    m_threads.setMaxThreadCount(m_workers);
    m_threads.setExpiryTimeout(-1);
}

void WorkerScheduler::stop() {
    {
        std::lock_guard lock(m_mutex);
        m_stopped = true;
        m_waiting.clear();
        m_held.clear();
        m_heldCount = 0;
    }
    m_threads.waitForDone();
}

void WorkerScheduler::submit(const QString& caller, std::function<void()> work) {
    Job job{caller, std::move(work), {}};
    job.waiting.start();
    std::lock_guard lock(m_mutex);
    if (m_stopped) return;
    int& admitted = m_admitted[caller];
    if (admitted >= m_perCaller) {
        m_held[caller].enqueue(std::move(job));
        ++m_heldCount;
        return;
    }
    ++admitted;
    m_waiting.push_back(std::move(job));
    startWaiting();
}

void WorkerScheduler::finished(const QString& caller) {
    std::lock_guard lock(m_mutex);
    --m_busy;
    // The caller's next job takes its place at the back of the line.
    if (const auto held = m_held.find(caller); held != m_held.end()) {
        Job next = held->dequeue();
        if (held->isEmpty()) m_held.erase(held);
        --m_heldCount;
        next.waiting.start();
        m_waiting.push_back(std::move(next));
    } else if (--m_admitted[caller] == 0) {
        m_admitted.remove(caller);
    }
    startWaiting();
}

void WorkerScheduler::startWaiting() {
    while (m_busy < m_workers && !m_waiting.empty()) {
        Job job = std::move(m_waiting.front());
        m_waiting.pop_front();
        ++m_busy;
        m_threads.start([this, caller = job.caller, work = std::move(job.work)] {
            work();
            finished(caller);
        });
    }
}

WorkerScheduler::Load WorkerScheduler::load() const {
    std::lock_guard lock(m_mutex);
    Load load{m_workers, m_busy, int(m_waiting.size()), m_heldCount, 0};
    if (!m_waiting.empty()) load.longestWaitMs = m_waiting.front().waiting.elapsed();
    return load;
}
