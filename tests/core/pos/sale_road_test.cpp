/*
 * Follows a sale from the cart down to its rows: invoice, treasury movements, account and machine
 * balances, stock, debt, customer, outbox and audit log. Most tests sell through the controller
 * and then read the tables directly, while the numbering and lookup tests insert invoices by hand
 * to reach states a sale would not produce. Together they hold the sale to one transaction, in
 * which a refusal or a failed write leaves no rows, no stock change and no used number.
 */
#include "core/pos/sale_road_fixture.h"

#include "local_db/invoice_serial_service.h"
#include "local_db/local_category_store.h"
#include "local_db/local_invoice_store.h"
#include "local_db/local_machine_store.h"
#include "local_db/local_treasury_link_store.h"
#include "local_db/local_treasury_store.h"
#include "repositories/invoice_repository.h"
#include "services/permission_denied.h"

namespace {
// Reads the first row. An empty result gives -1, which matches none of the amounts expected here,
// so a row that was not written fails as a wrong amount.
double amountOf(const DbRows& rows) {
    return rows.isEmpty() ? -1 : rows.first().value(QStringLiteral("amount")).toDouble();
}
} // namespace

// Two goods lines (300 in a category linked to account X, 100 unlinked) and a
// machine top-up of 50 linked to account Y, paid 400 by a named customer.
TEST_F(SaleRoadTest, LinkedSaleBooksEachShareWhereItBelongs) {
    // The product carries just the category's name, while the link below is stored under the
    // category's id. The sale therefore has to find this category by name to reach account X; no
    // link names "Cables", so that share goes to the drawer.
    LocalCategoryStore::instance().upsertLocal({QStringLiteral("cat-phones"), QStringLiteral("Phones")},
                                               QStringLiteral("dev-0"), QStringLiteral("cat-phones"),
                                               QStringLiteral("op-0"), kShop);
    auto& treasury = LocalTreasuryStore::instance();
    treasury.upsertAccountLocal(QStringLiteral("dev-0"), QStringLiteral("acc-x"), {}, QStringLiteral("op-0"), kShop, 0,
                                QStringLiteral("X"));
    treasury.upsertAccountLocal(QStringLiteral("dev-0"), QStringLiteral("acc-y"), {}, QStringLiteral("op-0"), kShop, 0,
                                QStringLiteral("Y"));
    auto& links = LocalTreasuryLinkStore::instance();
    links.upsertLocal(QStringLiteral("dev-0"), QStringLiteral("link-x"), QStringLiteral("op-0"), kShop,
                      QStringLiteral("cat-phones"), QStringLiteral("phones"), QStringLiteral("category"),
                      QStringLiteral("acc-x"));
    links.upsertLocal(QStringLiteral("dev-0"), QStringLiteral("link-y"), QStringLiteral("op-0"), kShop,
                      QStringLiteral("machine-1"), QStringLiteral("Fawry"), QStringLiteral("machine"),
                      QStringLiteral("acc-y"));
    LocalMachineStore::instance().upsertLocal(QStringLiteral("dev-0"), QStringLiteral("machine-1"),
                                              {QStringLiteral("machine-1"), kShop, QStringLiteral("Fawry"), 1000},
                                              QStringLiteral("op-0"), kShop);
    const ProductModel phone = storedProduct(QStringLiteral("Phone"), QStringLiteral("Phones"), 300);
    const ProductModel cable = storedProduct(QStringLiteral("Cable"), QStringLiteral("Cables"), 100);
    ProductModel topUp;
    topUp.documentId = QStringLiteral("machine-1");
    topUp.name = QStringLiteral("Fawry");
    topUp.categoryName = QStringLiteral("pos");
    topUp.priceSell = 50;
    topUp.priceBuy = 50;

    pos().addResolvedItem(kSellGoods, phone, 1);
    pos().addResolvedItem(kSellGoods, cable, 1);
    // For a top-up the quantity carries the amount, 50 units at a price of 50. It adds 50 to the
    // total and not 2500, which is how the invoice comes to 300 + 100 + 50 = 450.
    pos().addResolvedItem(QStringLiteral("شحن_رصيد"), topUp, 50);
    ASSERT_TRUE(checkout(400, QStringLiteral("أحمد")));
    ASSERT_FALSE(pos().state().errorMessage) << pos().state().errorMessage->toStdString();

    const DbRows invoices = rows(QStringLiteral("SELECT * FROM v2_invoices"));
    ASSERT_EQ(invoices.size(), 1);
    const QString doc = invoices[0].value(QStringLiteral("id")).toString();
    EXPECT_EQ(invoices[0].value(QStringLiteral("invoice_number")).toString(), QStringLiteral("S-1"));
    EXPECT_DOUBLE_EQ(invoices[0].value(QStringLiteral("total_amount")).toDouble(), 450);
    // 450 less the 400 paid.
    EXPECT_DOUBLE_EQ(invoices[0].value(QStringLiteral("debt_amount")).toDouble(), 50);

    struct Movement {
        QString key, type, title;
        double amount;
    };
    // The top-up takes its full 50 out of the 400 paid. The other 350 is shared over the 400 of
    // goods by price: 300 / 400 * 350 = 262.5 for the linked phone and 100 / 400 * 350 = 87.5 for
    // the cable. The three movements add up to the 400 received, so the debt of 50 falls on the
    // goods alone. The top-up is the cart's line at index 2, hence item_2.
    const QList<Movement> expected{
        {QStringLiteral("category_0"), QStringLiteral("TREASURY_IN"), QStringLiteral("تحصيل بيع فاتورة #S-1"), 262.5},
        {QStringLiteral("drawer"), QStringLiteral("IN"), QStringLiteral("تحصيل بيع فاتورة #S-1"), 87.5},
        {QStringLiteral("item_2"), QStringLiteral("TREASURY_IN"), QStringLiteral("عملية إضافية: Fawry"), 50},
    };
    // Accounts are kept in the same table as movements, so X and Y have to be left out of the
    // count.
    const DbRows movements = rows(QStringLiteral("SELECT * FROM v2_treasuries WHERE type <> 'ACCOUNT' ORDER BY id"));
    EXPECT_EQ(movements.size(), expected.size());
    for (const Movement& m : expected) {
        const DbRows row = rows(QStringLiteral("SELECT * FROM v2_treasuries WHERE id = ?"),
                                {doc + QStringLiteral("_treasury_") + m.key});
        ASSERT_EQ(row.size(), 1) << m.key.toStdString();
        EXPECT_EQ(row[0].value(QStringLiteral("type")).toString(), m.type) << m.key.toStdString();
        EXPECT_EQ(row[0].value(QStringLiteral("title")).toString(), m.title) << m.key.toStdString();
        EXPECT_DOUBLE_EQ(row[0].value(QStringLiteral("amount")).toDouble(), m.amount) << m.key.toStdString();
    }
    // An account's own row holds its running amount, which must rise by the movement booked to it.
    EXPECT_DOUBLE_EQ(amountOf(rows(QStringLiteral("SELECT amount FROM v2_treasuries WHERE id = 'acc-x'"))), 262.5);
    EXPECT_DOUBLE_EQ(amountOf(rows(QStringLiteral("SELECT amount FROM v2_treasuries WHERE id = 'acc-y'"))), 50);
    // The shop's balance takes in the drawer's share alone; money booked to linked accounts is not
    // part of it.
    EXPECT_DOUBLE_EQ(treasury.balance(kShop), 87.5);
    // The machine began with 1000 and pays out the top-up of 50.
    EXPECT_DOUBLE_EQ(LocalMachineStore::instance().fetchMachines(kShop).value(0).balance, 950);
    EXPECT_DOUBLE_EQ(rows(QStringLiteral("SELECT count FROM v2_products WHERE id = ?"), {*phone.documentId})[0]
                         .value("count")
                         .toDouble(),
                     9);

    const DbRows debts = rows(QStringLiteral("SELECT * FROM v2_transactions"));
    ASSERT_EQ(debts.size(), 1);
    // The debt row's id is built from the invoice id, so an invoice has one fixed name for its
    // debt and a second booking would meet the same id.
    EXPECT_EQ(debts[0].value(QStringLiteral("id")).toString(), doc + QStringLiteral("_sale_debt_balance"));
    EXPECT_EQ(debts[0].value(QStringLiteral("debt_type")).toString(), QStringLiteral("عليه"));
    EXPECT_DOUBLE_EQ(debts[0].value(QStringLiteral("amount")).toDouble(), 50);
    EXPECT_EQ(debts[0].value(QStringLiteral("note")).toString(), QStringLiteral("متبقي من فاتورة #S-1"));
    // The test did not store this customer: the sale created the row from the name, tied the debt
    // to it and queued it for upload.
    const DbRows customers = rows(QStringLiteral("SELECT id FROM v2_customers WHERE name = 'أحمد'"));
    ASSERT_EQ(customers.size(), 1);
    EXPECT_EQ(debts[0].value(QStringLiteral("customer_id")), customers[0].value(QStringLiteral("id")));
    EXPECT_EQ(outbox(QStringLiteral("upsert_customer")).size(), 1);
}

