/*
 * Books returns of sales, purchases and expenses, and takes back one that was refused. The three
 * create methods share a path: the request is checked, a commit unit opened, the limits set by the
 * original tested, a posting plan built with the next serial number, and storeReturn writes the
 * plan's rows before the upload and audit rows are added and the unit is committed. Stock moves
 * outside storeReturn, before the plan for a purchase and after it for a sale. Withdrawal rebuilds
 * the plan from the stored upload and applies its amounts with the opposite sign.
 */
#include "operations/local_return_invoice_service.h"

#include "errors/tavlem_error.h"
#include "local_db/invoice_serial_service.h"
#include "local_db/local_category_store.h"
#include "local_db/local_invoice_store.h"
#include "local_db/local_machine_store.h"
#include "local_db/local_product_store.h"
#include "local_db/local_transaction_store.h"
#include "local_db/local_treasury_link_store.h"
#include "local_db/local_treasury_store.h"
#include "local_db/local_wallet_store.h"
#include "local_db/tavlem_local_database.h"
#include "money/money.h"
#include "money/wallet_usage.h"
#include "operations/cash_routing.h"
#include "operations/commit_unit.h"
#include "operations/sale_side_effects.h"
#include "operations/treasury_routing.h"
#include "utils/time_text.h"

namespace {
const QString kEntity = QStringLiteral("v2_invoices");

// Up to 15 significant digits, with a decimal part on whole numbers: 5 gives "5.0", 2.5 stays
// "2.5", and exponent forms such as "1e+20" are left as they are.
QString realText(double value) {
    const QString text = QString::number(value, 'g', 15);
    return text.contains(QLatin1Char('.')) || text.contains(QLatin1Char('e')) ? text : text + QStringLiteral(".0");
}

// Only builds the error; the caller throws it. Both quantity checks use it, so their refusals read
// the same.
InvalidArgumentError beyondRemaining(const ReturnLine& line, double remaining) {
    return InvalidArgumentError(QStringLiteral("كمية المرتجع من \"%1\" أكبر من الكمية المتبقية (%2)")
                                    .arg(line.name, Money::compactText(remaining)));
}

// Lines that name no original line (from callers before lines named it) are
// matched by product: together they stay within what the original holds of it.
void requireRemainingByProduct(const QString& shopId, const QString& originalId, const QList<ReturnLine>& lines) {
    // Quantities are summed per product first, so two lines of 2 and 3 of one product are tested
    // as 5 and cannot each pass alone against 4 remaining.
    QHash<QString, double> asked;
    for (const ReturnLine& line : lines)
        if (line.originalItemId.isEmpty() && !line.productId.isEmpty()) asked[line.productId] += line.quantity;
    for (const ReturnLine& line : lines) {
        if (!asked.contains(line.productId)) continue;
        const auto done = LocalInvoiceStore::instance().returnedQuantity(shopId, originalId, line.productId);
        // take() removes the product's entry, so its total is tested once, at the first line that
        // carries the product, and later lines skip it.
        const double wanted = asked.take(line.productId);
        // Without stored figures for the original there is nothing to compare with, so the product
        // passes here.
        if (!done) continue;
        // Never below 0, even when more was returned than the original shows. With 5 sold and 3
        // returned, 2 remain: asking 2 passes, asking 3 is refused. The tolerance absorbs rounding
        // in fractional quantities.
        const double remaining = std::max(done->original - done->returned, 0.0);
        if (wanted > remaining + Money::kTolerance) throw beyondRemaining(line, remaining);
    }
}

// Each line that names the original line it takes back stays within it: at
// most what that line has left after the live returns that named it (every
// kind of line, with or without a product), and on a sale at most its price
// after the invoice discount. An original this till does not hold is left to
// the server's check.
void requireWithinOriginal(const QString& shopId, const QString& originalId, const QList<ReturnLine>& lines,
                           ReturnPosting::Kind kind) {
    // Runs before the early return below, so lines that name no original line are checked even
    // when no line in the request names one.
    requireRemainingByProduct(shopId, originalId, lines);
    QHash<QString, double> asked;
    for (const ReturnLine& line : lines)
        if (!line.originalItemId.isEmpty()) asked[line.originalItemId] += line.quantity;
    if (asked.isEmpty()) return;
    const auto original = LocalInvoiceStore::instance().originalLines(shopId, originalId);
    if (!original) return;
    // Built in the same order as the original's lines, because the refund prices are looked up
    // further down by position. Skipping or sorting a line here would pair prices with the wrong
    // lines.
    QList<SoldLine> sold;
    for (const LocalInvoiceStore::OriginalLine& line : *original)
        sold << SoldLine{line.id, line.quantity, kind == ReturnPosting::Kind::Purchase ? line.priceBuy : line.priceSell,
                         line.category, line.actionType};
    // Worked out over the whole original, not just the lines coming back, since an invoice
    // discount has to be spread over everything that was sold.
    const QList<double> prices = ReturnPosting::refundUnitPrices(sold);
    for (const ReturnLine& line : lines) {
        if (line.originalItemId.isEmpty()) continue;
        const auto at = std::find_if(original->cbegin(), original->cend(),
                                     [&line](const auto& held) { return held.id == line.originalItemId; });
        // The original is held here but has no such line, so the request is refused, not left to
        // the server.
        if (at == original->cend())
            throw InvalidArgumentError(QStringLiteral("البند \"%1\" ليس من بنود الفاتورة الأصلية").arg(line.name));
        // The iterator's distance from the start is the index of the line's price in the parallel
        // list.
        const double price = prices.at(at - original->cbegin());
        // The price limit applies to sale returns only; a purchase return is held to quantities
        // alone.
        if (kind == ReturnPosting::Kind::Sale && price > 0 && line.priceSell > price + Money::kTolerance)
            throw InvalidArgumentError(
                QStringLiteral("سعر المرتجع من \"%1\" أكبر مما دُفع في القطعة (%2)").arg(line.name, Money::text(price)));
        // The price is tested for each line, the quantity once per original line, since take()
        // drops the summed entry. Two lines of 2 against an original line with 3 left are refused
        // as 4 at the first of them.
        if (!asked.contains(line.originalItemId)) continue;
        const double remaining = std::max(at->quantity - at->returned, 0.0);
        if (asked.take(line.originalItemId) > remaining + Money::kTolerance) throw beyondRemaining(line, remaining);
    }
}

// The purchase return's stock leaves the product (by id, else by name), never below what is there.
QString takeFromStock(CommitUnit& unit, const ReturnLine& line) {
    // A line with a product id matches it against both id columns. One without is matched by exact
    // name, and the ordering puts a live row ahead of a deleted one with the same name.
    const DbRow row = TavlemLocalDatabase::instance().openedDatabase().selectOne(
        line.productId.isEmpty()
            ? QStringLiteral("SELECT id, count FROM v2_products WHERE shop_id = ? AND name = ? "
                             "ORDER BY COALESCE(is_deleted, 0) LIMIT 1")
            : QStringLiteral("SELECT id, count FROM v2_products WHERE shop_id = ? AND (id = ? OR firebase_doc_id = ?) "
                             "LIMIT 1"),
        line.productId.isEmpty() ? QVariantList{unit.shopId(), line.name}
                                 : QVariantList{unit.shopId(), line.productId, line.productId});
    if (row.isEmpty())
        throw InvalidArgumentError(QStringLiteral("تعذر العثور على المنتج \"%1\" في المخزون").arg(line.name));
    const double stock = row.value(QStringLiteral("count")).toDouble();
    // The whole stock may leave: 3 from a count of 3 passes, 4 is refused. Throwing here abandons
    // the uncommitted unit, with the deltas already applied for earlier lines.
    if (line.quantity > stock + Money::kTolerance)
        throw InvalidArgumentError(QStringLiteral("الكمية الحالية من \"%1\" (%2) أقل من كمية المرتجع (%3)")
                                       .arg(line.name, realText(stock), realText(line.quantity)));
    const QString id = row.value(QStringLiteral("id")).toString();
    // Applied line by line, so when two lines take the same product the second one's count is read
    // after the first one's delta was applied.
    StockDeltas::applyLocal(unit, {StockDelta{0, id, -line.quantity}});
    // The caller puts this id on the line, so a product found by name is named by id in the plan
    // and the upload.
    return id;
}

// Stores the return and its effects; where its cash moves went (the upload books the same).
CashRouting storeReturn(CommitUnit& unit, const ReturnPosting::Plan& plan, const QString& originalId) {
    // The damaged goods category is ensured only when an item of the return uses it, and before
    // the invoice whose items name it is stored.
    if (std::any_of(plan.invoice.items.cbegin(), plan.invoice.items.cend(), [](const CartItemModel& item) {
            return item.product.categoryName == ReturnPosting::kDamagedCategory;
        }))
        LocalCategoryStore::instance().ensureNamed(ReturnPosting::kDamagedCategory, unit.deviceId(), unit.operationId(),
                                                   unit.shopId());
    LocalInvoiceStore::instance().upsertLocal(plan.invoice, {.invoiceId = plan.returnId,
                                                             .shopId = unit.shopId(),
                                                             .deviceId = unit.deviceId(),
                                                             .operationId = unit.operationId()});
    // Deltas are signed and applied as the plan gives them. A wallet also gets the change to its
    // usage, booked on the plan's usage day; a machine has no usage to adjust.
    for (const SalePosting::BalanceDelta& change : plan.balances) {
        if (change.kind == SalePosting::BalanceDelta::Kind::Machine)
            LocalMachineStore::instance().chargeLocal(unit.deviceId(), change.entityId, unit.operationId(),
                                                      unit.shopId(), change.delta);
        else
            LocalWalletStore::instance().chargeLocal(unit.deviceId(), change.entityId, unit.operationId(),
                                                     unit.shopId(), change.delta, {change.usage, plan.usageDay});
    }
    CashRouting routing;
    // One flag per cash move, in the order of the plan's moves. Every move must add its flag,
    // linked or not, or the flags would no longer line up with the moves when the drawer row is
    // worked out.
    QList<bool> routed;
    for (const SalePosting::CashMove& move : plan.cashMoves) {
        // A move whose source is linked to a treasury is booked there and recorded in the routing
        // under the row's document id; an empty result means it was not routed.
        const std::optional<LinkedMove> linked = TreasuryRouting::routeCashMove(unit, move.row, *move.source);
        if (linked) routing.add(move.row.docId, *linked);
        routed << linked.has_value();
    }
    // The plan decides from the flags whether a drawer row is still needed, so this has to come
    // after the loop.
    if (const auto drawer = plan.drawerRow(routed))
        LocalTreasuryStore::instance().insertLocal(unit.deviceId(), drawer->docId, drawer->note, unit.operationId(),
                                                   unit.shopId(), drawer->size(), drawer->title, drawer->type());
    LocalInvoiceStore::instance().markHasReturn(unit.shopId(), originalId, unit.operationId(), unit.deviceId());
    // The person is resolved first because the debt row refers to them. The invoice's timestamp is
    // dereferenced here, so callers must set it on the plan before calling storeReturn.
    if (plan.debt) {
        const auto person = SaleSideEffects::ensureLocalCustomer(unit, plan.debt->personName, plan.debt->phone);
        SaleSideEffects::storeDebtRow(unit, *plan.debt, std::nullopt, person, *plan.invoice.timestamp);
    }
    return routing;
}

// The day the stored original was sold on this device's calendar; invalid when it is not stored.
QDate soldOn(const QString& shopId, const QString& originalId) {
    const auto original = LocalInvoiceStore::instance().getInvoiceById(originalId, shopId, shopId);
    // The calendar day depends on the local zone: a sale at 22:30 UTC belongs to the next day on a
    // device at UTC+2.
    return original && original->timestamp ? original->timestamp->toLocalTime().date() : QDate();
}

// The fields common to the three kinds of return; each create method adds its own. The plan's
// timestamp must be set already, and it is written in UTC.
QVariantMap payloadOf(const ReturnPosting::Plan& plan, const QString& originalId, const QString& displayId) {
    return {{QStringLiteral("return_invoice_id"), plan.returnId},
            {QStringLiteral("return_invoice_number"), plan.invoice.id},
            {QStringLiteral("original_invoice_id"), originalId},
            {QStringLiteral("original_display_id"), displayId},
            {QStringLiteral("refund_method"), plan.invoice.paymentMethod.value_or(QString())},
            {QStringLiteral("total_return"), plan.invoice.totalAmount},
            {QStringLiteral("created_at"), TimeText::format(plan.invoice.timestamp->toUTC())}};
}

QVariantList itemsOf(const QList<ReturnLine>& lines) {
    QVariantList items;
    for (const ReturnLine& line : lines) items << line.toMap();
    return items;
}
} // namespace

