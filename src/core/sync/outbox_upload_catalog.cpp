// Upload of customers and products.
#include "money/money.h"
#include "sync/mirror/product_local_sync_service.h"
#include "sync/outbox_payload.h"
#include "sync/outbox_sync_service.h"

#include "local_db/local_customer_store.h"
#include "local_db/local_outbox_service.h"
#include "local_db/store_time.h"
#include "remote/backend_client.h"

using namespace OutboxPayload;

namespace {

// Replays queued customer and product changes on the backend, each from the payload its outbox row
// carries. Upserts and updates build a column map for v2_customers or v2_products, while deletions
// settle the server id first and then call a stored procedure. When the server already keeps
// another record for the same customer name or product barcode, the pending outbox rows are
// rewritten to that record's id, so later uploads name the one that survives. A product upsert
// tries the procedure, then a direct table write, then that write without the optional columns. A
// payload without docId sends nothing, and errors the code does not recognise go on to the caller.
bool isMissingProcedure(const BackendError& e) {
    const QString blob = e.searchText();
    // PGRST202 is PostgREST's answer when it finds no such function, and 42883 is PostgreSQL's own
    // code for an undefined one. The comparison is case-sensitive, so the first code is found only
    // in lower-case text.
    return blob.contains(QLatin1String("pgrst202")) || blob.contains(QLatin1String("42883"));
}

// Tells the one failure after which a product write is repeated. The two names must stay the same
// as those withoutProductOptionalColumns removes: a column listed here but not removed there would
// be sent again and fail again.
bool isMissingProductOptionalColumn(const BackendError& e) {
    return e.isMissingColumn({QStringLiteral("classification_name"), QStringLiteral("group_name")});
}

// Drops both columns even when the server lacks just one of them. The row is a copy, so the
// caller's map keeps its values.
QVariantMap withoutProductOptionalColumns(QVariantMap row) {
    row.remove(QStringLiteral("classification_name"));
    row.remove(QStringLiteral("group_name"));
    return row;
}

// The camel-case key wins when present, else its snake-case spelling.
QVariant either(const QVariantMap& map, const QString& camel, const QString& snake) {
    return firstPresent(map, {camel, snake});
}

// Takes the new value unless it is blank after trimming, then the old one, then null. For example,
// "  " with an old " 12 " gives "12", and two blanks give an invalid QVariant. A blank field on
// the device therefore does not erase what the server holds.
QVariant preferNew(const QVariant& fresh, const QVariant& old) {
    QString value = fresh.toString().trimmed();
    if (value.isEmpty()) value = old.toString().trimmed();
    return value.isEmpty() ? QVariant() : QVariant(value);
}

} // namespace

// Looks for a live customer of the same name before writing. If the server has one under another
// id, that row is updated and the device's customer takes over its id; otherwise the customer is
// upserted under its own docId. Both routes can be repeated after a failure without adding a
// second row for the same key.
QCoro::Task<void> OutboxSyncService::upsertCustomer(QString operationId, QVariantMap payload, QString shopId) {
    const QString docId = text(payload, QStringLiteral("docId"));
    const QVariantMap customer = object(payload, QStringLiteral("customer"));
    if (docId.isEmpty()) co_return;
    const QString deviceId = co_await localDeviceId();
    const QString now = StoreTime::utcNow();
    const QString name = text(customer, QStringLiteral("name")).trimmed();
    // The call goes by name, not by id, so a blank name skips it. It is awaited ahead of the
    // lookup and the write, so if it throws, nothing has been written to v2_customers.
    if (payload.value(QStringLiteral("allowRecreate")).toBool() && !name.isEmpty()) {
        const QVariantMap args{{QStringLiteral("p_shop_id"), shopId}, {QStringLiteral("p_name"), name}};
        co_await client().rpc(QStringLiteral("v2_allow_customer_recreation"), args);
    }

    // The created time comes from the payload when it has one, while updated_at is the moment of
    // the upload and not of the edit. Sending is_deleted false with a null deleted_at makes a row
    // already marked deleted under the same key live again.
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

    // A blank name would match some unrelated nameless customer and merge the two, so such a
    // customer goes straight to the upsert.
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
        // An equal id means the row found is this customer, and the plain upsert below handles it.
        // A docId that is not a server id differs even from its own row's id; that case is merged
        // too, and the device then adopts the server id.
        if (!foundId.isEmpty() && foundId != docId) {
            const QVariantMap& old = found.first();
            // Contact fields are merged one by one: with no new phone and "555" on the server,
            // "555" stays, while a new address still replaces the old. The map leaves out
            // created_at and firebase_doc_id, so the kept row retains its own.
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
            // Awaited before any local id changes. If the update throws, the device and its
            // pending rows still name docId, and the next attempt starts from the same state.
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
            LocalCustomerStore::instance().takeServerId(docId, foundId, shopId);
            co_return;
        }
    }
    // The conflict key follows the kind of docId. A UUID is used as the row's id; any other docId
    // is matched by shop and firebase_doc_id, leaving the id to the server. Either way a repeated
    // upload updates the row it made before.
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

