// Sale, purchase and expense returns through their repository on a real
// database file: stock and balances back, the refund, the original marked,
// and refusals that write nothing.
#include "core/pos/sale_road_fixture.h"

#include "errors/tavlem_error.h"
#include "local_db/local_treasury_store.h"
#include "operations/local_invoice_backend.h"
#include "repositories/return_repository.h"
#include "services/permission_denied.h"
#include "services/shop_scope.h"

namespace {
// A return line without originalItemId, so it names what comes back by product id alone. The
// buying price is half the given price, which decides the refund of a purchase return: 40 here is
// refunded as 20 a piece.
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

// Runs a write and gives back its error text, or an empty string when it went through. The case
// tables use an empty expected error for "stored" for that reason. Errors of other types are not
// caught here.
QString refusal(const std::function<void()>& write) {
    try {
        write();
    } catch (const TavlemError& e) {
        return QString::fromUtf8(e.what());
    }
    return {};
}
} // namespace

// Sales are stored through LocalInvoiceBackend and taken back through ReturnRepository, both on
// the fixture's database. The tests then read stock, drawer and invoice rows directly, so they
// check what was written and not what the repository reports.
class ReturnsTest : public SaleRoadTest {
protected:
    ReturnRepository& returns() { return registry().get<ReturnRepository>(); }
    // A stored sale of `quantity` of the product; its invoice id.
    QString soldInvoice(const ProductModel& product, double quantity, const QString& type = QStringLiteral("SALE")) {
        // One line paid in full at the product's own selling price. The type argument lets the
        // same path store an expense, which is an invoice with a single line too.
        CartItemModel line;
        line.product = product;
        line.quantity = quantity;
        line.actionType = kSellGoods;
        InvoiceModel cart;
        cart.invoiceType = type;
        cart.paidAmount = product.priceSell * quantity;
        cart.items = {line};
        SaleInvoiceRequest request = SaleInvoiceRequest::of(cart);
        // The request built from the cart gets its operation context here, before it is handed to
        // the backend.
        request.context = awaitTask(ShopScope::operationContext());
        return awaitTask(LocalInvoiceBackend().createSaleInvoice(std::move(request))).id;
    }
    // The product must carry a documentId, as it is read without a check; the service and discount
    // products built by hand below have none.
    double count(const ProductModel& product) {
        return db()
            .selectOne(QStringLiteral("SELECT count FROM v2_products WHERE id = ?"), {*product.documentId})
            .value("count")
            .toDouble();
    }
    // Finds the returns of every kind by the common start of their type. In LIKE the underscore
    // stands for any one character, which includes the underscore itself.
    DbRows returnRows() {
        return rows(QStringLiteral("SELECT id FROM v2_invoices WHERE invoice_type LIKE 'RETURN_%'"));
    }
    // A stored cash sale of these lines; its invoice id.
    QString storedSale(const QList<CartItemModel>& lines, double paid) {
        // The paid amount is given apart from the lines, since a discounted sale is paid below the
        // sum of its goods.
        InvoiceModel cart;
        cart.invoiceType = QStringLiteral("SALE");
        cart.paidAmount = paid;
        cart.items = lines;
        SaleInvoiceRequest request = SaleInvoiceRequest::of(cart);
        request.context = awaitTask(ShopScope::operationContext());
        return awaitTask(LocalInvoiceBackend().createSaleInvoice(std::move(request))).id;
    }
    static CartItemModel cartLine(const ProductModel& product, double quantity, double price,
                                  const QString& action = kSellGoods) {
        CartItemModel line;
        line.product = product;
        // The price is set on the line's own copy of the product, so one product can be sold twice
        // in a sale at two prices.
        line.product.priceSell = price;
        line.quantity = quantity;
        line.actionType = action;
        return line;
    }
    // A line of the stored sale taken back: `quantity` of its line `index` at `price`.
    static ReturnLine lineOf(const QString& sale, int index, const ProductModel& product, double quantity, double price,
                             bool damaged = false) {
        ReturnLine line;
        // Stored items are named by the invoice id and their place from zero, so index 1 is the
        // second line of the cart. The id ties the return to that very line even when another line
        // holds the same product, or the line has no product id.
        line.originalItemId = sale + QStringLiteral("_") + QString::number(index);
        line.productId = product.documentId.value_or(QString());
        line.name = product.name;
        line.category = product.categoryName;
        line.quantity = quantity;
        line.priceSell = price;
        line.damaged = damaged;
        return line;
    }
    SaleReturnRequest returnOf(const QString& sale, const QList<ReturnLine>& lines,
                               const QString& method = QStringLiteral("نقدًا")) {
        // The customer is named here, so the tests using this helper can refund to the customer's
        // account.
        SaleReturnRequest request;
        request.customerName = QStringLiteral("منى");
        request.lines = lines;
        request.originalDisplayId = QStringLiteral("S-1");
        request.originalInvoiceId = sale;
        request.refundMethod = method;
        return request;
    }
};

