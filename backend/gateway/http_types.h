#pragma once

#include "api_error.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QPair>
#include <QString>

// One HTTP request as the services see it (header names lower-cased).
struct HttpCall {
    QByteArray method;
    QString path;
    QList<QPair<QString, QString>> query;
    QHash<QByteArray, QByteArray> headers;
    QByteArray body;

    QString queryValue(const QString& key) const;
};

struct HttpReply {
    int status = 200;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;

    static HttpReply json(int status, const QByteArray& body);
    static HttpReply error(const ApiError& error);
};

// Who a request runs as: the database role and the JWT claims given to PostgreSQL.
struct RequestIdentity {
    QByteArray role = "anon";
    QByteArray claims = "{\"role\":\"anon\"}";
    QString userId;
};
