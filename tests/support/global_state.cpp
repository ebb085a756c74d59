/*
 * Overwrites the shared singletons and static hooks one after another, so that nothing a test set
 * there reaches the next.
 */
#include "support/global_state.h"

#include "app/application_services.h"
#include "local_db/local_outbox_service.h"
#include "models/user_permissions.h"
#include "remote/backend_client.h"
#include "services/audit_log_service.h"
#include "services/permission_access.h"
#include "services/shop_context.h"
#include "sync/mirror/mirror_sync_context.h"

void resetGlobalState() {
    BackendClient::reset();
    installCoreWiring();
    // This and the resets below follow installCoreWiring(), so their values stand whatever it has
    // set.
    LocalOutboxService::instance().setFlush({});
    MirrorSyncContext::setClient(nullptr);
    MirrorSyncContext::setHooks({});
    AuditLogService::instance().setActorResolver(nullptr);
    PermissionAccess::setDenialNoticeSink({});
    ShopContext::instance().setPermissions(UserPermissions::fullAccess());
}
