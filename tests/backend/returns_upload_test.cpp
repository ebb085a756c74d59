// Returns written on the device and uploaded to the stand-in: stock, the
// refund and the person's account move once, however often the upload runs;
// what another till took back first is refused here and taken back.
#include "outbox_upload_fixture.h"

#include "core/pos/sale_road_fixture.h"
#include "local_db/local_treasury_store.h"
#include "local_db/tavlem_local_database.h"
#include "operations/local_invoice_backend.h"
#include "operations/local_return_invoice_service.h"
#include "support/queued_operation.h"
#include "support/stored_product.h"
#include "sync/outbox_sync_service.h"
#include "utils/time_text.h"

#include <QSignalSpy>

// Each test writes an operation on the device, uploads it with drainAll(), then compares two
// databases: the server's through server() and serverValue(), the device's through local(). The
// helpers below set up the state both sides start from and put another till's return in the queue.
class ReturnsUploadTest : public OutboxUploadTest {
protected:
    OperationContext context() const { return {shopId, deviceId, std::nullopt}; }
    // The product gets the same id and the same count on both sides, because a return uploaded
    // from the device names its product by that id. Parameter $1 fills both id and firebase_doc_id
    // of the server row. The selling price of 100 and the buying price of 50 are the ones line()
    // and storedSale() use.
    QString sharedStock(const QString& name, double count) {
        const ProductModel stored = storeLocalProduct(shopId, name, QStringLiteral("سماعات"), 100, count);
        backend.sql(QStringLiteral("INSERT INTO v2_products (id, shop_id, firebase_doc_id, name, category_name, count, "
                                   "price_sell, price_buy) VALUES ($1, $2, $1, $3, 'سماعات', $4, 100, 50)"),
                    {*stored.documentId, shopId, name, count});
        return *stored.documentId;
    }
    // The update has no condition on the status, so operations already applied go back to pending
    // as well. Clearing the retry count and the retry time lets drainAll() send them again without
    // a wait. A second upload that moved stock or money would then show in the totals.
    void replayEverything() {
        TavlemLocalDatabase::instance().openedDatabase().execute(
            QStringLiteral("UPDATE local_outbox_operations SET status = 'pending', retry_count = 0, "
                           "next_retry_at = NULL WHERE shop_id = ?"),
            {shopId});
        drainAll();
    }
    // A stored cash sale (or expense) of `quantity` of the product at 100; its id.
    QString storedSale(const QString& productId, const QString& name, double quantity,
                       const QString& type = QStringLiteral("SALE")) {
        // The invoice is paid in full: for a quantity of 3 it is 100 * 3 = 300. It is written
        // through the device's own backend, so the caller runs drainAll() before relying on the
        // sale being on the server.
        CartItemModel item;
        item.product.documentId = productId;
        item.product.name = name;
        item.product.categoryName = QStringLiteral("سماعات");
        item.product.priceSell = 100;
        item.product.priceBuy = 50;
        item.quantity = quantity;
        item.actionType = QStringLiteral("بيع_بضاعة");
        InvoiceModel cart;
        cart.invoiceType = type;
        cart.paidAmount = 100 * quantity;
        cart.items = {item};
        SaleInvoiceRequest request = SaleInvoiceRequest::of(cart);
        request.context = context();
        return awaitTask(LocalInvoiceBackend().createSaleInvoice(std::move(request))).id;
    }
    // Another till's return of `line`, queued as it would reach the server.
    void anotherTillReturns(const QString& action, const QString& original, const QVariantMap& extra) {
        // The return gets a fresh invoice id on each call, so the server sees it as a different
        // return from the one the device makes for the same original.
        QVariantMap payload{{QStringLiteral("return_invoice_id"), newId()},
                            {QStringLiteral("return_invoice_number"), QStringLiteral("R-90")},
                            {QStringLiteral("original_invoice_id"), original},
                            {QStringLiteral("original_display_id"), QStringLiteral("S-1")},
                            {QStringLiteral("refund_method"), QStringLiteral("نقدًا")},
                            {QStringLiteral("created_at"), TimeText::format(QDateTime::currentDateTimeUtc())}};
        // Insert comes last, so a key given in `extra` replaces the one set above. The callers use
        // it for what differs between actions: total and items for a sale, amount for an expense.
        payload.insert(extra);
        // The operation goes into this device's outbox under the device id till-b and skips the
        // local return service. Local stock, drawer and wallet therefore don't change for it, and
        // the tests can find it again by that device id.
        queueOperation({shopId, QStringLiteral("till-b")}, {action, QStringLiteral("v2_invoices"), payload, newId()});
    }
    // The service hands back the id of the return invoice, not of the queued operation, so the
    // operation is looked up by the id inside its JSON payload. status() needs the operation id.
    QString operationOf(const QString& returnId) {
        return TavlemLocalDatabase::instance()
            .openedDatabase()
            .selectOne(QStringLiteral("SELECT operation_id FROM local_outbox_operations "
                                      "WHERE json_extract(payload, '$.return_invoice_id') = ?"),
                       {returnId})
            .value(QStringLiteral("operation_id"))
            .toString();
    }
    QVariant local(const QString& sql, const QVariantList& args = {}) {
        const DbRow row = TavlemLocalDatabase::instance().openedDatabase().selectOne(sql, args);
        return row.isEmpty() ? QVariant() : row.first();
    }
    // Prices match sharedStock(): one piece is worth 100 when a customer returns it and 50 when it
    // goes back to the supplier. The original item id and the damaged flag are left for the test
    // to set where they matter.
    static ReturnLine line(const QString& id, const QString& name, double quantity) {
        ReturnLine returned;
        returned.productId = id;
        returned.name = name;
        returned.category = QStringLiteral("سماعات");
        returned.quantity = quantity;
        returned.priceBuy = 50;
        returned.priceSell = 100;
        return returned;
    }
};