TEST_F(ReturnsTest, ASaleReturnGivesStockAndCashBackUpToWhatWasSold) {
    const ProductModel headset = storedProduct(QStringLiteral("P"), QStringLiteral("سماعات"), 100, 10);
    const QString sale = soldInvoice(headset, 4);
    ASSERT_DOUBLE_EQ(count(headset), 6);
    // No customer name is set, which the account case at the end of this test depends on.
    SaleReturnRequest request;
    request.lines = {returned(headset, 1, 100)};
    request.originalDisplayId = QStringLiteral("S-1");
    request.originalInvoiceId = sale;
    request.refundMethod = QStringLiteral("نقدًا");
    const QString first = awaitTask(returns().createSaleReturn(request));
    EXPECT_EQ(db().selectOne(QStringLiteral("SELECT invoice_number FROM v2_invoices WHERE id = ?"), {first})
                  .value("invoice_number")
                  .toString(),
              QStringLiteral("R-1"));
    EXPECT_DOUBLE_EQ(count(headset), 7);
    // The refund row takes its id from the return's id plus a suffix. A sale return pays the
    // customer, so the money goes out of the drawer.
    const DbRow refund = db().selectOne(QStringLiteral("SELECT * FROM v2_treasuries WHERE id = ?"),
                                        {first + QStringLiteral("_cash_refund")});
    EXPECT_EQ(refund.value("type").toString(), QStringLiteral("OUT"));
    EXPECT_DOUBLE_EQ(refund.value("amount").toDouble(), 100);
    EXPECT_EQ(refund.value("title").toString(), QStringLiteral("مرتجع بيع: S-1"));
    EXPECT_EQ(db().selectOne(QStringLiteral("SELECT has_return FROM v2_invoices WHERE id = ?"), {sale})
                  .value("has_return")
                  .toInt(),
              1);

    // 1 + 3 makes up the 4 sold, and the stock is back at 10. The next piece is refused with 0
    // remaining although the shop holds ten of them: the limit is the sale, not the stock.
    request.lines = {returned(headset, 3, 100)};
    awaitTask(returns().createSaleReturn(request));
    EXPECT_DOUBLE_EQ(count(headset), 10);
    request.lines = {returned(headset, 1, 100)};
    EXPECT_EQ(refusal([&] { awaitTask(returns().createSaleReturn(request)); }),
              QStringLiteral("كمية المرتجع من \"P\" أكبر من الكمية المتبقية (0)"));
    EXPECT_EQ(returnRows().size(), 2);

    struct Case {
        const char* name;
        QList<ReturnLine> lines;
        QString method;
        QString error;
    };
    // Nothing is left to take back by now, yet the errors are about the name and the lines, so
    // these checks come before the one on the remaining quantity. The account is spelled with
    // vowel marks here and plain in a later test, and both must be understood. A line with no
    // quantity or no price is not valid.
    const QList<Case> cases{
        {"account without a name",
         {returned(headset, 1, 100)},
         QStringLiteral("حِسَاب العميل"),
         QStringLiteral("يجب تحديد اسم العميل عند الإضافة إلى حساب العميل")},
        {"no valid line",
         {returned(headset, 0, 100), returned(headset, 2, 0)},
         QStringLiteral("نقدًا"),
         QStringLiteral("لا توجد بنود صالحة للمرتجع")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        request.lines = c.lines;
        request.refundMethod = c.method;
        EXPECT_EQ(refusal([&] { awaitTask(returns().createSaleReturn(request)); }), c.error);
    }
    EXPECT_EQ(returnRows().size(), 2);
}

TEST_F(ReturnsTest, APurchaseReturnTakesOnlyTheStockThereIs) {
    // The product has 2 in stock. The original purchase named below is never stored, so what
    // limits the return here is the stock.
    const ProductModel cable = storedProduct(QStringLiteral("كابل"), QStringLiteral("كابلات"), 40, 2);
    PurchaseReturnRequest request;
    request.lines = {returned(cable, 3, 40)};
    request.originalDisplayId = QStringLiteral("P-1");
    request.originalInvoiceId = QStringLiteral("purchase-1");
    request.refundMethod = QStringLiteral("حساب المورد");
    request.supplierName = QStringLiteral("مورد النور");
    EXPECT_EQ(refusal([&] { awaitTask(returns().createPurchaseReturn(request)); }),
              QStringLiteral("الكمية الحالية من \"كابل\" (2.0) أقل من كمية المرتجع (3.0)"));
    // The refusal must leave neither a return invoice nor a changed count.
    EXPECT_TRUE(returnRows().isEmpty());
    EXPECT_DOUBLE_EQ(count(cable), 2);

    request.lines = {returned(cable, 2, 40)};
    const QString id = awaitTask(returns().createPurchaseReturn(request));
    EXPECT_DOUBLE_EQ(count(cable), 0);
    // The amount is 2 pieces at the buying price of 20, not at the 40 passed to returned(). The
    // debt is written on the supplier's side, as the supplier now owes the shop.
    const DbRow owed = db().selectOne(QStringLiteral("SELECT * FROM v2_transactions WHERE id = ?"),
                                      {id + QStringLiteral("_supplier_refund")});
    EXPECT_EQ(owed.value("debt_type").toString(), QStringLiteral("عليه"));
    EXPECT_DOUBLE_EQ(owed.value("amount").toDouble(), 40);

    // The stock is already 0, so asking for 2 again would fail on quantity too; the missing name
    // is reported first.
    request.supplierName.clear();
    EXPECT_EQ(refusal([&] { awaitTask(returns().createPurchaseReturn(request)); }),
              QStringLiteral("يجب تحديد اسم المورد عند الرد على حساب المورد"));
}

TEST_F(ReturnsTest, AnExpenseIsReturnedOnceAndOnlyWithTheCashRight) {
    const ProductModel rent = storedProduct(QStringLiteral("إيجار"), QStringLiteral("مصروفات"), 45, 0);
    // The expense is a stored invoice of 45 with one line.
    const QString expense = soldInvoice(rent, 1, QStringLiteral("EXPENSE"));
    ExpenseReturnRequest request;
    request.itemName = QStringLiteral("إيجار");
    request.originalDisplayId = QStringLiteral("E-1");
    request.originalInvoiceId = expense;
    request.amount = 45;
    const QString id = awaitTask(returns().createExpenseReturn(request));
    const DbRows lines = rows(QStringLiteral("SELECT id FROM v2_invoice_items WHERE invoice_id = ?"), {id});
    ASSERT_EQ(lines.size(), 1);
    // The return writes one item of its own, named by the return's id and place zero.
    EXPECT_EQ(lines[0].value("id").toString(), id + QStringLiteral("_0"));
    const DbRow refund = db().selectOne(QStringLiteral("SELECT * FROM v2_treasuries WHERE id = ?"),
                                        {id + QStringLiteral("_cash_refund")});
    // The opposite direction of a sale return: money spent comes back into the drawer.
    EXPECT_EQ(refund.value("type").toString(), QStringLiteral("IN"));
    EXPECT_DOUBLE_EQ(refund.value("amount").toDouble(), 45);
    // An expense is returned whole, so a second return is refused outright and not measured
    // against a remaining amount.
    EXPECT_EQ(refusal([&] { awaitTask(returns().createExpenseReturn(request)); }),
              QStringLiteral("تم عمل مرتجع لهذا المصروف"));

    // The right to return expenses is not enough when cash moves. The expense has already been
    // returned at this point, so the denial also shows that rights are checked before the state of
    // the invoice.
    grantOnly({QStringLiteral("expense.return")});
    EXPECT_THROW(awaitTask(returns().createExpenseReturn(request)), PermissionDenied);
    EXPECT_EQ(returnRows().size(), 1);
}

TEST_F(ReturnsTest, EachSoldLineIsTakenBackWithinItsOwnRemainingWhateverItsKind) {
    const ProductModel headset = storedProduct(QStringLiteral("سماعات"), QStringLiteral("سماعات"), 100, 10);
    // Without a documentId the service can be found in the sale only through its item id.
    ProductModel service;
    service.name = QStringLiteral("خدمة");
    service.categoryName = QStringLiteral("services");
    // One product twice (two prices, kept apart by the sales page) and a service without a product id.
    const QString sale = storedSale(
        {cartLine(headset, 3, 100), cartLine(headset, 3, 90), cartLine(service, 1, 50, QStringLiteral("بيع_خدمة"))},
        620);
    // The drawer is compared with its balance after the sale, so the 620 received does not enter
    // the check.
    const double drawerAfterSale = LocalTreasuryStore::instance().balance(kShop);
    struct Case {
        const char* name;
        ReturnLine line;
        QString method;
        QString error; // empty: stored
    };
    // The cases build on each other and must keep their order. The first line sold 3: two go back,
    // the next request for two finds 1 remaining, and a later one takes that last piece. The
    // second line keeps its own 3 although it holds the same product. Index 7 matches no item of
    // the sale.
    const QList<Case> cases{
        {"two of the first line", lineOf(sale, 0, headset, 2, 100), QStringLiteral("نقدًا"), {}},
        {"the second line whole, untouched by the first's return",
         lineOf(sale, 1, headset, 3, 90),
         QStringLiteral("نقدًا"),
         {}},
        {"the first line past its remaining", lineOf(sale, 0, headset, 2, 100), QStringLiteral("نقدًا"),
         QStringLiteral("كمية المرتجع من \"سماعات\" أكبر من الكمية المتبقية (1)")},
        {"the service, damaged, to the customer's account",
         lineOf(sale, 2, service, 1, 50, true),
         QStringLiteral("حساب العميل"),
         {}},
        {"the damaged service again", lineOf(sale, 2, service, 1, 50, true), QStringLiteral("نقدًا"),
         QStringLiteral("كمية المرتجع من \"خدمة\" أكبر من الكمية المتبقية (0)")},
        {"the first line's last piece", lineOf(sale, 0, headset, 1, 100), QStringLiteral("نقدًا"), {}},
        {"a line the sale does not have", lineOf(sale, 7, headset, 1, 100), QStringLiteral("نقدًا"),
         QStringLiteral("البند \"سماعات\" ليس من بنود الفاتورة الأصلية")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Stays empty when the return is refused, because the assignment in the lambda is then
        // never reached.
        QString id;
        const QString error =
            refusal([&] { id = awaitTask(returns().createSaleReturn(returnOf(sale, {c.line}, c.method))); });
        EXPECT_EQ(error, c.error);
        if (!c.error.isEmpty()) continue;
        EXPECT_EQ(db().selectOne(QStringLiteral("SELECT payment_method FROM v2_invoices WHERE id = ?"), {id})
                      .value("payment_method")
                      .toString(),
                  c.method);
    }
    // Four of the seven cases are stored; the three refused ones add no invoice.
    EXPECT_EQ(returnRows().size(), 4);
    // 4 sold back to 10; the damaged service moved no stock; its 50 went to the account, the rest out of the drawer.
    EXPECT_DOUBLE_EQ(count(headset), 10);
    // The first line gave back 2 + 1 pieces at 100 and the second 3 at 90. The service's 50 is
    // missing from the sum because it went to the customer's account.
    EXPECT_DOUBLE_EQ(LocalTreasuryStore::instance().balance(kShop), drawerAfterSale - 300 - 270);
    // The damaged return leaves exactly one live category for damaged goods. A null is_deleted
    // counts as not deleted.
    EXPECT_EQ(
        rows(QStringLiteral("SELECT id FROM v2_categories WHERE name = 'مرتجع هالك' AND COALESCE(is_deleted, 0) = 0"))
            .size(),
        1);
}

TEST_F(ReturnsTest, ADiscountedSaleGivesBackAtMostWhatWasPaid) {
    struct Case {
        const char* name;
        QList<SoldLine> lines;
        QList<double> prices;
    };
    const QString discount = QStringLiteral("خصم_فاتورة");
    // In the second case the goods are worth 100 + 2 x 50 = 200 and the discount is 40, so each
    // piece loses a fifth: 80 and 40. In the third, 3 x 10 less 10 leaves 20 for three pieces. The
    // 500 of the money line must stay out of that sum, or the goods would carry almost none of the
    // discount. Discount and money lines get a price of 0.
    const QList<Case> cases{
        {"no discount", {{"a", 2, 30, "goods", kSellGoods}, {"b", 1, 15, "services", "بيع_خدمة"}}, {30, 15}},
        {"spread by value",
         {{"a", 1, 100, "goods", kSellGoods}, {"b", 2, 50, "goods", kSellGoods}, {"d", 1, -40, "goods", discount}},
         {80, 40, 0}},
        {"money lines take no share",
         {{"a", 3, 10, "goods", kSellGoods}, {"m", 1, 500, "pos", "شحن_رصيد"}, {"d", 1, -10, "goods", discount}},
         {20.0 / 3, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QList<double> prices = ReturnPosting::refundUnitPrices(c.lines);
        // Stops the test before the loop reads by index, should a line be missing from the result.
        ASSERT_EQ(prices.size(), c.prices.size());
        // Shares such as 20 / 3 have no exact binary value, so the prices are compared within a
        // small tolerance.
        for (qsizetype i = 0; i < prices.size(); ++i) EXPECT_NEAR(prices.at(i), c.prices.at(i), 1e-9) << i;
    }

    const ProductModel cover = storedProduct(QStringLiteral("جراب"), QStringLiteral("إكسسوار"), 100, 5);
    const ProductModel cable = storedProduct(QStringLiteral("كابل"), QStringLiteral("إكسسوار"), 50, 5);
    ProductModel off;
    off.name = QStringLiteral("خصم");
    off.categoryName = QStringLiteral("goods");
    // 100 + 2 x 50 - 40 = 160 paid. The discount is a line of its own at index 2, with a negative
    // price.
    const QString sale =
        storedSale({cartLine(cover, 1, 100), cartLine(cable, 2, 50), cartLine(off, 1, -40, discount)}, 160);
    const double drawerAfterSale = LocalTreasuryStore::instance().balance(kShop);
    // The cover was listed at 100 but cost the customer 80 after the discount, so a refund at the
    // list price is refused.
    EXPECT_EQ(refusal([&] { awaitTask(returns().createSaleReturn(returnOf(sale, {lineOf(sale, 0, cover, 1, 100)}))); }),
              QStringLiteral("سعر المرتجع من \"جراب\" أكبر مما دُفع في القطعة (80.00)"));
    // The sale comes back in two steps, 40 and then 80 + 40. Together they must reach the 160 paid
    // and not the 200 on the price tags.
    awaitTask(returns().createSaleReturn(returnOf(sale, {lineOf(sale, 1, cable, 1, 40)})));
    awaitTask(
        returns().createSaleReturn(returnOf(sale, {lineOf(sale, 0, cover, 1, 80), lineOf(sale, 1, cable, 1, 40)})));
    EXPECT_NEAR(drawerAfterSale - LocalTreasuryStore::instance().balance(kShop), 160, 1e-9);
}

TEST_F(ReturnsTest, AWalletLineGivesItsUseBackOnTheDayItWasSold) {
    ProductModel wallet;
    wallet.documentId = QStringLiteral("wallet-1");
    wallet.name = QStringLiteral("فودافون كاش");
    wallet.categoryName = QStringLiteral("wallets");
    // The buying price is the amount the wallet moves; the customer pays 105 for it in the sales
    // below.
    wallet.priceBuy = 100;
    db().execute(QStringLiteral("INSERT INTO v2_wallets (id, shop_id, firebase_doc_id, name) VALUES (?, ?, ?, ?)"),
                 {*wallet.documentId, kShop, *wallet.documentId, wallet.name});
    struct Case {
        const char* name;
        QString soldAt;
        double daily;
        double monthly;
    };
    // The wallet's figures count 300 on 2026-03-10 and 900 in March.
    const QList<Case> cases{
        {"sold the day the figures count", QStringLiteral("2026-03-10T11:00:00"), 200, 800},
        {"sold earlier that month", QStringLiteral("2026-03-02T11:00:00"), 300, 800},
        {"sold in an earlier month", QStringLiteral("2026-02-27T11:00:00"), 300, 900},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each round stores a new sale, so what was returned in an earlier round does not use up
        // its remaining quantity.
        const QString sale = storedSale({cartLine(wallet, 1, 105, QStringLiteral("شحن_رصيد"))}, 105);
        // The sale is stored with the current time and moved to its day afterwards.
        db().execute(QStringLiteral("UPDATE v2_invoices SET happened_at = ?, created_at = ? WHERE id = ?"),
                     {c.soldAt, c.soldAt, sale});
        // Must come after the sale: it overwrites whatever the sale and the previous round did to
        // the wallet, so the figures below show the return alone.
        db().execute(
            QStringLiteral("UPDATE v2_wallets SET current_balance = 1000, daily_usage = 300, monthly_usage = 900, "
                           "last_update_day = '2026-03-10', last_update_month = '2026-03' WHERE id = ?"),
            {*wallet.documentId});
        // The wallet line stores the 100 it moved as its quantity; it is one transfer to take back, once.
        ReturnLine line = lineOf(sale, 0, wallet, 1, 105);
        // lineOf() leaves the buying price unset, and here it is the amount that goes back into
        // the wallet.
        line.priceBuy = 100;
        awaitTask(returns().createSaleReturn(returnOf(sale, {line})));
        EXPECT_EQ(refusal([&] { awaitTask(returns().createSaleReturn(returnOf(sale, {line}))); }),
                  QStringLiteral("كمية المرتجع من \"فودافون كاش\" أكبر من الكمية المتبقية (0)"));
        const DbRow stored =
            db().selectOne(QStringLiteral("SELECT * FROM v2_wallets WHERE id = ?"), {*wallet.documentId});
        // 1000 + 100, the amount moved and not the 105 charged. A refused second return that still
        // wrote would show 1200.
        EXPECT_DOUBLE_EQ(stored.value("current_balance").toDouble(), 1100);
        EXPECT_DOUBLE_EQ(stored.value("daily_usage").toDouble(), c.daily);
        EXPECT_DOUBLE_EQ(stored.value("monthly_usage").toDouble(), c.monthly);
        // The day and month the figures stand for must not move to the day of the sale or of the
        // return, or the stored usage would be read as another period's.
        EXPECT_EQ(stored.value("last_update_day").toString(), QStringLiteral("2026-03-10"));
        EXPECT_EQ(stored.value("last_update_month").toString(), QStringLiteral("2026-03"));
    }
}
