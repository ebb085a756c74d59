/*
 * Checks the help of the transactions and inventory sheets, first as data and then in a window.
 * The data tests compare step counts with tables, check the form of each list and make sure that
 * card actions lead to known sections. The window tests then open sheets and compare the running
 * tour with those same lists, so a step whose control is not shown makes the counts differ. One of
 * them previews eight sheets in turn, and the other starts the archive tour from the help orb and
 * finishes the sheet afterwards.
 */
#include "features/history/history_fixture.h"

#include "app/feature_help_previews.h"
#include "errors/tavlem_error.h"
#include "features/help/help_examples.h"
#include "features/inventory/inventory_help.h"
#include "features/transactions/statement_sheets.h"
#include "features/transactions/transactions_help.h"
#include "ui/help/page_help.h"
#include "ui/help/sheet_help_body.h"
#include "ui/help/sheet_help_frame.h"
#include "ui/widgets/tavlem_bottom_sheet.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>

namespace {

// The step count includes the intro.
struct SheetCatalogueCase {
    const char* section;
    int steps;
};

// Serves both as the list of sections to test and, through isTransactionsSection, as the set that
// card actions may open. A new section that a card leads to has to be added here as well.
const SheetCatalogueCase kTransactionsSections[] = {
    {"transaction", 8},  {"editTransaction", 8},   {"customer", 6},  {"editCustomer", 6}, {"filter", 5},
    {"summaryPdf", 4},   {"customerOptions", 3},   {"statement", 6}, {"archived", 2},     {"archive", 4},
    {"statementPdf", 5}, {"deleteTransaction", 2}, {"invoice", 2},
};

// The shape every sheet catalogue keeps: an "intro" without a target first,
// then steps whose ids are their targets and whose actions open sections of
// the same catalogue.
void expectSheetCatalogueShape(const QList<PageHelpStep>& steps, const std::function<bool(const QString&)>& isSection) {
    // Leaves this helper on an empty list, before first() is called; the calling test goes on.
    ASSERT_FALSE(steps.isEmpty());
    EXPECT_EQ(steps.first().id, QStringLiteral("intro"));
    EXPECT_TRUE(steps.first().targetKey.isEmpty());
    QSet<QString> ids;
    for (const PageHelpStep& step : steps) {
        EXPECT_FALSE(step.title.isEmpty()) << step.id.toStdString();
        EXPECT_FALSE(step.body.isEmpty()) << step.id.toStdString();
        // Looked up before the insert below, so the second step with an id is the one reported.
        EXPECT_FALSE(ids.contains(step.id)) << "ids are unique: " << step.id.toStdString();
        ids.insert(step.id);
        // The intro is exempt because its target has to be empty.
        if (step.id != u"intro") {
            EXPECT_EQ(step.targetKey, step.id);
        }
        // The caller supplies the test for a known section, since each catalogue has its own set.
        for (const PageHelpAction& action : step.actions) EXPECT_TRUE(isSection(action.id)) << action.id.toStdString();
    }
}

// An exact, case-sensitive match against the table, so an action id must be spelled just like its
// section.
bool isTransactionsSection(const QString& key) {
    return std::any_of(std::begin(kTransactionsSections), std::end(kTransactionsSections),
                       [&key](const SheetCatalogueCase& c) { return key == QLatin1String(c.section); });
}

} // namespace

