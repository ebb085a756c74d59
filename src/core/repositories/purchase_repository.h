#pragma once

#include "operations/invoice_backend.h"
#include "operations/local_purchase_backend.h"

#include <QCoroTask>

// What the purchase screen calls to record a purchase from a supplier.
class PurchaseRepository {
public:
    virtual ~PurchaseRepository() = default;
    // Needs "purchase.create" (PermissionDenied otherwise); the request's
    // context is filled from the signed-in session. A request that writes its
    // lines' products also needs each save's own rights. Completes with the stored
    // invoice ("P-<n>") and starts an upload without waiting for it.
    virtual QCoro::Task<StoredInvoice> createPurchaseInvoice(PurchaseRequest request);

private:
    LocalPurchaseBackend m_backend;
};
