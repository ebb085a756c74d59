#include "outbox_upload_fixture.h"

#include "local_db/local_outbox_service.h"
#include "local_db/tavlem_local_database.h"
#include "sync/outbox_sync_service.h"

#include <QCoroTask>

namespace {
// Reads the status and the retry fields in one select, so the values compared belong to the same
// state of the row.
QVariantMap outboxRow(const QString& shopId, const QString& operationId) {
    return TavlemLocalDatabase::instance().openedDatabase().selectOne(
        QStringLiteral("SELECT status, retry_count, next_retry_at, last_error FROM local_outbox_operations "
                       "WHERE shop_id = ? AND operation_id = ?"),
        {shopId, operationId});
}

QVariantMap treasuryPayload(const QString& docId, double amount) {
    return {{"docId", docId}, {"title", "T"}, {"amount", amount}, {"type", "in"}};
}
} // namespace

using OutboxDrainTest = OutboxUploadTest;

TEST_F(OutboxDrainTest, RowsThatCannotBeAppliedFailWithAClearError) {
    struct Case {
        const char* name;
        QString entity;
        QString action;
        QString payload;
        QString errorFragment;
    };
    // Three different stops: text that does not parse, JSON that parses but is an array, and a
    // sound object whose entity and action have no uploader. The last error has to name the pair,
    // as nothing is wrong with its payload.
    const QList<Case> cases{
        {"payload not JSON", "v2_treasuries", "upsert_treasury", "not json {", QStringLiteral("JSON")},
        {"payload not an object", "v2_treasuries", "upsert_treasury", "[1, 2]", QStringLiteral("JSON")},
        {"unknown pair", "v2_invoices", "frobnicate_invoice", "{}", QStringLiteral("v2_invoices/frobnicate_invoice")},
    };
    TavlemDatabaseExecutor& db = TavlemLocalDatabase::instance().openedDatabase();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString op = newId();
        // Written with SQL because queue() is given a map, which could not hold text that is not
        // JSON.
        db.execute(QStringLiteral("INSERT INTO local_outbox_operations (id, shop_id, device_id, operation_id, entity, "
                                  "action, payload) VALUES (?, ?, ?, ?, ?, ?, ?)"),
                   {newId(), shopId, deviceId, op, c.entity, c.action, c.payload});
        // Made before the flush that logs the failure, and anew for each case.
        LogCapture log;
        flush();
        const QVariantMap row = outboxRow(shopId, op);
        EXPECT_EQ(row.value("status").toString(), "failed");
        // Even a payload that can never work counts as one ordinary failure, not as a dead letter
        // straight away.
        EXPECT_EQ(row.value("retry_count").toLongLong(), 1);
        EXPECT_TRUE(row.value("last_error").toString().contains(c.errorFragment))
            << row.value("last_error").toString().toStdString();
        EXPECT_TRUE(log.contains(
            QStringLiteral("[OutboxSync] apply failed shop_id=%1 operation_id=%2 entity=%3 action=%4 error=")
                .arg(shopId, op, c.entity, c.action)));
    }
}

TEST_F(OutboxDrainTest, RepeatedFailuresBackOffToFifteenMinutesThenDeadLetter) {
    const QString op = newId();
    queue(QStringLiteral("upsert_treasury"), QStringLiteral("v2_treasuries"), op, treasuryPayload(newId(), 10));
    // Fifty failures are more than the twelve tries made below, so the fault cannot run out and
    // let the row through.
    backend.armFault({{"mode", "status_500"}, {"path", "/rest/v1/rpc/v2_book_cash_move"}, {"times", 50}});
    // The drain believes it is a day later, so a wait of some minutes is over by the next flush
    // and no test time is spent sleeping. The wait checked below is measured from the real time,
    // so this clock decides which rows are due and not the time written into them.
    drain.setClock([] { return QDateTime::currentDateTimeUtc().addDays(1); });

    for (int failure = 1; failure <= 11; ++failure) flush();
    QVariantMap row = outboxRow(shopId, op);
    ASSERT_EQ(row.value("status").toString(), "failed");
    ASSERT_EQ(row.value("retry_count").toLongLong(), 11);
    const qint64 wait = QDateTime::currentDateTimeUtc().secsTo(
        QDateTime::fromString(row.value("next_retry_at").toString(), Qt::ISODateWithMs));
    // Fifteen minutes are 900 seconds. The lower bound gives 2 seconds for the time between
    // writing the row and reading it; the upper one allows up to 180 seconds more.
    EXPECT_GE(wait, 898);
    EXPECT_LE(wait, 1080);

    // The twelfth failure is the one that ends the retries: the row keeps its last error but has
    // no next time.
    flush();
    row = outboxRow(shopId, op);
    EXPECT_EQ(row.value("status").toString(), "dead_letter");
    EXPECT_EQ(row.value("retry_count").toLongLong(), 12);
    EXPECT_TRUE(row.value("next_retry_at").isNull());
    EXPECT_TRUE(row.value("last_error").toString().contains("injected failure"));

    // A dead letter is never tried again.
    backend.clearFaults();
    flush();
    EXPECT_EQ(outboxRow(shopId, op).value("status").toString(), "dead_letter");
}

