/*
 * Builds the details sheet of one history record and runs the returns that start from it. The
 * details are drawn by the record's kind and, for a sale or a purchase, can switch to a return
 * mode where lines are ticked and their quantity and price edited. The ticked rows are copied into
 * a second sheet, which asks for the refund method and saves through the ReturnRepository; when it
 * ends with true, the details close as well. An expense is returned whole after a yes/no question.
 * The edited rows live in a shared list apart from the widgets, so they survive a rebuild of the
 * sheet.
 */
#include "features/history/invoice_details_sheet.h"

#include "errors/tavlem_error.h"
#include "features/history/history_help_previews.h"
#include "features/history/history_help_steps.h"
#include "models/invoice_item_row.h"
#include "money/money.h"
#include "repositories/return_repository.h"
#include "services/guided_task_events.h"
#include "services/permission_access.h"
#include "services/printer_service.h"
#include "ui/help/page_help.h"
#include "ui/help/sheet_help_body.h"
#include "ui/theme/tavlem_theme.h"
#include "ui/widgets/audit_actor_chip.h"
#include "ui/widgets/manual_entry_owner.h"
#include "ui/widgets/number_field.h"
#include "ui/widgets/tavlem_bottom_sheet.h"
#include "ui/widgets/tavlem_eye_button.h"
#include "ui/widgets/tavlem_raised_button.h"
#include "ui/widgets/top_bar_notice.h"
#include "ui/window/window_services.h"

#include <QTimer>

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

#include <cmath>

namespace {
const QColor kDarkBlue(0x0D, 0x47, 0xA1);
const QColor kOrange(0xE6, 0x51, 0x00);
// These two texts are both what the condition box shows and what ReturnItemRow::returnCondition
// stores; line() compares with kDamaged to set the damaged flag, so a change of wording here
// changes the stored value too.
const QString kSound = QStringLiteral("سليم");
const QString kDamaged = QStringLiteral("هالك");
// The refund methods as they are sent in the return requests. The method box shows longer texts
// and keeps these as item data, so its wording can change without touching what is sent.
const QString kCash = QStringLiteral("نقدًا");
const QString kCustomerAccount = QStringLiteral("حساب العميل");
const QString kSupplierAccount = QStringLiteral("حساب المورد");

QString two(double value) { return Money::centsText(value); }
// Rounds to the nearest whole number and writes it without decimals: 3.0 becomes "3". The return
// quantities are pre-filled and capped with this text.
QString whole(double value) { return QString::number(std::round(value), 'f', 0); }
QString currency(double value) { return two(value) + Money::kCurrencySuffix; }
QString orUnset(const QString& text) { return text.isEmpty() ? QStringLiteral("غير محدد") : text; }

QLabel* textLabel(const QString& text, QWidget* parent, int size = 14, bool bold = false,
                  std::optional<QColor> colour = std::nullopt) {
    auto* label = new QLabel(text, parent);
    // Item names, notes and customer names pass through here. A QLabel otherwise guesses the
    // format, and a name holding something like markup would be rendered instead of shown as it
    // was typed.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setFont(TavlemTheme::font(size, bold ? QFont::Bold : QFont::Normal));
    if (colour) label->setStyleSheet(QStringLiteral("color: %1;").arg(colour->name()));
    return label;
}

// Finds the help target of a details row by its visible label, so a caption passed to kv() must
// match a key here letter for letter. Customer and supplier share one target, as do the two
// amounts.
QString detailTarget(const QString& label) {
    static const QHash<QString, QString> targets{
        {QStringLiteral("اسم العميل"), QStringLiteral("history.detail.party")},
        {QStringLiteral("اسم المورد"), QStringLiteral("history.detail.party")},
        {QStringLiteral("رقم الهاتف"), QStringLiteral("history.detail.phone")},
        {QStringLiteral("ملاحظة"), QStringLiteral("history.detail.note")},
        {QStringLiteral("نوع الجهاز"), QStringLiteral("history.detail.device")},
        {QStringLiteral("المبلغ"), QStringLiteral("history.detail.amount")},
        {QStringLiteral("المبلغ الراجع للدرج"), QStringLiteral("history.detail.amount")}};
    // A label without an entry gives an empty string, which kv() takes as "attach nothing".
    return targets.value(label);
}

// The item name of an expense or its return: the first line, else the note, else `fallback`.
QString expenseItemName(const InvoiceLite& invoice, const QString& fallback) {
    // The first line wins even when its name is empty; the note is looked at only for a record
    // without lines.
    if (!invoice.items.isEmpty()) return invoice.items.first().name;
    return invoice.note.isEmpty() ? fallback : invoice.note;
}

// "نعم/لا" question of the expense return.
QCoro::Task<bool> confirmExpenseReturn(QWidget* context, double amount) {
    const std::function<QWidget*(TavlemBottomSheet*)> builder = [amount](TavlemBottomSheet* sheet) -> QWidget* {
        auto* content = new QWidget(sheet);
        content->setObjectName(QStringLiteral("expense-return-dialog"));
        content->setLayoutDirection(Qt::RightToLeft);
        auto* column = new QVBoxLayout(content);
        column->addWidget(textLabel(QStringLiteral("تأكيد مرتجع المصروف"), content, 18, true));
        column->addWidget(textLabel(QStringLiteral("سيتم إرجاع ") + two(amount) +
                                        QStringLiteral(" ج.م إلى درج الكاشير وخصمه من المصاريف. هل تريد المتابعة؟"),
                                    content));
        auto* row = new QHBoxLayout;
        auto* cancel = new TavlemRaisedButton(QStringLiteral("إلغاء"), content);
        auto* confirm = new TavlemRaisedButton(QStringLiteral("تأكيد"), content);
        confirm->setObjectName(QStringLiteral("expense-return-confirm"));
        confirm->setPrimary(true);
        row->addWidget(cancel);
        row->addWidget(confirm);
        column->addLayout(row);
        // The value given to finish() is what the awaiting coroutine below receives as its answer.
        QObject::connect(cancel, &QAbstractButton::clicked, sheet, [sheet] { sheet->finish(false); });
        QObject::connect(confirm, &QAbstractButton::clicked, sheet, [sheet] { sheet->finish(true); });
        return content;
    };
    TavlemSheetOptions options;
    options.maxWidth = 520;
    // An invalid QVariant converts to false, so a sheet that ends without a value counts as a
    // refusal and no money is moved.
    const QVariant answer = co_await showTavlemModalBottomSheet(context, builder, options);
    co_return answer.toBool();
}
} // namespace

// The typed text is the one source of the quantity; it is parsed at each call, so the table, the
// total and the saved line cannot drift apart.
double ReturnItemRow::returnQty() const { return Money::readNumber(qtyText); }
// An untouched price field gives back the exact recorded price, not its rounded text. With a
// recorded price of 33.3333 shown as 33.33, three pieces refund 99.9999 instead of 99.99. Once the
// text differs from the pre-filled one, the typed number counts.
double ReturnItemRow::returnPrice() const {
    return priceText == two(recordedPrice) ? recordedPrice : Money::readNumber(priceText);
}

// Stores the typed quantity and caps it at what can still be returned, then hands back the text
// that was kept so the caller can correct the field. With 3 returnable, typing "5" keeps "3",
// while "2" stays as typed.
QString ReturnItemRow::typeQty(const QString& text) {
    qtyText = text;
    if (returnQty() > returnableQty) qtyText = whole(returnableQty);
    return qtyText;
}

// Works as typeQty() does, with the recorded price as the ceiling: a refund may be lowered but not
// raised above it. A capped text equals two(recordedPrice), so returnPrice() then answers with the
// exact recorded price again.
QString ReturnItemRow::typePrice(const QString& text) {
    priceText = text;
    if (returnPrice() > recordedPrice) priceText = two(recordedPrice);
    return priceText;
}

