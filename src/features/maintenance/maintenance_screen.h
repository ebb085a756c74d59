#pragma once

#include "models/maintenance_model.h"
#include "ui/widgets/audit_actor_chip.h"

#include <QCoroTask>
#include <QDateTime>
#include <QList>
#include <QScrollArea>
#include <QTimer>
#include <QWidget>

#include <memory>
#include <optional>

class MaintenanceOperationCard;
class MaintenanceRepository;
class PdfPrintRouter;
class QLabel;
class QLineEdit;
class QProgressBar;
class QStackedLayout;
class QStackedWidget;
class QTabBar;
class TavlemRaisedButton;

// One filtered list of jobs: tab 0 those in repair, 1 those ready, 2 all;
// the search matches the customer's name or the device (letter case folded)
// or the phone as typed. Cards are made as the list scrolls to them.
class MaintenanceList : public QScrollArea {
    Q_OBJECT
public:
    MaintenanceList(int tab, QWidget* parent = nullptr);

    void setTab(int tab) { m_tab = tab; }
    void show(const QList<MaintenanceModel>& jobs, const QString& query, const QDateTime& now);
    void tick(const QDateTime& now);
    QList<MaintenanceOperationCard*> cards() const { return m_cards; }
    int matchCount() const { return m_matches.size(); }

    static bool matches(const MaintenanceModel& job, int tab, const QString& loweredQuery);

signals:
    void detailsRequested(const MaintenanceModel& job);
    void menuRequested(const MaintenanceModel& job);

private:
    void addCards(int upTo);

    int m_tab;
    QWidget* m_body;
    QLabel* m_empty;
    QList<MaintenanceModel> m_matches;
    QList<MaintenanceOperationCard*> m_cards;
    QDateTime m_now;
};

// The shell's repair workshop: the live open jobs of the shop, two columns
// from 1000 px wide ("في الصيانه", "في الانتظار"), three tabs below that, a
// search, and the job actions through the menu of each card.
class MaintenanceScreen : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWideWidth = 1000;

    // `audit` is where a job's details read who acted on it; labels, receipts
    // and reports print through `printRouter`, which outlives the page.
    MaintenanceScreen(std::shared_ptr<MaintenanceRepository> repository, AuditActorSource audit,
                      PdfPrintRouter& printRouter, QWidget* parent = nullptr);

    bool isWide() const { return m_wide; }
    // The lists now shown: the two columns, or the one tabbed list.
    QList<MaintenanceList*> visibleLists() const;
    QTabBar* tabs() const { return m_tabs; }
    QLineEdit* searchField() const { return m_search; }
    // Shown in place of the lists until the first list of jobs comes.
    QProgressBar* loadingIndicator() const { return m_loading; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void followUser(QObject* reads);
    void setJobs(const QList<MaintenanceModel>& jobs);
    void refreshLists();
    void applyLayout();
    void showListArea();
    void tick();
    QCoro::Task<void> openAddEditSheet(std::optional<MaintenanceModel> existing);
    QCoro::Task<void> openMenu(MaintenanceModel job);
    QCoro::Task<void> runMenuAction(QString action, MaintenanceModel job);

    std::shared_ptr<MaintenanceRepository> m_repository;
    AuditActorSource m_audit;
    PdfPrintRouter& m_printRouter;
    QStackedLayout* m_states; // the sign-in hint, then the page
    QList<MaintenanceModel> m_jobs;
    bool m_listed = false; // the job stream has handed its first list
    QDateTime m_now;
    QTimer m_clock;
    QLineEdit* m_search;
    QStackedWidget* m_layouts;
    MaintenanceList* m_repairing;
    MaintenanceList* m_waiting;
    MaintenanceList* m_tabbed;
    QProgressBar* m_loading;
    QTabBar* m_tabs;
    TavlemRaisedButton* m_wideAdd;
    bool m_wide = false;
};
