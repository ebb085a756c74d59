/*
 * Shows the workshop's jobs as cards, in two columns on a wide page or in one tabbed list on a
 * narrow one, and turns taps and menu choices into sheets and repository calls. The repository's
 * watch delivers the jobs of the current user to the screen, which keeps them in one list; search,
 * tab and width changes refilter that list without reading again. A list builds its cards in steps
 * as it is scrolled, and a one-second clock refreshes the visible ones. Menu actions are
 * coroutines that can outlast the page, so they test a QPointer before using it after an await.
 */
#include "features/maintenance/maintenance_screen.h"

#include "errors/tavlem_error.h"
#include "features/maintenance/maintenance_archive_screen.h"
#include "features/maintenance/maintenance_form_sheet.h"
#include "features/maintenance/maintenance_job_sheets.h"
#include "features/maintenance/maintenance_operation_card.h"
#include "features/maintenance/maintenance_parts_sheets.h"
#include "features/maintenance/maintenance_pdf_preview.h"
#include "features/maintenance/maintenance_signed_out_hint.h"
#include "repositories/maintenance_repository.h"
#include "services/barcode_print_service.h"
#include "services/page_user.h"
#include "services/permission_access.h"
#include "ui/help/page_help.h"
#include "ui/theme/tavlem_theme.h"
#include "ui/widgets/keyboard_navigation_markers.h"
#include "ui/widgets/manual_entry_owner.h"
#include "ui/widgets/tavlem_raised_button.h"
#include "ui/widgets/top_bar_notice.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QResizeEvent>
#include <QScrollBar>
#include <QStackedLayout>
#include <QStackedWidget>
#include <QTabBar>
#include <QVBoxLayout>

namespace {
constexpr int kCardsPerStep = 12;
// Pages of the list area.
constexpr int kWidePage = 0;
constexpr int kTabbedPage = 1;
constexpr int kLoadingPage = 2;

// Puts a title above the list in a rounded frame. Adding the list to the layout makes the frame
// its parent, and the stretch of 1 gives it the height the title leaves.
QWidget* pane(const QString& title, MaintenanceList* list, QWidget* parent) {
    auto* frame = new QFrame(parent);
    frame->setObjectName(QStringLiteral("maintenance-pane"));
    frame->setStyleSheet(QStringLiteral("#maintenance-pane { background: white; border-radius: 14px; }"));
    auto* column = new QVBoxLayout(frame);
    column->setContentsMargins(0, 0, 0, 0);
    auto* header = new QLabel(title, frame);
    header->setObjectName(QStringLiteral("maintenance-pane-title"));
    header->setAlignment(Qt::AlignCenter);
    header->setFont(TavlemTheme::font(16, QFont::Bold));
    header->setStyleSheet(
        QStringLiteral("background: #1565C0; color: white; padding: 8px; "
                       "border-top-left-radius: 14px; border-top-right-radius: 14px;"));
    column->addWidget(header);
    column->addWidget(list, 1);
    return frame;
}
} // namespace

// `tab` decides what the list keeps: 0 the jobs not done, 1 the done ones, any other value all of
// them.
MaintenanceList::MaintenanceList(int tab, QWidget* parent) : QScrollArea(parent), m_tab(tab) {
    setObjectName(QStringLiteral("maintenance-list-%1").arg(tab));
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    m_body = new QWidget(this);
    m_body->setLayoutDirection(Qt::RightToLeft);
    m_body->setStyleSheet(MaintenanceOperationCard::cardStyleSheet());
    auto* column = new QVBoxLayout(m_body);
    column->setContentsMargins(8, 8, 8, 90);
    column->setSpacing(10);
    m_empty = new QLabel(QStringLiteral("لا يوجد بيانات"), m_body);
    m_empty->setAlignment(Qt::AlignCenter);
    m_empty->setStyleSheet(QStringLiteral("color: #9E9E9E;"));
    column->addWidget(m_empty);
    // The stretch must stay the last item: it pushes the cards to the top, and addCards() inserts
    // just before it.
    column->addStretch(1);
    setWidget(m_body);
    // More cards are added once the view is within 200 pixels of the end: with a maximum of 1000,
    // at 800 but not at 799. The argument is the new total, not the number to add.
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
        if (value >= verticalScrollBar()->maximum() - 200) addCards(m_cards.size() + kCardsPerStep);
    });
}

