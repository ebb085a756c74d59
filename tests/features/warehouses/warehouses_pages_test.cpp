/*
 * Drives the warehouse pages of the inventory through key presses and checks both what is shown
 * and what the local database holds. The fixture builds a window with the inventory page in a page
 * stack, and its helpers steer the selection frame to a widget, type into it and press Enter. The
 * tests mostly prepare stock through the repository, open or push a page, act on it, and wait
 * until the page, the notice or a stored row shows the result. Work finishes asynchronously, so
 * most checks follow a waitUntil. The window, the repository and the front notice are shared by
 * all helpers of a test.
 */
#include "features/pos/home_pos_fixture.h"

#include "app/feature_dependencies.h"
#include "features/inventory/inventory_products_controller.h"
#include "features/inventory/inventory_screen.h"
#include "features/inventory/warehouses/warehouse_details_screen.h"
#include "features/inventory/warehouses/warehouse_product_sheets.h"
#include "features/inventory/warehouses/warehouses_screen.h"
#include "local_db/local_db_change_bus.h"
#include "local_db/local_outbox_service.h"
#include "local_db/local_warehouse_store.h"
#include "repositories/category_repository.h"
#include "repositories/product_repository.h"
#include "repositories/purchase_repository.h"
#include "repositories/resource_repository.h"
#include "repositories/warehouse_repository.h"
#include "services/shop_context.h"
#include "support/await_task.h"
#include "support/front_notice.h"
#include "support/screenshots.h"
#include "support/stored_product.h"
#include "sync/outbox_sync_service.h"
#include "ui/theme/tavlem_theme.h"
#include "ui/widgets/keyboard_navigation_host.h"
#include "ui/widgets/tavlem_bottom_sheet.h"
#include "ui/widgets/tavlem_list_tile.h"
#include "ui/widgets/tavlem_page_stack.h"
#include "ui/widgets/top_bar_notice.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QBuffer>
#include <QComboBox>
#include <QDialog>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QPdfDocument>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QStackedLayout>
#include <QTabWidget>
#include <QTest>

