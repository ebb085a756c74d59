/*
 * Drives the invoice details sheet the way a user would, with key presses only, and compares what
 * it shows with what was stored. Each stored invoice is written first, then openHistory loads the
 * list, openDetails walks to the row and opens the sheet, and buttons are reached by object name.
 * After a save, the tests wait for the sheets to close and then read the reloaded rows, the drawer
 * balance or the database. Sheet and row pointers are fetched anew after each save, because the
 * old ones belong to a closed sheet or a replaced list.
 */
#include "features/history/history_fixture.h"

#include "features/history/invoice_details_sheet.h"
#include "local_db/local_treasury_store.h"
#include "local_db/tavlem_local_database.h"
#include "operations/local_invoice_backend.h"
#include "services/shop_scope.h"
#include "support/await_task.h"
#include "support/screenshots.h"
#include "support/stored_product.h"
#include "ui/widgets/tavlem_raised_button.h"
#include "ui/widgets/tavlem_raised_surface.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>

namespace {
// Hidden labels are left out, so comparing with a list of one text also proves that no second
// label of that name is visible.
QStringList labelTexts(QWidget* root, const QString& name) {
    QStringList texts;
    for (QLabel* label : root->findChildren<QLabel*>(name))
        if (label->isVisible()) texts << label->text();
    return texts;
}
} // namespace

class HistoryDetailsTest : public HistoryPageTest {
protected:
    // A stored sale of `quantity` pieces of the product at 80.
    QString sale(const ProductModel& product, double quantity) {
        CartItemModel line;
        line.product = product;
        line.quantity = quantity;
        line.actionType = QStringLiteral("بيع_بضاعة");
        InvoiceModel cart;
        cart.invoiceType = QStringLiteral("SALE");
        // Paid in full: six pieces at 80 give 480, so the sale leaves no debt behind.
        cart.paidAmount = product.priceSell * quantity;
        cart.customerName = QStringLiteral("منى");
        cart.items = {line};
        SaleInvoiceRequest request = SaleInvoiceRequest::of(cart);
        // The context has to be in the request before the move below hands the request to the
        // backend.
        request.context = awaitTask(ShopScope::operationContext());
        return awaitTask(LocalInvoiceBackend().createSaleInvoice(std::move(request))).id;
    }
    // The row is good only until the next list reload. Callers look it up again instead of keeping
    // it, and null means the invoice is not in the list now.
    HistoryOperationRow* rowOf(const QString& id) {
        for (HistoryOperationRow* row : page->rows())
            if (row->invoice().id == id) return row;
        return nullptr;
    }
    // The writes before it may reload the list while the keys walk to the row: then walk to its new row.
    InvoiceDetailsSheet* openDetails(const QString& id) {
        // navigateTo fails both when a reload deletes the row and when the walk runs out of steps,
        // so each attempt starts from a fresh lookup.
        for (int attempt = 0; attempt < 3; ++attempt) {
            HistoryOperationRow* row = rowOf(id);
            EXPECT_TRUE(row);
            // EXPECT_TRUE records the failure but carries on, so the null row has to be turned
            // away here.
            if (!row) return nullptr;
            if (!navigateTo(row)) continue;
            press(Qt::Key_Return);
            return shown<InvoiceDetailsSheet>(QStringLiteral("invoice-details"));
        }
        // The fatal ASSERT macros need a void function. This one returns a pointer, so it records
        // the failure and gives null, which the callers assert on.
        ADD_FAILURE() << "the keys never reached the row of " << id.toStdString();
        return nullptr;
    }
};

