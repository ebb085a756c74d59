/*
 * Checks which control the first-use coach points at, and what it says, for a training record, an
 * open page and the controls on show. The fake screen answers the coach's two questions, whether a
 * control is visible and what text it holds. The tests change that screen or the record between
 * calls as a user's actions would, so a later expectation builds on the edits before it. Most
 * checks look at the target alone, through targetOf; those that matter for the wording compare the
 * whole prompt.
 */
#include "training/coach_prompt.h"
#include "support/training_records.h"

#include <QHash>
#include <QSet>

#include <gtest/gtest.h>

namespace {
// A screen showing `shown`, with the texts `texts` in its fields.
struct FakeScreen {
    QSet<QString> shown;
    QHash<QString, QString> texts;
    // The returned functions hold a pointer to this screen, so it must outlive them. They read the
    // sets at the time of the call, and a control without an entry in `texts` gives an empty
    // string.
    CoachScreen probes() const {
        return {[this](const QString& id) { return shown.contains(id); },
                [this](const QString& id) { return texts.value(id); }};
    }
};

// Reduces the prompt to its target; nullopt means a message without an arrow. The defaults stand
// for a closed drawer on the home page.
std::optional<QString> targetOf(const FirstUseTraining& training, const FakeScreen& screen, bool drawerOpen = false,
                                const QString& page = QStringLiteral("home")) {
    return realFirstUsePrompt(CoachState{training, drawerOpen, page}, screen.probes()).target;
}
} // namespace

TEST(CoachPromptTest, TheProductFormIsFilledFieldByFieldThenSaved) {
    const FirstUseTraining product = trainingRecordAt(TrainingTask::product);
    // All the fields are on show but only the name has text, so the count is the first one left to
    // fill.
    FakeScreen form{{QStringLiteral("product.name"), QStringLiteral("product.count"), QStringLiteral("product.buy"),
                     QStringLiteral("product.sell"), QStringLiteral("product.save"), QStringLiteral("coach.back")},
                    {{QStringLiteral("product.name"), QStringLiteral("جراب")}}};
    const CoachPrompt countPrompt =
        realFirstUsePrompt(CoachState{product, false, QStringLiteral("inventory")}, form.probes());
    EXPECT_EQ(
        countPrompt,
        (CoachPrompt{
            QStringLiteral("product.count"),
            QStringLiteral("أكمل الكمية الفعلية الحالية. يمكنك ترك التصنيف والمجموعة والباركود إن لم تحتجها الآن.")}));
    // Each filled field passes the arrow to the next empty one: the count leads to the buying
    // price, and once both prices are there it lands on the save button.
    form.texts.insert(QStringLiteral("product.count"), QStringLiteral("3"));
    EXPECT_EQ(targetOf(product, form, false, QStringLiteral("inventory")), QStringLiteral("product.buy"));
    form.texts.insert(QStringLiteral("product.buy"), QStringLiteral("20"));
    form.texts.insert(QStringLiteral("product.sell"), QStringLiteral("35"));
    EXPECT_EQ(targetOf(product, form, false, QStringLiteral("inventory")), QStringLiteral("product.save"));

    // With the drawer open the arrow points at its close control, whatever else shows.
    form.shown.insert(QStringLiteral("coach.drawer.close"));
    EXPECT_EQ(targetOf(product, form, true, QStringLiteral("inventory")), QStringLiteral("coach.drawer.close"));
    // The close control is on show here too, yet the arrow goes to the login, because this task is
    // done inside the drawer.
    FakeScreen drawer{{QStringLiteral("coach.drawer.close"), QStringLiteral("coach.login")}, {}};
    EXPECT_EQ(targetOf(trainingRecordAt(TrainingTask::google), drawer, true), QStringLiteral("coach.login"))
        << "the google task uses the drawer";
}

