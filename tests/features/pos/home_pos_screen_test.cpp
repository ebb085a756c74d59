/*
 * Drives the sales screen the way a cashier does, by scans, typed searches, sheets and checkout,
 * and checks the cart, the notices, the print jobs and the stored rows. Most tests store products,
 * open the screen, act on a widget and then poll until the controller or a notice shows the
 * outcome, since screen roads are coroutines that go on in the event loop. The notice bar and the
 * cart outlive a single step, so the tests that loop over cases reset what the next case would
 * otherwise mistake for its own result. The last test builds its window by hand, because it needs
 * a screen without a session.
 */
#include "home_pos_fixture.h"

#include "../../ui/themed_window.h"
#include "features/pos/add_extra_sheet.h"
#include "features/pos/confirm_invoice_sheet.h"
#include "features/pos/invoice_number_field.h"
#include "features/pos/pos_controller.h"
#include "features/pos/pos_counters_bar.h"
#include "features/pos/pos_footer_inputs_bar.h"
#include "features/pos/pos_invoice_table.h"
#include "features/pos/pos_pickers_pane.h"
#include "features/pos/pos_search_row.h"
#include "features/pos/sale_action_sheet.h"
#include "local_db/local_category_store.h"
#include "local_db/local_machine_store.h"
#include "local_db/local_outbox_service.h"
#include "local_db/local_product_store.h"
#include "local_db/local_wallet_store.h"
#include "local_db/tavlem_local_database.h"
#include "remote/backend_client.h"
#include "services/barcode_scanner.h"
#include "services/cash_drawer_service.h"
#include "services/permission_access.h"
#include "services/printer_service.h"
#include "services/shop_context.h"
#include "support/front_notice.h"
#include "ui/widgets/tavlem_bottom_sheet.h"
#include "ui/widgets/tavlem_list_tile.h"
#include "ui/widgets/tavlem_raised_button.h"

#include <gtest/gtest.h>
#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTest>
#include <QToolButton>

TEST_F(HomePosScreenTest, ScannedCodeOpensTheSaleSheetOfItsProductOrSaysItIsMissing) {
    storedProduct(QStringLiteral("عصير مانجو"), 15, 10, QStringLiteral("12345"));
    HomePosScreen* screen = openScreen();
    // Each case scans in its own way and names the product whose sheet must open. A null heading
    // means that the code belongs to no product and must end in an error notice.
    const struct {
        const char* name;
        std::function<void()> scan;
        const char* heading; // none: not found
    } cases[] = {
        {"keyboard-wedge burst into the search field",
         [screen] {
             // Keys typed without a pause and closed by Return stand for a scanner that acts as a
             // keyboard. The burst must be taken as a code and not as search text, which the empty
             // field confirms further down.
             screen->searchField()->setFocus();
             QTest::keyClicks(screen->searchField(), QStringLiteral("12345"));
             QTest::keyClick(screen->searchField(), Qt::Key_Return);
         },
         "عصير مانجو"},
        {"code with blanks around it", [] { emit BarcodeScanner::instance().codeScanned(QStringLiteral("  12345 ")); },
         "عصير مانجو"},
        {"unknown code", [] { emit BarcodeScanner::instance().codeScanned(QStringLiteral("99999")); }, nullptr},
    };
    for (const auto& c : cases) {
        // A notice left from an earlier case could satisfy the wait below before this scan has
        // done anything.
        frontNotice().hide();
        c.scan();
        if (c.heading) {
            auto* sheet = waitForChild<SaleActionSheet>();
            ASSERT_TRUE(sheet) << c.name;
            EXPECT_TRUE(sheet->heading()->text().contains(QString::fromUtf8(c.heading))) << c.name;
            EXPECT_EQ(screen->searchField()->text(), QString()) << c.name << ": the code never lands in the field";
            visibleChild<TavlemBottomSheet>()->requestDismiss();
            // The next case looks for a visible sale sheet, so this one must be gone first or it
            // would be found again.
            EXPECT_TRUE(waitUntil([this] { return !visibleChild<SaleActionSheet>(); })) << c.name;
        } else {
            EXPECT_TRUE(waitUntil([] {
                return noticeText() == QStringLiteral("لم يتم العثور على منتج بهذا الباركود");
            })) << c.name;
            EXPECT_EQ(frontNotice().current()->type, TopBarNoticeType::Error) << "a failure is no success";
            EXPECT_FALSE(visibleChild<SaleActionSheet>()) << c.name;
        }
    }
    // The sheets were opened and dismissed but never submitted; a scan alone puts nothing in the
    // cart.
    EXPECT_TRUE(pos().state().items.isEmpty());
}

