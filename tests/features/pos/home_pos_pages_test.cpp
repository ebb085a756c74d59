/*
 * Checks what the sales page shows in a wide and a narrow window, how missing rights hide
 * balances, what the audit sheet starts with, and how goods tiles follow the stores. The fixture
 * writes categories, a machine, a wallet and a product to the local stores before a test opens the
 * screen, so the first load already finds them. Later changes reach the widgets through the event
 * loop, hence the polling with waitUntil before sizes or texts are read. Cart lines go straight
 * into the controller, past the sheets a cashier would use.
 */
#include "home_pos_fixture.h"

#include "../../ui/themed_window.h"
#include "features/pos/pos_counters_bar.h"
#include "features/pos/pos_footer_inputs_bar.h"
#include "features/pos/pos_invoice_table.h"
#include "features/pos/pos_pickers_pane.h"
#include "features/pos/pos_search_row.h"
#include "local_db/local_category_store.h"
#include "local_db/local_machine_store.h"
#include "local_db/local_outbox_service.h"
#include "local_db/local_product_store.h"
#include "local_db/local_wallet_store.h"
#include "services/shop_context.h"

#include <gtest/gtest.h>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

namespace {

// A shop with categories, a machine and two wallets (one overdrawn), and a
// cart of goods, a wallet withdrawal, a service and a discount.
class HomePosPagesTest : public HomePosScreenTest {
protected:
    // The base set-up has to come first, as it prepares the fresh local database that the stores
    // below write to.
    void SetUp() override {
        HomePosScreenTest::SetUp();
        // The fourth name is blanks only and is stored like the rest, so a test can see it left
        // out: four rows in, three tiles out.
        for (const char* name : {"مشروبات", "حلويات", "منظفات", "   "})
            LocalCategoryStore::instance().upsertLocal(
                CategoryModel{std::nullopt, QString::fromUtf8(name)}, QStringLiteral("dev-0"),
                LocalOutboxService::instance().generateUuidV4(), QStringLiteral("op-0"), m_shopId);
        POSMachineModel machine;
        machine.name = QStringLiteral("ماكينة فوري");
        machine.balance = 1250.5;
        LocalMachineStore::instance().upsertLocal(QStringLiteral("dev-0"), QStringLiteral("m1"), machine,
                                                  QStringLiteral("op-0"), m_shopId);
        WalletModel wallet;
        wallet.name = QStringLiteral("فودافون كاش");
        // Negative so that the tests can check where the minus sign lands, in the counter and in
        // the audit sheet.
        wallet.currentBalance = -75;
        LocalWalletStore::instance().upsertLocal(QStringLiteral("dev-0"), QStringLiteral("w1"), QStringLiteral("op-0"),
                                                 m_shopId, wallet);
        // Count and category stay at their defaults, 10 pieces in the first category above. That
        // is why this category opens with one tile and the stock label starts at 10.
        m_tea = storedProduct(QStringLiteral("شاي العروسة ٤٠ فتلة"), 35);
    }
    // Fills the cart with four lines that sum to -25: goods 2 x 35 = 70, the withdrawal -105, the
    // service 15 and the discount -5. The withdrawal counts as -105 once, not times its quantity
    // of 100.
    void fillCart() {
        pos().addResolvedItem(QStringLiteral("بيع_بضاعة"), cartProduct(m_tea.documentId, m_tea.name, 35), 2);
        ProductModel wallet = cartProduct(QStringLiteral("w1"), QStringLiteral("فودافون كاش"), -105);
        wallet.categoryName = QStringLiteral("wallets");
        // cartProduct sets the buying price to half the selling price, which would be -52.5 here,
        // so it is replaced.
        wallet.priceBuy = -100;
        pos().addResolvedItem(QStringLiteral("سحب_كاش"), wallet, 100);
        pos().addResolvedItem(QStringLiteral("بيع_خدمة"), cartProduct(std::nullopt, QStringLiteral("شحن كارت"), 15), 1);
        pos().addResolvedItem(QStringLiteral("خصم_فاتورة"), cartProduct(std::nullopt, QStringLiteral("خصم"), -5), 1);
    }
    ProductModel m_tea;
};

} // namespace

