/*
 * Drives the point-of-sale cart through edits and checkouts and compares the controller's answer
 * with its state and with the rows of v2_invoices. Lines go in through addResolvedItem; a checkout
 * then either stores an invoice and empties the cart, or keeps the cart and sets an error message.
 * The table tests run their cases one after another on one controller, so a case must start from
 * an empty cart: a stored sale leaves one, a refused sale needs clearCart. The last test uses the
 * controller's own checkout request, which also reports on the cash drawer.
 */
#include "core/pos/sale_road_fixture.h"
#include "services/cash_drawer_service.h"

#include <QSignalSpy>

namespace {
// Builds a line that is just a name and an amount, as discounts and expenses are: it has no
// document id and is not stored as a product. The tests pass negative amounts, so the sign must
// survive until the totals are worked out.
ProductModel amountLine(const QString& name, double amount) {
    ProductModel product;
    product.name = name;
    product.categoryName = QStringLiteral("goods");
    product.priceSell = amount;
    return product;
}
} // namespace

// The same figures are checked twice, on the returned invoice and on the stored row, so a total
// that is right in memory but written differently still fails.
TEST_F(SaleRoadTest, CheckoutAmountsFollowTheCart) {
    const ProductModel phone = storedProduct(QStringLiteral("Phone"), QStringLiteral("Phones"), 100);
    struct Case {
        const char* name;
        QList<std::pair<QString, ProductModel>> lines;
        double paid;
        QString type, numberPrefix;
        double total, storedPaid, debt;
        bool partial;
    };
    // The first case is 100 - 20 = 80 with 50 paid, which leaves a debt of 30 and marks the
    // invoice partial. The expense goes in as -30 with nothing paid and is stored with total 30,
    // paid -30 and debt 0, so an expense is neither partial nor owed although the payment given
    // was zero.
    const QList<Case> cases{
        {"goods less a discount, part paid",
         {{kSellGoods, phone}, {QStringLiteral("خصم_فاتورة"), amountLine(QStringLiteral("خصم"), -20)}},
         50,
         QStringLiteral("SALE"),
         QStringLiteral("S-"),
         80,
         50,
         30,
         true},
        {"an expense alone",
         {{QStringLiteral("مصروف_خصم"), amountLine(QStringLiteral("كهرباء"), -30)}},
         0,
         QStringLiteral("EXPENSE"),
         QStringLiteral("E-"),
         30,
         -30,
         0,
         false},
        {"paid in full", {{kSellGoods, phone}}, 100, QStringLiteral("SALE"), QStringLiteral("S-"), 100, 100, 0, false},
    };
    for (const Case& c : cases) {
        for (const auto& [action, product] : c.lines) pos().addResolvedItem(action, product, 1);
        const auto invoice = checkout(c.paid, QStringLiteral("سامي"));
        ASSERT_TRUE(invoice) << c.name << ": " << pos().state().errorMessage.value_or(QString()).toStdString();
        EXPECT_EQ(invoice->invoiceType, c.type) << c.name;
        EXPECT_DOUBLE_EQ(invoice->totalAmount, c.total) << c.name;
        EXPECT_DOUBLE_EQ(invoice->paidAmount, c.storedPaid) << c.name;
        EXPECT_DOUBLE_EQ(invoice->debtAmount, c.debt) << c.name;
        EXPECT_EQ(invoice->partialPayment, c.partial) << c.name;
        // The next case adds its lines without clearing the cart first, so a line left here would
        // raise that case's total.
        EXPECT_TRUE(pos().state().items.isEmpty()) << c.name;
        // What the cart showed is what was stored.
        const DbRows stored =
            rows(QStringLiteral("SELECT * FROM v2_invoices ORDER BY created_at DESC, rowid DESC LIMIT 1"));
        // The query takes the newest invoice and breaks a tie on created_at by rowid, because
        // sales made in quick succession can carry the same time.
        ASSERT_EQ(stored.size(), 1);
        EXPECT_TRUE(stored[0].value("invoice_number").toString().startsWith(c.numberPrefix)) << c.name;
        EXPECT_EQ(stored[0].value("invoice_type").toString(), c.type) << c.name;
        EXPECT_DOUBLE_EQ(stored[0].value("total_amount").toDouble(), c.total) << c.name;
        EXPECT_DOUBLE_EQ(stored[0].value("paid_amount").toDouble(), c.storedPaid) << c.name;
        EXPECT_DOUBLE_EQ(stored[0].value("debt_amount").toDouble(), c.debt) << c.name;
    }
}