TEST_F(HomePosScreenTest, TheGoodsFollowEachChangedProductItsBarcodeAndItsRemoval) {
    ProductModel green = storedProduct(QStringLiteral("شاي أخضر"), 10, 10, QStringLiteral("111"));
    const ProductModel black = storedProduct(QStringLiteral("شاي أحمر"), 12, 10, QStringLiteral("333"));
    HomePosScreen* screen = openScreen();
    const QString greenId = *green.documentId;
    // Gives the count the screen holds in memory, or -1 when it does not know the product, so that
    // a missing item cannot pass for one that is sold out.
    auto count = [screen](const QString& id) {
        const auto item = screen->goodsItem(id);
        return item ? item->data.value(QStringLiteral("count")).toDouble() : -1;
    };
    typeText(screen->searchField(), QStringLiteral("شاي"));
    ASSERT_EQ(screen->suggestions().size(), 2);

    auto& store = LocalProductStore::instance();
    // A change of -4 on a stock of 10 leaves 6. The screen gets no call from the test and has to
    // pick this up from the store by itself.
    store.adjustCount(kShop, greenId, -4, QStringLiteral("dev"), QStringLiteral("op-sale"));
    ASSERT_TRUE(waitUntil([&] { return count(greenId) == 6; }));
    // The other product keeps its 10, so the change went to the right item only.
    EXPECT_EQ(count(*black.documentId), 10);
    const auto shown = std::find_if(screen->suggestions().cbegin(), screen->suggestions().cend(),
                                    [&](const SuggestionItem& item) { return item.id == greenId; });
    ASSERT_NE(shown, screen->suggestions().cend());
    EXPECT_EQ(shown->data.value(QStringLiteral("count")).toDouble(), 6) << "open results show the new count";

    // A new barcode reaches the scanner's lookup; the old one finds nothing.
    green.barcode = QStringLiteral("222");
    // green is the test's copy from before the sale and still says 10. The edit passes the whole
    // model, so the copy is first brought to the count stored by now.
    green.count = 6;
    store.upsertLocal(kShop, QStringLiteral("dev"), QStringLiteral("op-edit"), greenId, green);
    // The scan below looks the code up in the screen's own goods, so the edit has to arrive there
    // first.
    ASSERT_TRUE(waitUntil([&] {
        const auto item = screen->goodsItem(greenId);
        return item && item->data.value(QStringLiteral("barcode")) == QStringLiteral("222");
    }));
    // Typing adds to what the field already holds. Without this, the search at the end of the test
    // would not be for the one word alone.
    screen->searchField()->clear();
    emit BarcodeScanner::instance().codeScanned(QStringLiteral("222"));
    auto* sheet = waitForChild<SaleActionSheet>();
    ASSERT_TRUE(sheet);
    EXPECT_TRUE(sheet->heading()->text().contains(green.name));
    visibleChild<TavlemBottomSheet>()->requestDismiss();
    ASSERT_TRUE(waitUntil([this] { return !visibleChild<SaleActionSheet>(); }));
    // Clears the bar, so that the notice awaited next can only come from the scan of the old
    // barcode.
    frontNotice().hide();
    emit BarcodeScanner::instance().codeScanned(QStringLiteral("111"));
    EXPECT_TRUE(waitUntil([] { return noticeText() == QStringLiteral("لم يتم العثور على منتج بهذا الباركود"); }));

    store.markDeleted(*black.documentId, kShop);
    // Waits until the screen has dropped the product; the search after it must then find just one
    // of the two names.
    ASSERT_TRUE(waitUntil([&] { return !screen->goodsItem(*black.documentId); }));
    typeText(screen->searchField(), QStringLiteral("شاي"));
    ASSERT_EQ(screen->suggestions().size(), 1);
    EXPECT_EQ(screen->suggestions().first().id, greenId);
}

