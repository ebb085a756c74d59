// Repair jobs from the device's repository through the upload drain to the
// stand-in's procedures, and the archive change back through the pulls.
#include "backend_test_client.h"
#include "outbox_upload_fixture.h"

#include "local_db/local_maintenance_store.h"
#include "local_db/tavlem_local_database.h"
#include "repositories/maintenance_repository.h"
#include "services/audit_log_service.h"
#include "services/shop_context.h"
#include "services/supabase_session_service.h"
#include "support/await_task.h"
#include "support/stored_product.h"
#include "sync/mirror/local_mirror_sync_service.h"
#include "sync/mirror/mirror_sync_context.h"

#include <gtest/gtest.h>

namespace {
// A job as the form would hand it over, without a document id; tests use the id on the job that
// addMaintenance returns. The unlock code is a pattern, so tests can check that the code and its
// kind travel together.
MaintenanceModel deviceJob(const QString& customer, const QString& model, double total, double deposit) {
    MaintenanceModel job;
    job.customerName = customer;
    job.deviceModel = model;
    job.problem = QStringLiteral("لا يشحن");
    job.password = QStringLiteral("2,4,6");
    job.isPattern = true;
    job.totalPrice = total;
    job.deposit = deposit;
    job.status = QStringLiteral("REPAIRING");
    return job;
}

// Reads one number from the first row. An empty result reads as 0, so a test that expects 0 cannot
// tell a missing row from a zero.
double number(const QList<QVariantMap>& rows, const QString& column = QStringLiteral("n")) {
    return rows.value(0).value(column).toDouble();
}
} // namespace

class MaintenanceUploadTest : public OutboxUploadTest {
protected:
    // Prepares the process-wide services that the repository depends on, then points its remote
    // calls at this fixture's signed-in client. The drain and the pullers are shared with the
    // repository, so its uploads and the fixture's drainAll() work on the same outbox.
    void SetUp() override {
        OutboxUploadTest::SetUp();
        // An ASSERT in the base SetUp leaves only that function, so without this check the setup
        // would go on with a half-built fixture.
        if (HasFatalFailure()) return;
        SupabaseSessionService::instance().setSavedShopId(shopId);
        ShopContext::instance().setPermissions(UserPermissions::fullAccess());
        // Copied into the resolver below, which is stored in a singleton and must not refer back
        // to this fixture.
        const QString user = userId;
        AuditLogService::instance().setActorResolver([user](QString) -> QCoro::Task<AuditActor> {
            co_return AuditActor{user, std::nullopt, QStringLiteral("سارة"), std::nullopt, QStringLiteral("owner")};
        });
        MaintenanceRepository::Remote remote = MaintenanceRepository::defaultRemote(drain, pullers);
        BackendClient* shopClient = client.get();
        // Replaces just the procedure call of the default remote. The plain pointer is enough
        // while the fixture owns the client, so `client` must not be replaced after this.
        remote.rpc = [shopClient](QString procedure, QVariantMap args) { return shopClient->rpc(procedure, args); };
        repository.setRemote(remote);
    }
    void TearDown() override {
        SupabaseSessionService::instance().clearSavedShopId();
        OutboxUploadTest::TearDown();
    }

