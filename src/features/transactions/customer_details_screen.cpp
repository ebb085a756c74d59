/*
 * Builds one person's statement page, or with the archive flag the page of that person's archived
 * invoices, from two live lists: the shop's customers and the person's transactions. Each list is
 * stored as it arrives, and refresh() recomputes the ordered rows from both and swaps a newly
 * built body into the scroll area. Until both have come, refresh() only sets the title and the
 * progress bar stays. The bottom bar is built once and only its texts and the net's colour are
 * renewed. The archive and PDF actions are coroutines that wait for a sheet, so they work on
 * groups taken beforehand and check that the page still exists afterwards. An archive write does
 * not touch the rows held here; they change when the live list delivers again.
 */
#include "features/transactions/customer_details_screen.h"

#include "errors/tavlem_error.h"
#include "features/help/page_tour_surface.h"
#include "features/transactions/customer_accounts.h"
#include "features/transactions/statement_sheets.h"
#include "features/transactions/statement_table.h"
#include "features/transactions/transactions_help_previews.h"
#include "money/money.h"
#include "printing/print_document.h"
#include "repositories/customer_repository.h"
#include "repositories/transaction_repository.h"
#include "services/guided_task_events.h"
#include "services/permission_access.h"
#include "ui/help/page_help.h"
#include "ui/theme/tavlem_theme.h"
#include "ui/widgets/pdf_preview_page.h"
#include "ui/widgets/tavlem_list_tile.h"
#include "ui/widgets/tavlem_raised_button.h"
#include "ui/widgets/top_bar_notice.h"
#include "ui/window/window_services.h"
#include "utils/arabic_count.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
// Green marks money received and a net of zero or more; red marks money given and a negative net.
const QColor kGreen(0x2E, 0x7D, 0x32);
const QColor kRed(0xC6, 0x28, 0x28);

// The parent owns the label. Wrapping is on, so a caller that needs a single line turns it off
// afterwards, as badge() does.
QLabel* text(const QString& value, QWidget* parent, int size = 14, bool bold = false) {
    auto* label = new QLabel(value, parent);
    label->setFont(TavlemTheme::font(size, bold ? QFont::Bold : QFont::Normal));
    label->setWordWrap(true);
    return label;
}

QLabel* badge(const QString& value, const QString& name, QWidget* parent) {
    QLabel* label = text(value, parent, 13, true);
    label->setObjectName(name);
    // Undoes the wrapping set by text(): a count must stay on one line inside its rounded
    // background.
    label->setWordWrap(false);
    label->setStyleSheet(
        QStringLiteral("background: #dceafb; color: #0d47a1; border-radius: 10px; padding: 2px 10px;"));
    return label;
}

QLabel* centred(const QString& value, const QString& name, QWidget* parent) {
    QLabel* label = text(value, parent, 15);
    label->setObjectName(name);
    label->setAlignment(Qt::AlignCenter);
    label->setMinimumHeight(120);
    return label;
}

// Replaces the label's whole style sheet, so it fits only labels that carry no other style; a
// badge would lose its background. For kGreen the sheet becomes "color: #2e7d32;".
void paint(QLabel* label, const QColor& colour) {
    label->setStyleSheet(QStringLiteral("color: %1;").arg(colour.name()));
}

// One figure of the bottom bar: its caption over its value.
QLabel* figure(const QString& caption, const QString& name, QHBoxLayout* row, QWidget* parent) {
    auto* box = new QWidget(parent);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(6, 0, 6, 0);
    column->setSpacing(2);
    QLabel* title = text(caption, box, 12);
    title->setAlignment(Qt::AlignCenter);
    title->setStyleSheet(QStringLiteral("color: #5f6f82;"));
    column->addWidget(title);
    // Stays empty until updateBottomBar() fills it, which first happens when both lists have come.
    QLabel* value = text(QString(), box, 15, true);
    value->setObjectName(name);
    value->setAlignment(Qt::AlignCenter);
    column->addWidget(value);
    // The equal stretch lets the figures share the width left beside the fixed-size add button.
    row->addWidget(box, 1);
    return value;
}

QVBoxLayout* bodyColumn(QWidget* body) {
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(8, 8, 8, 8);
    column->setSpacing(8);
    return column;
}

QString money(double value) { return Money::text(value); }
} // namespace