TEST(CoachPromptTest, TheSaleTasksLeadThroughTheConfirmSheetAndThenToTheirReview) {
    FirstUseTraining partial = trainingRecordAt(TrainingTask::partialSale);
    partial.refs.insert(QStringLiteral("customerName"), QStringLiteral("سامي"));
    // The given-amount field is on show and the paid-amount field is not, so the coach first asks
    // for the partial option.
    FakeScreen sheet{
        {QStringLiteral("confirm.tabs"), QStringLiteral("confirm.given"), QStringLiteral("coach.confirm.partial"),
         QStringLiteral("coach.confirm.full"), QStringLiteral("confirm.submit")},
        {}};
    EXPECT_EQ(targetOf(partial, sheet), QStringLiteral("coach.confirm.partial"));
    // Swaps the fields to those of a partial sale, as choosing that option would.
    sheet.shown.remove(QStringLiteral("confirm.given"));
    sheet.shown += {QStringLiteral("confirm.paid"), QStringLiteral("confirm.name")};
    // Name and paid amount are both empty and the name comes first. The customer in the message is
    // taken from the record's refs.
    const CoachPrompt name = realFirstUsePrompt(CoachState{partial, false, QStringLiteral("home")}, sheet.probes());
    EXPECT_EQ(name,
              (CoachPrompt{QStringLiteral("confirm.name"), QStringLiteral("اختر العميل سامي لربط المتبقي بحسابه.")}));
    sheet.texts.insert(QStringLiteral("confirm.name"), QStringLiteral("سامي"));
    EXPECT_EQ(targetOf(partial, sheet), QStringLiteral("confirm.paid"));
    sheet.texts.insert(QStringLiteral("confirm.paid"), QStringLiteral("50"));
    EXPECT_EQ(targetOf(partial, sheet), QStringLiteral("confirm.submit"));

    // After the sale: its invoice in the history, then the customer's statement.
    partial.saleSaved = true;
    // These refs build the ids of the rows to look for: "inv-7" becomes coach.invoice.inv-7, and
    // the customer's name becomes the end of coach.customer.
    partial.refs.insert(QStringLiteral("invoiceId"), QStringLiteral("inv-7"));
    partial.refs.insert(QStringLiteral("saleCustomerName"), QStringLiteral("سامي"));
    FakeScreen shell{
        {QStringLiteral("coach.nav.history"), QStringLiteral("coach.nav.transactions"), QStringLiteral("coach.menu")},
        {}};
    // The invoice row is not on show yet, so the arrow leads to the page that holds it; once the
    // row appears on that page, the row itself is the target.
    EXPECT_EQ(targetOf(partial, shell), QStringLiteral("coach.nav.history"));
    shell.shown.insert(QStringLiteral("coach.invoice.inv-7"));
    EXPECT_EQ(targetOf(partial, shell, false, QStringLiteral("history")), QStringLiteral("coach.invoice.inv-7"));
    // The invoice row is still visible, so it is the record of viewed pages, not the screen, that
    // moves the coach on to the customer.
    partial.viewed << QStringLiteral("invoice");
    EXPECT_EQ(targetOf(partial, shell, false, QStringLiteral("history")), QStringLiteral("coach.nav.transactions"));
    shell.shown.insert(QStringLiteral("coach.customer.سامي"));
    EXPECT_EQ(targetOf(partial, shell, false, QStringLiteral("transactions")), QStringLiteral("coach.customer.سامي"));
}

TEST(CoachPromptTest, PagesTheUserCannotReachOrScreensThePlanDoesNotKnow) {
    FirstUseTraining review = trainingRecordAt(TrainingTask::review);
    // Two of the review's pages are already seen, which leaves the transactions as the next one to
    // visit.
    review.viewed = {QStringLiteral("history"), QStringLiteral("statistics")};
    FakeScreen shell{{QStringLiteral("coach.nav.transactions"), QStringLiteral("coach.menu")}, {}};
    EXPECT_EQ(targetOf(review, shell, false, QStringLiteral("statistics")), QStringLiteral("coach.nav.transactions"));
    // Without its navigation entry the page counts as out of reach, even though the menu is still
    // on show. The prompt then has no arrow and its message names the missing permission.
    shell.shown.remove(QStringLiteral("coach.nav.transactions"));
    const CoachPrompt refused = realFirstUsePrompt(CoachState{review, false, QStringLiteral("home")}, shell.probes());
    EXPECT_EQ(
        refused,
        (CoachPrompt{std::nullopt,
                     QStringLiteral("تحتاج إلى صلاحية فتح صفحة معاملات. يمكنك إيقاف المهام ومراجعة مالك المحل.")}));

    // With none of the task's controls on show there is nothing to point at, so the message asks
    // the user to close the window or go back. A visible back control is enough to get an arrow
    // again.
    const FakeScreen nothing;
    EXPECT_EQ(
        realFirstUsePrompt(CoachState{trainingRecordAt(TrainingTask::customer), false, QStringLiteral("transactions")},
                           nothing.probes()),
        (CoachPrompt{std::nullopt, QStringLiteral("أغلق النافذة الحالية أو ارجع للصفحة السابقة لاستكمال المهمة.")}));
    const FakeScreen back{{QStringLiteral("coach.back")}, {}};
    EXPECT_EQ(targetOf(trainingRecordAt(TrainingTask::customer), back, false, QStringLiteral("transactions")),
              QStringLiteral("coach.back"));

    // A done task shows its note without an arrow.
    FirstUseTraining done = trainingRecordAt(TrainingTask::wallet);
    // A task counts as done once its own name is in `completed`. The back control, which was a
    // target just above, is then passed over for the stored message.
    done.completed << QStringLiteral("wallet");
    done.message = QStringLiteral("تمت إضافة المحفظة «فودافون». سنحدد رصيدها الفعلي عند الجرد.");
    EXPECT_EQ(realFirstUsePrompt(CoachState{done, false, QStringLiteral("inventory")}, back.probes()),
              (CoachPrompt{std::nullopt, done.message}));
}

