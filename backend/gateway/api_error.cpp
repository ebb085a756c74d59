/*
 * Turns an error into its JSON body, where an empty details or hint becomes null.
 */
#include "api_error.h"

QJsonObject ApiError::toJson() const {
    return QJsonObject{
        {"code", QString::fromUtf8(code)},
        {"message", message},
        {"details", details.isEmpty() ? QJsonValue() : QJsonValue(details)},
        {"hint", hint.isEmpty() ? QJsonValue() : QJsonValue(hint)},
    };
}
