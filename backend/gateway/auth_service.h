#pragma once

#include "http_types.h"
#include "jwt_codec.h"
#include "pg_connection.h"

#include <QJsonObject>
#include <optional>

// What the token service signs with and how long its tokens live.
struct AuthSettings {
    JwtCodec accessTokens;
    std::optional<JwtCodec> idTokens;
    QString issuer;
    int expirySeconds = 3600;
};

// The token service under /auth/v1: anonymous sign-up, refresh tokens, identity-token
// sign-in and linking, the current user and sign-out. Access tokens are HS256 JWTs.
// One object serves one request on the connection leased for it; the bearer token is
// read here, by the endpoints that need one.
class AuthService {
public:
    AuthService(PgConnection& db, const AuthSettings& settings) : m_db(db), m_settings(settings) {}

    HttpReply handle(const HttpCall& call, const QString& subPath);
    // The claims of a valid access token in the Authorization header.
    std::optional<QJsonObject> bearerClaims(const HttpCall& call) const;

private:
    HttpReply signUp(const HttpCall& call);
    HttpReply token(const HttpCall& call);
    HttpReply refresh(const QJsonObject& body);
    HttpReply idTokenSignIn(const HttpCall& call, const QJsonObject& body);
    HttpReply currentUser(const HttpCall& call);
    HttpReply updateUser(const HttpCall& call);
    HttpReply logout(const HttpCall& call);

    HttpReply session(const QString& userId, const QString& sessionId, const QString& parentToken = {});
    std::optional<QJsonObject> userJson(const QString& userId);
    static HttpReply authError(int status, const QByteArray& errorCode, const QString& message);

    PgConnection& m_db;
    const AuthSettings& m_settings;
};