TEST_F(HomePosPagesTest, WidePageShowsCountersPickersAndTheFilledInvoice) {
    HomePosScreen* screen = openScreen({1280, 800});
    fillCart();
    ASSERT_TRUE(screen->isWide());
    // One counter for the machine and one for the wallet. The assertion ends the test if the
    // second never comes, because the next check reads index 1.
    ASSERT_TRUE(waitUntil([screen] { return screen->countersBar()->itemCounters().size() == 2; }));
    // A left-to-right mark keeps the sign before the digits on the right-to-left bar ("-75.00", not "75.00-").
    EXPECT_EQ(screen->countersBar()->itemCounters()[1]->amountLabel()->text(), QStringLiteral("\u200E-75.00"));
    DesktopPickersPane* pickers = screen->pickersPane();
    ASSERT_TRUE(pickers && pickers->isVisible());
    ASSERT_TRUE(waitUntil([pickers] {
        return pickers->goods()->grid() && pickers->goods()->grid()->tiles().size() == 3;
    })) << "blank category names get no tile";
    EXPECT_FALSE(screen->footer()->isVisible());
    // The label wraps its text in the direction isolates U+2066 and U+2069, which would break a
    // plain comparison. They are removed from a copy; the label keeps them.
    EXPECT_EQ(screen->invoiceTable()->totalLabel()->text().remove(QChar(0x2066)).remove(QChar(0x2069)),
              QStringLiteral("-25.00 ج.م"));
    screenshot(QStringLiteral("home_pos_wide"));

    // A category opens its products; its tile opens the sale-action sheet with the wholesale price.
    pickers->goods()->openCategory(QStringLiteral("مشروبات"));
    // The grid is tested on each poll, so a moment without one counts as not ready yet.
    ASSERT_TRUE(
        waitUntil([pickers] { return pickers->goods()->grid() && pickers->goods()->grid()->tiles().size() == 1; }));
    screenshot(QStringLiteral("home_pos_wide_category"));
    // This category is stored in SetUp but no product carries it, so the pane must show its text
    // for an empty section.
    pickers->goods()->openCategory(QStringLiteral("منظفات"));
    EXPECT_TRUE(
        waitUntil([pickers] { return pickers->goods()->bodyText()->text() == QStringLiteral("هذا القسم فارغ"); }));
}

TEST_F(HomePosPagesTest, NarrowPageShowsTheFooterAndResultsAboveTheInvoice) {
    HomePosScreen* screen = openScreen({820, 760});
    fillCart();
    ASSERT_FALSE(screen->isWide());
    EXPECT_TRUE(screen->footer()->isVisible());
    EXPECT_FALSE(screen->extraButton()->isVisible());
    EXPECT_TRUE(screen->barcodeButton()->isVisible());
    // On a narrow page the pickers pane is absent altogether (a null pointer), not merely hidden.
    EXPECT_FALSE(screen->pickersPane());
    typeText(screen->searchField(), QStringLiteral("شاي"));
    EXPECT_EQ(screen->resultsPane()->rowCount(), 1);
    EXPECT_TRUE(screen->resultsPane()->isVisible());
    // The results share the page's height with the invoice under them, so they may not grow past
    // 170 pixels.
    EXPECT_LE(screen->resultsPane()->height(), 170);
    screenshot(QStringLiteral("home_pos_narrow"));
}

TEST_F(HomePosPagesTest, BalancesFollowTheirPermissions) {
    UserPermissions::Grants grants{{QStringLiteral("home.audit"), true}, {QStringLiteral("sale.create"), true}};
    // The rights are replaced before the screen opens, so it is built under them.
    ShopContext::instance().setPermissions(UserPermissions(true, true, true, true, true, true, grants, false));
    HomePosScreen* screen = openScreen({1280, 800});
    // Both counters are still created without the right to see balances; only the part that holds
    // them is hidden.
    ASSERT_TRUE(waitUntil([screen] { return screen->countersBar()->itemCounters().size() == 2; }));
    EXPECT_FALSE(screen->countersBar()->drawerCounter()->isVisible());
    EXPECT_FALSE(screen->countersBar()->balancesPart()->isVisible());
    EXPECT_TRUE(screen->countersBar()->auditButton()->isVisible());
    EXPECT_FALSE(screen->extraButton()->isVisible()) << "no services right";
    ASSERT_TRUE(screen->pickersPane());
    QStringList amounts;
    ASSERT_TRUE(waitUntil([&] {
        // Each poll collects anew. Without the clearing, a poll that saw one label and a next one
        // that saw two would add up to 3 and never match.
        amounts.clear();
        for (auto* amount : screen->pickersPane()->findChildren<HomeBalanceAmount*>()) amounts << amount->text();
        return amounts.size() == 2;
    }));
    EXPECT_EQ(amounts, (QStringList{QStringLiteral("محجوب"), QStringLiteral("محجوب")}));
}

