#pragma once

#include "models/cash_audit_record.h"
#include "models/operation_context.h"

#include <QString>

// Stores a finished count as the numbered CASH_AUDIT invoice of the shop: the
// number, the invoice, its upload row and its audit entry commit together, so
// a failure leaves none of them and draws no number; an upload is started after.
class LocalCashAuditBackend {
public:
    static inline const QString kAction = QStringLiteral("create_cash_audit_invoice");
    static inline const QString kEntity = QStringLiteral("v2_invoices");

    // The stored invoice's number, "A-<n>".
    QString createCashAuditInvoice(const OperationContext& context, const CashAuditRecord& record,
                                   const QString& userNote);
};
