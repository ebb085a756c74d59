#pragma once

#include "operations/invoice_backend.h"

// Stores a sale or expense on this device in one commit unit: the number, the
// invoice and its lines, the effects of its posting plan, its outbox row and
// its audit entry; an upload attempt is started after the commit.
class LocalInvoiceBackend : public InvoiceBackend {
public:
    QCoro::Task<StoredInvoice> createSaleInvoice(SaleInvoiceRequest request) override;

    // A given number that is not blank and not a UUID stays; otherwise the next serial.
    static QString invoiceNumberFor(const QString& invoiceType, const QString& givenNumber, const QString& shopId);
};