namespace {
// The staff's way through the warehouse pages: a 1280x800 window whose shell
// holds its views in a stacked layout, driven by keys only.
class WarehousePagesTest : public HomePosTest {
protected:
    void SetUp() override {
        HomePosTest::SetUp();
        TavlemTheme::installLight(*qApp);
        // The tests write through the same repository object that the inventory page receives, so
        // their changes and the page's own take one path. The callback passed last does nothing
        // and finishes at once.
        repository = std::make_shared<WarehouseRepository>(m_drain, std::make_shared<LocalWarehouseBackend>(),
                                                           [](QString) -> QCoro::Task<void> { co_return; });
        window = std::make_unique<QWidget>();
        m_services.publishOn(window.get());
        window->setLayoutDirection(Qt::RightToLeft);
        window->resize(1280, 800);
        // The inventory page under the shell's stack of full pages, as in the application.
        auto* views = new QStackedLayout(window.get());
        inventory = new InventoryScreen({.products = m_registry.find<ProductRepository>(),
                                         .categories = m_registry.find<CategoryRepository>(),
                                         .wallets = m_registry.find<WalletRepository>(),
                                         .machines = m_registry.find<POSMachineRepository>(),
                                         .warehouses = repository,
                                         .purchases = m_registry.find<PurchaseRepository>(),
                                         .productsController = m_registry.find<InventoryProductsController>(),
                                         .printRouter = &m_printRouter},
                                        inventoryShop());
        // The stack around the inventory is what TavlemPageStack::of(inventory) finds later; the
        // tests push their pages there and read the depth from it.
        views->addWidget(new TavlemPageStack(inventory, window.get()));
        host = new KeyboardNavigationHost(window.get());
        window->show();
        window->activateWindow();
        // Keys are sent to windows, so no test may start before this one is active. A failed
        // assertion here ends SetUp, and GoogleTest then skips the test body.
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
        processEvents();
    }
    void TearDown() override {
        // The window goes first, while the services and the registry of the base fixture still
        // exist for the pages inside it. The base is torn down last.
        window.reset();
        processEvents();
        frontNotice().hide();
        HomePosTest::TearDown();
    }
    // Replaces the permissions of the shared ShopContext as a whole. An action that is not in the
    // list has no entry in the grants, so a right held before the call is not carried over.
    static void grantOnly(const QStringList& actions) {
        UserPermissions::Grants grants;
        for (const QString& action : actions) grants.insert(action, true);
        ShopContext::instance().setPermissions(UserPermissions(true, true, true, true, true, true, grants, false));
    }
    // Direct access beneath the repository, for reading stored rows and for preparing states the
    // pages cannot produce, such as a renamed table.
    TavlemDatabaseExecutor& db() { return TavlemLocalDatabase::instance().openedDatabase(); }
    // The notes sent by the first queued "add_warehouse".
    QVariant queuedNotes() {
        const DbRow row =
            db().selectOne(QStringLiteral("SELECT json_extract(payload, '$.notes') AS notes, "
                                          "json_type(payload, '$.notes') AS kind FROM "
                                          "local_outbox_operations WHERE action = 'add_warehouse'"));
        // The result is the JSON type of the notes and not their text. SQLite's json_type gives
        // the word "null" for an explicit JSON null and an SQL NULL when the key is absent, while
        // json_extract gives SQL NULL in both cases and could not tell them apart.
        return row.value(QStringLiteral("kind"));
    }
    QWindow* routeWindow() const {
        // An open drop-down list takes the keys, as the platform gives them to its window.
        if (QWidget* popup = QApplication::activePopupWidget()) return popup->windowHandle();
        // A modal dialog blocks the window behind it, so it takes the keys before the main window
        // does.
        QWidget* modal = QApplication::activeModalWidget();
        return (modal ? modal : window.get())->windowHandle();
    }
    void press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        // The key is given to the window and not to a widget, so Qt's own focus handling picks the
        // receiver. Events are processed before returning, which lets the callers read
        // host->selected() right after a press.
        QTest::keyClick(routeWindow(), key, modifiers);
        processEvents();
    }
    void typeKeys(const QString& text) {
        // Each character travels as the text of an event without a key code, so Arabic letters,
        // digits and spaces are all typed the same way. The field has to be selected beforehand.
        for (QChar c : text)
            QTest::sendKeyEvent(QTest::Click, routeWindow(), Qt::Key_unknown, QString(c), Qt::NoModifier);
        processEvents();
    }
    QWidget* routeRoot() const {
        QWidget* modal = QApplication::activeModalWidget();
        return modal ? modal : window.get();
    }
    // Arrows toward `target` until the frame is on it.
    bool navigateTo(QWidget* target) {
        // Gives up after 60 rounds, so an unreachable widget makes the result false instead of
        // hanging the test. Each round measures the distance anew, since a press may land
        // somewhere other than expected. The target must not be null.
        for (int i = 0; i < 60 && host->selected() != target; ++i) {
            QWidget* from = host->selected();
            // With nothing selected there is no position to measure from; Down is pressed until
            // the host selects something.
            if (!from) {
                press(Qt::Key_Down);
                continue;
            }
            // Distance between the centres in screen coordinates, so right means right even in
            // this right-to-left window. From (700, 200) to (300, 500) it is (-400, 300), which
            // chooses Left and Down.
            const QPoint d = target->mapToGlobal(target->rect().center()) - from->mapToGlobal(from->rect().center());
            const Qt::Key vertical = d.y() > 0 ? Qt::Key_Down : Qt::Key_Up;
            const Qt::Key horizontal = d.x() > 0 ? Qt::Key_Right : Qt::Key_Left;
            // Another row first, as a person steers by eye; along the row after.
            const int fromTop = from->mapToGlobal(QPoint(0, 0)).y();
            const int targetTop = target->mapToGlobal(QPoint(0, 0)).y();
            // Two widgets share a row when their vertical spans overlap. With both 40 high, tops
            // at 100 and 130 overlap (100 < 170 and 130 < 140); tops at 100 and 140 just touch and
            // count as two rows.
            const bool sameRow = fromTop < targetTop + target->height() && targetTop < fromTop + from->height();
            const bool verticalFirst = !sameRow;
            press(verticalFirst ? vertical : horizontal);
            // When the press left the frame where it was, the other axis gets a try, provided
            // there is any distance to cover on it. For a distance of (0, 200) a blocked Down is
            // not followed by a sideways press.
            if (host->selected() == from && (verticalFirst ? d.x() : d.y()) != 0)
                press(verticalFirst ? horizontal : vertical);
        }
        return host->selected() == target;
    }
    void activate(QWidget* target) {
        // A failed ASSERT leaves this helper and not the test that called it: Enter is then not
        // pressed, but the test's next line still runs with the failure recorded. The same goes
        // for the other helpers that assert.
        ASSERT_TRUE(navigateTo(target)) << target->objectName().toStdString();
        press(Qt::Key_Return);
    }
    // Selects `field`, types `text` into it and leaves it.
    void fill(QWidget* field, const QString& text) {
        // There is no clearing step here. The tests below call clear() first where a form opens
        // with a value that has to be replaced.
        ASSERT_TRUE(navigateTo(field)) << field->objectName().toStdString();
        typeKeys(text);
        press(Qt::Key_Return);
    }
    template <class T>
    T* top() {
        // The cast gives null when another kind of page is on top, so callers assert the result
        // before using it.
        return qobject_cast<T*>(TavlemPageStack::of(inventory)->top());
    }
    template <class T>
    T* waitFor(QWidget* root, const QString& name = {}) {
        T* found = nullptr;
        // Looks again until a visible match turns up; when several are visible, the last in
        // findChildren order wins. If the wait runs out the result is null. Hidden widgets are
        // passed over, such as a form that is closed but still exists.
        waitUntil([&] {
            for (T* w : root->findChildren<T*>(name))
                if (w->isVisible()) found = w;
            return found != nullptr;
        });
        return found;
    }
    static QString notice() {
        const auto current = frontNotice().current();
        // An empty string stands for "no notice", which lets the waits compare texts without a
        // null check.
        return current ? current->message : QString();
    }
    // Stores a product in the category إكسسوارات with `count` pieces in the main stock and no
    // barcode. Tests that need another category or a code call storeLocalProduct themselves.
    QString product(const QString& name, double count) {
        return storeLocalProduct(kShop, name, QStringLiteral("إكسسوارات"), 10, count, {})
            .documentId.value_or(QString());
    }
    QDialog* modal() { return qobject_cast<QDialog*>(QApplication::activeModalWidget()); }
    // The transfer sheet of `stock`, shown in `sheet`.
    WarehouseTransferSheet* showTransferSheet(TavlemBottomSheet* sheet, const WarehouseModel& model,
                                              const WarehouseProductStockModel& stock) {
        // The sheet must be on screen before anything is looked up in it, because buttonIn skips
        // invisible buttons. The caller keeps the sheet and ends it with finish().
        auto* transfer = new WarehouseTransferSheet(repository, model, stock);
        sheet->setContent(transfer);
        sheet->show();
        sheet->raise();
        processEvents();
        return transfer;
    }
    // Compares the whole text and takes the first visible match. Several places carry buttons with
    // the same words, so `root` should be the narrowest widget that holds the wanted one. The
    // result is null when none is found.
    QPushButton* buttonIn(QWidget* root, const QString& text) {
        for (QPushButton* b : root->findChildren<QPushButton*>())
            if (b->text() == text && b->isVisible()) return b;
        return nullptr;
    }

    std::shared_ptr<WarehouseRepository> repository;
    std::unique_ptr<QWidget> window;
    // Plain pointers to objects that SetUp makes for the window; they must not be used once
    // TearDown has reset it.
    InventoryScreen* inventory = nullptr;
    KeyboardNavigationHost* host = nullptr;
};
} // namespace

