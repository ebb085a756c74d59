/*
 * Shows a shop's cash drawer, wallet, machine and treasury totals, and lets the user change the
 * drawer or open the management sheets. Each load reads the repository and passes through show(),
 * which fills the labels; the error page replaces them on failure. Reloads come directly after an
 * action, or through a short timer fed by table changes and by the shared data version. Drawer
 * actions hold a busy flag that blocks further actions and closing. The coroutines run without
 * being awaited by the buttons, so they check that the widget still exists after each wait.
 */
#include "features/statistics/liquidity/liquidity_balance_sheet.h"

#include "errors/tavlem_error.h"
#include "features/statistics/liquidity/liquidity_pieces.h"
#include "features/statistics/liquidity/liquidity_sheets.h"
#include "features/statistics/statistics_help_surface.h"
#include "repositories/local_table_watch.h"
#include "services/guided_task_events.h"
#include "services/permission_access.h"
#include "services/shop_changes_feed.h"
#include "ui/help/page_help.h"
#include "ui/help/sheet_help_body.h"
#include "ui/theme/figure_text.h"
#include "ui/theme/tavlem_theme.h"
#include "ui/widgets/tavlem_bottom_sheet.h"
#include "ui/widgets/top_bar_notice.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace {
// The local watch and the shop changes feed both use this list, so a table added here triggers
// reloads from either source.
const QStringList kWatchedTables = {QStringLiteral("v2_treasuries"), QStringLiteral("v2_wallets"),
                                    QStringLiteral("v2_machines")};

// Returns the frame for the caller to place and hands its inner layout back through column, which
// is written unconditionally and so must not be null.
QFrame* card(QWidget* parent, QVBoxLayout** column) {
    auto* frame = new QFrame(parent);
    frame->setObjectName(QStringLiteral("liquidity-card"));
    frame->setFrameShape(QFrame::StyledPanel);
    *column = new QVBoxLayout(frame);
    return frame;
}

// The target string is both the object name and the help target, so changing it affects widget
// lookups as well as the page help.
QPushButton* button(const QString& text, const QString& target, QWidget* parent) {
    auto* b = new QPushButton(text, parent);
    b->setObjectName(target);
    b->setMinimumHeight(40);
    PageHelpTarget::attach(b, target);
    return b;
}
} // namespace

// Fixed figures for the educational preview, which load() shows without touching the repository or
// starting any watch. With one entry in each list, the wallet, machine and treasury lines all show
// a count of 1.
LiquidityData LiquidityBalanceSheet::exampleData() {
    LiquidityData data;
    data.shopId = QStringLiteral("help-example");
    data.drawerBalance = 500.0;
    WalletModel wallet;
    wallet.name = QStringLiteral("محفظة تجريبية");
    wallet.currentBalance = 1200;
    data.wallets = {wallet};
    POSMachineModel machine;
    machine.name = QStringLiteral("ماكينة تجريبية");
    machine.balance = 800;
    data.machines = {machine};
    TreasuryEntry account;
    account.title = QStringLiteral("خزنة تجريبية");
    account.amount = 2000;
    account.type = QStringLiteral("ACCOUNT");
    data.accounts = {account};
    return data;
}

