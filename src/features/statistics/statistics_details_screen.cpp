/*
 * Shows a list of products in a table and, for the low-stock list, lets the user narrow it by
 * category and turn it into a printable goods request. The items are fixed at construction; what
 * changes is the chosen categories, and setSelectedCategories() redraws the table, buttons and
 * chips from them. The same filtered list feeds the request sheet, which reads the typed
 * quantities, builds a PDF and passes it through a callback to the page, which pushes a preview
 * page onto its stack. Help previews open the same sheets, with a flag that the button and
 * checkbox handlers check before acting.
 */
#include "features/statistics/statistics_details_screen.h"
#include "features/statistics/statistics_cards.h"

#include "errors/tavlem_error.h"
#include "features/help/help_examples.h"
#include "money/money.h"
#include "printing/print_data.h"
#include "printing/print_document.h"
#include "printing/print_kind.h"
#include "ui/help/page_help.h"
#include "ui/help/sheet_help_body.h"
#include "ui/theme/tavlem_theme.h"
#include "ui/widgets/number_field.h"
#include "ui/widgets/routed_pdf_preview.h"
#include "ui/widgets/tavlem_bottom_sheet.h"
#include "ui/widgets/top_bar_notice.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// A missing category and a blank one both come out as an empty string. The category list and the
// filter both go through here, so a name stored with stray spaces still matches its trimmed
// choice.
QString trimmedCategory(const ProductStat& item) { return item.categoryName.value_or(QString()).trimmed(); }

// The request PDF shown in a page of its own, printable and saved under its file name.
class RequestPreviewPage : public TavlemPage {
public:
    // Takes a finished PDF, not rows: the document is built before this page exists, and nothing
    // here lays it out again.
    RequestPreviewPage(QByteArray bytes, const QString& fileName, PdfPrintRouter& printRouter)
        : TavlemPage(QStringLiteral("طلب بضاعة (نواقص)")) {
        setObjectName(QStringLiteral("statistics-request-preview"));
        // The lambda holds its own copy of the bytes and ignores the requested page format, so
        // each request gets the same document back.
        setBody(new RoutedPdfPreview([bytes](PdfPageFormat) -> QCoro::Task<QByteArray> { co_return bytes; }, fileName,
                                     PdfPageFormat::a4(), RoutedPdfPreview::routedPrinter(printRouter), this));
    }
};

} // namespace

