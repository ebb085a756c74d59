/*
 * Drives the sales page with key events sent to its window and checks where the selection frame,
 * the keyboard focus and the cart end up. A test that needs products stores them before it opens
 * the page, then openWithKeyboard builds the page and puts a KeyboardNavigationHost on its window.
 * From there press and typeKeys feed the keys, navigateTo steers the frame, and the outcome is
 * read from the host (selected, editedField, highlight) and from the page's own widgets. Effects
 * that may come after a timer or a reload are awaited with waitUntil; the others are checked
 * straight after the key.
 */
#include "home_pos_fixture.h"

#include "features/pos/invoice_number_field.h"
#include "features/pos/pos_controller.h"
#include "features/pos/pos_invoice_table.h"
#include "features/pos/pos_pickers_pane.h"
#include "features/pos/pos_search_row.h"
#include "features/pos/sale_action_sheet.h"
#include "local_db/local_category_store.h"
#include "local_db/local_outbox_service.h"
#include "local_db/tavlem_local_database.h"
#include "services/barcode_scanner.h"
#include "services/shop_context.h"
#include "support/screenshots.h"
#include "ui/widgets/keyboard_navigation_host.h"
#include "ui/widgets/line_limited_label.h"
#include "ui/widgets/tavlem_bottom_sheet.h"
#include "ui/widgets/tavlem_eye_button.h"
#include "ui/widgets/tavlem_list_tile.h"
#include "utils/app_preferences.h"

#include <QLineEdit>
#include <QTest>

namespace {

// The sales page driven by keys only, through the window as the platform sends them.
class KeyboardSalesTest : public HomePosTest {
protected:
    // Stores two categories before a page exists, so the goods pane starts with exactly two
    // category tiles. The base SetUp runs first, so that the fixture is in place before the stores
    // are written.
    void SetUp() override {
        HomePosTest::SetUp();
        // A fresh UUID for each name keeps the two writes distinct; the device, the operator and
        // the shop are the same for both.
        for (const char* name : {"مشروبات", "منظفات"})
            LocalCategoryStore::instance().upsertLocal(
                CategoryModel{std::nullopt, QString::fromUtf8(name)}, QStringLiteral("dev-0"),
                LocalOutboxService::instance().generateUuidV4(), QStringLiteral("op-0"), m_shopId);
    }
    // The host is built on m_window after openScreen has run. Tests call this before navigateTo,
    // which reads m_host without a null check. The fixed size of 1280 by 800 keeps the layout, and
    // so the way the arrows take, the same from run to run.
    HomePosScreen* openWithKeyboard() {
        HomePosScreen* screen = openScreen({1280, 800});
        m_host = new KeyboardNavigationHost(m_window.get());
        processEvents();
        return screen;
    }
    // Keys go to the native window and not to a chosen widget, so Qt itself hands them to whatever
    // has the focus. Sent straight to a widget, they would hide a wrong focus. The handle exists
    // only once the window has been created.
    QWindow* routeWindow() const { return m_window->windowHandle(); }
    // Events are processed after the key, so a test can check its direct effects on the next line.
    // Effects that hang on a timer still need waitUntil.
    void press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QTest::keyClick(routeWindow(), key, modifiers);
        processEvents();
    }
    // Types text of any script, one key per character, as a person types it.
    void typeKeys(const QString& text) {
        // The character travels as the event's text with Key_unknown, since Arabic letters need no
        // key code of their own here. A character is one UTF-16 unit, and pending events are
        // processed only after the last one.
        for (QChar c : text)
            QTest::sendKeyEvent(QTest::Click, routeWindow(), Qt::Key_unknown, QString(c), Qt::NoModifier);
        processEvents();
    }
    // Taken from the same registry as the page, so tests read and fill the cart that the page
    // shows.
    PosController& pos() { return m_registry.get<PosController>(); }
    // The sale-action sheet of `product`, opened as a pick opens it.
    SaleActionSheet* openSaleSheet(const ProductModel& product) {
        // The item carries the kind, id, name and data map of a goods suggestion. The id is
        // dereferenced, so `product` must come from the store and have one.
        const SuggestionItem item{QStringLiteral("goods"), *product.documentId, product.name, product.toMap()};
        startRoadForTest(m_screen->openActionForSuggestion(item));
        // The action is only started, not waited out, since the sheet is still open when this
        // returns. Callers assert the result, which is null when no sheet appears.
        auto* sheet = waitForChild<SaleActionSheet>();
        processEvents();
        return sheet;
    }
    // Arrows toward `target` until the frame is on it, as a cashier steers by
    // eye: along the longer way first, the other way when that one is blocked.
    bool navigateTo(QWidget* target) {
        // Forty rounds of at most two keys put an end to the search when the target can't be
        // reached: the result is then false and the test fails instead of hanging.
        for (int i = 0; i < 40 && m_host->selected() != target; ++i) {
            QWidget* from = m_host->selected();
            // With nothing selected there is no place to measure from, so Down is pressed to get a
            // first selection.
            if (!from) {
                press(Qt::Key_Down);
                continue;
            }
            // The offset runs from the centre of the selected widget to the centre of the target,
            // in window coordinates. From (100, 200) to (400, 260) it is (300, 60): Right is
            // pressed first, and Down only if Right left the frame where it was.
            const QPoint d = target->mapTo(m_window.get(), target->rect().center()) -
                             from->mapTo(m_window.get(), from->rect().center());
            const Qt::Key vertical = d.y() > 0 ? Qt::Key_Down : Qt::Key_Up;
            const Qt::Key horizontal = d.x() > 0 ? Qt::Key_Right : Qt::Key_Left;
            const bool verticalFirst = std::abs(d.y()) >= std::abs(d.x());
            press(verticalFirst ? vertical : horizontal);
            // The second key is pressed only when the first one moved nothing and the other axis
            // has a distance to cover. With a distance of 0 the choice above falls to Up or Left,
            // which would steer away from the target.
            if (m_host->selected() == from && (verticalFirst ? d.x() : d.y()) != 0)
                press(verticalFirst ? horizontal : vertical);
        }
        // Compared once more here, because the loop may also end by running out of rounds.
        return m_host->selected() == target;
    }

