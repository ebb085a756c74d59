/*
 * Stores a finished cash count as a numbered invoice, taking the serial, the row, the upload and
 * the audit entry through one commit unit.
 */
#include "operations/local_cash_audit_backend.h"

#include "local_db/invoice_serial_service.h"
#include "local_db/local_invoice_store.h"
#include "operations/commit_unit.h"

#include <QDateTime>

QString LocalCashAuditBackend::createCashAuditInvoice(const OperationContext& context, const CashAuditRecord& record,
                                                      const QString& userNote) {
    // Opened before the serial is drawn, so a throw further down undoes the draw as well.
    CommitUnit unit(context);
    const QString number = InvoiceSerialService::instance().next(QStringLiteral("CASH_AUDIT"), unit.shopId());
    const QString documentId = CommitUnit::newId();
    // One moment serves both the invoice and its audit entry, so the two records carry the same
    // time.
    const QDateTime savedAt = QDateTime::currentDateTime();
    const InvoiceModel invoice = record.invoice(number, unit.shopId(), userNote, savedAt);
    LocalInvoiceStore::instance().upsertLocal(invoice, {.invoiceId = documentId,
                                                        .shopId = unit.shopId(),
                                                        .deviceId = unit.deviceId(),
                                                        .operationId = unit.operationId()});
    unit.enqueue({kAction, kEntity, record.outboxPayload(invoice, documentId)});
    unit.audit({kAction, kEntity, documentId, QStringLiteral("تقرير جرد #") + number, savedAt});
    unit.commit();
    return number;
}
