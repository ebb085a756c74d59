// Sale, purchase and expense returns through their repository on a real
// database file: stock and balances back, the refund, the original marked,
// and refusals that write nothing.
#include "core/pos/sale_road_fixture.h"

#include "errors/tavlem_error.h"
#include "operations/local_invoice_backend.h"
#include "repositories/return_repository.h"
#include "services/permission_denied.h"
#include "services/shop_scope.h"

namespace {
ReturnLine returned(const ProductModel& product, double quantity, double price) {
    ReturnLine line;
    line.productId = product.documentId.value_or(QString());
    line.name = product.name;
    line.category = product.categoryName;
    line.quantity = quantity;
    line.priceBuy = price / 2;
    line.priceSell = price;
    return line;
}

QString refusal(const std::function<void()>& write) {
    try {
        write();
    } catch (const TavlemError& e) {
        return QString::fromUtf8(e.what());
    }
    return {};
}
} // namespace

class ReturnsTest : public SaleRoadTest {
protected:
    ReturnRepository& returns() { return registry().get<ReturnRepository>(); }
    // A stored sale of `quantity` of the product; its invoice id.
    QString soldInvoice(const ProductModel& product, double quantity, const QString& type = QStringLiteral("SALE")) {
        CartItemModel line;
        line.product = product;
        line.quantity = quantity;
        line.actionType = kSellGoods;
        InvoiceModel cart;
        cart.invoiceType = type;
        cart.paidAmount = product.priceSell * quantity;
        cart.items = {line};
        SaleInvoiceRequest request = SaleInvoiceRequest::of(cart);
        request.context = runTask(ShopScope::operationContext());
        return runTask(LocalInvoiceBackend().createSaleInvoice(std::move(request))).id;
    }
    double count(const ProductModel& product) {
        return db().selectOne(QStringLiteral("SELECT count FROM v2_products WHERE id = ?"), {*product.documentId})
            .value("count")
            .toDouble();
    }
    DbRows returnRows() { return rows(QStringLiteral("SELECT id FROM v2_invoices WHERE invoice_type LIKE 'RETURN_%'")); }
};