// Builds the widgets first, then hosts the body, then lets refresh() fill it. The low-stock
// controls must exist before refresh() runs, because it writes to them whenever isLowStock() is
// true.
StatisticsDetailsScreen::StatisticsDetailsScreen(const QString& title, QList<ProductStat> items,
                                                 PdfPrintRouter* printRouter, StatisticsHelpOptions help,
                                                 QString helpSection, QWidget* parent)
    : TavlemPage(title, parent), m_items(std::move(items)), m_printRouter(printRouter), m_help(std::move(help)),
      m_helpSection(std::move(helpSection)) {
    setObjectName(QStringLiteral("statistics-details"));
    auto* body = new QWidget(this);
    body->setLayoutDirection(Qt::RightToLeft);
    auto* column = new QVBoxLayout(body);
    // The page runs its own tour as a preview only without a section of its own to show.
    StatisticsHelpOptions pageHelp = m_help;
    // With a help section of "stockFilter", the page's own flag becomes false while m_help keeps
    // its flag, so the filter sheet opened below still runs as a preview.
    pageHelp.educationalPreview = m_help.educationalPreview && m_helpSection.isEmpty();
    // Runs once on either path, after the body has its widgets and help targets. It captures
    // pageHelp by value, so the line above must come first.
    const auto host = [this, body, pageHelp] {
        setBody(new StatisticsHelpSurface(
            body, {.section = QStringLiteral("inventory"), .asSheet = false, .help = pageHelp}));
    };
    // An empty list gets just this message. The return comes before refresh(), which needs the
    // table that is not created on this path.
    if (m_items.isEmpty()) {
        auto* none = statisticsText(QStringLiteral("لا توجد بيانات"), body, 16);
        none->setAlignment(Qt::AlignCenter);
        column->addWidget(none);
        host();
        return;
    }
    // These controls exist for the low-stock list alone; refresh() checks the same condition
    // before it touches them.
    if (isLowStock()) {
        auto* bar = new QHBoxLayout;
        m_request = new QPushButton(QStringLiteral("طلب بضاعة"), body);
        m_request->setObjectName(QStringLiteral("statistics-request-stock"));
        m_request->setStyleSheet(
            QStringLiteral("QPushButton { background: #238154; color: white; padding: 8px 16px; border-radius: 8px; }"
                           "QPushButton:disabled { background: #B8CFEA; }"));
        PageHelpTarget::attach(m_request, QStringLiteral("detail.request"));
        connect(m_request, &QPushButton::clicked, this, &StatisticsDetailsScreen::showRequestSheet);
        m_filter = new QPushButton(body);
        m_filter->setObjectName(QStringLiteral("statistics-category-filter"));
        PageHelpTarget::attach(m_filter, QStringLiteral("detail.filter"));
        connect(m_filter, &QPushButton::clicked, this, [this] { showCategoryFilter(); });
        bar->addWidget(m_request);
        bar->addWidget(m_filter);
        bar->addStretch(1);
        column->addLayout(bar);
        m_chips = new QWidget(body);
        new QHBoxLayout(m_chips);
        column->addWidget(m_chips);
    }
    // The column order here (last sale, name, count) must match the column numbers refresh()
    // writes to; column 1, the name, takes the spare width.
    m_table = new QTableWidget(0, 3, body);
    m_table->setObjectName(QStringLiteral("statistics-details-table"));
    m_table->setHorizontalHeaderLabels(
        {QStringLiteral("اخر عملية بيع"), QStringLiteral("الصنف"), QStringLiteral("العدد")});
    m_table->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
    m_table->verticalHeader()->hide();
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    PageHelpTarget::attach(m_table, QStringLiteral("detail.rows"));
    m_tableViewport = new StatisticsTableViewport(m_table, body);
    column->addWidget(m_tableViewport, 1);
    // Shown in place of the table when the chosen categories leave no rows. It differs from the
    // message above, which stands for a list that had no items from the start.
    m_empty = statisticsText(QStringLiteral("لا توجد نواقص داخل الأقسام المحددة"), body, 15);
    m_empty->setAlignment(Qt::AlignCenter);
    column->addWidget(m_empty, 1);
    host();
    // The first call also gives the filter button its text and decides whether the table or the
    // empty message is visible.
    refresh();
    // For the help of the filter itself, the page opens the sheet on its own and leaves again once
    // the sheet closes. The zero timer puts this off until control is back in the event loop, so
    // that the caller can show the page first.
    if (m_help.educationalPreview && m_helpSection == QLatin1String("stockFilter") && isLowStock())
        QTimer::singleShot(0, this, [self = QPointer<StatisticsDetailsScreen>(this)] {
            if (!self || !self->isVisible()) return;
            // The page pointer is passed as an argument, not captured: a coroutine copies its
            // parameters into its frame, while the captures of this temporary lambda would be gone
            // after the first suspension.
            [](QPointer<StatisticsDetailsScreen> page) -> QCoro::Task<void> {
                co_await page->showCategoryFilter();
                // The page may have been destroyed or hidden while the sheet was open, so both are
                // checked again after the wait.
                if (page && page->isVisible()) page->requestBack();
            }(self);
        });
}

void StatisticsDetailsScreen::open(QWidget* context, PdfPrintRouter& printRouter, const QString& title,
                                   const QList<ProductStat>& items) {
    // Without a page stack around the context nothing opens. The router is kept as a pointer, so
    // it must outlive the page.
    if (TavlemPageStack* stack = TavlemPageStack::of(context))
        stack->push(new StatisticsDetailsScreen(title, items, &printRouter));
}

// The title decides the kind of list: a page gets the filter and request controls exactly when its
// title equals kLowStockTitle.
bool StatisticsDetailsScreen::isLowStock() const { return title() == kLowStockTitle; }

// Counts full 24-hour spans, not calendar days: 23 hours gives 0 and 30 hours gives 1. From 7 to
// 29 days the result is in whole weeks, so 10 days gives 10 / 7 = 1 and 29 days gives 4; from 30
// on it is in days again. An invalid time, meaning no known sale, gives a dash.
QString StatisticsDetailsScreen::formatDaysAgo(const QDateTime& lastSale, const QDateTime& now) {
    if (!lastSale.isValid()) return QStringLiteral("—");
    const qint64 days = lastSale.secsTo(now) / (24 * 3600);
    if (days == 0) return QStringLiteral("اليوم");
    if (days == 1) return QStringLiteral("أمس");
    if (days < 7) return QStringLiteral("منذ %1 أيام").arg(days);
    if (days < 30) return QStringLiteral("منذ %1 أسبوع").arg(days / 7);
    return QStringLiteral("منذ %1 يوم").arg(days);
}

