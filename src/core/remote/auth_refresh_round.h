#pragma once

#include "remote/auth_session.h"

#include <QCoroTask>
#include <QObject>

#include <exception>
#include <memory>
#include <optional>

// One renewal of the session and what it came to. The caller that runs the
// renewal settles it; callers that came meanwhile wait on it and get the same
// session or the same error. Each waiter keeps the round alive, so it is told
// even when the auth object that started the renewal is gone.
class AuthRefreshRound : public QObject {
    Q_OBJECT
public:
    // The first outcome counts; a later one is ignored.
    void succeed(const AuthSession& session);
    void fail(std::exception_ptr error);

    // The renewed session, once the round is settled; throws the renewal's error.
    static QCoro::Task<AuthSession> outcome(std::shared_ptr<AuthRefreshRound> round);

signals:
    void settled();

private:
    bool isSettled() const { return m_session || m_error; }

    std::optional<AuthSession> m_session;
    std::exception_ptr m_error;
};
