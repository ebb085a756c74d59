#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <optional>

// HS256 JSON Web Tokens: signing and verification with one shared secret.
class JwtCodec {
public:
    explicit JwtCodec(QByteArray secret) : m_secret(std::move(secret)) {}

    QByteArray sign(const QJsonObject &claims) const;
    // The claims of a token whose signature is valid and which has not expired; else none.
    std::optional<QJsonObject> verify(const QByteArray &token) const;

private:
    QByteArray m_secret;
};