TEST_F(OutboxDrainTest, RowsOfAnotherUserNeitherRunNorTakeTheDrainsPlaces) {
    const QString foreign = newId();
    QVariantMap payload = treasuryPayload(newId(), 5);
    // An id made up on the spot, so it cannot be that of the signed-in user.
    payload.insert("actorUserId", newId());
    queue(QStringLiteral("upsert_treasury"), QStringLiteral("v2_treasuries"), foreign, payload);
    const QString own = newId();
    queue(QStringLiteral("upsert_treasury"), QStringLiteral("v2_treasuries"), own, treasuryPayload(newId(), 7));

    // The limit of 1 is the point of the test. The other user's row was queued first, and if it
    // used up the one place, the own row would stay pending.
    flush(1);

    EXPECT_EQ(status(own), "applied");
    // Pending and not failed: being passed over does not count as a try.
    EXPECT_EQ(status(foreign), "pending");
    EXPECT_EQ(serverValue("SELECT count(*) FROM v2_treasuries WHERE shop_id = $1", {shopId}), "1");
}

TEST_F(OutboxDrainTest, CallersDuringADrainShareIt) {
    for (int i = 0; i < 3; ++i)
        queue(QStringLiteral("upsert_treasury"), QStringLiteral("v2_treasuries"), newId(), treasuryPayload(newId(), 1));
    OutboxSyncService& sync = drain;
    // The task starts running when it is called and gives way at its first wait, so the drain is
    // already under way on the next line although nothing has been awaited.
    auto first = sync.flushPending(1, shopId);
    ASSERT_TRUE(sync.isDraining());
    // Its own limit is ignored: it ends with the running drain of one row.
    QCoro::waitFor(sync.flushPending(50, shopId));
    QCoro::waitFor(std::move(first));
    EXPECT_FALSE(sync.isDraining());
    // One row of the three. A second drain with its limit of 50 would have sent the other two as
    // well.
    EXPECT_EQ(serverValue("SELECT count(*) FROM v2_treasuries WHERE shop_id = $1", {shopId}), "1");
    // With no drain running this has to return; waiting for a next one would hang the test.
    QCoro::waitFor(sync.waitForIdle());
}

TEST_F(OutboxDrainTest, TreasuryLinkAndAuditRowsReachTheirTables) {
    const QString account = newId();
    // Sent as -150 and "account", stored as 150 and "ACCOUNT": the sign is dropped and the type is
    // put in capitals on the way.
    queue(QStringLiteral("upsert_treasury"), QStringLiteral("v2_treasuries"), newId(),
          {{"docId", account}, {"title", "Bank"}, {"amount", -150}, {"type", "account"}});
    const QString link = newId();
    // The spaces around the source name are trimmed, and an id of nothing but spaces becomes null
    // instead of being stored as text.
    queue(QStringLiteral("upsert_treasury_link"), QStringLiteral("v2_treasury_links"), newId(),
          {{"docId", link},
           {"treasuryId", account},
           {"sourceType", "category"},
           {"sourceName", " goods "},
           {"sourceId", "  "}});
    const QString audit = newId();
    // The audit entry brings an operation id of its own, different from the one it is queued
    // under, and the entry's own id is the one that must be stored.
    queue(QStringLiteral("upsert_audit_log"), QStringLiteral("v2_audit_logs"), newId(),
          {{"docId", audit},
           {"audit", QVariantMap{{"entity", "v2_treasuries"},
                                 {"entity_id", account},
                                 {"action", "create"},
                                 {"operation_id", "op-from-audit"}}}});
    flush();

    const auto treasury = server("SELECT amount, type FROM v2_treasuries WHERE id = $1", {account});
    ASSERT_EQ(treasury.size(), 1);
    EXPECT_EQ(treasury[0].value("amount").toString(), "150");
    EXPECT_EQ(treasury[0].value("type").toString(), "ACCOUNT");
    const auto links = server("SELECT source_name, source_id FROM v2_treasury_links WHERE id = $1", {link});
    ASSERT_EQ(links.size(), 1);
    EXPECT_EQ(links[0].value("source_name").toString(), "goods");
    EXPECT_TRUE(links[0].value("source_id").isNull());
    EXPECT_EQ(serverValue("SELECT operation_id FROM v2_audit_logs WHERE id = $1", {audit}), "op-from-audit");

    // With the link in place the device books a goods sale's cash on the linked account, and so does the server.
    const QString product = seedProduct("P", 10);
    const QString doc = newId();
    QVariantMap sale = salePayload(doc, "S-3", {{product, 1, 40}}, 40);
    // The key under linked_moves is the document id that the move gets on the server, and the
    // value names the account it goes to. The check below finds the row by that same id.
    sale.insert("linked_moves", QVariantMap{{doc + "_treasury_category_0",
                                             QVariantMap{{"treasury_id", account}, {"note", "invoice_id: " + doc}}}});
    queue(QStringLiteral("create_sale_invoice"), QStringLiteral("v2_invoices"), newId(), sale);
    flush();
    EXPECT_EQ(
        serverValue("SELECT treasury_id FROM v2_treasuries WHERE firebase_doc_id = $1", {doc + "_treasury_category_0"}),
        account);
    // No row for the drawer may appear beside the account's, or the 40 of the sale would be
    // counted twice.
    EXPECT_EQ(serverValue("SELECT count(*) FROM v2_treasuries WHERE firebase_doc_id = $1", {doc + "_treasury_drawer"}),
              "0");
}