// Turns the row into the line the repository saves. The edited price goes to the side the refund
// is reckoned on: the buying price for a purchase, the selling price for a sale. The other side
// keeps the price of the original item, and originalItemId ties the line to the item it returns.
ReturnLine ReturnItemRow::line(bool purchase) const {
    ReturnLine out;
    out.productId = item.productId;
    out.name = item.name.trimmed();
    out.category = item.categoryName;
    out.quantity = returnQty();
    out.priceSell = purchase ? item.unitPrice : returnPrice();
    out.priceBuy = purchase ? returnPrice() : item.buyPrice;
    out.pricingTier = item.pricingTier;
    out.damaged = returnCondition == kDamaged;
    out.originalItemId = item.itemId;
    return out;
}

// Makes one row per invoice item in the same order. itemsTable() finds the row of item i at index
// i, so an item must not be skipped here; one that cannot be returned gets a quantity of 0
// instead.
QList<ReturnItemRow> ReturnItemRow::forInvoice(const InvoiceLite& invoice) {
    const bool purchase = invoice.invoiceType == QLatin1String("PURCHASE");
    QList<SoldLine> sold;
    for (const InvoiceItemLite& item : invoice.items)
        sold << SoldLine{item.itemId, item.quantity, purchase ? item.buyPrice : item.unitPrice, item.categoryName,
                         item.actionType};
    // The lines go in together and the answer is read by position, one unit price per line. For a
    // sale it is this refund price, not the listed unit price, that becomes the ceiling; a
    // purchase uses the item's buying price below.
    const QList<double> paid = ReturnPosting::refundUnitPrices(sold);
    QList<ReturnItemRow> rows;
    for (qsizetype i = 0; i < invoice.items.size(); ++i) {
        const InvoiceItemLite& item = invoice.items.at(i);
        ReturnItemRow row;
        row.item = item;
        // Balance and extra lines get nothing returnable, which leaves their checkbox in the table
        // disabled. Other lines offer what remains of them.
        row.returnableQty = item.isFinancialBalanceLine() || item.isExtraLine() ? 0 : item.remainingQty();
        row.recordedPrice = purchase ? item.buyPrice : paid.at(i);
        // The fields start at their maximum, so ticking a line without editing it returns all that
        // remains at the full recorded price.
        row.qtyText = whole(row.returnableQty);
        row.priceText = two(row.recordedPrice);
        rows.append(row);
    }
    return rows;
}

// Joins the counted parts with plus signs and leaves out the zeros: parts of 100, 0 and 50 show
// the 100 and the 50 alone. With nothing to show it answers with a dash, which cashAuditBlock()
// tests for to drop the whole line, so both must use the same character.
QString InvoiceDetailsSheet::partsText(const QVariant& parts) {
    QStringList written;
    for (const QVariant& part : parts.toList()) {
        const double value = Money::readNumber(part);
        if (value != 0) written.append(two(value));
    }
    return written.isEmpty() ? QStringLiteral("—") : written.join(QStringLiteral(" + "));
}

// Only a surplus needs a sign added, since a shortage carries its own minus. Exactly zero is
// worded as matching.
QString InvoiceDetailsSheet::differenceText(double difference) {
    if (difference == 0) return QStringLiteral("مطابق");
    return difference > 0 ? QStringLiteral("+") + two(difference) : two(difference);
}

// m_rows is computed from m_invoice, not from the parameter, which has been moved from by then.
// Members are initialised in the order the class declares them, so m_invoice has to stay declared
// before m_rows.
InvoiceDetailsSheet::InvoiceDetailsSheet(InvoiceLite invoice, InvoiceDetailsOptions options, TavlemBottomSheet* sheet)
    : QWidget(sheet), m_invoice(std::move(invoice)), m_options(std::move(options)), m_sheet(sheet),
      m_rows(std::make_shared<QList<ReturnItemRow>>(ReturnItemRow::forInvoice(m_invoice))) {
    setObjectName(QStringLiteral("invoice-details"));
    setLayoutDirection(Qt::RightToLeft);
    m_returnMode = m_options.initialReturnMode;
    // A preview opened in return mode has its first line ticked, so the quantity and price fields
    // are visible without a click. It must be set before rebuild(), which reads the state into the
    // widgets.
    if (m_options.educationalPreview && m_returnMode && !m_rows->isEmpty()) m_rows->first().selected = true;
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(16, 8, 16, 16);
    // The stretch stays last and takes the spare height; rebuild() inserts the body at index 0,
    // above it, which keeps short records at the top.
    m_column->addStretch(1);
    rebuild();
    // The timer has this widget as its context, so it does not fire once the sheet is destroyed. A
    // preview reports no viewed invoice.
    if (!m_options.educationalPreview) {
        // Seen once it is drawn and still the sheet on top.
        QTimer::singleShot(0, this, [this] {
            if (!isVisible()) return;
            if (GuidedTaskEvents* events = WindowServices::eventsOf(this))
                events->emitEvent(
                    GuidedTaskEventType::invoiceViewed,
                    {{QStringLiteral("id"), m_invoice.id}, {QStringLiteral("number"), m_invoice.invoiceNumber}});
        });
    }
}

