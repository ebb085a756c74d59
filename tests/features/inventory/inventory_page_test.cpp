// The inventory page as staff use it, keys only: the layout by window width,
// the category cards with their sums and their rename/delete sheet, the
// wallet and machine cards.
#include "inventory_keys_fixture.h"

#include "features/inventory/inventory_category_products_screen.h"
#include "features/inventory/inventory_goods_categories_tab.h"
#include "features/inventory/inventory_resource_tabs.h"
#include "local_db/local_product_store.h"
#include "repositories/resource_repository.h"
#include "support/front_notice.h"
#include "support/screenshots.h"
#include "support/stored_product.h"
#include "ui/help/guided_target_registry.h"
#include "ui/help/page_help.h"
#include "ui/widgets/tavlem_bottom_sheet.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPaintEvent>
#include <QPointer>

namespace {
// The panes share one object name and differ by accessible name. Null stands for both a hidden
// pane and a missing one, which lets a test compare the result with nullptr directly.
QWidget* shownPane(QWidget* page, const QString& title) {
    for (QWidget* pane : page->findChildren<QWidget*>(QStringLiteral("inventory-pane")))
        if (pane->accessibleName() == title && pane->isVisible()) return pane;
    return nullptr;
}

// The region a widget has painted since it was last cleared.
class PaintedRegion : public QObject {
public:
    // The watched widget becomes the parent, so this object dies with it and needs no delete in
    // the test.
    explicit PaintedRegion(QWidget* widget) : QObject(widget) { widget->installEventFilter(this); }
    QRegion region;

protected:
    // Paint regions arrive in the watched widget's own coordinates and are joined into one.
    // Returning false lets the widget go on to paint as usual.
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) region += static_cast<QPaintEvent*>(event)->region();
        return false;
    }
};

// The count is part of the name, so goods with different counts get different names.
ProductModel goodsOf(const QString& category, double count, double buy) {
    ProductModel product =
        storeLocalProduct(QStringLiteral("shop-1"), QStringLiteral("صنف %1").arg(count), category, buy * 2, count);
    return product;
}
} // namespace

// The lookups wait for their widget, since cards and sheets may appear some time after the key
// press or store change that causes them. Each call searches afresh, so a test can ask again after
// a rename or a new openPage.
class InventoryPageTest : public InventoryKeysTest {
protected:
    // The cast is unchecked and relies on the grid holding nothing but category cards. A name that
    // does not turn up before the wait ends gives null.
    InventoryCategoryCard* card(const QString& name) {
        InventoryCategoryCard* found = nullptr;
        waitUntil([&] {
            for (QWidget* w : inventory->goods()->grid()->cards())
                if (auto* c = static_cast<InventoryCategoryCard*>(w); c->category().name == name) found = c;
            return found != nullptr;
        });
        return found;
    }
    // A missing card gives an empty list, so a comparison fails with a readable message instead of
    // crashing on a null card.
    QStringList figures(const QString& name) {
        InventoryCategoryCard* found = card(name);
        return found ? found->figures().texts() : QStringList();
    }
    // Hidden sheets may still be children of the window, so visibility decides. Null comes back if
    // none shows up in time.
    TavlemBottomSheet* openSheet() {
        TavlemBottomSheet* found = nullptr;
        waitUntil([&] {
            for (auto* sheet : window->findChildren<TavlemBottomSheet*>())
                if (sheet->isVisible()) found = sheet;
            return found != nullptr;
        });
        return found;
    }
};

