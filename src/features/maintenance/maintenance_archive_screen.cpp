/*
 * Lists delivered maintenance jobs in a table that grows as it is scrolled, and opens sheets to
 * view, edit or delete one. The watch for the current user delivers a reader function, kept in
 * m_read, and the rows come from calling it with the search text, an offset and a limit. reload
 * starts again at offset 0 while readNextWindow appends, so m_rows has to stay one unbroken run
 * from the first entry. Edits and deletions share the m_busy flag and leave the rows alone; a new
 * reader from the watch brings the changed archive.
 */
#include "features/maintenance/maintenance_archive_screen.h"

#include "errors/tavlem_error.h"
#include "features/maintenance/maintenance_form_sheet.h"
#include "features/maintenance/maintenance_signed_out_hint.h"
#include "money/money.h"
#include "repositories/maintenance_repository.h"
#include "services/page_user.h"
#include "services/permission_access.h"
#include "ui/theme/figure_text.h"
#include "ui/theme/tavlem_theme.h"
#include "ui/widgets/manual_entry_owner.h"
#include "ui/widgets/tavlem_bottom_sheet.h"
#include "ui/widgets/tavlem_raised_button.h"
#include "ui/widgets/top_bar_notice.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPointer>
#include <QProgressBar>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {
// Keeps empty fields visible in the table and the details: "  " gives "-", " A12 " gives "A12".
QString orDash(const QString& text) { return text.trimmed().isEmpty() ? QStringLiteral("-") : text.trimmed(); }
QString amount(double value) { return Money::text(value) + Money::kCurrencySuffix; }

// A table cell for the header and the rows; a nonzero `stretchStyle` only makes the text bold.
QLabel* cell(const QString& text, QWidget* parent, int stretchStyle = 0) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    label->setFont(TavlemTheme::font(13, stretchStyle ? QFont::Bold : QFont::Normal));
    // With the width hint ignored, a long text cannot widen its column; the stretch factors from
    // columns() share out the room instead, and the text wraps.
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    return label;
}

// Header texts with their stretch factors, used by the header and by each row so that both divide
// their width alike. A row takes the first six for its texts by index and the last for its button,
// so a column added here needs a matching text in MaintenanceArchiveRow. The factors add up to 17,
// which gives the fault column 4/17 of the room to share.
const QList<std::pair<QString, int>>& columns() {
    static const QList<std::pair<QString, int>> headers{
        {QStringLiteral("تسلسل"), 1},      {QStringLiteral("اسم العميل"), 3}, {QStringLiteral("رقم الهاتف"), 2},
        {QStringLiteral("نوع الجهاز"), 3}, {QStringLiteral("العطل"), 4},      {QStringLiteral("الإجمالي"), 2},
        {QStringLiteral("إجراءات"), 2}};
    return headers;
}

// Converts to local time first, so that the date and the clock part both belong to the user's day;
// a missing time gives "-".
QString timeText(const std::optional<QDateTime>& at) {
    if (!at) return QStringLiteral("-");
    const QDateTime local = at->toLocalTime();
    return local.toString(QStringLiteral("yyyy/MM/dd - ")) + clockText(local.time());
}