// The query has to come in trimmed and in lower case, as show() prepares it, because only the name
// and device are lowered here. An empty query keeps every job of the tab.
bool MaintenanceList::matches(const MaintenanceModel& job, int tab, const QString& loweredQuery) {
    if (tab == 0 && job.isDone()) return false;
    if (tab == 1 && !job.isDone()) return false;
    if (loweredQuery.isEmpty()) return true;
    return job.customerName.toLower().contains(loweredQuery) || job.deviceModel.toLower().contains(loweredQuery) ||
           job.customerPhone.contains(loweredQuery);
}

// Rebuilds the list from scratch: "  ABC " becomes "abc", the matching jobs are copied, and the
// first step of cards is made. Later steps read the copies, so they need neither the caller's list
// nor the query.
void MaintenanceList::show(const QList<MaintenanceModel>& jobs, const QString& query, const QDateTime& now) {
    m_now = now;
    const QString lowered = query.trimmed().toLower();
    m_matches.clear();
    for (const MaintenanceModel& job : jobs)
        if (matches(job, m_tab, lowered)) m_matches.append(job);
    // The pointers are cleared right after the cards are deleted, because addCards() takes the
    // size of m_cards as the index of the next match; stale entries would make it skip jobs.
    qDeleteAll(m_cards);
    m_cards.clear();
    m_empty->setVisible(m_matches.isEmpty());
    addCards(kCardsPerStep);
}

// `upTo` is a total, capped by the matches. With 30 matches the steps end at 12, 24 and 30 cards,
// and a further call adds nothing.
void MaintenanceList::addCards(int upTo) {
    auto* column = static_cast<QVBoxLayout*>(m_body->layout());
    while (m_cards.size() < std::min<int>(upTo, m_matches.size())) {
        const MaintenanceModel& job = m_matches.at(m_cards.size());
        auto* card = new MaintenanceOperationCard(job, m_now, m_body);
        // Known by its job, so the keys follow the card when a redraw moves it to the other column.
        KeyboardNavigationItem::mark(card, job.documentId);
        // Only the first card becomes the help target, so the target's name stands for one card in
        // this list.
        if (m_cards.isEmpty()) PageHelpTarget::attach(card, QStringLiteral("maintenance.card.%1").arg(m_tab));
        column->insertWidget(column->count() - 1, card);
        // The job is read from the card when the signal fires, so the handler holds no reference
        // into m_matches, which show() refills.
        connect(card, &MaintenanceOperationCard::tapped, this, [this, card] { emit detailsRequested(card->job()); });
        connect(card, &MaintenanceOperationCard::longPressed, this, [this, card] { emit menuRequested(card->job()); });
        m_cards.append(card);
    }
}

// Cards scrolled out of view are skipped to keep the tick cheap; they catch up on the first tick
// after they reappear. The time is stored even so, because cards added later by scrolling start
// from it.
void MaintenanceList::tick(const QDateTime& now) {
    m_now = now;
    for (MaintenanceOperationCard* card : m_cards)
        if (!card->visibleRegion().isEmpty()) card->tick(now);
}

