// The inventory tours over the real sheets and the real products page, opened
// as help previews above a page stack in a 1280x800 window over a real
// database file: each runs over every step of its catalogue, changes nothing
// and closes when its tour ends.
#include "features/history/history_fixture.h"

#include "app/feature_help_previews.h"
#include "features/help/page_tour_surface.h"
#include "features/inventory/inventory_category_products_screen.h"
#include "features/inventory/inventory_help.h"
#include "support/await_task.h"
#include "support/screenshots.h"
#include "ui/help/page_help.h"
#include "ui/help/sheet_help_body.h"
#include "ui/help/sheet_help_frame.h"
#include "ui/widgets/tavlem_bottom_sheet.h"
#include "ui/widgets/tavlem_page_stack.h"

#include <QApplication>
#include <QLabel>
#include <QLayout>
#include <QPushButton>

// Adds a page stack to the inherited window, plus helpers that find the running tour and count
// rows. This class stores no data of its own, and the tests rely on that when they expect 0 rows
// at the end.
class InventoryToursTest : public HistoryPageTest {
protected:
    // The stack joins the layout of the window before it is shown, and the window is activated so
    // that the Escape presses have a focus to go to.
    void SetUp() override {
        HistoryPageTest::SetUp();
        base = new QLabel(QStringLiteral("الصفحة"));
        stack = new TavlemPageStack(base, window.get());
        window->layout()->addWidget(stack);
        window->show();
        window->activateWindow();
        processEvents();
    }

    // The help body of the topmost shown sheet.
    SheetHelpBody* topBody() const {
        // The last visible sheet that holds a help body wins, and visible sheets without one are
        // passed over. Returns null while no such sheet is up, so callers poll it.
        SheetHelpBody* top = nullptr;
        for (TavlemBottomSheet* sheet : window->findChildren<TavlemBottomSheet*>())
            if (sheet->isVisible())
                if (auto* body = sheet->findChild<SheetHelpBody*>()) top = body;
        return top;
    }

    // Counts by selecting one constant per row. The table name is pasted into the SQL unquoted, so
    // pass plain literal names as the tests do.
    static int rows(const char* table) {
        return TavlemLocalDatabase::instance()
            .openedDatabase()
            .select(QStringLiteral("SELECT 1 FROM %1").arg(QLatin1String(table)))
            .size();
    }

    QLabel* base = nullptr;
    TavlemPageStack* stack = nullptr;
};

// For each section the steps on offer must equal the catalogue's, and ending the tour must end the
// preview and take away the page under it.
TEST_F(InventoryToursTest, EachSheetPreviewRunsItsTourOverEveryStepAndClosesWhenItEnds) {
    // The product sheets open over the products page of the preview, which closes with them.
    const struct {
        const char* section;
        // True when the preview puts the products page under its sheet, which makes the expected
        // depth 1 and not 0.
        bool overPage;
    } cases[] = {{"purchaseReview", false}, {"productMenu", true}, {"productAdd", true},
                 {"productEdit", true},     {"count", true},       {"print", true}};
    for (const auto& item : cases) {
        SCOPED_TRACE(item.section);
        const QString section = QString::fromLatin1(item.section);
        // The expected steps are read from the catalogue itself, so a step added there is demanded
        // here without an edit, and fails until its control is registered in the sheet.
        const QList<PageHelpStep> steps = inventoryDetailHelpSteps(section);
        auto preview = featureHelpPreviews(posRoot()).show(base, {QStringLiteral("inventory"), section, {}, {}});
        SheetHelpBody* body = nullptr;
        // The condition assigns body on each poll and then asks for an active tour, so body is set
        // and its tour running once the wait succeeds.
        ASSERT_TRUE(waitUntil([&] { return (body = topBody()) && body->controller()->active(); }));
        processEvents();
        EXPECT_EQ(stack->depth(), item.overPage ? 1 : 0);
        // Ids are collected into lists and not sets, so a wrong order fails as well as a missing
        // step.
        QStringList shown, expected;
        for (const PageHelpStep& step : body->controller()->availableSteps()) shown << step.id;
        for (const PageHelpStep& step : steps) expected << step.id;
        EXPECT_EQ(shown, expected) << "every step's control is registered and shown in the sheet";
        EXPECT_EQ(body->controller()->title(), QStringLiteral("دليل المخزون"));
        auto* subtitle = body->frame()->header()->findChild<QLabel*>(QStringLiteral("help-subtitle"));
        ASSERT_TRUE(subtitle);
        // Only the start of the text is compared, which leaves room for more after the step's
        // title. The first step is taken without a check, so the catalogue must not be empty for
        // these sections.
        EXPECT_TRUE(
            subtitle->text().startsWith(QStringLiteral("معاينة تعليمية • شرح المخزون ← ") + steps.first().title));
        if (section == u"productEdit") saveScreenshot(window.get(), QStringLiteral("inventory-product-edit-tour"));
        // Escape ends the tour, and the test closes nothing else itself: sheet and page must go as
        // a result of it.
        press(Qt::Key_Escape);
        EXPECT_TRUE(waitUntil([&] { return preview.isReady(); })) << "the preview closes when its tour ends";
        EXPECT_TRUE(waitUntil([&] { return stack->depth() == 0; }));
    }
}

