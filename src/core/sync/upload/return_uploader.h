#pragma once

#include "operations/local_return_invoice_service.h"
#include "sync/upload/outbox_uploader.h"
#include "sync/upload/plan_upload.h"

#include <optional>

// The call that uploads a queued return ("create_sale_return",
// "create_purchase_return", "create_expense_return"): the return invoice and its
// lines (refused with RT409 beyond what the original has left), the stock and
// balances it gives back and its refund, booked once in one call.
namespace ReturnUpload {
// None for a payload that names no return.
std::optional<PlanUpload::Call> call(const PlanUpload::Operation& operation, const QVariantMap& payload);
} // namespace ReturnUpload

// Uploads sale, purchase and expense returns through that call.
class ReturnUploader : public OutboxUploader {
public:
    ReturnUploader();

private:
    QCoro::Task<void> createSaleReturn(QString operationId, QVariantMap payload, QString shopId);
    QCoro::Task<void> createPurchaseReturn(QString operationId, QVariantMap payload, QString shopId);
    QCoro::Task<void> createExpenseReturn(QString operationId, QVariantMap payload, QString shopId);
    QCoro::Task<void> uploadReturn(QString operationId, QVariantMap payload, QString shopId, int kind);

    // Takes a return the server refused back off this till.
    LocalReturnInvoiceService m_returns;
};
