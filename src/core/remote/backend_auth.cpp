/*
 * Obtains, keeps, renews and ends the backend session. Sign-in, linking and renewal post through
 * tokenRequest() and hand the resulting session to setSession(), which stores it, saves it,
 * restarts the renewal timer and then announces it. Renewal is started by the timer, by a request
 * that finds the token nearly expired, or by the client after a 401; calls that overlap share one
 * round through m_refresh. The coroutines can outlive this object, so they hold a QPointer and
 * test it after waiting, before they touch members.
 */
#include "remote/backend_auth.h"

#include "remote/backend_client.h"
#include "utils/app_paths.h"
#include "utils/log.h"

using namespace Qt::Literals::StringLiterals;

#include <QFile>
#include <QJsonDocument>
#include <QPointer>
#include <QSaveFile>

namespace {

const QString kTag = u"BackendAuth"_s;
// Renew this long before the access token runs out.
constexpr int kRefreshMarginSeconds = 60;

QByteArray compact(const QJsonObject& json) { return QJsonDocument(json).toJson(QJsonDocument::Compact); }

} // namespace

BackendAuth::BackendAuth(BackendClient* client) : QObject(client), m_client(client) {
    m_refreshTimer.setSingleShot(true);
    connect(&m_refreshTimer, &QTimer::timeout, this, [this] {
        // A failed background renewal is logged; the next request tries again.
        [](QPointer<BackendAuth> self) -> QCoro::Task<void> {
            // The object comes in as a parameter and not as a capture: parameters live in the
            // coroutine frame, while the captures of this temporary lambda would be gone after the
            // first suspension.
            try {
                if (self) co_await self->refreshSession();
            } catch (const std::exception& e) {
                tlog::warn(kTag, u"Token refresh failed: "_s + errorText(e));
            }
        }(this);
    });
}

BackendAuth::~BackendAuth() {
    // Waiters hold the round themselves, so they get this error even though the object is going.
    // When refreshOnce() later reports its own failure, the round is already settled and ignores
    // it.
    if (m_refresh) m_refresh->fail(std::make_exception_ptr(StateError(u"BackendAuth is gone."_s)));
}

QString BackendAuth::sessionFilePath() { return AppPaths::applicationSupportDir() + u"/backend_session.json"_s; }

std::optional<AuthUser> BackendAuth::currentUser() const {
    if (!m_session) return std::nullopt;
    return m_session->user;
}

// Without a readable file or a refresh token in it, the state stays signed out and nothing is
// announced. The member is set directly, not through setSession(), which would write the file just
// read back to disk.
void BackendAuth::restorePersistedSession() {
    QFile file(sessionFilePath());
    if (!file.open(QIODevice::ReadOnly)) return;
    const QJsonObject json = QJsonDocument::fromJson(file.readAll()).object();
    if (json.value(u"refresh_token"_s).toString().isEmpty()) return;
    m_session = AuthSession::fromJson(json);
    scheduleRefresh();
    emit authStateChanged(AuthChangeEvent::InitialSession, m_session);
}

void BackendAuth::persist() const {
    const QString path = sessionFilePath();
    if (!m_session) {
        QFile::remove(path);
        return;
    }
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        tlog::warn(kTag, u"Cannot write the session file"_s);
        return;
    }
    // The permissions are narrowed before the tokens are written. QSaveFile works on a temporary
    // file and replaces the old one in commit(), so a failed write leaves the previous session
    // file whole.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    file.write(compact(m_session->toJson()));
    if (!file.commit()) tlog::warn(kTag, u"Cannot save the session file"_s);
}

// The signal comes last, so a listener that asks for currentSession() already finds the new state,
// with the file and the timer brought up to date.
void BackendAuth::setSession(std::optional<AuthSession> session, AuthChangeEvent event) {
    m_session = std::move(session);
    persist();
    scheduleRefresh();
    emit authStateChanged(event, m_session);
}

void BackendAuth::scheduleRefresh() {
    m_refreshTimer.stop();
    if (!m_session) return;
    const qint64 msLeft = QDateTime::currentDateTimeUtc().msecsTo(m_session->expiresAt);
    // With 3600 seconds left the timer runs for 3,540,000 ms, one minute short of the expiry. With
    // 30 seconds left the difference is negative and is raised to 0, which renews on the next turn
    // of the event loop. The upper bound of one day keeps the value within int.
    m_refreshTimer.start(int(qBound<qint64>(0, msLeft - kRefreshMarginSeconds * 1000LL, 24LL * 3600 * 1000)));
}

