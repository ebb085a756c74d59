// Debt entries and the permanent deletion of an account, written through the
// repository and uploaded to the stand-in.
#include "outbox_upload_fixture.h"

#include "core/pos/sale_road_fixture.h"
#include "local_db/store_time.h"
#include "local_db/tavlem_local_database.h"
#include "repositories/transaction_repository.h"
#include "services/audit_log_service.h"
#include "services/shop_context.h"
#include "services/supabase_session_service.h"
#include "sync/mirror/transaction_local_sync_service.h"

class DebtEntriesUploadTest : public OutboxUploadTest {
protected:
    // The base set-up runs first because shopId is read from the fixture below. The saved shop,
    // the permissions and the audit actor are held by singletons, and the repository calls of
    // these tests run under them.
    void SetUp() override {
        OutboxUploadTest::SetUp();
        SupabaseSessionService::instance().setSavedShopId(shopId);
        ShopContext::instance().setPermissions(UserPermissions::fullAccess());
        AuditLogService::instance().setActorResolver([](QString) -> QCoro::Task<AuditActor> {
            co_return AuditActor{QStringLiteral("user-1"), std::nullopt, QStringLiteral("سارة"), std::nullopt,
                                 QStringLiteral("owner")};
        });
    }
    // The saved shop id sits in a singleton that outlives the fixture, so it would otherwise carry
    // over into the next test.
    void TearDown() override {
        SupabaseSessionService::instance().clearSavedShopId();
        OutboxUploadTest::TearDown();
    }
    // Without a customer id the entry names only a person, and the repository settles which
    // customer that is. The returned model carries the resulting customerId, which the tests use
    // as the account.
    TransactionModel record(const QString& name, const QString& debtType, double amount,
                            const std::optional<QString>& customerId = std::nullopt) {
        TransactionModel entry;
        entry.name = name;
        entry.debtType = debtType;
        entry.amount = amount;
        entry.customerId = customerId;
        return awaitTask(repository.createTransaction(entry));
    }
    DbRow local(const QString& sql, const QVariantList& args) {
        return TavlemLocalDatabase::instance().openedDatabase().selectOne(sql, args);
    }
    TransactionRepository repository{drain, pullers};
};

// One entry becomes three rows on the server: the transaction, an invoice and a treasury movement.
// The ids of the last two are the entry's id plus a fixed suffix, which is how an edit finds the
// same rows again.
TEST_F(DebtEntriesUploadTest, AnEntryAndItsEditReachTheServerUnderTheSameIds) {
    const TransactionModel taken = record(QStringLiteral("سامي"), QStringLiteral("له"), 250);
    drainAll();
    const QString invoice = taken.id + QStringLiteral("_transaction_invoice");
    const QString drawer = taken.id + QStringLiteral("_transaction_treasury");
    EXPECT_EQ(serverValue("SELECT invoice_number FROM v2_invoices WHERE firebase_doc_id = $1", {invoice}),
              QStringLiteral("T-1"));
    EXPECT_DOUBLE_EQ(
        serverValue("SELECT total_amount FROM v2_invoices WHERE firebase_doc_id = $1", {invoice}).toDouble(), 250);
    EXPECT_EQ(serverValue("SELECT type FROM v2_treasuries WHERE firebase_doc_id = $1", {drawer}), QStringLiteral("IN"));
    EXPECT_EQ(serverValue("SELECT title FROM v2_treasuries WHERE firebase_doc_id = $1", {drawer}),
              QStringLiteral("أخذت منه - سامي"));
    EXPECT_EQ(serverValue("SELECT customer_id FROM v2_transactions WHERE id = $1", {taken.id}),
              taken.customerId.value_or(QString()));

    // Only the debt type changes, and it turns the signs round: the invoice goes from 250 to -250
    // and the treasury row from IN to OUT. A single invoice that still has its number T-1 shows
    // that the edit updated the row and did not add a second one.
    TransactionModel given = taken;
    given.debtType = QStringLiteral("عليه");
    awaitTask(repository.updateTransaction(given));
    drainAll();
    EXPECT_EQ(serverValue("SELECT count(*) FROM v2_invoices WHERE shop_id = $1", {shopId}), "1");
    EXPECT_EQ(serverValue("SELECT invoice_number FROM v2_invoices WHERE firebase_doc_id = $1", {invoice}),
              QStringLiteral("T-1"));
    EXPECT_DOUBLE_EQ(
        serverValue("SELECT total_amount FROM v2_invoices WHERE firebase_doc_id = $1", {invoice}).toDouble(), -250);
    EXPECT_EQ(serverValue("SELECT type FROM v2_treasuries WHERE firebase_doc_id = $1", {drawer}),
              QStringLiteral("OUT"));
    EXPECT_EQ(serverValue("SELECT debt_type FROM v2_transactions WHERE id = $1", {taken.id}), QStringLiteral("عليه"));

    // Archiving an entry the server never had fails with its own message.
    const QString unknown = newId();
    // Written straight into the local table, past the repository, so the insert queues no upload
    // and the archiving below names an id the server has no row for.
    TavlemLocalDatabase::instance().openedDatabase().execute(
        QStringLiteral("INSERT INTO v2_transactions (id, shop_id, transaction_type, amount) VALUES (?, ?, 'أجل', 5)"),
        {unknown, shopId});
    awaitTask(repository.setTransactionsArchived(true, {unknown}));
    flush();
    const DbRow failed = local(QStringLiteral("SELECT status, last_error FROM local_outbox_operations WHERE action = "
                                              "'set_transactions_archived'"),
                               {});
    EXPECT_EQ(failed.value("status").toString(), QStringLiteral("failed"));
    EXPECT_TRUE(failed.value("last_error")
                    .toString()
                    .contains(QStringLiteral("لم يتم العثور على المعاملة المطلوب أرشفتها على السيرفر: ") + unknown));

    awaitTask(repository.deleteTransaction(taken.id));
    drainAll();
    // Deletion only marks the rows. bool_and over no rows is NULL, not true, so the check also
    // proves that each table still holds the shop's rows.
    for (const QString& table :
         {QStringLiteral("v2_transactions"), QStringLiteral("v2_invoices"), QStringLiteral("v2_treasuries")})
        EXPECT_EQ(serverValue(QStringLiteral("SELECT bool_and(is_deleted)::text FROM %1 WHERE shop_id = $1").arg(table),
                              {shopId}),
                  "true")
            << table.toStdString();
}

