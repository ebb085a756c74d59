/*
 * Joins concurrent callers onto one run through a shared Outcome, which records completion and
 * failure. Each waiter holds its own reference, so the result stays readable after the run has let
 * go of m_current.
 */
#include "utils/single_flight.h"

#include <QCoroSignal>
#include <QPointer>

QCoro::Task<void> SingleFlight::await(std::shared_ptr<Outcome> outcome) {
    QPointer<SingleFlight> self(this);
    while (!outcome->done && self) co_await qCoro(this, &SingleFlight::finished);
    if (outcome->failure) std::rethrow_exception(outcome->failure);
}

QCoro::Task<void> SingleFlight::run(std::function<QCoro::Task<void>()> body) {
    if (m_current) co_return co_await await(m_current);
    auto outcome = std::make_shared<Outcome>();
    m_current = outcome;
    QPointer<SingleFlight> self(this);
    try {
        co_await body();
    } catch (...) {
        outcome->failure = std::current_exception();
    }
    outcome->done = true;
    if (self) {
        // Cleared before finished() is emitted, so that a slot calling run() again starts a new
        // run instead of joining this completed one.
        if (m_current == outcome) m_current.reset();
        emit finished();
    }
    if (outcome->failure) std::rethrow_exception(outcome->failure);
}

QCoro::Task<void> SingleFlight::waitIgnoringFailure() {
    if (!m_current) co_return;
    try {
        co_await await(m_current);
    } catch (...) {
        // The run's own caller handles its failure.
    }
}
