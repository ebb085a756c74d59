/*
 * Checks how the sale sheet turns the typed cash and amount into an invoice line for machines and
 * wallets, which entries it refuses, and how it shows wallet limits. Each table case opens its own
 * sheet through openPos or openWallet, edits or reads it, ends it by submitting or with Escape,
 * and collects the result. It then waits for the sheet to close, so the next case cannot pick up
 * the old one.
 */
#include "features/pos/sale_action_sheet_fixture.h"

// For a machine the cash becomes the selling price, the amount the quantity, and the buying price
// is 1; cash may be zero or negative. A deposit of 100 for 105 cash gives buy 100, sell 105 and
// quantity -100, while a withdrawal has both prices negative and the quantity positive.
TEST_F(SaleActionSheetTest, MachineChargeAndWalletOperationsCarryTheirSigns) {
    struct Case {
        const char* type;
        const char* action; // wallets only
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
            // A wallet sheet opens on deposit, so the deposit case also shows that pressing the
            // chosen button again keeps it.
            EXPECT_EQ(sheet->walletAction(), SaleActionSheet::kDeposit);
            press(QString::fromUtf8(c.action) == SaleActionSheet::kWithdrawal ? sheet->withdrawalButton()
                                                                              : sheet->depositButton(),
                  Qt::Key_Return);
            EXPECT_EQ(sheet->walletAction(), QString::fromUtf8(c.action));
        }
        retype(sheet->cashField(), QString::fromUtf8(c.cash));
        retype(sheet->amountField(), QString::fromUtf8(c.amount));
        // Exact comparison is enough to pick a case here, since -5 and 105 are literals that each
        // occur once in the table.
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

// Empty cash is refused even for a machine, where "0" is accepted in the test above. For a wallet,
// zero cash is refused as well, and "1e999" is too large for a double. Amounts must be above zero
// for both.
TEST_F(SaleActionSheetTest, MachineAndWalletAmountsAreChecked) {
    const struct {
        bool wallet;
        const char* cash;
        const char* amount;
    } refused[] = {
        {false, "50", "0"}, {false, "", "45"},  {false, "50", "-1"},   {true, "", "100"},
        {true, "100", ""},  {true, "0", "100"}, {true, "100", "-100"}, {true, "1e999", "100"},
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
        // A refused entry leaves the sheet open, so the case ends it with Escape and gets no line.
        QTest::keyClick(sheet->cashField(), Qt::Key_Escape);
        EXPECT_FALSE(QCoro::waitFor(std::move(result)).has_value());
        ASSERT_TRUE(sheetClosed());
    }
}

// The fill is the share left, in thousandths: 2500 used of 10000 leaves 7500, so 750. Usage above
// the limit is shown as the limit, 120000 becoming 100000 with nothing left. With a limit of 0 the
// usage of 300 is shown uncapped and the bar is empty. Negative or absent usage counts as 0, and
// an absent limit leaves nothing remaining.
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
        // The balance is the same in every case, as only the limits and usages are passed to
        // openWallet.
        EXPECT_EQ(sheet->balanceLabel()->text(), QStringLiteral("رصيد المحفظة الحالي : 900.00"));
        QTest::keyClick(sheet->cashField(), Qt::Key_Escape);
        EXPECT_FALSE(QCoro::waitFor(std::move(result)).has_value());
        ASSERT_TRUE(sheetClosed());
    }
}
