/*
 * Builds the single document a preview is rendered from, with fixed values in place of real
 * records. Each kind gets the same map of block values keyed by block id, apart from the title and
 * the summary. Kinds that print a details table also get a row from sampleRow, and inventory gets
 * two more titled tables. The kind's template defaults decide whether a table is needed, so a new
 * kind with columns gets its row without a change here.
 */
#include "printing/print_document.h"

namespace {

const QString kSamplePhone = QStringLiteral("01012345678");
const QString kSampleBarcode = QStringLiteral("6221234567890");

// One row holds the keys of all the default column sets, so the same row can serve any of them. A
// column added to the defaults needs its key here too. The figures agree with each other: 2 x
// 50.00 = 100.00, 2 x 30.00 = 60.00 and 40.00 - 100.00 = -60.00.
QMap<QString, QString> sampleRow(const QString& name) {
    return {
        {"name", name},
        {"qty", "2"},
        {"price", "50.00"},
        {"total", "100.00"},
        {"date", "2026/10/09 12:30"},
        {"reason", "فاتورة بيع - دفعة جزئية"},
        {"received", "40.00"},
        {"given", "100.00"},
        {"balance", "-60.00"},
        {"phone", kSamplePhone},
        {"count", "3"},
        {"category", "إكسسوارات"},
        {"barcode", kSampleBarcode},
        {"buy", "30.00"},
        {"sell", "50.00"},
        {"buyTotal", "60.00"},
        {"sellTotal", "100.00"},
        {"number", "1"},
        {"device", "هاتف محمول"},
        {"problem", "تغيير شاشة"},
        {"status", "في الصيانة"},
        {"dailyLimit", "60000"},
        {"dailyUsage", "1000"},
        {"dailyRemaining", "59000"},
        {"monthlyLimit", "200000"},
        {"monthlyUsage", "10000"},
        {"monthlyRemaining", "190000"},
    };
}

} // namespace

QList<PrintDocumentData> PrintDocument::sample(PrintKind kind) {
    PrintDocumentData doc;
    doc.values = {
        {"title", kind == PrintKind::invoice ? QStringLiteral("فاتورة بيع") : PrintKindInfo::title(kind)},
        {"number", "رقم المستند: T-1024"},
        {"date", "2026/10/09 12:30"},
        {"printed", "الطباعة: 2026/10/09 12:35"},
        {"customer", "العميل: أحمد محمد"},
        {"phone", kSamplePhone},
        {"device", "هاتف محمول"},
        {"problem", "العطل: تغيير شاشة"},
        {"delivery", "التسليم: 2026/10/12"},
        {"note", "شكرًا لتعاملكم معنا"},
        {"total", "الإجمالي: 100.00 ج.م"},
        {"paid", "المدفوع: 40.00 ج.م"},
        {"debt", "المتبقي: 60.00 ج.م"},
        {"product", "شاحن سريع"},
        {"price", "50.00 ج.م"},
        {"barcode", kSampleBarcode},
        {"barcodeText", kSampleBarcode},
    };
    switch (kind) {
    case PrintKind::inventory:
        doc.values["summary"] = QStringLiteral("المنتجات: 1 | الكمية: 2 | قيمة الشراء: 60.00 | قيمة البيع: 100.00");
        break;
    case PrintKind::shortages:
        doc.values["summary"] = QStringLiteral("عدد الأصناف المطلوبة: 1");
        break;
    case PrintKind::maintenanceReport:
        doc.values["summary"] = QStringLiteral("عدد العمليات: 1");
        break;
    default:
        doc.values["summary"] = QStringLiteral("أخذت منه: 40.00\nأعطيت له: 100.00\nالصافي: -60.00");
        break;
    }
    const bool hasColumns = !PrintTemplate::defaults(kind).columns().isEmpty();
    // An invoice has an items block but no columns in its defaults, so it is named here; without
    // that its preview would have no table. Labels and the maintenance receipt get none.
    if (hasColumns || kind == PrintKind::invoice) {
        const bool personRow = kind == PrintKind::accountsSummary || kind == PrintKind::maintenanceReport;
        PrintTableData table;
        table.rows = {sampleRow(personRow ? QStringLiteral("أحمد محمد") : QStringLiteral("شاحن سريع أصلي"))};
        // Inventory names its columns because its defaults list the keys of products, wallets and
        // machines together, 15 in all, while a table shows just its own.
        if (kind == PrintKind::inventory)
            table.columns = QStringList{"name", "category", "barcode", "qty", "buy", "sell", "buyTotal", "sellTotal"};
        doc.tables.append(table);
        if (kind == PrintKind::inventory) {
            // The wallet starts as the common row and replaces the balance alone.
            auto wallet = sampleRow(QStringLiteral("محفظة المحل"));
            wallet["balance"] = QStringLiteral("5000.00");
            doc.tables.append({QStringLiteral("المحافظ"),
                               {"name", "balance", "dailyLimit", "dailyUsage", "dailyRemaining", "monthlyLimit",
                                "monthlyUsage", "monthlyRemaining"},
                               {wallet}});
            auto machine = sampleRow(QStringLiteral("ماكينة الدفع"));
            machine["balance"] = QStringLiteral("2500.00");
            doc.tables.append({QStringLiteral("ماكينات الدفع"), {"name", "balance"}, {machine}});
        }
    }
    return {doc};
}
