/*
 * Collects the ids of rows that a pull must leave alone for one table. forTable starts with the
 * ids the outbox itself reports as pending, then hands the payload of each active operation to
 * addReferencedIds, which adds the ids found under the payload keys and cart lines that matter for
 * that table. A table without a branch there gets only the outbox's own ids.
 */
#include "sync/mirror/unsent_row_ids.h"

#include "local_db/local_outbox_service.h"
#include "operations/sale_payload.h"

#include <QStringList>

namespace {

// Blank ids are dropped here, so callers can pass a missing key or a line without a document id as
// an empty string.
void add(QSet<QString>& ids, const QString& text) {
    const QString id = text.trimmed();
    if (!id.isEmpty()) ids.insert(id);
}

void addText(QSet<QString>& ids, const QVariantMap& map, const QStringList& keys) {
    for (const QString& key : keys) add(ids, map.value(key).toString());
}

// The ids a payload names for `table` beyond the entity's own document ids.
void addReferencedIds(QSet<QString>& ids, const QString& table, const QVariantMap& payload) {
    const QList<CartItemModel> lines = SalePayload::lines(payload.value(QStringLiteral("items")));
    if (table == QLatin1String("v2_products")) {
        addText(ids, payload, {QStringLiteral("product_id"), QStringLiteral("productId")});
        // Parts a repair job puts back into stock.
        for (const QVariant& id : payload.value(QStringLiteral("partsBack")).toList()) add(ids, id.toString());
        // Every line counts for products, whatever its category; the machine and wallet branch
        // below filters by category.
        for (const CartItemModel& line : lines) add(ids, line.product.documentId.value_or(QString()));
    } else if (table == QLatin1String("v2_machines") || table == QLatin1String("v2_wallets")) {
        const bool machines = table == QLatin1String("v2_machines");
        addText(ids, payload,
                machines ? QStringList{QStringLiteral("machine_id"), QStringLiteral("machineId")}
                         : QStringList{QStringLiteral("wallet_id"), QStringLiteral("walletId")});
        // Only lines whose category matches the table are taken: for v2_wallets a line of category
        // "pos" adds nothing, while a line of "wallets" adds its document id.
        for (const CartItemModel& line : lines)
            if (line.product.categoryName == (machines ? QLatin1String("pos") : QLatin1String("wallets")))
                add(ids, line.product.documentId.value_or(QString()));
    } else if (table == QLatin1String("v2_warehouses")) {
        addText(ids, payload,
                {QStringLiteral("warehouse_id"), QStringLiteral("warehouseId"), QStringLiteral("source_warehouse_id"),
                 QStringLiteral("sourceWarehouseId"), QStringLiteral("destination_warehouse_id"),
                 QStringLiteral("destinationWarehouseId")});
    }
}

} // namespace

namespace UnsentRowIds {

QSet<QString> forTable(const QString& table, const QString& shopId) {
    LocalOutboxService& outbox = LocalOutboxService::instance();
    QSet<QString> ids = outbox.pendingEntityIds(table, shopId);
    for (const LocalOutboxActiveOperation& operation : outbox.activeOperations(shopId))
        addReferencedIds(ids, table, operation.payload);
    return ids;
}

} // namespace UnsentRowIds
