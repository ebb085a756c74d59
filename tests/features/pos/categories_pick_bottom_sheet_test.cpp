/*
 * Tests the bottom sheet that lets the user pick a product, machine or wallet and answers with a
 * SuggestionItem, or with nothing when it is closed. Each test fills the local store, starts the
 * sheet, which returns a task, works it with the keyboard and then waits on that task for the
 * answer. Every choice is followed by a wait for loading to end, because tiles and messages are
 * only meaningful once the list has been read. Besides picking, the tests cover blank and equal
 * names, empty lists and a read that fails and then recovers.
 */
#include "features/pos/categories_pick_bottom_sheet.h"
#include "features/pos/pos_sheet_fixture.h"
#include "local_db/local_product_store.h"
#include "local_db/tavlem_local_database.h"
#include "ui/widgets/tavlem_raised_button.h"

#include <QApplication>
#include <QLabel>
#include <QTest>

namespace {

// Handed to the sheet and expected back as userId in the data of a picked machine or wallet.
const QString kUser = QStringLiteral("boss-1");

class CategoriesPickSheetTest : public PosSheetFixture {
protected:
    // The sheet once its first list is shown.
    CategoriesPickBottomSheet* shownSheet() {
        // May be null when no sheet opened, which is why the tests assert the result before using
        // it.
        auto* sheet = openContent<CategoriesPickBottomSheet>();
        if (sheet) waitUntil([&] { return !sheet->isLoading(); });
        return sheet;
    }
    static TavlemRaisedButton* tile(CategoriesPickBottomSheet* sheet, const QString& label, int nth = 0) {
        for (TavlemRaisedButton* t : sheet->tiles())
            if (t->text() == label && nth-- == 0) return t;
        return nullptr;
    }
    // Chooses with the keyboard (focus and Enter) and waits for what it loads.
    static void choose(CategoriesPickBottomSheet* sheet, QWidget* control) {
        // A failed ASSERT leaves only this helper, not the calling test; it keeps a tile that was
        // not found from being pressed.
        ASSERT_TRUE(control);
        press(control, Qt::Key_Return);
        waitUntil([&] { return !sheet->isLoading(); });
    }
    // Takes a copy, so comparisons can ignore the order in which the sheet lists its tiles.
    static QStringList sorted(QStringList labels) {
        labels.sort();
        return labels;
    }
};

} // namespace