// An empty grantType selects the sign-up endpoint, any other value goes into the token address.
// The answer may be a session with its user or a bare user object; with neither, both result
// fields stay empty and the caller decides whether that is an error.
QCoro::Task<AuthResponse> BackendAuth::tokenRequest(QString grantType, QJsonObject body, bool withUserToken) {
    QList<QPair<QByteArray, QByteArray>> headers{{"Content-Type", "application/json"}};
    if (withUserToken) {
        const QString token = co_await validAccessToken();
        headers.append({"Authorization", "Bearer " + token.toUtf8()});
    }
    const QString path = grantType.isEmpty() ? u"/auth/v1/signup"_s : u"/auth/v1/token?grant_type="_s + grantType;
    const QByteArray method("POST");
    const QByteArray payload = compact(body);
    // Sent as unauthenticated, so that send() neither asks for a valid token nor retries on a 401.
    // During a renewal either step would wait on the very round this request has to settle. A user
    // token, when wanted, travels in the headers instead.
    const auto response = co_await m_client->send(method, path, payload, headers, 0, false);
    const QJsonObject json = QJsonDocument::fromJson(response.body).object();
    AuthResponse result;
    if (json.contains(u"access_token"_s)) {
        result.session = AuthSession::fromJson(json);
        result.user = result.session->user;
    } else if (json.contains(u"id"_s)) {
        result.user = AuthUser::fromJson(json);
    }
    co_return result;
}

QCoro::Task<AuthResponse> BackendAuth::signInAnonymously() {
    QPointer<BackendAuth> self(this);
    const QJsonObject body{{u"data"_s, QJsonObject{}}};
    const QString signUp;
    AuthResponse response = co_await tokenRequest(signUp, body, false);
    // An answer without a session is an error here even though the HTTP request succeeded.
    if (!response.session) throw AuthError(u"The anonymous sign-in gave no session"_s, u"no_session"_s);
    if (self) setSession(response.session, AuthChangeEvent::SignedIn);
    co_return response;
}

QCoro::Task<AuthResponse> BackendAuth::signInWithIdToken(QString provider, QString idToken, QString accessToken,
                                                         QString nonce) {
    QPointer<BackendAuth> self(this);
    QJsonObject body{{u"provider"_s, provider}, {u"id_token"_s, idToken}};
    if (!accessToken.isEmpty()) body.insert(u"access_token"_s, accessToken);
    if (!nonce.isEmpty()) body.insert(u"nonce"_s, nonce);
    const QString grant = u"id_token"_s;
    AuthResponse response = co_await tokenRequest(grant, body, false);
    if (!response.session) throw AuthError(u"The sign-in gave no session"_s, u"no_session"_s);
    if (self) setSession(response.session, AuthChangeEvent::SignedIn);
    co_return response;
}

QCoro::Task<AuthResponse> BackendAuth::linkIdentityWithIdToken(QString provider, QString idToken, QString accessToken,
                                                               QString nonce) {
    QPointer<BackendAuth> self(this);
    // Checked first because validAccessToken() would otherwise supply the publishable key, which
    // names no user to link to.
    if (!m_session) throw AuthError(u"No session to link an identity to"_s, u"session_not_found"_s);
    QJsonObject body{{u"provider"_s, provider}, {u"id_token"_s, idToken}, {u"link_identity"_s, true}};
    if (!accessToken.isEmpty()) body.insert(u"access_token"_s, accessToken);
    if (!nonce.isEmpty()) body.insert(u"nonce"_s, nonce);
    const QString grant = u"id_token"_s;
    AuthResponse response = co_await tokenRequest(grant, body, true);
    // Unlike in the sign-in calls, an answer without a session is accepted: the current session
    // then stays as it is.
    if (self && response.session) setSession(response.session, AuthChangeEvent::UserUpdated);
    co_return response;
}

// A plain function, not a coroutine. QCoro tasks start running at once, so refreshOnce() has set
// m_refresh before this returns and the next caller joins that round.
QCoro::Task<AuthSession> BackendAuth::refreshSession() {
    if (m_refresh) return AuthRefreshRound::outcome(m_refresh);
    return refreshOnce();
}

