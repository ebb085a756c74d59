#include "features/pos/pos_sheet_fixture.h"
#include "features/pos/sale_action_sheet.h"
#include "ui/widgets/tavlem_eye_button.h"
#include "ui/widgets/tavlem_raised_button.h"
#include "ui/widgets/view_only_control.h"
#include "utils/app_preferences.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>

namespace {

const QString kUser = QStringLiteral("boss-1");
const QString kNumbersError = QStringLiteral("خطأ في البيانات: يرجى التأكد من الأرقام");
const QStringList kCashier = {QStringLiteral("sale.create"), QStringLiteral("home.machines"),
                              QStringLiteral("home.wallets")};

// A phone cover: retail 100, wholesale 80, bought at 60, 7 in stock.
struct Goods {
    double priceSell = 100;
    std::optional<double> wholesale = 80.0;
    double priceBuy = 60;
};

class SaleActionSheetTest : public PosSheetFixture {
protected:
    static void enableWholesaleSelling() {
        AppPreferences::instance().setBool(QStringLiteral("enable_wholesale_selling_price_") + kShop, true);
    }
    QCoro::Task<std::optional<SaleActionResult>> openGoods(const Goods& goods = {}) {
        SaleActionOptions options;
        options.defaultPriceWholesale = goods.wholesale;
        options.barcode = QStringLiteral("6221234567890");
        options.userId = kUser;
        return showSaleActionBottomSheet(m_ui->page, QStringLiteral("goods"), QStringLiteral("جراب ايفون"), 7,
                                         goods.priceBuy, goods.priceSell, options);
    }
    QCoro::Task<std::optional<SaleActionResult>> openPos() {
        SaleActionOptions options;
        options.userId = kUser;
        return showSaleActionBottomSheet(m_ui->page, QStringLiteral("pos"), QStringLiteral("ماكينة فوري"), 1500, 0, 0,
                                         options);
    }
    QCoro::Task<std::optional<SaleActionResult>> openWallet(std::optional<double> dailyLimit = 10000.0,
                                                            std::optional<double> dailyUsage = 2500.0,
                                                            std::optional<double> monthlyLimit = 100000.0,
                                                            std::optional<double> monthlyUsage = 120000.0) {
        SaleActionOptions options;
        options.userId = kUser;
        options.walletMaxDailyLimit = dailyLimit;
        options.walletDailyUsage = dailyUsage;
        options.walletMaxMonthlyLimit = monthlyLimit;
        options.walletMonthlyUsage = monthlyUsage;
        return showSaleActionBottomSheet(m_ui->page, QStringLiteral("wallets"), QStringLiteral("فودافون كاش"), 900, 0,
                                         0, options);
    }
    // Replaces the text of `field` by keys: select all, then type.
    static void retype(QLineEdit* field, const QString& text) {
        field->setFocus(Qt::TabFocusReason);
        QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
        if (text.isEmpty())
            QTest::keyClick(field, Qt::Key_Delete);
        else
            typeText(field, text);
    }
    // Enter in `field` adds nothing; Enter on the add button answers or shows why not.
    void submitFrom(QLineEdit* field) {
        TopBarNotice::hide();
        m_denials.clear();
        press(field, Qt::Key_Return);
        ASSERT_TRUE(sheetOpen());
        press(openContent<SaleActionSheet>()->submitButton(), Qt::Key_Return);
    }
    bool sheetOpen() { return m_ui->host->findChild<SaleActionSheet*>() != nullptr; }
    static QString tileText(QWidget* tile, const char* name) { return tile->findChild<QLabel*>(name)->text(); }
    static int tileFill(QWidget* tile) { return tile->findChild<QProgressBar*>(QStringLiteral("bar"))->value(); }
};

} // namespace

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
    retype(sheet->quantityField(), QStringLiteral("٣٫٥"));
    m_ui->screenshot(QStringLiteral("sale_action_goods"));
    submitFrom(sheet->quantityField());

    const auto line = QCoro::waitFor(std::move(result));
    ASSERT_TRUE(line);
    EXPECT_EQ(line->actionType, QStringLiteral("بيع_بضاعة"));
    EXPECT_EQ(line->pricingTier, QStringLiteral("wholesale"));
    EXPECT_DOUBLE_EQ(line->quantity, 3.5);
    const ProductModel& p = line->product;
    EXPECT_FALSE(p.documentId.has_value());
    EXPECT_EQ(p.userId, kUser);
    EXPECT_EQ(p.name, QStringLiteral("جراب ايفون"));
    EXPECT_EQ(p.categoryName, QStringLiteral("goods"));
    EXPECT_DOUBLE_EQ(p.priceSell, 80);
    EXPECT_DOUBLE_EQ(p.priceBuy, 60);
    EXPECT_EQ(p.priceWholesale, 80.0);
    EXPECT_DOUBLE_EQ(p.count, 7);
    EXPECT_EQ(p.barcode, QStringLiteral("6221234567890"));
    EXPECT_TRUE(sheetClosed());
}

