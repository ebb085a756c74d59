// Upload of machines and wallets: a new one as its whole row, an edit without
// its balances (but with a balance the user set), a deletion as a mark, a top-up through the server's once-per-operation charge.
#include "sync/outbox_payload.h"
#include "sync/outbox_sync_service.h"

#include "local_db/store_time.h"
#include "money/money.h"
#include "operations/resource_charge_posting.h"

using namespace OutboxPayload;

namespace {
// The camel-case key's value when present, else the snake-case one's, as a number.
double number(const QVariantMap& map, const QString& camel, const QString& snake)
{
    // Presence of the camel-case key decides, and the two are never mixed: currentBalance 120
    // beside current_balance 50 gives 120, and 50 counts only when the first key is missing.
    return Money::readNumber(isPresent(map, camel) ? map.value(camel) : map.value(snake));
}

// These names must match the column keys of the rows built below. upsertResourceRow removes them
// by name, and a misspelt one would go unnoticed and let an edit overwrite the balance.
QStringList machineBalances() { return {QStringLiteral("balance")}; }

QStringList walletBalances()
{
    // current_balance has to stay first, because keptBalances drops the first entry when the user
    // set the balance. The two last-update columns are held back together with the usage figures,
    // so an edit does not change one without the other.
    return {QStringLiteral("current_balance"), QStringLiteral("daily_usage"), QStringLiteral("monthly_usage"),
            QStringLiteral("last_update_day"), QStringLiteral("last_update_month")};
}
// The balance columns an edit leaves as the server holds them: all of them,
// unless the user set the balance itself (then only the usage figures).
QStringList keptBalances(const QVariantMap& payload, QStringList columns)
{
    // columns is a copy, so the caller's list is not affected. For a wallet five names become four
    // and the balance is written; for a machine the single name goes, the list is empty and the
    // edit writes the whole row. removeFirst() needs a non-empty list, which both balance lists
    // are.
    if (payload.value(QStringLiteral("setsBalance")).toBool())
        columns.removeFirst();
    return columns;
}
} // namespace

// Serves new machines and edits alike, as no separate edit operation is registered. Whether the
// balance reaches an existing row is decided only by setsBalance in the payload.
QCoro::Task<void> OutboxSyncService::addMachine(QString operationId, QVariantMap payload, QString shopId)
{
    const QString docId = text(payload, QStringLiteral("docId"));
    const QVariantMap machine = object(payload, QStringLiteral("machine"));
    if (docId.isEmpty())
        co_return;
    const QString deviceId = co_await localDeviceId();
    // The device's document id is also the row's primary id, so a replay or an edit meets the same
    // row without looking it up first.
    const QVariantMap row{{QStringLiteral("id"), docId},
                          {QStringLiteral("shop_id"), shopId},
                          {QStringLiteral("firebase_doc_id"), docId},
                          {QStringLiteral("name"), text(machine, QStringLiteral("name"))},
                          {QStringLiteral("balance"), Money::readNumber(machine.value(QStringLiteral("balance")))},
                          {QStringLiteral("operation_id"), operationId},
                          {QStringLiteral("device_id"), deviceId},
                          {QStringLiteral("updated_at"), StoreTime::utcNow()},
                          {QStringLiteral("is_deleted"), false},
                          {QStringLiteral("deleted_at"), QVariant()}};
    co_await upsertResourceRow(QStringLiteral("v2_machines"), row, keptBalances(payload, machineBalances()));
}

QCoro::Task<void> OutboxSyncService::addWallet(QString operationId, QVariantMap payload, QString shopId)
{
    const QString docId = text(payload, QStringLiteral("docId"));
    const QVariantMap wallet = object(payload, QStringLiteral("wallet"));
    if (docId.isEmpty())
        co_return;
    const QString deviceId = co_await localDeviceId();
    // The two limits are not in walletBalances, so an edit does change them, while the usage
    // figures beside them stay as the server holds them. A new column that only operations may
    // move must be added to that list too.
    const QVariantMap row{
        {QStringLiteral("id"), docId},
        {QStringLiteral("shop_id"), shopId},
        {QStringLiteral("firebase_doc_id"), docId},
        {QStringLiteral("name"), text(wallet, QStringLiteral("name"))},
        {QStringLiteral("current_balance"), number(wallet, QStringLiteral("currentBalance"), QStringLiteral("current_balance"))},
        {QStringLiteral("daily_usage"), number(wallet, QStringLiteral("dailyUsage"), QStringLiteral("daily_usage"))},
        {QStringLiteral("monthly_usage"), number(wallet, QStringLiteral("monthlyUsage"), QStringLiteral("monthly_usage"))},
        {QStringLiteral("max_daily_limit"), number(wallet, QStringLiteral("maxDailyLimit"), QStringLiteral("max_daily_limit"))},
        {QStringLiteral("max_monthly_limit"),
         number(wallet, QStringLiteral("maxMonthlyLimit"), QStringLiteral("max_monthly_limit"))},
        {QStringLiteral("last_update_day"), textOrNull(wallet, QStringLiteral("lastUpdateDay"))},
        {QStringLiteral("last_update_month"), textOrNull(wallet, QStringLiteral("lastUpdateMonth"))},
        {QStringLiteral("operation_id"), operationId},
        {QStringLiteral("device_id"), deviceId},
        {QStringLiteral("updated_at"), StoreTime::utcNow()},
        {QStringLiteral("is_deleted"), false},
        {QStringLiteral("deleted_at"), QVariant()}};
    // The row goes in complete and the names to hold back travel separately, because a new wallet
    // needs its opening balance and usage, and only the second write leaves them out.
    co_await upsertResourceRow(QStringLiteral("v2_wallets"), row, keptBalances(payload, walletBalances()));
}

