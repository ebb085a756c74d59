/*
 * Drives a maintenance repository against a local database and checks that job rows, stock counts,
 * drawer bookings, invoices and queued uploads move together. The shared fixture swaps the remote
 * calls for stubs, so what the tests observe comes from local tables and the outbox. Most tests
 * start from the same intake, a job numbered 10 with total 400 and deposit 150, then edit,
 * deliver, delete or add parts to it and read the tables back. The archive and part search tests
 * build their own rows and compare complete result sets.
 */
#include "core/pos/sale_road_fixture.h"

#include "errors/tavlem_error.h"
#include "local_db/local_db_change_bus.h"
#include "local_db/local_maintenance_store.h"
#include "local_db/local_product_store.h"
#include "repositories/maintenance_repository.h"
#include "services/permission_denied.h"
#include "support/stored_product.h"

namespace {
// Serial number and document id are left unset, so addMaintenance has to supply them unless a test
// sets a serial first.
MaintenanceModel repairJob(const QString& customer, const QString& model, double total, double deposit) {
    MaintenanceModel job;
    job.customerName = customer;
    job.deviceModel = model;
    job.problem = QStringLiteral("شاشة مكسورة");
    job.totalPrice = total;
    job.deposit = deposit;
    job.status = QStringLiteral("REPAIRING");
    return job;
}

// The co_return makes each stub a coroutine that finishes at once, so awaiting it succeeds and
// changes nothing.
QCoro::Task<void> noPull(QString) { co_return; }
QCoro::Task<void> noFlush(QString, int) { co_return; }
} // namespace

// A repository whose uploads and pulls stay on this device.
class MaintenanceRepositoryTest : public SaleRoadTest {
protected:
    void SetUp() override {
        SaleRoadTest::SetUp();
        // The stubs go in after the base SetUp and before a test body runs, so no test reaches a
        // real remote.
        m_repository.setRemote(
            {noFlush, noPull, noPull, noPull, noPull, [](QString, QVariantMap) -> QCoro::Task<QVariant> {
                 throw StateError(QStringLiteral("offline"));
                 // Never reached, but a co_return is what turns the lambda into a coroutine. The
                 // error above is therefore held in the task and raised when it is awaited, not at
                 // the call.
                 co_return QVariant();
             }});
    }
    MaintenanceRepository& repo() { return m_repository; }
    MaintenanceModel add(const MaintenanceModel& job) { return awaitTask(repo().addMaintenance(job)); }
    // Only for a job that is still live: the lookup result is dereferenced without a check.
    MaintenanceModel stored(const QString& id) { return *LocalMaintenanceStore::instance().findLive(kShop, id); }
    // The optional is filled even if the text does not parse; it then holds an invalid QDateTime.
    std::optional<QDateTime> storedCreatedAt(const QString& id) {
        return QDateTime::fromString(
            rows(QStringLiteral("SELECT created_at FROM v2_maintenance_jobs WHERE id = ?"), {id})
                .value(0)
                .value(QStringLiteral("created_at"))
                .toString(),
            Qt::ISODateWithMs);
    }
    // Rows with the same created_at fall back to rowid, which keeps insertion order, so last() is
    // the newest booking even when two are written in the same instant.
    DbRows drawer() { return rows(QStringLiteral("SELECT * FROM v2_treasuries ORDER BY created_at, rowid")); }
    // Reads the table directly rather than a ProductModel, whose count would be the one from
    // before the repository call.
    double count(const QString& productId) {
        return rows(QStringLiteral("SELECT count FROM v2_products WHERE id = ?"), {productId})
            .value(0)
            .value(QStringLiteral("count"))
            .toDouble();
    }
    // Serial 10 for "هالة" after jobs 3 and 9 (9 delivered).
    MaintenanceModel intakeAfterDelivered() {
        MaintenanceModel three = repairJob(QStringLiteral("Samir Phones"), QStringLiteral("SAMSUNG A15"), 0, 0);
        three.serialNumber = 3;
        add(three);
        MaintenanceModel nine = repairJob(QStringLiteral("عميل"), QStringLiteral("iPhone"), 100, 0);
        nine.serialNumber = 9;
        // Delivers the model returned by add, because that one carries the document id. Job 9 then
        // leaves the live jobs, yet its number still counts: the next intake gets 10, not 4.
        awaitTask(repo().deliverMaintenance(add(nine)));
        return add(repairJob(QStringLiteral("هالة"), QStringLiteral("Redmi Note 12"), 400, 150));
    }