// Throws the body away and builds it anew from m_invoice, m_rows and m_returnMode; it is called at
// the start and on each switch of the return mode. Nothing typed is lost, because edits are
// written to m_rows as they happen. Pointers to widgets of the old body must not be kept across a
// call.
void InvoiceDetailsSheet::rebuild() {
    // Deleted later, not at once: the switch is triggered by a button inside this very body, whose
    // click handler is still running.
    if (m_body) m_body->deleteLater();
    m_body = new QWidget(this);
    auto* column = new QVBoxLayout(m_body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    m_column->insertWidget(0, m_body);
    const InvoiceLite& invoice = m_invoice;
    column->addWidget(textLabel(invoice.titleLine(invoice.displayId()), m_body, 18, true, invoice.deepTheme()));
    // Without the right to see costs the sheet ends here: time, item names, quantities and a close
    // button. Returning early also leaves out the actions, so a return or a print cannot be
    // started from this view.
    if (restrictedView(invoice)) {
        column->addWidget(textLabel(invoice.timeText(), m_body));
        column->addWidget(
            textLabel(QStringLiteral("أسعار الشراء والمبالغ محجوبة حسب صلاحيات الحساب"), m_body, 14, true, kOrange));
        for (const InvoiceItemLite& item : invoice.items) {
            column->addWidget(textLabel(item.name, m_body, 14, true));
            // A whole quantity is written with one decimal, 3 as "3.0".
            column->addWidget(
                textLabel(QStringLiteral("الكمية: ") +
                              QString::number(item.quantity, 'f', item.quantity == std::floor(item.quantity) ? 1 : -1),
                          m_body));
        }
        auto* close = new TavlemRaisedButton(QStringLiteral("إغلاق"), m_body);
        close->setObjectName(QStringLiteral("details-close"));
        connect(close, &QAbstractButton::clicked, this, [this] {
            if (m_sheet) m_sheet->finish();
        });
        column->addWidget(close);
        return;
    }
    auto* header = new QHBoxLayout;
    auto* time = textLabel(invoice.timeText(), m_body, 14, false, QColor(0x61, 0x61, 0x61));
    time->setObjectName(QStringLiteral("details-time"));
    PageHelpTarget::attach(time, QStringLiteral("history.detail.identity"));
    header->addWidget(time, 1);
    auto* close = new TavlemRaisedButton(QStringLiteral("✕"), m_body);
    close->setObjectName(QStringLiteral("details-close"));
    close->setToolTip(QStringLiteral("إغلاق"));
    close->setAccessibleName(QStringLiteral("إغلاق"));
    close->setFixedSize(44, 40);
    PageHelpTarget::attach(close, QStringLiteral("coach.back"));
    connect(close, &QAbstractButton::clicked, this, [this] {
        if (m_sheet) m_sheet->finish();
    });
    header->addWidget(close);
    column->addLayout(header);
    // The chip looks up who worked on the record by its invoice id together with the ids the
    // record names for auditing. A preview goes without it.
    if (!m_options.educationalPreview) {
        auto* actor = new AuditActorChip(m_options.audit, QStringLiteral("v2_invoices"), invoice.id,
                                         invoice.auditEntityIds(), m_body);
        PageHelpTarget::attach(actor, QStringLiteral("history.detail.actor"));
        column->addWidget(actor);
    }
    column->addWidget(buildActions());
    // buildBlock() gives nullptr for a kind it has no title for; such a record then shows just its
    // heading and actions.
    if (QWidget* block = buildBlock()) column->addWidget(block);
}

// Chooses the buttons by mode first and by kind second. In return mode there are only cancel and
// confirm; otherwise print comes first, followed by the return control of a sale, purchase or
// expense. Return records, transactions and maintenance get print alone, and a cash audit viewed
// normally gets an empty row.
QWidget* InvoiceDetailsSheet::buildActions() {
    auto* actions = new QWidget(m_body);
    auto* row = new QHBoxLayout(actions);
    row->setContentsMargins(0, 0, 0, 0);
    const QString& kind = m_invoice.invoiceType;
    if (!m_returnMode && kind != QLatin1String("CASH_AUDIT")) {
        auto* print = new TavlemRaisedButton(QStringLiteral("🖨  طباعة"), actions);
        print->setObjectName(QStringLiteral("details-print"));
        PageHelpTarget::attach(print, QStringLiteral("history.detail.print"));
        connect(print, &QAbstractButton::clicked, this, &InvoiceDetailsSheet::print);
        row->addWidget(print);
    }
    if (m_returnMode) {
        auto* cancel = new TavlemRaisedButton(QStringLiteral("إلغاء المرتجع"), actions);
        cancel->setObjectName(QStringLiteral("return-cancel"));
        PageHelpTarget::attach(cancel, QStringLiteral("history.return.cancel"));
        connect(cancel, &QAbstractButton::clicked, this, [this] { setReturnMode(false); });
        auto* confirm = new TavlemRaisedButton(QStringLiteral("تأكيد الاختيار"), actions);
        confirm->setObjectName(QStringLiteral("return-confirm"));
        confirm->setPrimary(true);
        PageHelpTarget::attach(confirm, QStringLiteral("history.return.confirm"));
        connect(confirm, &QAbstractButton::clicked, this, [this] {
            // A QCoro task starts running at the call and goes on when its handle is dropped, so
            // the coroutine does not need to be kept. It has to guard itself against the sheet
            // going away, which it does with a QPointer.
            auto task = openReturnConfirmation();
            Q_UNUSED(task);
        });
        row->addWidget(cancel);
        row->addWidget(confirm);
    } else if (kind == QLatin1String("SALE") || kind == QLatin1String("PURCHASE")) {
        // Once nothing is left to return the button stays in place but is disabled, and its label
        // says that the invoice has been returned in full.
        const bool returnable = m_invoice.hasReturnableItems();
        const QString label = !returnable ? QStringLiteral("✔  تم إرجاع الفاتورة بالكامل")
                              : kind == QLatin1String("PURCHASE") ? QStringLiteral("↩  عمل مرتجع شراء")
                                                                  : QStringLiteral("↩  عمل مرتجع");
        auto* button = new TavlemRaisedButton(label, actions);
        button->setObjectName(QStringLiteral("details-return"));
        button->setEnabled(returnable);
        PageHelpTarget::attach(button, QStringLiteral("history.detail.return"));
        connect(button, &QAbstractButton::clicked, this, [this] { setReturnMode(true); });
        row->addWidget(button);
    } else if (kind == QLatin1String("EXPENSE")) {
        // An expense is returned as a whole and once, so the control is either the button or a
        // note that it was done. Both carry the same object name and help target, so the help tour
        // finds the control in either state.
        QWidget* control;
        if (m_invoice.hasReturn) {
            auto* done = textLabel(QStringLiteral("تم عمل مرتجع لهذا المصروف"), actions, 15, true, kOrange);
            done->setAlignment(Qt::AlignCenter);
            control = done;
        } else {
            auto* button = new TavlemRaisedButton(QStringLiteral("↩  مرتجع مصروف"), actions);
            connect(button, &QAbstractButton::clicked, this, [this] {
                auto task = returnExpense();
                Q_UNUSED(task);
            });
            control = button;
        }
        control->setObjectName(QStringLiteral("details-return"));
        PageHelpTarget::attach(control, QStringLiteral("history.detail.return"));
        row->addWidget(control);
    }
    return actions;
}

// Appends one label and value row as the last item of `column`; the password part of buildBlock()
// relies on that position. With onlyWhenSet an empty value adds no row. The row starts without a
// parent and gets its owner from the layout it is added to.
void InvoiceDetailsSheet::kv(QVBoxLayout* column, const QString& label, const QString& value, bool onlyWhenSet) {
    if (onlyWhenSet && value.isEmpty()) return;
    auto* row = new QWidget;
    row->setObjectName(QStringLiteral("kv"));
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 2, 0, 2);
    auto* name = textLabel(label, row, 14, true, kDarkBlue);
    name->setFixedWidth(150);
    name->setWordWrap(false);
    layout->addWidget(name, 0, Qt::AlignTop);
    auto* text = textLabel(value, row, 14, false, m_invoice.deepTheme());
    text->setObjectName(QStringLiteral("kv-value"));
    // The value is announced under its caption, since on its own a number or a name would not tell
    // a screen reader user which field it is.
    text->setAccessibleName(label);
    layout->addWidget(text, 1);
    if (const QString target = detailTarget(label); !target.isEmpty()) PageHelpTarget::attach(row, target);
    column->addWidget(row);
}

