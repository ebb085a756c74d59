/*
 * Sets up and takes down the shop, user and registry that the sale tests run on, and gives them
 * short ways to store products, check out and read the outbox. The services are process-wide
 * singletons, so SetUp must put them into a known state for each test before the registry is built
 * over them.
 */
#include "core/pos/sale_road_fixture.h"

#include "local_db/local_outbox_service.h"
#include "local_db/local_product_store.h"
#include "services/audit_log_service.h"
#include "services/shop_context.h"
#include "services/supabase_session_service.h"
#include "support/stored_product.h"

#include <QCoroTask>

void SaleRoadTest::SetUp() {
    TempAppDirTest::SetUp();
    SupabaseSessionService::instance().setSavedShopId(kShop);
    // Also undoes a grantOnly from an earlier test, because the permissions live in a singleton
    // that TearDown does not reset.
    ShopContext::instance().setPermissions(UserPermissions::fullAccess());
    LocalOutboxService::instance().setSignedInUserIdProvider([] { return QVariant(QStringLiteral("user-1")); });
    AuditLogService::instance().setActorResolver([](QString) -> QCoro::Task<AuditActor> {
        co_return AuditActor{QStringLiteral("user-1"), std::nullopt, QStringLiteral("سارة"), std::nullopt,
                             QStringLiteral("owner")};
    });
    m_registry = std::make_unique<RepositoryRegistry>();
    m_registry->registerLocalEntries(m_drain, m_cashDrawer, m_pullers);
}

void SaleRoadTest::TearDown() {
    // The registry and what it owns go first, while the shop and the temporary directory still
    // exist.
    m_registry.reset();
    SupabaseSessionService::instance().clearSavedShopId();
    TempAppDirTest::TearDown();
}

// Replaces the full access given in SetUp. A key left out is not granted: with sale.create alone,
// a sale that needs sale.credit is refused.
void SaleRoadTest::grantOnly(const QStringList& actions) {
    UserPermissions::Grants grants;
    for (const QString& action : actions) grants.insert(action, true);
    ShopContext::instance().setPermissions(UserPermissions(true, true, true, true, true, true, grants, false));
}

ProductModel SaleRoadTest::storedProduct(const QString& name, const QString& category, double price, double count,
                                         const QString& barcode) {
    return storeLocalProduct(kShop, name, category, price, count, barcode);
}

// Returns nothing when the sale is refused; the reason is then in pos().state().errorMessage.
std::optional<InvoiceModel> SaleRoadTest::checkout(double paid, const QString& customer) {
    const auto stored = awaitTask(pos().checkoutSale(std::nullopt, customer, std::nullopt, kShop, paid));
    if (!stored) return std::nullopt;
    return stored->invoice;
}

DbRows SaleRoadTest::outbox(const QString& action) {
    return rows(QStringLiteral("SELECT * FROM local_outbox_operations WHERE action = ? ORDER BY created_at"), {action});
}

// Text that is not valid JSON gives an empty map, so a test fails on its expected values and does
// not crash.
QVariantMap SaleRoadTest::payloadOf(const DbRow& outboxRow) {
    return QJsonDocument::fromJson(outboxRow.value(QStringLiteral("payload")).toString().toUtf8()).toVariant().toMap();
}
