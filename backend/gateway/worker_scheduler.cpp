#include "worker_scheduler.h"

WorkerScheduler::WorkerScheduler(Limits limits)
    : m_limits{std::max(limits.workers, 1), std::max(limits.perCaller, 1), std::max(limits.costly, 1)} {
    m_threads.setMaxThreadCount(m_limits.workers);
    m_threads.setExpiryTimeout(-1);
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
    m_threads.waitForDone();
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
    job.waiting.start();
    (job.turn.costly ? m_waitingCostly : m_waiting).push_back(std::move(job));
}

void WorkerScheduler::finished(const Turn& turn) {
    std::lock_guard lock(m_mutex);
    --m_busy;
    if (turn.costly) --m_costlyBusy;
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

std::deque<WorkerScheduler::Job>* WorkerScheduler::nextLine() {
    const bool costlyMayStart = m_costlyBusy < m_limits.costly && !m_waitingCostly.empty();
    if (m_waiting.empty()) return costlyMayStart ? &m_waitingCostly : nullptr;
    if (costlyMayStart && m_waitingCostly.front().waiting.elapsed() > m_waiting.front().waiting.elapsed())
        return &m_waitingCostly;
    return &m_waiting;
}

void WorkerScheduler::startWaiting() {
    while (m_busy < m_limits.workers) {
        std::deque<Job>* line = nextLine();
        if (!line) return;
        Job job = std::move(line->front());
        line->pop_front();
        ++m_busy;
        if (job.turn.costly) ++m_costlyBusy;
        m_threads.start([this, turn = job.turn, work = std::move(job.work)] {
            work();
            finished(turn);
        });
    }
}

WorkerScheduler::Load WorkerScheduler::load() const {
    std::lock_guard lock(m_mutex);
    Load load{m_limits.workers, m_busy, int(m_waiting.size() + m_waitingCostly.size()), m_heldCount, m_costlyBusy, 0};
    // Costly jobs waiting for one of their own slots wait for no worker.
    if (!m_waiting.empty()) load.longestWaitMs = m_waiting.front().waiting.elapsed();
    if (!m_waitingCostly.empty() && m_costlyBusy < m_limits.costly)
        load.longestWaitMs = std::max(load.longestWaitMs, m_waitingCostly.front().waiting.elapsed());
    return load;
}