    // A part in stock on the device and on the server: sells at 180, bought at 90.
    ProductModel part(const QString& name, double count) {
        const ProductModel stored = storeLocalProduct(shopId, name, QStringLiteral("قطع غيار"), 180, count);
        // The server row gets the device's id in both id columns, so a part taken on the device
        // names the same product on the server.
        backend.sql(QStringLiteral("INSERT INTO v2_products (id, shop_id, firebase_doc_id, name, category_name, count, "
                                   "price_sell, price_buy) VALUES ($1, $2, $1, $3, 'قطع غيار', $4, 180, 90)"),
                    {*stored.documentId, shopId, name, count});
        return stored;
    }
    // Queries on the device use "?" for parameters, those on the server "$1".
    DbRows local(const QString& sql, const QVariantList& args = {}) {
        return TavlemLocalDatabase::instance().openedDatabase().select(sql, args);
    }
    // The drawer's balance is not stored but summed: IN adds, OUT subtracts, and other types, such
    // as a treasury account, count as 0. With no rows the sum would be NULL, hence the outer
    // COALESCE. is_deleted may be NULL on the device and then counts as not deleted.
    double localDrawer() {
        return local(QStringLiteral(
                         "SELECT COALESCE(SUM(CASE type WHEN 'IN' THEN amount WHEN 'OUT' THEN -amount END), 0) "
                         "AS n FROM v2_treasuries WHERE shop_id = ? AND COALESCE(is_deleted, 0) = 0"),
                     {shopId})
            .value(0)
            .value(QStringLiteral("n"))
            .toDouble();
    }
    // The same sum over the server's rows. The two formulas have to stay alike, because tests
    // compare their results directly.
    double serverDrawer() {
        return number(server(
            QStringLiteral("SELECT COALESCE(SUM(CASE type WHEN 'IN' THEN amount WHEN 'OUT' THEN -amount END), 0) "
                           "AS n FROM v2_treasuries WHERE shop_id = $1 AND NOT is_deleted"),
            {shopId}));
    }
    double localCount(const QString& productId) {
        return local(QStringLiteral("SELECT count FROM v2_products WHERE id = ?"), {productId})
            .value(0)
            .value(QStringLiteral("count"))
            .toDouble();
    }
    double serverCount(const QString& productId) {
        return number(server(QStringLiteral("SELECT count AS n FROM v2_products WHERE id = $1"), {productId}));
    }
    QStringList localLiveJobs() {
        QStringList ids;
        for (const MaintenanceModel& job : LocalMaintenanceStore::instance().fetchMaintenance(shopId))
            ids << job.documentId;
        // Sorted because the server's list comes ordered by id and the two are compared element by
        // element.
        ids.sort();
        return ids;
    }
    QStringList serverLiveJobs() {
        QStringList ids;
        for (const QVariantMap& row : server(QStringLiteral("SELECT id FROM v2_maintenance_jobs WHERE shop_id = $1 "
                                                            "AND NOT is_deleted ORDER BY id"),
                                             {shopId}))
            ids << row.value(QStringLiteral("id")).toString();
        return ids;
    }
    // A member of the shop allowed only `actions`, signed in on a client of its own.
    std::unique_ptr<BackendClient> member(const QStringList& actions) {
        // The owner first stores a membership under an email, then a new account signs in with
        // that same email and claims it. The order matters: claiming finds nothing before the
        // membership exists. The generated id keeps the email unique when a test adds several
        // members.
        QVariantMap grants;
        for (const QString& action : actions) grants.insert(action, true);
        const QString subject = newId();
        const QString email = subject + QStringLiteral("@example.com");
        awaitTask(
            client->from(QStringLiteral("v2_shop_members"))
                .insert(QVariantMap{{QStringLiteral("shop_id"), shopId},
                                    {QStringLiteral("email"), email},
                                    {QStringLiteral("role"), QStringLiteral("cashier")},
                                    {QStringLiteral("p_maint"), true},
                                    {QStringLiteral("permissions"),
                                     QVariantMap{{QStringLiteral("version"), 2}, {QStringLiteral("actions"), grants}}}})
                .execute());
        auto signedIn = std::make_unique<BackendClient>(backend.clientConfig());
        awaitTask(signedIn->auth().signInWithIdToken(QStringLiteral("google"),
                                                     QString::fromUtf8(backend.mintIdToken(subject, email))));
        // One claimed membership shows that the email of the token matched the row.
        EXPECT_EQ(awaitTask(signedIn->rpc(QStringLiteral("v2_claim_shop_memberships"))).toInt(), 1);
        return signedIn;
    }
    // The job's unlock code on the server and whether it is a pattern: "<code>|<true or false>".
    QString serverCode(const QString& jobId) {
        return serverValue(QStringLiteral("SELECT c.password || '|' || j.is_pattern AS v FROM v2_maintenance_jobs j "
                                          "JOIN private.v2_maintenance_unlock_codes c ON c.job_id = j.id "
                                          "WHERE j.firebase_doc_id = $1"),
                           {jobId});
    }
    // Every row of the outbox is sent again, as after a lost answer.
    void replayEverything() {
        // Operations already applied are reset too, and clearing the retry time makes them due at
        // once. A server that did not recognise a repeated operation would then move money and
        // stock a second time.
        TavlemLocalDatabase::instance().openedDatabase().execute(QStringLiteral(
            "UPDATE local_outbox_operations SET status = 'pending', retry_count = 0, next_retry_at = NULL"));
        drainAll();
    }

    MaintenanceRepository repository{drain, pullers};
};

