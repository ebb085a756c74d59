#include "operations/sale_side_effects.h"

#include "local_db/local_customer_store.h"
#include "local_db/local_machine_store.h"
#include "local_db/local_outbox_service.h"
#include "local_db/local_product_store.h"
#include "local_db/local_transaction_store.h"
#include "local_db/local_treasury_store.h"
#include "local_db/local_wallet_store.h"
#include "local_db/tavlem_local_database.h"
#include "money/money.h"
#include "operations/treasury_routing_service.h"

#include <QRegularExpression>

#include <cmath>

namespace {

QString trimmedOr(const std::optional<QString>& text) { return text ? text->trimmed() : QString(); }
QString productId(const CartItemModel& line) { return trimmedOr(line.product.documentId); }
bool isCashAction(const QString& action) {
    return action == QStringLiteral("شحن_رصيد") || action == QStringLiteral("إيداع_كاش") ||
           action == QStringLiteral("سحب_كاش");
}
} // namespace

bool SaleSideEffects::isGoodsSale(const CartItemModel& line) {
    const QString category = line.product.categoryName.trimmed();
    if (category == QLatin1String("pos") || category == QLatin1String("wallets")) return false;
    if (isCashAction(trimmedOr(line.actionType))) return false;
    return !productId(line).isEmpty();
}

double SaleSideEffects::lineTotal(const CartItemModel& line) {
    const QString& category = line.product.categoryName;
    if (category == QLatin1String("pos") || category == QLatin1String("wallets")) return line.product.priceSell;
    return line.product.priceSell * line.quantity;
}

double SaleSideEffects::walletBalanceDelta(const CartItemModel& line) {
    if (std::abs(line.quantity) > 1) return line.quantity;
    const double b = std::abs(line.product.priceBuy);
    const bool deposit = line.actionType.value_or(QString()) != QStringLiteral("سحب_كاش") &&
                         line.product.priceSell >= 0 && line.product.priceBuy >= 0;
    return deposit ? -b : b;
}

QString SaleSideEffects::treasuryDocId(const QString& prefix, const QString& key) {
    static const QRegularExpression outside(QStringLiteral("[^A-Za-z0-9_-]+"));
    static const QRegularExpression underscores(QStringLiteral("_+"));
    QString cleaned = key.trimmed();
    cleaned.replace(outside, QStringLiteral("_"));
    cleaned.replace(underscores, QStringLiteral("_"));
    return prefix + QStringLiteral("_treasury_") + cleaned;
}

void SaleSideEffects::applyLocal(const QString& deviceId, const InvoiceModel& invoice, const QString& invoiceDocId,
                                 const QString& operationId, const QString& shopId) {
    for (const CartItemModel& line : invoice.items) {
        const QString id = productId(line);
        if (id.isEmpty()) continue;
        if (isGoodsSale(line)) {
            LocalProductStore::instance().adjustCount(shopId, id, -line.quantity, deviceId, operationId);
        } else if (line.product.categoryName == QLatin1String("pos")) {
            LocalMachineStore::instance().chargeLocal(deviceId, id, operationId, shopId, -line.quantity);
        } else if (line.product.categoryName == QLatin1String("wallets")) {
            const double delta = walletBalanceDelta(line);
            LocalWalletStore::instance().chargeLocal(deviceId, id, operationId, shopId, delta, delta < 0);
        }
    }
    insertCashMovements(deviceId, invoice, invoice.id, invoiceDocId, operationId, shopId);
    insertCreditTransactions(deviceId, invoice, invoiceDocId, operationId, shopId);
}

