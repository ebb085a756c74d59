#pragma once

#include "operations/invoice_backend.h"
#include "operations/purchase_posting.h"

class PurchaseBackend {
public:
    virtual ~PurchaseBackend() = default;
    // Stores the purchase with all its effects and queues its upload.
    virtual StoredInvoice createPurchaseInvoice(const PurchaseRequest& request) = 0;
};
