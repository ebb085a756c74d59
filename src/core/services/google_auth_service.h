#pragma once

#include "remote/auth_session.h"
#include "services/google_desktop_sign_in.h"

#include <QCoroTask>
#include <QObject>

#include <functional>
#include <memory>

class SecretStore;

// Signs the device in and out with Google and links a Google identity to the
// anonymous user the device started with.
class GoogleAuthService : public QObject {
    Q_OBJECT
public:
    // What the sign-in paths ask of the shop context and the mirror sync.
    // The application root wires them (ShopContext, LocalMirrorSyncService);
    // unset hooks do nothing.
    struct Hooks {
        std::function<QCoro::Task<void>()> clearSavedSelection;
        std::function<QCoro::Task<void>()> loadShopContext;
        std::function<QCoro::Task<void>()> clearShopContext;
        std::function<QString()> shopName;
        std::function<QCoro::Task<void>(QString)> startMirrorSync;
        // Sign-out stops the old shop's sync before its session ends.
        std::function<QCoro::Task<void>()> stopMirrorSync;
    };

    static inline const QString kLoggedInKey = QStringLiteral("auth_is_logged_in");

    // A remembered sign-in is kept in `secrets`, which outlives the service.
    explicit GoogleAuthService(SecretStore& secrets, QObject* parent = nullptr) : QObject(parent), m_secrets(secrets) {}

    void setHooks(Hooks hooks) { m_hooks = std::move(hooks); }
    // The platform sign-in, built on first use from the backend settings.
    GoogleDesktopSignIn& desktopSignIn();

    // Whether this installation can sign in with Google at all.
    static bool isAvailable();
    // Brings a Google sign-in back without user interaction; never throws.
    QCoro::Task<bool> restoreLoginIfPossible();
    // Interactive sign-in; throws SignInTimeoutError or the backend's error.
    QCoro::Task<AuthResponse> signInWithGoogle();
    // Back to a new anonymous session with its own shop.
    QCoro::Task<void> signOut();

private:
    // Signed in with tokens stores them; signed out removes them; signed in
    // without tokens leaves the stored ones alone.
    void saveLoggedIn(bool loggedIn);
    void scheduleMirrorSync(const QString& shopId);

    SecretStore& m_secrets;
    Hooks m_hooks;
    std::unique_ptr<GoogleDesktopSignIn> m_signIn;
};