TEST(TransactionsSheetHelpSteps, EverySectionHasItsStepsAndItsCardsOpenOtherSections) {
    for (const SheetCatalogueCase& item : kTransactionsSections) {
        SCOPED_TRACE(item.section);
        const QList<PageHelpStep> steps = transactionsSheetHelpSteps(QString::fromLatin1(item.section));
        EXPECT_EQ(steps.size(), item.steps);
        expectSheetCatalogueShape(steps, isTransactionsSection);
    }
    const QList<PageHelpStep> added = transactionsSheetHelpSteps(QStringLiteral("transaction"));
    const QList<PageHelpStep> edited = transactionsSheetHelpSteps(QStringLiteral("editTransaction"));
    EXPECT_EQ(added.first().title, QStringLiteral("إضافة معاملة مالية"));
    EXPECT_EQ(edited.first().title, QStringLiteral("تعديل المعاملة"));
    // Walks both lists side by side, relying on the table's equal counts of 8. Comparing the
    // inequality with a condition checks both directions at once: titles must differ at index 0
    // and match elsewhere, and bodies must differ at tx.save and match elsewhere.
    for (int i = 0; i < added.size(); ++i) {
        EXPECT_EQ(added[i].title != edited[i].title, i == 0) << added[i].id.toStdString();
        EXPECT_EQ(added[i].body != edited[i].body, added[i].id == u"tx.save") << added[i].id.toStdString();
    }
    // Adds up the actions over the whole statement tour, however they are spread over its cards.
    int actions = 0;
    for (const PageHelpStep& step : transactionsSheetHelpSteps(QStringLiteral("statement")))
        actions += int(step.actions.size());
    EXPECT_EQ(actions, 7);
    try {
        transactionsSheetHelpSteps(QStringLiteral("ledger"));
        // Reached only if no exception was thrown. The error has to name both the argument and the
        // refused value.
        ADD_FAILURE() << "an unknown section is an argument error";
    } catch (const InvalidArgumentError& e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("kind")));
        EXPECT_TRUE(e.message().contains(QStringLiteral("ledger")));
    }
}

TEST(TransactionsPageHelpSteps, EveryCardActionOfTheAccountsTourOpensATransactionsPreview) {
    const QList<PageHelpStep> steps = transactionsPageHelpSteps();
    ASSERT_EQ(steps.size(), 11);
    EXPECT_EQ(steps.first().id, QStringLiteral("intro"));
    EXPECT_TRUE(steps.first().targetKey.isEmpty());
    for (const PageHelpStep& step : steps) {
        if (step.id != u"intro") {
            // Unlike in the sheets, where the target is the id itself, the page tour puts
            // transactions. in front of it.
            EXPECT_EQ(step.targetKey, QStringLiteral("transactions.") + step.id);
        }
        for (const PageHelpAction& action : step.actions)
            EXPECT_TRUE(isTransactionsSection(action.id)) << action.id.toStdString();
    }
}

