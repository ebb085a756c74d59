/*
 * Drives the outbox service against a real local database and checks the queued rows it leaves
 * behind. Operations enter through queueOperation, or straight through SQL where a payload or
 * status has to be unusual, and then move between pending, processing, failed, dead_letter and
 * applied as the mark calls are made. The other tests cover what is worked out from the rows, such
 * as invoice deletion intents and rewritten product ids, and the retry delay. The last one starts
 * a drain that fails and checks that its operation stays queued.
 */
#include "errors/tavlem_error.h"
#include "local_db/local_outbox_service.h"
#include "local_db/tavlem_local_database.h"
#include "support/queued_operation.h"
#include "support/temp_app_dir.h"

#include <QCoroTask>
#include <QJsonDocument>
#include <QRegularExpression>

namespace {

// The tests share one shop id and reach the service and the database through their single
// instances, so a row inserted by hand is visible to the service at once.
class OutboxServiceTest : public TempAppDirTest {
protected:
    static inline const QString kShop = QStringLiteral("shop-1");

    LocalOutboxService& outbox = LocalOutboxService::instance();

    // Operations queued at the same created_at fall back to rowid, which keeps the indexes used by
    // the tests stable.
    DbRows rows() {
        return TavlemLocalDatabase::instance().openedDatabase().select(
            QStringLiteral("SELECT * FROM local_outbox_operations ORDER BY created_at, rowid"));
    }
    // Text that is not JSON, or whose top level is not an object, comes back as an empty map.
    static QVariantMap payloadOf(const DbRow& row) {
        return QJsonDocument::fromJson(row.value(QStringLiteral("payload")).toString().toUtf8()).toVariant().toMap();
    }
    // Goes around the service so that a payload can be malformed and a status can be set directly.
    // The operation id is also written as created_at and updated_at, so ids such as "1-op-a" and
    // "6-op-f" set the age order of the rows. The entity is v2_invoices whatever the action.
    void insertRaw(const QString& operationId, const QString& action, const QVariant& payload,
                   const QString& status = QStringLiteral("pending")) {
        TavlemLocalDatabase::instance().openedDatabase().execute(
            QStringLiteral("INSERT INTO local_outbox_operations (id, shop_id, device_id, operation_id, entity, action, "
                           "payload, status, retry_count, created_at, updated_at) "
                           "VALUES (?, ?, 'dev', ?, 'v2_invoices', ?, ?, ?, 0, ?, ?)"),
            {outbox.generateUuidV4(), kShop, operationId, action, payload, status, operationId, operationId});
    }
};
} // namespace

