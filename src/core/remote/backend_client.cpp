/*
 * Sends the HTTP requests of the backend and turns their answers into responses or exceptions.
 * Procedure calls and the auth object go through send(), which picks the bearer token and may
 * renew it once, while sendOnce() does a single exchange, with its time-out and error mapping. The
 * shared instance lives in one static holder that initialize() fills and reset() empties. A client
 * can be destroyed while calls are waiting, so each wait is followed by a check before members are
 * used again.
 */
#include "remote/backend_client.h"

#include "errors/tavlem_error.h"
#include "remote/reply_wait.h"

using namespace Qt::Literals::StringLiterals;

#include <QJsonArray>
#include <QJsonObject>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>

#include <chrono>

namespace {

std::unique_ptr<BackendClient>& sharedClient() {
    static std::unique_ptr<BackendClient> client;
    return client;
}

// What a call awaiting the client finds once the client has been destroyed.
StateError clientGone() { return StateError(u"BackendClient is gone."_s); }

// Codes may come as text or as numbers: 42 becomes "42". Other kinds give an empty string, which
// lets the caller go on to the next field.
QString textOf(const QJsonValue& v) {
    if (v.isString()) return v.toString();
    if (v.isDouble()) return QString::number(v.toDouble());
    return {};
}

} // namespace

// The first non-empty field wins. {"error": "invalid_grant", "error_description": "Expired"} gives
// the code "invalid_grant" and the message "Expired". A body that is not a JSON object serves as
// the message itself, cut to 300 bytes, and an empty one with status 502 gives "HTTP 502".
BackendError backendErrorFromResponse(int status, const QByteArray& body, bool fromAuth) {
    const QJsonObject json = QJsonDocument::fromJson(body).object();
    // REST answers {code, message, details, hint}; the auth service answers
    // {error_code, msg} or {error, error_description}.
    QString code = textOf(json.value(u"error_code"_s));
    if (code.isEmpty()) code = textOf(json.value(u"code"_s));
    if (code.isEmpty()) code = textOf(json.value(u"error"_s));
    QString message = json.value(u"message"_s).toString();
    if (message.isEmpty()) message = json.value(u"msg"_s).toString();
    if (message.isEmpty()) message = json.value(u"error_description"_s).toString();
    if (message.isEmpty()) message = json.value(u"error"_s).toString();
    if (message.isEmpty()) message = QString::fromUtf8(body.left(300));
    if (message.isEmpty()) message = u"HTTP %1"_s.arg(status);
    const QString details = textOf(json.value(u"details"_s));
    const QString hint = textOf(json.value(u"hint"_s));
    if (fromAuth) return AuthError(message, code, details, hint, status);
    return BackendError(message, code, details, hint, status);
}

BackendClient::BackendClient(BackendConfig config, QObject* parent) : QObject(parent), m_config(std::move(config)) {
    while (m_config.url.endsWith(QLatin1Char('/'))) m_config.url.chop(1);
    m_auth = std::make_unique<BackendAuth>(this);
    m_realtime = std::make_unique<RealtimeClient>(this);
    // Comes last because restoring announces the session and starts the renewal timer, which needs
    // both parts of the client in place.
    m_auth->restorePersistedSession();
}

// Members go in reverse order: the auth object first fails its waiting callers, then the network
// manager deletes the open replies. QPointers to this client turn null only later, in the QObject
// destructor, which is why sendOnce() also tests for a deleted reply.
BackendClient::~BackendClient() = default;

BackendClient& BackendClient::instance() {
    if (!sharedClient()) throw StateError(u"BackendClient is not initialized yet."_s);
    return *sharedClient();
}

bool BackendClient::isInitialized() { return sharedClient() != nullptr; }

BackendClient& BackendClient::initialize(BackendConfig config) {
    // The new client is complete before the old one is destroyed. References taken from instance()
    // earlier are invalid after a replacement.
    sharedClient() = std::make_unique<BackendClient>(std::move(config));
    return *sharedClient();
}

void BackendClient::reset() { sharedClient().reset(); }

QCoro::Task<QVariant> BackendClient::rpc(QString name, QVariantMap args, int timeoutMs) {
    const QByteArray body = QJsonDocument(QJsonObject::fromVariantMap(args)).toJson(QJsonDocument::Compact);
    const QByteArray method("POST");
    // Encoding keeps the name within one path segment: "a/b" becomes "a%2Fb".
    const QString path = u"/rest/v1/rpc/"_s + QString::fromLatin1(QUrl::toPercentEncoding(name));
    const QList<QPair<QByteArray, QByteArray>> headers{{"Content-Type", "application/json"}};
    const HttpResponse response = co_await send(method, path, body, headers, timeoutMs);
    if (response.body.trimmed().isEmpty()) co_return QVariant();
    QJsonParseError error;
    // Scalars are valid JSON documents only when wrapped.
    const QJsonDocument doc = QJsonDocument::fromJson("[" + response.body + "]", &error);
    if (error.error != QJsonParseError::NoError)
        throw BackendError(u"Invalid answer of procedure %1"_s.arg(name), u"invalid_json"_s, {}, {}, response.status);
    // The answer 7 was parsed as [7], so the first element is the value itself.
    co_return doc.array().at(0).toVariant();
}

