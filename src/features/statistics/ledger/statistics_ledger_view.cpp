/*
 * Shows the ledger of a report period with its filters, account statement, paged table and export.
 * A reload fetches the device's ledger first and the server's after it, each replacing m_ledger
 * and followed by render(). The controls change the mode, account, page or filter fields and then
 * redraw; render() derives everything visible from those fields through rows(), and the export
 * uses the same rows(). The header is built once and kept, while all below it is rebuilt on each
 * render. Loads and exports are coroutines that can outlast the view, so they check a QPointer
 * after waiting, and loads a generation number too.
 */
#include "features/statistics/ledger/statistics_ledger_view.h"

#include "errors/tavlem_error.h"
#include "features/statistics/ledger/statistics_ledger_export.h"
#include "features/statistics/ledger/statistics_ledger_table.h"
#include "features/statistics/statistics_cards.h"
#include "features/statistics/statistics_dashboard.h"
#include "repositories/statistics_ledger_source.h"
#include "ui/help/page_help.h"
#include "ui/theme/tavlem_theme.h"
#include "ui/widgets/tavlem_card.h"
#include "ui/widgets/top_bar_notice.h"
#include "utils/release_beside.h"

#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QStackedLayout>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <set>
#include <utility>

namespace {

// One loader shared by every view. It is read afresh for each load, so a replacement made by
// setLoader() takes effect at the next one.
StatisticsLedgerView::Loader& loader() {
    static StatisticsLedgerView::Loader current = [](bool remote) { return StatisticsLedgerSource::load(remote); };
    return current;
}

// Kept for the page's life like the other section states: the notes stay open or closed.
bool notesOpen = false;

const QString kRefresh = QStringLiteral("تحديث");
const QString kRefreshing = QStringLiteral("جارٍ التحديث…");
const QString kExport = QStringLiteral("تصدير");
const QString kExporting = QStringLiteral("جارٍ التصدير…");

// A checkable button flips its own state when clicked. render() then sets all three chips from the
// mode fields, which leaves exactly one of them checked.
QPushButton* chip(const QString& text, const QString& name, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    button->setObjectName(name);
    button->setCheckable(true);
    return button;
}

// A button that keeps the width of its idle text widened by how much longer
// its busy text is: the busy text is never cut and the row beside it stays
// put. Measured on the idle text alone, as the style's least button width
// would otherwise swallow the difference.
class BusyTextButton : public QPushButton {
public:
    BusyTextButton(const QString& idle, const QString& busy, QWidget* parent)
        : QPushButton(idle, parent), m_idle(idle), m_busy(busy) {}
    // Example: if the idle text is 40 pixels wide and the busy text 95, the button is 55 wider
    // than its idle size. The result does not depend on the text showing at the moment, so
    // switching between the two moves nothing.
    QSize sizeHint() const override {
        // Applies the style sheet's font first; measured earlier, the texts could get the wrong
        // widths.
        ensurePolished();
        QStyleOptionButton option;
        initStyleOption(&option);
        option.text = m_idle;
        const QFontMetrics metrics = fontMetrics();
        QSize contents = metrics.size(Qt::TextShowMnemonic, m_idle);
        // Room for the arrow that the style draws on a button with a menu, which the export button
        // has.
        if (menu()) contents.rwidth() += style()->pixelMetric(QStyle::PM_MenuButtonIndicator, &option, this);
        QSize size = style()->sizeFromContents(QStyle::CT_PushButton, &option, contents, this);
        size.rwidth() += std::max(0, metrics.horizontalAdvance(m_busy) - metrics.horizontalAdvance(m_idle));
        return size;
    }
    // Equal to the preferred size, so a crowded row cannot squeeze the button until its busy text
    // is cut.
    QSize minimumSizeHint() const override { return sizeHint(); }

private:
    QString m_idle;
    QString m_busy;
};

TavlemCard* card(QWidget* content, QWidget* parent) {
    auto* box = new TavlemCard(parent);
    box->setContent(content);
    return box;
}

} // namespace

// An empty function brings back the default source.
void StatisticsLedgerView::setLoader(Loader next) {
    loader() = next ? std::move(next) : Loader([](bool remote) { return StatisticsLedgerSource::load(remote); });
}

