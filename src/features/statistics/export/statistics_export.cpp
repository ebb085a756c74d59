/*
 * Turns a finished StatisticsReport into rows of cells, and those rows into a workbook or a PDF.
 * summary() feeds both formats, while the list of entries is laid out separately for each, behind
 * the same entryAllowed() filter. Viewing rights are looked up as the rows are built, so one
 * report can give different output to different users. The two build functions also demand the
 * export right, and saveExcel() and printPdf() finish the bytes before a dialog or the print
 * router comes into play.
 */
#include "features/statistics/export/statistics_export.h"

#include "features/statistics/export/export_file.h"
#include "features/statistics/statistics_dashboard.h"
#include "money/money.h"
#include "printing/report_pdf.h"
#include "services/pdf_print_router.h"
#include "services/permission_access.h"
#include "statistics/spreadsheet_workbook.h"

namespace {

const QString kHidden = QStringLiteral("محجوب");
const QString kUnavailable = QStringLiteral("غير متاح");
const QString kCurrentBalance = QStringLiteral("رصيد حالي");
const QString kNotPeriod = QStringLiteral("لا يتبع فلتر الفترة");

// Gives the number, or the hidden text in its place, so a row keeps its number of cells whatever
// the user's rights are.
QVariant cost(double value) {
    return PermissionAccess::can(QStringLiteral("data.cost.view")) ? QVariant(value) : QVariant(kHidden);
}

QVariant profit(double value) {
    return PermissionAccess::can(QStringLiteral("data.profit.view")) ? QVariant(value) : QVariant(kHidden);
}

// Decides by words in the row's first cell. The labels written in summary() are therefore part of
// the access rule: rewording one can change which right it needs. A label with none of the words
// passes.
bool summaryAllowed(const QVariantList& row) {
    const QString first = row.value(0).toString();
    // The first match wins. The count of items whose cost needs review also falls here, because
    // its label contains the word for cost, and so it follows the profit right.
    if (first.contains(QStringLiteral("ربح")) || first.contains(QStringLiteral("أرباح")) ||
        first.contains(QStringLiteral("تكلفة")))
        return PermissionAccess::can(QStringLiteral("data.profit.view"));
    // Stock rows need two rights together, since their amounts are valued at purchase price.
    if (first.contains(QStringLiteral("مخزون")) || first.contains(QStringLiteral("إعادة الطلب")))
        return PermissionAccess::can(QStringLiteral("statistics.inventory")) &&
               PermissionAccess::can(QStringLiteral("data.cost.view"));
    if (first.contains(QStringLiteral("صيانة"))) return PermissionAccess::can(QStringLiteral("statistics.maintenance"));
    return true;
}

// Maintenance is tested before service(), so such an entry answers to its own right whatever
// service() returns. For the remaining entries either of two rights is enough.
bool entryAllowed(const StatisticsEntry& entry) {
    if (entry.kind == QLatin1String("maintenance"))
        return PermissionAccess::can(QStringLiteral("statistics.maintenance"));
    if (entry.service()) return PermissionAccess::can(QStringLiteral("statistics.balances"));
    return PermissionAccess::any({QStringLiteral("statistics.overview"), QStringLiteral("statistics.profit")});
}

// The margin has to arrive as a percentage already: a value of 25 is shown as 25 percent, with no
// scaling here. An empty one means that no margin could be given, which is not the same as zero.
QString marginText(std::optional<double> margin) {
    return margin ? Money::text(*margin) + QLatin1Char('%') : kUnavailable;
}

// An empty tier equals neither name, so it ends in the same "not specified" text as an unknown
// one.
QString tierText(const std::optional<QString>& tier) {
    if (tier == QStringLiteral("retail")) return QStringLiteral("قطاعي");
    if (tier == QStringLiteral("wholesale")) return QStringLiteral("جملة");
    return QStringLiteral("غير محدد");
}

// The header is row zero, and the cells below it follow its order. The value at purchase price is
// masked without the cost right, while the quantity stays visible.
QList<QVariantList> productRows(const QList<ProductStat>& products) {
    QList<QVariantList> rows{{QStringLiteral("الصنف"), QStringLiteral("القسم"), QStringLiteral("الكمية الحالية"),
                              QStringLiteral("قيمة بسعر الشراء"), QStringLiteral("آخر بيع")}};
    for (const ProductStat& p : products)
        rows.append({p.name, p.categoryName.value_or(QString()), p.count, cost(p.value), statsDate(p.lastSale)});
    return rows;
}

// Writes eleven columns when full and seven otherwise; the short form serves the previous period's
// sheet. Header and cells are matched by position alone, so a new column has to go into both at
// the same place.
QList<QVariantList> entryRows(const QList<StatisticsEntry>& entries, bool full) {
    QList<QVariantList> rows;
    rows.append(full ? QVariantList{QStringLiteral("التاريخ"), QStringLiteral("الفاتورة"), QStringLiteral("المصدر"),
                                    QStringLiteral("الصنف"), QStringLiteral("النوع"), QStringLiteral("نوع السعر"),
                                    QStringLiteral("الكمية"), QStringLiteral("الإيراد"), QStringLiteral("التكلفة"),
                                    QStringLiteral("الربح"), QStringLiteral("مراجعة تكلفة")}
                     : QVariantList{QStringLiteral("التاريخ"), QStringLiteral("الفاتورة"), QStringLiteral("المصدر"),
                                    QStringLiteral("الصنف"), QStringLiteral("الإيراد"), QStringLiteral("التكلفة"),
                                    QStringLiteral("الربح")});
    for (const StatisticsEntry& e : entries) {
        // An entry the user may not see is dropped as a whole, unlike a cost or profit figure,
        // which leaves the hidden text in its cell.
        if (!entryAllowed(e)) continue;
        if (full)
            rows.append({statsDate(e.time), e.invoiceNumber, e.label, e.name, e.invoiceType, tierText(e.tier), e.qty,
                         e.revenue, cost(e.cost), profit(e.profit), e.warning ? QStringLiteral("نعم") : QString()});
        else
            rows.append(
                {statsDate(e.time), e.invoiceNumber, e.label, e.name, e.revenue, cost(e.cost), profit(e.profit)});
    }
    return rows;
}

// Uses the workbook's own test for what counts as a number, so that both formats agree. Such a
// cell goes through statsMoney() and the others keep their text.
QString cellText(const QVariant& value) {
    return SpreadsheetWorkbook::numberText(value) ? statsMoney(value.toDouble()) : value.toString();
}

} // namespace

