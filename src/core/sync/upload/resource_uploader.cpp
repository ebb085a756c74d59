// Upload of machines and wallets: a new one as its whole row, an edit as a
// change without its balances (but with a balance the user set), a deletion as
// a mark, a top-up as its posting plan booked in one call.
#include "sync/upload/resource_uploader.h"

#include "local_db/store_time.h"
#include "models/client_operation_time.h"
#include "money/money.h"
#include "operations/plan_booking.h"
#include "operations/resource_charge_posting.h"
#include "remote/backend_client.h"
#include "sync/outbox_payload.h"
#include "sync/upload/plan_upload.h"

using namespace OutboxPayload;

namespace {
// The camel-case key's value when present, else the snake-case one's, as a number.
double number(const QVariantMap& map, const QString& camel, const QString& snake) {
    // A camel-case key that is present wins even if its value is 0; the snake-case key is read
    // only when the camel-case one is not present.
    return Money::readNumber(isPresent(map, camel) ? map.value(camel) : map.value(snake));
}

// A machine has this one balance column, so an edit that sets the balance leaves the list empty
// and the update writes every column of the row.
QStringList machineBalances() { return {QStringLiteral("balance")}; }

// current_balance has to stay first, because keptBalances drops the first entry when the user set
// the balance. The four usage columns after it are never written by an update, only by the insert
// of a new wallet.
QStringList walletBalances() {
    return {QStringLiteral("current_balance"), QStringLiteral("daily_usage"), QStringLiteral("monthly_usage"),
            QStringLiteral("last_update_day"), QStringLiteral("last_update_month")};
}
// The balance columns an upload leaves as the server holds them: all of them,
// unless the user set the balance itself (then only the usage figures).
QStringList keptBalances(const QVariantMap& payload, QStringList columns) {
    // Only the first entry goes: a machine's list becomes empty, a wallet's keeps its four usage
    // columns. A new row's payload has no setsBalance, which reads as false, so its list stays
    // whole. Both lists hold at least one entry, which removeFirst needs.
    if (payload.value(QStringLiteral("setsBalance")).toBool()) columns.removeFirst();
    return columns;
}

// An edit's payload says whether it sets the balance; a new machine's or wallet's says nothing.
bool isEdit(const QVariantMap& payload) { return isPresent(payload, QStringLiteral("setsBalance")); }
} // namespace

// Handles both a new machine and an edit of one; isEdit tells upsertResourceRow which it is. A
// payload without a docId ends the upload normally, with no request sent.
QCoro::Task<void> ResourceUploader::addMachine(QString operationId, QVariantMap payload, QString shopId) {
    const QString docId = text(payload, QStringLiteral("docId"));
    const QVariantMap machine = object(payload, QStringLiteral("machine"));
    if (docId.isEmpty()) co_return;
    const QString deviceId = co_await localDeviceId();
    // The document id fills both id and firebase_doc_id, so the row can be found by either.
    // is_deleted and deleted_at are not among the balance columns, so an update writes them too
    // and clears a deletion mark the row had.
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
    co_await upsertResourceRow(QStringLiteral("v2_machines"), row, keptBalances(payload, machineBalances()),
                               isEdit(payload));
}

