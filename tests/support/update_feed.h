#pragma once

#include "services/update_service.h"
#include "support/loopback_file_server.h"
#include "support/update_signer.h"

#include <optional>

class BackendClient;
class BackendStandIn;

// A published update: the row "tavlem" of the stand-in, and the packages with
// their signed manifests on a loopback server, signed by a key of the test.
class UpdateFeed {
public:
    struct Row {
        int latestBuild = 41;
        QString version = QStringLiteral("1.0.41");
        QString url;
        bool active = true;
        bool force = false;
        int minRequiredBuild = 0;
        double sizeMb = 0;
    };

    explicit UpdateFeed(BackendStandIn& backend) : m_backend(backend) {}

    void publish(const Row& row);
    // Serves `package` as build `build` under its own name, signed unless `manifest`
    // is given; the package's link.
    QString serve(int build, const QByteArray& package, std::optional<QByteArray> manifest = std::nullopt);
    // A service trusting this feed's key, installed as `installedBuild`.
    UpdateService::Settings settings(BackendClient& client, int installedBuild = 40,
                                     const QString& installedVersion = QStringLiteral("1.0.40")) const;
    // `size` bytes of a recognisable pattern.
    static QByteArray packageBytes(int size);

    UpdateSigner signer;
    LoopbackFileServer files;

private:
    BackendStandIn& m_backend;
};
