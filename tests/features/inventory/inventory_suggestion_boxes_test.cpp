// The add sheet's suggestion boxes, keys only: catalogue products under the
// name and barcode, classifications of the chosen category, and supplier
// names from the debt records and customers under the review's supplier field.
#include "inventory_keys_fixture.h"

#include "features/inventory/add_sheets/inventory_add_sheet.h"
#include "features/inventory/add_sheets/purchase_review_sheet.h"
#include "features/inventory/inventory_suggestion_boxes.h"
#include "repositories/customer_repository.h"
#include "repositories/product_repository.h"
#include "repositories/transaction_repository.h"
#include "support/screenshots.h"
#include "ui/widgets/tavlem_card_grid.h"

#include <QComboBox>
#include <QLineEdit>

namespace {
// An empty barcode or classification leaves the optional unset instead of holding an empty string.
// No wholesale price is set, which the catalogue test relies on when it expects the selling price
// in that field.
ProductModel suggestedProduct(const QString& name, const QString& category, const QString& barcode = {},
                              const QString& classification = {}) {
    ProductModel product;
    product.name = name;
    product.categoryName = category;
    product.priceBuy = 10;
    product.priceSell = 12.5;
    product.count = 4;
    if (!barcode.isEmpty()) product.barcode = barcode;
    if (!classification.isEmpty()) product.classificationName = classification;
    return product;
}
} // namespace

// The tests share one order of steps: store the data, open the page, open the purchase form, type
// into a field, wait with settled(), then read the box's titles. Reading them before settled()
// could give the list of the previous query.
class InventorySuggestionBoxesTest : public InventoryKeysTest {
protected:
    // Called before openPage(), so the products are in place before a box looks anything up.
    void store(const QString& id, const ProductModel& product) {
        awaitTask(m_registry.find<ProductRepository>()->upsertProduct(id, product));
    }
    // Gives null when no sheet gets ready, which callers must check. An empty category leaves the
    // category box as the sheet opened it.
    InventoryAddSheet* openPurchase(const QString& category) {
        activate(inventory->wideAddButton());
        InventoryAddSheet* sheet = nullptr;
        waitUntil([&] {
            // findChildren() also returns hidden sheets, so visibility is checked, and the sheet
            // counts only once its draft is ready.
            for (auto* s : window->findChildren<InventoryAddSheet*>())
                if (s->isVisible() && s->isDraftReady()) sheet = s;
            return sheet != nullptr;
        });
        if (!sheet) return nullptr;
        activate(buttonIn(sheet, QStringLiteral("شراء بضاعة")));
        if (!category.isEmpty()) {
            navigateTo(sheet->categoryBox());
            // findText() gives -1 for a name the box doesn't list, and that index would clear the
            // choice. The category therefore has to be created before the page opens.
            sheet->categoryBox()->setCurrentIndex(sheet->categoryBox()->findText(category));
        }
        return sheet;
    }
    // Replaces the text of `field` by typed keys and leaves it with Enter.
    void typeInto(QLineEdit* field, const QString& text) {
        // A failed ASSERT returns from this helper alone; the calling test runs on with the
        // failure recorded.
        ASSERT_TRUE(navigateTo(field)) << field->objectName().toStdString();
        // A letter goes in first so that there is something to select. Backspace on an empty field
        // would change nothing and signal no change of text.
        typeKeys(QStringLiteral("x"));
        field->selectAll();
        if (text.isEmpty())
            press(Qt::Key_Backspace);
        else
            typeKeys(text);
        press(Qt::Key_Return);
    }
    // Waits for the box's pause and lookup to end.
    bool settled(InventorySuggestionBox* box) {
        // Both states are needed: during the pause after a key the lookup is pending but not yet
        // loading, and once it runs the box is loading. False means the wait ran out.
        return waitUntil([&] { return !box->hasPendingLookup() && !box->isLoading(); });
    }
    // `index` must name an existing row, since the item is used without a check.
    QWidget* row(InventorySuggestionBox* box, int index) { return box->results()->rows()->itemAt(index)->widget(); }
};