// The watches come last because their callbacks reach refresh(), which needs the scroll area and,
// on the statement, the bottom bar's labels. With this order even a list delivered during the
// watch call finds its widgets in place.
CustomerDetailsScreen::CustomerDetailsScreen(StatementPerson person, CustomerStatementDependencies dependencies,
                                             bool showArchived, TransactionsHelpBody::Config help, QString helpSection,
                                             QWidget* parent)
    : TavlemPage(QString(), parent), m_person(std::move(person)), m_dependencies(std::move(dependencies)),
      m_showArchived(showArchived), m_help(std::move(help)), m_helpSection(std::move(helpSection)) {
    setObjectName(showArchived ? QStringLiteral("archived-invoices-page") : QStringLiteral("customer-statement-page"));
    setLayoutDirection(Qt::RightToLeft);
    // The archived page gets neither the PDF action nor the bottom bar, so m_pdf and the figure
    // labels stay null there and must not be used without a check.
    if (!m_showArchived) {
        m_pdf = addBarAction(QStringLiteral("PDF"), QStringLiteral("تصدير PDF"));
        m_pdf->setObjectName(QStringLiteral("statement.pdf"));
        m_pdf->setAccessibleName(QStringLiteral("تصدير PDF"));
        // Nothing can be exported before the rows are read; buildStatementBody() sets the state
        // again at each rebuild.
        m_pdf->setEnabled(false);
        PageHelpTarget::attach(m_pdf, QStringLiteral("statement.pdf"));
        connect(m_pdf, &QToolButton::clicked, this, [this] { showPdfInvoicesSheet(); });
        buildBottomBar();
    }
    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("statement-scroll"));
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    auto* loading = new QProgressBar(m_scroll);
    loading->setObjectName(QStringLiteral("statement-loading"));
    // An empty range makes the bar a busy indicator without a percentage. The scroll area owns it,
    // and the first refresh() with both lists deletes it like any older body.
    loading->setRange(0, 0);
    loading->setTextVisible(false);
    m_scroll->setWidget(loading);
    // The tour can ask startsWhen long after this constructor, so the lambda holds a guarded
    // pointer and answers false once the page is gone. It also refuses a start while the page is
    // hidden or an archive write is running.
    const QPointer<CustomerDetailsScreen> self(this);
    m_surface = new PageTourSurface(
        m_scroll,
        {.steps = transactionsSheetHelpSteps(showArchived ? QStringLiteral("archived") : QStringLiteral("statement")),
         .controllerTitle = QStringLiteral("دليل كشف الحساب"),
         .launcher = &showTransactionsHelpPreview,
         .name = QStringLiteral("statement"),
         .educationalPreview = m_help.educationalPreview,
         .onExitAllHelp = m_help.onExitAllHelp,
         .parentTitle = m_help.parentTitle,
         .canStart = true,
         .onController = {},
         .showOrb = false,
         .autoStart = false,
         .startsWhen = [self] { return self && self->isVisible() && !self->m_archiveBusy; },
         .previewsParentTitle = QStringLiteral("كشف الحساب"),
         .coveredArea = this,
         .previewSubtitle = QStringLiteral("معاينة تعليمية • كشف الحساب")});
    // The header's and the bottom bar's controls are steps of the tour too.
    PageHelpScope::publish(this, m_surface->controller());
    setBody(m_surface);
    // No list has been read yet, so this call only sets the title.
    refresh();

    m_dependencies.customers->watchCustomersForUser(this, [this](const QList<CustomerModel>& customers) {
        m_customers = customers;
        m_record = CustomerAccounts::firstCustomerById(customers, m_person.customerId);
        // Fills in a blank name only, so a name given at opening or taken once from the record is
        // not replaced here by a later one. It must run before followPersonRows(), which compares
        // and passes on this name.
        if (m_person.customerName.trimmed().isEmpty() && m_record) m_person.customerName = m_record->name.trimmed();
        // A read started now shows the page when its rows come.
        if (!followPersonRows()) refresh();
    });
    // With a name given at opening, this starts the read of the rows without waiting for the
    // customers. If the callback above has already started it, the call changes nothing.
    followPersonRows();
}

