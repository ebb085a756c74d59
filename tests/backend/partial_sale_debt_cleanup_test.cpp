/*
 * Exercises the pass that removes a local unpaid-part debt row once the server turns out not to
 * hold it. The fixture writes straight into the local transactions, the local outbox and the
 * server table, so a test sets up each case without making a real sale. run() then makes one pass,
 * and present(), marker() and backup() read its effects from the local database. State carries
 * over between the passes of a test: a pass with an upload still waiting leaves no marker, and
 * once the marker is written a later pass ends early.
 */
#include "outbox_upload_fixture.h"

#include "local_db/local_db_change_bus.h"
#include "local_db/tavlem_local_database.h"
#include "support/await_task.h"
#include "sync/mirror/local_partial_sale_debt_cleanup_service.h"
#include "sync/mirror/mirror_sync_context.h"
#include "sync/mirror/transaction_local_sync_service.h"

#include <QSignalSpy>

namespace {

class PartialSaleDebtCleanupTest : public OutboxUploadTest {
protected:
    TavlemDatabaseExecutor& db() { return TavlemLocalDatabase::instance().openedDatabase(); }
    // The shop id is padded with a space on each side while the rows, marker and backups use the
    // bare one, so each run also checks that the service trims its argument.
    LocalPartialSaleDebtCleanupResult run() {
        return awaitTask(cleanup.runForShop(QStringLiteral(" %1 ").arg(shopId)));
    }
    LocalPartialSaleDebtCleanupService cleanup;
    // A debt row of invoice `invoice`; the canonical unpaid-part row by default.
    void debtRow(const QString& invoice, const QString& id, const QString& type = QStringLiteral("فاتورة بيع آجل"),
                 int deleted = 0, const QString& operation = {}) {
        // The row's id doubles as its firebase_doc_id, so a server entry can match it through
        // either column. An empty operation is stored as NULL, which ties the row to no outbox
        // operation.
        db().execute(
            QStringLiteral("INSERT INTO v2_transactions (id, shop_id, firebase_doc_id, transaction_type, amount, "
                           "debt_type, invoice_id, operation_id, is_deleted) VALUES (?, ?, ?, ?, 50, 'عليه', ?, ?, ?)"),
            {id, shopId, id, type, invoice, operation.isEmpty() ? QVariant() : QVariant(operation), deleted});
    }
    QString canonical(const QString& invoice, const QString& operation = {}) {
        const QString id = invoice + QStringLiteral("_sale_debt_balance");
        debtRow(invoice, id, QStringLiteral("فاتورة بيع آجل"), 0, operation);
        return id;
    }
    void serverEntry(const QString& id, const QString& documentId, bool deleted = false) {
        server(
            "INSERT INTO v2_transactions (id, shop_id, firebase_doc_id, transaction_type, amount, debt_type, is_deleted) "
            "VALUES ($1, $2, $3, 'فاتورة بيع آجل', 50, 'عليه', $4)",
            {id, shopId, documentId, deleted});
    }
    void outboxRow(const QString& operation, const QString& status) {
        db().execute(
            QStringLiteral("INSERT INTO local_outbox_operations (id, shop_id, device_id, operation_id, entity, "
                           "action, payload, status) VALUES (?, ?, 'd', ?, 'v2_invoices', "
                           "'create_sale_invoice', '{}', ?)"),
            {operation, shopId, operation, status});
    }
    // Does not look at is_deleted, so false means the row is physically gone and not merely
    // flagged.
    bool present(const QString& id) {
        return !db().selectOne(QStringLiteral("SELECT id FROM v2_transactions WHERE id = ?"), {id}).isEmpty();
    }
    // Gives an empty string when there is no such row, which is how the tests see that the shop's
    // cleanup has not completed.
    QString marker() {
        return db()
            .selectOne(QStringLiteral("SELECT value FROM local_app_state WHERE key = ?"),
                       {QStringLiteral("partial_sale_debt_server_verified_cleanup_v1:") + shopId})
            .value(QStringLiteral("value"))
            .toString();
    }
    QString backup(const QString& id) {
        return db()
            .selectOne(QStringLiteral("SELECT row_json FROM local_data_repair_backups WHERE shop_id = ? AND "
                                      "repair_key = 'partial_sale_debt_server_verified_cleanup_v1' AND "
                                      "source_table = 'v2_transactions' AND source_row_id = ?"),
                       {shopId, id})
            .value(QStringLiteral("row_json"))
            .toString();
    }
};

} // namespace