// Builds the part that depends on the kind of record. The title table doubles as the list of known
// kinds, so a new kind needs an entry there and a branch below; without the branch it would be
// drawn as maintenance, the final else. Sales, purchases and their returns fall through to the
// shared items table at the end, while the other branches return on their own.
QWidget* InvoiceDetailsSheet::buildBlock() {
    const InvoiceLite& invoice = m_invoice;
    const QString& kind = invoice.invoiceType;
    static const QHash<QString, QString> titles{
        {QStringLiteral("SALE"), QStringLiteral("بيع")},
        {QStringLiteral("RETURN_SALE"), QStringLiteral("مرتجع بيع")},
        {QStringLiteral("PURCHASE"), QStringLiteral("شراء")},
        {QStringLiteral("RETURN_PURCHASE"), QStringLiteral("مرتجع شراء")},
        {QStringLiteral("EXPENSE"), QStringLiteral("مصاريف")},
        {QStringLiteral("RETURN_EXPENSE"), QStringLiteral("مرتجع مصاريف")},
        {QStringLiteral("TRANSACTION"), QStringLiteral("معاملات")},
        {QStringLiteral("CASH_AUDIT"), QStringLiteral("تقرير جرد الدرج والمكن والمحافظ")},
        {QStringLiteral("MAINTENANCE"), QStringLiteral("صيانة")}};
    if (!titles.contains(kind)) return nullptr;
    auto* block = new QWidget(m_body);
    block->setObjectName(QStringLiteral("details-block"));
    auto* column = new QVBoxLayout(block);
    column->setContentsMargins(0, 6, 0, 0);
    column->addWidget(textLabel(titles.value(kind), block, 16, true, kDarkBlue));
    const bool sale = kind == QLatin1String("SALE") || kind == QLatin1String("RETURN_SALE");
    const bool purchase = kind == QLatin1String("PURCHASE") || kind == QLatin1String("RETURN_PURCHASE");
    if (sale) {
        kv(column, QStringLiteral("اسم العميل"), orUnset(invoice.customerName));
        kv(column, QStringLiteral("رقم الهاتف"), invoice.customerPhone, true);
    } else if (purchase) {
        kv(column, QStringLiteral("اسم المورد"), orUnset(invoice.supplierName));
    } else if (kind == QLatin1String("EXPENSE") || kind == QLatin1String("RETURN_EXPENSE")) {
        const bool expense = kind == QLatin1String("EXPENSE");
        kv(column, QStringLiteral("اسم البند"),
           expenseItemName(invoice, expense ? QStringLiteral("مصروف") : QStringLiteral("مرتجع مصروف")));
        // The amount is shown without its sign, so a total stored as negative reads as the
        // positive sum that was spent or came back.
        kv(column, expense ? QStringLiteral("المبلغ") : QStringLiteral("المبلغ الراجع للدرج"),
           currency(std::abs(invoice.totalAmount)));
        kv(column, QStringLiteral("ملاحظة"), invoice.note, true);
        // The expense itself lists its lines; its return shows the amount and the note alone.
        if (expense) column->addWidget(itemsTable());
        return block;
    } else if (kind == QLatin1String("TRANSACTION")) {
        kv(column, QStringLiteral("اسم العميل"), orUnset(invoice.customerName));
        kv(column, QStringLiteral("رقم الهاتف"), invoice.customerPhone, true);
        kv(column, QStringLiteral("نوع العملية"), orUnset(invoice.kindLabel));
        kv(column, QStringLiteral("المبلغ"), currency(invoice.totalAmount));
        kv(column, QStringLiteral("ملاحظة"), invoice.note, true);
        return block;
    } else if (kind == QLatin1String("CASH_AUDIT")) {
        PageHelpTarget::attach(block, QStringLiteral("history.detail.audit"));
        kv(column, QStringLiteral("إجمالي المسجل"), currency(invoice.auditSystemTotal));
        kv(column, QStringLiteral("إجمالي الحقيقي"), currency(invoice.auditActualTotal));
        kv(column, QStringLiteral("فرق الجرد"), currency(invoice.auditDifference));
        kv(column, QStringLiteral("ملاحظة"), invoice.note, true);
        column->addWidget(cashAuditBlock(block));
        return block;
    } else { // MAINTENANCE
        kv(column, QStringLiteral("اسم العميل"), orUnset(invoice.customerName));
        kv(column, QStringLiteral("رقم الهاتف"), invoice.customerPhone, true);
        // Unlike orUnset(), this trims first, so a field holding only spaces counts as missing
        // too.
        const auto orMissing = [](const QString& text) {
            return text.trimmed().isEmpty() ? QStringLiteral("غير متوفر") : text.trimmed();
        };
        kv(column, QStringLiteral("نوع الجهاز"), orMissing(invoice.deviceModel));
        // The customer's unlock code: only for staff who work on repairs, masked until asked for.
        if (PermissionAccess::any({QStringLiteral("maintenance.update"), QStringLiteral("maintenance.status")})) {
            // The mask has one bullet per character of the shown text: a four-character code gives
            // four bullets, an empty one the nine of the "not available" text, which the eye then
            // reveals.
            kv(column, QStringLiteral("الباسورد"), QString(orMissing(invoice.devicePassword).size(), QChar(0x2022)));
            // kv() returns nothing, so the value label is fetched from the row it has just
            // appended. This has to stay directly after that call: another row in between would
            // put the eye on the wrong value.
            auto* value = column->itemAt(column->count() - 1)->widget()->findChild<QLabel*>(QStringLiteral("kv-value"));
            auto* eye = new TavlemEyeButton(false, QStringLiteral("إظهار الباسورد"), value->parentWidget());
            eye->setObjectName(QStringLiteral("password-eye"));
            value->parentWidget()->layout()->addWidget(eye);
            const QString secret = orMissing(invoice.devicePassword);
            // The label is the context of the connection, which therefore ends with it. The text
            // is chosen from the state the eye reports after the change, so the eye and the text
            // agree.
            connect(eye, &QAbstractButton::clicked, value, [eye, value, secret] {
                eye->setGuardedVisible(!eye->isGuardedVisible());
                value->setText(eye->isGuardedVisible() ? secret : QString(secret.size(), QChar(0x2022)));
            });
        }
        kv(column, QStringLiteral("العطل"), orMissing(invoice.fault));
        kv(column, QStringLiteral("ملاحظة"), invoice.note, true);
        column->addWidget(moneyRow());
        return block;
    }
    column->addWidget(itemsTable());
    const bool editable = kind == QLatin1String("SALE") || kind == QLatin1String("PURCHASE");
    // While lines are being chosen for a return, the totals of the original invoice are left out;
    // the row totals in the table show what the return would come to.
    if (!(editable && m_returnMode)) column->addWidget(moneyRow());
    return block;
}

