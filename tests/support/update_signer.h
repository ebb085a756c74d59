#pragma once

#include <QByteArray>
#include <QString>

#include <memory>

// A publisher key pair made for one test, and signed manifests made with it,
// in the form the update service reads ("<link>.sig").
class UpdateSigner {
public:
    UpdateSigner();
    ~UpdateSigner();

    // Base64 of the raw public key.
    QByteArray publicKey() const;
    // The signed manifest of `package` for `latestBuild` under `fileName`.
    QByteArray signedManifest(const QByteArray& package, int latestBuild, const QString& fileName) const;
    // Signs any manifest text.
    QByteArray sign(const QByteArray& manifest) const;

private:
    struct Key;
    std::unique_ptr<Key> m_key;
};