// One return of each kind is written before any upload, then the whole queue is sent twice. The
// expectations are read after the second run, so they fail if a repeat books anything again.
TEST_F(ReturnsUploadTest, ReturnsReachTheServerOnceWithTheDevicesIds) {
    const QString headset = sharedStock(QStringLiteral("سماعة"), 6);
    SaleReturnRequest sale;
    sale.customerName = QStringLiteral("منى");
    sale.lines = {line(headset, QStringLiteral("سماعة"), 1)};
    sale.originalDisplayId = QStringLiteral("S-9");
    sale.originalInvoiceId = seedInvoice(QStringLiteral("SALE"), {headset, 1, 100});
    // This method puts the refund on the customer's account instead of paying it from the drawer,
    // which is why the check further down looks for a row in v2_transactions and not in
    // v2_treasuries.
    sale.refundMethod = QStringLiteral("حساب العميل");
    sale.context = context();
    const QString saleReturn = LocalReturnInvoiceService().createSaleReturn(sale);

    PurchaseReturnRequest purchase;
    // Two pieces go back to the supplier at the buying price, so 2 * 50 = 100 comes into the
    // drawer and the stock falls by 2.
    purchase.lines = {line(headset, QStringLiteral("سماعة"), 2)};
    purchase.originalDisplayId = QStringLiteral("P-3");
    purchase.originalInvoiceId = seedInvoice(QStringLiteral("PURCHASE"), {headset, 2, 50});
    purchase.refundMethod = QStringLiteral("نقدًا");
    purchase.context = context();
    const QString purchaseReturn = LocalReturnInvoiceService().createPurchaseReturn(purchase);

    ExpenseReturnRequest expense;
    expense.itemName = QStringLiteral("كهرباء");
    expense.originalDisplayId = QStringLiteral("E-2");
    // The expense has no product, so the item's product id is left empty. Its return must leave
    // the stock count alone and bring 45 back into the drawer.
    expense.originalInvoiceId = seedInvoice(QStringLiteral("EXPENSE"), {{}, 1, 45});
    expense.amount = 45;
    expense.context = context();
    const QString expenseReturn = LocalReturnInvoiceService().createExpenseReturn(expense);

    drainAll();
    // The replay must come after a first full drain; otherwise it would only be the first upload
    // and would say nothing about repeats.
    replayEverything();

    // 6 + 1 back from the customer - 2 back to the supplier.
    EXPECT_DOUBLE_EQ(serverValue("SELECT count FROM v2_products WHERE id = $1", {headset}).toDouble(), 5);
    // Three returns were written, so the count is 3. A replay that booked them again would give 6.
    EXPECT_EQ(
        serverValue("SELECT count(*) FROM v2_invoices WHERE shop_id = $1 AND invoice_type LIKE 'RETURN_%'", {shopId}),
        "3");
    // The id of the refund row is built from the return's id and a fixed suffix, so the test can
    // look up the exact row. The size check stops the test before credit[0] is read from an empty
    // list.
    const auto credit = server(QStringLiteral("SELECT debt_type, amount, customer_id FROM v2_transactions WHERE "
                                              "firebase_doc_id = $1"),
                               {saleReturn + QStringLiteral("_customer_refund")});
    ASSERT_EQ(credit.size(), 1);
    EXPECT_EQ(credit[0].value("debt_type").toString(), QStringLiteral("له"));
    EXPECT_DOUBLE_EQ(credit[0].value("amount").toDouble(), 100);
    // The request carried just the customer's name, so a filled customer_id shows that the name
    // was tied to a customer record on the way.
    EXPECT_FALSE(credit[0].value("customer_id").toString().isEmpty());
    // Both refunds are money coming in: 2 * 50 = 100 from the supplier and 45 from the returned
    // expense. The two rows are found by the return's id with the cash suffix.
    for (const auto& [doc, type, amount] : {std::tuple{purchaseReturn, QStringLiteral("IN"), 100.0},
                                            std::tuple{expenseReturn, QStringLiteral("IN"), 45.0}}) {
        const auto drawer = server(QStringLiteral("SELECT type, amount FROM v2_treasuries WHERE firebase_doc_id = $1"),
                                   {doc + QStringLiteral("_cash_refund")});
        ASSERT_EQ(drawer.size(), 1);
        EXPECT_EQ(drawer[0].value("type").toString(), type);
        EXPECT_DOUBLE_EQ(drawer[0].value("amount").toDouble(), amount);
    }
    // The expense request has an item name and an amount but no lines; the server is still
    // expected to hold one line for it, and one after the replay too.
    EXPECT_EQ(serverValue("SELECT count(*) FROM v2_invoice_items WHERE invoice_id = $1", {expenseReturn}), "1");
}

