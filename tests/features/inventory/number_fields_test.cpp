// Every number field that opens with a value, in the forms of goods, purchases
// and warehouses: staff reach it with the arrow keys and type, and the digits
// replace the value instead of joining it.
#include "inventory_keys_fixture.h"

#include "features/inventory/add_sheets/inventory_add_sheet.h"
#include "features/inventory/add_sheets/purchase_review_sheet.h"
#include "features/inventory/inventory_category_products_screen.h"
#include "features/inventory/warehouses/warehouse_product_sheets.h"
#include "repositories/warehouse_repository.h"

#include <QComboBox>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>

namespace {

// Fields are reached in two ways. The product and warehouse forms are built directly and put in a
// bare window by show(), while the purchase fields need the real page, so purchase() and review()
// go through it step by step.
class NumberFieldsTest : public InventoryKeysTest {
protected:
    // `form` alone in a window of its own, driven by keys.
    void show(QWidget* form) {
        // Assigning a new window destroys the one held before, with its child widgets. The
        // services are published on it before the form is added.
        window = std::make_unique<QWidget>();
        m_services.publishOn(window.get());
        window->setLayoutDirection(Qt::RightToLeft);
        window->resize(1280, 800);
        auto* column = new QVBoxLayout(window.get());
        // From here the window owns the form, so resetting `window` deletes the form and its
        // fields too.
        form->setParent(window.get());
        column->addWidget(form);
        host = new KeyboardNavigationHost(window.get());
        window->show();
        window->activateWindow();
        // Keyboard focus needs an active window, so keys sent earlier could miss the field.
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
        processEvents();
    }
    // The count and the three prices all differ, so a getter that handed back the wrong field
    // would fail on its opening text.
    ProductModel product() const {
        ProductModel product;
        product.documentId = QStringLiteral("p1");
        product.name = QStringLiteral("كابل");
        product.categoryName = QStringLiteral("إكسسوارات");
        product.count = 0;
        product.priceBuy = 50;
        product.priceSell = 65;
        product.priceWholesale = 60;
        return product;
    }
    // Takes the getter as a member pointer, so one helper serves four fields. The form is shown
    // before the field is handed out, ready for keys.
    QLineEdit* productForm(QLineEdit* (InventoryProductForm::*field)() const) {
        auto* form = new InventoryProductForm(m_registry.find<WarehouseRepository>(), product(), true, false);
        show(form);
        return (form->*field)();
    }
    // Works like productForm(), but this form writes whole numbers without a decimal: 50 opens as
    // "50" here and as "50.0" there.
    QLineEdit* warehouseForm(QLineEdit* (WarehouseProductForm::*field)() const) {
        WarehouseProductStockModel stock{.productId = QStringLiteral("p1"),
                                         .name = QStringLiteral("كابل"),
                                         .priceBuy = 50,
                                         .priceSell = 65,
                                         .quantity = 3};
        auto* form = new WarehouseProductForm(m_registry.find<WarehouseRepository>(),
                                              WarehouseModel{QStringLiteral("w1"), QStringLiteral("مخزن أ")}, QString(),
                                              stock, printRouter);
        show(form);
        return (form->*field)();
    }
    // The add sheet on the purchase of goods.
    InventoryAddSheet* purchase() {
        openPage();
        activate(inventory->wideAddButton());
        InventoryAddSheet* sheet = nullptr;
        waitUntil([&] {
            for (auto* s : window->findChildren<InventoryAddSheet*>())
                if (s->isVisible() && s->isDraftReady()) sheet = s;
            return sheet != nullptr;
        });
        if (sheet) activate(buttonIn(sheet, QStringLiteral("شراء بضاعة")));
        return sheet;
    }
    // The review of a purchase of 5 pieces at 40.
    PurchaseReviewSheet* review() {
        // Created before purchase() opens the page, so that the category box can list it.
        category(QStringLiteral("إكسسوارات"));
        InventoryAddSheet* sheet = purchase();
        if (!sheet || !navigateTo(sheet->categoryBox())) return nullptr;
        sheet->categoryBox()->setCurrentIndex(sheet->categoryBox()->findText(QStringLiteral("إكسسوارات")));
        const InventoryAddFields& f = sheet->fields();
        fill(f.productName, QStringLiteral("سماعة"));
        // The review's label count is expected to open with this quantity, 5.
        fill(f.quantity, QStringLiteral("5"));
        fill(f.buy, QStringLiteral("40"));
        fill(f.sell, QStringLiteral("60"));
        activate(buttonIn(sheet, QStringLiteral("إضافة للسلة")));
        waitUntil([&] { return sheet->cart().size() == 1; });
        activate(sheet->findChild<QPushButton*>(QStringLiteral("purchase-confirm")));
        // Stays null when no review becomes visible, and the caller passes that on as a null
        // field.
        PurchaseReviewSheet* found = nullptr;
        waitUntil([&] {
            for (auto* s : window->findChildren<PurchaseReviewSheet*>())
                if (s->isVisible()) found = s;
            return found != nullptr;
        });
        return found;
    }
};

} // namespace

TEST_F(NumberFieldsTest, TypedDigitsReplaceTheValueAFieldOpensWith) {
    struct Field {
        const char* name;
        // A function and not a field, so each form is built only when its turn comes, after the
        // window of the previous one is gone.
        std::function<QLineEdit*()> open;
        const char* opensWith;
    };
    const QList<Field> fields{
        {"product count", [&] { return productForm(&InventoryProductForm::countField); }, "0.0"},
        {"product buying price", [&] { return productForm(&InventoryProductForm::buyField); }, "50.0"},
        {"product wholesale price", [&] { return productForm(&InventoryProductForm::wholesaleField); }, "60.0"},
        {"product selling price", [&] { return productForm(&InventoryProductForm::sellField); }, "65.0"},
        {"warehouse quantity", [&] { return warehouseForm(&WarehouseProductForm::quantityField); }, "3"},
        {"warehouse buying price", [&] { return warehouseForm(&WarehouseProductForm::buyField); }, "50"},
        {"warehouse selling price", [&] { return warehouseForm(&WarehouseProductForm::sellField); }, "65"},
        {"purchase quantity",
         [&] {
             InventoryAddSheet* sheet = purchase();
             return sheet ? sheet->fields().quantity : nullptr;
         },
         "1"},
        {"purchase review label count",
         [&] {
             PurchaseReviewSheet* sheet = review();
             // value(0) gives null when there is no first label field, which the test's ASSERT
             // then reports.
             return sheet ? sheet->labelFields().value(0) : nullptr;
         },
         "5"},
    };
    for (const Field& f : fields) {
        SCOPED_TRACE(f.name);
        QLineEdit* field = f.open();
        ASSERT_TRUE(field);
        EXPECT_EQ(field->text(), QString::fromUtf8(f.opensWith));
        // Arriving by keys is part of what is tested, as the value has to be ready for replacing
        // on arrival. Setting the focus directly would skip that path.
        ASSERT_TRUE(navigateTo(field));
        typeKeys(QStringLiteral("7"));
        // From "50", the key 7 must leave "7" and not a text that still holds the old digits. The
        // 5 after it must give "75"; a field that selected its text again at each key would end
        // with "5".
        EXPECT_EQ(field->text(), QStringLiteral("7"));
        typeKeys(QStringLiteral("5"));
        EXPECT_EQ(field->text(), QStringLiteral("75")) << "the next digits join the typed ones";
        press(Qt::Key_Return);
        // Deletes the window along with `field`, which must not be used after this. The next entry
        // starts with no form left over.
        window.reset();
        processEvents();
    }
}
