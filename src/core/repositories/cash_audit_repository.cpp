/*
 * Checks the right and the record, then hands the count to the backend.
 */
#include "repositories/cash_audit_repository.h"

#include "services/permission_access.h"
#include "services/shop_scope.h"

QCoro::Task<QString> CashAuditRepository::save(CashAuditRecord record, QString shopId, QString userNote) {
    PermissionAccess::require(QStringLiteral("home.audit"));
    // The result is dropped; the call is here to throw early.
    record.detailsDocument();
    const OperationContext context = co_await ShopScope::operationContext(shopId);
    co_return m_backend->createCashAuditInvoice(context, record, userNote);
}