// Request checks come before the commit unit is opened; checks that read the original come after,
// inside it. The plan is stored first and its stock put back last.
QString LocalReturnInvoiceService::createSaleReturn(const SaleReturnRequest& request) {
    const QList<ReturnLine> lines = ReturnPosting::keptLines(request.lines, ReturnPosting::Kind::Sale);
    if (lines.isEmpty()) throw InvalidArgumentError(QStringLiteral("لا توجد بنود صالحة للمرتجع"));
    // Uses the kept lines only: 2 at 50 and 1 at 30 make 130. A total of 0 is refused even though
    // lines remain.
    double total = 0;
    for (const ReturnLine& line : lines) total += line.quantity * line.priceSell;
    if (total <= 0) throw InvalidArgumentError(QStringLiteral("لا يوجد مبلغ صالح للمرتجع"));
    // Any method other than cash goes to the customer's account, so it needs a name; one made only
    // of spaces counts as missing.
    if (ReturnPosting::refundMethod(request.refundMethod, ReturnPosting::Kind::Sale) != QStringLiteral("نقدًا") &&
        request.customerName.trimmed().isEmpty())
        throw InvalidArgumentError(QStringLiteral("يجب تحديد اسم العميل عند الإضافة إلى حساب العميل"));

    const QString returnId = CommitUnit::newId();
    CommitUnit unit(request.context);
    requireWithinOriginal(unit.shopId(), request.originalInvoiceId, lines, ReturnPosting::Kind::Sale);
    // Works on a copy so the sale day can be filled in. A day given by the caller wins; otherwise
    // it is read from the stored original, and stays invalid when that is not found.
    SaleReturnRequest dated = request;
    if (!dated.soldOn.isValid()) dated.soldOn = soldOn(unit.shopId(), request.originalInvoiceId);
    // The serial number is drawn after the checks, so a refused request never reaches this call.
    ReturnPosting::Plan plan = ReturnPosting::sale(
        dated, returnId, InvoiceSerialService::instance().next(QStringLiteral("RETURN_SALE"), unit.shopId()));
    // Must be set before storeReturn and payloadOf, which both dereference it.
    plan.invoice.timestamp = QDateTime::currentDateTime();
    storeReturn(unit, plan, request.originalInvoiceId);
    StockDeltas::applyLocal(unit, plan.stock);
    QVariantMap payload = payloadOf(plan, request.originalInvoiceId, request.originalDisplayId);
    payload.insert(QStringLiteral("customer_name"), request.customerName.trimmed());
    payload.insert(QStringLiteral("customer_phone"), request.customerPhone.trimmed());
    payload.insert(QStringLiteral("items"), itemsOf(lines));
    // The day is sent only when the plan has a valid one.
    if (plan.usageDay.isValid()) payload.insert(QStringLiteral("sold_on"), WalletUsage::dayKey(plan.usageDay));
    unit.enqueue({QStringLiteral("create_sale_return"), kEntity, payload});
    unit.audit({QStringLiteral("create_sale_return"), kEntity, returnId,
                QStringLiteral("مرتجع بيع #") + plan.invoice.id, plan.invoice.timestamp});
    unit.commit();
    return returnId;
}

