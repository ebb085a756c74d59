#pragma once

#include "models/invoice_model.h"
#include "models/product_model.h"

#include <QList>

// The permission rules of a whole invoice, on top of PermissionAccess.
class InvoicePermissions {
public:
    // Throws PermissionDenied for the first key the invoice needs and the user lacks.
    static void requireInvoice(const InvoiceModel& invoice);
    // Without "sale.price.edit", every goods line of a sale must carry its
    // catalogue price (the wholesale one on the wholesale tier).
    static void validateCatalogPrices(const InvoiceModel& invoice, const QList<ProductModel>& products);
};
