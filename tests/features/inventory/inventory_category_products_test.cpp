// The products page of one category, keys only: the view by classification
// and group, the search, the rows following changes made elsewhere, the keys
// walking a category longer than the screen, stocktaking (only the count is
// written) and labels with a generated code.
#include "inventory_keys_fixture.h"

#include "features/inventory/inventory_category_products_screen.h"
#include "features/inventory/inventory_goods_categories_tab.h"
#include "features/inventory/inventory_products_controller.h"
#include "features/inventory/warehouses/warehouse_ui.h"
#include "local_db/local_product_store.h"
#include "repositories/warehouse_repository.h"
#include "support/screenshots.h"
#include "support/stored_product.h"
#include "ui/widgets/tavlem_bottom_sheet.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>

// Opens a category page from its card and checks how the shown rows follow filters, searches,
// edits and changes made directly in the local store. SetUp() prepares four products, stores their
// ids by name and leaves the page open with all rows shown. The helpers find rows, chips and
// sheets afresh by name on every call, and stored() reads the database, so a test can compare what
// the page shows with what was written. Two further fixtures cover a category without products and
// one longer than the screen.
class InventoryCategoryProductsTest : public InventoryKeysTest {
protected:
    void SetUp() override {
        InventoryKeysTest::SetUp();
        category(QStringLiteral("إكسسوارات"));
        const struct {
            const char* name;
            const char* classification;
            const char* group;
        } goods[] = {{"شاحن 20 وات", "شواحن", "سريع"},
                     {"شاحن عادي", "شواحن", "عادي"},
                     {"كابل تايب سي", "كابلات", nullptr},
                     {"جراب", nullptr, nullptr}};
        // A null classification or group becomes SQL NULL, so the table covers a product with
        // both, one with a classification only and one with neither.
        for (const auto& g : goods) {
            const QString id =
                *storeLocalProduct(kShop, QString::fromUtf8(g.name), QStringLiteral("إكسسوارات"), 20, 5).documentId;
            // The classification and group are not arguments of storeLocalProduct in this call, so
            // they are added by plain SQL. That happens before openPage(), so the page's first
            // load already sees them.
            db().execute(QStringLiteral("UPDATE v2_products SET classification_name = ?, group_name = ? WHERE id = ?"),
                         {g.classification ? QVariant(QString::fromUtf8(g.classification)) : QVariant(),
                          g.group ? QVariant(QString::fromUtf8(g.group)) : QVariant(), id});
            ids.insert(QString::fromUtf8(g.name), id);
        }
        openPage();
        InventoryCategoryCard* card = nullptr;
        ASSERT_TRUE(waitUntil([&] {
            const auto cards = inventory->goods()->grid()->cards();
            card = cards.isEmpty() ? nullptr : static_cast<InventoryCategoryCard*>(cards.first());
            return card != nullptr;
        }));
        activate(card);
        page = qobject_cast<InventoryCategoryProductsScreen*>(topPage());
        ASSERT_TRUE(page);
        // The tests start from the full list. Without this wait, a row looked up by name could
        // still be missing.
        ASSERT_TRUE(waitUntil([&] { return rowNames().size() == 4; }));
    }
    QStringList rowNames() const {
        QStringList names;
        for (QWidget* row : page->list()->shownRows()) names << row->accessibleName();
        return names;
    }
    // Looks the row up again on each call, since rows can change when the list follows the store.
    // Null means that the product is not shown at present.
    InventoryProductRow* row(const QString& name) const {
        for (InventoryProductRow* row : page->list()->shownRows())
            if (row->accessibleName() == name) return row;
        return nullptr;
    }
    QStringList chips(const QString& bar) const {
        QStringList texts;
        // A bar that is not there gives an empty list, so a comparison with the expected texts
        // fails instead of crashing.
        if (auto* area = page->findChild<QScrollArea*>(bar))
            for (QPushButton* chip : area->widget()->findChildren<QPushButton*>()) texts << chip->text();
        return texts;
    }
    QPushButton* chip(const QString& bar, const QString& text) const {
        auto* area = page->findChild<QScrollArea*>(bar);
        return area ? buttonIn(area->widget(), text) : nullptr;
    }
    TavlemBottomSheet* openSheet(const QString& content) {
        TavlemBottomSheet* found = nullptr;
        waitUntil([&] {
            // The sheet is recognised by the object name of something inside it, because several
            // bottom sheets can exist at the same time, for example the options and the dialog
            // opened from them.
            for (auto* sheet : window->findChildren<TavlemBottomSheet*>())
                if (sheet->isVisible() && sheet->findChild<QWidget*>(content)) found = sheet; // inside its help body
            return found != nullptr;
        });
        return found;
    }
    // Long-presses the row and picks the option of the product's sheet.
    void option(const QString& product, const QString& target) {
        // Activating with Shift held is the keyboard's form of the long press and opens the
        // options instead of the product form.
        activate(row(product), Qt::ShiftModifier);
        TavlemBottomSheet* options = openSheet(QStringLiteral("product-options"));
        ASSERT_TRUE(options);
        activate(options->findChild<QPushButton*>(target));
    }
    double stored(const QString& column, const QString& product) {
        return db()
            .selectOne(QStringLiteral("SELECT ") + column + QStringLiteral(" AS v FROM v2_products WHERE id = ?"),
                       {ids.value(product)})
            .value(QStringLiteral("v"))
            .toDouble();
    }