// Keeps one read running per name. Example: a page opened with a blank name returns false at
// first; when the customers bring the name, the read starts and the result is true; at the next
// delivery the name is the same, so the result is false and the caller refreshes by itself.
bool CustomerDetailsScreen::followPersonRows() {
    // The rows are found by name too: a name still to come from the record waits for the customers.
    if (m_person.customerName.trimmed().isEmpty() && !m_customers) return false;
    // A running read can still be moved. If the customers came without a record for the id, it
    // began with a blank name, and it is replaced once a later delivery supplies one.
    if (m_rowsFollower && m_followedName == m_person.customerName) return false;
    if (m_rowsFollower) m_rowsFollower->deleteLater();
    // The watch gets this object as its context instead of the page, so one read can be replaced
    // while the page lives on. The page is its parent, so it cannot outlive the page.
    m_rowsFollower = new QObject(this);
    m_followedName = m_person.customerName;
    m_dependencies.transactions->watchPersonTransactions(m_rowsFollower, {m_person.customerId, m_person.customerName},
                                                         [this](const QList<TransactionModel>& rows) {
                                                             m_transactions = rows;
                                                             refresh();
                                                         });
    return true;
}

StatementTable* CustomerDetailsScreen::table() const { return m_table; }

PageHelpController* CustomerDetailsScreen::helpController() const { return m_surface->controller(); }

bool CustomerDetailsScreen::helpBlocked() const { return inventoryHelpBlocked(this, m_help.educationalPreview); }

void CustomerDetailsScreen::refresh() {
    // Both optionals must be filled before the code below dereferences them. An empty list counts
    // as read and leads to the empty message, not to the progress bar.
    if (isLoading()) {
        setTitle((m_showArchived ? QStringLiteral("الفواتير المؤرشفة: ") : QStringLiteral("كشف حساب: ")) +
                 m_person.customerName);
        return;
    }
    // Archived rows are included. Totals, balances, counts and both sheets start from this list,
    // and each body filters it for its own table.
    m_rows = CustomerStatement::rowsOf(m_person, m_record, *m_transactions);
    setTitle((m_showArchived ? QStringLiteral("الفواتير المؤرشفة: ") : QStringLiteral("كشف حساب: ")) +
             m_person.customerName);

    // Read before the body is swapped and set again afterwards, so a live update does not throw
    // the reader back to the top. If the new body is shorter, the scroll bar limits the value to
    // its new range.
    const int scrolled = m_scroll->verticalScrollBar()->value();
    // The new body is built while the old one still exists, and building it points m_table and, on
    // the statement, the archive controls at the new widgets. Deleting the old body then leaves
    // those pointers valid.
    QWidget* body = m_showArchived ? buildArchivedBody() : buildStatementBody();
    // takeWidget() hands ownership back to the caller, so the old body has to be deleted here.
    delete m_scroll->takeWidget();
    m_scroll->setWidget(body);
    // A widget given to a scroll area that is already visible stays hidden until it is shown
    // explicitly.
    body->show();
    // m_table is null when the body shows the empty message instead of a table.
    if (m_table) m_table->followScroll(m_scroll);
    m_scroll->verticalScrollBar()->setValue(scrolled);
    if (!m_showArchived) updateBottomBar();

    if (m_help.educationalPreview) {
        // The example starts once, over the first frame that shows its rows.
        if (!m_previewStarted) {
            // Set before the timer is queued, so a second refresh() arriving before it fires does
            // not start the example twice.
            m_previewStarted = true;
            QTimer::singleShot(0, this, [this] { startPreview(); });
        }
    } else {
        // A page is constructed before it is pushed on its stack, so visibility and position are
        // tested one turn of the event loop later. The event goes out after each refresh that
        // finds the page visible and on top; without a stack, being visible is enough. The timer
        // is bound to the page and is dropped with it.
        QTimer::singleShot(0, this, [this] {
            TavlemPageStack* stack = TavlemPageStack::of(this);
            GuidedTaskEvents* events = WindowServices::eventsOf(this);
            if (events && isVisible() && (!stack || stack->top() == this))
                events->emitEvent(GuidedTaskEventType::customerViewed, {{QStringLiteral("name"), m_person.customerName},
                                                                        {QStringLiteral("id"), m_person.customerId}});
        });
    }
    // Sent when the new body is in place but before the timers above have run.
    emit refreshed();
}

void CustomerDetailsScreen::startPreview() {
    if (!isVisible()) return;
    if (m_helpSection.isEmpty()) {
        m_surface->controller()->start();
        return;
    }
    // The coroutine starts at once and continues without its task object, so nothing has to wait
    // for it here.
    auto task = showPreviewSheet();
    Q_UNUSED(task);
}

