/*
 * Writes ledger movements as a landscape PDF or a workbook of three sheets. Its fields are the
 * input: legs and operations are the rows to write, and statement is set when a single account is
 * shown, which adds that account's totals. movementRow() and operationRow() send cells to a
 * WorkbookCells sink, so buildExcel() can stream them into the workbook while movements() and
 * operationRows() collect the same cells in lists. The PDF has its own shorter rows from
 * pdfRows(). Both build functions check the rights before they do anything else.
 */
#include "features/statistics/ledger/statistics_ledger_export.h"

#include "features/statistics/export/export_file.h"
#include "features/statistics/statistics_dashboard.h"
#include "ledger/ledger_cash_details.h"
#include "printing/report_pdf.h"
#include "services/pdf_print_router.h"
#include "services/permission_access.h"
#include "statistics/spreadsheet_workbook.h"

namespace {

const QString kDash = QStringLiteral("—");
const QString kDeviceData = QStringLiteral("بيانات الجهاز المحفوظة");
const QString kServerData = QStringLiteral("تم تحديث سجل الخادم");
const QString kUnavailable = QStringLiteral("غير متاح");

// "yyyy/MM/dd HH:mm", written by hand: a long export formats one per row.
QString ledgerDateText(const QDateTime& time) {
    // A missing date reads as the beginning of the ledger, so callers need no check of their own
    // unless that text would mislead.
    if (!time.isValid()) return QStringLiteral("بداية السجل");
    const QDate date = time.date();
    const QTime clock = time.time();
    // The digits below have a fixed width of four for the year. Year 12345 would come out as 2345,
    // so years outside the range are left to Qt's formatter.
    if (date.year() < 1000 || date.year() > 9999) return time.toString(QStringLiteral("yyyy/MM/dd HH:mm"));
    // Sixteen characters are 4 + 2 + 2 digits for the date, 2 + 2 for the time and four
    // separators. The text starts uninitialized, so each position has to be written below.
    QString text(16, Qt::Uninitialized);
    char16_t* out = reinterpret_cast<char16_t*>(text.data());
    // Fills the field from its last digit backwards, padding with zeros, then moves the cursor
    // past it: 7 with a width of 2 gives 07.
    auto digits = [&out](int value, int width) {
        for (int i = width - 1; i >= 0; --i, value /= 10) out[i] = char16_t(u'0' + value % 10);
        out += width;
    };
    digits(date.year(), 4);
    *out++ = u'/';
    digits(date.month(), 2);
    *out++ = u'/';
    digits(date.day(), 2);
    *out++ = u' ';
    digits(clock.hour(), 2);
    *out++ = u':';
    digits(clock.minute(), 2);
    return text;
}

// Both rights are needed: the one to see the ledger and the one to export.
void requireLedgerExport() {
    PermissionAccess::require(QStringLiteral("statistics.ledger"));
    PermissionAccess::require(QStringLiteral("statistics.export"));
}

// A leg without an operation falls back on its own description. The optional cash details let a
// caller that has already worked them out for this leg pass them on.
QString rowDescription(LedgerLeg* leg, const LedgerCashDetails* cash = nullptr) {
    return leg->operation ? LedgerTableEntry{leg->operation, leg}.description(cash) : leg->description;
}

// Keeps a row's cells as values, for those who list the rows rather than write them.
class RowValues final : public WorkbookCells {
public:
    // Runs the writer on a fresh sink and returns what it received, in the order of the calls.
    template <typename Write>
    static QVariantList of(const Write& write) {
        RowValues row;
        write(row);
        return row.values_;
    }
    void text(const QString& text) override { values_.append(text); }
    void number(double value) override { values_.append(value); }
    void integer(qint64 value) override { values_.append(value); }

private:
    QVariantList values_;
};

} // namespace

// Gives one row of seven cells per leg, in the order of the headings in buildPdf(). The change is
// split by sign: a delta of -30 puts a dash under increase and 30 under decrease, and a delta of
// zero puts a dash under both. A checkpoint has no balance before it, so that cell is a dash too.
QList<QStringList> StatisticsLedgerExport::pdfRows() const {
    QList<QStringList> rows;
    rows.reserve(legs.size());
    for (LedgerLeg* leg : legs) {
        QString description = rowDescription(leg);
        if (leg->pending) description += QStringLiteral(" • مؤقت");
        rows.append({ledgerDateText(leg->time), description,
                     leg->account.kindLabel() + QStringLiteral(" • ") + leg->account.label,
                     leg->checkpoint ? kDash : statsMoney(leg->balanceBefore),
                     leg->delta > 0 ? statsMoney(leg->delta) : kDash, leg->delta < 0 ? statsMoney(-leg->delta) : kDash,
                     statsMoney(leg->balanceAfter)});
    }
    // Operations that touched no balance belong to no account, so they are listed just when all
    // accounts are shown. They follow after the legs and are not merged with them by date.
    if (!statement)
        for (const LedgerOperation* op : operations)
            if (op->legs.isEmpty())
                rows.append(
                    {ledgerDateText(op->time), op->title, QStringLiteral("مستند / إجراء"), kDash, kDash, kDash, kDash});
    return rows;
}

