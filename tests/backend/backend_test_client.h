#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QString>

class BackendStandIn;

// A blocking HTTP client for the backend tests: one request, its status, headers and body.
struct BackendResponse {
    int status = 0;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;

    QByteArray header(const QByteArray& name) const;
    QJsonDocument json() const { return QJsonDocument::fromJson(body); }
};

class BackendTestClient {
public:
    explicit BackendTestClient(const BackendStandIn& backend) : m_backend(backend) {}

    void setAccessToken(const QByteArray& token) { m_token = token; }
    BackendResponse request(const QByteArray& verb, const QString& pathAndQuery, const QByteArray& body = {},
                            const QList<QPair<QByteArray, QByteArray>>& headers = {}) const;
    BackendResponse get(const QString& pathAndQuery, const QList<QPair<QByteArray, QByteArray>>& headers = {}) const {
        return request("GET", pathAndQuery, {}, headers);
    }
    BackendResponse post(const QString& pathAndQuery, const QByteArray& body,
                         const QList<QPair<QByteArray, QByteArray>>& headers = {}) const {
        return request("POST", pathAndQuery, body, headers);
    }
    // Posts `body` to `pathAndQuery` `times` times at once, each over a connection of its own; their statuses.
    QList<int> postAtOnce(const QString& pathAndQuery, const QByteArray& body, int times) const;
    // Signs up an anonymous user and keeps its access token; returns the session JSON.
    QJsonObject signUpAnonymously();
    // Signs in with an identity token (as from the sign-in provider) and keeps the access token.
    QJsonObject signInWithIdToken(const QByteArray& idToken);

private:
    const BackendStandIn& m_backend;
    QByteArray m_token;
};

// A request body as compact JSON text.
QByteArray jsonText(const QJsonObject& object);
QByteArray jsonArrayText(const QJsonArray& array);

// A signed-up anonymous user with the shop the backend gave it.
struct ShopUser {
    explicit ShopUser(const BackendStandIn& backend);

    BackendTestClient client;
    QString userId;
    QString shopId;
    QByteArray token;
};

// A user the owner invited into its shop by e-mail (a member row written by the owner
// with the given fields) and who claimed the invitation after signing in.
struct InvitedMember {
    InvitedMember(const BackendStandIn& backend, ShopUser& owner, const QJsonObject& memberRow);

    BackendTestClient client;
    QString userId;
    QByteArray token;
};
