/*
 * Builds the statistics page from a stored report and replaces the whole widget tree whenever
 * something that shapes it changes. A new report, a permission change, a section choice, the
 * comparison toggle and a resize into another layout all end in rebuild(), which does nothing
 * until setReport() has run once. rebuild() picks an allowed section, then joins the header, an
 * optional sidebar and the section's body inside a scroll area. What has to outlive a rebuild sits
 * in members: the selected section, scroll positions, ranking sort, comparison choice, and the
 * trend and ledger widgets, which are moved back to the dashboard before the old content is
 * deleted.
 */
#include "features/statistics/statistics_dashboard.h"

#include "errors/tavlem_error.h"
#include "features/statistics/export/statistics_export.h"
#include "features/statistics/ledger/statistics_ledger_view.h"
#include "features/statistics/statistics_cards.h"
#include "features/statistics/statistics_entries_screen.h"
#include "features/statistics/statistics_metrics.h"
#include "features/statistics/statistics_scroll_area.h"
#include "features/statistics/statistics_trend.h"
#include "features/statistics/statistics_workspace.h"
#include "money/money.h"
#include "services/permission_access.h"
#include "services/shop_context.h"
#include "ui/help/page_help.h"
#include "ui/theme/tavlem_colors.h"
#include "ui/theme/tavlem_theme.h"
#include "ui/widgets/keyboard_navigation_host.h"
#include "ui/widgets/keyboard_navigation_markers.h"
#include "ui/widgets/top_bar_notice.h"

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <memory>

namespace {

// Starts with a space so that it can be appended straight to the text from statsMoney(), which
// adds no currency itself.
const QString kCurrency = QStringLiteral(" ج.م");

// The first-use coach points at the cash section's entry, in the sidebar or among the chips.
void markCoachEntry(QWidget* entry, int index) {
    // The sidebar and the chips are never built together, so at most one entry on the page carries
    // this mark; the phone form builds neither and has none.
    if (index == StatisticsWorkspace::kCashSection)
        PageHelpTarget::attach(entry, QStringLiteral("coach.statistics.cash"));
}
// The button of the section shown: the keyboard's first stop on the page.
const QString kShownSectionGroup = QStringLiteral("statistics-shown-section");

} // namespace

QString statsMoney(double value) { return Money::groupedText(value); }

// An invalid time gives the "not recorded" text. Callers for which a missing bound means something
// else, such as an open end or the start of the records, test isValid() before they call this.
QString statsDate(const QDateTime& time) {
    if (!time.isValid()) return QStringLiteral("غير مسجل");
    return time.toLocalTime().toString(QStringLiteral("yyyy/MM/dd HH:mm"));
}

// The page stays empty after construction: m_root gets its first widget when a report arrives.
StatisticsDashboard::StatisticsDashboard(ShopContext& shop, PdfPrintRouter& router, QWidget* parent)
    : QWidget(parent), m_router(router) {
    setObjectName(QStringLiteral("statistics-dashboard"));
    setLayoutDirection(Qt::RightToLeft);
    m_root = new QVBoxLayout(this);
    m_root->setContentsMargins(0, 0, 0, 0);
    m_root->setSpacing(0);
    // Permissions are read while the content is being built (sections, export button, profit
    // figures), so a change shows only after a rebuild.
    connect(&shop, &ShopContext::permissionsChanged, this, [this] { rebuild(); });
    // The trend is created once and kept hidden as the dashboard's own child. overview() moves it
    // into the content and rebuild() takes it back, so its callback below needs setting only here.
    m_trend = new StatisticsTrend(this);
    m_trend->hide();
    m_trend->setOpenEntries(
        [this](const QList<StatisticsEntry>& rows) { openEntries(QStringLiteral("عمليات النقطة المحددة"), rows, {}); });
}

void StatisticsDashboard::setSectionActions(StatisticsSectionActions actions) {
    // The caller's openEntries and selectSection are always replaced by the two handlers below;
    // the other actions are kept as given. Nothing is rebuilt here, so sectionContent() hands the
    // new set over on its next run.
    m_actions = std::move(actions);
    m_actions.openEntries = [this](const QString& title, const QList<StatisticsEntry>& rows, const QString& formula) {
        openEntries(title, rows, formula);
    };
    m_actions.selectSection = [this](int index) { selectSection(index); };
}

void StatisticsDashboard::openEntries(const QString& title, const QList<StatisticsEntry>& rows,
                                      const QString& formula) {
    if (PageHelpScope::isActive(this)) return; // a tour shows the figures, it opens nothing
    // The period label is read from m_report at the moment of opening, so the list carries the
    // period of the report now held.
    StatisticsEntriesScreen::open(this, title, rows, m_report.period.label, formula);
}