TEST_F(ReturnsTest, ASaleReturnGivesStockAndCashBackUpToWhatWasSold) {
    const ProductModel headset = storedProduct(QStringLiteral("P"), QStringLiteral("سماعات"), 100, 10);
    const QString sale = soldInvoice(headset, 4);
    ASSERT_DOUBLE_EQ(count(headset), 6);
    SaleReturnRequest request;
    request.lines = {returned(headset, 1, 100)};
    request.originalDisplayId = QStringLiteral("S-1");
    request.originalInvoiceId = sale;
    request.refundMethod = QStringLiteral("نقدًا");
    const QString first = runTask(returns().createSaleReturn(request));
    EXPECT_EQ(db().selectOne(QStringLiteral("SELECT invoice_number FROM v2_invoices WHERE id = ?"), {first})
                  .value("invoice_number")
                  .toString(),
              QStringLiteral("R-1"));
    EXPECT_DOUBLE_EQ(count(headset), 7);
    const DbRow refund = db().selectOne(QStringLiteral("SELECT * FROM v2_treasuries WHERE id = ?"),
                                        {first + QStringLiteral("_cash_refund")});
    EXPECT_EQ(refund.value("type").toString(), QStringLiteral("OUT"));
    EXPECT_DOUBLE_EQ(refund.value("amount").toDouble(), 100);
    EXPECT_EQ(refund.value("title").toString(), QStringLiteral("مرتجع بيع: S-1"));
    EXPECT_EQ(db().selectOne(QStringLiteral("SELECT has_return FROM v2_invoices WHERE id = ?"), {sale})
                  .value("has_return")
                  .toInt(),
              1);

    request.lines = {returned(headset, 3, 100)};
    runTask(returns().createSaleReturn(request));
    EXPECT_DOUBLE_EQ(count(headset), 10);
    request.lines = {returned(headset, 1, 100)};
    EXPECT_EQ(refusal([&] { runTask(returns().createSaleReturn(request)); }),
              QStringLiteral("كمية المرتجع من \"P\" أكبر من الكمية المتبقية (0)"));
    EXPECT_EQ(returnRows().size(), 2);

    struct Case {
        const char* name;
        QList<ReturnLine> lines;
        QString method;
        QString error;
    };
    const QList<Case> cases{
        {"account without a name", {returned(headset, 1, 100)}, QStringLiteral("حِسَاب العميل"),
         QStringLiteral("يجب تحديد اسم العميل عند الإضافة إلى حساب العميل")},
        {"no valid line", {returned(headset, 0, 100), returned(headset, 2, 0)}, QStringLiteral("نقدًا"),
         QStringLiteral("لا توجد بنود صالحة للمرتجع")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        request.lines = c.lines;
        request.refundMethod = c.method;
        EXPECT_EQ(refusal([&] { runTask(returns().createSaleReturn(request)); }), c.error);
    }
    EXPECT_EQ(returnRows().size(), 2);
}

TEST_F(ReturnsTest, APurchaseReturnTakesOnlyTheStockThereIs) {
    const ProductModel cable = storedProduct(QStringLiteral("كابل"), QStringLiteral("كابلات"), 40, 2);
    PurchaseReturnRequest request;
    request.lines = {returned(cable, 3, 40)};
    request.originalDisplayId = QStringLiteral("P-1");
    request.originalInvoiceId = QStringLiteral("purchase-1");
    request.refundMethod = QStringLiteral("حساب المورد");
    request.supplierName = QStringLiteral("مورد النور");
    EXPECT_EQ(refusal([&] { runTask(returns().createPurchaseReturn(request)); }),
              QStringLiteral("الكمية الحالية من \"كابل\" (2.0) أقل من كمية المرتجع (3.0)"));
    EXPECT_TRUE(returnRows().isEmpty());
    EXPECT_DOUBLE_EQ(count(cable), 2);

    request.lines = {returned(cable, 2, 40)};
    const QString id = runTask(returns().createPurchaseReturn(request));
    EXPECT_DOUBLE_EQ(count(cable), 0);
    const DbRow owed = db().selectOne(QStringLiteral("SELECT * FROM v2_transactions WHERE id = ?"),
                                      {id + QStringLiteral("_supplier_refund")});
    EXPECT_EQ(owed.value("debt_type").toString(), QStringLiteral("عليه"));
    EXPECT_DOUBLE_EQ(owed.value("amount").toDouble(), 40);

    request.supplierName.clear();
    EXPECT_EQ(refusal([&] { runTask(returns().createPurchaseReturn(request)); }),
              QStringLiteral("يجب تحديد اسم المورد عند الرد على حساب المورد"));
}

TEST_F(ReturnsTest, AnExpenseIsReturnedOnceAndOnlyWithTheCashRight) {
    const ProductModel rent = storedProduct(QStringLiteral("إيجار"), QStringLiteral("مصروفات"), 45, 0);
    const QString expense = soldInvoice(rent, 1, QStringLiteral("EXPENSE"));
    ExpenseReturnRequest request;
    request.itemName = QStringLiteral("إيجار");
    request.originalDisplayId = QStringLiteral("E-1");
    request.originalInvoiceId = expense;
    request.amount = 45;
    const QString id = runTask(returns().createExpenseReturn(request));
    const DbRows lines = rows(QStringLiteral("SELECT id FROM v2_invoice_items WHERE invoice_id = ?"), {id});
    ASSERT_EQ(lines.size(), 1);
    EXPECT_EQ(lines[0].value("id").toString(), id + QStringLiteral("_0"));
    const DbRow refund = db().selectOne(QStringLiteral("SELECT * FROM v2_treasuries WHERE id = ?"),
                                        {id + QStringLiteral("_cash_refund")});
    EXPECT_EQ(refund.value("type").toString(), QStringLiteral("IN"));
    EXPECT_DOUBLE_EQ(refund.value("amount").toDouble(), 45);
    EXPECT_EQ(refusal([&] { runTask(returns().createExpenseReturn(request)); }),
              QStringLiteral("تم عمل مرتجع لهذا المصروف"));

    grantOnly({QStringLiteral("expense.return")});
    EXPECT_THROW(runTask(returns().createExpenseReturn(request)), PermissionDenied);
    EXPECT_EQ(returnRows().size(), 1);
}