void SaleSideEffects::insertCashMovements(const QString& deviceId, const InvoiceModel& invoice,
                                          const QString& invoiceNumber, const QString& invoiceDocId,
                                          const QString& operationId, const QString& shopId) {
    auto& treasury = LocalTreasuryStore::instance();
    // Non-goods lines are booked in full; the goods take what remains of the
    // paid amount, so money left on credit always lands on the goods.
    double nonGoods = 0;
    QList<CartItemModel> goods;
    for (const CartItemModel& line : invoice.items) {
        if (isGoodsSale(line))
            goods << line;
        else
            nonGoods += lineTotal(line);
    }
    const double goodsCash = invoice.paidAmount - nonGoods;
    if (!Money::isZero(goodsCash)) {
        double goodsValue = 0;
        for (const CartItemModel& line : goods) goodsValue += std::abs(lineTotal(line));
        double rest = 0;
        if (!goods.isEmpty() && goodsValue > Money::kTolerance) {
            for (int i = 0; i < goods.size(); ++i) {
                const CartItemModel& line = goods[i];
                const TreasurySource source = resolveGoodsCategorySource(shopId, line);
                const double share = std::abs(lineTotal(line)) / goodsValue * goodsCash;
                const QString title = (share >= 0 ? QStringLiteral("تحصيل بيع فاتورة #") : QStringLiteral("صرف من فاتورة #")) +
                                      invoiceNumber;
                const QString note = QStringLiteral("invoice_id: ") + invoiceDocId + QStringLiteral(" | category: ") +
                                     source.categoryName;
                const bool routed = routeCashMove(deviceId, treasuryDocId(invoiceDocId, QStringLiteral("category_%1").arg(i)),
                                                  note, operationId, shopId, share, source.categoryName,
                                                  QStringLiteral("category"), title, source.categoryId);
                if (!routed) rest += share;
            }
        } else {
            rest = goodsCash;
        }
        if (!Money::isZero(rest)) {
            treasury.insertLocal(deviceId, treasuryDocId(invoiceDocId, QStringLiteral("drawer")),
                                 QStringLiteral("invoice_id: ") + invoiceDocId, operationId, shopId, std::abs(rest),
                                 (rest >= 0 ? QStringLiteral("تحصيل بيع فاتورة #") : QStringLiteral("صرف من فاتورة #")) +
                                     invoiceNumber,
                                 rest >= 0 ? QStringLiteral("IN") : QStringLiteral("OUT"));
        }
    }
    for (int i = 0; i < invoice.items.size(); ++i) {
        const CartItemModel& line = invoice.items[i];
        if (isGoodsSale(line)) continue;
        const double c = lineTotal(line);
        if (Money::isZero(c)) continue;
        const QString title = (c >= 0 ? QStringLiteral("عملية إضافية: ") : QStringLiteral("صرف: ")) + line.product.name;
        const QString note = QStringLiteral("فاتورة #") + invoiceNumber + QStringLiteral(" | invoice_id: ") + invoiceDocId;
        const QString movementId = treasuryDocId(invoiceDocId, QStringLiteral("item_%1").arg(i));
        QString sourceType;
        if (line.product.categoryName == QLatin1String("pos")) sourceType = QStringLiteral("machine");
        if (line.product.categoryName == QLatin1String("wallets")) sourceType = QStringLiteral("wallet");
        if (!sourceType.isEmpty() && routeCashMove(deviceId, movementId, note, operationId, shopId, c,
                                                   line.product.name, sourceType, title, line.product.documentId))
            continue;
        treasury.insertLocal(deviceId, movementId, note, operationId, shopId, std::abs(c), title,
                             c >= 0 ? QStringLiteral("IN") : QStringLiteral("OUT"));
    }
}

bool SaleSideEffects::routeCashMove(const QString& deviceId, const QString& docId, const QString& note,
                                    const QString& operationId, const QString& shopId, double amount,
                                    const QString& sourceName, const QString& sourceType, const QString& title,
                                    const std::optional<QString>& sourceId) {
    if (sourceName.trimmed().isEmpty() || Money::isZero(amount)) return false;
    return TreasuryRoutingService::instance().routeCashMove(deviceId, docId, note, operationId, shopId, amount,
                                                            sourceName, sourceType, title, sourceId);
}

SaleSideEffects::TreasurySource SaleSideEffects::resolveGoodsCategorySource(const QString& shopId,
                                                                            const CartItemModel& line) {
    const QString name = line.product.categoryName.trimmed();
    if (!name.isEmpty() && name != QLatin1String("goods")) return {name, findCategoryIdByName(shopId, name)};
    const QString id = productId(line);
    if (!id.isEmpty()) {
        // The catalogue row of the line's product (by its id, as the catalogue lists it).
        const DbRows rows = TavlemLocalDatabase::instance().database().select(
            QStringLiteral("SELECT category_name FROM v2_products WHERE shop_id = ? AND id = ? AND "
                           "COALESCE(is_deleted, 0) = 0 AND COALESCE(main_visible, 1) = 1 AND "
                           "COALESCE(is_active, 1) = 1"),
            {shopId, id});
        for (const DbRow& row : rows) {
            const QString category = row.value(QStringLiteral("category_name")).toString().trimmed();
            if (!category.isEmpty()) return {category, findCategoryIdByName(shopId, category)};
        }
    }
    return {name, std::nullopt};
}