TEST_F(InventorySuggestionBoxesTest, CatalogueProductsFollowTheNameTheBarcodeAndTheChosenCategory) {
    // The blanks around the category of p1 must not keep it out of شواحن. p3 is the
    // counterexample: its name holds شاحن and its barcode 2211 holds "11", but it belongs to the
    // other category.
    category(QStringLiteral("شواحن"));
    category(QStringLiteral("كابلات"));
    store(QStringLiteral("p1"),
          suggestedProduct(QStringLiteral("شاحن سريع"), QStringLiteral(" شواحن "), QStringLiteral("1188")));
    store(QStringLiteral("p2"),
          suggestedProduct(QStringLiteral("شاحن عادي"), QStringLiteral("شواحن"), {}, QStringLiteral(" سريع ")));
    store(QStringLiteral("p3"),
          suggestedProduct(QStringLiteral("كابل شاحن"), QStringLiteral("كابلات"), QStringLiteral("2211")));
    openPage();
    InventoryAddSheet* sheet = openPurchase(QStringLiteral("شواحن"));
    ASSERT_TRUE(sheet);
    InventoryProductCatalogSuggestionBox* box = sheet->catalogueBox();
    ASSERT_TRUE(box);
    const InventoryAddFields& f = sheet->fields();

    // One letter within a category: the category's products whose name holds it.
    typeInto(f.productName, QStringLiteral("ش"));
    ASSERT_TRUE(settled(box));
    EXPECT_EQ(box->shownTitles().size(), 2) << box->shownTitles().join('|').toStdString();
    EXPECT_FALSE(box->shownTitles().contains(QStringLiteral("كابل شاحن")));

    // A one-character barcode leaves the name as the query; two characters search by barcode.
    typeInto(f.productName, QStringLiteral("شاحن"));
    // The barcode of p1, 1188, begins with "1" and p2 has none, so a search by barcode would leave
    // one row at most. Two rows show that the name still decides.
    typeInto(f.barcode, QStringLiteral("1"));
    ASSERT_TRUE(settled(box));
    EXPECT_EQ(box->shownTitles().size(), 2);
    typeInto(f.barcode, QStringLiteral("11"));
    ASSERT_TRUE(settled(box));
    EXPECT_EQ(box->shownTitles(), QStringList{QStringLiteral("شاحن سريع")});
    saveScreenshot(window.get(), QStringLiteral("inventory-catalogue-suggestions"));

    // A tap fills the form; the texts it writes start no lookup.
    typeInto(f.barcode, QString());
    typeInto(f.productName, QStringLiteral("عادي"));
    ASSERT_TRUE(settled(box));
    ASSERT_EQ(box->shownTitles(), QStringList{QStringLiteral("شاحن عادي")});
    // 7 differs from the stored count of 4, so the check after the tap shows that the quantity
    // typed for this purchase is kept and not overwritten by the stock.
    f.quantity->setText(QStringLiteral("7"));
    activate(row(box, 0));
    EXPECT_EQ(f.productName->text(), QStringLiteral("شاحن عادي"));
    EXPECT_EQ(f.buy->text(), QStringLiteral("10"));
    EXPECT_EQ(f.sell->text(), QStringLiteral("12.50"));
    EXPECT_EQ(f.wholesale->text(), QStringLiteral("12.50")); // no wholesale price: the selling price
    EXPECT_EQ(f.classification->text(), QStringLiteral("سريع"));
    EXPECT_EQ(f.quantity->text(), QStringLiteral("7"));
    EXPECT_EQ(sheet->categoryBox()->currentText(), QStringLiteral("شواحن"));
    // Read without waiting: a lookup started by the filled texts would still be pending at this
    // point.
    EXPECT_TRUE(box->shownTitles().isEmpty());
    EXPECT_FALSE(box->hasPendingLookup());
    EXPECT_FALSE(f.productName->hasFocus());

    // Clearing both fields empties the list at once.
    typeInto(f.productName, QStringLiteral("شا"));
    ASSERT_TRUE(settled(box));
    ASSERT_FALSE(box->shownTitles().isEmpty());
    f.productName->clear();
    f.barcode->clear();
    EXPECT_TRUE(box->shownTitles().isEmpty());
    EXPECT_FALSE(box->hasPendingLookup());
}

TEST_F(InventorySuggestionBoxesTest, ClassificationsComeFromTheChosenCategoryWhateverItsBlanksAndCase) {
    // c1, c2 and c3 write the category in three ways and must all count as "Chargers". The
    // classification of c3 equals that of c1 once trimmed, so three products give two suggestions,
    // while c4 stays out.
    category(QStringLiteral("Chargers"));
    store(QStringLiteral("c1"),
          suggestedProduct(QStringLiteral("a"), QStringLiteral("  chargers "), {}, QStringLiteral("سريع")));
    store(QStringLiteral("c2"),
          suggestedProduct(QStringLiteral("b"), QStringLiteral("CHARGERS"), {}, QStringLiteral("سريع جدا")));
    store(QStringLiteral("c3"),
          suggestedProduct(QStringLiteral("c"), QStringLiteral("Chargers"), {}, QStringLiteral(" سريع ")));
    store(QStringLiteral("c4"),
          suggestedProduct(QStringLiteral("d"), QStringLiteral("Other"), {}, QStringLiteral("بطيء")));
    openPage();
    // No category chosen: nothing, whatever is typed.
    InventoryAddSheet* sheet = openPurchase(QString());
    ASSERT_TRUE(sheet);
    InventoryClassificationSuggestionBox* box = sheet->classificationBox();
    // This letter occurs in all the stored Chargers classifications, so the empty list comes from
    // the missing category and not from the query.
    typeInto(sheet->fields().classification, QStringLiteral("س"));
    ASSERT_TRUE(settled(box));
    EXPECT_TRUE(box->shownTitles().isEmpty());

    sheet->categoryBox()->setCurrentIndex(sheet->categoryBox()->findText(QStringLiteral("Chargers")));
    typeInto(sheet->fields().classification, QString());
    // Waits for the two titles themselves. Their order is not part of the check, hence the
    // comparison as sets.
    ASSERT_TRUE(waitUntil([&] { return box->shownTitles().size() == 2; }));
    const QStringList both = box->shownTitles();
    EXPECT_EQ(QSet<QString>(both.cbegin(), both.cend()),
              (QSet<QString>{QStringLiteral("سريع"), QStringLiteral("سريع جدا")}));
    // The shorter one typed: only the longer one is left.
    typeInto(sheet->fields().classification, QStringLiteral("سريع"));
    // Both classifications contain the typed text; the one equal to it is left out, as it would
    // add nothing.
    ASSERT_TRUE(settled(box));
    EXPECT_EQ(box->shownTitles(), QStringList{QStringLiteral("سريع جدا")});
    // A tap writes it; the list stays and hides what the field holds.
    activate(row(box, 0));
    EXPECT_EQ(sheet->fields().classification->text(), QStringLiteral("سريع جدا"));
    // The tapped text is now the query, so the list is looked up again, unlike after a catalogue
    // tap. The shorter classification does not contain it and the longer one equals it, which
    // leaves nothing.
    ASSERT_TRUE(settled(box));
    EXPECT_TRUE(box->shownTitles().isEmpty());
}