TEST_F(HistoryDetailsTest, APartialReturnIsCappedSavedAndReadBackAsReturned) {
    const ProductModel glass = storeLocalProduct(kShop, QStringLiteral("كوب"), QStringLiteral("أدوات"), 80, 20, {});
    const QString original = sale(glass, 6);
    ReturnLine earlier;
    // The id is an optional that must hold a value; it ties the returned line to the product that
    // was sold.
    earlier.productId = *glass.documentId;
    earlier.name = glass.name;
    earlier.category = glass.categoryName;
    earlier.quantity = 2;
    earlier.priceSell = 80;
    SaleReturnRequest first;
    first.lines = {earlier};
    first.originalInvoiceId = original;
    first.originalDisplayId = QStringLiteral("S-1");
    first.refundMethod = QStringLiteral("نقدًا");
    // This return goes straight to the service before the page exists, so the sheet can only know
    // of it from the store.
    awaitTask(returns->createSaleReturn(first));
    openHistory();

    InvoiceDetailsSheet* details = openDetails(original);
    ASSERT_TRUE(details);
    // Six sold less two returned earlier leaves four, which is also the cap for the next return.
    EXPECT_EQ(labelTexts(details, QStringLiteral("returned-note")),
              QStringList{QStringLiteral("مرتجع: 2 | المتبقي: 4")});
    activate(shown<TavlemRaisedButton>(QStringLiteral("details-return")));
    ASSERT_TRUE(details->isReturnMode());
    activate(shown<QCheckBox>(QStringLiteral("return-select")));
    auto* qty = shown<QLineEdit>(QStringLiteral("return-qty"));
    ASSERT_TRUE(qty);
    // The field opens at the most that can still go back, 6 - 2 = 4, not at the quantity sold.
    EXPECT_EQ(qty->text(), "4");
    // A digit typed on the selected field replaces the shown maximum.
    ASSERT_TRUE(navigateTo(qty));
    typeKeys("3");
    EXPECT_EQ(qty->text(), "3");
    press(Qt::Key_Return);
    // So does one typed after Enter, which starts editing with the figure selected.
    ASSERT_TRUE(navigateTo(qty));
    press(Qt::Key_Return);
    typeKeys("1");
    EXPECT_EQ(qty->text(), "1");
    // End drops the selection and puts the cursor after the 1. The 9 then makes 19, which is over
    // the cap, and the field falls back to 4.
    press(Qt::Key_End);
    typeKeys("9");
    EXPECT_EQ(qty->text(), "4");
    // Backspace empties the field of its 4, so the next digit stands alone as 2, and Enter commits
    // it to the row.
    press(Qt::Key_Backspace);
    typeKeys("2");
    press(Qt::Key_Return);
    EXPECT_EQ(details->returnRows()[0].returnQty(), 2);
    saveScreenshot(window.get(), QStringLiteral("history-return-selection"));
    activate(shown<TavlemRaisedButton>(QStringLiteral("return-confirm")));
    auto* confirm = shown<ReturnConfirmSheet>(QStringLiteral("return-confirm-sheet"));
    ASSERT_TRUE(confirm);
    // The sheet has not been touched yet, so this is the method it starts with.
    EXPECT_EQ(confirm->refundMethod(), QStringLiteral("نقدًا"));
    // Two pieces at 80.
    EXPECT_DOUBLE_EQ(confirm->totalReturn(), 160);
    saveScreenshot(window.get(), QStringLiteral("history-return-confirm"));
    activate(shown<TavlemRaisedButton>(QStringLiteral("return-save")));
    // Saving must close the confirm sheet and the details sheet under it, hence zero and not one.
    ASSERT_TRUE(waitUntil([&] { return openSheets() == 0; }));
    EXPECT_EQ(noticeText(), QStringLiteral("تم حفظ المرتجع"));

    // The list reloads on its own time after the sheets close. The row is looked up on each poll,
    // a missing row counts as not ready, and the awaited 4 is the earlier 2 plus the 2 just saved.
    ASSERT_TRUE(waitUntil([&] {
        HistoryOperationRow* row = rowOf(original);
        return row && row->invoice().items.value(0).returnedQty == 4;
    }));
    // Four of six pieces are back, so the type still says partial.
    EXPECT_EQ(rowOf(original)->typeText(), QStringLiteral("بيع - مرتجع جزئي"));
    details = openDetails(original);
    ASSERT_TRUE(details);
    EXPECT_EQ(labelTexts(details, QStringLiteral("returned-note")),
              QStringList{QStringLiteral("مرتجع: 4 | المتبقي: 2")});
}