StatisticsLedgerView::StatisticsLedgerView(StatisticsPeriod period, QDateTime generatedAt, PdfPrintRouter& router,
                                           QWidget* parent)
    : QWidget(parent), m_period(std::move(period)), m_generatedAt(std::move(generatedAt)), m_router(router) {
    setObjectName(QStringLiteral("statistics-ledger-view"));
    setLayoutDirection(Qt::RightToLeft);
    // The pages are addressed by index elsewhere, so the order in which they are added matters: 0
    // loading, 1 failed, 2 loaded.
    m_states = new QStackedLayout(this);

    auto* loading = new QWidget(this);
    auto* loadingColumn = new QVBoxLayout(loading);
    auto* spinner = new QProgressBar(loading);
    // A range of 0 to 0 makes the bar a busy indicator without a percentage.
    spinner->setRange(0, 0);
    loadingColumn->addWidget(spinner);
    m_loadingText = statisticsText(QStringLiteral("تحميل سجل الحركات والأرصدة…"), loading);
    loadingColumn->addWidget(m_loadingText);
    loadingColumn->addStretch(1);
    m_states->addWidget(card(loading, this));

    auto* failed = new QWidget(this);
    auto* failedColumn = new QVBoxLayout(failed);
    failedColumn->addWidget(statisticsText(QStringLiteral("تعذر تحميل سجل الحركات"), failed, 16, QFont::Bold));
    m_errorText = statisticsText(QString(), failed);
    m_errorText->setObjectName(QStringLiteral("ledger-error"));
    failedColumn->addWidget(m_errorText);
    auto* retry = new QPushButton(QStringLiteral("إعادة المحاولة"), failed);
    retry->setObjectName(QStringLiteral("ledger-retry"));
    connect(retry, &QPushButton::clicked, this, &StatisticsLedgerView::reload);
    failedColumn->addWidget(retry, 0, Qt::AlignLeading);
    m_states->addWidget(card(failed, this));

    auto* loaded = new QWidget(this);
    auto* column = new QVBoxLayout(loaded);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    // The header card becomes item 0 of this layout, and render() replaces everything from item 1
    // on.
    m_body = column;
    m_states->addWidget(loaded);
    // The header must exist before the first reload(), since render() sets its chips, buttons and
    // notes without null checks.
    buildHeader();
    reload();
}