MaintenanceScreen::MaintenanceScreen(std::shared_ptr<MaintenanceRepository> repository, AuditActorSource audit,
                                     PdfPrintRouter& printRouter, QWidget* parent)
    : QWidget(parent), m_repository(std::move(repository)), m_audit(audit), m_printRouter(printRouter),
      m_now(QDateTime::currentDateTime()) {
    setObjectName(QStringLiteral("maintenance-screen"));
    setLayoutDirection(Qt::RightToLeft);
    setAutoFillBackground(true);
    QPalette background = palette();
    background.setColor(QPalette::Window, QColor(0xE3, 0xF2, 0xFD));
    setPalette(background);
    m_states = new QStackedLayout(this);
    // The order of adding sets the indexes followUser() switches between: 0 is the sign-in hint
    // and 1 the page's content.
    m_states->addWidget(maintenanceSignedOutHint(this));
    auto* content = new QWidget(this);
    m_states->addWidget(content);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(12, 8, 12, 8);

    m_search = new QLineEdit(this);
    m_search->setObjectName(QStringLiteral("maintenance.search"));
    PageHelpTarget::attach(m_search, QStringLiteral("maintenance.search"));
    m_search->setPlaceholderText(QStringLiteral("بحث باسم العميل أو نوع الجهاز..."));
    m_search->setFixedHeight(50);
    ManualEntryOwner::attach(m_search);
    column->addWidget(m_search);
    // Each change of the text refilters the jobs already held and rebuilds the shown cards, with
    // no new repository read.
    connect(m_search, &QLineEdit::textChanged, this, &MaintenanceScreen::refreshLists);

    auto* extensions = new QHBoxLayout();
    auto* archive = new TavlemRaisedButton(QStringLiteral("أرشيف الصيانة"), this);
    archive->setObjectName(QStringLiteral("maintenance.archive"));
    PageHelpTarget::attach(archive, QStringLiteral("maintenance.archive"));
    auto* report = new TavlemRaisedButton(QStringLiteral("تصدير PDF"), this);
    report->setObjectName(QStringLiteral("maintenance.report"));
    PageHelpTarget::attach(report, QStringLiteral("maintenance.report"));
    extensions->addWidget(archive, 1);
    extensions->addWidget(report, 1);
    extensions->addStretch(3);
    column->addLayout(extensions);
    // The handler cannot await, so it drops the task. Dropping a QCoro task does not cancel it:
    // the coroutine runs on and frees itself at its end.
    connect(archive, &QAbstractButton::clicked, this, [this] {
        auto task = showMaintenanceArchive(this, m_repository, m_printRouter);
        Q_UNUSED(task);
    });
    connect(report, &QAbstractButton::clicked, this, [this] {
        auto task = showMaintenanceReportPicker(this, m_repository, &m_printRouter);
        Q_UNUSED(task);
    });

    m_layouts = new QStackedWidget(this);
    auto* wide = new QWidget(m_layouts);
    auto* columns = new QHBoxLayout(wide);
    columns->setContentsMargins(0, 0, 0, 0);
    columns->setSpacing(12);
    // The two columns keep tabs 0 and 1 for good; only the narrow layout's list changes its tab.
    // That one starts at 0, like the tab bar's first tab.
    m_repairing = new MaintenanceList(0, wide);
    m_waiting = new MaintenanceList(1, wide);
    columns->addWidget(pane(QStringLiteral("في الصيانه"), m_repairing, wide), 1);
    columns->addWidget(pane(QStringLiteral("في الانتظار"), m_waiting, wide), 1);
    m_tabbed = new MaintenanceList(0, m_layouts);
    auto* waiting = new QWidget(m_layouts);
    auto* centre = new QVBoxLayout(waiting);
    m_loading = new QProgressBar(waiting);
    m_loading->setObjectName(QStringLiteral("maintenance-loading"));
    m_loading->setRange(0, 0);
    m_loading->setTextVisible(false);
    m_loading->setMaximumWidth(220);
    centre->addWidget(m_loading, 0, Qt::AlignCenter);
    // These three must be added in the order of kWidePage, kTabbedPage and kLoadingPage, since the
    // constants are the stack's indexes.
    m_layouts->addWidget(wide);
    m_layouts->addWidget(m_tabbed);
    m_layouts->addWidget(waiting);
    column->addWidget(m_layouts, 1);
    PageHelpTarget::attach(m_layouts, QStringLiteral("maintenance.lists"));
    // All three lists share the same handlers, so a card behaves alike in either layout.
    for (MaintenanceList* list : {m_repairing, m_waiting, m_tabbed}) {
        connect(list, &MaintenanceList::detailsRequested, this, [this](const MaintenanceModel& job) {
            auto task = showMaintenanceDetailsSheet(this, job, m_audit, &m_printRouter);
            Q_UNUSED(task);
        });
        connect(list, &MaintenanceList::menuRequested, this, [this](const MaintenanceModel& job) {
            auto task = openMenu(job);
            Q_UNUSED(task);
        });
    }

    auto* bottom = new QHBoxLayout();
    auto* smallAdd = new TavlemRaisedButton(QStringLiteral("+"), this);
    smallAdd->setObjectName(QStringLiteral("maintenance.add"));
    smallAdd->setToolTip(QStringLiteral("إضافة جهاز"));
    smallAdd->setAccessibleName(QStringLiteral("إضافة جهاز"));
    smallAdd->setFixedSize(46, 46);
    PageHelpTarget::attach(smallAdd, QStringLiteral("maintenance.add"));
    m_wideAdd = new TavlemRaisedButton(QStringLiteral("إضافة جهاز"), this);
    m_wideAdd->setObjectName(QStringLiteral("maintenance-add-wide"));
    m_wideAdd->setPrimary(true);
    m_wideAdd->setMinimumHeight(46);
    m_tabs = new QTabBar(this);
    m_tabs->setObjectName(QStringLiteral("maintenance.tabs"));
    PageHelpTarget::attach(m_tabs, QStringLiteral("maintenance.tabs"));
    // The position of a tab is the value handed to setTab(): 0 in repair, 1 waiting, 2 all.
    // Reordering the labels would make them disagree with MaintenanceList::matches().
    for (const QString& tab : {QStringLiteral("في الصيانة"), QStringLiteral("في الانتظار"), QStringLiteral("الكل")})
        m_tabs->addTab(tab);
    m_tabs->setExpanding(true);
    bottom->addWidget(smallAdd);
    bottom->addWidget(m_wideAdd, 1);
    bottom->addWidget(m_tabs, 1);
    column->addLayout(bottom);
    // The small button stays in both layouts, while applyLayout() swaps the wide one with the tab
    // bar.
    for (TavlemRaisedButton* add : {smallAdd, m_wideAdd})
        connect(add, &QAbstractButton::clicked, this, [this] {
            auto task = openAddEditSheet(std::nullopt);
            Q_UNUSED(task);
        });
    // Connected after the tabs are added, because adding the first tab to an empty bar already
    // emits currentChanged. The tab is set before show(), which filters by it.
    connect(m_tabs, &QTabBar::currentChanged, this, [this](int tab) {
        m_tabbed->setTab(tab);
        m_tabbed->show(m_jobs, m_search->text(), m_now);
    });

    connect(&m_clock, &QTimer::timeout, this, &MaintenanceScreen::tick);
    m_clock.start(1000);
    // Needs the widgets above to exist, and sets the layout before the first user is followed,
    // since followUser() picks the page and the lists by it.
    applyLayout();
    new PageUserReads(this, [this](QObject* reads) { followUser(reads); });
}

