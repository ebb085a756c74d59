#pragma once

#include <chrono>

// A sale the cashier waits for comes before the background reads (statistics,
// ledger and history loads): while one is being written, the threads that run
// those reads pause at their next row and go on once it is written. On a
// small machine one thread streaming memory beside the till slows a checkout
// by a quarter, even on a core of its own; the load loses only the few
// milliseconds of the sale. A pause is bounded from the write's start, so a
// write that never ends, or one that waits for a background read itself,
// costs the readers a short delay and never a stall.
class LocalForegroundWrite {
public:
    static constexpr std::chrono::milliseconds kLongestPause{200};

    // Readers give way to this write for at most `longestPause` from now.
    explicit LocalForegroundWrite(std::chrono::milliseconds longestPause = kLongestPause);
    ~LocalForegroundWrite();
    LocalForegroundWrite(const LocalForegroundWrite&) = delete;
    LocalForegroundWrite& operator=(const LocalForegroundWrite&) = delete;

    // Marks the calling thread, while it lives, as one whose reads give way.
    class BackgroundThread {
    public:
        BackgroundThread();
        ~BackgroundThread();
        BackgroundThread(const BackgroundThread&) = delete;
        BackgroundThread& operator=(const BackgroundThread&) = delete;

    private:
        bool m_was;
    };

    // On a thread that gives way, waits while a foreground write runs; elsewhere returns at once.
    static void giveWay();
    // How many threads are paused in giveWay() now.
    static int readersWaiting();
};
