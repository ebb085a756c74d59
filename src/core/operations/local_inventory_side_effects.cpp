/*
 * Carries out the posting plans of purchases and resource top-ups inside a commit unit that the
 * caller opens and commits. Each cash move is first offered to a linked treasury account, and what
 * no account takes is booked on the drawer. The returned routing records the linked moves by their
 * document id, and debts end up as rows on a person's account.
 */
#include "operations/local_inventory_side_effects.h"

#include "local_db/local_machine_store.h"
#include "local_db/local_treasury_store.h"
#include "local_db/local_wallet_store.h"
#include "operations/commit_unit.h"
#include "operations/sale_side_effects.h"
#include "operations/treasury_routing.h"

namespace {
void insertDrawerRow(CommitUnit& unit, const SalePosting::TreasuryRow& row) {
    LocalTreasuryStore::instance().insertLocal(unit.deviceId(), row.docId, row.note, unit.operationId(), unit.shopId(),
                                               row.size(), row.title, row.type());
}
} // namespace

CashRouting LocalInventorySideEffects::applyPurchaseInvoice(CommitUnit& unit, const PurchasePosting::Plan& plan) {
    StockDeltas::applyLocal(unit, plan.stock);
    CashRouting routing;
    // Holds one flag per cash move in plan order, which is how drawerRow tells the moves already
    // taken by an account: with two moves and only the first linked it is {true, false}.
    QList<bool> routed;
    for (const SalePosting::CashMove& move : plan.cashMoves) {
        const std::optional<LinkedMove> linked = TreasuryRouting::routeCashMove(unit, move.row, *move.source);
        if (linked) routing.add(move.row.docId, *linked);
        routed << linked.has_value();
    }
    if (const auto drawer = plan.drawerRow(routed)) insertDrawerRow(unit, *drawer);
    // Leaving here keeps a purchase without debt rows from creating a supplier account.
    if (plan.statement.isEmpty()) return routing;
    const std::optional<QString> supplierId = SaleSideEffects::ensureLocalCustomer(unit, plan.supplier, std::nullopt);
    const QDateTime now = QDateTime::currentDateTime();
    for (const SalePosting::DebtRow& row : plan.statement)
        SaleSideEffects::storeDebtRow(unit, row, plan.invoiceDocId, supplierId, now);
    return routing;
}

CashRouting LocalInventorySideEffects::applyResourceCharge(CommitUnit& unit, const ResourceChargeRequest& request,
                                                           const ResourceChargePosting::Plan& plan) {
    // Every kind other than Machine is charged as a wallet, which also records usage under today's
    // date.
    if (request.kind == ResourceChargeRequest::Kind::Machine)
        LocalMachineStore::instance().chargeLocal(unit.deviceId(), request.resourceId, unit.operationId(),
                                                  unit.shopId(), plan.balanceDelta);
    else
        LocalWalletStore::instance().chargeLocal(unit.deviceId(), request.resourceId, unit.operationId(), unit.shopId(),
                                                 plan.balanceDelta, {plan.walletUsage, QDate::currentDate()});
    CashRouting routing;
    // The cash is booked once, either on the linked account or on the drawer, so it is never
    // counted twice.
    if (plan.cash) {
        if (const auto linked = TreasuryRouting::routeCashMove(unit, plan.cash->row, *plan.cash->source))
            routing.add(plan.cash->row.docId, *linked);
        else
            insertDrawerRow(unit, plan.cash->row);
    }
    // A top-up has no invoice, hence the empty invoice id on the debt row.
    if (plan.credit) {
        const std::optional<QString> personId =
            SaleSideEffects::ensureLocalCustomer(unit, plan.credit->personName, std::nullopt);
        SaleSideEffects::storeDebtRow(unit, *plan.credit, std::nullopt, personId, QDateTime::currentDateTime());
    }
    return routing;
}