// Takes one job through deposit changes, a part taken, returned and taken again, and delivery. The
// drawer goes 150, 200, 120 and then, with the remaining 280 on delivery, 400. Both sides must
// agree on this, also after a full resend.
TEST_F(MaintenanceUploadTest, AJobsLifeReachesTheServerOnceAsOnTheDevice) {
    const ProductModel screen = part(QStringLiteral("شاشة Redmi"), 1);
    MaintenanceModel job = awaitTask(
        repository.addMaintenance(deviceJob(QStringLiteral("هالة"), QStringLiteral("Redmi Note 12"), 400, 150)));
    job.deposit = 200;
    awaitTask(repository.updateMaintenance(job));
    // Lowering the deposit has to take 80 back out of the drawer, not book another 120.
    job.deposit = 120;
    awaitTask(repository.updateMaintenance(job));

    const MaintenancePartResult taken = awaitTask(repository.addPartFromInventory(job.documentId, screen));
    // The stored error is printed on failure, because the flag alone would not tell why the upload
    // did not go through.
    EXPECT_TRUE(taken.isSynced) << taken.lastError.value_or(QString()).toStdString();
    EXPECT_EQ(serverCount(*screen.documentId), 0);
    // The part is named by its position in the job's list and by its name. Taking it again
    // afterwards shows that it really came back, since there was just one in stock.
    awaitTask(repository.returnUsedPartToInventory(job.documentId, 0, screen.name));
    awaitTask(repository.addPartFromInventory(job.documentId, screen));

    // `job` was last changed before the parts were booked by id, yet the invoice below must still
    // carry the cost of the part.
    const MaintenanceDeliveryResult delivered = awaitTask(repository.deliverMaintenance(job));
    EXPECT_TRUE(delivered.isSynced) << delivered.lastError.value_or(QString()).toStdString();
    drainAll();

    const auto invoice = server(
        QStringLiteral("SELECT invoice_number, total_amount, paid_amount, deposit, "
                       "total_wholesale_cost FROM v2_invoices WHERE shop_id = $1 AND invoice_type = 'MAINTENANCE'"),
        {shopId});
    ASSERT_EQ(invoice.size(), 1);
    EXPECT_EQ(invoice.first().value(QStringLiteral("invoice_number")).toString(), QStringLiteral("M-1"));
    // The invoice holds the full 400 as paid and names the 120 deposit separately. The cost of 90
    // is one part, although it was taken twice, because it was returned once in between.
    EXPECT_EQ(number(invoice, QStringLiteral("paid_amount")), 400);
    EXPECT_EQ(number(invoice, QStringLiteral("deposit")), 120);
    EXPECT_EQ(number(invoice, QStringLiteral("total_wholesale_cost")), 90);
    const auto line = server(QStringLiteral("SELECT product_name, category_name, price_sell FROM v2_invoice_items "
                                            "WHERE shop_id = $1"),
                             {shopId});
    EXPECT_EQ(line.value(0).value(QStringLiteral("product_name")).toString(),
              QStringLiteral("صيانة جهاز: Redmi Note 12"));
    // The unlock code travels as stored, and the owner reads it back.
    const QVariantMap codeArgs{{QStringLiteral("p_shop_id"), shopId},
                               {QStringLiteral("p_job_ids"), QStringList{job.documentId}}};
    const QVariantList codes = awaitTask(client->rpc(QStringLiteral("v2_maintenance_unlock_codes"), codeArgs)).toList();
    ASSERT_EQ(codes.size(), 1);
    EXPECT_EQ(codes.first().toMap().value(QStringLiteral("password")).toString(), QStringLiteral("2,4,6"));

    // Compares the two sides with each other and the drawer also with the fixed 400, so an error
    // made equally on both sides is noticed as well.
    const auto sameOnBoth = [&](const char* when) {
        SCOPED_TRACE(when);
        EXPECT_DOUBLE_EQ(serverDrawer(), localDrawer());
        EXPECT_DOUBLE_EQ(serverDrawer(), 400);
        EXPECT_EQ(serverCount(*screen.documentId), localCount(*screen.documentId));
        EXPECT_EQ(serverLiveJobs(), localLiveJobs());
    };
    sameOnBoth("after the uploads");
    // The resend must change nothing: a second booking of the deposit or the delivery would push
    // the drawer above 400.
    replayEverything();
    sameOnBoth("after every operation was sent again");
}

// Of 3 batteries two go into the job, which leaves 1. Deleting the job must bring both back and
// pay out the 50 deposit.
TEST_F(MaintenanceUploadTest, DeletingAJobReturnsItsPartsAndDepositOnBothSides) {
    const ProductModel battery = part(QStringLiteral("بطارية"), 3);
    const MaintenanceModel job =
        awaitTask(repository.addMaintenance(deviceJob(QStringLiteral("Samir"), QStringLiteral("A15"), 300, 50)));
    awaitTask(repository.addPartFromInventory(job.documentId, battery));
    awaitTask(repository.addPartFromInventory(job.documentId, battery));
    awaitTask(repository.deleteMaintenance(job.documentId));
    drainAll();
    // After a resend, a return booked twice would show as 5 batteries and a refund booked twice as
    // a drawer of -50.
    replayEverything();
    EXPECT_EQ(localCount(*battery.documentId), 3);
    EXPECT_EQ(serverCount(*battery.documentId), 3);
    EXPECT_DOUBLE_EQ(serverDrawer(), 0);
    EXPECT_DOUBLE_EQ(localDrawer(), 0);
    EXPECT_TRUE(serverLiveJobs().isEmpty());
}