// Checks the counters directly through the serial service. Numbers run separately for each shop
// and prefix, and a number handed out here counts as used even though no invoice is stored with
// it.
TEST_F(SaleRoadTest, NumbersCountPerPrefixFromTheHighestLiveNumber) {
    auto& serials = InvoiceSerialService::instance();
    EXPECT_EQ(serials.next(QStringLiteral("SALE"), kShop), QStringLiteral("S-1"));

    const QString other = QStringLiteral("shop-2");
    auto& database = db();
    // Writes invoices straight into the table, as if they had come from elsewhere, so the counter
    // can learn of them only by reading the stored numbers.
    const auto storeInvoice = [&](const QString& id, const QString& number, int deleted) {
        database.execute(QStringLiteral("INSERT INTO v2_invoices (id, shop_id, invoice_number, invoice_type, "
                                        "created_at, updated_at, is_deleted) VALUES (?, ?, ?, 'SALE', '', '', ?)"),
                         {id, other, number, deleted});
    };
    // Of these five numbers S-7 and S-12 count, and 12 is the higher as a number although "S-7"
    // sorts after it as text. S-40 is deleted, s-90 has the wrong case and S-91a ends in a letter,
    // so the next sale is S-13.
    storeInvoice(QStringLiteral("a"), QStringLiteral("S-7"), 0);
    storeInvoice(QStringLiteral("b"), QStringLiteral("S-12"), 0);
    storeInvoice(QStringLiteral("c"), QStringLiteral("S-40"), 1);
    storeInvoice(QStringLiteral("d"), QStringLiteral("s-90"), 0);
    storeInvoice(QStringLiteral("e"), QStringLiteral("S-91a"), 0);
    // The order of the cases matters, since each call uses up a number. The type is read without
    // regard to case, so "sale" carries on from SALE, and the three return types share the prefix
    // R and count 1, 2, 3 together.
    const QList<std::pair<QString, QString>> cases{
        {QStringLiteral("SALE"), QStringLiteral("S-13")},
        {QStringLiteral("sale"), QStringLiteral("S-14")},
        {QStringLiteral("RETURN_SALE"), QStringLiteral("R-1")},
        {QStringLiteral("RETURN_EXPENSE"), QStringLiteral("R-2")},
        {QStringLiteral("RETURN_PURCHASE"), QStringLiteral("R-3")},
        {QStringLiteral("EXPENSE"), QStringLiteral("E-1")},
        {QStringLiteral("CASH_AUDIT"), QStringLiteral("A-1")},
    };
    for (const auto& [type, number] : cases) EXPECT_EQ(serials.next(type, other), number) << type.toStdString();
    // The first shop moves from S-1 to S-2, untouched by the numbers stored and handed out for the
    // other shop.
    EXPECT_EQ(serials.next(QStringLiteral("SALE"), kShop), QStringLiteral("S-2"));
}

