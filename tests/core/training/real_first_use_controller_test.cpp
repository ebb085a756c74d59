/*
 * Drives the first-use coach as the application would: a training record is stored as saved
 * progress, the coach resumes from it, and events sent through the shared hub move it forward. The
 * tests then compare the coach's training state, its message and its save error with what they
 * expect, and often with the record read back from the preferences. They show which events a task
 * accepts, how it treats repeated or mismatched ones, and that next waits for a task that is both
 * done and saved. The launch rules for offering the training are checked here too.
 */
#include "training/real_first_use_controller.h"
#include "support/training_records.h"

#include "errors/tavlem_error.h"
#include "support/temp_app_dir.h"
#include "training/application_help_preferences.h"
#include "training/first_use_training_launch.h"
#include "utils/app_preferences.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace {
using Type = GuidedTaskEventType;

// Builds the data of a saleSaved event. The debt is derived, so a total of 150 with 50 paid gives
// 100, and the id is always inv-7, which is what the later invoice views must match.
QVariantMap sale(const QString& name, bool partial, double total, double paid) {
    return {{QStringLiteral("id"), QStringLiteral("inv-7")},
            {QStringLiteral("name"), name},
            {QStringLiteral("partial"), partial},
            {QStringLiteral("total"), total},
            {QStringLiteral("paid"), paid},
            {QStringLiteral("debt"), total - paid},
            {QStringLiteral("goods"), true}};
}
} // namespace

// A coach of its own, resumed from saved progress through the device's help preferences.
class FirstUseControllerTest : public TempAppDirTest {
protected:
    ApplicationHelpPreferences& preferences() { return ApplicationHelpPreferences::load(); }
    // Puts the coach at a chosen task by the same route as a restart: the record is saved first,
    // then read by begin. It can be called again within a test to start over. The ASSERT only
    // leaves this helper, so a failed resume is reported but the calling test runs on.
    void startAt(const FirstUseTraining& record) {
        preferences().saveProgress(record.toJson());
        m_coach.attach(&m_shell, &preferences());
        m_coach.begin(RealFirstUseController::GoogleSignIn::signedOut, false);
        ASSERT_EQ(m_coach.training(), record);
    }
    // Goes through the hub instead of calling the coach, so a test also covers the coach's own
    // subscription.
    static void report(Type type, const QVariantMap& data = {}) { GuidedTaskEvents::instance().emitEvent(type, data); }
    // Rebuilds the record from the stored progress; its equality with the coach's training shows
    // that the last step was saved and survives the JSON round trip.
    FirstUseTraining saved() { return FirstUseTraining::restore(preferences().progress()); }
    // The preference file cannot be written while a folder stands in its place.
    static void breakPreferenceFile(bool broken) {
        if (broken) {
            QFile::remove(AppPreferences::filePath());
            QDir().mkpath(AppPreferences::filePath());
        } else {
            // rmdir removes only an empty folder. The old file is not put back, so the path stays
            // free until the next save creates it.
            QDir().rmdir(AppPreferences::filePath());
        }
    }

    // Declared before the coach because attach hands the coach its address; members are destroyed
    // in reverse order, so the shell outlives the coach.
    QObject m_shell;
    RealFirstUseController m_coach;
};