TEST(InventoryHelpSteps, TheDetailSectionsTheAddSheetAndTheTaskNames) {
    // Local to this test; the lambda below refers to it instead of copying it.
    const SheetCatalogueCase sections[] = {{"purchaseReview", 8}, {"products", 7},     {"productMenu", 5},
                                           {"productAdd", 10},    {"productEdit", 11}, {"count", 3},
                                           {"print", 3},          {"categoryEdit", 4}, {"report", 7}};
    // Card actions open inventory previews: detail sections or the add sheet's purchase.
    const auto isPreviewSection = [&sections](const QString& key) {
        return key == u"purchase" ||
               std::any_of(std::begin(sections), std::end(sections),
                           [&key](const SheetCatalogueCase& c) { return key == QLatin1String(c.section); });
    };
    for (const SheetCatalogueCase& item : sections) {
        SCOPED_TRACE(item.section);
        const QList<PageHelpStep> steps = inventoryDetailHelpSteps(QString::fromLatin1(item.section));
        EXPECT_EQ(steps.size(), item.steps);
        expectSheetCatalogueShape(steps, isPreviewSection);
    }
    QStringList reportIds;
    for (const PageHelpStep& step : inventoryDetailHelpSteps(QStringLiteral("report"))) reportIds << step.id;
    // The list is in parentheses because the macro would otherwise split it at its commas. Its 7
    // ids match the count in the report row.
    EXPECT_EQ(reportIds, (QStringList{"intro", "report.all", "report.mainStock", "report.warehouses", "report.wallets",
                                      "report.machines", "report.create"}));
    try {
        inventoryDetailHelpSteps(QStringLiteral("shelf"));
        ADD_FAILURE() << "an unknown section is an argument error";
    } catch (const InvalidArgumentError& e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("kind")));
    }

    const QList<PageHelpStep>& add = inventoryAddHelpSteps();
    // Compares addresses, not contents: both calls must return the same list object, which is also
    // why the list can be held by reference here.
    EXPECT_EQ(&add, &inventoryAddHelpSteps()) << "built once";
    EXPECT_EQ(add.size(), 33);
    expectSheetCatalogueShape(add, isPreviewSection);
    // Counts the steps of each section by its displayed name. Steps without a section, which
    // belong to the sheet as a whole, are not counted.
    QMap<QString, int> perSection;
    for (const PageHelpStep& step : add)
        if (!step.section.isEmpty()) {
            ++perSection[step.section];
            // Each section name used by a step must translate into a key, or the result is an
            // empty optional and the check fails.
            EXPECT_TRUE(inventoryHelpSectionKey(step.section)) << step.id.toStdString();
        }
    EXPECT_EQ(perSection.value(QStringLiteral("قسم جديد")), 3);
    EXPECT_EQ(perSection.value(QStringLiteral("شراء بضاعة")), 12);
    EXPECT_EQ(perSection.value(QStringLiteral("شحن ماكينة")), 5);
    const PageHelpStep& walletSave =
        *std::find_if(add.begin(), add.end(), [](const PageHelpStep& s) { return s.id == u"add.wallet.save"; });
    EXPECT_EQ(walletSave.title, QStringLiteral("حفظ محفظة الجديدة"));

    // Names with the key expected for them; the last is no section of the add sheet and must give
    // no key.
    const struct {
        const char* name;
        std::optional<QString> key;
    } names[] = {{"شحن محفظة", QStringLiteral("walletCharge")},
                 {"إضافة ماكينة", QStringLiteral("machine")},
                 {"بيع", std::nullopt}};
    for (const auto& n : names) EXPECT_EQ(inventoryHelpSectionKey(QString::fromUtf8(n.name)), n.key) << n.name;
    EXPECT_EQ(inventoryHelpSectionTitle(QStringLiteral("purchase")), QStringLiteral("شراء بضاعة"));
    EXPECT_FALSE(inventoryHelpSectionTitle(QStringLiteral("sale")));
}

// The feature sheets in a 1280x800 window over a real database file, driven by keys.
class SheetTourTest : public HistoryPageTest {
protected:
    // Escape and Space are sent as key presses, which need a shown and active window.
    void SetUp() override {
        HistoryPageTest::SetUp();
        window->show();
        window->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(window.get()));
    }

    // Takes one body from each visible sheet and keeps the last, so a later sheet wins over an
    // earlier one. It gives null until a sheet is up, so the tests poll it.
    SheetHelpBody* topBody() const {
        SheetHelpBody* top = nullptr;
        for (TavlemBottomSheet* sheet : window->findChildren<TavlemBottomSheet*>())
            if (sheet->isVisible())
                if (auto* body = sheet->findChild<SheetHelpBody*>()) top = body;
        return top;
    }
};

