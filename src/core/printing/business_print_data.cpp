/*
 * Turns an invoice or a repair job into the texts that the print templates place on paper, keyed
 * by element id. Each builder fills the values map with captioned texts and, beside them, bare
 * amounts under keys ending in "Value"; an invoice also gets one table with a row per item. No
 * state is kept and nothing is stored: the amounts are formatted from the model as it stands,
 * apart from the remainder of a repair job, which is worked out here.
 */
#include "printing/business_print_data.h"

#include "models/invoice_item_row.h"
#include "money/money.h"

#include <QRegularExpression>

#include <cmath>

namespace {

// A type not in the map gets the general title given as the default below.
QString invoiceTitle(const QString& type) {
    static const QMap<QString, QString> titles{
        {"SALE", "فاتورة بيع"},
        {"PURCHASE", "فاتورة شراء"},
        {"RETURN_SALE", "مرتجع بيع"},
        {"RETURN_PURCHASE", "مرتجع شراء"},
        {"MAINTENANCE", "فاتورة صيانة"},
        {"EXPENSE", "مصروف"},
        {"RETURN_EXPENSE", "مرتجع مصروف"},
    };
    return titles.value(type, QStringLiteral("معاملة"));
}

// Short document numbers print whole; other long identifiers by their last five characters.
QString documentNumber(const QString& id) {
    // One to four capitals, a dash and digits print whole, so "INV-10234" stays as it is, while
    // "a81f-77c20" becomes "77c20". Texts of five characters or fewer are also kept.
    static const QRegularExpression pattern(QStringLiteral("^[A-Z]{1,4}-\\d+$"));
    const QString trimmed = id.trimmed();
    if (!pattern.match(trimmed).hasMatch() && trimmed.size() > 5) return trimmed.right(5);
    return trimmed;
}

// A receipt line: goods by their unit price times the quantity; a machine or
// wallet line once at its cash (the line's total as the invoice stores it),
// the balance it moved named beside it, so that count times price is the total.
QMap<QString, QString> receiptLine(const CartItemModel& item, bool purchase) {
    // Price and total both carry the stored subtotal, with a count of 1; the real quantity appears
    // in the name instead.
    if (InvoiceItemRow::isBalanceLine(item)) {
        const InvoiceItemRow row = InvoiceItemRow::of(item);
        const QString cash = printMoney(row.subtotal);
        return {{"name", item.product.name + QStringLiteral(" — ") +
                             InvoiceItemRow::balanceText(item.product.categoryName, row.quantity)},
                {"qty", printMoney(1)},
                {"price", cash},
                {"total", cash}};
    }
    // The same product prints its buying price on a purchase and its selling price otherwise.
    const double unit = purchase ? item.product.priceBuy : item.product.priceSell;
    return {{"name", item.product.name},
            {"qty", printMoney(item.quantity)},
            {"price", printMoney(unit)},
            {"total", printMoney(unit * item.quantity)}};
}

// Without a value the caption goes too, so the block counts as blank and blockPieces leaves it out
// instead of printing a lone caption.
QString withCaption(const QString& caption, const QString& value) {
    return value.isEmpty() ? QString() : caption + value;
}

} // namespace

PrintDocumentData invoicePrintData(const InvoiceModel& invoice) {
    // Types other than these two, expenses and maintenance included, take the customer's name and
    // the selling prices.
    const bool purchase =
        invoice.invoiceType == QLatin1String("PURCHASE") || invoice.invoiceType == QLatin1String("RETURN_PURCHASE");
    // A missing name and one of spaces both end up empty, and so get the fallback below.
    QString party = (purchase ? invoice.supplierName : invoice.customerName).value_or(QString()).trimmed();
    if (party.isEmpty()) party = purchase ? QStringLiteral("مورد غير محدد") : QStringLiteral("عميل نقدي");

    PrintDocumentData doc;
    // Total, paid and debt come from the invoice itself and are not summed from the item rows. The
    // "Value" keys repeat them without caption for the money boxes.
    doc.values = {
        {"title", invoiceTitle(invoice.invoiceType)},
        {"number", QStringLiteral("رقم: ") + documentNumber(invoice.id)},
        {"date", printDate(invoice.timestamp)},
        {"customer", party},
        {"phone", invoice.customerPhone.value_or(QString())},
        {"note", invoice.note.value_or(QString())},
        {"total", QStringLiteral("الإجمالي: ") + printMoney(invoice.totalAmount)},
        {"paid", QStringLiteral("المدفوع: ") + printMoney(invoice.paidAmount)},
        {"debt", QStringLiteral("المتبقي: ") + printMoney(invoice.debtAmount)},
        {"totalValue", printMoney(invoice.totalAmount)},
        {"paidValue", printMoney(invoice.paidAmount)},
        {"debtValue", printMoney(invoice.debtAmount)},
    };
    PrintTableData table;
    for (const CartItemModel& item : invoice.items) table.rows.append(receiptLine(item, purchase));
    doc.tables = {table};
    return doc;
}

PrintDocumentData maintenancePrintData(const MaintenanceModel& job, const QDateTime& printedAt) {
    const QString& currency = Money::kCurrencySuffix;
    // A deposit above the price leaves 0, not a negative remainder: price 300 and deposit 500
    // print 0.00.
    const double remaining = std::max(0.0, job.totalPrice - job.deposit);
    PrintDocumentData doc;
    doc.values = {
        {"title", "إيصال استلام جهاز صيانة"},
        {"number", QStringLiteral("رقم العملية: #") + QString::number(job.serialNumber)},
        {"date", QStringLiteral("الاستلام: ") + printDate(job.timestamp)},
        {"printed", QStringLiteral("الطباعة: ") + printDate(printedAt)},
        {"customer", QStringLiteral("العميل: ") + job.customerName},
        {"phone", withCaption(QStringLiteral("الهاتف: "), job.customerPhone)},
        {"device", QStringLiteral("الجهاز: ") + job.deviceModel},
        {"problem", QStringLiteral("العطل: ") + job.problem},
        {"delivery", withCaption(QStringLiteral("التسليم: "), job.deliveryDate)},
        {"note", withCaption(QStringLiteral("ملاحظات: "), job.note)},
        {"total", QStringLiteral("الإجمالي: ") + printMoney(job.totalPrice) + currency},
        {"paid", QStringLiteral("العربون: ") + printMoney(job.deposit) + currency},
        {"debt", QStringLiteral("المتبقي: ") + printMoney(remaining) + currency},
        {"totalValue", printMoney(job.totalPrice) + currency},
        {"paidValue", printMoney(job.deposit) + currency},
        {"debtValue", printMoney(remaining) + currency},
    };
    return doc;
}
