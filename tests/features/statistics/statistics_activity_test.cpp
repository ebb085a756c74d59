// The activity filter: its label, the sheet's answer, and its preview, which
// shows two example activities and keeps every tick and button inert.
#include "features/statistics/statistics_sheets.h"
#include "support/temp_app_dir.h"
#include "support/test_window_services.h"
#include "ui/widgets/tavlem_bottom_sheet.h"

#include <gtest/gtest.h>
#include <QCheckBox>
#include <QCoroTask>
#include <QPushButton>
#include <QTest>

namespace {

// Each option has a key, a name, a kind and a group heading. Keys join kind and name with "|",
// apart from the single "service". The label test depends on this order.
QList<StatisticsActivityOption> activityOptions() {
    return {{QStringLiteral("category|شواحن"), QStringLiteral("شواحن"), QStringLiteral("قسم بضاعة"),
             QStringLiteral("أقسام البضاعة")},
            {QStringLiteral("category|كابلات"), QStringLiteral("كابلات"), QStringLiteral("قسم بضاعة"),
             QStringLiteral("أقسام البضاعة")},
            {QStringLiteral("wallet|فودافون"), QStringLiteral("فودافون"), QStringLiteral("محفظة"),
             QStringLiteral("المحافظ")},
            {QStringLiteral("service"), QStringLiteral("خدمات"), QStringLiteral("خدمات"), QStringLiteral("الخدمات")}};
}

// Gives the sheets a shown window with its services published on it, since they open inside that
// window.
class StatisticsActivityTest : public TempAppDirTest {
protected:
    void SetUp() override {
        TempAppDirTest::SetUp();
        windowServices.publishOn(&window);
        window.resize(1280, 800);
        window.show();
    }
    // Waits until the sheet is visible and holds the activity content. Null means it did not open
    // in time, so callers assert on the result.
    TavlemBottomSheet* openSheet() {
        TavlemBottomSheet* sheet = nullptr;
        waitUntil([&] {
            sheet = window.findChild<TavlemBottomSheet*>();
            return sheet && sheet->isVisible() &&
                   sheet->findChild<QWidget*>(QStringLiteral("statistics-activity-sheet"));
        });
        return sheet;
    }
    QWidget window;
    TestWindowServices windowServices;
};

} // namespace

// No selection means all activities, and a key missing from the options reads as a custom filter.
// Names follow the options' order, not the selection's. Beyond two, the rest are counted: four
// selected give two names and "+2".
TEST(StatisticsActivityLabel, FollowsTheSelectionInOptionOrder) {
    const struct {
        QStringList selected;
        const char* label;
    } cases[] = {
        {{}, "كل الأنشطة"},
        {{QStringLiteral("category|أخرى")}, "فلتر مخصص"},
        {{QStringLiteral("service")}, "خدمات"},
        {{QStringLiteral("service"), QStringLiteral("category|كابلات")}, "كابلات، خدمات"},
        {{QStringLiteral("service"), QStringLiteral("wallet|فودافون"), QStringLiteral("category|كابلات"),
          QStringLiteral("category|شواحن")},
         "شواحن، كابلات +2"},
    };
    for (const auto& c : cases) {
        const QSet<QString> selected(c.selected.begin(), c.selected.end());
        EXPECT_EQ(statisticsActivityLabel(activityOptions(), selected), QString::fromUtf8(c.label)) << c.label;
    }
}

TEST_F(StatisticsActivityTest, TheTickedActivitiesComeBackOnApply) {
    // "service" is ticked from the start and never touched, so its return shows that the initial
    // selection is kept.
    auto answer = showStatisticsActivitySheet(&window, activityOptions(), {QStringLiteral("service")});
    TavlemBottomSheet* sheet = openSheet();
    ASSERT_TRUE(sheet);
    // A box's text goes on with the kind after the name, so just the beginning is matched.
    for (QCheckBox* box : sheet->findChildren<QCheckBox*>())
        if (box->text().startsWith(QStringLiteral("كابلات"))) QTest::keyClick(box, Qt::Key_Space);
    QTest::mouseClick(sheet->findChild<QPushButton*>(QStringLiteral("statistics-activity-apply")), Qt::LeftButton);
    // Waited for after the click. Waiting earlier would block, as nothing else would answer the
    // sheet.
    const std::optional<QSet<QString>> chosen = QCoro::waitFor(std::move(answer));
    ASSERT_TRUE(chosen);
    EXPECT_EQ(*chosen, (QSet<QString>{QStringLiteral("service"), QStringLiteral("category|كابلات")}));
}

TEST_F(StatisticsActivityTest, ThePreviewShowsTwoExamplesAndRefusesTicksAndButtons) {
    // The options come from the preview itself, since none are passed in.
    auto preview = showStatisticsActivityHelpPreview(&window, {}, QStringLiteral("الإحصاء"));
    TavlemBottomSheet* sheet = openSheet();
    ASSERT_TRUE(sheet);
    QStringList rows;
    for (QCheckBox* box : sheet->findChildren<QCheckBox*>()) rows << box->text();
    EXPECT_EQ(rows,
              (QStringList{QStringLiteral("شواحن تجريبية — قسم بضاعة"), QStringLiteral("خدمات تجريبية — خدمات")}));
    QCheckBox* first = sheet->findChildren<QCheckBox*>().first();
    // Key and mouse are both tried, because blocking one would not block the other.
    QTest::keyClick(first, Qt::Key_Space);
    QTest::mouseClick(first, Qt::LeftButton);
    EXPECT_FALSE(first->isChecked());
    QTest::mouseClick(sheet->findChild<QPushButton*>(QStringLiteral("statistics-activity-apply")), Qt::LeftButton);
    QCoreApplication::processEvents();
    EXPECT_TRUE(sheet->isVisible()) << "apply does nothing in a preview";
    // Apply cannot end a preview, so the sheet is finished directly. The task is then awaited so
    // that it is over before the window is destroyed.
    sheet->finish();
    QCoro::waitFor(std::move(preview));
}