QCoro::Task<void> OutboxSyncService::deleteCustomer(QString operationId, QVariantMap payload, QString shopId) {
    const QString docId = text(payload, QStringLiteral("docId"));
    if (docId.isEmpty()) co_return;
    const QString table = QStringLiteral("v2_customers");
    const QString serverId = co_await serverIdForDocument(table, docId, shopId);
    // Only a docId that is not a UUID can come back empty here. No server row carries it, so there
    // is nothing to delete and the operation ends without an error.
    if (serverId.isEmpty()) co_return;
    const QString deviceId = co_await localDeviceId();
    const QVariantMap args{{QStringLiteral("p_shop_id"), shopId},
                           {QStringLiteral("p_customer_id"), serverId},
                           {QStringLiteral("p_operation_id"), operationId},
                           {QStringLiteral("p_device_id"), deviceId}};
    co_await client().rpc(QStringLiteral("v2_delete_customer_permanently"), args);
}

// Builds the full product row, lets upsertProductResolvingBarcode write it, and compares the id
// that comes back with docId to learn whether the server kept a different product.
QCoro::Task<void> OutboxSyncService::upsertProduct(QString operationId, QVariantMap payload, QString shopId) {
    const QString docId = text(payload, QStringLiteral("docId"));
    const QVariantMap product = object(payload, QStringLiteral("product"));
    if (docId.isEmpty()) co_return;
    const QString deviceId = co_await localDeviceId();
    const QVariant mainVisible = payload.value(QStringLiteral("mainVisible"));
    const QVariant classification =
        either(product, QStringLiteral("classificationName"), QStringLiteral("classification_name"));
    const QVariant group = either(product, QStringLiteral("groupName"), QStringLiteral("group_name"));
    const QVariant category = either(product, QStringLiteral("categoryName"), QStringLiteral("category_name"));
    // A missing category is sent as an empty text, but a missing classification or group as null.
    // The wholesale price skips the number conversion, so a missing one stays null too.
    // main_visible is false only for a boolean false: a missing value, or the text "false", counts
    // as visible.
    QVariantMap row{
        {QStringLiteral("shop_id"), shopId},
        {QStringLiteral("firebase_doc_id"), docId},
        {QStringLiteral("name"), text(product, QStringLiteral("name"))},
        {QStringLiteral("category_name"), category.isValid() ? category.toString() : QString()},
        {QStringLiteral("classification_name"),
         classification.isValid() ? QVariant(classification.toString()) : QVariant()},
        {QStringLiteral("group_name"), group.isValid() ? QVariant(group.toString()) : QVariant()},
        {QStringLiteral("price_buy"),
         Money::readNumber(either(product, QStringLiteral("priceBuy"), QStringLiteral("price_buy")))},
        {QStringLiteral("price_sell"),
         Money::readNumber(either(product, QStringLiteral("priceSell"), QStringLiteral("price_sell")))},
        {QStringLiteral("price_wholesale"),
         either(product, QStringLiteral("priceWholesale"), QStringLiteral("price_wholesale"))},
        {QStringLiteral("count"), Money::readNumber(product.value(QStringLiteral("count")))},
        {QStringLiteral("barcode"), textOrNull(product, QStringLiteral("barcode"))},
        {QStringLiteral("main_visible"), !(mainVisible.typeId() == QMetaType::Bool && !mainVisible.toBool())},
        {QStringLiteral("is_active"), true},
        {QStringLiteral("is_deleted"), false},
        {QStringLiteral("deleted_at"), QVariant()},
        {QStringLiteral("operation_id"), operationId},
        {QStringLiteral("device_id"), deviceId},
        {QStringLiteral("updated_at"), StoreTime::utcNow()}};

    // Rows queued without the marker set the count, as they always did.
    const QVariant setsCount = payload.value(QStringLiteral("setsCount"));
    // Only a boolean false turns the count off. The key stays in the row with a null value,
    // because the two write routes treat it differently: the procedure receives a null p_count,
    // while upsertProductRow removes the column.
    if (setsCount.typeId() == QMetaType::Bool && !setsCount.toBool()) row.insert(QStringLiteral("count"), QVariant());
    const QString resolved = co_await upsertProductResolvingBarcode(docId, row);
    // The ids are equal when the server kept the product as sent, and also after the direct table
    // write, which answers with docId. Only a different id means the local product must give way.
    // The kept product is fetched before the pending rows are renamed, so if the fetch throws they
    // still name docId.
    if (resolved != docId) {
        // The server kept another product for this barcode: it takes the local row's place.
        co_await ProductLocalSyncService::instance().syncRecordFromSupabase(resolved, shopId);
        // Later rows (this drain's included: payloads are read again before
        // each row) must name the product the server kept.
        LocalOutboxService::instance().replaceIdInPendingOperations(resolved, docId, shopId);
    }
}