TEST_F(FirstUseControllerTest, APartialSaleCompletesOnceItsInvoiceAndItsCustomerAreSeenInEitherOrder) {
    FirstUseTraining partial = trainingRecordAt(TrainingTask::partialSale);
    // The remembered customer from an earlier task; the sale and the customer view below carry the
    // same name.
    partial.refs.insert(QStringLiteral("customerName"), QStringLiteral("سامي"));
    const QVariantMap invoice{{QStringLiteral("id"), QStringLiteral("inv-7")},
                              {QStringLiteral("number"), QStringLiteral("S-4")}};
    const QVariantMap customer{{QStringLiteral("name"), QStringLiteral("سامي")},
                               {QStringLiteral("id"), QStringLiteral("c-1")}};
    // Both orders run on the same coach, and startAt resets it for the second round.
    for (const bool invoiceFirst : {true, false}) {
        startAt(partial);
        // Seeing the customer has to follow the sale. If this early view counted, the invoice
        // alone would finish the task in the first round and the check for an unfinished task
        // would fail.
        report(Type::customerViewed, customer); // before the sale: not counted
        report(Type::saleSaved, sale(QStringLiteral("سامي"), true, 150, 50));
        EXPECT_TRUE(m_coach.training().saleSaved);
        EXPECT_EQ(
            m_coach.training().message,
            QStringLiteral(
                "تم حفظ الفاتورة: الإجمالي 150.0، المدفوع 50.0، المتبقي 100.0. افتحها من السجل لمراجعة أثر العملية."));
        // The account of another customer must not stand in for the buyer's.
        report(Type::customerViewed, {{QStringLiteral("name"), QStringLiteral("هالة")}});
        report(Type::saleSaved, sale(QStringLiteral("هالة"), true, 90, 10)); // a second sale changes nothing
        report(invoiceFirst ? Type::invoiceViewed : Type::customerViewed, invoiceFirst ? invoice : customer);
        EXPECT_FALSE(m_coach.training().taskDone()) << "one of the two is still to be seen";
        report(invoiceFirst ? Type::customerViewed : Type::invoiceViewed, invoiceFirst ? customer : invoice);
        // The invoice matches through the id of the first sale and the customer through its name,
        // so the task ends although a sale to someone else was reported in between.
        ASSERT_TRUE(m_coach.training().taskDone()) << (invoiceFirst ? "invoice first" : "customer first");
        EXPECT_EQ(m_coach.training().refs.value(QStringLiteral("saleCustomerName")), QStringLiteral("سامي"));
        EXPECT_TRUE(m_coach.training().message.endsWith(
            QStringLiteral("\nتمت مراجعة الفاتورة وحساب العميل والمتبقي عليه فعليًا.")));
        EXPECT_EQ(saved(), m_coach.training()) << "every accepted step is saved";
    }
}

TEST_F(FirstUseControllerTest, AFullSaleTaskTakesOnlyAFullGoodsSaleAboveZeroThenItsInvoice) {
    // The sales below go from the wrong kind, to the right kind without an amount, to one that
    // fits. Each refusal leaves the task open with its own message, so that the user does not
    // repeat an invoice that is already stored.
    startAt(trainingRecordAt(TrainingTask::fullSale));
    report(Type::saleSaved, sale(QStringLiteral("سامي"), true, 150, 50));
    EXPECT_FALSE(m_coach.training().saleSaved);
    EXPECT_EQ(
        m_coach.training().message,
        QStringLiteral(
            "تم حفظ العملية السابقة، لكنها لا تطابق مهمة بيع البضاعة بدفع كلي. لا تكرر الفاتورة المحفوظة؛ اتبع الإرشاد عند عمليتك الفعلية المناسبة."));
    // Paid in full as the task asks, since 0 of 0 leaves no debt, but refused because the total
    // must be above zero.
    report(Type::saleSaved, sale(QStringLiteral("عميل نقدي"), false, 0, 0));
    EXPECT_FALSE(m_coach.training().saleSaved);
    EXPECT_TRUE(
        m_coach.training().message.startsWith(QStringLiteral("الفاتورة السابقة محفوظة بإجمالي 0.0. لا تعِد حفظها.")));
    report(Type::saleSaved, sale(QStringLiteral("عميل نقدي"), false, 40, 40));
    ASSERT_TRUE(m_coach.training().saleSaved);
    // Neither the id nor the number is inv-7, so looking at some other invoice leaves the task
    // open.
    report(Type::invoiceViewed,
           {{QStringLiteral("id"), QStringLiteral("other")}, {QStringLiteral("number"), QStringLiteral("S-1")}});
    EXPECT_FALSE(m_coach.training().taskDone());
    // The id differs here and only the number equals the id of the saved sale. The partial sale
    // test covers the opposite case, where the id matches and the number does not.
    report(Type::invoiceViewed,
           {{QStringLiteral("id"), QStringLiteral("x")}, {QStringLiteral("number"), QStringLiteral("inv-7")}});
    EXPECT_TRUE(m_coach.training().taskDone()) << "matched by number; the customer is not needed";
}

