/*
 * Lists the statistics entries behind a figure on one page and opens a row's stored invoice in a
 * modal dialog. The entries are fixed at construction; the search text and the profit toggle only
 * change which positions visibleIndexes() returns and in what order. Either control triggers
 * refresh(), which takes those positions, recomputes the summary and rebuilds the rows. Each row
 * carries its position in the entry list, and a tap uses it to find the entry for
 * showStatisticsInvoiceDetails(). Page and dialog both sit in a StatisticsHelpSurface that hosts
 * their tour.
 */
#include "features/statistics/statistics_entries_screen.h"
#include "features/statistics/statistics_cards.h"

#include "features/statistics/statistics_dashboard.h"
#include "services/permission_access.h"
#include "statistics/statistics_row.h"
#include "ui/help/page_help.h"
#include "ui/help/sheet_help_body.h"
#include "ui/theme/tavlem_theme.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

// Starts with a space, so it is appended straight after a formatted amount.
const QString kCurrency = QStringLiteral(" ج.م");

} // namespace

// Entries and help options are moved into members, so the body reads m_entries and m_help and must
// not go back to the parameters. The widgets come first and refresh() near the end, because
// refresh() dereferences the search field, sort button, summary, row list and empty label.
StatisticsEntriesScreen::StatisticsEntriesScreen(const QString& title, QList<StatisticsEntry> entries,
                                                 const QString& periodLabel, const QString& formula,
                                                 StatisticsHelpOptions help, QWidget* parent)
    : TavlemPage(title, parent), m_entries(std::move(entries)), m_help(std::move(help)) {
    setObjectName(QStringLiteral("statistics-entries"));
    auto* body = new QWidget(this);
    body->setLayoutDirection(Qt::RightToLeft);
    auto* column = new QVBoxLayout(body);
    auto* period = statisticsText(periodLabel, body, 14, QFont::Bold);
    PageHelpTarget::attach(period, QStringLiteral("detail.summary"));
    column->addWidget(period);
    if (!formula.isEmpty()) column->addWidget(statisticsText(formula, body, 12));
    m_summary = statisticsText({}, body, 13);
    m_summary->setObjectName(QStringLiteral("statistics-entries-summary"));
    column->addWidget(m_summary);
    m_search = new QLineEdit(body);
    m_search->setObjectName(QStringLiteral("statistics-entries-search"));
    m_search->setPlaceholderText(QStringLiteral("بحث بالصنف أو رقم الفاتورة أو العميل"));
    m_search->setClearButtonEnabled(true);
    PageHelpTarget::attach(m_search, QStringLiteral("detail.search"));
    connect(m_search, &QLineEdit::textChanged, this, &StatisticsEntriesScreen::refresh);
    column->addWidget(m_search);
    m_sortByProfit = new QPushButton(QStringLiteral("ترتيب حسب الربح"), body);
    m_sortByProfit->setObjectName(QStringLiteral("statistics-entries-sort"));
    m_sortByProfit->setCheckable(true);
    PageHelpTarget::attach(m_sortByProfit, QStringLiteral("detail.sort"));
    connect(m_sortByProfit, &QPushButton::toggled, this, &StatisticsEntriesScreen::refresh);
    column->addWidget(m_sortByProfit, 0, Qt::AlignLeading);
    m_rows = new QListWidget(body);
    m_rows->setObjectName(QStringLiteral("statistics-entries-rows"));
    m_rows->setWordWrap(true);
    m_rows->setSpacing(4);
    PageHelpTarget::attach(m_rows, QStringLiteral("detail.rows"));
    // The visual row number differs from the entry's position after a search or a sort, so the
    // position stored by refresh() is read back instead. It stays valid because m_entries is not
    // changed after construction. The help check runs at each tap, so a tour started later counts
    // too.
    const auto openRow = [this](QListWidgetItem* item) {
        const int at = item->data(Qt::UserRole).toInt();
        if (!inventoryHelpBlocked(this, m_help.educationalPreview))
            showStatisticsInvoiceDetails(this, m_entries.at(at));
    };
    connect(m_rows, &QListWidget::itemActivated, this, openRow);
    connect(m_rows, &QListWidget::itemClicked, this, openRow);
    column->addWidget(m_rows, 1);
    m_empty = statisticsText(QStringLiteral("لا توجد عمليات مطابقة"), body, 15);
    m_empty->setObjectName(QStringLiteral("statistics-entries-empty"));
    m_empty->setAlignment(Qt::AlignCenter);
    // The row list and this label have the same stretch, and refresh() shows one of them at a
    // time, so the visible one takes the remaining height.
    column->addWidget(m_empty, 1);
    setBody(new StatisticsHelpSurface(body, {.section = QStringLiteral("entries"), .asSheet = false, .help = m_help}));
    // Neither control has changed yet, so no signal has fired; this call fills the summary and the
    // rows for the first time.
    refresh();
    if (!m_help.educationalPreview) m_search->setFocus();
}