// Runs checkouts that must be refused before anything is written. Each case must leave its
// message, its cart lines and a cleared isSaving flag, so that the cashier can correct the sale
// and try again.
TEST_F(SaleRoadTest, CheckoutRefusalsKeepTheCart) {
    ProductModel machine;
    machine.documentId = QStringLiteral("m-1");
    machine.name = QStringLiteral("Fawry");
    machine.categoryName = QStringLiteral("pos");
    machine.priceSell = 50;
    const ProductModel phone = storedProduct(QStringLiteral("Phone"), QStringLiteral("Phones"), 10);
    // The discount of 60 lies between the two ways of valuing the top-up below: more than its
    // price of 50, but far less than 50 times its quantity of 100. The refusal therefore shows
    // that the quantity is not multiplied in.
    const ProductModel discount = amountLine(QStringLiteral("خصم"), -60);
    struct Case {
        const char* name;
        QList<std::tuple<QString, ProductModel, double>> lines;
        double paid;
        QString error;
    };
    const QList<Case> cases{
        {"empty cart", {}, 0, QStringLiteral("السلة فارغة")},
        {"a discount alone",
         {{QStringLiteral("خصم_فاتورة"), discount, 1}},
         0,
         QStringLiteral("الخصم يجب أن يكون ضمن فاتورة ولا يتجاوز قيمة بنودها")},
        // A top-up of 50 charged for 100 units is worth 50, as the total counts it.
        {"a discount above a top-up's price",
         {{QStringLiteral("شحن_رصيد"), machine, 100}, {QStringLiteral("خصم_فاتورة"), discount, 1}},
         0,
         QStringLiteral("الخصم يجب أن يكون ضمن فاتورة ولا يتجاوز قيمة بنودها")},
        {"more cash than the invoice",
         {{kSellGoods, phone, 1}},
         15,
         QStringLiteral("المبلغ المدفوع يجب أن يكون بين صفر وإجمالي الفاتورة")},
        {"a negative payment",
         {{kSellGoods, phone, 1}},
         -5,
         QStringLiteral("المبلغ المدفوع يجب أن يكون بين صفر وإجمالي الفاتورة")},
    };
    for (const Case& c : cases) {
        // A refused checkout keeps its lines, so without this the next case would start with those
        // of the one before.
        pos().clearCart();
        for (const auto& [action, product, quantity] : c.lines) pos().addResolvedItem(action, product, quantity);
        EXPECT_FALSE(checkout(c.paid)) << c.name;
        EXPECT_EQ(pos().state().errorMessage.value_or(QString()), c.error) << c.name;
        EXPECT_EQ(pos().state().items.size(), c.lines.size()) << c.name;
        EXPECT_FALSE(pos().state().isSaving) << c.name;
    }
    // Checked once after all the cases, since not one of them may have stored an invoice.
    EXPECT_TRUE(rows(QStringLiteral("SELECT 1 FROM v2_invoices")).isEmpty());
}