// The page is A4 with its sides swapped, which gives the seven columns more width.
QByteArray StatisticsLedgerExport::buildPdf() const {
    requireLedgerExport();
    ReportPdf pdf(QSizeF(841.89, 595.28), 25);
    pdf.text(cashOnly ? QStringLiteral("حركة النقدية") : QStringLiteral("سجل الحركات الشامل"), 20, true);
    pdf.text(period.label + QStringLiteral(" • ") +
                 (statement ? statement->account.display() : QStringLiteral("كل الحسابات")),
             11);
    pdf.text(filterText, 10);
    pdf.text(QStringLiteral("استخراج: ") + ledgerDateText(generatedAt) + QStringLiteral(" • ") +
                 (fromDeviceCache ? kDeviceData : kServerData),
             9);
    if (statement) {
        const LedgerStatement& s = *statement;
        // An opening or closing balance that isn't known is shown as unavailable, so it can't be
        // mistaken for a balance of zero.
        pdf.text(QStringLiteral("أول المدة ") + (s.openingKnown ? statsMoney(s.opening) : kUnavailable) +
                     QStringLiteral(" • زيادة ") + statsMoney(s.inflow) + QStringLiteral(" • نقص ") +
                     statsMoney(s.outflow) + QStringLiteral(" • آخر المدة ") +
                     (s.closingKnown ? statsMoney(s.closing) : kUnavailable) + QLatin1Char(' ') + s.account.unit +
                     QStringLiteral(" • رصيد مرحّل ") + statsMoney(s.carried),
                 10);
        // Receipts, payments and adjustments are derived from the statement, so the cash view
        // shows them just when one account is selected.
        if (cashOnly) {
            const LedgerCashTotals cash(s);
            pdf.text(QStringLiteral("المقبوضات ") + statsMoney(cash.receipts) + QStringLiteral(" • المدفوعات ") +
                         statsMoney(cash.payments) + QStringLiteral(" • صافي التسويات ") + statsMoney(cash.adjustments),
                     10);
        }
    }
    pdf.text(
        QStringLiteral(
            "الأرصدة محسوبة من كامل حركات الحساب؛ الفلاتر تحدد الصفوف الظاهرة. الحسابات ذات الأرصدة المرحّلة تبدأ من تفعيل السجل."),
        8);
    pdf.gap(10);
    const QList<QStringList> rows = pdfRows();
    if (rows.isEmpty()) {
        pdf.text(QStringLiteral("لا توجد حركات مطابقة."), 10);
    } else {
        ReportPdf::TableStyle style;
        style.headerBand = QColor(0xFF0D47A1);
        style.headerText = Qt::white;
        style.stripe = QColor(0xFFE3F2FD);
        pdf.table({QStringLiteral("التاريخ"), QStringLiteral("العملية"), QStringLiteral("الحساب"),
                   QStringLiteral("قبل الحركة"), QStringLiteral("زيادة"), QStringLiteral("نقص"),
                   QStringLiteral("بعد الحركة")},
                  {1.2, 3.6, 2.0, 1.1, 1.0, 1.0, 1.1}, rows, style);
    }
    return pdf.build();
}

// Not a coroutine itself: the document is built during the call and the router's task is handed
// back. An exception from buildPdf() therefore leaves this call directly instead of travelling
// through the task.
QCoro::Task<bool> StatisticsLedgerExport::printPdf(PdfPrintRouter& router) const {
    const QByteArray bytes = buildPdf();
    const QString jobName =
        QStringLiteral("Tavlem-ledger-") + generatedAt.toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(".pdf");
    return router.layoutPdf(QSizeF(841.89, 595.28), jobName, [bytes](QSizeF) { return bytes; });
}

