#pragma once

#include <QCoroTask>
#include <QString>

#include <functional>

// The shop-wide writes of the app settings page: the shop's official name, the
// deletion of all its server data and the rebuild of this device's copy.
class ShopSettingsService {
public:
    // Empties this device's copy of the shop and pulls it again; the
    // composition root hands in the mirror sync's rebuild.
    using LocalReload = std::function<QCoro::Task<void>(QString shopId)>;
    void setLocalReload(LocalReload reload) { m_reloadLocalData = std::move(reload); }

    // Renames the shop on the backend (its owner or a manager only); the stored name.
    QCoro::Task<QString> renameShop(QString shopId, QString name);
    // Deletes the shop's rows of every business table in one server transaction,
    // then forgets every preference and the logo file. A refusal or a fault
    // leaves rows and preferences as they were.
    QCoro::Task<void> deleteAllShopData(QString shopId);
    // Checks that the server still has the shop, then rebuilds the local data
    // from it; throws BusinessError when the shop cannot be reached.
    QCoro::Task<void> resetLocalData(QString shopId);

    // Where the shop's logo is copied: "shop_logo.png" in the documents folder.
    static QString logoFilePath();

private:
    LocalReload m_reloadLocalData;
};
