#pragma once

#include "models/invoice_model.h"
#include "models/product_model.h"
#include "models/user_permissions.h"

#include <QString>
#include <QStringList>

#include <functional>

// The one place that asks whether the current user may do something: silent
// tests for screens, checks that tell the user, guards that throw
// PermissionDenied inside repositories, and money masking.
class PermissionAccess {
public:
    // Shows a refusal to the user; the UI connects its top-bar error notice here.
    using DenialNoticeSink = std::function<void(const QString& message)>;
    static void setDenialNoticeSink(DenialNoticeSink sink);

    static UserPermissions current();
    static bool can(const QString& actionKey);
    static bool check(const QString& actionKey);
    static void require(const QString& actionKey);
    static bool any(const QStringList& actionKeys);
    static bool checkAny(const QStringList& actionKeys);
    static void requireAny(const QStringList& actionKeys);
    // The value with exactly `decimals` digits, or "محجوب" when `permission` is refused.
    static QString money(double value, const QString& permission = QStringLiteral("data.cost.view"), int decimals = 2);
    // The action key a cart line needs.
    static QString linePermission(const QString& categoryName, const QString& actionType);

    // Throws PermissionDenied for the first permission the invoice lacks;
    // an unknown invoice type is refused outright.
    static void requireInvoice(const InvoiceModel& invoice);
    // Without "sale.price.edit", every goods line of a sale must carry its catalogue price.
    static void validateCatalogPrices(const InvoiceModel& invoice, const QList<ProductModel>& catalogProducts);

private:
    static void showDenial(const QString& actionKey);
};
