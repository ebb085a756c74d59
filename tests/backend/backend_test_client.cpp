#include "backend_test_client.h"

#include "support/backend_stand_in.h"

#include <QEventLoop>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QUuid>
#include <memory>
#include <stdexcept>
#include <vector>

// The first match wins, and a missing header gives the same empty value as a header sent empty.
QByteArray BackendResponse::header(const QByteArray& name) const {
    for (const auto& [key, value] : headers)
        if (key.compare(name, Qt::CaseInsensitive) == 0) return value;
    return {};
}

BackendResponse BackendTestClient::request(const QByteArray& verb, const QString& pathAndQuery, const QByteArray& body,
                                           const QList<QPair<QByteArray, QByteArray>>& headers) const {
    QNetworkAccessManager manager;
    QNetworkRequest request{QUrl(m_backend.baseUrl() + pathAndQuery)};
    request.setRawHeader("apikey", m_backend.anonKey());
    request.setRawHeader("Authorization", "Bearer " + (m_token.isEmpty() ? m_backend.anonKey() : m_token));
    request.setRawHeader("Content-Type", "application/json");
    // Set last because setRawHeader() replaces a header of the same name: a caller can override
    // the three above.
    for (const auto& [name, value] : headers) request.setRawHeader(name, value);
    QNetworkReply* reply = manager.sendCustomRequest(request, verb, body);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // A reply that has already finished would not emit the signal again, and the loop would then
    // never quit.
    if (!reply->isFinished()) loop.exec();
    BackendResponse response;
    // Without an HTTP answer the attribute is invalid and toInt() gives 0, so a refused connection
    // shows as status 0, not as an exception.
    response.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    response.headers = reply->rawHeaderPairs();
    response.body = reply->readAll();
    reply->deleteLater();
    return response;
}

QList<int> BackendTestClient::postAtOnce(const QString& pathAndQuery, const QByteArray& body, int times) const {
    // Each manager is the parent of its reply, so this vector has to live until the statuses have
    // been read.
    std::vector<std::unique_ptr<QNetworkAccessManager>> managers;
    QList<QNetworkReply*> replies;
    int open = times;
    QEventLoop loop;
    for (int i = 0; i < times; ++i) {
        managers.push_back(std::make_unique<QNetworkAccessManager>());
        QNetworkRequest request{QUrl(m_backend.baseUrl() + pathAndQuery)};
        request.setRawHeader("apikey", m_backend.anonKey());
        request.setRawHeader("Authorization", "Bearer " + (m_token.isEmpty() ? m_backend.anonKey() : m_token));
        request.setRawHeader("Content-Type", "application/json");
        replies << managers.back()->post(request, body);
        QObject::connect(replies.back(), &QNetworkReply::finished, &loop, [&] {
            if (--open == 0) loop.quit();
        });
    }
    // With `times` at 0 no reply would ever end the loop, so it is not entered.
    if (open > 0) loop.exec();
    QList<int> statuses;
    // In the order of sending, not of finishing.
    for (QNetworkReply* reply : replies) statuses << reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    return statuses;
}

QJsonObject BackendTestClient::signUpAnonymously() {
    // Dropped first so that the sign-up goes out under the anonymous key, not as the previous
    // user. If it fails, the client stays anonymous.
    m_token.clear();
    const BackendResponse response = post("/auth/v1/signup", "{\"data\":{}}");
    const QJsonObject session = response.json().object();
    m_token = session.value("access_token").toString().toUtf8();
    return session;
}

QJsonObject BackendTestClient::signInWithIdToken(const QByteArray& idToken) {
    m_token.clear();
    const QJsonObject body{{"provider", "google"}, {"id_token", QString::fromUtf8(idToken)}};
    const QJsonObject session =
        post("/auth/v1/token?grant_type=id_token", QJsonDocument(body).toJson(QJsonDocument::Compact)).json().object();
    m_token = session.value("access_token").toString().toUtf8();
    return session;
}

QByteArray jsonText(const QJsonObject& object) { return QJsonDocument(object).toJson(QJsonDocument::Compact); }

QByteArray jsonArrayText(const QJsonArray& array) { return QJsonDocument(array).toJson(QJsonDocument::Compact); }

ShopUser::ShopUser(const BackendStandIn& backend) : client(backend) {
    const QJsonObject session = client.signUpAnonymously();
    userId = session.value("user").toObject().value("id").toString();
    token = session.value("access_token").toString().toUtf8();
    const QJsonObject args{{"p_firebase_user_id", userId}};
    const BackendResponse shop =
        client.post("/rest/v1/rpc/v2_ensure_current_shop", QJsonDocument(args).toJson(QJsonDocument::Compact));
    // A failed sign-up or shop call would otherwise surface later as an unrelated refusal.
    if (userId.isEmpty() || shop.status != 200)
        throw std::runtime_error("the shop owner could not be set up: " + std::to_string(shop.status) + " " +
                                 shop.body.toStdString());
    // The answer is a bare JSON string, so removing its quotes leaves the id.
    shopId = QString::fromUtf8(shop.body).remove('"');
}

InvitedMember::InvitedMember(const BackendStandIn& backend, ShopUser& owner, const QJsonObject& memberRow)
    : client(backend) {
    const QString subject = QUuid::createUuid().toString(QUuid::WithoutBraces);
    const QString email = "member-" + subject + "@example.com";
    // The shop and address set below replace any the caller put in the row.
    QJsonObject invitation = memberRow;
    invitation.insert("shop_id", owner.shopId);
    invitation.insert("email", email);
    const BackendResponse invited =
        owner.client.post("/rest/v1/v2_shop_members", QJsonDocument(invitation).toJson(QJsonDocument::Compact));
    if (invited.status != 201) throw std::runtime_error("the owner could not invite: " + invited.body.toStdString());
    // The identity token carries the very address that was invited, which ties the new user to the
    // member row.
    const QJsonObject session = client.signInWithIdToken(backend.mintIdToken(subject, email));
    userId = session.value("user").toObject().value("id").toString();
    token = session.value("access_token").toString().toUtf8();
    if (client.post("/rest/v1/rpc/v2_claim_shop_memberships", "{}").body != "1")
        throw std::runtime_error("the invitation was not claimed");
}
