#pragma once

#include "app/feature_help_previews.h"
#include "app/tavlem_bottom_bar.h"
#include "app/tavlem_settings_drawer.h"
#include "app/tavlem_top_bar.h"
#include "training/first_use_training_launch.h"
#include "ui/help/page_help.h"
#include "ui/help/page_help_overlay.h"

#include <QDateTime>
#include <QHash>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <QCoroTask>

#include <chrono>
#include <optional>

class QStackedLayout;
class TavlemPageStack;
struct RootServices;

// The home page of the application: one of the six main pages at a time,
// chosen from the bottom bar among those the shop permissions allow; the
// staff login screen while a shared device is locked; the idle lock of a
// shared device after a quiet spell with a staff member signed in. The root's
// services outlive it.
class TavlemShell : public QWidget {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kIdleLockInterval = std::chrono::seconds(300);

    explicit TavlemShell(RootServices& services, QWidget* parent = nullptr);
    ~TavlemShell() override;

    enum class View { Waiting, Login, Pages };
    View view() const { return m_view; }
    QString currentPageKey() const { return m_currentPageKey; }
    QStringList shownPageKeys() const { return m_shownKeys; }
    QWidget* currentPage() const { return m_page; }
    QWidget* loginScreen() const { return m_login; }
    TavlemBottomBar* bottomBar() const { return m_bottomBar; }
    // Full pages pushed above the shell (settings, activity log ...).
    TavlemPageStack* pageStack() const { return m_routes; }
    // The settings drawer while it is open.
    TavlemSettingsDrawer* drawer() const { return m_drawer; }
    // The menu button and F3: opens the drawer when closed, closes it when open.
    void toggleDrawer();
    // The help-card actions of the page tours open their previews here, above
    // the pages and one at a time; false when one is already shown.
    QCoro::Task<bool> openHelpPreview(HelpPreviewRequest request);

    void selectPage(int index);
    // The tour of the shown page; the top bar's "؟" starts it.
    PageHelpController* pageHelp() const;
    void startPageHelp();
    PageHelpToolbar* helpToolbar() const { return m_helpToolbar; }
    PageHelpOverlay* helpOverlay() const { return m_helpOverlay; }
    // The quiet spell after which a signed-in staff member is locked out.
    void setIdleLockInterval(std::chrono::milliseconds interval) { m_idleInterval = interval; }
    bool idleTimerRunning() const { return m_idleTimer.isActive(); }
    int idleTimerInterval() const { return m_idleTimer.interval(); }

signals:
    // The pages are on screen for the first time.
    void firstPagesShown();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void rebuild();
    void buildPages(const QStringList& keys, const QString& staffName);
    void markActivity();
    void onSharedAccessChanged();
    void onContextChanged();
    void onApplicationStateChanged(Qt::ApplicationState state);
    void initializeSharedAccess(bool force);
    bool isLocked() const;
    void openDrawer();
    void openUpdates();
    void endPageHelp();
    // The top bar's "؟" follows the help page's switch.
    void showHelpButtonAsPreferred();
    // Tour mode: the help toolbar replaces the top bar and the page is frozen under the overlay.
    void onHelpChanged();
    bool homeSaving() const;
    bool handleHelpKey(class QKeyEvent* key);
    // A card action of the history tour: the sheet it explains, on example data; one at a time.
    QCoro::Task<void> openHistoryPreview(QString section);
    QCoro::Task<void> toggleGoogle(bool connected);
    bool isGoogleConnected() const;
    // The first-use coach follows this shell: its page, drawer and lock, and its exit and task list.
    void attachCoach();
    void scheduleFirstUseTraining();
    void openApplicationHelp();
    // From the help page: closes it, lets the event loop turn once, then opens the training.
    QCoro::Task<void> leaveHelpForTraining(bool restart);
    QCoro::Task<void> openFirstUseTraining(bool restart);

    RootServices& m_services;
    View m_view = View::Waiting;
    QStackedLayout* m_stack;
    TavlemPageStack* m_routes;
    QPointer<TavlemSettingsDrawer> m_drawer;
    bool m_googleBusy = false;
    QWidget* m_waiting;
    QPointer<QWidget> m_login;
    QPointer<QWidget> m_pages;
    QPointer<QWidget> m_page;
    QPointer<TavlemBottomBar> m_bottomBar;
    QPointer<TavlemTopBar> m_topBar;
    QHash<QString, PageHelpController*> m_tours;
    QPointer<PageHelpToolbar> m_helpToolbar;
    QPointer<PageHelpOverlay> m_helpOverlay;
    bool m_helpPreviewOpen = false;
    QString m_pageIdentity;
    QString m_currentPageKey = QStringLiteral("home");
    QStringList m_shownKeys;
    int m_selectedIndex = 0;
    QTimer m_idleTimer;
    std::chrono::milliseconds m_idleInterval = kIdleLockInterval;
    std::optional<QDateTime> m_backgroundSince;
    std::optional<QDateTime> m_lastActivity;
    QString m_sharedAccessShopId;
    QString m_lastStaffAccountId;
    bool m_firstPagesShown = false;
    FirstUseTrainingLaunch m_trainingLaunch;
    bool m_trainingOfferScheduled = false;
    bool m_openingTraining = false;
    // The page tours' previews, each feature's own.
    const HelpPreviewRegistry m_previewRegistry;
    HelpPreviewGate m_helpPreviews;
};