TEST_F(InventoryToursTest, TheBarcodeScanButtonOfAToursProductFormOpensNothing) {
    auto preview =
        featureHelpPreviews(posRoot()).show(base, {QStringLiteral("inventory"), QStringLiteral("productAdd"), {}, {}});
    SheetHelpBody* body = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (body = topBody()) && body->controller()->active(); }));
    // Looked up inside the tour's body, so a scan button elsewhere in the window cannot be taken
    // for it.
    auto* scan = body->findChild<QPushButton*>(QStringLiteral("barcode-scan"));
    ASSERT_TRUE(scan);
    scan->click();
    processEvents();
    // Covers two ways a dialog could show itself: a visible "dialog-field" widget inside the
    // window, or a modal window of its own, which a search of the window's children might not
    // find.
    const auto dialogField = [&] {
        for (QWidget* field : window->findChildren<QWidget*>(QStringLiteral("dialog-field")))
            if (field->isVisible()) return true;
        return QApplication::activeModalWidget() != nullptr;
    };
    EXPECT_FALSE(dialogField());
    press(Qt::Key_Escape);
    EXPECT_TRUE(waitUntil([&] { return preview.isReady(); }));
}

// Here the tour lives on the page and not in a sheet, so its controller comes from the page's tour
// surface and topBody() is of use only for the nested menu.
TEST_F(InventoryToursTest, TheProductsPagePreviewToursTheWholePageAndItsCardOpensTheProductMenu) {
    auto preview =
        featureHelpPreviews(posRoot()).show(base, {QStringLiteral("inventory"), QStringLiteral("products"), {}, {}});
    ASSERT_TRUE(waitUntil([&] { return stack->depth() == 1; }));
    // The cast gives null if some other page is on top, which the next line turns into a failure.
    auto* page = qobject_cast<InventoryCategoryProductsScreen*>(stack->top());
    ASSERT_TRUE(page);
    auto* surface = page->findChild<PageTourSurface*>();
    ASSERT_TRUE(surface);
    PageHelpController* tour = surface->controller();
    ASSERT_TRUE(waitUntil([&] { return tour->active(); })) << "a preview starts its tour by itself";
    processEvents();
    EXPECT_EQ(tour->availableSteps().size(), inventoryDetailHelpSteps(QStringLiteral("products")).size())
        << "the example is shown by classification and group, so every bar is on screen";
    EXPECT_FALSE(surface->helpOrb());
    EXPECT_EQ(tour->title(), QStringLiteral("دليل منتجات القسم"));
    auto* subtitle = page->findChild<QLabel*>(QStringLiteral("help-subtitle"));
    ASSERT_TRUE(subtitle);
    EXPECT_EQ(subtitle->text(), QStringLiteral("معاينة تعليمية • منتجات القسم"));
    // Stays -1 when the step is not on offer. The index is searched in availableSteps(), the list
    // whose positions goTo is given here.
    int list = -1;
    for (int i = 0; i < tour->availableSteps().size(); ++i)
        if (tour->availableSteps().at(i).id == u"products.list") list = i;
    ASSERT_GE(list, 0);
    tour->goTo(list);
    processEvents();
    saveScreenshot(window.get(), QStringLiteral("inventory-products-tour"));

    // The card's "اشرح إجراءات المنتج": the menu's own tour over a second preview page.
    tour->onAction(QStringLiteral("productMenu"), nullptr);
    SheetHelpBody* menu = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (menu = topBody()) && menu->controller()->active(); }));
    // The products page under tour is the first page, and the menu's own preview adds a second.
    EXPECT_EQ(stack->depth(), 2);
    // The first Escape must reach only the nested tour, taking the depth from 2 to 1; the second
    // one below ends the page's tour and with it the preview.
    press(Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return stack->depth() == 1; })) << "Esc ends the nested tour, which closes its preview";
    EXPECT_TRUE(tour->active()) << "the page's tour goes on";

    press(Qt::Key_Escape);
    EXPECT_TRUE(waitUntil([&] { return preview.isReady(); }));
    EXPECT_EQ(stack->depth(), 0);
    // By now two previews have been opened and closed, and neither may have stored its example
    // product or queued an operation.
    EXPECT_EQ(rows("v2_products"), 0);
    EXPECT_EQ(rows("local_outbox_operations"), 0);
}

