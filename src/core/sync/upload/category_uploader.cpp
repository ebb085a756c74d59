// Upload of goods categories, whose names are unique per shop on the server.
#include "sync/upload/category_uploader.h"

#include "errors/tavlem_error.h"
#include "local_db/local_db_change_bus.h"
#include "local_db/store_time.h"
#include "local_db/tavlem_local_database.h"
#include "remote/backend_client.h"
#include "sync/category_remote_writer.h"
#include "sync/category_sync_identity.h"
#include "sync/outbox_payload.h"

using namespace OutboxPayload;

// Saves the category on the server first, then brings the local row in line with what came back:
// its id, its document id and its change time. A failed save throws before the local database is
// touched.
QCoro::Task<void> CategoryUploader::upsertCategory(QString operationId, QVariantMap payload, QString shopId) {
    const QString docId = text(payload, QStringLiteral("docId"));
    if (docId.isEmpty()) co_return;
    const QVariantMap category = object(payload, QStringLiteral("category"));
    const QString deviceId = co_await localDeviceId();
    const QVariantMap values{{QStringLiteral("shop_id"), shopId},
                             {QStringLiteral("firebase_doc_id"), docId},
                             {QStringLiteral("name"), text(category, QStringLiteral("name"))},
                             {QStringLiteral("operation_id"), operationId},
                             {QStringLiteral("device_id"), deviceId},
                             {QStringLiteral("updated_at"), StoreTime::utcNow()}};
    CategoryRemoteWriter writer(client());
    // The saved row may carry other ids than the ones sent, so what follows takes both ids from
    // the answer and uses docId just to find the local category.
    const QVariantMap saved = co_await writer.save(docId, values, shopId);
    const QString serverId = saved.value(QStringLiteral("id")).toString();
    // Returning quietly would let the entry pass as uploaded while the local row had no server id
    // to be linked to.
    if (serverId.isEmpty()) throw StateError(QStringLiteral("لم يرجع السيرفر معرف القسم"));

    TavlemDatabaseExecutor& database = TavlemLocalDatabase::instance().openedDatabase();
    // Must run before the UPDATE, which looks the row up by serverId and would match nothing while
    // the local row still had another id.
    CategorySyncIdentity::reconcile(database, docId, serverId, shopId);
    const QString serverDocId = saved.value(QStringLiteral("firebase_doc_id")).toString();
    // A server row without a document id gets its own id in that place: id "s1" with an empty
    // firebase_doc_id is stored locally as "s1" in both columns.
    database.execute(QStringLiteral("UPDATE v2_categories SET firebase_doc_id = ?, server_updated_at = ? "
                                    "WHERE shop_id = ? AND id = ?"),
                     {serverDocId.isEmpty() ? serverId : serverDocId,
                      saved.value(QStringLiteral("updated_at")).toString(), shopId, serverId});
    // Told after the UPDATE, so that a listener reading the table at once finds the new ids.
    LocalDbChangeBus::instance().notify(QStringLiteral("v2_categories"));
}

// Marks the server row as deleted and leaves it in the table, with its name and ids unchanged.
QCoro::Task<void> CategoryUploader::deleteCategory(QString operationId, QVariantMap payload, QString shopId) {
    const QString docId = text(payload, QStringLiteral("docId"));
    if (docId.isEmpty()) co_return;
    const QString table = QStringLiteral("v2_categories");
    const QString serverId = co_await serverIdForDocument(table, docId, shopId);
    // The server knows no such category, so there is nothing to mark and the entry ends normally.
    if (serverId.isEmpty()) co_return;
    const QString deviceId = co_await localDeviceId();
    const QVariantMap values{{QStringLiteral("is_deleted"), true},
                             {QStringLiteral("deleted_at"), StoreTime::utcNow()},
                             {QStringLiteral("operation_id"), operationId},
                             {QStringLiteral("device_id"), deviceId}};
    // Addressed by the resolved server id, because docId may differ from it.
    co_await client()
        .from(QStringLiteral("v2_categories"))
        .update(values)
        .eq(QStringLiteral("shop_id"), shopId)
        .eq(QStringLiteral("id"), serverId)
        .minimal()
        .execute();
}

CategoryUploader::CategoryUploader() {
    using S = CategoryUploader;
    // Both actions share the table name and are told apart by the action name.
    take(QStringLiteral("v2_categories"), QStringLiteral("upsert_category"), &S::upsertCategory);
    take(QStringLiteral("v2_categories"), QStringLiteral("delete_category"), &S::deleteCategory);
}
