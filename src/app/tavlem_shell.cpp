/*
 * Shows one of three views in a stacked layout: a waiting bar until the shared device accounts are
 * initialised, a login screen while the device is locked, or the permitted page between a top and
 * a bottom bar. Changes of shop, permissions or staff account end in rebuild(), which picks the
 * view and calls buildPages() only when what is shown has changed. Settings and help screens are
 * pushed on a separate route stack above these views. An idle timer, fed by an application-wide
 * event filter, locks the device. The coroutines here hold a QPointer to the shell, because it may
 * be destroyed while they wait.
 */
#include "app/tavlem_shell.h"

#include "app/application_services.h"
#include "app/feature_dependencies.h"
#include "app/repository_registry.h"
#include "app/root_services.h"
#include "app/shell_page_tours.h"
#include "app/shell_pages.h"
#include "app/tavlem_bottom_bar.h"
#include "app/tavlem_settings_drawer.h"
#include "app/tavlem_top_bar.h"
#include "errors/tavlem_error.h"
#include "features/auth/shared_device_login_screen.h"
#include "features/history/history_help_previews.h"
#include "features/pos/pos_controller.h"
#include "features/settings/accounts_settings_screen.h"
#include "features/settings/activity_log_screen.h"
#include "features/settings/app_settings_screen.h"
#include "features/settings/updates_screen.h"
#include "features/statistics/statistics_dashboard.h"
#include "features/training/application_help_screen.h"
#include "features/training/first_use_training_flows.h"
#include "services/barcode_scanner.h"
#include "services/google_auth_service.h"
#include "services/guided_task_events.h"
#include "services/shared_device_account_service.h"
#include "services/shop_context.h"
#include "services/update_service.h"
#include "training/application_help_preferences.h"
#include "training/real_first_use_controller.h"
#include "ui/help/page_help.h"
#include "ui/help/page_help_overlay.h"
#include "ui/help/window_key_handler.h"
#include "ui/widgets/keyboard_navigation_host.h"
#include "ui/widgets/keyboard_navigation_markers.h"
#include "ui/widgets/tavlem_page_stack.h"
#include "ui/widgets/top_bar_notice.h"
#include "utils/app_preferences.h"
#include "utils/log.h"

#include <QApplication>
#include <QCoroTimer>
#include <QKeyEvent>
#include <QProgressBar>
#include <QStackedLayout>
#include <QVBoxLayout>
#include <QWindow>

using namespace Qt::Literals::StringLiterals;

namespace {
QWidget* waitingPage(QWidget* parent) {
    auto* page = new QWidget(parent);
    auto* column = new QVBoxLayout(page);
    auto* busy = new QProgressBar(page);
    // A range of 0 to 0 puts the bar into Qt's busy mode, since there is no progress to measure
    // here.
    busy->setRange(0, 0);
    busy->setTextVisible(false);
    busy->setFixedSize(96, 4);
    column->addWidget(busy, 0, Qt::AlignCenter);
    return page;
}

// An already finished task, for callbacks that must return one when the shell is gone.
QCoro::Task<void> noTraining() { co_return; }

// Empty when nobody is signed in, so comparing two results also notices a sign-in or a sign-out,
// not just a swap of staff.
QString staffIdOf(const SharedDeviceAccountService& accounts) {
    return accounts.currentAccount() ? accounts.currentAccount()->id : QString();
}
} // namespace

