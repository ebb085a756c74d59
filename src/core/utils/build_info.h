#pragma once

#include <QByteArray>
#include <QString>

// Facts fixed when the application is built (CMake cache settings).
namespace BuildInfo {
QString version();
int buildNumber();
// Base64 of the raw Ed25519 public key that signs update packages; empty when
// the build names none (then no downloaded package is ever trusted).
QByteArray updatePublicKey();
} // namespace BuildInfo