// Works like addMachine, for new wallets and edits alike. The balance, usage and limit figures may
// be stored under camel-case or snake-case keys; the two last_update values are read from
// camel-case keys only and are sent as null when they hold no text.
QCoro::Task<void> ResourceUploader::addWallet(QString operationId, QVariantMap payload, QString shopId) {
    const QString docId = text(payload, QStringLiteral("docId"));
    const QVariantMap wallet = object(payload, QStringLiteral("wallet"));
    if (docId.isEmpty()) co_return;
    const QString deviceId = co_await localDeviceId();
    // The row holds every column, usage figures included, because a new wallet is inserted from it
    // whole. upsertResourceRow later strips the columns that an existing wallet must keep.
    const QVariantMap row{
        {QStringLiteral("id"), docId},
        {QStringLiteral("shop_id"), shopId},
        {QStringLiteral("firebase_doc_id"), docId},
        {QStringLiteral("name"), text(wallet, QStringLiteral("name"))},
        {QStringLiteral("current_balance"),
         number(wallet, QStringLiteral("currentBalance"), QStringLiteral("current_balance"))},
        {QStringLiteral("daily_usage"), number(wallet, QStringLiteral("dailyUsage"), QStringLiteral("daily_usage"))},
        {QStringLiteral("monthly_usage"),
         number(wallet, QStringLiteral("monthlyUsage"), QStringLiteral("monthly_usage"))},
        {QStringLiteral("max_daily_limit"),
         number(wallet, QStringLiteral("maxDailyLimit"), QStringLiteral("max_daily_limit"))},
        {QStringLiteral("max_monthly_limit"),
         number(wallet, QStringLiteral("maxMonthlyLimit"), QStringLiteral("max_monthly_limit"))},
        {QStringLiteral("last_update_day"), textOrNull(wallet, QStringLiteral("lastUpdateDay"))},
        {QStringLiteral("last_update_month"), textOrNull(wallet, QStringLiteral("lastUpdateMonth"))},
        {QStringLiteral("operation_id"), operationId},
        {QStringLiteral("device_id"), deviceId},
        {QStringLiteral("updated_at"), StoreTime::utcNow()},
        {QStringLiteral("is_deleted"), false},
        {QStringLiteral("deleted_at"), QVariant()}};
    co_await upsertResourceRow(QStringLiteral("v2_wallets"), row, keptBalances(payload, walletBalances()),
                               isEdit(payload));
}

QCoro::Task<void> ResourceUploader::upsertResourceRow(QString table, QVariantMap row, QStringList balanceColumns,
                                                      bool edit) {
    // A new machine or wallet arrives whole. An existing one (an edit, or a
    // replay after a top-up or a sale moved it) takes every column but its
    // balances: those move only by operations, each booked once. An edit is a
    // change alone, so a member who may only edit balances never inserts one.
    if (!edit) co_await client().from(table).upsert(row, QStringLiteral("id"), true).minimal().execute();
    // This has to come after the insert, which needs the opening balances. For an edit with
    // setsBalance true, a wallet's row loses its four usage columns but keeps current_balance, so
    // the user's figure is written; with setsBalance false all five go.
    for (const QString& column : balanceColumns) row.remove(column);
    const QVariant id = row.value(QStringLiteral("id"));
    const QVariant shop = row.value(QStringLiteral("shop_id"));
    // Runs for a new row as well, repeating the values just inserted. That is what lets one path
    // serve a first upload and a replay: on a replay the row already exists, and this step brings
    // its name and limits up to date without moving its balances.
    co_await client()
        .from(table)
        .update(row)
        .eq(QStringLiteral("shop_id"), shop)
        .eq(QStringLiteral("id"), id)
        .minimal()
        .execute();
}

QCoro::Task<void> ResourceUploader::deleteMachine(QVariantMap payload, QString shopId) {
    co_await markResourceDeleted(QStringLiteral("v2_machines"), std::move(payload), std::move(shopId));
}

QCoro::Task<void> ResourceUploader::deleteWallet(QVariantMap payload, QString shopId) {
    co_await markResourceDeleted(QStringLiteral("v2_wallets"), std::move(payload), std::move(shopId));
}

// The row stays on the server and only gets the two deletion columns, so its balances and history
// links are untouched. An empty docId ends the upload before any request. The deletion time is the
// time of upload, not a time from the payload.
QCoro::Task<void> ResourceUploader::markResourceDeleted(QString table, QVariantMap payload, QString shopId) {
    const QString docId = text(payload, QStringLiteral("docId"));
    if (docId.isEmpty()) co_return;
    const QVariantMap values{{QStringLiteral("is_deleted"), true}, {QStringLiteral("deleted_at"), StoreTime::utcNow()}};
    co_await client()
        .from(table)
        .update(values)
        .eq(QStringLiteral("shop_id"), shopId)
        .eq(QStringLiteral("id"), docId)
        .minimal()
        .execute();
}

