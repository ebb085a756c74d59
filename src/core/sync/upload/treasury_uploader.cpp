// Upload of treasury rows and treasury links: a drawer move or a transfer as
// its rows booked in one call, an account as its row.
#include "sync/upload/treasury_uploader.h"

#include "errors/tavlem_error.h"
#include "local_db/store_time.h"
#include "operations/liquidity_posting.h"
#include "operations/plan_booking.h"
#include "remote/backend_client.h"
#include "sync/outbox_payload.h"
#include "sync/upload/plan_upload.h"

using namespace OutboxPayload;

namespace {
// A drawer movement as a signed cash row.
SalePosting::TreasuryRow drawerMove(const TreasuryRowPosting& posting) {
    // Only the exact type "OUT" flips the sign: an OUT of 50 becomes -50, while a row of another
    // type keeps its amount as given.
    return {posting.docId, posting.type == QLatin1String("OUT") ? -posting.amount : posting.amount, posting.title,
            posting.note};
}
// When a movement happened: its own time, else the operation's.
QString eventTime(const TreasuryRowPosting& posting, const QVariantMap& payload) {
    // A valid own time is converted to UTC with milliseconds, so rows from devices in different
    // time zones sort together. The current time is handed over only as the fallback for the
    // operation's time.
    return posting.happenedAt.isValid() ? posting.happenedAt.toUTC().toString(Qt::ISODateWithMs)
                                        : text(payload, QStringLiteral("client_event_time"), StoreTime::utcNow());
}
} // namespace

// Plans a single drawer row for the booking procedure. Without a document id, or for an ACCOUNT,
// there is no call: upsertTreasuryAccount writes an account as a table row instead of a signed
// movement.
std::optional<PlanUpload::Call> PlanUpload::drawerMoveCall(const Operation& operation, const QVariantMap& payload) {
    const TreasuryRowPosting posting = TreasuryRowPosting::fromPayload(payload);
    if (posting.docId.isEmpty() || posting.type == QLatin1String("ACCOUNT")) return std::nullopt;
    // A movement queued on its own by an earlier transfer names the transfer.
    QVariantMap plan{{QStringLiteral("rows"),
                      QVariantList{PlanBooking::drawerRow(drawerMove(posting), eventTime(posting, payload))}}};
    // The key is added only when the context names a transfer, so an ordinary move sends a plan
    // with nothing but its rows.
    const QString transferId = posting.cashContext.value(QStringLiteral("transfer_id")).toString();
    if (!transferId.isEmpty()) plan.insert(QStringLiteral("transfer_id"), transferId);
    return bookingCall(QStringLiteral("v2_book_cash_move"), operation, payload, plan);
}

// Plans both sides of a transfer in one call, so neither side is sent without the other. If either
// document id is missing, no call is made at all.
std::optional<PlanUpload::Call> PlanUpload::transferCall(const Operation& operation, const QVariantMap& payload) {
    const auto transfer = LiquidityPosting::TransferPosting::fromPayload(payload);
    if (transfer.account.docId.isEmpty() || transfer.movement.docId.isEmpty()) return std::nullopt;
    // The account row carries a change and not a new balance, while the drawer row takes its sign
    // from the movement's type, as for a single move.
    const QVariantList rows{
        PlanBooking::accountRow(QStringLiteral("account"), transfer.account.docId, transfer.accountDelta()),
        PlanBooking::drawerRow(drawerMove(transfer.movement), eventTime(transfer.movement, payload))};
    return bookingCall(QStringLiteral("v2_book_cash_move"), operation, payload, {{QStringLiteral("rows"), rows}});
}

// Splits one queued action in two: an account goes to its own row upload, and anything else is
// booked as a drawer move.
QCoro::Task<void> TreasuryUploader::upsertTreasury(QString operationId, QVariantMap payload, QString shopId) {
    // The type is copied out here because the payload is moved away in the branches below.
    const QString type = TreasuryRowPosting::fromPayload(payload).type;
    if (type == QLatin1String("ACCOUNT"))
        co_await upsertTreasuryAccount(std::move(operationId), std::move(payload), std::move(shopId));
    else
        co_await book(QStringLiteral("upsert_treasury"), std::move(operationId), std::move(payload), std::move(shopId));
}

