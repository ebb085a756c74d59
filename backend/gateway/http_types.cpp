/*
 * Looks up query parameters and builds JSON replies, with errors passing through the same builder
 * as other answers.
 */
#include "http_types.h"

#include <QJsonDocument>

QString HttpCall::queryValue(const QString& key) const {
    // The first of several equal keys wins.
    for (const auto& [k, v] : query)
        if (k == key) return v;
    return {};
}

HttpReply HttpReply::json(int status, const QByteArray& body) {
    return HttpReply{status, {{"Content-Type", "application/json; charset=utf-8"}}, body};
}

HttpReply HttpReply::error(const ApiError& error) {
    return json(error.status, QJsonDocument(error.toJson()).toJson(QJsonDocument::Compact));
}
