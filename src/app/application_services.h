#pragma once

#include "sync/outbox_sync_service.h"

class RepositoryRegistry;
class TopBarNotice;
struct RootServices;

// The hook through which the outbox learns who queues a row (the backend
// session's user). Tests install it as the application does.
void installCoreWiring();

// Where the application's drain finds the saved shop and this device's id.
OutboxSyncService::Sources applicationDrainSources();

// Connects the core services to each other, to the services the root made and
// to the widgets layer once per process: the upload drain behind local writes,
// the acting user behind audit rows, reprints from the local invoice store, the
// system print dialog and the main pages' factories. `root` outlives them all.
void installApplicationServices(RootServices& root);

// Shows what the core services tell staff on `window`, the application
// window's notice channel: permission refusals, operations the server refused
// for good, print and update notices.
void routeApplicationNotices(TopBarNotice& window, RootServices& root);

// The registry of repositories and controllers the application root publishes.
RepositoryRegistry& applicationRegistry();
