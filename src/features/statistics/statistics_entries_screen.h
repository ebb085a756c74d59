#pragma once

#include "features/statistics/statistics_help_surface.h"
#include "statistics/statistics_report.h"
#include "ui/widgets/tavlem_page_stack.h"

class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

// The operations behind a figure or a trend point: a summary, a search, a sort
// by profit, and each row's invoice.
class StatisticsEntriesScreen : public TavlemPage {
    Q_OBJECT
public:
    // Its tour "entries" runs in the page; a preview runs it at once and closes with it.
    StatisticsEntriesScreen(const QString& title, QList<StatisticsEntry> entries, const QString& periodLabel,
                            const QString& formula, StatisticsHelpOptions help = {}, QWidget* parent = nullptr);

    // Pushes the page above the page stack of `context`.
    static void open(QWidget* context, const QString& title, const QList<StatisticsEntry>& entries,
                     const QString& periodLabel, const QString& formula);

    QList<StatisticsEntry> visibleEntries() const;
    QString summaryText() const;

private:
    void refresh();
    // Positions in m_entries of the rows the search keeps, in display order.
    QList<int> visibleIndexes() const;

    QList<StatisticsEntry> m_entries;
    StatisticsHelpOptions m_help;
    QLineEdit* m_search = nullptr;
    QPushButton* m_sortByProfit = nullptr;
    QLabel* m_summary = nullptr;
    QListWidget* m_rows = nullptr;
    QLabel* m_empty = nullptr;
};

// The stored invoice row an entry came from, read only, with its tour "invoice".
// In a preview or during the tour "إغلاق" does nothing; a preview closes when its tour ends.
void showStatisticsInvoiceDetails(QWidget* context, const StatisticsEntry& entry, StatisticsHelpOptions help = {});
