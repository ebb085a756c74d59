/*
 * Resolves one device id from two stores, an identity file and a preference, and builds the
 * device's readable name. getOrCreateDeviceId calls load until it succeeds once and then answers
 * from memory. load reads both stores, lets a valid id in the file win, and rewrites the copy that
 * is absent, malformed or different. When neither store holds a valid id, 16 random bytes become a
 * new one. Storage and randomness are reached through the collaborators given to the constructor.
 */
#include "services/device_identity_service.h"

#include "errors/tavlem_error.h"
#include "utils/app_paths.h"
#include "utils/app_preferences.h"
#include "utils/host_platform.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSaveFile>

DeviceIdentityService::Collaborators DeviceIdentityService::defaultCollaborators() {
    Collaborators c;
    c.readPreference = [] { return AppPreferences::instance().getString(kPreferenceKey); };
    c.writePreference = [](const QString& id) { AppPreferences::instance().setString(kPreferenceKey, id); };
    c.identityFilePath = [] { return AppPaths::applicationSupportDir() + QLatin1Char('/') + kFileName; };
    c.randomBytes = [](int count) {
        QByteArray bytes(count, Qt::Uninitialized);
        // The bound is exclusive, so a byte can take the values 0 to 255.
        for (int i = 0; i < count; ++i) bytes[i] = char(QRandomGenerator::system()->bounded(256));
        return bytes;
    };
    return c;
}

DeviceIdentityService& DeviceIdentityService::instance() {
    static DeviceIdentityService service(defaultCollaborators());
    return service;
}

DeviceIdentityService::DeviceIdentityService(Collaborators collaborators) : m_collaborators(std::move(collaborators)) {}

bool DeviceIdentityService::isValidDeviceId(const QString& value) {
    // The match runs on a trimmed, lower-cased copy, so a value accepted here may still need the
    // same normalising before it is stored or compared; load does that first.
    static const QRegularExpression pattern(
        QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$"));
    return pattern.match(value.trimmed().toLower()).hasMatch();
}

QString DeviceIdentityService::formatDeviceId(QByteArray bytes) {
    // The masks keep the random low bits and set the version and variant that isValidDeviceId
    // requires: 0xAB in byte 6 becomes 0x4B, and 0xFF in byte 8 becomes 0xBF. The array must hold
    // 16 bytes.
    bytes[6] = char((quint8(bytes[6]) & 0x0F) | 0x40);
    bytes[8] = char((quint8(bytes[8]) & 0x3F) | 0x80);
    const QString hex = QString::fromLatin1(bytes.toHex());
    return hex.mid(0, 8) + QLatin1Char('-') + hex.mid(8, 4) + QLatin1Char('-') + hex.mid(12, 4) + QLatin1Char('-') +
           hex.mid(16, 4) + QLatin1Char('-') + hex.mid(20, 12);
}

QString DeviceIdentityService::getDeviceName() { return deviceNameFor(QHostInfo::localHostName()); }

QString DeviceIdentityService::deviceNameFor(const QString& hostName) {
    const QString host = hostName.trimmed();
    // Named after the system it runs on: a Linux till is no "windows-" device.
    const QString platform = HostPlatform::key();
    return host.isEmpty() ? platform : platform + QLatin1Char('-') + host;
}

QCoro::Task<QString> DeviceIdentityService::getOrCreateDeviceId() {
    // The load is synchronous, so concurrent callers on the event loop cannot
    // start a second one; the first success is kept for the process.
    if (!m_deviceId) m_deviceId = load();
    // A copy: QCoro's co_return moves out of a non-const lvalue, which would
    // empty the kept id.
    co_return QString(*m_deviceId);
}

QString DeviceIdentityService::load() {
    const QString storedPref = m_collaborators.readPreference().trimmed().toLower();
    const QString preferenceId = isValidDeviceId(storedPref) ? storedPref : QString();

    QString fileId;
    QFile file(m_collaborators.identityFilePath());
    if (file.open(QIODevice::ReadOnly)) {
        const QString content = QString::fromUtf8(file.readAll()).trimmed().toLower();
        if (isValidDeviceId(content)) fileId = content;
    }

    // The file is written before the preference. If the file fails, neither store has the new id;
    // if the preference fails, the next load finds the id in the file and copies it over.
    if (fileId.isEmpty() && preferenceId.isEmpty()) {
        const QString id = formatDeviceId(m_collaborators.randomBytes(16));
        writeIdentityFile(id);
        m_collaborators.writePreference(id);
        return id;
    }
    if (fileId.isEmpty()) {
        writeIdentityFile(preferenceId);
        return preferenceId;
    }
    // A missing or malformed preference is an empty string here, so it differs from the file's id
    // and is restored too.
    if (fileId != preferenceId) m_collaborators.writePreference(fileId);
    return fileId;
}

void DeviceIdentityService::writeIdentityFile(const QString& id) {
    const QString path = m_collaborators.identityFilePath();
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        throw StateError(QStringLiteral("Cannot create the folder of the device identity file"));
    // QSaveFile replaces the target only on commit, so a failed write leaves an earlier identity
    // file as it was.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(id.toUtf8()) != id.toUtf8().size() || !file.commit())
        throw StateError(QStringLiteral("Cannot write the device identity file: ") + file.errorString());
}