    // The drain and pullers are inherited, so they are built before the repository and outlive it.
    MaintenanceRepository m_repository{m_drain, m_pullers};
};

// Checks one intake in three places: the job row, the drawer and the outbox. The serial given to
// the job must also appear in the drawer title.
TEST_F(MaintenanceRepositoryTest, IntakeNumbersTheJobAndBooksTheDeposit) {
    const MaintenanceModel job = intakeAfterDelivered();
    EXPECT_EQ(job.serialNumber, 10);
    EXPECT_EQ(stored(job.documentId).status, QStringLiteral("REPAIRING"));
    const DbRow deposit = drawer().last();
    EXPECT_EQ(deposit.value(QStringLiteral("type")).toString(), QStringLiteral("IN"));
    EXPECT_DOUBLE_EQ(deposit.value(QStringLiteral("amount")).toDouble(), 150);
    EXPECT_EQ(deposit.value(QStringLiteral("title")).toString(), QStringLiteral("عربون صيانة #10"));
    EXPECT_EQ(deposit.value(QStringLiteral("note")).toString(), QStringLiteral("هالة - Redmi Note 12"));
    const DbRows queued = outbox(QStringLiteral("upsert_maintenance"));
    EXPECT_EQ(payloadOf(queued.last()).value(QStringLiteral("docId")).toString(), job.documentId);
    // A new job had no deposit before, so the upload reports 0 as the old one and the whole 150
    // counts as the change.
    EXPECT_DOUBLE_EQ(payloadOf(queued.last()).value(QStringLiteral("oldDeposit")).toDouble(), 0);

    // A deposit above the total is refused and stores nothing.
    const qint64 jobs = rows(QStringLiteral("SELECT 1 FROM v2_maintenance_jobs")).size();
    EXPECT_THROW(add(repairJob(QStringLiteral("x"), QStringLiteral("y"), 400, 450)), InvalidArgumentError);
    EXPECT_EQ(rows(QStringLiteral("SELECT 1 FROM v2_maintenance_jobs")).size(), jobs);
}

TEST_F(MaintenanceRepositoryTest, DepositEditsBookTheirDifferenceAndNeedTheRightsOfWhatChanges) {
    MaintenanceModel job = intakeAfterDelivered();
    // Only the difference is booked. Going from 150 to 200 adds a row of 50 under the intake
    // title; going from 200 to 120 adds an OUT row of 80 under the edit title.
    job.deposit = 200;
    awaitTask(repo().updateMaintenance(job));
    job.deposit = 120;
    awaitTask(repo().updateMaintenance(job));
    const DbRows moves = drawer();
    // Stops the test here if rows are missing, since the index size() - 2 below would be out of
    // range.
    ASSERT_GE(moves.size(), 2);
    EXPECT_EQ(moves.at(moves.size() - 2).value(QStringLiteral("title")).toString(), QStringLiteral("عربون صيانة #10"));
    EXPECT_DOUBLE_EQ(moves.at(moves.size() - 2).value(QStringLiteral("amount")).toDouble(), 50);
    EXPECT_EQ(moves.last().value(QStringLiteral("type")).toString(), QStringLiteral("OUT"));
    EXPECT_EQ(moves.last().value(QStringLiteral("title")).toString(), QStringLiteral("تعديل عربون صيانة #10"));
    EXPECT_DOUBLE_EQ(moves.last().value(QStringLiteral("amount")).toDouble(), 80);

    // Each change touches a single field, and needed is the one right that must be enough for it.
    struct Case {
        const char* name;
        std::function<void(MaintenanceModel&)> change;
        QString needed;
    };
    // The cases build on each other: an accepted change stays stored, so the deposit case already
    // sees the price of 500 and lowers the deposit from 120 to 10.
    const QList<Case> cases{
        {"note", [](MaintenanceModel& j) { j.note = QStringLiteral("اتصل مساءً"); },
         QStringLiteral("maintenance.update")},
        {"price", [](MaintenanceModel& j) { j.totalPrice = 500; }, QStringLiteral("maintenance.price.edit")},
        {"deposit", [](MaintenanceModel& j) { j.deposit = 10; }, QStringLiteral("maintenance.collect")},
        {"status", [](MaintenanceModel& j) { j.status = QStringLiteral("READY"); },
         QStringLiteral("maintenance.status")},
        {"parts order",
         [](MaintenanceModel& j) {
             // The same two parts in swapped order. Even a pure reordering asks for the right to
             // remove parts.
             j.usedParts = {QStringLiteral("b"), QStringLiteral("a")};
         },
         QStringLiteral("maintenance.parts.remove")},
    };
    // Stores the order a, b for the last case to reverse. This runs before the first grantOnly,
    // while the rights are not yet narrowed.
    job.usedParts = {QStringLiteral("a"), QStringLiteral("b")};
    awaitTask(repo().updateMaintenance(job));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts from the stored job so that the case's own field is the only difference the
        // repository finds.
        MaintenanceModel changed = stored(job.documentId);
        c.change(changed);
        // Viewing alone must not be enough. Afterwards the needed right is granted by itself,
        // which shows that a price edit, for example, does not also require maintenance.update.
        grantOnly({QStringLiteral("maintenance.view")});
        EXPECT_THROW(awaitTask(repo().updateMaintenance(changed)), PermissionDenied);
        grantOnly({c.needed});
        EXPECT_NO_THROW(awaitTask(repo().updateMaintenance(changed)));
    }
}