TavlemShell::TavlemShell(RootServices& services, QWidget* parent)
    : QWidget(parent), m_services(services), m_previewRegistry(featureHelpPreviews(posRoot(services))) {
    setObjectName(u"tavlem-shell"_s);
    setAutoFillBackground(true);
    QPalette white = palette();
    white.setColor(QPalette::Window, Qt::white);
    setPalette(white);

    auto* base = new QWidget(this);
    // The three views live in `base`, which is handed to the route stack. rebuild() can therefore
    // switch views without touching the screens pushed on m_routes.
    m_stack = new QStackedLayout(base);
    m_stack->setContentsMargins(0, 0, 0, 0);
    m_routes = new TavlemPageStack(base, this);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(m_routes);
    m_waiting = waitingPage(this);
    m_stack->addWidget(m_waiting);

    for (const ShellPages::Spec& spec : ShellPages::all()) {
        PageHelpController::Options options;
        options.title = ShellPageTours::titleOf(spec.key);
        if (ShellPageTours::keepsMissingTargets(spec.key)) {
            options.includeMissingTargets = true;
            options.settleDuration = std::chrono::milliseconds(220);
            // A step of a workspace section opens that section first.
            options.onStepChanged = [this](const PageHelpStep& step) {
                if (step.section.isEmpty() || !m_page) return;
                // The tour outlives the pages, so the dashboard is looked up in the current page
                // at each step. The section is an index written as text: "2" selects section 2,
                // and text that is not a number would select section 0.
                if (auto* dashboard = m_page->findChild<StatisticsDashboard*>())
                    dashboard->selectSection(step.section.toInt());
            };
        }
        // One controller per page key, kept for the life of the shell, while the page widgets it
        // explains are rebuilt again and again.
        auto* tour = new PageHelpController(ShellPageTours::steps(spec.key), options, this);
        connect(tour, &PageHelpController::changed, this, &TavlemShell::onHelpChanged);
        m_tours.insert(spec.key, tour);
    }
    m_tours.value(u"history"_s)->onAction = [this](const QString& section, QWidget*) { openHistoryPreview(section); };
    // The other tours' card actions open their feature's preview; leaving all help ends the tour too.
    for (const QString& feature : {u"home"_s, u"transactions"_s, u"inventory"_s, u"maintenance"_s, u"statistics"_s}) {
        if (PageHelpController* tour = m_tours.value(feature))
            tour->onAction = [this, feature](const QString& section, QWidget*) {
                // The flag is set only by openHistoryPreview(), so this keeps a second preview
                // from opening over a history one.
                if (!m_helpPreviewOpen) openHelpPreview({feature, section, [this] { endPageHelp(); }, std::nullopt});
            };
    }
    new WindowKeyHandler(this, [this](QKeyEvent* key) { return handleHelpKey(key); });
    // startPageHelp() checks this too, in order to show a notice; here the controller itself
    // refuses to start while a sale is being saved.
    m_tours.value(u"home"_s)->canStart = [self = QPointer<TavlemShell>(this)] { return self && !self->homeSaving(); };

    // Fires once per stretch of inactivity; markActivity() starts it anew.
    m_idleTimer.setSingleShot(true);
    connect(&m_idleTimer, &QTimer::timeout, this, [] { SharedDeviceAccountService::instance().lock(); });

    SharedDeviceAccountService& accounts = SharedDeviceAccountService::instance();
    // Taken before the signals are connected, so that the first change is compared with the real
    // starting state and not mistaken for a new shop or a new staff member.
    m_sharedAccessShopId = accounts.currentShopId();
    m_lastStaffAccountId = staffIdOf(accounts);
    // Installed on the application because key presses go to the focused widget, which may sit in
    // another window, and would not pass through the shell.
    qApp->installEventFilter(this);
    connect(qApp, &QGuiApplication::applicationStateChanged, this, &TavlemShell::onApplicationStateChanged);

    ShopContext& context = ShopContext::instance();
    connect(&context, &ShopContext::shopIdChanged, this, &TavlemShell::onContextChanged);
    connect(&context, &ShopContext::shopNameChanged, this, &TavlemShell::onContextChanged);
    connect(&context, &ShopContext::bossUidChanged, this, &TavlemShell::onContextChanged);
    connect(&context, &ShopContext::permissionsChanged, this, &TavlemShell::onContextChanged);
    connect(&accounts, &SharedDeviceAccountService::changed, this, &TavlemShell::onSharedAccessChanged);
    attachCoach();
    connect(&ApplicationHelpPreferences::load(), &ApplicationHelpPreferences::changed, this,
            &TavlemShell::showHelpButtonAsPreferred);
    // Comes after the tours, the timer and the coach are set up, because it already uses them:
    // buildPages() ends running tours and looks up the one of the page it builds.
    rebuild();
    markActivity();

    UpdateService& updates = m_services.updates;
    updates.setMandatoryPrompt([&updates](QObject* context, std::function<void()> closed) {
        auto* host = qobject_cast<QWidget*>(context);
        // `closed` is called on both paths: at once when there is no widget to carry a dialog,
        // otherwise when the dialog is destroyed.
        if (!host) return closed();
        // Nothing closes it: it goes with the window when the application ends.
        auto* dialog = new MandatoryUpdateDialog(updates, host->window());
        QObject::connect(dialog, &QObject::destroyed, [closed] { closed(); });
        dialog->open();
    });
    // After the first frame, and only while the shell is still there.
    QTimer::singleShot(0, this, [this] { m_services.updates.start(this); });
}