// A stored number counts when it is the prefix and digits, blanks at its ends
// aside, whatever else its text holds; other numbers and ones too large do not.
TEST_F(SaleRoadTest, StoredNumbersCountWhenTheyAreThePrefixAndDigits) {
    // A trailing tab or no-break space is ignored, so 15 leads to S-16 and 8 to S-9. Arabic-Indic
    // digits are not counted, and neither is a number too large for 64 bits, so the smaller number
    // beside them decides. In the last case nothing qualifies, because the digits are absent,
    // broken up or signed, and counting starts at S-1.
    const QList<std::pair<QStringList, QString>> cases{
        {{QStringLiteral("S-15\t"), QStringLiteral("S-3")}, QStringLiteral("S-16")},
        {{QStringLiteral("S-8") + QChar(0x00A0), QStringLiteral("شاحن")}, QStringLiteral("S-9")},
        {{QStringLiteral("S-٧٧"), QStringLiteral("S-2")}, QStringLiteral("S-3")},
        {{QStringLiteral("S-0099999999999999999999"), QStringLiteral("S-5")}, QStringLiteral("S-6")},
        {{QStringLiteral("S-"), QStringLiteral("S-4-1"), QStringLiteral("S-4 1"), QStringLiteral("S-+4")},
         QStringLiteral("S-1")},
    };
    int shop = 0;
    for (const auto& [numbers, next] : cases) {
        // A shop of its own for each case gives a counter that has not started, so its first
        // number comes from the rows stored here and not from an earlier case.
        const QString shopId = QStringLiteral("numbers-%1").arg(++shop);
        // The insert does not set is_deleted, so these rows count as live through the column's
        // default. The shop in the row id keeps ids distinct between cases.
        for (const QString& number : numbers)
            db().execute(QStringLiteral("INSERT INTO v2_invoices (id, shop_id, invoice_number, invoice_type, "
                                        "created_at, updated_at) VALUES (?, ?, ?, 'SALE', '', '')"),
                         {shopId + QLatin1Char(':') + number, shopId, number});
        EXPECT_EQ(InvoiceSerialService::instance().next(QStringLiteral("SALE"), shopId), next)
            << numbers.join(QLatin1Char('|')).toStdString();
    }
}

