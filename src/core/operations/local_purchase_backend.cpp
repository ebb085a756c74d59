/*
 * Turns a purchase request into stored products, an invoice, its cash and stock effects and the
 * queued uploads, all in one CommitUnit. The order matters: products come first, so the invoice
 * lines carry the ids they were stored under; then the serial number, which the invoice row and
 * the posting plan both use; then the side effects, whose cash routing goes into the invoice
 * upload.
 */
#include "operations/local_purchase_backend.h"

#include "local_db/invoice_serial_service.h"
#include "local_db/local_invoice_store.h"
#include "local_db/local_product_store.h"
#include "local_db/store_values.h"
#include "operations/commit_unit.h"
#include "operations/local_inventory_side_effects.h"

#include <QHash>

namespace {
// Saves every line's product inside `unit` and gives each line the id it was
// stored under. A product keeps the count it has in the database at this
// moment: the purchase's stock deltas raise it in the same transaction, so a
// pull or a sale meanwhile is never overwritten.
QList<PurchaseLine> writeLineProducts(CommitUnit& unit, QList<PurchaseLine> lines) {
    auto& products = LocalProductStore::instance();
    QHash<QString, QString> idByBarcode;
    for (PurchaseLine& line : lines) {
        const QString barcodeKey = line.product.barcode.value_or(QString()).trimmed().toLower();
        QString id = line.product.documentId.value_or(QString()).trimmed();
        // A line without an id reuses the one given to an earlier line with the same barcode, so a
        // new product entered twice becomes one row: "AB1" and " ab1 " both give the key "ab1".
        // Empty barcodes are never put in the map, so such lines each get an id of their own.
        if (id.isEmpty()) id = idByBarcode.value(barcodeKey);
        if (id.isEmpty()) id = CommitUnit::newId();
        ProductModel product = line.product;
        product.documentId = id;
        const DbRow stored = unit.database().selectOne(
            QStringLiteral("SELECT count FROM v2_products WHERE shop_id = ? AND (id = ? OR firebase_doc_id = ?) "
                           "AND COALESCE(is_deleted, 0) = 0 ORDER BY CASE WHEN id = ? THEN 0 ELSE 1 END LIMIT 1"),
            {unit.shopId(), id, id, id});
        product.count = StoreValues::real(stored.value(QStringLiteral("count")));
        // Each product write has its own operation id, apart from the invoice's, and its local row
        // and its upload share it.
        const QString operationId = CommitUnit::newId();
        const ProductLocalSaveResult saved =
            products.upsertLocal(unit.shopId(), unit.deviceId(), operationId, id, product);
        unit.enqueue({QStringLiteral("upsert_product"),
                      QStringLiteral("v2_products"),
                      {{QStringLiteral("docId"), saved.id},
                       {QStringLiteral("restored"), saved.restored},
                       {QStringLiteral("setsCount"), false},
                       {QStringLiteral("product"), product.toMap()}},
                      operationId});
        line.product.documentId = saved.id;
        if (!barcodeKey.isEmpty()) idByBarcode.insert(barcodeKey, saved.id);
    }
    return lines;
}
} // namespace

StoredInvoice LocalPurchaseBackend::createPurchaseInvoice(const PurchaseRequest& request) {
    const QString invoiceDocId = CommitUnit::newId();
    const QString statementPrefix = CommitUnit::newId();
    InvoiceModel invoice = request.invoice();
    invoice.timestamp = QDateTime::currentDateTime();

    CommitUnit unit(request.context);
    // Saving the products always means raising counts too, since writeLineProducts stores them
    // with the count from before the purchase: raisesCounts false with writesProducts true gives
    // true.
    const bool raisesCounts = request.raisesCounts || request.writesProducts;
    const QList<PurchaseLine> lines = request.writesProducts ? writeLineProducts(unit, request.lines) : request.lines;
    // Items are replaced by index, so the invoice must already hold one for each line.
    for (int i = 0; i < lines.size(); ++i) invoice.items[i] = lines.at(i).cartItem();
    invoice.id = InvoiceSerialService::instance().next(invoice.invoiceType, unit.shopId());
    LocalInvoiceStore::instance().upsertLocal(invoice, {.invoiceId = invoiceDocId,
                                                        .shopId = unit.shopId(),
                                                        .deviceId = unit.deviceId(),
                                                        .operationId = unit.operationId()});
    const CashRouting routing = LocalInventorySideEffects::applyPurchaseInvoice(
        unit, PurchasePosting::plan({invoice, lines, invoiceDocId, statementPrefix, raisesCounts}));
    QVariantList items;
    for (const PurchaseLine& line : lines) items << line.toMap();
    // The payload repeats the document id, number, statement prefix and cash routing used locally,
    // so the upload describes the records just stored and does not need new ids.
    unit.enqueue({kAction,
                  QStringLiteral("v2_invoices"),
                  {{QStringLiteral("invoice"), invoice.toMap()},
                   {QStringLiteral("invoice_doc_id"), invoiceDocId},
                   {QStringLiteral("invoice_number"), invoice.id},
                   {QStringLiteral("purchase_debt_transaction_id"), statementPrefix},
                   {QStringLiteral("raisesCounts"), raisesCounts},
                   {QStringLiteral("items"), items},
                   {CashRouting::kPayloadKey, routing.toPayload()}}});
    unit.audit({kAction, QStringLiteral("v2_invoices"), invoiceDocId, invoice.id, invoice.timestamp});
    unit.commit();
    return {invoiceDocId, invoice};
}
