/*
 * Turns a stored invoice payload into the column maps an upload sends, without any request of its
 * own. The identity is settled first, because the header row is built from it; a full line row is
 * the line's own columns plus the ids that tie it to its invoice, shop, device and operation.
 * Nothing is kept between calls.
 */
#include "sync/upload/sale_upload_rows.h"

#include "local_db/store_time.h"
#include "money/money.h"
#include "sync/outbox_payload.h"

using namespace OutboxPayload;

namespace SaleUploadRows {

// Without a stored time each call may give a different one, so take it once per upload and pass
// the same value to every row.
QString operationTime(const QVariantMap& invoice) {
    const QVariant v = firstPresent(
        invoice, {QStringLiteral("timestamp"), QStringLiteral("created_at"), QStringLiteral("happened_at")});
    return v.isValid() ? v.toString() : StoreTime::utcNow();
}

// The document id is trimmed before the test, so one made of blanks falls back to the number: "  "
// with number "S-12" gives "S-12" for both.
InvoiceIdentity invoiceIdentity(const QVariantMap& payload, const QVariantMap& header) {
    QVariant numberValue = firstPresent(payload, {QStringLiteral("invoice_number")});
    if (!numberValue.isValid()) numberValue = firstPresent(header, {QStringLiteral("invoice_number")});
    InvoiceIdentity identity{numberValue.toString(),
                             payload.value(QStringLiteral("invoice_doc_id")).toString().trimmed()};
    if (identity.docId.isEmpty()) identity.docId = identity.number;
    return identity;
}

// The same time goes into created_at and happened_at, so a late upload keeps the time of the sale
// when the header holds one.
QVariantMap invoiceHeaderRow(const QVariantMap& header, const QString& shopId, const InvoiceIdentity& identity,
                             const QString& time, const QString& operationId, const QString& deviceId) {
    QVariantMap row{{QStringLiteral("shop_id"), shopId},
                    {QStringLiteral("firebase_doc_id"), identity.docId},
                    {QStringLiteral("invoice_number"), identity.number},
                    {QStringLiteral("note"), textOrNull(header, QStringLiteral("note"))},
                    {QStringLiteral("created_at"), time},
                    {QStringLiteral("happened_at"), time},
                    {QStringLiteral("operation_id"), operationId},
                    {QStringLiteral("device_id"), deviceId}};
    for (const char* amount : {"total_amount", "paid_amount", "debt_amount", "deposit", "total_wholesale_cost"})
        row.insert(QString::fromLatin1(amount), Money::readNumber(header.value(QString::fromLatin1(amount))));
    // A document id that fell back to a number such as "S-12" is no UUID, so the row then carries
    // it in firebase_doc_id alone and has no id key.
    if (looksLikeUuid(identity.docId)) row.insert(QStringLiteral("id"), identity.docId);
    return row;
}

QVariantMap itemColumns(const InvoiceItemRow& item) {
    QVariantMap row{{QStringLiteral("product_name"), item.name},
                    {QStringLiteral("category_name"), item.category},
                    {QStringLiteral("quantity"), item.quantity},
                    {QStringLiteral("price_buy"), item.priceBuy},
                    {QStringLiteral("price_sell"), item.priceSell},
                    {QStringLiteral("subtotal"), item.subtotal},
                    {QStringLiteral("pricing_tier"), item.pricingTier ? QVariant(*item.pricingTier) : QVariant()},
                    {QStringLiteral("action_type"), item.actionType ? QVariant(*item.actionType) : QVariant()}};
    // The server links only goods lines to its catalogue.
    if (item.category == QLatin1String("goods") && item.productId && looksLikeUuid(*item.productId))
        row.insert(QStringLiteral("product_id"), *item.productId);
    return row;
}

// The row id is derived from the invoice id and the line's position, so a repeated upload names
// the same rows. Reordering the lines would give them other ids.
QVariantMap itemRow(const InvoiceItemRow& item, int index, const QString& invoiceId, const Stamp& stamp) {
    QVariantMap row = itemColumns(item);
    row.insert(QStringLiteral("id"), InvoiceItemRow::idFor(invoiceId, index));
    row.insert(QStringLiteral("shop_id"), stamp.shopId);
    row.insert(QStringLiteral("invoice_id"), invoiceId);
    row.insert(QStringLiteral("operation_id"), stamp.operationId);
    row.insert(QStringLiteral("device_id"), stamp.deviceId);
    return row;
}

} // namespace SaleUploadRows
