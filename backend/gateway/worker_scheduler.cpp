/*
 * Admits each caller's jobs up to its share and passes them to one of two thread pools, ordinary
 * or costly. A submitted job is held in its caller's queue or admitted to a waiting line, and
 * starts when its pool has room. Each job that ends reports back, which admits the caller's next
 * held job and fills the free thread. One mutex guards the queues and counters.
 */
#include "worker_scheduler.h"

WorkerScheduler::WorkerScheduler(Limits limits)
    : m_limits{std::max(limits.workers, 1), std::max(limits.perCaller, 1), std::max(limits.costly, 1)} {
    m_threads.setMaxThreadCount(m_limits.workers);
    m_threads.setExpiryTimeout(-1);
    m_costlyThreads.setMaxThreadCount(m_limits.costly);
    m_costlyThreads.setExpiryTimeout(-1);
}

void WorkerScheduler::stop() {
    {
        std::lock_guard lock(m_mutex);
        m_stopped = true;
        m_waiting.clear();
        m_waitingCostly.clear();
        m_held.clear();
        m_heldCount = 0;
    }
    // Waits outside the lock, because each running job takes the mutex in finished() before it
    // ends.
    m_threads.waitForDone();
    m_costlyThreads.waitForDone();
}

void WorkerScheduler::submit(const Turn& turn, std::function<void()> work) {
    Job job{turn, std::move(work), {}};
    std::lock_guard lock(m_mutex);
    if (m_stopped) return;
    int& admitted = m_admitted[turn.caller];
    if (admitted >= m_limits.perCaller) {
        m_held[turn.caller].enqueue(std::move(job));
        ++m_heldCount;
        return;
    }
    ++admitted;
    admit(std::move(job));
    startWaiting();
}

void WorkerScheduler::admit(Job job) {
    // The clock starts at admission, so time spent held behind the caller's own jobs isn't part of
    // longestWaitMs.
    job.waiting.start();
    (job.turn.costly ? m_waitingCostly : m_waiting).push_back(std::move(job));
}

void WorkerScheduler::finished(const Turn& turn) {
    std::lock_guard lock(m_mutex);
    --(turn.costly ? m_costlyBusy : m_busy);
    // The caller's next job takes its place at the back of the line.
    if (const auto held = m_held.find(turn.caller); held != m_held.end()) {
        Job next = held->dequeue();
        if (held->isEmpty()) m_held.erase(held);
        --m_heldCount;
        admit(std::move(next));
    } else if (--m_admitted[turn.caller] == 0) {
        m_admitted.remove(turn.caller);
    }
    startWaiting();
}

void WorkerScheduler::startWaiting() {
    for (; m_busy < m_limits.workers && !m_waiting.empty(); ++m_busy) {
        start(m_threads, std::move(m_waiting.front()));
        m_waiting.pop_front();
    }
    for (; m_costlyBusy < m_limits.costly && !m_waitingCostly.empty(); ++m_costlyBusy) {
        start(m_costlyThreads, std::move(m_waitingCostly.front()));
        m_waitingCostly.pop_front();
    }
}

void WorkerScheduler::start(QThreadPool& threads, Job job) {
    threads.start([this, turn = job.turn, work = std::move(job.work)] {
        work();
        finished(turn);
    });
}

WorkerScheduler::Load WorkerScheduler::load() const {
    std::lock_guard lock(m_mutex);
    Load load{m_limits.workers, m_busy, int(m_waiting.size()), m_heldCount, m_costlyBusy, 0};
    // Jobs join at the back, so the front one has waited longest.
    if (!m_waiting.empty()) load.longestWaitMs = m_waiting.front().waiting.elapsed();
    return load;
}
