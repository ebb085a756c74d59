// Upload of products: a product whose barcode the server already holds takes
// the server's product in its place.
#include "sync/upload/product_uploader.h"

#include "local_db/local_outbox_service.h"
#include "local_db/store_time.h"
#include "money/money.h"
#include "remote/backend_client.h"
#include "sync/mirror/product_local_sync_service.h"
#include "sync/outbox_payload.h"

#include <functional>

using namespace OutboxPayload;

namespace {

// PGRST202 is PostgREST's code for a function it cannot find, and 42883 is PostgreSQL's for an
// undefined function. The search is case-sensitive, so the first one matches only in lower case.
bool isMissingProcedure(const BackendError& e) {
    const QString blob = e.searchText();
    return blob.contains(QLatin1String("pgrst202")) || blob.contains(QLatin1String("42883"));
}

bool isMissingProductOptionalColumn(const BackendError& e) {
    return e.isMissingColumn({QStringLiteral("classification_name"), QStringLiteral("group_name")});
}

// Works on its own copy, so the caller's row keeps both columns.
QVariantMap withoutProductOptionalColumns(QVariantMap row) {
    row.remove(QStringLiteral("classification_name"));
    row.remove(QStringLiteral("group_name"));
    return row;
}

// Runs `write` with `values`; a server without the optional columns takes
// them again without those columns.
QCoro::Task<void> writeProductColumns(QVariantMap values, std::function<TableQuery(const QVariantMap&)> write) {
    // A co_await is not allowed inside a catch block, so the handler only sets this flag and the
    // second request runs after it.
    bool retry = false;
    try {
        // The query lives in this frame while its request runs.
        TableQuery query = write(values);
        auto first = query.minimal().execute();
        co_await std::move(first);
    } catch (const BackendError& e) {
        // Any other error leaves at once, without a second attempt.
        if (!isMissingProductOptionalColumn(e)) throw;
        retry = true;
    }
    if (!retry) co_return;
    // Both optional columns are dropped even if the server lacks just one. This is the last
    // attempt: an error from it reaches the caller.
    TableQuery query = write(withoutProductOptionalColumns(std::move(values)));
    auto second = query.minimal().execute();
    co_await std::move(second);
}

// The camel-case key wins when present, else its snake-case spelling.
QVariant either(const QVariantMap& map, const QString& camel, const QString& snake) {
    return firstPresent(map, {camel, snake});
}

} // namespace

// Builds the complete server row from the payload, lets the server settle the barcode, and then
// brings the local side in line if another product was kept. An empty document id ends the step
// without an error or a request.
QCoro::Task<void> ProductUploader::upsertProduct(QString operationId, QVariantMap payload, QString shopId) {
    const QString docId = text(payload, QStringLiteral("docId"));
    const QVariantMap product = object(payload, QStringLiteral("product"));
    if (docId.isEmpty()) co_return;
    const QString deviceId = co_await localDeviceId();
    // Only a real boolean false hides the product: a missing value, or the text "false", leaves
    // main_visible true.
    const QVariant mainVisible = payload.value(QStringLiteral("mainVisible"));
    const QVariant classification =
        either(product, QStringLiteral("classificationName"), QStringLiteral("classification_name"));
    const QVariant group = either(product, QStringLiteral("groupName"), QStringLiteral("group_name"));
    const QVariant category = either(product, QStringLiteral("categoryName"), QStringLiteral("category_name"));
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
    // A null count means "leave the server's count alone". With setsCount false and a product
    // count of 5, the row carries null instead of 5; with setsCount true or missing it carries 5.
    if (setsCount.typeId() == QMetaType::Bool && !setsCount.toBool()) row.insert(QStringLiteral("count"), QVariant());
    const QString resolved = co_await upsertProductResolvingBarcode(docId, row);
    // If the row was queued for product A and the server answers B, B is pulled first and then
    // pending operations are changed from A to B. The replacement takes the new id before the old
    // one, both strings, so swapping them would still compile. The direct write returns the same
    // id and skips this.
    if (resolved != docId) {
        // The server kept another product for this barcode: it takes the local row's place.
        co_await m_products.syncRecordFromSupabase(resolved, shopId);
        // Later rows (this drain's included: payloads are read again before
        // each row) must name the product the server kept.
        LocalOutboxService::instance().replaceIdInPendingOperations(resolved, docId, shopId);
    }
}