// Collects all rows first and filters them at the end. A metric row holds its name, the selected
// period, the previous period and a definition, and stock and balance rows put "current balance"
// in the third cell because they don't follow the period.
QList<QVariantList> StatisticsExport::summary(const StatisticsReport& report, const QString& activityLabel) {
    const StatisticsPeriod& period = report.period;
    const StatisticsTotals& now = report.current;
    const StatisticsTotals& before = report.previous;
    const bool hasPrevious = period.previous.has_value();
    // Without a previous period the column reads "unavailable" rather than zero, so a missing
    // comparison is not taken for a period without activity.
    auto previous = [hasPrevious](const QVariant& value) { return hasPrevious ? value : QVariant(kUnavailable); };
    const bool filtered = now.filtered;
    const QString undistributed = QStringLiteral("غير موزعة");
    // Expenses are not divided among activities, so a filtered report leaves them out. With an
    // activity profit of 900 and expenses of 200 the result is 700 unfiltered and 900 filtered.
    // The current period's flag is applied to both periods, so that the two figures stay
    // comparable.
    auto net = [filtered](const StatisticsTotals& t) {
        return filtered ? t.activityProfit : t.activityProfit - t.expenses;
    };
    double stagnantValue = 0;
    for (const ProductStat& p : report.stats.stagnant) stagnantValue += p.value;

    // The first four rows are the title, the period, the extraction details and the column
    // headings. buildPdf() starts reading at index 4, so adding or removing a row above the
    // metrics means changing that index as well. An end that is not valid means the period is
    // still open and reads "until now".
    QList<QVariantList> rows{
        {QStringLiteral("تقرير إحصاء تافليم"), period.label, QStringLiteral("الأنشطة"), activityLabel},
        {QStringLiteral("بداية الفترة"), statsDate(period.current.start), QStringLiteral("إلى"),
         period.current.end.isValid() ? statsDate(period.current.end) : QStringLiteral("حتى الآن")},
        {QStringLiteral("تاريخ استخراج التقرير"), statsDate(report.generatedAt), QStringLiteral("عمليات محلية معلقة"),
         report.pendingOperations},
        {QStringLiteral("المؤشر"), QStringLiteral("الفترة المحددة"), QStringLiteral("الفترة السابقة"),
         QStringLiteral("التعريف")},
        {QStringLiteral("صافي مبيعات البضاعة"), now.goodsNetSales, previous(before.goodsNetSales),
         QStringLiteral("بعد المرتجعات")},
        {QStringLiteral("إيراد الصيانة"), now.maintenanceRevenue, previous(before.maintenanceRevenue),
         QStringLiteral("المسلم فقط؛ لا يضاف العربون مرة ثانية")},
        {QStringLiteral("صافي أرباح الخدمات"), now.servicesProfit, previous(before.servicesProfit),
         QStringLiteral("بدون أصل الأموال المحولة")},
        {QStringLiteral("ربح الأنشطة قبل المصروفات"), now.activityProfit, previous(before.activityProfit),
         QStringLiteral("يشمل عمولات الخدمات")},
        {QStringLiteral("المصروفات المسجلة"), filtered ? QVariant(undistributed) : QVariant(now.expenses),
         previous(filtered ? QVariant(undistributed) : QVariant(before.expenses)),
         QStringLiteral("لا يتم توزيع المصروفات العامة على فلاتر الأقسام")},
        {filtered ? QStringLiteral("ربح الأنشطة المحددة") : QStringLiteral("صافي الربح المسجل"), net(now),
         previous(net(before)), QStringLiteral("قد يتطلب مراجعة تنبيهات التكلفة")},
        {QStringLiteral("عدد فواتير بيع البضاعة"), int(now.saleInvoiceIds.size()),
         previous(int(before.saleInvoiceIds.size())), QStringLiteral("عدد الفواتير المميزة")},
        {QStringLiteral("متوسط قيمة الفاتورة"), now.averageInvoice(), previous(before.averageInvoice()),
         QStringLiteral("صافي مبيعات البضاعة ÷ فواتير البيع")},
        {QStringLiteral("مرتجعات البضاعة"), now.goodsReturns, previous(before.goodsReturns),
         QStringLiteral("حسب تاريخ المرتجع")},
        {QStringLiteral("هامش الربح"), marginText(now.margin()), previous(marginText(before.margin())),
         QStringLiteral("الربح ÷ الإيراد التشغيلي")},
        {QStringLiteral("حركة أموال الخدمات"), now.servicesFlow, previous(before.servicesFlow),
         QStringLiteral("ليست مبيعات بضاعة")},
        {QStringLiteral("بنود تحتاج مراجعة تكلفة"), now.warnings, previous(before.warnings),
         QStringLiteral("تكلفة صفرية أو فاتورة دون تفاصيل")},
        {QStringLiteral("قيمة المخزون بسعر الشراء"), report.stats.inventoryValue, kCurrentBalance, kNotPeriod},
        {QStringLiteral("أصناف عند حد إعادة الطلب"), int(report.stats.lowStock.size()), kCurrentBalance,
         QStringLiteral("حسب الحد المخصص لكل صنف")},
        {QStringLiteral("قيمة المخزون الراكد"), stagnantValue, kCurrentBalance,
         QStringLiteral("دون بيع منذ ") + QString::number(report.stagnantDays) + QStringLiteral(" يومًا")}};
    // Balance rows join before the filter runs, so an account whose name contains one of the words
    // in summaryAllowed() is held to that right too.
    if (PermissionAccess::can(QStringLiteral("statistics.balances")))
        for (const auto& [name, amount] : report.balances) rows.append({name, amount, kCurrentBalance, kNotPeriod});
    QList<QVariantList> allowed;
    for (const QVariantList& row : rows)
        if (summaryAllowed(row)) allowed.append(row);
    return allowed;
}