// Follows the sale return's order except for the stock, which is taken before the plan is built,
// because taking it also settles each line's product id.
QString LocalReturnInvoiceService::createPurchaseReturn(const PurchaseReturnRequest& request) {
    const QList<ReturnLine> lines = ReturnPosting::keptLines(request.lines, ReturnPosting::Kind::Purchase);
    if (lines.isEmpty()) throw InvalidArgumentError(QStringLiteral("لا توجد بنود صالحة لمرتجع الشراء"));
    if (ReturnPosting::refundMethod(request.refundMethod, ReturnPosting::Kind::Purchase) != QStringLiteral("نقدًا") &&
        request.supplierName.trimmed().isEmpty())
        throw InvalidArgumentError(QStringLiteral("يجب تحديد اسم المورد عند الرد على حساب المورد"));

    const QString returnId = CommitUnit::newId();
    CommitUnit unit(request.context);
    requireWithinOriginal(unit.shopId(), request.originalInvoiceId, lines, ReturnPosting::Kind::Purchase);
    // Stock first: a shortage refuses the whole return.
    PurchaseReturnRequest resolved = request;
    // The filtered lines replace the request's, and each then receives the id of the product row
    // its stock came from. Plan and upload both use these resolved lines.
    resolved.lines = lines;
    for (ReturnLine& line : resolved.lines) line.productId = takeFromStock(unit, line);
    ReturnPosting::Plan plan = ReturnPosting::purchase(
        resolved, returnId, InvoiceSerialService::instance().next(QStringLiteral("RETURN_PURCHASE"), unit.shopId()));
    plan.invoice.timestamp = QDateTime::currentDateTime();
    const CashRouting routing = storeReturn(unit, plan, request.originalInvoiceId);
    QVariantMap payload = payloadOf(plan, request.originalInvoiceId, request.originalDisplayId);
    // The upload carries the routing storeReturn reported, so it has to be added after the rows
    // are stored.
    payload.insert(CashRouting::kPayloadKey, routing.toPayload());
    payload.insert(QStringLiteral("supplier_name"), request.supplierName.trimmed());
    payload.insert(QStringLiteral("items"), itemsOf(resolved.lines));
    unit.enqueue({QStringLiteral("create_purchase_return"), kEntity, payload});
    unit.audit({QStringLiteral("create_purchase_return"), kEntity, returnId,
                QStringLiteral("مرتجع شراء #") + plan.invoice.id, plan.invoice.timestamp});
    unit.commit();
    return returnId;
}