// A change to the archive runs on the server first, and the device learns of it through its pulls.
// That is why the local checks also prove that the pulls brought the result back.
TEST_F(MaintenanceUploadTest, TheArchiveChangesOnlyOnlineAndComesBackThroughThePulls) {
    const ProductModel screen = part(QStringLiteral("شاشة"), 1);
    const MaintenanceModel job =
        awaitTask(repository.addMaintenance(deviceJob(QStringLiteral("هالة"), QStringLiteral("Redmi"), 400, 100)));
    awaitTask(repository.addPartFromInventory(job.documentId, screen));
    // Only a delivered job is in the archive, so without a synced delivery the rest of the test
    // would have nothing to work on.
    ASSERT_TRUE(awaitTask(repository.deliverMaintenance(job)).isSynced);
    ASSERT_EQ(awaitTask(repository.getDeliveredArchiveSnapshot()).size(), 1);

    // Every field the archive's form edits is stored; the price's difference moves the drawer.
    MaintenanceModel edited = job;
    edited.customerName = QStringLiteral("هالة محمود");
    edited.totalPrice = 450;
    edited.deposit = 150;
    edited.password = QStringLiteral("1,5,9");
    edited.hasCase = true;
    edited.simCount = 2;
    edited.deliveryDate = QStringLiteral("2025-06-01");
    awaitTask(repository.changeArchivedMaintenance(QStringLiteral("edit"), edited));
    // Read from the device's archive after the change, not from the object that was sent.
    const MaintenanceModel stored = awaitTask(repository.getDeliveredArchiveSnapshot()).value(0).job();
    EXPECT_EQ(stored.customerName, edited.customerName);
    EXPECT_DOUBLE_EQ(stored.totalPrice, 450);
    EXPECT_DOUBLE_EQ(stored.deposit, 150);
    EXPECT_EQ(stored.password, edited.password);
    EXPECT_TRUE(stored.hasCase);
    EXPECT_EQ(stored.simCount, 2);
    EXPECT_EQ(stored.deliveryDate, edited.deliveryDate);
    // Delivery had brought the drawer to 400 and the price rose by 50. The higher deposit adds
    // nothing of its own, as it is part of the same 450.
    EXPECT_DOUBLE_EQ(localDrawer(), 450);
    EXPECT_DOUBLE_EQ(serverDrawer(), 450);
    // The invoice of a job has an id made from the job's id and a fixed suffix, which is how it is
    // found here.
    EXPECT_EQ(number(server(QStringLiteral("SELECT paid_amount AS n FROM v2_invoices WHERE firebase_doc_id = $1"),
                            {job.documentId + QStringLiteral("_maintenance_invoice")})),
              450);

    // Passes the job as it was before the edit, with its price of 400. The refund must still cover
    // the 450 stored on the server, or 50 would stay in the drawer.
    awaitTask(repository.changeArchivedMaintenance(QStringLiteral("delete"), job, true));
    EXPECT_TRUE(awaitTask(repository.getDeliveredArchiveSnapshot()).isEmpty());
    EXPECT_DOUBLE_EQ(localDrawer(), 0); // deposit and rest refunded
    // The screen used in the job is back in stock.
    EXPECT_EQ(localCount(*screen.documentId), 1);
    EXPECT_EQ(local(QStringLiteral("SELECT 1 FROM v2_audit_logs WHERE action = 'archive_delete_maintenance'")).size(),
              1);
    // Sent again with its operation id, the change does nothing more.
    EXPECT_DOUBLE_EQ(serverDrawer(), 0);

    // Offline: the change is refused and nothing moves.
    const MaintenanceModel second =
        awaitTask(repository.addMaintenance(deviceJob(QStringLiteral("ب"), QStringLiteral("X"), 50, 0)));
    // Delivered while the server is still running, so that a job is in the archive when it stops.
    ASSERT_TRUE(awaitTask(repository.deliverMaintenance(second)).isSynced);
    const double drawerBefore = localDrawer();
    backend.stop();
    // Unlike the other job operations, an archive change is not queued for later. It has to fail
    // before it touches the archive or the drawer on the device.
    EXPECT_ANY_THROW(awaitTask(repository.changeArchivedMaintenance(QStringLiteral("delete"), second, true)));
    EXPECT_EQ(awaitTask(repository.getDeliveredArchiveSnapshot()).size(), 1);
    EXPECT_DOUBLE_EQ(localDrawer(), drawerBefore);
}