TEST_F(InventorySuggestionBoxesTest, SupplierNamesComeFromDebtRecordsThenCustomersOnce) {
    auto customers = m_registry.find<CustomerRepository>();
    // منى is stored first yet expected last, because names from debt records go ahead of
    // customers. The blanks around the second name make it a duplicate of the debt record's person
    // only after trimming.
    for (const QString& name : {QStringLiteral("منى"), QStringLiteral(" مورد أ ")})
        awaitTask(customers->upsertCustomer(CustomerModel{{}, {}, name}, QString()));
    TransactionRepository debts;
    TransactionModel entry;
    entry.name = QStringLiteral("مورد أ");
    entry.debtType = QStringLiteral("له");
    entry.amount = 10;
    awaitTask(debts.createTransaction(entry));
    category(QStringLiteral("شواحن"));
    store(QStringLiteral("s1"), suggestedProduct(QStringLiteral("شاحن"), QStringLiteral("شواحن")));
    openPage();
    InventoryAddSheet* sheet = openPurchase(QStringLiteral("شواحن"));
    ASSERT_TRUE(sheet);
    // A catalogue line in the cart opens the review.
    typeInto(sheet->fields().productName, QStringLiteral("شاحن"));
    ASSERT_TRUE(settled(sheet->catalogueBox()));
    // The tap fills in the name and prices, so the line can go to the cart with nothing more
    // typed.
    activate(row(sheet->catalogueBox(), 0));
    activate(buttonIn(sheet, QStringLiteral("إضافة للسلة")));
    // The line must be in the cart before the confirm button is pressed, since the review is
    // opened from the cart.
    ASSERT_TRUE(waitUntil([&] { return sheet->cart().size() == 1; }));
    activate(sheet->findChild<QPushButton*>(QStringLiteral("purchase-confirm")));
    PurchaseReviewSheet* review = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        for (auto* s : window->findChildren<PurchaseReviewSheet*>())
            if (s->isVisible()) review = s;
        return review != nullptr;
    }));
    SupplierCustomerSuggestionBox* box = review->supplierBox();
    ASSERT_TRUE(box);
    // Empty: the first names, the debt record's person first and only once.
    ASSERT_TRUE(waitUntil([&] { return !box->shownTitles().isEmpty(); }));
    EXPECT_EQ(box->shownTitles(), (QStringList{QStringLiteral("مورد أ"), QStringLiteral("منى")}));
    saveScreenshot(window.get(), QStringLiteral("inventory-supplier-suggestions"));
    // Both names begin with this letter, so the empty list shows that a single letter suggests
    // nothing here. An empty field does list names, and two letters start the search.
    typeInto(review->supplierField(), QStringLiteral("م"));
    ASSERT_TRUE(settled(box));
    EXPECT_TRUE(box->shownTitles().isEmpty());
    typeInto(review->supplierField(), QStringLiteral("مو"));
    ASSERT_TRUE(settled(box));
    EXPECT_EQ(box->shownTitles(), QStringList{QStringLiteral("مورد أ")});
    activate(row(box, 0));
    EXPECT_EQ(review->supplierField()->text(), QStringLiteral("مورد أ"));
    // The name is six characters long, counting the blank, so the cursor stands at its end.
    EXPECT_EQ(review->supplierField()->cursorPosition(), 6);
    // Checked at once, as in the catalogue test: the name written by the tap must not start a
    // lookup of its own.
    EXPECT_TRUE(box->shownTitles().isEmpty());
    EXPECT_FALSE(box->hasPendingLookup());
}
