// Purchases and top-ups written on the device and uploaded to the stand-in:
// the server holds the device's ids and amounts, counts move only by
// operations, and replays or gateway faults book nothing twice.
#include "outbox_upload_fixture.h"

#include "local_db/local_product_store.h"
#include "local_db/local_treasury_link_store.h"
#include "local_db/local_treasury_store.h"
#include "local_db/tavlem_local_database.h"
#include "operations/local_product_backend.h"
#include "operations/local_purchase_backend.h"
#include "operations/local_resource_backend.h"
#include "operations/local_return_invoice_service.h"
#include "operations/local_transaction_backend.h"
#include "support/stored_product.h"

#include <QCoroTask>
#include <QJsonObject>

namespace {
// Without a product id the line describes goods by name and category only. A test that wants a
// catalogue count to move passes the id.
PurchaseLine purchasedLine(const QString& name, const QString& category, double price, double quantity,
                           const std::optional<QString>& productId = std::nullopt) {
    PurchaseLine line;
    line.product.documentId = productId;
    line.product.name = name;
    line.product.categoryName = category;
    line.product.priceBuy = price;
    line.product.priceSell = price;
    line.quantity = quantity;
    return line;
}
} // namespace

// The helpers put the same starting rows on both sides and leave the uploads to the outbox. A test
// then drains it, often replays it, and reads the server to see what was booked.
class BackOfficeUploadTest : public OutboxUploadTest {
protected:
    OperationContext context() const { return {shopId, deviceId, std::nullopt}; }

    // A product of count `count` on the device and on the server, under one id.
    QString sharedProduct(const QString& name, double count) {
        // The device makes the product first and its id is reused on the server, in both id
        // columns. With separate ids, an upload from the device would not find the server's row.
        const ProductModel stored = storeLocalProduct(shopId, name, QStringLiteral("شاشات"), 300, count);
        backend.sql(QStringLiteral("INSERT INTO v2_products (id, shop_id, firebase_doc_id, name, category_name, count, "
                                   "price_sell, price_buy) VALUES ($1, $2, $1, $3, 'شاشات', $4, 300, 200)"),
                    {*stored.documentId, shopId, name, count});
        return *stored.documentId;
    }
    // A category account on both sides.
    void linkedCategoryAccount(const QString& category, double balance) {
        // The account and its link get their ids once, and both sides store the same ones. The
        // server's account row goes in before the link that refers to it.
        const QString account = newId();
        const QString link = newId();
        LocalTreasuryStore::instance().upsertAccountLocal(deviceId, account, {}, newId(), shopId, balance, category);
        LocalTreasuryLinkStore::instance().upsertLocal(deviceId, link, newId(), shopId, std::nullopt, category,
                                                       QStringLiteral("category"), account);
        backend.sql(QStringLiteral("INSERT INTO v2_treasuries (id, shop_id, firebase_doc_id, title, amount, type) "
                                   "VALUES ($1, $2, $1, $3, $4, 'ACCOUNT')"),
                    {account, shopId, category, balance});
        backend.sql(QStringLiteral("INSERT INTO v2_treasury_links (id, shop_id, treasury_id, source_type, source_name) "
                                   "VALUES ($1, $2, $3, 'category', $4)"),
                    {link, shopId, account, category});
    }
    // The request is taken by value, so the context is set on a copy and the caller can change its
    // own request and send it again.
    StoredInvoice purchase(PurchaseRequest request) {
        request.context = context();
        return LocalPurchaseBackend().createPurchaseInvoice(request);
    }
    // Every queued row runs again, as after an answer lost on the way back.
    void replayEverything() {
        // Rows already applied go back to pending too, and clearing the retry time makes them due
        // at once. The server therefore sees operations it has already booked and has to recognise
        // them, or the totals checked afterwards would double.
        TavlemLocalDatabase::instance().openedDatabase().execute(
            QStringLiteral("UPDATE local_outbox_operations SET status = 'pending', retry_count = 0, "
                           "next_retry_at = NULL WHERE shop_id = ?"),
            {shopId});
        drainAll();
    }
    double serverNumber(const QString& sql, const QList<QVariant>& params) const {
        return serverValue(sql, params).toDouble();
    }
};

