// Upload of "create_purchase_invoice": the purchase's posting plan, rebuilt
// from the stored payload: the header and its lines, the paid cash (settled
// once by the server), the bought stock (once per line) and the supplier's
// statement rows under the device's ids.
#include "sync/outbox_payload.h"
#include "sync/outbox_sync_service.h"

#include "errors/tavlem_error.h"
#include "models/invoice_model.h"
#include "money/money.h"
#include "operations/purchase_posting.h"

using namespace OutboxPayload;

// The steps run in a fixed order: the invoice first, because cash and statement rows need its
// server id, then cash, stock and the statement. A step that throws stops the ones after it, and a
// replay runs the whole sequence again under the same operation id.
QCoro::Task<void> OutboxSyncService::createPurchaseInvoice(QString operationId, QVariantMap payload, QString shopId)
{
    const QVariantMap header = object(payload, QStringLiteral("invoice"));
    const SaleUploadRows::InvoiceIdentity identity = SaleUploadRows::invoiceIdentity(payload, header);
    if (identity.number.isEmpty())
        co_return;
    // The fallback is built from the invoice number alone, for example "P-17" gives
    // "P-17_purchase_debt". A replay thus arrives at the same prefix, which a random or time-based
    // one would not.
    QString statementPrefix = text(payload, QStringLiteral("purchase_debt_transaction_id"));
    if (statementPrefix.isEmpty())
        statementPrefix = identity.number + QStringLiteral("_purchase_debt");
    // The parsed lines serve three times below: for the stored invoice rows, as input of the
    // posting plan and for the cash lines.
    QList<PurchaseLine> lines;
    for (const QVariantMap& item : objects(payload.value(QStringLiteral("items"))))
        lines << PurchaseLine::fromMap(item);
    // What the plan reads of the header: the number, the amounts and the supplier.
    InvoiceModel invoice;
    // The id of this model is the invoice number. The id of the server's row is known only after
    // storeInvoiceOnce and goes into the plan's input separately.
    invoice.id = identity.number;
    invoice.paidAmount = Money::readNumber(header.value(QStringLiteral("paid_amount")));
    invoice.debtAmount = Money::readNumber(header.value(QStringLiteral("debt_amount")));
    invoice.supplierName = text(header, QStringLiteral("supplier_name"));
    const QString deviceId = co_await localDeviceId();
    const QString time = SaleUploadRows::operationTime(header);

    QVariantMap row = SaleUploadRows::invoiceHeaderRow(header, shopId, identity, time, operationId, deviceId);
    // insert() replaces an existing key, so these two values win over whatever invoiceHeaderRow
    // put under the same names.
    row.insert(QStringLiteral("invoice_type"), QStringLiteral("PURCHASE"));
    row.insert(QStringLiteral("supplier_name"), textOrNull(header, QStringLiteral("supplier_name")));
    QList<InvoiceItemRow> items;
    for (const PurchaseLine& line : lines)
        items << InvoiceItemRow::of(line.cartItem());
    const SaleUploadRows::Stamp upload{shopId, deviceId, operationId, time};
    // Has to finish before the plan is made, as the plan takes the invoice id. On a replay this is
    // the id of the row stored earlier, not a new one.
    const QString invoiceId = co_await storeInvoiceOnce(upload, row, items);

    // A payload without this key reads as false.
    const bool raisesCounts = payload.value(QStringLiteral("raisesCounts")).toBool();
    const PurchasePosting::Input input{invoice, lines, invoiceId, statementPrefix, raisesCounts};
    const PurchasePosting::Plan plan = PurchasePosting::plan(input);
    // Every run reaches the effects: the server books each once, so a replay
    // completes what a failed run left undone.
    if (!plan.cashMoves.isEmpty() || plan.drawerCash > 0) {
        // The plan only decides whether the call is made; its amounts are not sent. The procedure
        // gets the total and trimmed category of every purchase line, including lines that the
        // plan made no cash move for.
        QVariantList cashLines;
        for (const PurchaseLine& line : lines) {
            const QVariantMap cashLine{{QStringLiteral("total"), line.total()},
                                       {QStringLiteral("category"), line.product.categoryName.trimmed()}};
            cashLines << cashLine;
        }
        const QVariantMap args{{QStringLiteral("p_shop_id"), shopId},
                               {QStringLiteral("p_invoice_id"), invoiceId},
                               {QStringLiteral("p_operation_id"), operationId},
                               {QStringLiteral("p_device_id"), deviceId},
                               {QStringLiteral("p_lines"), cashLines}};
        co_await client().rpc(QStringLiteral("v2_settle_purchase_cash_once"), args);
    }
    // Called even when the plan moves no stock, since applyStockDeltasOnce returns by itself when
    // no line is left to send.
    co_await applyStockDeltasOnce(upload, QStringLiteral("v2_apply_purchase_stock_once"), plan.stock);
    for (const SalePosting::DebtRow& debt : plan.statement)
        co_await upsertDebtRow(upload, debt, invoiceId);
}

