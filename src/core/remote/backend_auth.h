#pragma once

#include "remote/auth_refresh_round.h"
#include "remote/auth_session.h"

#include <QCoroTask>
#include <QObject>
#include <QTimer>

#include <memory>
#include <optional>

class BackendClient;

// The authentication side of the backend client: anonymous sign-up, id-token
// sign-in, identity linking, refresh and sign-out. The session is kept in a
// file readable by the user only ("backend_session.json" in the
// application-support folder) and restored by the next start; the access token
// is renewed shortly before it expires, and once on a 401 answer.
class BackendAuth : public QObject {
    Q_OBJECT
public:
    explicit BackendAuth(BackendClient* client);
    // A renewal under way fails for those who wait on it.
    ~BackendAuth() override;

    std::optional<AuthSession> currentSession() const { return m_session; }
    std::optional<AuthUser> currentUser() const;

    QCoro::Task<AuthResponse> signInAnonymously();
    // Signs in with an OpenID id token of `provider` (e.g. "google").
    QCoro::Task<AuthResponse> signInWithIdToken(QString provider, QString idToken, QString accessToken = {},
                                                QString nonce = {});
    // Attaches the provider identity to the signed-in (anonymous) user; keeps its user id.
    QCoro::Task<AuthResponse> linkIdentityWithIdToken(QString provider, QString idToken, QString accessToken = {},
                                                      QString nonce = {});
    // Renews the session with its refresh token; throws AuthError when refused.
    // One renewal at a time: a caller that comes meanwhile shares its outcome.
    QCoro::Task<AuthSession> refreshSession();
    // Reads the user of the current session from the server.
    QCoro::Task<AuthUser> getUser();
    // Ends the session on the server (best effort) and forgets it locally.
    QCoro::Task<void> signOut();

    // The bearer token for a request: the session's (renewed first when it is
    // about to expire) or the publishable key when nobody is signed in.
    QCoro::Task<QString> validAccessToken();

    static QString sessionFilePath();

signals:
    void authStateChanged(AuthChangeEvent event, const std::optional<AuthSession>& session);

private:
    friend class BackendClient;
    void restorePersistedSession();
    void setSession(std::optional<AuthSession> session, AuthChangeEvent event);
    void persist() const;
    void scheduleRefresh();
    QCoro::Task<AuthResponse> tokenRequest(QString grantType, QJsonObject body, bool withUserToken);
    QCoro::Task<AuthSession> refreshOnce();

    BackendClient* m_client;
    std::optional<AuthSession> m_session;
    QTimer m_refreshTimer;
    std::shared_ptr<AuthRefreshRound> m_refresh; // the renewal under way, if any
};
