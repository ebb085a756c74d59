/*
 * Groups audit rows by operation id and by invoice id, then answers from those groups who acted
 * and which operation created an invoice. Both tables hold pointers into the caller's list, so
 * that list must neither change nor go away while the index is used.
 */
#include "ledger/ledger_audit_index.h"

#include "ledger/ledger_build_names.h"
#include "models/movement_event_time.h"
#include "statistics/statistics_period.h"

#include <cstdlib>

using MovementEventTime::ledgerDate;
using MovementEventTime::ledgerText;

namespace {

bool isInvoiceEntity(const QString& entity) {
    return entity == QLatin1String("v2_invoices") || entity == QLatin1String("invoices");
}

} // namespace

LedgerAuditIndex::LedgerAuditIndex(const QList<QVariantMap>& auditRows) {
    for (const QVariantMap& row : auditRows) {
        const QString id = ledgerText(row, QStringLiteral("operation_id"));
        if (!id.isEmpty()) m_byOperation[id].append(&row);
        // A row without an operation id is still filed under its invoice.
        if (isInvoiceEntity(ledgerText(row, QStringLiteral("entity"))))
            m_byInvoice[ledgerText(row, QStringLiteral("entity_id"))].append(&row);
    }
}

QString LedgerAuditIndex::actorFor(const QString& operationId, const QDateTime& time) const {
    if (operationId.isEmpty()) return LedgerBuild::kUnknownActor;
    const auto it = m_byOperation.constFind(operationId);
    if (it == m_byOperation.constEnd()) return LedgerBuild::kUnknownActor;
    QString best;
    qint64 bestDistance = 0;
    for (const QVariantMap* row : *it) {
        QString name = ledgerText(*row, QStringLiteral("actor_name"));
        if (name.isEmpty()) name = ledgerText(*row, QStringLiteral("actor_email"));
        if (name.isEmpty()) continue;
        const qint64 distance = std::llabs(ledgerDate(*row).msecsTo(time));
        // Rows without a name or email were skipped above, however near they are. On equal
        // distances the earlier row stays: 5 s before and 5 s after gives whichever came first in
        // the input.
        if (best.isEmpty() || distance < bestDistance) {
            best = name;
            bestDistance = distance;
        }
    }
    return best.isEmpty() ? LedgerBuild::kUnknownActor : best;
}

QString LedgerAuditIndex::creationOperation(const QVariantMap& invoice, const QStringList& ids) const {
    const QString type = ledgerText(invoice, QStringLiteral("invoice_type"));
    const QVariantMap* first = nullptr;
    for (const QString& id : ids)
        for (const QVariantMap* row : m_byInvoice.value(id))
            if (MovementEventTime::ledgerInvoiceCreation(type, ledgerText(*row, QStringLiteral("action"))) &&
                (!first || row < first))
                first = row; // rows are addressed in input order
    if (first) return ledgerText(*first, QStringLiteral("operation_id"));
    // With no creation row found, a deleted invoice gets no guess from its own operation id.
    if (statisticsDeleted(invoice)) return {};
    const QString own = ledgerText(invoice, QStringLiteral("operation_id"));
    // The invoice's own operation is accepted unless the audit shows it doing something other than
    // creation to this same invoice, such as a later edit.
    for (const QVariantMap* row : m_byOperation.value(own)) {
        if (isInvoiceEntity(ledgerText(*row, QStringLiteral("entity"))) &&
            ids.contains(ledgerText(*row, QStringLiteral("entity_id"))) &&
            !MovementEventTime::ledgerInvoiceCreation(type, ledgerText(*row, QStringLiteral("action"))))
            return {};
    }
    return own;
}
