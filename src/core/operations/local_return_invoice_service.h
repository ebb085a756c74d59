#pragma once

#include "operations/return_posting.h"

// Records returns against stored sales, purchases and expenses: the return
// invoice "R-<n>" with its lines, the stock and balances given back, the
// refund and the original's has_return flag, with the upload row, in one
// transaction. Refusals carry their Arabic message and write nothing.
class LocalReturnInvoiceService {
public:
    static LocalReturnInvoiceService& instance();

    // Each gives the return invoice's id.
    QString createSaleReturn(const SaleReturnRequest& request);
    QString createPurchaseReturn(const PurchaseReturnRequest& request);
    QString createExpenseReturn(const ExpenseReturnRequest& request);

private:
    LocalReturnInvoiceService() = default;
};