QCoro::Task<void> OutboxSyncService::upsertResourceRow(QString table, QVariantMap row, QStringList balanceColumns)
{
    // A new machine or wallet arrives whole. An existing one (an edit, or a
    // replay after a top-up or a sale moved it) takes every column but its
    // balances: those move only by operations, each booked once.
    co_await client().from(table).upsert(row, QStringLiteral("id"), true).minimal().execute();
    // Happens after the insert on purpose. Say the server holds 300 and this till sends an edit
    // with 250: the insert does nothing as the id exists, the balance is taken out here, and the
    // update changes the name while 300 stays. With setsBalance the balance is not in this list
    // and 250 is written.
    for (const QString& column : balanceColumns)
        row.remove(column);
    // The update is narrowed to the shop as well as the id, so a row of another shop with the same
    // id is not changed. For a new row it only repeats values just inserted.
    const QVariant id = row.value(QStringLiteral("id"));
    const QVariant shop = row.value(QStringLiteral("shop_id"));
    co_await client().from(table).update(row).eq(QStringLiteral("shop_id"), shop).eq(QStringLiteral("id"), id)
        .minimal().execute();
}

// No operation id is taken here, because setting a mark is repeatable by nature and books no
// amount.
QCoro::Task<void> OutboxSyncService::deleteMachine(QVariantMap payload, QString shopId)
{
    co_await markResourceDeleted(QStringLiteral("v2_machines"), std::move(payload), std::move(shopId));
}

QCoro::Task<void> OutboxSyncService::deleteWallet(QVariantMap payload, QString shopId)
{
    co_await markResourceDeleted(QStringLiteral("v2_wallets"), std::move(payload), std::move(shopId));
}

// The row itself stays on the server, so whatever refers to it still finds it. A replay sets the
// mark again and only moves deleted_at to the later time; if no row matches, nothing changes.
QCoro::Task<void> OutboxSyncService::markResourceDeleted(QString table, QVariantMap payload, QString shopId)
{
    const QString docId = text(payload, QStringLiteral("docId"));
    if (docId.isEmpty())
        co_return;
    const QVariantMap values{{QStringLiteral("is_deleted"), true}, {QStringLiteral("deleted_at"), StoreTime::utcNow()}};
    co_await client().from(table).update(values).eq(QStringLiteral("shop_id"), shopId)
        .eq(QStringLiteral("id"), docId).minimal().execute();
}

QCoro::Task<void> OutboxSyncService::chargeMachine(QString operationId, QVariantMap payload, QString shopId)
{
    // The arguments belong to this coroutine and are not used again, so they are moved on instead
    // of copied. The kind is the only thing in which the two charges differ.
    co_await chargeResource(std::move(operationId), std::move(payload), std::move(shopId), QStringLiteral("machine"));
}

QCoro::Task<void> OutboxSyncService::chargeWallet(QString operationId, QVariantMap payload, QString shopId)
{
    co_await chargeResource(std::move(operationId), std::move(payload), std::move(shopId), QStringLiteral("wallet"));
}

QCoro::Task<void> OutboxSyncService::chargeResource(QString operationId, QVariantMap payload, QString shopId,
                                                    QString kind)
{
    ResourceChargeRequest charge;
    // The kind forms the payload keys as well as p_kind: "machine" reads machineId and
    // machineName, "wallet" reads walletId and walletName. A new kind must therefore follow the
    // same naming in its payload.
    charge.resourceId = text(payload, kind + QStringLiteral("Id"));
    charge.resourceName = text(payload, kind + QStringLiteral("Name"));
    charge.amount = Money::readNumber(payload.value(QStringLiteral("amount")));
    charge.payType = text(payload, QStringLiteral("payType"));
    // A charge without a target, or with a zero or negative amount, ends without an error and
    // without a server call, so this path cannot be used to take money off a balance.
    if (charge.resourceId.isEmpty() || charge.amount <= 0)
        co_return;
    const QString deviceId = co_await localDeviceId();
    // The server does not see the pay type itself, only the yes or no that paidInCash() makes of
    // it. The operation id goes along so that a retry after a lost answer does not charge twice.
    const QVariantMap args{{QStringLiteral("p_shop_id"), shopId},
                           {QStringLiteral("p_operation_id"), operationId},
                           {QStringLiteral("p_device_id"), deviceId},
                           {QStringLiteral("p_kind"), kind},
                           {QStringLiteral("p_resource_id"), charge.resourceId},
                           {QStringLiteral("p_resource_name"), charge.resourceName},
                           {QStringLiteral("p_amount"), charge.amount},
                           {QStringLiteral("p_cash"), charge.paidInCash()},
                           {QStringLiteral("p_person_name"), textOrNull(payload, QStringLiteral("personName"))}};
    co_await client().rpc(QStringLiteral("v2_charge_resource_once"), args);
}

void OutboxSyncService::registerResourceUploads()
{
    using S = OutboxSyncService;
    // The entity is the table's name, and the operation name picks the handler within it.
    // Deletions are registered the same way although their handlers take no operation id.
    addHandler(QStringLiteral("v2_machines"), QStringLiteral("add_machine"), &S::addMachine);
    addHandler(QStringLiteral("v2_wallets"), QStringLiteral("add_wallet"), &S::addWallet);
    addHandler(QStringLiteral("v2_machines"), QStringLiteral("delete_machine"), &S::deleteMachine);
    addHandler(QStringLiteral("v2_wallets"), QStringLiteral("delete_wallet"), &S::deleteWallet);
    addHandler(QStringLiteral("v2_machines"), QStringLiteral("charge_machine"), &S::chargeMachine);
    addHandler(QStringLiteral("v2_wallets"), QStringLiteral("charge_wallet"), &S::chargeWallet);
}
