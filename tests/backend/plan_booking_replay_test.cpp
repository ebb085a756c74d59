// Every operation whose plan the server books, uploaded once and then replayed:
// twice more through the drain, and ten times at once with the very call the
// upload sends. The server ends as the first upload left it, and no replay is
// refused. A payload queued before the upload carried the device's routing is
// booked as the device booked it, and a part taken before its payload named the
// part is listed as the server's product names it.
#include "backend_test_client.h"
#include "posting_plan_fixture.h"

#include "local_db/local_maintenance_store.h"
#include "local_db/tavlem_local_database.h"
#include "models/client_operation_time.h"
#include "operations/local_invoice_backend.h"
#include "operations/local_liquidity_backend.h"
#include "operations/local_maintenance_backend.h"
#include "operations/local_purchase_backend.h"
#include "operations/local_resource_backend.h"
#include "operations/local_warehouse_backend.h"
#include "support/await_task.h"
#include "sync/upload/plan_upload.h"
#include "utils/time_text.h"

#include <QCoroTask>
#include <QJsonDocument>
#include <QJsonObject>

// Two kinds of check work together here. The inherited expectSame... helpers run after a drain,
// while serverBooks() turns the server's state into text that can be compared before and after a
// replay. Replays come either from drainAgain(), which goes through the outbox, or from
// bookingCalls() and sendAtOnce(), which bypass it and can therefore overlap.
class PlanBookingReplayTest : public PostingPlanFixture {
protected:
    // One of every operation of the shop whose plan the server books.
    void bookOneOfEach() {
        setAccountBalance(kAccountX, 1000);
        setAccountBalance(kAccountY, 5000);
        InvoiceModel cart;
        cart.invoiceType = QStringLiteral("SALE");
        cart.customerName = QStringLiteral("أحمد");
        cart.paidAmount = 700;
        // The wallet enters the cart as a product whose document id is the wallet's own id. Its
        // buying and selling prices are both 500, so the deposit line has no margin, and one sale
        // covers both goods and a wallet.
        ProductModel wallet;
        wallet.documentId = walletId;
        wallet.name = QStringLiteral("Vodafone Cash");
        wallet.categoryName = QStringLiteral("wallets");
        wallet.priceSell = 500;
        wallet.priceBuy = 500;
        cart.items = {cartLine(QStringLiteral("بيع_بضاعة"), phone, 2), cartLine(QStringLiteral("بيع_بضاعة"), cable, 1),
                      cartLine(QStringLiteral("إيداع_كاش"), wallet, 1)};
        SaleInvoiceRequest sale = SaleInvoiceRequest::of(cart);
        sale.context = context();
        // Blocks until the sale's coroutine has finished, so the sale is booked locally before the
        // purchase starts.
        QCoro::waitFor(LocalInvoiceBackend().createSaleInvoice(std::move(sale)));

        purchase();
        ResourceChargeRequest charge;
        charge.kind = ResourceChargeRequest::Kind::Machine;
        charge.resourceId = machineId;
        charge.resourceName = QStringLiteral("Fawry");
        charge.amount = 1000;
        charge.payType = QStringLiteral("نقدي");
        charge.context = context();
        LocalMachineBackend().charge(charge);
        // The same request object is reused, so a field not set again keeps its value from the
        // machine charge, as the context does here. This second charge is on credit and names a
        // person, where the first was paid in cash.
        charge.kind = ResourceChargeRequest::Kind::Wallet;
        charge.resourceId = walletId;
        charge.resourceName = QStringLiteral("Vodafone Cash");
        charge.amount = 300;
        charge.payType = QStringLiteral("آجل");
        charge.personName = QStringLiteral("مندوب فودافون");
        LocalWalletBackend().charge(charge);
        LocalLiquidityBackend liquidity;
        liquidity.moveDrawer({context(), 2000, false, {}});
        liquidity.transfer({context(), kAccountX, kAccountX, 250, true});
        repairs();
        warehouseMoves();
    }
    // A job taken in with a deposit, given two parts, one of them back, and
    // delivered; a second one given a part and deleted.
    void repairs() {
        LocalMaintenanceBackend repairs;
        // Reads the job from the local store at the moment of the call. The `job` variable is
        // never updated by takePart(), so returning, delivering or deleting with it would hand
        // over a job without its parts. The result is dereferenced unchecked, so the job must
        // exist and be live.
        const auto live = [&](const QString& id) { return *LocalMaintenanceStore::instance().findLive(shopId, id); };
        MaintenanceModel job;
        job.documentId = newId();
        job.serialNumber = 5;
        job.customerName = QStringLiteral("منى");
        job.deviceModel = QStringLiteral("A52");
        job.problem = QStringLiteral("لا يشحن");
        job.totalPrice = 500;
        job.deposit = 100;
        job.status = QStringLiteral("REPAIRING");
        job.timestamp = QDateTime::currentDateTime();
        repairs.saveJob(context(), job, 0, true);
        repairs.takePart(context(), job.documentId, cable);
        repairs.takePart(context(), job.documentId, phone);
        repairs.returnPart(context(), live(job.documentId), 0);
        repairs.deliver(context(), live(job.documentId));
        // Copies the job as it was first filled in, without parts and still REPAIRING, because the
        // calls above changed only the stored one. It needs its own document id and serial number
        // to be a second job.
        MaintenanceModel dropped = job;
        dropped.documentId = newId();
        dropped.serialNumber = 6;
        repairs.saveJob(context(), dropped, 0, true);
        repairs.takePart(context(), dropped.documentId, cable);
        repairs.deleteJob(context(), dropped.documentId, live(dropped.documentId));
    }
    // Phones added to a warehouse, moved there from the main stock, back, and on to another warehouse.
    void warehouseMoves() {
        LocalWarehouseBackend warehouses;
        const QString store = awaitTask(warehouses.addWarehouse(context(), QStringLiteral("مخزن"), std::nullopt));
        const QString other = awaitTask(warehouses.addWarehouse(context(), QStringLiteral("مخزن آخر"), std::nullopt));
        const QString id = *phone.documentId;
        using Kind = WarehouseMove::Kind;
        // The order matters, since a move out of a warehouse needs stock there. The first
        // warehouse goes 1, then 3 after two arrive from the main stock, 2 after one goes back,
        // and 1 after one moves on, which leaves 1 in the other. An empty source or target stands
        // for the main stock.
        for (const WarehouseMove& move :
             {WarehouseMove{Kind::AddQuantity, id, {}, store, 1, std::nullopt, QStringLiteral("هواتف"), {}},
              WarehouseMove{Kind::MainToWarehouse, id, {}, store, 2, QStringLiteral("رف"), std::nullopt, {}},
              WarehouseMove{Kind::WarehouseToMain, id, store, {}, 1, std::nullopt, std::nullopt, {}},
              WarehouseMove{Kind::WarehouseToWarehouse, id, store, other, 1, std::nullopt, std::nullopt, {}}})
            awaitTask(warehouses.move(context(), move));
    }
    // A purchase of phones (linked to account X) and cables, paid in part, from a named supplier.
    QString purchase() {
        PurchaseRequest request;
        request.supplierName = QStringLiteral("مورد النور");
        PurchaseLine phones;
        phones.product = phone;
        phones.product.priceBuy = 150;
        phones.quantity = 4;
        // Copying the phone line keeps its quantity of 4. The lines come to 4 x 150 = 600 and 4 x
        // 50 = 200, so 500 paid on 800 leaves 300 owed to the supplier.
        PurchaseLine cables = phones;
        cables.product = cable;
        cables.product.priceBuy = 50;
        request.lines = {phones, cables};
        request.raisesCounts = true;
        request.paidAmount = 500;
        request.context = context();
        return LocalPurchaseBackend().createPurchaseInvoice(request).id;
    }