TEST_F(CategoriesPickSheetTest, PicksAProductThroughItsCategory) {
    addCategory(QStringLiteral("شواحن"));
    addCategory(QStringLiteral("سماعات"));
    // The three numbers are the sale, purchase and wholesale price, as the checks on the picked
    // product show.
    const QString charger = addProduct(QStringLiteral("شاحن سريع"), QStringLiteral("شواحن"), 150, 90, 120);
    addProduct(QStringLiteral("كابل تايب سي"), QStringLiteral("شواحن"), 40);
    addProduct(QStringLiteral("سماعة بلوتوث"), QStringLiteral("سماعات"), 300);

    // The task is kept and not awaited yet: it completes only once the sheet has been answered or
    // closed.
    auto result = showCategoriesPickBottomSheet(m_ui->page, kUser, deps());
    auto* sheet = shownSheet();
    ASSERT_TRUE(sheet);
    // The sheet starts on the goods tab at the level of categories, so there is nothing to go back
    // to and the back button is hidden.
    EXPECT_EQ(sheet->tab(), QStringLiteral("goods"));
    EXPECT_FALSE(sheet->inCategory());
    EXPECT_FALSE(sheet->backButton()->isVisible());
    EXPECT_TRUE(sheet->tabChip(QStringLiteral("goods"))->isPrimary());
    EXPECT_FALSE(sheet->tabChip(QStringLiteral("pos"))->isPrimary());
    EXPECT_EQ(sorted(sheet->labels()), (QStringList{QStringLiteral("سماعات"), QStringLiteral("شواحن")}));
    m_ui->screenshot(QStringLiteral("categories_sheet_goods"));

    choose(sheet, tile(sheet, QStringLiteral("شواحن")));
    ASSERT_TRUE(sheet->inCategory());
    EXPECT_EQ(sheet->currentCategory(), QStringLiteral("شواحن"));
    EXPECT_EQ(sheet->categoryTitle()->text(), QStringLiteral("شواحن"));
    EXPECT_TRUE(sheet->backButton()->isVisible());
    EXPECT_EQ(sorted(sheet->labels()), (QStringList{QStringLiteral("شاحن سريع"), QStringLiteral("كابل تايب سي")}));
    // The pressed category is no longer among the tiles, so focus has to move to one of the
    // products or the keyboard user would be stranded.
    EXPECT_TRUE(sheet->tiles().contains(QApplication::focusWidget())) << "the keyboard stays in the grid";
    m_ui->screenshot(QStringLiteral("categories_sheet_products"));

    choose(sheet, tile(sheet, QStringLiteral("شاحن سريع")));
    // Waiting consumes the task, hence the move; the answer can be taken only once.
    const std::optional<SuggestionItem> picked = QCoro::waitFor(std::move(result));
    ASSERT_TRUE(picked);
    EXPECT_EQ(picked->type, QStringLiteral("goods"));
    EXPECT_EQ(picked->id, charger);
    EXPECT_EQ(picked->name, QStringLiteral("شاحن سريع"));
    // The item carries the product as a map, and rebuilding the model from it shows that the
    // prices and the category survive the trip.
    const ProductModel product = ProductModel::fromMap(picked->data);
    EXPECT_EQ(product.categoryName, QStringLiteral("شواحن"));
    EXPECT_DOUBLE_EQ(product.priceSell, 150);
    EXPECT_DOUBLE_EQ(product.priceBuy, 90);
    EXPECT_EQ(product.priceWholesale, 120);
    EXPECT_TRUE(sheetClosed());
}

