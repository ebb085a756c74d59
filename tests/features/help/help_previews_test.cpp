/*
 * Opens help previews in a shown window over a database file and checks that viewing, filling in
 * and closing them leaves each table's row count unchanged. The walk is driven by one list of
 * sections, where the last column picks what to wait for and whether Enter is pressed. Previews
 * that open follow one path: show returns a task, the test waits for a sheet, page or dialog,
 * closes it, and only then expects the task to finish. The other tests cover the example
 * repositories, which refuse writes by throwing, and the gate that lets one preview run at a time.
 */
#include "features/history/history_fixture.h"

#include "app/feature_help_previews.h"
#include "errors/tavlem_error.h"
#include "features/help/example_repositories.h"
#include "features/help/help_examples.h"
#include "features/help/help_previews.h"
#include "features/maintenance/maintenance_help_previews.h"
#include "local_db/tavlem_local_database.h"
#include "support/await_task.h"
#include "ui/widgets/tavlem_bottom_sheet.h"
#include "ui/widgets/tavlem_page_stack.h"
#include "ui/widgets/tavlem_raised_button.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTimer>

#include <functional>

namespace {

// How a preview shows itself and how the walk closes it.
enum class Shown { Sheet, Page, SheetOnPage, Dialog };

// The two strings become the first two fields of the preview request, and shown decides how the
// walk waits and whether it presses Enter. The pointers hold string literals, so nothing has to
// free them.
struct PreviewCase {
    const char* feature;
    const char* section;
    Shown shown;
};

// Built on the first call and returned by reference. The walk covers just what is listed here, so
// a new launcher section needs its own row with the right Shown value: a page listed as Sheet
// would wait for a sheet that never comes.
const QList<PreviewCase>& everyLauncherSection() {
    static const QList<PreviewCase> cases{
        {"home", "confirm", Shown::Sheet},
        {"home", "goods", Shown::Sheet},
        {"home", "pos", Shown::Sheet},
        {"home", "wallets", Shown::Sheet},
        {"transactions", "transaction", Shown::Sheet},
        {"transactions", "editTransaction", Shown::Sheet},
        {"transactions", "customer", Shown::Sheet},
        {"transactions", "editCustomer", Shown::Sheet},
        {"transactions", "deleteTransaction", Shown::Sheet},
        {"transactions", "invoice", Shown::Sheet},
        {"transactions", "filter", Shown::SheetOnPage},
        {"transactions", "summaryPdf", Shown::SheetOnPage},
        {"transactions", "customerOptions", Shown::SheetOnPage},
        {"transactions", "statement", Shown::Page},
        {"transactions", "archived", Shown::Page},
        {"transactions", "archive", Shown::SheetOnPage},
        {"transactions", "statementPdf", Shown::SheetOnPage},
        {"inventory", "category", Shown::Sheet},
        {"inventory", "purchase", Shown::Sheet},
        {"inventory", "wallet", Shown::Sheet},
        {"inventory", "walletCharge", Shown::Sheet},
        {"inventory", "machine", Shown::Sheet},
        {"inventory", "machineCharge", Shown::Sheet},
        {"inventory", "purchaseReview", Shown::Sheet},
        {"inventory", "categoryEdit", Shown::Sheet},
        {"inventory", "report", Shown::Sheet},
        {"inventory", "products", Shown::Page},
        {"inventory", "productMenu", Shown::Page},
        {"inventory", "productEdit", Shown::Page},
        {"inventory", "productAdd", Shown::Page},
        {"inventory", "count", Shown::Page},
        {"inventory", "print", Shown::Page},
        {"maintenance", "add", Shown::Sheet},
        {"maintenance", "edit", Shown::Sheet},
        {"maintenance", "menu", Shown::Sheet},
        {"maintenance", "ready", Shown::Sheet},
        {"maintenance", "details", Shown::Sheet},
        {"maintenance", "addPart", Shown::Sheet},
        {"maintenance", "parts", Shown::Sheet},
        {"maintenance", "pattern", Shown::Sheet},
        {"maintenance", "report", Shown::Sheet},
        {"statistics", "period", Shown::Sheet},
        {"statistics", "activities", Shown::Sheet},
        {"statistics", "entries", Shown::Page},
        {"statistics", "inventory", Shown::Page},
        {"statistics", "stockFilter", Shown::Page},
        {"statistics", "invoice", Shown::Dialog},
        {"statistics", "request", Shown::Sheet},
        {"statistics", "reorder", Shown::Sheet},
        {"statistics", "liquidity", Shown::Sheet},
    };
    // The static outlives every caller, so handing out a reference is sound.
    return cases;
}

} // namespace

