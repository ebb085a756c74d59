// The purchase review, keys only: it shows the purchase's own total (the sum
// of its lines, fractions included) and holds the payment to that figure.
#include "inventory_keys_fixture.h"

#include "features/inventory/add_sheets/purchase_review_sheet.h"

#include <QLabel>
#include <QLineEdit>
#include <QTabBar>

class PurchaseReviewTest : public InventoryKeysTest {
protected:
    // The selling price is twice the buying price, and the barcode's last digit is the first
    // decimal of the count: 2.5 gives 25 % 10 = 5, while a whole count gives 0.
    static PurchaseCartItem cartLine(const QString& name, double count, double priceBuy) {
        PurchaseCartItem line;
        line.name = name;
        line.categoryName = QStringLiteral("إكسسوارات");
        line.count = count;
        line.priceBuy = priceBuy;
        line.priceSell = priceBuy * 2;
        line.barcode = QStringLiteral("200000000000") + QString::number(static_cast<int>(count * 10) % 10);
        line.printCount = 1;
        return line;
    }
};

TEST_F(PurchaseReviewTest, TheReviewShowsThePurchasesOwnTotalAndHoldsThePaymentToIt) {
    openPage();
    const QList<PurchaseCartItem> lines{cartLine(QStringLiteral("كابل"), 3, 0.1),
                                        cartLine(QStringLiteral("شاحن"), 2, 12.25),
                                        cartLine(QStringLiteral("سماعة"), 2.5, 3.5)};
    PurchaseRequest purchase;
    for (const PurchaseCartItem& line : lines) purchase.lines << line.purchaseLine(kShop);
    const PurchaseReviewSheet::Input input{.initialSupplier = QStringLiteral("مورد ب"),
                                           .purchase = purchase,
                                           .lines = lines,
                                           .customers = m_registry.inventoryDependencies(printRouter).customers};
    // The review runs as a task beside the test, so outcome->done stays false until a payment is
    // accepted.
    const auto outcome =
        startTask(showPurchaseReview(inventory, input, [](QVariantMap) -> QCoro::Task<bool> { co_return false; }));
    PurchaseReviewSheet* review = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        for (auto* shown : window->findChildren<PurchaseReviewSheet*>())
            if (shown->isVisible()) review = shown;
        return review != nullptr;
    }));

    // 0.3 + 24.5 + 8.75
    EXPECT_EQ(review->findChild<QLabel*>(QStringLiteral("review.total"))->text(),
              QStringLiteral("الإجمالي: 33.55 ج.م"));
    activate(review->tabs());
    // Which arrow leads to the second tab depends on the layout direction, so Right is tried when
    // Left did not select index 1.
    press(Qt::Key_Left);
    if (review->tabs()->currentIndex() != 1) press(Qt::Key_Right);
    press(Qt::Key_Return);
    ASSERT_EQ(review->tabs()->currentIndex(), 1);
    // 40 is more than 33.55. The debt stops at 0.00 instead of going to -6.45, so the two figures
    // add up to 40 and the confirmation is refused.
    fill(review->paidField(), QStringLiteral("40"));
    EXPECT_EQ(review->debtField()->text(), QStringLiteral("0.00"));
    activate(review->findChild<QPushButton*>(QStringLiteral("review.confirm")));
    EXPECT_EQ(notice(), QStringLiteral("المدفوع + المتبقي يجب أن يساوي الإجمالي (33.55)"));
    ASSERT_TRUE(review->isVisible());
    ASSERT_FALSE(outcome->done);

    // 33.55 - 20 = 13.55, so paid and debt now add up to the total and the same button ends the
    // task.
    fill(review->paidField(), QStringLiteral("20"));
    EXPECT_EQ(review->debtField()->text(), QStringLiteral("13.55"));
    activate(review->findChild<QPushButton*>(QStringLiteral("review.confirm")));
    ASSERT_TRUE(waitUntil([&] { return outcome->done; }));
    // Two layers are checked before the double dereference: that the task returned at all, then
    // that what it returned holds a result.
    ASSERT_TRUE(outcome->value && outcome->value->has_value()) << outcome->error.toStdString();
    const PurchaseReviewResult& confirmed = **outcome->value;
    EXPECT_EQ(confirmed.supplier, QStringLiteral("مورد ب"));
    EXPECT_DOUBLE_EQ(confirmed.paid, 20);
    // 13.55 has no exact binary form, so the debt is compared within a tolerance.
    EXPECT_NEAR(confirmed.debt, 13.55, 1e-9);
    EXPECT_EQ(confirmed.printCounts, (QList<int>{1, 1, 1}));
}