// Creates the controls and connects them; which of them are visible, checked or enabled is decided
// later by render().
void StatisticsLedgerView::buildHeader() {
    auto* header = new QWidget(this);
    auto* column = new QVBoxLayout(header);
    column->addWidget(statisticsText(QStringLiteral("سجل الحركات الشامل"), header, 17, QFont::Bold));
    column->addWidget(statisticsText(
        QStringLiteral("كل صف يوضح أثر الحركة على حساب واحد؛ الصفوف المرتبطة تشترك في رقم المرجع."), header, 13));

    auto* modes = new QWidget(header);
    modes->setObjectName(QStringLiteral("statistics.ledgerModes"));
    PageHelpTarget::attach(modes, modes->objectName());
    auto* modeRow = new QHBoxLayout(modes);
    modeRow->setContentsMargins(0, 0, 0, 0);
    m_allChip = chip(QStringLiteral("كل العمليات"), QStringLiteral("ledger-mode-all"), modes);
    m_cashChip = chip(QStringLiteral("حركة النقدية"), QStringLiteral("ledger-mode-cash"), modes);
    m_statementChip = chip(QStringLiteral("كشف حساب"), QStringLiteral("ledger-mode-statement"), modes);
    // Leaving both modes keeps the selected account, so the rows stay limited to it until it is
    // cleared or changed.
    connect(m_allChip, &QPushButton::clicked, this, [this] {
        filter([this] {
            m_statementMode = false;
            m_cashMode = false;
        });
    });
    connect(m_cashChip, &QPushButton::clicked, this, &StatisticsLedgerView::selectCashMode);
    connect(m_statementChip, &QPushButton::clicked, this, &StatisticsLedgerView::selectStatementMode);
    m_accountButton = new QPushButton(QStringLiteral("اختيار حساب"), modes);
    m_accountButton->setObjectName(QStringLiteral("ledger-account"));
    m_accountButton->setMaximumWidth(220);
    connect(m_accountButton, &QPushButton::clicked, this, &StatisticsLedgerView::pickAccount);
    m_clearAccount = new QToolButton(modes);
    m_clearAccount->setObjectName(QStringLiteral("ledger-clear-account"));
    m_clearAccount->setText(QStringLiteral("✕"));
    m_clearAccount->setToolTip(QStringLiteral("إلغاء تحديد الحساب"));
    // Statement mode goes with the account, as a statement cannot be made without one.
    connect(m_clearAccount, &QToolButton::clicked, this, [this] {
        filter([this] {
            m_selectedAccount.clear();
            m_statementMode = false;
        });
    });
    m_refreshButton = new BusyTextButton(kRefresh, kRefreshing, modes);
    m_refreshButton->setObjectName(QStringLiteral("ledger-refresh"));
    m_refreshButton->setToolTip(QStringLiteral("تحديث سجل الحركات"));
    connect(m_refreshButton, &QPushButton::clicked, this, &StatisticsLedgerView::reload);
    m_exportButton = new BusyTextButton(kExport, kExporting, modes);
    m_exportButton->setObjectName(QStringLiteral("ledger-export"));
    m_exportButton->setToolTip(QStringLiteral("تصدير سجل الحركات"));
    auto* menu = new QMenu(m_exportButton);
    menu->setLayoutDirection(Qt::RightToLeft);
    // The returned task is dropped on purpose: a QCoro task starts at once and runs on without its
    // handle.
    connect(menu->addAction(QStringLiteral("كشف PDF والطباعة")), &QAction::triggered, this,
            [this] { exportLedger(false); });
    connect(menu->addAction(QStringLiteral("سجل Excel")), &QAction::triggered, this, [this] { exportLedger(true); });
    m_exportButton->setMenu(menu);
    for (QWidget* w : std::initializer_list<QWidget*>{m_allChip, m_cashChip, m_statementChip, m_accountButton,
                                                      m_clearAccount, m_refreshButton, m_exportButton})
        modeRow->addWidget(w);
    modeRow->addStretch(1);
    column->addWidget(modes);

    auto* filters = new QWidget(header);
    filters->setObjectName(QStringLiteral("statistics.ledgerFilters"));
    PageHelpTarget::attach(filters, filters->objectName());
    auto* filterRow = new QHBoxLayout(filters);
    filterRow->setContentsMargins(0, 0, 0, 0);
    m_searchField = new QLineEdit(filters);
    m_searchField->setObjectName(QStringLiteral("ledger-search"));
    m_searchField->setPlaceholderText(QStringLiteral("بحث بالعملية أو الفاتورة أو العميل أو الصنف"));
    m_searchField->setMaximumWidth(360);
    // Applied on every change of the text, without a search button. The text is stored as typed;
    // trimming and lower-casing happen where it is compared.
    connect(m_searchField, &QLineEdit::textChanged, this,
            [this](const QString& text) { filter([this, text] { m_search = text; }); });
    auto combo = [filters](const QString& name, const QString& tip) {
        auto* box = new QComboBox(filters);
        box->setObjectName(name);
        box->setToolTip(tip);
        box->setMaximumWidth(240);
        box->setMinimumWidth(170);
        return box;
    };
    m_typeBox = combo(QStringLiteral("ledger-type"), QStringLiteral("نوع الحركة"));
    m_cashBox = combo(QStringLiteral("ledger-cash-category"), QStringLiteral("تصنيف النقدية"));
    m_userBox = combo(QStringLiteral("ledger-user"), QStringLiteral("المستخدم المنفذ"));
    // Ties a box to its filter field. Entry 0 means no filter and is stored as an empty string;
    // other entries are stored by text, because the lists are refilled on each render and an index
    // could come to mean something else. The activated signal comes from the user's choice and not
    // from code that sets the index, so refilling does not start another render.
    auto follow = [this](QComboBox* box, QString* target) {
        connect(box, &QComboBox::activated, this, [this, box, target](int index) {
            const QString value = index <= 0 ? QString() : box->itemText(index);
            filter([target, value] { *target = value; });
        });
    };
    follow(m_typeBox, &m_typeFilter);
    follow(m_cashBox, &m_cashCategory);
    follow(m_userBox, &m_userFilter);
    filterRow->addWidget(m_searchField, 1);
    filterRow->addWidget(m_typeBox);
    filterRow->addWidget(m_cashBox);
    filterRow->addWidget(m_userBox);
    column->addWidget(filters);

    m_cashNote = statisticsText(
        QStringLiteral(
            "حركة النقدية الفعلية للدرج أو الخزنة. التحويلات الداخلية ليست إيرادًا أو مصروفًا؛ الأرصدة المرحّلة لا تدخل في المقبوضات والمدفوعات."),
        header, 12);
    column->addWidget(m_cashNote);
    m_status = statisticsText(QString(), header, 12);
    m_status->setObjectName(QStringLiteral("ledger-status"));
    column->addWidget(m_status);
    auto* notes = new QToolButton(header);
    notes->setObjectName(QStringLiteral("ledger-notes"));
    notes->setText(QStringLiteral("ملاحظات الأرصدة والمزامنة"));
    notes->setCheckable(true);
    // Set before the toggled signal is connected, and the body's visibility is set to match
    // separately below.
    notes->setChecked(notesOpen);
    auto* notesBody = new QWidget(header);
    auto* notesColumn = new QVBoxLayout(notesBody);
    notesColumn->setContentsMargins(0, 0, 0, 0);
    notesColumn->addWidget(statisticsText(
        QStringLiteral(
            "الأرصدة المرحّلة للمخزون والمحافظ والماكينات والخزائن تبدأ من تفعيل السجل. الحركات الأقدم تظهر بحسب المستندات المتاحة دون افتراض أرصدة تاريخية."),
        notesBody, 12));
    m_pendingNote = statisticsText(
        QStringLiteral("الحركات المحلية المؤقتة مميزة حتى تأكيد المزامنة؛ قد تتغير تفاصيلها بعد اعتماد الخادم."),
        notesBody, 12);
    notesColumn->addWidget(m_pendingNote);
    notesBody->setVisible(notesOpen);
    // Writes the flag outside the view, so a view created later opens its notes the same way.
    connect(notes, &QToolButton::toggled, notesBody, [notesBody](bool open) {
        notesOpen = open;
        notesBody->setVisible(open);
    });
    column->addWidget(notes, 0, Qt::AlignLeading);
    column->addWidget(notesBody);
    m_personNote = statisticsText(
        QStringLiteral("الرصيد الموجب: مستحق للمحل على العميل / المورد. الرصيد السالب: مستحق له لدى المحل."), header,
        12);
    column->addWidget(m_personNote);
    m_body->addWidget(card(header, this));
}

