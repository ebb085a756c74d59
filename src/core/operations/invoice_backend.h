#pragma once

#include "models/operation_context.h"

#include <QCoroTask>
#include <QString>
#include <QVariantList>

#include <optional>

// One sale or expense as the invoice repository hands it to its backend:
// item maps in the sale-item form, amounts recomputed by the backend.
struct SaleInvoiceRequest {
    std::optional<QString> customerName;
    std::optional<QString> customerPhone;
    QString invoiceNumber;
    QString invoiceType;
    QVariantList items;
    double paidAmount = 0;
    double totalWholesaleCost = 0;
    std::optional<QString> note;
    OperationContext context;
};

class InvoiceBackend {
public:
    virtual ~InvoiceBackend() = default;
    // Stores the invoice with all its effects and queues its upload; the result
    // is the invoice's document id.
    virtual QCoro::Task<QString> createSaleInvoice(SaleInvoiceRequest request) = 0;
};