TEST_F(SaleActionSheetTest, TierChoiceRewritesThePriceAndPriceChangesNeedTheRight) {
    enableWholesaleSelling();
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
    sheet->selectTier(false);
    EXPECT_EQ(sheet->priceField()->text(), QStringLiteral("100.00"));
    retype(sheet->priceField(), QStringLiteral("100.00005"));
    grantOnly(kCashier);
    submitFrom(sheet->quantityField());
    const auto close = QCoro::waitFor(std::move(typed));
    ASSERT_TRUE(close);
    EXPECT_TRUE(m_denials.isEmpty());
    EXPECT_NEAR(close->product.priceSell, 100, 0.0001);
    ASSERT_TRUE(sheetClosed());

    ShopContext::instance().setPermissions(UserPermissions::fullAccess());
    auto refused = openGoods();
    sheet = openContent<SaleActionSheet>();
    ASSERT_TRUE(sheet);
    retype(sheet->priceField(), QStringLiteral("99.99"));
    grantOnly(kCashier);
    submitFrom(sheet->quantityField());
    EXPECT_EQ(m_denials.size(), 1) << "sale.price.edit is refused";
    EXPECT_TRUE(sheetOpen());
    QTest::keyClick(sheet->quantityField(), Qt::Key_Escape);
    EXPECT_FALSE(QCoro::waitFor(std::move(refused)).has_value());
}

TEST_F(SaleActionSheetTest, AnUntouchedPriceIsTheCatalogPriceNotItsRoundedText) {
    grantOnly(kCashier);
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
    EXPECT_EQ(line->pricingTier, QStringLiteral("retail"));
}