// Puts two widgets side by side on a page at least 1000 wide and stacks them below that.
// layoutFor() tests the same 1000, so crossing it in a resize triggers a rebuild; change both
// together or the arrangement goes stale.
QWidget* StatisticsDashboard::columns(QWidget* first, QWidget* second) {
    auto* box = new QWidget(this);
    // The dashboard's width decides, because the new box has not been laid out yet and its own
    // width means nothing.
    QBoxLayout* layout = width() >= 1000 ? static_cast<QBoxLayout*>(new QHBoxLayout(box)) : new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(16);
    // Side by side the stretch factors aim at two thirds to one third: 1016 of width less the 16
    // of spacing gives about 667 and 333, as far as the widgets' minimum sizes allow.
    layout->addWidget(first, 2, Qt::AlignTop);
    layout->addWidget(second, 1, Qt::AlignTop);
    return box;
}

// Builds the body for m_selectedSection, which rebuild() has already limited to an allowed index.
// Index 4 has no case of its own and takes the balances in the default branch. The sales section
// gets a pointer to m_rankingSort, so the chosen sort survives the widgets that changed it.
QWidget* StatisticsDashboard::sectionContent() {
    switch (m_selectedSection) {
    case 0:
        return overview();
    case 1:
        return StatisticsSections::sales(
            m_report, &m_rankingSort,
            [this] {
                // Queued, so the rebuild starts only after the section's code that asked for it
                // has returned to the event loop, rather than replacing that section in the middle
                // of its own call.
                QMetaObject::invokeMethod(
                    this, [this] { rebuild(); }, Qt::QueuedConnection);
            },
            m_actions, this);
    case 2:
        return StatisticsSections::inventory(m_report, m_actions, this);
    case 3:
        return StatisticsSections::maintenance(m_report, m_actions, this);
    case 5:
        return ledgerSection();
    default:
        return StatisticsSections::balances(m_report, m_actions, this);
    }
}

// Returns null on the ledger section or without the export right, so both uses in header() have to
// allow for a missing button. The menu is a child of the button and goes with it when the content
// is replaced.
QPushButton* StatisticsDashboard::exportButton(QWidget* parent) {
    if (m_selectedSection == StatisticsWorkspace::kLedgerSection ||
        !PermissionAccess::can(QStringLiteral("statistics.export")))
        return nullptr;
    auto* button = new QPushButton(parent);
    button->setObjectName(QStringLiteral("statistics.options"));
    button->setText(m_exporting ? QStringLiteral("جارٍ التصدير…") : QStringLiteral("تصدير"));
    button->setToolTip(QStringLiteral("تصدير التقرير"));
    button->setEnabled(!m_exporting);
    auto* menu = new QMenu(button);
    menu->setLayoutDirection(Qt::RightToLeft);
    connect(menu->addAction(QStringLiteral("تقرير PDF والطباعة")), &QAction::triggered, this,
            [this] { exportReport(false); });
    connect(menu->addAction(QStringLiteral("تصدير Excel")), &QAction::triggered, this, [this] { exportReport(true); });
    button->setMenu(menu);
    return button;
}

// Runs one export at a time: m_exporting is set before the work starts and a second request
// returns at once. The right is tested again here, at the moment of export, and not only when the
// button was built.
QCoro::Task<void> StatisticsDashboard::exportReport(bool excel) {
    if (m_exporting || !PermissionAccess::check(QStringLiteral("statistics.export"))) co_return;
    m_exporting = true;
    // The PDF path suspends this coroutine, and the dashboard may be destroyed before it resumes.
    // The guarded pointer then turns null, and the last line clears m_exporting only while the
    // object still exists.
    QPointer<StatisticsDashboard> self(this);
    try {
        if (excel) {
            // The success notice depends on the returned value, so a save that reports false
            // passes without a message, while an exception goes to the error notice below.
            if (StatisticsExport::saveExcel(m_report, m_activityLabel, this))
                TopBarNotice::of(this).showSuccess(QStringLiteral("تم حفظ تقرير Excel"));
        } else {
            co_await StatisticsExport::printPdf(m_router, m_report, m_activityLabel);
        }
    } catch (const std::exception& error) {
        TopBarNotice::of(self).showError(QStringLiteral("تعذر تصدير التقرير: ") + errorText(error));
    }
    if (self) m_exporting = false;
}

// The ledger view is created on the first visit only. Later visits pass it the current period and
// generation time and keep the same widget, which is how its own state lasts across sections and
// reports.
QWidget* StatisticsDashboard::ledgerSection() {
    if (!m_ledgerView)
        m_ledgerView = new StatisticsLedgerView(m_report.period, m_report.generatedAt, m_router, this);
    else
        m_ledgerView->setReportContext(m_report.period, m_report.generatedAt);
    // rebuild() hides the view explicitly, and Qt keeps an explicitly hidden child hidden even
    // when its parent appears, so it has to be shown again here.
    m_ledgerView->show();
    return m_ledgerView;
}

// The entry point for data. The flag is set before rebuild(), which returns early without it, and
// the layout is worked out from the current width so that the header and body are built for the
// right form from the start.
void StatisticsDashboard::setReport(const StatisticsReport& report, const QString& activityLabel) {
    m_hasReport = true;
    m_report = report;
    m_activityLabel = activityLabel;
    m_layout = layoutFor(width());
    rebuild();
}

