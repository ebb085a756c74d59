#pragma once

#include <QByteArray>
#include <QJsonObject>

// An error answered to the client as {code, message, details, hint} with an HTTP status.
struct ApiError {
    int status = 400;
    QByteArray code;
    QString message;
    QString details;
    QString hint;

    QJsonObject toJson() const;
};