TEST_F(WarehousePagesTest, AWarehouseIsAddedFromTheInventoryToolsAndEscapeGoesBack) {
    activate(inventory->warehousesTool());
    auto* page = top<WarehousesScreen>();
    ASSERT_TRUE(page);
    // The pushed page covers the inventory completely, so the page below counts as hidden. The end
    // of this test uses the same sign to see that Escape came back.
    EXPECT_FALSE(inventory->isVisible());

    activate(buttonIn(page, QStringLiteral("إضافة مخزن")));
    QDialog* form = modal();
    ASSERT_TRUE(form);
    // The window behind the form is dimmed by a layer of its own, over all of it.
    auto* dimmed = window->findChild<QWidget*>(QStringLiteral("dimmed-backdrop"));
    ASSERT_TRUE(dimmed && dimmed->isVisible());
    EXPECT_EQ(dimmed->geometry(), window->rect());
    saveScreenshot(window.get(), QStringLiteral("warehouse-form"));
    fill(form->findChild<QLineEdit*>(QStringLiteral("warehouse-name")), QStringLiteral("مخزن المعادي"));
    fill(form->findChild<QPlainTextEdit*>(QStringLiteral("warehouse-notes")), QStringLiteral("   "));
    activate(form->findChild<QPushButton*>(QStringLiteral("warehouse-save")));
    // The dialog closes after the save has gone through, so its disappearance is the signal that
    // the notice and the list can be checked.
    ASSERT_TRUE(waitUntil([&] { return !modal(); }));
    EXPECT_TRUE(waitUntil([&] { return !window->findChild<QWidget*>(QStringLiteral("dimmed-backdrop")); }));
    EXPECT_EQ(notice(), QStringLiteral("تمت إضافة المخزن بنجاح"));
    ASSERT_TRUE(waitUntil([&] { return page->grid()->cards().size() == 1; }));
    auto* card = static_cast<TavlemListTile*>(page->grid()->cards()[0]);
    EXPECT_EQ(card->titleLabel()->text(), QStringLiteral("مخزن المعادي"));
    // The name alone: blank notes show no line.
    QStringList shown;
    for (QLabel* label : card->findChildren<QLabel*>())
        if (label->isVisible() && !label->text().trimmed().isEmpty()) shown << label->text();
    // Sorted because the order of the child labels is not under test. The Arabic name comes before
    // the emoji, whose UTF-16 units have higher values.
    shown.sort();
    EXPECT_EQ(shown, (QStringList{QStringLiteral("مخزن المعادي"), QStringLiteral("🏬")}));
    // Three typed spaces must leave the device as an explicit JSON null, not as a blank string and
    // not as a missing key.
    EXPECT_EQ(queuedNotes().toString(), QStringLiteral("null"));
    saveScreenshot(window.get(), QStringLiteral("warehouses-page"));

    // Without the right to manage warehouses the form stays, with what was typed.
    grantOnly({QStringLiteral("warehouse.transfer")});
    activate(buttonIn(page, QStringLiteral("إضافة مخزن")));
    form = modal();
    ASSERT_TRUE(form);
    fill(form->findChild<QLineEdit*>(QStringLiteral("warehouse-name")), QStringLiteral("مخزن الهرم"));
    activate(form->findChild<QPushButton*>(QStringLiteral("warehouse-save")));
    ASSERT_TRUE(waitUntil([&] { return notice().startsWith(QStringLiteral("تعذر الحفظ")); }));
    EXPECT_EQ(notice(), QStringLiteral("تعذر الحفظ: ليس لديك صلاحية: إدارة المخازن"));
    // The very same dialog object must still be open. A form closed and opened again would have
    // lost the typed name.
    ASSERT_EQ(modal(), form);
    EXPECT_EQ(form->findChild<QLineEdit*>(QStringLiteral("warehouse-name"))->text(), QStringLiteral("مخزن الهرم"));
    press(Qt::Key_Escape);
    press(Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return !modal(); }));
    press(Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return inventory->isVisible(); }));
    // The depth counts the pages above the inventory, so zero means that none is left over.
    EXPECT_EQ(TavlemPageStack::of(inventory)->depth(), 0);
}