// The widest form is tested first and the chips take what is left between the two bounds. A width
// equal to kSidebarWidth already gets the sidebar, and one equal to kPhoneHeaderWidth still gets
// chips.
StatisticsDashboard::Form StatisticsDashboard::formFor(int w) const {
    if (w >= StatisticsWorkspace::kSidebarWidth) return Form::Sidebar;
    if (w < StatisticsWorkspace::kPhoneHeaderWidth) return Form::Phone;
    return Form::Chips;
}

// Collects every width decision the content depends on, so that two layouts can be compared as a
// whole. The second value looks at the window and the third at the page: a page 580 wide in a
// window of 700 is not narrow by the second but is under 600 by the third. A new width threshold
// used while building belongs here too, otherwise resizing across it changes nothing.
StatisticsDashboard::Layout StatisticsDashboard::layoutFor(int w) const {
    return {formFor(w), statisticsNarrow(this), w < kStatisticsNarrowWidth, w >= 1000};
}

void StatisticsDashboard::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The content is built for a form, the window's narrowness and the page's own widths.
    const Layout layout = layoutFor(event->size().width());
    // Most steps of a drag end here. Going from 1100 to 1200 within one form leaves all four
    // values equal and keeps the widgets, while 990 to 1010 flips the last value and rebuilds.
    if (layout == m_layout) return;
    m_layout = layout;
    rebuild();
}

void StatisticsDashboard::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Each showing of the page asks for the focus anew. If there is no section button yet, because
    // no report has come, the request stays pending and the rebuild() that creates the button
    // fulfils it.
    m_focusPending = true;
    focusSections();
}

// Puts keyboard focus on the button of the current section, once per request. While the page is
// hidden or has no such button the flag stays set, so a later call can still do it; ordinary
// rebuilds without a request leave the focus alone.
void StatisticsDashboard::focusSections() {
    if (!m_focusPending || !isVisible()) return;
    // Sidebar buttons and chips share this name pattern, so one lookup serves both forms; the
    // phone form has neither and falls back to its sections button. Buttons of old content cannot
    // be found, because rebuild() detaches that content from the dashboard before its deletion.
    auto* button = findChild<QPushButton*>(QStringLiteral("statistics-nav-%1").arg(m_selectedSection));
    if (!button) button = findChild<QPushButton*>(QStringLiteral("statistics-phone-sections"));
    if (!button) return;
    // The button has to be marked first, since focusGroup() looks for the group by this name.
    KeyboardNavigationGroup::mark(button, kShownSectionGroup);
    KeyboardNavigationHost::focusGroup(this, kShownSectionGroup);
    m_focusPending = false;
}

void StatisticsDashboard::selectSection(int index) {
    // A section the account may not see falls back to the first allowed one in rebuild().
    if (index == m_selectedSection) return;
    // The index is stored unchecked; rebuild() replaces it when it is not among the allowed
    // sections, so read m_selectedSection only after that call.
    m_selectedSection = index;
    rebuild();
    // The rebuild replaced the section buttons: the keyboard stays on the chosen one.
    m_focusPending = true;
    focusSections();
}

// Tears down the old content and builds the page again from m_report, m_layout and the selected
// section. The order matters: the kept widgets are rescued first, then the old tree is released,
// then the section is validated, and only then are the header and body built, since both read
// m_selectedSection.
void StatisticsDashboard::rebuild() {
    if (!m_hasReport) return;
    // The trend outlives the content it sits in.
    m_trend->hide();
    // The trend may sit deep inside the old content, and deleting a parent deletes its children.
    // Without this move m_trend would dangle after the first rebuild; the ledger view below is
    // moved for the same reason.
    m_trend->setParent(this);
    if (m_ledgerView) { // kept across sections: its filters, mode and page stay
        m_ledgerView->hide();
        m_ledgerView->setParent(this);
    }
    // takeAt() hands over the layout item but does not delete it or its widget, so the item is
    // deleted here and the widget separately. The loop ends when the layout is empty and takeAt()
    // returns null.
    while (QLayoutItem* item = m_root->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            // A control of the old content may be the sender of this rebuild: let it finish first.
            widget->hide();
            widget->setParent(nullptr);
            // Deletion waits for the event loop because a click on a section button reaches this
            // function while that button's signal is still being delivered.
            widget->deleteLater();
        }
        delete item;
    }
    QList<int> allowed;
    for (int i = 0; i < StatisticsWorkspace::kSectionCount; ++i)
        if (StatisticsWorkspace::sectionAllowed(i)) allowed.append(i);
    // With nothing allowed the page holds only this message. m_selectedSection is left as it was,
    // so the earlier choice returns if a later permission change allows it again.
    if (allowed.isEmpty()) {
        auto* none = statisticsText(QStringLiteral("لا توجد أقسام إحصاء مسموح بعرضها لهذا الحساب"), this, 16);
        none->setObjectName(QStringLiteral("statistics-no-sections"));
        none->setAlignment(Qt::AlignCenter);
        m_root->addWidget(none);
        return;
    }
    if (!allowed.contains(m_selectedSection)) m_selectedSection = allowed.first();

    auto* row = new QWidget(this);
    auto* columns = new QHBoxLayout(row);
    columns->setContentsMargins(0, 0, 0, 0);
    columns->setSpacing(0);
    if (m_layout.form == Form::Sidebar) columns->addWidget(sidebar(allowed));
    const bool phone = m_layout.phone;
    // The scroll area receives a pointer to m_scrollPositions, so positions are kept in the
    // dashboard while the area itself is replaced on each rebuild. The sections callback is empty
    // except on a phone layout, and the refresh callback is handed over as it stands at this
    // moment.
    auto* area = new StatisticsScrollArea(
        {.section = m_selectedSection,
         .helpActive = PageHelpScope::isActive(this),
         .header = header(allowed),
         .body = sectionContent(),
         .bodyInset = phone ? 12 : 22,
         .onSections = phone ? std::function<void()>([this] { openSectionSheet(); }) : std::function<void()>(),
         .onRefresh = m_refresh,
         .positions = &m_scrollPositions},
        row);
    // The area takes all the width that the fixed sidebar leaves, or the whole row in the other
    // two forms.
    columns->addWidget(area, 1);
    m_root->addWidget(row);
    focusSections();
}

