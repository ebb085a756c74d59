#pragma once

#include "errors/tavlem_error.h"

#include <QString>
#include <QStringList>

// A request to the shop's backend failed. Carries the server's error object
// ({code, message, details, hint}) and the HTTP status, so callers can match
// codes such as "PGRST116", "PGRST204", "42703" or "23505". Failures that never
// reached the server use httpStatus 0 and the codes below.
class BackendError : public TavlemError {
public:
    static inline const QString kTimeoutCode = QStringLiteral("timeout");
    static inline const QString kNetworkCode = QStringLiteral("network");

    BackendError(const QString& message, const QString& code = {}, const QString& details = {},
                 const QString& hint = {}, int httpStatus = 0)
        : TavlemError(message), m_code(code), m_details(details), m_hint(hint), m_httpStatus(httpStatus) {}

    const QString& code() const noexcept { return m_code; }
    const QString& details() const noexcept { return m_details; }
    const QString& hint() const noexcept { return m_hint; }
    int httpStatus() const noexcept { return m_httpStatus; }
    bool isTimeout() const noexcept { return m_code == kTimeoutCode; }
    // Code, message and details in lower case, for checks that look for a code and a name.
    QString searchText() const { return QStringLiteral("%1 %2 %3").arg(m_code, message(), m_details).toLower(); }
    // The server lacks a column (PGRST204 or 42703); with `anyOf`, one of these columns.
    bool isMissingColumn(const QStringList& anyOf = {}) const {
        const QString text = searchText();
        if (!text.contains(QLatin1String("pgrst204")) && !text.contains(QLatin1String("42703"))) return false;
        if (anyOf.isEmpty()) return true;
        for (const QString& column : anyOf)
            if (text.contains(column)) return true;
        return false;
    }

private:
    QString m_code;
    QString m_details;
    QString m_hint;
    int m_httpStatus;
};

// The authentication service refused a request (bad credentials, an identity
// already linked elsewhere, an expired refresh token ...).
class AuthError : public BackendError {
public:
    using BackendError::BackendError;
};