// An expense has no lines, only an amount, so its limit is one return per original instead of a
// remaining quantity.
QString LocalReturnInvoiceService::createExpenseReturn(const ExpenseReturnRequest& request) {
    // The negated test also refuses NaN.
    if (!(request.amount > 0)) throw InvalidArgumentError(QStringLiteral("لا يوجد مبلغ صالح للمرتجع"));
    const QString returnId = CommitUnit::newId();
    CommitUnit unit(request.context);
    // Tested before storeReturn, which marks the original as returned; after it, the test would
    // meet this return's own mark.
    if (LocalInvoiceStore::instance().hasReturn(unit.shopId(), request.originalInvoiceId))
        throw InvalidArgumentError(QStringLiteral("تم عمل مرتجع لهذا المصروف"));
    ReturnPosting::Plan plan = ReturnPosting::expense(
        request, returnId, InvoiceSerialService::instance().next(QStringLiteral("RETURN_EXPENSE"), unit.shopId()));
    plan.invoice.timestamp = QDateTime::currentDateTime();
    storeReturn(unit, plan, request.originalInvoiceId);
    QVariantMap payload = payloadOf(plan, request.originalInvoiceId, request.originalDisplayId);
    payload.insert(QStringLiteral("customer_name"), request.customerName.trimmed());
    payload.insert(QStringLiteral("customer_phone"), request.customerPhone.trimmed());
    payload.insert(QStringLiteral("item_name"), request.itemName.trimmed());
    payload.insert(QStringLiteral("amount"), request.amount);
    unit.enqueue({QStringLiteral("create_expense_return"), kEntity, payload});
    unit.audit({QStringLiteral("create_expense_return"), kEntity, returnId,
                QStringLiteral("مرتجع مصروف #") + plan.invoice.id, plan.invoice.timestamp});
    unit.commit();
    return returnId;
}

