#pragma once

#include "sync/mirror/category_local_sync_service.h"
#include "sync/mirror/customer_local_sync_service.h"
#include "sync/mirror/invoice_local_sync_service.h"
#include "sync/mirror/maintenance_local_sync_service.h"
#include "sync/mirror/product_local_sync_service.h"
#include "sync/mirror/pull_context.h"
#include "sync/mirror/resource_local_sync_service.h"
#include "sync/mirror/transaction_local_sync_service.h"
#include "sync/mirror/treasury_link_local_sync_service.h"
#include "sync/mirror/treasury_local_sync_service.h"
#include "sync/mirror/warehouse_local_sync_service.h"

// One puller of each table the device copies from the server, over the
// context they share. The root makes one set and hands it to the mirror sync,
// the product upload and the repositories that pull after a write; a test
// makes its own. The pullers keep references into the set, so it stays where
// it was made.
struct MirrorPullers {
    MirrorPullers() = default;
    MirrorPullers(const MirrorPullers&) = delete;
    MirrorPullers& operator=(const MirrorPullers&) = delete;

    PullContext context;
    CategoryLocalSyncService categories{context};
    ProductLocalSyncService products{context};
    InvoiceLocalSyncService invoices{context};
    CustomerLocalSyncService customers{context};
    TransactionLocalSyncService transactions{context};
    MaintenanceLocalSyncService maintenance{context};
    WarehouseLocalSyncService warehouses{context};
    ResourceLocalSyncService wallets = ResourceLocalSyncService::wallets(context);
    ResourceLocalSyncService machines = ResourceLocalSyncService::machines(context);
    TreasuryLocalSyncService treasuries{context};
    TreasuryLinkLocalSyncService treasuryLinks{context};
};
