#include "outbox_upload_fixture.h"

#include "local_db/local_outbox_service.h"
#include "local_db/tavlem_local_database.h"

using OutboxSaleUploadTest = OutboxUploadTest;

TEST_F(OutboxSaleUploadTest, CashSaleReachesTheServerOnceHoweverOftenItIsReplayed) {
    const QString product = seedProduct(QStringLiteral("P"), 10);
    const QString doc = newId();
    const QString op = newId();
    const QVariantMap payload = salePayload(doc, QStringLiteral("S-1"), {{product, 3, 100}}, 300);

    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run == 0 ? "first upload" : "replay");
        // Both runs queue the same operation id and payload. The checks below are therefore
        // identical for the two runs: anything booked a second time shows up as a wrong count or
        // amount.
        queue(QStringLiteral("create_sale_invoice"), QStringLiteral("v2_invoices"), op, payload);
        flush();
        EXPECT_EQ(status(op), "applied");

        const auto invoices = server(QStringLiteral("SELECT id, invoice_type, invoice_number, firebase_doc_id "
                                                    "FROM v2_invoices WHERE shop_id = $1"),
                                     {shopId});
        ASSERT_EQ(invoices.size(), 1);
        EXPECT_EQ(invoices[0].value("id").toString(), doc);
        EXPECT_EQ(invoices[0].value("invoice_type").toString(), "SALE");
        EXPECT_EQ(invoices[0].value("invoice_number").toString(), "S-1");
        EXPECT_EQ(serverValue(QStringLiteral("SELECT count(*) FROM v2_invoice_items WHERE invoice_id = $1"), {doc}),
                  "1");
        // The stock falls once, 10 - 3 = 7; a replay that booked again would leave 4.
        EXPECT_EQ(serverValue(QStringLiteral("SELECT count FROM v2_products WHERE id = $1"), {product}), "7");

        const auto drawer = server(QStringLiteral("SELECT type, amount, title, note FROM v2_treasuries "
                                                  "WHERE shop_id = $1"),
                                   {shopId});
        // The shop-wide count comes first, so a second drawer row under some other document id
        // would be caught too. The next query then looks the row up by the id derived from the
        // invoice's document id.
        ASSERT_EQ(drawer.size(), 1);
        const auto row = server(QStringLiteral("SELECT type, amount, title, note FROM v2_treasuries "
                                               "WHERE firebase_doc_id = $1"),
                                {doc + "_treasury_drawer"});
        ASSERT_EQ(row.size(), 1);
        EXPECT_EQ(row[0].value("type").toString(), "IN");
        EXPECT_DOUBLE_EQ(row[0].value("amount").toDouble(), 300);
        EXPECT_EQ(row[0].value("title").toString(), QStringLiteral("تحصيل بيع فاتورة #S-1"));
        EXPECT_EQ(row[0].value("note").toString(), "invoice_id: " + doc);
        // The sale is paid in full and names no customer, so no balance row may be written.
        EXPECT_EQ(serverValue(QStringLiteral("SELECT count(*) FROM v2_transactions WHERE shop_id = $1"), {shopId}),
                  "0");
    }
}