// Whoever may edit the archive, only a caller who may see unlock codes changes one,
// and changing it needs the right to edit jobs: a member without the code, whose
// device holds none, leaves it as it was.
TEST_F(MaintenanceUploadTest, AnArchiveEditLeavesTheUnlockCodeToThoseWhoMayChangeIt) {
    const MaintenanceModel job =
        awaitTask(repository.addMaintenance(deviceJob(QStringLiteral("هالة"), QStringLiteral("Redmi"), 400, 100)));
    ASSERT_TRUE(awaitTask(repository.deliverMaintenance(job)).isSynced);
    ASSERT_EQ(serverCode(job.documentId), QStringLiteral("2,4,6|true"));

    // The member's own device, which pulled the job without its code.
    const std::unique_ptr<BackendClient> editor = member({QStringLiteral("maintenance.archive.edit")});
    // The device's own rights are narrowed to match the member's, since the repository decides by
    // them what it sends.
    UserPermissions::Grants grants{{QStringLiteral("maintenance.archive.edit"), true}};
    ShopContext::instance().setPermissions(UserPermissions(true, true, true, true, true, true, grants, false));
    QVariantMap sent;
    MaintenanceRepository::Remote remote = MaintenanceRepository::defaultRemote(drain, pullers);
    BackendClient* editorClient = editor.get();
    // Keeps the job as it was sent, so the test can look at the request itself and not only at its
    // effect.
    remote.rpc = [editorClient, &sent](QString procedure, QVariantMap args) {
        sent = args.value(QStringLiteral("p_job")).toMap();
        return editorClient->rpc(procedure, args);
    };
    MaintenanceRepository editorDevice{drain, pullers};
    editorDevice.setRemote(remote);
    MaintenanceModel edited = job;
    edited.customerName = QStringLiteral("هالة محمود");
    // What a device without the code holds: no code and no pattern flag. Sent as they are, these
    // would wipe the real code.
    edited.password.clear();
    edited.isPattern = false;
    awaitTask(editorDevice.changeArchivedMaintenance(QStringLiteral("edit"), edited));
    // Both fields must be missing from the request, because a blank value would be a statement
    // about the code.
    EXPECT_FALSE(sent.contains(QStringLiteral("password")));
    EXPECT_FALSE(sent.contains(QStringLiteral("is_pattern")));
    EXPECT_EQ(serverValue(QStringLiteral("SELECT customer_name AS v FROM v2_maintenance_jobs WHERE id = $1"),
                          {job.documentId}),
              edited.customerName);
    EXPECT_EQ(serverCode(job.documentId), QStringLiteral("2,4,6|true"));
    // Brings back the rights that the fixture set, which the narrowed ones replaced for the whole
    // process.
    ShopContext::instance().setPermissions(UserPermissions::fullAccess());

    // What the server itself makes of each code it is sent.
    const std::unique_ptr<BackendClient> viewer =
        member({QStringLiteral("maintenance.archive.edit"), QStringLiteral("maintenance.status")});
    const QVariant absent;
    // These requests go straight to the procedure, past the filtering in the repository. The cases
    // share one job and run in order: the owner's change comes last because those before it expect
    // the code still to be 2,4,6.
    const struct {
        const char* what;
        BackendClient* who;
        QVariant code; // invalid: no code in the request
        bool refused;
        QString stored;
    } cases[] = {
        {"an empty code from a member who may not see codes", editor.get(), QString(""), false,
         QStringLiteral("2,4,6|true")},
        {"a new code from a member who may not see codes", editor.get(), QStringLiteral("7,8,9"), false,
         QStringLiteral("2,4,6|true")},
        {"a new code from a member who may see but not edit it", viewer.get(), QStringLiteral("1,5,9"), true,
         QStringLiteral("2,4,6|true")},
        {"no code from the owner", client.get(), absent, false, QStringLiteral("2,4,6|true")},
        {"a code that is no text from the owner", client.get(), QVariant(42), false, QStringLiteral("2,4,6|true")},
        {"a new code from the owner", client.get(), QStringLiteral("1,5,9"), false, QStringLiteral("1,5,9|true")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QVariantMap jobMap = job.toMap();
        jobMap.remove(QStringLiteral("password"));
        // Only the invalid variant leaves the field out of the request; the other cases send it.
        if (c.code.isValid()) jobMap.insert(QStringLiteral("password"), c.code);
        // Each request gets an operation id of its own, so that none is taken for a repeat of the
        // one before.
        const QVariantMap args{{QStringLiteral("p_shop_id"), shopId},
                               {QStringLiteral("p_doc_id"), job.documentId},
                               {QStringLiteral("p_action"), QStringLiteral("edit")},
                               {QStringLiteral("p_operation_id"), newId()},
                               {QStringLiteral("p_device_id"), QStringLiteral("till-b")},
                               {QStringLiteral("p_job"), jobMap}};
        // There are two ways to say no. A member who cannot see codes gets the rest of the edit
        // accepted and the code ignored, while one who sees it but may not change it is refused
        // outright.
        if (c.refused)
            EXPECT_ANY_THROW(awaitTask(c.who->rpc(QStringLiteral("v2_change_maintenance_archive"), args)));
        else
            awaitTask(c.who->rpc(QStringLiteral("v2_change_maintenance_archive"), args));
        EXPECT_EQ(serverCode(job.documentId), c.stored);
    }
}

// The device delivers a job that the server already holds as deleted. The server's refusal must
// reach the user and undo the delivery, not leave an invoice behind.
TEST_F(MaintenanceUploadTest, AJobDeletedOnAnotherTillIsNotDeliveredHere) {
    const MaintenanceModel job =
        awaitTask(repository.addMaintenance(deviceJob(QStringLiteral("هالة"), QStringLiteral("A54"), 500, 200)));
    drainAll();
    // The other till deletes it (the deposit goes back); this till has not pulled that yet.
    const QVariantMap deletion{{QStringLiteral("p_shop_id"), shopId},
                               {QStringLiteral("p_doc_id"), job.documentId},
                               {QStringLiteral("p_operation_id"), newId()},
                               {QStringLiteral("p_device_id"), QStringLiteral("till-b")},
                               {QStringLiteral("p_job"), job.toMap()}};
    // Called directly on the server, so nothing on this device records the deletion.
    awaitTask(client->rpc(QStringLiteral("v2_delete_maintenance"), deletion));

    QString refusal;
    try {
        awaitTask(repository.deliverMaintenance(job));
    } catch (const std::exception& e) {
        refusal = QString::fromUtf8(e.what());
    }
    // The text tells the user that job 1 was deleted on another device and cannot be delivered.
    EXPECT_EQ(refusal, QStringLiteral("تم حذف عملية الصيانة #1 على جهاز آخر، ولا يمكن تسليمها"));
    EXPECT_TRUE(awaitTask(repository.getDeliveredArchiveSnapshot()).isEmpty());
    EXPECT_EQ(
        number(server(
            QStringLiteral("SELECT count(*) AS n FROM v2_invoices WHERE shop_id = $1 AND invoice_type = 'MAINTENANCE'"),
            {shopId})),
        0);
    // Deposit in, deposit refunded: nothing was delivered on either side.
    EXPECT_DOUBLE_EQ(serverDrawer(), 0);
    // The device still counts the 200 deposit because it has not pulled the refund. The remaining
    // 300 of the delivery must not be there, or the drawer would show 500.
    EXPECT_DOUBLE_EQ(localDrawer(), 200);
    // A refusal like this would not change on another try, so the operation is set aside and not
    // sent again.
    EXPECT_EQ(local(QStringLiteral("SELECT status FROM local_outbox_operations WHERE action = 'deliver_maintenance'"))
                  .value(0)
                  .value(QStringLiteral("status"))
                  .toString(),
              QStringLiteral("dead_letter"));
}

// Calls the procedures over HTTP as members with few rights, so no check on the device stands in
// between. The clerk may create jobs and nothing else.
TEST_F(MaintenanceUploadTest, ProceduresActOnlyWithinTheMembersRights) {
    ShopUser owner(backend);
    const QJsonObject clerkRow{
        {"role", "cashier"},
        {"p_maint", true},
        {"permissions", QJsonObject{{"version", 2}, {"actions", QJsonObject{{"maintenance.create", true}}}}}};
    InvitedMember clerk(backend, owner, clerkRow);
    const QJsonObject job{{"serial_number", 1}, {"customer_name", "x"}, {"device_model", "y"},
                          {"total_price", 0},   {"deposit", 0},         {"status", "REPAIRING"}};
    // Adds the owner's shop to the arguments and returns the HTTP status. A stranger's call
    // therefore names this shop too.
    const auto call = [&](BackendTestClient& who, const char* procedure, QJsonObject args) {
        args.insert("p_shop_id", owner.shopId);
        return who.post(QByteArray("/rest/v1/rpc/") + procedure, jsonText(args)).status;
    };
    // The one call that is allowed. It also creates job-1, on which the refused calls below are
    // tried.
    EXPECT_EQ(call(clerk.client, "v2_upsert_maintenance",
                   {{"p_doc_id", "job-1"}, {"p_operation_id", "op-1"}, {"p_device_id", "d"}, {"p_job", job}}),
              204);
    struct Case {
        const char* procedure;
        QJsonObject args;
    };
    // Each call has its own operation id, so a refusal cannot be confused with the answer to an
    // operation seen before.
    const QList<Case> refused{
        {"v2_deliver_maintenance",
         {{"p_doc_id", "job-1"}, {"p_operation_id", "op-2"}, {"p_device_id", "d"}, {"p_job", job}}},
        {"v2_delete_maintenance", {{"p_doc_id", "job-1"}, {"p_operation_id", "op-3"}, {"p_device_id", "d"}}},
        {"v2_add_maintenance_part",
         {{"p_maintenance_doc_id", "job-1"}, {"p_product_id", "p"}, {"p_operation_id", "op-4"}, {"p_device_id", "d"}}},
        {"v2_change_maintenance_archive",
         {{"p_doc_id", "job-1"},
          {"p_action", "delete"},
          {"p_operation_id", "op-5"},
          {"p_device_id", "d"},
          {"p_job", job}}},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.procedure);
        EXPECT_EQ(call(clerk.client, c.procedure, c.args), 403);
    }
    // Edits of the stored job reach no further than the member's rights: not to another
    // serial number with nothing else changed, not to a deposit whose old value the
    // caller restates, and for a member without any repair right not at all.
    InvitedMember bystander(
        backend, owner,
        {{"role", "cashier"},
         {"p_home", true},
         {"permissions", QJsonObject{{"version", 2}, {"actions", QJsonObject{{"sale.create", true}}}}}});
    // `change` is laid over the stored job, and `oldDeposit` is what the caller claims the deposit
    // was.
    struct Edit {
        const char* name;
        BackendTestClient* who;
        QJsonObject change;
        double oldDeposit;
    };
    // In the second case the new deposit and the claimed old one are both 500. A check that
    // trusted the claim would see no change, so the server has to compare with the deposit it
    // stored, which is 0.
    const QList<Edit> beyondRights{
        {"another serial number", &clerk.client, {{"serial_number", 99}}, 0},
        {"a deposit with its old value restated", &clerk.client, {{"deposit", 500}}, 500},
        {"an unchanged job by a member without repair rights", &bystander.client, {}, 0},
    };
    for (const Edit& edit : beyondRights) {
        SCOPED_TRACE(edit.name);
        QJsonObject changed = job;
        for (auto it = edit.change.begin(); it != edit.change.end(); ++it) changed.insert(it.key(), it.value());
        EXPECT_EQ(call(*edit.who, "v2_upsert_maintenance",
                       {{"p_doc_id", "job-1"},
                        {"p_operation_id", "op-edit"},
                        {"p_device_id", "d"},
                        {"p_job", changed},
                        {"p_old_deposit", edit.oldDeposit}}),
                  403);
    }
    // One string holds the proof: serial number 1, deposit 0, and the operation that created the
    // job is still the last one written.
    EXPECT_EQ(
        server(QStringLiteral(
                   "SELECT serial_number || '|' || deposit || '|' || operation_id AS row FROM v2_maintenance_jobs "
                   "WHERE id = 'job-1'"))
            .value(0)
            .value(QStringLiteral("row"))
            .toString(),
        QStringLiteral("1|0|op-1"));
    // A stranger to the shop reaches none of it.
    ShopUser stranger(backend);
    EXPECT_EQ(call(stranger.client, "v2_upsert_maintenance",
                   {{"p_doc_id", "job-2"}, {"p_operation_id", "op-6"}, {"p_device_id", "d"}, {"p_job", job}}),
              403);
    EXPECT_EQ(
        server(QStringLiteral("SELECT 1 FROM v2_maintenance_jobs WHERE shop_id = $1 AND is_deleted"), {owner.shopId})
            .size(),
        0);
}

