/*
 * Writes a computed sale plan into the device's local stores through one commit unit. Balance
 * changes go first, then the cash moves, whose outcome decides which drawer rows are left to
 * insert, and last the customer and the debt row that refers to it. The routing handed back holds
 * just the moves that landed on a linked account. Category and customer names are turned into ids
 * along the way by local lookups.
 */
#include "operations/sale_side_effects.h"

#include "local_db/local_customer_store.h"
#include "local_db/local_machine_store.h"
#include "local_db/local_product_store.h"
#include "local_db/local_transaction_store.h"
#include "local_db/local_treasury_store.h"
#include "local_db/local_wallet_store.h"
#include "local_db/tavlem_local_database.h"
#include "operations/commit_unit.h"
#include "operations/treasury_routing.h"
#include "utils/invoice_text_sanitizer.h"

using SalePosting::BalanceDelta;

// `plan` must have been computed from this same `invoice`, because its cash moves point back into
// `invoice.items` by index.
CashRouting SaleSideEffects::applyLocal(CommitUnit& unit, const InvoiceModel& invoice, const SalePosting::Plan& plan) {
    // A wallet's usage is charged to the invoice's own date, so a sale stamped 3 March and applied
    // on 4 March counts for 3 March. Without a timestamp the current date is used.
    const QDate day = invoice.timestamp.value_or(QDateTime::currentDateTime()).date();
    for (const BalanceDelta& change : plan.deltas) {
        switch (change.kind) {
        case BalanceDelta::Kind::Product:
            LocalProductStore::instance().adjustCount(unit.shopId(), change.entityId, change.delta, unit.deviceId(),
                                                      unit.operationId());
            break;
        case BalanceDelta::Kind::Machine:
            LocalMachineStore::instance().chargeLocal(unit.deviceId(), change.entityId, unit.operationId(),
                                                      unit.shopId(), change.delta);
            break;
        case BalanceDelta::Kind::Wallet:
            LocalWalletStore::instance().chargeLocal(unit.deviceId(), change.entityId, unit.operationId(),
                                                     unit.shopId(), change.delta, {change.usage, day});
            break;
        }
    }
    const CashRouting routing = applyCash(unit, invoice, plan);

    std::optional<QString> customerId;
    // The customer is resolved before the debt row so that the row can carry the id. A blank name
    // yields no id, and the debt row is then stored without one.
    if (plan.needsCustomer)
        customerId = ensureLocalCustomer(unit, invoice.customerName.value_or(QString()), invoice.customerPhone);
    if (plan.debt)
        storeDebtRow(unit, *plan.debt, plan.invoiceDocId, customerId,
                     invoice.timestamp.value_or(QDateTime::currentDateTime()));
    return routing;
}

// The row is keyed by `debt.docId`, so applying the same debt again addresses the same row.
// `userId` takes the unit's shop id, and the entry starts unarchived.
void SaleSideEffects::storeDebtRow(CommitUnit& unit, const SalePosting::DebtRow& debt,
                                   const std::optional<QString>& invoiceId, const std::optional<QString>& customerId,
                                   const QDateTime& at) {
    TransactionModel entry;
    entry.id = debt.docId;
    entry.userId = unit.shopId();
    entry.type = debt.transactionType;
    entry.name = debt.personName;
    entry.amount = debt.amount;
    entry.debtType = debt.debtType;
    entry.phone = debt.phone;
    entry.note = debt.note;
    entry.timestamp = at;
    entry.invoiceId = invoiceId;
    entry.customerId = customerId;
    entry.isArchived = false;
    LocalTransactionStore::instance().upsertLocal(unit.deviceId(), entry.id, unit.operationId(), unit.shopId(), entry);
}

// Tries each cash move on a linked account first and gives the drawer whatever was not taken.
// `routed` gets exactly one flag per move, in the order of `plan.cashMoves`, because `drawerRows`
// matches them by position: if only the second of three moves is linked, it receives false, true,
// false. Skipping a flag would shift the later ones onto the wrong moves.
CashRouting SaleSideEffects::applyCash(CommitUnit& unit, const InvoiceModel& invoice, const SalePosting::Plan& plan) {
    CashRouting routing;
    QList<bool> routed;
    for (const SalePosting::CashMove& move : plan.cashMoves) {
        // A move without a source never reaches the routing and counts as not routed.
        const std::optional<LinkedMove> linked =
            move.source ? TreasuryRouting::routeCashMove(
                              unit, move.row, localSource(unit.shopId(), invoice.items.at(move.line), *move.source))
                        : std::nullopt;
        if (linked) routing.add(move.row.docId, *linked);
        routed << linked.has_value();
    }
    // Drawer rows can be built only after the loop, once the outcome of all moves is known.
    for (const SalePosting::TreasuryRow& row : plan.drawerRows(routed))
        LocalTreasuryStore::instance().insertLocal(unit.deviceId(), row.docId, row.note, unit.operationId(),
                                                   unit.shopId(), row.size(), row.title, row.type());
    return routing;
}