TEST_F(WarehousePagesTest, DetailsListCategoriesAndTheTransferSheetChecksItsSourceAgain) {
    const QString w = awaitTask(repository->addWarehouse(QStringLiteral("مخزن"), std::nullopt));
    awaitTask(repository->addWarehouseCategory(QStringLiteral("شواحن"), w));
    awaitTask(repository->addWarehouseCategory(QStringLiteral("كفرات"), w));
    const QString a = product(QStringLiteral("شاحن أ"), 10);
    const QString b = product(QStringLiteral("شاحن ب"), 10);
    const QString loose =
        storeLocalProduct(kShop, QStringLiteral("بلا"), QString(), 1, 5, {}).documentId.value_or(QString());
    // Resulting stock: 8 of أ with 5 sent back leaves 3, ب is entered with 0, and the product
    // without a category gets 1. The cards below add these up for each category.
    awaitTask(repository->addProductQuantityToWarehouse(a, QStringLiteral("شواحن"), w, 8));
    awaitTask(repository->addProductQuantityToWarehouse(b, QStringLiteral("شواحن"), w, 0));
    awaitTask(repository->addProductQuantityToWarehouse(loose, std::nullopt, w, 1));
    awaitTask(repository->transferWarehouseToMain(std::nullopt, a, w, 5));

    WarehouseModel model{w, QStringLiteral("مخزن"), std::nullopt, std::nullopt};
    auto* details = new WarehouseDetailsScreen(repository, model, m_printRouter);
    TavlemPageStack::of(inventory)->push(details);
    ASSERT_TRUE(waitUntil([&] { return details->grid()->cards().size() == 3; }));
    QStringList shown;
    for (QWidget* card : details->grid()->cards()) {
        // The first label of each card is dropped and the rest are joined, giving for example
        // "شواحن|2 منتج|الكمية: 3". A product at zero still counts as a product, and the empty
        // category كفرات still has a card.
        QStringList texts;
        for (QLabel* label : card->findChildren<QLabel*>()) texts << label->text();
        shown << texts.mid(1).join(QLatin1Char('|'));
    }
    EXPECT_EQ(shown, (QStringList{QStringLiteral("بدون قسم|1 منتج|الكمية: 1"), QStringLiteral("شواحن|2 منتج|الكمية: 3"),
                                  QStringLiteral("كفرات|0 منتج|الكمية: 0")}));
    EXPECT_EQ(details->grid()->columns(), 4);
    EXPECT_EQ(details->grid()->cards()[0]->height(), 150);
    saveScreenshot(window.get(), QStringLiteral("warehouse-details"));

    // Enter on the category opens its products.
    activate(details->grid()->cards()[1]);
    auto* products = top<WarehouseCategoryProductsScreen>();
    ASSERT_TRUE(products);
    // Both products are listed, the one with zero pieces included.
    ASSERT_TRUE(waitUntil([&] { return products->rows()->count() == 2; }));

    // A sheet opened at 3 in the warehouse refuses 2.5 once another write took 1.
    WarehouseProductStockModel stock =
        LocalWarehouseStore::instance()
            .fetchWarehouseProductsInCategory(w, QStringLiteral("شواحن"), QStringLiteral("شاحن أ"))
            .value(0);
    // value(0) on an empty result would give a default model, so this check also proves that the
    // product was found.
    ASSERT_DOUBLE_EQ(stock.quantity, 3);
    auto* sheet = new TavlemBottomSheet(window.get(), {});
    auto* transfer = showTransferSheet(sheet, model, stock);
    activate(buttonIn(transfer, QStringLiteral("إلى الرئيسي")));
    // The warehouse now holds 2 while the open sheet still works with the 3 it was given. An
    // amount of 2.5 therefore passes the sheet and is refused when the store is asked again.
    awaitTask(repository->transferWarehouseToMain(std::nullopt, a, w, 1));
    // The comma is accepted as a decimal separator.
    fill(transfer->quantityField(), QStringLiteral("2,5"));
    activate(transfer->submitButton());
    ASSERT_TRUE(waitUntil([&] { return notice().startsWith(QStringLiteral("تعذر تنفيذ الحركة")); }));
    EXPECT_EQ(notice(), QStringLiteral("تعذر تنفيذ الحركة: الكمية غير كافية داخل هذا المخزن"));
    // Over the figure shown when it opened: refused by the sheet itself.
    fill(transfer->quantityField(), QStringLiteral("9"));
    activate(buttonIn(transfer, QStringLiteral("من الرئيسي")));
    activate(transfer->submitButton());
    // Read without waiting, unlike the refusal above: the sheet answers at once from its own
    // figure, without a round through the repository.
    EXPECT_EQ(notice(), QStringLiteral("الكمية غير كافية في المخزون الرئيسي"));
    sheet->finish();
    processEvents();
}

TEST_F(WarehousePagesTest, TheLogLabelsItsMovementsAndTheSearchWaitsForQuiet) {
    const QString w = awaitTask(repository->addWarehouse(QStringLiteral("مخزن"), std::nullopt));
    const QString p = product(QStringLiteral("KABEL"), 10);
    awaitTask(repository->transferMainToWarehouse(QStringLiteral("رف 2"), p, w, 8));
    // A movement written by hand with a type the page has no label for and without a product. The
    // page has to show the raw type "recount" and the words for a deleted product instead of
    // failing.
    db().execute(QStringLiteral("INSERT INTO v2_stock_movements (id, shop_id, movement_type, source_type, "
                                "destination_type, quantity, created_at, warehouse_id, operation_id) VALUES "
                                "('m-x', ?, 'recount', 'none', 'none', 2.5, '2025-03-05T09:07:00+03:00', ?, 'op-x')"),
                 {kShop, w});
    WarehouseModel model{w, QStringLiteral("مخزن"), std::nullopt, std::nullopt};
    auto* log = new WarehouseMovementsScreen(repository, model);
    TavlemPageStack::of(inventory)->push(log);
    ASSERT_TRUE(waitUntil([&] { return log->rows()->count() == 2; }));
    const auto tile = [&](int i) { return static_cast<TavlemListTile*>(log->rows()->itemAt(i)->widget()); };
    // The newest movement comes first: the transfer was made just now, the inserted row is dated
    // March 2025.
    EXPECT_EQ(tile(0)->titleLabel()->text(), QStringLiteral("سحب من الرئيسي"));
    EXPECT_EQ(tile(1)->titleLabel()->text(), QStringLiteral("recount"));
    // Subtitles are recognised by their dash or by the deleted-product text. The size check
    // afterwards makes the two indexes valid before they are used.
    QStringList subtitles;
    for (int i = 0; i < 2; ++i)
        for (QLabel* label : tile(i)->findChildren<QLabel*>())
            if (label->text().contains(QStringLiteral(" - ")) || label->text().contains(QStringLiteral("منتج محذوف")))
                subtitles << label->text();
    ASSERT_EQ(subtitles.size(), 2);
    EXPECT_TRUE(subtitles[0].contains(QStringLiteral("رف 2")));
    EXPECT_EQ(subtitles[1], QStringLiteral("منتج محذوف - 2025-03-05  09:07"));
    press(Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return TavlemPageStack::of(inventory)->depth() == 0; }));

    // The transfer above named no category for the warehouse, and the product is expected under
    // its own, which product() set to إكسسوارات.
    auto* products = new WarehouseCategoryProductsScreen(repository, model, QStringLiteral("إكسسوارات"), m_printRouter);
    TavlemPageStack::of(inventory)->push(products);
    ASSERT_TRUE(waitUntil([&] { return products->rows()->count() == 1; }));
    fill(products->searchField(), QStringLiteral("  KAB "));
    // Still empty right after typing, since the search waits for a pause. The query that follows
    // is trimmed and in lower case: "  KAB " becomes "kab".
    EXPECT_EQ(products->query(), QString());
    ASSERT_TRUE(waitUntil([&] { return products->query() == QStringLiteral("kab"); }));
    // Typing and taking back within the quiet time queries nothing new.
    products->searchField()->setText(QStringLiteral("  KAB x"));
    products->searchField()->setText(QStringLiteral("  KAB "));
    ASSERT_TRUE(products->searchPending());
    ASSERT_TRUE(waitUntil([&] { return !products->searchPending(); }));
    EXPECT_EQ(products->query(), QStringLiteral("kab"));
}

