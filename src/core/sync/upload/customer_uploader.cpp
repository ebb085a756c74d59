// Upload of customers: a customer whose name the server already holds merges into that one.
#include "sync/upload/customer_uploader.h"

#include "local_db/local_customer_store.h"
#include "local_db/local_outbox_service.h"
#include "local_db/store_time.h"
#include "remote/backend_client.h"
#include "sync/outbox_payload.h"

using namespace OutboxPayload;

namespace {
// Picks the trimmed new value, then the trimmed old one, then null. " 0100 " over "0111" gives
// "0100", a blank over "0111" keeps "0111", and two blanks give null. In a merge, a blank field
// therefore cannot clear what the server holds.
QVariant preferNew(const QVariant& fresh, const QVariant& old) {
    QString value = fresh.toString().trimmed();
    if (value.isEmpty()) value = old.toString().trimmed();
    return value.isEmpty() ? QVariant() : QVariant(value);
}
} // namespace

// Ends in one of three writes: a merge into the server's customer of the same name, an upsert by
// id when docId looks like a UUID, or an upsert by shop and document id.
QCoro::Task<void> CustomerUploader::upsertCustomer(QString operationId, QVariantMap payload, QString shopId) {
    const QString docId = text(payload, QStringLiteral("docId"));
    const QVariantMap customer = object(payload, QStringLiteral("customer"));
    if (docId.isEmpty()) co_return;
    const QString deviceId = co_await localDeviceId();
    const QString now = StoreTime::utcNow();
    // Trimmed because the search below compares names exactly, and a stray space would hide an
    // existing customer.
    const QString name = text(customer, QStringLiteral("name")).trimmed();
    // Sent ahead of the customer writes, and just when the payload asks for it and there is a name
    // to pass.
    if (payload.value(QStringLiteral("allowRecreate")).toBool() && !name.isEmpty()) {
        const QVariantMap args{{QStringLiteral("p_shop_id"), shopId}, {QStringLiteral("p_name"), name}};
        co_await client().rpc(QStringLiteral("v2_allow_customer_recreation"), args);
    }

    // created_at keeps the time from the payload and falls back to now. The deletion columns are
    // reset, so an upsert onto a deleted row brings the customer back.
    QVariantMap row{{QStringLiteral("shop_id"), shopId},
                    {QStringLiteral("firebase_doc_id"), docId},
                    {QStringLiteral("name"), name},
                    {QStringLiteral("phone"), textOrNull(customer, QStringLiteral("phone"))},
                    {QStringLiteral("address"), textOrNull(customer, QStringLiteral("address"))},
                    {QStringLiteral("note"), textOrNull(customer, QStringLiteral("note"))},
                    {QStringLiteral("created_at"), text(customer, QStringLiteral("createdAt"), now)},
                    {QStringLiteral("updated_at"), now},
                    {QStringLiteral("operation_id"), operationId},
                    {QStringLiteral("device_id"), deviceId},
                    {QStringLiteral("is_deleted"), false},
                    {QStringLiteral("deleted_at"), QVariant()}};

    // Customers without a name skip the search; otherwise unrelated nameless ones would be merged
    // into one.
    if (!name.isEmpty()) {
        const auto found = co_await client()
                               .from(QStringLiteral("v2_customers"))
                               .select(QStringLiteral("id,name,phone,address,note"))
                               .eq(QStringLiteral("shop_id"), shopId)
                               .eq(QStringLiteral("name"), name)
                               .eq(QStringLiteral("is_deleted"), false)
                               .limit(1)
                               .rows();
        const QString foundId = found.isEmpty() ? QString() : found.first().value(QStringLiteral("id")).toString();
        // Finding the customer under its own id is an ordinary edit, not a merge. It goes on to
        // the upsert below, where a cleared phone is written as null, while the merge would keep
        // the old phone.
        if (!foundId.isEmpty() && foundId != docId) {
            const QVariantMap& old = found.first();
            // Leaves out created_at and firebase_doc_id, so the server's customer keeps its own.
            const QVariantMap merged{{QStringLiteral("name"), name},
                                     {QStringLiteral("phone"), preferNew(row.value(QStringLiteral("phone")),
                                                                         old.value(QStringLiteral("phone")))},
                                     {QStringLiteral("address"), preferNew(row.value(QStringLiteral("address")),
                                                                           old.value(QStringLiteral("address")))},
                                     {QStringLiteral("note"),
                                      preferNew(row.value(QStringLiteral("note")), old.value(QStringLiteral("note")))},
                                     {QStringLiteral("updated_at"), now},
                                     {QStringLiteral("operation_id"), operationId},
                                     {QStringLiteral("device_id"), deviceId},
                                     {QStringLiteral("is_deleted"), false},
                                     {QStringLiteral("deleted_at"), QVariant()}};
            // Comes before the local changes: if it throws, the device still holds its own id and
            // the upload can be repeated from the start.
            co_await client()
                .from(QStringLiteral("v2_customers"))
                .update(merged)
                .eq(QStringLiteral("shop_id"), shopId)
                .eq(QStringLiteral("id"), foundId)
                .minimal()
                .execute();
            // The device's customer is the server's from now on: entries waiting
            // for it, and those written later, name the one the server keeps.
            LocalOutboxService::instance().replaceIdInPendingOperations(foundId, docId, shopId);
            // The two calls take the ids in opposite order: the one above wants the server's id
            // first, this one the device's id first. Both are strings, so a swap would still
            // compile.
            LocalCustomerStore::instance().takeServerId(docId, foundId, shopId);
            // Going on would upsert the same customer again under docId, next to the one just
            // merged into.
            co_return;
        }
    }
    // Just an id in UUID form is sent as the row's id. Any other docId goes into firebase_doc_id
    // alone, and the row is matched by shop and document id.
    if (looksLikeUuid(docId)) {
        row.insert(QStringLiteral("id"), docId);
        co_await client().from(QStringLiteral("v2_customers")).upsert(row, QStringLiteral("id")).minimal().execute();
    } else {
        co_await client()
            .from(QStringLiteral("v2_customers"))
            .upsert(row, QStringLiteral("shop_id,firebase_doc_id"))
            .minimal()
            .execute();
    }
}

// Resolves docId to the server's id and leaves the deletion to one server procedure. It does not
// mark the row as deleted itself, as the category upload does.
QCoro::Task<void> CustomerUploader::deleteCustomer(QString operationId, QVariantMap payload, QString shopId) {
    const QString docId = text(payload, QStringLiteral("docId"));
    if (docId.isEmpty()) co_return;
    const QString table = QStringLiteral("v2_customers");
    const QString serverId = co_await serverIdForDocument(table, docId, shopId);
    // A customer the server does not have needs no deletion, so the entry ends normally.
    if (serverId.isEmpty()) co_return;
    const QString deviceId = co_await localDeviceId();
    // Takes the resolved server id, not docId, as the two can differ.
    const QVariantMap args{{QStringLiteral("p_shop_id"), shopId},
                           {QStringLiteral("p_customer_id"), serverId},
                           {QStringLiteral("p_operation_id"), operationId},
                           {QStringLiteral("p_device_id"), deviceId}};
    co_await client().rpc(QStringLiteral("v2_delete_customer_permanently"), args);
}

CustomerUploader::CustomerUploader() {
    using S = CustomerUploader;
    // The names registered here decide which handler an outbox entry reaches, so they must match
    // the ones the entries are written with.
    take(QStringLiteral("v2_customers"), QStringLiteral("upsert_customer"), &S::upsertCustomer);
    take(QStringLiteral("v2_customers"), QStringLiteral("delete_customer"), &S::deleteCustomer);
}