// The generation time tells whether the report itself is new. If it is the same, just the period
// has changed and the loaded ledger is filtered again without fetching; otherwise the view returns
// to its first page and reloads.
void StatisticsLedgerView::setReportContext(const StatisticsPeriod& period, const QDateTime& generatedAt) {
    m_period = period;
    if (generatedAt == m_generatedAt) {
        render();
        return;
    }
    m_generatedAt = generatedAt;
    m_page = 0;
    reload();
}

// Raising the generation makes loads still under way drop their results when they resume. The
// refreshing flag is set before the load starts, so its first render() already shows the busy
// text.
void StatisticsLedgerView::reload() {
    const int generation = ++m_generation;
    m_refreshing = true;
    loadRemote(generation);
}

// The generation is this run's own number. After each wait the run stops if the view is gone or a
// newer reload has begun, before it touches any member.
QCoro::Task<void> StatisticsLedgerView::loadRemote(int generation) {
    QPointer<StatisticsLedgerView> self(this);
    if (!m_ledger) m_states->setCurrentIndex(0);
    render();
    // The device's ledger first, at once; then the one refreshed from the server.
    try {
        std::shared_ptr<const MovementLedger> local = co_await loader()(false);
        // The order matters: self must be tested before the generation is read through it.
        if (!self || generation != self->m_generation) co_return;
        // The ledger replaced takes about as long to free as the new one to build: not here.
        releaseBeside(std::exchange(m_ledger, std::move(local)));
        m_error.clear();
    } catch (const std::exception& error) {
        if (!self || generation != self->m_generation) co_return;
        // Shown by render() just while there is no ledger; one already loaded stays on screen.
        m_error = errorText(error);
    }
    // Puts the device's data up before the slower request is awaited. If that load failed and no
    // ledger is held, the failure page appears here and is replaced once the server's ledger
    // arrives.
    render();
    try {
        std::shared_ptr<const MovementLedger> remote = co_await loader()(true);
        if (!self || generation != self->m_generation) co_return;
        releaseBeside(std::exchange(m_ledger, std::move(remote)));
        m_error.clear();
    } catch (const std::exception&) {
        // A failed refresh is not reported as an error: the ledger already held stays in view, and
        // the status line tells whether it came from the server. If the device load failed as
        // well, its message is still in m_error.
        if (!self || generation != self->m_generation) co_return;
    }
    // A run overtaken by a newer one has returned before this line, so it cannot clear the busy
    // state that belongs to the newer run.
    m_refreshing = false;
    render();
}

// The common path for changes of mode, account or filter. The change comes first so that render()
// sees it, and the page goes back to the first because the old page number belonged to another set
// of rows.
void StatisticsLedgerView::filter(const std::function<void()>& change) {
    change();
    m_page = 0;
    render();
}

// All three tests must pass, and an empty filter passes by itself. Kind and user are compared
// exactly; the search matches any part of the operation's search text. The cash category belongs
// to a leg and not to an operation, so rows() tests it.
bool StatisticsLedgerView::matches(const LedgerOperation& op) const {
    if (!m_typeFilter.isEmpty() && op.kind != m_typeFilter) return false;
    if (!m_userFilter.isEmpty() && op.actor != m_userFilter) return false;
    const QString search = m_search.trimmed().toLower();
    return search.isEmpty() || op.searchText().contains(search);
}

