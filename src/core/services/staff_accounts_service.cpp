/*
 * Reads and writes the shop's staff accounts and lists the devices they may be allowed on. load()
 * joins two backend reads with this device's id. save() settles the password material and the row
 * id, lets accountRow() build the row and upserts it; setActive() updates only the active flag and
 * the timestamp. Both writes turn backend errors into BusinessError and then refresh the device's
 * account copy through SharedDeviceAccountService.
 */
#include "services/staff_accounts_service.h"

#include "errors/tavlem_error.h"
#include "local_db/local_outbox_service.h"
#include "remote/backend_client.h"
#include "services/device_identity_service.h"
#include "services/shared_device_account_service.h"
#include "services/shared_device_password.h"

#include <QDateTime>
#include <QJsonObject>

using namespace Qt::Literals::StringLiterals;

namespace {
QString nowText() { return QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs); }
} // namespace

ShopDevice ShopDevice::fromMap(const QVariantMap& row, const QString& thisDeviceId) {
    ShopDevice device;
    device.deviceId = row.value(u"device_id"_s).toString();
    device.name = row.value(u"device_name"_s).toString().trimmed();
    // A row with a missing or blank name shows its device id instead.
    if (device.name.isEmpty()) device.name = device.deviceId;
    device.platform = row.value(u"platform"_s).toString();
    device.current = device.deviceId == thisDeviceId;
    return device;
}

QCoro::Task<StaffAccountsService::Listing> StaffAccountsService::load(QString shopId) {
    BackendClient& client = BackendClient::instance();
    Listing listing;
    listing.thisDeviceId = co_await DeviceIdentityService::instance().getOrCreateDeviceId();
    // Both requests are built before the first is awaited, so neither has to wait for the other's
    // result to be set up.
    auto accountsTask = client.from(u"v2_shared_device_accounts"_s)
                            .select()
                            .eq(u"shop_id"_s, shopId)
                            .order(u"display_name"_s, false, false)
                            .rows();
    auto devicesTask = client.from(u"v2_devices"_s)
                           .select(u"device_id,device_name,platform,last_seen_at"_s)
                           .eq(u"shop_id"_s, shopId)
                           .order(u"last_seen_at"_s, false, false)
                           .rows();
    const QList<QVariantMap> accounts = co_await std::move(accountsTask);
    const QList<QVariantMap> devices = co_await std::move(devicesTask);
    for (const QVariantMap& row : accounts) listing.accounts.append(SharedDeviceAccount::fromMap(row));
    bool thisListed = false;
    for (const QVariantMap& row : devices) {
        listing.devices.append(ShopDevice::fromMap(row, listing.thisDeviceId));
        thisListed = thisListed || listing.devices.last().current;
    }
    // Added by hand only when no row carries this device's id; a device already in the rows keeps
    // the place the read gave it.
    if (!thisListed)
        listing.devices.prepend({listing.thisDeviceId, DeviceIdentityService::getDeviceName(), QString(), true});
    co_return listing;
}

QVariantMap StaffAccountsService::accountRow(const StaffAccountDraft& draft, const QString& id, const QString& salt,
                                             const QString& hash, int iterations) {
    // A manager gets full access whatever the draft's permissions say; the page columns added
    // below come from this same value, so they agree with the role.
    const UserPermissions permissions = draft.manager ? UserPermissions::fullAccess() : draft.permissions;
    QVariantList devices;
    for (const QString& device : draft.allowedDeviceIds) devices.append(device);
    // The username is stored twice: "Sara" stays "Sara" in `username` and becomes "sara" in
    // `username_normalized`. An edited account keeps its active flag, so saving a disabled account
    // does not enable it, while a new one starts active.
    QVariantMap row{
        {u"id"_s, id},
        {u"shop_id"_s, draft.shopId},
        {u"display_name"_s, draft.name},
        {u"username"_s, draft.username},
        {u"username_normalized"_s, draft.username.toLower()},
        {u"password_salt"_s, salt},
        {u"password_hash"_s, hash},
        {u"password_iterations"_s, iterations},
        {u"role"_s, draft.manager ? u"manager"_s : u"employee"_s},
        {u"is_primary_manager"_s, draft.primaryManager},
        {u"permissions"_s, (draft.manager ? permissions : permissions.plainCopy()).toJson().toVariantMap()},
        {u"allowed_device_ids"_s, devices},
        {u"is_active"_s, draft.account ? draft.account->is_active : true},
        {u"updated_at"_s, nowText()},
    };
    row.insert(permissions.pageColumns());
    return row;
}

QCoro::Task<void> StaffAccountsService::save(StaffAccountDraft draft) {
    // Starts from the stored salt, hash and iteration count, so an edit with an empty password
    // writes the same three values back.
    QString salt = draft.account ? draft.account->password_salt : QString();
    QString hash = draft.account ? draft.account->password_hash : QString();
    int iterations = draft.account ? draft.account->password_iterations : SharedDevicePassword::kIterations;
    // The three values are replaced together, because a hash can only be checked with the salt and
    // iteration count it was made with.
    if (!draft.password.isEmpty()) {
        // Hashed on a worker thread; the password itself is never sent.
        const SharedDevicePassword::Hash made = co_await SharedDevicePassword::create(draft.password);
        salt = made.salt;
        hash = made.hash;
        iterations = made.iterations;
    }
    // Reusing the id makes the upsert overwrite the existing row; a new UUID makes it insert one.
    const QString id = draft.account ? draft.account->id : LocalOutboxService::instance().generateUuidV4();
    try {
        co_await BackendClient::instance()
            .from(u"v2_shared_device_accounts"_s)
            .upsert(accountRow(draft, id, salt, hash, iterations), u"id"_s)
            .execute();
    } catch (const BackendError& error) {
        // The server's two rules reach the screen in the shop's words.
        if (error.code() == QLatin1String("23505")) throw BusinessError(u"اسم المستخدم مستخدم بالفعل داخل هذا المحل"_s);
        // 23505, handled above, is PostgreSQL's code for a unique violation. This rule has no code
        // of its own here and is recognised by a marker in the message text, so the marker must
        // match the server's wording.
        if (error.message().contains(QLatin1String("MANAGER_REQUIRED")))
            throw BusinessError(u"يجب أن يبقى حساب المدير الداخلي الأساسي نشطًا ومصرحًا للأجهزة المفعلة"_s);
        throw BusinessError(u"تعذر حفظ الحساب: "_s + error.message());
    }
    // Outside the try block: an error here reaches the caller unchanged, although the account is
    // already saved.
    co_await SharedDeviceAccountService::instance().initializeForShop(draft.shopId);
}

QCoro::Task<void> StaffAccountsService::setActive(QString shopId, QString accountId, bool active) {
    QVariantMap values;
    values.insert(u"is_active"_s, active);
    values.insert(u"updated_at"_s, nowText());
    try {
        // Filters by shop as well as by account id, so an id from another shop matches no row.
        co_await BackendClient::instance()
            .from(u"v2_shared_device_accounts"_s)
            .update(values)
            .eq(u"id"_s, accountId)
            .eq(u"shop_id"_s, shopId)
            .execute();
    } catch (const BackendError& error) {
        if (error.message().contains(QLatin1String("MANAGER_REQUIRED")))
            throw BusinessError(u"لا يمكن تعطيل حساب المدير الداخلي الأساسي"_s);
        throw BusinessError(u"تعذر تغيير حالة الحساب: "_s + error.message());
    }
    // Runs only after a successful update; a refused change leaves by exception and skips the
    // refresh.
    co_await SharedDeviceAccountService::instance().initializeForShop(shopId);
}
