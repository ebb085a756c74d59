/*
 * Opens the statistics sheets and pages as help previews over example data. The section name picks
 * one branch, which builds the matching screen with the preview options and then awaits it or, for
 * the invoice, blocks in its dialog. The exit callback and the parent title are passed along to
 * whichever screen opens. An unknown section opens nothing and the coroutine simply finishes.
 */
#include "features/statistics/statistics_help_previews.h"

#include "features/help/help_examples.h"
#include "features/statistics/liquidity/liquidity_balance_sheet.h"
#include "features/statistics/statistics_details_screen.h"
#include "features/statistics/statistics_entries_screen.h"
#include "features/statistics/statistics_sheets.h"
#include "statistics/statistics_period.h"
#include "statistics/statistics_report.h"
#include "ui/widgets/tavlem_page_stack.h"

namespace {

// Runs the example invoice through the real report calculator, so the preview rows are computed
// the way the calculator computes any entries rather than typed in by hand.
QList<StatisticsEntry> statisticsExampleEntries() {
    return StatisticsReportCalculator::entries({HelpExamples::statisticsInvoice()},
                                               StatisticsProductIndex(HelpExamples::statisticsProductRows()), {});
}

// Resolves "today" against a fixed noon instead of the clock, so the label doesn't depend on the
// day the preview is opened.
QString statisticsExamplePeriodLabel() {
    return StatisticsPeriod::resolve(QStringLiteral("today"), {}, {}, QDateTime(QDate(2026, 10, 24), QTime(12, 0)))
        .label;
}

} // namespace

// Section, callback and title are taken by value because they must live in the coroutine frame
// across the awaits; a reference could outlive its argument. The context is a plain pointer, so
// the caller has to keep that widget alive.
QCoro::Task<void> showStatisticsHelpPreview(QWidget* context, QString section, HelpExitAll onExitAllHelp,
                                            QString parentTitle) {
    const StatisticsHelpOptions help{
        .educationalPreview = true, .onExitAllHelp = onExitAllHelp, .parentTitle = parentTitle};
    if (section == QLatin1String("period")) {
        const QDateTime from(QDate(2026, 10, 1), QTime(0, 0));
        const QDateTime to(QDate(2026, 10, 24), QTime(12, 0));
        const QString custom = QStringLiteral("custom");
        co_await showStatisticsFilterSheet(context, from, custom, to, help);
    } else if (section == QLatin1String("activities")) {
        co_await showStatisticsActivityHelpPreview(context, onExitAllHelp, parentTitle);
    } else if (section == QLatin1String("entries")) {
        auto* page = new StatisticsEntriesScreen(QStringLiteral("تفاصيل عمليات تجريبية"), statisticsExampleEntries(),
                                                 statisticsExamplePeriodLabel(),
                                                 QStringLiteral("أرقام تجريبية لتوضيح القراءة فقط"), help);
        co_await showHelpPreviewPage(context, page);
    } else if (isHelpSection(section, {"inventory", "stockFilter"})) {
        // Both sections share one page: "inventory" passes an empty help section and gets the
        // page's own tour, "stockFilter" passes its name so that the page opens the category
        // filter.
        const QString helpSection = section == QLatin1String("stockFilter") ? section : QString();
        auto* page = new StatisticsDetailsScreen(StatisticsDetailsScreen::kLowStockTitle,
                                                 HelpExamples::statisticsProducts(), nullptr, help, helpSection);
        co_await showHelpPreviewPage(context, page);
    } else if (section == QLatin1String("invoice")) {
        const QList<StatisticsEntry> entries = statisticsExampleEntries();
        // first() must not be called on an empty list, hence the check. This call isn't awaited:
        // it returns once the dialog is closed, and the local list keeps the entry alive until
        // then.
        if (!entries.isEmpty()) showStatisticsInvoiceDetails(context, entries.first(), help);
    } else if (section == QLatin1String("request")) {
        co_await showStatisticsRequestHelpPreview(context, onExitAllHelp, parentTitle);
    } else if (section == QLatin1String("reorder")) {
        co_await showStatisticsReorderHelpPreview(context, onExitAllHelp, parentTitle);
    } else if (section == QLatin1String("liquidity")) {
        // The liquidity sheet has its own options type, so the same three values are set again
        // here.
        const LiquiditySheetOptions options{
            .educationalPreview = true, .onExitAllHelp = onExitAllHelp, .parentTitle = parentTitle};
        co_await showLiquidityBalanceSheet(context, options);
    }
}

void registerStatisticsHelpPreviews(HelpPreviewRegistry& registry) {
    // A function pointer carries no default arguments, so a call through it has to supply the
    // parent title explicitly.
    registry.add(QStringLiteral("statistics"), QStringLiteral("الإحصاء"), showStatisticsHelpPreview);
}