// Nothing of the return is kept in memory, so its plan is rebuilt from the payload and each stock
// and balance change undone from that. The rows are found through the ids the plan derives from
// the payload.
void LocalReturnInvoiceService::withdrawRefusedReturn(ReturnPosting::Kind kind, const QVariantMap& payload,
                                                      const OperationContext& context) {
    const ReturnPosting::Plan plan = ReturnPosting::fromPayload(kind, payload);
    // A payload that yields no return id points to no rows, so no unit is opened.
    if (plan.returnId.isEmpty()) return;
    CommitUnit unit(context);
    auto& invoices = LocalInvoiceStore::instance();
    // This guards against undoing twice: stock and balances are adjusted by deltas, so a second
    // run would take them again. Leaving here commits nothing.
    if (!invoices.getInvoiceById(plan.returnId, unit.shopId(), unit.shopId())) return;
    invoices.markDeleted(plan.returnId, unit.shopId(), unit.deviceId(), unit.operationId());
    QList<StockDelta> stock = plan.stock;
    // A sale return that put 2 pieces back now takes 2 out; a purchase return that took 2 out puts
    // them back.
    for (StockDelta& change : stock) change.delta = -change.delta;
    StockDeltas::applyLocal(unit, stock);
    for (const SalePosting::BalanceDelta& change : plan.balances) {
        if (change.kind == SalePosting::BalanceDelta::Kind::Machine)
            LocalMachineStore::instance().chargeLocal(unit.deviceId(), change.entityId, unit.operationId(),
                                                      unit.shopId(), -change.delta);
        else // the use the return gave back is taken again
            LocalWalletStore::instance().chargeLocal(unit.deviceId(), change.entityId, unit.operationId(),
                                                     unit.shopId(), -change.delta, {-change.usage, plan.usageDay});
    }
    auto& treasuries = LocalTreasuryStore::instance();
    // Only moves whose source resolves to a treasury link are reversed there, found by the same
    // document id they were booked under.
    for (const SalePosting::CashMove& move : plan.cashMoves)
        if (const auto link = LocalTreasuryLinkStore::instance().resolve(unit.shopId(), move.source->id,
                                                                         move.source->name, move.source->type))
            treasuries.reverseLinkedAccountMove(unit.deviceId(), move.row.docId, unit.operationId(), unit.shopId(),
                                                link->treasuryId);
    // The drawer row is addressed by an id built from the return's own, without asking the plan
    // whether one was written.
    treasuries.markDeleted(unit.deviceId(), plan.returnId + QStringLiteral("_cash_refund"), unit.shopId(),
                           unit.operationId());
    if (plan.debt)
        LocalTransactionStore::instance().markDeleted(unit.deviceId(), plan.debt->docId, unit.shopId(),
                                                      unit.operationId());
    // No upload row was added in this unit, so there is nothing to send after the commit.
    unit.commit(CommitUnit::AfterCommit::Nothing);
}