// Gives the report's details as plain lines, used for the status tooltip and the details box. The
// comparison and last synchronisation lines appear only when those values exist: the text has four
// lines without them and six with both. An invalid end means a period still open and reads "until
// now", and the pending count is listed even when it is zero.
QString StatisticsDashboard::detailsText() const {
    const StatisticsPeriod& period = m_report.period;
    QStringList lines{QStringLiteral("الفترة: ") + period.label + QStringLiteral(" • التوقيت المحلي"),
                      QStringLiteral("من ") + statsDate(period.current.start) + QStringLiteral(" إلى ") +
                          (period.current.end.isValid() ? statsDate(period.current.end) : QStringLiteral("حتى الآن"))};
    if (period.previous)
        lines.append(QStringLiteral("المقارنة: ") + statsDate(period.previous->start) + QStringLiteral(" إلى ") +
                     statsDate(period.previous->end));
    lines.append(QStringLiteral("آخر تحديث للعرض: ") + statsDate(m_report.generatedAt));
    if (m_report.lastSyncAt.isValid())
        lines.append(QStringLiteral("آخر مزامنة على الجهاز: ") + statsDate(m_report.lastSyncAt));
    lines.append(QString::number(m_report.pendingOperations) + QStringLiteral(" عملية محلية تنتظر المزامنة"));
    return lines.join(QLatin1Char('\n'));
}

QWidget* StatisticsDashboard::sidebar(const QList<int>& allowed) {
    // The panel is made a child of the dashboard for now; adding it to the row in rebuild() moves
    // it there, so it is removed along with the row.
    auto* side = new QFrame(this);
    side->setObjectName(QStringLiteral("statistics-sidebar"));
    PageHelpTarget::attach(side, QStringLiteral("statistics.sections"));
    side->setFixedWidth(210);
    side->setStyleSheet(QStringLiteral("#statistics-sidebar { background: white; border-left: 1px solid #D6E3F3; }"));
    auto* column = new QVBoxLayout(side);
    column->addWidget(statisticsText(QStringLiteral("تقارير المحل"), side, 16, QFont::Bold));
    column->addWidget(statisticsText(QStringLiteral("كل ما تحتاجه لمتابعة الأداء"), side, 12));
    for (const int index : allowed) {
        auto* button = new QPushButton(StatisticsWorkspace::title(index), side);
        // focusSections() finds the button by this name, which must stay the same as the one given
        // to the chips.
        button->setObjectName(QStringLiteral("statistics-nav-%1").arg(index));
        markCoachEntry(button, index);
        button->setCheckable(true);
        button->setChecked(index == m_selectedSection);
        button->setFont(TavlemTheme::font(14, index == m_selectedSection ? QFont::Bold : QFont::Normal));
        connect(button, &QPushButton::clicked, this, [this, index] { selectSection(index); });
        column->addWidget(button);
    }
    // The stretch takes the spare height and so pushes the status and update time to the bottom of
    // the panel.
    column->addStretch(1);
    column->addWidget(status(side));
    column->addWidget(statisticsText(QStringLiteral("آخر تحديث للعرض: ") + statsDate(m_report.generatedAt), side, 12));
    column->addWidget(statisticsText(QStringLiteral("التوقيت المحلي"), side, 12));
    return side;
}

QWidget* StatisticsDashboard::status(QWidget* parent) const {
    // Anything below 1 counts as nothing waiting, and the dot's colour and the text test it the
    // same way, so they cannot disagree.
    const int pending = m_report.pendingOperations;
    auto* box = new QWidget(parent);
    box->setObjectName(QStringLiteral("statistics-status"));
    box->setToolTip(detailsText());
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    auto* dot = new QLabel(box);
    dot->setObjectName(QStringLiteral("statistics-status-dot"));
    dot->setFixedSize(7, 7);
    // Amber while local operations wait for upload.
    dot->setStyleSheet(QStringLiteral("background: %1; border-radius: 3px;")
                           .arg(pending < 1 ? QStringLiteral("#0D47A1") : QStringLiteral("#E0A12B")));
    row->addWidget(dot);
    auto* text = statisticsText(pending < 1 ? QStringLiteral("لا توجد عمليات معلقة")
                                            : QString::number(pending) + QStringLiteral(" عملية تنتظر المزامنة"),
                                box, 12);
    text->setObjectName(QStringLiteral("statistics-status-text"));
    row->addWidget(text);
    row->addStretch(1);
    return box;
}

