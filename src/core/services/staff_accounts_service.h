#pragma once

#include "models/shared_device_account.h"

#include <QCoroTask>
#include <QList>
#include <QString>

// A device of the shop as the staff-accounts page lists it.
struct ShopDevice {
    QString deviceId;
    QString name;
    QString platform;
    bool current = false;

    static ShopDevice fromMap(const QVariantMap& row, const QString& thisDeviceId);
    QString displayName() const { return current ? name + QStringLiteral(" (هذا الجهاز)") : name; }
};

// A staff account as the owner saves it from the editor.
struct StaffAccountDraft {
    QString shopId;
    std::optional<SharedDeviceAccount> account; // none: a new account
    QString name;
    QString username;
    QString password; // empty when editing: the stored hash stays
    bool manager = false;
    bool primaryManager = false;
    UserPermissions permissions;
    QStringList allowedDeviceIds;
};

// The owner's administration of the shop's shared-device staff accounts on the
// backend. Passwords leave the device only as salted hashes; after every write
// the device's own copy of the accounts is reloaded.
class StaffAccountsService {
public:
    struct Listing {
        QList<SharedDeviceAccount> accounts;
        QList<ShopDevice> devices;
        QString thisDeviceId;
    };
    // Both reads must succeed. This device is listed first even before it registered itself.
    QCoro::Task<Listing> load(QString shopId);
    QCoro::Task<void> save(StaffAccountDraft draft);
    QCoro::Task<void> setActive(QString shopId, QString accountId, bool active);

    // The row a save upserts (the password material already chosen).
    static QVariantMap accountRow(const StaffAccountDraft& draft, const QString& id, const QString& salt,
                                  const QString& hash, int iterations);
};
