/*
 * Checks the stored progress of the first-use training: which saved forms are accepted, that a
 * record survives the trip through JSON, how a version 2 form is carried over, and when next() may
 * move on. The helpers make a consistent record or form for a stage, and the tests then change
 * chosen fields. A form that is not accepted gives the same record as a fresh start, so equality
 * with a default-built one stands for rejection.
 */
#include "training/first_use_training.h"

#include "support/training_records.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

namespace {
FirstUseTraining trainingAt(int stage) { return trainingRecordAt(TrainingTask(stage)); }

// Starts from the complete form of stage 0 and overwrites single fields, so a stage outside the
// list, such as -1, can be written without building a record for it. Version 2 forms have no
// maintenanceStep, hence its removal.
QJsonObject savedForm(int stage, const QStringList& completed, int version = 3) {
    QJsonObject form = trainingAt(0).toJson();
    form.insert(QStringLiteral("version"), version);
    form.insert(QStringLiteral("stage"), stage);
    form.insert(QStringLiteral("completed"), QJsonArray::fromStringList(completed));
    if (version == 2) form.remove(QStringLiteral("maintenanceStep"));
    return form;
}

// The names a valid record at this stage must already carry, one for each earlier task.
QStringList namesBefore(int stage) { return trainingAt(stage).completed; }
} // namespace

TEST(FirstUseTrainingTest, TheTaskListHasFifteenTasksAndTheWalkThroughEighteenSteps) {
    ASSERT_EQ(TrainingTaskInfo::count(), 15);
    EXPECT_EQ(TrainingTaskInfo::of(TrainingTask::product).title, QStringLiteral("أضف أول منتج داخل القسم"));
    EXPECT_EQ(TrainingTaskInfo::of(TrainingTask::review).name, QStringLiteral("review"));
    ASSERT_EQ(FirstUseMaintenanceStep::all().size(), 18);
    // Indexes start at 0, so the 18 steps run from 0 to 17, and the part inside the form ends
    // between 14 and 15.
    EXPECT_TRUE(FirstUseMaintenanceStep::all().at(14).inForm());
    EXPECT_FALSE(FirstUseMaintenanceStep::all().at(15).inForm());
}

TEST(FirstUseTrainingTest, UnexpectedSavedFormsRestoreTheInitialRecord) {
    QJsonObject wrongStep = savedForm(13, namesBefore(13));
    // One past the last valid step, 17. In the same way, stage 15 in the list below is one past
    // the last task, 14.
    wrongStep.insert(QStringLiteral("maintenanceStep"), 18);
    QJsonObject textStage = savedForm(2, namesBefore(2));
    // The number is right but its type is not: text is not converted, and neither is the numeric
    // reference below.
    textStage.insert(QStringLiteral("stage"), QStringLiteral("2"));
    QJsonObject numberRef = savedForm(2, namesBefore(2));
    numberRef.insert(QStringLiteral("refs"), QJsonObject{{QStringLiteral("categoryName"), 5}});
    QJsonObject noMessage = savedForm(2, namesBefore(2));
    noMessage.remove(QStringLiteral("message"));
    struct Case {
        const char* name;
        std::optional<QJsonObject> form;
    };
    const Case cases[] = {
        {"no saved form", std::nullopt},
        {"version 4", savedForm(2, namesBefore(2), 4)},
        {"stage 15", savedForm(15, namesBefore(15))},
        {"a task completed after the stage", savedForm(2, namesBefore(2) << QStringLiteral("wallet"))},
        {"a task before the stage not completed", savedForm(3, {QStringLiteral("google"), QStringLiteral("product")})},
        {"step 18", wrongStep},
        {"stage as text", textStage},
        {"a reference that is not text", numberRef},
        {"message missing", noMessage},
        {"negative stage", savedForm(-1, {})},
    };
    // One bad field discards the whole form; none of the valid fields around it are kept.
    for (const Case& c : cases) EXPECT_EQ(FirstUseTraining::restore(c.form), FirstUseTraining()) << c.name;
}