LiquidityBalanceSheet::LiquidityBalanceSheet(LiquiditySheetOptions options, TavlemBottomSheet* sheet)
    : m_options(std::move(options)), m_sheet(sheet) {
    setObjectName(QStringLiteral("liquidity-sheet"));
    setLayoutDirection(Qt::RightToLeft);
    // Page order matters because load() and show() switch by number: loading is 0, error is 1 and
    // the body is 2. The first page added is the current one until a load finishes.
    m_states = new QStackedLayout(this);

    auto* loading = new QLabel(QStringLiteral("جارٍ تحميل السيولة…"), this);
    loading->setAlignment(Qt::AlignCenter);
    m_states->addWidget(loading);
    m_error = new QLabel(this);
    m_error->setObjectName(QStringLiteral("liquidity-error"));
    m_error->setAlignment(Qt::AlignCenter);
    m_error->setWordWrap(true);
    m_error->setStyleSheet(QStringLiteral("color:#C62828;"));
    m_states->addWidget(m_error);

    auto* body = new QWidget(this);
    auto* column = new QVBoxLayout(body);
    auto* header = new QHBoxLayout;
    header->addWidget(liquidityHeading(QStringLiteral("إدارة السيولة والرصيد"), body, 18), 1);
    m_close = new QPushButton(QStringLiteral("✕"), body);
    m_close->setObjectName(QStringLiteral("liquidity-close"));
    m_close->setToolTip(QStringLiteral("إغلاق إدارة السيولة والرصيد"));
    m_close->setAccessibleName(QStringLiteral("إغلاق إدارة السيولة والرصيد"));
    PageHelpTarget::attach(m_close, QStringLiteral("coach.back"));
    connect(m_close, &QPushButton::clicked, this, [this] { m_sheet->finish(); });
    header->addWidget(m_close);
    column->addLayout(header);

    // card() fills this pointer while its frame is being added to the column, so the button below
    // can go into the card's layout.
    QVBoxLayout* movesColumn = nullptr;
    column->addWidget(card(body, &movesColumn));
    QPushButton* moves = button(QStringLiteral("سجل التحركات"), QStringLiteral("liquidity.moves"), body);
    connect(moves, &QPushButton::clicked, this, [this] { openMovements(); });
    movesColumn->addWidget(moves);

    QVBoxLayout* drawer = nullptr;
    column->addWidget(card(body, &drawer));
    drawer->addWidget(liquidityHeading(QStringLiteral("الدرج (الخزنة)"), body));
    // The total starts empty and gets its text in show(); until then the loading page covers it.
    m_drawerTotal = liquidityTotalBox({}, QColor(0x2E, 0x7D, 0x32), body);
    m_drawerTotal->setObjectName(QStringLiteral("liquidity-drawer-total"));
    drawer->addWidget(m_drawerTotal);
    m_amount = liquidityField(QStringLiteral("المبلغ"), body);
    m_amount->setObjectName(QStringLiteral("liquidity.drawer"));
    PageHelpTarget::attach(m_amount, QStringLiteral("liquidity.drawer"));
    drawer->addWidget(m_amount);
    auto* moveRow = new QHBoxLayout;
    auto* add = new QPushButton(QStringLiteral("إضافة للدرج"), body);
    add->setObjectName(QStringLiteral("liquidity-add-cash"));
    add->setStyleSheet(QStringLiteral("color:#2E7D32;font-weight:bold;"));
    auto* deduct = new QPushButton(QStringLiteral("خصم من الدرج"), body);
    deduct->setObjectName(QStringLiteral("liquidity-deduct-cash"));
    deduct->setStyleSheet(QStringLiteral("color:#C62828;font-weight:bold;"));
    // Both buttons share moveDrawer(), and the flag alone decides the direction. The returned task
    // is dropped, and the coroutine carries on by itself, so it has to handle its own errors.
    connect(add, &QPushButton::clicked, this, [this] { moveDrawer(false); });
    connect(deduct, &QPushButton::clicked, this, [this] { moveDrawer(true); });
    moveRow->addWidget(add, 1);
    moveRow->addWidget(deduct, 1);
    drawer->addLayout(moveRow);
    m_set = liquidityField(QStringLiteral("تعيين رصيد الدرج (بدل الرصيد بالكامل)"), body);
    m_set->setObjectName(QStringLiteral("liquidity.set"));
    PageHelpTarget::attach(m_set, QStringLiteral("liquidity.set"));
    drawer->addWidget(m_set);
    QPushButton* set = button(QStringLiteral("تعيين الرصيد"), QStringLiteral("coach.drawer.set"), body);
    connect(set, &QPushButton::clicked, this, [this] { setDrawer(); });
    drawer->addWidget(set);

    QVBoxLayout* resources = nullptr;
    column->addWidget(card(body, &resources));
    resources->addWidget(liquidityHeading(QStringLiteral("المحافظ و الماكينات"), body));
    m_walletTotal = new QLabel(body);
    m_walletTotal->setObjectName(QStringLiteral("liquidity-wallet-total"));
    m_machineTotal = new QLabel(body);
    m_machineTotal->setObjectName(QStringLiteral("liquidity-machine-total"));
    resources->addWidget(m_walletTotal);
    resources->addWidget(m_machineTotal);
    auto* resourceRow = new QHBoxLayout;
    QPushButton* wallets = button(QStringLiteral("إدارة المحافظ"), QStringLiteral("liquidity.wallets"), body);
    QPushButton* machines = button(QStringLiteral("إدارة الماكينات"), QStringLiteral("liquidity.machines"), body);
    connect(wallets, &QPushButton::clicked, this, [this] { openManagement(Management::Wallets); });
    connect(machines, &QPushButton::clicked, this, [this] { openManagement(Management::Machines); });
    resourceRow->addWidget(wallets, 1);
    resourceRow->addWidget(machines, 1);
    resources->addLayout(resourceRow);

    QVBoxLayout* treasuries = nullptr;
    column->addWidget(card(body, &treasuries));
    treasuries->addWidget(liquidityHeading(QStringLiteral("الخزائن و المدخرات"), body));
    m_treasuryTotal = new QLabel(body);
    m_treasuryTotal->setObjectName(QStringLiteral("liquidity-treasury-total"));
    treasuries->addWidget(m_treasuryTotal);
    QPushButton* manage =
        button(QStringLiteral("إدارة الخزائن و التحويل"), QStringLiteral("liquidity.treasuries"), body);
    connect(manage, &QPushButton::clicked, this, [this] { openManagement(Management::Treasuries); });
    treasuries->addWidget(manage);
    column->addStretch(1);
    m_states->addWidget(body);

    // Starting a running timer restarts it, so a burst of changes ends in one reload,
    // kReloadDelayMs after the last of them. Three changes that each arrive before the timer fires
    // cause one load, not three.
    m_reloadTimer.setSingleShot(true);
    m_reloadTimer.setInterval(kReloadDelayMs);
    connect(&m_reloadTimer, &QTimer::timeout, this, &LiquidityBalanceSheet::refresh);
    // The management sheets receive this same version object, so a change announced there reaches
    // the balance sheet through the timer too.
    connect(&m_version, &LiquidityDataVersion::changed, this, &LiquidityBalanceSheet::scheduleReload);
    // This must stay last: the task starts running at once, and in the preview it reaches show()
    // before the constructor returns, which needs the labels and all three pages.
    refresh();
}