TEST_F(HistoryDetailsTest, LinesOfOneProductAreReturnedApartAndADiscountedSaleGivesBackWhatWasPaid) {
    const ProductModel glass = storeLocalProduct(kShop, QStringLiteral("كوب"), QStringLiteral("أدوات"), 80, 20, {});
    // The product comes in by value, so setting its price leaves the caller's copy alone. That
    // lets one product stand on two lines at 80 and 60.
    const auto line = [](ProductModel product, double quantity, double price, const QString& action) {
        CartItemModel item;
        product.priceSell = price;
        item.product = product;
        item.quantity = quantity;
        item.actionType = action;
        return item;
    };
    // The discount travels as a cart line of its own, with a negative price and no product id.
    ProductModel off;
    off.name = QStringLiteral("خصم");
    off.categoryName = QStringLiteral("goods");
    InvoiceModel cart;
    cart.invoiceType = QStringLiteral("SALE");
    // 3 x 80 + 3 x 60 - 30 = 390, so the discounted sale is fully paid.
    cart.paidAmount = 390;
    cart.items = {line(glass, 3, 80, QStringLiteral("بيع_بضاعة")), line(glass, 3, 60, QStringLiteral("بيع_بضاعة")),
                  line(off, 1, -30, QStringLiteral("خصم_فاتورة"))};
    SaleInvoiceRequest request = SaleInvoiceRequest::of(cart);
    request.context = awaitTask(ShopScope::operationContext());
    const QString original = awaitTask(LocalInvoiceBackend().createSaleInvoice(std::move(request))).id;
    // Read after the sale, so that the later difference holds the refunds alone and not the 390
    // that came in.
    const double drawerAfterSale = LocalTreasuryStore::instance().balance(kShop);
    openHistory();

    // Two of the first line: the second line keeps all of its own.
    InvoiceDetailsSheet* details = openDetails(original);
    ASSERT_TRUE(details);
    activate(shown<TavlemRaisedButton>(QStringLiteral("details-return")));
    const QList<QCheckBox*> boxes = details->findChildren<QCheckBox*>(QStringLiteral("return-select"));
    // One box for each cart line, the discount included; the indexes below follow the order of the
    // cart.
    ASSERT_EQ(boxes.size(), 3);
    EXPECT_FALSE(boxes.at(2)->isEnabled()) << "the discount is not a line to take back";
    activate(boxes.at(0));
    auto* qty = shown<QLineEdit>(QStringLiteral("return-qty"));
    ASSERT_TRUE(qty);
    ASSERT_TRUE(navigateTo(qty));
    typeKeys("2");
    press(Qt::Key_Return);
    activate(shown<TavlemRaisedButton>(QStringLiteral("return-confirm")));
    activate(shown<TavlemRaisedButton>(QStringLiteral("return-save")));
    ASSERT_TRUE(waitUntil([&] { return openSheets() == 0; }));
    // Only the first line may change. Both lines carry the same product id, so a return matched by
    // product alone could land on the second one or be spread over both.
    ASSERT_TRUE(waitUntil([&] {
        HistoryOperationRow* row = rowOf(original);
        return row && row->invoice().items.value(0).returnedQty == 2;
    }));
    EXPECT_EQ(rowOf(original)->invoice().items.value(1).returnedQty, 0);
    details = openDetails(original);
    ASSERT_TRUE(details);
    // One note and no more: the first line has 3 - 2 = 1 left, and the untouched second line shows
    // none.
    EXPECT_EQ(labelTexts(details, QStringLiteral("returned-note")),
              QStringList{QStringLiteral("مرتجع: 2 | المتبقي: 1")});

    // Everything left, at the prices shown: the refunds add up to what the customer paid.
    activate(shown<TavlemRaisedButton>(QStringLiteral("details-return")));
    // The disabled discount box is passed over. What gets ticked is the one piece left at 80 and
    // the three at 60, each at its full remaining quantity.
    for (QCheckBox* box : details->findChildren<QCheckBox*>(QStringLiteral("return-select")))
        if (box->isEnabled()) activate(box);
    saveScreenshot(window.get(), QStringLiteral("history-return-discounted"));
    activate(shown<TavlemRaisedButton>(QStringLiteral("return-confirm")));
    activate(shown<TavlemRaisedButton>(QStringLiteral("return-save")));
    ASSERT_TRUE(waitUntil([&] { return openSheets() == 0; }));
    EXPECT_EQ(noticeText(), QStringLiteral("تم حفظ المرتجع"));
    // At list prices the two returns would come to 160 + 260 = 420. The drawer must fall by only
    // 390, so the 30 discount has to be shared out over both; the tolerance covers rounding in
    // doubles.
    EXPECT_NEAR(drawerAfterSale - LocalTreasuryStore::instance().balance(kShop), 390, 1e-6);
    ASSERT_TRUE(waitUntil([&] {
        HistoryOperationRow* row = rowOf(original);
        return row && row->typeText() == QStringLiteral("بيع - مرتجع كامل");
    }));
}