std::optional<QString> SaleSideEffects::findCategoryIdByName(const QString& shopId, const QString& name) {
    const QString key = name.trimmed().toLower();
    if (key.isEmpty()) return std::nullopt;
    // Stored categories win over names only goods carry, and those have no id,
    // so the stored rows alone decide (without reading the whole catalogue).
    const DbRows rows = TavlemLocalDatabase::instance().database().select(
        QStringLiteral("SELECT id, name FROM v2_categories WHERE shop_id = ? AND COALESCE(is_deleted, 0) = 0 "
                       "ORDER BY name COLLATE NOCASE ASC"),
        {shopId});
    for (const DbRow& row : rows) {
        if (row.value(QStringLiteral("name")).toString().trimmed().toLower() != key) continue;
        const QString id = row.value(QStringLiteral("id")).toString().trimmed();
        if (id.isEmpty()) return std::nullopt;
        return id;
    }
    return std::nullopt;
}

void SaleSideEffects::insertCreditTransactions(const QString& deviceId, const InvoiceModel& invoice,
                                               const QString& invoiceDocId, const QString& operationId,
                                               const QString& shopId) {
    if (invoice.invoiceType != QLatin1String("SALE")) return;
    const QString name = trimmedOr(invoice.customerName);
    if (name.isEmpty() || name == QStringLiteral("عميل نقدي")) return;
    const double total = std::abs(invoice.totalAmount);
    const double paid = invoice.totalAmount >= 0 ? invoice.paidAmount : std::abs(invoice.paidAmount);
    const double over = std::max(paid - total, 0.0);
    const bool owes = invoice.debtAmount > Money::kTolerance;
    const bool owed = invoice.debtAmount < -Money::kTolerance;
    if (!owes && !owed && over <= Money::kTolerance) return;
    const std::optional<QString> customerId =
        ensureLocalCustomer(deviceId, name, operationId, invoice.customerPhone, shopId);
    if (!owes && !owed) return;

    TransactionModel entry;
    entry.id = invoiceDocId + (owes ? QStringLiteral("_sale_debt_balance") : QStringLiteral("_sale_credit_balance"));
    entry.userId = shopId;
    entry.type = QStringLiteral("فاتورة بيع آجل");
    entry.name = name;
    entry.amount = owes ? invoice.debtAmount : std::abs(invoice.debtAmount);
    entry.debtType = owes ? QStringLiteral("عليه") : QStringLiteral("له");
    entry.phone = invoice.customerPhone;
    entry.note = (owes ? QStringLiteral("متبقي من فاتورة #") : QStringLiteral("متبقي للعميل من فاتورة #")) + invoice.id;
    entry.timestamp = invoice.timestamp.value_or(QDateTime::currentDateTime());
    entry.invoiceId = invoiceDocId;
    entry.customerId = customerId;
    entry.isArchived = false;
    LocalTransactionStore::instance().upsertLocal(deviceId, entry.id, operationId, shopId, entry);
}

std::optional<QString> SaleSideEffects::ensureLocalCustomer(const QString& deviceId, const QString& name,
                                                            const QString& operationId,
                                                            const std::optional<QString>& phone,
                                                            const QString& shopId) {
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty()) return std::nullopt;
    for (const CustomerModel& customer : LocalCustomerStore::instance().fetchCustomers(shopId))
        if (customer.name.trimmed() == trimmed) return customer.id;

    auto& outbox = LocalOutboxService::instance();
    CustomerModel customer;
    customer.id = outbox.generateUuidV4();
    customer.userId = shopId;
    customer.name = trimmed;
    customer.phone = phone;
    customer.createdAt = QDateTime::currentDateTime();
    LocalCustomerStore::instance().upsertLocal(customer, deviceId, customer.id, shopId, operationId);
    outbox.enqueueOperationInDatabase(QStringLiteral("upsert_customer"), outbox.signedInUserId(),
                                      TavlemLocalDatabase::instance().database(), deviceId,
                                      QStringLiteral("v2_customers"), outbox.generateUuidV4(),
                                      {{QStringLiteral("docId"), customer.id},
                                       {QStringLiteral("customer"), customer.toMap()},
                                       {QStringLiteral("allowRecreate"), true}},
                                      shopId);
    return customer.id;
}