// Tries the same forbidden sale twice, first on the repository and then through the controller.
// The right has to be enforced in the repository, so that a caller that goes around the controller
// is refused as well.
TEST_F(SaleRoadTest, PartialPaymentWithoutCreditRightIsRefusedAndWritesNothing) {
    grantOnly({QStringLiteral("sale.create")});
    const ProductModel product = storedProduct(QStringLiteral("Phone"), QStringLiteral("Phones"), 100);
    pos().addResolvedItem(kSellGoods, product, 1);
    // The invoice is put together by hand with amounts that agree, 40 + 60 = 100, so the
    // permission is the one thing left to refuse it.
    try {
        InvoiceModel invoice;
        invoice.id = registry().get<InvoiceRepository>().newInvoiceId();
        invoice.invoiceType = QStringLiteral("SALE");
        invoice.items = pos().state().items;
        invoice.totalAmount = 100;
        invoice.paidAmount = 40;
        invoice.debtAmount = 60;
        invoice.partialPayment = true;
        awaitTask(registry().get<InvoiceRepository>().createInvoice(invoice));
        FAIL() << "a partial payment went through";
    } catch (const PermissionDenied& denied) {
        // awaitTask passes on the exception thrown inside the task, and the exception names the
        // exact right that was lacking.
        EXPECT_EQ(denied.actionKey(), QStringLiteral("sale.credit"));
        EXPECT_EQ(denied.message(), QStringLiteral("ليس لديك صلاحية: البيع الآجل والدفع الجزئي"));
    }
    // Through the controller the same refusal arrives as an empty result and a message, not as an
    // exception, and the cart is kept.
    EXPECT_FALSE(checkout(40));
    EXPECT_EQ(pos().state().errorMessage, QStringLiteral("ليس لديك صلاحية: البيع الآجل والدفع الجزئي"));
    EXPECT_EQ(pos().state().items.size(), 1);
    for (const QString table : {"v2_invoices", "v2_invoice_items", "v2_treasuries", "local_outbox_operations"})
        EXPECT_TRUE(rows(QStringLiteral("SELECT 1 FROM ") + table).isEmpty()) << table.toStdString();
}

