#pragma once

#include <QCoroTask>
#include <QString>

class GoogleAuthService;
class LocalMirrorSyncService;

// What happens before the shell is usable (prepareStartup) and what completes
// start-up once it shows (finishStartup). With a saved shop the foreground
// touches no network: the shop comes from the cache and the backend work runs
// in the background.
class StartupSequence {
public:
    // What start-up signs in with and starts; both outlive it.
    struct Services {
        GoogleAuthService& google;
        LocalMirrorSyncService& mirror;
    };

    // Repairs the preferences, starts the backend client and the local
    // database, settles the shop and the staff accounts. Throws on failure.
    static QCoro::Task<void> prepareStartup(Services services);
    // Signs in when needed, reloads the shop, registers the device, refreshes
    // the staff accounts, starts the mirror sync a few seconds later and the
    // barcode scanner a second later.
    static QCoro::Task<void> finishStartup(Services services);
    // Upserts this device's v2_devices row and refreshes the shop's device modes.
    static QCoro::Task<void> refreshDeviceRegistration(QString shopId);
};
