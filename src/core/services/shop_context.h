#pragma once

#include "models/user_permissions.h"

#include <QObject>
#include <QString>

// Which shop this device works for, who owns it, its name and what the
// current user may do in it. Each value notifies its listeners only when it
// really changes. A null text stands for "none".
class ShopContext : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString bossUid READ bossUid NOTIFY bossUidChanged)
    Q_PROPERTY(QString shopId READ shopId NOTIFY shopIdChanged)
    Q_PROPERTY(QString shopName READ shopName NOTIFY shopNameChanged)
    Q_PROPERTY(UserPermissions permissions READ permissions WRITE setPermissions NOTIFY permissionsChanged)

public:
    static ShopContext& instance();

    QString bossUid() const { return m_bossUid; }
    QString shopId() const { return m_shopId; }
    QString shopName() const { return m_shopName; }
    UserPermissions permissions() const { return m_permissions; }

    // Also set by the shared-device accounts (a signed-in staff member, a locked device).
    void setPermissions(const UserPermissions& permissions);

signals:
    void bossUidChanged(const QString& bossUid);
    void shopIdChanged(const QString& shopId);
    void shopNameChanged(const QString& shopName);
    void permissionsChanged(const UserPermissions& permissions);

private:
    ShopContext();
    void setBossUid(const QString& bossUid);
    void setShopId(const QString& shopId);
    void setShopName(const QString& shopName);

    QString m_bossUid;
    QString m_shopId;
    QString m_shopName;
    UserPermissions m_permissions = UserPermissions::fullAccess();
};