TEST_F(InventoryPageTest, TheWindowWidthChoosesSideBySideGroupsOrOneGroupWithTheSwitch) {
    struct Case {
        int width;
        bool wide;
    };
    // The two widths sit on either side of the limit: 1000 is the narrowest wide layout and 999
    // the widest narrow one.
    for (const Case& c : {Case{1000, true}, Case{999, false}}) {
        SCOPED_TRACE(c.width);
        openPage(c.width);
        EXPECT_EQ(inventory->isWide(), c.wide);
        // In the wide layout all three groups are expected at once. In the narrow one the goods
        // group alone shows, which also fixes it as the group a narrow page starts on.
        for (const QString& title : {QStringLiteral("محافظ"), QStringLiteral("ماكينات"), QStringLiteral("بضاعة")})
            EXPECT_EQ(shownPane(inventory, title) != nullptr, c.wide || title == QStringLiteral("بضاعة"))
                << title.toStdString();
        QWidget* tabs = inventory->findChild<QWidget*>(QStringLiteral("inventory-tabs"));
        EXPECT_EQ(tabs->isVisible(), !c.wide);
    }
    // The switch shows the wallets alone.
    activate(inventory->findChild<QWidget*>(QStringLiteral("inventory-tab-0")));
    // The loop's last pass left the 999 page open, and that is the layout whose switch can be
    // reached by keys.
    EXPECT_TRUE(shownPane(inventory, QStringLiteral("محافظ")));
    EXPECT_FALSE(shownPane(inventory, QStringLiteral("بضاعة")));

    // Columns of the goods grid: 150-wide tiles below 720 px, else 220, 1 to 6.
    const QList<std::pair<int, int>> columns{{500, 3}, {719, 4}, {720, 3}, {2000, 6}, {100, 1}};
    // Traced: 500 / 150 gives 3 and 719 / 150 gives 4. At 720 the wider tile takes over, and 720 /
    // 220 drops back to 3. 2000 / 220 would be 9 and is cut to 6, while 100 / 150 would be 0 and
    // is raised to 1.
    for (const auto& [width, expected] : columns) EXPECT_EQ(GoodsCategoriesTab::columnsFor(width), expected) << width;
    // Wallet cells: two columns from 340 px.
    EXPECT_EQ(WalletsTab::columnsFor(340), 2);
    EXPECT_EQ(WalletsTab::cellHeight(155, 2, false), 155);
    EXPECT_EQ(WalletsTab::columnsFor(339), 1);
    EXPECT_EQ(WalletsTab::cellHeight(319, 1, false), 118);
}