    // The shop's books on the server, one line per row, without times.
    QString serverBooks() const {
        QStringList lines;
        // Appended to each query below, so a query must end with its table name and cannot bring
        // its own WHERE clause.
        const QString shop = QStringLiteral(" WHERE shop_id = $1");
        for (const QString& query :
             {QStringLiteral("SELECT firebase_doc_id, invoice_number, total_amount, paid_amount, debt_amount, "
                             "is_deleted FROM v2_invoices"),
              QStringLiteral("SELECT id, quantity, subtotal FROM v2_invoice_items"),
              QStringLiteral("SELECT firebase_doc_id, type, amount, treasury_id, is_deleted FROM v2_treasuries"),
              QStringLiteral("SELECT firebase_doc_id, debt_type, amount, customer_id, is_deleted FROM v2_transactions"),
              QStringLiteral("SELECT id, count FROM v2_products"),
              QStringLiteral("SELECT id, balance FROM v2_machines"),
              QStringLiteral("SELECT id, current_balance, daily_usage, monthly_usage FROM v2_wallets"),
              QStringLiteral("SELECT id, used_parts, total_parts_wholesale_price, deposit, is_deleted "
                             "FROM v2_maintenance_jobs"),
              QStringLiteral("SELECT warehouse_id, product_id, quantity, warehouse_category_name, is_deleted "
                             "FROM v2_warehouse_product_stocks"),
              QStringLiteral("SELECT id, movement_type, quantity FROM v2_stock_movements"),
              QStringLiteral("SELECT count(*) FROM private.v2_plan_rows_booked")})
            for (const QVariantMap& row : server(query + shop, {shopId})) {
                QStringList cells;
                // A QVariantMap iterates by key, so the cells follow the alphabetical order of the
                // column names and not the SELECT list. That order is the same on each call, which
                // is what the comparison needs.
                for (const QVariant& value : row) cells << planCell(value);
                lines << cells.join(QLatin1Char('|'));
            }
        // The queries have no ORDER BY, so rows may come back in a different order each time.
        // Sorting removes that difference but keeps duplicates, so a row booked twice still shows
        // as an extra line.
        lines.sort();
        return lines.join(QLatin1Char('\n'));
    }