// Takes back what was registered outside the shell: the event filter, each tour's hold on the
// barcode scanner, the update service and the coach. The services are used here, so they must
// outlive the shell.
TavlemShell::~TavlemShell() {
    qApp->removeEventFilter(this);
    for (PageHelpController* tour : std::as_const(m_tours))
        BarcodeScanner::instance().setManualEntryActive(tour, false);
    m_services.updates.stop();
    m_services.coach.detach(this);
}

// Accounts that are not initialised yet do not count as locked; rebuild() shows the waiting view
// for them instead.
bool TavlemShell::isLocked() const {
    const SharedDeviceAccountService& accounts = SharedDeviceAccountService::instance();
    return accounts.isInitialized() && accounts.isSharedDeviceMode() && !accounts.currentAccount();
}

// Can be called at any time and as often as needed. The order of the checks matters: uninitialised
// first, then locked, and only then are permissions read and pages built.
void TavlemShell::rebuild() {
    const SharedDeviceAccountService& accounts = SharedDeviceAccountService::instance();
    m_services.coach.setAccessLocked(isLocked());
    if (!accounts.isInitialized()) {
        // Pages built earlier are kept behind the waiting view and come back as they were if their
        // identity is still the same afterwards.
        m_view = View::Waiting;
        m_stack->setCurrentWidget(m_waiting);
        return;
    }
    if (isLocked()) {
        // A locked device shows nothing the next staff member may not see.
        if (m_view != View::Login) {
            // Done only on the step into the login view. Later rebuilds while still locked leave
            // the login screen alone.
            if (m_drawer) m_drawer->reject();
            m_routes->popAll();
        }
        m_view = View::Login;
        if (!m_login) {
            m_login = new SharedDeviceLoginScreen(authDependencies(), this);
            m_stack->addWidget(m_login);
        }
        m_stack->setCurrentWidget(m_login);
        // deleteLater(), because the lock may have been asked for by code still running inside
        // these pages. The identity is cleared along with them, so the next sign-in builds fresh
        // pages.
        if (m_pages) m_pages->deleteLater();
        m_pages = nullptr;
        m_pageIdentity.clear();
        return;
    }
    if (m_login) {
        m_login->deleteLater();
        m_login = nullptr;
    }

    const UserPermissions permissions = ShopContext::instance().permissions();
    QStringList keys;
    for (const ShellPages::Spec& spec : ShellPages::all())
        if (spec.allowedBy(permissions)) keys.append(spec.key);
    // Nothing allowed is never widened to the sales page: the account sees why it has no page.
    if (keys.isEmpty()) keys.append(ShellPages::kNoPermissionsKey);
    // Fewer permissions can shorten the list: with index 4 and three keys left, the selection
    // falls back to 0. This must come before keys[m_selectedIndex] is read; the list itself has at
    // least one key by now.
    if (m_selectedIndex >= keys.size()) m_selectedIndex = 0;
    m_shownKeys = keys;
    // The page without permissions has no key the coach would know, so it is reported as "home".
    m_currentPageKey = keys[m_selectedIndex] == ShellPages::kNoPermissionsKey ? u"home"_s : keys[m_selectedIndex];

    const QString staffName = accounts.currentAccount() ? accounts.currentAccount()->display_name : QString();
    // A fingerprint of what is shown: page, permissions, staff id, list of pages and shop name. A
    // signal that changes none of these gives the same text, so the page stays and keeps what the
    // user has entered. Without a staff account the id part is simply empty.
    const QString identity = keys[m_selectedIndex] + QLatin1Char('|') + permissions.toJsonText() + QLatin1Char('|') +
                             staffIdOf(accounts) + QLatin1Char('|') + keys.join(QLatin1Char(',')) + QLatin1Char('|') +
                             ShopContext::instance().shopName();
    m_view = View::Pages;
    if (identity != m_pageIdentity || !m_pages) {
        m_pageIdentity = identity;
        buildPages(keys, staffName);
    }
    m_stack->setCurrentWidget(m_pages);
    RealFirstUseController& coach = m_services.coach;
    if (coach.page() != m_currentPageKey) coach.pageChanged(m_currentPageKey);
    // Emitted once in the life of the shell, not again after a lock and a new sign-in.
    if (!m_firstPagesShown) {
        m_firstPagesShown = true;
        emit firstPagesShown();
    }
    scheduleFirstUseTraining();
}