// Collects from all the items, not the visible ones, so an active filter does not shrink the
// choices. Items without a category add no choice.
QStringList StatisticsDetailsScreen::lowStockCategories() const {
    QStringList categories;
    for (const ProductStat& item : m_items) {
        const QString category = trimmedCategory(item);
        if (!category.isEmpty() && !categories.contains(category)) categories.append(category);
    }
    categories.sort();
    return categories;
}

QList<ProductStat> StatisticsDetailsScreen::visibleItems() const {
    // An empty selection means no filter, not an empty list.
    if (!isLowStock() || m_selectedCategories.isEmpty()) return m_items;
    QList<ProductStat> visible;
    // Once a category is chosen, items without one drop out, since blank names are not offered as
    // choices.
    for (const ProductStat& item : m_items)
        if (m_selectedCategories.contains(trimmedCategory(item))) visible.append(item);
    return visible;
}

// Replaces the whole selection and rebuilds the chips, so a chip's own click handler must not call
// it directly.
void StatisticsDetailsScreen::setSelectedCategories(const QStringList& categories) {
    m_selectedCategories = categories;
    refresh();
}

void StatisticsDetailsScreen::refresh() {
    const QList<ProductStat> visible = visibleItems();
    m_table->setRowCount(int(visible.size()));
    for (int row = 0; row < visible.size(); ++row) {
        const ProductStat& item = visible.at(row);
        // The table owns its items and deletes the one a cell held before, so repeated refreshes
        // do not pile up old cells.
        m_table->setItem(row, 0, new QTableWidgetItem(formatDaysAgo(item.lastSale)));
        m_table->setItem(row, 1, new QTableWidgetItem(item.name));
        // The cast cuts off any fraction: a count of 2.7 would show as 2.
        auto* count = new QTableWidgetItem(QString::number(qint64(item.count)));
        count->setForeground(QColor(0x0D, 0x47, 0xA1));
        QFont bold = count->font();
        bold.setBold(true);
        count->setFont(bold);
        m_table->setItem(row, 2, count);
    }
    m_tableViewport->setVisible(!visible.isEmpty());
    m_empty->setVisible(visible.isEmpty());
    if (!isLowStock()) return;
    // The request sheet is built from these same visible items, so with none of them there would
    // be nothing to order.
    m_request->setEnabled(!visible.isEmpty());
    // Depends on the full list, so the filter can still be changed when the current choice hides
    // every row.
    m_filter->setEnabled(!lowStockCategories().isEmpty());
    // The button shows its label while nothing is chosen, and the number of chosen categories
    // otherwise.
    m_filter->setText(m_selectedCategories.isEmpty() ? QStringLiteral("الأقسام")
                                                     : QString::number(m_selectedCategories.size()));
    QLayout* chips = m_chips->layout();
    // takeAt() hands the layout item over to the caller, hence the delete. Its widget is a
    // separate object still parented to m_chips, and deleteLater() acts only once control returns
    // to the event loop, so it is hidden at once to keep old chips from showing beside the new
    // ones.
    while (QLayoutItem* item = chips->takeAt(0)) {
        if (QWidget* chip = item->widget()) {
            chip->hide();
            chip->deleteLater();
        }
        delete item;
    }
    for (const QString& category : std::as_const(m_selectedCategories)) {
        auto* chip = new QPushButton(category + QStringLiteral(" ✕"), m_chips);
        connect(chip, &QPushButton::clicked, this, [this, category] {
            QStringList rest = m_selectedCategories;
            rest.removeAll(category);
            // Queued because the rebuild retires the very chip being clicked; it starts after the
            // click has been fully handled. With A and B chosen, a click on A queues a selection
            // of just B.
            QMetaObject::invokeMethod(
                this, [this, rest] { setSelectedCategories(rest); }, Qt::QueuedConnection);
        });
        chips->addWidget(chip);
    }
    if (!m_selectedCategories.isEmpty()) {
        auto* all = new QPushButton(QStringLiteral("عرض الكل"), m_chips);
        all->setObjectName(QStringLiteral("statistics-show-all"));
        connect(all, &QPushButton::clicked, this, [this] {
            QMetaObject::invokeMethod(
                this, [this] { setSelectedCategories({}); }, Qt::QueuedConnection);
        });
        chips->addWidget(all);
    }
    m_chips->setVisible(!m_selectedCategories.isEmpty());
}

