// The products page of one category, keys only: the view by classification
// and group, the search, stocktaking (only the count is written) and labels
// with a generated code.
#include "inventory_keys_fixture.h"

#include "features/inventory/inventory_category_products_screen.h"
#include "features/inventory/inventory_goods_categories_tab.h"
#include "features/warehouses/warehouse_ui.h"
#include "support/screenshots.h"
#include "support/stored_product.h"
#include "ui/widgets/tavlem_bottom_sheet.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>

class InventoryCategoryProductsTest : public InventoryKeysTest {
protected:
    void SetUp() override {
        InventoryKeysTest::SetUp();
        category(QStringLiteral("إكسسوارات"));
        const struct {
            const char* name;
            const char* classification;
            const char* group;
        } goods[] = {{"شاحن 20 وات", "شواحن", "سريع"}, {"شاحن عادي", "شواحن", "عادي"},
                     {"كابل تايب سي", "كابلات", nullptr}, {"جراب", nullptr, nullptr}};
        for (const auto& g : goods) {
            const QString id = *storeLocalProduct(kShop, QString::fromUtf8(g.name), QStringLiteral("إكسسوارات"), 20, 5)
                                    .documentId;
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
        ASSERT_TRUE(waitUntil([&] { return rowNames().size() == 4; }));
    }
    QStringList rowNames() const {
        QStringList names;
        for (QWidget* row : page->list()->widget()->findChildren<QWidget*>(QStringLiteral("product-row")))
            names << row->accessibleName();
        return names;
    }
    QWidget* row(const QString& name) const {
        for (QWidget* row : page->list()->widget()->findChildren<QWidget*>(QStringLiteral("product-row")))
            if (row->accessibleName() == name) return row;
        return nullptr;
    }
    QStringList chips(const QString& bar) const {
        QStringList texts;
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
            for (auto* sheet : window->findChildren<TavlemBottomSheet*>())
                if (sheet->isVisible() && sheet->findChild<QWidget*>(content)) found = sheet;  // inside its help body
            return found != nullptr;
        });
        return found;
    }
    // Long-presses the row and picks the option of the product's sheet.
    void option(const QString& product, const QString& target) {
        activate(row(product), Qt::ShiftModifier);
        TavlemBottomSheet* options = openSheet(QStringLiteral("product-options"));
        ASSERT_TRUE(options);
        activate(options->findChild<QPushButton*>(target));
    }
    double stored(const QString& column, const QString& product) {
        return db().selectOne(QStringLiteral("SELECT ") + column + QStringLiteral(" AS v FROM v2_products WHERE id = ?"),
                              {ids.value(product)}).value(QStringLiteral("v")).toDouble();
    }

    QHash<QString, QString> ids;
    InventoryCategoryProductsScreen* page = nullptr;
};

TEST_F(InventoryCategoryProductsTest, ClassificationsAndGroupsNarrowTheListAndDecideWhenTheSearchApplies) {
    QPushButton* classMode = page->findChild<QPushButton*>(QStringLiteral("mode-classifications"));
    EXPECT_EQ(classMode->text(), QStringLiteral("التصنيفات (3)"));
    activate(classMode);
    EXPECT_EQ(chips(QStringLiteral("classification-bar")),
              (QStringList{QStringLiteral("كل التصنيفات"), QStringLiteral("شواحن"), QStringLiteral("كابلات")}));
    EXPECT_EQ(rowNames().size(), 3);
    // No classification chosen: the search does not narrow.
    fill(page->searchField(), QStringLiteral("كابل"));
    EXPECT_EQ(rowNames().size(), 3);

    activate(chip(QStringLiteral("classification-bar"), QStringLiteral("شواحن")));
    EXPECT_EQ(chips(QStringLiteral("group-bar")),
              (QStringList{QStringLiteral("كل المجموعات"), QStringLiteral("سريع"), QStringLiteral("عادي")}));
    // A classification without a group: the search applies.
    EXPECT_TRUE(rowNames().isEmpty());
    EXPECT_TRUE(page->findChild<QLabel*>(QStringLiteral("products-empty"))->isVisible());
    // A group chosen: the search does not narrow.
    activate(chip(QStringLiteral("group-bar"), QStringLiteral("سريع")));
    EXPECT_EQ(rowNames(), QStringList{QStringLiteral("شاحن 20 وات")});
    saveScreenshot(window.get(), QStringLiteral("inventory-category-products"));

    activate(page->findChild<QPushButton*>(QStringLiteral("mode-all")));
    fill(page->searchField(), QStringLiteral("جراب"));
    EXPECT_EQ(rowNames(), QStringList{QStringLiteral("جراب")});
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
    EXPECT_TRUE(dialog->isVisible());
    fill(field, QStringLiteral("0"));
    activate(dialog->findChild<QPushButton*>(QStringLiteral("number-confirm")));
    ASSERT_TRUE(waitUntil([&] { return stored(QStringLiteral("count"), charger) == 0; }));
    EXPECT_DOUBLE_EQ(stored(QStringLiteral("price_sell"), charger), 99);
    const DbRow queued = db().selectOne(QStringLiteral("SELECT payload FROM local_outbox_operations WHERE "
                                                       "action = 'upsert_product' ORDER BY rowid DESC LIMIT 1"));
    EXPECT_TRUE(queued.value(QStringLiteral("payload")).toString().contains(QStringLiteral("\"setsCount\":true")));
}

TEST_F(InventoryCategoryProductsTest, LabelsOfAProductWithoutBarcodeGetAFreshCodeFirst) {
    const QString cover = QStringLiteral("جراب");
    option(cover, QStringLiteral("productMenu.print"));
    ASSERT_TRUE(waitUntil([] { return QApplication::activeModalWidget() != nullptr; }));
    activate(buttonIn(QApplication::activeModalWidget(), QStringLiteral("توليد وطباعة")));
    ASSERT_TRUE(waitUntil([] { return notice() == QStringLiteral("تم توليد الباركود بنجاح ✅"); }));
    const QString code = db().selectOne(QStringLiteral("SELECT barcode FROM v2_products WHERE id = ?"),
                                        {ids.value(cover)}).value(QStringLiteral("barcode")).toString();
    EXPECT_EQ(code.size(), 8);
    EXPECT_TRUE(code.startsWith(QLatin1Char('2')));
    TavlemBottomSheet* dialog = openSheet(QStringLiteral("print-count-dialog"));
    ASSERT_TRUE(dialog);
    auto* field = dialog->findChild<QLineEdit*>(QStringLiteral("number-field"));
    fill(field, QStringLiteral("1.5"));
    activate(dialog->findChild<QPushButton*>(QStringLiteral("number-confirm")));
    EXPECT_TRUE(dialog->isVisible());
    fill(field, QStringLiteral("2"));
    activate(dialog->findChild<QPushButton*>(QStringLiteral("number-confirm")));
    ASSERT_TRUE(waitUntil([&] { return !printer->jobs.isEmpty(); }));
    EXPECT_EQ(printer->jobs.first().first, QStringLiteral("Tavlem_Barcodes"));
    EXPECT_EQ(printer->jobs.first().second, 2);
}