// Needs a non-empty list and an m_selectedIndex inside it; rebuild() ensures both, and afterwards
// makes the new widget the current one.
void TavlemShell::buildPages(const QStringList& keys, const QString& staffName) {
    // A change of page, shop or access ends the tour.
    endPageHelp();
    if (m_pages) {
        // Taken out of the stack at once but deleted later, since the click or key that changed
        // the page may still be running inside the old bars.
        m_stack->removeWidget(m_pages);
        m_pages->deleteLater();
    }
    m_pages = new QWidget(this);
    auto* column = new QVBoxLayout(m_pages);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    const QString shownKey = keys[m_selectedIndex];
    const bool hasTour = m_tours.contains(shownKey);
    if (hasTour) PageHelpScope::publish(m_pages, m_tours.value(shownKey));
    m_topBar = new TavlemTopBar({.shopName = ShopContext::instance().shopName(),
                                 .pageTitle = ShellPages::labelOf(shownKey),
                                 .staffName = staffName,
                                 .onMenu = [this] { toggleDrawer(); },
                                 .updates = &m_services.updates,
                                 .sync = &m_services.mirror,
                                 .onOpenUpdates = [this] { openUpdates(); },
                                 .onHelp = hasTour ? std::function<void()>([this] { startPageHelp(); }) : nullptr,
                                 .helpTooltip = u"شرح صفحة "_s + ShellPages::labelOf(shownKey)},
                                m_pages);
    column->addWidget(m_topBar);
    // The new top bar has not seen the user's preference, and the preference signal only reports
    // later changes.
    showHelpButtonAsPreferred();
    m_page = ShellPages::build(shownKey, m_pages);
    m_page->setObjectName(u"shell-page-"_s + shownKey);
    column->addWidget(m_page, 1);
    m_bottomBar = nullptr;
    // A single page leaves nothing to switch to, so it gets neither a bottom bar nor the keyboard
    // tabs attached to it.
    if (keys.size() >= 2) {
        QList<std::pair<QString, QString>> items;
        for (const QString& key : keys) items.append({key, ShellPages::labelOf(key)});
        m_bottomBar = new TavlemBottomBar(items, m_selectedIndex, m_pages);
        connect(m_bottomBar, &TavlemBottomBar::select, this, &TavlemShell::selectPage);
        KeyboardPageTabs::Options tabs;
        tabs.index = m_selectedIndex;
        tabs.count = int(keys.size());
        tabs.onSelect = [this](int index) { selectPage(index); };
        // Asked when a switch is attempted, so it sees a drawer or a tour that opened after the
        // pages were built.
        tabs.allowSwitch = [this] { return !m_drawer && !(pageHelp() && pageHelp()->active()); };
        for (const QString& key : keys) tabs.pageIdentities << key;
        KeyboardPageTabs::attach(m_bottomBar, tabs);
        column->addWidget(m_bottomBar);
    }
    m_stack->addWidget(m_pages);
}

void TavlemShell::selectPage(int index) {
    if (index < 0 || index >= m_shownKeys.size() || index == m_selectedIndex) return;
    // The tour has to end while m_currentPageKey still names its page. onHelpChanged() ignores the
    // toolbar and overlay of a tour that is not the current one, so after the switch they would
    // not be taken down.
    endPageHelp();
    m_selectedIndex = index;
    rebuild();
}

// Restarts the idle countdown. Once the accounts are initialised it runs only with a staff member
// signed in on a shared device; before that it counts already, because it is not yet known whether
// someone is signed in.
void TavlemShell::markActivity() {
    m_idleTimer.stop();
    const SharedDeviceAccountService& accounts = SharedDeviceAccountService::instance();
    const bool staffSignedIn = accounts.isSharedDeviceMode() && accounts.currentAccount();
    if (!staffSignedIn && accounts.isInitialized()) return;
    m_lastActivity = QDateTime::currentDateTime();
    m_idleTimer.start(m_idleInterval);
}

// Null outside the pages view and for a page without a tour, so callers must check it.
PageHelpController* TavlemShell::pageHelp() const {
    return m_view == View::Pages ? m_tours.value(m_currentPageKey) : nullptr;
}

