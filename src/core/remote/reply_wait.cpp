/*
 * Turns a network reply into an awaitable result: start() arms three signals, and end() records
 * the first and queues the coroutine's resumption.
 */
#include "remote/reply_wait.h"

ReplyWait::ReplyWait(QNetworkReply* reply, std::chrono::milliseconds timeout) : m_reply(reply), m_timeout(timeout) {
    m_timer.setSingleShot(true);
}

ReplyWait::~ReplyWait() {
    if (!m_reply) return;
    // Cut before the delete, or destroyed() would call end() on a wait that is going away.
    QObject::disconnect(m_reply, nullptr, &m_context, nullptr);
    delete m_reply.data();
}

void ReplyWait::start(std::coroutine_handle<> awaiting) {
    QObject::connect(m_reply, &QNetworkReply::finished, &m_context, [this, awaiting] { end(End::Finished, awaiting); });
    QObject::connect(m_reply, &QObject::destroyed, &m_context, [this, awaiting] { end(End::Deleted, awaiting); });
    QObject::connect(&m_timer, &QTimer::timeout, &m_context, [this, awaiting] { end(End::TimedOut, awaiting); });
    m_timer.start(m_timeout);
}

void ReplyWait::end(End how, std::coroutine_handle<> awaiting) {
    // The first of the three ends the wait: the others are cut before they can come.
    m_timer.stop();
    if (m_reply) QObject::disconnect(m_reply, nullptr, &m_context, nullptr);
    m_end = how;
    // Queued on m_context, so destroying the wait also drops a pending resumption.
    QMetaObject::invokeMethod(
        &m_context, [awaiting] { awaiting.resume(); }, Qt::QueuedConnection);
}
