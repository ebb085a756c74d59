#pragma once

#include "models/user_permissions.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>

#include <exception>
#include <optional>

class RealtimeChannel;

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

    static inline const QString kDefaultShopName = QStringLiteral("اسم المحل");
    static inline const QString kPermissionsKeyPrefix = QStringLiteral("shop_permissions_");

    QString bossUid() const { return m_bossUid; }
    QString shopId() const { return m_shopId; }
    QString shopName() const { return m_shopName; }
    UserPermissions permissions() const { return m_permissions; }

    // Also set by the shared-device accounts (a signed-in staff member, a locked device).
    void setPermissions(const UserPermissions& permissions);

    // From the preferences and the cached permissions alone; touches no network.
    QCoro::Task<void> loadCached();
    // From the backend; a call during a load shares the running load.
    QCoro::Task<void> load();
    // Adopts a shop the user chose.
    QCoro::Task<void> setContext(QString bossUid, QString shopId, QString shopName, UserPermissions permissions);
    // Drops the chosen shop and resolves the user's default shop again.
    QCoro::Task<void> clearContext();
    // Removes the saved choice; the published values stay.
    QCoro::Task<void> clearSavedSelection();

    // The shop-name channel's current shop, for tests and diagnostics.
    QString channelShopId() const { return m_channelShopId; }

signals:
    void bossUidChanged(const QString& bossUid);
    void shopIdChanged(const QString& shopId);
    void shopNameChanged(const QString& shopName);
    void permissionsChanged(const UserPermissions& permissions);
    // setContext picked a shop: the application root starts the mirror sync for it.
    void shopSelected(const QString& shopId);
    void loadFinished();

private:
    ShopContext();
    QCoro::Task<void> runLoad();
    QCoro::Task<void> loadPermissions(QString userId, QString shopId);
    std::optional<UserPermissions> cachedPermissions(const QString& shopId) const;
    void startShopNameChannel(const QString& shopId);
    void stopShopNameChannel();
    void setBossUid(const QString& bossUid);
    void setShopId(const QString& shopId);
    void setShopName(const QString& shopName);

    QString m_bossUid;
    QString m_shopId;
    QString m_shopName;
    UserPermissions m_permissions = UserPermissions::fullAccess();
    bool m_loading = false;
    std::exception_ptr m_loadError;
    QPointer<RealtimeChannel> m_channel;
    QString m_channelShopId;
};