QCoro::Task<AuthSession> BackendAuth::refreshOnce() {
    QPointer<BackendAuth> self(this);
    if (!m_session) throw AuthError(u"No session to refresh"_s, u"session_not_found"_s, {}, {}, 401);
    // Remembered because the session may change while the request is out: if a new sign-in brings
    // another refresh token, the refusal of the old one must not end the new session.
    const QString usedRefreshToken = m_session->refreshToken;
    const auto round = std::make_shared<AuthRefreshRound>();
    m_refresh = round;
    const QString grant = u"refresh_token"_s;
    const QJsonObject body{{u"refresh_token"_s, usedRefreshToken}};
    std::optional<AuthSession> renewed;
    try {
        const AuthResponse response = co_await tokenRequest(grant, body, false);
        if (!self) throw StateError(u"BackendAuth is gone."_s);
        if (!response.session) throw AuthError(u"The refresh gave no session"_s, u"no_session"_s);
        renewed = response.session;
    } catch (const AuthError& refused) {
        if (self) {
            // Cleared before setSession() emits, so a listener that asks for a token does not join
            // a round that is already over. The local pointer keeps the round alive for its
            // waiters.
            m_refresh.reset();
            // The server no longer takes this refresh token: the session is over,
            // unless another path replaced it meanwhile.
            if (refused.httpStatus() >= 400 && refused.httpStatus() < 500 && m_session &&
                m_session->refreshToken == usedRefreshToken)
                setSession(std::nullopt, AuthChangeEvent::SignedOut);
        }
        round->fail(std::current_exception());
        throw;
    } catch (...) {
        // Time-outs, network failures and other errors that are not an AuthError keep the session,
        // so a later call can try again with the same refresh token.
        if (self) m_refresh.reset();
        round->fail(std::current_exception());
        throw;
    }
    // The round is closed and the new session stored before the waiters are told, so they resume
    // with the member state already renewed.
    m_refresh.reset();
    setSession(renewed, AuthChangeEvent::TokenRefreshed);
    round->succeed(*renewed);
    co_return *renewed;
}

QCoro::Task<QString> BackendAuth::validAccessToken() {
    if (!m_session) co_return m_client->config().publishableKey;
    // Half the timer's margin, 30 seconds, so the timer normally renews first: a token with 45
    // seconds left is used as it is, one with 20 is renewed. While a renewal runs, its result is
    // awaited even if the old token still has time.
    if (m_session->expiresWithin(kRefreshMarginSeconds / 2) || m_refresh) {
        const AuthSession renewed = co_await refreshSession();
        co_return renewed.accessToken;
    }
    // An explicit copy, since co_return could move the token out of the stored session.
    co_return QString(m_session->accessToken);
}

QCoro::Task<AuthUser> BackendAuth::getUser() {
    QPointer<BackendAuth> self(this);
    const QByteArray method("GET");
    const QString path = u"/auth/v1/user"_s;
    const QByteArray noBody;
    const QList<QPair<QByteArray, QByteArray>> noHeaders;
    const auto response = co_await m_client->send(method, path, noBody, noHeaders, 0, true);
    AuthUser user = AuthUser::fromJson(QJsonDocument::fromJson(response.body).object());
    // The session may have ended or passed to another user during the request; the answer is
    // stored only if the ids still match.
    if (self && m_session && m_session->user.id == user.id) {
        AuthSession updated = *m_session;
        updated.user = user;
        setSession(updated, AuthChangeEvent::UserUpdated);
    }
    co_return user;
}

QCoro::Task<void> BackendAuth::signOut() {
    QPointer<BackendAuth> self(this);
    if (!m_session) co_return;
    const QByteArray method("POST");
    const QString path = u"/auth/v1/logout"_s;
    // Built before the wait, with the token as it stands: signing out does not renew an expiring
    // token first.
    const QList<QPair<QByteArray, QByteArray>> headers{{"Authorization", "Bearer " + m_session->accessToken.toUtf8()}};
    try {
        const QByteArray noBody;
        co_await m_client->send(method, path, noBody, headers, 0, false);
    } catch (const std::exception& e) {
        // The local session ends even when the server cannot be told.
        tlog::warn(kTag, u"Server sign-out failed: "_s + errorText(e));
    }
    if (self) setSession(std::nullopt, AuthChangeEvent::SignedOut);
}
