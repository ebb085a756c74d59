#pragma once

#include <QCoroTask>
#include <QString>

// What happens before the shell is usable (prepareStartup) and what completes
// start-up once it shows (finishStartup). With a saved shop the foreground
// touches no network: the shop comes from the cache and the backend work runs
// in the background.
class StartupSequence {
public:
    // Repairs the preferences, starts the backend client and the local
    // database, settles the shop and the staff accounts. Throws on failure.
    static QCoro::Task<void> prepareStartup();
    // Signs in when needed, reloads the shop, registers the device, refreshes
    // the staff accounts and starts the barcode scanner a second later.
    static QCoro::Task<void> finishStartup();
    // Upserts this device's v2_devices row and refreshes the shop's device modes.
    static QCoro::Task<void> refreshDeviceRegistration(QString shopId);
};