    QHash<QString, QString> ids;
    InventoryCategoryProductsScreen* page = nullptr;
};

TEST_F(InventoryCategoryProductsTest, ClassificationsAndGroupsNarrowTheListAndDecideWhenTheSearchApplies) {
    QPushButton* classMode = page->findChild<QPushButton*>(QStringLiteral("mode-classifications"));
    // The number counts products that have a classification, not the classifications: two chargers
    // and one cable make 3, and the cover has none.
    EXPECT_EQ(classMode->text(), QStringLiteral("التصنيفات (3)"));
    activate(classMode);
    EXPECT_EQ(chips(QStringLiteral("classification-bar")),
              (QStringList{QStringLiteral("كل التصنيفات"), QStringLiteral("شواحن"), QStringLiteral("كابلات")}));
    // The cover drops out of this view because it has no classification.
    EXPECT_EQ(rowNames().size(), 3);
    // No classification chosen: the search does not narrow.
    fill(page->searchField(), QStringLiteral("كابل"));
    // Had the search applied, only the cable would be left.
    EXPECT_EQ(rowNames().size(), 3);

    activate(chip(QStringLiteral("classification-bar"), QStringLiteral("شواحن")));
    EXPECT_EQ(chips(QStringLiteral("group-bar")),
              (QStringList{QStringLiteral("كل المجموعات"), QStringLiteral("سريع"), QStringLiteral("عادي")}));
    // A classification without a group: the search applies.
    EXPECT_TRUE(rowNames().isEmpty());
    EXPECT_TRUE(page->findChild<QLabel*>(QStringLiteral("products-empty"))->isVisible());
    // A group chosen: the search does not narrow.
    activate(chip(QStringLiteral("group-bar"), QStringLiteral("سريع")));
    // The same search text is still in the field, yet the fast charger is shown: with a group
    // chosen, the group alone decides.
    EXPECT_EQ(rowNames(), QStringList{QStringLiteral("شاحن 20 وات")});
    saveScreenshot(window.get(), QStringLiteral("inventory-category-products"));

    activate(page->findChild<QPushButton*>(QStringLiteral("mode-all")));
    fill(page->searchField(), QStringLiteral("جراب"));
    EXPECT_EQ(rowNames(), QStringList{QStringLiteral("جراب")});
}

TEST_F(InventoryCategoryProductsTest, OpenedByKeysTheSelectionStartsOnTheFirstRowAndTheArrowsWalkTheRows) {
    const QList<InventoryProductRow*> rows = page->list()->shownRows();
    // The selection reaches the first row a little after the page opens, so it is waited for
    // before any arrow is pressed.
    ASSERT_TRUE(waitUntil([&] { return host->selected() == rows.first(); }))
        << "not the search field or the mode bar above the list";
    press(Qt::Key_Down);
    EXPECT_EQ(host->selected(), rows.at(1));
    press(Qt::Key_Return);
    QWidget* form = nullptr;
    // The condition stores the form it finds, so the pointer is set by the time the wait succeeds;
    // a form that exists but is still hidden does not count.
    ASSERT_TRUE(waitUntil(
        [&] { return (form = window->findChild<QWidget*>(QStringLiteral("product-form"))) && form->isVisible(); }));
    EXPECT_EQ(form->findChild<QLineEdit*>(QStringLiteral("form-name"))->text(), rows.at(1)->accessibleName());
}