TEST_F(FirstUseControllerTest, SalePreparationAnswersOnlyForAnOpenSaleTask) {
    startAt(trainingRecordAt(TrainingTask::partialSale));
    // One question put to the coach before an invoice is issued, with the answer it must give; no
    // value means that the sale may go ahead. Paid comes before total, in the order of the
    // method's own parameters.
    struct Case {
        QString name;
        bool partial;
        double paid;
        double total;
        std::optional<QString> answer;
    };
    // Each row breaks a rule of the partial sale except the last. The first has 50 paid of 0,
    // which breaks the paid range as well, so it also shows that the total is judged first. The
    // range excludes both ends: 0 and 150 of 150 are refused, 50 of 150 passes. A name made only
    // of spaces counts as missing.
    const Case cases[] = {
        {QStringLiteral("سامي"), true, 50, 0,
         QStringLiteral(
             "هذه المهمة تحتاج فاتورة بإجمالي أكبر من صفر. راجع سعر البيع والكمية أولًا؛ الفاتورة الصفرية لا تُظهر أثر البيع أو الدفع الجزئي.")},
        {QStringLiteral("سامي"), false, 150, 150,
         QStringLiteral("المهمة الحالية تخص الدفع الجزئي. اختر تبويب دفع جزئي قبل إصدار الفاتورة.")},
        {QStringLiteral("سامي"), true, 150, 150,
         QStringLiteral(
             "لهذه المهمة، أدخل مدفوعًا أكبر من صفر وأقل من إجمالي الفاتورة، ليظهر المدفوع والمتبقي على العميل.")},
        {QStringLiteral("سامي"), true, 0, 150,
         QStringLiteral(
             "لهذه المهمة، أدخل مدفوعًا أكبر من صفر وأقل من إجمالي الفاتورة، ليظهر المدفوع والمتبقي على العميل.")},
        {QStringLiteral("  "), true, 50, 150, QStringLiteral("اختر اسم العميل لربط المتبقي بحسابه، ثم أصدر الفاتورة.")},
        {QStringLiteral("سامي"), true, 50, 150, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(m_coach.salePreparationError(c.name, c.partial, c.paid, c.total), c.answer)
            << c.name.toStdString() << c.paid;

    // The same full payment was refused in the table above, so the missing answer can only come
    // from the active page help.
    m_coach.setPageHelpActive(true);
    EXPECT_EQ(m_coach.salePreparationError(QStringLiteral("سامي"), false, 150, 150), std::nullopt)
        << "during page help";
    m_coach.setPageHelpActive(false);
    // Once the task has its sale, later invoices are the user's ordinary work and are no longer
    // held to the task's rules.
    report(Type::saleSaved, sale(QStringLiteral("سامي"), true, 150, 50));
    EXPECT_EQ(m_coach.salePreparationError(QStringLiteral("سامي"), false, 150, 150), std::nullopt) << "after the sale";

    startAt(trainingRecordAt(TrainingTask::fullSale));
    EXPECT_EQ(m_coach.salePreparationError(QStringLiteral("سامي"), true, 50, 150),
              QStringLiteral("المهمة الحالية تخص الدفع الكلي. اختر تبويب دفع كلي قبل إصدار الفاتورة."));
    // A task that is not about selling has no say in how a sale is paid.
    startAt(trainingRecordAt(TrainingTask::purchase));
    EXPECT_EQ(m_coach.salePreparationError(QStringLiteral("سامي"), true, 50, 150), std::nullopt);
}

TEST_F(FirstUseControllerTest, TasksFollowWhatTheUserCreatedEarlier) {
    // A machine charge counts for the remembered machine only.
    FirstUseTraining funding = trainingRecordAt(TrainingTask::machineFunding);
    // The coach compares the name in the event with this one, so the charge of another machine
    // leaves the task open.
    funding.refs.insert(QStringLiteral("machineName"), QStringLiteral("فوري"));
    startAt(funding);
    report(Type::machineCharged, {{QStringLiteral("id"), QStringLiteral("m-2")},
                                  {QStringLiteral("name"), QStringLiteral("أمان")},
                                  {QStringLiteral("amount"), 75.0}});
    EXPECT_FALSE(m_coach.training().taskDone());
    // Name and amount fit, but the event is a wallet's: the type has to match as well as the name.
    report(Type::walletCharged, {{QStringLiteral("name"), QStringLiteral("فوري")}, {QStringLiteral("amount"), 75.0}});
    EXPECT_FALSE(m_coach.training().taskDone());
    report(Type::machineCharged, {{QStringLiteral("id"), QStringLiteral("m-1")},
                                  {QStringLiteral("name"), QStringLiteral("فوري")},
                                  {QStringLiteral("amount"), 75.0}});
    ASSERT_TRUE(m_coach.training().taskDone());
    EXPECT_EQ(m_coach.training().message, QStringLiteral("تم شحن الرصيد بمبلغ 75.0 حسب طريقة السداد التي اخترتها."));

    // A product counts only inside the category of the category task.
    FirstUseTraining product = trainingRecordAt(TrainingTask::product);
    // Stands for the category made in an earlier task; the first product below lies in another
    // category and is passed over, the second is taken and its id remembered.
    product.refs.insert(QStringLiteral("categoryName"), QStringLiteral("جرابات"));
    startAt(product);
    report(Type::productCreated, {{QStringLiteral("id"), QStringLiteral("p-1")},
                                  {QStringLiteral("name"), QStringLiteral("شاحن")},
                                  {QStringLiteral("category"), QStringLiteral("شواحن")}});
    EXPECT_FALSE(m_coach.training().taskDone());
    report(Type::productCreated, {{QStringLiteral("id"), QStringLiteral("p-2")},
                                  {QStringLiteral("name"), QStringLiteral("جراب")},
                                  {QStringLiteral("category"), QStringLiteral("جرابات")}});
    ASSERT_TRUE(m_coach.training().taskDone());
    EXPECT_EQ(m_coach.training().refs.value(QStringLiteral("productId")), QStringLiteral("p-2"));

    // Opening balances: the drawer counts once; a renamed wallet is followed under its new name.
    FirstUseTraining opening = trainingRecordAt(TrainingTask::opening);
    // Replaces all references of the record, so that the wallet and the machine are known by name
    // only and the ids must come from the events.
    opening.refs = {{QStringLiteral("walletName"), QStringLiteral("فودافون")},
                    {QStringLiteral("machineName"), QStringLiteral("فوري")}};
    startAt(opening);
    report(Type::drawerOpeningSet, {{QStringLiteral("amount"), 500.0}});
    // Repeating the drawer's balance must not add a second entry, or the list of finished parts
    // would no longer tell which parts are still open.
    report(Type::drawerOpeningSet, {{QStringLiteral("amount"), 500.0}});
    EXPECT_EQ(m_coach.training().opening, QStringList{QStringLiteral("drawer")});
    report(Type::walletOpeningSet, {{QStringLiteral("id"), QStringLiteral("w-9")},
                                    {QStringLiteral("previousName"), QStringLiteral("أخرى")},
                                    {QStringLiteral("name"), QStringLiteral("أخرى")},
                                    {QStringLiteral("amount"), 10.0}});
    EXPECT_EQ(m_coach.training().opening.size(), 1) << "another wallet";
    // Matched by the previous name, since the record still holds the old one. The reference then
    // takes the new name and the id, so later tasks keep following the same wallet.
    report(Type::walletOpeningSet, {{QStringLiteral("id"), QStringLiteral("w-1")},
                                    {QStringLiteral("previousName"), QStringLiteral("فودافون")},
                                    {QStringLiteral("name"), QStringLiteral("فودافون كاش")},
                                    {QStringLiteral("amount"), 300.0}});
    EXPECT_EQ(m_coach.training().refs.value(QStringLiteral("walletName")), QStringLiteral("فودافون كاش"));
    EXPECT_EQ(m_coach.training().refs.value(QStringLiteral("walletId")), QStringLiteral("w-1"));
    // The last of the three parts. With drawer, wallet and machine each set, the task is done.
    report(Type::machineOpeningSet, {{QStringLiteral("id"), QStringLiteral("m-1")},
                                     {QStringLiteral("previousName"), QStringLiteral("فوري")},
                                     {QStringLiteral("name"), QStringLiteral("فوري")},
                                     {QStringLiteral("amount"), 80.0}});
    ASSERT_TRUE(m_coach.training().taskDone());
    EXPECT_EQ(saved(), m_coach.training());
}

TEST_F(FirstUseControllerTest, AFailedSaveKeepsTheTaskAndBlocksNextUntilTheProgressIsSaved) {
    startAt(trainingRecordAt(TrainingTask::category));
    // Broken only after startAt, which has to save the starting record itself.
    breakPreferenceFile(true);
    report(Type::categoryCreated, {{QStringLiteral("name"), QStringLiteral("جرابات")}});
    // The task stays done although saving failed, because the category exists by now and asking
    // for it again would make a duplicate.
    ASSERT_TRUE(m_coach.training().taskDone()) << "the real operation stands";
    EXPECT_EQ(
        m_coach.saveError(),
        QStringLiteral("تم تنفيذ المهمة، لكن تعذر حفظ تقدم الجولة محليًا. أعد محاولة حفظ التقدم دون تكرار العملية."));
    m_coach.next();
    EXPECT_EQ(m_coach.training().task(), TrainingTask::category) << "next waits for the save";
    // An explicit retry reports the failure by throwing, whereas the save triggered by the event
    // only left an error text behind.
    EXPECT_THROW(m_coach.persist(), StateError);

    breakPreferenceFile(false);
    // Writes the state held in memory; no event is sent again, so the user's operation is not
    // repeated.
    m_coach.persist();
    EXPECT_EQ(m_coach.saveError(), std::nullopt);
    m_coach.next();
    EXPECT_EQ(m_coach.training().task(), TrainingTask::product);
    // Drops the values held in memory, so the checks below read what really reached the file.
    AppPreferences::instance().reload(); // the next start
    EXPECT_EQ(saved().task(), TrainingTask::product);
    EXPECT_EQ(saved().refs.value(QStringLiteral("categoryName")), QStringLiteral("جرابات"));
}

TEST_F(FirstUseControllerTest, TheReviewCountsPagesSeenOutsideDialogsAndOnlyAFinishedReviewEnds) {
    startAt(trainingRecordAt(TrainingTask::review));
    // Asking to finish is ignored while the review is open; the same call ends the training
    // further down, once the pages have been seen.
    m_coach.stop(true, false);
    EXPECT_TRUE(m_coach.running()) << "the finish button needs a done review";
    // While a dialog is presented, a page view does not count as the user's own look at the page.
    m_coach.presentation(true);
    report(Type::pageViewed, {{QStringLiteral("page"), QStringLiteral("history")}});
    EXPECT_TRUE(m_coach.training().viewed.isEmpty());
    m_coach.presentation(false);
    // The page history comes twice to show that a repeat does no harm; the review is done after
    // the four different pages.
    for (const char* page : {"history", "history", "home", "transactions", "statistics"})
        report(Type::pageViewed, {{QStringLiteral("page"), QString::fromLatin1(page)}});
    ASSERT_TRUE(m_coach.training().taskDone());
    m_coach.stop(true, false);
    EXPECT_FALSE(m_coach.running());
    // A finished review does two things: it ends the offers and sets the completed key.
    // Suppressing the offers, tested further down, leaves that key unset.
    EXPECT_FALSE(preferences().shouldOfferTraining());
    EXPECT_EQ(AppPreferences::instance().getBool(ApplicationHelpPreferences::kCompletedKey), true);
}

TEST_F(FirstUseControllerTest, TheMaintenanceWalkThroughMovesOnlyOnItsPageOverAShownTarget) {
    startAt(trainingRecordAt(TrainingTask::maintenance));
    // Plays the part of the screen: the coach asks whether a target is visible, and here only the
    // lists are.
    const auto shown = [](const QString& id) { return id == QStringLiteral("maintenance.lists"); };
    m_coach.maintenanceNext(shown);
    EXPECT_EQ(m_coach.training().maintenanceStep, 0) << "not on the maintenance page";
    // The step moves only after this call, although the target was reported as shown before; page
    // and target are both required.
    m_coach.pageChanged(QStringLiteral("maintenance"));
    m_coach.maintenanceNext(shown);
    EXPECT_EQ(m_coach.training().maintenanceStep, 1);
    m_coach.maintenanceNext(shown);
    EXPECT_EQ(m_coach.training().maintenanceStep, 1) << "the search field is not shown";
    m_coach.maintenancePrevious();
    EXPECT_EQ(m_coach.training().maintenanceStep, 0);
    // With every target shown, three calls lead from step 0 to step 3, somewhere inside the form.
    for (int i = 0; i < 3; ++i) m_coach.maintenanceNext([](const QString&) { return true; });
    ASSERT_EQ(m_coach.training().maintenanceStep, 3);
    // Saving proves that the form was filled in, so the step jumps from 3 to 15 instead of walking
    // through fields that are no longer of interest.
    report(Type::maintenanceSaved, {{QStringLiteral("name"), QStringLiteral("هالة")}, {QStringLiteral("serial"), 12}});
    EXPECT_EQ(m_coach.training().maintenanceStep, 15) << "a saved job skips the rest of the form";
    for (int i = 0; i < 3; ++i) m_coach.maintenanceNext([](const QString&) { return true; });
    EXPECT_TRUE(m_coach.training().taskDone());
    EXPECT_EQ(saved(), m_coach.training());
}

TEST_F(FirstUseControllerTest, TheTrainingIsOfferedOncePerStartWhileNotSuppressed) {
    FirstUseTrainingLaunch launch;
    // A claim made too early is turned down without using up the offer, so the next one still
    // succeeds.
    EXPECT_FALSE(launch.claim(preferences(), false)) << "not ready";
    EXPECT_TRUE(launch.claim(preferences(), true));
    EXPECT_FALSE(launch.claim(preferences(), true)) << "a second claim";
    FirstUseTrainingLaunch suppressed;
    // Turns off the automatic offer without recording the training as completed, hence the missing
    // key below.
    preferences().stopAutomaticTraining(false);
    EXPECT_FALSE(suppressed.claim(preferences(), true));
    EXPECT_EQ(AppPreferences::instance().getBool(ApplicationHelpPreferences::kCompletedKey), std::nullopt);
    FirstUseTrainingLaunch byHand;
    // A start by hand is not subject to the suppression, which is still in force here.
    EXPECT_TRUE(byHand.markOffered());
    EXPECT_TRUE(byHand.offered());
}

TEST_F(FirstUseControllerTest, TheGoogleTaskCountsAsDoneWhenThisInstallationCannotSignInWithGoogle) {
    using GoogleSignIn = RealFirstUseController::GoogleSignIn;
    const struct {
        GoogleSignIn google;
        bool done;
    } cases[] = {{GoogleSignIn::signedIn, true}, {GoogleSignIn::unavailable, true}, {GoogleSignIn::signedOut, false}};
    for (const auto& c : cases) {
        // A new record begins at the Google task, so the sign-in state passed to begin alone
        // decides whether that task is done.
        preferences().saveProgress(FirstUseTraining().toJson());
        m_coach.attach(&m_shell, &preferences());
        m_coach.begin(c.google, false);
        EXPECT_EQ(m_coach.training().taskDone(), c.done) << int(c.google);
        EXPECT_EQ(saved(), m_coach.training()) << int(c.google);
        // Without the unavailable case counting as done, next would hold the user at a task that
        // cannot be finished on such an installation.
        m_coach.next();
        EXPECT_EQ(m_coach.training().task(), c.done ? TrainingTask::category : TrainingTask::google) << int(c.google);
    }
}
