#pragma once

#include "operations/purchase_backend.h"

// Stores a purchase "P-<n>": the invoice with its lines, the paid cash over
// linked accounts and the drawer, the supplier's statement (the supplier
// created when new), the bought stock when the request raises counts, and the
// upload row, in one transaction; an upload is started after.
class LocalPurchaseBackend : public PurchaseBackend {
public:
    static inline const QString kAction = QStringLiteral("create_purchase_invoice");

    StoredInvoice createPurchaseInvoice(const PurchaseRequest& request) override;
};