TEST_F(BackOfficeUploadTest, APurchaseReachesTheServerUnderTheDevicesIds) {
    linkedCategoryAccount(QStringLiteral("شاشات"), 800);
    PurchaseRequest request;
    request.supplierName = QStringLiteral("مورد النور");
    // The lines cost 250 * 2 + 25 * 10 = 750, so paying 300 leaves the debt of 450 checked below.
    request.paidAmount = 300;
    request.lines = {purchasedLine(QStringLiteral("شاشة"), QStringLiteral("شاشات"), 250, 2),
                     purchasedLine(QStringLiteral("كابل"), QStringLiteral("كابلات"), 25, 10)};
    const StoredInvoice stored = purchase(request);
    drainAll();
    // The replay comes before the checks, so the row counts below also prove that a second upload
    // added nothing.
    replayEverything();

    const auto invoice = server(QStringLiteral("SELECT * FROM v2_invoices WHERE id = $1"), {stored.id});
    ASSERT_EQ(invoice.size(), 1);
    EXPECT_EQ(invoice[0].value("invoice_number").toString(), QStringLiteral("P-1"));
    EXPECT_EQ(invoice[0].value("invoice_type").toString(), QStringLiteral("PURCHASE"));
    EXPECT_EQ(invoice[0].value("supplier_name").toString(), QStringLiteral("مورد النور"));
    EXPECT_DOUBLE_EQ(invoice[0].value("debt_amount").toDouble(), 450);
    // The two purchased lines give two items; a replay that inserted them again would give four.
    EXPECT_EQ(serverValue("SELECT count(*) FROM v2_invoice_items WHERE invoice_id = $1", {stored.id}), "2");

    // Cash: the same ids, amounts and directions on both sides.
    const auto serverCash = server(QStringLiteral("SELECT firebase_doc_id, amount, type, title FROM v2_treasuries "
                                                  "WHERE firebase_doc_id LIKE $1 || '_purchase_%' ORDER BY 1"),
                                   {stored.id});
    // Both queries sort by the device's id, which the server keeps in its own column. The loop
    // below pairs the rows by position and relies on that order.
    const DbRows localCash = TavlemLocalDatabase::instance().openedDatabase().select(
        QStringLiteral("SELECT id, amount, type, title FROM v2_treasuries WHERE id LIKE ? || '_purchase_%' ORDER BY 1"),
        {stored.id});
    // The sizes are asserted, not merely expected, because the loop indexes both lists and a
    // shorter one would be read past its end.
    ASSERT_EQ(serverCash.size(), 2);
    ASSERT_EQ(localCash.size(), 2);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(serverCash[i].value("firebase_doc_id"), localCash[i].value("id"));
        EXPECT_DOUBLE_EQ(serverCash[i].value("amount").toDouble(), localCash[i].value("amount").toDouble());
        EXPECT_EQ(serverCash[i].value("type").toString(), localCash[i].value("type").toString());
        EXPECT_EQ(serverCash[i].value("title"), localCash[i].value("title"));
    }
    // The screens are 500 of the 750 bought, so they bear 300 * 500 / 750 = 200 of the payment.
    // Their account holds 800 and can carry it; the remaining 100 is the other cash row.
    EXPECT_DOUBLE_EQ(serverNumber("SELECT amount FROM v2_treasuries WHERE firebase_doc_id = $1",
                                  {stored.id + QStringLiteral("_purchase_category_0")}),
                     200);

    // The supplier's statement: the device's rows, once.
    const auto statement = server(QStringLiteral("SELECT firebase_doc_id, debt_type, amount, customer_id FROM "
                                                 "v2_transactions WHERE invoice_id = $1 ORDER BY 1"),
                                  {stored.id});
    const DbRows localStatement = TavlemLocalDatabase::instance().openedDatabase().select(
        QStringLiteral("SELECT id, debt_type, amount FROM v2_transactions WHERE invoice_id = ? ORDER BY 1"),
        {stored.id});
    // The size is fixed at three on both sides. Comparing the lists only with each other would let
    // the same surplus row pass on both.
    ASSERT_EQ(statement.size(), 3);
    ASSERT_EQ(localStatement.size(), 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(statement[i].value("firebase_doc_id"), localStatement[i].value("id"));
        EXPECT_EQ(statement[i].value("debt_type"), localStatement[i].value("debt_type"));
        EXPECT_DOUBLE_EQ(statement[i].value("amount").toDouble(), localStatement[i].value("amount").toDouble());
    }
    // Three statement rows and a replay name this supplier, yet the shop must end up with one
    // customer of that name.
    EXPECT_EQ(serverValue("SELECT count(*) FROM v2_customers WHERE shop_id = $1 AND name = $2",
                          {shopId, QStringLiteral("مورد النور")}),
              "1");
}