// Each row starts with a label followed by its value. The general facts come first, and the totals
// follow when a single account is shown.
QList<QVariantList> StatisticsLedgerExport::summary() const {
    QList<QVariantList> rows{{QStringLiteral("سجل الحركات الشامل"), QStringLiteral("تافليم كاشير")},
                             {QStringLiteral("الفترة"), period.label}};
    // A custom period needs its two bounds spelled out; the others are identified by their label
    // alone.
    if (period.key == QLatin1String("custom"))
        rows.append({QStringLiteral("من"), ledgerDateText(period.current.start), QStringLiteral("إلى"),
                     ledgerDateText(period.current.end)});
    rows.append({QStringLiteral("العرض"), cashOnly ? QStringLiteral("حركة النقدية") : QStringLiteral("كل الحركات")});
    rows.append({QStringLiteral("الحساب"), statement ? statement->account.display() : QStringLiteral("كل الحسابات")});
    rows.append({QStringLiteral("الفلاتر"), filterText});
    rows.append({QStringLiteral("الاستخراج"), ledgerDateText(generatedAt)});
    rows.append({QStringLiteral("مصدر العرض"), fromDeviceCache ? kDeviceData : kServerData});
    rows.append(
        {QStringLiteral("ترتيب الحركات"), QStringLiteral("الأرصدة محسوبة زمنيًا قبل فلاتر البحث والنوع والمستخدم")});
    rows.append(
        {QStringLiteral("الحركات المحلية"), QStringLiteral("المؤقتة لم تؤكد على الخادم وقد تتغير بعد المزامنة")});
    rows.append({QStringLiteral("أرصدة المخزون والمحافظ والماكينات والخزائن"),
                 QStringLiteral("مرحّلة من تفعيل السجل؛ لا تفترض أرصدة قبلها")});
    // All that follows reads the statement, so this return has to stay ahead of it.
    if (!statement) return rows;
    const LedgerStatement& s = *statement;
    // A known balance stays a number in the sheet, and an unknown one becomes text.
    rows.append({QStringLiteral("رصيد أول المدة"), s.openingKnown ? QVariant(s.opening) : QVariant(kUnavailable)});
    rows.append({QStringLiteral("إجمالي الزيادة في الفترة"), s.inflow});
    rows.append({QStringLiteral("إجمالي النقص في الفترة"), s.outflow});
    rows.append({QStringLiteral("رصيد آخر المدة"), s.closingKnown ? QVariant(s.closing) : QVariant(kUnavailable)});
    rows.append({QStringLiteral("وحدة الحساب"), s.account.unit});
    rows.append({QStringLiteral("الرصيد المرحّل خلال الفترة"), s.carried});
    if (cashOnly) {
        const LedgerCashTotals cash(s);
        rows.append({QStringLiteral("المقبوضات الفعلية"), cash.receipts});
        rows.append({QStringLiteral("المدفوعات الفعلية"), cash.payments});
        rows.append({QStringLiteral("صافي التسويات"), cash.adjustments});
    }
    // The row is left out without a checkpoint, since ledgerDateText() would otherwise claim the
    // beginning of the ledger.
    if (s.firstCheckpointAt.isValid())
        rows.append({QStringLiteral("بداية الرصيد الموثق"), ledgerDateText(s.firstCheckpointAt)});
    rows.append(
        {QStringLiteral("نطاق الإجماليات"), QStringLiteral("كامل الحساب في الفترة؛ الفلاتر تحدد الصفوف المصدرة فقط")});
    if (s.account.kind == QLatin1String("person"))
        rows.append({QStringLiteral("اتجاه الرصيد"), QStringLiteral("موجب مستحق للمحل؛ سالب مستحق للعميل / المورد")});
    return rows;
}

// Seventeen columns, matched by position to the cells movementRow() writes. A new column has to be
// added in both at the same place.
QVariantList StatisticsLedgerExport::movementsHeader() {
    return {QStringLiteral("التاريخ"),     QStringLiteral("العملية"),    QStringLiteral("تصنيف النقدية"),
            QStringLiteral("من"),          QStringLiteral("إلى"),        QStringLiteral("طريقة الدفع"),
            QStringLiteral("رقم المستند"), QStringLiteral("الحساب"),     QStringLiteral("الوحدة"),
            QStringLiteral("قبل الحركة"),  QStringLiteral("زيادة"),      QStringLiteral("نقص"),
            QStringLiteral("بعد الحركة"),  QStringLiteral("السبب"),      QStringLiteral("المنفذ"),
            QStringLiteral("الحالة"),      QStringLiteral("مرجع المصدر")};
}