// The task ends when the sheet closes, which is what the preview started by the constructor waits
// for.
QCoro::Task<void> StatisticsDetailsScreen::showCategoryFilter() {
    // Does nothing while page help is active here, or in a preview meant for another section.
    if (PageHelpScope::isActive(this) || (m_help.educationalPreview && m_helpSection != QLatin1String("stockFilter")))
        co_return;
    const QStringList categories = lowStockCategories();
    QPointer<StatisticsDetailsScreen> self(this);
    const StatisticsHelpOptions help{.educationalPreview = m_help.educationalPreview,
                                     .onExitAllHelp = m_help.onExitAllHelp,
                                     .parentTitle = QStringLiteral("قائمة النواقص")};
    TavlemSheetOptions options{.showDragHandle = !help.educationalPreview};
    // In a preview the user can neither drag the sheet nor dismiss it.
    options.enableDrag = options.isDismissible = !help.educationalPreview;
    // Works on a copy of the selection taken at opening. Ticking boxes changes nothing on the page
    // until one of the two buttons passes a new selection back, so closing the sheet otherwise
    // keeps the old filter.
    const std::function<QWidget*(TavlemBottomSheet*)> builder = [categories, selected = m_selectedCategories, self,
                                                                 help](TavlemBottomSheet* sheet) -> QWidget* {
        auto* content = new QWidget;
        content->setObjectName(QStringLiteral("statistics-category-sheet"));
        content->setLayoutDirection(Qt::RightToLeft);
        auto* column = new QVBoxLayout(content);
        column->addWidget(statisticsText(QStringLiteral("فلترة النواقص حسب القسم"), content, 17, QFont::Bold));
        QList<QCheckBox*> boxes;
        auto* list = new QWidget(content);
        auto* listColumn = new QVBoxLayout(list);
        listColumn->setContentsMargins(0, 0, 0, 0);
        PageHelpTarget::attach(list, QStringLiteral("detail.choices"));
        column->addWidget(list);
        for (const QString& category : categories) {
            auto* box = new QCheckBox(category, list);
            box->setChecked(selected.contains(category));
            boxes.append(box);
            listColumn->addWidget(box);
        }
        auto* buttons = sheet->pinActions(QBoxLayout::RightToLeft, QMargins(16, 8, 16, 12));
        PageHelpTarget::attach(sheet->actions(), QStringLiteral("detail.apply"));
        auto* all = new QPushButton(QStringLiteral("عرض الكل"));
        auto* apply = new QPushButton(QStringLiteral("تطبيق"));
        apply->setObjectName(QStringLiteral("statistics-category-apply"));
        buttons->addWidget(all);
        buttons->addWidget(apply);
        // In a preview or during the sheet's tour neither button changes the list.
        const bool preview = help.educationalPreview;
        // clicked arrives after the box has already toggled, so a blocked click is undone by
        // setting the opposite state. setChecked() does not emit clicked, so this does not call
        // itself again.
        for (QCheckBox* box : boxes)
            QObject::connect(box, &QCheckBox::clicked, box, [box, preview](bool on) {
                if (inventoryHelpBlocked(box, preview)) box->setChecked(!on);
            });
        QObject::connect(all, &QPushButton::clicked, sheet, [sheet, self, all, preview] {
            if (inventoryHelpBlocked(all, preview)) return;
            if (self) self->setSelectedCategories({});
            sheet->finish();
        });
        QObject::connect(apply, &QPushButton::clicked, sheet, [sheet, self, boxes, selected, apply, preview] {
            if (inventoryHelpBlocked(apply, preview)) return;
            // Keep the order in which categories were first chosen.
            QStringList chosen;
            // With B, A chosen before and A, B, C now ticked, this loop gives B, A and the next
            // one adds C. If B was unticked, the result is A, C.
            for (const QString& s : selected)
                for (QCheckBox* box : boxes)
                    if (box->text() == s && box->isChecked()) chosen.append(s);
            for (QCheckBox* box : boxes)
                if (box->isChecked() && !chosen.contains(box->text())) chosen.append(box->text());
            // With no box ticked the chosen list is empty, which shows all items, the same as the
            // other button.
            if (self) self->setSelectedCategories(chosen);
            sheet->finish();
        });
        return new StatisticsHelpSurface(content, {.section = QStringLiteral("stockFilter"), .help = help});
    };
    co_await showTavlemModalBottomSheet(this, builder, options);
}