TEST_F(BackOfficeUploadTest, TopUpsRaiseServerBalancesOnceHoweverOftenUploaded) {
    LocalWalletBackend wallets;
    LocalMachineBackend machines;
    const QString wallet = wallets.add(context(), QStringLiteral("فودافون كاش"));
    const QString machine = machines.add(context(), QStringLiteral("فوري"));
    ResourceChargeRequest cash;
    cash.context = context();
    cash.resourceId = wallet;
    cash.resourceName = QStringLiteral("فودافون كاش");
    cash.amount = 2500;
    cash.payType = QStringLiteral("نقدي");
    wallets.charge(cash);
    // The credit charge starts as a copy, which carries over the shop and device. The resource,
    // amount and pay type are replaced, and a person is added for the debt to be booked on.
    ResourceChargeRequest credit = cash;
    credit.resourceId = machine;
    credit.resourceName = QStringLiteral("فوري");
    credit.amount = 700;
    credit.payType = QStringLiteral("آجل");
    credit.personName = QStringLiteral("مندوب الشبكة");
    machines.charge(credit);

    // The first drain books the charges and the replay sends them again, so the figures below
    // would read 5000 and 1400 if a charge were added twice.
    drainAll();
    replayEverything();

    const auto walletRow = server(QStringLiteral("SELECT * FROM v2_wallets WHERE id = $1"), {wallet});
    ASSERT_EQ(walletRow.size(), 1);
    // A cash charge raises both the balance and the daily usage by its full amount.
    EXPECT_DOUBLE_EQ(walletRow[0].value("current_balance").toDouble(), 2500);
    EXPECT_DOUBLE_EQ(walletRow[0].value("daily_usage").toDouble(), 2500);
    EXPECT_DOUBLE_EQ(serverNumber("SELECT balance FROM v2_machines WHERE id = $1", {machine}), 700);
    const auto drawer = server(QStringLiteral("SELECT firebase_doc_id, amount, type, title FROM v2_treasuries WHERE "
                                              "shop_id = $1"),
                               {shopId});
    // One row is expected for two charges: the cash one is paid from the drawer, while the one on
    // credit takes no cash and appears among the debts below.
    ASSERT_EQ(drawer.size(), 1);
    EXPECT_TRUE(drawer[0].value("firebase_doc_id").toString().startsWith(wallet + QStringLiteral("_wallet_cash_")));
    EXPECT_EQ(drawer[0].value("title").toString(), QStringLiteral("صرف من شحن محفظة #فودافون كاش"));
    EXPECT_DOUBLE_EQ(drawer[0].value("amount").toDouble(), 2500);
    // The id's ending is not known to the test, so the device's row is found by its prefix and
    // must then equal the server's id exactly.
    const DbRow localDrawer = TavlemLocalDatabase::instance().openedDatabase().selectOne(
        QStringLiteral("SELECT id FROM v2_treasuries WHERE id LIKE ? || '_wallet_cash_%'"), {wallet});
    EXPECT_EQ(localDrawer.value("id"), drawer[0].value("firebase_doc_id"));
    const auto owed = server(QStringLiteral("SELECT firebase_doc_id, transaction_type, debt_type, amount, customer_id "
                                            "FROM v2_transactions WHERE shop_id = $1"),
                             {shopId});
    // Only the charge on credit leaves a debt. It must also carry a customer id, so the debt is
    // tied to a customer and not just to a name.
    ASSERT_EQ(owed.size(), 1);
    EXPECT_TRUE(owed[0].value("firebase_doc_id").toString().endsWith(QStringLiteral("_machine_credit")));
    EXPECT_EQ(owed[0].value("transaction_type").toString(), QStringLiteral("شحن ماكينة أجل"));
    EXPECT_EQ(owed[0].value("debt_type").toString(), QStringLiteral("له"));
    EXPECT_FALSE(owed[0].value("customer_id").toString().isEmpty());
}

