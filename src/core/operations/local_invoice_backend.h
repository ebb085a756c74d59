#pragma once

#include "models/cart_item_model.h"
#include "models/invoice_model.h"
#include "operations/invoice_backend.h"

#include <QVariantMap>

// Stores a sale or expense on this device: the invoice, its lines, its side
// effects and its outbox row in one transaction and one change-bus batch;
// then the audit entry and an upload attempt, neither waited for.
class LocalInvoiceBackend : public InvoiceBackend {
public:
    QCoro::Task<QString> createSaleInvoice(SaleInvoiceRequest request) override;
    // The invoice as it is stored, before its number and time: amounts
    // recomputed from the lines (the debt decides "sale.credit"). Throws
    // InvalidArgumentError for a payment outside the invoice's worth.
    static InvoiceModel invoiceFor(const SaleInvoiceRequest& request);

    // A given number that is not blank and not a UUID stays; otherwise the next serial.
    static QString invoiceNumberFor(const QString& invoiceType, const QString& givenNumber, const QString& shopId);
    static double totalFromItems(const QVariantList& items);
    static CartItemModel toCartItem(const QVariantMap& item);
};