TEST_F(HomePosScreenTest, SearchRanksAtMostTwentyFiveSuggestionsAndARowPicksItsItem) {
    // Names run from 00 to 29, padded to two digits, with prices from 10 to 39. With the product
    // stored next, 31 names contain the word, more than the limit of 25.
    for (int i = 0; i < 30; ++i) storedProduct(QStringLiteral("شاي %1").arg(i, 2, 10, QLatin1Char('0')), 10 + i);
    storedProduct(QStringLiteral("كوب شاي"), 5);
    HomePosScreen* screen = openScreen();
    typeText(screen->searchField(), QStringLiteral("شاي"));
    ASSERT_EQ(screen->suggestions().size(), 25);
    EXPECT_EQ(screen->resultsPane()->rowCount(), 25);
    // The product stored last has the word at its end and not at its start, so it must not be
    // ranked first.
    EXPECT_TRUE(screen->suggestions().first().name.startsWith(QStringLiteral("شاي")));

    // The keys are added to the word already in the field, which narrows the search to the one
    // product numbered 03.
    typeText(screen->searchField(), QStringLiteral(" 03"));
    ASSERT_TRUE(waitUntil([screen] { return screen->suggestions().size() == 1; }));
    emit screen->resultsPane()->row(0)->tapped();
    auto* sheet = waitForChild<SaleActionSheet>();
    ASSERT_TRUE(sheet);
    retype(sheet->quantityField(), QStringLiteral("3"));
    click(sheet->submitButton());
    ASSERT_TRUE(waitUntil([this] { return pos().state().items.size() == 1; }));
    const CartItemModel line = pos().state().items.first();
    EXPECT_EQ(line.product.name, QStringLiteral("شاي 03"));
    EXPECT_DOUBLE_EQ(line.quantity, 3);
    // Product 03 was stored at 10 + 3 = 13. The line keeps the unit price; the quantity of 3 is
    // not multiplied in.
    EXPECT_DOUBLE_EQ(line.product.priceSell, 13);
    EXPECT_FALSE(line.product.documentId.value_or(QString()).isEmpty());
    EXPECT_TRUE(screen->suggestions().isEmpty()) << "the results empty once the line is added";
    EXPECT_EQ(screen->searchField()->text(), QStringLiteral("شاي 03")) << "the text stays as typed";

    // Blanks only: no results, and the pickers come back on a wide page.
    screen->searchField()->clear();
    typeText(screen->searchField(), QStringLiteral("   "));
    EXPECT_TRUE(screen->suggestions().isEmpty());
    EXPECT_TRUE(screen->pickersPane() && screen->pickersPane()->isVisible());
}