// Builds the scrolling row of section chips and restores its sideways position. That position
// lives in m_scrollPositions under the row's object name, in the same map the scroll area uses, so
// the name has to stay distinct from other keys there.
QWidget* StatisticsDashboard::sectionTabs(const QList<int>& allowed, QWidget* parent) {
    auto* tabs = new QScrollArea(parent);
    tabs->setObjectName(QStringLiteral("statistics-section-tabs"));
    PageHelpTarget::attach(tabs, QStringLiteral("statistics.sections"));
    tabs->setFrameShape(QFrame::NoFrame);
    tabs->setWidgetResizable(true);
    tabs->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    tabs->viewport()->setAutoFillBackground(false); // the header's white shows through
    auto* strip = new QWidget(tabs);
    auto* chips = new QHBoxLayout(strip);
    chips->setContentsMargins(0, 0, 0, 0);
    for (const int index : allowed) {
        auto* chip = new QPushButton(StatisticsWorkspace::title(index), strip);
        chip->setObjectName(QStringLiteral("statistics-nav-%1").arg(index));
        markCoachEntry(chip, index);
        chip->setCheckable(true);
        chip->setChecked(index == m_selectedSection);
        connect(chip, &QPushButton::clicked, this, [this, index] { selectSection(index); });
        chips->addWidget(chip);
    }
    chips->addStretch(1);
    tabs->setWidget(strip);
    // Room for the scroll bar is reserved whether or not it shows, so it never covers the chips: a
    // strip 30 high with a bar of 14 gives 44.
    tabs->setFixedHeight(strip->sizeHint().height() + tabs->horizontalScrollBar()->sizeHint().height());
    // The row is rebuilt on every selection: it goes back to where it was scrolled
    // once its range allows, and only then keeps new positions.
    QScrollBar* bar = tabs->horizontalScrollBar();
    const QString key = tabs->objectName();
    // A key not yet stored yields 0, the row's starting position, so there is nothing to restore
    // and the flag below starts as true.
    const int kept = m_scrollPositions.value(key);
    auto restored = std::make_shared<bool>(kept == 0);
    // Before layout the range is too short and setValue() would clamp the position. With 120 kept,
    // maximums of 0 and 80 are ignored and 200 restores it. If the range never reaches 120, the
    // flag stays false and the stored 120 is not overwritten. The flag is shared because both
    // handlers outlive this function.
    connect(bar, &QScrollBar::rangeChanged, tabs, [bar, kept, restored](int, int maximum) {
        if (*restored || maximum < kept) return;
        *restored = true;
        bar->setValue(kept);
    });
    // A row taken down by a rebuild may still move as it goes: only the shown one counts.
    connect(bar, &QScrollBar::valueChanged, this, [this, key, restored, tabs](int value) {
        if (*restored && tabs->isVisible()) m_scrollPositions.insert(key, value);
    });
    return tabs;
}