QList<QVariantList> StatisticsExport::details(const StatisticsReport& report) {
    return entryRows(report.entries, true);
}

// Four sheets are present for each user who may export; low and stagnant stock are added with the
// inventory right, which makes six.
QByteArray StatisticsExport::buildExcel(const StatisticsReport& report, const QString& activityLabel) {
    PermissionAccess::require(QStringLiteral("statistics.export"));
    QList<WorkbookSheet> sheets{{QStringLiteral("ملخص الأداء"), summary(report, activityLabel)},
                                {QStringLiteral("تفاصيل الفترة"), details(report)},
                                {QStringLiteral("الفترة السابقة"), entryRows(report.previousEntries, false)}};
    if (PermissionAccess::can(QStringLiteral("statistics.inventory"))) {
        sheets.append({QStringLiteral("النواقص"), productRows(report.stats.lowStock)});
        sheets.append({QStringLiteral("الراكد"), productRows(report.stats.stagnant)});
    }
    // This sheet is kept even without the balances right, and then holds just the headings and the
    // closing note.
    QList<QVariantList> balances{
        {QStringLiteral("الحساب"), QStringLiteral("الرصيد الحالي"), QStringLiteral("تاريخ استخراج التقرير")}};
    if (PermissionAccess::can(QStringLiteral("statistics.balances")))
        for (const auto& [name, amount] : report.balances)
            balances.append({name, amount, statsDate(report.generatedAt)});
    balances.append({QStringLiteral("تنبيه"),
                     QStringLiteral("الأرصدة حالية؛ كشف الحركات التراكمي متاح من تبويب سجل الحركات"), QString()});
    sheets.append({QStringLiteral("الأرصدة الحالية"), balances});
    return SpreadsheetWorkbook::build(sheets);
}