// Walks one cart through adding, removing, undoing and editing, so later steps depend on the lines
// the earlier ones left.
TEST_F(SaleRoadTest, CartEditsMergeRemoveAndUndo) {
    QSignalSpy changed(&pos(), &PosController::stateChanged);
    const ProductModel a = storedProduct(QStringLiteral("A"), QStringLiteral("Phones"), 10);
    const ProductModel b = storedProduct(QStringLiteral("B"), QStringLiteral("Phones"), 20);
    const ProductModel c = storedProduct(QStringLiteral("C"), QStringLiteral("Phones"), 30);
    pos().addResolvedItem(kSellGoods, a, 1);
    pos().addResolvedItem(kSellGoods, b, 1);
    pos().addResolvedItem(kSellGoods, a, 2);
    pos().addResolvedItem(kSellGoods, a, 1, QStringLiteral("wholesale"));
    pos().addResolvedItem(kSellGoods, c, 1);
    // Five additions give four lines. The second addition of A joins the first, 1 + 2 = 3, while
    // the wholesale A stays apart because its pricing tier differs. The cart is now A, B,
    // wholesale A, C, and a merge raises the change signal just as a new line does.
    ASSERT_EQ(pos().state().items.size(), 4);
    EXPECT_DOUBLE_EQ(pos().state().items[0].quantity, 3);
    EXPECT_EQ(changed.count(), 5);

    pos().removeFromCart(1);
    // With B gone the wholesale A moves up to index 1. Undo must put B back at its old index, not
    // at the end.
    EXPECT_EQ(pos().state().items[1].product.name, QStringLiteral("A"));
    pos().undoCartChange();
    ASSERT_EQ(pos().state().items.size(), 4);
    EXPECT_EQ(pos().state().items[1].product.name, QStringLiteral("B"));
    pos().undoCartChange();
    // Undo reaches back one removal; a second call finds nothing to restore and leaves the four
    // lines as they are.
    EXPECT_EQ(pos().state().items.size(), 4);

    // An edit after a removal makes undo impossible.
    pos().removeFromCart(3);
    EXPECT_TRUE(pos().updateCartLine(0, 5.0));
    pos().undoCartChange();
    EXPECT_EQ(pos().state().items.size(), 3);

    const int before = changed.count();
    // The line already has quantity 5 and price 10, so the call succeeds but raises no signal:
    // listeners hear of real changes only.
    EXPECT_TRUE(pos().updateCartLine(0, 5.0, 10.0));
    EXPECT_EQ(changed.count(), before);
    // A quantity must be above zero and finite, and a price must not be negative. Removing a line
    // is therefore done with removeFromCart, not with a quantity of zero.
    for (const auto& [quantity, price] :
         QList<std::pair<double, double>>{{0, 10}, {-1, 10}, {1, -1}, {std::numeric_limits<double>::infinity(), 10}})
        EXPECT_FALSE(pos().updateCartLine(0, quantity, price)) << quantity << " " << price;
    // The cart holds three lines here, so index 9 must be refused and not read past the end.
    EXPECT_FALSE(pos().updateCartLine(9, 1.0));
}

TEST_F(SaleRoadTest, CheckoutOpensTheDrawerOnlyAfterAStoredSaleAndSaysWhyItDidNot) {
    // This is the channel that m_cashDrawer was built on, so the replies scripted here are what
    // the controller's checkout gets back.
    ScriptedDrawerChannel& drawer = m_drawer;
    m_cashDrawer.saveConfirmedProfile(CashDrawerProfile{QStringLiteral("Receipt")});
    const ProductModel phone = storedProduct(QStringLiteral("Phone"), QStringLiteral("Phones"), 100);
    PosCheckout request{QStringLiteral("عميل نقدي"), {}, {}, 100, true, kShop};

    // A refused sale says why; the drawer stays shut.
    const PosCheckoutOutcome refused = awaitTask(pos().checkout(request));
    EXPECT_FALSE(refused.invoice);
    EXPECT_EQ(refused.failure, QStringLiteral("السلة فارغة"));
    // The cart is empty, so the sale fails before the drawer is asked, even though the request
    // wants it opened.
    EXPECT_EQ(drawer.opened, 0);

    // A stored sale whose drawer fails keeps its invoice and carries the drawer's reason.
    drawer.reply = {{QStringLiteral("success"), false}, {QStringLiteral("message"), QStringLiteral("الدرج مفصول")}};
    pos().addResolvedItem(kSellGoods, phone, 1);
    const PosCheckoutOutcome stored = awaitTask(pos().checkout(request));
    ASSERT_TRUE(stored.invoice) << stored.failure.toStdString();
    EXPECT_TRUE(stored.failure.isEmpty());
    EXPECT_EQ(stored.drawerFailure.value_or(QString()), QStringLiteral("الدرج مفصول"));
    // The counter goes up although the reply was a failure, so it counts requests to open and not
    // successes.
    EXPECT_EQ(drawer.opened, 1);

    // Not asked for, the drawer is left alone.
    request.openCashDrawer = false;
    pos().addResolvedItem(kSellGoods, phone, 1);
    const PosCheckoutOutcome quiet = awaitTask(pos().checkout(request));
    ASSERT_TRUE(quiet.invoice);
    // The failing reply is still scripted, so an empty drawerFailure together with the unchanged
    // counter shows that the channel was not asked at all.
    EXPECT_FALSE(quiet.drawerFailure);
    EXPECT_EQ(drawer.opened, 1);
}
