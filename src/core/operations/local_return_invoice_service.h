#pragma once

#include "operations/return_posting.h"

// Records returns against stored sales, purchases and expenses: the return
// invoice "R-<n>" with its lines, the stock and balances given back, the
// refund and the original's has_return flag, with the upload row, in one
// transaction. Refusals carry their Arabic message and write nothing. It
// keeps nothing between calls: the returns repository and the return upload
// each hold their own.
class LocalReturnInvoiceService {
public:
    // Each gives the return invoice's id.
    QString createSaleReturn(const SaleReturnRequest& request);
    QString createPurchaseReturn(const PurchaseReturnRequest& request);
    QString createExpenseReturn(const ExpenseReturnRequest& request);
    // A return the server refused for good (another till took the same pieces
    // back first, or returned the expense): its rows leave this till and what
    // it gave back is taken again, as the server never booked it. `payload` is
    // the return's stored upload; a return no longer live is left alone.
    void withdrawRefusedReturn(ReturnPosting::Kind kind, const QVariantMap& payload, const OperationContext& context);
};
