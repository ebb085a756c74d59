/*
 * Answers permission questions from the rights that ShopContext holds at the moment of the call.
 * can() and any() only test, the check functions also report a refusal through the sink or the
 * log, and the require functions throw PermissionDenied. The invoice rules are built on these: a
 * line is mapped to its action key, then required like any other key. The only state here is the
 * process-wide notice sink.
 */
#include "services/permission_access.h"

#include "errors/tavlem_error.h"
#include "money/money.h"
#include "services/permission_denied.h"
#include "services/shop_context.h"
#include "utils/log.h"

namespace {
// A function-local static is built on first use, so the sink can be set or read whatever the
// initialisation order of other statics.
PermissionAccess::DenialNoticeSink& denialSink() {
    static PermissionAccess::DenialNoticeSink sink;
    return sink;
}
} // namespace

void PermissionAccess::setDenialNoticeSink(DenialNoticeSink sink) { denialSink() = std::move(sink); }

UserPermissions PermissionAccess::current() { return ShopContext::instance().permissions(); }

bool PermissionAccess::can(const QString& actionKey) { return current().allowsAction(actionKey); }

void PermissionAccess::showDenial(const QString& actionKey) {
    const QString message = PermissionDenied::textFor(actionKey);
    // Before a sink is set, the refusal goes to the log instead.
    if (denialSink())
        denialSink()(message);
    else
        tlog::warn(QStringLiteral("Permissions"), message);
}

bool PermissionAccess::check(const QString& actionKey) {
    if (can(actionKey)) return true;
    showDenial(actionKey);
    return false;
}

void PermissionAccess::require(const QString& actionKey) {
    if (!can(actionKey)) throw PermissionDenied(actionKey);
}

bool PermissionAccess::any(const QStringList& actionKeys) {
    // The rights are fetched once, so all keys are judged against the same set. An empty key list
    // gives false.
    const UserPermissions permissions = current();
    return std::any_of(actionKeys.begin(), actionKeys.end(),
                       [&](const QString& key) { return permissions.allowsAction(key); });
}

bool PermissionAccess::checkAny(const QStringList& actionKeys) {
    if (any(actionKeys)) return true;
    // The message names only the first key, though any of them would have sufficed; value(0) gives
    // an empty key for an empty list instead of failing.
    showDenial(actionKeys.value(0));
    return false;
}

void PermissionAccess::requireAny(const QStringList& actionKeys) {
    if (!any(actionKeys)) throw PermissionDenied(actionKeys.value(0));
}

QString PermissionAccess::money(double value, const QString& permission, int decimals) {
    if (!can(permission)) return QStringLiteral("محجوب");
    // Fixed notation without digit grouping: 1234.5 with two decimals gives "1234.50".
    return QString::number(value, 'f', decimals);
}

QString PermissionAccess::linePermission(const QString& categoryName, const QString& actionType) {
    // The action type is tested before the category, so a service line in the "wallets" category
    // needs "home.services", not "home.wallets". Whatever matches neither is treated as goods.
    if (actionType == QStringLiteral("مصروف_خصم")) return QStringLiteral("home.expense");
    if (actionType == QStringLiteral("خصم_فاتورة")) return QStringLiteral("home.discount");
    if (actionType == QStringLiteral("بيع_خدمة")) return QStringLiteral("home.services");
    if (categoryName == QLatin1String("wallets")) return QStringLiteral("home.wallets");
    if (categoryName == QLatin1String("pos")) return QStringLiteral("home.machines");
    return QStringLiteral("sale.create");
}

namespace {

QString lineKey(const CartItemModel& line) {
    return PermissionAccess::linePermission(line.product.categoryName, line.actionType.value_or(QString()));
}

bool isWholesale(const CartItemModel& line) {
    return line.pricingTier.value_or(QString()) == QLatin1String("wholesale");
}
} // namespace

// One branch per invoice type asks for the keys in turn, and the first missing one throws, so the
// order decides which refusal the user reads. Return types share a last test for the cash they pay
// out.
void PermissionAccess::requireInvoice(const InvoiceModel& invoice) {
    const QString& type = invoice.invoiceType;
    const bool isReturn = type == QLatin1String("RETURN_SALE") || type == QLatin1String("RETURN_PURCHASE") ||
                          type == QLatin1String("RETURN_EXPENSE");
    if (type == QLatin1String("RETURN_SALE")) {
        require(QStringLiteral("sale.return"));
    } else if (type == QLatin1String("RETURN_PURCHASE")) {
        require(QStringLiteral("purchase.return"));
    } else if (type == QLatin1String("RETURN_EXPENSE")) {
        require(QStringLiteral("expense.return"));
    } else if (type == QLatin1String("PURCHASE")) {
        require(QStringLiteral("purchase.create"));
    } else if (type == QLatin1String("MAINTENANCE")) {
        require(QStringLiteral("maintenance.deliver"));
    } else if (type == QLatin1String("CASH_AUDIT")) {
        // Its single line and its debt column carry the count, not a sale.
        require(QStringLiteral("home.audit"));
    } else if (type == QLatin1String("EXPENSE")) {
        require(QStringLiteral("home.expense"));
        // The lines are checked on top of "home.expense", so an expense that also holds a wallet
        // line needs "home.wallets" as well.
        for (const auto& line : invoice.items) require(lineKey(line));
    } else if (type == QLatin1String("SALE") || type == QLatin1String("TRANSACTION")) {
        for (const auto& line : invoice.items) {
            require(lineKey(line));
            if (isWholesale(line)) require(QStringLiteral("sale.wholesale"));
        }
        // Either sign of credit is enough: the partial-payment flag, or a debt that differs from
        // zero by more than the money tolerance.
        if (invoice.partialPayment || !Money::nearlyEqual(invoice.debtAmount, 0))
            require(QStringLiteral("sale.credit"));
    } else {
        throw InvalidArgumentError(QStringLiteral("نوع فاتورة غير معروف: ") + type);
    }
    // Reached only once the return's own key was granted, so a refusal here concerns the cash
    // alone.
    if (isReturn && !Money::nearlyEqual(invoice.paidAmount, 0)) require(QStringLiteral("return.cash"));
}

void PermissionAccess::validateCatalogPrices(const InvoiceModel& invoice, const QList<ProductModel>& catalogProducts) {
    if (invoice.invoiceType != QLatin1String("SALE") || can(QStringLiteral("sale.price.edit"))) return;
    // Indexed by document id for one lookup per line. Products without an id are left out, and of
    // two with the same id the later one counts.
    QHash<QString, ProductModel> byId;
    for (const auto& product : catalogProducts)
        if (product.documentId) byId.insert(*product.documentId, product);
    const QString priceEdit = QStringLiteral("sale.price.edit");
    for (const auto& line : invoice.items) {
        if (lineKey(line) != QLatin1String("sale.create")) continue;
        // A line without a document id is given the end iterator, so it is refused like one whose
        // product is not in the catalogue.
        const auto it = line.product.documentId ? byId.constFind(*line.product.documentId) : byId.constEnd();
        if (it == byId.constEnd()) throw PermissionDenied(priceEdit);
        // The wholesale price applies only when the line is on that tier and the product has one;
        // otherwise the retail price is expected.
        const double expected = isWholesale(line) && it->priceWholesale ? *it->priceWholesale : it->priceSell;
        if (!Money::nearlyEqual(expected, line.product.priceSell)) throw PermissionDenied(priceEdit);
    }
}