// Works on its own copy of the entry, because a reload may delete the row it came from while the
// sheet is open.
QCoro::Task<void> showArchiveDetails(QWidget* context, MaintenanceArchiveEntry entry) {
    const std::function<QWidget*(TavlemBottomSheet*)> builder = [entry](TavlemBottomSheet* sheet) -> QWidget* {
        auto* content = new QWidget(sheet);
        content->setObjectName(QStringLiteral("archive-details"));
        content->setLayoutDirection(Qt::RightToLeft);
        auto* layout = new QVBoxLayout(content);
        const MaintenanceModel& job = entry.job();
        auto* title = new QLabel(QStringLiteral("عملية صيانة مسلّمة #") + QString::number(job.serialNumber), content);
        title->setFont(TavlemTheme::font(20, QFont::Bold));
        title->setAlignment(Qt::AlignCenter);
        layout->addWidget(title);
        // Only what was handed in is listed. A case and two SIM cards give two parts joined by " -
        // "; with nothing handed in the joined text is empty and orDash turns it into "-".
        QStringList accessories;
        if (job.hasCase) accessories << QStringLiteral("جراب");
        if (job.hasMemory) accessories << QStringLiteral("كارت ذاكرة");
        if (job.simCount > 0) accessories << QStringLiteral("شرائح: ") + QString::number(job.simCount);
        // The order here is the order on the sheet. The wholesale cost of the parts is formatted
        // by PermissionAccess::money, unlike the other sums, which go through amount(). The sum
        // due on delivery does not go below zero: 500 with a deposit of 200 leaves 300, and a
        // deposit of 600 leaves 0.
        const QList<std::pair<QString, QString>> lines{
            {QStringLiteral("رقم الفاتورة"), orDash(entry.archiveInvoiceNumber())},
            {QStringLiteral("وقت تسجيل العملية"), timeText(job.timestamp)},
            {QStringLiteral("وقت التسليم"), timeText(entry.archivedAt())},
            {QStringLiteral("اسم العميل"), orDash(job.customerName)},
            {QStringLiteral("رقم الهاتف"), orDash(job.customerPhone)},
            {QStringLiteral("نوع الجهاز"), orDash(job.deviceModel)},
            {QStringLiteral("العطل"), orDash(job.problem)},
            // As stored: a pattern is its cells' numbers joined by ","; a code this device does not hold is "-".
            {job.isPattern ? QStringLiteral("النمط المسجل") : QStringLiteral("كلمة المرور"), orDash(job.password)},
            {QStringLiteral("الملحقات"), orDash(accessories.join(QStringLiteral(" - ")))},
            {QStringLiteral("موعد التسليم المسجل"), orDash(job.deliveryDate)},
            {QStringLiteral("ملاحظات"), orDash(job.note)},
            {QStringLiteral("قطع الغيار"), orDash(job.usedParts.join(QStringLiteral("، ")))},
            {QStringLiteral("تكلفة قطع الغيار جملة"),
             PermissionAccess::money(job.totalPartsWholesalePrice) + Money::kCurrencySuffix},
            {QStringLiteral("إجمالي العملية"), amount(job.totalPrice)},
            {QStringLiteral("العربون"), amount(job.deposit)},
            {QStringLiteral("المبلغ عند التسليم"), amount(std::max(0.0, job.totalPrice - job.deposit))},
        };
        for (const auto& [label, value] : lines) {
            auto* row = new QLabel(label + QStringLiteral(": ") + value, content);
            // The values hold typed text, so they are shown as plain text; otherwise a label could
            // take something like "<b>" for markup.
            row->setTextFormat(Qt::PlainText);
            row->setWordWrap(true);
            row->setTextInteractionFlags(Qt::TextSelectableByMouse);
            layout->addWidget(row);
        }
        return content;
    };
    TavlemSheetOptions options;
    options.maxWidth = 640;
    options.showDragHandle = true;
    co_await showTavlemModalBottomSheet(context, builder, options);
}
} // namespace

