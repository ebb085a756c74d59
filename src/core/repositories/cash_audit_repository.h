#pragma once

#include "models/cash_audit_record.h"
#include "operations/local_cash_audit_backend.h"

#include <QCoroTask>
#include <QString>

#include <memory>

// What the cash audit sheet calls to store a finished count.
class CashAuditRepository {
public:
    explicit CashAuditRepository(std::shared_ptr<LocalCashAuditBackend> backend) : m_backend(std::move(backend)) {}

    // Needs "home.audit" (PermissionDenied otherwise); an amount that cannot be
    // written fails before anything is drawn or stored. Completes with the
    // number "A-<n>" and starts an upload without waiting for it.
    QCoro::Task<QString> save(CashAuditRecord record, QString shopId, QString userNote);

private:
    std::shared_ptr<LocalCashAuditBackend> m_backend;
};