QCoro::Task<void> CustomerDetailsScreen::showPreviewSheet() {
    const QPointer<CustomerDetailsScreen> self(this);
    // Held by the coroutine for as long as the sheet is open, so a refresh() that replaces m_rows
    // in the meantime does not disturb the sheet's groups.
    const QList<StatementGroup> groups = CustomerStatement::groups(m_rows);
    // The sheet's own tour runs and it closes after it; what was chosen is dropped.
    if (m_helpSection == QLatin1String("archive"))
        co_await showArchiveInvoicesSelection(this, groups, m_help);
    else if (m_helpSection == QLatin1String("statementPdf"))
        co_await showPdfInvoicesSelection(this, groups, m_help);
    // The page may have been closed during the wait, so self is tested before any member is used.
    // A section name that matches neither sheet comes straight here and closes the page.
    if (self && isVisible()) requestBack();
}

QWidget* CustomerDetailsScreen::buildStatementBody() {
    auto* body = new QWidget;
    QVBoxLayout* column = bodyColumn(body);
    const QList<TransactionModel> shown = CustomerStatement::withArchived(m_rows, false);

    auto* caption = new QHBoxLayout;
    caption->addWidget(text(QStringLiteral("سجل المعاملات الأخير"), body, 16, true), 1);
    caption->addWidget(
        badge(arabicCount(shown.size(), ArabicCounts::kMovements), QStringLiteral("statement-count"), body));
    column->addLayout(caption);
    column->addWidget(buildArchivedInvoicesBar(body));
    // The table depends on the rows left after filtering, the message on all rows. With three
    // rows, all archived, shown is empty but m_rows is not, so the message points to the archive
    // bar; with no rows at all it says that there are no transactions yet.
    if (!shown.isEmpty()) {
        column->addWidget(buildTable(shown, QStringLiteral("statement.table"), body));
    } else {
        // This body has no table, so table() must answer null and refresh() must skip
        // followScroll().
        m_table = nullptr;
        column->addWidget(centred(
            m_rows.isEmpty() ? QStringLiteral("لا توجد معاملات بعد لهذا العميل")
                             : QStringLiteral("تمت أرشفة كل الفواتير\nاضغط على شريط الفواتير المؤرشفة لفتح صفحتها"),
            QStringLiteral("statement-empty"), body));
    }
    column->addStretch(1);
    // Tests all rows, not only the shown ones, because the PDF choice can include archived
    // invoices. A fully archived statement can therefore still be exported.
    if (m_pdf) m_pdf->setEnabled(!m_rows.isEmpty());
    return body;
}

QWidget* CustomerDetailsScreen::buildArchivedBody() {
    auto* body = new QWidget;
    QVBoxLayout* column = bodyColumn(body);
    const QList<TransactionModel> archived = CustomerStatement::withArchived(m_rows, true);
    auto* head = new QHBoxLayout;
    head->addStretch(1);
    // Counts groups of rows, unlike the statement's badge, which counts single rows.
    head->addWidget(badge(QString::number(CustomerStatement::archivedGroupCount(m_rows)) + QStringLiteral(" فاتورة"),
                          QStringLiteral("archived-count"), body));
    column->addLayout(head);
    QLabel* note = text(QStringLiteral("هذه الفواتير محفوظة كمرجع ولا يؤثر عرضها على الرصيد."), body);
    note->setStyleSheet(QStringLiteral("background: #fff8e1; border-radius: 10px; padding: 10px;"));
    column->addWidget(note);
    if (!archived.isEmpty()) {
        column->addWidget(buildTable(archived, QStringLiteral("statement.archivedTable"), body));
    } else {
        m_table = nullptr;
        column->addWidget(centred(QStringLiteral("لا توجد فواتير مؤرشفة"), QStringLiteral("statement-empty"), body));
    }
    column->addSpacing(24);
    column->addStretch(1);
    return body;
}