// Each path through here has to write all seventeen cells, because a skipped one would shift the
// rest of the row to the left. The memo is shared by the rows of one export and passed on to the
// cash details.
void StatisticsLedgerExport::movementRow(LedgerLeg* leg, WorkbookCells& cells, LedgerCashCategoryMemo& categories) {
    const LedgerOperation* op = leg->operation;
    cells.text(ledgerDateText(leg->time));
    cells.text(op ? op->title : QString());
    // Declared outside the branch because the description further down uses the same details
    // again.
    std::optional<LedgerCashDetails> details;
    if (leg->account.isCash()) {
        details.emplace(*leg, &categories);
        cells.text(details->category());
        cells.text(details->source());
        cells.text(details->destination());
        cells.text(details->method());
    } else {
        // Stands in for category, source, destination and method, which apply to cash accounts
        // alone.
        for (int i = 0; i < 4; ++i) cells.text(kDash);
    }
    cells.text(op ? op->reference : QString());
    cells.text(leg->account.kindLabel() + QStringLiteral(" • ") + leg->account.label);
    cells.text(leg->account.unit);
    if (leg->checkpoint)
        cells.text(kUnavailable);
    else
        cells.number(leg->balanceBefore);
    // Zero is written where the PDF has a dash, so both columns stay numeric: a delta of -40 gives
    // 0 and 40.
    cells.number(leg->delta > 0 ? leg->delta : 0.0);
    cells.number(leg->delta < 0 ? -leg->delta : 0.0);
    cells.number(leg->balanceAfter);
    cells.text(rowDescription(leg, details ? &*details : nullptr));
    cells.text(op ? op->actor : QStringLiteral("غير مسجل"));
    // Pending is tested first, so a checkpoint that is still pending is shown as local and
    // temporary.
    cells.text(leg->pending      ? QStringLiteral("محلي مؤقت")
               : leg->checkpoint ? QStringLiteral("رصيد مرحّل")
                                 : QStringLiteral("مسجل"));
    cells.text(leg->sourceText());
}

// Returns the header and the same cells as the workbook sheet, but holds them all in memory.
QList<QVariantList> StatisticsLedgerExport::movements() const {
    QList<QVariantList> rows{movementsHeader()};
    rows.reserve(legs.size() + 1);
    // Lives outside the loop so that what it remembers carries over from one leg to the next.
    LedgerCashCategoryMemo categories;
    for (LedgerLeg* leg : legs)
        rows.append(RowValues::of([leg, &categories](WorkbookCells& cells) { movementRow(leg, cells, categories); }));
    return rows;
}

QVariantList StatisticsLedgerExport::operationsHeader() {
    return {QStringLiteral("التاريخ"),
            QStringLiteral("النوع"),
            QStringLiteral("الوصف"),
            QStringLiteral("رقم المستند"),
            QStringLiteral("العميل / المورد"),
            QStringLiteral("المنفذ"),
            QStringLiteral("عدد تأثيرات الرصيد"),
            QStringLiteral("الحالة")};
}

// Writes eight cells in the order of operationsHeader(): six texts, the number of legs and the
// state. The count is zero for an operation that changed no balance.
void StatisticsLedgerExport::operationRow(const LedgerOperation* op, WorkbookCells& cells) {
    for (const QString& text : {ledgerDateText(op->time), op->kind, op->title, op->reference, op->person, op->actor})
        cells.text(text);
    cells.integer(op->legs.size());
    cells.text(op->pending ? QStringLiteral("محلي مؤقت") : QStringLiteral("مسجل"));
}

QList<QVariantList> StatisticsLedgerExport::operationRows() const {
    QList<QVariantList> rows{operationsHeader()};
    rows.reserve(operations.size() + 1);
    for (const LedgerOperation* op : operations)
        rows.append(RowValues::of([op](WorkbookCells& cells) { operationRow(op, cells); }));
    return rows;
}

QByteArray StatisticsLedgerExport::buildExcel() const {
    requireLedgerExport();
    // The movements and operations are written cell by cell while the workbook is packed: a long ledger is never
    // held as cells.
    LedgerCashCategoryMemo categories;
    // The headings are given apart from the row counts, so the index goes straight into legs or
    // operations. The row writers hold this object and the memo by reference, so both must stay
    // alive until build() returns.
    return SpreadsheetWorkbook::build(
        {{QStringLiteral("بيانات الكشف"), summary()},
         {QStringLiteral("الحركات والأرصدة"),
          {movementsHeader()},
          legs.size(),
          {},
          [this, &categories](qsizetype i, WorkbookCells& cells) { movementRow(legs[i], cells, categories); }},
         {QStringLiteral("العمليات"),
          {operationsHeader()},
          operations.size(),
          {},
          [this](qsizetype i, WorkbookCells& cells) { operationRow(operations[i], cells); }}});
}

// Building comes before the dialog, so a user without the rights is turned down before choosing a
// path.
bool StatisticsLedgerExport::saveExcel(QWidget* parent) const {
    const QByteArray bytes = buildExcel();
    return ExportFile::save(parent,
                            {QStringLiteral("حفظ سجل الحركات"),
                             QStringLiteral("Tavlem-ledger-") + generatedAt.toString(QStringLiteral("yyyy-MM-dd")) +
                                 QStringLiteral(".xlsx"),
                             QStringLiteral("xlsx")},
                            bytes);
}