MaintenanceArchiveRow::MaintenanceArchiveRow(const MaintenanceArchiveEntry& entry, QWidget* parent)
    : QFrame(parent), m_entry(entry) {
    setObjectName(QStringLiteral("archive-row"));
    setLayoutDirection(Qt::RightToLeft);
    setFixedHeight(54);
    // The selector names the row itself, which keeps the background and rounded corners off its
    // child widgets. Odd serial numbers are white and even ones light blue, so the colour belongs
    // to the job and not to its place: after a search two neighbours may look the same.
    setStyleSheet(QStringLiteral("#archive-row { background: %1; border-radius: 11px; }")
                      .arg(entry.listedJob().serialNumber % 2 ? QStringLiteral("white") : QStringLiteral("#E3F2FD")));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(6, 2, 6, 2);
    const MaintenanceModel& job = entry.listedJob();
    // The order must match columns(), since the loop below pairs text and stretch factor by index.
    // The indices in the loop also pick the style: 0, 1 and 5 are bold, 4 (the fault) is red and 5
    // (the total) is green.
    const QStringList texts{QString::number(job.serialNumber), orDash(job.customerName), orDash(job.customerPhone),
                            orDash(job.deviceModel),           orDash(job.problem),      amount(job.totalPrice)};
    for (int i = 0; i < texts.size(); ++i) {
        QLabel* label = cell(texts.at(i), this, i == 0 || i == 1 || i == 5);
        if (i == 4) label->setStyleSheet(QStringLiteral("color: #C62828;"));
        if (i == 5) label->setStyleSheet(QStringLiteral("color: #2E7D32;"));
        row->addWidget(label, columns().at(i).second);
    }
    auto* actions = new TavlemRaisedButton(QStringLiteral("⋮"), this);
    actions->setObjectName(QStringLiteral("archive-actions"));
    actions->setToolTip(QStringLiteral("إجراءات العملية"));
    actions->setAccessibleName(QStringLiteral("إجراءات العملية"));
    // Looks at permissions only; addRows sets the state again with the page's busy flag included.
    actions->setEnabled(mayChange());
    row->addWidget(actions, columns().last().second);
    m_actions = actions;
    connect(actions, &QAbstractButton::clicked, this, &MaintenanceArchiveRow::actionsRequested);
    // The keys reach the row as one tile, never its button: its long press offers the same actions.
    connect(this, &MaintenanceArchiveRow::longPressed, this, [this] {
        if (m_actions->isEnabled()) emit actionsRequested();
    });
}

// One of the two permissions is enough to open the menu, because openActions then enables each
// action by its own permission.
bool MaintenanceArchiveRow::mayChange() {
    return PermissionAccess::any(
        {QStringLiteral("maintenance.archive.edit"), QStringLiteral("maintenance.archive.delete")});
}

// Acts on release and only inside the row, so a press that is dragged off the row before letting
// go opens nothing.
void MaintenanceArchiveRow::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) emit tapped();
}

