/*
 * Sets up a cursor puller for v2_customers and maps its rows to CustomerModel. The puller first
 * asks customerKey for a row's key, then passes row and key to the write lambda, which marks the
 * customer deleted or upserts the mapped model.
 */
#include "sync/mirror/customer_local_sync_service.h"

#include "local_db/local_customer_store.h"
#include "sync/mirror/mirror_row.h"
#include "utils/time_text.h"

namespace {
// Prefers id and falls back to firebase_doc_id: a row without an id but with document id "c9" gets
// the key "c9". The puller ignores a row whose key is empty.
QString customerKey(const QVariantMap& row) {
    return MirrorRow::textOr(row, QStringLiteral("id"), MirrorRow::textOr(row, QStringLiteral("firebase_doc_id")));
}
} // namespace

CustomerModel CustomerLocalSyncService::customerFromRow(const QVariantMap& row) {
    CustomerModel customer;
    customer.id = customerKey(row);
    customer.userId = MirrorRow::textOr(row, QStringLiteral("shop_id"));
    customer.name = MirrorRow::textOr(row, QStringLiteral("name"));
    // Phone, address and note are read with text instead of textOr, which keeps a missing value
    // apart from an empty one.
    customer.phone = MirrorRow::text(row, QStringLiteral("phone"));
    customer.address = MirrorRow::text(row, QStringLiteral("address"));
    customer.note = MirrorRow::text(row, QStringLiteral("note"));
    // Without a created_at text the model keeps its default createdAt.
    if (const auto created = MirrorRow::text(row, QStringLiteral("created_at")))
        customer.createdAt = TimeText::parse(*created);
    return customer;
}

// As lacksColumn is empty, a failed read is rethrown and the empty fallbackColumns are never
// requested. skipByDocId is off, so unsent work holds a customer back by key only.
CustomerLocalSyncService::CustomerLocalSyncService(PullContext& context)
    : m_puller(
          {.table = QStringLiteral("v2_customers"),
           .target = QStringLiteral("customers"),
           .columns = QStringLiteral("id, shop_id, firebase_doc_id, name, phone, address, note, operation_id, "
                                     "device_id, server_updated_at, is_deleted, deleted_at, created_at, updated_at"),
           .fallbackColumns = {},
           .lacksColumn = {},
           .key = customerKey,
           .skipByDocId = false,
           .write =
               [](const QVariantMap& row, const QString& id, const QString& deviceId, const QString& shopId) {
                   const QString operationId = MirrorRow::textOr(row, QStringLiteral("operation_id"));
                   auto& store = LocalCustomerStore::instance();
                   if (MirrorRow::isDeleted(row)) return store.markDeleted(deviceId, id, shopId, operationId);
                   // The change time is stored along with the row; the deletion branch above does
                   // not pass it.
                   store.upsertLocal(customerFromRow(row), deviceId, id, shopId,
                                     MirrorRow::text(row, QStringLiteral("operation_id")), MirrorRow::changeTime(row));
               },
           .markMissing =
               [](const QString& id, const QString& deviceId, const QString& shopId) {
                   // Reached when a record pull finds no row, so there is no operation id to hand
                   // over.
                   LocalCustomerStore::instance().markDeleted(deviceId, id, shopId);
               },
           .afterPull = {}},
          context) {}
