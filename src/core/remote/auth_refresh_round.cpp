#include "remote/auth_refresh_round.h"

#include <QCoroSignal>

void AuthRefreshRound::succeed(const AuthSession& session) {
    if (isSettled()) return;
    m_session = session;
    emit settled();
}

void AuthRefreshRound::fail(std::exception_ptr error) {
    if (isSettled()) return;
    m_error = std::move(error);
    emit settled();
}

QCoro::Task<AuthSession> AuthRefreshRound::outcome(std::shared_ptr<AuthRefreshRound> round) {
    if (!round->isSettled()) co_await qCoro(round.get(), &AuthRefreshRound::settled);
    if (round->m_error) std::rethrow_exception(round->m_error);
    // A copy: QCoro's co_return moves out of a non-const lvalue, which would
    // empty the round's session for the next waiter.
    co_return AuthSession(*round->m_session);
}