MaintenanceArchiveScreen::MaintenanceArchiveScreen(std::shared_ptr<MaintenanceRepository> repository,
                                                   PdfPrintRouter& printRouter, QWidget* parent)
    : QWidget(parent), m_repository(std::move(repository)), m_printRouter(printRouter) {
    setObjectName(QStringLiteral("maintenance-archive"));
    setLayoutDirection(Qt::RightToLeft);
    auto* page = new QVBoxLayout(this);
    auto* title = new QLabel(QStringLiteral("أرشيف الصيانة"), this);
    title->setAlignment(Qt::AlignCenter);
    title->setFont(TavlemTheme::font(20, QFont::Bold));
    page->addWidget(title);
    m_states = new QStackedWidget(this);
    // followUser picks the pages by index, so the order counts: the sign-in hint is 0 and the
    // table is 1.
    m_states->addWidget(maintenanceSignedOutHint(m_states));
    auto* content = new QWidget(m_states);
    m_states->addWidget(content);
    page->addWidget(m_states, 1);
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    m_search = new QLineEdit(this);
    m_search->setObjectName(QStringLiteral("archive-search"));
    m_search->setPlaceholderText(QStringLiteral("بحث باسم العميل أو الهاتف أو الجهاز أو رقم العملية..."));
    ManualEntryOwner::attach(m_search);
    layout->addWidget(m_search);
    // A new search asks for the first window only, however many rows the previous one had loaded.
    connect(m_search, &QLineEdit::textChanged, this, [this] { reload(kRowsPerWindow); });

    auto* header = new QWidget(this);
    header->setStyleSheet(QStringLiteral("background: #1565C0; color: white; border-radius: 10px;"));
    header->setFixedHeight(46);
    auto* headerRow = new QHBoxLayout(header);
    for (const auto& [text, flex] : columns()) headerRow->addWidget(cell(text, header, 1), flex);
    auto* scroll = new QScrollArea(content);
    m_scroll = scroll;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* table = new QWidget(scroll);
    // On a narrower page the table scrolls sideways instead of squeezing its columns. The header
    // lies inside the table, so it moves along with the rows.
    table->setMinimumWidth(920);
    auto* tableColumn = new QVBoxLayout(table);
    tableColumn->setContentsMargins(0, 0, 0, 24);
    tableColumn->addWidget(header);
    m_body = new QWidget(table);
    m_column = new QVBoxLayout(m_body);
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(1);
    tableColumn->addWidget(m_body);
    tableColumn->addStretch(1);
    scroll->setWidget(table);

    // The messages stand over the table, under its header, centred in what is
    // visible of it however far the wide table is scrolled.
    auto* messages = new QWidget(content);
    // This widget lies over the top rows, so it has to let clicks through to them.
    messages->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* messageColumn = new QVBoxLayout(messages);
    // Starts the messages below the header: 46 px of header and 8 px of gap make 54.
    messageColumn->setContentsMargins(0, header->height() + 8, 0, 0);
    m_empty = new QLabel(QStringLiteral("لا توجد عمليات صيانة مسلّمة"), messages);
    m_empty->setObjectName(QStringLiteral("archive-empty"));
    m_empty->setAlignment(Qt::AlignCenter);
    m_empty->setStyleSheet(QStringLiteral("color: #9E9E9E;"));
    m_empty->hide();
    messageColumn->addWidget(m_empty);
    m_loading = new QProgressBar(messages);
    m_loading->setObjectName(QStringLiteral("archive-loading"));
    m_loading->setRange(0, 0);
    m_loading->setTextVisible(false);
    m_loading->setMaximumWidth(220);
    messageColumn->addWidget(m_loading, 0, Qt::AlignCenter);
    m_error = new QLabel(messages);
    m_error->setObjectName(QStringLiteral("archive-error"));
    m_error->setTextFormat(Qt::PlainText);
    m_error->setAlignment(Qt::AlignCenter);
    m_error->setWordWrap(true);
    m_error->setStyleSheet(QStringLiteral("color: #C62828;"));
    m_error->hide();
    messageColumn->addWidget(m_error);
    auto* area = new QGridLayout;
    // Both widgets go into the same grid cell, which is what lays the messages over the table.
    area->addWidget(scroll, 0, 0);
    area->addWidget(messages, 0, 0, Qt::AlignTop);
    layout->addLayout(area, 1);
    connect(scroll->verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
        // Reads ahead 200 px before the end: with a maximum of 1000 the next window is asked for
        // from 800 on. Further scroll steps may call again, and readNextWindow decides whether
        // there is anything to do.
        if (value >= m_scroll->verticalScrollBar()->maximum() - 200) readNextWindow();
    });
    // Comes after the widgets are built, because followUser switches, clears and hides them.
    new PageUserReads(this, [this](QObject* reads) { followUser(reads); });
}

// The archive is read for one user at a time; until its first reader comes the
// page shows that it is loading, and without a user it only asks for a sign-in.
void MaintenanceArchiveScreen::followUser(QObject* reads) {
    m_states->setCurrentIndex(reads ? 1 : 0);
    // Dropping the old reader first makes reload and readNextWindow return early, so typing in the
    // search field cannot bring back rows of the previous user before a new reader arrives.
    m_read = {};
    clearRows();
    m_error->hide();
    m_empty->hide();
    m_loading->show();
    if (!reads) return;
    // The watch is bound to `reads`, the object for this user, and not to the page.
    m_repository->watchDeliveredArchive(reads, [this](const MaintenanceRepository::ArchiveWindowRead& read) {
        m_read = read;
        m_loading->hide();
        // Asks for as many rows as are loaded now, so a change in the archive does not cut a list
        // that was scrolled far down back to its first window.
        reload(m_rows.size());
    });
}

// Deletes the row widgets at once and empties the list with them, so no dangling pointer is left
// for setBusy to walk over.
void MaintenanceArchiveScreen::clearRows() {
    qDeleteAll(m_rows);
    m_rows.clear();
}

