#include "operations/local_product_backend.h"

#include "local_db/local_audit_log_store.h"
#include "local_db/local_db_change_bus.h"
#include "local_db/local_outbox_service.h"
#include "local_db/local_product_store.h"
#include "local_db/tavlem_local_database.h"

namespace {
const QString kEntity = QStringLiteral("v2_products");
} // namespace

void LocalProductBackend::watchProductRows(const QString& shopId, QObject* context, RowsSink sink) {
    LocalProductStore::instance().watchProducts(shopId, context, std::move(sink));
}

QCoro::Task<QString> LocalProductBackend::upsertProduct(OperationContext context, QString docId, ProductModel product) {
    const QString& shopId = context.shopId;
    const QString& deviceId = context.deviceId;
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
    if (context.actor)
        LocalAuditLogStore::instance().recordInTransaction(
            database, *context.actor,
            {saved.restored ? QStringLiteral("restore_product") : QStringLiteral("upsert_product"), deviceId, kEntity,
             saved.id, operationId, shopId, product.name});
    outbox.startFlush(10);
    co_return saved.id;
}

QCoro::Task<void> LocalProductBackend::deleteProduct(OperationContext context, QString docId) {
    const QString& shopId = context.shopId;
    const QString& deviceId = context.deviceId;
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
    if (context.actor)
        LocalAuditLogStore::instance().recordInTransaction(
            database, *context.actor, {QStringLiteral("delete_product"), deviceId, kEntity, docId, operationId, shopId});
    outbox.startFlush(10);
    co_return;
}