TEST_F(OutboxSaleUploadTest, NamedCustomerGetsTheRemainingDebtOrCredit) {
    struct Case {
        const char* name;
        double price;
        double paid;
        double debt;
        QString suffix;
        QString debtType;
        double amount;
        QString note;
    };
    // Three units at 100 make a total of 300. Paying 150 leaves a debt of 150 under the
    // _sale_debt_balance suffix, while paying 320 leaves 320 - 300 = 20 in the customer's favour
    // under _sale_credit_balance. The suffix and the debt type must change together.
    const QList<Case> cases{
        {"credit sale", 100, 150, 150, "_sale_debt_balance", QStringLiteral("عليه"), 150,
         QStringLiteral("متبقي من فاتورة #S-7")},
        {"overpaid sale", 100, 320, 0, "_sale_credit_balance", QStringLiteral("له"), 20,
         QStringLiteral("متبقي للعميل من فاتورة #S-7")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString product = seedProduct(QStringLiteral("P"), 10);
        const QString doc = newId();
        const QString op = newId();
        queue(QStringLiteral("create_sale_invoice"), QStringLiteral("v2_invoices"), op,
              salePayload(doc, QStringLiteral("S-7"), {{product, 3, c.price}}, c.paid, QStringLiteral("سامي"), c.debt));
        flush();
        ASSERT_EQ(status(op), "applied");

        // Both cases run in the same shop and use the same invoice number, so the rows are
        // selected by the invoice's own id.
        const auto rows = server(QStringLiteral("SELECT firebase_doc_id, debt_type, transaction_type, amount, note, "
                                                "person_name, invoice_id FROM v2_transactions WHERE invoice_id = $1"),
                                 {doc});
        ASSERT_EQ(rows.size(), 1);
        EXPECT_EQ(rows[0].value("firebase_doc_id").toString(), doc + c.suffix);
        EXPECT_EQ(rows[0].value("debt_type").toString(), c.debtType);
        EXPECT_EQ(rows[0].value("transaction_type").toString(), QStringLiteral("فاتورة بيع آجل"));
        EXPECT_DOUBLE_EQ(rows[0].value("amount").toDouble(), c.amount);
        EXPECT_EQ(rows[0].value("note").toString(), c.note);
        EXPECT_EQ(rows[0].value("person_name").toString(), QStringLiteral("سامي"));
    }
}

// Queued sales go up together: one request books them in their order, and a
// sale the server cannot book yet (its product has not reached it) fails alone,
// with the server's reason, while those before and after it are booked.
TEST_F(OutboxSaleUploadTest, QueuedSalesShareARequestAndOneThatCannotBeBookedFailsAlone) {
    const QString product = seedProduct(QStringLiteral("P"), 10);
    // This id is never seeded or queued as a product, so the server has no stock row for the third
    // sale.
    const QString notYetUploaded = newId();
    const QList<QString> sold{product, product, notYetUploaded, product};
    QList<QString> ops;
    for (qsizetype i = 0; i < sold.size(); ++i) {
        ops << newId();
        queue(QStringLiteral("create_sale_invoice"), QStringLiteral("v2_invoices"), ops.last(),
              salePayload(newId(), QStringLiteral("S-%1").arg(i + 1), {{sold[i], 1, 10}}, 10));
    }
    int requests = 0;
    // The counter is a local variable captured by reference while the client lives until TearDown,
    // so the connection is cut as soon as the drain ends.
    const QMetaObject::Connection counting =
        QObject::connect(client.get(), &BackendClient::requestOutcome, [&requests](bool) { ++requests; });
    flush();
    QObject::disconnect(counting);

    EXPECT_EQ(requests, 1);
    // Index 2 is the sale of the unknown product. The sale after it must still be applied, which
    // shows that one failure neither stops nor rolls back the rest of the batch.
    for (qsizetype i = 0; i < sold.size(); ++i) EXPECT_EQ(status(ops[i]), i == 2 ? "failed" : "applied") << i;
    const auto failed = LocalOutboxService::instance().getOperationState(ops[2], shopId);
    ASSERT_TRUE(failed);
    // P0002 is the PostgreSQL code for no data found. Only the start of the text is compared,
    // because what follows can vary with the ids of the run.
    EXPECT_TRUE(failed->lastError.value_or(QString()).startsWith(QStringLiteral("P0002 stock ")))
        << failed->lastError.value_or(QString()).toStdString();
    // Three of the four sales took one unit each, 10 - 3 = 7, and the same three left an invoice.
    EXPECT_EQ(serverValue(QStringLiteral("SELECT count FROM v2_products WHERE id = $1"), {product}), "7");
    EXPECT_EQ(serverValue(QStringLiteral("SELECT count(*) FROM v2_invoices WHERE shop_id = $1"), {shopId}), "3");
}

TEST_F(OutboxSaleUploadTest, SalesSurviveGatewayFaultsAndLandExactlyOnce) {
    // Every kind of fault on every request the sale upload makes, a few times each.
    const QStringList paths{"/rest/v1/rpc/v2_book_plans"};

    // The stock of 1000 each is far above what is sold: the 200 sales take 168, 167 and 165 units,
    // so no sale can fail for lack of stock.
    const QList<QString> products{seedProduct("A", 1000), seedProduct("B", 1000), seedProduct("C", 1000)};
    constexpr int kSales = 200;
    QList<QString> docs;
    QList<QString> ops;
    double sold[3] = {0, 0, 0};
    for (int i = 0; i < kSales; ++i) {
        // Product and quantity cycle with different lengths, 3 and 4, so each product is sold in
        // each quantity from 1 to 4. Sale 5, for example, takes 1 + 5 % 4 = 2 units of product 2.
        // The running sums in sold are the reference for the checks at the end.
        const int p = i % 3;
        const double quantity = 1 + i % 4;
        sold[p] += quantity;
        docs << newId();
        ops << newId();
        queue(
            QStringLiteral("create_sale_invoice"), QStringLiteral("v2_invoices"), ops.last(),
            salePayload(docs.last(), QStringLiteral("S-%1").arg(i + 1), {{products[p], quantity, 10}}, quantity * 10));
    }
    // The faults are armed once the whole batch is queued, so they hit the uploads as drainAll
    // sends and resends them.
    armEveryFault(paths);
    drainAll();
    backend.clearFaults();

    for (int i = 0; i < kSales; ++i) ASSERT_EQ(status(ops[i]), "applied") << i;
    EXPECT_EQ(serverValue("SELECT count(*) FROM v2_invoices WHERE shop_id = $1", {shopId}), QString::number(kSales));
    // The inner query keeps only invoices with exactly one line. With 200 invoices in the shop, a
    // result of 200 means that no line was lost and none was doubled.
    EXPECT_EQ(serverValue("SELECT count(*) FROM (SELECT invoice_id FROM v2_invoice_items WHERE shop_id = $1 "
                          "GROUP BY invoice_id HAVING count(*) = 1) x",
                          {shopId}),
              QString::number(kSales));
    EXPECT_EQ(serverValue(
                  "SELECT count(*) FROM v2_treasuries WHERE shop_id = $1 AND firebase_doc_id LIKE '%_treasury_drawer'",
                  {shopId}),
              QString::number(kSales));
    // Stock shows repeats that the row counts could miss: a sale deducted twice would leave less
    // than 1000 - sold[p].
    for (int p = 0; p < 3; ++p)
        EXPECT_DOUBLE_EQ(serverValue("SELECT count FROM v2_products WHERE id = $1", {products[p]}).toDouble(),
                         1000 - sold[p]);
    // The quantities add up to 500 units at 10 each, so the drawer must hold 5000 in all.
    EXPECT_EQ(serverValue("SELECT sum(amount) FROM v2_treasuries WHERE shop_id = $1", {shopId}).toDouble(),
              (sold[0] + sold[1] + sold[2]) * 10);
}

TEST_F(OutboxSaleUploadTest, AProductReKeyedMidDrainReachesTheLaterSaleOfTheSameDrain) {
    const QString serverProduct = seedProduct(QStringLiteral("P"), 10, QStringLiteral("B-1"));
    const QString localProduct = newId();
    // The device made its own product with the barcode the server already has, under another id.
    // The upsert is queued before the sale, because the sale refers to the local id and has to be
    // moved to the server's id within the same drain.
    queue(QStringLiteral("upsert_product"), QStringLiteral("v2_products"), newId(),
          {{"docId", localProduct},
           {"product", QVariantMap{{"name", "P"}, {"categoryName", "goods"}, {"barcode", "B-1"}, {"count", 4}}}});
    const QString doc = newId();
    const QString sale = newId();
    queue(QStringLiteral("create_sale_invoice"), QStringLiteral("v2_invoices"), sale,
          salePayload(doc, QStringLiteral("S-2"), {{localProduct, 2, 100}}, 200));

    // A single flush is essential here: a second drain could pick up the new id from stored data
    // and hide a mistake within one drain.
    flush();

    EXPECT_EQ(status(sale), "applied");
    EXPECT_EQ(serverValue("SELECT count(*) FROM v2_products WHERE shop_id = $1", {shopId}), "1");
    EXPECT_EQ(serverValue("SELECT product_id FROM v2_invoice_items WHERE invoice_id = $1", {doc}), serverProduct);
    // The sale takes 2 from the server's 10, leaving 8. The count of 4 in the upsert neither
    // replaces nor adds to the server's stock.
    EXPECT_EQ(serverValue("SELECT count FROM v2_products WHERE id = $1", {serverProduct}), "8");
}

TEST_F(OutboxSaleUploadTest, AWalletLineCountsItsUseOnTheSalesOwnDay) {
    struct Case {
        const char* name;
        QString storedDay;
        QString storedMonth;
        double daily;
        double monthly;
        QString dayAfter;
    };
    // A deposit of 500 sold on 2026-03-01, uploaded whenever; the wallet had used 100.
    const QList<Case> cases{
        {"the wallet's day", "2026-03-01", "2026-03", 600, 600, "2026-03-01"},
        {"a day and month before", "2026-02-28", "2026-02", 500, 500, "2026-03-01"},
        {"a later day of the month", "2026-03-02", "2026-03", 100, 600, "2026-03-02"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString wallet = newId();
        server(
            "INSERT INTO v2_wallets (id, shop_id, firebase_doc_id, name, current_balance, daily_usage, monthly_usage, "
            "last_update_day, last_update_month) VALUES ($1, $2, $1, 'W', 5000, 100, 100, $3, $4)",
            {wallet, shopId, c.storedDay, c.storedMonth});
        const QVariantMap product{{"documentId", wallet},      {"id", wallet},     {"name", "W"},
                                  {"categoryName", "wallets"}, {"priceSell", 500}, {"priceBuy", 500}};
        const QVariantMap item{{"product", product},
                               {"product_id", wallet},
                               {"category_name", "wallets"},
                               {"quantity", 1},
                               {"actionType", "إيداع_كاش"}};
        const QVariantMap invoice{{"invoice_type", "SALE"},
                                  {"total_amount", 500},
                                  {"paid_amount", 500},
                                  {"timestamp", "2026-03-01T10:00:00.000Z"}};
        const QString op = newId();
        queue(QStringLiteral("create_sale_invoice"), QStringLiteral("v2_invoices"), op,
              {{"invoice", invoice},
               {"invoice_doc_id", newId()},
               {"invoice_number", "S-9"},
               {"items", QVariantList{item}}});
        flush();
        ASSERT_EQ(status(op), "applied");
        const auto row = server(
            "SELECT current_balance, daily_usage, monthly_usage, last_update_day FROM v2_wallets "
            "WHERE id = $1",
            {wallet});
        // The deposit lowers the balance once whatever the dates are: 5000 - 500 = 4500.
        EXPECT_DOUBLE_EQ(row[0].value("current_balance").toDouble(), 4500);
        EXPECT_DOUBLE_EQ(row[0].value("daily_usage").toDouble(), c.daily);
        EXPECT_DOUBLE_EQ(row[0].value("monthly_usage").toDouble(), c.monthly);
        EXPECT_EQ(row[0].value("last_update_day").toString(), c.dayAfter);
    }
}