// The unlock code must be withheld during the pull itself, so that it never lies in the local
// database of a user who may not see it.
TEST_F(MaintenanceUploadTest, ADevicePullsAJobsUnlockCodeOnlyWhenItsUserMaySeeIt) {
    const MaintenanceModel job =
        awaitTask(repository.addMaintenance(deviceJob(QStringLiteral("منى"), QStringLiteral("A52"), 0, 0)));
    // The reset below fills the device from the server, so the job has to be there first.
    drainAll();
    // The device's data is pulled anew, as by the local data reset.
    LocalMirrorSyncService mirror{drain, pullers};
    // Switches the mirror to the given user, reloads the device's data and reads the code from it.
    // The automatic sync is stopped and waited for, so no pull is still running when the row is
    // read or the next user is set.
    const auto pulledCode = [&](BackendClient& user) {
        MirrorSyncContext::setClient(&user);
        awaitTask(mirror.resetLocalDataAndReload(shopId));
        awaitTask(mirror.stopAutoSyncAndWait());
        return local(
                   QStringLiteral("SELECT coalesce(password, '') || '|' || is_pattern AS code FROM v2_maintenance_jobs "
                                  "WHERE id = ?"),
                   {job.documentId})
            .value(0)
            .value(QStringLiteral("code"))
            .toString();
    };
    // The local database stores the pattern flag as 1, where the server's text form is "true".
    EXPECT_EQ(pulledCode(*client), QStringLiteral("2,4,6|1"));

    // The same device signed in as a cashier, who may sell but not handle repair jobs.
    const QString subject = newId();
    const QString email = subject + QStringLiteral("@example.com");
    // The membership has the sales flag but neither the repair flag nor any granted actions.
    awaitTask(client->from(QStringLiteral("v2_shop_members"))
                  .insert(QVariantMap{{QStringLiteral("shop_id"), shopId},
                                      {QStringLiteral("email"), email},
                                      {QStringLiteral("role"), QStringLiteral("cashier")},
                                      {QStringLiteral("p_home"), true}})
                  .execute());
    BackendClient cashier(backend.clientConfig());
    awaitTask(cashier.auth().signInWithIdToken(QStringLiteral("google"),
                                               QString::fromUtf8(backend.mintIdToken(subject, email))));
    ASSERT_EQ(awaitTask(cashier.rpc(QStringLiteral("v2_claim_shop_memberships"))).toInt(), 1);
    // The job itself still arrives with its pattern flag; only the code is left out.
    EXPECT_EQ(pulledCode(cashier), QStringLiteral("|1"));
    // The mirror keeps a pointer to the client, and `cashier` ends with this test, so the
    // fixture's client has to be put back.
    MirrorSyncContext::setClient(client.get());
}

