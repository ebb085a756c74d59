#pragma once

#include <QElapsedTimer>
#include <QHash>
#include <QMetaObject>
#include <QObject>
#include <QQueue>
#include <QString>
#include <QThreadPool>
#include <deque>
#include <functional>
#include <mutex>

// Shares the worker threads, each with a database connection while it runs, among
// callers: a signed-in user, or the publishable key for anonymous requests. A caller
// runs at most `perCaller` jobs at once; its further jobs wait in a queue of its own
// without holding a worker, so one caller's slow statements never take every worker
// from the others. Costly jobs (a password derivation) count against their caller's
// share like any other, but run on `costly` threads of their own, each with a
// database connection of its own while it runs: however many callers send them, the
// workers stay with everyone else. Usable from any thread.
class WorkerScheduler {
public:
    struct Limits {
        int workers = 8;
        int perCaller = 2;
        int costly = 2;
    };
    explicit WorkerScheduler(Limits limits);
    ~WorkerScheduler() { stop(); }

    // Whose share a job counts against, and whether it is costly.
    struct Turn {
        QString caller;
        bool costly = false;
    };
    // The caller of a signed-in user's work, and of anonymous work under a key.
    static QString userCaller(const QString& userId) { return "user:" + userId; }
    static QString keyCaller(const QByteArray& key) { return "key:" + QString::fromUtf8(key); }

    // Drops the jobs not yet started and those submitted from now on, and waits for
    // the running ones.
    void stop();

    // Runs work on a worker thread when the caller's turn comes, then hands its result
    // to done on receiver's thread, unless receiver is deleted by then. The scheduler
    // must be stopped before its receivers go.
    template <typename T>
    void run(const Turn& turn, QObject* receiver, std::function<T()> work, std::function<void(T)> done) {
        submit(turn, [receiver, work = std::move(work), done = std::move(done)] {
            T result = work();
            QMetaObject::invokeMethod(
                receiver, [done, result = std::move(result)]() mutable { done(std::move(result)); },
                Qt::QueuedConnection);
        });
    }

    struct Load {
        int workers = 0;
        int busy = 0;
        int waiting = 0;          // jobs whose caller may run them, waiting for a worker
        int held = 0;             // jobs waiting for their caller's earlier jobs to end
        int costlyBusy = 0;       // costly jobs running, on their own threads
        qint64 longestWaitMs = 0; // of the jobs waiting for a worker
    };
    Load load() const;

private:
    struct Job {
        Turn turn;
        std::function<void()> work;
        QElapsedTimer waiting;
    };

    void submit(const Turn& turn, std::function<void()> work);
    void finished(const Turn& turn);
    void admit(Job job);
    // Starts waiting jobs while threads are free; called with m_mutex held.
    void startWaiting();
    void start(QThreadPool& threads, Job job);

    const Limits m_limits;
    QThreadPool m_threads;
    QThreadPool m_costlyThreads;
    mutable std::mutex m_mutex;
    std::deque<Job> m_waiting;
    std::deque<Job> m_waitingCostly;
    QHash<QString, QQueue<Job>> m_held;
    QHash<QString, int> m_admitted; // per caller: running or waiting for a worker
    int m_busy = 0;
    int m_costlyBusy = 0;
    int m_heldCount = 0;
    bool m_stopped = false;
};