TEST_F(HomePosPagesTest, AuditButtonCountsTheScreensMachinesAndWalletsAtTheirBalances) {
    HomePosScreen* screen = openScreen({1280, 800});
    ASSERT_TRUE(waitUntil([screen] { return screen->countersBar()->itemCounters().size() == 2; }));
    QTest::mouseClick(screen->countersBar()->auditButton(), Qt::LeftButton);
    QWidget* sheet = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        for (auto* shown : m_window->findChildren<QWidget*>(QStringLiteral("cashAuditSheet")))
            if (shown->isVisible()) sheet = shown;
        return sheet != nullptr;
    }));
    // Reads the amount field of one row. The row's object name carries the kind and the stored id,
    // and the field's own name is shared between rows, so the search has to start inside the row.
    const auto part = [sheet](const char* row) {
        return sheet->findChild<QWidget*>(QString::fromLatin1(row))
            ->findChild<QLineEdit*>(QStringLiteral("auditPart"))
            ->text();
    };
    // Nothing has been typed yet: the fields open with the stored balances, written with two
    // decimals, so 1250.5 reads 1250.50.
    EXPECT_EQ(part("auditRow:machine:m1"), QStringLiteral("1250.50"));
    EXPECT_EQ(part("auditRow:wallet:w1"), QStringLiteral("-75.00"));
}

TEST_F(HomePosPagesTest, GoodsTilesFollowStockAndCategoriesInPlace) {
    HomePosScreen* screen = openScreen({1280, 800});
    GoodsPickerPane* goods = screen->pickersPane()->goods();
    ASSERT_TRUE(waitUntil([goods] { return goods->grid() && goods->grid()->tiles().size() == 3; }));
    // A QPointer turns null when its widget is deleted, so these copies reveal a grid that
    // rebuilds its tiles instead of keeping them.
    const QList<QPointer<QWidget>> categoryTiles(goods->grid()->tiles().cbegin(), goods->grid()->tiles().cend());

    // A new category adds its tile; the shown ones stay as they are.
    storedProduct(QStringLiteral("لبن"), 20, 5, {}, QStringLiteral("ألبان"));
    ASSERT_TRUE(waitUntil([goods] { return goods->grid()->tiles().size() == 4; }));
    for (const QPointer<QWidget>& tile : categoryTiles) {
        ASSERT_TRUE(tile);
        EXPECT_TRUE(goods->grid()->tiles().contains(tile.data()));
    }

    // The open category's tile shows each sale's stock on the same tile.
    goods->openCategory(QStringLiteral("مشروبات"));
    ASSERT_TRUE(waitUntil([goods] { return goods->grid() && goods->grid()->tiles().size() == 1; }));
    const QPointer<QWidget> teaTile = goods->grid()->tiles().first();
    const auto stock = [&teaTile] {
        for (auto* label : teaTile->findChildren<QLabel*>())
            if (label->text().startsWith(QStringLiteral("المخزون"))) return label->text();
        return QString();
    };
    EXPECT_EQ(stock(), QStringLiteral("المخزون: 10"));
    // The last sale argument is a change, not a new count: 10 - 2 = 8.
    LocalProductStore::instance().adjustCount(m_shopId, *m_tea.documentId, -2, QStringLiteral("dev-0"),
                                              QStringLiteral("op-sale"));
    // teaTile is tested before stock(), which dereferences it; a deleted tile then fails the wait
    // instead of crashing.
    ASSERT_TRUE(waitUntil([&] { return teaTile && stock() == QStringLiteral("المخزون: 8"); }));
    EXPECT_EQ(goods->grid()->tiles(), QList<QWidget*>{teaTile.data()});
}
