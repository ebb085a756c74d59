#pragma once

#include "features/statistics/statistics_sections.h"
#include "statistics/statistics_report.h"

#include <QCoroTask>
#include <QHash>
#include <QWidget>

#include <functional>

class PdfPrintRouter;
class QVBoxLayout;
class ShopContext;

// Money and date texts of the statistics pages.
QString statsMoney(double value);
QString statsDate(const QDateTime& time);

// The body of the statistics page for one loaded report: the header, the
// sections the account may see, and the selected section's content.
class StatisticsDashboard : public QWidget {
    Q_OBJECT
public:
    // `shop` tells when the user's rights change; the report and the ledger
    // print through `router`. Both outlive the dashboard.
    StatisticsDashboard(ShopContext& shop, PdfPrintRouter& router, QWidget* parent = nullptr);

    void setReport(const StatisticsReport& report, const QString& activityLabel);
    void setRefreshAction(std::function<QCoro::Task<void>()> refresh) { m_refresh = std::move(refresh); }
    void setChoosePeriodAction(std::function<void()> choose) { m_choosePeriod = std::move(choose); }
    void setOpenActivitiesAction(std::function<void()> open) { m_openActivities = std::move(open); }
    // The product lists, the reorder editor and the stagnant threshold belong to the page.
    void setSectionActions(StatisticsSectionActions actions);
    int selectedSection() const { return m_selectedSection; }
    // Shows the workspace section `index` (0 overview ... 5 ledger); a tour step opens its own.
    void selectSection(int index);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    enum class Form { Phone, Chips, Sidebar };
    Form formFor(int width) const;
    // What the built content depends on besides the report.
    struct Layout {
        Form form = Form::Chips;
        bool narrowWindow = false;
        bool phone = false; // the page itself under 600 px
        bool wide = false;  // the page at least 1000 px
        bool operator==(const Layout&) const = default;
    };
    Layout layoutFor(int width) const;
    void rebuild();
    QWidget* header(const QList<int>& allowed);
    QWidget* sidebar(const QList<int>& allowed);
    // The horizontally scrolling row of section chips of a header without the sidebar.
    QWidget* sectionTabs(const QList<int>& allowed, QWidget* parent);
    // The dot and line telling how many local operations wait for upload.
    QWidget* status(QWidget* parent) const;
    QWidget* overview();
    QWidget* sectionContent();
    QWidget* ledgerSection();
    // The report's PDF and workbook; absent in the ledger section and without the right.
    class QPushButton* exportButton(QWidget* parent);
    QCoro::Task<void> exportReport(bool excel);
    QWidget* columns(QWidget* first, QWidget* second);
    void openEntries(const QString& title, const QList<StatisticsEntry>& rows, const QString& formula);
    void openSectionSheet();
    // Makes the shown section's button the keyboard's first stop, once per showing of the page.
    void focusSections();
    // Period, bounds, comparison, last update and sync, pending uploads: one line each.
    QString detailsText() const;

    PdfPrintRouter& m_router;
    StatisticsReport m_report;
    bool m_hasReport = false;
    QString m_activityLabel;
    std::function<QCoro::Task<void>()> m_refresh;
    std::function<void()> m_choosePeriod;
    std::function<void()> m_openActivities;
    StatisticsSectionActions m_actions;
    QString m_rankingSort = QStringLiteral("profit");
    // Kept across rebuilds so a picked bucket stays picked.
    class StatisticsTrend* m_trend = nullptr;
    // Created when the ledger section is first opened, then kept.
    class StatisticsLedgerView* m_ledgerView = nullptr;
    int m_selectedSection = 0;
    bool m_compare = true;
    bool m_exporting = false;
    bool m_focusPending = false;
    Layout m_layout;
    // Each section's scroll position while the page lives.
    QHash<QString, int> m_scrollPositions;
    QVBoxLayout* m_root = nullptr;
};