bool TavlemShell::homeSaving() const { return m_currentPageKey == u"home"_s && ShellPages::saleSaving(); }

void TavlemShell::startPageHelp() {
    PageHelpController* tour = pageHelp();
    if (!tour) return;
    if (homeSaving()) {
        TopBarNotice::of(this).showInfo(u"انتظر اكتمال حفظ الفاتورة ثم افتح الشرح"_s);
        return;
    }
    if (QWidget* focused = QApplication::focusWidget()) focused->clearFocus();
    tour->start();
}

void TavlemShell::showHelpButtonAsPreferred() {
    if (!m_topBar) return;
    const bool shown = ApplicationHelpPreferences::load().showHelpButton();
    // The buttons are found by object name. If the name in the top bar changes, nothing is found
    // and the preference has no effect, without an error.
    for (QWidget* orb : m_topBar->findChildren<QWidget*>(u"home-help-button"_s)) orb->setVisible(shown);
}

// Every tour is told to exit, so callers need not know which one is running or which page is
// current.
void TavlemShell::endPageHelp() {
    for (PageHelpController* tour : std::as_const(m_tours)) tour->exit();
}

void TavlemShell::onHelpChanged() {
    // Relies on sender(), so this works only as a slot of a tour's signal; called directly, it
    // finds no tour and returns.
    auto* tour = qobject_cast<PageHelpController*>(sender());
    // Comes before the check for the current page, so that a tour whose page has been left still
    // gives the scanner back.
    if (tour) BarcodeScanner::instance().setManualEntryActive(tour, tour->active());
    if (!tour || tour != pageHelp() || !m_pages || !m_page) return;
    const bool active = tour->active();
    // The coach's card and arrow give way to the tour.
    if (m_services.coach.pageHelpActive() != active) m_services.coach.setPageHelpActive(active);
    // The signal can come many times during one tour; an existing toolbar shows that the setup is
    // already done.
    if (active && !m_helpToolbar) {
        // The cast holds because buildPages() always gives m_pages a QVBoxLayout.
        auto* column = static_cast<QVBoxLayout*>(m_pages->layout());
        if (m_topBar) m_topBar->hide();
        m_helpToolbar = new PageHelpToolbar(tour, {}, m_pages);
        column->insertWidget(0, m_helpToolbar);
        // The page takes no pointer and no keyboard while the tour runs.
        m_page->setAttribute(Qt::WA_TransparentForMouseEvents, true);
        // isAncestorOf() is false for a null pointer, so the focus widget is used only when there
        // is one.
        if (m_page->isAncestorOf(QApplication::focusWidget())) QApplication::focusWidget()->clearFocus();
        m_helpOverlay = new PageHelpOverlay(
            tour, {.toolbar = m_helpToolbar.data(), .surface = nullptr, .pageBorder = true}, m_pages.data());
    } else if (!active && m_helpToolbar) {
        // Later: the button that ended the tour may lie on them.
        for (QWidget* gone : {static_cast<QWidget*>(m_helpOverlay), static_cast<QWidget*>(m_helpToolbar)}) {
            if (!gone) continue;
            gone->hide();
            gone->deleteLater();
        }
        // Cleared now although deletion comes later, so a tour started again at once builds its
        // own toolbar and overlay.
        m_helpOverlay = nullptr;
        m_helpToolbar = nullptr;
        m_page->setAttribute(Qt::WA_TransparentForMouseEvents, false);
        if (m_topBar) m_topBar->show();
    }
}

// The section is taken by value because the coroutine needs it after the caller's string may be
// gone. The flag is set before the first wait, which turns away a second call made in the
// meantime.
QCoro::Task<void> TavlemShell::openHistoryPreview(QString section) {
    if (m_helpPreviewOpen || m_helpPreviews.isOpen()) co_return;
    m_helpPreviewOpen = true;
    QPointer<TavlemShell> self(this);
    // Named: a temporary in the awaited call would be destroyed twice by the compiler.
    const std::function<void()> exitAll = [self] {
        if (self) self->endPageHelp();
    };
    const QString invoiceType = QStringLiteral("SALE");
    const QString parentTitle = QStringLiteral("السجل");
    try {
        co_await showHistoryHelpPreview(this, section, invoiceType, parentTitle, exitAll);
    } catch (...) {
        // Reset on failure as well; otherwise no further preview would open and Escape would no
        // longer end the tour.
        if (self) m_helpPreviewOpen = false;
        throw;
    }
    if (self) m_helpPreviewOpen = false;
}