// Lays the items out in a grid with the headers in row 0 and item i in row i + 1. In return mode a
// checkbox column is put in front, and the quantity and price cells hold both a label and a field,
// of which one is visible at a time. Edits go to m_rows, not to the invoice.
QWidget* InvoiceDetailsSheet::itemsTable() {
    const InvoiceLite& invoice = m_invoice;
    if (invoice.items.isEmpty()) {
        auto* none = textLabel(QStringLiteral("لا توجد أصناف مسجلة."), m_body, 14, false, QColor(0x9E, 0x9E, 0x9E));
        none->setObjectName(QStringLiteral("details-items"));
        PageHelpTarget::attach(none, QStringLiteral("history.detail.items"));
        return none;
    }
    const bool purchase = invoice.invoiceType == QLatin1String("PURCHASE");
    // Return mode alone is not enough: only an original sale or purchase offers its lines for
    // selection.
    const bool selecting = m_returnMode && (purchase || invoice.invoiceType == QLatin1String("SALE"));
    auto* card = new QFrame(m_body);
    card->setObjectName(QStringLiteral("details-items"));
    card->setStyleSheet(QStringLiteral("#details-items { border: 1px solid #CFD8DC; border-radius: 10px; }"));
    PageHelpTarget::attach(card, QStringLiteral("history.detail.items"));
    auto* grid = new QGridLayout(card);
    grid->setHorizontalSpacing(8);
    // Shifts the four data columns by one when column 0 is taken by the checkboxes, so the name
    // sits in column 1 and the total in column 4.
    const int first = selecting ? 1 : 0;
    const QStringList headers{QStringLiteral("الصنف"), QStringLiteral("عدد"), QStringLiteral("سعر"),
                              QStringLiteral("إجمالي")};
    // A header and its values share one alignment: figures read left to right
    // and would otherwise sit at the other edge of their column than its header.
    const auto align = [](QLabel* label, int column) {
        // The sheet is laid out right to left, where Qt mirrors a plain AlignRight to the left
        // edge. AlignAbsolute keeps the names and their header at the real right.
        label->setAlignment((column == 0 ? Qt::AlignRight | Qt::AlignAbsolute : Qt::AlignHCenter) | Qt::AlignVCenter);
        return label;
    };
    for (int c = 0; c < headers.size(); ++c) {
        grid->addWidget(align(textLabel(headers.at(c), card, 13, true, kDarkBlue), c), 0, first + c);
        grid->setColumnStretch(first + c, c == 0 ? 4 : 2);
    }
    for (int i = 0; i < invoice.items.size(); ++i) {
        const InvoiceItemLite& item = invoice.items.at(i);
        const int r = i + 1;
        const bool full = item.isFullyReturned();
        auto* nameCell = new QWidget(card);
        auto* nameColumn = new QVBoxLayout(nameCell);
        nameColumn->setContentsMargins(0, 0, 0, 0);
        nameColumn->setSpacing(0);
        auto* name = align(textLabel(item.name, nameCell, 14), 0);
        name->setWordWrap(false);
        QFont nameFont = name->font();
        nameFont.setStrikeOut(full);
        name->setFont(nameFont);
        nameColumn->addWidget(name);
        // A line returned in part names both the returned and the remaining quantity; a line
        // returned in full says so and has its name and quantity struck through.
        if (item.returnedQty > 0) {
            auto* note = textLabel(full ? QStringLiteral("تم إرجاع الكمية بالكامل")
                                        : QStringLiteral("مرتجع: ") + whole(item.returnedQty) +
                                              QStringLiteral(" | المتبقي: ") + whole(item.remainingQty()),
                                   nameCell, 12, true, kOrange);
            note->setObjectName(QStringLiteral("returned-note"));
            nameColumn->addWidget(note);
        }
        if (item.status)
            nameColumn->addWidget(
                textLabel(QStringLiteral("الحالة: ") + *item.status, nameCell, 12, false,
                          *item.status == kDamaged ? QColor(0xC6, 0x28, 0x28) : QColor(0x2E, 0x7D, 0x32)));
        // A machine or wallet line counts once at its cash; the balance it moved is named under it.
        const bool balance = item.isFinancialBalanceLine();
        if (balance) {
            auto* moved = align(textLabel(InvoiceItemRow::balanceText(item.categoryName, item.quantity), nameCell, 12,
                                          false, QColor(0x5B, 0x6B, 0x80)),
                                0);
            moved->setObjectName(QStringLiteral("item-balance"));
            nameColumn->addWidget(moved);
        }
        grid->addWidget(nameCell, r, first);
        auto* qty = textLabel(balance ? whole(1) : whole(item.displayQty()), card, 14, item.returnedQty > 0,
                              full ? std::optional<QColor>(QColor(0xBF, 0x36, 0x0C)) : std::nullopt);
        qty->setObjectName(QStringLiteral("item-qty"));
        QFont qtyFont = qty->font();
        qtyFont.setStrikeOut(full);
        qty->setFont(qtyFont);
        auto* price = textLabel(
            purchase ? PermissionAccess::money(item.buyPrice) : two(balance ? item.subtotal : item.unitPrice), card);
        price->setObjectName(QStringLiteral("item-price"));
        auto* total = textLabel(two(item.subtotal), card, 14, true);
        total->setObjectName(QStringLiteral("item-total"));
        for (QLabel* figure : {qty, price, total}) align(figure, 1);
        grid->addWidget(qty, r, first + 1);
        grid->addWidget(price, r, first + 2);
        grid->addWidget(total, r, first + 3);
        if (full)
            for (QLabel* label : {name, qty, price, total})
                label->setStyleSheet(label->styleSheet() + QStringLiteral("color: rgba(0,0,0,158);"));
        if (!selecting) continue;

        // The reference is used for the first fill only. The handlers below capture the shared
        // list and the index instead, so they reach the current row and keep the list alive for as
        // long as they exist.
        ReturnItemRow& row = (*m_rows)[i];
        auto* check = new QCheckBox(card);
        check->setObjectName(QStringLiteral("return-select"));
        check->setAccessibleName(item.name);
        check->setChecked(row.selected);
        // A line with nothing left, or one forInvoice() set to 0, cannot be ticked and so never
        // reaches the confirmation through this box.
        check->setEnabled(row.returnableQty > 0);
        grid->addWidget(check, r, 0);
        // The tour explains the selection on the first line.
        if (i == 0) PageHelpTarget::attach(check, QStringLiteral("history.return.selection"));
        auto* qtyField = new QLineEdit(row.qtyText, card);
        qtyField->setObjectName(QStringLiteral("return-qty"));
        // Digits only, so no sign and no fraction can be typed; an empty field is allowed while
        // editing. The upper limit is not the validator's work but typeQty()'s. The field owns the
        // validator and deletes it.
        qtyField->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), qtyField));
        auto* priceField = new QLineEdit(row.priceText, card);
        priceField->setObjectName(QStringLiteral("return-price"));
        // Numbers: keyboard editing starts with the shown figure selected, so a
        // typed digit replaces the pre-filled maximum instead of joining it.
        NumberField::attach(qtyField);
        NumberField::attach(priceField);
        ManualEntryOwner::attach(qtyField);
        ManualEntryOwner::attach(priceField);
        grid->addWidget(qtyField, r, first + 1);
        grid->addWidget(priceField, r, first + 2);
        if (i == 0) {
            PageHelpTarget::attach(qtyField, QStringLiteral("history.return.quantity"));
            PageHelpTarget::attach(priceField, QStringLiteral("history.return.price"));
        }
        // Brings one row of the table in line with its state. A ticked line shows its fields and
        // quantity times price, for example 2 at 50 as 100; an unticked one shows its labels and
        // the recorded subtotal. It runs once at the start and after each tick or edit.
        const auto showSelection = [qty, price, qtyField, priceField, total, rows = m_rows, i] {
            const ReturnItemRow& current = rows->at(i);
            qty->setVisible(!current.selected);
            price->setVisible(!current.selected);
            qtyField->setVisible(current.selected);
            priceField->setVisible(current.selected);
            total->setText(current.selected ? two(current.returnQty() * current.returnPrice())
                                            : two(current.item.subtotal));
        };
        showSelection();
        // The state is stored before the row is redrawn, since showSelection() reads it from the
        // list and not from the checkbox.
        connect(check, &QCheckBox::toggled, this, [rows = m_rows, i, showSelection](bool on) {
            (*rows)[i].selected = on;
            showSelection();
        });
        // Passes each edit to the row and writes the text back if it was capped. textEdited is
        // sent for the user's typing and not for setText(), so the correction does not call this
        // again. Text that was kept as typed is left alone, because setText() would move the
        // cursor to the end.
        const auto follow = [this, showSelection](QLineEdit* field, std::function<QString(const QString&)> type) {
            connect(field, &QLineEdit::textEdited, this, [field, type, showSelection](const QString& text) {
                if (const QString kept = type(text); kept != text) field->setText(kept);
                showSelection();
            });
        };
        follow(qtyField, [rows = m_rows, i](const QString& text) { return (*rows)[i].typeQty(text); });
        follow(priceField, [rows = m_rows, i](const QString& text) { return (*rows)[i].typePrice(text); });
    }
    return card;
}

// Shows total, paid and remaining in three cells of equal width. For purchase kinds the figures go
// through PermissionAccess::money(), since they reveal costs.
QWidget* InvoiceDetailsSheet::moneyRow() {
    auto* row = new QWidget(m_body);
    row->setObjectName(QStringLiteral("details-money"));
    PageHelpTarget::attach(row, QStringLiteral("history.detail.money"));
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 6, 0, 0);
    const bool purchase = m_invoice.isPurchaseKind();
    const QList<std::pair<QString, double>> cells{{QStringLiteral("إجمالي"), m_invoice.totalAmount},
                                                  {QStringLiteral("مدفوع"), m_invoice.paidAmount},
                                                  {QStringLiteral("متبقي"), m_invoice.debtAmount}};
    for (const auto& [caption, value] : cells) {
        auto* cell = new QWidget(row);
        auto* column = new QVBoxLayout(cell);
        auto* top = textLabel(caption, cell, 12, false, QColor(0x61, 0x61, 0x61));
        top->setAlignment(Qt::AlignCenter);
        auto* amount = textLabel(purchase ? PermissionAccess::money(value) : currency(value), cell, 15, true,
                                 m_invoice.deepTheme());
        amount->setAlignment(Qt::AlignCenter);
        amount->setObjectName(QStringLiteral("money-value"));
        column->addWidget(top);
        column->addWidget(amount);
        layout->addWidget(cell, 1);
    }
    return row;
}