// The one place that calls the reader. A failure removes the rows and shows the error in their
// place, and the caller gets none and must stop; a success hides an earlier error, even when the
// result is empty.
std::optional<QList<MaintenanceArchiveEntry>> MaintenanceArchiveScreen::read(const MaintenanceArchiveWindow& window) {
    try {
        QList<MaintenanceArchiveEntry> entries = m_read(window);
        m_error->hide();
        return entries;
    } catch (const std::exception& e) {
        clearRows();
        m_empty->hide();
        m_error->setText(QStringLiteral("تعذر تحميل أرشيف الصيانة: ") + errorText(e));
        m_error->show();
        return std::nullopt;
    }
}

// Replaces all rows with the first `count` entries of the current search, but at least one window.
// With a window of 50, a count of 120 reads 120 entries and a count of 0 reads 50.
void MaintenanceArchiveScreen::reload(qsizetype count) {
    if (!m_read) return;
    const int limit = int(std::max<qsizetype>(count, kRowsPerWindow));
    const std::optional<QList<MaintenanceArchiveEntry>> entries =
        read({.query = m_search->text(), .offset = 0, .limit = limit});
    // Leaves before anything else is changed: read has already cleared the rows and shown the
    // error.
    if (!entries) return;
    clearRows();
    // Fewer entries than asked for means the archive is exhausted. An exact fit leaves this false,
    // and the next read then finds nothing and sets it.
    m_atEnd = entries->size() < limit;
    m_empty->setVisible(entries->isEmpty());
    addRows(*entries);
}

void MaintenanceArchiveScreen::readNextWindow() {
    // After an error, scrolling does not retry; the next reload has to succeed first. isHidden is
    // used because it tells whether the label itself was hidden, while isVisible is also false
    // when the whole page is not on screen.
    if (!m_read || m_atEnd || !m_error->isHidden()) return;
    const std::optional<QList<MaintenanceArchiveEntry>> entries =
        read({.query = m_search->text(), .offset = int(m_rows.size()), .limit = kRowsPerWindow});
    if (!entries) return;
    m_atEnd = entries->size() < kRowsPerWindow;
    addRows(*entries);
}

// While an archive change runs, every row's menu is disabled.
void MaintenanceArchiveScreen::setBusy(bool busy) {
    // Kept as a field too, because rows created while the change runs, by a reload or by
    // scrolling, take their state from it in addRows.
    m_busy = busy;
    for (MaintenanceArchiveRow* row : m_rows) row->actionsButton()->setEnabled(row->mayChange() && !busy);
}

void MaintenanceArchiveScreen::addRows(const QList<MaintenanceArchiveEntry>& entries) {
    for (const MaintenanceArchiveEntry& entry : entries) {
        auto* row = new MaintenanceArchiveRow(entry, m_body);
        row->actionsButton()->setEnabled(row->mayChange() && !m_busy);
        m_column->addWidget(row);
        connect(row, &MaintenanceArchiveRow::tapped, this, [this, row] {
            // The task object may be dropped: a QCoro coroutine starts at once and keeps running
            // without it. The row's entry is passed by value, so the sheet does not depend on the
            // row.
            auto task = showArchiveDetails(this, row->entry());
            Q_UNUSED(task);
        });
        connect(row, &MaintenanceArchiveRow::actionsRequested, this, [this, row] {
            auto task = openActions(row->entry());
            Q_UNUSED(task);
        });
        m_rows.append(row);
    }
}