// Runs both roads that lead to the same sheet, under different rights. The amount typed is 30 each
// time; the line's sign and action depend on the road and on the kind of deduction, so a service
// gives 30 and an expense or a discount gives -30.
TEST_F(HomePosScreenTest, ServiceAndExpenseLinesComeFromTheAddExtraSheet) {
    HomePosScreen* screen = openScreen();
    struct Case {
        const char* name;
        QStringList grants;
        const char* kindChoice; // the button of the kind dialog, when it is asked
        const char* action;     // none: refused
        double price;
    };
    // The kind is asked only when both the expense and the discount are allowed. With a single
    // right the road goes straight to the sheet, and with none it ends in a notice.
    const Case cases[] = {
        {"service", {"home.services"}, nullptr, "بيع_خدمة", 30},
        {"expense and discount allowed: discount chosen",
         {"home.expense", "home.discount"},
         "خصم على الفاتورة",
         "خصم_فاتورة",
         -30},
        {"only the discount", {"home.discount"}, nullptr, "خصم_فاتورة", -30},
        {"only the expense", {"home.expense"}, nullptr, "مصروف_خصم", -30},
        {"neither", {}, nullptr, nullptr, 0},
    };
    for (const Case& c : cases) {
        UserPermissions::Grants grants;
        for (const QString& key : c.grants) grants.insert(key, true);
        // The screen was opened before the loop and stays open, so each road has to go by the
        // rights in force when it starts.
        ShopContext::instance().setPermissions(UserPermissions(true, true, true, true, true, true, grants, false));
        // The checks below expect exactly one line, so the line of the case before has to go.
        pos().clearCart();
        frontNotice().hide();
        const bool service = QString::fromUtf8(c.name) == QLatin1String("service");
        // The task is dropped and not waited for: the road stops at a dialog or sheet that the
        // test itself has to answer.
        startRoadForTest(service ? screen->openAddExtra() : screen->openExpense());
        if (c.kindChoice) {
            QDialog* dialog = waitForChild<QDialog>();
            ASSERT_TRUE(dialog) << c.name;
            for (auto* button : dialog->findChildren<QPushButton*>())
                if (button->text() == QString::fromUtf8(c.kindChoice)) click(button);
        }
        if (!c.action) {
            // A refused road must say so. The bar was emptied above, so whatever text appears
            // belongs to this case.
            EXPECT_TRUE(waitUntil([] { return !noticeText().isEmpty(); })) << c.name;
            EXPECT_FALSE(visibleChild<AddExtraSheet>()) << c.name;
            continue;
        }
        auto* sheet = waitForChild<AddExtraSheet>();
        ASSERT_TRUE(sheet) << c.name;
        retype(sheet->amountField(), QStringLiteral("30"));
        click(sheet->confirmButton());
        ASSERT_TRUE(waitUntil([this] { return pos().state().items.size() == 1; }))
            << c.name << noticeText().toStdString();
        const CartItemModel line = pos().state().items.first();
        EXPECT_EQ(line.actionType.value_or(QString()), QString::fromUtf8(c.action)) << c.name;
        EXPECT_DOUBLE_EQ(line.product.priceSell, c.price) << c.name;
        EXPECT_DOUBLE_EQ(line.quantity, 1) << c.name;
        EXPECT_EQ(line.product.categoryName, QStringLiteral("goods")) << c.name;
        EXPECT_EQ(line.product.userId.value_or(QString()), kUser) << c.name;
        // A sheet still closing would be taken for the new one by the next case.
        ASSERT_TRUE(waitUntil([this] { return !visibleChild<AddExtraSheet>(); })) << c.name;
    }
}