// Each action asks this before doing anything else, so a second click during a drawer write is
// ignored, as is a click while the help blocks input.
bool LiquidityBalanceSheet::blocked() const {
    return inventoryHelpBlocked(this, m_options.educationalPreview) || m_busy;
}

// Every true must be paired with a false on each path where the widget survives, or the close
// button stays disabled and blocked() keeps refusing actions.
void LiquidityBalanceSheet::setBusy(bool busy) {
    m_busy = busy;
    m_close->setEnabled(!busy);
    // No tour starts while money is being moved.
    if (StatisticsHelpSurface* surface = StatisticsHelpSurface::around(this)) surface->setCanStart(!busy);
}

// Loads at once and drops the task; scheduleReload() is the delayed route for changes that may
// come in bursts.
void LiquidityBalanceSheet::refresh() { load(); }

void LiquidityBalanceSheet::scheduleReload() { m_reloadTimer.start(); }

// Loads may overlap, and the serial settles which one counts. If load 1 is still waiting when load
// 2 starts, m_latestLoad becomes 2, so load 1 comes back with serial 1 and its data or error is
// discarded.
QCoro::Task<void> LiquidityBalanceSheet::load() {
    ++m_loadsStarted;
    if (m_options.educationalPreview) {
        show(exampleData());
        co_return;
    }
    const int serial = ++m_latestLoad;
    // The sheet can be destroyed during a wait, so members may be touched again only after this
    // pointer has been checked.
    QPointer<LiquidityBalanceSheet> self(this);
    try {
        const QString shopId = co_await LiquidityRepository::requireShopId();
        if (!self) co_return;
        // Both subscriptions are set up before the data is read, so a change that arrives during
        // the read schedules another load. They also stay in place if the read fails, which lets a
        // later change bring the sheet back from the error page.
        ensureLocalRealtime(shopId);
        subscribeToRealtime(shopId);
        const LiquidityData data = co_await m_repository.load();
        // Only the newest load is shown.
        if (!self || serial != m_latestLoad) co_return;
        show(data);
    } catch (const std::exception& e) {
        // A failed load that has been overtaken stays silent, otherwise its message would cover
        // the newer result.
        if (!self || serial != m_latestLoad) co_return;
        m_error->setText(QStringLiteral("خطأ في تحميل السيولة:\n") + errorText(e));
        m_states->setCurrentIndex(1);
    }
}

