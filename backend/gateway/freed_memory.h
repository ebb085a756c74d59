#pragma once

#include <QObject>
#include <QTimer>

// Gives the memory freed by closed connections back to the system once closing has
// gone quiet. glibc keeps what a thread freed in that thread's arena for reuse, so a
// flood of sockets left the process hundreds of megabytes larger after every one of
// them had closed. Lives on one thread; tell it from there.
class FreedMemory : public QObject {
    Q_OBJECT
public:
    explicit FreedMemory(QObject* parent = nullptr);

    // Keeps glibc's thresholds where they start: it raises them past every large block
    // freed (a websocket frame, a long answer), after which freed memory stays with the
    // process. Called once, first thing in main().
    static void keepThresholdsFixed();

    // Something large may have been freed; the memory goes back after kQuietMs without another.
    void released();

    static constexpr int kQuietMs = 500;

private:
    QTimer m_quiet;
};
