/*
 * Lets a foreground write make background reads pause. The constructor publishes a deadline and
 * then raises the count of running writes; the destructor lowers the count and wakes the sleepers.
 * giveWay() sleeps until that count is zero or its deadline has passed, and only on threads whose
 * thread-local flag a BackgroundThread has set.
 */
#include "local_db/local_foreground_write.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <utility>

namespace {

using Clock = std::chrono::steady_clock;

std::atomic<int> g_running{0};
std::atomic<int> g_waiting{0};
// Until when readers give way to the latest foreground write, as the clock's count.
std::atomic<Clock::rep> g_pauseUntil{0};
std::mutex g_mutex;
std::condition_variable g_ended;
thread_local bool t_givesWay = false;

} // namespace

LocalForegroundWrite::LocalForegroundWrite(std::chrono::milliseconds longestPause) {
    const Clock::time_point until = Clock::now() + longestPause;
    g_pauseUntil.store(until.time_since_epoch().count(), std::memory_order_relaxed);
    g_running.fetch_add(1, std::memory_order_release);
}

LocalForegroundWrite::~LocalForegroundWrite() {
    {
        // Under the lock: a reader between its test and its wait must not miss the end.
        const std::lock_guard lock(g_mutex);
        g_running.fetch_sub(1, std::memory_order_release);
    }
    g_ended.notify_all();
}

// Keeps the earlier flag, so a marker nested in another on the same thread doesn't end the outer
// one when it goes.
LocalForegroundWrite::BackgroundThread::BackgroundThread() : m_was(std::exchange(t_givesWay, true)) {}

LocalForegroundWrite::BackgroundThread::~BackgroundThread() { t_givesWay = m_was; }

void LocalForegroundWrite::giveWay() {
    if (!t_givesWay || g_running.load(std::memory_order_acquire) == 0) return;
    // Read once per call: a write that starts during the wait keeps the count above zero but
    // doesn't lengthen this pause.
    const Clock::time_point until(Clock::duration(g_pauseUntil.load(std::memory_order_relaxed)));
    if (Clock::now() >= until) return;
    std::unique_lock lock(g_mutex);
    g_waiting.fetch_add(1, std::memory_order_relaxed);
    g_ended.wait_until(lock, until, [] { return g_running.load(std::memory_order_acquire) == 0; });
    g_waiting.fetch_sub(1, std::memory_order_relaxed);
}

int LocalForegroundWrite::readersWaiting() { return g_waiting.load(std::memory_order_relaxed); }
