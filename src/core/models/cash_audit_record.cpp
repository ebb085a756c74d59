/*
 * Turns the counts of a cash audit into an invoice and its outbox payload. The typed texts stay
 * untouched in each count and are parsed again whenever an amount is needed, so totals, details
 * and invoice rest on the same input. The details are written as JSON by hand and travel inside
 * the invoice's note. The payload comes last, since it wraps the finished invoice.
 */
#include "models/cash_audit_record.h"

#include "errors/tavlem_error.h"
#include "money/decimal_input.h"

#include <QLocale>
#include <cmath>

namespace {

// Shared by the invoice line and the outbox item, so both carry the same texts.
const QString kItemName = QStringLiteral("تقرير جرد الدرج والمكن والمحافظ");
const QString kItemCategory = QStringLiteral("جرد");

QString jsonNumber(double value) {
    // JSON has no form for infinity or NaN, which a sum of huge parts can reach.
    if (!std::isfinite(value)) throw InvalidArgumentError(QStringLiteral("مبلغ الجرد غير صالح"));
    // Negative zero also compares equal to 0, so it is never written as "-0".
    if (value == 0) return QStringLiteral("0");
    return QString::number(value, 'g', QLocale::FloatingPointShortest);
}

QString jsonText(const QString& text) {
    QString out = QStringLiteral("\"");
    for (QChar c : text) {
        if (c == QLatin1Char('"'))
            out += QStringLiteral("\\\"");
        else if (c == QLatin1Char('\\'))
            out += QStringLiteral("\\\\");
        else if (c.unicode() < 0x20)
            out += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
        else
            out += c;
    }
    return out + QLatin1Char('"');
}

// Keys in a fixed order, so every reader sees the same layout.
QString countObject(const CashAuditCount& count, bool named) {
    QStringList parts;
    for (double part : count.partAmounts()) parts << jsonNumber(part);
    const double actual = count.actual();
    QString out = QStringLiteral("{");
    // One arg call fills both places and the result is only appended to, so a "%1" inside a name
    // stays plain text instead of being replaced.
    if (named) out += QStringLiteral("\"id\":%1,\"name\":%2,").arg(jsonText(count.id), jsonText(count.name));
    out += QStringLiteral("\"system\":%1,\"actual\":%2,\"difference\":%3,\"parts\":[%4]}")
               .arg(jsonNumber(count.system), jsonNumber(actual), jsonNumber(actual - count.system),
                    parts.join(QLatin1Char(',')));
    return out;
}

QString countArray(const QList<CashAuditCount>& counts) {
    QStringList objects;
    for (const CashAuditCount& count : counts) objects << countObject(count, true);
    return QLatin1Char('[') + objects.join(QLatin1Char(',')) + QLatin1Char(']');
}

} // namespace

namespace CashAuditAmounts {

double parse(const QString& text) {
    QString normalized = text;
    // Works on a copy because replace changes the string in place; "12,5" is handed on as "12.5".
    return DecimalInput::valueOrZero(normalized.replace(QLatin1Char(','), QLatin1Char('.')));
}

double sum(const QStringList& parts) {
    double total = 0;
    for (const QString& part : parts) total += parse(part);
    return total;
}

QList<double> asNumbers(const QStringList& parts) {
    QList<double> amounts;
    for (const QString& part : parts) {
        const double value = parse(part);
        // Positions are not kept: "5", an empty field and "2,5" give 5 and 2.5, so an index here
        // need not match the typed field.
        if (value != 0) amounts << value;
    }
    return amounts;
}

} // namespace CashAuditAmounts

QList<double> CashAuditCount::partAmounts() const { return CashAuditAmounts::asNumbers(parts); }

double CashAuditCount::actual() const { return CashAuditAmounts::sum(parts); }

CashAuditRecord::CashAuditRecord(CashAuditCount drawer, QList<CashAuditCount> machines, QList<CashAuditCount> wallets)
    : m_drawer(std::move(drawer)), m_machines(std::move(machines)), m_wallets(std::move(wallets)) {}

double CashAuditRecord::expectedTotal() const {
    double sum = m_drawer.system;
    for (const auto& c : m_machines) sum += c.system;
    for (const auto& c : m_wallets) sum += c.system;
    return sum;
}

double CashAuditRecord::actualTotal() const {
    double sum = m_drawer.actual();
    for (const auto& c : m_machines) sum += c.actual();
    for (const auto& c : m_wallets) sum += c.actual();
    return sum;
}

QString CashAuditRecord::detailsDocument() const {
    // The drawer goes without id and name, as its key already tells which count it is.
    return QStringLiteral("{\"cashier\":%1,\"machines\":%2,\"wallets\":%3}")
        .arg(countObject(m_drawer, false), countArray(m_machines), countArray(m_wallets));
}

QString CashAuditRecord::note(const QString& userNote) const {
    // The document holds no raw line break, so the marker and the details always fill the last
    // line of the note, however many lines the user wrote.
    const QString details = kDetailsMarker + detailsDocument();
    const QString trimmed = userNote.trimmed();
    return trimmed.isEmpty() ? details : trimmed + QLatin1Char('\n') + details;
}

InvoiceModel CashAuditRecord::invoice(const QString& number, const QString& shopId, const QString& userNote,
                                      const QDateTime& savedAt) const {
    const double difference = finalDifference();
    InvoiceModel invoice;
    invoice.id = number;
    invoice.userId = shopId;
    invoice.invoiceType = QStringLiteral("CASH_AUDIT");
    invoice.customerName = QStringLiteral("تقرير جرد");
    invoice.customerPhone = QString();
    invoice.note = note(userNote);
    // The money fields have their own meaning in an audit. With 1000 expected and 980 counted, the
    // total is -20, paid is 980 and debt is 1000; a negative total means cash is short.
    invoice.totalAmount = difference;
    invoice.paidAmount = actualTotal();
    invoice.debtAmount = expectedTotal();
    invoice.timestamp = savedAt;
    CartItemModel line;
    line.quantity = 1;
    line.product.userId = shopId;
    line.product.name = kItemName;
    line.product.categoryName = kItemCategory;
    line.product.priceSell = difference;
    invoice.items << line;
    return invoice;
}

QVariantMap CashAuditRecord::outboxPayload(const InvoiceModel& invoice, const QString& documentId) const {
    // Computed from this record, not read from the invoice passed in, so that invoice must come
    // from the same record or item and invoice disagree. Subtotal equals the price because the
    // quantity is 1.
    const double difference = finalDifference();
    const QVariantMap item{
        {QStringLiteral("product_name"), kItemName}, {QStringLiteral("category_name"), kItemCategory},
        {QStringLiteral("quantity"), 1.0},           {QStringLiteral("price_buy"), 0.0},
        {QStringLiteral("price_sell"), difference},  {QStringLiteral("subtotal"), difference},
    };
    return {
        {QStringLiteral("invoice"), invoice.toMap()},
        {QStringLiteral("invoice_doc_id"), documentId},
        {QStringLiteral("invoice_number"), invoice.id},
        {QStringLiteral("items"), QVariantList{item}},
    };
}