TEST_F(WarehousePagesTest, TheProductFormPlacesANewProductAndAsksBeforeASharedChange) {
    const QString w = awaitTask(repository->addWarehouse(QStringLiteral("مخزن"), std::nullopt));
    WarehouseModel model{w, QStringLiteral("مخزن"), std::nullopt, std::nullopt};
    auto* products = new WarehouseCategoryProductsScreen(repository, model, QStringLiteral("شواحن"), m_printRouter);
    TavlemPageStack::of(inventory)->push(products);
    processEvents();

    activate(products->findChild<QPushButton*>(QStringLiteral("add-product")));
    auto* form = waitFor<WarehouseProductForm>(window.get());
    ASSERT_TRUE(form);
    EXPECT_EQ(QApplication::focusWidget(), form->nameField()) << "the form opens ready for the name";
    fill(form->nameField(), QStringLiteral("شاحن 20 وات"));
    fill(form->quantityField(), QStringLiteral("4"));
    fill(form->buyField(), QStringLiteral("9,5"));
    // The barcode dialog hands the code in trimmed.
    activate(form->barcodeField()->findChild<QPushButton*>(QStringLiteral("barcode-scan")));
    ASSERT_TRUE(modal());
    fill(modal()->findChild<QLineEdit*>(QStringLiteral("dialog-field")), QStringLiteral("  4001 "));
    activate(buttonIn(modal(), QStringLiteral("تم")));
    ASSERT_TRUE(waitUntil([&] { return !modal(); }));
    EXPECT_EQ(form->barcodeField()->field()->text(), QStringLiteral("4001"));
    saveScreenshot(window.get(), QStringLiteral("warehouse-product-form"));
    activate(form->findChild<QPushButton*>(QStringLiteral("product-save")));
    ASSERT_TRUE(waitUntil([&] { return products->rows()->count() == 1; }));
    // The 4 pieces belong to the warehouse alone: the main stock stays at 0 and the product is not
    // visible there. The typed "9,5" is stored as 9.5.
    const DbRow created = db().selectOne(QStringLiteral("SELECT id, count, price_buy, main_visible FROM v2_products "
                                                        "WHERE name = ?"),
                                         {QStringLiteral("شاحن 20 وات")});
    EXPECT_DOUBLE_EQ(created.value("count").toDouble(), 0);
    EXPECT_DOUBLE_EQ(created.value("price_buy").toDouble(), 9.5);
    EXPECT_EQ(created.value("main_visible").toInt(), 0);
    const QString id = created.value("id").toString();
    // The fallback -1 cannot be a real quantity, so a missing stock row fails the comparison
    // instead of passing for zero.
    EXPECT_DOUBLE_EQ(LocalWarehouseStore::instance().stockQuantity(id, kShop, w).value_or(-1), 4);

    // Edit: a new price asks first; "إلغاء" writes nothing, not even the quantity.
    db().execute(QStringLiteral("UPDATE v2_products SET count = 10 WHERE id = ?"), {id});
    activate(products->rows()->itemAt(0)->widget());
    auto* edit = waitFor<WarehouseProductForm>(window.get());
    ASSERT_TRUE(edit);
    ASSERT_EQ(edit->quantityField()->text(), QStringLiteral("4"));
    // The form opens with the stored 4, so the field is emptied before the new figure is typed.
    edit->quantityField()->clear();
    fill(edit->quantityField(), QStringLiteral("6"));
    edit->sellField()->clear();
    fill(edit->sellField(), QStringLiteral("15"));
    activate(edit->findChild<QPushButton*>(QStringLiteral("product-save")));
    ASSERT_TRUE(waitUntil([&] { return modal() != nullptr; }));
    EXPECT_EQ(modal()->windowTitle(), QStringLiteral("تأكيد تعديل بيانات المنتج"));
    activate(buttonIn(modal(), QStringLiteral("إلغاء")));
    // Waits for the save to end as well as for the dialog to close. Otherwise the checks below
    // could run before a wrong write had happened.
    ASSERT_TRUE(waitUntil([&] { return !modal() && !edit->isSaving(); }));
    EXPECT_DOUBLE_EQ(LocalWarehouseStore::instance().stockQuantity(id, kShop, w).value_or(-1), 4);
    EXPECT_DOUBLE_EQ(
        db().selectOne(QStringLiteral("SELECT count FROM v2_products WHERE id = ?"), {id}).value("count").toDouble(),
        10);
    // Back to the stored price: only the quantity moves, from the main stock.
    edit->sellField()->clear();
    fill(edit->sellField(), QStringLiteral("0"));
    activate(edit->findChild<QPushButton*>(QStringLiteral("product-save")));
    // Going from 4 to 6 takes 2 from the main stock, hence 10 - 2 = 8 below. No question is asked
    // this time because the price matches the stored one.
    ASSERT_TRUE(
        waitUntil([&] { return LocalWarehouseStore::instance().stockQuantity(id, kShop, w).value_or(-1) == 6; }));
    EXPECT_DOUBLE_EQ(
        db().selectOne(QStringLiteral("SELECT count FROM v2_products WHERE id = ?"), {id}).value("count").toDouble(),
        8);
}