TEST_F(InventoryCategoryProductsTest, TheNewProductFormOpensInTheNameFieldAndEscapeClosesIt) {
    activate(page->findChild<QPushButton*>(QStringLiteral("products-add")));
    QWidget* form = nullptr;
    ASSERT_TRUE(waitUntil(
        [&] { return (form = window->findChild<QWidget*>(QStringLiteral("product-form"))) && form->isVisible(); }));
    EXPECT_EQ(QApplication::focusWidget(), form->findChild<QLineEdit*>(QStringLiteral("form-name")));
    press(Qt::Key_Escape);
    // Waits until the form is gone from the window's children, not merely hidden.
    EXPECT_TRUE(waitUntil([&] { return !window->findChild<QWidget*>(QStringLiteral("product-form")); }));
}

TEST_F(InventoryCategoryProductsTest, AStocktakingWritesOnlyTheCountAndRefusesANegativeOne) {
    const QString charger = QStringLiteral("شاحن 20 وات");
    // Another write changed the price after the list was shown.
    db().execute(QStringLiteral("UPDATE v2_products SET price_sell = 99 WHERE id = ?"), {ids.value(charger)});
    option(charger, QStringLiteral("productMenu.count"));
    TavlemBottomSheet* dialog = openSheet(QStringLiteral("count-dialog"));
    ASSERT_TRUE(dialog);
    auto* field = dialog->findChild<QLineEdit*>(QStringLiteral("number-field"));
    EXPECT_EQ(field->text(), QStringLiteral("5.0"));
    fill(field, QStringLiteral("-2"));
    activate(dialog->findChild<QPushButton*>(QStringLiteral("number-confirm")));
    // A negative count is refused by leaving the dialog open, so the value can be corrected in
    // place.
    EXPECT_TRUE(dialog->isVisible());
    // Zero is a valid result of a stocktaking, and the smallest one that is accepted.
    fill(field, QStringLiteral("0"));
    activate(dialog->findChild<QPushButton*>(QStringLiteral("number-confirm")));
    ASSERT_TRUE(waitUntil([&] { return stored(QStringLiteral("count"), charger) == 0; }));
    EXPECT_DOUBLE_EQ(stored(QStringLiteral("price_sell"), charger), 99);
    // Storing the products may have queued operations with the same action, so the newest is taken
    // by rowid. Its setsCount flag marks the count as a value to be set.
    const DbRow queued =
        db().selectOne(QStringLiteral("SELECT payload FROM local_outbox_operations WHERE "
                                      "action = 'upsert_product' ORDER BY rowid DESC LIMIT 1"));
    EXPECT_TRUE(queued.value(QStringLiteral("payload")).toString().contains(QStringLiteral("\"setsCount\":true")));
}

TEST_F(InventoryCategoryProductsTest, LabelsOfAProductWithoutBarcodeGetAFreshCodeFirst) {
    const QString cover = QStringLiteral("جراب");
    option(cover, QStringLiteral("productMenu.print"));
    ASSERT_TRUE(waitUntil([] { return QApplication::activeModalWidget() != nullptr; }));
    // The product has no barcode, so a question comes before the number of labels; accepting it
    // generates the code and goes on to printing.
    activate(buttonIn(QApplication::activeModalWidget(), QStringLiteral("توليد وطباعة")));
    // The notice reports that the code has been generated, so the database is read only after it.
    ASSERT_TRUE(waitUntil([] { return notice() == QStringLiteral("تم توليد الباركود بنجاح ✅"); }));
    const QString code =
        db().selectOne(QStringLiteral("SELECT barcode FROM v2_products WHERE id = ?"), {ids.value(cover)})
            .value(QStringLiteral("barcode"))
            .toString();
    EXPECT_EQ(code.size(), 8);
    EXPECT_TRUE(code.startsWith(QLatin1Char('2')));
    TavlemBottomSheet* dialog = openSheet(QStringLiteral("print-count-dialog"));
    ASSERT_TRUE(dialog);
    auto* field = dialog->findChild<QLineEdit*>(QStringLiteral("number-field"));
    // Labels are whole pieces: 1.5 keeps the dialog open, and the 2 entered next becomes the
    // number of copies in the job.
    fill(field, QStringLiteral("1.5"));
    activate(dialog->findChild<QPushButton*>(QStringLiteral("number-confirm")));
    EXPECT_TRUE(dialog->isVisible());
    fill(field, QStringLiteral("2"));
    activate(dialog->findChild<QPushButton*>(QStringLiteral("number-confirm")));
    ASSERT_TRUE(waitUntil([&] { return !printer->jobs.isEmpty(); }));
    EXPECT_EQ(printer->jobs.first().first, QStringLiteral("Tavlem_Barcodes"));
    EXPECT_EQ(printer->jobs.first().second, 2);
}