TEST(FirstUseTrainingTest, ASavedRecordRestoresEqual) {
    // The samples fill the parts that only some stages use: opening entries at 5, a saved sale at
    // 12, a walk-through step at 13 and a completed review at 14.
    FirstUseTraining opening = trainingAt(5);
    opening.opening = {QStringLiteral("drawer"), QStringLiteral("wallet")};
    opening.refs = {{QStringLiteral("walletName"), QStringLiteral("فودافون")},
                    {QStringLiteral("walletId"), QStringLiteral("w-1")}};
    opening.message = QStringLiteral("تمت إضافة المحفظة «فودافون».");
    FirstUseTraining sale = trainingAt(12);
    sale.saleSaved = true;
    sale.viewed = {QStringLiteral("customer")};
    sale.refs = {{QStringLiteral("invoiceId"), QStringLiteral("inv-9")},
                 {QStringLiteral("saleCustomerName"), QStringLiteral("سامي")}};
    FirstUseTraining walkThrough = trainingAt(13);
    walkThrough.maintenanceStep = 9;
    FirstUseTraining finished = trainingAt(14);
    finished.completed << QStringLiteral("review");
    finished.viewed = {QStringLiteral("history"), QStringLiteral("transactions"), QStringLiteral("statistics")};
    for (const FirstUseTraining& record : {FirstUseTraining(), trainingAt(2), opening, sale, walkThrough, finished}) {
        // Through the text the preferences store, as the next start reads it.
        const QByteArray text = QJsonDocument(record.toJson()).toJson(QJsonDocument::Compact);
        EXPECT_EQ(FirstUseTraining::restore(QJsonDocument::fromJson(text).object()), record) << text.constData();
    }
}

TEST(FirstUseTrainingTest, AVersionTwoRecordAtItsReviewResumesAtTheMaintenanceWalkThrough) {
    // In version 2 stage 13 is the review. Version 3 has the maintenance at 13 and the review at
    // 14, so the same number now lands on the walk-through, with the review already among the
    // completed names.
    QJsonObject form = savedForm(13, namesBefore(12) << QStringLiteral("partialSale") << QStringLiteral("review"), 2);
    form.insert(QStringLiteral("saleSaved"), true);
    form.insert(QStringLiteral("message"), QStringLiteral("ملاحظة قديمة"));
    form.insert(QStringLiteral("viewed"), QJsonArray{QStringLiteral("history")});
    FirstUseTraining record = FirstUseTraining::restore(form);
    ASSERT_EQ(record.task(), TrainingTask::maintenance);
    // The walk-through starts from its first step, and the saved sale flag and the old note are
    // dropped although the form held them.
    EXPECT_EQ(record.maintenanceStep, 0);
    EXPECT_FALSE(record.saleSaved);
    EXPECT_EQ(record.message, QString());

    record.completed << QStringLiteral("maintenance");
    // The review was completed before the upgrade, so it is done on arrival and brings its own
    // closing message.
    record.next();
    EXPECT_EQ(record.task(), TrainingTask::review);
    EXPECT_TRUE(record.taskDone());
    EXPECT_EQ(record.viewed, QStringList{QStringLiteral("history")}) << "leaving the walk-through keeps the pages seen";
    EXPECT_EQ(record.message,
              QStringLiteral("سبق أن راجعت السجل والمعاملات والإحصاء، وأتممت الآن شرح الصيانة. يمكنك إنهاء المهام."));
}

TEST(FirstUseTrainingTest, NextMovesOnlyFromADoneTaskAndNeverPastTheReview) {
    FirstUseTraining open = trainingAt(3);
    open.viewed << QStringLiteral("invoice");
    // The task at stage 3 is not completed, so the call must change nothing, not even the viewed
    // pages.
    open.next();
    EXPECT_EQ(open, [] {
        FirstUseTraining r = trainingAt(3);
        r.viewed << QStringLiteral("invoice");
        return r;
    }());

    FirstUseTraining done = trainingAt(12);
    done.completed << QStringLiteral("partialSale");
    done.saleSaved = true;
    done.viewed = {QStringLiteral("invoice"), QStringLiteral("customer")};
    done.message = QStringLiteral("x");
    // A real move clears what belonged to the finished task: the sale flag, the viewed pages and
    // the message. Otherwise they would count towards the next task.
    done.next();
    EXPECT_EQ(done.task(), TrainingTask::maintenance);
    EXPECT_FALSE(done.saleSaved);
    EXPECT_TRUE(done.viewed.isEmpty());
    EXPECT_EQ(done.message, QString());

    FirstUseTraining finished = trainingAt(14);
    finished.completed << QStringLiteral("review");
    const FirstUseTraining before = finished;
    // Stage 14 is the last, so even a completed review has nowhere to go and the record stays as
    // it was.
    finished.next();
    EXPECT_EQ(finished, before);

    FirstUseTraining stepped;
    EXPECT_FALSE(stepped.hasProgress());
    // A walk-through step counts as progress by itself, while the stage and the completed list are
    // still at their start.
    stepped.maintenanceStep = 1;
    EXPECT_TRUE(stepped.hasProgress());
}