TEST_F(OutboxServiceTest, GeneratesVersion4Uuids) {
    // The third group has to start with the version digit 4, and the fourth with 8, 9, a or b,
    // which carry the variant bits.
    const QRegularExpression shape(
        QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$"));
    // A repeated id would collapse in the set and leave fewer than 200 entries.
    QSet<QString> seen;
    for (int i = 0; i < 200; ++i) {
        const QString id = outbox.generateUuidV4();
        EXPECT_TRUE(shape.match(id).hasMatch()) << id.toStdString();
        seen.insert(id);
    }
    EXPECT_EQ(seen.size(), 200);
}

TEST_F(OutboxServiceTest, EnqueueStampsClientTimeAndActorAndReplacesTheSameOperation) {
    // The payload queued below names no actor, so user-7 can only come from this provider.
    outbox.setSignedInUserIdProvider([] { return QVariant(QStringLiteral("user-7")); });
    queueOperation({kShop, QStringLiteral("dev-1")}, {QStringLiteral("upsert_product"),
                                                      QStringLiteral("v2_products"),
                                                      {{QStringLiteral("docId"), QStringLiteral("p1")}},
                                                      QStringLiteral("op-1")});
    auto stored = rows();
    ASSERT_EQ(stored.size(), 1);
    const QString rowId = stored[0].value(QStringLiteral("id")).toString();
    const QString createdAt = stored[0].value(QStringLiteral("created_at")).toString();
    EXPECT_TRUE(createdAt.endsWith(QLatin1Char('Z')));
    QVariantMap payload = payloadOf(stored[0]);
    EXPECT_EQ(payload.value(QStringLiteral("actorUserId")).toString(), QStringLiteral("user-7"));
    EXPECT_TRUE(payload.value(QStringLiteral("client_event_time")).toString().endsWith(QLatin1Char('Z')));
    EXPECT_TRUE(payload.contains(QStringLiteral("client_timezone_offset_minutes")));
    EXPECT_EQ(payload.value(QStringLiteral("client_time_version")).toInt(), 1);
    EXPECT_EQ(stored[0].value(QStringLiteral("status")).toString(), QStringLiteral("pending"));

    // A failed row queued again under its operation id is replaced and reset.
    outbox.markFailed(QStringLiteral("Connection refused"), QStringLiteral("op-1"), kShop);
    // The provider still answers user-7 here, so the explicit null actor in this payload shows
    // whether stamping overwrites a key that is already there.
    queueOperation({kShop, QStringLiteral("dev-2")}, {QStringLiteral("delete_product"),
                                                      QStringLiteral("v2_products"),
                                                      {{QStringLiteral("actorUserId"), QVariant()}},
                                                      QStringLiteral("op-1")});
    stored = rows();
    ASSERT_EQ(stored.size(), 1);
    // The replacement keeps the row's id and created_at, so the operation holds its place in the
    // created_at order while its action, device and payload change.
    EXPECT_EQ(stored[0].value(QStringLiteral("id")).toString(), rowId);
    EXPECT_EQ(stored[0].value(QStringLiteral("created_at")).toString(), createdAt);
    EXPECT_EQ(stored[0].value(QStringLiteral("action")).toString(), QStringLiteral("delete_product"));
    EXPECT_EQ(stored[0].value(QStringLiteral("device_id")).toString(), QStringLiteral("dev-2"));
    EXPECT_EQ(stored[0].value(QStringLiteral("status")).toString(), QStringLiteral("pending"));
    EXPECT_EQ(stored[0].value(QStringLiteral("retry_count")).toLongLong(), 0);
    EXPECT_FALSE(stored[0].value(QStringLiteral("last_error")).isValid());
    EXPECT_FALSE(stored[0].value(QStringLiteral("next_retry_at")).isValid());
    // A key present in the payload stays, even when it is null.
    payload = payloadOf(stored[0]);
    EXPECT_TRUE(payload.contains(QStringLiteral("actorUserId")));
    EXPECT_TRUE(payload.value(QStringLiteral("actorUserId")).isNull());
}

TEST_F(OutboxServiceTest, OperationStateFollowsRetriesUpToTheDeadLetter) {
    const QString op = QStringLiteral("op-2");
    EXPECT_FALSE(outbox.getOperationState(op, kShop).has_value());
    queueOperation({kShop, QStringLiteral("dev")},
                   {QStringLiteral("upsert_customer"), QStringLiteral("v2_customers"), {}, op});
    EXPECT_EQ(outbox.getOperationState(op, kShop)->status, QStringLiteral("pending"));
    // The state is looked up by operation and shop together: the same operation id under another
    // shop finds nothing.
    EXPECT_FALSE(outbox.getOperationState(op, QStringLiteral("other-shop")).has_value());

    auto& db = TavlemLocalDatabase::instance().openedDatabase();
    const QVariant synchronous =
        db.selectOne(QStringLiteral("PRAGMA synchronous")).value(QStringLiteral("synchronous"));
    ASSERT_EQ(synchronous.toInt(), 2); // every other commit waits for the disk
    // Each round is one upload attempt that starts and then fails on the network, so eleven rounds
    // leave a retry count of 11 and a row that is still retryable.
    for (int attempt = 1; attempt <= 11; ++attempt) {
        outbox.markProcessing(op, kShop);
        EXPECT_EQ(outbox.getOperationState(op, kShop)->status, QStringLiteral("processing"));
        // The unsynced upload marks leave every other commit fully synced.
        EXPECT_EQ(db.selectOne(QStringLiteral("PRAGMA synchronous")).value(QStringLiteral("synchronous")), synchronous);
        outbox.markFailed(QStringLiteral("SocketException: host down"), op, kShop);
    }
    auto state = outbox.getOperationState(op, kShop);
    EXPECT_EQ(state->status, QStringLiteral("failed"));
    EXPECT_EQ(state->retryCount, 11);
    EXPECT_TRUE(state->isFailed());
    EXPECT_TRUE(state->isRetryableFailure());
    // A till offline for hours never gives its rows up for want of the network.
    outbox.markFailed(QStringLiteral("network Connection closed"), op, kShop);
    state = outbox.getOperationState(op, kShop);
    EXPECT_EQ(state->status, QStringLiteral("failed"));
    // One more network failure does not raise the count past 11.
    EXPECT_EQ(state->retryCount, 11);

    // A constraint violation is no network failure: it takes the count from 11 to 12 and the row
    // to dead_letter, where it is no longer retried.
    outbox.markFailed(QStringLiteral("violates check constraint"), op, kShop);
    state = outbox.getOperationState(op, kShop);
    EXPECT_EQ(state->status, QStringLiteral("dead_letter"));
    EXPECT_EQ(state->retryCount, 12);
    EXPECT_FALSE(state->isRetryableFailure());

    // Even a dead-lettered operation can still be marked applied.
    outbox.markApplied(op, kShop);
    EXPECT_TRUE(outbox.getOperationState(op, kShop)->isApplied());
    EXPECT_EQ(db.selectOne(QStringLiteral("PRAGMA synchronous")).value(QStringLiteral("synchronous")), synchronous);
}

TEST_F(OutboxServiceTest, RetryDelayDoublesUpToFifteenMinutesWithAtMostTwentyPercentJitter) {
    // Pairs of attempt and base delay in seconds. The delay is 2 to the power of the attempt, with
    // attempt 0 treated like 1: attempt 9 gives 512, and attempt 10 would give 1024 but is held at
    // 900.
    const QList<QPair<int, qint64>> cases = {{0, 2}, {1, 2}, {2, 4}, {9, 512}, {10, 900}, {11, 900}};
    for (const auto& [attempt, baseSeconds] : cases) {
        const qint64 ms = outbox.retryDelayForAttempt(attempt).count();
        // Jitter only lengthens the delay. It is added after the cap, so attempt 10 may wait from
        // 900000 up to 1080000 ms.
        EXPECT_GE(ms, baseSeconds * 1000) << attempt;
        EXPECT_LE(ms, baseSeconds * 1200) << attempt;
    }
}

TEST_F(OutboxServiceTest, InvoiceDeletionIntentsSkipBadPayloadsAndKeepTheLatestPerInvoice) {
    // The padded id is trimmed to inv-1, so this row and the sixth name the same invoice. The rows
    // between them give no intent: text that is not JSON, an array, a blank id and an action that
    // deletes nothing.
    insertRaw(QStringLiteral("1-op-a"), QStringLiteral("hide_invoice"), QStringLiteral(R"({"docId":" inv-1 "})"));
    insertRaw(QStringLiteral("2-op-b"), QStringLiteral("hide_invoice"), QStringLiteral("not json"));
    insertRaw(QStringLiteral("3-op-c"), QStringLiteral("hide_invoice"), QStringLiteral("[1,2]"));
    insertRaw(QStringLiteral("4-op-d"), QStringLiteral("hide_invoice"), QStringLiteral(R"({"docId":"  "})"));
    insertRaw(QStringLiteral("5-op-e"), QStringLiteral("create_sale_invoice"), QStringLiteral(R"({"docId":"inv-2"})"));
    insertRaw(QStringLiteral("6-op-f"), QStringLiteral("hide_invoice"), QStringLiteral(R"({"docId":"inv-1","x":1})"),
              QStringLiteral("applied"));

    const auto intents = outbox.invoiceDeletionIntents(kShop);
    ASSERT_EQ(intents.size(), 1);
    // The sixth row wins over the first because it is later, even though it is already applied.
    const LocalInvoiceDeletionIntent intent = intents.value(QStringLiteral("inv-1"));
    EXPECT_EQ(intent.operationId, QStringLiteral("6-op-f"));
    EXPECT_EQ(intent.status, QStringLiteral("applied"));
    EXPECT_EQ(intent.payload.value(QStringLiteral("x")).toInt(), 1);

    auto& db = TavlemLocalDatabase::instance().openedDatabase();
    // inv-2 has a pending create. inv-1 has only hide operations, which do not count as one.
    EXPECT_TRUE(outbox.hasUnappliedInvoiceCreateInDatabase(db, QStringLiteral("inv-2"), kShop));
    EXPECT_FALSE(outbox.hasUnappliedInvoiceCreateInDatabase(db, QStringLiteral("inv-1"), kShop));
}

TEST_F(OutboxServiceTest, ReplacesWholeProductIdsInUnappliedPayloads) {
    insertRaw(QStringLiteral("op-1"), QStringLiteral("create_sale_invoice"),
              QStringLiteral(R"({"items":[{"product":{"documentId":"A"},"name":"AB"}],"A":"keep"})"));
    insertRaw(QStringLiteral("op-2"), QStringLiteral("upsert_product"), QStringLiteral(R"({"docId":"A"})"),
              QStringLiteral("applied"));
    // The new id comes first and the old one second. Only a whole value equal to A changes: the
    // name "AB" and the key "A" stay, and so does the applied row.
    outbox.replaceIdInPendingOperations(QStringLiteral("B"), QStringLiteral("A"), kShop);
    const auto stored = rows();
    const QVariantMap first = payloadOf(stored[0]);
    const QVariantMap line = first.value(QStringLiteral("items")).toList().first().toMap();
    EXPECT_EQ(line.value(QStringLiteral("product")).toMap().value(QStringLiteral("documentId")).toString(),
              QStringLiteral("B"));
    EXPECT_EQ(line.value(QStringLiteral("name")).toString(), QStringLiteral("AB"));
    EXPECT_EQ(first.value(QStringLiteral("A")).toString(), QStringLiteral("keep"));
    EXPECT_EQ(payloadOf(stored[1]).value(QStringLiteral("docId")).toString(), QStringLiteral("A"));
}

TEST_F(OutboxServiceTest, AFailedDrainAfterACommitIsLoggedAndTheRowsStayQueued) {
    // The counter is shared with the callback, which the service holds on to, so it stays valid
    // however long that callback is kept.
    const auto drains = std::make_shared<int>(0);
    outbox.setFlush([drains](int limit) -> QCoro::Task<void> {
        ++*drains;
        EXPECT_EQ(limit, 10);
        throw StateError(QStringLiteral("gateway unreachable"));
        // Never reached, but it makes the lambda a coroutine, so the throw ends up in the returned
        // task instead of leaving the call itself.
        co_return;
    });
    queueOperation({kShop, QStringLiteral("dev")},
                   {QStringLiteral("create_sale_invoice"), QStringLiteral("v2_invoices"), {}, QStringLiteral("op-1")});
    LogCapture log;
    outbox.startFlush(10);
    // Gives the event loop a turn, so that the drain has run and its failure is logged before the
    // checks.
    processEvents();
    EXPECT_EQ(*drains, 1);
    EXPECT_TRUE(log.contains(QStringLiteral("[OutboxSync] flush failed: gateway unreachable")));
    ASSERT_EQ(rows().size(), 1);
    EXPECT_EQ(rows().first().value(QStringLiteral("status")).toString(), QStringLiteral("pending"));
}
