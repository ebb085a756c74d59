/*
 * Works out which action keys an invoice needs and throws PermissionDenied at the first one the
 * user lacks; a second check compares the goods prices of a sale with the catalogue. Both turn a
 * cart line into an action key through PermissionAccess::linePermission, so the line's category
 * and action type decide which rule applies to it. Nothing is kept between calls: the user's
 * rights are asked from PermissionAccess at each test.
 */
#include "services/invoice_permissions.h"

#include "money/money.h"
#include "services/permission_access.h"
#include "services/permission_denied.h"

#include <cmath>

namespace {

void requireLines(const InvoiceModel& invoice) {
    for (const CartItemModel& line : invoice.items)
        PermissionAccess::require(
            PermissionAccess::linePermission(line.product.categoryName, line.actionType.value_or(QString())));
}
} // namespace

void InvoicePermissions::requireInvoice(const InvoiceModel& invoice) {
    const QString& type = invoice.invoiceType;
    // A return needs its own key first; money handed over adds a second one. With paidAmount 0 the
    // return key is enough, with paidAmount 50 "return.cash" is needed too.
    const auto requireReturn = [&](const char* key) {
        PermissionAccess::require(QString::fromLatin1(key));
        if (!Money::nearlyEqual(invoice.paidAmount, 0)) PermissionAccess::require(QStringLiteral("return.cash"));
    };
    if (type == QLatin1String("RETURN_SALE")) return requireReturn("sale.return");
    if (type == QLatin1String("RETURN_PURCHASE")) return requireReturn("purchase.return");
    if (type == QLatin1String("RETURN_EXPENSE")) return requireReturn("expense.return");
    if (type == QLatin1String("PURCHASE")) return PermissionAccess::require(QStringLiteral("purchase.create"));
    if (type == QLatin1String("MAINTENANCE")) return PermissionAccess::require(QStringLiteral("maintenance.deliver"));
    if (type == QLatin1String("EXPENSE")) {
        PermissionAccess::require(QStringLiteral("home.expense"));
        return requireLines(invoice);
    }
    // Types not matched above, such as SALE, are judged by their lines, then by wholesale tier and
    // credit.
    requireLines(invoice);
    for (const CartItemModel& line : invoice.items)
        if (line.pricingTier.value_or(QString()) == QLatin1String("wholesale"))
            PermissionAccess::require(QStringLiteral("sale.wholesale"));
    if (invoice.partialPayment || !Money::nearlyEqual(invoice.debtAmount, 0))
        PermissionAccess::require(QStringLiteral("sale.credit"));
}

void InvoicePermissions::validateCatalogPrices(const InvoiceModel& invoice, const QList<ProductModel>& products) {
    if (invoice.invoiceType != QLatin1String("SALE") || PermissionAccess::can(QStringLiteral("sale.price.edit")))
        return;
    for (const CartItemModel& line : invoice.items) {
        // Only lines that map to "sale.create" are compared; wallet, machine, service, discount
        // and expense lines are skipped.
        if (PermissionAccess::linePermission(line.product.categoryName, line.actionType.value_or(QString())) !=
            QLatin1String("sale.create"))
            continue;
        const ProductModel* catalogue = nullptr;
        for (const ProductModel& product : products)
            if (product.documentId && line.product.documentId && *product.documentId == *line.product.documentId) {
                catalogue = &product;
                break;
            }
        // A goods line without a document id, or with one absent from the products, has nothing to
        // compare with and counts as an edited price.
        if (!catalogue) throw PermissionDenied(QStringLiteral("sale.price.edit"));
        double expected = catalogue->priceSell;
        // The retail price stays the expected one when the product has no wholesale price. Retail
        // 100 and wholesale 80 expect 80 on the wholesale tier; retail 100 alone expects 100.
        if (line.pricingTier.value_or(QString()) == QLatin1String("wholesale") && catalogue->priceWholesale)
            expected = *catalogue->priceWholesale;
        if (!Money::nearlyEqual(line.product.priceSell, expected))
            throw PermissionDenied(QStringLiteral("sale.price.edit"));
    }
}