// The steps form one story over the same data: sums, stock change, refused delete, refused rename,
// rename. Each needs the state the one before it left, so their order matters.
TEST_F(InventoryPageTest, ACategoryCardSumsItsProductsAndItsSheetRefusesWhatTheRepositoryRefuses) {
    category(QStringLiteral("شواحن"));
    category(QStringLiteral("كابلات"));
    const ProductModel charger = goodsOf(QStringLiteral("شواحن"), 2.5, 10);
    goodsOf(QStringLiteral(" شواحن "), 4, 20); // the same card, blanks aside
    goodsOf(QStringLiteral("   "), 7, 1);      // no category: counted nowhere
    openPage();
    InventoryCategoryCard* chargers = card(QStringLiteral("شواحن"));
    ASSERT_TRUE(chargers);
    // Two products, 2.5 + 4 = 6.50 pieces, and a cost of 2.5 x 10 + 4 x 20 = 105. The product with
    // the blank category would have added 7 to both the pieces and the cost.
    EXPECT_EQ(figures(QStringLiteral("شواحن")),
              QStringList({QStringLiteral("الأصناف\n2"), QStringLiteral("الكمية\n6.50"), QStringLiteral("جملة: 105")}));
    // A category without products still has its card, with zeros.
    EXPECT_EQ(figures(QStringLiteral("كابلات")),
              QStringList({QStringLiteral("الأصناف\n0"), QStringLiteral("الكمية\n0"), QStringLiteral("جملة: 0")}));
    saveScreenshot(window.get(), QStringLiteral("inventory-page"));

    // A stock change moves the card's sums, and its place on the surface is painted again.
    processEvents();
    // Pending paints were drained just before, so the region collects what is painted from here
    // on. The parent is watched because the card's geometry is given in the parent's coordinates.
    auto* painted = new PaintedRegion(chargers->parentWidget());
    // One more charger makes 3.5 of them: 3.5 + 4 = 7.50 pieces and 3.5 x 10 + 80 = 115 in cost.
    LocalProductStore::instance().adjustCount(QStringLiteral("shop-1"), charger.documentId.value_or(QString()), 1,
                                              QStringLiteral("device-1"), QStringLiteral("op-stock"));
    // Both figures are looked for in the same reading, so a card that has updated just one of them
    // keeps the wait going.
    ASSERT_TRUE(waitUntil([&] {
        const QStringList now = figures(QStringLiteral("شواحن"));
        return now.contains(QStringLiteral("الكمية\n7.50")) && now.contains(QStringLiteral("جملة: 115"));
    }));
    // The same pointer shows that the card was updated in place, which also keeps `chargers` valid
    // for the steps below.
    EXPECT_EQ(card(QStringLiteral("شواحن")), chargers) << "the card stays, with new figures";
    // QRegion::contains with a rectangle is true once the two overlap, so this asks for a repaint
    // that touches the card, not one that covers it.
    EXPECT_TRUE(waitUntil([&] { return painted->region.contains(chargers->geometry()); }))
        << "the surface still shows the old figures";

    // Delete: refused while it holds products; the sheet stays.
    activate(chargers, Qt::ShiftModifier);
    // QPointer turns null if the sheet is deleted on closing, and the wait after the rename
    // depends on that.
    QPointer<TavlemBottomSheet> sheet = openSheet();
    ASSERT_TRUE(sheet);
    activate(sheet->findChild<QPushButton*>(QStringLiteral("category-delete")));
    // The confirmation has to be the active modal before the next keys, because routeRoot picks
    // their window from it.
    ASSERT_TRUE(waitUntil([] { return QApplication::activeModalWidget() != nullptr; }));
    activate(buttonIn(QApplication::activeModalWidget(), QStringLiteral("حذف")));
    ASSERT_TRUE(waitUntil([] { return !notice().isEmpty(); }));
    EXPECT_EQ(notice(), QStringLiteral("لا يمكن حذف القسم لأنه يحتوي على منتجات. انقل أو احذف المنتجات أولًا."));
    EXPECT_TRUE(sheet->isVisible());

    // Rename to a name in use: the repository's message; the sheet stays.
    frontNotice().hide();
    // The blanks around the name are deliberate input: the name must still collide with the stored
    // one.
    fill(sheet->findChild<QLineEdit*>(QStringLiteral("category-name-field")), QStringLiteral(" كابلات "));
    activate(sheet->findChild<QPushButton*>(QStringLiteral("category-save")));
    // Any notice ends this wait, which is why the delete refusal was hidden first. Left up, it
    // would be read as the answer to the rename.
    ASSERT_TRUE(waitUntil([] { return !notice().isEmpty(); }));
    EXPECT_EQ(notice(), QStringLiteral("يوجد قسم بهذا الاسم بالفعل. افتح القسم الموجود أو اختر اسمًا مختلفًا."));
    EXPECT_TRUE(sheet->isVisible());

    // A fresh name renames the category and moves its products; the sheet closes.
    fill(sheet->findChild<QLineEdit*>(QStringLiteral("category-name-field")), QStringLiteral("شواحن سريعة"));
    activate(sheet->findChild<QPushButton*>(QStringLiteral("category-save")));
    // A deleted sheet and a hidden one both count as closed. The text after << is evaluated on
    // failure alone, when the sheet still exists.
    ASSERT_TRUE(waitUntil([&] { return !sheet || !sheet->isVisible(); }))
        << notice().toStdString() << " / " << sheet->findChild<QLineEdit*>()->text().toStdString();
    ASSERT_TRUE(card(QStringLiteral("شواحن سريعة")));
    // One product is expected under the new name, where the old card counted two.
    EXPECT_TRUE(figures(QStringLiteral("شواحن سريعة")).contains(QStringLiteral("الأصناف\n1")));

    // Without the right to see costs the cost is masked.
    grantAllBut({QStringLiteral("data.cost.view")});
    // The new window replaces the old one, so `chargers` and the other widget pointers from above
    // no longer hold. The right was taken away first, so the page is built without it.
    openPage();
    EXPECT_TRUE(figures(QStringLiteral("كابلات")).contains(QStringLiteral("جملة: محجوب")));
}

TEST_F(InventoryPageTest, TheArrowsWalkTheCardsInReadingOrderAndEnterOpensTheSelectedOne) {
    const QStringList names{QStringLiteral("إكسسوارات"), QStringLiteral("بطاريات"), QStringLiteral("جرابات"),
                            QStringLiteral("سماعات"), QStringLiteral("شواحن")};
    for (const QString& name : names) category(name);
    openPage();
    // Waiting for the last name gives the grid time to fill before its columns are read.
    ASSERT_TRUE(card(names.last()));
    ASSERT_EQ(inventory->goods()->grid()->columns(), 3) << "two rows: three cards over two";

    // Right to left: the next card lies to the left, the row below under it.
    ASSERT_TRUE(navigateTo(card(names[0])));
    // Seen from the right, the rows are 0 1 2 and 3 4. Left from 0 reaches 1, down from 1 reaches
    // 4, right from 4 reaches 3, up from 3 reaches 0, and down again ends on 3.
    const struct {
        Qt::Key key;
        int card;
    } walk[] = {{Qt::Key_Left, 1}, {Qt::Key_Down, 4}, {Qt::Key_Right, 3}, {Qt::Key_Up, 0}, {Qt::Key_Down, 3}};
    for (const auto& step : walk) {
        press(step.key);
        EXPECT_EQ(host->selected(), card(names[step.card])) << names[step.card].toStdString();
    }

    // The walk ended on card 3, so Enter must open that category.
    press(Qt::Key_Return);
    // The page type and the category's label are checked together, as the label may follow the
    // page.
    ASSERT_TRUE(waitUntil([&] {
        auto* page = qobject_cast<InventoryCategoryProductsScreen*>(topPage());
        return page && shownTexts(page).contains(names[3]);
    }));
}

