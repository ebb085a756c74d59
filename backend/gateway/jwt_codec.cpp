/*
 * Signs claims into three dot-separated Base64url parts and checks such tokens again with the same
 * secret. check() goes from the shape to the algorithm, then the signature, and reads the claims
 * last, so their content counts only once the signature has matched; verify() reduces its verdict
 * to claims or nothing.
 */
#include "jwt_codec.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QMessageAuthenticationCode>

namespace {
constexpr auto kBase64Url = QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals;

bool constantTimeEqual(const QByteArray& a, const QByteArray& b) {
    // Leaving early here tells only the length, which for an HS256 signature is fixed: 32 bytes
    // give 43 characters without padding.
    if (a.size() != b.size()) return false;
    unsigned char diff = 0;
    for (qsizetype i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}
} // namespace

QByteArray JwtCodec::sign(const QJsonObject& claims) const {
    const QByteArray header = QJsonDocument(QJsonObject{{"alg", "HS256"}, {"typ", "JWT"}})
                                  .toJson(QJsonDocument::Compact)
                                  .toBase64(kBase64Url);
    const QByteArray body = QJsonDocument(claims).toJson(QJsonDocument::Compact).toBase64(kBase64Url);
    const QByteArray signingInput = header + '.' + body;
    const QByteArray signature = QMessageAuthenticationCode::hash(signingInput, m_secret, QCryptographicHash::Sha256);
    return signingInput + '.' + signature.toBase64(kBase64Url);
}

JwtCodec::Verdict JwtCodec::check(const QByteArray& token) const {
    const QList<QByteArray> parts = token.split('.');
    if (parts.size() != 3 || m_secret.isEmpty()) return {};
    const QJsonObject header =
        QJsonDocument::fromJson(QByteArray::fromBase64(parts[0], QByteArray::Base64UrlEncoding)).object();
    // The algorithm is pinned, so a token cannot choose another one, such as "none", through its
    // own header.
    if (header.value("alg").toString() != "HS256") return {};
    // Computed over the parts as received, since JSON written anew could differ in bytes.
    const QByteArray expected =
        QMessageAuthenticationCode::hash(parts[0] + '.' + parts[1], m_secret, QCryptographicHash::Sha256)
            .toBase64(kBase64Url);
    if (!constantTimeEqual(expected, parts[2])) return {};
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromBase64(parts[1], QByteArray::Base64UrlEncoding));
    if (!doc.isObject()) return {};
    const QJsonObject claims = doc.object();
    // A token without exp does not expire; one whose exp equals the current second still passes.
    if (claims.contains("exp") && qint64(claims.value("exp").toDouble()) < QDateTime::currentSecsSinceEpoch())
        return {Status::Expired, {}};
    return {Status::Valid, claims};
}

std::optional<QJsonObject> JwtCodec::verify(const QByteArray& token) const {
    const Verdict verdict = check(token);
    if (verdict.status != Status::Valid) return std::nullopt;
    return verdict.claims;
}
