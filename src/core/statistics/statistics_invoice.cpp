/*
 * Turns invoice maps that carry their own lines into typed invoices: each row becomes one invoice,
 * whose lines then go through addLine one by one in the order they are listed.
 */
#include "statistics/statistics_invoice.h"

#include "statistics/statistics_invoice_lines.h"
#include "statistics/statistics_row.h"

QList<StatisticsInvoiceItem> StatisticsInvoiceItem::listed(const QVariantMap& document) {
    QList<StatisticsInvoiceItem> items;
    for (const QVariantMap& line : StatisticsRow::lines(document)) items.append(of(line));
    return items;
}

// `row` is declared before `at`, so it is already filled when the instant is read from it;
// swapping the two members would break this.
StatisticsInvoice::StatisticsInvoice(QVariantMap header)
    : row(std::move(header)), at(StatisticsRow::eventInstant(row)) {}

QList<StatisticsInvoice> StatisticsInvoice::read(const QList<QVariantMap>& rows,
                                                 const StatisticsProductIndex& products) {
    QList<StatisticsInvoice> invoices;
    invoices.reserve(rows.size());
    for (const QVariantMap& row : rows) {
        StatisticsInvoice& invoice = invoices.emplace_back(row);
        const QList<QVariantMap> lines = StatisticsRow::lines(row);
        invoice.lines.reserve(lines.size());
        invoice.items.reserve(lines.size());
        for (const QVariantMap& line : lines) invoice.addLine(line, products);
    }
    return invoices;
}