namespace {
// Takes its arguments by value because showRequestSheet() does not wait for it: the coroutine
// needs its own copies after that caller has returned.
QCoro::Task<void> openRequestSheet(QWidget* context, QList<ProductStat> items,
                                   StatisticsRequestStockSheet::ShowPreview showPreview, StatisticsHelpOptions help) {
    TavlemSheetOptions options{.topRadius = 24, .showDragHandle = !help.educationalPreview, .heightFactor = 0.82};
    options.enableDrag = options.isDismissible = !help.educationalPreview;
    const std::function<QWidget*(TavlemBottomSheet*)> builder = [items, showPreview,
                                                                 help](TavlemBottomSheet*) -> QWidget* {
        auto* content = new StatisticsRequestStockSheet(items, showPreview, help.educationalPreview);
        return new StatisticsHelpSurface(content, {.section = QStringLiteral("request"), .help = help});
    };
    co_await showTavlemModalBottomSheet(context, builder, options);
}
} // namespace

void StatisticsDetailsScreen::showRequestSheet() {
    if (inventoryHelpBlocked(this, m_help.educationalPreview)) return;
    // The sheet gets a guarded pointer to the page, so a preview asked for after the page is gone
    // is dropped.
    QPointer<StatisticsDetailsScreen> self(this);
    const StatisticsRequestStockSheet::ShowPreview showPreview = [self](const QByteArray& pdf, const QString& name) {
        if (self) self->showPreview(pdf, name);
    };
    // Passes the items as filtered now; a later filter change does not reach an open sheet. The
    // task is not awaited, as a QCoro task starts at once and runs on without its handle.
    openRequestSheet(this, visibleItems(), showPreview, {});
}

// Opens the request sheet on sample products without a details page. The callback stays empty
// because captureAndAction() checks inventoryHelpBlocked() with the preview flag before it gets to
// the call.
QCoro::Task<void> showStatisticsRequestHelpPreview(QWidget* context, HelpExitAll onExitAllHelp, QString parentTitle) {
    const StatisticsRequestStockSheet::ShowPreview noPreview;
    const StatisticsHelpOptions help{
        .educationalPreview = true, .onExitAllHelp = onExitAllHelp, .parentTitle = parentTitle};
    co_await openRequestSheet(context, HelpExamples::statisticsProducts(), noPreview, help);
}

void StatisticsDetailsScreen::showPreview(const QByteArray& pdf, const QString& fileName) {
    // The request sheet stays open with its quantities under the preview.
    // A help preview shows no PDF: only a real page, which has its route, gets here.
    if (!m_printRouter) return;
    // The preview goes on the stack of this page, and the router is passed on by reference, so it
    // must outlive the preview too.
    if (TavlemPageStack* stack = TavlemPageStack::of(this))
        stack->push(new RequestPreviewPage(pdf, fileName, *m_printRouter));
}

// Creates one quantity field per item, in item order. requestRows() pairs m_quantities with
// m_items by index, so no item may be skipped here.
StatisticsRequestStockSheet::StatisticsRequestStockSheet(QList<ProductStat> items, ShowPreview showPreview,
                                                         bool educationalPreview, QWidget* parent)
    : QWidget(parent), m_items(std::move(items)), m_showPreview(std::move(showPreview)),
      m_educational(educationalPreview) {
    setObjectName(QStringLiteral("statistics-request-sheet"));
    setLayoutDirection(Qt::RightToLeft);
    auto* column = new QVBoxLayout(this);
    column->addWidget(statisticsText(QStringLiteral("تجهيز طلب بضاعة"), this, 18, QFont::Bold));
    auto* grid = new QGridLayout;
    grid->setColumnStretch(0, 4);
    grid->setColumnStretch(1, 2);
    grid->setColumnStretch(2, 3);
    grid->addWidget(statisticsText(QStringLiteral("الصنف"), this, 13, QFont::Bold), 0, 0);
    grid->addWidget(statisticsText(QStringLiteral("الحالية"), this, 13, QFont::Bold), 0, 1);
    grid->addWidget(statisticsText(QStringLiteral("المطلوبة"), this, 13, QFont::Bold), 0, 2);
    for (int i = 0; i < m_items.size(); ++i) {
        const ProductStat& item = m_items.at(i);
        auto* name = statisticsText(item.name, this);
        // Caps the name at two text lines plus 4 pixels, so a long name cannot stretch its row.
        name->setMaximumHeight(name->fontMetrics().lineSpacing() * 2 + 4);
        // Row 0 holds the headings, so item i sits in grid row i + 1.
        grid->addWidget(name, i + 1, 0);
        grid->addWidget(statisticsText(QString::number(qint64(item.count)), this), i + 1, 1);
        auto* quantity = new QLineEdit(this);
        quantity->setObjectName(QStringLiteral("statistics-request-qty"));
        quantity->setPlaceholderText(QStringLiteral("0"));
        NumberField::attach(quantity);
        grid->addWidget(quantity, i + 1, 2);
        // Enter moves to the next field: with three items the first leads to the second and the
        // second to the third, while the last has no follower.
        if (!m_quantities.isEmpty())
            connect(m_quantities.last(), &QLineEdit::returnPressed, quantity, [quantity] { quantity->setFocus(); });
        m_quantities.append(quantity);
    }
    auto* rows = new QWidget(this);
    // Setting the layout moves the labels and fields created above under this widget, so the help
    // target attached to it covers the whole grid.
    rows->setLayout(grid);
    grid->setContentsMargins(0, 0, 0, 0);
    PageHelpTarget::attach(rows, QStringLiteral("detail.rows"));
    column->addWidget(rows);
    column->addStretch(1);
    m_preview = new QPushButton(QStringLiteral("معاينة ومشاركة الطلب"), this);
    m_preview->setObjectName(QStringLiteral("statistics-request-preview-button"));
    PageHelpTarget::attach(m_preview, QStringLiteral("detail.apply"));
    m_preview->setMinimumHeight(44);
    connect(m_preview, &QPushButton::clicked, this, &StatisticsRequestStockSheet::captureAndAction);
    column->addWidget(m_preview);
    // Typing can start at once in a real request; a preview leaves the focus alone.
    if (!m_quantities.isEmpty() && !m_educational) m_quantities.first()->setFocus();
}

