#include "services/permission_access.h"

#include "services/permission_denied.h"
#include "services/shop_context.h"
#include "utils/log.h"

namespace {
PermissionAccess::DenialNoticeSink& denialSink() {
    static PermissionAccess::DenialNoticeSink sink;
    return sink;
}
} // namespace

void PermissionAccess::setDenialNoticeSink(DenialNoticeSink sink) {
    denialSink() = std::move(sink);
}

UserPermissions PermissionAccess::current() {
    return ShopContext::instance().permissions();
}

bool PermissionAccess::can(const QString& actionKey) {
    return current().allowsAction(actionKey);
}

void PermissionAccess::showDenial(const QString& actionKey) {
    const QString message = PermissionDenied::textFor(actionKey);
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
    const UserPermissions permissions = current();
    return std::any_of(actionKeys.begin(), actionKeys.end(),
                       [&](const QString& key) { return permissions.allowsAction(key); });
}

bool PermissionAccess::checkAny(const QStringList& actionKeys) {
    if (any(actionKeys)) return true;
    showDenial(actionKeys.value(0));
    return false;
}

void PermissionAccess::requireAny(const QStringList& actionKeys) {
    if (!any(actionKeys)) throw PermissionDenied(actionKeys.value(0));
}

QString PermissionAccess::money(double value, const QString& permission, int decimals) {
    if (!can(permission)) return QStringLiteral("محجوب");
    return QString::number(value, 'f', decimals);
}

QString PermissionAccess::linePermission(const QString& categoryName, const QString& actionType) {
    if (actionType == QStringLiteral("مصروف_خصم")) return QStringLiteral("home.expense");
    if (actionType == QStringLiteral("خصم_فاتورة")) return QStringLiteral("home.discount");
    if (actionType == QStringLiteral("بيع_خدمة")) return QStringLiteral("home.services");
    if (categoryName == QLatin1String("wallets")) return QStringLiteral("home.wallets");
    if (categoryName == QLatin1String("pos")) return QStringLiteral("home.machines");
    return QStringLiteral("sale.create");
}