// The six add sections share one catalogue and differ in where they start: "wallet" begins at
// add.wallet.mode, "walletCharge" at add.wallet.select, yet both offer as many steps as
// inventoryAddHelpSteps() has.
TEST_F(InventoryToursTest, EachAddSheetPreviewStartsAtItsTaskAndItsCardsOpenTheReviewAndTheCart) {
    const struct {
        const char* section;
        const char* firstStep;
    } cases[] = {{"category", "add.category.mode"}, {"purchase", "add.purchase.category"},
                 {"wallet", "add.wallet.mode"},     {"walletCharge", "add.wallet.select"},
                 {"machine", "add.machine.mode"},   {"machineCharge", "add.machine.select"}};
    for (const auto& item : cases) {
        SCOPED_TRACE(item.section);
        auto preview = featureHelpPreviews(posRoot()).show(
            base, {QStringLiteral("inventory"), QString::fromLatin1(item.section), {}, {}});
        SheetHelpBody* body = nullptr;
        ASSERT_TRUE(waitUntil([&] { return (body = topBody()) && body->controller()->active(); }));
        processEvents();
        // Read before any key is pressed, so this is the step the preview chose to start at.
        EXPECT_EQ(body->controller()->currentStep().id, QString::fromLatin1(item.firstStep));
        EXPECT_EQ(body->controller()->availableSteps().size(), inventoryAddHelpSteps().size());
        if (QLatin1String(item.section) == QLatin1String("purchase")) {
            // "اشرح المورد والدفع" on the total's card: the review's tour above the add sheet's.
            body->controller()->onAction(QStringLiteral("purchaseReview"), nullptr);
            // Until the review's sheet is up, topBody() still gives the add sheet's body. The wait
            // therefore asks for a different body first, then for one that is not null and whose
            // tour is active.
            SheetHelpBody* review = nullptr;
            ASSERT_TRUE(
                waitUntil([&] { return (review = topBody()) != body && review && review->controller()->active(); }));
            EXPECT_EQ(review->controller()->availableSteps().size(),
                      inventoryDetailHelpSteps(QStringLiteral("purchaseReview")).size());
            press(Qt::Key_Escape);
            // Compares pointers: the same add sheet must come back to the top, not a newly built
            // one, with its tour still running.
            ASSERT_TRUE(waitUntil([&] { return topBody() == body; }));
            EXPECT_TRUE(body->controller()->active());
        }
        press(Qt::Key_Escape);
        EXPECT_TRUE(waitUntil([&] { return preview.isReady(); }));
    }
    // Checked once after the loop, so the zeros hold for all six previews together, the purchase
    // with its nested review included.
    EXPECT_EQ(rows("v2_categories"), 0);
    EXPECT_EQ(rows("v2_wallets"), 0);
    EXPECT_EQ(rows("local_outbox_operations"), 0);
}
