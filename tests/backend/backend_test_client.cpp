#include "backend_test_client.h"

#include "support/backend_stand_in.h"

#include <QEventLoop>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>

QByteArray BackendResponse::header(const QByteArray &name) const
{
    for (const auto &[key, value] : headers)
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    return {};
}

BackendResponse BackendTestClient::request(const QByteArray &verb, const QString &pathAndQuery, const QByteArray &body,
                                           const QList<QPair<QByteArray, QByteArray>> &headers) const
{
    QNetworkAccessManager manager;
    QNetworkRequest request{QUrl(m_backend.baseUrl() + pathAndQuery)};
    request.setRawHeader("apikey", m_backend.anonKey());
    request.setRawHeader("Authorization", "Bearer " + (m_token.isEmpty() ? m_backend.anonKey() : m_token));
    request.setRawHeader("Content-Type", "application/json");
    for (const auto &[name, value] : headers)
        request.setRawHeader(name, value);
    QNetworkReply *reply = manager.sendCustomRequest(request, verb, body);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    if (!reply->isFinished())
        loop.exec();
    BackendResponse response;
    response.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    response.headers = reply->rawHeaderPairs();
    response.body = reply->readAll();
    reply->deleteLater();
    return response;
}

QJsonObject BackendTestClient::signUpAnonymously()
{
    m_token.clear();
    const BackendResponse response = post("/auth/v1/signup", "{\"data\":{}}");
    const QJsonObject session = response.json().object();
    m_token = session.value("access_token").toString().toUtf8();
    return session;
}

QByteArray jsonText(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

ShopUser::ShopUser(const BackendStandIn &backend) : client(backend)
{
    const QJsonObject session = client.signUpAnonymously();
    userId = session.value("user").toObject().value("id").toString();
    token = session.value("access_token").toString().toUtf8();
    shopId = QString::fromUtf8(client.post("/rest/v1/rpc/v2_ensure_current_shop",
                                           jsonText({{"p_firebase_user_id", userId}})).body).remove('"');
}