// Three pieces are sold and two tills each take back two of them. The first return leaves 3 - 2 =
// 1, so the second asks for more than remains and has to be undone on the device that wrote it.
TEST_F(ReturnsUploadTest, APieceAnotherTillTookBackFirstIsRefusedThereAndTakenBackHere) {
    const QString headset = sharedStock(QStringLiteral("سماعة"), 10);
    const QString sale = storedSale(headset, QStringLiteral("سماعة"), 3);
    drainAll();
    // Read after the sale and before any return, so the last line can show that the cash refund of
    // 200 was put back.
    const double drawerAfterSale = LocalTreasuryStore::instance().balance(shopId);
    ReturnLine taken = line(headset, QStringLiteral("سماعة"), 2);
    // The first line of an invoice has the invoice id followed by _0 as its id. Both returns name
    // this same line, which lets the server count what is left of it.
    taken.originalItemId = sale + QStringLiteral("_0");
    // Queued before the device's own return, because the test needs this one to be booked first.
    // Its total is 2 * 100 = 200.
    anotherTillReturns(QStringLiteral("create_sale_return"), sale,
                       {{QStringLiteral("total_return"), 200}, {QStringLiteral("items"), QVariantList{taken.toMap()}}});

    SaleReturnRequest request;
    request.lines = {taken};
    request.originalDisplayId = QStringLiteral("S-1");
    request.originalInvoiceId = sale;
    request.refundMethod = QStringLiteral("نقدًا");
    request.context = context();
    const QString mine = LocalReturnInvoiceService().createSaleReturn(request);
    // The device has already counted its own return: 10 - 3 + 2 = 9. The other till's two pieces
    // are not in this number, since its return was put straight into the queue.
    ASSERT_DOUBLE_EQ(local(QStringLiteral("SELECT count FROM v2_products WHERE id = ?"), {headset}).toDouble(), 9);
    // The spy has to exist before the drain, or the signal sent during it would be missed. The
    // third argument of the signal is the text of the refusal.
    QSignalSpy refused(&drain, &OutboxSyncService::operationRefused);
    drainAll();

    const QString why = QStringLiteral("كمية المرتجع من \"سماعة\" أكبر من الكمية المتبقية (1)");
    // A refusal by the server's rules ends in dead_letter, unlike the status 500 in the expense
    // test below, which leaves the operation as failed and open to another attempt.
    EXPECT_EQ(status(operationOf(mine)), QStringLiteral("dead_letter"));
    ASSERT_EQ(refused.size(), 1);
    EXPECT_EQ(refused.first().at(2).toString(), why);
    EXPECT_EQ(
        serverValue("SELECT count(*) FROM v2_invoices WHERE shop_id = $1 AND invoice_type = 'RETURN_SALE'", {shopId}),
        "1");
    // The sum is taken over the original line: 2 from the other till. If the refused return had
    // been booked in part, it would be higher.
    EXPECT_EQ(
        serverValue("SELECT sum(quantity) FROM v2_invoice_items WHERE original_item_id = $1", {taken.originalItemId}),
        "2");
    // 10 - 3 sold + 2 back through the other till; here the refused return left nothing behind.
    EXPECT_DOUBLE_EQ(serverValue("SELECT count FROM v2_products WHERE id = $1", {headset}).toDouble(), 9);
    // The refused return stays on the device as a row marked deleted; it is not erased.
    EXPECT_EQ(local(QStringLiteral("SELECT is_deleted FROM v2_invoices WHERE id = ?"), {mine}).toInt(), 1);
    // The device takes its two pieces out again: 9 - 2 = 7. The server shows 9 because the other
    // till's return has been booked there, and nothing in this test pulls that change down.
    EXPECT_DOUBLE_EQ(local(QStringLiteral("SELECT count FROM v2_products WHERE id = ?"), {headset}).toDouble(), 7);
    EXPECT_DOUBLE_EQ(LocalTreasuryStore::instance().balance(shopId), drawerAfterSale);
}

