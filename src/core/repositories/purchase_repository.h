#pragma once

#include "operations/local_purchase_backend.h"

#include <memory>

#include <QCoroTask>

// What the purchase screen calls to record a purchase from a supplier.
class PurchaseRepository {
public:
    virtual ~PurchaseRepository() = default;
    explicit PurchaseRepository(std::shared_ptr<LocalPurchaseBackend> backend) : m_backend(std::move(backend)) {}
    // Needs "purchase.create" (PermissionDenied otherwise); the request's
    // context is filled from the signed-in session. A request that writes its
    // lines' products also needs each save's own rights. Completes with the stored
    // invoice ("P-<n>") and starts an upload without waiting for it.
    virtual QCoro::Task<StoredInvoice> createPurchaseInvoice(PurchaseRequest request);

private:
    std::shared_ptr<LocalPurchaseBackend> m_backend;
};