// Works in steps: settle the account, make its statement if that mode is on, collect the
// operations, turn them into table entries, then narrow these for cash mode. Without a ledger the
// result is empty.
StatisticsLedgerView::Rows StatisticsLedgerView::rows() const {
    Rows out;
    if (!m_ledger) return out;
    const StatisticsRange& range = m_period.current;
    // Cash mode prefers the selected account if it is a cash account, then the drawer, then the
    // first cash account. A selected account that is not cash is passed over.
    if (m_cashMode) {
        const LedgerAccount* chosen = nullptr;
        const LedgerAccount* drawer = nullptr;
        const LedgerAccount* firstCash = nullptr;
        for (const LedgerAccount& account : m_ledger->accounts) {
            if (!account.isCash()) continue;
            if (!firstCash) firstCash = &account;
            if (account.key == m_selectedAccount) chosen = &account;
            if (account.key == QLatin1String("drawer")) drawer = &account;
        }
        // With no cash account at all, the account stays unset and no statement is made.
        if (const LedgerAccount* a = chosen ? chosen : drawer ? drawer : firstCash) out.account = *a;
    } else {
        // A selected key that the ledger does not hold leaves the account unset, and the rows are
        // then not limited to one account.
        for (const LedgerAccount& account : m_ledger->accounts)
            if (account.key == m_selectedAccount) out.account = account;
    }
    if (m_statementMode && out.account) out.statement = m_ledger->statement(*out.account, range);

    for (LedgerOperation* op : m_ledger->operations) {
        // An operation belongs to the period by its own time or by that of any leg. One dated the
        // day before the period with a leg on its first day is therefore kept.
        bool inRange = range.contains(op->time);
        // Starts true when no account is set. Besides letting every operation through, this keeps
        // the loop below from reading the key of an empty optional.
        bool onAccount = !out.account;
        for (const LedgerLeg* leg : op->legs) {
            if (!inRange && range.contains(leg->time)) inRange = true;
            if (!onAccount && leg->account.key == out.account->key) onAccount = true;
        }
        if (inRange && onAccount && matches(*op)) out.operations.append(op);
    }
    if (out.statement) {
        // Rows come from the statement's own legs. The filters drop rows here, after the
        // statement's figures have been worked out, so a search does not alter the opening or
        // closing balance.
        for (LedgerLeg* leg : out.statement->legs)
            if (leg->operation && matches(*leg->operation)) out.entries.append({leg->operation, leg});
        LedgerTableEntry::sortNewestFirst(out.entries);
    } else {
        // Also taken when statement mode is on but no account was found, as there is no statement
        // then.
        out.entries = LedgerTableEntry::forPeriod(out.operations, range, out.account ? out.account->key : QString());
    }
    // Removes entries without a leg, legs on accounts that are not cash and, if a category is
    // chosen, the other categories. The operations list is not narrowed by this step.
    if (m_cashMode) {
        QList<LedgerTableEntry> cash;
        for (const LedgerTableEntry& entry : out.entries)
            if (entry.leg && entry.leg->account.isCash() &&
                (m_cashCategory.isEmpty() || LedgerCashDetails(*entry.leg).category() == m_cashCategory))
                cash.append(entry);
        out.entries = cash;
    }
    return out;
}

// Describes the active filters for the export. An unset filter is named as "all", while a search
// appears when it has text. The cash category is added in cash mode alone, the one mode in which
// rows() applies it.
QString StatisticsLedgerView::filterText() const {
    QString text = (m_typeFilter.isEmpty() ? QStringLiteral("كل الحركات") : m_typeFilter) + QStringLiteral(" • ") +
                   (m_userFilter.isEmpty() ? QStringLiteral("كل المستخدمين") : m_userFilter);
    if (!m_search.trimmed().isEmpty()) text += QStringLiteral(" • بحث: ") + m_search.trimmed();
    if (m_cashMode)
        text +=
            QStringLiteral(" • نقدية: ") + (m_cashCategory.isEmpty() ? QStringLiteral("كل التصنيفات") : m_cashCategory);
    return text;
}

// Cash mode is a statement of a cash account, so both flags go on. The type and category filters
// are cleared, while the search and the user filter stay.
void StatisticsLedgerView::selectCashMode() {
    filter([this] {
        m_cashMode = true;
        m_statementMode = true;
        m_typeFilter.clear();
        m_cashCategory.clear();
        // The first cash account is taken provisionally and gives way to the drawer wherever that
        // stands in the list. Whatever was selected before is replaced, by an empty key if there
        // is no cash account.
        QString chosen;
        if (m_ledger)
            for (const LedgerAccount& account : m_ledger->accounts) {
                if (!account.isCash()) continue;
                if (chosen.isEmpty() || account.key == QLatin1String("drawer")) chosen = account.key;
                if (account.key == QLatin1String("drawer")) break;
            }
        m_selectedAccount = chosen;
    });
}

// Coming from cash mode, the cash account selected there is still set, so its statement goes on
// outside cash mode.
void StatisticsLedgerView::selectStatementMode() {
    m_cashMode = false;
    if (m_selectedAccount.isEmpty()) {
        // Without an account, the click has checked the chip although the mode may not be on.
        // Rendering puts the chips right before the picker opens; pickAccount() then turns the
        // mode on if an account is chosen.
        render();
        pickAccount();
        return;
    }
    filter([this] { m_statementMode = true; });
}

// Refills a box and reselects the stored value. The fixed entry takes index 0, so an item's box
// index is its list index plus one: the item at 2 is selected as 3. A value not in the list gives
// -1, which is raised to 0.
void StatisticsLedgerView::setComboItems(QComboBox* box, const QString& first, const QStringList& items,
                                         const QString& value) {
    // Emptying and refilling move the current index several times; blocking keeps those steps from
    // reaching connected slots.
    const QSignalBlocker block(box);
    box->clear();
    box->addItem(first);
    box->addItems(items);
    // A stored value that is no longer offered shows the first entry.
    box->setCurrentIndex(std::max(0, int(items.indexOf(value)) + (items.contains(value) ? 1 : 0)));
}