QWidget* CustomerDetailsScreen::buildArchivedInvoicesBar(QWidget* parent) {
    auto* bar = new QWidget(parent);
    bar->setObjectName(QStringLiteral("statement.archive"));
    PageHelpTarget::attach(bar, QStringLiteral("statement.archive"));
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(0, 0, 0, 0);
    const int archivedGroups = CustomerStatement::archivedGroupCount(m_rows);
    // A single archived row is enough to open the archived page; the badge's number comes from the
    // group count instead.
    const bool anyArchived =
        std::any_of(m_rows.cbegin(), m_rows.cend(), [](const TransactionModel& r) { return r.isArchived; });
    auto* open = new TavlemListTile(QStringLiteral("الفواتير المؤرشفة"), bar);
    open->setObjectName(QStringLiteral("archived-open"));
    open->setLeadingIcon(style()->standardIcon(QStyle::SP_DirClosedIcon));
    auto* trailing = new QWidget(open);
    auto* trail = new QHBoxLayout(trailing);
    trail->setContentsMargins(0, 0, 0, 0);
    trail->addWidget(badge(QString::number(archivedGroups), QStringLiteral("archived-badge"), trailing));
    trail->addWidget(text(QStringLiteral("‹"), trailing, 18, true));
    open->setTrailing(trailing);
    open->setEnabled(anyArchived);
    connect(open, &TavlemListTile::tapped, this, [this] { openArchivedPage(); });
    row->addWidget(open, 1);

    m_archive = new TavlemRaisedButton(QStringLiteral("أرشفة"), bar);
    m_archive->setObjectName(QStringLiteral("statement-archive-run"));
    m_archive->setIcon(style()->standardIcon(QStyle::SP_DialogSaveButton));
    m_archive->setFixedWidth(92);
    // The live list can rebuild this bar while an archive write is running, so the new button and
    // progress bar take their state from m_archiveBusy instead of starting as idle.
    m_archive->setEnabled(!m_rows.isEmpty() && !m_archiveBusy);
    connect(m_archive, &QAbstractButton::clicked, this, [this] { showArchiveInvoicesSheet(); });
    row->addWidget(m_archive);
    m_archiveProgress = new QProgressBar(bar);
    m_archiveProgress->setObjectName(QStringLiteral("statement-archive-progress"));
    m_archiveProgress->setRange(0, 0);
    m_archiveProgress->setTextVisible(false);
    m_archiveProgress->setFixedSize(40, 8);
    m_archiveProgress->setVisible(m_archiveBusy);
    row->addWidget(m_archiveProgress, 0, Qt::AlignVCenter);
    return bar;
}

QWidget* CustomerDetailsScreen::buildTable(const QList<TransactionModel>& shown, const QString& id, QWidget* parent) {
    StatementTable::Actions actions{
        .tap = [this](const TransactionModel& row) { openRowInvoice(row); },
        .longPress = [this](const TransactionModel& row) { openRowActions(row); },
        .edit = {},
    };
    // Without an edit door the action stays empty. This is also what allows editRow() to call the
    // door without testing it.
    if (m_dependencies.entrySheets.edit) actions.edit = [this](const TransactionModel& row) { editRow(row); };
    // Balances are computed over all rows, not just the ones shown, so hiding archived rows does
    // not shift them. If an archived row of 100 received is followed by a visible one of 50
    // received, the visible row has to stand at 150, not 50.
    m_table = new StatementTable(shown, CustomerStatement::runningBalances(m_rows), std::move(actions), parent);
    m_table->setObjectName(id);
    // The same id serves as object name and as help target, so the tour's steps depend on it too.
    PageHelpTarget::attach(m_table, id);
    return m_table;
}