TEST(CoachPromptTest, TheAddSheetAndTheLiquiditySheetPointAtTheRightControls) {
    // Used by the last check of this test, where the add button and the navigation entry compete.
    FakeScreen page{{QStringLiteral("inventory.add"), QStringLiteral("coach.nav.inventory")}, {}};
    const FirstUseTraining maintenance = trainingRecordAt(TrainingTask::maintenance);
    FirstUseTraining atForm = maintenance;
    // On the same screen, step 3 leads to the add button while the untouched record leads to the
    // lists, so the step alone makes the difference.
    atForm.maintenanceStep = 3;
    FakeScreen maintenancePage{{QStringLiteral("maintenance.add"), QStringLiteral("maintenance.lists")}, {}};
    EXPECT_EQ(targetOf(atForm, maintenancePage, false, QStringLiteral("maintenance")),
              QStringLiteral("maintenance.add"));
    EXPECT_EQ(targetOf(maintenance, maintenancePage, false, QStringLiteral("maintenance")),
              QStringLiteral("maintenance.lists"));

    struct Case {
        TrainingTask task;
        QSet<QString> shown;
        QHash<QString, QString> texts;
        QString target;
    };
    // When only a tab bar or a mode switch is on show, the target is the choice inside it that the
    // task needs: the same kind of switch gives the first choice for a machine and the second for
    // a purchase's category. In a form the target is the first field still empty or wrong, then
    // the save control. The purchase case shows a filled category being skipped in favour of the
    // empty name.
    const Case cases[] = {
        {TrainingTask::category, {QStringLiteral("coach.nav.inventory")}, {}, QStringLiteral("coach.nav.inventory")},
        {TrainingTask::wallet, {QStringLiteral("add.tabs")}, {}, QStringLiteral("coach.add.tab.wallet")},
        {TrainingTask::machine, {QStringLiteral("add.machine.mode")}, {}, QStringLiteral("coach.add.machine.first")},
        {TrainingTask::purchase,
         {QStringLiteral("add.category.mode")},
         {},
         QStringLiteral("coach.add.category.second")},
        {TrainingTask::category,
         {QStringLiteral("add.category.name")},
         {{QStringLiteral("add.category.name"), QStringLiteral("جرابات")}},
         QStringLiteral("add.category.save")},
        {TrainingTask::purchase,
         {QStringLiteral("add.purchase.name")},
         {{QStringLiteral("add.purchase.category"), QStringLiteral("جرابات")}},
         QStringLiteral("add.purchase.name")},
        {TrainingTask::walletFunding,
         {QStringLiteral("add.wallet.select"), QStringLiteral("add.wallet.person")},
         {{QStringLiteral("add.wallet.select"), QStringLiteral("w-1")},
          {QStringLiteral("add.wallet.amount"), QStringLiteral("75")}},
         QStringLiteral("add.wallet.person")},
        {TrainingTask::walletFunding,
         {QStringLiteral("add.wallet.select")},
         {{QStringLiteral("add.wallet.select"), QStringLiteral("w-2")}},
         QStringLiteral("add.wallet.select")},
        {TrainingTask::opening,
         {QStringLiteral("liquidity.set")},
         {{QStringLiteral("liquidity.set"), QStringLiteral("500")}},
         QStringLiteral("coach.drawer.set")},
        {TrainingTask::opening,
         {QStringLiteral("statistics.sections"), QStringLiteral("coach.nav.statistics")},
         {},
         QStringLiteral("coach.nav.statistics")},
    };
    for (const Case& c : cases) {
        FirstUseTraining record = trainingRecordAt(c.task);
        // Every case gets the same wallet. The funding task compares the selected id with it:
        // "w-1" matches, so the arrow moves on to the empty person field, while "w-2" sends the
        // user back to the selector.
        record.refs = {{QStringLiteral("walletId"), QStringLiteral("w-1")},
                       {QStringLiteral("walletName"), QStringLiteral("فودافون")}};
        const FakeScreen screen{c.shown, c.texts};
        // The page is always home here, so the opening case with the statistics sections on show
        // is still led to the statistics entry first.
        EXPECT_EQ(targetOf(record, screen, false, QStringLiteral("home")), c.target) << c.target.toStdString();
    }
    FirstUseTraining opening = trainingRecordAt(TrainingTask::opening);
    // Marks the drawer's part of the opening as entered, which leaves the wallet. Its row is found
    // by the wallet name in the refs and wins over the list that contains it.
    opening.opening << QStringLiteral("drawer");
    opening.refs.insert(QStringLiteral("walletName"), QStringLiteral("فودافون"));
    const FakeScreen rows{{QStringLiteral("coach.wallet.row.فودافون"), QStringLiteral("coach.liquidity.rows")}, {}};
    EXPECT_EQ(targetOf(opening, rows, false, QStringLiteral("statistics")), QStringLiteral("coach.wallet.row.فودافون"));
    // On the inventory page itself the add button is chosen, although the entry leading to that
    // page is visible too.
    EXPECT_EQ(targetOf(trainingRecordAt(TrainingTask::category), page, false, QStringLiteral("inventory")),
              QStringLiteral("inventory.add"));
}
