/*
 * Generates an Ed25519 key pair and signs update manifests with it through OpenSSL. A manifest
 * records the package's name, build, SHA-256 and size as compact JSON; those exact bytes are
 * signed, then wrapped with the signature in an outer JSON object.
 */
#include "support/update_signer.h"

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QJsonObject>

#include <openssl/evp.h>

#include <stdexcept>

struct UpdateSigner::Key {
    EVP_PKEY* pkey = nullptr;
    ~Key() { EVP_PKEY_free(pkey); }
};

UpdateSigner::UpdateSigner() : m_key(std::make_unique<Key>()) {
    m_key->pkey = EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519");
    if (!m_key->pkey) throw std::runtime_error("Ed25519 key generation failed");
}

// Defaulted here because unique_ptr needs the complete Key to delete it.
UpdateSigner::~UpdateSigner() = default;

QByteArray UpdateSigner::publicKey() const {
    // A raw Ed25519 public key is 32 bytes, a signature 64.
    QByteArray raw(32, '\0');
    size_t length = size_t(raw.size());
    EVP_PKEY_get_raw_public_key(m_key->pkey, reinterpret_cast<unsigned char*>(raw.data()), &length);
    return raw.toBase64();
}

QByteArray UpdateSigner::sign(const QByteArray& manifest) const {
    QByteArray signature(64, '\0');
    size_t length = size_t(signature.size());
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    // No digest is named: Ed25519 hashes the message itself and signs it in one call.
    EVP_DigestSignInit(context, nullptr, nullptr, nullptr, m_key->pkey);
    EVP_DigestSign(context, reinterpret_cast<unsigned char*>(signature.data()), &length,
                   reinterpret_cast<const unsigned char*>(manifest.constData()), size_t(manifest.size()));
    EVP_MD_CTX_free(context);
    // Base64 carries the signed bytes unchanged; as nested JSON they could be written differently
    // and no longer match.
    return QJsonDocument(QJsonObject{{"manifest", QString::fromLatin1(manifest.toBase64())},
                                     {"signature", QString::fromLatin1(signature.toBase64())}})
        .toJson(QJsonDocument::Compact);
}

QByteArray UpdateSigner::signedManifest(const QByteArray& package, int latestBuild, const QString& fileName) const {
    const QJsonObject manifest{
        {"file_name", fileName},
        {"latest_build", latestBuild},
        {"sha256", QString::fromLatin1(QCryptographicHash::hash(package, QCryptographicHash::Sha256).toHex())},
        {"size", qint64(package.size())}};
    return sign(QJsonDocument(manifest).toJson(QJsonDocument::Compact));
}