// Puts a fault in the way before each step of 30 jobs and lets the outbox recover. An answer lost
// after the commit is the hard case: the device sends again what the server has already done.
TEST_F(MaintenanceUploadTest, GatewayFaultsLeaveTheServerEqualToTheDevice) {
    QList<ProductModel> parts;
    for (int i = 0; i < 4; ++i) parts << part(QStringLiteral("قطعة %1").arg(i), 40);
    const QList<const char*> modes{"drop_before", "drop_after_commit", "status_500", "stall"};
    QList<MaintenanceModel> open;
    int step = 0;
    // Arms one fault that strikes a single procedure call, going through the modes in turn. With
    // four faults a round and four modes, adding a job is preceded by drop_before, taking a part
    // by drop_after_commit, the update by status_500 and the closing step by stall.
    const auto fault = [&] {
        backend.armFault(
            {{"mode", modes.at(step % modes.size())}, {"path", "/rest/v1/rpc/v2_"}, {"times", 1}, {"stall_ms", 200}});
        ++step;
    };
    for (int round = 0; round < 30; ++round) {
        fault();
        open << awaitTask(repository.addMaintenance(
            deviceJob(QStringLiteral("عميل %1").arg(round), QStringLiteral("جهاز"), 200 + round, round % 3 * 20)));
        // The reference stays valid within the round because nothing is appended to the list until
        // the next one.
        MaintenanceModel& job = open.last();
        fault();
        awaitTask(repository.addPartFromInventory(job.documentId, parts.at(round % parts.size())));
        // Read again from the device because the part was added by id. Without this the update
        // would send a job without its part, and the last branch would find no name to return.
        job = *LocalMaintenanceStore::instance().findLive(shopId, job.documentId);
        fault();
        job.deposit += 10;
        awaitTask(repository.updateMaintenance(job));
        fault();
        // Thirty rounds split evenly: 10 jobs are delivered, 10 deleted, and 10 stay open with
        // their part returned.
        switch (round % 3) {
        case 0:
            awaitTask(repository.deliverMaintenance(job));
            break;
        case 1:
            awaitTask(repository.deleteMaintenance(job.documentId));
            break;
        default:
            awaitTask(repository.returnUsedPartToInventory(job.documentId, 0, job.usedParts.value(0)));
            break;
        }
    }
    // Without clearing, a fault still armed could strike the final drain.
    backend.clearFaults();
    drainAll();
    // Nothing may be left waiting or set aside, or the comparisons that follow would be made too
    // early.
    EXPECT_EQ(local(QStringLiteral("SELECT 1 FROM local_outbox_operations WHERE status <> 'applied'")).size(), 0);
    EXPECT_DOUBLE_EQ(serverDrawer(), localDrawer());
    for (const ProductModel& p : parts)
        EXPECT_EQ(serverCount(*p.documentId), localCount(*p.documentId)) << p.name.toStdString();
    EXPECT_EQ(serverLiveJobs(), localLiveJobs());
    // Ten deliveries must give ten invoices. More would mean that a repeated delivery was booked
    // again, fewer that one was lost.
    EXPECT_EQ(
        number(server(
            QStringLiteral("SELECT count(*) AS n FROM v2_invoices WHERE shop_id = $1 AND invoice_type = 'MAINTENANCE'"),
            {shopId})),
        10);
    // Each delivery leaves something to pay: in round 3 the price is 203 and the deposit 10, so
    // 193 comes in. That makes one drawer movement per delivered job.
    EXPECT_EQ(
        number(server(
            QStringLiteral("SELECT count(*) AS n FROM v2_treasuries WHERE shop_id = $1 AND title LIKE 'تسليم صيانة%'"),
            {shopId})),
        10);
}
