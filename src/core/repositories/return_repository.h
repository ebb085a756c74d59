#pragma once

#include "operations/local_return_invoice_service.h"
#include "operations/return_posting.h"

#include <QCoroTask>
#include <QString>

// What the history screens call to return a sale, a purchase or an expense.
// Each checks its rights, fills the request's context and gives the return's id.
class ReturnRepository {
public:
    // Needs "sale.return", and "return.cash" for a cash refund.
    QCoro::Task<QString> createSaleReturn(SaleReturnRequest request);
    // Needs "purchase.return", and "return.cash" for a cash refund.
    QCoro::Task<QString> createPurchaseReturn(PurchaseReturnRequest request);
    // Needs "expense.return" and "return.cash".
    QCoro::Task<QString> createExpenseReturn(ExpenseReturnRequest request);

private:
    LocalReturnInvoiceService m_returns;
};
