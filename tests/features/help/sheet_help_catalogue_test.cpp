/*
 * Checks the step lists of the repair and statistics tours as plain data, with no window. Each
 * table gives a section, its number of steps and its intro title, and a shared helper checks the
 * form of every list. The two catalogues treat an unknown section differently: the repair one
 * throws an argument error, while the statistics one returns an empty list.
 */
#include "errors/tavlem_error.h"
#include "features/maintenance/maintenance_help_steps.h"
#include "features/statistics/statistics_help_steps.h"

#include <gtest/gtest.h>

namespace {

// The step count includes the intro. The titles are UTF-8 literals, so they are decoded with
// fromUtf8 before comparing.
struct CatalogueCase {
    const char* section;
    int steps;
    const char* introTitle;
};

QStringList idsOf(const QList<PageHelpStep>& steps) {
    QStringList ids;
    for (const PageHelpStep& step : steps) ids.append(step.id);
    return ids;
}

// Every tour opens with an untargeted intro and every step is titled and explained.
void expectWellFormed(const QList<PageHelpStep>& steps, const char* introTitle) {
    // Leaves this helper before first() is called on an empty list; the calling test continues.
    ASSERT_FALSE(steps.isEmpty());
    EXPECT_EQ(steps.first().id, QStringLiteral("intro"));
    EXPECT_TRUE(steps.first().targetKey.isEmpty());
    EXPECT_EQ(steps.first().title, QString::fromUtf8(introTitle));
    // Runs over the intro too, which needs a title and body like the others but must have no
    // target.
    for (const PageHelpStep& step : steps) {
        EXPECT_FALSE(step.title.isEmpty()) << step.id.toStdString();
        EXPECT_FALSE(step.body.isEmpty()) << step.id.toStdString();
        if (step.id != QLatin1String("intro")) {
            EXPECT_FALSE(step.targetKey.isEmpty()) << step.id.toStdString();
        }
    }
    // The return value is the number of ids removed, so 0 means that no id occurs twice.
    EXPECT_EQ(idsOf(steps).removeDuplicates(), 0);
}

} // namespace

TEST(SheetHelpCatalogueTest, EveryRepairSectionHasItsTourAndEachStepPointsAtItsOwnId) {
    const QList<CatalogueCase> cases{
        {"add", 13, "استلام جهاز صيانة"},
        {"edit", 13, "تعديل بيانات الجهاز"},
        {"menu", 10, "إجراءات الجهاز بالضغط المطول"},
        {"ready", 10, "إجراءات الجهاز بالضغط المطول"},
        {"details", 12, "ملف الجهاز كاملًا"},
        {"addPart", 4, "قطعة غيار مرتبطة بالجهاز"},
        {"parts", 2, "مراجعة قطع الغيار المستخدمة"},
        {"pattern", 3, "تسجيل نمط قفل الجهاز"},
        {"report", 5, "تصدير تقرير الصيانة"},
    };
    for (const CatalogueCase& item : cases) {
        SCOPED_TRACE(item.section);
        const QList<PageHelpStep> steps = maintenanceSheetHelpSteps(QString::fromUtf8(item.section));
        EXPECT_EQ(steps.size(), item.steps);
        expectWellFormed(steps, item.introTitle);
        // In this catalogue a step's id doubles as its target key, so renaming one without the
        // other fails here.
        for (const PageHelpStep& step : steps.mid(1)) EXPECT_EQ(step.targetKey, step.id);
        EXPECT_FALSE(maintenanceHelpSectionTitle(QString::fromUtf8(item.section)).isEmpty());
    }
    // The two form tours differ only in the introduction's title; the two menus are one tour.
    QList<PageHelpStep> add = maintenanceSheetHelpSteps(QStringLiteral("add"));
    QList<PageHelpStep> edit = maintenanceSheetHelpSteps(QStringLiteral("edit"));
    // The rows above already expect different intro titles for add and edit, so this pins the rest
    // of the intro.
    EXPECT_EQ(add.first().body, edit.first().body);
    EXPECT_EQ(idsOf(add), idsOf(edit));
    EXPECT_EQ(idsOf(maintenanceSheetHelpSteps(QStringLiteral("menu"))),
              idsOf(maintenanceSheetHelpSteps(QStringLiteral("ready"))));
    EXPECT_EQ(maintenanceHelpSectionTitle(QStringLiteral("ready")), QStringLiteral("إجراءات الجهاز الجاهز"));
    EXPECT_EQ(maintenanceHelpSectionTitle(QStringLiteral("addPart")), QStringLiteral("إضافة قطعة من المخزون"));

    // The card actions are the sections of the nested previews.
    const PageHelpStep parts = maintenanceSheetHelpSteps(QStringLiteral("details")).at(7);
    // The card is taken by position, the eighth step counting the intro. Checking its id first
    // makes a reordered list fail here instead of further down on the wrong card's actions.
    ASSERT_EQ(parts.id, QStringLiteral("details.parts"));
    ASSERT_EQ(parts.actions.size(), 2);
    EXPECT_EQ(parts.actions[0].id, QStringLiteral("addPart"));
    EXPECT_EQ(parts.actions[1].label, QStringLiteral("اشرح إدارة القطع"));
}

