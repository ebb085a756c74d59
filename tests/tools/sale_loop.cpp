// Sells in a loop against the local database under the given application
// folder, printing one line per stored sale, until it is killed.
#include "app/application_services.h"
#include "app/repository_registry.h"
#include "features/pos/pos_controller.h"
#include "local_db/local_outbox_service.h"
#include "local_db/local_product_store.h"
#include "services/audit_log_service.h"
#include "services/cash_drawer_channel_cups.h"
#include "services/cash_drawer_service.h"
#include "services/supabase_session_service.h"
#include "sync/mirror/mirror_pullers.h"
#include "sync/outbox_sync_service.h"
#include "sync/upload/outbox_uploaders.h"
#include "utils/app_paths.h"
#include "utils/app_preferences.h"

#include <QCoreApplication>
#include <QCoroTask>

#include <cstdio>

// There is no normal end: the loop stops when the process is killed or a checkout fails, which
// returns 1.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc < 2) return 2;
    const QString shop = QStringLiteral("shop-1");
    // Set before the preferences and the store are used, so both work under the given folder.
    AppPaths::setOverrideRoot(QString::fromLocal8Bit(argv[1]));
    AppPreferences::instance().reload();
    SupabaseSessionService::instance().setSavedShopId(shop);
    LocalOutboxService::instance().setSignedInUserIdProvider([] { return QVariant(QStringLiteral("user-1")); });
    AuditLogService::instance().setActorResolver(
        [](QString) -> QCoro::Task<AuditActor> { co_return AuditActor{QStringLiteral("user-1")}; });

    auto& store = LocalProductStore::instance();
    QList<ProductModel> products = store.fetchProducts(shop);
    // Tops the shop up to two products: an empty one gets Item 0 at 10 and Item 1 at 20, a folder
    // that already holds two gets none.
    for (int i = products.size(); i < 2; ++i) {
        ProductModel product;
        product.name = QStringLiteral("Item %1").arg(i);
        product.categoryName = QStringLiteral("Goods %1").arg(i);
        product.priceSell = 10 * (i + 1);
        product.count = 1000000;
        product.documentId = store
                                 .upsertLocal(shop, QStringLiteral("dev"), QStringLiteral("op"),
                                              LocalOutboxService::instance().generateUuidV4(), product)
                                 .id;
    }
    products = store.fetchProducts(shop);

    MirrorPullers pullers;
    // The objects from here on are handed ones declared above them; locals are destroyed in
    // reverse order, so keep the order.
    OutboxSyncService drain{OutboxUploaders::all(pullers.products), applicationDrainSources()};
    CupsCashDrawerChannel drawerChannel;
    CashDrawerService cashDrawer{drawerChannel};
    RepositoryRegistry registry;
    registry.registerLocalEntries(drain, cashDrawer, pullers);
    auto& pos = registry.get<PosController>();
    for (qint64 n = 1;; ++n) {
        for (const ProductModel& product : products) pos.addResolvedItem(QStringLiteral("بيع_بضاعة"), product, 1);
        // waitFor runs an event loop until the checkout ends, so app.exec() is not needed. n % 5
        // cycles through five customers: sale 4 goes to Customer 4, sale 5 to Customer 0.
        const auto sold = QCoro::waitFor(
            pos.checkoutSale(std::nullopt, QStringLiteral("Customer %1").arg(n % 5), std::nullopt, shop, 5));
        if (!sold) {
            std::fprintf(stderr, "checkout failed: %s\n", qPrintable(pos.state().errorMessage.value_or(QString())));
            return 1;
        }
        std::printf("sold %lld\n", static_cast<long long>(n));
        // Flushed per sale: a line left in the buffer when the process is killed would hide a sale
        // already stored.
        std::fflush(stdout);
    }
}