TEST_F(WarehousePagesTest, TheDestinationWarehouseAndItsCategoryArePickedFromTheirListsByKeys) {
    const QString w = awaitTask(repository->addWarehouse(QStringLiteral("مخزن"), std::nullopt));
    const QString haram = awaitTask(repository->addWarehouse(QStringLiteral("مخزن الهرم"), std::nullopt));
    const QString dokki = awaitTask(repository->addWarehouse(QStringLiteral("مخزن الدقي"), std::nullopt));
    // Neither name is شواحن, the product's category in the source warehouse. That makes the list
    // of offered categories one longer than this warehouse's own.
    for (const char* name : {"إكسسوارات", "كابلات"})
        awaitTask(repository->addWarehouseCategory(QString::fromUtf8(name), haram));
    const QString charger = product(QStringLiteral("شاحن أ"), 10);
    awaitTask(repository->addProductQuantityToWarehouse(charger, QStringLiteral("شواحن"), w, 6));
    // The product already has a place in this warehouse, so the sheet has no reason to ask for a
    // category there.
    awaitTask(repository->addProductQuantityToWarehouse(charger, std::nullopt, dokki, 1));
    const WarehouseModel model{w, QStringLiteral("مخزن"), std::nullopt, std::nullopt};
    const WarehouseProductStockModel stock =
        LocalWarehouseStore::instance()
            .fetchWarehouseProductsInCategory(w, QStringLiteral("شواحن"), QString())
            .value(0);
    auto* sheet = new TavlemBottomSheet(window.get(), {});
    auto* transfer = showTransferSheet(sheet, model, stock);
    activate(buttonIn(transfer, QStringLiteral("لمخزن آخر")));
    auto* destination = transfer->findChild<QComboBox*>(QStringLiteral("destination-warehouse"));
    auto* category = transfer->findChild<QComboBox*>(QStringLiteral("destination-category"));
    // Three warehouses exist; the source is left out of its own destinations, which leaves 2.
    ASSERT_TRUE(waitUntil([&] { return destination->isVisible() && destination->count() == 2; }));
    EXPECT_EQ(destination->itemText(0), QStringLiteral("مخزن الهرم")) << "the other warehouses, oldest first";
    EXPECT_EQ(destination->itemText(1), QStringLiteral("مخزن الدقي"));

    // Picks `text` from the list of `combo`: Enter opens it, the arrows walk it, Enter takes the row.
    const auto pick = [&](QComboBox* combo, const QString& text) {
        ASSERT_TRUE(navigateTo(combo));
        press(Qt::Key_Return);
        ASSERT_TRUE(waitUntil([&] { return QApplication::activePopupWidget() != nullptr; })) << "the list opens";
        const int target = combo->findText(text);
        ASSERT_GE(target, 0);
        // The open list may have no current row yet, in which case the walk starts from the box's
        // own index. From row 2 to row 0 it presses Up twice. The row is counted here and not read
        // back, so every arrow has to move by exactly one.
        const QModelIndex start = combo->view()->currentIndex();
        for (int row = start.isValid() ? start.row() : combo->currentIndex(); row != target;
             row += target > row ? 1 : -1)
            press(target > row ? Qt::Key_Down : Qt::Key_Up);
        press(Qt::Key_Return);
        ASSERT_TRUE(waitUntil([&] { return !QApplication::activePopupWidget(); }));
        EXPECT_EQ(combo->currentText(), text);
    };
    struct Step {
        const char* warehouse;
        bool asksCategory; // the product is not there yet
    };
    // The order matters: the second step leaves مخزن الهرم chosen and the category box visible,
    // and the transfer below relies on both.
    for (const Step& step : {Step{"مخزن الدقي", false}, Step{"مخزن الهرم", true}}) {
        SCOPED_TRACE(step.warehouse);
        pick(destination, QString::fromUtf8(step.warehouse));
        ASSERT_TRUE(waitUntil([&] { return category->isVisible() == step.asksCategory; }));
    }
    // The warehouse's two categories plus the product's own شواحن.
    ASSERT_TRUE(waitUntil([&] { return category->count() == 3; }));
    EXPECT_EQ(category->currentText(), QStringLiteral("شواحن")) << "the product's own category is offered first";
    saveScreenshot(window.get(), QStringLiteral("warehouse-transfer-destination"));
    pick(category, QStringLiteral("كابلات"));
    fill(transfer->quantityField(), QStringLiteral("2"));
    activate(transfer->submitButton());
    ASSERT_TRUE(waitUntil(
        [&] { return LocalWarehouseStore::instance().stockQuantity(charger, kShop, haram).value_or(0) == 2; }));
    // 6 - 2 = 4 remain in the source.
    EXPECT_DOUBLE_EQ(LocalWarehouseStore::instance().stockQuantity(charger, kShop, w).value_or(-1), 4);
    // The product must sit under the category picked by hand, not under the one that was offered
    // first.
    EXPECT_EQ(LocalWarehouseStore::instance()
                  .fetchWarehouseProductsInCategory(haram, QStringLiteral("كابلات"), QString())
                  .value(0)
                  .productId,
              charger);
    sheet->finish();
    processEvents();
}

