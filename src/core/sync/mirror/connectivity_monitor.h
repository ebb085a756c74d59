#pragma once

#include <QObject>
#include <QStringList>

#include <memory>

class BackendClient;

// Reports the device's connection kinds ("wifi", "ethernet", "mobile",
// "other" or "none") whenever they change. The device is online when any kind
// in a report is not "none".
class ConnectivityMonitor : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    static bool isOnline(const QStringList& kinds);

    // The platform's network information where a backend of it loads, else
    // the outcomes of the backend client's requests.
    static std::unique_ptr<ConnectivityMonitor> create(BackendClient& client);

signals:
    void changed(const QStringList& kinds);
};

// Follows Qt's network information (reachability and transport medium).
class NetworkInformationConnectivity : public ConnectivityMonitor {
    Q_OBJECT
public:
    // Null when no backend of the platform's network information loads.
    static std::unique_ptr<NetworkInformationConnectivity> tryCreate();

private:
    NetworkInformationConnectivity();
    void report();
};

// Follows the backend client's requests: one that reached the server means
// online, one that could not reach it means offline; only changes are reported.
class RequestOutcomeConnectivity : public ConnectivityMonitor {
    Q_OBJECT
public:
    explicit RequestOutcomeConnectivity(BackendClient& client);

private:
    void onOutcome(bool reachedServer);
    std::optional<bool> m_online;
};
