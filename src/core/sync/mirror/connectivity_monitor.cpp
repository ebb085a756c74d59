/*
 * Turns either Qt's network information or the outcomes of backend requests into one changed
 * signal carrying connection kinds. create picks the source once: the platform's if it loads, else
 * the requests. The platform source reads the current state anew on each Qt signal, while the
 * request source remembers its last outcome to report only changes.
 */
#include "sync/mirror/connectivity_monitor.h"

#include "remote/backend_client.h"

#include <QNetworkInformation>

// An empty list counts as offline, as does one holding only "none".
bool ConnectivityMonitor::isOnline(const QStringList& kinds) {
    for (const QString& kind : kinds)
        if (kind != QLatin1String("none")) return true;
    return false;
}

std::unique_ptr<ConnectivityMonitor> ConnectivityMonitor::create(BackendClient& client) {
    if (auto platform = NetworkInformationConnectivity::tryCreate()) return platform;
    return std::make_unique<RequestOutcomeConnectivity>(client);
}

std::unique_ptr<NetworkInformationConnectivity> NetworkInformationConnectivity::tryCreate() {
    // A backend is loaded only if no instance exists yet; one loaded earlier elsewhere in the
    // process is reused.
    if (!QNetworkInformation::instance() &&
        !QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability))
        return nullptr;
    // The constructor is private, so std::make_unique cannot reach it.
    return std::unique_ptr<NetworkInformationConnectivity>(new NetworkInformationConnectivity());
}

NetworkInformationConnectivity::NetworkInformationConnectivity() {
    auto* info = QNetworkInformation::instance();
    // Both signals lead to the same method, so one network change may produce two equal reports.
    connect(info, &QNetworkInformation::reachabilityChanged, this, &NetworkInformationConnectivity::report);
    connect(info, &QNetworkInformation::transportMediumChanged, this, &NetworkInformationConnectivity::report);
}

void NetworkInformationConnectivity::report() {
    auto* info = QNetworkInformation::instance();
    using R = QNetworkInformation::Reachability;
    const R reachability = info->reachability();
    if (reachability == R::Disconnected) return emit changed({QStringLiteral("none")});
    // An unknown state is no evidence either way, so nothing is emitted and the last report
    // stands.
    if (reachability == R::Unknown) return;
    using M = QNetworkInformation::TransportMedium;
    switch (info->transportMedium()) {
    case M::WiFi:
        return emit changed({QStringLiteral("wifi")});
    case M::Ethernet:
        return emit changed({QStringLiteral("ethernet")});
    case M::Cellular:
        return emit changed({QStringLiteral("mobile")});
    default:
        return emit changed({QStringLiteral("other")});
    }
}

RequestOutcomeConnectivity::RequestOutcomeConnectivity(BackendClient& client) {
    connect(&client, &BackendClient::requestOutcome, this, &RequestOutcomeConnectivity::onOutcome);
}

void RequestOutcomeConnectivity::onOutcome(bool reachedServer) {
    // An empty optional equals neither true nor false, so the first outcome always passes this
    // check.
    if (m_online == reachedServer) return;
    const bool first = !m_online.has_value();
    // Outcomes true, true, false, true emit nothing, nothing, "none", "other"; a first outcome of
    // false emits "none" at once.
    m_online = reachedServer;
    // The first answer that reaches the server tells nothing new.
    if (first && reachedServer) return;
    emit changed({reachedServer ? QStringLiteral("other") : QStringLiteral("none")});
}