// The same expense is returned three times: once properly, once more on this device while the
// first return is unsent, and once from another till after the server has booked the first. Just
// the first may stand.
TEST_F(ReturnsUploadTest, AnExpenseIsReturnedOnceWhileItsReturnWaitsAndOnceOnTheServer) {
    const QString rent = sharedStock(QStringLiteral("إيجار"), 0);
    const QString expense = storedSale(rent, QStringLiteral("إيجار"), 1, QStringLiteral("EXPENSE"));
    drainAll();
    ExpenseReturnRequest request;
    request.itemName = QStringLiteral("إيجار");
    request.originalDisplayId = QStringLiteral("E-1");
    request.originalInvoiceId = expense;
    request.amount = 100;
    request.context = context();
    const QString first = LocalReturnInvoiceService().createExpenseReturn(request);
    // The server's booking call answers with status 500 one time. That is a failure of the call
    // and not a refusal of the return, so the operation must stay in the queue and go through
    // later.
    backend.armFault({{"mode", "status_500"}, {"path", "/rest/v1/rpc/v2_book_return"}, {"times", 1}});
    flush();
    ASSERT_EQ(status(operationOf(first)), QStringLiteral("failed"));
    // The pull brings the server's "no return yet": the unsent return keeps the mark here.
    QCoro::waitFor(pullers.invoices.syncFromSupabase(shopId, 250));
    EXPECT_EQ(local(QStringLiteral("SELECT has_return FROM v2_invoices WHERE id = ?"), {expense}).toInt(), 1);
    // The second attempt is stopped on the device itself, before anything is uploaded, because the
    // first return still counts while it waits.
    EXPECT_THROW(LocalReturnInvoiceService().createExpenseReturn(request), TavlemError);

    backend.clearFaults();
    drainAll();
    EXPECT_EQ(status(operationOf(first)), QStringLiteral("applied"));
    // Another till that had not seen the return makes its own: the server refuses it.
    anotherTillReturns(QStringLiteral("create_expense_return"), expense, {{QStringLiteral("amount"), 100}});
    drainAll();
    // Had the server accepted the other till's return too, the count would be 2, and the 100 would
    // have been refunded twice.
    EXPECT_EQ(serverValue("SELECT count(*) FROM v2_invoices WHERE shop_id = $1 AND invoice_type = 'RETURN_EXPENSE'",
                          {shopId}),
              "1");
    // The refusal text is read from the other till's operation, picked out by its device id, so it
    // can't be mixed up with this device's own return, which was applied.
    EXPECT_EQ(
        local(QStringLiteral("SELECT last_error FROM local_outbox_operations WHERE device_id = 'till-b'")).toString(),
        QStringLiteral("تم عمل مرتجع لهذا المصروف"));
}

