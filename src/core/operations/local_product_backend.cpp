#include "operations/local_product_backend.h"

#include "services/local_backend_context.h"
#include "local_db/local_db_change_bus.h"
#include "local_db/local_outbox_service.h"
#include "local_db/local_product_store.h"
#include "local_db/tavlem_local_database.h"
#include "services/audit_log_service.h"
#include "services/sync_starter.h"

#include <QPointer>

namespace {
const QString kEntity = QStringLiteral("v2_products");

QCoro::Task<void> startWatch(QPointer<QObject> context, ProductBackend::Sink sink) {
    const QString shopId = co_await LocalBackendContext::shopIdOrEmpty();
    if (!context) co_return;
    if (shopId.isEmpty()) {
        sink({});
        co_return;
    }
    LocalProductStore::instance().watchProducts(shopId, context, std::move(sink));
}
} // namespace

void LocalProductBackend::watchProductsForUser(QObject* context, Sink sink) {
    auto task = startWatch(QPointer<QObject>(context), std::move(sink));
    Q_UNUSED(task);
}

QCoro::Task<QString> LocalProductBackend::upsertProduct(QString docId, ProductModel product) {
    const QString shopId = co_await LocalBackendContext::requireShopId();
    const QString deviceId = co_await LocalBackendContext::deviceId();
    auto& outbox = LocalOutboxService::instance();
    const QString operationId = outbox.generateUuidV4();
    auto& database = TavlemLocalDatabase::instance().openedDatabase();
    const ProductLocalSaveResult saved = LocalDbChangeBus::instance().batch([&] {
        return database.transaction([&] {
            const ProductLocalSaveResult result =
                LocalProductStore::instance().upsertLocal(shopId, deviceId, operationId, docId, product);
            outbox.enqueueOperationInDatabase(QStringLiteral("upsert_product"), outbox.signedInUserId(), database,
                                              deviceId, kEntity, operationId,
                                              {{QStringLiteral("docId"), result.id},
                                               {QStringLiteral("restored"), result.restored},
                                               {QStringLiteral("product"), product.toMap()}},
                                              shopId);
            return result;
        });
    });
    co_await AuditLogService::instance().record(
        saved.restored ? QStringLiteral("restore_product") : QStringLiteral("upsert_product"), deviceId, kEntity,
        saved.id, operationId, shopId, product.name);
    SyncStarter::instance().startFlush(10);
    co_return saved.id;
}

QCoro::Task<void> LocalProductBackend::deleteProduct(QString docId) {
    const QString shopId = co_await LocalBackendContext::requireShopId();
    const QString deviceId = co_await LocalBackendContext::deviceId();
    auto& outbox = LocalOutboxService::instance();
    const QString operationId = outbox.generateUuidV4();
    auto& database = TavlemLocalDatabase::instance().openedDatabase();
    LocalDbChangeBus::instance().batch([&] {
        database.transaction([&] {
            LocalProductStore::instance().markDeleted(docId, shopId, deviceId, operationId);
            outbox.enqueueOperationInDatabase(QStringLiteral("delete_product"), outbox.signedInUserId(), database,
                                              deviceId, kEntity, operationId, {{QStringLiteral("docId"), docId}},
                                              shopId);
        });
    });
    co_await AuditLogService::instance().record(QStringLiteral("delete_product"), deviceId, kEntity, docId,
                                                operationId, shopId);
    SyncStarter::instance().startFlush(10);
}