// An entry must not reach the server before its customer, and must end up under the customer id
// the server settles on. In the first case that is the id made on this device, in the second the
// id of the older namesake.
TEST_F(DebtEntriesUploadTest, AnEntryWaitsForItsCustomersUploadAndFollowsTheCustomerTheServerKeeps) {
    // A namesake on the server, made on another till: the customer's upload merges into it.
    const QString older = newId();
    // Inserted on the server only, so the local database does not know this customer when the
    // entry is recorded and gives the person an id of its own.
    backend.sql(
        QStringLiteral("INSERT INTO v2_customers (id, shop_id, firebase_doc_id, name) VALUES ($1, $2, $1, 'سامي')"),
        {older, shopId});
    struct Case {
        const char* name;
        QString person;
        bool merged;
    };
    const QList<Case> cases{{"a new customer", QStringLiteral("منى"), false},
                            {"a customer the server merges into its namesake", QStringLiteral("سامي"), true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TransactionModel entry = record(c.person, QStringLiteral("له"), 80);
        const QString own = entry.customerId.value_or(QString());
        ASSERT_FALSE(own.isEmpty());
        // The customer's own upload has not landed yet when the entry's runs.
        TavlemLocalDatabase::instance().openedDatabase().execute(
            QStringLiteral("UPDATE local_outbox_operations SET status = 'failed', retry_count = 1, next_retry_at = ? "
                           "WHERE action = 'upsert_customer' AND status <> 'applied'"),
            {StoreTime::text(QDateTime::currentDateTimeUtc().addSecs(3600))});
        // The customer's operation was just marked as failed with its next retry 3600 seconds
        // away, so this pass leaves it alone. The entry is due but has no customer on the server
        // yet, so it has to stay back, and the count is 0.
        flush();
        EXPECT_EQ(serverValue("SELECT count(*) FROM v2_transactions WHERE firebase_doc_id = $1", {entry.id}), "0");

        drainAll();
        // For منى the id made here stays. For سامي the upload merges into the older row, so the
        // entry has to be moved to that id on the server and in the local table alike.
        const QString kept = c.merged ? older : own;
        EXPECT_EQ(serverValue("SELECT customer_id FROM v2_transactions WHERE firebase_doc_id = $1", {entry.id}), kept);
        EXPECT_EQ(local(QStringLiteral("SELECT customer_id FROM v2_transactions WHERE id = ?"), {entry.id})
                      .value("customer_id")
                      .toString(),
                  kept);
        // The query does not filter on is_deleted, so even a merged customer left behind as a
        // deleted row would make this 2.
        EXPECT_EQ(local(QStringLiteral("SELECT COUNT(*) AS n FROM v2_customers WHERE name = ?"), {c.person})
                      .value("n")
                      .toInt(),
                  1);
    }
}

// The local balance alone may not decide a permanent deletion: an entry from another device, not
// yet pulled, can still leave the account open.
TEST_F(DebtEntriesUploadTest, AnAccountIsDeletedForGoodOnlyWhenTheServerAgrees) {
    const TransactionModel first = record(QStringLiteral("كريم"), QStringLiteral("له"), 200);
    const QString account = first.customerId.value_or(QString());
    // The account id is passed so that both entries fall on one customer: 200 one way and 200 the
    // other leave a local balance of 0.
    record(QStringLiteral("كريم"), QStringLiteral("عليه"), 200, account);
    drainAll();
    // Another device's entry of 40, known only to the server.
    backend.sql(QStringLiteral("INSERT INTO v2_transactions (shop_id, firebase_doc_id, transaction_type, debt_type, "
                               "amount, person_name, customer_id) VALUES ($1, $2, 'أجل', 'له', 40, 'كريم', $3)"),
                {shopId, newId(), account});
    // Local entries alone would allow the deletion, as they cancel out. The refusal has to come
    // from the 40 that only the server holds.
    try {
        awaitTask(repository.deleteCustomerPermanently(account, QStringLiteral("كريم")));
        ADD_FAILURE() << "not refused";
    } catch (const BusinessError& e) {
        EXPECT_EQ(QString::fromUtf8(e.what()), QStringLiteral("لا يمكن حذف العميل لأن رصيده ليس صفر"));
    }
    EXPECT_EQ(local(QStringLiteral("SELECT is_deleted FROM v2_customers WHERE id = ?"), {account})
                  .value("is_deleted")
                  .toInt(),
              0);
    // Two entries recorded here and the one of 40 make 3, all still undeleted.
    EXPECT_EQ(
        local(QStringLiteral("SELECT COUNT(*) AS n FROM v2_transactions WHERE customer_id = ? AND is_deleted = 0"),
              {account})
            .value("n")
            .toInt(),
        3)
        << "the refusal brings the server's entries";
    EXPECT_EQ(serverValue("SELECT is_deleted::text FROM v2_customers WHERE id = $1", {account}), "false");

    // Settled on the server too: deleted here and there, entries with it.
    backend.sql(QStringLiteral("DELETE FROM v2_transactions WHERE shop_id = $1 AND amount = 40"), {shopId});
    // The refusal left a local copy of the 40, and the row was removed on the server behind the
    // repository's back. This pull brings the local entries in line, so that the balance is 0 on
    // both sides before the second attempt.
    awaitTask(pullers.transactions.syncFromSupabase(shopId));
    awaitTask(repository.deleteCustomerPermanently(account, QStringLiteral("كريم")));
    EXPECT_EQ(local(QStringLiteral("SELECT is_deleted FROM v2_customers WHERE id = ?"), {account})
                  .value("is_deleted")
                  .toInt(),
              1);
    EXPECT_EQ(serverValue("SELECT is_deleted::text FROM v2_customers WHERE id = $1", {account}), "true");
    // The entries are marked deleted together with their customer, so none is left open under the
    // account.
    EXPECT_EQ(serverValue("SELECT count(*) FROM v2_transactions WHERE customer_id = $1 AND NOT is_deleted", {account}),
              "0");
}

// An unreachable server does not block a deletion whose local balance is 0 (100 against 100): it
// takes effect locally and its operation waits in the outbox.
TEST_F(DebtEntriesUploadTest, WithoutTheServerADeletionCompletesAndStaysQueued) {
    const TransactionModel first = record(QStringLiteral("ليلى"), QStringLiteral("له"), 100);
    record(QStringLiteral("ليلى"), QStringLiteral("عليه"), 100, first.customerId);
    backend.stop();
    // No id is given and the name has spaces around it, so the account has to be found by the
    // trimmed name.
    awaitTask(repository.deleteCustomerPermanently(QString(), QStringLiteral(" ليلى ")));
    EXPECT_EQ(local(QStringLiteral("SELECT is_deleted FROM v2_customers WHERE id = ?"), {*first.customerId})
                  .value("is_deleted")
                  .toInt(),
              1);
    const DbRow queued =
        local(QStringLiteral("SELECT status FROM local_outbox_operations WHERE action = 'delete_customer'"), {});
    EXPECT_NE(queued.value("status").toString(), QStringLiteral("applied"));
    // Needed beside the check above: a missing operation would have an empty status, which also
    // differs from applied.
    EXPECT_FALSE(queued.isEmpty());
}