// Two returns of damaged goods need the same category. The test checks that neither the upload nor
// the later pull leaves a second one with that name, and that the device and the server agree on
// its id.
TEST_F(ReturnsUploadTest, DamagedLinesAreFiledUnderOneCategoryOnBothSides) {
    const QString headset = sharedStock(QStringLiteral("سماعة"), 4);
    // Each round has its own original invoice with one piece sold, so neither return is refused
    // for taking back more than was sold. The second round meets a category that the first may
    // already have made.
    for (int i = 0; i < 2; ++i) {
        ReturnLine broken = line(headset, QStringLiteral("سماعة"), 1);
        broken.damaged = true;
        SaleReturnRequest request;
        request.lines = {broken};
        request.originalDisplayId = QStringLiteral("S-1");
        request.originalInvoiceId = seedInvoice(QStringLiteral("SALE"), {headset, 1, 100});
        request.refundMethod = QStringLiteral("نقدًا");
        request.context = context();
        LocalReturnInvoiceService().createSaleReturn(request);
    }
    drainAll();
    const QString damaged = QStringLiteral("مرتجع هالك");
    EXPECT_EQ(serverValue("SELECT count(*) FROM v2_categories WHERE shop_id = $1 AND name = $2 AND NOT is_deleted",
                          {shopId, damaged}),
              "1");
    // The pull brings the server's category to a device that already has its own. With different
    // ids the two would stand side by side and the count below would be 2.
    QCoro::waitFor(pullers.categories.syncFromSupabase(shopId));
    EXPECT_EQ(
        local(QStringLiteral("SELECT count(*) FROM v2_categories WHERE shop_id = ? AND name = ? AND is_deleted = 0"),
              {shopId, damaged})
            .toInt(),
        1);
    // Equal ids are what let the pulled row meet the local one instead of adding to it.
    EXPECT_EQ(local(QStringLiteral("SELECT id FROM v2_categories WHERE shop_id = ? AND name = ?"), {shopId, damaged}),
              serverValue("SELECT id FROM v2_categories WHERE shop_id = $1 AND name = $2", {shopId, damaged}));
    // Damaged pieces never reach the stock.
    EXPECT_DOUBLE_EQ(serverValue("SELECT count FROM v2_products WHERE id = $1", {headset}).toDouble(), 4);
}