// Returns true only when the key has been used up here; false lets it go on to its normal
// receiver.
bool TavlemShell::handleHelpKey(QKeyEvent* key) {
    // Esc ends the tour, unless the keyboard host already acted on it or a preview is open.
    PageHelpController* tour = pageHelp();
    if (key->key() != Qt::Key_Escape || key->isAutoRepeat() || !tour || !tour->active() || m_helpPreviewOpen ||
        m_helpPreviews.isOpen() || KeyboardNavigationHost::isLastHandledEscape(key))
        return false;
    tour->exit();
    return true;
}

// Only watches and swallows nothing. A key press counts as activity wherever it lands in the
// application, a mouse press only on the shell or a widget inside it.
bool TavlemShell::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::KeyPress:
        markActivity();
        break;
    case QEvent::MouseButtonPress: {
        auto* widget = qobject_cast<QWidget*>(watched);
        if (widget && (widget == this || isAncestorOf(widget))) markActivity();
        break;
    }
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

void TavlemShell::onApplicationStateChanged(Qt::ApplicationState state) {
    if (state != Qt::ApplicationActive) {
        // The first moment away is kept, as the application may pass through several inactive
        // states before it comes back.
        if (!m_backgroundSince) m_backgroundSince = QDateTime::currentDateTime();
        m_idleTimer.stop();
        return;
    }
    const std::optional<QDateTime> since = std::exchange(m_backgroundSince, std::nullopt);
    const QDateTime now = QDateTime::currentDateTime();
    const qint64 limit = m_idleInterval.count();
    // The timer is stopped in the background, so the time is worked out from the clock on return.
    // With a limit of five minutes, a last key at 10:00, leaving at 10:04 and returning at 10:06
    // locks: only two minutes away, but six minutes idle.
    const bool idleTooLong = m_lastActivity && m_lastActivity->msecsTo(now) >= limit;
    const bool awayTooLong = since && since->msecsTo(now) >= limit;
    if (idleTooLong || awayTooLong) SharedDeviceAccountService::instance().lock();
    initializeSharedAccess(true);
    m_services.updates.checkAndPrompt(this);
    // Must stay last: it sets m_lastActivity to now, and the idle check above would then find no
    // time passed.
    markActivity();
}

void TavlemShell::initializeSharedAccess(bool force) {
    const QString shopId = ShopContext::instance().shopId();
    if (!force && shopId == m_sharedAccessShopId) return;
    // Noted before the work starts, so that further context signals for the same shop do not start
    // it a second time.
    m_sharedAccessShopId = shopId;
    SharedDeviceAccountService::InitializeOptions options;
    options.refreshBasePermissions = force;
    // The coroutine takes its values as parameters, which are copied into its frame. Captures
    // would belong to the temporary lambda and be gone after the first suspension.
    [](QString id, SharedDeviceAccountService::InitializeOptions opts) -> QCoro::Task<void> {
        try {
            co_await SharedDeviceAccountService::instance().initializeForShop(id, opts);
        } catch (const std::exception&) {
            // The service reports its own state; the shell only asked it to refresh.
        }
    }(shopId, options);
}

// One change of shop can raise several of the connected signals. Repeats cost little, since
// rebuild() compares the identity and the initialisation below compares the shop id.
void TavlemShell::onContextChanged() {
    endPageHelp();
    rebuild();
    if (ShopContext::instance().shopId() != m_sharedAccessShopId) initializeSharedAccess(false);
}

void TavlemShell::onSharedAccessChanged() {
    const SharedDeviceAccountService& accounts = SharedDeviceAccountService::instance();
    const bool locked = isLocked();
    const QString staffId = staffIdOf(accounts);
    if (locked || staffId != m_lastStaffAccountId) endPageHelp();
    // The next staff member starts on the first page, not where the previous one stopped.
    if (locked) m_selectedIndex = 0;
    if (!accounts.currentAccount()) {
        m_idleTimer.stop();
        // Forgotten with the account, so that an old time cannot count as idleness when the
        // application becomes active again.
        m_lastActivity.reset();
    } else if (staffId != m_lastStaffAccountId) {
        // Only a different staff member restarts the countdown; other account changes are not
        // activity.
        markActivity();
    }
    m_lastStaffAccountId = staffId;
    rebuild();
}