// Asks the server procedure to store the product and returns the id it settled on. If the
// procedure is missing or answers with nothing, the row is written directly and the requested id
// is returned, so no barcode is resolved on that path.
QCoro::Task<QString> ProductUploader::upsertProductResolvingBarcode(QString docId, QVariantMap row) {
    QVariantMap args;
    // Each key gains the prefix "p_", so "price_buy" becomes "p_price_buy". The state columns,
    // such as is_deleted, and updated_at are not passed here; only the direct write sends them.
    for (const char* key :
         {"shop_id", "name", "category_name", "classification_name", "group_name", "price_buy", "price_sell",
          "price_wholesale", "count", "barcode", "main_visible", "operation_id", "device_id"})
        args.insert(QStringLiteral("p_") + QString::fromLatin1(key), row.value(QString::fromLatin1(key)));
    args.insert(QStringLiteral("p_requested_id"), docId);
    bool fallBack = false;
    try {
        const QVariant result = co_await client().rpc(QStringLiteral("v2_upsert_product_resolving_barcode"), args);
        const QString resolved = result.isNull() ? QString() : result.toString().trimmed();
        if (!resolved.isEmpty()) co_return resolved;
        fallBack = true;
    } catch (const BackendError& e) {
        // Only a missing procedure allows the direct write. Other backend errors go up, so a
        // refusal by the procedure is not bypassed.
        if (!isMissingProcedure(e)) throw;
        fallBack = true;
    }
    // Awaited here, outside the handler, for the same reason as the retry in writeProductColumns.
    if (fallBack) co_await upsertProductRow(docId, row);
    co_return docId;
}

// Inserts the product or overwrites the one already stored under the same identity, so replaying
// the row does not add a second product.
QCoro::Task<void> ProductUploader::upsertProductRow(QString docId, QVariantMap row) {
    // No count: the server's stays (a new row starts at 0).
    if (row.contains(QStringLiteral("count")) && row.value(QStringLiteral("count")).isNull())
        row.remove(QStringLiteral("count"));
    // The conflict columns must match how the product is named: a UUID is the primary id, while
    // any other document id identifies a product only together with its shop.
    QString conflict = QStringLiteral("shop_id,firebase_doc_id");
    if (looksLikeUuid(docId)) {
        row.insert(QStringLiteral("id"), docId);
        conflict = QStringLiteral("id");
    }
    // The callback may run twice, with and without the optional columns, so it builds a fresh
    // query each time and holds the conflict columns by value.
    auto write = writeProductColumns(std::move(row), [this, conflict](const QVariantMap& columns) {
        return client().from(QStringLiteral("v2_products")).upsert(columns, conflict);
    });
    co_await std::move(write);
}

// Edits an existing product's descriptive fields and its buying and selling prices. Count,
// visibility, wholesale price and the deleted state are not among the values, so the server keeps
// its own.
QCoro::Task<void> ProductUploader::updateSharedProduct(QString operationId, QVariantMap payload, QString shopId) {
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
    // An absent classification or group is left out so that the stored one survives, unlike in
    // upsertProduct, which sends null for it. The category has no such check: an absent one is
    // written as empty text.
    if (classification.isValid()) values.insert(QStringLiteral("classification_name"), classification.toString());
    if (group.isValid()) values.insert(QStringLiteral("group_name"), group.toString());
    co_await updateProductRow(docId, values, shopId);
}

// Updates the product by server id or document id, always within the shop. This is a plain update,
// so when no row matches, none is created.
QCoro::Task<void> ProductUploader::updateProductRow(QString docId, QVariantMap values, QString shopId) {
    const QString column = looksLikeUuid(docId) ? QStringLiteral("id") : QStringLiteral("firebase_doc_id");
    auto write = writeProductColumns(std::move(values), [this, shopId, column, docId](const QVariantMap& columns) {
        return client()
            .from(QStringLiteral("v2_products"))
            .update(columns)
            .eq(QStringLiteral("shop_id"), shopId)
            .eq(column, docId);
    });
    co_await std::move(write);
}

// Finds the product's server id and lets a server procedure do the deletion. It takes no operation
// id, and so registers through the two-parameter form of take.
QCoro::Task<void> ProductUploader::deleteProduct(QVariantMap payload, QString shopId) {
    const QString docId = text(payload, QStringLiteral("docId"));
    if (docId.isEmpty()) co_return;
    QString serverId = docId;
    // The procedure needs the server's id, so any other document id is looked up first; a UUID is
    // used directly, with no request.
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
    // No server row carries this document id, so there is nothing to delete and the step ends as
    // done.
    if (serverId.isEmpty()) co_return;
    // With nobody signed in, the creator is sent as null rather than as empty text.
    const QString user = signedInUserId();
    const QVariantMap args{{QStringLiteral("p_shop_id"), shopId},
                           {QStringLiteral("p_product_id"), serverId},
                           {QStringLiteral("p_created_by"), user.isEmpty() ? QVariant() : QVariant(user)}};
    co_await client().rpc(QStringLiteral("v2_delete_product_from_main"), args);
}

// Registers the three kinds this uploader replays. They use take, which leaves booksPlan false,
// since none of them books a posting plan. The overload follows from each method's parameters, so
// changing a signature also changes what its step receives from the row.
ProductUploader::ProductUploader(ProductLocalSyncService& products) : m_products(products) {
    using S = ProductUploader;
    take(QStringLiteral("v2_products"), QStringLiteral("upsert_product"), &S::upsertProduct);
    take(QStringLiteral("v2_products"), QStringLiteral("update_shared_product"), &S::updateSharedProduct);
    take(QStringLiteral("v2_products"), QStringLiteral("delete_product"), &S::deleteProduct);
}