void CustomerDetailsScreen::buildBottomBar() {
    auto* bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("statement.summary"));
    PageHelpTarget::attach(bar, QStringLiteral("statement.summary"));
    bar->setAttribute(Qt::WA_StyledBackground);
    // The dot in the object name is escaped, otherwise the selector would read ".summary" as a
    // class. Selecting by name also keeps the border and background off the labels inside the bar.
    bar->setStyleSheet(QStringLiteral("#statement\\.summary { background: white; border-top: 1px solid #d6e3f3; }"));
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(12, 8, 12, 8);
    if (m_dependencies.entrySheets.add) {
        auto* add = new TavlemRaisedButton(QStringLiteral("+"), bar);
        add->setObjectName(QStringLiteral("statement.add"));
        add->setToolTip(QStringLiteral("إضافة معاملة"));
        add->setAccessibleName(QStringLiteral("إضافة معاملة"));
        add->setPrimary(true);
        add->setFixedSize(52, 46);
        PageHelpTarget::attach(add, QStringLiteral("statement.add"));
        connect(add, &QAbstractButton::clicked, this, [this] {
            // isLoading() has to be false before m_customers is dereferenced, because the button
            // is there before the lists have come.
            if (!isLoading() && !helpBlocked()) m_dependencies.entrySheets.add(this, *m_customers, m_record);
        });
        row->addWidget(add);
    }
    m_received = figure(QStringLiteral("أخذت منه"), QStringLiteral("statement-total-received"), row, bar);
    m_given = figure(QStringLiteral("أعطيت له"), QStringLiteral("statement-total-given"), row, bar);
    m_net = figure(QStringLiteral("الصافي"), QStringLiteral("statement-total-net"), row, bar);
    m_phone = figure(QStringLiteral("رقم الهاتف"), QStringLiteral("statement-phone"), row, bar);
    m_last = figure(QStringLiteral("آخر معاملة"), QStringLiteral("statement-last"), row, bar);
    // These two colours are fixed; the net's depends on its sign and is set in updateBottomBar().
    paint(m_received, kGreen);
    paint(m_given, kRed);
    bottomBar()->addWidget(bar);
}

void CustomerDetailsScreen::updateBottomBar() {
    // Summed over all rows, archived ones included, so archiving an invoice leaves the person's
    // balance unchanged.
    const StatementTotals totals = CustomerStatement::totals(m_rows);
    m_received->setText(money(totals.received));
    m_given->setText(money(totals.given));
    m_net->setText(money(totals.net()));
    paint(m_net, totals.net() >= 0 ? kGreen : kRed);
    m_phone->setText(CustomerStatement::phone(m_record, m_rows).value_or(QStringLiteral("لا يوجد رقم هاتف")));
    // Worked out against the date of this refresh and kept until the next one.
    m_last->setText(CustomerStatement::lastTransactionText(m_rows, QDate::currentDate()));
}

// The flag is kept apart from the widgets because a refresh can replace them during a write. Both
// pointers are null until a statement body has been built, and on the archived page, hence the
// checks.
void CustomerDetailsScreen::setArchiveBusy(bool busy) {
    m_archiveBusy = busy;
    if (m_archive) m_archive->setEnabled(!busy && !m_rows.isEmpty());
    if (m_archiveProgress) m_archiveProgress->setVisible(busy);
}

void CustomerDetailsScreen::openArchivedPage() {
    if (helpBlocked()) return;
    // The archived page is a page of its own with its own live reads, so it follows later changes
    // by itself. Only the parent title of the help settings is passed on; the others keep their
    // defaults.
    if (TavlemPageStack* stack = TavlemPageStack::of(this))
        stack->push(new CustomerDetailsScreen(m_person, m_dependencies, true, {.parentTitle = m_help.parentTitle}));
}

void CustomerDetailsScreen::openRowInvoice(const TransactionModel& row) {
    // A missing invoice id and an empty one are treated alike: tapping such a row does nothing.
    const QString invoiceId = row.invoiceId.value_or(QString());
    if (!invoiceId.isEmpty() && !helpBlocked()) showInvoiceDetailsSheet(this, invoiceId, m_dependencies.printer);
}

void CustomerDetailsScreen::openRowActions(const TransactionModel& row) {
    // The page follows the delete through its live list; nothing more to rebuild.
    if (!helpBlocked()) showTransactionActionsSheet(this, {}, row);
}

void CustomerDetailsScreen::editRow(const TransactionModel& row) {
    // The loading test protects the dereference of m_customers, as it does for the add button.
    if (!isLoading() && !helpBlocked()) m_dependencies.entrySheets.edit(this, *m_customers, m_record, row);
}