// Keeps a copy of the data and rewrites all four totals before switching to the body, so it also
// takes the sheet off the loading or error page.
void LiquidityBalanceSheet::show(const LiquidityData& data) {
    m_data = data;
    m_drawerTotal->setText(QStringLiteral("الرصيد الحالي: ") + signedFigure(liquidityAmount(data.drawerBalance)) +
                           QStringLiteral(" ج.م"));
    m_walletTotal->setText(QStringLiteral("إجمالي أرصدة المحافظ: %1 ج.م  (عدد: %2)")
                               .arg(signedFigure(liquidityAmount(data.walletTotal())))
                               .arg(data.wallets.size()));
    m_machineTotal->setText(QStringLiteral("إجمالي أرصدة الماكينات: %1 ج.م  (عدد: %2)")
                                .arg(signedFigure(liquidityAmount(data.machineTotal())))
                                .arg(data.machines.size()));
    m_treasuryTotal->setText(QStringLiteral("إجمالي أرصدة الخزائن: %1 ج.م  (عدد: %2)")
                                 .arg(signedFigure(liquidityAmount(data.treasuryTotal())))
                                 .arg(data.accounts.size()));
    m_states->setCurrentIndex(2);
}

// An empty m_localShopId means the watch has not been started, so the first load must pass a
// non-empty id for later calls to take the early return.
void LiquidityBalanceSheet::ensureLocalRealtime(const QString& shopId) {
    // One watch for the sheet's life; it follows the shop the last load read.
    if (!m_localShopId.isEmpty()) {
        m_localShopId = shopId;
        return;
    }
    m_localShopId = shopId;
    // The callback ignores the table name because any change leads to the same full reload.
    LocalTableWatch::start(this, kWatchedTables, [this](const QString&) { scheduleReload(); });
}

// The feed is tied to one shop. A load for the same shop keeps it, while another shop id deletes
// it, along with its connection, and creates a new one; on the first call there is nothing to
// delete.
void LiquidityBalanceSheet::subscribeToRealtime(const QString& shopId) {
    if (m_feed && m_feed->shopId() == shopId) return;
    delete m_feed;
    m_feed = new ShopChangesFeed(QStringLiteral("liquidity_realtime_") + shopId, shopId, kWatchedTables, this);
    connect(m_feed, &ShopChangesFeed::changed, this, &LiquidityBalanceSheet::scheduleReload);
}

QCoro::Task<void> LiquidityBalanceSheet::moveDrawer(bool deduct) {
    // The blocked test comes first, so the permission check does not run for a click that would be
    // ignored anyway.
    if (blocked() || !PermissionAccess::check(QStringLiteral("cash.adjust"))) co_return;
    const double amount = liquidityNumber(m_amount->text());
    // Written as a negated comparison so that NaN is refused along with zero and negative numbers;
    // amount <= 0 would let NaN through.
    if (!(amount > 0)) co_return;
    // Set before the first wait, so another click cannot start a second write while this one is
    // pending.
    setBusy(true);
    QPointer<LiquidityBalanceSheet> self(this);
    try {
        const bool written = co_await m_repository.moveDrawer(amount, deduct);
        if (!self) co_return;
        // When nothing was written, the typed amount stays in the field and there is no notice or
        // reload.
        if (written) {
            // The bump tells everything listening to the version, this sheet included, so a timed
            // reload follows the immediate refresh() below.
            m_version.bump();
            m_amount->clear();
            TopBarNotice::of(self).showSuccess(deduct ? QStringLiteral("تم الخصم ✅") : QStringLiteral("تمت الإضافة ✅"));
            refresh();
        }
    } catch (const std::exception& e) {
        // The error path carries on to setBusy(false) instead of returning here, which would leave
        // the sheet locked.
        if (self) showLiquidityError(self, e);
    }
    if (!self) co_return;
    setBusy(false);
}

// Takes a target balance instead of a difference, and the repository answers with the move it
// made, if any. Unlike moveDrawer(), it has no positive-amount test, so a target of 0 is passed
// on.
QCoro::Task<void> LiquidityBalanceSheet::setDrawer() {
    if (blocked() || !PermissionAccess::check(QStringLiteral("cash.adjust"))) co_return;
    const double target = liquidityNumber(m_set->text());
    setBusy(true);
    QPointer<LiquidityBalanceSheet> self(this);
    try {
        const auto move = co_await m_repository.setDrawer(target);
        if (!self) co_return;
        if (move) {
            m_version.bump();
            m_amount->clear();
            // The direction is not known from the input here, so the notice takes it from the
            // returned move.
            TopBarNotice::of(self).showSuccess(move->deduct ? QStringLiteral("تم الخصم ✅")
                                                            : QStringLiteral("تمت الإضافة ✅"));
            refresh();
        }
        // Sent once the call has succeeded, even when no move came back, and it carries the target
        // balance, not the difference. A thrown error skips it.
        emit drawerOpeningSet({{QStringLiteral("amount"), target}});
        if (move) m_set->clear();
    } catch (const std::exception& e) {
        if (self) showLiquidityError(self, e);
    }
    if (!self) co_return;
    setBusy(false);
}