// The request is moved into the callback, which needs it after this call has returned.
// m_helpPreviews tracks the open state that openHistoryPreview() and handleHelpKey() ask for.
QCoro::Task<bool> TavlemShell::openHelpPreview(HelpPreviewRequest request) {
    return m_helpPreviews.open(
        [this, request = std::move(request)] { return m_previewRegistry.show(m_routes, request); });
}

void TavlemShell::toggleDrawer() {
    if (m_drawer) {
        m_drawer->reject();
        return;
    }
    if (m_view != View::Pages) return;
    openDrawer();
}

void TavlemShell::openDrawer() {
    const SharedDeviceAccountService& accounts = SharedDeviceAccountService::instance();
    TavlemSettingsDrawer::Entries entries;
    entries.shopName = ShopContext::instance().shopName();
    entries.googleConnected = isGoogleConnected();
    entries.sharedMode = accounts.isSharedDeviceMode();
    entries.staffAccount = accounts.currentAccount();
    entries.onAccounts = [this] { m_routes->push(new AccountsSettingsScreen(settingsDependencies(m_services))); };
    entries.onApplicationSettings = [this] { m_routes->push(new AppSettingsScreen(settingsDependencies(m_services))); };
    entries.onActivityLog = [this] { m_routes->push(new ActivityLogScreen(settingsDependencies(m_services))); };
    entries.onLock = [] { SharedDeviceAccountService::instance().lock(); };
    // The connection state is captured as it was when the drawer opened, so the action matches the
    // entry the user saw.
    entries.onGoogle = [this, connected = entries.googleConnected] { toggleGoogle(connected); };
    entries.onUpdates = [this] { openUpdates(); };
    entries.updates = &m_services.updates;
    entries.onHelp = [this] { openApplicationHelp(); };
    m_drawer = new TavlemSettingsDrawer(std::move(entries), this);
    m_services.coach.setDrawer(true);
    // QDialog emits finished however the dialog is closed, so it balances the setDrawer(true)
    // above for each way out.
    connect(m_drawer, &QDialog::finished, this, [&coach = m_services.coach] { coach.setDrawer(false); });
    m_drawer->open();
}

void TavlemShell::openUpdates() { m_routes->push(new UpdatesScreen(m_services.updates)); }

QCoro::Task<void> TavlemShell::toggleGoogle(bool connected) {
    if (m_googleBusy) co_return;
    m_googleBusy = true;
    m_services.coach.presentation(true);
    QPointer<TavlemShell> self(this);
    try {
        if (connected) {
            co_await m_services.google.signOut();
            co_await ShopContext::instance().clearContext();
        } else {
            co_await m_services.google.signInWithGoogle();
        }
        // Needed on both paths: after a sign-out as well as a sign-in, the context is read again
        // before the shell is rebuilt from it.
        co_await ShopContext::instance().load();
        if (self) {
            // Forced, because another account may have other permissions even when the shop id
            // stays the same.
            initializeSharedAccess(true);
            m_selectedIndex = 0;
            rebuild();
        }
    } catch (const SignInTimeoutError& timeout) {
        if (self) TopBarNotice::of(self).showError(timeout.message());
    } catch (const std::exception& error) {
        // Matched by text, in any letter case: "Sign-in Cancelled" stays silent, while other
        // messages are logged and shown.
        const QString text = errorText(error);
        // A closed sign-in window is the user's own choice: nothing to say.
        if (self && !text.toLower().contains(QLatin1String("cancel"))) {
            tlog::warn(u"Shell"_s, u"Google Sign-In failed: "_s + text);
            TopBarNotice::of(self).showError(u"فشل تسجيل الدخول: "_s + text);
        }
    }
    if (!self) co_return;
    m_googleBusy = false;
    // Asks the stored flag and not the attempt itself, so a cancelled sign-in that leaves the flag
    // unset reports nothing.
    if (isGoogleConnected()) GuidedTaskEvents::instance().emitEvent(GuidedTaskEventType::googleConnected);
    m_services.coach.presentation(false);
}

// Reads the saved preference only and contacts no service; a missing value means not connected.
bool TavlemShell::isGoogleConnected() const {
    return AppPreferences::instance().getBool(GoogleAuthService::kLoggedInKey).value_or(false);
}

