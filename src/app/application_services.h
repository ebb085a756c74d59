#pragma once

class RepositoryRegistry;
class TopBarNotice;
struct RootServices;

// The hooks through which the outbox and its drain reach the session and the
// device: who queues a row (the backend session's user), where a drain finds
// the saved shop and this device's id. Tests install them as the application does.
void installCoreWiring();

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
