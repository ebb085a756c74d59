/*
 * Checks the rights for sale, purchase and expense returns, then attaches the operation context
 * and hands the request to `m_returns`. Rights come first, so a refused return never reaches the
 * posting step.
 */
#include "repositories/return_repository.h"

#include "services/permission_access.h"
#include "services/shop_scope.h"

namespace {
void requireCashRight(const QString& method, ReturnPosting::Kind kind) {
    // Compares the method `refundMethod` resolves for this kind, not the raw request text, so the
    // right follows the resolved method.
    if (ReturnPosting::refundMethod(method, kind) == QStringLiteral("نقدًا"))
        PermissionAccess::require(QStringLiteral("return.cash"));
}
} // namespace

QCoro::Task<QString> ReturnRepository::createSaleReturn(SaleReturnRequest request) {
    PermissionAccess::require(QStringLiteral("sale.return"));
    requireCashRight(request.refundMethod, ReturnPosting::Kind::Sale);
    request.context = co_await ShopScope::operationContext();
    co_return m_returns.createSaleReturn(request);
}

QCoro::Task<QString> ReturnRepository::createPurchaseReturn(PurchaseReturnRequest request) {
    PermissionAccess::require(QStringLiteral("purchase.return"));
    requireCashRight(request.refundMethod, ReturnPosting::Kind::Purchase);
    request.context = co_await ShopScope::operationContext();
    co_return m_returns.createPurchaseReturn(request);
}

QCoro::Task<QString> ReturnRepository::createExpenseReturn(ExpenseReturnRequest request) {
    PermissionAccess::require(QStringLiteral("expense.return"));
    // Expense returns require the cash right unconditionally, without looking at a refund method.
    PermissionAccess::require(QStringLiteral("return.cash"));
    request.context = co_await ShopScope::operationContext();
    co_return m_returns.createExpenseReturn(request);
}