QCoro::Task<BackendClient::HttpResponse> BackendClient::send(QByteArray method, QString pathAndQuery, QByteArray body,
                                                             QList<QPair<QByteArray, QByteArray>> headers,
                                                             int timeoutMs, bool authenticated) {
    QPointer<BackendClient> self(this);
    // Noted before any waiting: a 401 to the publishable key alone has no session behind it, and a
    // renewal could not help.
    const bool hadSession = authenticated && m_auth->currentSession().has_value();
    QString bearer = m_config.publishableKey;
    if (authenticated) bearer = co_await m_auth->validAccessToken();
    if (!self) throw clientGone();
    try {
        co_return co_await sendOnce(method, pathAndQuery, body, headers, timeoutMs, bearer);
    } catch (const BackendError& e) {
        // An access token the server no longer takes: renew it once and retry.
        if (e.httpStatus() != 401 || !hadSession || !self || !self->m_auth->currentSession()) throw;
    }
    // Placed after the handler because C++ forbids co_await inside a catch block. A second 401
    // goes to the caller, so there is no loop.
    const AuthSession renewed = co_await m_auth->refreshSession();
    if (!self) throw clientGone();
    const QString renewedToken = renewed.accessToken;
    co_return co_await sendOnce(method, pathAndQuery, body, headers, timeoutMs, renewedToken);
}

QCoro::Task<BackendClient::HttpResponse> BackendClient::sendOnce(QByteArray method, QString pathAndQuery,
                                                                 QByteArray body,
                                                                 QList<QPair<QByteArray, QByteArray>> headers,
                                                                 int timeoutMs, QString bearer) {
    QPointer<BackendClient> self(this);
    // Strict mode does not repair bad characters, so callers must pass the path and query already
    // percent-encoded.
    const QUrl url = QUrl::fromEncoded((m_config.url + pathAndQuery).toUtf8(), QUrl::StrictMode);
    if (!url.isValid())
        throw BackendError(u"Invalid request address: %1"_s.arg(pathAndQuery), BackendError::kNetworkCode);
    QNetworkRequest request(url);
    request.setRawHeader("apikey", m_config.publishableKey.toUtf8());
    request.setRawHeader("Authorization", "Bearer " + bearer.toUtf8());
    request.setRawHeader("Accept", "application/json");
    // Applied after the defaults so that a caller's header replaces them; tokenRequest() relies on
    // this to send the user's token as Authorization.
    for (const auto& [name, value] : headers) request.setRawHeader(name, value);
    if (!body.isEmpty() && !request.hasRawHeader("Content-Type"))
        request.setRawHeader("Content-Type", "application/json");

    // Zero and negative values both select the client's default.
    const int timeout = timeoutMs > 0 ? timeoutMs : m_defaultTimeoutMs;
    const std::chrono::milliseconds wait(timeout);
    ReplyWait waiting(m_network.sendCustomRequest(request, method, body), wait);
    const ReplyWait::End end = co_await waiting;
    // Only the manager deletes a reply, and only as the client goes.
    if (!self || end == ReplyWait::End::Deleted) throw clientGone();
    QNetworkReply* reply = waiting.reply();
    if (end == ReplyWait::End::TimedOut) {
        emit requestOutcome(false);
        reply->abort();
        // Only the path goes into the message, without the query and its values.
        throw BackendError(
            u"The request timed out after %1 ms: %2 %3"_s.arg(timeout).arg(QString::fromLatin1(method), url.path()),
            BackendError::kTimeoutCode);
    }

    HttpResponse response;
    response.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    response.body = reply->readAll();
    for (const auto& [name, value] : reply->rawHeaderPairs()) response.headers.insert(name.toLower(), value);
    // An HTTP status of any kind counts as reached, even a 500. Without one the attribute is empty
    // and toInt() gives 0, which means that the connection itself failed.
    emit requestOutcome(response.status != 0);
    if (response.status == 0) throw BackendError(reply->errorString(), BackendError::kNetworkCode);
    if (response.status >= 400) {
        const bool fromAuth = pathAndQuery.startsWith(QLatin1String("/auth/"));
        const BackendError error = backendErrorFromResponse(response.status, response.body, fromAuth);
        // The returned copy is a plain BackendError: an auth refusal is thrown as AuthError again,
        // so that callers can tell it apart.
        if (fromAuth) throw AuthError(error.message(), error.code(), error.details(), error.hint(), error.httpStatus());
        throw error;
    }
    co_return response;
}
