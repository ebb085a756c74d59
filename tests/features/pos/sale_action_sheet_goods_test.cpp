/*
 * Checks how goods are sold through the sheet: price tiers, the rights asked for, the limits on
 * the numbers and the purchase cost behind the eye button. Each case starts the sheet's task,
 * works the fields by keys and waits for the task last, because it ends when a line is accepted or
 * the sheet is dismissed. A refused line leaves the sheet open, so those cases close it with
 * Escape and expect no value. Some cases narrow the rights between opening and sending, which
 * separates what the sheet settles on opening from what it checks on sending.
 */
#include "features/pos/sale_action_sheet_fixture.h"
#include "services/shop_context.h"
#include "ui/widgets/tavlem_eye_button.h"
#include "ui/widgets/tavlem_raised_button.h"
#include "ui/widgets/view_only_control.h"

TEST_F(SaleActionSheetTest, GoodsAtTheWholesaleTierWithAnArabicQuantity) {
    enableWholesaleSelling();
    auto result = openGoods();
    auto* sheet = openContent<SaleActionSheet>();
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->heading()->text(), QStringLiteral("جراب ايفون"));
    EXPECT_EQ(sheet->balanceLabel()->text(), QStringLiteral("المخزون : 7.00"));
    EXPECT_EQ(sheet->priceField()->text(), QStringLiteral("100.00"));
    EXPECT_EQ(sheet->quantityField()->text(), QStringLiteral("1"));
    EXPECT_TRUE(sheet->pricingHeader()->isVisible());
    EXPECT_TRUE(sheet->retailButton()->isPrimary());

    press(sheet->wholesaleButton(), Qt::Key_Return);
    EXPECT_TRUE(sheet->wholesaleSelected());
    EXPECT_TRUE(sheet->wholesaleButton()->isPrimary());
    EXPECT_EQ(sheet->priceField()->text(), QStringLiteral("80.00"));
    // These are Arabic-Indic digits around the Arabic decimal separator; the sheet has to read
    // them as 3.5, as the line's quantity shows below.
    retype(sheet->quantityField(), QStringLiteral("٣٫٥"));
    m_ui->screenshot(QStringLiteral("sale_action_goods"));
    submitFrom(sheet->quantityField());

    const auto line = QCoro::waitFor(std::move(result));
    ASSERT_TRUE(line);
    EXPECT_EQ(line->actionType, QStringLiteral("بيع_بضاعة"));
    EXPECT_EQ(line->pricingTier, QStringLiteral("wholesale"));
    EXPECT_DOUBLE_EQ(line->quantity, 3.5);
    const ProductModel& p = line->product;
    // openGoods passes no product id, so the line comes back without one.
    EXPECT_FALSE(p.documentId.has_value());
    EXPECT_EQ(p.userId, kUser);
    EXPECT_EQ(p.name, QStringLiteral("جراب ايفون"));
    EXPECT_EQ(p.categoryName, QStringLiteral("goods"));
    // The price of the chosen tier becomes the selling price, so this is the wholesale 80 and not
    // the retail 100.
    EXPECT_DOUBLE_EQ(p.priceSell, 80);
    EXPECT_DOUBLE_EQ(p.priceBuy, 60);
    EXPECT_EQ(p.priceWholesale, 80.0);
    // The count stays at the 7 in stock; the 3.5 being sold is held in the line's quantity.
    EXPECT_DOUBLE_EQ(p.count, 7);
    EXPECT_EQ(p.barcode, QStringLiteral("6221234567890"));
    EXPECT_TRUE(sheetClosed());
}