// Follows a single part, with a count of 1, through taking, refusal, return and job deletion,
// checking stock and job after the steps that move it.
TEST_F(MaintenanceRepositoryTest, PartsLeaveAndReturnToStockWithTheJob) {
    const MaintenanceModel job = intakeAfterDelivered();
    ProductModel screen = storedProduct(QStringLiteral("شاشة Redmi"), QStringLiteral("قطع"), 180, 1);
    const QString productId = *screen.documentId;

    const MaintenancePartResult taken = awaitTask(repo().addPartFromInventory(job.documentId, screen));
    // Neither synced nor failed: the part is taken locally while its upload still waits, as the
    // flush stub sends nothing.
    EXPECT_FALSE(taken.isSynced);
    EXPECT_FALSE(taken.isFailed);
    EXPECT_EQ(count(productId), 0);
    EXPECT_EQ(stored(job.documentId).usedParts, QStringList{screen.name});
    // The job carries the part at 90, not at the 180 passed to storedProduct.
    EXPECT_DOUBLE_EQ(stored(job.documentId).totalPartsWholesalePrice, 90);
    EXPECT_TRUE(awaitTask(repo().searchInventoryParts(QStringLiteral("redmi"))).isEmpty());
    // Written as try and catch because the message matters as well as the type. FAIL covers the
    // case where nothing is thrown.
    try {
        awaitTask(repo().addPartFromInventory(job.documentId, screen));
        FAIL() << "a part out of stock was taken";
    } catch (const BusinessError& e) {
        EXPECT_EQ(e.message(), QStringLiteral("القطعة غير متاحة حاليا"));
    }
    // The refused second attempt must not queue an upload, so just the first one is there.
    EXPECT_EQ(outbox(QStringLiteral("add_maintenance_part")).size(), 1);

    // A return naming a part the job no longer holds there changes nothing.
    awaitTask(repo().returnUsedPartToInventory(job.documentId, 0, QStringLiteral("غيرها")));
    EXPECT_EQ(count(productId), 0);
    awaitTask(repo().returnUsedPartToInventory(job.documentId, 0, screen.name));
    EXPECT_EQ(count(productId), 1);
    EXPECT_TRUE(stored(job.documentId).usedParts.isEmpty());
    EXPECT_DOUBLE_EQ(stored(job.documentId).totalPartsWholesalePrice, 0);
    // A return travels as an ordinary job upsert whose partsBack lists the product ids to restock.
    const QVariantMap returned = payloadOf(outbox(QStringLiteral("upsert_maintenance")).last());
    EXPECT_EQ(returned.value(QStringLiteral("partsBack")).toList(), QVariantList{productId});

    // Deleting a job puts its parts back and refunds the deposit.
    awaitTask(repo().addPartFromInventory(job.documentId, screen));
    awaitTask(repo().deleteMaintenance(job.documentId));
    EXPECT_EQ(count(productId), 1);
    EXPECT_EQ(drawer().last().value(QStringLiteral("title")).toString(), QStringLiteral("استرجاع عربون صيانة #10"));
    EXPECT_DOUBLE_EQ(drawer().last().value(QStringLiteral("amount")).toDouble(), 150);
    EXPECT_FALSE(LocalMaintenanceStore::instance().findLive(kShop, job.documentId));
    // A deleted job is no longer live either, but without a delivery it must not show up in the
    // archive.
    EXPECT_TRUE(awaitTask(repo().getDeliveredArchiveSnapshot()).size() == 1); // only job 9
}