TEST_F(SaleActionSheetTest, GoodsNumbersAreChecked) {
    const struct { const char* price; const char* quantity; bool accepted; } cases[] = {
        {"-5", "1", false}, {"100", "0", false}, {"100", "", false}, {"100", "12,5", false},
        {"100", "abc", false}, {"", "1", false}, {"100", "-2", false}, {"0", "1.5", true},
    };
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

TEST_F(SaleActionSheetTest, MachineChargeAndWalletOperationsCarryTheirSigns) {
    struct Case {
        const char* type;
        const char* action;  // wallets only
        const char* cash;
        const char* amount;
        double priceBuy, priceSell, quantity;
        const char* actionType;
    };
    const Case cases[] = {
        {"pos", "", "0", "45", 1, 0, 45, "شحن_رصيد"},
        {"pos", "", "-5", "٢٠٠", 1, -5, 200, "شحن_رصيد"},
        {"wallets", "سحب_كاش", "100", "100", -100, -100, 100, "سحب_كاش"},
        {"wallets", "إيداع_كاش", "105", "100", 100, 105, -100, "إيداع_كاش"},
    };
    for (const Case& c : cases) {
        const bool wallet = QString::fromLatin1(c.type) == QStringLiteral("wallets");
        auto result = wallet ? openWallet() : openPos();
        auto* sheet = openContent<SaleActionSheet>();
        ASSERT_TRUE(sheet);
        EXPECT_FALSE(sheet->quantityField()) << "no goods fields";
        if (wallet) {
            EXPECT_EQ(sheet->walletAction(), SaleActionSheet::kDeposit);
            press(QString::fromUtf8(c.action) == SaleActionSheet::kWithdrawal ? sheet->withdrawalButton()
                                                                                 : sheet->depositButton(),
                  Qt::Key_Return);
            EXPECT_EQ(sheet->walletAction(), QString::fromUtf8(c.action));
        }
        retype(sheet->cashField(), QString::fromUtf8(c.cash));
        retype(sheet->amountField(), QString::fromUtf8(c.amount));
        if (c.priceSell == -5) m_ui->screenshot(QStringLiteral("sale_action_pos"));
        if (c.priceSell == 105) m_ui->screenshot(QStringLiteral("sale_action_wallet"));
        submitFrom(sheet->amountField());
        const auto line = QCoro::waitFor(std::move(result));
        ASSERT_TRUE(line) << c.type << c.cash;
        EXPECT_EQ(line->actionType, QString::fromUtf8(c.actionType));
        EXPECT_EQ(line->product.categoryName, QString::fromLatin1(c.type));
        EXPECT_DOUBLE_EQ(line->product.priceBuy, c.priceBuy);
        EXPECT_DOUBLE_EQ(line->product.priceSell, c.priceSell);
        EXPECT_DOUBLE_EQ(line->quantity, c.quantity);
        EXPECT_FALSE(line->pricingTier.has_value());
        EXPECT_FALSE(line->product.priceWholesale.has_value());
        EXPECT_EQ(line->product.userId, kUser);
        ASSERT_TRUE(sheetClosed());
    }
}

TEST_F(SaleActionSheetTest, MachineAndWalletAmountsAreChecked) {
    const struct { bool wallet; const char* cash; const char* amount; } refused[] = {
        {false, "50", "0"}, {false, "", "45"}, {false, "50", "-1"}, {true, "", "100"},
        {true, "100", ""}, {true, "0", "100"}, {true, "100", "-100"}, {true, "1e999", "100"},
    };
    for (const auto& c : refused) {
        auto result = c.wallet ? openWallet() : openPos();
        auto* sheet = openContent<SaleActionSheet>();
        ASSERT_TRUE(sheet);
        retype(sheet->cashField(), QString::fromUtf8(c.cash));
        retype(sheet->amountField(), QString::fromUtf8(c.amount));
        submitFrom(sheet->cashField());
        EXPECT_EQ(noticeText(), kNumbersError) << c.cash << " " << c.amount;
        EXPECT_TRUE(sheetOpen());
        QTest::keyClick(sheet->cashField(), Qt::Key_Escape);
        EXPECT_FALSE(QCoro::waitFor(std::move(result)).has_value());
        ASSERT_TRUE(sheetClosed());
    }
}

TEST_F(SaleActionSheetTest, EachKindNeedsItsLineRight) {
    const struct { const char* type; const char* key; } cases[] = {
        {"goods", "sale.create"}, {"pos", "home.machines"}, {"wallets", "home.wallets"}};
    for (const auto& c : cases) {
        QStringList granted = kCashier;
        granted.removeAll(QString::fromLatin1(c.key));
        grantOnly(granted);
        const QString type = QString::fromLatin1(c.type);
        auto result = type == QStringLiteral("goods") ? openGoods() : type == QStringLiteral("pos") ? openPos()
                                                                                                      : openWallet();
        auto* sheet = openContent<SaleActionSheet>();
        ASSERT_TRUE(sheet);
        QLineEdit* field = sheet->quantityField() ? sheet->quantityField() : sheet->amountField();
        if (sheet->cashField()) {
            retype(sheet->cashField(), QStringLiteral("10"));
            retype(sheet->amountField(), QStringLiteral("10"));
        }
        submitFrom(field);
        EXPECT_EQ(m_denials.size(), 1) << c.key;
        EXPECT_TRUE(sheetOpen()) << c.key;
        EXPECT_NE(noticeText(), kNumbersError);
        QTest::keyClick(field, Qt::Key_Escape);
        EXPECT_FALSE(QCoro::waitFor(std::move(result)).has_value());
        ASSERT_TRUE(sheetClosed());
    }
}

TEST_F(SaleActionSheetTest, WalletLimitTilesShowUsedAndRemaining) {
    const struct {
        std::optional<double> dailyLimit, dailyUsage, monthlyLimit, monthlyUsage;
        const char *dailyUsed, *dailyLeft, *monthlyUsed, *monthlyLeft;
        int dailyFill, monthlyFill;
    } cases[] = {
        {10000.0, 2500.0, 100000.0, 120000.0, "المستخدم 2500.00", "المتبقي 7500.00", "المستخدم 100000.00",
         "المتبقي 0.00", 750, 0},
        {0.0, 300.0, std::nullopt, std::nullopt, "المستخدم 300.00", "المتبقي 0.00", "المستخدم 0.00", "المتبقي 0.00", 0,
         0},
        {1000.0, -50.0, 1000.0, std::nullopt, "المستخدم 0.00", "المتبقي 1000.00", "المستخدم 0.00", "المتبقي 1000.00",
         1000, 1000},
    };
    for (const auto& c : cases) {
        auto result = openWallet(c.dailyLimit, c.dailyUsage, c.monthlyLimit, c.monthlyUsage);
        auto* sheet = openContent<SaleActionSheet>();
        ASSERT_TRUE(sheet);
        EXPECT_EQ(tileText(sheet->dailyTile(), "title"), QStringLiteral("المتبقي اليوم"));
        EXPECT_EQ(tileText(sheet->monthlyTile(), "title"), QStringLiteral("المتبقي الشهر"));
        EXPECT_EQ(tileText(sheet->dailyTile(), "used"), QString::fromUtf8(c.dailyUsed));
        EXPECT_EQ(tileText(sheet->dailyTile(), "remaining"), QString::fromUtf8(c.dailyLeft));
        EXPECT_EQ(tileText(sheet->monthlyTile(), "used"), QString::fromUtf8(c.monthlyUsed));
        EXPECT_EQ(tileText(sheet->monthlyTile(), "remaining"), QString::fromUtf8(c.monthlyLeft));
        EXPECT_EQ(tileFill(sheet->dailyTile()), c.dailyFill);
        EXPECT_EQ(tileFill(sheet->monthlyTile()), c.monthlyFill);
        EXPECT_EQ(sheet->balanceLabel()->text(), QStringLiteral("رصيد المحفظة الحالي : 900.00"));
        QTest::keyClick(sheet->cashField(), Qt::Key_Escape);
        EXPECT_FALSE(QCoro::waitFor(std::move(result)).has_value());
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
    QTest::mousePress(sheet->purchaseCostEye(), Qt::LeftButton);
    EXPECT_FALSE(sheet->purchaseCostShown());
    QTest::keyClick(sheet->quantityField(), Qt::Key_Escape);
    EXPECT_FALSE(QCoro::waitFor(std::move(hidden)).has_value());
}

TEST_F(SaleActionSheetTest, PreviewFillsExamplesAndNeverAnswers) {
    SaleActionOptions options;
    options.educationalPreview = true;
    auto result = showSaleActionBottomSheet(m_ui->page, QStringLiteral("pos"), QStringLiteral("ماكينة"), 0, 0, 0, options);
    auto* sheet = openContent<SaleActionSheet>();
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->cashField()->text(), QStringLiteral("50"));
    EXPECT_EQ(sheet->amountField()->text(), QStringLiteral("45"));
    press(sheet->submitButton(), Qt::Key_Return);
    processEvents();
    EXPECT_TRUE(sheetOpen());
    auto* bottomSheet = m_ui->host->findChild<TavlemBottomSheet*>();
    ASSERT_TRUE(bottomSheet);
    bottomSheet->finish();
    EXPECT_FALSE(QCoro::waitFor(std::move(result)).has_value());
}

TEST_F(SaleActionSheetTest, APageNoLongerShownOpensNothing) {
    m_ui->page->hide();
    auto result = openGoods();
    EXPECT_FALSE(QCoro::waitFor(std::move(result)).has_value());
    EXPECT_FALSE(m_ui->host->findChild<TavlemBottomSheet*>());
}