// Called at start-up and again before each training. The callbacks hold a plain pointer to the
// shell, which is why the destructor detaches it.
void TavlemShell::attachCoach() {
    RealFirstUseController& coach = m_services.coach;
    coach.attach(this, &ApplicationHelpPreferences::load());
    coach.setOnExit([this](bool finished) { exitRealFirstUse(this, &m_services.coach, finished); });
    coach.setOnShowTasks([this] { showRealFirstUseTasks(this, &m_services.coach); });
    coach.setAccessLocked(isLocked());
}

void TavlemShell::scheduleFirstUseTraining() {
    if (m_trainingOfferScheduled || m_trainingLaunch.offered() || m_openingTraining ||
        !ApplicationHelpPreferences::load().shouldOfferTraining())
        return;
    // Several rebuilds can happen before the timer fires; the flag keeps them to one queued offer.
    m_trainingOfferScheduled = true;
    // After the frame: only while the pages are what the user sees.
    QTimer::singleShot(0, this, [this] {
        // Cleared before the checks, so that an offer dropped because a drawer or dialog is open
        // can be scheduled again by a later rebuild.
        m_trainingOfferScheduled = false;
        if (m_view != View::Pages || isLocked() || m_routes->top() || m_drawer || m_openingTraining ||
            m_services.coach.pageHelpActive() || QApplication::activeModalWidget())
            return;
        // There may be no controller registered yet; in that case there is no sale being saved to
        // wait for.
        const auto pos = applicationRegistry().find<PosController>();
        if (m_trainingLaunch.claim(ApplicationHelpPreferences::load(), !pos || !pos->state().isSaving))
            openFirstUseTraining(false);
    });
}

void TavlemShell::openApplicationHelp() {
    QPointer<TavlemShell> self(this);
    m_routes->push(new ApplicationHelpScreen(
        ApplicationHelpPreferences::load(), [self] { return self ? self->leaveHelpForTraining(true) : noTraining(); },
        [self] { return self ? self->leaveHelpForTraining(false) : noTraining(); }));
}

QCoro::Task<void> TavlemShell::leaveHelpForTraining(bool restart) {
    QPointer<TavlemShell> self(this);
    // Popped only if the help screen is still on top, so that another screen opened meanwhile is
    // not closed by mistake.
    if (qobject_cast<ApplicationHelpScreen*>(m_routes->top())) m_routes->pop();
    // Goes back to the event loop once, letting the help screen's own callback finish before the
    // training opens. The shell may be destroyed in that turn, hence the check after it.
    co_await QCoro::sleepFor(std::chrono::milliseconds(0));
    if (self) co_await self->openFirstUseTraining(restart);
}

QCoro::Task<void> TavlemShell::openFirstUseTraining(bool restart) {
    if (m_openingTraining || ShellPages::saleSaving()) {
        TopBarNotice::of(this).showInfo(u"انتظر اكتمال العملية الحالية ثم ابدأ التجربة"_s);
        co_return;
    }
    m_openingTraining = true;
    endPageHelp();
    // No lock while the training opens; the idle time counts again from its end.
    m_idleTimer.stop();
    QPointer<TavlemShell> self(this);
    attachCoach();
    // Marked before the wait, so that rebuilds during the training, or after a failed opening, do
    // not offer it again.
    m_trainingLaunch.markOffered();
    // Named, not built inside the awaited call: g++ 12 would destroy such a temporary twice.
    std::function<RealFirstUseController::GoogleSignIn()> google = [self] {
        using GoogleSignIn = RealFirstUseController::GoogleSignIn;
        // Evaluated each time the training asks, so a sign-in made during the training is noticed.
        if (self && self->isGoogleConnected()) return GoogleSignIn::signedIn;
        return GoogleAuthService::isAvailable() ? GoogleSignIn::signedOut : GoogleSignIn::unavailable;
    };
    try {
        co_await showFirstUseTraining(this, m_services.coach, std::move(google), &ApplicationHelpPreferences::load(),
                                      restart);
    } catch (const std::exception& e) {
        tlog::warn(u"Shell"_s, u"First-use training did not open: "_s + errorText(e));
        if (self) TopBarNotice::of(self).showError(u"تعذر فتح تجربة البداية. حاول مجددًا من صفحة شرح التطبيق."_s);
    }
    if (!self) co_return;
    // Reached after a failure too, since the error is caught above; otherwise later attempts would
    // be refused as still in progress.
    m_openingTraining = false;
    markActivity();
}