    // Null until openWithKeyboard sets it.
    KeyboardNavigationHost* m_host = nullptr;
};

TEST_F(KeyboardSalesTest, F2TypingAndArrowsWorkTheSearchAndItsResults) {
    storedProduct(QStringLiteral("شاي أخضر"), 40);
    storedProduct(QStringLiteral("شاي أحمر"), 30);
    HomePosScreen* screen = openWithKeyboard();
    SearchField* search = screen->searchField();
    EXPECT_TRUE(search->hasFocus()) << "the search field has focus when the page shows";

    // Set directly and not typed: a query that matches neither stored tea, so the two rows awaited
    // below can come only from the new query.
    search->setText(QStringLiteral("قهوة"));
    processEvents();
    // F2 must do three things at once: put the frame on the field, make it the edited field and
    // select its old text, so that the next character replaces it.
    press(Qt::Key_F2);
    EXPECT_EQ(m_host->selected(), search);
    EXPECT_EQ(m_host->editedField(), search);
    EXPECT_EQ(search->selectedText(), QStringLiteral("قهوة")) << "the old query is selected";
    typeKeys(QStringLiteral("شاي"));
    EXPECT_EQ(search->text(), QStringLiteral("شاي")) << "typing replaces the query";
    ASSERT_TRUE(waitUntil([screen] { return screen->resultsPane()->rowCount() == 2; }));

    // Only the frame moves to the row; the focus stays in the field. This is why the space typed
    // next still lands in the query.
    press(Qt::Key_Down);
    EXPECT_EQ(m_host->selected(), screen->resultsPane()->row(0)) << "the frame is on the first result";
    EXPECT_TRUE(search->hasFocus()) << "typing goes on in the field";
    typeKeys(QStringLiteral(" "));
    EXPECT_EQ(search->text(), QStringLiteral("شاي "));
    EXPECT_TRUE(waitUntil([this, search] { return m_host->selected() == search; }))
        << "a new query brings the selection back";

    // The changed query took the selection back to the field, so Down is needed again before Enter
    // can act on a row.
    press(Qt::Key_Down);
    ASSERT_TRUE(waitUntil([this, screen] { return m_host->selected() == screen->resultsPane()->row(0); }));
    // Read before Enter is pressed; the first suggestion is the one row 0 stands for.
    const QString name = screen->suggestions().first().name;
    press(Qt::Key_Return);
    auto* sheet = waitForChild<SaleActionSheet>();
    ASSERT_TRUE(sheet) << "Enter on a selected result opens its sale-action sheet";
    EXPECT_TRUE(sheet->heading()->text().contains(name));
}

