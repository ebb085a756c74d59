/*
 * Sets up what an update check meets: a database row naming the newest build, a package with its
 * signature file on the loopback server, and service settings holding the matching public key. The
 * link from serve() can go into the row's url before publish().
 */
#include "support/update_feed.h"

#include "support/backend_stand_in.h"

// The row's id is fixed, so publishing again replaces the earlier update.
void UpdateFeed::publish(const Row& row) {
    m_backend.sql(
        QStringLiteral(
            "INSERT INTO v2_app_updates (id, is_active, latest_version, latest_build, min_required_build, "
            "windows_download_url, windows_file_size_mb, force_update) VALUES ('tavlem', $1, $2, $3, $4, $5, $6, $7) "
            "ON CONFLICT (id) DO UPDATE SET is_active = EXCLUDED.is_active, latest_version = EXCLUDED.latest_version, "
            "latest_build = EXCLUDED.latest_build, min_required_build = EXCLUDED.min_required_build, "
            "windows_download_url = EXCLUDED.windows_download_url, windows_file_size_mb = EXCLUDED.windows_file_size_mb, "
            "force_update = EXCLUDED.force_update"),
        {row.active, row.version, row.latestBuild, row.minRequiredBuild, row.url, row.sizeMb, row.force});
}

QString UpdateFeed::serve(int build, const QByteArray& package, std::optional<QByteArray> manifest) {
    const QString path = QStringLiteral("/tavlem-update-%1").arg(build);
    files.setRoute(path, {package});
    files.setRoute(path + QStringLiteral(".sig"),
                   {manifest.value_or(signer.signedManifest(package, build, path.mid(1)))});
    return files.url(path);
}

UpdateService::Settings UpdateFeed::settings(BackendClient& client, int installedBuild,
                                             const QString& installedVersion) const {
    UpdateService::Settings settings;
    settings.publicKey = signer.publicKey();
    settings.installed = {installedVersion, installedBuild};
    settings.client = &client;
    return settings;
}

QByteArray UpdateFeed::packageBytes(int size) {
    QByteArray bytes(size, '\0');
    // Repeats the letters a to w, so byte 23 is 'a' again.
    for (int i = 0; i < size; ++i) bytes[i] = char('a' + i % 23);
    return bytes;
}
