/*
 * Builds one page of ledger rows as a right-to-left table, the page buttons that go with it, and a
 * dialog listing the details of a single operation. table() turns each entry into twelve cells; a
 * FittedColumns owned by the grid then refits the column widths when the viewport is resized. A
 * click on a row hands its operation to the caller's callback, which can pass it on to
 * showDetails(). That dialog and detailLines() read the same list from details(), so their texts
 * agree. Nothing is kept between calls: the page number and size come in as arguments, and the
 * operations pointed to must outlive the grid.
 */
#include "features/statistics/ledger/statistics_ledger_table.h"

#include "features/statistics/statistics_dashboard.h"
#include "models/movement_event_time.h"
#include "services/audit_log_entry.h"
#include "statistics/statistics_period.h"
#include "ui/theme/figure_text.h"
#include "ui/theme/tavlem_theme.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

using MovementEventTime::ledgerDate;
using MovementEventTime::ledgerText;

namespace {

// Stands in a cell that has nothing to show, so an absent figure is not mistaken for zero.
const QString kNone = QStringLiteral("—");
const QColor kPending(0xFFD84315);
const QColor kIncrease(0xFF388E3C);
const QColor kDecrease(0xFFD32F2F);

// The title is held as UTF-8 bytes, hence the fromUtf8() where it is read. The width, in pixels,
// is the column's weight when the table shrinks and its full size when there is room.
struct Column {
    const char* title;
    int width;
};
// The order is shared with the cell list in table(): a column added or moved here needs the same
// change there, and kCashColumn must still point at the cash category. The widths add up to 1565
// pixels, or 1430 with the cash column hidden.
const Column kColumns[] = {{"التاريخ والوقت", 116},
                           {"نوع الحركة", 94},
                           {"تصنيف النقدية", 135},
                           {"رقم المرجع", 106},
                           {"البيان", 242},
                           {"العميل / المورد", 126},
                           {"الحساب المتأثر", 172},
                           {"الرصيد قبل الحركة", 128},
                           {"زيادة", 102},
                           {"نقص", 102},
                           {"الرصيد بعد الحركة", 128},
                           {"المنفذ", 114}};
// Index into kColumns of the column that table() hides outside cash mode.
constexpr int kCashColumn = 2;
// Narrower than this share of their widths, the columns scroll instead.
constexpr double kNarrowestColumns = 0.6;

// Keeps the columns within the table's width, every one in proportion to its
// own width, so the balance columns at the far (left) end are seen without
// scrolling; a table too narrow even for that scrolls. No title is cut: one
// wider than its column is broken onto two lines, and the column is never
// narrower than the longer of them in the header's font.
class FittedColumns : public QObject {
public:
    // The grid is the parent and deletes this object, so the caller needs no pointer to it.
    explicit FittedColumns(QTableWidget* grid) : QObject(grid), m_grid(grid), m_viewport(grid->viewport()) {
        m_viewport->installEventFilter(this);
    }

protected:
    // Compared with the viewport kept at the start: the grid may be half destroyed when its viewport's last events
    // come.
    bool eventFilter(QObject* watched, QEvent* event) override {
        // Returning false below passes the event on, so the viewport still handles its own resize.
        if (watched == m_viewport && event->type() == QEvent::Resize) fit();
        return false;
    }

private:
    // Example: without the cash column the widths total 1430, so a viewport of 1001 gives a share
    // of 0.7 and the 242-pixel description column becomes 169. At 700 pixels the share would be
    // 0.49; it is held at 0.6 and the table scrolls sideways.
    void fit() {
        int total = 0;
        // Hidden columns take no room, so they must not count towards the total; otherwise the
        // visible ones would shrink more than needed.
        for (int c = 0; c < int(std::size(kColumns)); ++c)
            if (!m_grid->isColumnHidden(c)) total += kColumns[c].width;
        // With every column hidden there is nothing to share out, and the division below would be
        // by zero.
        if (total <= 0) return;
        const double share = std::clamp(double(m_grid->viewport()->width()) / total, kNarrowestColumns, 1.0);
        const QHeaderView* header = m_grid->horizontalHeader();
        for (int c = 0; c < int(std::size(kColumns)); ++c) {
            // Rounded down, so that the fitted widths together do not pass the viewport by a few
            // rounding pixels and cause scrolling.
            const int fitted = int(std::floor(kColumns[c].width * share));
            const QString title = QString::fromUtf8(kColumns[c].title);
            QTableWidgetItem* item = m_grid->horizontalHeaderItem(c);
            // The unbroken title goes back first, because the size hint below is measured from the
            // item's text. Without this, a title broken while the table was narrow would stay on
            // two lines after it is widened.
            item->setText(title);
            if (header->sectionSizeHint(c) > fitted) item->setText(twoLines(title));
            // The hint is asked for again, since the title may have been broken just above. Where
            // even the two-line title is wider than the fitted width, the title wins and the
            // columns may then add up to more than the viewport.
            m_grid->setColumnWidth(c, std::max(fitted, header->sectionSizeHint(c)));
        }
    }
    // The title broken at the space that leaves its longer line shortest.
    QString twoLines(const QString& title) const {
        // Tries each space in turn and keeps the break only if its longer half is narrower than
        // the best so far, starting from the whole title. A title of three words has two
        // candidates; a title without a space comes back unchanged. On a tie the earlier break
        // stays.
        const QFontMetrics metrics(m_grid->horizontalHeader()->font());
        QString best = title;
        int widest = metrics.horizontalAdvance(title);
        for (qsizetype at = title.indexOf(QLatin1Char(' ')); at > 0; at = title.indexOf(QLatin1Char(' '), at + 1)) {
            const int longer =
                std::max(metrics.horizontalAdvance(title.left(at)), metrics.horizontalAdvance(title.mid(at + 1)));
            if (longer < widest) {
                widest = longer;
                best = title.left(at) + QLatin1Char('\n') + title.mid(at + 1);
            }
        }
        return best;
    }
    QTableWidget* m_grid;
    QObject* m_viewport;
};

// One line of the details dialog and how it looks.
struct DetailLine {
    // The fields are filled by position in details(), so their order matters: text, bold, colour,
    // small, divider.
    QString text;
    bool bold = false;
    // Left invalid, the label keeps its default text colour.
    QColor color;
    bool small = false;
    // A divider becomes a horizontal rule in the dialog and is left out of detailLines(); its text
    // is not read.
    bool divider = false;
};

// Quantities pass through here as well as amounts, so both share the money format.
QString number(const QVariant& value) { return statsMoney(statisticsNumber(value)); }

// A value that gives no valid date yields the "not recorded" text instead of an empty string. No
// time zone is converted here; the time is written as statisticsDate() returns it.
QString localTime(const QVariant& value) {
    const QDateTime time = statisticsDate(value);
    return time.isValid() ? time.toString(QStringLiteral("yyyy/MM/dd HH:mm")) : QStringLiteral("غير مسجل");
}

// Collects the lines in a fixed order: the operation's heading, its effect on balances, then
// invoices, transactions, maintenance jobs, stock movements and audit rows. Each document starts
// with a divider, so a kind the operation lacks leaves no trace.
QList<DetailLine> details(const LedgerOperation& op) {
    QList<DetailLine> lines;
    lines.append({statsDate(op.time) + QStringLiteral(" • ") + op.kind});
    lines.append({QStringLiteral("المنفذ: ") + op.actor});
    if (!op.device.isEmpty()) lines.append({QStringLiteral("الجهاز: ") + op.device});
    if (!op.person.isEmpty()) lines.append({QStringLiteral("العميل / المورد: ") + op.person});
    if (op.pending) lines.append({QStringLiteral("تتضمن حركات محلية مؤقتة تنتظر المزامنة"), false, QColor(0xFFE64A19)});
    lines.append({{}, false, {}, false, true});
    lines.append({QStringLiteral("التأثير على الأرصدة"), true});
    // Says so explicitly when there are no legs, as the heading above would otherwise stand over
    // nothing.
    if (op.legs.isEmpty()) lines.append({QStringLiteral("لا يوجد أثر رصيد موثق لهذه العملية في السجل المتاح.")});
    for (const LedgerLeg* leg : op.legs) {
        // Pending outranks the sign: an unsynchronised decrease is orange, not red. A change of
        // zero counts as an increase and is green.
        lines.append({StatisticsLedgerTable::effectLine(*leg), true,
                      leg->pending ? QColor(0xFFE64A19) : (leg->delta >= 0 ? kIncrease : kDecrease)});
        lines.append({leg->description});
        // Source, destination and payment method are given for cash legs alone. A checkpoint is
        // left out too: effectLine() labels it as a carried balance.
        if (leg->account.isCash() && !leg->checkpoint) {
            const LedgerCashDetails cash(*leg);
            lines.append({cash.narrative()});
            lines.append({QStringLiteral("من: ") + cash.source() + QStringLiteral(" • إلى: ") + cash.destination()});
            lines.append({QStringLiteral("طريقة الدفع: ") + cash.method()});
            // The key may be missing, which gives an invalid value, or present but null. Both are
            // tested, because localTime() would otherwise add a line saying the arrival time is
            // not recorded.
            const QVariant recorded = cash.context().value(QStringLiteral("recorded_at"));
            if (recorded.isValid() && !recorded.isNull())
                lines.append({QStringLiteral("وقت وصول المزامنة: ") + localTime(recorded), false, Qt::gray, true});
        }
        lines.append({QStringLiteral("مرجع الحركة: ") + leg->sourceTable + QStringLiteral(" / ") + leg->sourceId, false,
                      Qt::gray, true});
    }
    // An invoice without a number is headed by its id, so the heading still identifies it.
    for (const QVariantMap& invoice : op.invoices) {
        lines.append({{}, false, {}, false, true});
        QString numberText = ledgerText(invoice, QStringLiteral("invoice_number"));
        if (numberText.isEmpty()) numberText = ledgerText(invoice, QStringLiteral("id"));
        lines.append({QStringLiteral("الفاتورة #") + numberText, true});
        // This type shows one amount, without its sign: a stored total of -250 reads as 250. The
        // other types show total, paid and remaining side by side with their signs kept.
        if (ledgerText(invoice, QStringLiteral("invoice_type")) == QLatin1String("TRANSACTION"))
            lines.append({QStringLiteral("قيمة مستند المعاملة: ") +
                          statsMoney(std::abs(statisticsNumber(invoice.value(QStringLiteral("total_amount"))))) +
                          QStringLiteral(" ج.م")});
        else
            lines.append({QStringLiteral("الإجمالي ") + number(invoice.value(QStringLiteral("total_amount"))) +
                          QStringLiteral(" • المدفوع المسجل بالمستند ") +
                          number(invoice.value(QStringLiteral("paid_amount"))) + QStringLiteral(" • المتبقي ") +
                          number(invoice.value(QStringLiteral("debt_amount"))) + QStringLiteral(" ج.م")});
        // The invoice's own figures stay listed above; this line tells the reader that the
        // balances come from the movement legs and not from the deleted document.
        if (statisticsDeleted(invoice))
            lines.append({QStringLiteral("الفاتورة محذوفة • آثار الأرصدة تؤخذ من سجل الحركات فقط"), false, kDecrease});
        // An invoice without this key gives an empty list, so no item lines are added.
        for (const QVariant& itemValue : invoice.value(QStringLiteral("v2_invoice_items")).toList()) {
            const QVariantMap item = itemValue.toMap();
            lines.append({ledgerText(item, QStringLiteral("product_name")) + QStringLiteral(" • ") +
                          number(item.value(QStringLiteral("quantity"))) + QStringLiteral(" × ") +
                          number(item.value(QStringLiteral("price_sell"))) + QStringLiteral(" • الإجمالي ") +
                          number(item.value(QStringLiteral("subtotal"))) + QStringLiteral(" ج.م")});
        }
        const QString note = ledgerText(invoice, QStringLiteral("note"));
        if (!note.isEmpty()) lines.append({note});
    }
    for (const LedgerSnapshot& transaction : op.transactions) {
        const QVariantMap& row = transaction.map();
        lines.append({{}, false, {}, false, true});
        QString type = ledgerText(row, QStringLiteral("transaction_type"));
        if (type.isEmpty()) type = QStringLiteral("معاملة");
        lines.append({type + QStringLiteral(" • ") + ledgerText(row, QStringLiteral("person_name"))});
        lines.append({number(row.value(QStringLiteral("amount"))) + QStringLiteral(" ج.م • ") +
                      ledgerText(row, QStringLiteral("debt_type"))});
        lines.append({ledgerText(row, QStringLiteral("note"))});
    }
    // As with invoices, the id takes the place of a missing serial number.
    for (const QVariantMap& job : op.maintenanceJobs) {
        lines.append({{}, false, {}, false, true});
        QString serial = ledgerText(job, QStringLiteral("serial_number"));
        if (serial.isEmpty()) serial = ledgerText(job, QStringLiteral("id"));
        lines.append({QStringLiteral("صيانة #") + serial + QStringLiteral(" • ") +
                      ledgerText(job, QStringLiteral("device_model"))});
        lines.append({QStringLiteral("العطل: ") + ledgerText(job, QStringLiteral("problem"))});
        lines.append({QStringLiteral("الحالة: ") + ledgerText(job, QStringLiteral("status")) +
                      QStringLiteral(" • العربون: ") + number(job.value(QStringLiteral("deposit"))) +
                      QStringLiteral(" ج.م")});
    }
    for (const QVariantMap& row : op.stockMovements) {
        lines.append({{}, false, {}, false, true});
        lines.append({QStringLiteral("حركة مخزون: ") + ledgerText(row, QStringLiteral("product_name_snapshot")) +
                      QStringLiteral(" • الكمية ") + number(row.value(QStringLiteral("quantity")))});
        // The arrow points left because the line is read from the right: the source comes first,
        // the destination after it.
        lines.append({ledgerText(row, QStringLiteral("source_type")) + QStringLiteral(" ← ") +
                      ledgerText(row, QStringLiteral("destination_type"))});
        lines.append({ledgerText(row, QStringLiteral("note"))});
    }
    for (const QVariantMap& row : op.auditRows) {
        lines.append({{}, false, {}, false, true});
        lines.append({AuditLogEntry::fromRow(row).actionLabel() + QStringLiteral(" • ") +
                      ledgerDate(row).toString(QStringLiteral("yyyy/MM/dd HH:mm"))});
        lines.append({ledgerText(row, QStringLiteral("summary"))});
    }
    return lines;
}

// Makes one cell; ownership passes to the grid with setItem(). Empty text shows the dash, and an
// invalid colour leaves the default foreground. Figures are pinned to the right, while other text
// follows the layout direction.
QTableWidgetItem* cell(const QString& text, bool bold, bool numeric = false, QColor color = {}) {
    // A figure's sign stays before its digits in the right-to-left table ("-1,500.00").
    auto* item = new QTableWidgetItem(text.isEmpty() ? kNone : numeric ? signedFigure(text) : text);
    // The tooltip carries the text as passed in, so a long description cut by the row height can
    // still be read, and an empty cell gets no tooltip.
    item->setToolTip(text);
    item->setFont(TavlemTheme::font(12, bold ? QFont::Bold : QFont::Normal));
    item->setTextAlignment(numeric ? (Qt::AlignRight | Qt::AlignVCenter) : (Qt::AlignLeading | Qt::AlignVCenter));
    if (color.isValid()) item->setForeground(color);
    return item;
}

} // namespace

