#include "client_stand_in.h"
#include "services/google_auth_service.h"
#include "services/google_desktop_sign_in.h"
#include "services/secret_store.h"
#include "services/supabase_session_service.h"
#include "utils/app_preferences.h"

#include "support/await_task.h"

#include <QCryptographicHash>
#include <QHttpServer>
#include <QHttpServerRequest>
#include <QHttpServerResponse>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QUrlQuery>
#include <QUuid>

#include <functional>

namespace {

using namespace Qt::Literals::StringLiterals;

const QString kClientId = u"tavlem-desktop.apps.example"_s;
const QString kClientSecret = u"desktop-secret"_s;

// Google's side of the desktop sign-in: the consent step hands out a code
// bound to the PKCE challenge, and the token endpoint exchanges that code (or
// the refresh token it issued) for an id token minted for the stand-in.
// One per process: the sign-in service keeps its settings for the process.
class FakeGoogle {
public:
    static FakeGoogle& instance() {
        static FakeGoogle google;
        return google;
    }

    QString tokenEndpoint() const { return u"http://127.0.0.1:%1/token"_s.arg(m_port); }
    QString consentPage() const { return u"http://127.0.0.1:%1/auth"_s.arg(m_port); }

    // A new test: who signs in, and how the stand-in wants id tokens signed.
    void reset(std::function<QByteArray()> mintIdToken) {
        m_mint = std::move(mintIdToken);
        m_code.clear();
        m_challenge.clear();
        m_redirectUri.clear();
        m_refreshToken.clear();
        m_grants.clear();
    }

    // The user approves on the consent page: checks the request and issues a code.
    QString approve(const QUrl& consent) {
        const QUrlQuery q(consent);
        EXPECT_EQ(consent.adjusted(QUrl::RemoveQuery).toString(), consentPage());
        EXPECT_EQ(q.queryItemValue(u"client_id"_s), kClientId);
        EXPECT_EQ(q.queryItemValue(u"response_type"_s), u"code"_s);
        EXPECT_EQ(q.queryItemValue(u"code_challenge_method"_s), u"S256"_s);
        EXPECT_EQ(q.queryItemValue(u"scope"_s, QUrl::FullyDecoded), u"openid email profile"_s);
        m_challenge = q.queryItemValue(u"code_challenge"_s).toLatin1();
        m_redirectUri = q.queryItemValue(u"redirect_uri"_s, QUrl::FullyDecoded);
        m_code = QUuid::createUuid().toString(QUuid::WithoutBraces);
        return m_code;
    }

    // Grant types the token endpoint answered, in order ("-" marks a refusal).
    const QStringList& grants() const { return m_grants; }
    QString lastIdToken() const { return m_lastIdToken; }

private:
    FakeGoogle() {
        m_server.route(u"/token"_s, QHttpServerRequest::Method::Post,
                       [this](const QHttpServerRequest& request) { return token(request); });
        m_port = m_server.listen(QHostAddress::LocalHost, 0);
    }

    QHttpServerResponse token(const QHttpServerRequest& request) {
        const QUrlQuery form(QString::fromUtf8(request.body()));
        const auto value = [&](const QString& key) { return form.queryItemValue(key, QUrl::FullyDecoded); };
        const QString grant = value(u"grant_type"_s);
        bool accepted = value(u"client_id"_s) == kClientId && value(u"client_secret"_s) == kClientSecret;
        if (grant == u"authorization_code"_s) {
            const QByteArray verifier = value(u"code_verifier"_s).toLatin1();
            const QByteArray challenge = QCryptographicHash::hash(verifier, QCryptographicHash::Sha256)
                                             .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
            accepted = accepted && !m_code.isEmpty() && value(u"code"_s) == m_code && challenge == m_challenge &&
                       value(u"redirect_uri"_s) == m_redirectUri;
            m_code.clear(); // a code is good once
        } else if (grant == u"refresh_token"_s) {
            accepted = accepted && !m_refreshToken.isEmpty() && value(u"refresh_token"_s) == m_refreshToken;
        } else {
            accepted = false;
        }
        m_grants.append(accepted ? grant : u"-"_s);
        if (!accepted)
            return QHttpServerResponse(QJsonObject{{u"error"_s, u"invalid_grant"_s}},
                                       QHttpServerResponse::StatusCode::BadRequest);
        m_lastIdToken = QString::fromLatin1(m_mint());
        QJsonObject answer{{u"id_token"_s, m_lastIdToken},
                           {u"access_token"_s, u"ya29."_s + QUuid::createUuid().toString(QUuid::Id128)},
                           {u"token_type"_s, u"Bearer"_s},
                           {u"expires_in"_s, 3599}};
        if (grant == u"authorization_code"_s) {
            m_refreshToken = u"1//"_s + QUuid::createUuid().toString(QUuid::Id128);
            answer.insert(u"refresh_token"_s, m_refreshToken);
        }
        return QHttpServerResponse(answer);
    }