TEST_F(KeyboardSalesTest, ResultRowsFollowAQueryThatNarrowsAndWidensAgain) {
    // The three names share the word شاي and only the last contains أس, so the query can go from
    // three rows to one and back to three.
    for (const char* name : {"شاي أخضر", "شاي أحمر", "شاي أسود"}) storedProduct(QString::fromUtf8(name), 10);
    HomePosScreen* screen = openWithKeyboard();
    SearchResultsPane* pane = screen->resultsPane();
    // Reads the titles from the rows themselves and checks on the way that the counted rows are
    // visible. It uses EXPECT because ASSERT can't be used in a function that returns a value.
    auto shownNames = [pane] {
        QStringList names;
        for (int i = 0; i < pane->rowCount(); ++i) {
            EXPECT_TRUE(pane->row(i)->isVisible()) << i;
            names << pane->row(i)->titleLabel()->text();
        }
        return names;
    };
    // Compared as lists with the shown names, so the order of the rows must match the suggestions
    // too, not just their number.
    auto suggestedNames = [screen] {
        QStringList names;
        for (const SuggestionItem& item : screen->suggestions()) names << item.name;
        return names;
    };
    press(Qt::Key_F2);
    typeKeys(QStringLiteral("شاي"));
    ASSERT_TRUE(waitUntil([pane] { return pane->rowCount() == 3; }));
    EXPECT_EQ(shownNames(), suggestedNames());
    // Appends three characters, the space included; the three Backspaces further down remove
    // exactly these.
    typeKeys(QStringLiteral(" أس"));
    ASSERT_TRUE(waitUntil([pane] { return pane->rowCount() == 1; }));
    EXPECT_EQ(shownNames(), QStringList{QStringLiteral("شاي أسود")});
    // A row that was in use for the wider query must not be handed out once the count is down to
    // one.
    EXPECT_EQ(pane->row(1), nullptr);

    press(Qt::Key_Down);
    ASSERT_TRUE(waitUntil([this, pane] { return m_host->selected() == pane->row(0); }));
    // The frame is already on the only row, so this Down has nowhere to go among the results and
    // must leave it there.
    press(Qt::Key_Down);
    EXPECT_EQ(m_host->selected(), pane->row(0)) << "no hidden row below the only result is reached";

    for (int i = 0; i < 3; ++i) press(Qt::Key_Backspace);
    ASSERT_TRUE(waitUntil([pane] { return pane->rowCount() == 3; }));
    EXPECT_EQ(shownNames(), suggestedNames());
    // The first Down leads from the field to row 0, the second to row 1. Row 1 was out of use
    // while the query was narrow, so opening it shows that it carries its new item and not an old
    // one.
    press(Qt::Key_Down);
    press(Qt::Key_Down);
    ASSERT_TRUE(waitUntil([this, pane] { return m_host->selected() == pane->row(1); }));
    const QString name = screen->suggestions().at(1).name;
    press(Qt::Key_Return);
    auto* sheet = waitForChild<SaleActionSheet>();
    ASSERT_TRUE(sheet) << "Enter on a refilled row opens the sheet of the item it now shows";
    EXPECT_TRUE(sheet->heading()->text().contains(name));
}