// The procedure's name is a parameter, so the same filtering and stamping can serve any procedure
// that takes these four arguments.
QCoro::Task<void> OutboxSyncService::applyStockDeltasOnce(SaleUploadRows::Stamp upload, QString procedure,
                                                          QList<StockDelta> deltas)
{
    QVariantList lines;
    for (const StockDelta& change : deltas) {
        // Only catalogue products the server can know by id move there.
        if (!looksLikeUuid(change.productId))
            continue;
        const QVariantMap line{{QStringLiteral("line"), change.line},
                               {QStringLiteral("product_id"), change.productId},
                               {QStringLiteral("delta"), change.delta}};
        lines << line;
    }
    if (lines.isEmpty())
        co_return;
    const QVariantMap args{{QStringLiteral("p_shop_id"), upload.shopId},
                           {QStringLiteral("p_operation_id"), upload.operationId},
                           {QStringLiteral("p_device_id"), upload.deviceId},
                           {QStringLiteral("p_lines"), lines}};
    co_await client().rpc(procedure, args);
}

QCoro::Task<QString> OutboxSyncService::storeInvoiceOnce(SaleUploadRows::Stamp upload, QVariantMap row,
                                                        QList<InvoiceItemRow> items)
{
    // The header is inserted once; a replay finds it, and its lines unless a
    // run stored them already.
    const QString docId = row.value(QStringLiteral("firebase_doc_id")).toString();
    // The pair of shop and document id decides what counts as the same invoice. A row that is
    // already there is left untouched and not returned, so an empty result means "stored before",
    // not a failure.
    const auto inserted = co_await client().from(QStringLiteral("v2_invoices"))
                              .upsert(row, QStringLiteral("shop_id,firebase_doc_id"), true)
                              .returning(QStringLiteral("id")).maybeSingle();
    QString invoiceId;
    bool linesStored = false;
    if (inserted) {
        invoiceId = inserted->value(QStringLiteral("id")).toString();
    } else {
        // Looks up by the same two columns as the conflict key above, so it finds exactly the row
        // that kept the insert from happening.
        const auto existing = co_await client().from(QStringLiteral("v2_invoices")).select(QStringLiteral("id"))
                                  .eq(QStringLiteral("shop_id"), upload.shopId)
                                  .eq(QStringLiteral("firebase_doc_id"), docId).maybeSingle();
        if (!existing)
            throw StateError(QStringLiteral("Server kept neither a new nor a stored invoice %1.").arg(docId));
        invoiceId = existing->value(QStringLiteral("id")).toString();
        // One row is enough as proof, because the lines are written together in a single request.
        // Say run one stores the header and then fails: run two finds the header, gets an empty
        // probe and writes the lines.
        const auto probe = co_await client().from(QStringLiteral("v2_invoice_items")).select(QStringLiteral("id"))
                               .eq(QStringLiteral("shop_id"), upload.shopId)
                               .eq(QStringLiteral("invoice_id"), invoiceId).limit(1).rows();
        linesStored = !probe.isEmpty();
    }
    // A freshly inserted header goes straight here with linesStored still false, as it cannot have
    // lines yet. An invoice without items stays a bare header.
    if (!linesStored && !items.isEmpty()) {
        QList<QVariantMap> rows;
        for (int i = 0; i < items.size(); ++i)
            rows << SaleUploadRows::itemRow(items.at(i), i, invoiceId, upload);
        // Rows whose id the server already holds are left as they are, so a repeated write does
        // not overwrite stored lines.
        co_await client().from(QStringLiteral("v2_invoice_items")).upsert(rows, QStringLiteral("id"), true)
            .minimal().execute();
    }
    co_return invoiceId;
}

void OutboxSyncService::registerPurchaseUploads()
{
    // The return uploads register under the same entity, so the operation name is what tells the
    // handlers of v2_invoices apart.
    addHandler(QStringLiteral("v2_invoices"), QStringLiteral("create_purchase_invoice"),
               &OutboxSyncService::createPurchaseInvoice);
}
