#pragma once

#include "errors/tavlem_error.h"
#include "remote/backend_config.h"

#include <QCoroTask>
#include <QObject>
#include <QUrl>

#include <functional>
#include <optional>

class SecretStore;

// What a Google sign-in gives.
struct GoogleCredentials {
    QString idToken;
    QString accessToken;
};

// The interactive sign-in ended without an id token (the browser page was never completed).
class SignInTimeoutError : public TavlemError {
public:
    explicit SignInTimeoutError(int seconds);
    int seconds() const { return m_seconds; }

private:
    int m_seconds;
};

// Google's desktop ("installed app") sign-in: the browser shows Google's
// consent page and redirects to a loopback listener on 127.0.0.1 (port from
// the settings, 8000 unless changed); the
// answer must carry our random `state`, and the code is exchanged with a PKCE
// verifier. The refresh token is remembered in the secret store under "token"
// so that a later start can sign in silently.
class GoogleDesktopSignIn : public QObject {
    Q_OBJECT
public:
    static constexpr int kTimeoutSeconds = 600;
    static inline const QString kRememberedKey = QStringLiteral("token");

    // The refresh token of a remembered sign-in is kept in `secrets`, which outlives it.
    GoogleDesktopSignIn(BackendConfig config, SecretStore& secrets, QObject* parent = nullptr);

    // The build carries an OAuth client: without one no sign-in can start.
    static bool isConfigured(const BackendConfig& config) { return !config.googleClientId.isEmpty(); }
    // Opens the browser and waits for the redirect (up to the time-out);
    // none when it ends without credentials.
    QCoro::Task<std::optional<GoogleCredentials>> signIn();
    // Uses the remembered credential; no browser. None when nothing is remembered
    // or Google refuses it.
    QCoro::Task<std::optional<GoogleCredentials>> signInSilently();
    // Forgets the remembered credential.
    void signOut();

    // Opening the browser is the platform's (QDesktopServices by default).
    void setBrowserOpener(std::function<void(const QUrl&)> opener);

    // The page the browser shows after a successful sign-in.
    static QByteArray successPage();

signals:
    // The loopback listener is ready; carries the consent URL opened in the browser.
    void authorizationUrlReady(const QUrl& url);

private:
    QCoro::Task<std::optional<GoogleCredentials>> exchange(QList<QPair<QString, QString>> form);

    BackendConfig m_config;
    SecretStore& m_secrets;
    std::function<void(const QUrl&)> m_openBrowser;
};