TEST_F(KeyboardSalesTest, GoodsPaneOpensCategoriesAndGoesBackWithEscape) {
    // The product goes into مشروبات and leaves منظفات empty, so one test can cover a category with
    // goods and one without.
    storedProduct(QStringLiteral("عصير"), 20, 5, {}, QStringLiteral("مشروبات"));
    HomePosScreen* screen = openWithKeyboard();
    // The pane and its grid may not be there yet, so both are tested for null before the tiles are
    // counted. The two tiles are the categories from SetUp.
    ASSERT_TRUE(waitUntil([screen] {
        return screen->pickersPane() && screen->pickersPane()->goods()->grid() &&
               screen->pickersPane()->goods()->grid()->tiles().size() == 2;
    }));
    GoodsPickerPane* goods = screen->pickersPane()->goods();
    // Looks the tile up by its object name on each call and takes only a visible one, because a
    // pointer kept from before a category was opened may no longer be the tile on show.
    auto tile = [goods](const QString& name) -> QWidget* {
        for (QWidget* w : goods->findChildren<QWidget*>(QStringLiteral("coach.home.category.") + name))
            if (w->isVisible()) return w;
        return nullptr;
    };
    QWidget* drinks = tile(QStringLiteral("مشروبات"));
    ASSERT_TRUE(drinks);

    // From the search field down into the goods, then across to the drinks tile.
    ASSERT_TRUE(navigateTo(drinks));
    saveScreenshot(m_window.get(), QStringLiteral("keyboard_frame_on_tile"));
    press(Qt::Key_Return);
    // Waits for the open category as well as the single tile, so the frame is checked against the
    // product grid and not the category grid.
    ASSERT_TRUE(waitUntil(
        [goods] { return goods->grid() && goods->grid()->tiles().size() == 1 && goods->openCategoryName(); }));
    EXPECT_TRUE(waitUntil([this, goods] { return m_host->selected() == goods->grid()->tiles().first(); }))
        << "the frame lands on the first product";
    EXPECT_TRUE(m_host->highlight()->isVisible());
    saveScreenshot(m_window.get(), QStringLiteral("keyboard_frame_on_product"));

    // Back, then the empty category: the frame lands on the back button.
    press(Qt::Key_Escape);
    // Both category tiles must be back before منظفات is looked up, or the lookup could come back
    // null.
    ASSERT_TRUE(waitUntil(
        [goods] { return !goods->openCategoryName() && goods->grid() && goods->grid()->tiles().size() == 2; }));
    QWidget* cleaners = tile(QStringLiteral("منظفات"));
    ASSERT_TRUE(waitUntil([this, tile] { return m_host->selected() == tile(QStringLiteral("مشروبات")); }))
        << "the category tile is selected again, found by its identifier";
    ASSERT_TRUE(navigateTo(cleaners));
    press(Qt::Key_Return);
    // An empty category shows this text in place of products, which leaves the back button as the
    // widget for the frame to land on.
    ASSERT_TRUE(waitUntil([goods] { return goods->bodyText()->text() == QStringLiteral("هذا القسم فارغ"); }));
    EXPECT_TRUE(waitUntil([this] {
        return m_host->selected() && m_host->selected()->objectName() == QStringLiteral("home-goods-back");
    }));
    press(Qt::Key_Escape);
    EXPECT_TRUE(waitUntil([goods] { return !goods->openCategoryName(); })) << "Escape taps رجوع";
}

TEST_F(KeyboardSalesTest, SaleActionSheetByKeys) {
    const ProductModel tea = storedProduct(QStringLiteral("شاي"), 35);
    openWithKeyboard();
    SaleActionSheet* sheet = openSaleSheet(tea);
    ASSERT_TRUE(sheet);

    // The frame only selects the field; it is the digit typed next that starts the editing.
    ASSERT_TRUE(navigateTo(sheet->quantityField()));
    typeKeys(QStringLiteral("4"));
    // A first digit waits a moment with the scanner, which may still see a code in it.
    EXPECT_TRUE(waitUntil([sheet] { return sheet->quantityField()->text() == QStringLiteral("4"); }));
    EXPECT_TRUE(m_host->highlight()->isEditing());
    saveScreenshot(m_window.get(), QStringLiteral("keyboard_editing_quantity"));
    // Enter leaves the editor and keeps the sheet open. The Escape after it then belongs to the
    // sheet and not to the editor.
    press(Qt::Key_Return);
    EXPECT_EQ(m_host->editedField(), nullptr) << "Enter ends editing";
    press(Qt::Key_Escape);
    EXPECT_TRUE(waitUntil([this] { return !visibleChild<SaleActionSheet>(); })) << "Escape then closes the sheet";
    // The typed 4 lived only in the sheet, so closing it without a confirmation leaves the cart as
    // it was.
    EXPECT_TRUE(pos().state().items.isEmpty()) << "adding nothing";
}

