/*
 * Opens each help preview over a live history page and checks that it shows example records while
 * the page and the database stay as they were. A preview is chosen by a text key, and its sheet is
 * then found by object name, so two sheets with the same name must not be open together. Some
 * actions go through the keyboard host, while the ones a tour would block are called directly on
 * the widget. No test here stores an invoice, so an empty v2_invoices table shows that a preview's
 * save wrote nothing.
 */
#include "features/history/history_fixture.h"

#include "features/history/history_help_previews.h"
#include "features/history/invoice_details_sheet.h"
#include "local_db/tavlem_local_database.h"
#include "ui/help/sheet_help_body.h"
#include "ui/help/sheet_help_frame.h"
#include "ui/widgets/tavlem_list_tile.h"
#include "ui/widgets/tavlem_raised_button.h"

#include <QLabel>

// The page is already loaded when a test body starts, so `page` can be handed to a preview at
// once.
class HistoryHelpPreviewTest : public HistoryPageTest {
protected:
    void SetUp() override {
        HistoryPageTest::SetUp();
        openHistory();
    }
    // The query has no condition, so rows of other shops and deleted rows count too: zero means
    // that nothing at all was written.
    int storedInvoices() {
        return TavlemLocalDatabase::instance()
            .openedDatabase()
            .select(QStringLiteral("SELECT id FROM v2_invoices"))
            .size();
    }
};

TEST_F(HistoryHelpPreviewTest, TheChooserOpensTheExampleAuditAndWritesAreRefused) {
    auto preview = showHistoryHelpPreview(page, QStringLiteral("details"));
    activate(shown<TavlemListTile>(QStringLiteral("example-CASH_AUDIT")));
    auto* details = shown<InvoiceDetailsSheet>(QStringLiteral("invoice-details"));
    ASSERT_TRUE(details);
    EXPECT_DOUBLE_EQ(details->invoice().auditDifference, 20);
    EXPECT_DOUBLE_EQ(details->invoice().cashierActual, 1020);
    QStringList differences;
    for (QLabel* label : details->findChildren<QLabel*>(QStringLiteral("audit-difference")))
        differences << label->text();
    // Only the first label differs and carries its sign; the two without a difference read
    // "matching" instead of an amount.
    EXPECT_EQ(differences, QStringList({QStringLiteral("+20.00"), QStringLiteral("مطابق"), QStringLiteral("مطابق")}));
    press(Qt::Key_Escape);
    // The next preview also names its sheet invoice-details, so this one must be gone before
    // shown() looks for that name again.
    ASSERT_TRUE(waitUntil([&] { return openSheets() == 0; }));

    const InvoiceLite sale = historyExample(QStringLiteral("SALE"));
    auto opened = showHistoryHelpPreview(page, QStringLiteral("returnSelection"));
    Q_UNUSED(opened);
    auto* selection = shown<InvoiceDetailsSheet>(QStringLiteral("invoice-details"));
    ASSERT_TRUE(selection);
    EXPECT_TRUE(selection->isReturnMode());
    EXPECT_TRUE(selection->returnRows()[0].selected);
    EXPECT_EQ(selection->returnRows()[0].qtyText, "2");
    // The same 150 as the example sale's unit price, which the last check of this test reads from
    // `sale`.
    EXPECT_DOUBLE_EQ(selection->returnRows()[0].recordedPrice, 150);
    auto confirm = selection->openReturnConfirmation();
    Q_UNUSED(confirm);
    // Leaving return mode is refused as well: the mode is still on after the call.
    selection->setReturnMode(false);
    EXPECT_TRUE(selection->isReturnMode());
    processEvents();
    EXPECT_EQ(openSheets(), 1); // no confirmation opens in a preview
    EXPECT_EQ(sale.items[0].unitPrice, 150);
}

TEST_F(HistoryHelpPreviewTest, APurchaseConfirmationPreviewPricesAtTheBuyPriceAndSavesNothing) {
    auto preview = showHistoryHelpPreview(page, QStringLiteral("returnConfirm"), QStringLiteral("PURCHASE"));
    Q_UNUSED(preview);
    auto* confirm = shown<ReturnConfirmSheet>(QStringLiteral("return-confirm-sheet"));
    ASSERT_TRUE(confirm);
    EXPECT_DOUBLE_EQ(confirm->totalReturn(), 180);
    // The preview's tour holds the keys: its save is pressed directly.
    shown<TavlemRaisedButton>(QStringLiteral("return-save"))->click();
    // click() runs its handlers before it returns, so a save begun by it would already show here.
    EXPECT_FALSE(confirm->isSaving());
    EXPECT_EQ(storedInvoices(), 0);

    auto nothing = showHistoryHelpPreview(page, QStringLiteral("unknown"));
    Q_UNUSED(nothing);
    processEvents();
    // The one sheet still open is the confirmation from above; the unknown key added none.
    EXPECT_EQ(openSheets(), 1);
}

TEST_F(HistoryHelpPreviewTest, NoPeriodButtonActsDuringTheFilterSheetsTourOrItsPreview) {
    const QStringList buttons{"today", "yesterday", "week", "month", "all", "custom"};
    // Expects one open sheet and a page on its whole history. Pressing "all" would leave label and
    // range as they are, so for that button only the sheet count can tell that it acted.
    const auto pressEachButton = [&] {
        for (const QString& key : buttons) {
            SCOPED_TRACE(key.toStdString());
            shown<TavlemRaisedButton>(QStringLiteral("history-filter-") + key)->click(); // past the tour's overlay
            processEvents();
            EXPECT_EQ(openSheets(), 1) << "the sheet stays and no date picker opens";
        }
        EXPECT_EQ(page->periodBar()->label(), HistoryPeriods::kAllLabel);
        EXPECT_FALSE(page->range());
    };

    auto preview = showHistoryHelpPreview(page, QStringLiteral("filter"));
    auto* body = shown<SheetHelpBody>(QStringLiteral("sheet-help-body-host"));
    ASSERT_TRUE(body);
    ASSERT_TRUE(waitUntil([&] { return body->controller()->active(); })) << "the preview starts its tour";
    EXPECT_EQ(body->controller()->title(), QStringLiteral("شرح فلترة السجل"));
    // A preview has no orb to start the tour with, unlike the page's own sheet further down.
    EXPECT_FALSE(body->helpOrb());
    pressEachButton();
    press(Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return preview.isReady(); })) << "the preview closes with its tour";
    // Destroys what was handed to deleteLater now, so that no leftover of the preview remains when
    // the page's own sheet is looked up by the same names.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    // On the page the sheet's own tour holds the buttons; once it ends they choose again.
    activate(page->periodBar()->pillButton());
    activate(shown<HelpOrbButton>(QStringLiteral("sheet-help-orb")));
    body = shown<SheetHelpBody>(QStringLiteral("sheet-help-body-host"));
    ASSERT_TRUE(body && body->controller()->active());
    pressEachButton();
    press(Qt::Key_Escape);
    EXPECT_FALSE(body->controller()->active());
    EXPECT_EQ(openSheets(), 1) << "Esc ended only the tour";
    activate(shown<TavlemRaisedButton>(QStringLiteral("history-filter-week")));
    ASSERT_TRUE(waitUntil([&] { return openSheets() == 0 && !page->isLoading(); }));
    EXPECT_EQ(page->periodBar()->label(), QStringLiteral("الفترة المعروضة: هذا الأسبوع"));
    ASSERT_TRUE(page->range());
    // Qt numbers the days from Monday as 1.
    EXPECT_EQ(page->range()->start.date().dayOfWeek(), 1);
}