TEST_F(BackOfficeUploadTest, ServerCountsMoveOnlyByOperations) {
    const QString screen = sharedProduct(QStringLiteral("شاشة"), 10);
    // Another device's sale reached the server first.
    backend.sql(QStringLiteral("UPDATE v2_products SET count = count - 2 WHERE id = $1"), {screen});

    // This device renames the product (count untouched) and buys 3.
    ProductModel renamed = LocalProductStore::instance().fetchProductsByIds(shopId, {screen}).value(0);
    // The fetched product still holds the device's count of 10, while the server is at 8. If the
    // rename carried that count along, it would bring back the two pieces the other device sold.
    renamed.name = QStringLiteral("شاشة 24 بوصة");
    QCoro::waitFor(LocalProductBackend().upsertProduct(context(), screen, renamed));
    PurchaseRequest request;
    request.paidAmount = 600;
    request.raisesCounts = true;
    // The line carries the product's id, so the purchase raises this product and does not depend
    // on the new name having reached the server.
    request.lines = {purchasedLine(renamed.name, QStringLiteral("شاشات"), 200, 3, screen)};
    purchase(request);

    // A product new to the shop enters the catalogue at 0 and the purchase raises it.
    ProductModel fresh;
    fresh.name = QStringLiteral("ماوس");
    fresh.categoryName = QStringLiteral("اكسسوارات");
    const QString mouse = QCoro::waitFor(LocalProductBackend().upsertProduct(context(), newId(), fresh));
    // The same request is used again and keeps the flag that raises counts. The lines and the
    // payment are replaced, 3 * 50 = 150.
    request.lines = {purchasedLine(fresh.name, fresh.categoryName, 50, 3, mouse)};
    request.paidAmount = 150;
    purchase(request);

    drainAll();
    // The server goes from 8 to 11 by adding the 3 bought. A result of 13 would mean that the
    // device's own count had overwritten it.
    EXPECT_DOUBLE_EQ(serverNumber("SELECT count FROM v2_products WHERE id = $1", {screen}), 11);
    EXPECT_EQ(serverValue("SELECT name FROM v2_products WHERE id = $1", {screen}), QStringLiteral("شاشة 24 بوصة"));
    EXPECT_DOUBLE_EQ(serverNumber("SELECT count FROM v2_products WHERE id = $1", {mouse}), 3);

    // The rename and both purchases are sent a second time. Neither may move a count: an addition
    // booked twice would give 14 and 6, and a repeated product entry could set the new one back to
    // 0.
    replayEverything();
    EXPECT_DOUBLE_EQ(serverNumber("SELECT count FROM v2_products WHERE id = $1", {screen}), 11);
    EXPECT_DOUBLE_EQ(serverNumber("SELECT count FROM v2_products WHERE id = $1", {mouse}), 3);

    // The count field sets the count; a row queued before the marker existed keeps its old meaning.
    ProductModel counted = LocalProductStore::instance().fetchProductsByIds(shopId, {screen}).value(0);
    // The device stands at 10 + 3 = 13 and the server at 11. The edit has to arrive as the count
    // 20 itself; sent as the difference of 7 it would leave the server at 18.
    counted.count = 20;
    QCoro::waitFor(LocalProductBackend().upsertProduct(context(), screen, counted));
    drainAll();
    EXPECT_DOUBLE_EQ(serverNumber("SELECT count FROM v2_products WHERE id = $1", {screen}), 20);
    // This row is queued by hand without the marker, and its count of 7 is taken as the new value,
    // replacing the 3 on the server.
    queue(QStringLiteral("upsert_product"), QStringLiteral("v2_products"), newId(),
          {{"docId", mouse}, {"product", QVariantMap{{"name", "ماوس"}, {"categoryName", "اكسسوارات"}, {"count", 7}}}});
    drainAll();
    EXPECT_DOUBLE_EQ(serverNumber("SELECT count FROM v2_products WHERE id = $1", {mouse}), 7);
}

