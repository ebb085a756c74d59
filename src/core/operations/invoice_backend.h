#pragma once

#include "models/cart_item_model.h"
#include "models/invoice_model.h"
#include "models/operation_context.h"

#include <QCoroTask>
#include <QList>
#include <QString>

#include <optional>

// One sale or expense as the invoice repository hands it to its backend: the
// cart lines as sold and, computed once from them, the invoice as it is stored.
struct SaleInvoiceRequest {
    QList<CartItemModel> lines;
    // Amounts recomputed from the lines (the debt decides "sale.credit"); id:
    // a given number, or blank (or a UUID) for the next serial.
    InvoiceModel invoice;
    OperationContext context;

    // Throws InvalidArgumentError for a payment outside the invoice's worth.
    static SaleInvoiceRequest of(const InvoiceModel& cart);
};

// A stored invoice: its document id and the invoice with its number as id.
struct StoredInvoice {
    QString id;
    InvoiceModel invoice;
};

class InvoiceBackend {
public:
    virtual ~InvoiceBackend() = default;
    // Stores the invoice with all its effects and queues its upload.
    virtual QCoro::Task<StoredInvoice> createSaleInvoice(SaleInvoiceRequest request) = 0;
};