// Draws a card for the cash drawer, then one per machine and wallet. The drawer always has a card,
// with the record's own fields standing in for details that are absent; machines and wallets exist
// only in the details, so without them their headings are left out.
QWidget* InvoiceDetailsSheet::cashAuditBlock(QWidget* parent) {
    auto* cards = new QWidget(parent);
    auto* column = new QVBoxLayout(cards);
    column->setContentsMargins(0, 0, 0, 0);
    const QColor themed = m_invoice.deepTheme();
    // Adds one card to the column: the name, the counted parts if there are any, then recorded,
    // actual and difference. A surplus is green, a shortage red and an exact match takes the
    // record's own colour. It captures locals by reference, so it must not be kept beyond this
    // function.
    const auto diffRow = [&](const QString& name, const QVariant& parts, double system, double actual,
                             double difference) {
        auto* card = new QFrame(cards);
        card->setObjectName(QStringLiteral("audit-card"));
        card->setStyleSheet(QStringLiteral("#audit-card { border: 1px solid #B2DFDB; border-radius: 10px; }"));
        auto* inner = new QVBoxLayout(card);
        inner->addWidget(textLabel(name, card, 14, true));
        const QString text = partsText(parts);
        if (text != QStringLiteral("—")) {
            auto* partsLine =
                textLabel(QStringLiteral("تفصيل العد: ") + text, card, 12, false, QColor(0x75, 0x75, 0x75));
            partsLine->setObjectName(QStringLiteral("audit-parts"));
            inner->addWidget(partsLine);
        }
        auto* numbers = new QHBoxLayout;
        numbers->addWidget(textLabel(QStringLiteral("المسجل: ") + currency(system), card));
        numbers->addWidget(textLabel(QStringLiteral("الحقيقي: ") + currency(actual), card));
        const QColor colour = difference > 0   ? QColor(0x2E, 0x7D, 0x32)
                              : difference < 0 ? QColor(0xC6, 0x28, 0x28)
                                               : themed;
        auto* diff = textLabel(differenceText(difference), card, 14, true, colour);
        diff->setObjectName(QStringLiteral("audit-difference"));
        numbers->addWidget(diff);
        inner->addLayout(numbers);
        column->addWidget(card);
    };
    const QVariantMap& details = m_invoice.auditDetails;
    const QVariantMap cashier = details.value(QStringLiteral("cashier")).toMap();
    // Asks whether the key is there, not whether its value is nonzero: a recorded 0 is a real
    // count and must not be replaced by the fallback.
    const auto numberOr = [](const QVariantMap& map, const QString& key, double fallback) {
        return map.contains(key) ? HistoryValues::numToD(map.value(key)) : fallback;
    };
    diffRow(QStringLiteral("درج الكاشير"), cashier.value(QStringLiteral("parts")),
            numberOr(cashier, QStringLiteral("system"), m_invoice.cashierSystem),
            numberOr(cashier, QStringLiteral("actual"), m_invoice.cashierActual),
            numberOr(cashier, QStringLiteral("difference"), m_invoice.cashierDifference));
    const QList<std::tuple<QString, QString, QString>> groups{
        {QStringLiteral("machines"), QStringLiteral("مكن الرصيد"), QStringLiteral("مكنة رصيد")},
        {QStringLiteral("wallets"), QStringLiteral("المحافظ"), QStringLiteral("محفظة")}};
    for (const auto& [key, heading, fallbackName] : groups) {
        const QVariant list = details.value(key);
        // The details are loosely typed, so a group that is not a list, or is empty, is passed
        // over with its heading, and an entry that is not a map is skipped below without stopping
        // the rest.
        if (list.typeId() != QMetaType::QVariantList || list.toList().isEmpty()) continue;
        column->addWidget(textLabel(heading, cards, 15, true, kDarkBlue));
        for (const QVariant& entry : list.toList()) {
            if (entry.typeId() != QMetaType::QVariantMap) continue;
            const QVariantMap map = entry.toMap();
            const QVariant name = map.value(QStringLiteral("name"));
            // An entry without a name is shown under the group's general one, so its figures still
            // appear.
            diffRow(name.isNull() ? fallbackName : name.toString(), map.value(QStringLiteral("parts")),
                    HistoryValues::numToD(map.value(QStringLiteral("system"))),
                    HistoryValues::numToD(map.value(QStringLiteral("actual"))),
                    HistoryValues::numToD(map.value(QStringLiteral("difference"))));
        }
    }
    return cards;
}

// Switches between viewing and choosing lines. Entering needs the return permission of the
// invoice's kind; leaving needs none, so a user cannot get stuck in the mode. A call that changes
// nothing stops before the rebuild. Ticks and edits stay in m_rows and are there again on the next
// entry.
void InvoiceDetailsSheet::setReturnMode(bool on) {
    if (writesBlocked() || on == m_returnMode) return;
    if (on &&
        !PermissionAccess::check(m_invoice.invoiceType == QLatin1String("PURCHASE") ? QStringLiteral("purchase.return")
                                                                                    : QStringLiteral("sale.return")))
        return;
    m_returnMode = on;
    rebuild();
    // The two modes have different help steps, so the steps are swapped after the rebuild, when
    // the targets of the new mode exist. There may be no tour around the sheet, as in the
    // restricted view.
    if (PageHelpController* tour = PageHelpScope::maybeOf(this)) {
        tour->steps() = historyDetailsHelpSteps(m_returnMode, m_invoice.invoiceType);
        tour->refreshAfterLayout();
    }
}

// The common gate of printing, switching the return mode and both kinds of return. An action added
// to this sheet should ask it first.
bool InvoiceDetailsSheet::writesBlocked() const { return inventoryHelpBlocked(this, m_options.educationalPreview); }

// Both rebuild() and framedInvoiceDetailsSheet() ask this, so the reduced body and the missing
// help frame go together. Sales are not affected by the cost permission.
bool InvoiceDetailsSheet::restrictedView(const InvoiceLite& invoice) {
    return invoice.isPurchaseKind() && !PermissionAccess::can(QStringLiteral("data.cost.view"));
}

// The printer in the options may be null, in which case the button does nothing. The invoice is
// passed by its id, not as the copy held here.
void InvoiceDetailsSheet::print() {
    if (writesBlocked() || !m_options.printer) return;
    m_options.printer->printInvoiceById(this, m_invoice.id);
}

// Hands the ticked rows to the confirmation sheet and waits for its answer. If the return was
// saved this sheet closes too, since its invoice no longer shows the returned quantities;
// otherwise it stays in return mode with the selection intact.
QCoro::Task<void> InvoiceDetailsSheet::openReturnConfirmation() {
    if (writesBlocked()) co_return;
    // The rows are copied into a list of their own, so a condition picked in the confirmation does
    // not change the rows of this sheet.
    auto chosen = std::make_shared<QList<ReturnItemRow>>();
    for (const ReturnItemRow& row : *m_rows)
        if (row.selected) chosen->append(row);
    if (chosen->isEmpty()) {
        TopBarNotice::of(this).showError(QStringLiteral("برجاء اختيار صنف واحد على الأقل للمرتجع"));
        co_return;
    }
    // The sheet can be destroyed while the coroutine waits. What the builder needs is copied here,
    // and after the wait `self` is tested before a member is touched.
    const QPointer<InvoiceDetailsSheet> self(this);
    const InvoiceLite invoice = m_invoice;
    InvoiceDetailsOptions options = m_options;
    options.parentTitle = QStringLiteral("السجل");
    const std::function<QWidget*(TavlemBottomSheet*)> builder = [chosen, invoice,
                                                                 options](TavlemBottomSheet* sheet) -> QWidget* {
        return framedReturnConfirmSheet(chosen, invoice, options, sheet);
    };
    TavlemSheetOptions sheetOptions;
    sheetOptions.showDragHandle = true;
    sheetOptions.maxWidth = 640;
    const QVariant saved = co_await showTavlemModalBottomSheet(this, builder, sheetOptions);
    if (self && saved.toBool() && m_sheet) m_sheet->finish();
}