TEST_F(InventoryCategoryProductsTest, ProductsChangedElsewhereShowUpAndOnlyThoseOfTheCategory) {
    const QString cover = QStringLiteral("جراب");
    // Raises the count from 5 to 7 through the store and not through the page; the row must pick
    // it up without being reopened.
    LocalProductStore::instance().adjustCount(kShop, ids.value(cover), 2, QStringLiteral("dev-1"),
                                              QStringLiteral("op-1"));
    EXPECT_TRUE(waitUntil([&] {
        InventoryProductRow* shown = row(cover);
        return shown && shown->accessibleDescription() == QStringLiteral("الكمية: 7");
    }));

    storeLocalProduct(kShop, QStringLiteral("سماعة"), QStringLiteral("صوتيات"), 50, 1);
    // The category name begins with a blank. The match is exact, so this product stays out
    // although the name looks the same.
    storeLocalProduct(kShop, QStringLiteral("قلم"), QStringLiteral(" إكسسوارات"), 5, 1);
    storeLocalProduct(kShop, QStringLiteral("حامل"), QStringLiteral("إكسسوارات"), 30, 2);
    // This product is stored last, so once it is shown the two before it have had their chance to
    // appear as well. 4 + 1 gives the 5 checked next.
    ASSERT_TRUE(waitUntil([&] { return rowNames().contains(QStringLiteral("حامل")); }));
    EXPECT_EQ(rowNames().size(), 5) << "products of another category, even one named but for a blank, stay out";

    // The product is read back in full before the category is changed, because upsertLocal is
    // given the whole model and not just the changed field.
    ProductModel moved = LocalProductStore::instance().fetchProductsByIds(kShop, {ids.value(cover)}).first();
    moved.categoryName = QStringLiteral("صوتيات");
    LocalProductStore::instance().upsertLocal(kShop, QStringLiteral("dev-1"), QStringLiteral("op-2"), ids.value(cover),
                                              moved);
    LocalProductStore::instance().markDeleted(ids.value(QStringLiteral("شاحن عادي")), kShop);
    // One product moved away and one was deleted, so 5 - 2 = 3 rows remain.
    ASSERT_TRUE(waitUntil([&] { return rowNames().size() == 3; }));
    EXPECT_FALSE(rowNames().contains(cover));
    // Of the three left, the fast charger and the cable have a classification and the new holder
    // has none, hence 2.
    EXPECT_EQ(page->findChild<QPushButton*>(QStringLiteral("mode-classifications"))->text(),
              QStringLiteral("التصنيفات (2)"))
        << "the bars follow the same list";
}

// A category without products, opened from its card by keys.
class InventoryEmptyCategoryKeysTest : public InventoryKeysTest {};