TEST_F(KeyboardSalesTest, EnterHeldOnTheEyeShowsTheCostAndAViewOnlyPriceIsPassedOver) {
    const ProductModel tea = storedProduct(QStringLiteral("شاي"), 35);
    // The permissions and the preference, whose key ends in the shop id, are both set before the
    // sheet opens, so that it is built under them.
    ShopContext::instance().setPermissions(UserPermissions::fullAccess().copyWithAction("sale.price.edit", false));
    AppPreferences::instance().setBool(QStringLiteral("enable_wholesale_selling_price_") + m_shopId, true);
    openWithKeyboard();
    SaleActionSheet* sheet = openSaleSheet(tea);
    ASSERT_TRUE(sheet);

    // Records the selection after each of ten Downs, so the check covers the way through the sheet
    // and not only where it ends.
    QList<QWidget*> visited;
    for (int i = 0; i < 10; ++i) {
        press(Qt::Key_Down);
        visited << m_host->selected();
    }
    EXPECT_FALSE(visited.contains(sheet->priceField())) << "the arrows pass over a view-only price";
    const QString price = sheet->priceField()->text();
    typeKeys(QStringLiteral("9"));
    // A first digit can be held back by the scanner. Waiting 60 ms beyond its longest gap makes
    // sure that a digit bound for the price would have arrived by now; an immediate check could
    // pass too early.
    QTest::qWait(BarcodeScanner::kMaxGapMs + 60);
    EXPECT_EQ(sheet->priceField()->text(), price);

    TavlemEyeButton* eye = sheet->purchaseCostEye();
    ASSERT_TRUE(eye->isVisible());
    ASSERT_TRUE(navigateTo(eye));
    // Press and release are sent apart, because the cost shows only while the key is held.
    // keyClick would send both before anything could be checked.
    QTest::keyPress(routeWindow(), Qt::Key_Return);
    processEvents();
    EXPECT_TRUE(sheet->purchaseCostShown());
    EXPECT_TRUE(sheet->purchaseCostLabel()->text().startsWith(QStringLiteral("سعر الشراء جملة: ")));
    QTest::keyRelease(routeWindow(), Qt::Key_Return);
    processEvents();
    EXPECT_FALSE(sheet->purchaseCostShown());
    EXPECT_TRUE(visibleChild<SaleActionSheet>()) << "holding the eye never submits";
}

