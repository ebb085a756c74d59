/*
 * Builds the full set of uploaders and hands their ownership to the caller. They leave here
 * without a drain, so each still needs attach before a step of it can use the client. Only the
 * product uploader gets a dependency, kept as a reference.
 */
#include "sync/upload/outbox_uploaders.h"

#include "sync/upload/audit_log_uploader.h"
#include "sync/upload/cash_audit_uploader.h"
#include "sync/upload/category_uploader.h"
#include "sync/upload/customer_uploader.h"
#include "sync/upload/invoice_hiding_uploader.h"
#include "sync/upload/maintenance_uploader.h"
#include "sync/upload/product_uploader.h"
#include "sync/upload/purchase_uploader.h"
#include "sync/upload/resource_uploader.h"
#include "sync/upload/return_uploader.h"
#include "sync/upload/sale_uploader.h"
#include "sync/upload/transaction_uploader.h"
#include "sync/upload/treasury_uploader.h"
#include "sync/upload/warehouse_uploader.h"

namespace OutboxUploaders {

std::vector<std::unique_ptr<OutboxUploader>> all(ProductLocalSyncService& products) {
    // The steps made from member pointers capture the uploader's `this`, so its address must not
    // change; holding it by unique_ptr keeps it in place while the vector grows or moves. A new
    // uploader has to be added to this list to be returned.
    std::vector<std::unique_ptr<OutboxUploader>> uploaders;
    uploaders.push_back(std::make_unique<ProductUploader>(products));
    uploaders.push_back(std::make_unique<CustomerUploader>());
    uploaders.push_back(std::make_unique<CategoryUploader>());
    uploaders.push_back(std::make_unique<TreasuryUploader>());
    uploaders.push_back(std::make_unique<AuditLogUploader>());
    uploaders.push_back(std::make_unique<SaleUploader>());
    uploaders.push_back(std::make_unique<InvoiceHidingUploader>());
    uploaders.push_back(std::make_unique<CashAuditUploader>());
    uploaders.push_back(std::make_unique<WarehouseUploader>());
    uploaders.push_back(std::make_unique<PurchaseUploader>());
    uploaders.push_back(std::make_unique<ResourceUploader>());
    uploaders.push_back(std::make_unique<TransactionUploader>());
    uploaders.push_back(std::make_unique<ReturnUploader>());
    uploaders.push_back(std::make_unique<MaintenanceUploader>());
    return uploaders;
}

} // namespace OutboxUploaders