// A wallet line moves a balance and two usage counters instead of stock. The test follows all
// three through sale, local return and refusal, where undoing the return must count the use again
// as well as the balance.
TEST_F(ReturnsUploadTest, AWalletLineAnotherTillTookBackFirstIsRefusedHereWithItsUseTakenAgain) {
    const QString wallet = newId();
    // The wallet is written by hand on both sides with one id and a balance of 1000, so the
    // uploaded sale and returns find it on the server.
    TavlemLocalDatabase::instance().openedDatabase().execute(
        QStringLiteral("INSERT INTO v2_wallets (id, shop_id, firebase_doc_id, name, current_balance) "
                       "VALUES (?, ?, ?, 'فودافون كاش', 1000)"),
        {wallet, shopId, wallet});
    backend.sql(QStringLiteral("INSERT INTO v2_wallets (id, shop_id, firebase_doc_id, name, current_balance) "
                               "VALUES ($1, $2, $1, 'فودافون كاش', 1000)"),
                {wallet, shopId});
    CartItemModel deposit;
    deposit.product.documentId = wallet;
    deposit.product.name = QStringLiteral("فودافون كاش");
    deposit.product.categoryName = QStringLiteral("wallets");
    // The customer pays 105 and 100 leaves the wallet; the difference of 5 is the shop's. So the
    // balance and the usage move by the buying price, while the refund is the full 105.
    deposit.product.priceSell = 105;
    deposit.product.priceBuy = 100;
    deposit.quantity = 1;
    deposit.actionType = QStringLiteral("إيداع_كاش");
    InvoiceModel cart;
    cart.invoiceType = QStringLiteral("SALE");
    cart.paidAmount = 105;
    cart.items = {deposit};
    SaleInvoiceRequest sold = SaleInvoiceRequest::of(cart);
    sold.context = context();
    const QString sale = awaitTask(LocalInvoiceBackend().createSaleInvoice(std::move(sold))).id;
    drainAll();
    // Balance, daily use and monthly use are joined into one string so that one comparison covers
    // them. In SQL a NULL in one part would make the whole string NULL and fail the comparison.
    const QString read = QStringLiteral(
        "SELECT current_balance || ' ' || daily_usage || ' ' || monthly_usage "
        "FROM v2_wallets WHERE id = ?");
    const QString afterSale = local(read, {wallet}).toString();
    // 1000 - 100 = 900 is left, and 100 counts against both the day and the month. This string is
    // the state the refused return has to lead back to.
    ASSERT_EQ(afterSale, QStringLiteral("900.0 100.0 100.0"));

    // The line was sold with a quantity of 1, and both tills take back that 1. After the first
    // return is booked, nothing is left for the second.
    ReturnLine taken;
    taken.originalItemId = sale + QStringLiteral("_0");
    taken.productId = wallet;
    taken.name = QStringLiteral("فودافون كاش");
    taken.category = QStringLiteral("wallets");
    taken.quantity = 1;
    taken.priceBuy = 100;
    taken.priceSell = 105;
    anotherTillReturns(QStringLiteral("create_sale_return"), sale,
                       {{QStringLiteral("total_return"), 105}, {QStringLiteral("items"), QVariantList{taken.toMap()}}});
    SaleReturnRequest request;
    request.lines = {taken};
    request.originalDisplayId = QStringLiteral("S-1");
    request.originalInvoiceId = sale;
    request.refundMethod = QStringLiteral("نقدًا");
    request.context = context();
    const QString mine = LocalReturnInvoiceService().createSaleReturn(request);
    // On the device the return gives everything back: 900 + 100 = 1000, and both usage counters
    // fall from 100 to 0. The check matters because without this change the final comparison would
    // pass with nothing undone.
    ASSERT_EQ(local(read, {wallet}).toString(), QStringLiteral("1000.0 0.0 0.0"));
    drainAll();

    EXPECT_EQ(status(operationOf(mine)), QStringLiteral("dead_letter"));
    EXPECT_EQ(local(QStringLiteral("SELECT is_deleted FROM v2_invoices WHERE id = ?"), {mine}).toInt(), 1);
    // The refused return's balance and use are taken again: the wallet reads as after the sale.
    EXPECT_EQ(local(read, {wallet}).toString(), afterSale);
}
