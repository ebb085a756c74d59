/*
 * Keeps the hooks and the replaceable backend client in function-local statics, shared by the
 * whole process and built on first use.
 */
#include "sync/mirror/mirror_sync_context.h"

#include "remote/backend_client.h"
#include "services/device_identity_service.h"

namespace {
// QPointer turns null when its client is destroyed, so client() then falls back to the shared
// instance.
QPointer<BackendClient>& injectedClient() {
    static QPointer<BackendClient> client;
    return client;
}
} // namespace

MirrorSyncHooks& MirrorSyncContext::hooks() {
    static MirrorSyncHooks hooks;
    return hooks;
}

void MirrorSyncContext::setHooks(MirrorSyncHooks value) { hooks() = std::move(value); }

BackendClient& MirrorSyncContext::client() { return injectedClient() ? *injectedClient() : BackendClient::instance(); }

void MirrorSyncContext::setClient(BackendClient* client) { injectedClient() = client; }

QCoro::Task<QString> MirrorSyncContext::deviceId() {
    co_return co_await DeviceIdentityService::instance().getOrCreateDeviceId();
}
