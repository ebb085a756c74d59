/*
 * Decides whether an update package is the one the publisher signed. The signed envelope is
 * decoded and its signature checked first, and only then are the manifest's fields read and
 * returned. Callers pass that manifest on to the file checks, which read the package in chunks on
 * a worker thread and compare its size and SHA-256. A bad manifest throws, while a package that
 * does not match gives false.
 */
#include "services/update_package_signature.h"

#include "errors/tavlem_error.h"

#include <QCoroFuture>
#include <QCryptographicHash>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtConcurrent>

#include <openssl/evp.h>

#include <memory>

using namespace Qt::Literals::StringLiterals;

namespace {
constexpr int kEd25519KeyBytes = 32;
constexpr int kEd25519SignatureBytes = 64;
constexpr qint64 kChunkBytes = 256 * 1024;

// Stray characters fail the decoding instead of being skipped. A missing or non-string JSON value
// becomes "" and is refused by the same test as an empty one.
std::optional<QByteArray> strictBase64(const QJsonValue& value) {
    const auto decoded =
        QByteArray::fromBase64Encoding(value.toString().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.isEmpty()) return std::nullopt;
    return *decoded;
}

bool signatureHolds(const QByteArray& message, const QByteArray& signature, const QByteArray& rawKey) {
    const std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
        EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr,
                                    reinterpret_cast<const unsigned char*>(rawKey.constData()), size_t(rawKey.size())),
        EVP_PKEY_free);
    const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    if (!key || !context) return false;
    // Ed25519 in OpenSSL takes no separate digest, hence the null digest argument, and checks the
    // whole message in one call.
    if (EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1) return false;
    // Only 1 means a valid signature; 0 and negative results are both failures, so the value must
    // not be used as a plain bool.
    return EVP_DigestVerify(context.get(), reinterpret_cast<const unsigned char*>(signature.constData()),
                            size_t(signature.size()), reinterpret_cast<const unsigned char*>(message.constData()),
                            size_t(message.size())) == 1;
}

[[noreturn]] void reject(const QString& why) { throw TavlemError(u"Update signature rejected: "_s + why); }

// Reads `path` to the end, writing every chunk to `copy` when given; false on any read or write failure.
bool hashFile(const QString& path, QFile* copy, const UpdateManifest& manifest) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return false;
    QCryptographicHash hash(QCryptographicHash::Sha256);
    qint64 total = 0;
    QByteArray chunk;
    // Reads 256 KiB at a time: a 600 KiB file comes as 256, 256 and 88. An empty chunk ends the
    // loop both at the end of the file and on a read error, which the error() test afterwards
    // tells apart.
    while (!(chunk = file.read(kChunkBytes)).isEmpty()) {
        if (copy && copy->write(chunk) != chunk.size()) return false;
        hash.addData(chunk);
        total += chunk.size();
    }
    if (file.error() != QFileDevice::NoError) return false;
    // Buffered bytes must leave the copy without an error before it can count as written.
    if (copy && !copy->flush()) return false;
    return total == manifest.size && hash.result() == manifest.sha256;
}
} // namespace

UpdateManifest UpdatePackageSignature::verify(const QByteArray& signedManifest, const QByteArray& publicKey) {
    const auto rawKey = QByteArray::fromBase64Encoding(publicKey.trimmed(), QByteArray::AbortOnBase64DecodingErrors);
    // An empty key decodes to zero bytes and fails the length test, so a build without a key
    // accepts no update.
    if (!rawKey || rawKey.decoded.size() != kEd25519KeyBytes) reject(u"no publisher key"_s);
    if (signedManifest.size() > kMaxSignedManifestBytes) reject(u"too large"_s);
    // Text that is not a JSON object gives an empty object here, and its missing values are then
    // rejected as malformed.
    const QJsonObject envelope = QJsonDocument::fromJson(signedManifest).object();
    const auto message = strictBase64(envelope.value(u"manifest"_s));
    const auto signature = strictBase64(envelope.value(u"signature"_s));
    if (!message || !signature || signature->size() != kEd25519SignatureBytes) reject(u"malformed"_s);
    // The signature covers the decoded manifest bytes, not the envelope, so no manifest field is
    // parsed before this passes.
    if (!signatureHolds(*message, *signature, *rawKey)) reject(u"bad signature"_s);

    const QJsonObject fields = QJsonDocument::fromJson(*message).object();
    UpdateManifest manifest;
    manifest.fileName = fields.value(u"file_name"_s).toString();
    manifest.latestBuild = fields.value(u"latest_build"_s).toInt();
    // 64 hex digits give the 32 raw bytes that the check below requires.
    manifest.sha256 = QByteArray::fromHex(fields.value(u"sha256"_s).toString().toLatin1());
    // A missing or non-integer size becomes -1 and is refused, while a missing build number
    // becomes 0 and fails the same check.
    manifest.size = fields.value(u"size"_s).toInteger(-1);
    if (manifest.fileName.isEmpty() || manifest.latestBuild <= 0 || manifest.sha256.size() != 32 || manifest.size < 0)
        reject(u"incomplete manifest"_s);
    return manifest;
}

QCoro::Task<bool> UpdatePackageSignature::fileMatches(QString path, UpdateManifest manifest) {
    // The lambda captures copies, so the worker does not depend on this coroutine's frame.
    QFuture<bool> hashed = QtConcurrent::run([path, manifest] { return hashFile(path, nullptr, manifest); });
    const bool matches = co_await hashed;
    co_return matches;
}

QCoro::Task<bool> UpdatePackageSignature::copyMatching(QString path, QString copyPath, UpdateManifest manifest) {
    QFuture<bool> copied = QtConcurrent::run([path, copyPath, manifest] {
        QFile copy(copyPath);
        // NewOnly makes the open fail when the copy already exists, so callers must remove an
        // earlier one first.
        if (!copy.open(QIODevice::WriteOnly | QIODevice::NewOnly)) return false;
        const bool same = hashFile(path, &copy, manifest);
        copy.close();
        // The copy's error is read after close(), so a failure while closing also counts as a
        // mismatch.
        return same && copy.error() == QFileDevice::NoError;
    });
    const bool matches = co_await copied;
    if (!matches) QFile::remove(copyPath);
    co_return matches;
}