// Delivery must invoice the full price while the drawer receives only what the deposit did not
// cover.
TEST_F(MaintenanceRepositoryTest, DeliveryBooksTheInvoiceAndTheRestOnce) {
    MaintenanceModel job = intakeAfterDelivered();
    // Lowered from 150 so that the rest depends on the current deposit: 400 - 120 = 280, where the
    // intake deposit would give 250.
    job.deposit = 120;
    awaitTask(repo().updateMaintenance(job));
    awaitTask(repo().deliverMaintenance(job));
    const DbRow invoice = rows(QStringLiteral("SELECT * FROM v2_invoices WHERE invoice_number = 'M-10'")).value(0);
    EXPECT_EQ(invoice.value(QStringLiteral("invoice_type")).toString(), QStringLiteral("MAINTENANCE"));
    EXPECT_DOUBLE_EQ(invoice.value(QStringLiteral("total_amount")).toDouble(), 400);
    // Paid in full on delivery: the deposit of 120 plus the remaining 280.
    EXPECT_DOUBLE_EQ(invoice.value(QStringLiteral("paid_amount")).toDouble(), 400);
    EXPECT_DOUBLE_EQ(invoice.value(QStringLiteral("deposit")).toDouble(), 120);
    const DbRow line = rows(QStringLiteral("SELECT * FROM v2_invoice_items WHERE invoice_id = ?"),
                            {invoice.value(QStringLiteral("id"))})
                           .value(0);
    EXPECT_EQ(line.value(QStringLiteral("product_name")).toString(), QStringLiteral("صيانة جهاز: Redmi Note 12"));
    EXPECT_EQ(line.value(QStringLiteral("category_name")).toString(), QStringLiteral("صيانة"));
    // Queries afresh on each call, so the same check can be repeated after the second delivery
    // attempt.
    const auto deliveryRows = [&] {
        return rows(QStringLiteral("SELECT * FROM v2_treasuries WHERE title = 'تسليم صيانة #10'"));
    };
    ASSERT_EQ(deliveryRows().size(), 1);
    EXPECT_DOUBLE_EQ(deliveryRows().first().value(QStringLiteral("amount")).toDouble(), 280);
    const auto archive = awaitTask(repo().getDeliveredArchiveSnapshot());
    ASSERT_EQ(archive.size(), 2);
    EXPECT_EQ(archive.first().archiveInvoiceNumber(), QStringLiteral("M-10"));

    try {
        // This model still says REPAIRING, so the refusal has to come from the stored state, not
        // from the status passed in.
        awaitTask(repo().deliverMaintenance(job));
        FAIL() << "a job was delivered twice";
    } catch (const BusinessError& e) {
        EXPECT_EQ(e.message(), QStringLiteral("تم تسليم هذا الجهاز بالفعل"));
    }
    EXPECT_EQ(deliveryRows().size(), 1);
    EXPECT_EQ(outbox(QStringLiteral("deliver_maintenance")).size(), 2); // jobs 9 and 10
}

// Makes the drawer insert fail and checks that the writes belonging to the same operation are gone
// too: job, stock, invoice and outbox.
TEST_F(MaintenanceRepositoryTest, AFailedWriteLeavesNothingOfItsOperation) {
    const MaintenanceModel job = intakeAfterDelivered();
    ProductModel part = storedProduct(QStringLiteral("بطارية"), QStringLiteral("قطع"), 100, 2);
    awaitTask(repo().addPartFromInventory(job.documentId, part));
    const qint64 queuedBefore = rows(QStringLiteral("SELECT 1 FROM local_outbox_operations")).size();
    // Created only now because intake itself books a deposit. RAISE(ABORT) undoes just the failing
    // statement and leaves the transaction open, so earlier writes disappear only if the operation
    // rolls back. Both calls below need a drawer row: a refund of 150 and a remainder of 250.
    db().execute(
        QStringLiteral("CREATE TRIGGER refuse_drawer BEFORE INSERT ON v2_treasuries "
                       "BEGIN SELECT RAISE(ABORT, 'disk full'); END"));
    EXPECT_ANY_THROW(awaitTask(repo().deleteMaintenance(job.documentId)));
    EXPECT_TRUE(LocalMaintenanceStore::instance().findLive(kShop, job.documentId));
    // Two in stock, one taken. A half-done deletion would show 2 here.
    EXPECT_EQ(count(*part.documentId), 1);
    MaintenanceModel toDeliver = stored(job.documentId);
    EXPECT_ANY_THROW(awaitTask(repo().deliverMaintenance(toDeliver)));
    EXPECT_TRUE(rows(QStringLiteral("SELECT 1 FROM v2_invoices WHERE invoice_number = 'M-10'")).isEmpty());
    EXPECT_TRUE(LocalMaintenanceStore::instance().findLive(kShop, job.documentId));
    EXPECT_EQ(rows(QStringLiteral("SELECT 1 FROM local_outbox_operations")).size(), queuedBefore);
}