TEST_F(KeyboardSalesTest, EnterPressesTheConfirmButtonAndEscapeInAnEditorPutsBackTheLineValue) {
    const ProductModel tea = storedProduct(QStringLiteral("شاي"), 35);
    HomePosScreen* screen = openWithKeyboard();
    pos().addResolvedItem(QStringLiteral("بيع_بضاعة"), tea, 2);
    // A QPointer turns null if the table deletes the editor, where a plain pointer would dangle.
    QPointer<InvoiceNumberField> quantity;
    // The assignment inside the condition asks for the editor again on each try, until the table
    // has built the row.
    ASSERT_TRUE(waitUntil([&] { return (quantity = screen->invoiceTable()->editor(0, QStringLiteral("quantity"))); }));

    // A focused button takes Enter.
    QAbstractButton* confirm = screen->invoiceTable()->confirmButton();
    // The focus is put on the button directly and not by arrows, so this covers the button's own
    // answer to Enter.
    confirm->setFocus(Qt::TabFocusReason);
    press(Qt::Key_Return);
    ASSERT_TRUE(waitUntil([this] { return visibleChild<TavlemBottomSheet>() != nullptr; }))
        << "Enter presses تأكيد الفاتورة";
    press(Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([this] { return !visibleChild<TavlemBottomSheet>(); }));
    // Dismissing the confirmation must leave the line in the cart; an empty cart would mean the
    // sale went through.
    EXPECT_EQ(pos().state().items.size(), 1);

    // Selected, a digit starts editing; Escape is the editor's own: the line keeps 2.
    ASSERT_TRUE(navigateTo(quantity));
    typeKeys(QStringLiteral("7"));
    EXPECT_TRUE(waitUntil([quantity] { return quantity->text() == QStringLiteral("7"); }));
    // The cart follows the typing without an Enter: the line goes from 2 to 7 here, and Escape has
    // to bring it back to 2.
    EXPECT_DOUBLE_EQ(pos().state().items.first().quantity, 7);
    press(Qt::Key_Escape);
    EXPECT_DOUBLE_EQ(pos().state().items.first().quantity, 2) << "Escape puts back the line's value";
    EXPECT_EQ(m_host->editedField(), nullptr);
}

TEST_F(KeyboardSalesTest, TabMovesBetweenCashAuditPartFields) {
    HomePosScreen* screen = openWithKeyboard();
    startRoadForTest(screen->showCashAuditSheet());
    auto* audit = waitForChild<TavlemBottomSheet>();
    ASSERT_TRUE(audit);
    processEvents();
    QList<QLineEdit*> parts;
    // Fields with this name can also be hidden, so only visible ones count as parts. The same
    // filter is used again after the +, which makes the two counts comparable.
    for (QLineEdit* field : audit->findChildren<QLineEdit*>(QStringLiteral("auditPart")))
        if (field->isVisible()) parts << field;
    ASSERT_GE(parts.size(), 1);
    ASSERT_TRUE(navigateTo(parts.first()));
    // The 5 goes into the first part, while the + is not kept as text: it adds a part and moves
    // the focus there.
    typeKeys(QStringLiteral("5+"));
    QList<QLineEdit*> after;
    for (QLineEdit* field : audit->findChildren<QLineEdit*>(QStringLiteral("auditPart")))
        if (field->isVisible()) after << field;
    ASSERT_EQ(after.size(), parts.size() + 1) << "+ adds a part";
    // The new field is found through the focus, which also proves that the focus moved; the 3
    // typed below must land in it.
    QWidget* added = QApplication::focusWidget();
    EXPECT_EQ(m_host->editedField(), added) << "typing goes on in the new part";
    typeKeys(QStringLiteral("3"));
    EXPECT_EQ(static_cast<QLineEdit*>(added)->text(), QStringLiteral("3"));
    // Qt reports Shift+Tab as Key_Backtab with the Shift modifier, so the test sends that pair and
    // not Key_Tab.
    press(Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(QApplication::focusWidget(), parts.first()) << "Shift+Tab goes back to the first part";
    EXPECT_EQ(m_host->editedField(), parts.first());
    press(Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), added);
}

TEST_F(KeyboardSalesTest, ResultsOfGoodsWrittenTogetherFollowTheirNamesAfterNewerOnes) {
    // Stored out of name order, then given one time, as a batch written on the server arrives.
    for (const char* name : {"شاي 3", "شاي", "شاي 2"}) storedProduct(QString::fromUtf8(name), 10);
    // Gives the three stored products one creation time, so only their names can order them. It
    // must run before the next product is stored, since the update covers the whole shop and would
    // take that one's newer time as well.
    TavlemLocalDatabase::instance().openedDatabase().execute(
        QStringLiteral("UPDATE v2_products SET created_at = '2026-01-01T08:00:00.000Z' WHERE shop_id = ?"), {m_shopId});
    storedProduct(QStringLiteral("شاي أخضر"), 40);
    HomePosScreen* screen = openWithKeyboard();
    press(Qt::Key_F2);
    typeKeys(QStringLiteral("شاي"));
    ASSERT_TRUE(waitUntil([screen] { return screen->resultsPane()->rowCount() == 4; }));
    QStringList names;
    for (const SuggestionItem& item : screen->suggestions()) names << item.name;
    // The newest comes first, then the three with equal times by name. They were stored as 3,
    // plain, 2, which is neither this order nor its reverse, so the order of storing can't pass
    // for it.
    EXPECT_EQ(names, (QStringList{QStringLiteral("شاي أخضر"), QStringLiteral("شاي"), QStringLiteral("شاي 2"),
                                  QStringLiteral("شاي 3")}));
}