// Returns the whole expense in one step: check the amount, ask, save, then close the sheet. Each
// path that ends with the sheet still alive clears m_busy again, so the user can retry after a
// refusal or an error.
QCoro::Task<void> InvoiceDetailsSheet::returnExpense() {
    // A second press while one return runs is ignored.
    if (writesBlocked() || m_busy) co_return;
    const double amount = std::abs(m_invoice.totalAmount);
    // Written as a negated comparison so that a NaN is turned away along with zero.
    if (!(amount > 0)) {
        TopBarNotice::of(this).showError(QStringLiteral("لا يوجد مبلغ صالح للمرتجع"));
        co_return;
    }
    const QPointer<InvoiceDetailsSheet> self(this);
    // Set before the question is shown, not before the save: otherwise a second press during the
    // question would open another one and could return the expense twice.
    m_busy = true;
    const bool confirmed = co_await confirmExpenseReturn(this, amount);
    if (!self) co_return;
    if (!confirmed) {
        m_busy = false;
        co_return;
    }
    ExpenseReturnRequest request;
    request.customerName = m_invoice.customerName;
    request.customerPhone = m_invoice.customerPhone;
    request.itemName = expenseItemName(m_invoice, QStringLiteral("مرتجع مصروف"));
    request.originalDisplayId = m_invoice.displayId();
    request.originalInvoiceId = m_invoice.id;
    request.amount = amount;
    // A copy of the shared pointer held by the coroutine keeps the repository alive during the
    // save, even if this sheet and its options are destroyed meanwhile.
    const std::shared_ptr<ReturnRepository> returns = m_options.returns;
    try {
        co_await returns->createExpenseReturn(request);
        if (!self) co_return;
        m_busy = false;
        if (m_sheet) m_sheet->finish();
        TopBarNotice::of(self).showSuccess(QStringLiteral("تم عمل مرتجع المصروف بنجاح"));
    } catch (const std::exception& e) {
        if (!self) co_return;
        m_busy = false;
        TopBarNotice::of(self).showError(QStringLiteral("خطأ أثناء مرتجع المصروف: ") + errorText(e));
    }
}

// Shows the chosen rows with their condition, the refund method, the customer fields and the
// total. Quantities and prices are fixed by now. The boxes get their starting values before their
// signals are connected, so filling them does not run the handlers; updateCustomerFields() is
// therefore called once by hand.
ReturnConfirmSheet::ReturnConfirmSheet(ReturnRows rows, InvoiceLite invoice, InvoiceDetailsOptions options,
                                       TavlemBottomSheet* sheet)
    : QWidget(sheet), m_rows(std::move(rows)), m_invoice(std::move(invoice)), m_options(std::move(options)),
      m_sheet(sheet) {
    setObjectName(QStringLiteral("return-confirm-sheet"));
    setLayoutDirection(Qt::RightToLeft);
    const bool purchase = isPurchase();
    const bool cashAllowed = PermissionAccess::can(QStringLiteral("return.cash"));
    if (m_options.educationalPreview && !purchase) m_refundMethod = kCustomerAccount;
    // Comes after the preview's choice, so the permission has the last word: without the right to
    // refund in cash, the method is the supplier's account for a purchase and the customer's for a
    // sale.
    if (!cashAllowed) m_refundMethod = purchase ? kSupplierAccount : kCustomerAccount;
    const QColor colour = m_invoice.deepTheme();

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 8, 16, 16);
    column->addWidget(textLabel(QStringLiteral("تأكيد المرتجع #") + m_invoice.displayId(), this, 18, true, colour));
    m_progress = new QProgressBar(this);
    // A range from 0 to 0 turns the bar into a moving busy indicator, as the length of a save is
    // not known.
    m_progress->setRange(0, 0);
    m_progress->setFixedHeight(3);
    m_progress->setTextVisible(false);
    m_progress->hide();
    column->addWidget(m_progress);
    for (int i = 0; i < m_rows->size(); ++i) {
        const ReturnItemRow& row = m_rows->at(i);
        auto* card = new QFrame(this);
        card->setObjectName(QStringLiteral("return-card"));
        if (i == 0) PageHelpTarget::attach(card, QStringLiteral("history.refund.items"));
        card->setStyleSheet(QStringLiteral("#return-card { border: 1px solid #E0E0E0; border-radius: 10px; }"));
        auto* inner = new QHBoxLayout(card);
        auto* texts = new QVBoxLayout;
        texts->addWidget(textLabel(row.item.name, card, 14, true));
        texts->addWidget(textLabel(QStringLiteral("الكمية: ") + whole(row.returnQty()) + QStringLiteral(" × ") +
                                       two(row.returnPrice()) + Money::kCurrencySuffix,
                                   card));
        inner->addLayout(texts, 1);
        // Only goods coming back from a customer are asked about their condition. The rows of a
        // purchase return keep the condition they came with.
        if (!purchase) {
            inner->addWidget(textLabel(QStringLiteral("حالة المنتج"), card, 13));
            auto* condition = new QComboBox(card);
            condition->setObjectName(QStringLiteral("return-condition"));
            condition->addItems({kSound, kDamaged});
            condition->setMinimumHeight(38);
            condition->setCurrentText(row.returnCondition);
            if (i == 0) PageHelpTarget::attach(condition, QStringLiteral("history.refund.condition"));
            connect(condition, &QComboBox::currentTextChanged, this, [rows = m_rows, i](const QString& text) {
                (*rows)[i].returnCondition = text.isEmpty() ? kSound : text;
            });
            inner->addWidget(condition);
        }
        column->addWidget(card);
    }
    auto* methodBox = new QWidget(this);
    auto* methodRow = new QHBoxLayout(methodBox);
    methodRow->setContentsMargins(0, 0, 0, 0);
    methodRow->addWidget(textLabel(QStringLiteral("طريقة رد المبلغ"), methodBox, 14, true));
    auto* method = new QComboBox(methodBox);
    method->setObjectName(QStringLiteral("refund-method"));
    method->setMinimumHeight(40);
    // Cash is offered only with the permission, so the box holds one or two entries. The second
    // argument is the stored value that is read back through currentData().
    if (cashAllowed) method->addItem(QStringLiteral("إرجاع المبلغ نقدًا"), kCash);
    if (purchase)
        method->addItem(QStringLiteral("خصم المبلغ من حساب المورد"), kSupplierAccount);
    else
        method->addItem(QStringLiteral("إضافة إلى حساب العميل"), kCustomerAccount);
    // findData() gives -1 for a method that is not in the box; the first entry is then selected
    // rather than none.
    method->setCurrentIndex(std::max(0, method->findData(m_refundMethod)));
    methodRow->addWidget(method, 1);
    PageHelpTarget::attach(methodBox, QStringLiteral("history.refund.method"));
    column->addWidget(methodBox);
    connect(method, &QComboBox::currentIndexChanged, this, [this, method] {
        const QString value = method->currentData().toString();
        m_refundMethod = value.isEmpty() ? kCash : value;
        updateCustomerFields();
    });

    m_customerFields = new QWidget(this);
    auto* fields = new QHBoxLayout(m_customerFields);
    fields->setContentsMargins(0, 0, 0, 0);
    // Filled with the customer of the invoice so that an account refund can go to the same person
    // or be redirected. A field that is cleared falls back to the invoice's value on saving.
    m_name = new QLineEdit(m_invoice.customerName, m_customerFields);
    m_name->setObjectName(QStringLiteral("return-customer-name"));
    m_name->setPlaceholderText(QStringLiteral("اسم العميل"));
    m_phone = new QLineEdit(m_invoice.customerPhone, m_customerFields);
    m_phone->setObjectName(QStringLiteral("return-customer-phone"));
    m_phone->setPlaceholderText(QStringLiteral("رقم الهاتف"));
    m_phone->setInputMethodHints(Qt::ImhDialableCharactersOnly);
    ManualEntryOwner::attach(m_name);
    ManualEntryOwner::attach(m_phone);
    fields->addWidget(m_name, 1);
    fields->addWidget(m_phone, 1);
    PageHelpTarget::attach(m_customerFields, QStringLiteral("history.refund.customer"));
    column->addWidget(m_customerFields);
    updateCustomerFields();

    // Worked out once: the condition is the only thing about a row that can change on this sheet,
    // and it does not affect the sum.
    auto* total = textLabel(QStringLiteral("إجمالي مبلغ المرتجع: ") + currency(totalReturn()), this, 16, true, colour);
    total->setObjectName(QStringLiteral("return-total"));
    PageHelpTarget::attach(total, QStringLiteral("history.refund.total"));
    column->addWidget(total);
    m_save = new TavlemRaisedButton(QStringLiteral("تأكيد وحفظ المرتجع"), this);
    m_save->setObjectName(QStringLiteral("return-save"));
    m_save->setPrimary(true);
    m_save->setMinimumHeight(46);
    PageHelpTarget::attach(m_save, QStringLiteral("history.refund.save"));
    connect(m_save, &QAbstractButton::clicked, this, [this] {
        auto task = saveReturn();
        Q_UNUSED(task);
    });
    column->addWidget(m_save);
}

