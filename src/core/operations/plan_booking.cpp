/*
 * Turns the effects worked out for sales, purchases, warehouse moves and top-ups into flat maps
 * that share the fields "key" and "kind". The builders keep no state and compute no amounts: signs
 * and sums arrive finished from the posting plans. Keys come from a line index, a document id, a
 * warehouse id, a fixed word or the caller, so the same plan gives the same keys when it is
 * rebuilt. linkedMoves joins the cash moves to the routing and also reports which moves found an
 * account, so that a plan can put the rest in its drawer row.
 */
#include "operations/plan_booking.h"

#include "money/wallet_usage.h"

namespace PlanBooking {

namespace {
QString lineKey(int line) { return QStringLiteral("line:") + QString::number(line); }
} // namespace

QVariantMap stockRow(const StockDelta& change) {
    return {{QStringLiteral("key"), lineKey(change.line)},
            {QStringLiteral("kind"), QStringLiteral("stock")},
            {QStringLiteral("line"), change.line},
            {QStringLiteral("entity_id"), change.productId},
            {QStringLiteral("delta"), change.delta}};
}

QVariantMap stockBackRow(const StockDelta& change) {
    // Starts from stockRow, so key, kind and delta stay the same; the delta is not negated here
    // and must already be positive to put units back.
    QVariantMap row = stockRow(change);
    row.insert(QStringLiteral("missing"), QStringLiteral("skip"));
    return row;
}

// The fixed key leaves room for one such row per operation.
QVariantMap mainStockRow(const QString& productId, double delta) {
    return {{QStringLiteral("key"), QStringLiteral("main")},
            {QStringLiteral("kind"), QStringLiteral("stock")},
            {QStringLiteral("entity_id"), productId},
            {QStringLiteral("delta"), delta}};
}

// With the warehouse id in the key, a move touching warehouses "a" and "b" gets two distinct rows,
// "warehouse:a" and "warehouse:b". An unset category name is still written, as a null value.
QVariantMap warehouseRow(const QString& productId, const WarehouseMovePosting::StockChange& change) {
    return {{QStringLiteral("key"), QStringLiteral("warehouse:") + change.warehouseId},
            {QStringLiteral("kind"), QStringLiteral("warehouse")},
            {QStringLiteral("entity_id"), productId},
            {QStringLiteral("warehouse_id"), change.warehouseId},
            {QStringLiteral("delta"), change.delta},
            {QStringLiteral("category_name"), change.categoryName ? QVariant(*change.categoryName) : QVariant()}};
}

QVariantMap balanceRow(const SalePosting::BalanceDelta& change, const QDate& day) {
    // A product change takes the kind "stock", the same as stockRow; other changes keep their own
    // kind name.
    const QString kind =
        change.kind == SalePosting::BalanceDelta::Kind::Product ? QStringLiteral("stock") : change.kindName();
    QVariantMap row{{QStringLiteral("key"), lineKey(change.line)},
                    {QStringLiteral("kind"), kind},
                    {QStringLiteral("line"), change.line},
                    {QStringLiteral("entity_id"), change.entityId},
                    {QStringLiteral("delta"), change.delta}};
    // The test is for non-zero, not positive, so a use of -50 given back passes too. Usage and day
    // are written together or not at all; the delta is booked either way.
    if (change.usage != 0 && day.isValid()) {
        row.insert(QStringLiteral("usage"), change.usage);
        row.insert(QStringLiteral("day"), WalletUsage::dayKey(day));
    }
    return row;
}

QVariantMap resourceRow(const QString& kind, const QString& resourceId, double delta, double walletUsage,
                        const QDate& day) {
    QVariantMap row{{QStringLiteral("key"), QStringLiteral("balance")},
                    {QStringLiteral("kind"), kind},
                    {QStringLiteral("entity_id"), resourceId},
                    {QStringLiteral("delta"), delta}};
    // A machine's top-up plan leaves the use at 0, so its row carries neither field. The day is
    // not checked here: a positive use needs a valid one from the caller.
    if (walletUsage > 0) {
        row.insert(QStringLiteral("usage"), walletUsage);
        row.insert(QStringLiteral("day"), WalletUsage::dayKey(day));
    }
    return row;
}

QVariantMap drawerRow(const SalePosting::TreasuryRow& row, const QString& time) {
    return {{QStringLiteral("key"), row.docId},    {QStringLiteral("kind"), QStringLiteral("drawer")},
            {QStringLiteral("doc_id"), row.docId}, {QStringLiteral("amount"), row.amount},
            {QStringLiteral("title"), row.title},  {QStringLiteral("note"), row.note},
            {QStringLiteral("happened_at"), time}};
}

// Account and note come from the linked move, the rest from the cash row. The amount keeps its
// sign, so a row of -40 lowers the account by 40.
QVariantMap accountMoveRow(const SalePosting::TreasuryRow& row, const LinkedMove& move, const QString& time) {
    return {{QStringLiteral("key"), row.docId},
            {QStringLiteral("kind"), QStringLiteral("account")},
            {QStringLiteral("entity_id"), move.treasuryId},
            {QStringLiteral("delta"), row.amount},
            {QStringLiteral("doc_id"), row.docId},
            {QStringLiteral("title"), row.title},
            {QStringLiteral("note"), move.note},
            {QStringLiteral("happened_at"), time}};
}

QVariantMap accountRow(const QString& key, const QString& treasuryId, double delta) {
    return {{QStringLiteral("key"), key},
            {QStringLiteral("kind"), QStringLiteral("account")},
            {QStringLiteral("entity_id"), treasuryId},
            {QStringLiteral("delta"), delta}};
}

// An unset phone or invoice id is written as a null value, so the row has the same fields each
// time.
QVariantMap personRow(const SalePosting::DebtRow& debt, const std::optional<QString>& invoiceId, const QString& time) {
    return {{QStringLiteral("key"), debt.docId},
            {QStringLiteral("kind"), QStringLiteral("person")},
            {QStringLiteral("doc_id"), debt.docId},
            {QStringLiteral("transaction_type"), debt.transactionType},
            {QStringLiteral("debt_type"), debt.debtType},
            {QStringLiteral("amount"), debt.amount},
            {QStringLiteral("person_name"), debt.personName},
            {QStringLiteral("phone"), debt.phone ? QVariant(*debt.phone) : QVariant()},
            {QStringLiteral("note"), debt.note},
            {QStringLiteral("invoice_id"), invoiceId ? QVariant(*invoiceId) : QVariant()},
            {QStringLiteral("happened_at"), time}};
}

Cash linkedMoves(const QList<SalePosting::CashMove>& moves, const CashRouting& routing, const QString& time) {
    Cash cash;
    for (const SalePosting::CashMove& move : moves) {
        const std::optional<LinkedMove> linked = routing.find(move.row.docId);
        if (linked) cash.rows << accountMoveRow(move.row, *linked, time);
        // Appended for unlinked moves too, so that entry i answers for move i. With three moves
        // and only the second linked, rows holds one entry and routed holds false, true, false;
        // PurchasePosting's drawerRow reads it by that position.
        cash.routed << linked.has_value();
    }
    return cash;
}

} // namespace PlanBooking
