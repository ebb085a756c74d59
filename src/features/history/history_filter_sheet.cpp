/*
 * Lets the user pick the period the history shows and hands it back as a range with its label.
 * Ready periods finish the sheet at once, while the custom button starts a separate coroutine that
 * asks for two dates and then finishes the same sheet. Both paths pass a shared pointer to
 * HistoryFilterResult through the sheet's QVariant, and showHistoryFilterSheet unpacks that exact
 * type, so the three places must change together.
 */
#include "features/history/history_filter_sheet.h"

#include "features/history/history_help_steps.h"
#include "ui/help/page_help.h"
#include "ui/help/sheet_help_body.h"
#include "ui/theme/tavlem_theme.h"
#include "ui/widgets/tavlem_bottom_sheet.h"
#include "ui/widgets/tavlem_date_time_pickers.h"
#include "ui/widgets/tavlem_raised_button.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

#include <memory>
#include <tuple>

namespace {
const QString kDatePicker = QStringLiteral("history-date");

// The start, then the end of a custom period; the sheet closes with it when
// both are chosen and it is still shown.
QCoro::Task<void> chooseCustomPeriod(QPointer<TavlemBottomSheet> open, std::optional<HistoryRange> current) {
    const QDate today = QDate::currentDate();
    // The upper bound is the first day of next year: on any day in 2025 it is 1 January 2026.
    const QDate first(2020, 1, 1), last(today.year() + 1, 1, 1);
    // Every argument is named before its co_await: GCC 12 evaluated a
    // conditional argument there on the empty branch too.
    const QDate startInitial = current ? current->start.date() : today;
    const TavlemDatePick startPick{QStringLiteral("تاريخ البداية"), first, last, startInitial, kDatePicker};
    const std::optional<QDate> start = co_await pickTavlemDate(open, startPick);
    // The sheet may close while the picker is open, which clears the pointer. A cancelled pick
    // also stops here without finishing the sheet, so the period in use stays as it was.
    if (!open || !start) co_return;
    // The old end is offered only if it does not precede the new start. With a current period of 1
    // to 10 May, a start of 5 May offers 10 May, but a start of 20 May offers 20 May itself.
    const QDate endInitial = current && current->end.date() >= *start ? current->end.date() : *start;
    const TavlemDatePick endPick{QStringLiteral("تاريخ النهاية"), *start, last, endInitial, kDatePicker};
    const std::optional<QDate> end = co_await pickTavlemDate(open, endPick);
    if (!open || !end) co_return;
    const HistoryFilterResult result{HistoryRange::days(*start, *end), HistoryPeriods::customLabel(*start, *end)};
    open->finish(QVariant::fromValue(std::make_shared<HistoryFilterResult>(result)));
}

QWidget* filterContent(TavlemBottomSheet* sheet, const HistoryFilterSheetOptions& options) {
    auto* content = new QWidget(sheet);
    content->setObjectName(QStringLiteral("history-filter-sheet"));
    content->setLayoutDirection(Qt::RightToLeft);
    auto* column = new QVBoxLayout(content);
    // Neither a tour over the sheet nor the preview lets a button act.
    const bool preview = options.educationalPreview;
    // Evaluated at each click, not once at build time, so a tour started after the sheet opened
    // still blocks the buttons.
    const auto blocked = [content, preview] { return inventoryHelpBlocked(content, preview); };
    // One moment serves all the ready periods, so they cannot fall on different sides of midnight.
    // They are not recomputed while the sheet stays open.
    const QDateTime now = QDateTime::currentDateTime();
    const QList<std::tuple<QString, QString, std::optional<HistoryRange>>> choices{
        {QStringLiteral("today"), QStringLiteral("اليوم"), HistoryPeriods::today(now)},
        {QStringLiteral("yesterday"), QStringLiteral("أمس"), HistoryPeriods::yesterday(now)},
        {QStringLiteral("week"), QStringLiteral("هذا الأسبوع"), HistoryPeriods::thisWeek(now)},
        {QStringLiteral("month"), QStringLiteral("هذا الشهر"), HistoryPeriods::thisMonth(now)},
        {QStringLiteral("all"), QStringLiteral("كل السجل"), std::nullopt}};
    // The key names both the button and its help target: "week" gives "history-filter-week" and
    // "history.filter.week". The second must match the target in historyFilterHelpSteps. "all"
    // carries no range, which means no date limit.
    for (const auto& [key, label, range] : choices) {
        auto* button = new TavlemRaisedButton(label, content);
        button->setObjectName(QStringLiteral("history-filter-") + key);
        button->setMinimumHeight(44);
        PageHelpTarget::attach(button, QStringLiteral("history.filter.") + key);
        column->addWidget(button);
        const HistoryFilterResult result{range, QStringLiteral("الفترة المعروضة: ") + label};
        QObject::connect(button, &QAbstractButton::clicked, sheet, [sheet, result, blocked] {
            if (!blocked()) sheet->finish(QVariant::fromValue(std::make_shared<HistoryFilterResult>(result)));
        });
    }
    auto* divider = new QFrame(content);
    divider->setFrameShape(QFrame::HLine);
    column->addWidget(divider);
    auto* custom = new TavlemRaisedButton(QStringLiteral("📅  اختيار فترة مخصصة"), content);
    custom->setObjectName(QStringLiteral("history-filter-custom"));
    custom->setPrimary(true);
    custom->setMinimumHeight(46);
    PageHelpTarget::attach(custom, QStringLiteral("history.filter.custom"));
    column->addWidget(custom);
    // The range is copied because options is only a reference and the click comes after this
    // function has returned.
    QObject::connect(custom, &QAbstractButton::clicked, sheet, [sheet, current = options.initialRange, blocked] {
        if (blocked()) return;
        // QCoro starts a task at once and lets it run on after the Task object is dropped, so
        // nothing waits here.
        auto task = chooseCustomPeriod(sheet, current);
        Q_UNUSED(task);
    });
    return content;
}
} // namespace

QCoro::Task<std::optional<HistoryFilterResult>> showHistoryFilterSheet(QWidget* context,
                                                                       HistoryFilterSheetOptions options) {
    const QPointer<QWidget> guard(context);
    // The builder keeps its own copy of the options.
    const std::function<QWidget*(TavlemBottomSheet*)> builder = [options](TavlemBottomSheet* sheet) -> QWidget* {
        return new SheetHelpBody(historyFilterHelpSteps(), filterContent(sheet, options),
                                 {.controllerTitle = QStringLiteral("شرح فلترة السجل"),
                                  .frameTitle = QStringLiteral("فلترة السجل"),
                                  .educationalPreview = options.educationalPreview,
                                  .onExitAllHelp = options.onExitAllHelp,
                                  .parentTitle = options.parentTitle});
    };
    TavlemSheetOptions sheetOptions;
    sheetOptions.showDragHandle = true;
    sheetOptions.maxWidth = 560;
    // Its six buttons under the tour frame's title and orb ask for more than
    // the 9/16 of a content-sized sheet: at 1280x800 the last one was cut off.
    sheetOptions.heightFactor = 0.66;
    const QVariant answer = co_await showTavlemModalBottomSheet(context, builder, sheetOptions);
    if (!guard) co_return std::nullopt;
    const auto result = answer.value<std::shared_ptr<HistoryFilterResult>>();
    // A null pointer means the sheet closed without a choice. That differs from "all", which
    // returns a result whose range is empty, so callers must test the two separately.
    if (!result) co_return std::nullopt;
    co_return *result;
}