TEST(SheetHelpCatalogueTest, AnUnknownRepairSectionIsAnArgumentErrorNamingKind) {
    // The third value differs from the known section add only in its capital letter, so the lookup
    // has to be case sensitive.
    for (const QString& section : {QStringLiteral("unknown"), QString(), QStringLiteral("Add")}) {
        try {
            maintenanceSheetHelpSteps(section);
            // Reached only if the call above did not throw.
            ADD_FAILURE() << "accepted " << section.toStdString();
        } catch (const InvalidArgumentError& error) {
            EXPECT_TRUE(errorText(error).contains(QStringLiteral("kind")));
            EXPECT_TRUE(errorText(error).endsWith(section));
        }
        // The title lookup has to refuse the same sections as the step list.
        EXPECT_THROW(maintenanceHelpSectionTitle(section), InvalidArgumentError);
    }
}

TEST(SheetHelpCatalogueTest, EveryStatisticsSectionHasItsTourAndAnUnknownOneNone) {
    const QList<CatalogueCase> cases{
        {"period", 4, "اختيار فترة الإحصاء"},          {"activities", 3, "فلترة الأنشطة"},
        {"entries", 5, "تفاصيل عمليات المؤشر"},        {"inventory", 4, "قوائم الأصناف"},
        {"stockFilter", 3, "فلترة النواقص حسب القسم"}, {"invoice", 4, "تفاصيل الفاتورة"},
        {"request", 3, "تجهيز طلب البضاعة"},           {"reorder", 3, "حدود إعادة الطلب"},
        {"liquidity", 7, "إدارة السيولة والرصيد"},
    };
    // Filled by the first loop and read by the last, which uses it as the set of sections an
    // action may open.
    QSet<QString> sections;
    for (const CatalogueCase& item : cases) {
        SCOPED_TRACE(item.section);
        const QList<PageHelpStep> steps = statisticsDetailSteps(QString::fromUtf8(item.section));
        EXPECT_EQ(steps.size(), item.steps);
        expectWellFormed(steps, item.introTitle);
        sections.insert(QString::fromUtf8(item.section));
    }
    // The filter tours share the detail sheets' target names.
    for (const char* section : {"period", "activities", "stockFilter"}) {
        const QList<PageHelpStep> steps = statisticsDetailSteps(QString::fromUtf8(section));
        // The choices come right after the intro and the apply button ends the tour. For period,
        // with 4 steps, these are positions 1 and 3.
        EXPECT_EQ(steps.at(1).targetKey, QStringLiteral("detail.choices")) << section;
        EXPECT_EQ(steps.last().targetKey, QStringLiteral("detail.apply")) << section;
    }
    // Every card action opens a section of this same catalogue.
    for (const QString& section : sections)
        for (const PageHelpStep& step : statisticsDetailSteps(section))
            for (const PageHelpAction& action : step.actions)
                EXPECT_TRUE(sections.contains(action.id)) << action.id.toStdString();
    // Callers get an empty list here, not an exception as with the repair sections.
    EXPECT_TRUE(statisticsDetailSteps(QStringLiteral("unknown")).isEmpty());
    EXPECT_TRUE(statisticsDetailSteps(QString()).isEmpty());
}
