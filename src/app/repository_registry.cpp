/*
 * Fills the registry with the backends, repositories and controllers of the local data path, then
 * hands chosen entries to the sales and inventory pages as bundles. registerLocalEntries has to
 * run before either bundle is made, because the bundles look entries up by type and take what is
 * there at that moment. Objects needed by several entries are held in locals first, so that all of
 * them share one instance.
 */
#include "app/repository_registry.h"

#include "app/feature_dependencies.h"
#include "features/inventory/inventory_products_controller.h"
#include "features/inventory/inventory_screen.h"
#include "features/pos/pos_controller.h"
#include "operations/backend_factory.h"
#include "repositories/cash_audit_repository.h"
#include "repositories/category_repository.h"
#include "repositories/customer_repository.h"
#include "repositories/invoice_repository.h"
#include "repositories/maintenance_repository.h"
#include "repositories/product_repository.h"
#include "repositories/purchase_repository.h"
#include "repositories/resource_repository.h"
#include "repositories/return_repository.h"
#include "repositories/suggestions_repository.h"
#include "repositories/transaction_repository.h"
#include "repositories/warehouse_repository.h"
#include "services/shared_device_account_service.h"
#include "sync/mirror/mirror_pullers.h"
#include "utils/app_preferences.h"

// Calling this again replaces every entry but the cart controller with a new object; a replaced
// type keeps its first place in order(). Whoever took an entry earlier through find() still holds
// the old object.
void RepositoryRegistry::registerLocalEntries(OutboxSyncService& drain, CashDrawerService& cashDrawer,
                                              MirrorPullers& pullers) {
    const auto invoiceBackend = BackendFactory::invoiceBackend();
    add<InvoiceBackend>(invoiceBackend);
    // Kept in a local because the cart controller at the end is built over this same repository.
    const auto invoices = std::make_shared<InvoiceRepository>(invoiceBackend);
    add<InvoiceRepository>(invoices);
    const auto productBackend = BackendFactory::productBackend();
    add<ProductBackend>(productBackend);
    const auto products = std::make_shared<ProductRepository>(productBackend);
    add<ProductRepository>(products);
    // Shares the product repository published just above, so the controller and other users of
    // that entry work on one object.
    add<InventoryProductsController>(std::make_shared<InventoryProductsController>(products));
    const auto categoryBackend = BackendFactory::categoryBackend();
    add<CategoryBackend>(categoryBackend);
    add<CategoryRepository>(std::make_shared<CategoryRepository>(categoryBackend));
    // The capture binds to the customers puller itself, not to the `pullers` parameter, so the
    // callback stays usable after this method returns for as long as that puller lives. The
    // warehouse callback below works the same way.
    const auto customerBackend = BackendFactory::customerBackend(
        [&customers = pullers.customers](QString shopId) { return customers.syncFromSupabase(std::move(shopId)); });
    add<CustomerBackend>(customerBackend);
    add<CustomerRepository>(std::make_shared<CustomerRepository>(customerBackend));
    add<PosSearchBackend>(BackendFactory::posSearchBackend());
    add<SuggestionsBackend>(BackendFactory::suggestionsBackend());
    add<PosSearchRepository>(std::make_shared<PosSearchRepository>());
    add<SuggestionsRepository>(std::make_shared<SuggestionsRepository>());
    // This backend gets no entry of its own; it is reached only through the repository. The same
    // holds for the warehouse backend below.
    add<CashAuditRepository>(std::make_shared<CashAuditRepository>(BackendFactory::cashAuditBackend()));
    const auto purchaseBackend = BackendFactory::purchaseBackend();
    add<PurchaseBackend>(purchaseBackend);
    add<PurchaseRepository>(std::make_shared<PurchaseRepository>(purchaseBackend));
    const auto walletBackend = BackendFactory::walletBackend();
    add<WalletBackend>(walletBackend);
    add<WalletRepository>(std::make_shared<WalletRepository>(walletBackend));
    const auto machineBackend = BackendFactory::machineBackend();
    add<MachineBackend>(machineBackend);
    add<POSMachineRepository>(std::make_shared<POSMachineRepository>(machineBackend));
    add<WarehouseRepository>(std::make_shared<WarehouseRepository>(
        drain, std::make_shared<LocalWarehouseBackend>(),
        [&warehouses = pullers.warehouses](QString shopId) { return warehouses.syncFromSupabase(std::move(shopId)); }));
    add<TransactionRepository>(std::make_shared<TransactionRepository>(drain, pullers));
    add<ReturnRepository>(std::make_shared<ReturnRepository>());
    add<MaintenanceRepository>(std::make_shared<MaintenanceRepository>(drain, pullers));
    // The check keeps a controller that already exists, and with it the cart work in progress.
    // After a second call it is still the one built over the first call's invoice repository.
    if (!find<PosController>()) add<PosController>(std::make_shared<PosController>(invoices, cashDrawer));
}

// Looks entries up with find(), so a type that was not published arrives as null here, where get()
// would throw StateError.
HomePosDependencies RepositoryRegistry::homePosDependencies(const PosRootServices& root) const {
    return {
        .pos = find<PosController>(),
        .products = find<ProductRepository>(),
        .categories = find<CategoryRepository>(),
        .machines = find<POSMachineRepository>(),
        .wallets = find<WalletRepository>(),
        .suggestions = find<SuggestionsRepository>(),
        .customers = find<CustomerRepository>(),
        .cashAudits = find<CashAuditRepository>(),
        .services = posServices(root),
    };
}

// Missing entries arrive as null here too. The bundle holds the address of `printRouter`, which
// must outlive it, and the drafts part points at the process-wide preferences and device accounts.
InventoryDependencies RepositoryRegistry::inventoryDependencies(PdfPrintRouter& printRouter) const {
    return {
        .products = find<ProductRepository>(),
        .categories = find<CategoryRepository>(),
        .wallets = find<WalletRepository>(),
        .machines = find<POSMachineRepository>(),
        .warehouses = find<WarehouseRepository>(),
        .purchases = find<PurchaseRepository>(),
        .productsController = find<InventoryProductsController>(),
        .customers = find<CustomerRepository>(),
        .drafts = {.preferences = &AppPreferences::instance(), .accounts = &SharedDeviceAccountService::instance()},
        .printRouter = &printRouter,
    };
}