TEST_F(MaintenanceRepositoryTest, ArchiveMatchesDeliveryInvoicesByDocumentIdOrNumber) {
    // %1 is the job's id, %2 its serial; each case's job is delivered only through its invoices.
    struct Case {
        const char* what;
        QStringList invoices; // "<document id>|<number>|<type>|<deleted>|<day>"
        QString listedNumber; // empty: not in the archive
    };
    // X numbers can match only through the document id, and the "other-" id only through its
    // number. With two matching invoices, day 5 beats day 2, so the M number is listed. A deleted
    // invoice, a sale or no invoice keeps the job out.
    const QList<Case> cases{
        {"by document id", {QStringLiteral("%1_maintenance_invoice|X-1|MAINTENANCE|0|2")}, QStringLiteral("X-1")},
        {"by server document id",
         {QStringLiteral("fb-%1_maintenance_invoice|X-2|MAINTENANCE|0|2")},
         QStringLiteral("X-2")},
        {"by number, type in any case", {QStringLiteral("other-%1|M-%2|maintenance|0|2")}, QStringLiteral("M-%2")},
        {"the newest of two",
         {QStringLiteral("%1_maintenance_invoice|X-3|MAINTENANCE|0|2"), QStringLiteral("b-%1|M-%2|MAINTENANCE|0|5")},
         QStringLiteral("M-%2")},
        {"a deleted invoice", {QStringLiteral("%1_maintenance_invoice|X-4|MAINTENANCE|1|2")}, {}},
        {"a sale", {QStringLiteral("%1_maintenance_invoice|X-5|SALE|0|2")}, {}},
        {"no invoice", {}, {}},
    };
    QHash<QString, QString> expected;
    int serial = 20;
    for (const Case& c : cases) {
        MaintenanceModel made = repairJob(QStringLiteral("a"), QStringLiteral("b"), 0, 0);
        made.serialNumber = ++serial;
        const MaintenanceModel job = add(made);
        // Takes the job out of the live ones without writing an invoice, which deliverMaintenance
        // would do.
        LocalMaintenanceStore::instance().markDeleted(job.documentId, kShop);
        db().execute(QStringLiteral("UPDATE v2_maintenance_jobs SET firebase_doc_id = 'fb-' || id WHERE id = ?"),
                     {job.documentId});
        // Uses replace rather than arg: arg fills the lowest marker present, so in "M-%2" alone it
        // would put the document id where the serial belongs.
        const auto fill = [&](QString text) {
            return text.replace(QStringLiteral("%1"), job.documentId)
                .replace(QStringLiteral("%2"), QString::number(job.serialNumber));
        };
        int n = 0;
        for (const QString& invoice : c.invoices) {
            const QStringList f = fill(invoice).split(QLatin1Char('|'));
            // The day must be one digit, as the zero before it is fixed: 5 becomes 2026-01-05.
            const QString at = QStringLiteral("2026-01-0%1T10:00:00").arg(f.at(4));
            // The row ids, such as inv-21-1, share nothing with the job id, so a match can come
            // only from the document id or the number.
            db().execute(
                QStringLiteral("INSERT INTO v2_invoices (id, shop_id, firebase_doc_id, invoice_number, invoice_type, "
                               "is_deleted, happened_at, created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)"),
                {QStringLiteral("inv-%1-%2").arg(serial).arg(++n), kShop, f.at(0), f.at(1), f.at(2), f.at(3).toInt(),
                 at, at, at});
        }
        // Jobs that should stay out are not recorded, so the final map comparison also catches one
        // listed by mistake.
        if (!c.listedNumber.isEmpty()) expected.insert(job.documentId, fill(c.listedNumber));
    }
    QHash<QString, QString> listed;
    std::optional<QDateTime> previous;
    for (const MaintenanceArchiveEntry& entry : LocalMaintenanceStore::instance().fetchDeliveredArchive(kShop)) {
        listed.insert(entry.job().documentId, entry.archiveInvoiceNumber());
        ASSERT_TRUE(entry.archivedAt());
        // Most recently delivered first.
        if (previous) {
            // Less or equal, because several cases share day 2 and so the same instant.
            EXPECT_LE(*entry.archivedAt(), *previous);
        }
        previous = entry.archivedAt();
        EXPECT_EQ(entry.job().customerName, QStringLiteral("a"));
        // The job keeps its own creation time; the invoice date must not replace it.
        EXPECT_EQ(entry.job().timestamp, storedCreatedAt(entry.job().documentId));
    }
    EXPECT_EQ(listed, expected);
    // The archive page's windows find the same jobs with the same invoices.
    QHash<QString, QString> windowed;
    // An empty query with a limit of 100 takes in all seven jobs made above, so one window must
    // equal the full archive.
    for (const MaintenanceArchiveEntry& entry :
         LocalMaintenanceStore::instance().fetchDeliveredArchiveWindow(kShop, {.query = {}, .offset = 0, .limit = 100}))
        windowed.insert(entry.job().documentId, entry.archiveInvoiceNumber());
    EXPECT_EQ(windowed, expected);
}