    QHttpServer m_server;
    quint16 m_port = 0;
    std::function<QByteArray()> m_mint;
    QString m_code;
    QByteArray m_challenge;
    QString m_redirectUri;
    QString m_refreshToken;
    QString m_lastIdToken;
    QStringList m_grants;
};

// The browser's part: it "approves" on the consent page, then follows the
// redirect to the loopback listener. Before the real redirect it sends one
// with a forged state, which the listener must refuse.
struct RedirectAnswer {
    int status = 0;
    QByteArray body;
};

class GoogleSignInTest : public ClientStandInTest {
protected:
    void SetUp() override {
        ClientStandInTest::SetUp();
        if (HasFatalFailure()) return;
        BackendClient::initialize(googleConfig());
        FakeGoogle::instance().reset([this] { return backend.mintIdToken(kSubject, kEmail, u"منى سالم"_s); });

        google.setHooks({
            .clearSavedSelection = [this]() -> QCoro::Task<void> {
                ++m_selectionClears;
                SupabaseSessionService::instance().clearSavedShopId();
                co_return;
            },
            .loadShopContext = []() -> QCoro::Task<void> { co_return; },
            .clearShopContext = []() -> QCoro::Task<void> {
                SupabaseSessionService::instance().clearSavedShopId();
                co_await SupabaseSessionService::instance().getSavedShopId();
            },
            .shopName = [] { return u"محل الأمل"_s; },
            // A start is scheduled a few seconds ahead and may outlive the test: the record is shared.
            .startMirrorSync = [mirror = m_mirror](QString shopId) -> QCoro::Task<void> {
                *mirror << u"start "_s + shopId;
                co_return;
            },
            .stopMirrorSync = [mirror = m_mirror]() -> QCoro::Task<void> {
                // Stopped while the signed-in user's session still stands.
                const auto user = BackendClient::instance().auth().currentUser();
                *mirror << u"stop as "_s + (user ? user->id : QString());
                co_return;
            },
        });
        google.desktopSignIn().setBrowserOpener([this](const QUrl& url) { browse(url, false); });
    }

    // The stand-in's settings with the fake Google's endpoints.
    BackendConfig googleConfig() {
        BackendConfig c = config();
        c.googleClientId = kClientId;
        c.googleClientSecret = kClientSecret;
        c.googleAuthEndpoint = FakeGoogle::instance().consentPage();
        c.googleTokenEndpoint = FakeGoogle::instance().tokenEndpoint();
        c.googleRedirectPort = 0; // any free loopback port
        return c;
    }

    // The consent page approved (or refused, with `deny`), the browser goes to the redirect.
    void browse(const QUrl& consent, bool deny) {
        const QUrlQuery q(consent);
        const QString state = q.queryItemValue(u"state"_s);
        QUrl redirect(q.queryItemValue(u"redirect_uri"_s, QUrl::FullyDecoded));
        const QString code = FakeGoogle::instance().approve(consent);
        QUrl forged = redirect;
        forged.setQuery(QUrlQuery{{u"state"_s, u"forged-"_s + state}, {u"code"_s, code}});
        QUrlQuery real{{u"state"_s, state}};
        if (deny)
            real.addQueryItem(u"error"_s, u"access_denied"_s);
        else
            real.addQueryItem(u"code"_s, code);
        redirect.setQuery(real);
        get(forged, &m_forged, [this, redirect] { get(redirect, &m_redirect, {}); });
    }