// Builds the arguments of a top-up's booking without sending them. Any action other than
// charge_wallet is treated as a machine's, so a new kind of resource needs its own case here.
std::optional<PlanUpload::Call> PlanUpload::chargeCall(const Operation& operation, const QVariantMap& payload) {
    ResourceChargeRequest charge;
    charge.kind = operation.action == QLatin1String("charge_wallet") ? ResourceChargeRequest::Kind::Wallet
                                                                     : ResourceChargeRequest::Kind::Machine;
    // The kind name is the prefix of the payload keys and also the kind given to the resource row:
    // "wallet" would read walletId and walletName.
    const QString kind = charge.kindName();
    charge.resourceId = text(payload, kind + QStringLiteral("Id"));
    charge.resourceName = text(payload, kind + QStringLiteral("Name"));
    charge.amount = Money::readNumber(payload.value(QStringLiteral("amount")));
    charge.payType = text(payload, QStringLiteral("payType"));
    charge.personName = text(payload, QStringLiteral("personName"));
    // Without a resource, or with an amount of 0 or less, there is nothing to book and no call is
    // built.
    if (charge.resourceId.isEmpty() || charge.amount <= 0) return std::nullopt;
    const QString time = text(payload, QStringLiteral("client_event_time"), StoreTime::utcNow());

    // The plan is worked out again from the payload and the operation id at each attempt, so a
    // retry starts from the same inputs as the first try.
    const ResourceChargePosting::Plan plan = ResourceChargePosting::plan(charge, operation.operationId);
    // The balance travels as a change, not as a new total, so top-ups from several devices add up
    // instead of overwriting each other. The day comes from the payload, so a late upload does not
    // depend on the day it is sent.
    QVariantList rows{PlanBooking::resourceRow(kind, charge.resourceId, plan.balanceDelta, plan.walletUsage,
                                               ClientOperationTime::eventDay(payload))};
    if (plan.cash) {
        // A top-up has at most one cash move, but routing works on lists, so the move is wrapped
        // in a list of one.
        const QList<SalePosting::CashMove> moves{*plan.cash};
        const PlanBooking::Cash cash =
            PlanBooking::linkedMoves(moves, cashRouting(payload, operation.shopId, moves), time);
        rows << cash.rows;
        // routed answers for each move in order, so its first entry is this move's. The drawer row
        // is added only when the move did not go to a linked account; adding both would count the
        // cash twice.
        if (!cash.routed.first()) rows << PlanBooking::drawerRow(plan.cash->row, time);
    }
    // The empty second argument is where a sale passes its invoice's document id; a top-up has no
    // invoice to name.
    if (plan.credit) rows << PlanBooking::personRow(*plan.credit, std::nullopt, time);
    return bookingCall(QStringLiteral("v2_book_resource_charge"), operation, payload, {{QStringLiteral("rows"), rows}});
}

// Edits have no action of their own: they arrive as add_machine or add_wallet and are told apart
// by setsBalance. The two charges name no method here, since they are booked from a plan.
ResourceUploader::ResourceUploader() {
    using S = ResourceUploader;
    take(QStringLiteral("v2_machines"), QStringLiteral("add_machine"), &S::addMachine);
    take(QStringLiteral("v2_wallets"), QStringLiteral("add_wallet"), &S::addWallet);
    take(QStringLiteral("v2_machines"), QStringLiteral("delete_machine"), &S::deleteMachine);
    take(QStringLiteral("v2_wallets"), QStringLiteral("delete_wallet"), &S::deleteWallet);
    takeBooking(QStringLiteral("v2_machines"), QStringLiteral("charge_machine"));
    takeBooking(QStringLiteral("v2_wallets"), QStringLiteral("charge_wallet"));
}
