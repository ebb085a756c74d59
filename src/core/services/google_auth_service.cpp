#include "services/google_auth_service.h"

#include "remote/backend_client.h"
#include "services/device_identity_service.h"
#include "services/supabase_session_service.h"
#include "utils/app_preferences.h"
#include "utils/log.h"

#include <QPointer>
#include <QTimer>

using namespace Qt::Literals::StringLiterals;

namespace {

const QString kProvider = u"google"_s;
constexpr int kMirrorSyncDelayMs = 3000;

QCoro::Task<void> runHook(std::function<QCoro::Task<void>()> hook) {
    if (hook) co_await hook();
}

} // namespace

bool GoogleAuthService::isAvailable() {
    return BackendClient::isInitialized() && GoogleDesktopSignIn::isConfigured(BackendClient::instance().config());
}

GoogleDesktopSignIn& GoogleAuthService::desktopSignIn() {
    if (!m_signIn) m_signIn = std::make_unique<GoogleDesktopSignIn>(BackendClient::instance().config(), m_secrets);
    return *m_signIn;
}

// Only the flag: the Google tokens of a sign-in are never read back, so they
// are not kept anywhere.
void GoogleAuthService::saveLoggedIn(bool loggedIn) { AppPreferences::instance().setBool(kLoggedInKey, loggedIn); }

void GoogleAuthService::scheduleMirrorSync(const QString& shopId) {
    if (shopId.isEmpty() || !m_hooks.startMirrorSync) return;
    const auto start = m_hooks.startMirrorSync;
    QTimer::singleShot(kMirrorSyncDelayMs, this, [start, shopId] {
        [](std::function<QCoro::Task<void>(QString)> run, QString id) -> QCoro::Task<void> {
            try {
                co_await run(id);
            } catch (const std::exception& e) {
                tlog::info(u"LocalDB"_s, u"Mirror sync skipped: "_s + errorText(e));
            }
        }(start, shopId);
    });
}

QCoro::Task<bool> GoogleAuthService::restoreLoginIfPossible() {
    try {
        BackendAuth& auth = BackendClient::instance().auth();
        const std::optional<AuthUser> user = auth.currentUser();
        if (user && !user->isAnonymous) {
            saveLoggedIn(true);
            co_await runHook(m_hooks.loadShopContext);
            scheduleMirrorSync(co_await SupabaseSessionService::instance().getSavedShopId());
            co_return true;
        }
        const std::optional<GoogleCredentials> credentials = co_await desktopSignIn().signInSilently();
        if (!credentials || credentials->idToken.isEmpty()) co_return false;
        // The remembered account replaces the anonymous one; nothing is linked.
        co_await auth.signInWithIdToken(kProvider, credentials->idToken, credentials->accessToken);
        saveLoggedIn(true);
        co_await runHook(m_hooks.clearSavedSelection);
        co_await runHook(m_hooks.loadShopContext);
        scheduleMirrorSync(co_await SupabaseSessionService::instance().getSavedShopId());
        co_return true;
    } catch (const std::exception& e) {
        tlog::info(u"ServerAuth"_s, u"Server Google restore failed: "_s + errorText(e));
        co_return false;
    }
}

QCoro::Task<AuthResponse> GoogleAuthService::signInWithGoogle() {
    const std::optional<GoogleCredentials> credentials = co_await desktopSignIn().signIn();
    if (!credentials || credentials->idToken.isEmpty()) throw SignInTimeoutError(GoogleDesktopSignIn::kTimeoutSeconds);

    BackendAuth& auth = BackendClient::instance().auth();
    const std::optional<AuthUser> previous = auth.currentUser();
    const bool wasAnonymous = previous && previous->isAnonymous;
    AuthResponse response;
    if (!wasAnonymous) {
        response = co_await auth.signInWithIdToken(kProvider, credentials->idToken, credentials->accessToken);
    } else {
        bool takenElsewhere = false;
        try {
            response = co_await auth.linkIdentityWithIdToken(kProvider, credentials->idToken, credentials->accessToken);
        } catch (const AuthError& e) {
            const QString text = e.message().toLower();
            takenElsewhere = text.contains(u"already"_s) || text.contains(u"linked"_s) || text.contains(u"exists"_s);
            if (!takenElsewhere) throw;
        }
        // The Google account already belongs to another user: sign in to it.
        if (takenElsewhere)
            response = co_await auth.signInWithIdToken(kProvider, credentials->idToken, credentials->accessToken);
    }
    saveLoggedIn(true);
    co_await SupabaseSessionService::instance().refreshCurrentShopIdentity();

    const std::optional<AuthUser> current = auth.currentUser();
    const bool sameUser = wasAnonymous && current && current->id == previous->id;
    // A successful link keeps the anonymous user's shop; another account starts from its own.
    if (!sameUser) co_await runHook(m_hooks.clearSavedSelection);
    co_await runHook(m_hooks.loadShopContext);
    scheduleMirrorSync(co_await SupabaseSessionService::instance().getSavedShopId());
    tlog::ok(u"ServerAuth"_s, u"Signed in as: "_s + (current ? current->email : QString()));
    co_return response;
}

QCoro::Task<void> GoogleAuthService::signOut() {
    // The old shop's pulls must not run on under the new anonymous user, whose
    // empty answers would read as deletions.
    co_await runHook(m_hooks.stopMirrorSync);
    try {
        co_await DeviceIdentityService::instance().getOrCreateDeviceId();
    } catch (const std::exception& e) {
        tlog::warn(u"Device"_s, u"Could not preserve device identity: "_s + errorText(e));
    }
    try {
        desktopSignIn().signOut();
    } catch (const std::exception&) {
        // Forgetting the remembered Google credential is best effort.
    }
    saveLoggedIn(false);
    BackendAuth& auth = BackendClient::instance().auth();
    co_await auth.signOut();
    // Clearing the context already resolves a new anonymous session and its
    // shop; the ensure below signs in anonymously only when that did not happen,
    // so one sign-out makes one anonymous user.
    co_await runHook(m_hooks.clearShopContext);
    const QString shopName = m_hooks.shopName ? m_hooks.shopName() : QString();
    co_await SupabaseSessionService::instance().ensureSessionAndShop(
        shopName.trimmed().isEmpty() ? SupabaseSessionService::kDefaultShopName : shopName);
    co_await runHook(m_hooks.loadShopContext);
    scheduleMirrorSync(co_await SupabaseSessionService::instance().getSavedShopId());
}
