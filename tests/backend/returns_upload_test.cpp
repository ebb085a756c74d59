// Returns written on the device and uploaded to the stand-in: stock, the
// refund and the person's account move once, however often the upload runs.
#include "outbox_upload_fixture.h"

#include "local_db/tavlem_local_database.h"
#include "operations/local_return_invoice_service.h"
#include "support/stored_product.h"

class ReturnsUploadTest : public OutboxUploadTest {
protected:
    OperationContext context() const { return {shopId, deviceId, std::nullopt}; }
    QString sharedStock(const QString& name, double count) {
        const ProductModel stored = storeLocalProduct(shopId, name, QStringLiteral("سماعات"), 100, count);
        backend.sql(QStringLiteral("INSERT INTO v2_products (id, shop_id, firebase_doc_id, name, category_name, count, "
                                   "price_sell, price_buy) VALUES ($1, $2, $1, $3, 'سماعات', $4, 100, 50)"),
                    {*stored.documentId, shopId, name, count});
        return *stored.documentId;
    }
    void replayEverything() {
        TavlemLocalDatabase::instance().openedDatabase().execute(
            QStringLiteral("UPDATE local_outbox_operations SET status = 'pending', retry_count = 0, "
                           "next_retry_at = NULL WHERE shop_id = ?"),
            {shopId});
        drainAll();
    }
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

TEST_F(ReturnsUploadTest, ReturnsReachTheServerOnceWithTheDevicesIds) {
    const QString headset = sharedStock(QStringLiteral("سماعة"), 6);
    SaleReturnRequest sale;
    sale.customerName = QStringLiteral("منى");
    sale.lines = {line(headset, QStringLiteral("سماعة"), 1)};
    sale.originalDisplayId = QStringLiteral("S-9");
    sale.originalInvoiceId = newId();
    sale.refundMethod = QStringLiteral("حساب العميل");
    sale.context = context();
    const QString saleReturn = LocalReturnInvoiceService::instance().createSaleReturn(sale);

    PurchaseReturnRequest purchase;
    purchase.lines = {line(headset, QStringLiteral("سماعة"), 2)};
    purchase.originalDisplayId = QStringLiteral("P-3");
    purchase.originalInvoiceId = newId();
    purchase.refundMethod = QStringLiteral("نقدًا");
    purchase.context = context();
    const QString purchaseReturn = LocalReturnInvoiceService::instance().createPurchaseReturn(purchase);

    ExpenseReturnRequest expense;
    expense.itemName = QStringLiteral("كهرباء");
    expense.originalDisplayId = QStringLiteral("E-2");
    expense.originalInvoiceId = newId();
    expense.amount = 45;
    expense.context = context();
    const QString expenseReturn = LocalReturnInvoiceService::instance().createExpenseReturn(expense);

    drainAll();
    replayEverything();

    // 6 + 1 back from the customer - 2 back to the supplier.
    EXPECT_DOUBLE_EQ(serverValue("SELECT count FROM v2_products WHERE id = $1", {headset}).toDouble(), 5);
    EXPECT_EQ(serverValue("SELECT count(*) FROM v2_invoices WHERE shop_id = $1 AND invoice_type LIKE 'RETURN_%'",
                          {shopId}),
              "3");
    const auto credit = server(QStringLiteral("SELECT debt_type, amount, customer_id FROM v2_transactions WHERE "
                                              "firebase_doc_id = $1"),
                               {saleReturn + QStringLiteral("_customer_refund")});
    ASSERT_EQ(credit.size(), 1);
    EXPECT_EQ(credit[0].value("debt_type").toString(), QStringLiteral("له"));
    EXPECT_DOUBLE_EQ(credit[0].value("amount").toDouble(), 100);
    EXPECT_FALSE(credit[0].value("customer_id").toString().isEmpty());
    for (const auto& [doc, type, amount] : {std::tuple{purchaseReturn, QStringLiteral("IN"), 100.0},
                                            std::tuple{expenseReturn, QStringLiteral("IN"), 45.0}}) {
        const auto drawer = server(QStringLiteral("SELECT type, amount FROM v2_treasuries WHERE firebase_doc_id = $1"),
                                   {doc + QStringLiteral("_cash_refund")});
        ASSERT_EQ(drawer.size(), 1);
        EXPECT_EQ(drawer[0].value("type").toString(), type);
        EXPECT_DOUBLE_EQ(drawer[0].value("amount").toDouble(), amount);
    }
    EXPECT_EQ(serverValue("SELECT count(*) FROM v2_invoice_items WHERE invoice_id = $1", {expenseReturn}), "1");
}