TEST_F(SaleActionSheetTest, TierChoiceRewritesThePriceAndPriceChangesNeedTheRight) {
    enableWholesaleSelling();
    // The granted keys cover wholesale selling but not sale.price.edit, which is why the price
    // field below is view-only from the start.
    grantOnly(kCashier + QStringList{QStringLiteral("sale.wholesale")});

    // Without a wholesale price the wholesale tier takes the retail price and needs no right.
    auto noWholesale = openGoods(Goods{100, std::nullopt, 60});
    auto* sheet = openContent<SaleActionSheet>();
    ASSERT_TRUE(sheet);
    EXPECT_TRUE(ViewOnlyControl::isViewOnly(sheet->priceField()->parentWidget()));
    EXPECT_TRUE(sheet->priceField()->isReadOnly());
    sheet->selectTier(true);
    EXPECT_EQ(sheet->priceField()->text(), QStringLiteral("100.00"));
    submitFrom(sheet->quantityField());
    const auto line = QCoro::waitFor(std::move(noWholesale));
    ASSERT_TRUE(line);
    EXPECT_DOUBLE_EQ(line->product.priceSell, 100);
    EXPECT_EQ(line->pricingTier, QStringLiteral("wholesale"));
    EXPECT_TRUE(m_denials.isEmpty());
    ASSERT_TRUE(sheetClosed());

    // With the right to edit prices: a typed price is replaced by a tier change, a price
    // within 0.0001 of the reference counts as unchanged, one further away needs the right.
    ShopContext::instance().setPermissions(UserPermissions::fullAccess());
    auto typed = openGoods();
    sheet = openContent<SaleActionSheet>();
    ASSERT_TRUE(sheet);
    EXPECT_FALSE(sheet->priceField()->isReadOnly());
    retype(sheet->priceField(), QStringLiteral("95"));
    // Choosing the retail tier puts its 100.00 back over the typed 95.
    sheet->selectTier(false);
    EXPECT_EQ(sheet->priceField()->text(), QStringLiteral("100.00"));
    // This is 0.00005 away from the retail 100, half of the tolerance.
    retype(sheet->priceField(), QStringLiteral("100.00005"));
    // The right is taken away only now: the field had to be editable for the typing, and the check
    // on sending has to run without the right.
    grantOnly(kCashier);
    submitFrom(sheet->quantityField());
    const auto close = QCoro::waitFor(std::move(typed));
    ASSERT_TRUE(close);
    EXPECT_TRUE(m_denials.isEmpty());
    // Both the typed 100.00005 and the reference 100 pass here, so the test leaves open which of
    // them the line carries.
    EXPECT_NEAR(close->product.priceSell, 100, 0.0001);
    ASSERT_TRUE(sheetClosed());

    ShopContext::instance().setPermissions(UserPermissions::fullAccess());
    auto refused = openGoods();
    sheet = openContent<SaleActionSheet>();
    ASSERT_TRUE(sheet);
    // 99.99 is 0.01 away from 100, a hundred times the tolerance, so this one counts as a changed
    // price.
    retype(sheet->priceField(), QStringLiteral("99.99"));
    grantOnly(kCashier);
    submitFrom(sheet->quantityField());
    EXPECT_EQ(m_denials.size(), 1) << "sale.price.edit is refused";
    EXPECT_TRUE(sheetOpen());
    // The refused sheet is still waiting for an answer. Escape ends its task; without it the wait
    // below would not return.
    QTest::keyClick(sheet->quantityField(), Qt::Key_Escape);
    EXPECT_FALSE(QCoro::waitFor(std::move(refused)).has_value());
}

TEST_F(SaleActionSheetTest, AnUntouchedPriceIsTheCatalogPriceNotItsRoundedText) {
    grantOnly(kCashier);
    // 10.125 is shown as 10.13 with two decimals. If the sheet read the untouched field back, the
    // price would be 0.005 off the reference, past the 0.0001 tolerance, and a cashier without
    // sale.price.edit would be refused for a price nobody had changed.
    auto result = openGoods(Goods{10.125, std::nullopt, 6});
    auto* sheet = openContent<SaleActionSheet>();
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->priceField()->text(), QStringLiteral("10.13"));
    EXPECT_FALSE(sheet->pricingHeader()->isVisible()) << "wholesale selling is off";
    submitFrom(sheet->quantityField());
    const auto line = QCoro::waitFor(std::move(result));
    ASSERT_TRUE(line);
    EXPECT_TRUE(m_denials.isEmpty());
    EXPECT_DOUBLE_EQ(line->product.priceSell, 10.125);
    // The tier selector is hidden here, and the line is then marked as retail.
    EXPECT_EQ(line->pricingTier, QStringLiteral("retail"));
}