TEST_F(InventoryEmptyCategoryKeysTest, TheSelectionWaitingForTheRowsGoesToTheBackButtonWhichLeavesThePage) {
    category(QStringLiteral("فارغ"));
    openPage();
    QWidget* card = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        const auto cards = inventory->goods()->grid()->cards();
        card = cards.isEmpty() ? nullptr : cards.first();
        return card != nullptr;
    }));
    activate(card);
    auto* page = qobject_cast<InventoryCategoryProductsScreen*>(topPage());
    ASSERT_TRUE(page);
    // With no row to take it, the selection settles on the back button once the list is known to
    // be empty, so the keys always have a way out of the page.
    ASSERT_TRUE(waitUntil([&] { return host->selected() == page->backButton(); }));
    EXPECT_TRUE(shownTexts(page).contains(QStringLiteral("لا توجد منتجات في هذا القسم")));
    press(Qt::Key_Return);
    // A null top page means that nothing lies over the inventory page any more.
    EXPECT_TRUE(waitUntil([&] { return topPage() == nullptr; }));
}

// A category of 60 products, far more than the window shows.
class InventoryLongCategoryTest : public InventoryKeysTest {
protected:
    static constexpr int kLongCategory = 60;

    void SetUp() override {
        InventoryKeysTest::SetUp();
        // One time for all: the list orders them by name.
        db().execute(
            QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?1) "
                           "INSERT INTO v2_products (id, shop_id, firebase_doc_id, name, category_name, price_buy, "
                           "price_sell, count, barcode, created_at, updated_at) "
                           "SELECT 'long-' || i, ?2, 'long-' || i, ?3 || printf(' %02d', i), ?4, 5, 10, i, "
                           "'77' || printf('%06d', i), ?5, ?5 FROM n"),
            {kLongCategory, kShop, QStringLiteral("كابل"), QStringLiteral("كابلات"),
             QStringLiteral("2026-01-01T10:00:00.000")});
        openPage();
        // The screen is pushed directly with its category name, so no category card has to exist
        // for it.
        WarehousePage::push(
            inventory, new InventoryCategoryProductsScreen(
                           m_registry.find<InventoryProductsController>(), m_registry.find<WarehouseRepository>(),
                           {.categoryName = QStringLiteral("كابلات"), .scopeId = kShop, .printRouter = &printRouter}));
        page = qobject_cast<InventoryCategoryProductsScreen*>(topPage());
        ASSERT_TRUE(page);
        // Waits for some rows and not for 60, a number that never appears because only a screenful
        // is built.
        ASSERT_TRUE(waitUntil([&] { return !page->list()->shownRows().isEmpty(); }));
    }
    // Pads to two digits with zeros, matching the %02d used when the names were inserted; cable(1)
    // ends in 01.
    static QString cable(int i) { return QStringLiteral("كابل %1").arg(i, 2, 10, QLatin1Char('0')); }
    // Finds only rows that exist now; a product scrolled out of view gives null.
    QWidget* shownRow(const QString& name) const {
        for (InventoryProductRow* row : page->list()->shownRows())
            if (row->accessibleName() == name) return row;
        return nullptr;
    }
    QString selectedName() const { return host->selected() ? host->selected()->accessibleName() : QString(); }

    InventoryCategoryProductsScreen* page = nullptr;
};

TEST_F(InventoryLongCategoryTest, TheArrowsWalkEveryRowPastTheScreenAndEnterOpensTheProductUnderTheFrame) {
    EXPECT_LT(page->list()->shownRows().size(), 20) << "rows are made for the screen, not for every product";
    ASSERT_TRUE(navigateTo(shownRow(cable(1))));
    // Checked after every press, so a row skipped or repeated where the list begins to scroll
    // fails at that very product.
    for (int i = 2; i <= 40; ++i) {
        press(Qt::Key_Down);
        ASSERT_EQ(selectedName(), cable(i));
    }
    EXPECT_GT(page->list()->verticalScrollBar()->value(), 0);
    press(Qt::Key_Up);
    EXPECT_EQ(selectedName(), cable(39));

    press(Qt::Key_Return);
    QWidget* form = nullptr;
    ASSERT_TRUE(waitUntil(
        [&] { return (form = window->findChild<QWidget*>(QStringLiteral("product-form"))) && form->isVisible(); }));
    // The list has scrolled by now, so this catches a row that shows one product and opens
    // another. Both name and count must belong to number 39.
    EXPECT_EQ(form->findChild<QLineEdit*>(QStringLiteral("form-name"))->text(), cable(39));
    EXPECT_EQ(form->findChild<QLineEdit*>(QStringLiteral("form-count"))->text(), QStringLiteral("39.0"));
}