// The choices come from the whole ledger and not from the rows in view, so picking one value does
// not remove the others from the list. The sets drop duplicates and put the texts in order.
void StatisticsLedgerView::fillChoices() {
    std::set<QString> categories;
    std::set<QString> kinds;
    std::set<QString> users;
    if (m_ledger) {
        for (const LedgerLeg* leg : m_ledger->legs)
            if (leg->account.isCash()) categories.insert(LedgerCashDetails(*leg).category());
        for (const LedgerOperation* op : m_ledger->operations) {
            kinds.insert(op->kind);
            users.insert(op->actor);
        }
    }
    auto list = [](const std::set<QString>& set) { return QStringList(set.begin(), set.end()); };
    setComboItems(m_typeBox, QStringLiteral("كل الحركات"), list(kinds), m_typeFilter);
    setComboItems(m_cashBox, QStringLiteral("كل تصنيفات النقدية"), list(categories), m_cashCategory);
    setComboItems(m_userBox, QStringLiteral("كل المستخدمين"), list(users), m_userFilter);
}

// Brings the whole view in line with its fields and can be called at any time after construction.
// Without a ledger it just chooses between the loading and the failure page, depending on whether
// an error is stored.
void StatisticsLedgerView::render() {
    if (!m_ledger) {
        m_errorText->setText(m_error);
        m_states->setCurrentIndex(m_error.isEmpty() ? 0 : 1);
        return;
    }
    m_states->setCurrentIndex(2);
    // Everything after the header card is rebuilt; the header keeps its controls (and the search field its focus).
    const QTableWidget* oldTable = findChild<QTableWidget*>(QStringLiteral("comprehensive-ledger-table"));
    // Read before the old table is removed and given to the new one below, so a refresh or a
    // change of page does not lose the sideways position.
    if (oldTable) m_tableScroll = oldTable->horizontalScrollBar()->value();
    // Item 0, the header card, stays. Widgets are hidden at once but deleted later, because this
    // may run while a signal from one of them is still being handled. The layout item does not own
    // its widget and is deleted separately.
    while (m_body->count() > 1) {
        QLayoutItem* item = m_body->takeAt(1);
        if (QWidget* widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
    // Computed once, so the header, the statement card and the table below describe the same rows.
    const Rows shown = rows();
    m_allChip->setChecked(!m_statementMode && !m_cashMode);
    m_cashChip->setChecked(m_cashMode);
    m_statementChip->setChecked(m_statementMode && !m_cashMode);
    // Names the account in effect, which in cash mode may be the drawer found by rows() and not
    // the stored selection.
    m_accountButton->setText(shown.account ? shown.account->display() : QStringLiteral("اختيار حساب"));
    m_accountButton->setToolTip(m_accountButton->text());
    // Hidden in cash mode, where clearing the selection would just lead rows() to pick a cash
    // account again.
    m_clearAccount->setVisible(!m_selectedAccount.isEmpty() && !m_cashMode);
    m_refreshButton->setText(m_refreshing ? kRefreshing : kRefresh);
    m_exportButton->setEnabled(!m_exporting);
    m_exportButton->setText(m_exporting ? kExporting : kExport);
    m_cashBox->setVisible(m_cashMode);
    m_cashNote->setVisible(m_cashMode);
    fillChoices();
    // A running refresh takes precedence; after it, the ledger's own flag tells whether the data
    // came from the server or from this device.
    m_status->setText(m_period.label + QStringLiteral(" • ") +
                      (m_refreshing ? QStringLiteral("جارٍ تحديث السجل • عرض البيانات المحفوظة")
                       : m_ledger->refreshed ? QStringLiteral("تم تحديث السجل من الخادم")
                                             : QStringLiteral("عرض البيانات المحفوظة على هذا الجهاز")));
    m_pendingNote->setVisible(m_ledger->hasPendingLegs());
    // Explains what a positive or negative balance means, which applies to the balances of persons
    // and not to other accounts.
    m_personNote->setVisible(shown.account && shown.account->kind == QLatin1String("person"));

    // Placed before the check for empty rows, so the balances remain visible when the filters hide
    // every movement.
    if (shown.statement) m_body->addWidget(statementCard(*shown.statement));
    const int count = int(shown.entries.size());
    if (count == 0) {
        auto* empty = statisticsText(QStringLiteral("لا توجد حركات مطابقة"), this, 14);
        empty->setObjectName(QStringLiteral("statistics.ledgerTable"));
        m_body->addWidget(card(empty, this));
        return;
    }
    // Rounded up, and at least 1 here because the count is above zero. The page is then brought
    // into range, as a refresh or a new period may leave fewer rows: with 3 pages, a stored page 5
    // becomes 2, the last one counted from 0.
    const int pages = (count + kPageSize - 1) / kPageSize;
    m_page = std::clamp(m_page, 0, pages - 1);
    auto* tableBox = new QWidget(this);
    tableBox->setObjectName(QStringLiteral("statistics.ledgerTable"));
    PageHelpTarget::attach(tableBox, tableBox->objectName());
    auto* tableColumn = new QVBoxLayout(tableBox);
    // Captured by the callbacks below in place of this, so a call that comes after the view is
    // gone does nothing.
    QPointer<StatisticsLedgerView> self(this);
    QTableWidget* grid = StatisticsLedgerTable::table(
        shown.entries, m_page, kPageSize, m_cashMode,
        [self](LedgerOperation* op) {
            if (self) self->openDetails(*op);
        },
        tableBox);
    grid->horizontalScrollBar()->setValue(m_tableScroll);
    tableColumn->addWidget(grid);
    tableColumn->addWidget(StatisticsLedgerTable::pagination(
        count, m_page, kPageSize,
        [self](int page) {
            if (!self) return;
            self->m_page = page;
            // Queued, because the button just clicked sits in the card that render() removes. The
            // redraw runs after the click has been handled, and the view is checked again as it
            // may have gone by then.
            QMetaObject::invokeMethod(
                self,
                [self] {
                    if (self) self->render();
                },
                Qt::QueuedConnection);
        },
        tableBox));
    m_body->addWidget(card(tableBox, this));
}

// Lists the statement's figures: opening balance, movements, carried balance if any, and closing
// balance. They cover all of the account's legs in the statement, whatever rows the filters leave
// in the table.
QWidget* StatisticsLedgerView::statementCard(const LedgerStatement& s) {
    auto* box = new QWidget(this);
    box->setObjectName(QStringLiteral("ledger-statement"));
    auto* column = new QVBoxLayout(box);
    column->addWidget(statisticsText(s.account.display(), box, 15, QFont::Bold));
    const QString unit = QLatin1Char(' ') + s.account.unit;
    QStringList lines{QStringLiteral("أول المدة: ") +
                      (s.openingKnown ? statsMoney(s.opening) : QStringLiteral("غير متاح")) + unit};
    // In cash mode the totals are receipts and payments worked out by LedgerCashTotals; other
    // accounts show the statement's own inflow and outflow. Net adjustments are listed when they
    // are not zero.
    if (m_cashMode) {
        const LedgerCashTotals cash(s);
        lines << QStringLiteral("المقبوضات: ") + statsMoney(cash.receipts)
              << QStringLiteral("المدفوعات: ") + statsMoney(cash.payments);
        if (cash.adjustments != 0) lines << QStringLiteral("صافي التسويات: ") + statsMoney(cash.adjustments);
    } else {
        lines << QStringLiteral("زيادة: ") + statsMoney(s.inflow) << QStringLiteral("نقص: ") + statsMoney(s.outflow);
    }
    if (s.carried != 0) lines << QStringLiteral("رصيد مرحّل: ") + statsMoney(s.carried);
    lines << QStringLiteral("آخر المدة: ") + (s.closingKnown ? statsMoney(s.closing) : QStringLiteral("غير متاح")) +
                 unit;
    auto* figures = statisticsText(lines.join(QStringLiteral("   •   ")), box, 13, QFont::DemiBold);
    figures->setObjectName(QStringLiteral("ledger-statement-figures"));
    column->addWidget(figures);
    // If either end of the period has no documented balance, the reader is told the date from
    // which this account's balances start.
    if (!s.openingKnown || !s.closingKnown)
        column->addWidget(statisticsText(QStringLiteral("تبدأ الأرصدة الموثقة لهذا الحساب من ") +
                                             statsDate(s.firstCheckpointAt) +
                                             QStringLiteral("؛ الرصيد الأقدم غير متاح."),
                                         box, 12));
    column->addWidget(statisticsText(QStringLiteral("الأرصدة محسوبة من كامل حركات الحساب في الفترة؛ البحث ونوع الحركة "
                                                    "يحددان الصفوف الظاهرة فقط."),
                                     box, 12));
    return card(box, this);
}

void StatisticsLedgerView::openDetails(const LedgerOperation& operation) {
    StatisticsLedgerTable::showDetails(operation, this);
}

// Lets the user choose an account from a searchable list. Closing the dialog without a choice
// changes nothing; choosing one turns on statement mode.
void StatisticsLedgerView::pickAccount() {
    if (!m_ledger) return;
    QDialog dialog(this);
    dialog.setObjectName(QStringLiteral("ledger-account-picker"));
    dialog.setWindowTitle(QStringLiteral("اختيار الحساب"));
    dialog.setLayoutDirection(Qt::RightToLeft);
    dialog.resize(550, 440);
    auto* column = new QVBoxLayout(&dialog);
    auto* search = new QLineEdit(&dialog);
    search->setObjectName(QStringLiteral("ledger-account-search"));
    search->setPlaceholderText(QStringLiteral("بحث باسم العميل أو الصنف أو الحساب"));
    auto* list = new QListWidget(&dialog);
    list->setObjectName(QStringLiteral("ledger-account-list"));
    column->addWidget(search);
    column->addWidget(list, 1);
    auto* buttons = new QDialogButtonBox(&dialog);
    buttons->addButton(QStringLiteral("إغلاق"), QDialogButtonBox::RejectRole);
    connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    column->addWidget(buttons);
    // In cash mode the list holds cash accounts alone, without the "all accounts" entry, since
    // that mode needs one of them.
    const bool cashOnly = m_cashMode;
    // Rebuilds the list for the present search text; used once for the empty search and then on
    // each change. The ledger is read through the member each time, so one that arrives while the
    // dialog is open is used from the next keystroke.
    auto fill = [this, list, cashOnly](const QString& text) {
        list->clear();
        if (!cashOnly) {
            auto* all = new QListWidgetItem(QStringLiteral("كل الحسابات"), list);
            // An empty key stands for all accounts; taking this entry clears the selection.
            all->setData(Qt::UserRole, QString());
        }
        for (const LedgerAccount& account : m_ledger->accounts) {
            if (cashOnly && !account.isCash()) continue;
            if (!account.display().contains(text, Qt::CaseInsensitive)) continue;
            auto* item = new QListWidgetItem(account.label + QLatin1Char('\n') + account.kindLabel(), list);
            // The key is stored and not a pointer to the account, so the choice remains valid if
            // the ledger is replaced while the dialog is open.
            item->setData(Qt::UserRole, account.key);
            if (account.key == m_selectedAccount) item->setIcon(style()->standardIcon(QStyle::SP_DialogApplyButton));
        }
        // Typing picks the first matching account; an empty search offers "كل الحسابات" first.
        list->setCurrentRow(text.isEmpty() || cashOnly ? 0 : std::min(1, int(list->count()) - 1));
    };
    fill(QString());
    connect(search, &QLineEdit::textChanged, &dialog, fill);
    QString chosen;
    // Needed besides the key, because an empty key is a real choice and cannot also mean that the
    // dialog was closed.
    bool picked = false;
    // Shared by click, activation and Enter in the search field. The list may have no current row,
    // hence the null check. Where one click sends both list signals, the second call repeats the
    // same choice.
    auto take = [&](QListWidgetItem* item) {
        if (!item) return;
        chosen = item->data(Qt::UserRole).toString();
        picked = true;
        dialog.accept();
    };
    connect(list, &QListWidget::itemActivated, &dialog, take);
    connect(list, &QListWidget::itemClicked, &dialog, take);
    connect(search, &QLineEdit::returnPressed, &dialog, [&] { take(list->currentItem()); });
    search->setFocus();
    QPointer<StatisticsLedgerView> self(this);
    dialog.exec();
    // The dialog ran its own event loop, so the view is checked before its members are used again.
    if (!self || !picked) return;
    filter([this, chosen] {
        m_selectedAccount = chosen;
        // Choosing "all accounts" leaves statement mode, which needs a single account.
        m_statementMode = !chosen.isEmpty();
    });
}

// Exports every row that passes the filters, not just the page on screen. The guard allows one
// export at a time, and the busy flag is cleared after success, cancellation or a reported error
// alike.
QCoro::Task<void> StatisticsLedgerView::exportLedger(bool excel) {
    if (m_exporting || !m_ledger) co_return;
    const Rows shown = rows();
    StatisticsLedgerExport exported;
    // Shared ownership is needed here: the operations and legs below are bare pointers into this
    // ledger, and a refresh may replace m_ledger while the export is waiting.
    exported.ledger = m_ledger;
    exported.period = m_period;
    exported.operations = shown.operations;
    exported.statement = shown.statement;
    // Entries without a leg have no balance to list among the movements; their operations are
    // still passed in the operations list.
    for (const LedgerTableEntry& entry : shown.entries)
        if (entry.leg) exported.legs.append(entry.leg);
    exported.filterText = filterText();
    exported.generatedAt = QDateTime::currentDateTime();
    exported.fromDeviceCache = !m_ledger->refreshed;
    exported.cashOnly = m_cashMode;
    // Set before rendering, so the button shows its busy text and is disabled while the export
    // runs.
    m_exporting = true;
    render();
    QPointer<StatisticsLedgerView> self(this);
    try {
        if (excel) {
            // A cancelled save dialog returns false and ends without a notice.
            if (exported.saveExcel(this)) TopBarNotice::of(this).showSuccess(QStringLiteral("تم حفظ سجل الحركات"));
        } else {
            co_await exported.printPdf(m_router);
        }
    } catch (const std::exception& error) {
        TopBarNotice::of(self).showError(QStringLiteral("تعذر تصدير السجل: ") + errorText(error));
    }
    // Printing may have taken longer than the view lived, so its members are left alone if it is
    // gone.
    if (!self) co_return;
    m_exporting = false;
    render();
}
