#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QVariantMap>

#include <optional>

// The signed-in user as the authentication service describes it.
struct AuthUser {
    QString id;
    QString email;
    QString phone;
    bool isAnonymous = false;
    QVariantMap userMetadata;
    QVariantMap appMetadata;

    static AuthUser fromJson(const QJsonObject& json);
    QJsonObject toJson() const;
};

// One backend session: the bearer token, the token that renews it and the user.
struct AuthSession {
    QString accessToken;
    QString refreshToken;
    QString tokenType = QStringLiteral("bearer");
    QDateTime expiresAt; // UTC
    AuthUser user;

    // Parses a token response ({access_token, refresh_token, expires_in|expires_at, user}).
    static AuthSession fromJson(const QJsonObject& json);
    QJsonObject toJson() const;
    // True when the access token expires within `marginSeconds` from now.
    bool expiresWithin(int marginSeconds) const;
};

// What a sign-in answers: the new session (when one was issued) and the user.
struct AuthResponse {
    std::optional<AuthSession> session;
    std::optional<AuthUser> user;
};

enum class AuthChangeEvent { SignedIn, SignedOut, TokenRefreshed, UserUpdated, InitialSession };
