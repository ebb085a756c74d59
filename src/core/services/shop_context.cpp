#include "services/shop_context.h"

namespace {
const QString kDefaultShopName = QStringLiteral("اسم المحل");
}

ShopContext& ShopContext::instance() {
    static ShopContext* context = new ShopContext();
    return *context;
}

ShopContext::ShopContext() : m_shopName(kDefaultShopName) {}

void ShopContext::setPermissions(const UserPermissions& permissions) {
    if (permissions == m_permissions) return;
    m_permissions = permissions;
    emit permissionsChanged(m_permissions);
}

void ShopContext::setBossUid(const QString& bossUid) {
    if (bossUid == m_bossUid && bossUid.isNull() == m_bossUid.isNull()) return;
    m_bossUid = bossUid;
    emit bossUidChanged(m_bossUid);
}

void ShopContext::setShopId(const QString& shopId) {
    if (shopId == m_shopId && shopId.isNull() == m_shopId.isNull()) return;
    m_shopId = shopId;
    emit shopIdChanged(m_shopId);
}

void ShopContext::setShopName(const QString& shopName) {
    const QString name = shopName.trimmed().isEmpty() ? kDefaultShopName : shopName.trimmed();
    if (name == m_shopName) return;
    m_shopName = name;
    emit shopNameChanged(m_shopName);
}
