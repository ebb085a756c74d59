#pragma once

#include <QNetworkReply>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <chrono>
#include <coroutine>

// One call's wait on a reply of a QNetworkAccessManager, awaited as
// `co_await wait` on a named local. The manager deletes its replies with
// itself, possibly while the call still waits: the reply is held weakly and
// deleted with the wait unless the manager took it first, and the wait ends
// when the reply finishes, the time runs out or the reply is deleted. The call
// resumes from the event loop, never inside the reply's or the manager's code.
class ReplyWait {
public:
    enum class End { Finished, TimedOut, Deleted };

    ReplyWait(QNetworkReply* reply, std::chrono::milliseconds timeout);
    ~ReplyWait();
    Q_DISABLE_COPY_MOVE(ReplyWait)

    // None once the manager has deleted it.
    QNetworkReply* reply() const { return m_reply; }

    struct Awaiter {
        ReplyWait* wait;
        bool await_ready() const noexcept { return wait->m_reply->isFinished(); }
        void await_suspend(std::coroutine_handle<> awaiting) { wait->start(awaiting); }
        // A reply deleted after it finished, before the call resumed, ends the wait as deleted.
        End await_resume() const noexcept { return wait->m_reply ? wait->m_end : End::Deleted; }
    };
    Awaiter operator co_await() { return Awaiter{this}; }

private:
    void start(std::coroutine_handle<> awaiting);
    void end(End how, std::coroutine_handle<> awaiting);

    QPointer<QNetworkReply> m_reply;
    std::chrono::milliseconds m_timeout;
    // Receiver of every connection of the wait, and of the queued resumption.
    QObject m_context;
    QTimer m_timer;
    End m_end = End::Finished;
};