TEST_F(SaleActionSheetTest, GoodsNumbersAreChecked) {
    // A price may be 0 but not negative or empty, while a quantity has to be above 0. Letters and
    // a Latin comma, as in "12,5", are refused in the quantity, whereas the Arabic separator is
    // accepted in the first test.
    const struct {
        const char* price;
        const char* quantity;
        bool accepted;
    } cases[] = {
        {"-5", "1", false},    {"100", "0", false}, {"100", "", false},   {"100", "12,5", false},
        {"100", "abc", false}, {"", "1", false},    {"100", "-2", false}, {"0", "1.5", true},
    };
    // Each row works on a sheet of its own, and the check at the end of the loop makes sure it is
    // gone before the next one opens.
    for (const auto& c : cases) {
        auto result = openGoods();
        auto* sheet = openContent<SaleActionSheet>();
        ASSERT_TRUE(sheet);
        retype(sheet->priceField(), QString::fromUtf8(c.price));
        retype(sheet->quantityField(), QString::fromUtf8(c.quantity));
        submitFrom(sheet->quantityField());
        if (c.accepted) {
            const auto line = QCoro::waitFor(std::move(result));
            ASSERT_TRUE(line) << c.price << " " << c.quantity;
            // The last row is the one accepted case, so its figures, price 0 and quantity 1.5, are
            // written out here.
            EXPECT_DOUBLE_EQ(line->product.priceSell, 0);
            EXPECT_DOUBLE_EQ(line->quantity, 1.5);
        } else {
            EXPECT_EQ(noticeText(), kNumbersError) << c.price << " " << c.quantity;
            EXPECT_TRUE(sheetOpen());
            EXPECT_EQ(sheet->quantityField()->text(), QString::fromUtf8(c.quantity)) << "the input stays";
            QTest::keyClick(sheet->quantityField(), Qt::Key_Escape);
            EXPECT_FALSE(QCoro::waitFor(std::move(result)).has_value());
        }
        ASSERT_TRUE(sheetClosed());
    }
}

TEST_F(SaleActionSheetTest, PurchaseCostShowsOnlyWhileTheEyeIsHeld) {
    enableWholesaleSelling();
    auto result = openGoods();
    auto* sheet = openContent<SaleActionSheet>();
    ASSERT_TRUE(sheet);
    TavlemEyeButton* eye = sheet->purchaseCostEye();
    ASSERT_TRUE(eye->isVisible());
    EXPECT_FALSE(sheet->purchaseCostLabel()->isVisible());

    // Press and release are sent separately, because a full click would be over before the held
    // state could be looked at.
    QTest::mousePress(eye, Qt::LeftButton);
    EXPECT_TRUE(sheet->purchaseCostShown());
    EXPECT_TRUE(sheet->purchaseCostLabel()->isVisible());
    EXPECT_FALSE(sheet->retailButton()->isVisible()) << "the cost takes the tier selector's place";
    EXPECT_EQ(sheet->purchaseCostLabel()->text(), QStringLiteral("سعر الشراء جملة: 60.00 ج.م"));
    m_ui->screenshot(QStringLiteral("sale_action_goods_cost"));
    QTest::mouseRelease(eye, Qt::LeftButton);
    EXPECT_FALSE(sheet->purchaseCostShown());
    EXPECT_TRUE(sheet->retailButton()->isVisible());

    // Enter held on the eye is the keyboard host's (keyboard_navigation_test).
    QTest::keyClick(eye, Qt::Key_Escape);
    EXPECT_FALSE(QCoro::waitFor(std::move(result)).has_value());
    ASSERT_TRUE(sheetClosed());

    // Without "data.cost.view" the eye is hidden and holding it shows nothing;
    // without "data.balances.view" the balance line is hidden too.
    grantOnly(kCashier + QStringList{QStringLiteral("sale.wholesale")});
    auto hidden = openGoods();
    sheet = openContent<SaleActionSheet>();
    ASSERT_TRUE(sheet);
    EXPECT_FALSE(sheet->purchaseCostEye()->isVisible());
    EXPECT_FALSE(sheet->balanceLabel()->isVisible());
    EXPECT_TRUE(sheet->retailButton()->isVisible());
    // The press is sent straight to the hidden eye, which a pointer could not reach, to show that
    // the cost stays covered even then.
    QTest::mousePress(sheet->purchaseCostEye(), Qt::LeftButton);
    EXPECT_FALSE(sheet->purchaseCostShown());
    QTest::keyClick(sheet->quantityField(), Qt::Key_Escape);
    EXPECT_FALSE(QCoro::waitFor(std::move(hidden)).has_value());
}