// Covers a checkout whose sale is stored but whose drawer does not open: the sale stays, the
// notice names the cause, and the receipt is printed all the same.
TEST_F(HomePosScreenTest, DrawerFailureAfterAStoredSaleIsReportedAndTheStoredReceiptStillPrints) {
    const ProductModel tea = storedProduct(QStringLiteral("شاي"), 20);
    m_cashDrawer.saveConfirmedProfile(CashDrawerProfile{QStringLiteral("Receipt")});
    // Both preferences are saved before the checkout, so the confirm sheet opens with its print
    // and drawer boxes ticked and the test need not touch them.
    InvoicePrintPreference::save(true);
    InvoiceCashDrawerPreference::save(true);
    // The scripted channel answers with a failure, and its message must turn up at the end of the
    // notice.
    m_drawer->reply = {{QStringLiteral("success"), false}, {QStringLiteral("message"), QStringLiteral("الدرج مفصول")}};
    HomePosScreen* screen = openScreen();
    pos().addResolvedItem(QStringLiteral("بيع_بضاعة"), cartProduct(tea.documentId, tea.name, 20), 2);
    click(screen->invoiceTable()->confirmButton());
    auto* confirm = waitForChild<ConfirmInvoiceSheet>();
    ASSERT_TRUE(confirm);
    EXPECT_TRUE(confirm->printBox()->isChecked());
    EXPECT_TRUE(confirm->drawerBox()->isChecked());
    click(confirm->submitButton());

    ASSERT_TRUE(waitUntil([] {
        return noticeText() == QStringLiteral("تم حفظ الفاتورة، لكن تعذر فتح الدرج: الدرج مفصول");
    })) << noticeText().toStdString();
    // One attempt was made and not repeated after the failure.
    EXPECT_EQ(m_drawer->opened, 1);
    ASSERT_TRUE(waitUntil([this] { return !m_printer->jobs.isEmpty(); }));
    EXPECT_EQ(m_printer->jobs, QStringList{QStringLiteral("invoice-S-1.pdf")}) << "the stored invoice, with its number";
    EXPECT_TRUE(pos().state().items.isEmpty());
    const DbRows sales = db().select(QStringLiteral("SELECT invoice_number, total_amount FROM v2_invoices"));
    ASSERT_EQ(sales.size(), 1);
    // Two pieces at 20 make 40, and there is a single row: the drawer's failure neither undid the
    // sale nor stored it twice.
    EXPECT_DOUBLE_EQ(sales.first().value(QStringLiteral("total_amount")).toDouble(), 40);
}

TEST_F(HomePosScreenTest, FailedCheckoutKeepsTheCartAndSaysWhy) {
    HomePosScreen* screen = openScreen();
    // A discount with no goods beside it is a cart that checkout refuses, which gives a failure
    // without any broken service.
    pos().addResolvedItem(QStringLiteral("خصم_فاتورة"), cartProduct(std::nullopt, QStringLiteral("خصم"), -20), 1);
    click(screen->invoiceTable()->confirmButton());
    auto* confirm = waitForChild<ConfirmInvoiceSheet>();
    ASSERT_TRUE(confirm);
    click(confirm->submitButton());
    // The fixed start of the notice is matched first and the reason after it, so both have to be
    // there.
    ASSERT_TRUE(waitUntil([] { return noticeText().startsWith(QStringLiteral("تعذر حفظ الفاتورة: ")); }));
    EXPECT_TRUE(noticeText().contains(QStringLiteral("الخصم يجب أن يكون ضمن فاتورة")));
    EXPECT_EQ(pos().state().items.size(), 1);
    EXPECT_TRUE(m_printer->jobs.isEmpty());
}

TEST_F(HomePosScreenTest, WithoutASessionNothingIsBoundAndItemsCannotEnter) {
    // Drops the session that SetUp restored. It must happen before the screen is built, since the
    // screen takes its user from there.
    BackendClient::reset();
    HomePosScreen* screen = nullptr;
    m_window = std::make_unique<QMainWindow>();
    m_services.publishOn(m_window.get());
    screen = new HomePosScreen(m_registry.homePosDependencies(posRoot()));
    // The main window takes ownership of its central widget, so the plain new here needs no
    // delete.
    m_window->setCentralWidget(new TopBarNoticeHost(screen));
    m_window->resize(1280, 800);
    m_window->show();
    processEvents();
    // Events have been processed by now, so the screen had its chance to load and is still
    // waiting.
    EXPECT_TRUE(screen->isLoading());
    EXPECT_EQ(screen->userIdInEffect(), QString());
    startRoadForTest(screen->openActionForSuggestion(
        SuggestionItem{QStringLiteral("goods"), QStringLiteral("p1"), QStringLiteral("شاي"), {}}));
    // Read without waiting: the road has to set the error before its first suspension, ahead of
    // opening a sheet.
    EXPECT_EQ(screen->errorText().value_or(QString()), QStringLiteral("uid = null (غير مسجل). سجل دخول أولًا."));
    EXPECT_FALSE(visibleChild<SaleActionSheet>());
}
