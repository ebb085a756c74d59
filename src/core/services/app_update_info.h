#pragma once

#include <QString>
#include <QVariantMap>

// The published update row of the application as it applies to this platform.
struct AppUpdateInfo {
    QString title;
    QString message;
    QString latestVersion;
    int latestBuild = 0;
    int minRequiredBuild = 0;
    QString downloadUrl;
    double fileSizeMb = 0;
    bool forceUpdate = false;

    // The desktop link when the row has one, else the common link.
    static AppUpdateInfo fromRow(const QVariantMap& row);
    // 0 when no size is advertised.
    qint64 advertisedFileSizeBytes() const;
};

// The version this process runs: its version name and build number.
struct InstalledAppVersion {
    QString version;
    int buildNumber = 0;
};

namespace UpdateVersions {
// Compares version texts run of digits by run of digits ("1.10" > "1.9",
// "1.2" == "1.2.0"); 1, 0 or -1.
int compare(const QString& a, const QString& b);
// "0 م.ب" below one byte; mebibytes with two decimals below 10, one from 10 on.
QString formatBytes(qint64 bytes);
} // namespace UpdateVersions