// The jobs are followed for one user at a time; until their first list comes the
// page shows that it is loading, and without a user it only asks for a sign-in.
void MaintenanceScreen::followUser(QObject* reads) {
    // A null `reads` means there is no user: the hint is shown and no watch is started.
    m_states->setCurrentIndex(reads ? 1 : 0);
    // The old user's jobs go before the new watch starts. Done afterwards, the reset would wipe a
    // list that the watch delivered at once.
    m_jobs.clear();
    m_listed = false;
    showListArea();
    if (reads)
        m_repository->watchMaintenanceForUser(reads, [this](const QList<MaintenanceModel>& jobs) { setJobs(jobs); });
}

// Decides which lists are filled and ticked; hidden ones are left as they were until their layout
// returns.
QList<MaintenanceList*> MaintenanceScreen::visibleLists() const {
    if (m_wide) return {m_repairing, m_waiting};
    return {m_tabbed};
}

void MaintenanceScreen::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Acts only when the width crosses the limit, so an ordinary resize does not rebuild the
    // cards.
    if ((width() >= kWideWidth) != m_wide) applyLayout();
}

void MaintenanceScreen::applyLayout() {
    // Set first, because showListArea() and visibleLists() read it to choose the page and the
    // lists to fill.
    m_wide = width() >= kWideWidth;
    m_wideAdd->setVisible(m_wide);
    m_tabs->setVisible(!m_wide);
    showListArea();
}

// Each delivery replaces the whole list. An empty one also counts as listed, so the page then
// shows the empty text instead of the loading bar.
void MaintenanceScreen::setJobs(const QList<MaintenanceModel>& jobs) {
    m_jobs = jobs;
    m_listed = true;
    showListArea();
}

void MaintenanceScreen::showListArea() {
    // Loading wins over both layouts; the width matters only once a first list has come.
    m_layouts->setCurrentIndex(!m_listed ? kLoadingPage : m_wide ? kWidePage : kTabbedPage);
    refreshLists();
}

// Only the lists of the current layout are built; the other follows when the width changes.
void MaintenanceScreen::refreshLists() {
    for (MaintenanceList* list : visibleLists()) list->show(m_jobs, m_search->text(), m_now);
}