    void get(const QUrl& url, RedirectAnswer* into, std::function<void()> then) {
        QNetworkReply* reply = m_browser.get(QNetworkRequest(url));
        QObject::connect(reply, &QNetworkReply::finished, reply, [reply, into, then] {
            into->status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            into->body = reply->readAll();
            reply->deleteLater();
            if (then) then();
        });
    }

    QString currentUserId() { return client().auth().currentUser().value_or(AuthUser{}).id; }
    std::optional<QString> secret(const QString& key) const { return secrets.read(key); }

    static inline const QString kSubject = u"google-sub-1093"_s;
    static inline const QString kEmail = u"mona@example.com"_s;

    SecretStore secrets;
    GoogleAuthService google{secrets};
    QNetworkAccessManager m_browser;
    RedirectAnswer m_forged;
    RedirectAnswer m_redirect;
    int m_selectionClears = 0;
    std::shared_ptr<QStringList> m_mirror = std::make_shared<QStringList>();
};

TEST_F(GoogleSignInTest, TheAnonymousDeviceLinksGoogleKeepsItsShopAndRestoresSilently) {
    const QString shopId = awaitTask(SupabaseSessionService::instance().getSavedShopId());
    ASSERT_FALSE(shopId.isEmpty());
    const QString anonymousId = currentUserId();

    const AuthResponse response = awaitTask(google.signInWithGoogle());

    // The forged redirect was turned away; the real one got the success page.
    EXPECT_EQ(m_forged.status, 400);
    EXPECT_EQ(m_redirect.status, 200);
    EXPECT_TRUE(m_redirect.body.contains("تم تسجيل الدخول بنجاح"));
    EXPECT_EQ(FakeGoogle::instance().grants(), QStringList{u"authorization_code"_s});

    // Linked: the same user, now a Google account, with the same shop.
    ASSERT_TRUE(response.user.has_value());
    EXPECT_EQ(response.user->id, anonymousId);
    EXPECT_FALSE(response.user->isAnonymous);
    EXPECT_EQ(response.user->email, kEmail);
    const auto identity = backend.sql(
        u"SELECT user_id::text AS user_id FROM auth.identities WHERE provider = 'google' AND provider_id = $1"_s,
        {kSubject});
    ASSERT_EQ(identity.size(), 1);
    EXPECT_EQ(identity[0].value(u"user_id"_s).toString(), anonymousId);
    EXPECT_EQ(m_selectionClears, 0);
    EXPECT_EQ(AppPreferences::instance().getString(u"supabase_shop_id"_s), shopId);
    EXPECT_EQ(backend.sql(u"SELECT owner_email FROM v2_shops WHERE id = $1"_s, {shopId})
                  .value(0)
                  .value(u"owner_email"_s)
                  .toString(),
              kEmail);
    EXPECT_EQ(userCount(), 1);

    EXPECT_EQ(AppPreferences::instance().getBool(GoogleAuthService::kLoggedInKey), true);
    EXPECT_TRUE(secret(GoogleDesktopSignIn::kRememberedKey).has_value());

    // The backend session is lost; the remembered credential brings the account back without a browser.
    awaitTask(client().auth().signOut());
    ASSERT_FALSE(client().auth().currentUser().has_value());
    EXPECT_TRUE(awaitTask(google.restoreLoginIfPossible()));
    EXPECT_EQ(currentUserId(), anonymousId);
    EXPECT_EQ(FakeGoogle::instance().grants(), (QStringList{u"authorization_code"_s, u"refresh_token"_s}));
    EXPECT_EQ(userCount(), 1);
}

TEST_F(GoogleSignInTest, SignOutStartsANewAnonymousShopAndTheKnownAccountSignsInInsteadOfLinking) {
    const QString firstShop = awaitTask(SupabaseSessionService::instance().getSavedShopId());
    const QString googleUser = currentUserId();
    awaitTask(google.signInWithGoogle());
    ASSERT_EQ(currentUserId(), googleUser);

    awaitTask(google.signOut());
    ASSERT_TRUE(client().auth().currentUser().has_value());
    EXPECT_TRUE(client().auth().currentUser()->isAnonymous);
    const QString anonymousUser = currentUserId();
    EXPECT_NE(anonymousUser, googleUser);
    const QString anonymousShop = AppPreferences::instance().getString(u"supabase_shop_id"_s);
    EXPECT_FALSE(anonymousShop.isEmpty());
    EXPECT_NE(anonymousShop, firstShop);
    EXPECT_EQ(backend.sql(u"SELECT owner_id FROM v2_shops WHERE id = $1"_s, {anonymousShop})
                  .value(0)
                  .value(u"owner_id"_s)
                  .toString(),
              anonymousUser);
    EXPECT_NE(AppPreferences::instance().getBool(GoogleAuthService::kLoggedInKey), true);
    EXPECT_FALSE(secret(GoogleDesktopSignIn::kRememberedKey).has_value());
    // The old shop's sync stopped before the Google session ended; the new shop's starts a little later.
    EXPECT_TRUE(m_mirror->contains(u"stop as "_s + googleUser)) << m_mirror->join(u", "_s).toStdString();
    EXPECT_TRUE(waitUntil([&] { return m_mirror->contains(u"start "_s + anonymousShop); }, 6000));
    // Nothing remembered: no silent way back.
    EXPECT_FALSE(awaitTask(google.restoreLoginIfPossible()));
    EXPECT_EQ(currentUserId(), anonymousUser);

    // The Google account already has a user: the link is refused and the device signs in to it.
    const AuthResponse again = awaitTask(google.signInWithGoogle());
    ASSERT_TRUE(again.user.has_value());
    EXPECT_EQ(again.user->id, googleUser);
    EXPECT_EQ(currentUserId(), googleUser);
    EXPECT_EQ(m_selectionClears, 1);
    EXPECT_EQ(AppPreferences::instance().getString(u"supabase_shop_id"_s), firstShop);
    EXPECT_EQ(backend.sql(u"SELECT count(*) AS n FROM auth.identities WHERE provider = 'google'"_s)
                  .value(0)
                  .value(u"n"_s)
                  .toInt(),
              1);
    EXPECT_EQ(AppPreferences::instance().getBool(GoogleAuthService::kLoggedInKey), true);
}

TEST_F(GoogleSignInTest, ARefusedConsentEndsWithTheTimeOutErrorAndChangesNothing) {
    awaitTask(SupabaseSessionService::instance().getSavedShopId());
    const QString anonymousId = currentUserId();
    google.desktopSignIn().setBrowserOpener([this](const QUrl& url) { browse(url, true); });

    try {
        awaitTask(google.signInWithGoogle());
        FAIL() << "the refused consent signed in";
    } catch (const SignInTimeoutError& e) {
        EXPECT_EQ(e.seconds(), 600);
        EXPECT_EQ(errorText(e),
                  u"انتهت مهلة انتظار تسجيل الدخول (10 دقائق). ابدأ محاولة جديدة لتسجيل الدخول بحساب Google."_s);
    }
    EXPECT_EQ(m_forged.status, 400);
    EXPECT_TRUE(FakeGoogle::instance().grants().isEmpty());
    EXPECT_EQ(currentUserId(), anonymousId);
    EXPECT_TRUE(client().auth().currentUser()->isAnonymous);
    EXPECT_NE(AppPreferences::instance().getBool(GoogleAuthService::kLoggedInKey), true);
}

// A sign-in whose owner goes while the browser is out ends without
// credentials when the browser comes back, and asks Google for nothing.
TEST_F(GoogleSignInTest, ASignInWhoseOwnerIsGoneEndsWithoutAskingGoogle) {
    auto signIn = std::make_unique<GoogleDesktopSignIn>(googleConfig(), secrets);
    QUrl consent;
    signIn->setBrowserOpener([&consent](const QUrl& url) { consent = url; });
    const auto outcome = startTask(signIn->signIn());
    ASSERT_TRUE(waitUntil([&] { return !consent.isEmpty(); }));
    signIn.reset();
    browse(consent, false);
    ASSERT_TRUE(waitUntil([&] { return outcome->done; }));
    EXPECT_TRUE(outcome->error.isEmpty()) << outcome->error.toStdString();
    ASSERT_TRUE(outcome->value.has_value());
    EXPECT_FALSE(outcome->value->has_value());
    EXPECT_TRUE(FakeGoogle::instance().grants().isEmpty());
    EXPECT_FALSE(secret(GoogleDesktopSignIn::kRememberedKey));
}

} // namespace