TEST_F(HistoryDetailsTest, WithoutTheCashRightAPurchaseReturnGoesToTheSupplierAccount) {
    // The buy and sell prices differ on purpose: the total of 180 is 2 x 90, while the line's
    // subtotal of 300 is 2 x 150. This shows which price the return takes.
    storeInvoice(
        {{"id", "p1"},
         {"invoice_type", "PURCHASE"},
         {"invoice_number", "P-1"},
         {"supplier_name", "مورد النور"},
         {"total_amount", 180},
         {"created_at", "2025-03-05T10:00:00"},
         {"updated_at", "2025-03-05T10:00:00"}},
        {QVariantMap{
            {"product_name", "كابل"}, {"quantity", 2}, {"price_sell", 150}, {"price_buy", 90}, {"subtotal", 300}}});
    // The rights are set before the page is built, so the page and the sheet start out with them.
    grantOnly({QStringLiteral("purchase.return"), QStringLiteral("home.cost.view"),
               QStringLiteral("inventory.cost.view"), QStringLiteral("maintenance.cost.view"),
               QStringLiteral("statistics.inventory"), QStringLiteral("statistics.profit")});
    openHistory();
    InvoiceDetailsSheet* details = openDetails("p1");
    ASSERT_TRUE(details);
    activate(shown<TavlemRaisedButton>(QStringLiteral("details-return")));
    activate(shown<QCheckBox>(QStringLiteral("return-select")));
    auto* price = shown<QLineEdit>(QStringLiteral("return-price"));
    // A purchase goes back at the buying price of 90, not at the selling price of 150.
    EXPECT_EQ(price->text(), "90.00");
    ASSERT_TRUE(navigateTo(price));
    press(Qt::Key_Return);
    // With the cursor at the end, the 9 would make 90.009; the field does not take it and keeps
    // its text.
    press(Qt::Key_End);
    typeKeys("9");
    EXPECT_EQ(price->text(), "90.00");
    press(Qt::Key_Return);
    activate(shown<TavlemRaisedButton>(QStringLiteral("return-confirm")));
    auto* method = shown<QComboBox>(QStringLiteral("refund-method"));
    ASSERT_TRUE(method);
    // A single entry means cash is not offered at all, rather than offered and refused later.
    ASSERT_EQ(method->count(), 1);
    EXPECT_EQ(method->currentText(), QStringLiteral("خصم المبلغ من حساب المورد"));
    // The box shows a whole sentence, while the sheet hands on the shorter name of the method.
    EXPECT_EQ(shown<ReturnConfirmSheet>(QStringLiteral("return-confirm-sheet"))->refundMethod(),
              QStringLiteral("حساب المورد"));
}

TEST_F(HistoryDetailsTest, CashAuditCardsAndTheirTexts) {
    // Zero parts are dropped, whether given as a number or as text, and the rest are joined with
    // two decimals. A dash stands in when nothing is left or the value is not a list.
    const struct {
        QVariant parts;
        QString text;
    } parts[] = {{QVariantList{200, "0", 35.5}, QStringLiteral("200.00 + 35.50")},
                 {QVariantList{0, "0"}, QStringLiteral("—")},
                 {QVariant("x"), QStringLiteral("—")}};
    for (const auto& c : parts) EXPECT_EQ(InvoiceDetailsSheet::partsText(c.parts), c.text);
    // Zero reads as a match, a surplus gets an explicit plus, and a shortage keeps its minus.
    const struct {
        double difference;
        QString text;
    } differences[] = {{0, QStringLiteral("مطابق")}, {12.5, QStringLiteral("+12.50")}, {-7, QStringLiteral("-7.00")}};
    for (const auto& c : differences) EXPECT_EQ(InvoiceDetailsSheet::differenceText(c.difference), c.text);

    // The note holds free text, then a marker, then the audit as JSON. The invoice amounts below
    // agree with it: 500 + 100 = 600 expected, 493 + 100 = 593 counted, and -7 between them.
    const QString note = QStringLiteral(
        "جرد المساء\n__CASH_AUDIT_DETAILS__{\"cashier\":{\"system\":500,\"actual\":493,"
        "\"difference\":-7,\"parts\":[200,\"0\",35.5]},\"machines\":[{\"name\":\"فوري\","
        "\"system\":100,\"actual\":100,\"difference\":0}],\"wallets\":[]}");
    storeInvoice({{"id", "a1"},
                  {"invoice_type", "CASH_AUDIT"},
                  {"invoice_number", "J-1"},
                  {"note", note},
                  {"total_amount", -7},
                  {"paid_amount", 593},
                  {"debt_amount", 600},
                  {"created_at", "2025-03-05T10:00:00"},
                  {"updated_at", "2025-03-05T10:00:00"}});
    openHistory();
    InvoiceDetailsSheet* details = openDetails("a1");
    ASSERT_TRUE(details);
    // Looked up with findChild rather than shown, so even a hidden print button would fail the
    // test.
    EXPECT_FALSE(details->findChild<TavlemRaisedButton*>(QStringLiteral("details-print")));
    // Only the cashier has parts. The machine has none and must not add a label, not even a dash.
    EXPECT_EQ(labelTexts(details, QStringLiteral("audit-parts")),
              QStringList{QStringLiteral("تفصيل العد: 200.00 + 35.50")});
    QStringList differences2;
    for (QLabel* label : details->findChildren<QLabel*>(QStringLiteral("audit-difference"))) {
        differences2 << label->text();
        if (label->text() == QStringLiteral("-7.00")) {
            EXPECT_TRUE(label->styleSheet().contains("#c62828"));
        }
    }
    // One entry for the cashier and one for the machine, in that order; the empty wallets list
    // adds nothing.
    EXPECT_EQ(differences2, QStringList({QStringLiteral("-7.00"), QStringLiteral("مطابق")}));
    saveScreenshot(window.get(), QStringLiteral("history-cash-audit"));
}

