#pragma once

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
    StatisticsEntriesScreen(const QString& title, QList<StatisticsEntry> entries, const QString& periodLabel,
                            const QString& formula, QWidget* parent = nullptr);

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
    QLineEdit* m_search = nullptr;
    QPushButton* m_sortByProfit = nullptr;
    QLabel* m_summary = nullptr;
    QListWidget* m_rows = nullptr;
    QLabel* m_empty = nullptr;
};

// The stored invoice row an entry came from, read only.
void showStatisticsInvoiceDetails(QWidget* context, const StatisticsEntry& entry);