// A failure anywhere in the sale's transaction leaves none of its rows.
TEST_F(SaleRoadTest, AFailingWriteLeavesNoPartOfTheSale) {
    // Each entry blocks the insert into another table, so the sale breaks off at a different point
    // each time.
    const QList<std::pair<QString, QString>> failures{
        {QStringLiteral("outbox"), QStringLiteral("local_outbox_operations")},
        {QStringLiteral("debt row"), QStringLiteral("v2_transactions")},
        {QStringLiteral("drawer"), QStringLiteral("v2_treasuries")},
    };
    const ProductModel product = storedProduct(QStringLiteral("Phone"), QStringLiteral("Phones"), 100);
    for (const auto& [what, table] : failures) {
        // RAISE(ABORT) undoes the failing statement but leaves the open transaction in place. The
        // rows written before it disappear only if the sale itself rolls back, and that is what
        // this checks.
        db().execute(QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON ") + table +
                     QStringLiteral(" BEGIN SELECT RAISE(ABORT, 'refused'); END"));
        pos().addResolvedItem(kSellGoods, product, 1);
        // Paying 60 of 100 under a name makes the sale need a debt row and a customer as well as a
        // drawer movement, so all three blocked tables are really written to.
        EXPECT_FALSE(checkout(60, QStringLiteral("منى"))) << what.toStdString();
        EXPECT_TRUE(pos().state().errorMessage.has_value()) << what.toStdString();
        EXPECT_EQ(pos().state().items.size(), 1);
        // The trigger has the same name in each round, so creating the next one would fail if this
        // one were still there.
        db().execute(QStringLiteral("DROP TRIGGER refuse"));
        pos().clearCart();
        // The product was stored before the loop and must not have queued anything itself, or the
        // outbox would not be empty here.
        for (const QString t : {"v2_invoices", "v2_invoice_items", "v2_treasuries", "v2_transactions", "v2_customers",
                                "local_outbox_operations", "v2_audit_logs"})
            EXPECT_TRUE(rows(QStringLiteral("SELECT 1 FROM ") + t).isEmpty())
                << what.toStdString() << " " << t.toStdString();
        // The stock taken for the sale must come back with the rollback. One product is stored, so
        // the first row is the right one.
        EXPECT_DOUBLE_EQ(rows(QStringLiteral("SELECT count FROM v2_products"))[0].value("count").toDouble(), 10);
    }
    // The refused sales took no number.
    pos().addResolvedItem(kSellGoods, product, 1);
    // This sale is paid in full and without a trigger in the way. It shows that the controller
    // still works after three failures and that the counter went back with each of them.
    ASSERT_TRUE(checkout(100));
    EXPECT_EQ(rows(QStringLiteral("SELECT invoice_number FROM v2_invoices"))[0].value("invoice_number").toString(),
              QStringLiteral("S-1"));
}