QCoro::Task<void> CustomerDetailsScreen::showArchiveInvoicesSheet() {
    // A second run is refused while one is writing. The permission is asked last, so it is not
    // checked during a write or in a preview.
    if (m_archiveBusy || helpBlocked() || !PermissionAccess::check(QStringLiteral("transaction.archive"))) co_return;
    // The sheet shows these groups and the change is computed against the same ones, even if the
    // live list delivers new rows while the sheet is open.
    const QList<StatementGroup> groups = CustomerStatement::groups(m_rows);
    if (groups.isEmpty()) co_return;
    const QPointer<CustomerDetailsScreen> self(this);
    // A shared copy held by the coroutine: if the page is closed during the first write, the
    // second one still needs the repository and can no longer reach it through the page.
    const std::shared_ptr<TransactionRepository> repository = m_dependencies.transactions;
    const std::optional<QSet<QString>> selected = co_await showArchiveInvoicesSelection(this, groups);
    // Covers both a page closed during the wait and a sheet that returned no choice; neither
    // writes anything.
    if (!self || !selected) co_return;
    const StatementArchiveChange change = CustomerStatement::archiveChange(groups, *selected);
    if (change.isEmpty()) co_return;
    setArchiveBusy(true);
    try {
        // Archiving runs first and restoring second, each only when it has rows. An exception from
        // the first skips the second and goes to the notice below. From here on, self is tested
        // again after each wait before the page is used.
        if (!change.archive.isEmpty()) co_await repository->setTransactionsArchived(true, change.archive);
        if (!change.restore.isEmpty()) co_await repository->setTransactionsArchived(false, change.restore);
        if (self) TopBarNotice::of(self).showSuccess(QStringLiteral("تم تحديث أرشيف كشف الحساب"));
    } catch (const std::exception& e) {
        if (self) TopBarNotice::of(self).showError(QStringLiteral("تعذر تحديث الأرشيف: ") + errorText(e));
    }
    // Placed after the catch so that the button comes back after success and after a reported
    // failure alike.
    if (self) setArchiveBusy(false);
}

QCoro::Task<void> CustomerDetailsScreen::showPdfInvoicesSheet() {
    if (helpBlocked() || !PermissionAccess::check(QStringLiteral("transactions.export"))) co_return;
    const QList<StatementGroup> groups = CustomerStatement::groups(m_rows);
    // Taken together with the groups before the wait, so the phone and the rows in the document
    // describe the same moment.
    const std::optional<QString> phone = CustomerStatement::phone(m_record, m_rows);
    const QPointer<CustomerDetailsScreen> self(this);
    const std::optional<StatementPdfSelection> selection = co_await showPdfInvoicesSelection(this, groups);
    if (!self || !selection) co_return;
    // Rows are picked from the groups the sheet offered, by the chosen keys and the archive
    // switch. If nothing is left, no document is made.
    const QList<TransactionModel> rows =
        CustomerStatement::pdfRows(groups, selection->selectedKeys, selection->includeArchived);
    if (!rows.isEmpty()) co_await generateCustomerStatementPdf(phone, rows);
}

// The arguments are taken by value, so the coroutine owns its phone and rows whatever happens to
// the caller's.
QCoro::Task<void> CustomerDetailsScreen::generateCustomerStatementPdf(std::optional<QString> phone,
                                                                      QList<TransactionModel> rows) {
    // Asked again because the sheet may have been open for a while since the first check.
    if (!PermissionAccess::check(QStringLiteral("transactions.export"))) co_return;
    try {
        // The whole document is built before a page is pushed, so a failure here leaves the stack
        // as it was and shows only the notice.
        const QByteArray bytes = PrintDocument::build(
            PrintKind::customerStatement,
            {CustomerStatement::pdfDocument(m_person.customerName, phone, rows, QDateTime::currentDateTime())});
        TavlemPageStack* stack = TavlemPageStack::of(this);
        if (!stack) throw StateError(QStringLiteral("تعذر فتح المعاينة"));
        // The router is dereferenced and must be set. A help preview has none, and helpBlocked()
        // in showPdfInvoicesSheet() keeps a preview from getting this far.
        stack->push(new PdfPreviewPage(QStringLiteral("معاينة كشف الحساب"), bytes,
                                       CustomerStatement::pdfFileName(m_person.customerName), PdfPageFormat::a4(),
                                       *m_dependencies.printRouter));
    } catch (const std::exception& e) {
        TopBarNotice::of(this).showError(QStringLiteral("تعذر تصدير ملف PDF: ") + errorText(e));
    }
}

CustomerDetailsScreen* openCustomerStatement(TavlemPageStack* stack, StatementPerson person,
                                             CustomerStatementDependencies dependencies) {
    // The defaults make this the plain statement: no archived view, no help section and no parent.
    // The constructor's first refresh() runs before the push, when the page is not yet on a stack.
    auto* page = new CustomerDetailsScreen(std::move(person), std::move(dependencies));
    stack->push(page);
    return page;
}