// Creates the controls first and then arranges them by form: one title row when wide, separate
// rows on a phone. The activities and export buttons may be null, so each placement tests them.
QWidget* StatisticsDashboard::header(const QList<int>& allowed) {
    auto* box = new QFrame(this);
    box->setObjectName(QStringLiteral("statistics-header"));
    box->setStyleSheet(QStringLiteral("#statistics-header { background: white; border-bottom: 1px solid #D6E3F3; }"));
    auto* column = new QVBoxLayout(box);
    const int pad = m_layout.form == Form::Sidebar ? 24 : 14;
    column->setContentsMargins(pad, 12, pad, 12);
    const QString start = m_report.period.current.start.isValid() ? statsDate(m_report.period.current.start)
                                                                  : QStringLiteral("بداية السجل");
    const QString end =
        m_report.period.current.end.isValid() ? statsDate(m_report.period.current.end) : QStringLiteral("حتى الآن");
    auto* titleRow = new QHBoxLayout;
    auto* title = statisticsText(QStringLiteral("لوحة الإحصاء"), box, 20, QFont::Bold);
    title->setObjectName(QStringLiteral("statistics-title"));
    titleRow->addWidget(title);
    titleRow->addStretch(1);
    auto* period = new QPushButton(m_report.period.label, box);
    period->setObjectName(QStringLiteral("statistics-period"));
    PageHelpTarget::attach(period, QStringLiteral("statistics.period"));
    // The period, activities and refresh callbacks are optional; calling an empty std::function
    // would throw, so a click without one does nothing.
    connect(period, &QPushButton::clicked, this, [this] {
        if (m_choosePeriod) m_choosePeriod();
    });
    const bool phone = m_layout.form == Form::Phone;
    const bool ledger = m_selectedSection == StatisticsWorkspace::kLedgerSection;
    // The ledger filters its own rows; the wide header offers activities only with the export right.
    QPushButton* activities = nullptr;
    if (!ledger && (phone || PermissionAccess::can(QStringLiteral("statistics.export")))) {
        activities = new QPushButton(m_activityLabel, box);
        activities->setObjectName(QStringLiteral("statistics-activities"));
        PageHelpTarget::attach(activities, QStringLiteral("statistics.activities"));
        activities->setMaximumWidth(200);
        connect(activities, &QPushButton::clicked, this, [this] {
            if (m_openActivities) m_openActivities();
        });
    }
    const QString details = detailsText();
    auto* info = new QPushButton(QStringLiteral("بيانات التقرير"), box);
    info->setObjectName(QStringLiteral("statistics-details-button"));
    info->setToolTip(details);
    // The text is copied into the handler, which runs long after this function has returned. It
    // stays in step with the report because a new report builds a new button.
    connect(info, &QPushButton::clicked, this, [this, details] {
        QMessageBox box(QMessageBox::NoIcon, QStringLiteral("بيانات التقرير"), details, QMessageBox::NoButton, this);
        box.addButton(QStringLiteral("إغلاق"), QMessageBox::RejectRole);
        box.setTextInteractionFlags(Qt::TextSelectableByMouse);
        box.exec();
    });
    auto* refresh = new QPushButton(QStringLiteral("تحديث"), box);
    refresh->setObjectName(QStringLiteral("statistics-refresh"));
    connect(refresh, &QPushButton::clicked, this, [this] {
        if (m_refresh) m_refresh();
    });
    QPushButton* exporter = exportButton(box);
    if (!phone) {
        titleRow->addWidget(period);
        if (activities) titleRow->addWidget(activities);
        titleRow->addWidget(refresh);
        if (exporter) {
            PageHelpTarget::attach(exporter, QStringLiteral("statistics.options"));
            titleRow->addWidget(exporter);
        }
        titleRow->addWidget(info);
    } else if (m_report.pendingOperations > 0) {
        auto* badge = statisticsText(QString::number(m_report.pendingOperations), box, 11, QFont::Bold);
        badge->setObjectName(QStringLiteral("statistics-pending-badge"));
        badge->setToolTip(details);
        badge->setStyleSheet(QStringLiteral("background: #E0A12B; color: white; border-radius: 8px; padding: 0 5px;"));
        // Index 1 is just after the title and before the stretch, so the badge sits next to the
        // title instead of at the far end of the row.
        titleRow->insertWidget(1, badge);
    }
    column->addLayout(titleRow);
    if (!phone) column->addWidget(statisticsText(StatisticsWorkspace::subtitle(m_selectedSection), box, 13));
    auto* range = statisticsText(start + QStringLiteral(" • ") + end, box, 12);
    range->setObjectName(QStringLiteral("statistics-range"));
    // Beside the comparison and the status the bounds keep to one line.
    if (!phone) range->setWordWrap(false);
    auto* rangeLine = new QHBoxLayout;
    rangeLine->addWidget(range);
    column->addLayout(rangeLine);
    // The toggle needs an earlier period to compare with. m_compare keeps its value when the
    // toggle is absent, so the choice comes back with the next period that has one.
    if (!ledger && m_report.period.previous) {
        auto* compare = new QPushButton(QStringLiteral("مقارنة بالفترة السابقة"), box);
        compare->setObjectName(QStringLiteral("statistics-compare"));
        compare->setCheckable(true);
        compare->setChecked(m_compare);
        connect(compare, &QPushButton::toggled, this, [this](bool on) {
            m_compare = on;
            // The toggle is part of the header that rebuild() discards, so the rebuild waits until
            // its signal has been handled.
            QMetaObject::invokeMethod(
                this, [this] { rebuild(); }, Qt::QueuedConnection);
        });
        if (phone)
            column->addWidget(compare, 0, Qt::AlignLeading);
        else
            rangeLine->addWidget(compare);
    }
    // Beside the sidebar the status stands in its panel; without it, here while uploads wait.
    if (m_layout.form == Form::Chips && m_report.pendingOperations > 0) rangeLine->addWidget(status(box));
    rangeLine->addStretch(1);

    if (phone) {
        // Two rows, so that a phone-wide page never needs to scroll sideways.
        auto* choices = new QHBoxLayout;
        choices->addWidget(period, 1);
        if (activities) choices->addWidget(activities, 1);
        column->addLayout(choices);
        // The report's options: hidden as a whole, refresh and details too, without the export right.
        auto* options = new QWidget(box);
        options->setObjectName(QStringLiteral("statistics-phone-options"));
        PageHelpTarget::attach(options, QStringLiteral("statistics.options"));
        auto* actions = new QHBoxLayout(options);
        actions->setContentsMargins(0, 0, 0, 0);
        for (QPushButton* button : {refresh, exporter, info}) {
            // The export button is null on the ledger or without the right; the remaining buttons
            // then share the row's width equally.
            if (!button) continue;
            button->setParent(options);
            actions->addWidget(button, 1);
        }
        column->addWidget(options);
        auto* sections =
            new QPushButton(StatisticsWorkspace::title(m_selectedSection) + QStringLiteral(" • الأقسام"), box);
        sections->setObjectName(QStringLiteral("statistics-phone-sections"));
        PageHelpTarget::attach(sections, QStringLiteral("statistics.sections"));
        connect(sections, &QPushButton::clicked, this, &StatisticsDashboard::openSectionSheet);
        column->addWidget(sections);
    } else if (m_layout.form == Form::Chips) {
        column->addWidget(sectionTabs(allowed, box));
    }
    return box;
}