TEST_F(CategoriesPickSheetTest, PicksAMachineOrAWalletWithItsBalanceAndTheUserId) {
    const QString machine = addMachine(QStringLiteral("ماكينة فوري"), 1250.5);
    // A machine whose name is only spaces; it must be left out of the list checked below.
    addMachine(QStringLiteral("  "), 10);
    WalletModel wallet;
    wallet.name = QStringLiteral("فودافون كاش");
    wallet.currentBalance = 800;
    wallet.dailyUsage = 200;
    wallet.monthlyUsage = 5000;
    wallet.maxDailyLimit = 10000;
    wallet.maxMonthlyLimit = 100000;
    wallet.lastUpdateDay = QStringLiteral("2026-12-14");
    wallet.lastUpdateMonth = QStringLiteral("2026-12");
    const QString walletId = addWallet(wallet);

    auto machineResult = showCategoriesPickBottomSheet(m_ui->page, kUser, deps());
    auto* sheet = shownSheet();
    ASSERT_TRUE(sheet);
    choose(sheet, sheet->tabChip(QStringLiteral("pos")));
    EXPECT_EQ(sheet->tab(), QStringLiteral("pos"));
    EXPECT_TRUE(sheet->tabChip(QStringLiteral("pos"))->isPrimary());
    EXPECT_EQ(sheet->labels(), QStringList{QStringLiteral("ماكينة فوري")}) << "a blank name gets no tile";
    m_ui->screenshot(QStringLiteral("categories_sheet_machines"));
    choose(sheet, tile(sheet, QStringLiteral("ماكينة فوري")));
    const auto pickedMachine = QCoro::waitFor(std::move(machineResult));
    ASSERT_TRUE(pickedMachine);
    EXPECT_EQ(pickedMachine->type, QStringLiteral("pos"));
    EXPECT_EQ(pickedMachine->id, machine);
    // The whole map is compared, so a missing or an extra key fails the test: a machine carries
    // exactly these three values.
    EXPECT_EQ(pickedMachine->data, (QVariantMap{{QStringLiteral("userId"), kUser},
                                                {QStringLiteral("name"), QStringLiteral("ماكينة فوري")},
                                                {QStringLiteral("currentBalance"), 1250.5}}));
    ASSERT_TRUE(sheetClosed());

    // A second call opens another sheet, so the old pointer is replaced and must not be used after
    // the first pick.
    auto walletResult = showCategoriesPickBottomSheet(m_ui->page, kUser, deps());
    sheet = shownSheet();
    ASSERT_TRUE(sheet);
    choose(sheet, sheet->tabChip(QStringLiteral("wallets")));
    choose(sheet, tile(sheet, QStringLiteral("فودافون كاش")));
    const auto pickedWallet = QCoro::waitFor(std::move(walletResult));
    ASSERT_TRUE(pickedWallet);
    EXPECT_EQ(pickedWallet->type, QStringLiteral("wallets"));
    EXPECT_EQ(pickedWallet->id, walletId);
    // Unlike the machine, the wallet is checked key by key, covering its usage and limits as well
    // as its balance.
    const QVariantMap& data = pickedWallet->data;
    EXPECT_EQ(data.value(QStringLiteral("userId")), kUser);
    EXPECT_EQ(data.value(QStringLiteral("name")), QStringLiteral("فودافون كاش"));
    EXPECT_DOUBLE_EQ(data.value(QStringLiteral("currentBalance")).toDouble(), 800);
    EXPECT_DOUBLE_EQ(data.value(QStringLiteral("dailyUsage")).toDouble(), 200);
    EXPECT_DOUBLE_EQ(data.value(QStringLiteral("monthlyUsage")).toDouble(), 5000);
    EXPECT_DOUBLE_EQ(data.value(QStringLiteral("maxDailyLimit")).toDouble(), 10000);
    EXPECT_DOUBLE_EQ(data.value(QStringLiteral("maxMonthlyLimit")).toDouble(), 100000);
    // Only the presence of the two date keys is checked, not their values.
    EXPECT_TRUE(data.contains(QStringLiteral("lastUpdateDay")));
    EXPECT_TRUE(data.contains(QStringLiteral("lastUpdateMonth")));
}

TEST_F(CategoriesPickSheetTest, EqualNamesTakeTheFirstRecordAndEmptyListsSaySo) {
    addCategory(QStringLiteral("جرابات"));
    addCategory(QStringLiteral("فارغ"));
    // Same name and category but different prices, so the price tells which of the two records was
    // answered.
    addProduct(QStringLiteral("جراب سيليكون"), QStringLiteral("جرابات"), 50);
    addProduct(QStringLiteral("جراب سيليكون"), QStringLiteral("جرابات"), 65);

    auto result = showCategoriesPickBottomSheet(m_ui->page, kUser, deps());
    auto* sheet = shownSheet();
    ASSERT_TRUE(sheet);

    // A category without products: the body and a notice say it is empty; back returns to the categories.
    choose(sheet, tile(sheet, QStringLiteral("فارغ")));
    EXPECT_TRUE(sheet->inCategory());
    EXPECT_TRUE(sheet->tiles().isEmpty());
    EXPECT_EQ(sheet->message()->text(), QStringLiteral("هذا القسم فارغ"));
    EXPECT_TRUE(sheet->message()->isVisible());
    EXPECT_EQ(noticeText(), QStringLiteral("هذا القسم فارغ"));
    // Going back stays on the goods tab and shows the categories again, so the empty category is
    // no dead end.
    choose(sheet, sheet->backButton());
    EXPECT_FALSE(sheet->inCategory());
    EXPECT_EQ(sheet->tab(), QStringLiteral("goods"));
    EXPECT_FALSE(sheet->labels().isEmpty());

    // Two products of one name: either tile answers the first of them in the list.
    choose(sheet, tile(sheet, QStringLiteral("جرابات")));
    ASSERT_EQ(sheet->labels().size(), 2);
    // The expected price is read from the store, because whether 50 or 65 comes first depends on
    // the order in which the store lists the products.
    const double firstPrice = [] {
        const QList<ProductModel> products = LocalProductStore::instance().fetchProducts(kShop);
        return std::find_if(products.begin(), products.end(),
                            [](const ProductModel& p) { return p.name == QStringLiteral("جراب سيليكون"); })
            ->priceSell;
    }();
    // Index 1 presses the second of the two equal tiles, yet the answer is expected to be the
    // first record: the lookup goes by name.
    choose(sheet, tile(sheet, QStringLiteral("جراب سيليكون"), 1));
    const auto picked = QCoro::waitFor(std::move(result));
    ASSERT_TRUE(picked);
    EXPECT_DOUBLE_EQ(ProductModel::fromMap(picked->data).priceSell, firstPrice);
}