// Name and phone matter when the money goes to a customer's account, so they are hidden for cash
// and for purchases. Hiding does not clear them, and a sale return sends their text either way.
void ReturnConfirmSheet::updateCustomerFields() {
    m_customerFields->setVisible(!isPurchase() && m_refundMethod == kCustomerAccount);
}

// Uses the same returnPrice() as the saved lines, so the shown total follows the exact recorded
// prices: 2 at 50 and 1 at 30 give 130.
double ReturnConfirmSheet::totalReturn() const {
    double total = 0;
    for (const ReturnItemRow& row : *m_rows) total += row.returnQty() * row.returnPrice();
    return total;
}

// Turns the busy state on or off in one place: flag, progress bar, save button and help. The help
// frame is found by walking up the parents, because framedReturnConfirmSheet() puts this widget
// inside a SheetHelpBody.
void ReturnConfirmSheet::setSaving(bool saving) {
    m_saving = saving;
    m_progress->setVisible(saving);
    m_save->setEnabled(!saving);
    // No tour starts while the return is being saved.
    for (QWidget* w = parentWidget(); w; w = w->parentWidget())
        if (auto* body = qobject_cast<SheetHelpBody*>(w)) body->setCanStart(!saving);
}

// Saves the return and ends the sheet with true, which tells openReturnConfirmation() to close the
// details as well. m_saving and the disabled button keep a second press from saving the return
// twice. After the wait `self` is checked on both the success and the error path before a widget
// is touched.
QCoro::Task<void> ReturnConfirmSheet::saveReturn() {
    if (inventoryHelpBlocked(this, m_options.educationalPreview) || m_saving) co_return;
    const QPointer<ReturnConfirmSheet> self(this);
    setSaving(true);
    const bool purchase = isPurchase();
    QList<ReturnLine> lines;
    // The lines are built before the first wait, so the request does not depend on widgets or rows
    // afterwards.
    for (const ReturnItemRow& row : *m_rows) lines.append(row.line(purchase));
    const std::shared_ptr<ReturnRepository> returns = m_options.returns;
    try {
        if (purchase) {
            PurchaseReturnRequest request;
            request.lines = lines;
            request.originalDisplayId = m_invoice.displayId();
            request.originalInvoiceId = m_invoice.id;
            request.refundMethod = m_refundMethod;
            // The supplier cannot be changed on this sheet, so the name comes straight from the
            // invoice, while a sale return reads the customer from the fields.
            request.supplierName = m_invoice.supplierName.trimmed();
            co_await returns->createPurchaseReturn(request);
        } else {
            const QString name = m_name->text().trimmed();
            const QString phone = m_phone->text().trimmed();
            SaleReturnRequest request;
            // An empty field, or one with only spaces, takes the invoice's value, so clearing the
            // name does not detach the return from its customer.
            request.customerName = name.isEmpty() ? m_invoice.customerName.trimmed() : name;
            request.customerPhone = phone.isEmpty() ? m_invoice.customerPhone.trimmed() : phone;
            request.lines = lines;
            request.originalDisplayId = m_invoice.displayId();
            request.originalInvoiceId = m_invoice.id;
            request.refundMethod = m_refundMethod;
            co_await returns->createSaleReturn(request);
        }
        if (!self) co_return;
        setSaving(false);
        if (m_sheet) m_sheet->finish(true);
        TopBarNotice::of(self).showSuccess(QStringLiteral("تم حفظ المرتجع"));
    } catch (const std::exception& e) {
        if (!self) co_return;
        // The sheet stays open after a failure with the choices as they were, and the save button
        // is enabled again for another try.
        TopBarNotice::of(self).showError(QStringLiteral("خطأ أثناء الحفظ: ") + errorText(e));
        setSaving(false);
    }
}

namespace {
// The help options shared by the two framed sheets. The parent title is the one
// openReturnConfirmation() sets before it opens the confirmation.
SheetHelpBody::Options historyBodyOptions(const char* controllerTitle, QString frameTitle,
                                          const InvoiceDetailsOptions& options) {
    return {.controllerTitle = QString::fromUtf8(controllerTitle),
            .frameTitle = std::move(frameTitle),
            .educationalPreview = options.educationalPreview,
            .onExitAllHelp = options.onExitAllHelp,
            .parentTitle = options.parentTitle};
}
} // namespace

// Puts the details inside their help frame. The restricted view is returned bare, since the help
// steps describe parts it does not draw. The invoice is copied into the sheet, not moved, as its
// title and kind are read afterwards; the launcher captures the kind by value because it is called
// long after this function has returned.
QWidget* framedInvoiceDetailsSheet(InvoiceLite invoice, InvoiceDetailsOptions options, TavlemBottomSheet* sheet) {
    auto* content = new InvoiceDetailsSheet(invoice, options, sheet);
    if (InvoiceDetailsSheet::restrictedView(invoice)) return content;
    SheetHelpBody::Options help =
        historyBodyOptions("شرح تفاصيل السجل", invoice.titleLine(invoice.displayId()), options);
    // The cards open the history previews of this record's kind, titled by this sheet.
    help.launcher = [type = invoice.invoiceType](QWidget* context, QString section, std::function<void()> exitAll,
                                                 QString) {
        return showHistoryHelpPreview(context, std::move(section), type, QStringLiteral("تفاصيل العملية"),
                                      std::move(exitAll));
    };
    return new SheetHelpBody(historyDetailsHelpSteps(options.initialReturnMode, invoice.invoiceType), content,
                             std::move(help));
}

QWidget* framedReturnConfirmSheet(ReturnRows rows, InvoiceLite invoice, InvoiceDetailsOptions options,
                                  TavlemBottomSheet* sheet) {
    // The kind and the title are read before the invoice is moved into the sheet below; after that
    // its contents can no longer be relied on.
    const bool purchase = invoice.invoiceType == QLatin1String("PURCHASE");
    const QString title = QStringLiteral("تأكيد المرتجع #") + invoice.displayId();
    auto* content = new ReturnConfirmSheet(std::move(rows), std::move(invoice), options, sheet);
    return new SheetHelpBody(historyReturnHelpSteps(purchase), content,
                             historyBodyOptions("شرح تأكيد المرتجع", title, options));
}

// Opens the details and finishes when they are closed; the value the sheet ends with is not used.
// The builder holds its own copies of the invoice and options, so it does not depend on the
// caller's.
QCoro::Task<void> showInvoiceDetailsSheet(QWidget* context, InvoiceLite invoice, InvoiceDetailsOptions options) {
    const std::function<QWidget*(TavlemBottomSheet*)> builder = [invoice,
                                                                 options](TavlemBottomSheet* sheet) -> QWidget* {
        return framedInvoiceDetailsSheet(invoice, options, sheet);
    };
    TavlemSheetOptions sheetOptions;
    // A preview has no handle and cannot be dragged or dismissed from outside, so it has to be
    // left through its own controls. It is also narrower, 640 against 760.
    sheetOptions.showDragHandle = !options.educationalPreview;
    sheetOptions.isDismissible = !options.educationalPreview;
    sheetOptions.enableDrag = !options.educationalPreview;
    sheetOptions.maxWidth = options.educationalPreview ? 640 : 760;
    sheetOptions.heightFactor = 0.9;
    co_await showTavlemModalBottomSheet(context, builder, sheetOptions);
}