// Keeps the time in the screen as well, so a list rebuilt between ticks gets a time about a second
// old at most.
void MaintenanceScreen::tick() {
    m_now = QDateTime::currentDateTime();
    for (MaintenanceList* list : visibleLists()) list->tick(m_now);
}

// An existing job opens with any one of three rights, since each covers a part of the form's work;
// a new job needs the create right. Without it the call ends with no sheet.
QCoro::Task<void> MaintenanceScreen::openAddEditSheet(std::optional<MaintenanceModel> existing) {
    const bool allowed = existing ? PermissionAccess::checkAny({QStringLiteral("maintenance.update"),
                                                                QStringLiteral("maintenance.price.edit"),
                                                                QStringLiteral("maintenance.collect")})
                                  : PermissionAccess::check(QStringLiteral("maintenance.create"));
    if (!allowed) co_return;
    co_await showAddEditMaintenanceSheet(this, existing, m_repository, &m_printRouter);
}

// The job is taken by value, so the coroutine keeps its own copy when a redraw deletes the card
// that raised the menu.
QCoro::Task<void> MaintenanceScreen::openMenu(MaintenanceModel job) {
    const QPointer<MaintenanceScreen> self(this);
    const std::optional<MaintenanceMenuResult> chosen = co_await showMaintenanceMenuSheet(this, job);
    if (!self || !chosen) co_return;
    // The callers drop this task, so an exception that left it would reach no one. Failures of the
    // menu's actions are therefore caught here and shown as one kind of notice.
    try {
        co_await runMenuAction(chosen->action, job);
    } catch (const std::exception& e) {
        if (self) TopBarNotice::of(self).showError(QStringLiteral("خطأ: ") + errorText(e));
    }
}

// Runs the branch whose name equals `action`; an unknown name does nothing. Exceptions are left to
// openMenu().
QCoro::Task<void> MaintenanceScreen::runMenuAction(QString action, MaintenanceModel job) {
    const QPointer<MaintenanceScreen> self(this);
    if (action == QLatin1String("MARK_READY") || action == QLatin1String("MARK_REPAIRING")) {
        const bool ready = action == QLatin1String("MARK_READY");
        const QString status = ready ? QStringLiteral("READY") : QStringLiteral("REPAIRING");
        co_await m_repository->setStatus(job.documentId, status);
        // The page may have closed while the status was being saved. The change stands then, and
        // only the notice is left out.
        if (self)
            TopBarNotice::of(self).showSuccess(
                ready ? QStringLiteral("تم نقل الجهاز لقائمة الانتظار ✅")
                      : QStringLiteral("تمت إعادة الجهاز لقسم الصيانة 🛠️"));
    } else if (action == QLatin1String("DELIVER")) {
        co_await deliverMaintenanceWithNotice(this, job, m_repository);
    } else if (action == QLatin1String("EDIT")) {
        // Goes through the same rights check as any other edit, so being offered the menu entry
        // does not by itself open the form.
        co_await openAddEditSheet(job);
    } else if (action == QLatin1String("DELETE")) {
        const bool confirmed = co_await confirmDanger(this, QStringLiteral("هل أنت متأكد؟"), QStringLiteral("حذف"),
                                                      QStringLiteral("حذف الجهاز"));
        // Stops on a refusal, and also when the page has gone, because the next step reads
        // m_repository from this object.
        if (!confirmed || !self) co_return;
        co_await m_repository->deleteMaintenance(job.documentId);
        if (self) TopBarNotice::of(self).showSuccess(QStringLiteral("تم الحذف ✅"));
    } else if (action == QLatin1String("ADD_PART")) {
        co_await addPartFromInventorySheet(this, job.documentId, m_repository);
    } else if (action == QLatin1String("MANAGE_PARTS")) {
        co_await manageUsedPartsSheet(this, job.documentId, m_repository);
    } else if (action == QLatin1String("PRINT_LABEL")) {
        // A local of a coroutine lives in its frame, so the service lasts until the awaited print
        // has finished.
        BarcodePrintService labels(m_printRouter);
        co_await labels.printMaintenanceLabel(job);
    } else if (action == QLatin1String("RECEIPT")) {
        co_await showMaintenanceReceiptPreview(this, m_printRouter, job);
    }
}
