// A purchase that saves its products, and a stocktaking, uploaded to the
// stand-in: new products arrive at 0 and the purchase raises them; only the
// count-setting edits set the server's count.
#include "outbox_upload_fixture.h"

#include "local_db/local_product_store.h"
#include "operations/local_product_backend.h"
#include "operations/local_purchase_backend.h"

#include <QCoroTask>

class PurchaseProductsUploadTest : public OutboxUploadTest {
protected:
    OperationContext context() const { return {shopId, deviceId, std::nullopt}; }
    double serverCount(const QString& id) const {
        return serverValue(QStringLiteral("SELECT count FROM v2_products WHERE id = $1"), {id}).toDouble();
    }
    // value(0) returns a default-constructed ProductModel when the store finds nothing, so a
    // missing product shows up as empty fields instead of an out-of-range access.
    ProductModel local(const QString& id) const {
        return LocalProductStore::instance().fetchProductsByIds(shopId, {id}).value(0);
    }
};

TEST_F(PurchaseProductsUploadTest, NewProductsAndTheInvoiceLandTogetherWithTheBoughtCount) {
    PurchaseLine line;
    // The product gets no documentId and no count: the id is read back from the stored invoice
    // further down, and the stock can only come from the line's quantity.
    line.product.name = QStringLiteral("سماعة");
    line.product.categoryName = QStringLiteral("إكسسوارات");
    line.product.priceBuy = 40;
    line.product.priceSell = 60;
    line.product.barcode = QStringLiteral("2001234567890");
    line.quantity = 3;
    PurchaseRequest request;
    request.supplierName = QStringLiteral("مورد ب");
    // The amounts fit the line: 3 pieces at a buying price of 40 make 120, of which 50 is paid and
    // 70 stays as debt.
    request.paidAmount = 50;
    request.debtAmount = 70;
    request.lines = {line};
    request.writesProducts = true;
    request.context = context();
    const StoredInvoice stored = LocalPurchaseBackend().createPurchaseInvoice(request);
    drainAll();

    const QString productId = stored.invoice.items.value(0).product.documentId.value_or(QString());
    ASSERT_FALSE(productId.isEmpty());
    // Exactly 3 shows that the quantity was applied once. Had the product arrived with its count
    // already at 3 and the purchase then raised it, the server would hold 6.
    EXPECT_DOUBLE_EQ(serverCount(productId), 3);
    const auto invoice = server(QStringLiteral("SELECT invoice_number, total_amount, paid_amount, debt_amount "
                                               "FROM v2_invoices WHERE id = $1"),
                                {stored.id});
    ASSERT_EQ(invoice.size(), 1);
    // stored.id is the key of the invoice's row, while stored.invoice.id is the invoice number.
    // The query looks up by the first and compares the second.
    EXPECT_EQ(invoice[0].value("invoice_number").toString(), stored.invoice.id);
    EXPECT_DOUBLE_EQ(invoice[0].value("debt_amount").toDouble(), 70);
    EXPECT_EQ(
        serverValue(QStringLiteral("SELECT product_name FROM v2_invoice_items WHERE invoice_id = $1"), {stored.id}),
        QStringLiteral("سماعة"));
}

TEST_F(PurchaseProductsUploadTest, AStocktakingSetsTheServersCountAndALaterRenameKeepsIt) {
    const QString id = seedProduct(QStringLiteral("شاحن"), 8);
    // The device's store gets the product under the same id and with the same count of 8, so the
    // edit to 5 below is a real change on a known row.
    ProductModel pulled;
    pulled.documentId = id;
    pulled.name = QStringLiteral("شاحن");
    pulled.categoryName = QStringLiteral("شواحن");
    pulled.count = 8;
    LocalProductStore::instance().upsertLocal(shopId, deviceId, newId(), id, pulled);

    // Starting from the stored row keeps every other field as it was, so this edit differs from it
    // in the count alone.
    ProductModel counted = local(id);
    counted.count = 5;
    QCoro::waitFor(LocalProductBackend().upsertProduct(context(), id, counted));
    drainAll();
    EXPECT_DOUBLE_EQ(serverCount(id), 5);

    // Read again after the count edit, so that only the name differs from what the device now
    // holds. The upload must change the server's name and leave its 5 alone.
    ProductModel renamed = local(id);
    renamed.name = QStringLiteral("شاحن سريع");
    QCoro::waitFor(LocalProductBackend().upsertProduct(context(), id, renamed));
    drainAll();
    EXPECT_DOUBLE_EQ(serverCount(id), 5);
    EXPECT_EQ(serverValue(QStringLiteral("SELECT name FROM v2_products WHERE id = $1"), {id}),
              QStringLiteral("شاحن سريع"));
}