// Writes an account in one of two ways. With a transfer in its cash context, the whole row
// replaces what the server has. Otherwise the row is inserted if new and then updated without its
// balance.
QCoro::Task<void> TreasuryUploader::upsertTreasuryAccount(QString operationId, QVariantMap payload, QString shopId) {
    const TreasuryRowPosting posting = TreasuryRowPosting::fromPayload(payload);
    // Checked before the context is registered, so a payload without an id sends nothing and ends
    // without an error.
    if (posting.docId.isEmpty()) co_return;
    const QString deviceId = co_await localDeviceId();
    // Awaited before any row is written, so the context is there when the row arrives with the
    // same operation and device id.
    co_await registerMovementContext(shopId, operationId, deviceId, QStringLiteral("upsert_treasury"), payload);
    // The document id serves both as the row's id and as half of the key it is matched by. Writing
    // is_deleted as false and deleted_at as null also brings back an account that was marked
    // deleted.
    QVariantMap row{
        {QStringLiteral("id"), posting.docId},
        {QStringLiteral("shop_id"), shopId},
        {QStringLiteral("firebase_doc_id"), posting.docId},
        {QStringLiteral("title"), posting.title},
        {QStringLiteral("note"), textOrNull(payload, QStringLiteral("note"))},
        {QStringLiteral("amount"), posting.amount},
        {QStringLiteral("type"), posting.type},
        {QStringLiteral("happened_at"),
         posting.happenedAt.isValid() ? QVariant(posting.happenedAt.toUTC().toString(Qt::ISODateWithMs)) : QVariant()},
        {QStringLiteral("operation_id"), operationId},
        {QStringLiteral("device_id"), deviceId},
        {QStringLiteral("is_deleted"), false},
        {QStringLiteral("deleted_at"), QVariant()}};
    // An account row queued by an earlier transfer carries the balance after it.
    if (posting.cashContext.contains(QStringLiteral("transfer_id"))) {
        // The amount here is a resulting balance and not a change, so sending the row twice leaves
        // the same value. The shop and document id together decide which row is replaced.
        co_await client()
            .from(QStringLiteral("v2_treasuries"))
            .upsert(row, QStringLiteral("shop_id,firebase_doc_id"))
            .minimal()
            .execute();
        co_return;
    }
    // A new account arrives whole; an existing one (a rename) keeps its balance,
    // which moves only by operations, each booked once.
    co_await client()
        .from(QStringLiteral("v2_treasuries"))
        .upsert(row, QStringLiteral("shop_id,firebase_doc_id"), true)
        .minimal()
        .execute();
    // Without this the update would overwrite the balance. If the server holds 300 and a rename
    // arrives with amount 250, the insert leaves the row alone, the update changes the title, and
    // 300 stays.
    row.remove(QStringLiteral("amount"));
    // The existing row is found by shop and document id, so its primary key must stay as it is,
    // even where it differs from the document id.
    row.remove(QStringLiteral("id"));
    // Runs for a new account as well, where it only writes again the values just inserted.
    co_await client()
        .from(QStringLiteral("v2_treasuries"))
        .update(row)
        .eq(QStringLiteral("shop_id"), shopId)
        .eq(QStringLiteral("firebase_doc_id"), posting.docId)
        .minimal()
        .execute();
}

// Marks the row as deleted and keeps it in the table, with the operation that did it. A repeat
// changes nothing but the deletion time.
QCoro::Task<void> TreasuryUploader::deleteTreasury(QString operationId, QVariantMap payload, QString shopId) {
    const QString docId = text(payload, QStringLiteral("docId"));
    if (docId.isEmpty()) co_return;
    const QVariantMap values{{QStringLiteral("is_deleted"), true},
                             {QStringLiteral("operation_id"), operationId},
                             {QStringLiteral("deleted_at"), StoreTime::utcNow()}};
    co_await client()
        .from(QStringLiteral("v2_treasuries"))
        .update(values)
        .eq(QStringLiteral("shop_id"), shopId)
        .eq(QStringLiteral("firebase_doc_id"), docId)
        .minimal()
        .execute();
}

