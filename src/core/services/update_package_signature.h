#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QString>

// What the publisher signed about one update package.
struct UpdateManifest {
    QString fileName;    // the package's plain file name
    int latestBuild = 0; // the build the package installs
    QByteArray sha256;   // raw digest of the package
    qint64 size = 0;
};

// Update packages are trusted only through a small signed manifest: a JSON
// object {"manifest": base64 of the manifest's JSON text, "signature": base64
// of its Ed25519 signature}, checked against the publisher's public key (the
// raw 32-byte key in base64). Hashing runs on a worker thread, so a large
// package never holds up the interface.
class UpdatePackageSignature {
public:
    static constexpr qint64 kMaxSignedManifestBytes = 16 * 1024;

    // The manifest when `signedManifest` carries a valid signature by `publicKey`;
    // throws TavlemError otherwise (also for an empty or malformed key).
    static UpdateManifest verify(const QByteArray& signedManifest, const QByteArray& publicKey);
    // True when the file at `path` has the manifest's size and digest.
    static QCoro::Task<bool> fileMatches(QString path, UpdateManifest manifest);
    // Copies `path` to the new file `copyPath` while hashing the bytes it writes;
    // true when those bytes match the manifest. A copy that does not match is removed.
    static QCoro::Task<bool> copyMatching(QString path, QString copyPath, UpdateManifest manifest);
};