// Reloads after the movements sheet returns normally; a failure to open it leaves the current
// figures as they are.
QCoro::Task<void> LiquidityBalanceSheet::openMovements() {
    if (blocked()) co_return;
    QPointer<LiquidityBalanceSheet> self(this);
    try {
        co_await showFinancialMovementsSheet(this);
    } catch (const std::exception&) {
        co_return; // no saved shop: nothing opens
    }
    if (self) refresh();
}

// Opens one of three management sheets and reloads when it returns. The busy flag is not set here,
// since the drawer itself is not being written.
QCoro::Task<void> LiquidityBalanceSheet::openManagement(Management which) {
    if (blocked()) co_return;
    QPointer<LiquidityBalanceSheet> self(this);
    // Both callbacks hold the guarded pointer instead of this, because the management sheet may
    // call them after the balance sheet is gone.
    const LiquidityChanged changed = [self] {
        if (self) self->refresh();
    };
    // Only the wallet and machine sheets are given this callback, so anything other than Wallets
    // can be treated as machines here.
    const LiquidityOpeningSet opening = [self, which](const QVariantMap& data) {
        if (!self) return;
        if (which == Management::Wallets)
            emit self->walletOpeningSet(data);
        else
            emit self->machineOpeningSet(data);
    };
    // The version is passed by address, so this widget has to outlive the sheets' use of it.
    try {
        if (which == Management::Wallets)
            co_await showManageWalletsSheet(this, &m_version, changed, opening);
        else if (which == Management::Machines)
            co_await showManageMachinesSheet(this, &m_version, changed, opening);
        else
            co_await showManageTreasuriesSheet(this, &m_version, changed);
    } catch (const std::exception&) {
        co_return; // no saved shop: nothing opens
    }
    if (self) refresh();
}

// The permission gate is skipped for the educational preview, which shows only example figures.
// Without the permission, a notice appears and no sheet is built.
QCoro::Task<void> showLiquidityBalanceSheet(QWidget* context, LiquiditySheetOptions options) {
    if (!options.educationalPreview && !PermissionAccess::can(QStringLiteral("cash.manage"))) {
        TopBarNotice::of(context).showError(QStringLiteral("إدارة الأرصدة تتطلب صلاحية المعاملات"));
        co_return;
    }
    TavlemSheetOptions sheetOptions;
    sheetOptions.showDragHandle = !options.educationalPreview;
    // Dragging and dismissing are switched together, so the preview allows neither, and the line
    // above hides its drag handle as well.
    sheetOptions.enableDrag = sheetOptions.isDismissible = !options.educationalPreview;
    sheetOptions.heightFactor = 0.92;
    // The options are captured by value so that the builder has its own copy whenever it is
    // called.
    std::function<QWidget*(TavlemBottomSheet*)> build = [options](TavlemBottomSheet* sheet) -> QWidget* {
        auto* content = new LiquidityBalanceSheet(options, sheet);
        // Opening balances set here are tasks the first-use coach follows.
        GuidedTaskEvents* events = options.events;
        // Forwards one of the content's signals as a guided task event of the given type, with its
        // data unchanged. With no events object nothing is connected. The content is the
        // connection's context, so the link ends with it, but events is a raw pointer and must
        // live at least as long.
        const auto report = [content, events](auto signal, GuidedTaskEventType type) {
            if (!events) return;
            QObject::connect(content, signal, content,
                             [events, type](const QVariantMap& data) { events->emitEvent(type, data); });
        };
        report(&LiquidityBalanceSheet::drawerOpeningSet, GuidedTaskEventType::drawerOpeningSet);
        report(&LiquidityBalanceSheet::walletOpeningSet, GuidedTaskEventType::walletOpeningSet);
        report(&LiquidityBalanceSheet::machineOpeningSet, GuidedTaskEventType::machineOpeningSet);
        const StatisticsHelpOptions help{.educationalPreview = options.educationalPreview,
                                         .onExitAllHelp = options.onExitAllHelp,
                                         .parentTitle = options.parentTitle};
        // The content is returned inside the help surface, which is the ancestor setBusy() looks
        // up to hold tours back; returning the content alone would leave it with none to find.
        return new StatisticsHelpSurface(content, {.section = QStringLiteral("liquidity"), .help = help});
    };
    co_await showTavlemModalBottomSheet(context, std::move(build), sheetOptions);
}