namespace StatisticsLedgerTable {

// The sign is written separately from the absolute amount, so it appears once. Example: 100 before
// and a change of -30 reads as before 100, −30, after 70, followed by the account's unit. A change
// of zero gets a plus.
QString effectLine(const LedgerLeg& leg) {
    QString line = leg.account.display() + QStringLiteral(" • قبل ") + statsMoney(leg.balanceBefore) +
                   QLatin1Char(' ') + (leg.delta >= 0 ? QStringLiteral("+") : QStringLiteral("−")) +
                   statsMoney(std::abs(leg.delta)) + QStringLiteral(" • بعد ") + statsMoney(leg.balanceAfter) +
                   QLatin1Char(' ') + leg.account.unit;
    // The two marks are independent; a leg that is both carried and pending gets both, in this
    // order.
    if (leg.checkpoint) line += QStringLiteral(" • رصيد مرحّل");
    if (leg.pending) line += QStringLiteral(" • مؤقت • لم تتم المزامنة");
    return line;
}

QStringList detailLines(const LedgerOperation& operation) {
    QStringList texts;
    for (const DetailLine& line : details(operation))
        if (!line.divider) texts.append(line.text);
    return texts;
}

void showDetails(const LedgerOperation& operation, QWidget* parent) {
    QDialog dialog(parent);
    dialog.setObjectName(QStringLiteral("ledger-operation-details"));
    dialog.setWindowTitle(operation.title);
    dialog.setLayoutDirection(Qt::RightToLeft);
    auto* layout = new QVBoxLayout(&dialog);
    auto* title = new QLabel(operation.title, &dialog);
    title->setFont(TavlemTheme::font(16, QFont::Bold));
    title->setWordWrap(true);
    layout->addWidget(title);
    auto* area = new QScrollArea(&dialog);
    area->setWidgetResizable(true);
    area->setFrameShape(QFrame::NoFrame);
    auto* content = new QWidget(area);
    // The fixed width makes long lines wrap instead of widening the content. The area's minimum of
    // 790 leaves 30 pixels beside it for the vertical scroll bar.
    content->setFixedWidth(760);
    auto* column = new QVBoxLayout(content);
    for (const DetailLine& line : details(operation)) {
        if (line.divider) {
            auto* rule = new QFrame(content);
            rule->setFrameShape(QFrame::HLine);
            column->addWidget(rule);
            continue;
        }
        auto* label = new QLabel(line.text, content);
        label->setWordWrap(true);
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
        label->setFont(TavlemTheme::font(line.small ? 11 : 13, line.bold ? QFont::Bold : QFont::Normal));
        if (line.color.isValid()) label->setStyleSheet(QStringLiteral("color: %1;").arg(line.color.name()));
        column->addWidget(label);
    }
    column->addStretch(1);
    area->setWidget(content);
    area->setMinimumSize(790, 420);
    layout->addWidget(area, 1);
    auto* buttons = new QDialogButtonBox(&dialog);
    QPushButton* close = buttons->addButton(QStringLiteral("إغلاق"), QDialogButtonBox::RejectRole);
    close->setObjectName(QStringLiteral("ledger-details-close"));
    // Makes Enter close the dialog.
    close->setDefault(true);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    layout->addWidget(buttons);
    // Blocks until the dialog is closed, with events still running. The operation is not read
    // after this point, as its texts are already in the labels, so a ledger replaced meanwhile
    // does not affect what is shown.
    dialog.exec();
}

QTableWidget* table(const QList<LedgerTableEntry>& rows, int page, int pageSize, bool cashMode,
                    std::function<void(LedgerOperation*)> open, QWidget* parent) {
    // The page counts from 0 and must be one the list has, because the numbering loop below reads
    // every row up to the page's end; the ledger view clamps it first. Example: 81 rows at 40 a
    // page, page 2, gives first 80 and count 1.
    const int first = page * pageSize;
    const int count = std::max(0, std::min(pageSize, int(rows.size()) - first));
    auto* grid = new QTableWidget(count, int(std::size(kColumns)), parent);
    grid->setObjectName(QStringLiteral("comprehensive-ledger-table"));
    grid->setLayoutDirection(Qt::RightToLeft);
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid->setSelectionMode(QAbstractItemView::SingleSelection);
    // Kept visible at all widths, so the height worked out at the end can count on its room and
    // the last row is not covered.
    grid->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    grid->setWordWrap(true);
    grid->verticalHeader()->hide();
    grid->setShowGrid(false);
    grid->setStyleSheet(
        QStringLiteral("QTableWidget::item { border-bottom: 0.6px solid #DDDDDD; }"
                       "QTableWidget::item:hover { background: #BBDEFB; }"
                       "QHeaderView::section { background: #0D47A1; color: white; font-weight: bold;"
                       " font-size: 12px; padding: 4px; border: none; }"));
    for (int c = 0; c < int(std::size(kColumns)); ++c) {
        grid->setHorizontalHeaderItem(c, new QTableWidgetItem(QString::fromUtf8(kColumns[c].title)));
        grid->setColumnWidth(c, kColumns[c].width);
    }
    grid->setColumnHidden(kCashColumn, !cashMode);
    grid->horizontalHeader()->setStretchLastSection(true);
    grid->horizontalHeader()->setTextElideMode(Qt::ElideNone); // a title broken onto two lines is shown whole
    // Comes after the header items and the hidden column are set: fit() uses each header item
    // without a null check and leaves hidden columns out of its total.
    new FittedColumns(grid);

    // Operations are numbered by their first appearance in the whole list, so shades agree across pages.
    QHash<const LedgerOperation*, int> order;
    // Counts from row 0 and not from the page's first row. Example: if page one holds operations
    // A, A, B, they are numbered 0, 0, 1, and a new operation C on page two gets 2, whichever page
    // is drawn. An operation met again keeps its first number.
    for (int i = 0; i < first + count; ++i)
        if (!order.contains(rows[i].operation)) order.insert(rows[i].operation, int(order.size()));
    for (int r = 0; r < count; ++r) {
        const LedgerTableEntry& entry = rows[first + r];
        const LedgerOperation* op = entry.operation;
        // Null for an entry that stands for an operation without a balance effect; the cells below
        // then show dashes and a note in place of an account.
        const LedgerLeg* leg = entry.leg;
        const QDateTime time = entry.time();
        const bool pending = (leg && leg->pending) || op->pending;
        QString person = op->person;
        // An operation without a person takes the name stored in the leg's own snapshot.
        if (person.isEmpty() && leg) person = leg->snapshot.fields().personName;
        // One cell for each entry of kColumns, in the same order. The sign of the change picks the
        // column: -30 puts 30 under decrease and a dash under increase, while zero leaves dashes
        // in both. A checkpoint shows no balance before it, just the balance after.
        QList<QTableWidgetItem*> items{
            cell(time.toString(QStringLiteral("yyyy/MM/dd")) + QLatin1Char('\n') +
                     time.toString(QStringLiteral("HH:mm:ss")),
                 false, true),
            cell(op->kind, true),
            cell(leg ? LedgerCashDetails(*leg).category() : kNone, false),
            cell(entry.reference(), true),
            cell(entry.description(), false, false, pending ? kPending : QColor()),
            cell(person, false),
            cell(leg ? leg->account.kindLabel() + QStringLiteral(" • ") + leg->account.label + QLatin1Char('\n') +
                           QStringLiteral("الوحدة: ") + leg->account.unit
                     : QStringLiteral("لا يوجد أثر رصيد موثق"),
                 false),
            cell(!leg || leg->checkpoint ? kNone : statsMoney(leg->balanceBefore), false, true),
            cell(leg && leg->delta > 0 ? statsMoney(leg->delta) : kNone, false, true, kIncrease),
            cell(leg && leg->delta < 0 ? statsMoney(-leg->delta) : kNone, false, true, kDecrease),
            cell(leg ? statsMoney(leg->balanceAfter) : kNone, true, true),
            cell(op->actor, false)};
        // Odd operation numbers get the pale blue and even ones white, so neighbouring operations
        // can be told apart.
        const QColor shade = order.value(op) % 2 == 1 ? QColor(0xFFF1F7FE) : QColor(Qt::white);
        for (int c = 0; c < items.size(); ++c) {
            items[c]->setBackground(shade);
            // Identifies the row on each of its cells: the leg's key, or the operation's key
            // behind a "document:" prefix when there is no leg.
            items[c]->setData(Qt::UserRole, leg ? leg->key : QStringLiteral("document:") + op->key);
            grid->setItem(r, c, items[c]);
        }
        // Tall enough for the two-line date and account cells; the same 56 is used in the height
        // calculation below.
        grid->setRowHeight(r, 56);
    }
    // The index counts rows within the page, so first is added to reach the entry in the whole
    // list. The list is captured by value, but its entries still point at operations owned by the
    // ledger. With the grid as context, the connection ends with it.
    QObject::connect(grid, &QTableWidget::activated, grid, [rows, first, open](const QModelIndex& index) {
        if (open) open(rows[first + index.row()].operation);
    });
    QObject::connect(grid, &QTableWidget::cellClicked, grid, [rows, first, open](int row, int) {
        if (open) open(rows[first + row].operation);
    });
    // Header, rows, scroll bar and 4 spare pixels. Short pages are shown whole; from 12 rows, 672
    // pixels for the rows alone, the cap of 640 applies and the rest may need vertical scrolling.
    const int height =
        grid->horizontalHeader()->height() + 56 * count + grid->horizontalScrollBar()->sizeHint().height() + 4;
    grid->setMinimumHeight(std::min(height, 640));
    return grid;
}

// Rounds the page count up: 81 rows at 40 a page give (81 + 39) / 40 = 3. No rows still make one
// page, so the text does not read "1 of 0". The page comes in counted from 0 and is shown from 1;
// the page size must be above zero.
QString pageText(int count, int page, int pageSize) {
    const int pages = std::max((count + pageSize - 1) / pageSize, 1);
    return QStringLiteral("صفحة %1 من %2 • %3 حركة").arg(page + 1).arg(pages).arg(count);
}

// The bar describes one fixed page: its buttons carry the page number they were made with, so the
// caller has to build a new bar after moving. The page count must follow the same rounding as
// pageText(), or the text and the buttons would disagree.
QWidget* pagination(int count, int page, int pageSize, std::function<void(int)> go, QWidget* parent) {
    const int pages = std::max((count + pageSize - 1) / pageSize, 1);
    auto* bar = new QWidget(parent);
    bar->setObjectName(QStringLiteral("ledger-pagination"));
    auto* row = new QHBoxLayout(bar);
    auto* previous = new QPushButton(QStringLiteral("› الصفحة السابقة"), bar);
    previous->setObjectName(QStringLiteral("ledger-previous-page"));
    // Disabled at the first page, as the next button is at the last, so go() is not called with -1
    // or with a page past the end.
    previous->setEnabled(page > 0);
    auto* text = new QLabel(pageText(count, page, pageSize), bar);
    text->setObjectName(QStringLiteral("ledger-page-text"));
    text->setAlignment(Qt::AlignCenter);
    auto* next = new QPushButton(QStringLiteral("الصفحة التالية ‹"), bar);
    next->setObjectName(QStringLiteral("ledger-next-page"));
    next->setEnabled(page + 1 < pages);
    QObject::connect(previous, &QPushButton::clicked, bar, [go, page] { go(page - 1); });
    QObject::connect(next, &QPushButton::clicked, bar, [go, page] { go(page + 1); });
    row->addWidget(previous);
    row->addWidget(text, 1);
    row->addWidget(next);
    return bar;
}

} // namespace StatisticsLedgerTable