void StatisticsEntriesScreen::open(QWidget* context, const QString& title, const QList<StatisticsEntry>& entries,
                                   const QString& periodLabel, const QString& formula) {
    // The page is created only once a stack is found; without one the call does nothing.
    if (TavlemPageStack* stack = TavlemPageStack::of(context))
        stack->push(new StatisticsEntriesScreen(title, entries, periodLabel, formula));
}

QList<StatisticsEntry> StatisticsEntriesScreen::visibleEntries() const {
    QList<StatisticsEntry> visible;
    for (const int at : visibleIndexes()) visible.append(m_entries.at(at));
    return visible;
}

// Filters in m_entries order, then sorts stably, so entries with equal profit or equal time keep
// their original order. Returning positions instead of copies lets refresh() tie each row to its
// entry.
QList<int> StatisticsEntriesScreen::visibleIndexes() const {
    const QString query = m_search->text().toLower();
    QList<int> visible;
    for (int at = 0; at < m_entries.size(); ++at) {
        const StatisticsEntry& entry = m_entries.at(at);
        // The fields are joined with spaces into one lower-case text, so a query may run across
        // neighbours: invoice number "12" and name "Tea" give "12 tea ...", which the query "12 T"
        // matches. The query is one substring, spaces included, not a set of words; an empty query
        // keeps every entry.
        const QString haystack = QStringList{entry.invoiceNumber, entry.name, entry.label,
                                             StatisticsRow::text(entry.invoice.value(QStringLiteral("customer_name")))}
                                     .join(QLatin1Char(' '))
                                     .toLower();
        if (haystack.contains(query)) visible.append(at);
    }
    // Stands in for an invalid time, so that undated entries have a definite place in the order:
    // after everything dated later than 1970.
    const QDateTime epoch(QDate(1970, 1, 1), QTime(0, 0));
    const auto timeOf = [&](int at) {
        const QDateTime& time = m_entries.at(at).time;
        return time.isValid() ? time : epoch;
    };
    // Highest profit first when the toggle is on, otherwise newest first. Both comparisons are
    // strict, as std::stable_sort requires.
    if (m_sortByProfit->isChecked())
        std::stable_sort(visible.begin(), visible.end(),
                         [&](int a, int b) { return m_entries.at(a).profit > m_entries.at(b).profit; });
    else
        std::stable_sort(visible.begin(), visible.end(), [&](int a, int b) { return timeOf(a) > timeOf(b); });
    return visible;
}

QString StatisticsEntriesScreen::summaryText() const { return m_summary->text(); }

void StatisticsEntriesScreen::refresh() {
    const QList<int> visible = visibleIndexes();
    // Several entries can come from one invoice, so the count uses distinct invoice ids while the
    // sums run over all visible entries: three entries from two invoices read as 2 operations with
    // three revenues added up.
    QSet<QString> invoices;
    double revenue = 0, profit = 0;
    for (const int at : visible) {
        const StatisticsEntry& e = m_entries.at(at);
        invoices.insert(e.invoiceId);
        revenue += e.revenue;
        profit += e.profit;
    }
    // The summed profit depends on the same permission key as the profit of the single rows below;
    // without it, PermissionAccess::money() decides what is shown in place of the amount.
    const QString shownProfit = PermissionAccess::can(QStringLiteral("data.profit.view"))
                                    ? statsMoney(profit)
                                    : PermissionAccess::money(profit, QStringLiteral("data.profit.view"));
    m_summary->setText(QString::number(invoices.size()) + QStringLiteral(" عملية • إيراد ") + statsMoney(revenue) +
                       kCurrency + QStringLiteral(" • ربح ") + shownProfit + kCurrency);
    // Clearing deletes the old items, so no item pointer may be kept across a refresh.
    m_rows->clear();
    for (const int at : visible) {
        const StatisticsEntry& e = m_entries.at(at);
        QString text = e.name + QStringLiteral(" • #") + e.invoiceNumber + QLatin1Char('\n') + statsDate(e.time) +
                       QStringLiteral(" • ") + e.label + QLatin1Char('\n') + QStringLiteral("الكمية ") +
                       statsMoney(e.qty) + QStringLiteral(" • الإيراد ") + statsMoney(e.revenue) +
                       QStringLiteral(" • التكلفة ") +
                       PermissionAccess::money(e.cost, QStringLiteral("data.cost.view")) + kCurrency;
        if (e.warning) text += QStringLiteral(" • راجع التكلفة");
        text += QStringLiteral("\nالربح: ") + PermissionAccess::money(e.profit, QStringLiteral("data.profit.view")) +
                kCurrency;
        auto* item = new QListWidgetItem(text, m_rows);
        // If entry 5 is the only match it is shown as row 0 but still carries 5, which is what the
        // tap handler needs.
        item->setData(Qt::UserRole, at);
        // A profit of exactly 0 counts as green; only a loss turns the row red.
        item->setForeground(e.profit >= 0 ? QColor(0x38, 0x8E, 0x3C) : QColor(0xC5, 0x3F, 0x45));
    }
    m_rows->setVisible(!visible.isEmpty());
    m_empty->setVisible(visible.isEmpty());
}

