#pragma once

#include <QCoroTask>
#include <QString>

// Salted PBKDF2-HMAC-SHA256 hashes of staff passwords. Derivation runs on a
// worker thread so the interface never freezes.
class SharedDevicePassword {
public:
    static constexpr int kIterations = 120000;
    // Stored hashes made with more rounds than this are refused: such a row
    // could only tie up the device. The server accepts no more either.
    static constexpr int kMaxIterations = 200000;
    static constexpr int kHashBytes = 32;
    static constexpr int kSaltBytes = 16;

    struct Hash {
        QString hash;   // base64 of the 32-byte derived key
        int iterations; // always kIterations
        QString salt;   // base64 of 16 random bytes
    };

    static QCoro::Task<Hash> create(QString password);
    // True only for a well-formed stored hash (32 bytes, a salt of at least
    // 16 bytes, a sane iteration count) that matches the password.
    static QCoro::Task<bool> verify(QString hash, int iterations, QString password, QString salt);
};