// Asks the server's procedure to store the product and returns the id it settled on. When the
// procedure does not exist or answers with a blank, the row is written directly and docId is
// returned, so the caller gets a usable id in each case that does not throw.
QCoro::Task<QString> OutboxSyncService::upsertProductResolvingBarcode(QString docId, QVariantMap row) {
    QVariantMap args;
    // Each listed column becomes an argument with a "p_" prefix, so price_buy is sent as
    // p_price_buy. The row's firebase_doc_id, is_active, is_deleted, deleted_at and updated_at are
    // not passed; they reach the server only through upsertProductRow.
    for (const char* key :
         {"shop_id", "name", "category_name", "classification_name", "group_name", "price_buy", "price_sell",
          "price_wholesale", "count", "barcode", "main_visible", "operation_id", "device_id"})
        args.insert(QStringLiteral("p_") + QString::fromLatin1(key), row.value(QString::fromLatin1(key)));
    args.insert(QStringLiteral("p_requested_id"), docId);
    // C++ does not allow co_await inside a catch handler, so the handler only records the decision
    // and the second write runs after the try block.
    bool fallBack = false;
    try {
        const QVariant result = co_await client().rpc(QStringLiteral("v2_upsert_product_resolving_barcode"), args);
        const QString resolved = result.isNull() ? QString() : result.toString().trimmed();
        if (!resolved.isEmpty()) co_return resolved;
        fallBack = true;
    } catch (const BackendError& e) {
        // Other errors are thrown on. Writing the table directly after, say, a refused call would
        // go around the decision the procedure made.
        if (!isMissingProcedure(e)) throw;
        fallBack = true;
    }
    if (fallBack) co_await upsertProductRow(docId, row);
    co_return docId;
}

// Writes the product straight to the table, with no check of the barcode. It is the route for a
// server without the procedure, and it also copes with a table that lacks the optional columns.
QCoro::Task<void> OutboxSyncService::upsertProductRow(QString docId, QVariantMap row) {
    // No count: the server's stays (a new row starts at 0).
    if (row.contains(QStringLiteral("count")) && row.value(QStringLiteral("count")).isNull())
        row.remove(QStringLiteral("count"));
    // As for customers, the conflict target must name the key the row really carries: id for a
    // UUID, otherwise the shop and document id together.
    QString conflict = QStringLiteral("shop_id,firebase_doc_id");
    if (looksLikeUuid(docId)) {
        row.insert(QStringLiteral("id"), docId);
        conflict = QStringLiteral("id");
    }
    bool retry = false;
    try {
        co_await client().from(QStringLiteral("v2_products")).upsert(row, conflict).minimal().execute();
    } catch (const BackendError& e) {
        if (!isMissingProductOptionalColumn(e)) throw;
        retry = true;
    }
    // The second attempt keeps the same conflict target, so it addresses the same product. It is
    // made once, and an error from it reaches the caller.
    if (retry)
        co_await client()
            .from(QStringLiteral("v2_products"))
            .upsert(withoutProductOptionalColumns(row), conflict)
            .minimal()
            .execute();
}

// Changes a product the server already has and does not create one. The count, wholesale price,
// visibility and deletion marks are left out of the map, so the server keeps its own values for
// them.
QCoro::Task<void> OutboxSyncService::updateSharedProduct(QString operationId, QVariantMap payload, QString shopId) {
    const QString docId = text(payload, QStringLiteral("docId"));
    const QVariantMap product = object(payload, QStringLiteral("product"));
    if (docId.isEmpty()) co_return;
    const QVariant category = either(product, QStringLiteral("categoryName"), QStringLiteral("category_name"));
    const QString deviceId = co_await localDeviceId();
    QVariantMap values{{QStringLiteral("shop_id"), shopId},
                       {QStringLiteral("firebase_doc_id"), docId},
                       {QStringLiteral("name"), text(product, QStringLiteral("name"))},
                       {QStringLiteral("category_name"), category.isValid() ? category.toString() : QString()},
                       {QStringLiteral("price_buy"),
                        Money::readNumber(either(product, QStringLiteral("priceBuy"), QStringLiteral("price_buy")))},
                       {QStringLiteral("price_sell"),
                        Money::readNumber(either(product, QStringLiteral("priceSell"), QStringLiteral("price_sell")))},
                       {QStringLiteral("barcode"), textOrNull(product, QStringLiteral("barcode"))},
                       {QStringLiteral("operation_id"), operationId},
                       {QStringLiteral("device_id"), deviceId},
                       {QStringLiteral("updated_at"), StoreTime::utcNow()}};
    const QVariant classification =
        either(product, QStringLiteral("classificationName"), QStringLiteral("classification_name"));
    const QVariant group = either(product, QStringLiteral("groupName"), QStringLiteral("group_name"));
    // Unlike upsertProduct, which sends null for these, a missing name is left out here and the
    // server's value stays. The category above is different: it is always sent, empty when the
    // payload has none.
    if (classification.isValid()) values.insert(QStringLiteral("classification_name"), classification.toString());
    if (group.isValid()) values.insert(QStringLiteral("group_name"), group.toString());
    co_await updateProductRow(docId, values, shopId);
}