TEST_F(KeyboardSalesTest, GoodsTilesShowTheirWholeNameOverTwoLinesAndTheStockBelow) {
    const struct {
        const char* name;
        bool whole; // false: cut with an ellipsis at the end of the second line
    } cases[] = {
        {"بسكويت شوكولاتة", true},
        {"بسكويت شوكولاتة بالبندق محشو بكريمة الفانيليا والكراميل عبوة عائلية كبيرة", false},
    };
    // Both products get a stock of 7, the number the line under the name is checked for.
    for (const auto& c : cases) storedProduct(QString::fromUtf8(c.name), 15, 7, {}, QStringLiteral("منظفات"));
    HomePosScreen* screen = openWithKeyboard();
    GoodsPickerPane* goods = screen->pickersPane()->goods();
    QWidget* category = nullptr;
    // Asks again until the tile exists and is visible; the lambda captures by reference, so the
    // tile found stays in `category`.
    ASSERT_TRUE(waitUntil([&] {
        category = goods->findChild<QWidget*>(QStringLiteral("coach.home.category.منظفات"));
        return category && category->isVisible();
    }));
    ASSERT_TRUE(navigateTo(category));
    press(Qt::Key_Return);
    // The category grid has two tiles as well, so the count alone would be true before the
    // category opens. The open category name tells the two grids apart.
    ASSERT_TRUE(waitUntil(
        [goods] { return goods->openCategoryName() && goods->grid() && goods->grid()->tiles().size() == 2; }));
    processEvents();
    saveScreenshot(m_window.get(), QStringLiteral("goods_tiles_whole_names"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString name = QString::fromUtf8(c.name);
        LineLimitedLabel* title = nullptr;
        // Matched by the full text: text() must keep the whole name even where the label paints a
        // shortened one.
        for (auto* label : goods->grid()->findChildren<LineLimitedLabel*>())
            if (label->text() == name) title = label;
        ASSERT_TRUE(title);
        QWidget* tile = title->parentWidget();
        // Asks for the lines at the width the label really has, so the check follows the layout on
        // screen.
        const QStringList lines = title->visibleLines(title->contentsRect().width());
        ASSERT_LE(lines.size(), 2);
        // With a line spacing of 20, for example, two lines need a height of at least 40; less
        // would clip the second one.
        EXPECT_GE(title->height(), int(lines.size()) * title->fontMetrics().lineSpacing()) << "every line has its room";
        // Joining the lines with one space gives the name back only if nothing was cut, since the
        // breaks fall at spaces. The long name must fill both lines and end in U+2026, the
        // ellipsis.
        if (c.whole)
            EXPECT_EQ(lines.join(QLatin1Char(' ')), name);
        else
            EXPECT_TRUE(lines.size() == 2 && lines.last().endsWith(QChar(0x2026)));
        QLabel* stock = tile->findChild<QLabel*>(QStringLiteral("goodsTileSecondLine"));
        ASSERT_TRUE(stock);
        EXPECT_EQ(stock->text(), QStringLiteral("المخزون: 7"));
        // A label lower than its size hint would be squeezed by a two-line name above it.
        EXPECT_GE(stock->height(), stock->sizeHint().height());
        // geometry() is in the coordinates of the label's parent, so this comparison counts on the
        // label sitting directly in the tile.
        EXPECT_TRUE(tile->contentsRect().contains(stock->geometry())) << "the stock line lies inside the tile";
    }
}

} // namespace