// The previews over a page stack in the 1280x800 window of a saved shop with
// a real database file that already holds a product, an invoice and a job.
class HelpPreviewTest : public HistoryPageTest {
protected:
    // The inherited SetUp runs first because the window's layout is used right after it. The
    // window is activated since Qt gives keyboard focus to the active window, and several tests
    // press keys.
    void SetUp() override {
        HistoryPageTest::SetUp();
        base = new QLabel(QStringLiteral("الصفحة"));
        stack = new TavlemPageStack(base, window.get());
        window->layout()->addWidget(stack);
        window->show();
        window->activateWindow();
        // The product and the invoice are stored before a test takes its first tableRows(), so
        // they belong to the baseline and do not count as changes. The invoice is fully paid: 10
        // total less 10 paid leaves a debt of 0.
        storedProduct(QStringLiteral("شاي"), 10);
        storeInvoice({{"id", "inv-1"},
                      {"invoice_number", "S-1"},
                      {"invoice_type", "SALE"},
                      {"total_amount", 10},
                      {"paid_amount", 10},
                      {"debt_amount", 0},
                      {"created_at", "2026-10-20T10:00:00"}});
        processEvents();
    }

    // Every table's row count; the outbox among them.
    static QMap<QString, int> tableRows() {
        // Table names come from sqlite_master, so a table added to the schema later is counted
        // without touching this helper. The maps compare counts, not contents: an insert or a
        // delete shows, an edit in place does not.
        TavlemDatabaseExecutor& db = TavlemLocalDatabase::instance().openedDatabase();
        QMap<QString, int> rows;
        for (const DbRow& table : db.select(
                 QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%'"))) {
            const QString name = table.value(QStringLiteral("name")).toString();
            // The query yields one constant per stored row, so the size of the result is the row
            // count. The name is quoted and pasted in because SQL cannot bind an identifier as a
            // parameter.
            rows.insert(name, db.select(QStringLiteral("SELECT 1 FROM \"%1\"").arg(name)).size());
        }
        return rows;
    }

    // Goes through all sheets below the window and keeps the last visible one, so with two open
    // sheets the later in child order wins. Returns null when none is visible, which callers use
    // as the test for "no sheet".
    TavlemBottomSheet* topSheet() const {
        TavlemBottomSheet* top = nullptr;
        for (TavlemBottomSheet* sheet : window->findChildren<TavlemBottomSheet*>())
            if (sheet->isVisible()) top = sheet;
        return top;
    }

    // Closes sheets first and pages after them. The sheet is looked up anew on each pass, because
    // finishing one may uncover another: with two open, the first pass takes the upper, the second
    // the lower, and the third finds none. The limit of 5 ends the loop even if a sheet refuses to
    // go, so a failure shows up in the test and does not hang it.
    void closeEverything() {
        for (int i = 0; i < 5 && topSheet(); ++i) {
            topSheet()->finish();
            processEvents();
        }
        stack->popAll();
        processEvents();
        // Closed pages and sheets go as the main loop would delete them.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // The page at the bottom of the stack and the widget that previews are opened from. With
    // nothing above it the stack's depth is 0.
    QLabel* base = nullptr;
    TavlemPageStack* stack = nullptr;
};

// All rows share one window and one database, so each preview must be gone before the next opens.
// A failed ASSERT ends the whole walk, since a preview that never appeared leaves later rows
// without a known start, while a failed EXPECT lets it go on.
TEST_F(HelpPreviewTest, WalkingEverySectionWritesNothingAndEachPreviewEndsWhenClosed) {
    const QMap<QString, int> before = tableRows();
    // Starting from 0 here, the equal maps after each row also prove that nothing was ever queued
    // in the outbox.
    ASSERT_EQ(before.value(QStringLiteral("local_outbox_operations")), 0);
    for (const PreviewCase& item : everyLauncherSection()) {
        SCOPED_TRACE(std::string(item.feature) + "/" + item.section);
        // A dialog runs its own loop: it is answered from inside that loop once shown.
        QString dialogTitle;
        QTimer dialogCloser;
        // The lambda writes to dialogTitle by reference. The string is declared before the timer,
        // so it is still alive when the timer is destroyed at the end of the row.
        QObject::connect(&dialogCloser, &QTimer::timeout, &dialogCloser, [&dialogTitle] {
            for (QWidget* widget : QApplication::topLevelWidgets())
                if (auto* dialog = qobject_cast<QDialog*>(widget); dialog && dialog->isVisible()) {
                    // The title is read before the rejection, because the dialog need not exist
                    // any more once its loop has ended.
                    dialogTitle = dialog->windowTitle();
                    dialog->reject();
                }
        });
        // Started before show, which does not come back until the dialog is answered. On other
        // rows it stays idle, so a dialog nobody expected is not quietly dismissed.
        if (item.shown == Shown::Dialog) dialogCloser.start(10);
        // Enter may land on a tour toolbar's step menu before the card takes the keys: the menu runs its own loop.
        QTimer menuCloser;
        QObject::connect(&menuCloser, &QTimer::timeout, &menuCloser, [] {
            for (QWidget* widget : QApplication::topLevelWidgets())
                if (auto* menu = qobject_cast<QMenu*>(widget); menu && menu->isVisible()) menu->close();
        });
        // Runs on every row and fires every 10 ms until the row ends, so a menu opened by the
        // Enter below cannot block the walk.
        menuCloser.start(10);
        auto preview = featureHelpPreviews(posRoot()).show(
            base, {QString::fromLatin1(item.feature), QString::fromLatin1(item.section), {}, {}});
        switch (item.shown) {
        case Shown::Sheet:
            // The sheet may come up some events after show returns, so it is awaited and not
            // checked at once.
            ASSERT_TRUE(waitUntil([&] { return topSheet() != nullptr; }));
            // Enter on the sheet's first stop: forms submit, menus choose.
            press(Qt::Key_Return);
            break;
        case Shown::Page:
            // Depth 1 means exactly one page above the base. No key is pressed on these rows.
            ASSERT_TRUE(waitUntil([&] { return stack->depth() == 1; }));
            break;
        case Shown::SheetOnPage:
            // Both conditions must hold in the same poll: the page alone, before its sheet is up,
            // would let Enter go to the page.
            ASSERT_TRUE(waitUntil([&] { return stack->depth() == 1 && topSheet() != nullptr; }));
            press(Qt::Key_Return);
            break;
        case Shown::Dialog:
            // Needs no wait: show has returned, so the closer has already stored the title. An
            // empty title here means that no dialog was seen.
            EXPECT_EQ(dialogTitle, QStringLiteral("الفاتورة #T-101"));
            break;
        }
        closeEverything();
        // Closing the widgets does not have to finish the task in the same step, so its end is
        // awaited before the counts are compared.
        EXPECT_TRUE(waitUntil([&] { return preview.isReady(); }));
        // Compares whole maps, so a table that appears or vanishes fails the row just as a changed
        // count does.
        EXPECT_EQ(tableRows(), before);
    }
}

// The two example jobs differ in status, and the buttons offered must follow it. For "menu" ready
// is false, so MARK_READY is visible while DELIVER and MARK_REPAIRING are not; for "ready" it is
// the other way round.
TEST_F(HelpPreviewTest, TheReadyRepairPreviewShowsTheJobReadyAndTheOthersUnderRepair) {
    EXPECT_EQ(HelpExamples::maintenanceJob(true).status, QStringLiteral("READY"));
    EXPECT_EQ(HelpExamples::maintenanceJob().status, QStringLiteral("REPAIRING"));
    for (const char* section : {"menu", "ready"}) {
        SCOPED_TRACE(section);
        const bool ready = QLatin1String(section) == QLatin1String("ready");
        auto preview = showMaintenanceHelpPreview(base, QString::fromLatin1(section), {});
        // ADD_PART belongs to both sections, so finding it first proves that the menu is up.
        // Without this, a false from visible could simply mean that the buttons were not built
        // yet.
        ASSERT_TRUE(shown<TavlemRaisedButton>(QStringLiteral("menu.ADD_PART")));
        // A missing button and a hidden one both count as not visible, so the checks hold
        // whichever way the menu leaves an action out.
        const auto visible = [this](const QString& name) {
            auto* button = window->findChild<TavlemRaisedButton*>(name);
            return button && button->isVisible();
        };
        EXPECT_EQ(visible(QStringLiteral("menu.DELIVER")), ready);
        EXPECT_EQ(visible(QStringLiteral("menu.MARK_REPAIRING")), ready);
        EXPECT_EQ(visible(QStringLiteral("menu.MARK_READY")), !ready);
        closeEverything();
        EXPECT_TRUE(waitUntil([&] { return preview.isReady(); }));
    }
}

// Fills in the form as a user would and presses save, then checks that the form is still open and
// the row counts are the same.
TEST_F(HelpPreviewTest, AFilledRepairFormSavesNothingInAPreview) {
    const QMap<QString, int> before = tableRows();
    auto preview = showMaintenanceHelpPreview(base, QStringLiteral("add"), {});
    auto* name = shown<QLineEdit>(QStringLiteral("form.name"));
    ASSERT_TRUE(name);
    name->setText(QStringLiteral("سامي"));
    window->findChild<QLineEdit*>(QStringLiteral("form.model"))->setText(QStringLiteral("هاتف"));
    window->findChild<QPlainTextEdit*>(QStringLiteral("form.problem"))->setPlainText(QStringLiteral("شاشة"));
    window->findChild<QLineEdit*>(QStringLiteral("form.price"))->setText(QStringLiteral("300"));
    auto* save = window->findChild<TavlemRaisedButton*>(QStringLiteral("form.save"));
    // click() does nothing on a disabled button, so without this check the test could pass without
    // ever trying to save.
    ASSERT_TRUE(save && save->isEnabled());
    save->click();
    processEvents();
    EXPECT_TRUE(topSheet()); // still open: nothing was saved
    EXPECT_EQ(tableRows(), before);
    // The refused save leaves the form open, so it has to be closed here before the task can
    // finish.
    closeEverything();
    EXPECT_TRUE(waitUntil([&] { return preview.isReady(); }));
}

// Calls each write member of the example repositories and expects a StateError whose text is a
// prefix plus the member's name, such as "Educational inventory data is read only: updateCount".
TEST_F(HelpPreviewTest, EveryExampleWriteIsRefusedWithTheMemberName) {
    ExampleProducts products;
    ExampleCategories categories;
    ExampleWallets wallets;
    ExampleMachines machines;
    ExamplePurchases purchases;
    ExampleCustomers customers;
    ExampleTransactions transactions;
    // Products, categories, wallets, machines and purchases use the first prefix, customers and
    // transactions the second. The name after it is not always the C++ name: wallets.add reports
    // "addWallet" and machines.charge reports "chargeMachine".
    const QString inventory = QStringLiteral("Educational inventory data is read only: ");
    const QString debts = QStringLiteral("Educational transaction data is read only: ");
    // The lambdas capture the repositories by reference, which works because both live until the
    // end of the test.
    const QList<std::tuple<QString, std::function<void()>>> refusals{
        {inventory + "upsertProduct", [&] { products.upsertProduct({}, HelpExamples::product()); }},
        {inventory + "deleteProduct", [&] { products.deleteProduct(QStringLiteral("help-product")); }},
        {inventory + "updateCount", [&] { products.updateCount(QStringLiteral("help-product"), 3); }},
        {inventory + "upsertCategory", [&] { categories.upsertCategory(HelpExamples::category(), {}, {}); }},
        {inventory + "deleteCategory", [&] { categories.deleteCategory(QStringLiteral("help-category")); }},
        {inventory + "addWallet", [&] { wallets.add(QStringLiteral("x")); }},
        {inventory + "chargeWallet", [&] { wallets.charge({}); }},
        {inventory + "addMachine", [&] { machines.add(QStringLiteral("x")); }},
        {inventory + "chargeMachine", [&] { machines.charge({}); }},
        {inventory + "createPurchaseInvoice", [&] { purchases.createPurchaseInvoice({}); }},
        {debts + "upsertCustomer", [&] { customers.upsertCustomer(HelpExamples::customers().first(), {}); }},
        {debts + "createTransaction", [&] { transactions.createTransaction(HelpExamples::transactions().first()); }},
        {debts + "updateTransaction", [&] { transactions.updateTransaction(HelpExamples::transactions().first()); }},
        {debts + "deleteTransaction", [&] { transactions.deleteTransaction(QStringLiteral("help-1")); }},
        {debts + "setTransactionsArchived",
         [&] { transactions.setTransactionsArchived(true, {QStringLiteral("help-1")}); }},
        {debts + "deleteCustomerPermanently",
         [&] {
             transactions.deleteCustomerPermanently(QStringLiteral("help-customer"), QStringLiteral("عميل تجريبي"));
         }},
    };
    for (const auto& [message, call] : refusals) {
        SCOPED_TRACE(message.toStdString());
        try {
            // The refusal must be thrown by the call itself. Whatever the call returns is dropped,
            // so an error kept inside a result would end in "not refused".
            call();
            ADD_FAILURE() << "not refused";
        } catch (const StateError& error) {
            EXPECT_EQ(errorText(error), message);
        }
    }

    // Reads deliver the constant lists once; the debt rows stay three.
    QObject reader;
    // Deliveries are appended, not assigned, so a list delivered twice gives 6 rows and fails the
    // check for 3.
    QList<TransactionModel> rows;
    transactions.watchTransactionsForUser(&reader,
                                          [&rows](const QList<TransactionModel>& delivered) { rows += delivered; });
    QList<ProductModel> goods;
    products.watchProductsForUser(&reader, [&goods](const QList<ProductModel>& delivered) { goods += delivered; });
    processEvents();
    // The second round lets through anything posted during the first, a repeated delivery
    // included.
    processEvents();
    // Has to be an ASSERT, because the lines below index up to rows[2].
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(rows[2].isArchived, true);
    EXPECT_EQ(rows[1].invoiceId, QStringLiteral("T-125"));
    ASSERT_EQ(goods.size(), 1);
    EXPECT_EQ(goods[0].name, QStringLiteral("شاحن تجريبي"));
    EXPECT_EQ(goods[0].barcode->size(), 13);
    EXPECT_TRUE(goods[0].barcode->startsWith(QStringLiteral("200")));
}

// Both taps happen before any events run. The first task stays pending until its preview closes
// and then gives true; the second ends early with false, and the gate remains open for the first.
TEST_F(HelpPreviewTest, TwoQuickTapsOpenOnePreviewAndTheGateOpensAgainOnceItCloses) {
    HelpPreviewGate gate;
    const HelpPreviewRequest request{QStringLiteral("maintenance"), QStringLiteral("details"), {}, {}};
    const auto preview = [this, request] { return featureHelpPreviews(posRoot()).show(base, request); };
    auto first = gate.open(preview);
    auto second = gate.open(preview);
    ASSERT_TRUE(waitUntil([&] { return second.isReady(); }));
    EXPECT_FALSE(awaitTask(std::move(second)));
    EXPECT_TRUE(gate.isOpen());
    ASSERT_TRUE(waitUntil([&] { return topSheet() != nullptr; }));
    // A count of 2 would mean that the second tap had started a preview of its own.
    EXPECT_EQ(openSheets(), 1);
    closeEverything();
    EXPECT_TRUE(awaitTask(std::move(first)));
    EXPECT_FALSE(gate.isOpen());

    // Uses the same gate with another feature, and with a page where the first was a sheet, to
    // show that closing frees the gate for any request.
    auto again = gate.open([this] {
        return featureHelpPreviews(posRoot()).show(base,
                                                   {QStringLiteral("inventory"), QStringLiteral("products"), {}, {}});
    });
    ASSERT_TRUE(waitUntil([&] { return stack->depth() == 1; }));
    // Popping the page directly is enough to end this preview, as no sheet lies above it.
    stack->pop();
    EXPECT_TRUE(awaitTask(std::move(again)));
}

// The four requests are an unknown section, a real section name with a suffix, an empty section,
// and an unknown feature whose section name exists under maintenance. The second shows that ids
// are matched whole, and the last that the section alone does not select a preview.
TEST_F(HelpPreviewTest, AnUnknownSectionOrFeatureOpensNothingAndCompletesAtOnce) {
    for (const HelpPreviewRequest& request :
         {HelpPreviewRequest{QStringLiteral("inventory"), QStringLiteral("unknown"), {}, {}},
          HelpPreviewRequest{QStringLiteral("maintenance"), QStringLiteral("report-x"), {}, {}},
          HelpPreviewRequest{QStringLiteral("statistics"), QString(), {}, {}},
          HelpPreviewRequest{QStringLiteral("settings"), QStringLiteral("menu"), {}, {}}}) {
        auto preview = featureHelpPreviews(posRoot()).show(base, request);
        // Checked without running any events, so the task must already be complete when show
        // returns.
        EXPECT_TRUE(preview.isReady());
    }
    // Gives an opening that was only posted the chance to happen before sheets and pages are
    // counted.
    processEvents();
    EXPECT_EQ(openSheets(), 0);
    EXPECT_EQ(stack->depth(), 0);
}