// Offers both actions and disables the one the user has no permission for. The action's name
// serves three ends: the button's object name, the last part of the permission and the answer of
// the sheet.
QCoro::Task<void> MaintenanceArchiveScreen::openActions(MaintenanceArchiveEntry entry) {
    const QPointer<MaintenanceArchiveScreen> self(this);
    const std::function<QWidget*(TavlemBottomSheet*)> builder = [](TavlemBottomSheet* sheet) -> QWidget* {
        auto* content = new QWidget(sheet);
        content->setLayoutDirection(Qt::RightToLeft);
        auto* layout = new QVBoxLayout(content);
        const QList<std::pair<QString, QString>> items{{QStringLiteral("edit"), QStringLiteral("تعديل العملية")},
                                                       {QStringLiteral("delete"), QStringLiteral("حذف العملية")}};
        for (const auto& [action, label] : items) {
            auto* button = new TavlemRaisedButton(label, content);
            button->setObjectName(QStringLiteral("archive-") + action);
            button->setMinimumHeight(48);
            button->setEnabled(PermissionAccess::can(QStringLiteral("maintenance.archive.") + action));
            layout->addWidget(button);
            const QString chosen = action;
            QObject::connect(button, &QAbstractButton::clicked, sheet, [sheet, chosen] { sheet->finish(chosen); });
        }
        return content;
    };
    TavlemSheetOptions options;
    options.maxWidth = 420;
    const QVariant action = co_await showTavlemModalBottomSheet(this, builder, options);
    // A null answer means that nothing was chosen. The page is checked as well, since
    // changeArchive is a member and must not run on a deleted page.
    if (!self || action.isNull()) co_return;
    co_await changeArchive(entry, action.toString());
}

// The form's save route, written to work without the page: it gets a guarded pointer and its own
// hold on the repository, as the page can go away while the form is open. It reports trouble by
// throwing, which lets the form tell a failed save from a stored one.
QCoro::Task<void> MaintenanceArchiveScreen::editArchived(QPointer<MaintenanceArchiveScreen> self,
                                                         std::shared_ptr<MaintenanceRepository> repository,
                                                         MaintenanceModel job) {
    // Nothing stored: the form must not say it was.
    if (!self) throw StateError(QStringLiteral("أُغلقت صفحة الأرشيف قبل حفظ التعديل"));
    // The form can stay open for long, so another change may have begun since the menu was used;
    // the flag is checked again at the moment of saving.
    if (self->m_busy) throw BusinessError(QStringLiteral("تعديل آخر على الأرشيف قيد التنفيذ، حاول بعد انتهائه"));
    self->setBusy(true);
    try {
        const QString edit = QStringLiteral("edit");
        // The last argument is the one a deletion takes from the dialog's answer about adjusting
        // drawer and stock; an edit always passes true.
        co_await repository->changeArchivedMaintenance(edit, job, true);
    } catch (...) {
        // The menus are released before the error goes on to the form, or they would stay disabled
        // after a failed save.
        if (self) self->setBusy(false);
        throw;
    }
    if (self) self->setBusy(false);
}

// Runs the action chosen in the menu. An edit hands over to the form, and the page becomes busy
// only while editArchived saves; a deletion asks first and keeps the page busy for the whole
// repository call.
QCoro::Task<void> MaintenanceArchiveScreen::changeArchive(MaintenanceArchiveEntry entry, QString action) {
    // The menu sheet was open in the meantime, so a change may be running although the row's
    // button was enabled when it was clicked.
    if (m_busy) co_return;
    const QPointer<MaintenanceArchiveScreen> self(this);
    if (action == QLatin1String("edit")) {
        const std::shared_ptr<MaintenanceRepository> repository = m_repository;
        MaintenanceFormSheet::SaveRoute onSave = [self, repository](MaintenanceModel job) {
            return editArchived(self, repository, std::move(job));
        };
        co_await showAddEditMaintenanceSheet(this, entry.job(), m_repository, &m_printRouter, onSave);
        co_return;
    }
    const std::optional<bool> adjust =
        co_await showMaintenanceArchiveDeleteDialog(this, entry.listedJob().serialNumber);
    // No value means cancelled, which differs from false: false still deletes, but leaves drawer
    // and stock as they are.
    if (!adjust || !self) co_return;
    setBusy(true);
    try {
        const QString remove = QStringLiteral("delete");
        // The rows are not touched after this call; a deleted job leaves the table when the
        // archive watch delivers a new reader.
        co_await m_repository->changeArchivedMaintenance(remove, entry.job(), *adjust);
        if (self)
            TopBarNotice::of(self).showSuccess(*adjust ? QStringLiteral("تم حذف العملية وتعديل الدرج والمخزون")
                                                       : QStringLiteral("تم حذف العملية دون تعديل الدرج والمخزون"));
    } catch (const std::exception& e) {
        if (self)
            TopBarNotice::of(self).showError(QStringLiteral("تعذر تعديل الأرشيف. تحقق من الاتصال: ") + errorText(e));
    }
    // Reached after success and after a caught failure alike, so the menus come back in both cases
    // if the page still exists.
    if (self) setBusy(false);
}

