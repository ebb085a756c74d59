#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QString>

#include <functional>
#include <optional>

// One stable id per installation: the identity file "tavlem_device_id" in the
// application-support folder is the authority, the preference
// "tavlem_device_id" its copy; either restores the other.
class DeviceIdentityService {
public:
    // Where the id is kept and where randomness comes from; the shared service
    // uses the application's preferences, the identity file and the system's
    // secure random generator.
    struct Collaborators {
        std::function<QString()> readPreference;             // "" when missing
        std::function<void(const QString&)> writePreference; // throws on failure
        std::function<QString()> identityFilePath;
        std::function<QByteArray(int)> randomBytes;
    };

    static DeviceIdentityService& instance();
    static Collaborators defaultCollaborators();
    explicit DeviceIdentityService(Collaborators collaborators);

    // The device id; created and stored on first use, then the same for the
    // whole process. A failed load is not remembered.
    QCoro::Task<QString> getOrCreateDeviceId();
    // "<system>-<host name>" ("linux-shop-pc"), or the system alone when the host name is blank.
    static QString getDeviceName();
    // The device name for a given host name.
    static QString deviceNameFor(const QString& hostName);

    static bool isValidDeviceId(const QString& value);
    // A new lower-case UUID version 4 from 16 random bytes.
    static QString formatDeviceId(QByteArray bytes);

    static inline const QString kPreferenceKey = QStringLiteral("tavlem_device_id");
    static inline const QString kFileName = QStringLiteral("tavlem_device_id");

private:
    QString load();
    void writeIdentityFile(const QString& id);

    Collaborators m_collaborators;
    std::optional<QString> m_deviceId;
};
