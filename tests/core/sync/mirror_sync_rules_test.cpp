/*
 * Checks the rules by which data pulled from the server meets the local rows: progress texts,
 * where an incremental read begins, which rows unsent work protects, which unseen rows are
 * deleted, and how a local id gives way to the server's. The database tests share the singleton
 * local database inside a temporary app directory. Operations queued there decide both the
 * protected ids and whether a deletion pass may run, so their status and retry count steer the
 * outcomes.
 */
#include "local_db/local_db_change_bus.h"
#include "local_db/local_outbox_service.h"
#include "local_db/tavlem_local_database.h"
#include "support/await_task.h"
#include "support/queued_operation.h"
#include "support/temp_app_dir.h"
#include "sync/mirror/local_server_identity_reconciler.h"
#include "sync/mirror/local_snapshot_reconciler.h"
#include "sync/mirror/mirror_sync_progress.h"
#include "sync/mirror/pull_cursor.h"
#include "sync/mirror/unsent_row_ids.h"

#include <QCoreApplication>
#include <QSignalSpy>

namespace {
const QString kShop = QStringLiteral("shop-1");

TEST(MirrorSyncProgressTest, MessageAndFractionOfEachStage) {
    struct Case {
        QString target;
        qint64 synced;
        std::optional<qint64> total;
        QString message;
        std::optional<double> fraction;
    };
    // 250 of 1000 gives 0.25. 1200 of 1000 would give 1.2 and is capped at 1.0, though the message
    // keeps the real numbers. A total of 0 is handled like an unknown one, so there is no fraction
    // and no division by zero. A count of 0 without a total is left out of the message. Some
    // targets share a caption or fall back to the general one.
    const QList<Case> cases{
        {"products", 250, 1000, "Syncing products 250 / 1000", 0.25},
        {"products", 1200, 1000, "Syncing products 1200 / 1000", 1.0},
        {"products", 0, std::nullopt, "Syncing products", std::nullopt},
        {"products", 37, std::nullopt, "Syncing products 37", std::nullopt},
        {"products", 5, 0, "Syncing products 5", std::nullopt},
        {"treasury_links", 0, std::nullopt, "Syncing treasuries", std::nullopt},
        {"maintenance_jobs", 0, std::nullopt, "Syncing maintenance", std::nullopt},
        {"invoice_deletions", 0, std::nullopt, "Preparing shop data", std::nullopt},
        {"outbox", 0, std::nullopt, "Preparing shop data", std::nullopt},
    };
    for (const Case& c : cases) {
        // The message is worked out beforehand and stored in the record, while fraction() derives
        // its value from the stored count and total.
        MirrorSyncProgress progress{kShop,
                                    c.target,
                                    true,
                                    false,
                                    c.synced,
                                    c.total,
                                    MirrorSyncProgress::progressMessage(c.synced, c.target, c.total)};
        EXPECT_EQ(progress.message, c.message) << c.target.toStdString();
        EXPECT_EQ(progress.fraction(), c.fraction) << c.target.toStdString() << " " << c.synced;
    }
}

TEST(PullCursorTest, AnIncrementalReadStartsASafetyWindowBeforeTheCursorInUtc) {
    // 10:00:30 at +03:00 is 07:00:30 in UTC, and the window takes off one minute, giving 06:59:30.
    // The microseconds are cut to milliseconds, .123456 to .123.
    EXPECT_EQ(PullCursor::readFrom(QStringLiteral("2026-05-01T10:00:30.123456+03:00")),
              QStringLiteral("2026-05-01T06:59:30.123Z"));
    // A cursor that cannot be parsed is passed on unchanged.
    EXPECT_EQ(PullCursor::readFrom(QStringLiteral("not a time")), QStringLiteral("not a time"));
    // Never past a row left for unsent work.
    EXPECT_EQ(PullCursor::toSave(QStringLiteral("2026-05-02"), QStringLiteral("2026-05-01")),
              QStringLiteral("2026-05-01"));
    // With no row held back, the first time is saved as it stands.
    EXPECT_EQ(PullCursor::toSave(QStringLiteral("2026-05-02"), std::nullopt), QStringLiteral("2026-05-02"));
}

class UnsentWorkTest : public TempAppDirTest {
protected:
    // Queues the operation first and then overwrites its status and retry count in the table. The
    // new operation id made for each call limits the update to the row just queued.
    void queue(const QString& action, const QString& entity, const QVariantMap& payload,
               const QString& status = "pending", int retries = 0) {
        const QString operationId = CommitUnit::newId();
        queueOperation({kShop, QStringLiteral("dev"), std::nullopt}, {action, entity, payload, operationId});
        TavlemLocalDatabase::instance().database().execute(
            QStringLiteral("UPDATE local_outbox_operations SET status = ?, retry_count = ? WHERE operation_id = ?"),
            {status, retries, operationId});
    }
};

TEST_F(UnsentWorkTest, TheRowsUnsentWorkNamesIncludeTheGoodsMachinesWalletsAndWarehousesInsidePayloads) {
    // An item names its product either flat, as product_id, or inside a nested product map, as
    // documentId. The category decides whether the id also belongs to a second table: "pos" adds
    // it to the machines and "wallets" to the wallets, while "goods" stays with the products
    // alone.
    const QVariantList items{
        QVariantMap{{"product_id", "P1"}, {"category_name", "goods"}},
        QVariantMap{{"product", QVariantMap{{"documentId", "P2"}, {"categoryName", "goods"}}}},
        QVariantMap{{"product_id", "M1"}, {"category_name", "pos"}},
        QVariantMap{{"product_id", "W1"}, {"category_name", "wallets"}},
    };
    queue("create_sale_invoice", "v2_invoices", {{"invoice_doc_id", "inv-1"}, {"items", items}});
    queue("upsert_product", "v2_products", {{"docId", "P3"}});
    queue("transfer_stock", "v2_warehouses", {{"source_warehouse_id", "WH1"}, {"destination_warehouse_id", "WH2"}});
    // Three states beside the default pending one: applied work is no longer unsent, work that
    // failed with 12 retries counts as given up, and work being processed still protects its row.
    queue("upsert_product", "v2_products", {{"docId", "P-sent"}}, "applied");
    queue("upsert_product", "v2_products", {{"docId", "P-dead"}}, "failed", 12);
    queue("upsert_product", "v2_products", {{"docId", "P-busy"}}, "processing");

    // M1 and W1 are expected here as well as in their own tables, since a sold machine or wallet
    // is named by a product id too.
    EXPECT_EQ(UnsentRowIds::forTable("v2_products", kShop), (QSet<QString>{"P1", "P2", "P3", "M1", "W1", "P-busy"}));
    EXPECT_EQ(UnsentRowIds::forTable("v2_machines", kShop), QSet<QString>{"M1"});
    EXPECT_EQ(UnsentRowIds::forTable("v2_wallets", kShop), QSet<QString>{"W1"});
    EXPECT_EQ(UnsentRowIds::forTable("v2_warehouses", kShop), (QSet<QString>{"WH1", "WH2"}));
}

TEST_F(UnsentWorkTest, AnActiveInvoiceRowBlocksTheTreasuryDeletionPassAndAGivenUpRowDoesNot) {
    auto& db = TavlemLocalDatabase::instance().openedDatabase();
    for (const char* id : {"A", "B", "C"})
        db.execute(QStringLiteral("INSERT INTO v2_treasuries (id, shop_id, amount, type) VALUES (?, ?, 5, 'IN')"),
                   {QString::fromLatin1(id), kShop});
    // Work queued for these entities holds back deletions in the treasury table as well, although
    // it names another table.
    const LocalSnapshotReconciler::Options treasury{
        .additionalBlockingEntities = {"v2_invoices", "v2_transactions", "v2_wallets", "v2_machines",
                                       "v2_maintenance_jobs"},
        .keepLocalWhenRemoteSnapshotIsEmpty = true};
    // Deletion only marks a row, so the deleted ids are read through the is_deleted flag.
    const auto deleted = [&] {
        QStringList ids;
        for (const DbRow& row :
             db.select(QStringLiteral("SELECT id FROM v2_treasuries WHERE is_deleted = 1 ORDER BY id")))
            ids << row.value("id").toString();
        return ids;
    };
    LocalSnapshotReconciler reconciler;
    // A complete read that answered `serverIds`.
    const auto reconcile = [&](const QStringList& serverIds, const LocalSnapshotReconciler::Options& options) {
        // The order matters: the local rows are listed first, each id the server answered is
        // ticked off, and only the remainder is handed over for deletion.
        UnseenLocalRows local = awaitTask(reconciler.snapshot("v2_treasuries", kShop));
        for (const QString& id : serverIds) local.seen(id);
        reconciler.removeUnseen("v2_treasuries", local, kShop, "v2_treasuries", options);
    };

    queue("create_sale_invoice", "v2_invoices", {{"invoice_doc_id", "inv-1"}});
    // C is missing from the answer but survives, because the queued sale is still pending.
    reconcile({"A", "B"}, treasury);
    EXPECT_TRUE(deleted().isEmpty());

    // Turns the queued sale into given-up work, which lifts the block for the passes below.
    db.execute(QStringLiteral("UPDATE local_outbox_operations SET status = 'failed', retry_count = 12"));
    reconcile({}, treasury);
    EXPECT_TRUE(deleted().isEmpty()); // an empty answer deletes nothing here
    reconcile({"A", "B"}, treasury);
    EXPECT_EQ(deleted(), QStringList{"C"});
    // With default options an empty answer is taken at its word, so A and B are deleted too; C was
    // marked by the pass before.
    reconcile({}, {});
    EXPECT_EQ(deleted(), (QStringList{"A", "B", "C"}));
}

// A pulled invoice known here under another id takes the server's id with its
// lines, and the bus is told which rows moved: live lists and the statistics'
// last sales read them again.
class ServerIdentityTest : public TempAppDirTest {};

TEST_F(ServerIdentityTest, AnInvoiceTakingTheServersIdReportsItAndTheLinesItMoved) {
    auto& db = TavlemLocalDatabase::instance().openedDatabase();
    // The invoice is found by its firebase_doc_id 'doc-7', the first argument of prepare(), while
    // its own id is still 'local-7'.
    db.execute(QStringLiteral("INSERT INTO v2_invoices (id, shop_id, firebase_doc_id, invoice_type) "
                              "VALUES ('local-7', ?, 'doc-7', 'SALE')"),
               {kShop});
    db.execute(QStringLiteral("INSERT INTO v2_invoice_items (id, shop_id, invoice_id, product_name, quantity) "
                              "VALUES ('local-7_0', ?, 'local-7', 'Tea', 1)"),
               {kShop});
    // Must exist before prepare() runs, as a spy records only what is emitted after its creation.
    QSignalSpy changes(&LocalDbChangeBus::instance(), &LocalDbChangeBus::changed);
    LocalServerIdentityReconciler identity;
    identity.prepare(QStringLiteral("doc-7"), QStringLiteral("srv-7"), kShop, QStringLiteral("v2_invoices"));
    // Lets change notices that travel through the event loop reach the spy before it is read.
    QCoreApplication::processEvents();

    EXPECT_EQ(
        db.selectOne(QStringLiteral("SELECT invoice_id FROM v2_invoice_items")).value(QStringLiteral("invoice_id")),
        QStringLiteral("srv-7"));
    // Merges the keys per table, so the result does not depend on how many notices the bus splits
    // them into. A whole-table notice fails the test, as it would not say which rows moved.
    QHash<QString, QSet<QString>> reported;
    for (const QList<QVariant>& emission : changes) {
        const auto change = emission.at(0).value<LocalDbChange>();
        EXPECT_FALSE(change.wholeTable) << change.table.toStdString();
        reported[change.table].unite(change.keys);
    }
    // Both ids are reported, the one that vanished and the one that replaced it.
    EXPECT_EQ(reported.value(QStringLiteral("v2_invoices")),
              (QSet<QString>{QStringLiteral("local-7"), QStringLiteral("srv-7")}));
    // The line keeps its own id; only its invoice_id changed.
    EXPECT_EQ(reported.value(QStringLiteral("v2_invoice_items")), QSet<QString>{QStringLiteral("local-7_0")});
}

} // namespace
