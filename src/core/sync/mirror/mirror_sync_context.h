#pragma once

#include <QCoroTask>
#include <QPointer>
#include <QString>

#include <functional>

class BackendClient;

// What the mirror sync asks of the rest of the application. The application
// root sets the hooks once; an unset hook does nothing.
struct MirrorSyncHooks {
    // Pulls the shop's staff accounts, failing when the server cannot be read.
    std::function<QCoro::Task<void>(QString shopId)> refreshStaffAccounts;
    // The shared print station's receiver follows auto sync.
    std::function<void(QString shopId)> startPrintStation;
    std::function<void()> stopPrintStation;
    // The one-time clean-up of partial-sale debt rows; its result is not used.
    std::function<QCoro::Task<void>(QString shopId)> cleanUpPartialSaleDebts;
};

// The backend client and hooks every puller shares.
class MirrorSyncContext {
public:
    static MirrorSyncHooks& hooks();
    static void setHooks(MirrorSyncHooks hooks);
    // The client pulls go through: the one set here, else the shared client.
    static BackendClient& client();
    static void setClient(BackendClient* client);
    // This device's id, written on pulled rows that carry none.
    static QCoro::Task<QString> deviceId();
};
