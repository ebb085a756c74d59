#pragma once

class RepositoryRegistry;

// Connects the core services to each other and to the widgets layer once per
// process: the upload drain behind local writes, the acting user behind audit
// rows, permission refusals and print notices in the top bar, reprints from
// the local invoice store, and the system print dialog.
void installApplicationServices();

// The registry of repositories and controllers the application root publishes.
RepositoryRegistry& applicationRegistry();