// Machine and wallet sources pass through unchanged. A category with a real name keeps it and gets
// the id found locally, replacing the one in `source`. A blank name or "goods" falls back to the
// product's own category: a "goods" line whose product is stored under " Drinks " is booked as
// "Drinks". If the product gives no category either, the source comes back as it was.
SalePosting::TreasurySource SaleSideEffects::localSource(const QString& shopId, const CartItemModel& line,
                                                         const SalePosting::TreasurySource& source) {
    if (source.type != QLatin1String("category")) return source;
    const QString& name = source.name;
    if (!name.isEmpty() && name != QLatin1String("goods"))
        return {source.type, name, findCategoryIdByName(shopId, name)};
    const QString id = line.product.documentId.value_or(QString()).trimmed();
    if (!id.isEmpty()) {
        // The catalogue row of the line's product (by its id, as the catalogue lists it).
        const DbRows rows = TavlemLocalDatabase::instance().database().select(
            QStringLiteral("SELECT category_name FROM v2_products WHERE shop_id = ? AND id = ? AND "
                           "COALESCE(is_deleted, 0) = 0 AND COALESCE(main_visible, 1) = 1 AND "
                           "COALESCE(is_active, 1) = 1"),
            {shopId, id});
        for (const DbRow& row : rows) {
            const QString category = row.value(QStringLiteral("category_name")).toString().trimmed();
            if (!category.isEmpty()) return {source.type, category, findCategoryIdByName(shopId, category)};
        }
    }
    return source;
}

// Matches names without regard to case or outer spaces. Asking for " drinks " when "Drinks" is
// stored misses the exact query, then succeeds in the scan because both sides reduce to "drinks".
// No match, or a match with a blank id, gives none.
std::optional<QString> SaleSideEffects::findCategoryIdByName(const QString& shopId, const QString& name) {
    const QString key = name.trimmed().toLower();
    if (key.isEmpty()) return std::nullopt;
    auto& database = TavlemLocalDatabase::instance().database();
    // Stored categories win over names only goods carry, and those have no id,
    // so the stored rows alone decide (without reading the whole catalogue).
    // The name as stored is one keyed read; only another spelling of it reads
    // the shop's categories.
    const DbRow exact = database.selectOne(
        QStringLiteral("SELECT id FROM v2_categories WHERE shop_id = ? AND name = ? AND COALESCE(is_deleted, 0) = 0"),
        {shopId, name.trimmed()});
    if (!exact.isEmpty()) {
        const QString id = exact.value(QStringLiteral("id")).toString().trimmed();
        if (id.isEmpty()) return std::nullopt;
        return id;
    }
    const DbRows rows = database.select(
        QStringLiteral("SELECT id, name FROM v2_categories WHERE shop_id = ? AND COALESCE(is_deleted, 0) = 0 "
                       "ORDER BY name COLLATE NOCASE ASC"),
        {shopId});
    // When several categories differ only in case or spacing, the first in name order decides, and
    // a blank id on it ends the search.
    for (const DbRow& row : rows) {
        if (row.value(QStringLiteral("name")).toString().trimmed().toLower() != key) continue;
        const QString id = row.value(QStringLiteral("id")).toString().trimmed();
        if (id.isEmpty()) return std::nullopt;
        return id;
    }
    return std::nullopt;
}

// Both names are repaired and trimmed before they are compared, but case still counts. The first
// match is returned as stored, so a `phone` passed for an existing customer is not written.
std::optional<QString> SaleSideEffects::ensureLocalCustomer(CommitUnit& unit, const QString& name,
                                                            const std::optional<QString>& phone) {
    const QString trimmed = InvoiceTextSanitizer::repairKnownMojibake(name).trimmed();
    if (trimmed.isEmpty()) return std::nullopt;
    for (const CustomerModel& customer : LocalCustomerStore::instance().fetchCustomers(unit.shopId()))
        if (InvoiceTextSanitizer::repairKnownMojibake(customer.name).trimmed() == trimmed) return customer.id;

    CustomerModel customer;
    customer.id = CommitUnit::newId();
    customer.userId = unit.shopId();
    customer.name = trimmed;
    customer.phone = phone;
    customer.createdAt = QDateTime::currentDateTime();
    LocalCustomerStore::instance().upsertLocal(customer, unit.deviceId(), customer.id, unit.shopId(),
                                               unit.operationId());
    // The upload carries the same id that was just stored locally, so the debt row's `customerId`
    // refers to one customer on both sides.
    unit.enqueue({QStringLiteral("upsert_customer"),
                  QStringLiteral("v2_customers"),
                  {{QStringLiteral("docId"), customer.id},
                   {QStringLiteral("customer"), customer.toMap()},
                   {QStringLiteral("allowRecreate"), true}},
                  CommitUnit::newId()});
    return customer.id;
}