// Updates by id when docId is a UUID and by firebase_doc_id otherwise, always within the shop. If
// an optional column is missing on the server, the same update is repeated once without both,
// under the same filters.
QCoro::Task<void> OutboxSyncService::updateProductRow(QString docId, QVariantMap values, QString shopId) {
    const QString column = looksLikeUuid(docId) ? QStringLiteral("id") : QStringLiteral("firebase_doc_id");
    bool retry = false;
    try {
        co_await client()
            .from(QStringLiteral("v2_products"))
            .update(values)
            .eq(QStringLiteral("shop_id"), shopId)
            .eq(column, docId)
            .minimal()
            .execute();
    } catch (const BackendError& e) {
        if (!isMissingProductOptionalColumn(e)) throw;
        retry = true;
    }
    if (retry)
        co_await client()
            .from(QStringLiteral("v2_products"))
            .update(withoutProductOptionalColumns(values))
            .eq(QStringLiteral("shop_id"), shopId)
            .eq(column, docId)
            .minimal()
            .execute();
}

// Settles the server id and leaves the removal itself to the procedure. A UUID docId is taken as
// the server id without a query; another one is looked up, and if no row carries it the operation
// ends with nothing sent.
QCoro::Task<void> OutboxSyncService::deleteProduct(QVariantMap payload, QString shopId) {
    const QString docId = text(payload, QStringLiteral("docId"));
    if (docId.isEmpty()) co_return;
    QString serverId = docId;
    if (!looksLikeUuid(docId)) {
        const auto rows = co_await client()
                              .from(QStringLiteral("v2_products"))
                              .select(QStringLiteral("id"))
                              .eq(QStringLiteral("shop_id"), shopId)
                              .eq(QStringLiteral("firebase_doc_id"), docId)
                              .limit(1)
                              .rows();
        serverId = rows.isEmpty() ? QString() : rows.first().value(QStringLiteral("id")).toString();
    }
    if (serverId.isEmpty()) co_return;
    const QString user = signedInUserId();
    // The procedure is told which user deleted the product, with null and not an empty text when
    // nobody is signed in.
    const QVariantMap args{{QStringLiteral("p_shop_id"), shopId},
                           {QStringLiteral("p_product_id"), serverId},
                           {QStringLiteral("p_created_by"), user.isEmpty() ? QVariant() : QVariant(user)}};
    co_await client().rpc(QStringLiteral("v2_delete_product_from_main"), args);
}

// Returns a UUID docId as it is, without asking whether the row exists. Other ids are looked up by
// firebase_doc_id within the shop, and an empty result means there is no such row, which callers
// must check before using it.
QCoro::Task<QString> OutboxSyncService::serverIdForDocument(QString table, QString docId, QString shopId) {
    if (looksLikeUuid(docId)) co_return docId;
    const auto rows = co_await client()
                          .from(table)
                          .select(QStringLiteral("id"))
                          .eq(QStringLiteral("shop_id"), shopId)
                          .eq(QStringLiteral("firebase_doc_id"), docId)
                          .limit(1)
                          .rows();
    co_return rows.isEmpty() ? QString() : rows.first().value(QStringLiteral("id")).toString();
}

// Ties each pair of entity and action to the method that uploads it. The texts must equal those
// stored in the queued rows, since a row is matched to its upload by them; after a rename, rows
// already waiting would no longer find theirs.
void OutboxSyncService::registerCatalogUploads() {
    using S = OutboxSyncService;
    addHandler(QStringLiteral("v2_products"), QStringLiteral("upsert_product"), &S::upsertProduct);
    addHandler(QStringLiteral("v2_products"), QStringLiteral("update_shared_product"), &S::updateSharedProduct);
    addHandler(QStringLiteral("v2_products"), QStringLiteral("delete_product"), &S::deleteProduct);
    addHandler(QStringLiteral("v2_customers"), QStringLiteral("upsert_customer"), &S::upsertCustomer);
    addHandler(QStringLiteral("v2_customers"), QStringLiteral("delete_customer"), &S::deleteCustomer);
}