// Returns the items that have a usable quantity, in list order. Blank or unreadable text, zero and
// negative numbers leave their item out without an error.
QList<QMap<QString, QString>> StatisticsRequestStockSheet::requestRows() const {
    QList<QMap<QString, QString>> rows;
    for (int i = 0; i < m_items.size(); ++i) {
        bool ok = false;
        // A comma counts as the decimal mark, so "2,5" is read as 2.5.
        const double quantity =
            m_quantities.at(i)->text().trimmed().replace(QLatin1Char(','), QLatin1Char('.')).toDouble(&ok);
        // Written as a negated comparison so that NaN is rejected too; a test for quantity <= 0
        // would let it through.
        if (!ok || !(quantity > 0)) continue;
        const QString shown = Money::wholeOrText(quantity);
        rows.append({{QStringLiteral("name"), m_items.at(i).name}, {QStringLiteral("qty"), shown}});
    }
    return rows;
}

QByteArray StatisticsRequestStockSheet::buildPdf(const QList<QMap<QString, QString>>& rows) {
    PrintDocumentData document;
    // The summary counts products, not units: two rows asking for 5 and 3 give 2.
    document.values = {
        {QStringLiteral("title"), QStringLiteral("طلب بضاعة (نواقص)")},
        {QStringLiteral("date"), printDate(QDateTime::currentDateTime())},
        {QStringLiteral("summary"), QStringLiteral("عدد الأصناف المطلوبة: ") + QString::number(rows.size())}};
    document.tables = {PrintTableData{QString(), {}, rows}};
    return PrintDocument::build(PrintKind::shortages, {document});
}

// Month and day are padded with zeros, so file names sort by date.
QString StatisticsRequestStockSheet::fileName(const QDate& day) {
    return QStringLiteral("طلب_بضاعة_") + day.toString(QStringLiteral("yyyyMMdd")) + QStringLiteral(".pdf");
}

// The help check comes first, so a blocked press neither reads the fields nor shows an error.
void StatisticsRequestStockSheet::captureAndAction() {
    if (inventoryHelpBlocked(this, m_educational)) return;
    const QList<QMap<QString, QString>> rows = requestRows();
    // Stops before any PDF is built, so a request document has at least one row.
    if (rows.isEmpty()) {
        TopBarNotice::of(this).showError(QStringLiteral("يرجى إدخال كمية لصنف واحد على الأقل"));
        return;
    }
    // The PDF is laid out on this thread: the button cannot be pressed again meanwhile.
    try {
        // Building the PDF and opening the preview share one try block: a standard exception from
        // either becomes a notice, and the sheet stays open with its quantities.
        m_showPreview(buildPdf(rows), fileName());
    } catch (const std::exception& e) {
        TopBarNotice::of(this).showError(QStringLiteral("خطأ: ") + errorText(e));
    }
}