TEST_F(PartialSaleDebtCleanupTest, RemovesOnlyUnlinkedRowsTheServerLacksAndCompletesWhenNoUploadWaits) {
    const QString listed = canonical("inv-listed");
    serverEntry(listed, listed);
    const QString listedByDocument = canonical("inv-doc");
    // The server row gets a fresh id and shares only its document id with the local row, so
    // comparing ids alone would remove a debt the server does hold.
    serverEntry(newId(), listedByDocument);
    const QString deletedThere = canonical("inv-deleted-there");
    // A server row flagged as deleted counts as absent, so the local row goes.
    serverEntry(deletedThere, deletedThere, true);
    const QString paid = canonical("inv-paid");
    debtRow("inv-paid", "inv-paid_payment", QStringLiteral("دفعة من فاتورة بيع آجل"));
    const QString paymentDeleted = canonical("inv-payment-deleted");
    // Differs from inv-paid only in the payment's is_deleted flag: a live payment keeps the debt
    // row, a deleted one does not.
    debtRow("inv-payment-deleted", "inv-payment-deleted_payment", QStringLiteral("دفعة من فاتورة بيع آجل"), 1);
    const QString linkedByDocument = canonical("inv-linked");
    debtRow("inv-linked", "inv-linked_x_debt_1", QStringLiteral("أجل"));
    const QString uploaded = canonical("inv-uploaded", "op-uploaded");
    // An applied operation has nothing left to send, so it does not shield its row. The pending
    // one below does, and it also keeps the pass from completing.
    outboxRow("op-uploaded", "applied");
    const QString waiting = canonical("inv-waiting", "op-waiting");
    outboxRow("op-waiting", "pending");
    // A backup left by an earlier pass that failed after writing it is kept.
    db().execute(
        QStringLiteral(
            "INSERT INTO local_data_repair_backups (shop_id, repair_key, source_table, source_row_id, "
            "row_json) VALUES (?, 'partial_sale_debt_server_verified_cleanup_v1', 'v2_transactions', ?, 'first')"),
        {shopId, uploaded});

    LocalPartialSaleDebtCleanupResult result = run();
    EXPECT_FALSE(result.completed);
    // Of the eight canonical rows three go: inv-deleted-there, inv-payment-deleted and
    // inv-uploaded. Only inv-waiting counts as protected; the other four stay because the server
    // lists them or their invoice has another live row, and protectedCount leaves them out.
    EXPECT_EQ(result.removedCount, 3);
    EXPECT_EQ(result.protectedCount, 1);
    EXPECT_FALSE(result.error);
    const struct {
        QString id;
        bool stays;
    } fates[] = {{listed, true},          {listedByDocument, true}, {deletedThere, false}, {paid, true},
                 {paymentDeleted, false}, {linkedByDocument, true}, {uploaded, false},     {waiting, true}};
    for (const auto& fate : fates) {
        SCOPED_TRACE(fate.id.toStdString());
        EXPECT_EQ(present(fate.id), fate.stays);
    }
    EXPECT_TRUE(backup(deletedThere).contains("absent_from_authoritative_server_snapshot"));
    EXPECT_TRUE(backup(deletedThere).contains(deletedThere));
    EXPECT_EQ(backup(uploaded), QStringLiteral("first"));
    EXPECT_TRUE(marker().isEmpty());

    // The waiting upload lands: the next pass removes the row and completes for good.
    db().execute(
        QStringLiteral("UPDATE local_outbox_operations SET status = 'applied' WHERE operation_id = 'op-waiting'"));
    result = run();
    EXPECT_TRUE(result.completed);
    EXPECT_EQ(result.removedCount, 1);
    EXPECT_FALSE(present(waiting));
    EXPECT_EQ(marker(), QStringLiteral("completed"));

    // Done: the server is not read again, and nothing more is removed.
    const QString later = canonical("inv-later");
    // inv-later has no server entry, so a full pass would remove it. With the backend stopped a
    // server read would end in an error, so a completed result without one shows that the marker
    // alone ended the pass.
    backend.stop();
    result = run();
    EXPECT_TRUE(result.completed);
    EXPECT_FALSE(result.error);
    EXPECT_TRUE(present(later));
}

TEST_F(PartialSaleDebtCleanupTest, NothingToDoWritesOnlyTheMarkerAndAServerFailureDefersThePass) {
    const QString absent = canonical("inv-absent");
    // The fault covers up to five GETs of the table, so a read that is retried meets it again.
    backend.armFault(
        QJsonObject{{"mode", "status_500"}, {"path", "/rest/v1/v2_transactions"}, {"method", "GET"}, {"times", 5}});
    LocalPartialSaleDebtCleanupResult result = run();
    EXPECT_FALSE(result.completed);
    ASSERT_TRUE(result.error);
    // A failed read must not pass for a server that lacks the row, or an outage would wipe valid
    // debts.
    EXPECT_TRUE(present(absent));
    EXPECT_TRUE(marker().isEmpty());
    // Armed failures that were not used up could otherwise hit the pull below.
    backend.clearFaults();

    // Through the debt-entry pull, as the application wires it (the pull's own reconciliation takes the row first).
    MirrorSyncContext::hooks().cleanUpPartialSaleDebts = [this](QString shop) -> QCoro::Task<void> {
        // The shop is a by-value parameter, so it lives in the coroutine frame for as long as the
        // awaited pass runs.
        co_await cleanup.runForShop(shop);
    };
    awaitTask(pullers.transactions.syncFromSupabase(shopId));
    // Filters on is_deleted instead of calling present(), so the check holds whether the row was
    // flagged or physically removed.
    EXPECT_TRUE(
        db().selectOne(QStringLiteral("SELECT id FROM v2_transactions WHERE id = ? AND is_deleted = 0"), {absent})
            .isEmpty());
    // The marker was still empty after the failed pass, so it can only have been written during
    // this pull.
    EXPECT_EQ(marker(), QStringLiteral("completed"));

    // A pass with nothing to remove and nothing waiting writes the marker and announces nothing.
    db().execute(QStringLiteral("DELETE FROM local_app_state"));
    QSignalSpy changes(&LocalDbChangeBus::instance(), &LocalDbChangeBus::changed);
    // With the marker just deleted this is a full pass again and not the early exit. The spy was
    // created after the pull, so it counts only what is announced from here on.
    result = run();
    // Lets queued signals arrive first; without it a late announcement would escape the count of
    // zero.
    processEvents();
    EXPECT_TRUE(result.completed);
    EXPECT_EQ(result.removedCount, 0);
    EXPECT_EQ(marker(), QStringLiteral("completed"));
    EXPECT_EQ(changes.count(), 0);
}
