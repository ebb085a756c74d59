/*
 * Obtains Google credentials through an OAuth code flow with a loopback redirect, or from a
 * remembered refresh token. signIn opens a local listener, sends the browser to the consent URL,
 * reads plain HTTP requests until one carries the expected state and a code, and passes that code
 * to exchange. signInSilently skips the browser and gives exchange the stored refresh token
 * instead. exchange posts either form to the token endpoint and stores a refresh token when the
 * answer has one. The coroutines may outlive the object, so a QPointer is checked after a wait
 * before members are used again.
 */
#include "services/google_desktop_sign_in.h"

#include "services/secret_store.h"
#include "utils/log.h"

#include <QCoroAbstractSocket>
#include <QCoroNetworkReply>
#include <QCoroTcpServer>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDesktopServices>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrlQuery>

#include <chrono>
#include <memory>

using namespace Qt::Literals::StringLiterals;

namespace {

const QString kTag = u"GoogleSignIn"_s;
constexpr int kExchangeTimeoutMs = 30000;

// Base64 writes 3 bytes as 4 characters and the padding is dropped, so 32 bytes give 43 characters
// and 48 give 64. The longer one serves as the PKCE verifier, whose length must lie between 43 and
// 128.
QByteArray randomUrlSafe(int bytes) {
    QByteArray raw(bytes, Qt::Uninitialized);
    for (int i = 0; i < bytes; ++i) raw[i] = char(QRandomGenerator::system()->bounded(256));
    return raw.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

// Content-Length counts the bytes of the encoded body, not its characters, which matters for the
// Arabic page. disconnectFromHost lets pending data go out before the connection closes.
void answer(QTcpSocket* socket, const QByteArray& status, const QByteArray& body) {
    socket->write("HTTP/1.1 " + status + "\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " +
                  QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
    socket->flush();
    socket->disconnectFromHost();
}

} // namespace

// The text names ten minutes outright, matching kTimeoutSeconds at 600. `seconds` is only stored,
// so a change to that limit needs a change to the text as well.
SignInTimeoutError::SignInTimeoutError(int seconds)
    : TavlemError(u"انتهت مهلة انتظار تسجيل الدخول (10 دقائق). ابدأ محاولة جديدة لتسجيل الدخول بحساب Google."_s),
      m_seconds(seconds) {}

GoogleDesktopSignIn::GoogleDesktopSignIn(BackendConfig config, SecretStore& secrets, QObject* parent)
    : QObject(parent), m_config(std::move(config)), m_secrets(secrets),
      m_openBrowser([](const QUrl& url) { QDesktopServices::openUrl(url); }) {}

void GoogleDesktopSignIn::setBrowserOpener(std::function<void(const QUrl&)> opener) {
    m_openBrowser = std::move(opener);
}

QByteArray GoogleDesktopSignIn::successPage() {
    return QStringLiteral(
               "<!DOCTYPE html><html lang=\"ar\" dir=\"rtl\"><head><meta charset=\"utf-8\">"
               "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
               "<title>تم تسجيل الدخول بنجاح</title><style>"
               "html,body{height:100%;margin:0}"
               "body{display:flex;align-items:center;justify-content:center;"
               "background:linear-gradient(135deg,#2f9ded,#08d9d6);font-family:Tahoma,Arial,sans-serif;color:#fff}"
               ".card{max-width:620px;width:calc(100% - 48px);box-sizing:border-box;padding:32px;border-radius:12px;"
               "background:rgba(255,255,255,0.18);box-shadow:0 8px 24px rgba(0,0,0,0.15);text-align:center}"
               "h1{font-size:2em;font-weight:bold;margin:0 0 16px}p{font-size:1.2em;font-weight:600;margin:0}"
               "</style></head><body><div class=\"card\"><h1>تم تسجيل الدخول بنجاح</h1>"
               "<p>يمكنك الآن إغلاق هذه الصفحة .</p></div></body></html>")
        .toUtf8();
}

QCoro::Task<std::optional<GoogleCredentials>> GoogleDesktopSignIn::signIn() {
    if (!isConfigured(m_config)) throw StateError(u"لم يتم ضبط بيانات تسجيل الدخول بحساب Google في إعدادات التطبيق"_s);
    auto server = std::make_unique<QTcpServer>();
    // Listening starts before the browser opens, so the redirect cannot arrive at a closed port.
    // Binding to the loopback address keeps other machines from connecting.
    if (!server->listen(QHostAddress::LocalHost, m_config.googleRedirectPort))
        throw StateError(
            u"تعذر فتح منفذ تسجيل الدخول %1: %2"_s.arg(m_config.googleRedirectPort).arg(server->errorString()));

    const QByteArray state = randomUrlSafe(32);
    const QByteArray verifier = randomUrlSafe(48);
    // The hash covers the verifier's base64 text, not its raw bytes, because that text is what the
    // exchange sends later for Google to hash and compare.
    const QByteArray challenge = QCryptographicHash::hash(verifier, QCryptographicHash::Sha256)
                                     .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
    // The port is read back from the server, so a configured 0, where the system picks a free
    // port, still gives a usable address. The exchange must repeat this exact string.
    const QString redirectUri = u"http://127.0.0.1:%1"_s.arg(server->serverPort());

    QUrl url(m_config.googleAuthEndpoint);
    QUrlQuery query;
    query.addQueryItem(u"client_id"_s, m_config.googleClientId);
    query.addQueryItem(u"redirect_uri"_s, redirectUri);
    query.addQueryItem(u"response_type"_s, u"code"_s);
    query.addQueryItem(u"scope"_s, u"openid email profile"_s);
    query.addQueryItem(u"state"_s, QString::fromLatin1(state));
    query.addQueryItem(u"code_challenge"_s, QString::fromLatin1(challenge));
    query.addQueryItem(u"code_challenge_method"_s, u"S256"_s);
    // A refresh token lets a later start sign in without the browser.
    query.addQueryItem(u"access_type"_s, u"offline"_s);
    // Google may leave the refresh token out for an account that has already consented; asking for
    // consent again brings a new one.
    query.addQueryItem(u"prompt"_s, u"consent"_s);
    url.setQuery(query);
    emit authorizationUrlReady(url);
    m_openBrowser(url);

    // Gone while the browser is out (the app closing): the sign-in ends without credentials.
    const QPointer<GoogleDesktopSignIn> self(this);
    // One deadline spans all connections, so a stray request does not restart the ten minutes:
    // each pass waits only for what is left of the 600000 ms.
    const qint64 deadline = QDateTime::currentMSecsSinceEpoch() + qint64(kTimeoutSeconds) * 1000;
    QString code;
    while (code.isEmpty()) {
        const qint64 left = deadline - QDateTime::currentMSecsSinceEpoch();
        if (left <= 0) co_return std::nullopt;
        const std::chrono::milliseconds wait(left);
        QTcpSocket* socket = co_await qCoro(server.get()).waitForNewConnection(wait);
        // A null socket means the wait ran out. The test on self comes first after each wait
        // because the coroutine's locals survive the object but its members do not.
        if (!self || !socket) co_return std::nullopt;
        // The socket arrives as a child of the server; clearing its parent makes `owned` the only
        // owner.
        std::unique_ptr<QTcpSocket> owned(socket);
        owned->setParent(nullptr);
        QByteArray head;
        // A request head may come in several pieces and ends at the blank line. The size is tested
        // before each read, so the last piece can take it past 16384; ten seconds without data
        // ends the reading with what has arrived.
        while (!head.contains("\r\n\r\n") && head.size() < 16384) {
            const std::chrono::milliseconds readWait(10000);
            const bool ready = co_await qCoro(owned.get()).waitForReadyRead(readWait);
            if (!self) co_return std::nullopt;
            if (!ready) break;
            head += owned->readAll();
        }
        // "GET /?state=abc&code=xyz HTTP/1.1" splits into three parts, the second being the target
        // parsed below. An empty head gives a single part and is answered with 400.
        const QList<QByteArray> requestLine = head.left(head.indexOf("\r\n")).split(' ');
        if (requestLine.size() < 2 || requestLine[0] != "GET") {
            answer(owned.get(), "400 Bad Request", {});
            continue;
        }
        const QUrlQuery params(QUrl::fromEncoded(requestLine[1]).query(QUrl::FullyDecoded));
        // Only an answer carrying our state belongs to this sign-in.
        if (params.queryItemValue(u"state"_s).toLatin1() != state) {
            // Other requests, such as the browser asking for a site icon, do not end the sign-in;
            // the loop goes back to waiting.
            answer(owned.get(), "400 Bad Request", {});
            continue;
        }
        // Checked after the state, so only an error that answers this attempt can end it.
        if (params.hasQueryItem(u"error"_s)) {
            answer(owned.get(), "200 OK", {});
            tlog::warn(kTag, u"Sign-in refused: "_s + params.queryItemValue(u"error"_s));
            co_return std::nullopt;
        }
        code = params.queryItemValue(u"code"_s, QUrl::FullyDecoded);
        answer(owned.get(), "200 OK", successPage());
        const std::chrono::milliseconds flushWait(2000);
        // Keeps the socket alive for up to two seconds so the page can reach the browser before
        // `owned` destroys it.
        if (owned->state() != QAbstractSocket::UnconnectedState)
            co_await qCoro(owned.get()).waitForDisconnected(flushWait);
        if (!self) co_return std::nullopt;
    }
    // Frees the port before the exchange, which may itself take up to 30 seconds.
    server->close();

    const QList<QPair<QString, QString>> form{{u"code"_s, code},
                                              {u"client_id"_s, m_config.googleClientId},
                                              {u"client_secret"_s, m_config.googleClientSecret},
                                              {u"redirect_uri"_s, redirectUri},
                                              {u"grant_type"_s, u"authorization_code"_s},
                                              {u"code_verifier"_s, QString::fromLatin1(verifier)}};
    co_return co_await exchange(form);
}

QCoro::Task<std::optional<GoogleCredentials>> GoogleDesktopSignIn::signInSilently() {
    const std::optional<QString> remembered = m_secrets.read(kRememberedKey);
    if (!remembered || remembered->isEmpty() || m_config.googleClientId.isEmpty()) co_return std::nullopt;
    const QList<QPair<QString, QString>> form{{u"refresh_token"_s, *remembered},
                                              {u"client_id"_s, m_config.googleClientId},
                                              {u"client_secret"_s, m_config.googleClientSecret},
                                              {u"grant_type"_s, u"refresh_token"_s}};
    co_return co_await exchange(form);
}

void GoogleDesktopSignIn::signOut() { m_secrets.remove(kRememberedKey); }

// No credentials means that Google refused or sent no id token; a time-out or a failure without an
// HTTP status throws instead.
QCoro::Task<std::optional<GoogleCredentials>> GoogleDesktopSignIn::exchange(QList<QPair<QString, QString>> form) {
    QByteArrayList fields;
    for (const auto& [name, value] : form)
        fields.append(QUrl::toPercentEncoding(name) + '=' + QUrl::toPercentEncoding(value));
    QNetworkRequest request{QUrl(m_config.googleTokenEndpoint)};
    request.setHeader(QNetworkRequest::ContentTypeHeader, u"application/x-www-form-urlencoded"_s);
    // Declared before the reply so that it is destroyed after it; the manager is the reply's
    // parent and would otherwise delete it first.
    QNetworkAccessManager network;
    std::unique_ptr<QNetworkReply> reply(network.post(request, fields.join('&')));
    const std::chrono::milliseconds wait(kExchangeTimeoutMs);
    const QPointer<GoogleDesktopSignIn> self(this);
    const bool finished = co_await qCoro(reply.get()).waitForFinished(wait);
    // Gone meanwhile: nothing is remembered for it.
    if (!self) co_return std::nullopt;
    if (!finished) {
        reply->abort();
        throw TavlemError(u"Google token exchange timed out"_s);
    }
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QJsonObject json = QJsonDocument::fromJson(reply->readAll()).object();
    // The attribute is absent when no HTTP response came, which toInt turns into 0. A body that is
    // not JSON has already become an empty object.
    if (status == 0) throw TavlemError(u"Google token exchange failed: "_s + reply->errorString());
    if (status >= 400) {
        tlog::warn(kTag, u"Token exchange refused: "_s + json.value(u"error"_s).toString());
        co_return std::nullopt;
    }
    const QString refreshToken = json.value(u"refresh_token"_s).toString();
    // An answer to a refresh often carries no new refresh token; the remembered one must then
    // stay, so an empty value is not written.
    if (!refreshToken.isEmpty()) m_secrets.write(kRememberedKey, refreshToken);
    GoogleCredentials credentials{json.value(u"id_token"_s).toString(), json.value(u"access_token"_s).toString()};
    if (credentials.idToken.isEmpty()) co_return std::nullopt;
    co_return credentials;
}
