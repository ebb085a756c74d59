/*
 * Ties invoice rows to ledger operations in two steps: open() fills the lookup tables, and
 * invoiceOf() then answers from them. open() first writes a creation operation id into each row,
 * then reads it back to index the row and to pick its operation's key. The tables hold raw
 * pointers into the caller's list, so that list has to outlive the index and keep its elements in
 * place.
 */
#include "ledger/ledger_invoice_index.h"

#include "ledger/ledger_audit_index.h"
#include "ledger/ledger_operation_index.h"
#include "ledger/movement_ledger_builder.h"
#include "models/movement_event_time.h"
#include "statistics/statistics_period.h"

using MovementEventTime::ledgerDate;
using MovementEventTime::ledgerText;

namespace {

// Equal ids are listed once. Empty ones are dropped, so an empty id never becomes a key and a
// snapshot without an invoice id matches nothing.
QStringList idsOf(const QVariantMap& row) {
    QStringList ids;
    for (const char* key : {"id", "firebase_doc_id"}) {
        const QString id = ledgerText(row, QLatin1String(key));
        if (!id.isEmpty() && !ids.contains(id)) ids.append(id);
    }
    return ids;
}

} // namespace

void LedgerInvoiceIndex::open(QList<QVariantMap>& invoices, const LedgerAuditIndex& audits,
                              LedgerOperationIndex& operations) {
    for (QVariantMap& invoice : invoices) {
        const QStringList ids = idsOf(invoice);
        const QString creation = audits.creationOperation(invoice, ids);
        invoice.insert(QStringLiteral("movement_creation_operation_id"), creation);
    }
    // Indexes point into the list, which is no longer changed.
    for (QVariantMap& invoice : invoices) {
        const QStringList ids = idsOf(invoice);
        for (const QString& id : ids) m_byId.insert(id, &invoice);
        const QString creation = ledgerText(invoice, QStringLiteral("movement_creation_operation_id"));
        if (!creation.isEmpty()) m_byCreation[creation].append(&invoice);
        const QString id = ledgerText(invoice, QStringLiteral("id"));
        // Invoices with the same creation id ask for the same key. The prefixes keep the two id
        // spaces apart: creation "c1" gives "op:c1", while id "7" without a creation gives
        // "invoice:7".
        const QString key = creation.isEmpty() ? QStringLiteral("invoice:") + id : QStringLiteral("op:") + creation;
        const QString kind = MovementLedgerBuilder::invoiceType(ledgerText(invoice, QStringLiteral("invoice_type")));
        QString number = ledgerText(invoice, QStringLiteral("invoice_number"));
        if (number.isEmpty()) number = id;
        LedgerOperation* op =
            operations.getOrCreate(key, creation, ledgerDate(invoice), kind + QStringLiteral(" #") + number, kind);
        op->invoices.append(invoice);
        op->reference = number;
        const QString supplier = ledgerText(invoice, QStringLiteral("supplier_name"));
        op->person = supplier.isEmpty() ? ledgerText(invoice, QStringLiteral("customer_name")) : supplier;
        op->device = ledgerText(invoice, QStringLiteral("device_id"));
        if (statisticsDeleted(invoice)) op->title += QStringLiteral(" • محذوفة");
    }
}

QVariantMap* LedgerInvoiceIndex::invoiceOf(const LedgerSnapshotFields& snapshot, const QString& link) const {
    if (QVariantMap* byId = m_byId.value(snapshot.invoiceId)) return byId;
    if (!snapshot.noteInvoiceId.isEmpty())
        if (QVariantMap* named = m_byId.value(snapshot.noteInvoiceId)) return named;
    if (!link.isEmpty()) {
        // Two invoices created under one link leave the choice ambiguous, so the result is null,
        // not a guess.
        const QList<QVariantMap*> created = m_byCreation.value(link);
        if (created.size() == 1) return created.first();
    }
    return nullptr;
}
