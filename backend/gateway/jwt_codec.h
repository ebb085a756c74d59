#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <optional>

// HS256 JSON Web Tokens: signing and verification with one shared secret.
class JwtCodec {
public:
    enum class Status { Valid, Expired, Invalid };
    struct Verdict {
        Status status = Status::Invalid;
        QJsonObject claims; // only for a valid token
    };

    explicit JwtCodec(QByteArray secret) : m_secret(std::move(secret)) {}

    QByteArray sign(const QJsonObject& claims) const;
    // The signature is judged first: only a genuine token can be reported as expired.
    Verdict check(const QByteArray& token) const;
    // The claims of a token whose signature is valid and which has not expired; else none.
    std::optional<QJsonObject> verify(const QByteArray& token) const;

private:
    QByteArray m_secret;
};
