#pragma once

#include "features/pos/data/cash_audit_record.h"

#include <QCoroTask>
#include <QString>

// Stores a finished count as the numbered CASH_AUDIT invoice of the shop.
class CashAuditSaver {
public:
    static inline const QString kAction = QStringLiteral("create_cash_audit_invoice");
    static inline const QString kEntity = QStringLiteral("v2_invoices");

    // Needs "home.audit" (PermissionDenied otherwise). The number, the invoice,
    // its upload row and its audit entry commit together: a failure leaves none
    // of them and draws no number. Completes with the number "A-<n>" and starts
    // an upload without waiting for it.
    static QCoro::Task<QString> save(CashAuditRecord record, QString shopId, QString userNote);
};