    // The booking calls of the applied operations, as the drain builds them.
    QList<PlanUpload::Call> bookingCalls() {
        QList<PlanUpload::Call> calls;
        for (const DbRow& row : local(QStringLiteral("SELECT action, operation_id, payload, created_at FROM "
                                                     "local_outbox_operations WHERE shop_id = ? ORDER BY rowid"),
                                      {shopId})) {
            const QString action = row.value(QStringLiteral("action")).toString();
            // The payload goes through the same preparation with the row's own created_at, not the
            // current time, so rebuilding a call later does not shift the operation's time.
            const QVariantMap payload = ClientOperationTime::prepare(
                QJsonDocument::fromJson(row.value(QStringLiteral("payload")).toString().toUtf8())
                    .object()
                    .toVariantMap(),
                action, TimeText::parse(row.value(QStringLiteral("created_at")).toString()));
            const auto call = PlanUpload::call(
                {action, row.value(QStringLiteral("operation_id")).toString(), shopId, deviceId}, payload);
            // An operation for which no booking call is built is skipped, so the list can be
            // shorter than the outbox.
            if (call) calls << *call;
        }
        return calls;
    }

    // Every queued operation of the shop sent again through the drain.
    void drainAgain() {
        // Touches rows of any status, so it also serves as a first upload for operations still
        // waiting. Resetting the retry count and the next retry time keeps an earlier delay from
        // holding a row back.
        TavlemLocalDatabase::instance().openedDatabase().execute(
            QStringLiteral("UPDATE local_outbox_operations SET status = 'pending', retry_count = 0, "
                           "next_retry_at = NULL WHERE shop_id = ?"),
            {shopId});
        drainAll();
    }

    // Sends `call` `times` times at once, each over a connection of its own; their HTTP statuses.
    QList<int> sendAtOnce(const PlanUpload::Call& call, int times) {
        BackendTestClient http(backend);
        // Uses the access token of the client's current session, so the client must be signed in
        // before this is called.
        http.setAccessToken(client->auth().currentSession()->accessToken.toUtf8());
        return http.postAtOnce(QStringLiteral("/rest/v1/rpc/") + call.procedure,
                               QJsonDocument(QJsonObject::fromVariantMap(call.args)).toJson(QJsonDocument::Compact),
                               times);
    }
};