TEST_F(InventoryPageTest, WalletAndMachineCardsShowBalancesAndWhatIsLeftOfTheLimits) {
    const QString wallet = awaitTask(m_registry.get<WalletRepository>().add(QStringLiteral("فودافون")));
    // The figures are written straight into the tables after the repository has created the row.
    db().execute(QStringLiteral("UPDATE v2_wallets SET max_daily_limit = 1000, daily_usage = 250, "
                                "current_balance = 1234.5 WHERE id = ?"),
                 {wallet});
    const QString machine = awaitTask(m_registry.get<POSMachineRepository>().add(QStringLiteral("فوري")));
    db().execute(QStringLiteral("UPDATE v2_machines SET balance = 300 WHERE id = ?"), {machine});
    struct Case {
        QStringList refused;
        QString walletBalance;
        QString machineBalance;
    };
    // The same wallet and machine are shown twice, with and without the right to see balances.
    // Permissions are set before each openPage.
    for (const Case& c :
         {Case{{}, QStringLiteral("1235"), QStringLiteral("الرصيد: 300.00")},
          Case{{QStringLiteral("data.balances.view")}, QStringLiteral("محجوب"), QStringLiteral("الرصيد: محجوب")}}) {
        grantAllBut(c.refused);
        openPage();
        QLabel* balance = nullptr;
        // The lambda stores the label it finds, so the wait both finds it and ends on it.
        ASSERT_TRUE(
            waitUntil([&] { return (balance = window->findChild<QLabel*>(QStringLiteral("wallet-balance"))); }));
        // The wallet shows whole pounds, 1234.5 becoming 1235, while the machine keeps two
        // decimals.
        EXPECT_EQ(balance->text(), c.walletBalance);
        auto* day = window->findChild<WalletLimitProgress*>(QStringLiteral("wallet-limit"));
        ASSERT_TRUE(day);
        // The gauge texts are expected in both passes: the limits stay readable when the balance
        // is masked. What is left today is 1000 - 250 = 750.
        const QStringList gauge = shownTexts(day);
        EXPECT_TRUE(gauge.contains(QStringLiteral("المتبقي اليوم")));
        EXPECT_TRUE(gauge.contains(QStringLiteral("750")));
        EXPECT_TRUE(gauge.contains(QStringLiteral("المستخدم 250")));
        EXPECT_TRUE(gauge.contains(QStringLiteral("الحد 1000")));
        EXPECT_EQ(window->findChild<QLabel*>(QStringLiteral("machine-balance"))->text(), c.machineBalance);
    }
    // The loop's last page is still open, so the picture shows the masked balances.
    saveScreenshot(window.get(), QStringLiteral("inventory-resources"));
}

TEST_F(InventoryPageTest, TheCoachFindsEachCategoryCardByItsNameAndTheGoodsTab) {
    category(QStringLiteral("شواحن"));
    category(QStringLiteral("سماعات"));
    openPage();
    for (const QString& name : {QStringLiteral("شواحن"), QStringLiteral("سماعات")}) {
        InventoryCategoryCard* shown = card(name);
        ASSERT_TRUE(shown) << name.toStdString();
        // The key is a fixed prefix followed by the category's name, and it must lead to the very
        // card on the page.
        EXPECT_EQ(m_services.targets.keyFor(QStringLiteral("coach.category.") + name), shown) << name.toStdString();
    }
    // At the default width the switch is hidden, as the width test shows, yet findChild returns
    // hidden widgets too. The goods tab must carry its help target either way.
    auto* goodsTab = inventory->findChild<QWidget*>(QStringLiteral("inventory-tab-2"));
    ASSERT_TRUE(goodsTab);
    ASSERT_TRUE(PageHelpTarget::of(goodsTab));
    EXPECT_EQ(PageHelpTarget::of(goodsTab)->id(), QStringLiteral("coach.inventory.goods"));
}