TEST_F(CategoriesPickSheetTest, EmptyTabsAndClosingAnswerNothing) {
    const struct {
        // One round closes with Escape, the other with Enter on the close button; both must answer
        // nothing.
        Qt::Key key;
        bool viaCloseButton;
    } closes[] = {{Qt::Key_Escape, false}, {Qt::Key_Return, true}};
    for (const auto& close : closes) {
        auto result = showCategoriesPickBottomSheet(m_ui->page, kUser, deps());
        auto* sheet = shownSheet();
        ASSERT_TRUE(sheet);
        // Nothing was added in this test, so the goods tab and the wallets tab both show the same
        // message for missing data.
        EXPECT_EQ(sheet->message()->text(), QStringLiteral("لا توجد بيانات"));
        choose(sheet, sheet->tabChip(QStringLiteral("wallets")));
        EXPECT_EQ(sheet->message()->text(), QStringLiteral("لا توجد بيانات"));
        EXPECT_TRUE(sheet->message()->isVisible());
        if (close.viaCloseButton)
            press(sheet->closeButton(), close.key);
        else
            QTest::keyClick(QApplication::focusWidget(), close.key);
        EXPECT_FALSE(QCoro::waitFor(std::move(result)).has_value());
        // The sheet has to be gone before the next round opens its own.
        ASSERT_TRUE(sheetClosed());
    }
}

TEST_F(CategoriesPickSheetTest, AFailedReadShowsItsErrorAndAnotherChoiceReadsAgain) {
    addMachine(QStringLiteral("ماكينة أمان"), 50);
    auto result = showCategoriesPickBottomSheet(m_ui->page, kUser, deps());
    auto* sheet = shownSheet();
    ASSERT_TRUE(sheet);
    // Renaming the table makes the machine query fail while its rows are kept. It happens after
    // the first list has loaded, so the failure is met when the machines tab is chosen.
    TavlemLocalDatabase::instance().openedDatabase().execute(
        QStringLiteral("ALTER TABLE v2_machines RENAME TO v2_machines_away"));
    choose(sheet, sheet->tabChip(QStringLiteral("pos")));
    ASSERT_TRUE(sheet->error().has_value());
    EXPECT_TRUE(sheet->message()->text().startsWith(QStringLiteral("خطأ: "))) << sheet->message()->text().toStdString();
    EXPECT_TRUE(sheet->message()->isVisible());
    EXPECT_TRUE(sheet->tiles().isEmpty());

    TavlemLocalDatabase::instance().openedDatabase().execute(
        QStringLiteral("ALTER TABLE v2_machines_away RENAME TO v2_machines"));
    // Choosing the same tab again must read afresh: the error is cleared and the machine that was
    // there all along appears.
    choose(sheet, sheet->tabChip(QStringLiteral("pos")));
    EXPECT_FALSE(sheet->error().has_value());
    EXPECT_EQ(sheet->labels(), QStringList{QStringLiteral("ماكينة أمان")});
    // Closes the sheet so that its task can finish before the fixture is taken down.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_FALSE(QCoro::waitFor(std::move(result)).has_value());
}
