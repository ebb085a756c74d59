/*
 * Gives callers one place to obtain the local backends, each built on the spot and handed over as
 * a shared_ptr. The return types are the concrete local classes, so a caller that wants to depend
 * only on an interface has to store the pointer as that interface. The factory keeps no pointer of
 * its own, so the holders alone decide how long a backend lives.
 */
#pragma once

#include "operations/local_cash_audit_backend.h"
#include "operations/local_category_backend.h"
#include "operations/local_customer_backend.h"
#include "operations/local_invoice_backend.h"
#include "operations/local_product_backend.h"
#include "operations/local_purchase_backend.h"
#include "operations/local_resource_backend.h"
#include "operations/suggestions_backend.h"

#include <memory>

// Makes the local implementation of each backend interface; a new instance
// on every call, nothing cached.
class BackendFactory {
public:
    static std::shared_ptr<LocalInvoiceBackend> invoiceBackend() { return std::make_shared<LocalInvoiceBackend>(); }
    static std::shared_ptr<LocalProductBackend> productBackend() { return std::make_shared<LocalProductBackend>(); }
    static std::shared_ptr<LocalCategoryBackend> categoryBackend() { return std::make_shared<LocalCategoryBackend>(); }
    // The one backend here that takes an argument. Callers with no pull to run may leave it out,
    // and a default-constructed ServerPull is passed on; the argument is taken by value and moved
    // into the new backend.
    static std::shared_ptr<LocalCustomerBackend> customerBackend(
        LocalCustomerBackend::ServerPull pullAfterUpload = {}) {
        return std::make_shared<LocalCustomerBackend>(std::move(pullAfterUpload));
    }
    static std::shared_ptr<LocalCashAuditBackend> cashAuditBackend() {
        return std::make_shared<LocalCashAuditBackend>();
    }
    static std::shared_ptr<LocalPosSearchBackend> posSearchBackend() {
        return std::make_shared<LocalPosSearchBackend>();
    }
    static std::shared_ptr<LocalSuggestionsBackend> suggestionsBackend() {
        return std::make_shared<LocalSuggestionsBackend>();
    }
    static std::shared_ptr<LocalPurchaseBackend> purchaseBackend() { return std::make_shared<LocalPurchaseBackend>(); }
    static std::shared_ptr<LocalWalletBackend> walletBackend() { return std::make_shared<LocalWalletBackend>(); }
    static std::shared_ptr<LocalMachineBackend> machineBackend() { return std::make_shared<LocalMachineBackend>(); }
};