TEST_F(PlanBookingReplayTest, ReplaysLeaveTheServerAsTheFirstUploadDid) {
    bookOneOfEach();
    drainAll();
    expectSameBooks(QStringLiteral("first upload"));
    // Taken after the first upload and before any replay; each later comparison is against this
    // text.
    const QString first = serverBooks();

    for (int round = 0; round < 2; ++round) {
        drainAgain();
        // Checked apart from the books: a replay that was refused would leave the server unchanged
        // and pass the comparison below, but its row would not be back at 'applied'.
        EXPECT_EQ(local(QStringLiteral("SELECT count(*) AS n FROM local_outbox_operations WHERE shop_id = ? AND "
                                       "status <> 'applied'"),
                        {shopId})
                      .value(0)
                      .value(QStringLiteral("n"))
                      .toInt(),
                  0);
        EXPECT_EQ(serverBooks(), first) << "replay " << round + 1;
    }

    const QList<PlanUpload::Call> calls = bookingCalls();
    QStringList procedures;
    for (const PlanUpload::Call& call : calls) procedures << call.procedure;
    procedures.removeDuplicates();
    procedures.sort();
    // Makes sure the loop below really covers each booking procedure. If bookOneOfEach() lost an
    // operation, the replays would still pass but this list would come up short. The names are
    // sorted, so a new one belongs in its alphabetical place.
    EXPECT_EQ(procedures, (QStringList{"v2_book_cash_move", "v2_book_purchase", "v2_book_repair",
                                       "v2_book_resource_charge", "v2_book_sale", "v2_book_warehouse_move"}));
    for (const PlanUpload::Call& call : calls) {
        SCOPED_TRACE(call.procedure.toStdString());
        // The parentheses build a list of ten values of 200; braces would make a list of the two
        // values 10 and 200. Each of the ten simultaneous calls must succeed, including those that
        // find the operation already booked.
        EXPECT_EQ(sendAtOnce(call, 10), QList<int>(10, 200));
    }
    // Compared once after all the calls, so a difference here does not tell which procedure caused
    // it.
    EXPECT_EQ(serverBooks(), first);
}

TEST_F(PlanBookingReplayTest, APayloadQueuedBeforeItCarriedItsRoutingIsBookedAsTheDeviceBookedIt) {
    // The starting point for the balance expected below: 1000 less the phones' share of the
    // payment, 500 x 600 / 800 = 375, gives 625.
    setAccountBalance(kAccountX, 1000);
    // Books the purchase on the device and queues it with its routing. The edit that follows
    // changes only the queued payload, so the device's own rows still show the original routing.
    const QString id = purchase();
    // As it was queued before: the same payload without the routing record.
    TavlemLocalDatabase::instance().openedDatabase().execute(
        QStringLiteral("UPDATE local_outbox_operations SET payload = json_remove(payload, '$.linked_moves') "
                       "WHERE shop_id = ? AND action = 'create_purchase_invoice'"),
        {shopId});
    // Has to come after the payload edit, or the server would receive the routing and the test
    // would prove nothing.
    drainAll();
    expectSameInvoice(QStringLiteral("purchase"), id);
    // 600 of the 800 bought are phones: 375 of the 500 paid left their account.
    EXPECT_EQ(serverValue(QStringLiteral("SELECT amount FROM v2_treasuries WHERE id = $1"), {kAccountX}), "625");
    expectSameBooks(QStringLiteral("purchase"));
}

TEST_F(PlanBookingReplayTest, APartQueuedBeforeItsPayloadNamedThePartIsTakenOnce) {
    MaintenanceModel job;
    job.documentId = newId();
    job.serialNumber = 3;
    job.customerName = QStringLiteral("سعاد");
    job.deviceModel = QStringLiteral("S9");
    job.totalPrice = 200;
    job.status = QStringLiteral("REPAIRING");
    LocalMaintenanceBackend repairs;
    repairs.saveJob(context(), job, 0, true);
    // Queues the part with its name and price, which the update below strips from the payload
    // before anything is sent.
    repairs.takePart(context(), job.documentId, cable);
    TavlemLocalDatabase::instance().openedDatabase().execute(
        QStringLiteral("UPDATE local_outbox_operations SET payload = json_remove(payload, '$.partName', '$.partPrice') "
                       "WHERE shop_id = ? AND action = 'add_maintenance_part'"),
        {shopId});
    // The first round is the actual upload, since the operations are still waiting, and the second
    // is the replay.
    for (int round = 0; round < 2; ++round) {
        drainAgain();
    }
    // One name and a total of 50 show that the part was booked once; booking it again in the
    // second round would list the cable twice and bring the total to 100. Both columns are read as
    // one text, so a single comparison covers them.
    EXPECT_EQ(serverValue(QStringLiteral("SELECT used_parts::text || ' ' || total_parts_wholesale_price FROM "
                                         "v2_maintenance_jobs WHERE id = $1"),
                          {job.documentId}),
              QStringLiteral("[\"Cable\"] 50"));
    expectSameBooks(QStringLiteral("part"));
}