// Follows one sale into its upload payload and its audit entry, then reads the invoice back
// through the repository.
TEST_F(SaleRoadTest, AStoredSaleIsQueuedAndAudited) {
    const ProductModel product = storedProduct(QStringLiteral("Phone"), QStringLiteral("Phones"), 100);
    pos().addResolvedItem(kSellGoods, product, 2);
    ASSERT_TRUE(checkout(200));
    const DbRows queued = outbox(QStringLiteral("create_sale_invoice"));
    ASSERT_EQ(queued.size(), 1);
    EXPECT_EQ(queued[0].value(QStringLiteral("entity")).toString(), QStringLiteral("v2_invoices"));
    const QVariantMap payload = payloadOf(queued[0]);
    const QString doc = rows(QStringLiteral("SELECT id FROM v2_invoices"))[0].value("id").toString();
    EXPECT_EQ(payload.value(QStringLiteral("invoice_doc_id")).toString(), doc);
    EXPECT_EQ(payload.value(QStringLiteral("invoice_number")).toString(), QStringLiteral("S-1"));
    // Comes from the signed-in user provider that the fixture installs, not from the sale's own
    // data.
    EXPECT_EQ(payload.value(QStringLiteral("actorUserId")).toString(), QStringLiteral("user-1"));
    EXPECT_EQ(payload.value(QStringLiteral("client_time_version")).toInt(), 1);
    EXPECT_TRUE(payload.contains(QStringLiteral("client_event_time")));
    EXPECT_TRUE(payload.contains(QStringLiteral("client_timezone_offset_minutes")));
    EXPECT_DOUBLE_EQ(payload.value(QStringLiteral("invoice")).toMap().value("total_amount").toDouble(), 200);
    // Two units of one product are a single line, with the total at 2 * 100 = 200.
    EXPECT_EQ(payload.value(QStringLiteral("items")).toList().size(), 1);

    // The audit entry may be written after the checkout has returned, so the test waits for its
    // outbox row before it reads the audit table.
    ASSERT_TRUE(waitUntil([&] { return !outbox(QStringLiteral("upsert_audit_log")).isEmpty(); }));
    const DbRows audits = rows(QStringLiteral("SELECT * FROM v2_audit_logs"));
    ASSERT_EQ(audits.size(), 1);
    EXPECT_EQ(audits[0].value(QStringLiteral("action")).toString(), QStringLiteral("create_sale_invoice"));
    EXPECT_EQ(audits[0].value(QStringLiteral("entity_id")).toString(), doc);
    EXPECT_EQ(audits[0].value(QStringLiteral("summary")).toString(), QStringLiteral("S-1"));
    // The shared operation id ties the audit entry to the queued sale it describes.
    EXPECT_EQ(audits[0].value(QStringLiteral("operation_id")), queued[0].value(QStringLiteral("operation_id")));

    // Read back by row id and by number.
    auto& invoices = registry().get<InvoiceRepository>();
    for (const QString& identity : {doc, QStringLiteral("S-1")}) {
        const auto stored = awaitTask(invoices.getInvoiceById(identity));
        ASSERT_TRUE(stored) << identity.toStdString();
        // The model read back carries the invoice number as its id, not the row id, whichever of
        // the two was used to find it.
        EXPECT_EQ(stored->id, QStringLiteral("S-1"));
        EXPECT_EQ(stored->items.size(), 1);
    }
}

TEST_F(SaleRoadTest, LookupPrefersIdentityOverANumberThatLooksTheSame) {
    // A pulled invoice whose document id happens to equal another invoice's number.
    db().execute(QStringLiteral("INSERT INTO v2_invoices (id, shop_id, firebase_doc_id, invoice_number, invoice_type, "
                                "created_at, updated_at) VALUES ('row-1', ?, 'S-9', 'S-3', 'SALE', '', ''), "
                                "('row-2', ?, 'doc-2', 'S-9', 'SALE', '', '')"),
                 {kShop, kShop});
    // S-9 is the document id of row-1 and the invoice number of row-2, so both rows match. The
    // document id has to win, which gives row-1 and its number S-3; trying the number first would
    // return the other invoice.
    const auto found = awaitTask(registry().get<InvoiceRepository>().getInvoiceById(QStringLiteral("S-9")));
    ASSERT_TRUE(found);
    EXPECT_EQ(found->id, QStringLiteral("S-3"));
}
