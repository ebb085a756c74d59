/*
 * Checks what the sheet does beyond the figures of a single kind: the right that each kind of line
 * asks for, the preview mode, and opening over a page that is hidden. In all three tests the task
 * ends without a value, because no line is accepted.
 */
#include "features/pos/sale_action_sheet_fixture.h"

TEST_F(SaleActionSheetTest, EachKindNeedsItsLineRight) {
    const struct {
        const char* type;
        const char* key;
    } cases[] = {{"goods", "sale.create"}, {"pos", "home.machines"}, {"wallets", "home.wallets"}};
    for (const auto& c : cases) {
        QStringList granted = kCashier;
        // The cashier keeps the other keys, so the one denial expected below has to come from the
        // key removed here.
        granted.removeAll(QString::fromLatin1(c.key));
        grantOnly(granted);
        const QString type = QString::fromLatin1(c.type);
        auto result = type == QStringLiteral("goods") ? openGoods()
                      : type == QStringLiteral("pos") ? openPos()
                                                      : openWallet();
        auto* sheet = openContent<SaleActionSheet>();
        ASSERT_TRUE(sheet);
        // quantityField() is null on a sheet without a quantity; such a sheet is sent from its
        // amount field.
        QLineEdit* field = sheet->quantityField() ? sheet->quantityField() : sheet->amountField();
        // The sums have to be valid, or the submit would stop at the number check and not reach
        // the right.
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

TEST_F(SaleActionSheetTest, PreviewFillsExamplesAndNeverAnswers) {
    SaleActionOptions options;
    options.educationalPreview = true;
    auto result =
        showSaleActionBottomSheet(m_ui->page, QStringLiteral("pos"), QStringLiteral("ماكينة"), 0, 0, 0, options);
    auto* sheet = openContent<SaleActionSheet>();
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->cashField()->text(), QStringLiteral("50"));
    EXPECT_EQ(sheet->amountField()->text(), QStringLiteral("45"));
    press(sheet->submitButton(), Qt::Key_Return);
    processEvents();
    EXPECT_TRUE(sheetOpen());
    auto* bottomSheet = m_ui->host->findChild<TavlemBottomSheet*>();
    ASSERT_TRUE(bottomSheet);
    // The submit button left the preview open, so the test finishes the surrounding bottom sheet
    // itself to end the task.
    bottomSheet->finish();
    EXPECT_FALSE(QCoro::waitFor(std::move(result)).has_value());
}

TEST_F(SaleActionSheetTest, APageNoLongerShownOpensNothing) {
    // The page is hidden before the call, so the task ends with no value and no bottom sheet is
    // created.
    m_ui->page->hide();
    auto result = openGoods();
    EXPECT_FALSE(QCoro::waitFor(std::move(result)).has_value());
    EXPECT_FALSE(m_ui->host->findChild<TavlemBottomSheet*>());
}