TEST_F(MaintenanceRepositoryTest, PartSearchKeepsItsRulesAndFollowsTheStock) {
    const ProductModel screen =
        storedProduct(QStringLiteral("Écran Redmi"), QStringLiteral("قطع"), 180, 2, QStringLiteral("AB-77"));
    storedProduct(QStringLiteral("بطارية REDMI"), QStringLiteral("قطع"), 90, 1);
    storedProduct(QStringLiteral("Redmi cover"), QStringLiteral("قطع"), 40, 0);
    // Sorted so that the comparison ignores result order. QString sorts by code unit, which puts
    // Latin names, even "É", before Arabic ones in the expected lists.
    const auto names = [this](const QString& query) {
        QStringList found;
        for (const ProductModel& product : awaitTask(repo().searchInventoryParts(query))) found << product.name;
        found.sort();
        return found;
    };
    struct Case {
        QString query;
        QStringList found;
    };
    // The first query also shows that outer spaces are trimmed, and the last that a blank query
    // finds nothing instead of every part.
    const QList<Case> cases{
        {QStringLiteral("  redmi "),
         {QStringLiteral("Écran Redmi"), QStringLiteral("بطارية REDMI")}}, // never at count 0
        {QStringLiteral("ÉCRAN"), {QStringLiteral("Écran Redmi")}},        // letter case folded beyond Latin
        {QStringLiteral("AB-7"), {QStringLiteral("Écran Redmi")}},         // barcode as typed
        {QStringLiteral("ab-7"), {}},
        {QStringLiteral("   "), {}},
    };
    for (const Case& c : cases) EXPECT_EQ(names(c.query), c.found) << c.query.toStdString();

    // Later searches see the stock as it is now: a part taken to 0, a new one, a removed one.
    const MaintenanceModel job = add(repairJob(QStringLiteral("هالة"), QStringLiteral("Redmi Note 12"), 400, 0));
    // Its only unit is taken, so this part must be missing from the next search although its name
    // matches.
    awaitTask(repo().addPartFromInventory(job.documentId,
                                          storedProduct(QStringLiteral("سماعة Redmi"), QStringLiteral("قطع"), 30, 1)));
    storedProduct(QStringLiteral("Redmi charger"), QStringLiteral("قطع"), 60, 4);
    db().execute(QStringLiteral("UPDATE v2_products SET is_deleted = 1 WHERE id = ?"), {*screen.documentId});
    // The row was changed by plain SQL, so the change is announced by hand to those listening for
    // product changes.
    LocalDbChangeBus::instance().notifyRows(QStringLiteral("v2_products"), {*screen.documentId});
    const QStringList now{QStringLiteral("Redmi charger"), QStringLiteral("بطارية REDMI")};
    // Polls instead of checking once, since a search may take a moment to reflect the changes.
    EXPECT_TRUE(waitUntil([&] { return names(QStringLiteral("redmi")) == now; }))
        << names(QStringLiteral("redmi")).join(',').toStdString();

    // 35 products match "part" and each has stock, so a result of 30 can only be the search's
    // upper limit.
    for (int i = 0; i < 35; ++i) storedProduct(QStringLiteral("Redmi part %1").arg(i), QStringLiteral("قطع"), 10, 1);
    EXPECT_TRUE(waitUntil([&] { return awaitTask(repo().searchInventoryParts(QStringLiteral("part"))).size() == 30; }));
}