// Answers with three states: none for cancel, false to delete only, and true to delete and also
// return the money and the parts.
QCoro::Task<std::optional<bool>> showMaintenanceArchiveDeleteDialog(QWidget* context, qint64 serialNumber) {
    const std::function<QWidget*(TavlemBottomSheet*)> builder = [serialNumber](TavlemBottomSheet* sheet) -> QWidget* {
        auto* content = new QWidget(sheet);
        content->setLayoutDirection(Qt::RightToLeft);
        auto* layout = new QVBoxLayout(content);
        auto* title = new QLabel(QStringLiteral("حذف العملية #") + QString::number(serialNumber), content);
        title->setFont(TavlemTheme::font(18, QFont::Bold));
        layout->addWidget(title);
        auto* text = new QLabel(
            QStringLiteral(
                "ستُحذف العملية وفاتورة التسليم. هل تريد أيضًا رد المبلغ المدفوع من الدرج وإرجاع قطع الغيار للمخزون؟ يتطلب اتصالًا بالإنترنت."),
            content);
        text->setWordWrap(true);
        layout->addWidget(text);
        // The variant next to each label is what its button finishes the sheet with. Cancel
        // carries an invalid one, which keeps it apart from a real false.
        const QList<std::tuple<QString, QString, QVariant>> buttons{
            {QStringLiteral("archive-delete-cancel"), QStringLiteral("إلغاء"), QVariant()},
            {QStringLiteral("archive-delete-only"), QStringLiteral("حذف دون تعديل الدرج والمخزون"), false},
            {QStringLiteral("archive-delete-adjust"), QStringLiteral("حذف مع تعديل الدرج والمخزون"), true}};
        for (const auto& [name, label, answer] : buttons) {
            auto* button = new TavlemRaisedButton(label, content);
            button->setObjectName(name);
            // Only the button that answers true is highlighted. isValid comes first because an
            // invalid variant would also convert to false.
            button->setPrimary(answer.isValid() && answer.toBool());
            layout->addWidget(button);
            const QVariant value = answer;
            QObject::connect(button, &QAbstractButton::clicked, sheet, [sheet, value] { sheet->finish(value); });
        }
        return content;
    };
    TavlemSheetOptions options;
    options.maxWidth = 560;
    const QVariant answer = co_await showTavlemModalBottomSheet(context, builder, options);
    // Tested before the conversion, since toBool on an empty answer gives false, and a cancelled
    // dialog would then delete the job.
    if (!answer.isValid() || answer.isNull()) co_return std::nullopt;
    co_return answer.toBool();
}

// Opens the archive page as the content of a bottom sheet and waits until that sheet is closed.
QCoro::Task<void> showMaintenanceArchive(QWidget* context, std::shared_ptr<MaintenanceRepository> repository,
                                         PdfPrintRouter& printRouter) {
    // The repository is captured as a shared pointer, but the print router only by reference, so
    // the router has to outlive the sheet and the page in it.
    const std::function<QWidget*(TavlemBottomSheet*)> builder = [repository,
                                                                 &printRouter](TavlemBottomSheet* sheet) -> QWidget* {
        return new MaintenanceArchiveScreen(repository, printRouter, sheet);
    };
    TavlemSheetOptions options;
    options.heightFactor = 0.96;
    co_await showTavlemModalBottomSheet(context, builder, options);
}