// Offers the sections as a menu on the phone form, where there are no section buttons. The list is
// not filtered by permission: choosing a section that is not allowed ends in rebuild(), which
// shows the first allowed one instead.
void StatisticsDashboard::openSectionSheet() {
    QMenu menu(this);
    menu.setObjectName(QStringLiteral("statistics-section-sheet"));
    menu.setTitle(QStringLiteral("أقسام الإحصاء"));
    for (int index = 0; index < StatisticsWorkspace::kSectionCount; ++index) {
        QAction* action = menu.addAction(StatisticsWorkspace::title(index));
        action->setCheckable(true);
        action->setChecked(index == m_selectedSection);
        connect(action, &QAction::triggered, this, [this, index] { selectSection(index); });
    }
    // exec() blocks until the menu closes, which lets the menu live on the stack; a chosen section
    // is already applied when it returns.
    menu.exec(mapToGlobal(QPoint(0, 0)));
}

// Builds the first section: an optional filter notice, the block of figures, the trend beside the
// sources, and the alerts beside the quick indicators. Each figure carries a test that picks its
// entries, so opening it lists the rows behind it.
QWidget* StatisticsDashboard::overview() {
    auto* box = new QWidget(this);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    const StatisticsTotals& t = m_report.current;
    const StatisticsTotals& p = m_report.previous;
    const bool filtered = t.filtered;
    if (filtered) {
        auto* notice =
            statisticsText(QStringLiteral("النتائج تخص الأنشطة المحددة؛ المصروفات العامة غير موزعة عليها."), box, 13);
        notice->setObjectName(QStringLiteral("statistics-filter-notice"));
        notice->setStyleSheet(
            QStringLiteral("background: #FFF4DC; border: 1px solid #E0A12B; border-radius: 8px; padding: 8px;"));
        column->addWidget(notice);
    }
    const auto money = [](double v) { return statsMoney(v) + kCurrency; };
    const auto change = StatisticsReport::change;
    // Net is activity profit less expenses, for example 5000 − 1200 = 3800, and the earlier period
    // is worked out the same way so that the change compares like with like.
    const double net = t.activityProfit - t.expenses;
    const double previousNet = p.activityProfit - p.expenses;
    const std::optional<double> margin = t.margin();

    const auto goods = [](const StatisticsEntry& e) { return e.kind == QLatin1String("category"); };
    // The returned test keeps only the pointer and is run later, when a figure is opened, so the
    // argument has to outlive this function; string literals do.
    const auto goodsOf = [](const char* type) {
        return [type](const StatisticsEntry& e) {
            return e.kind == QLatin1String("category") && e.invoiceType == QLatin1String(type);
        };
    };
    const auto all = [](const StatisticsEntry&) { return true; };
    // This test and the one for adjustments are exact opposites: each entry falls under either the
    // gross figure or the expenses, and the net figure lists both groups together.
    const auto profitable = [](const StatisticsEntry& e) { return e.kind != QLatin1String("adjustment"); };
    const auto adjustments = [](const StatisticsEntry& e) { return e.kind == QLatin1String("adjustment"); };
    // Holds every figure whatever the permissions; the order list further down decides which are
    // shown. Under an activity filter the expenses show a text instead of an amount and carry no
    // change. The margin is optional: 12.34 reads "12.3%", and a missing value reads "not
    // available".
    const QList<StatisticsMetric> metrics = {
        {.id = QStringLiteral("sales"),
         .label = QStringLiteral("صافي مبيعات البضاعة"),
         .value = money(t.goodsNetSales),
         .help = QStringLiteral("مبيعات البضاعة ناقص مرتجعاتها خلال الفترة؛ لا تشمل تحويلات المحافظ أو الصيانة."),
         .icon = QStringLiteral("🛒"),
         .change = change(t.goodsNetSales, p.goodsNetSales),
         .rows = goods},
        {.id = QStringLiteral("gross"),
         .label = QStringLiteral("ربح الأنشطة قبل المصروفات"),
         .value = money(t.activityProfit),
         .help = QStringLiteral("ربح البضاعة والصيانة وأرباح الخدمات قبل المصروفات العامة."),
         .icon = QStringLiteral("📈"),
         .change = change(t.activityProfit, p.activityProfit),
         .rows = profitable},
        {.id = QStringLiteral("expenses"),
         .label = QStringLiteral("المصروفات المسجلة"),
         .value = filtered ? QStringLiteral("غير موزعة") : money(t.expenses),
         .help = QStringLiteral("المصروفات العامة تظهر مع كل الأنشطة؛ لا يتم توزيعها تخمينيًا على الأقسام."),
         .icon = QStringLiteral("💸"),
         .change = filtered ? std::nullopt : change(t.expenses, p.expenses),
         .rows = adjustments,
         .lowerBetter = true,
         .phoneInline = true},
        {.id = QStringLiteral("net"),
         .label = filtered ? QStringLiteral("ربح الأنشطة المحددة") : QStringLiteral("صافي الربح المسجل"),
         .value = money(net),
         .help = filtered ? QStringLiteral("قبل توزيع المصروفات العامة.")
                          : QStringLiteral(
                                "ربح الأنشطة − صافي المصروفات المسجلة. راجع تنبيهات التكلفة قبل الاعتماد على النتيجة."),
         .icon = QStringLiteral("💰"),
         .change = change(net, previousNet),
         .rows = all,
         .featured = true},
        {.id = QStringLiteral("count"),
         .label = QStringLiteral("عدد فواتير بيع البضاعة"),
         .value = QString::number(t.saleInvoiceIds.size()),
         .icon = QStringLiteral("🧾"),
         .change = change(t.saleInvoiceIds.size(), p.saleInvoiceIds.size()),
         .rows = goodsOf("SALE"),
         .compact = true},
        {.id = QStringLiteral("average"),
         .label = QStringLiteral("متوسط قيمة الفاتورة"),
         .value = money(t.averageInvoice()),
         .help = QStringLiteral("صافي مبيعات البضاعة ÷ عدد فواتير البيع؛ يشمل أثر المرتجعات المسجلة في الفترة."),
         .icon = QStringLiteral("⚖"),
         .change = change(t.averageInvoice(), p.averageInvoice()),
         .rows = goods,
         .compact = true},
        {.id = QStringLiteral("returns"),
         .label = QStringLiteral("مرتجعات البضاعة"),
         .value = money(t.goodsReturns),
         .icon = QStringLiteral("↩"),
         .change = change(t.goodsReturns, p.goodsReturns),
         .rows = goodsOf("RETURN_SALE"),
         .compact = true,
         .lowerBetter = true},
        {.id = QStringLiteral("margin"),
         .label = filtered ? QStringLiteral("هامش ربح الأنشطة المحددة") : QStringLiteral("هامش الربح المسجل"),
         .value = margin ? QString::number(*margin, 'f', 1) + QStringLiteral("%") : QStringLiteral("غير متاح"),
         .help = QStringLiteral(
             "الربح ÷ (صافي مبيعات البضاعة + إيراد الصيانة + صافي أرباح الخدمات). لا يُحسب عند إيراد صفر أو سالب."),
         .icon = QStringLiteral("٪"),
         .rows = all,
         .compact = true},
    };
    const bool profit = PermissionAccess::can(QStringLiteral("statistics.profit"));
    // Without the profit right, gross, net and margin are left out, and five of the eight figures
    // go to the block.
    const QStringList order =
        profit ? QStringList{QStringLiteral("sales"),   QStringLiteral("gross"), QStringLiteral("expenses"),
                             QStringLiteral("net"),     QStringLiteral("count"), QStringLiteral("average"),
                             QStringLiteral("returns"), QStringLiteral("margin")}
               : QStringList{QStringLiteral("sales"), QStringLiteral("expenses"), QStringLiteral("count"),
                             QStringLiteral("average"), QStringLiteral("returns")};
    // Comparing needs both the user's choice and an earlier period, since m_compare may still be
    // true from a period that had one.
    StatisticsMetricBlock::Spec block{.profit = profit, .comparing = m_compare && m_report.period.previous.has_value()};
    // The order list sets the sequence and the metrics list supplies the content. An id without a
    // match is skipped silently, so a new figure must be added to both, under the same id.
    for (const QString& id : order)
        for (const StatisticsMetric& metric : metrics)
            if (metric.id == id) block.metrics.append(metric);
    block.openDetails = [this](const StatisticsMetric& metric) {
        // The rows are selected from m_report at the moment of the click, not when the figures are
        // built.
        openEntries(metric.label, m_report.where(metric.rows), metric.help);
    };
    column->addWidget(new StatisticsMetricBlock(std::move(block), box));
    column->addSpacing(8); // 20 between the figures and what follows

    m_trend->setReport(m_report, m_compare);
    auto* trendBody = new QWidget(box);
    auto* trendColumn = new QVBoxLayout(trendBody);
    trendColumn->setContentsMargins(0, 0, 0, 0);
    // From here the trend belongs to this content until the next rebuild() takes it back. The
    // explicit show() is needed because it was hidden explicitly before.
    m_trend->setParent(trendBody);
    m_trend->show();
    trendColumn->addWidget(m_trend);
    QWidget* trend = statisticsSection(QStringLiteral("حركة النشاط"),
                                       QStringLiteral("الإيراد والربح خلال الفترة المختارة"), trendBody, box);
    PageHelpTarget::attach(trend, QStringLiteral("statistics.trend"));
    // The trend is passed first and so gets the larger share of the width on a wide page, or the
    // upper place when the two are stacked.
    column->addWidget(columns(trend, StatisticsSections::sources(m_report, true, m_actions, box)));
    column->addWidget(columns(StatisticsSections::alerts(m_report, m_actions, box),
                              StatisticsSections::quickIndicators(m_report, box)));
    return box;
}