// Writes a link as a whole row. Its own id, the treasury and the source's type and name are
// required; the source id is optional and goes as null when absent.
QCoro::Task<void> TreasuryUploader::upsertTreasuryLink(QString operationId, QVariantMap payload, QString shopId) {
    const QString docId = trimmedText(payload, QStringLiteral("docId"));
    const QString treasuryId = trimmedText(payload, QStringLiteral("treasuryId"));
    const QString sourceType = trimmedText(payload, QStringLiteral("sourceType"));
    const QString sourceName = trimmedText(payload, QStringLiteral("sourceName"));
    // The values are already trimmed, so one made up only of spaces counts as missing and nothing
    // is sent.
    if (docId.isEmpty() || treasuryId.isEmpty() || sourceType.isEmpty() || sourceName.isEmpty()) co_return;
    // Taken once, so both update columns of the row hold exactly the same time.
    const QString now = StoreTime::utcNow();
    const QString deviceId = co_await localDeviceId();
    const QVariantMap row{{QStringLiteral("id"), docId},
                          {QStringLiteral("shop_id"), shopId},
                          {QStringLiteral("treasury_id"), treasuryId},
                          {QStringLiteral("source_type"), sourceType},
                          {QStringLiteral("source_id"), trimmedOrNull(payload, QStringLiteral("sourceId"))},
                          {QStringLiteral("source_name"), sourceName},
                          {QStringLiteral("operation_id"), operationId},
                          {QStringLiteral("device_id"), deviceId},
                          {QStringLiteral("updated_at"), now},
                          {QStringLiteral("server_updated_at"), now},
                          {QStringLiteral("is_deleted"), false},
                          {QStringLiteral("deleted_at"), QVariant()}};
    // Matched by id alone: sending the same link again replaces its row, and is_deleted being
    // false revives a link deleted before.
    co_await client().from(QStringLiteral("v2_treasury_links")).upsert(row, QStringLiteral("id")).minimal().execute();
}

// Marks the link as deleted within its shop. The three time columns share one value, so the
// deletion also counts as the row's latest update.
QCoro::Task<void> TreasuryUploader::deleteTreasuryLink(QVariantMap payload, QString shopId) {
    const QString docId = trimmedText(payload, QStringLiteral("docId"));
    if (docId.isEmpty()) co_return;
    const QString now = StoreTime::utcNow();
    const QVariantMap values{{QStringLiteral("is_deleted"), true},
                             {QStringLiteral("deleted_at"), now},
                             {QStringLiteral("updated_at"), now},
                             {QStringLiteral("server_updated_at"), now}};
    co_await client()
        .from(QStringLiteral("v2_treasury_links"))
        .update(values)
        .eq(QStringLiteral("shop_id"), shopId)
        .eq(QStringLiteral("id"), docId)
        .minimal()
        .execute();
}

// Ties each queued action to its upload step, by table and action name. Both strings must match
// what was queued for the step to be found.
TreasuryUploader::TreasuryUploader() {
    using S = TreasuryUploader;
    takeBooking(QStringLiteral("v2_treasuries"), QStringLiteral("upsert_treasury"), &S::upsertTreasury);
    // A transfer has no step of its own, since it is always a booking; upsert_treasury needs one
    // to tell accounts from drawer moves.
    takeBooking(QStringLiteral("v2_treasuries"), QStringLiteral("transfer_treasury"));
    take(QStringLiteral("v2_treasuries"), QStringLiteral("delete_treasury"), &S::deleteTreasury);
    take(QStringLiteral("v2_treasury_links"), QStringLiteral("upsert_treasury_link"), &S::upsertTreasuryLink);
    take(QStringLiteral("v2_treasury_links"), QStringLiteral("delete_treasury_link"), &S::deleteTreasuryLink);
}