TEST_F(SheetTourTest, EachPreviewedSheetStartsItsTourOverEveryStepAndClosesWhenItEnds) {
    const struct {
        const char* feature;
        const char* section;
    } cases[] = {
        {"transactions", "transaction"},       {"transactions", "editTransaction"},
        {"transactions", "customer"},          {"transactions", "editCustomer"},
        {"transactions", "deleteTransaction"}, {"transactions", "invoice"},
        {"inventory", "categoryEdit"},         {"inventory", "report"},
    };
    for (const auto& item : cases) {
        SCOPED_TRACE(std::string(item.feature) + "/" + item.section);
        const QString section = QString::fromLatin1(item.section);
        const bool inventory = QLatin1String(item.feature) == QLatin1String("inventory");
        // The catalogue supplies the expected step count and the title expected in the subtitle,
        // so neither is repeated in the table.
        const QList<PageHelpStep> steps =
            inventory ? inventoryDetailHelpSteps(section) : transactionsSheetHelpSteps(section);
        const QString parentTitle = inventory ? QStringLiteral("المخزون") : QStringLiteral("المعاملات");
        auto preview = featureHelpPreviews(posRoot()).show(
            window.get(), {QString::fromLatin1(item.feature), section, {}, parentTitle});
        SheetHelpBody* body = nullptr;
        // Stores the body and checks it for null before asking whether its tour is running. A
        // preview starts the tour by itself.
        ASSERT_TRUE(waitUntil([&] { return (body = topBody()) && body->controller()->active(); }));
        processEvents();
        // Steps whose control is not shown are left out of the available ones, so equal sizes mean
        // that none was dropped.
        EXPECT_EQ(body->controller()->availableSteps().size(), steps.size())
            << "every step's control is registered and shown in the sheet";
        EXPECT_EQ(body->controller()->title(),
                  inventory ? QStringLiteral("دليل المخزون") : QStringLiteral("دليل المعاملات"));
        auto* subtitle = body->frame()->header()->findChild<QLabel*>(QStringLiteral("help-subtitle"));
        ASSERT_TRUE(subtitle);
        // Only the beginning is compared: the fixed prefix, the parent's title, an arrow and the
        // intro title of this sheet.
        EXPECT_TRUE(subtitle->text().startsWith(QStringLiteral("معاينة تعليمية • شرح ") + parentTitle +
                                                QStringLiteral(" ← ") + steps.first().title));
        // A form's own heading gives way to the toolbar, which names the sheet: one title.
        const QList<QLabel*> ownTitles = body->findChildren<QLabel*>(QStringLiteral("transactions-sheet-title"));
        // Without this check the loop below would pass on a form that has no heading at all, since
        // it would have nothing to look at.
        if (QStringList{"transaction", "editTransaction", "customer", "editCustomer"}.contains(section)) {
            EXPECT_FALSE(ownTitles.isEmpty()) << "the forms have a heading of their own";
        }
        for (const QLabel* own : ownTitles) EXPECT_FALSE(own->isVisible()) << own->text().toStdString();
        press(Qt::Key_Escape);
        // The task becomes ready when the sheet has closed, which also clears the way for the next
        // row's search.
        EXPECT_TRUE(waitUntil([&] { return preview.isReady(); })) << "the preview closes when its tour ends";
    }
}

TEST_F(SheetTourTest, TheHelpOrbRunsTheArchiveTourAndTheSheetWorksAfterIt) {
    // The selection is opened on the statement groups of the help examples, so there have to be
    // some.
    const QList<StatementGroup> groups = CustomerStatement::groups(HelpExamples::transactions());
    ASSERT_FALSE(groups.isEmpty());
    auto chosen = showArchiveInvoicesSelection(window.get(), groups);
    SheetHelpBody* body = nullptr;
    // This is the working sheet, not a preview, so the test waits only for it to appear and then
    // starts the tour from the orb.
    ASSERT_TRUE(waitUntil([&] { return (body = topBody()) != nullptr; }));
    ASSERT_TRUE(body->helpOrb());
    body->helpOrb()->setFocus();
    press(Qt::Key_Space);
    ASSERT_TRUE(body->controller()->active());
    // The same count as the archive row of the transactions table, so all its steps have a control
    // here.
    EXPECT_EQ(body->controller()->availableSteps().size(), 4);
    auto* save = window->findChild<QWidget*>(QStringLiteral("archive.save"));
    ASSERT_TRUE(save);
    EXPECT_TRUE(inventoryHelpBlocked(save, false)) << "the pinned save is under the tour";
    screenshot(QStringLiteral("archive_sheet_tour"));
    press(Qt::Key_Escape);
    EXPECT_FALSE(body->controller()->active());
    // The end of the tour has to release the button, as the rest of the test depends on it.
    EXPECT_FALSE(inventoryHelpBlocked(save, false));
    EXPECT_FALSE(chosen.isReady()) << "Esc ended only the tour";
    // The same key on the save button now finishes the sheet, which is what makes the task ready.
    save->setFocus();
    press(Qt::Key_Space);
    ASSERT_TRUE(waitUntil([&] { return chosen.isReady(); }));
}
