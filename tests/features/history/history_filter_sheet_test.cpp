/*
 * Walks the period filter by keyboard and checks the layout of its sheet. The pill button opens
 * the filter sheet, and the custom button puts a date picker on top of it, first for the start and
 * then for the end. Choosing the end closes everything and reloads the page with the new range.
 * The number of open sheets tells the tests which stage they are at.
 */
#include "features/history/history_fixture.h"

#include "ui/widgets/tavlem_bottom_sheet.h"
#include "ui/widgets/tavlem_raised_button.h"

#include <QCalendarWidget>
#include <QScrollArea>

TEST_F(HistoryPageTest, ACustomPeriodTakesBothChosenDaysAndACancelledPickerKeepsTheSheet) {
    openHistory();
    activate(page->periodBar()->pillButton());
    activate(shown<TavlemRaisedButton>(QStringLiteral("history-filter-custom")));
    ASSERT_TRUE(waitUntil([&] { return openSheets() == 2; }));
    EXPECT_EQ(shown<QCalendarWidget>(QStringLiteral("history-date-picker"))->selectedDate(), QDate::currentDate());
    // Escape closes the picker alone: the count drops from two to one and the period stays as it
    // was.
    press(Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return openSheets() == 1; })) << "the filter sheet stays open";
    EXPECT_EQ(page->periodBar()->label(), HistoryPeriods::kAllLabel);

    activate(shown<TavlemRaisedButton>(QStringLiteral("history-filter-custom")));
    ASSERT_TRUE(waitUntil([&] { return openSheets() == 2; }));
    shown<QCalendarWidget>(QStringLiteral("history-date-picker"))->setSelectedDate(QDate(2025, 3, 1));
    activate(shown<TavlemRaisedButton>(QStringLiteral("history-date-choose")));
    QCalendarWidget* end = nullptr;
    // Two sheets are open for the start picker and for the end picker alike, so the count cannot
    // tell them apart. The minimum date can, and the calendar is looked up again on each poll.
    ASSERT_TRUE(waitUntil([&] {
        end = shown<QCalendarWidget>(QStringLiteral("history-date-picker"));
        return openSheets() == 2 && end && end->minimumDate() == QDate(2025, 3, 1);
    })) << "the end picker starts at the chosen start";
    EXPECT_EQ(end->selectedDate(), QDate(2025, 3, 1));
    end->setSelectedDate(QDate(2025, 3, 9));
    activate(shown<TavlemRaisedButton>(QStringLiteral("history-date-choose")));
    ASSERT_TRUE(waitUntil([&] { return openSheets() == 0 && !page->isLoading(); }));
    EXPECT_EQ(page->periodBar()->label(), QStringLiteral("الفترة المعروضة: 1/3/2025 → 9/3/2025"));
    ASSERT_TRUE(page->range());
    // The range starts at midnight of the first day. For the end only the day is checked, not the
    // time.
    EXPECT_EQ(page->range()->start, QDateTime(QDate(2025, 3, 1), QTime(0, 0)));
    EXPECT_EQ(page->range()->end.date(), QDate(2025, 3, 9));
}

TEST_F(HistoryPageTest, TheFilterSheetGivesItsButtonsTheHeightTheyAskFor) {
    openHistory();
    activate(page->periodBar()->pillButton());
    ASSERT_TRUE(waitUntil([&] { return openSheets() == 1; }));
    const TavlemBottomSheet* sheet = TavlemBottomSheet::openSheets().constLast();
    QWidget* viewport = sheet->scrollArea()->viewport();
    auto* custom = shown<TavlemRaisedButton>(QStringLiteral("history-filter-custom"));
    ASSERT_TRUE(waitUntil([&] { return viewport->isVisible() && custom->isVisible(); }));
    // A content shorter than its size hint would mean that the layout squeezes the buttons.
    EXPECT_GE(sheet->content()->height(), sheet->content()->sizeHint().height());
    // The button's rectangle is moved into viewport coordinates and must lie wholly inside, so one
    // that is partly scrolled out fails too.
    EXPECT_TRUE(viewport->rect().contains(QRect(custom->mapTo(viewport, QPoint(0, 0)), custom->size())))
        << "\"اختيار فترة مخصصة\" is cut off";
}
