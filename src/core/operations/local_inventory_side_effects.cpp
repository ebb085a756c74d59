#include "operations/local_inventory_side_effects.h"

#include "local_db/local_machine_store.h"
#include "local_db/local_treasury_store.h"
#include "local_db/local_wallet_store.h"
#include "operations/commit_unit.h"
#include "operations/sale_side_effects.h"
#include "operations/treasury_routing_service.h"

namespace {
void insertDrawerRow(CommitUnit& unit, const SalePosting::TreasuryRow& row) {
    LocalTreasuryStore::instance().insertLocal(unit.deviceId(), row.docId, row.note, unit.operationId(), unit.shopId(),
                                               row.size(), row.title, row.type());
}
} // namespace

void LocalInventorySideEffects::applyPurchaseInvoice(CommitUnit& unit, const PurchasePosting::Plan& plan) {
    StockDeltas::applyLocal(unit, plan.stock);
    QList<bool> routed;
    for (const SalePosting::CashMove& move : plan.cashMoves)
        routed << TreasuryRoutingService::instance().routeCashMove(unit, move.row, *move.source);
    if (const auto drawer = plan.drawerRow(routed)) insertDrawerRow(unit, *drawer);
    if (plan.statement.isEmpty()) return;
    const std::optional<QString> supplierId = SaleSideEffects::ensureLocalCustomer(unit, plan.supplier, std::nullopt);
    const QDateTime now = QDateTime::currentDateTime();
    for (const SalePosting::DebtRow& row : plan.statement)
        SaleSideEffects::storeDebtRow(unit, row, plan.invoiceDocId, supplierId, now);
}

void LocalInventorySideEffects::applyResourceCharge(CommitUnit& unit, const ResourceChargeRequest& request,
                                                    const ResourceChargePosting::Plan& plan) {
    if (request.kind == ResourceChargeRequest::Kind::Machine)
        LocalMachineStore::instance().chargeLocal(unit.deviceId(), request.resourceId, unit.operationId(),
                                                  unit.shopId(), plan.balanceDelta);
    else
        LocalWalletStore::instance().chargeLocal(unit.deviceId(), request.resourceId, unit.operationId(),
                                                 unit.shopId(), plan.balanceDelta);
    if (plan.cash && !TreasuryRoutingService::instance().routeCashMove(unit, plan.cash->row, *plan.cash->source))
        insertDrawerRow(unit, plan.cash->row);
    if (plan.credit) {
        const std::optional<QString> personId =
            SaleSideEffects::ensureLocalCustomer(unit, plan.credit->personName, std::nullopt);
        SaleSideEffects::storeDebtRow(unit, *plan.credit, std::nullopt, personId, QDateTime::currentDateTime());
    }
}
