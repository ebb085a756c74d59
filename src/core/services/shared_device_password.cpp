/*
 * Derives a key from a staff password on a pool thread and compares it with a stored one. create()
 * makes a fresh salt and returns key and salt as base64 text; verify() decodes both, checks their
 * sizes and the round count, and derives again only if they pass.
 */
#include "services/shared_device_password.h"

using namespace Qt::Literals::StringLiterals;

#include <QCoroFuture>
#include <QCryptographicHash>
#include <QPasswordDigestor>
#include <QRandomGenerator>
#include <QtConcurrent>

namespace {

QFuture<QByteArray> deriveInBackground(QString password, QByteArray salt, int iterations, int length) {
    return QtConcurrent::run([password, salt, iterations, length] {
        return QPasswordDigestor::deriveKeyPbkdf2(QCryptographicHash::Sha256, password.toUtf8(), salt, iterations,
                                                  quint64(length));
    });
}

// Qt's default decoding skips invalid characters; the abort option turns a damaged value into
// nullopt instead of a different key.
std::optional<QByteArray> strictBase64(const QString& text) {
    const auto result = QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!result) return std::nullopt;
    return *result;
}

// Looks at every byte so the time taken does not reveal where a difference lies.
bool sameBytes(const QByteArray& a, const QByteArray& b) {
    if (a.size() != b.size()) return false;
    unsigned char difference = 0;
    for (qsizetype i = 0; i < a.size(); ++i) difference |= static_cast<unsigned char>(a[i] ^ b[i]);
    return difference == 0;
}

} // namespace

QCoro::Task<SharedDevicePassword::Hash> SharedDevicePassword::create(QString password) {
    QByteArray salt(kSaltBytes, Qt::Uninitialized);
    // fillRange() counts 32-bit words, so 16 bytes are 4 words; kSaltBytes must stay a multiple of
    // 4 or the tail stays uninitialized.
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(salt.data()), kSaltBytes / 4);
    const QByteArray key = co_await deriveInBackground(password, salt, kIterations, kHashBytes);
    co_return Hash{QString::fromLatin1(key.toBase64()), kIterations, QString::fromLatin1(salt.toBase64())};
}

QCoro::Task<bool> SharedDevicePassword::verify(QString hash, int iterations, QString password, QString salt) {
    const auto storedKey = strictBase64(hash);
    const auto saltBytes = strictBase64(salt);
    if (!storedKey || !saltBytes) co_return false;
    if (storedKey->size() != kHashBytes || saltBytes->size() < kSaltBytes) co_return false;
    // Checked before deriving, as the count sets the cost: 119999 is refused, 120000 to 200000
    // pass.
    if (iterations < kIterations || iterations > kMaxIterations) co_return false;
    try {
        const QByteArray derived = co_await deriveInBackground(password, *saltBytes, iterations, kHashBytes);
        co_return sameBytes(derived, *storedKey);
    } catch (...) {
        co_return false;
    }
}