TEST_F(HistoryDetailsTest, AnExpenseReturnRunsOnceAndTheDevicePasswordFollowsTheRepairRights) {
    storeInvoice({{"id", "e1"},
                  {"invoice_type", "EXPENSE"},
                  {"invoice_number", "E-1"},
                  {"total_amount", -75},
                  {"created_at", "2025-03-05T10:00:00"},
                  {"updated_at", "2025-03-05T10:00:00"}},
                 {QVariantMap{{"product_name", "كهرباء"}, {"quantity", 1}, {"price_sell", 75}}});
    openHistory();
    InvoiceDetailsSheet* details = openDetails("e1");
    ASSERT_TRUE(details);
    // The same button name serves sales and expenses, but for an expense it opens a dialog instead
    // of the return mode.
    auto* button = shown<TavlemRaisedButton>(QStringLiteral("details-return"));
    activate(button);
    ASSERT_TRUE(shown<QWidget>(QStringLiteral("expense-return-dialog")));
    auto task = details->returnExpense(); // a second press while the first runs
    Q_UNUSED(task);
    // The details sheet and one dialog. A second run that was let through would have opened a
    // third sheet.
    EXPECT_EQ(openSheets(), 2);
    activate(shown<TavlemRaisedButton>(QStringLiteral("expense-return-confirm")));
    ASSERT_TRUE(waitUntil([&] { return openSheets() == 0; }));
    EXPECT_EQ(noticeText(), QStringLiteral("تم عمل مرتجع المصروف بنجاح"));
    // The notice alone cannot show a double save, so the return rows in the database are counted.
    EXPECT_EQ(TavlemLocalDatabase::instance()
                  .openedDatabase()
                  .select(QStringLiteral("SELECT id FROM v2_invoices WHERE invoice_type = 'RETURN_EXPENSE'"))
                  .size(),
              1);

    // Either maintenance right is enough to see the password, and a right from another area is
    // not.
    const struct {
        QStringList grants;
        bool shown;
    } cases[] = {{{QStringLiteral("history.print")}, false},
                 {{QStringLiteral("maintenance.status")}, true},
                 {{QStringLiteral("maintenance.update")}, true}};
    for (const auto& c : cases) {
        grantOnly(c.grants);
        // This invoice is never stored. It is built in memory and given straight to the sheet, so
        // no list row is needed.
        const InvoiceLite job =
            InvoiceLite::fromSupabase({{"id", "m1"}, {"invoice_type", "MAINTENANCE"}, {"device_password", "1234"}});
        auto opened = showInvoiceDetailsSheet(page, job, {});
        Q_UNUSED(opened);
        details = shown<InvoiceDetailsSheet>(QStringLiteral("invoice-details"));
        ASSERT_TRUE(details);
        QLabel* password = nullptr;
        // All value labels share one object name; the accessible name tells which field a label
        // belongs to.
        for (QLabel* value : details->findChildren<QLabel*>(QStringLiteral("kv-value")))
            if (value->accessibleName() == QStringLiteral("الباسورد")) password = value;
        // Without the right the label must be missing altogether, not just masked.
        EXPECT_EQ(password != nullptr, c.shown);
        if (password) {
            // Masked at first, with four bullets for 1234, until the eye button is pressed.
            EXPECT_EQ(password->text(), QString(4, QChar(0x2022)));
            activate(details->findChild<QAbstractButton*>(QStringLiteral("password-eye")));
            EXPECT_EQ(password->text(), "1234");
        }
        // Close the sheet before the next case, or the lookup by name could find this one again.
        press(Qt::Key_Escape);
        ASSERT_TRUE(waitUntil([&] { return openSheets() == 0; }));
    }
}
