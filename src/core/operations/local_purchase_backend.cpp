#include "operations/local_purchase_backend.h"

#include "local_db/invoice_serial_service.h"
#include "local_db/local_invoice_store.h"
#include "operations/commit_unit.h"
#include "operations/local_inventory_side_effects.h"

StoredInvoice LocalPurchaseBackend::createPurchaseInvoice(const PurchaseRequest& request) {
    const QString invoiceDocId = CommitUnit::newId();
    const QString statementPrefix = CommitUnit::newId();
    InvoiceModel invoice = request.invoice();
    invoice.timestamp = QDateTime::currentDateTime();

    CommitUnit unit(request.context);
    invoice.id = InvoiceSerialService::instance().next(invoice.invoiceType, unit.shopId());
    LocalInvoiceStore::instance().upsertLocal(unit.deviceId(), invoiceDocId, invoice, invoiceDocId,
                                              unit.operationId(), unit.shopId());
    LocalInventorySideEffects::applyPurchaseInvoice(
        unit, PurchasePosting::plan({invoice, request.lines, invoiceDocId, statementPrefix, request.raisesCounts}));
    QVariantList items;
    for (const PurchaseLine& line : request.lines) items << line.toMap();
    unit.enqueue({kAction, QStringLiteral("v2_invoices"),
                  {{QStringLiteral("invoice"), invoice.toMap()},
                   {QStringLiteral("invoice_doc_id"), invoiceDocId},
                   {QStringLiteral("invoice_number"), invoice.id},
                   {QStringLiteral("purchase_debt_transaction_id"), statementPrefix},
                   {QStringLiteral("raisesCounts"), request.raisesCounts},
                   {QStringLiteral("items"), items}}});
    unit.audit({kAction, QStringLiteral("v2_invoices"), invoiceDocId, invoice.id, invoice.timestamp});
    unit.commit();
    return {invoiceDocId, invoice};
}