TEST_F(WarehousePagesTest, LabelsArePrintedFromTheProductActionsWithAGeneratedCodeWhenThereIsNone) {
    const QString w = awaitTask(repository->addWarehouse(QStringLiteral("مخزن"), std::nullopt));
    // The last argument is the barcode, so this product has one, while the one made by product()
    // has none and takes the generating path.
    const QString coded = storeLocalProduct(kShop, QStringLiteral("كابل"), QString(), 12, 10, QStringLiteral("4001"))
                              .documentId.value_or(QString());
    const QString bare = product(QStringLiteral("سماعة"), 10);
    awaitTask(repository->addProductQuantityToWarehouse(coded, QStringLiteral("شواحن"), w, 1));
    awaitTask(repository->addProductQuantityToWarehouse(bare, QStringLiteral("شواحن"), w, 1));
    const WarehouseModel model{w, QStringLiteral("مخزن"), std::nullopt, std::nullopt};
    auto* products = new WarehouseCategoryProductsScreen(repository, model, QStringLiteral("شواحن"), m_printRouter);
    TavlemPageStack::of(inventory)->push(products);
    ASSERT_TRUE(waitUntil([&] { return products->rows()->count() == 2; }));

    const struct {
        const char* name;
        const char* copies;
        bool generates; // no code yet: one is generated and stored first
    } cases[] = {{"كابل", "3", false}, {"سماعة", "1", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString name = QString::fromUtf8(c.name);
        // Rows are found by their name label, so the test does not depend on the order of the
        // list.
        QWidget* row = nullptr;
        for (int i = 0; i < products->rows()->count(); ++i)
            if (QWidget* tile = products->rows()->itemAt(i)->widget())
                for (QLabel* label : tile->findChildren<QLabel*>())
                    if (label->text() == name) row = tile;
        ASSERT_TRUE(row);
        activate(row);
        // The sheet may be deleted when it closes. QPointer turns null then, so the wait at the
        // end of the loop can test it without touching a deleted object.
        QPointer<WarehouseProductForm> form = waitFor<WarehouseProductForm>(window.get());
        ASSERT_TRUE(form);
        // The printer keeps the jobs of earlier rounds, so a new one is recognised by the count
        // going up by one.
        const qsizetype jobsBefore = m_printer->jobs.size();
        activate(buttonIn(form, QStringLiteral("طباعة باركود")));
        if (c.generates) {
            ASSERT_TRUE(waitUntil([&] { return modal() != nullptr; }));
            activate(buttonIn(modal(), QStringLiteral("توليد وطباعة")));
        }
        // The question about generating a code is a modal dialog too. Waiting for the input field
        // makes sure that the copies dialog has taken its place.
        ASSERT_TRUE(
            waitUntil([&] { return modal() && modal()->findChild<QLineEdit*>(QStringLiteral("dialog-field")); }));
        auto* copies = modal()->findChild<QLineEdit*>(QStringLiteral("dialog-field"));
        EXPECT_EQ(copies->text(), QStringLiteral("1"));
        copies->clear();
        fill(copies, QString::fromUtf8(c.copies));
        activate(buttonIn(modal(), QStringLiteral("طباعة")));
        ASSERT_TRUE(waitUntil([&] { return m_printer->jobs.size() == jobsBefore + 1; }));
        EXPECT_EQ(m_printer->jobs.last(), QStringLiteral("Tavlem_Barcodes"));

        // The code is read from the database, which proves that a generated one was stored and not
        // merely printed.
        const QString code = db().selectOne(QStringLiteral("SELECT barcode FROM v2_products WHERE name = ?"), {name})
                                 .value(QStringLiteral("barcode"))
                                 .toString();
        // A generated code is a 2 followed by seven digits, eight characters in all. An existing
        // code must stay as it was.
        if (c.generates)
            EXPECT_TRUE(QRegularExpression(QStringLiteral("^2\\d{7}$")).match(code).hasMatch()) << code.toStdString();
        else
            EXPECT_EQ(code, QStringLiteral("4001"));
        // The document reads from this buffer, which is declared first and so outlives it.
        QBuffer pdf(&m_printer->documents.last());
        pdf.open(QIODevice::ReadOnly);
        QPdfDocument document;
        document.load(&pdf);
        // Three copies give three pages and one copy gives one.
        ASSERT_EQ(document.pageCount(), QString::fromUtf8(c.copies).toInt()) << "one label a copy";
        EXPECT_TRUE(document.getAllText(0).text().contains(code));
        press(Qt::Key_Escape);
        ASSERT_TRUE(waitUntil([&] { return !form || !form->isVisible(); })) << "Escape closes the sheet";
    }
}

TEST_F(WarehousePagesTest, ADeletionTheServerRefusesLaterBringsTheCardBackWithTheReason) {
    awaitTask(repository->addWarehouse(QStringLiteral("مخزن الهرم"), std::nullopt));
    activate(inventory->warehousesTool());
    auto* page = top<WarehousesScreen>();
    ASSERT_TRUE(page);
    ASSERT_TRUE(waitUntil([&] { return page->grid()->cards().size() == 1; }));
    // Shift+Enter on the card is its long press: the menu of its own button.
    ASSERT_TRUE(navigateTo(page->grid()->cards()[0]));
    press(Qt::Key_Return, Qt::ShiftModifier);
    QPushButton* remove = nullptr;
    // The condition also assigns `remove`, so once the wait succeeds the pointer is the visible
    // menu entry.
    ASSERT_TRUE(waitUntil([&] { return (remove = buttonIn(window.get(), QStringLiteral("حذف"))) != nullptr; }));
    activate(remove);
    ASSERT_TRUE(waitUntil([&] { return modal() != nullptr; }));
    // This button has the same text as the menu entry, so it is looked up inside the dialog.
    activate(buttonIn(modal(), QStringLiteral("حذف")));
    // Nothing reaches the server here: the deletion is queued and done on this device.
    ASSERT_TRUE(waitUntil([&] { return notice() == QStringLiteral("تم حذف المخزن بنجاح"); }));
    ASSERT_TRUE(waitUntil([&] { return page->grid()->cards().isEmpty(); }));

    // A later upload meets the refusal: the row turns into a dead letter, the warehouse is listed again.
    const DbRow queued =
        db().selectOne(QStringLiteral("SELECT operation_id, payload FROM local_outbox_operations "
                                      "WHERE action = 'delete_empty_warehouse'"));
    const QString reason = QStringLiteral("يمكن حذف المخزن فقط إذا كان فارغًا.");
    // The queued payload is stored as JSON text; the signal below expects it as a map, and the
    // warehouse id is taken from it.
    const QVariantMap payload =
        QJsonDocument::fromJson(queued.value("payload").toString().toUtf8()).toVariant().toMap();
    // Plays the upload's answer by hand in three steps. The warehouse is restored and the
    // operation marked before the signal goes out, so whoever reads the list because of the signal
    // finds the card's row already back.
    LocalWarehouseStore::instance().restoreWarehouse(payload.value("warehouseId").toString(), kShop);
    LocalOutboxService::instance().markRefused(reason, queued.value("operation_id").toString(), kShop);
    emit m_drain.operationRefused(QStringLiteral("delete_empty_warehouse"), payload, reason);
    ASSERT_TRUE(waitUntil([&] { return page->grid()->cards().size() == 1; }));
    // The server's reason is passed on word for word after the page's own prefix.
    EXPECT_EQ(notice(), QStringLiteral("تعذر حذف المخزن: ") + reason);
    EXPECT_EQ(frontNotice().current()->type, TopBarNoticeType::Error);
}

// A list that cannot be read shows why in place of the cards, until a read succeeds again.
TEST_F(WarehousePagesTest, AListThatCannotBeReadShowsItsErrorUntilItIsReadAgain) {
    awaitTask(repository->addWarehouse(QStringLiteral("مخزن الهرم"), std::nullopt));
    activate(inventory->warehousesTool());
    auto* page = top<WarehousesScreen>();
    ASSERT_TRUE(page);
    ASSERT_TRUE(waitUntil([&] { return page->grid()->cards().size() == 1; }));
    // Gives the text of the message that is visible now, or an empty string. The label can exist
    // while hidden, so finding it is not enough.
    const auto shownMessage = [&] {
        for (QLabel* label : page->findChildren<QLabel*>(QStringLiteral("message-state-text")))
            if (label->isVisible()) return label->text();
        return QString();
    };

    // With the table renamed the query itself fails, which is different from an empty list. The
    // error text names the missing table, and the check below looks for that name.
    db().execute(QStringLiteral("ALTER TABLE v2_warehouses RENAME TO v2_warehouses_away"));
    // The change is announced by hand to make the open page read its list again.
    LocalDbChangeBus::instance().notify(QStringLiteral("v2_warehouses"));
    ASSERT_TRUE(waitUntil([&] { return !shownMessage().isEmpty(); }));
    EXPECT_TRUE(shownMessage().startsWith(QStringLiteral("حدث خطأ أثناء تحميل المخازن\n")))
        << shownMessage().toStdString();
    EXPECT_TRUE(shownMessage().contains(QStringLiteral("v2_warehouses"))) << shownMessage().toStdString();
    EXPECT_FALSE(page->grid()->isVisible());
    saveScreenshot(window.get(), QStringLiteral("warehouses-load-error"));

    // The same list read again replaces the message.
    db().execute(QStringLiteral("ALTER TABLE v2_warehouses_away RENAME TO v2_warehouses"));
    LocalDbChangeBus::instance().notify(QStringLiteral("v2_warehouses"));
    ASSERT_TRUE(waitUntil([&] { return page->grid()->isVisible(); }));
    EXPECT_EQ(page->grid()->cards().size(), 1);
    EXPECT_TRUE(shownMessage().isEmpty()) << shownMessage().toStdString();
}

TEST_F(WarehousePagesTest, APageWhoseListCannotBeReadSaysWhyAndShowsTheListWhenItReadsAgain) {
    const QString w = awaitTask(repository->addWarehouse(QStringLiteral("مخزن"), std::nullopt));
    const QString a = product(QStringLiteral("شاحن أ"), 10);
    awaitTask(repository->transferMainToWarehouse(std::nullopt, a, w, 4));
    // The stock and movement tables are out of the way: every read of the three pages fails.
    db().execute(QStringLiteral("ALTER TABLE v2_warehouse_product_stocks RENAME TO stocks_away"));
    db().execute(QStringLiteral("ALTER TABLE v2_stock_movements RENAME TO movements_away"));

    // All three pages are built while the tables are away, so each one's first read fails.
    WarehouseModel model{w, QStringLiteral("مخزن"), std::nullopt, std::nullopt};
    auto* details = new WarehouseDetailsScreen(repository, model, m_printRouter);
    auto* products = new WarehouseCategoryProductsScreen(repository, model, QStringLiteral("إكسسوارات"), m_printRouter);
    auto* log = new WarehouseMovementsScreen(repository, model);
    // The order has to match the order of pushing below, because the depth of the stack picks the
    // entry: after the first push the depth is 1 and the index 0.
    const QList<std::pair<WarehouseLoadError*, QString>> pages{
        {details->loadError(), QStringLiteral("تعذر تحميل المخزن")},
        {products->loadError(), QStringLiteral("تعذر تحميل منتجات القسم")},
        {log->loadError(), QStringLiteral("تعذر تحميل السجل")}};
    for (WarehousePage* page : QList<WarehousePage*>{details, products, log}) {
        TavlemPageStack::of(inventory)->push(page);
        const auto& [error, title] = pages.at(TavlemPageStack::of(inventory)->depth() - 1);
        ASSERT_TRUE(waitUntil([&] { return error->isVisible(); })) << title.toStdString();
        // The page's own title, a line break and the error's text.
        const QStringList lines = error->text().split(QLatin1Char('\n'));
        // Exactly two lines: the title and a reason that is not blank.
        ASSERT_EQ(lines.size(), 2) << error->text().toStdString();
        EXPECT_EQ(lines[0], title);
        EXPECT_FALSE(lines[1].trimmed().isEmpty());
        if (page == details) saveScreenshot(window.get(), QStringLiteral("warehouse-details-load-error"));
    }

    // Back in place, the next change of the tables reads again and each list takes the error's place.
    db().execute(QStringLiteral("ALTER TABLE stocks_away RENAME TO v2_warehouse_product_stocks"));
    // Both tables must be back before the transfer, which writes to stock and movements and so
    // sets off the new reads.
    db().execute(QStringLiteral("ALTER TABLE movements_away RENAME TO v2_stock_movements"));
    awaitTask(repository->transferMainToWarehouse(std::nullopt, a, w, 1));
    // Two movements: the 4 moved at the start and the 1 moved just now. Waiting on the uppermost
    // page comes first because it is the one in view.
    ASSERT_TRUE(waitUntil([&] { return log->rows()->count() == 2 && !log->loadError()->isVisible(); }));
    press(Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return products->isVisible(); }));
    // Checked as soon as the page is visible, with no wait for its list. A covered page therefore
    // has to recover on its own while the log is still above it.
    EXPECT_EQ(products->rows()->count(), 1);
    EXPECT_FALSE(products->loadError()->isVisible());
    press(Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return details->isVisible(); }));
    // One product in one category, so one card. The size is asserted before the visibility of the
    // grid, which would say nothing about an empty list.
    ASSERT_EQ(details->grid()->cards().size(), 1);
    EXPECT_TRUE(details->grid()->isVisible());
}