// The workbook is built first, so a failure there surfaces before the user is asked for a path.
// The suggested name already ends in the extension, and accepting it leaves the path unchanged.
bool StatisticsExport::saveExcel(const StatisticsReport& report, const QString& activityLabel, QWidget* parent) {
    const QByteArray bytes = buildExcel(report, activityLabel);
    return ExportFile::save(parent,
                            {QStringLiteral("حفظ تقرير الإحصاء"),
                             QStringLiteral("Tavlem-statistics-") +
                                 report.generatedAt.toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(".xlsx"),
                             QStringLiteral("xlsx")},
                            bytes);
}

// Takes its metrics from summary() but lays out the entries itself, in five columns and for the
// selected period alone; the previous period's entries appear just in the workbook.
QByteArray StatisticsExport::buildPdf(const StatisticsReport& report, const QString& activityLabel) {
    PermissionAccess::require(QStringLiteral("statistics.export"));
    const StatisticsPeriod& period = report.period;
    ReportPdf pdf(QSizeF(595.28, 841.89), 25);
    pdf.text(QStringLiteral("تقرير إحصاء تافليم"), 22, true);
    pdf.gap(6);
    pdf.text(period.label + QStringLiteral(" • ") + activityLabel, 11);
    QString end = QStringLiteral("حتى الآن");
    // The end of a preset period is exclusive, so one millisecond is taken off: an end at midnight
    // on the 1st falls on the last day of the month before. A custom end is shown as it was given.
    if (period.current.end.isValid())
        end = statsDate(period.key == QLatin1String("custom") ? period.current.end : period.current.end.addMSecs(-1));
    pdf.text(QStringLiteral("الفترة: ") + statsDate(period.current.start) + QStringLiteral(" — ") + end, 10);
    pdf.text(QStringLiteral("استخراج: ") + statsDate(report.generatedAt), 10);
    pdf.text(QStringLiteral("عمليات محلية معلقة: ") + QString::number(report.pendingOperations) +
                 QStringLiteral(" • تعتمد النتائج على البيانات المتاحة على هذا الجهاز."),
             10);
    pdf.gap(8);
    QList<QStringList> metrics;
    const QList<QVariantList> rows = summary(report, activityLabel);
    // Skips the four leading rows, whose facts are printed above or serve as headings. Their
    // labels contain none of the words summaryAllowed() looks for, so they survive the filter and
    // the metrics begin at index 4 for each user. The definition in the fourth cell is left out of
    // the table.
    for (int i = 4; i < rows.size(); ++i)
        metrics.append({rows[i].value(0).toString(), cellText(rows[i].value(1)), cellText(rows[i].value(2))});
    ReportPdf::TableStyle light;
    light.headerBand = QColor(0xFFE3F2FD);
    pdf.table({QStringLiteral("المؤشر"), QStringLiteral("الفترة المحددة"), QStringLiteral("الفترة السابقة")},
              {2.2, 1, 1}, metrics, light);
    pdf.gap(8);
    pdf.text(report.current.filtered ? QStringLiteral("ربح الأنشطة المحددة قبل المصروفات العامة.")
                                     : QStringLiteral("صافي الربح = ربح الأنشطة ناقص المصروفات المسجلة."),
             9);
    pdf.text(
        QStringLiteral(
            "الأرصدة وقيمة المخزون حالية ولا تتبع فلتر الفترة. بنود التكلفة الصفرية تحتاج مراجعة. الفواتير دون تفاصيل تكلفة لا تعتبر أرباحًا كاملة."),
        9);
    pdf.gap(10);
    pdf.text(QStringLiteral("تفاصيل العمليات"), 15, true);
    QList<QStringList> entries;
    // Both rights are read once here instead of once per entry, as the loop can be long.
    const bool costs = PermissionAccess::can(QStringLiteral("data.cost.view"));
    const bool profits = PermissionAccess::can(QStringLiteral("data.profit.view"));
    // The name is cut to 100 characters, which limits how tall a single row can grow.
    for (const StatisticsEntry& e : report.entries)
        if (entryAllowed(e))
            entries.append({e.invoiceNumber, e.name.left(100), statsMoney(e.revenue),
                            costs ? statsMoney(e.cost) : kHidden, profits ? statsMoney(e.profit) : kHidden});
    // Tested after the filter, so the sentence also appears when entries exist but the user may
    // see none of them.
    if (entries.isEmpty()) {
        pdf.text(QStringLiteral("لا توجد عمليات في الفترة المحددة."), 10);
    } else {
        // Works on a copy, which keeps the header colour of the metrics table and changes just the
        // text sizes.
        ReportPdf::TableStyle style = light;
        style.headerSize = 8;
        style.cellSize = 7;
        pdf.table({QStringLiteral("الفاتورة"), QStringLiteral("الصنف / النشاط"), QStringLiteral("الإيراد"),
                   QStringLiteral("التكلفة"), QStringLiteral("الربح")},
                  {1, 2.6, 1, 1, 1}, entries, style);
    }
    return pdf.build();
}

// The report and label are taken by value because the coroutine can outlive the caller's own
// objects. The router is held by reference and has to live until the task ends.
QCoro::Task<bool> StatisticsExport::printPdf(PdfPrintRouter& router, StatisticsReport report, QString activityLabel) {
    const QByteArray bytes = buildPdf(report, activityLabel);
    const QString jobName = QStringLiteral("Tavlem-statistics-") +
                            report.generatedAt.toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(".pdf");
    // The page size offered by the router is ignored: the document is already laid out, and the
    // lambda keeps its own handle on the bytes.
    const PdfPrintRouter::Layout layout = [bytes](QSizeF) { return bytes; };
    const bool printed = co_await router.layoutPdf(QSizeF(595.28, 841.89), jobName, layout);
    co_return printed;
}