// Builds the dialog on the stack and blocks in exec() until it is closed. The entry is read only
// while the widgets are built, and the invoice row supplies the amounts the entry itself doesn't
// carry.
void showStatisticsInvoiceDetails(QWidget* context, const StatisticsEntry& entry, StatisticsHelpOptions help) {
    QDialog dialog(context);
    dialog.setObjectName(QStringLiteral("statistics-invoice"));
    dialog.setLayoutDirection(Qt::RightToLeft);
    dialog.setWindowTitle(QStringLiteral("الفاتورة #") + entry.invoiceNumber);
    dialog.setMaximumWidth(650);
    auto* outer = new QVBoxLayout(&dialog);
    auto* area = new QScrollArea(&dialog);
    area->setWidgetResizable(true);
    auto* content = new QWidget(area);
    auto* column = new QVBoxLayout(content);
    const QVariantMap& row = entry.invoice;
    // The summary, payment and items blocks are the tour's targets.
    const auto block = [content, column](const char* id) {
        // Each block is a widget of its own, not just a layout, because a tour target is attached
        // to a widget.
        auto* box = new QWidget(content);
        auto* lines = new QVBoxLayout(box);
        lines->setContentsMargins(0, 0, 0, 0);
        PageHelpTarget::attach(box, QString::fromUtf8(id));
        column->addWidget(box);
        return std::pair{box, lines};
    };
    const auto [summary, summaryLines] = block("invoice.summary");
    summaryLines->addWidget(
        statisticsText(QStringLiteral("الفاتورة #") + entry.invoiceNumber, summary, 18, QFont::Bold));
    summaryLines->addWidget(statisticsText(QStringLiteral("التاريخ: ") + statsDate(entry.time), summary, 13));
    // Only a null text becomes "غير مسجل"; an empty text that isn't null would be shown as it is.
    const QString customer = StatisticsRow::text(row.value(QStringLiteral("customer_name")));
    summaryLines->addWidget(statisticsText(
        QStringLiteral("العميل: ") + (customer.isNull() ? QStringLiteral("غير مسجل") : customer), summary, 13));
    summaryLines->addWidget(statisticsText(
        QStringLiteral("الإجمالي المسجل: ") +
            statsMoney(statisticsNumber(StatisticsRow::first(row, {"total_amount", "amount"}))) + kCurrency,
        summary, 13));
    const auto [payment, paymentLines] = block("invoice.payment");
    paymentLines->addWidget(statisticsText(QStringLiteral("المدفوع: ") +
                                               statsMoney(statisticsNumber(row.value(QStringLiteral("paid_amount")))) +
                                               kCurrency,
                                           payment, 13));
    paymentLines->addWidget(statisticsText(QStringLiteral("المتبقي: ") +
                                               statsMoney(statisticsNumber(row.value(QStringLiteral("debt_amount")))) +
                                               kCurrency,
                                           payment, 13));
    const auto [itemsBox, itemLines] = block("invoice.items");
    // Quantity, price and subtotal are printed as their stored values' own text, without the money
    // formatting used for the totals above.
    for (const StatisticsInvoiceItem& item : entry.items) {
        itemLines->addWidget(statisticsText(item.name + QStringLiteral(" • ") + item.quantity.toString() +
                                                QStringLiteral(" × ") + item.price.toString() + QStringLiteral(" • ") +
                                                item.subtotal.toString() + kCurrency,
                                            itemsBox, 13));
    }
    if (StatisticsRow::present(row.value(QStringLiteral("note"))))
        itemLines->addWidget(statisticsText(row.value(QStringLiteral("note")).toString(), itemsBox, 13));
    // Tested apart from the note, so a document without items can show its note and this line
    // together.
    if (entry.items.isEmpty())
        itemLines->addWidget(statisticsText(QStringLiteral("لا توجد بنود مسجلة لهذا المستند"), itemsBox, 13));
    column->addStretch(1);
    area->setWidget(content);
    // Holds the scroll area and the button row side by side, so "إغلاق" stays in view while a long
    // invoice scrolls. It needs no parent yet, as it is handed to the surface below.
    auto* hosted = new QWidget;
    auto* hostedColumn = new QVBoxLayout(hosted);
    hostedColumn->setContentsMargins(0, 0, 0, 0);
    hostedColumn->addWidget(area);
    auto* buttons = new QDialogButtonBox(hosted);
    QPushButton* close = buttons->addButton(QStringLiteral("إغلاق"), QDialogButtonBox::RejectRole);
    // The block is tested at click time because a tour can start and end while the dialog is open.
    // Capturing the dialog by reference works since exec() returns before the dialog leaves scope.
    QObject::connect(close, &QPushButton::clicked, &dialog, [&dialog, close, preview = help.educationalPreview] {
        if (!inventoryHelpBlocked(close, preview)) dialog.reject();
    });
    hostedColumn->addWidget(buttons);
    // asSheet keeps its default of true, so the surface uses the sheet frame and can reject this
    // dialog itself when a preview's tour ends.
    outer->addWidget(new StatisticsHelpSurface(hosted, {.section = QStringLiteral("invoice"), .help = help}));
    dialog.exec();
}