TEST_F(BackOfficeUploadTest, BackOfficeUploadsSurviveGatewayFaultsAndLandExactlyOnce) {
    const QStringList paths{"/rest/v1/v2_invoices",       "/rest/v1/v2_invoice_items",
                            "/rest/v1/v2_transactions",   "/rest/v1/v2_wallets",
                            "/rest/v1/rpc/v2_book_plans", "/rest/v1/rpc/v2_create_customer_transaction",
                            "/rest/v1/rpc/v2_book_return"};
    const QStringList modes{"drop_before", "drop_after_commit", "status_500", "stall"};
    // The stall armed below lasts 2500 ms, so with a limit of 1000 ms the client gives up before
    // the answer comes and has to send the operation again.
    client->setDefaultTimeout(1000);

    // The product starts at 0 on both sides, so its final count equals the sum of what the loop
    // adds.
    const QString screen = sharedProduct(QStringLiteral("شاشة"), 0);
    LocalWalletBackend wallets;
    const QString wallet = wallets.add(context(), QStringLiteral("محفظة"));
    constexpr int kRounds = 100;
    // These totals are kept by the test alone, apart from the code under test: pieces added to
    // stock, cash out, net debt and cash in. A new kind of entry in the loop must update the ones
    // it touches.
    double bought = 0;
    double paid = 0;
    double owed = 0;
    double received = 0;
    for (int i = 0; i < kRounds; ++i) {
        PurchaseRequest request;
        // Five supplier names take turns, so most purchases meet a supplier who already exists.
        request.supplierName = QStringLiteral("مورد %1").arg(i % 5);
        request.raisesCounts = true;
        // The quantities run 1, 2, 3 and start over, which makes 199 pieces over the 100 rounds.
        const double quantity = 1 + i % 3;
        request.lines = {purchasedLine(QStringLiteral("شاشة"), QStringLiteral("شاشات"), 100, quantity, screen)};
        request.paidAmount = 50;
        bought += quantity;
        paid += 50;
        // Only the unpaid part counts as debt: one piece at 100 with 50 paid leaves 50.
        owed += request.total() - 50;
        purchase(request);
        ResourceChargeRequest charge;
        charge.context = context();
        charge.resourceId = wallet;
        charge.resourceName = QStringLiteral("محفظة");
        charge.amount = 10 + i;
        charge.payType = QStringLiteral("نقدي");
        wallets.charge(charge);
        paid += charge.amount;
        // Every fourth round, 25 of the 100, goes on to add a debt entry and a return; the others
        // stop here.
        if (i % 4 != 0) continue;
        TransactionModel entry;
        entry.name = QStringLiteral("مورد %1").arg(i % 5);
        entry.debtType = QStringLiteral("له");
        entry.amount = 20;
        // Cash taken from the person raises the debt and the drawer's income alike, so 20 is added
        // to both totals.
        LocalTransactionBackend().createTransaction(context(), entry);
        owed += 20;
        received += 20;
        SaleReturnRequest giveBack;
        giveBack.lines = {ReturnLine{screen, QStringLiteral("شاشة"), QStringLiteral("شاشات"), 1, 50, 100, {}, false}};
        giveBack.originalDisplayId = QStringLiteral("S-%1").arg(i);
        // The return refers to a sale, so one is seeded first. It adds an invoice to the shop,
        // which the invoice count below has to include.
        giveBack.originalInvoiceId = seedInvoice(QStringLiteral("SALE"), {screen, 1, 100});
        giveBack.refundMethod = QStringLiteral("نقدًا");
        giveBack.context = context();
        LocalReturnInvoiceService().createSaleReturn(giveBack);
        // A return puts one piece back into stock and pays 100 out of the drawer, so it adds to
        // the pieces and to the cash out like a purchase does.
        bought += 1;
        paid += 100;
    }
    // The faults are armed after the loop, so the seeding meets none of them and the whole queue
    // is waiting when the drain begins.
    for (const QString& path : paths) {
        for (const QString& mode : modes) {
            // A stall is armed once and the other modes three times, because a stall costs a full
            // timeout of waiting. The 7 paths get 3 + 3 + 3 + 1 = 10 each, 70 in all.
            QJsonObject fault{{"mode", mode}, {"path", path}, {"times", mode == "stall" ? 1 : 3}};
            if (mode == "stall") fault.insert("stall_ms", 2500);
            backend.armFault(fault);
        }
    }

    drainAll();
    backend.clearFaults();

    // An operation that is still waiting or was given up would also differ from 'applied', so 0
    // means that the whole queue got through.
    EXPECT_EQ(TavlemLocalDatabase::instance()
                  .openedDatabase()
                  .selectOne(QStringLiteral("SELECT COUNT(*) AS n FROM local_outbox_operations WHERE shop_id = ? AND "
                                            "status <> 'applied'"),
                             {shopId})
                  .value("n")
                  .toInt(),
              0);
    EXPECT_EQ(
        serverValue("SELECT count(*) FROM v2_invoices WHERE shop_id = $1 AND invoice_type = 'PURCHASE'", {shopId}),
        QString::number(kRounds));
    // Each of the 25 return rounds accounts for three invoices, which gives 100 + 75 = 175. The
    // division fits only while the number of rounds is a multiple of 4.
    EXPECT_EQ(serverValue("SELECT count(*) FROM v2_invoices WHERE shop_id = $1", {shopId}),
              QString::number(kRounds + kRounds / 4 * 3)); // with the returns' originals
    // Only invoices with exactly one item are counted, so one whose items were lost or inserted
    // twice drops out. The purchases give 100 and the return rounds two each, 150 together.
    EXPECT_EQ(serverValue("SELECT count(*) FROM (SELECT invoice_id FROM v2_invoice_items WHERE shop_id = $1 "
                          "GROUP BY invoice_id HAVING count(*) = 1) x",
                          {shopId}),
              QString::number(kRounds + kRounds / 4 * 2));
    // The purchases bring 199 pieces and the returns 25, so the server must stand at 224.
    EXPECT_DOUBLE_EQ(serverNumber("SELECT count FROM v2_products WHERE id = $1", {screen}), bought);
    // The charges run from 10 to 109, so the sum is 100 * 10 + 100 * 99 / 2 = 5950.
    EXPECT_DOUBLE_EQ(serverNumber("SELECT current_balance FROM v2_wallets WHERE id = $1", {wallet}),
                     kRounds * 10 + kRounds * (kRounds - 1) / 2.0);
    // The cash out is 5000 for the purchases, 5950 for the charges and 2500 for the refunds, 13450
    // together.
    EXPECT_DOUBLE_EQ(
        serverNumber("SELECT sum(amount) FROM v2_treasuries WHERE shop_id = $1 AND type = 'OUT'", {shopId}), paid);
    // Only the 25 debt entries of 20 bring cash in, which makes 500.
    EXPECT_DOUBLE_EQ(serverNumber("SELECT sum(amount) FROM v2_treasuries WHERE shop_id = $1 AND type = 'IN'", {shopId}),
                     received);
    // The two debt directions carry opposite signs. The purchases leave 19900 - 5000 = 14900 and
    // the entries add 500, so the net is 15400.
    EXPECT_DOUBLE_EQ(serverNumber("SELECT sum(CASE debt_type WHEN 'له' THEN amount ELSE -amount END) FROM "
                                  "v2_transactions WHERE shop_id = $1",
                                  {shopId}),
                     owed);
    // The device's books agree.
    EXPECT_DOUBLE_EQ(LocalProductStore::instance().fetchProductsByIds(shopId, {screen}).value(0).count, bought);
}
