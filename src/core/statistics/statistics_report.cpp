/*
 * Turns invoices and expense transactions into signed entries and sums those into the totals of a
 * report. Each invoice first becomes a header with its id, type and time; its lines or its total
 * then become entries, which EntrySink classifies, filters and completes from the header. Invoices
 * must be read before transactions, because the operation ids they collect keep an expense from
 * counting twice. StatisticsTotals then adds the entries up by kind, and summarise does so for
 * both periods. inventoryInvoices stands apart and only cuts sale and return invoices down to the
 * lines that concern stock and balances.
 */
#include "statistics/statistics_report.h"

#include "statistics/statistics_row.h"
#include "utils/invoice_text_sanitizer.h"

#include <algorithm>
#include <cmath>

using StatisticsRow::first;
using StatisticsRow::present;
using StatisticsRow::text;

namespace {

const QString kSale = QStringLiteral("SALE");
const QString kReturnSale = QStringLiteral("RETURN_SALE");
const QString kMaintenance = QStringLiteral("MAINTENANCE");
const QString kExpense = QStringLiteral("EXPENSE");
const QString kReturnExpense = QStringLiteral("RETURN_EXPENSE");
// The code an entry is classified by, not the invoice type kExpense: discounts on a sale carry it
// as well.
const QString kExpenseCode = QStringLiteral("expense");

// Upper-cases the type and folds three other spellings into SALE, so later code compares with one
// constant.
QString invoiceType(const QVariantMap& invoice) {
    const QString type = text(first(invoice, {"invoice_type", "invoiceType"})).toUpper();
    if (type == QLatin1String("SELL") || type == QLatin1String("SALES") || type == QStringLiteral("بيع")) return kSale;
    return type;
}

// Appends entries of one invoice or transaction: maps the code to kind and
// label and drops what the activity filter leaves out.
class EntrySink {
public:
    // Only references are kept, so the list and the selection must outlive the sink.
    EntrySink(QList<StatisticsEntry>& out, const QSet<QString>& selected) : m_out(out), m_selected(selected) {}

    // The entry's name must be set before this call, as wallets and machines take their label from
    // it. That gives each wallet or machine name its own filter source, where other entries share
    // the source of their code.
    void add(const QString& code, StatisticsEntry entry, const StatisticsEntry& header) {
        if (code == QLatin1String("wallets")) {
            entry.kind = QStringLiteral("wallet");
            entry.label = InvoiceTextSanitizer::walletBaseName(entry.name);
            entry.source = ProfitSourceFilter::key(entry.kind, entry.label);
        } else if (code == QLatin1String("pos")) {
            entry.kind = QStringLiteral("machine");
            entry.label = entry.name;
            entry.source = ProfitSourceFilter::key(entry.kind, entry.label);
        } else {
            const Source& source = sourceOf(code);
            entry.kind = source.kind;
            entry.label = source.label;
            entry.source = source.key;
        }
        // An empty selection keeps everything. The header is copied only after this test, so a
        // dropped entry costs no copies.
        if (!m_selected.isEmpty() && !m_selected.contains(entry.source)) return;
        entry.invoiceId = header.invoiceId;
        entry.invoiceNumber = header.invoiceNumber;
        entry.invoiceType = header.invoiceType;
        entry.time = header.time;
        entry.invoice = header.invoice;
        entry.items = header.items;
        m_out.append(std::move(entry));
    }

private:
    struct Source {
        QString kind;
        QString label;
        QString key;
    };

    // The kind, label and filter key of a code whose label is the code's
    // own, made once per code and shared by its entries.
    const Source& sourceOf(const QString& code) {
        // The reference returned points into the hash and holds only until the next insert, so add
        // copies from it at once.
        const auto found = m_sources.constFind(code);
        if (found != m_sources.constEnd()) return *found;
        Source source;
        if (code == kStatisticsServicesCode) {
            source.kind = QStringLiteral("service");
            source.label = QStringLiteral("خدمات");
        } else if (code == QLatin1String("maintenance")) {
            source.kind = QStringLiteral("maintenance");
            source.label = QStringLiteral("الصيانة");
        } else if (code == kExpenseCode) {
            source.kind = QStringLiteral("adjustment");
            source.label = QStringLiteral("المصروفات");
        } else {
            // Any other code is a goods category and serves as its own label: "Phones" gets the
            // key "category|phones".
            source.kind = QStringLiteral("category");
            source.label = code;
        }
        source.key = ProfitSourceFilter::key(source.kind, source.label);
        return *m_sources.insert(code, std::move(source));
    }

    QList<StatisticsEntry>& m_out;
    const QSet<QString>& m_selected;
    QHash<QString, Source> m_sources;
};

// Makes at most one entry per line. The order of the branches matters: wallet and machine lines
// come first because a negative total is ordinary for them, and the discount test comes before the
// test for a code, so a discount without one still counts. Other lines without a code give no
// entry.
void addLineEntries(const StatisticsLine& line, double sign, EntrySink& sink, const StatisticsEntry& header) {
    const QString& code = line.code;
    StatisticsEntry entry;
    entry.name = line.named ? line.name : QStringLiteral("صنف غير محدد");
    entry.key = line.productId;
    if (code == QLatin1String("wallets") || code == QLatin1String("pos")) {
        // The money moved stands in the quantity, or in the buy price when the quantity is 0.
        const double amount = line.qty != 0 ? std::abs(line.qty) : std::abs(line.buy);
        double profit = 0;
        // A machine earns what the total exceeds the amount by: 1000 moved for 1015 gives 15. A
        // wallet line does the same when its total is not negative and its quantity not positive:
        // quantity -1000 and total 1010 give 10. Otherwise the wallet profit is the amount less
        // the total: quantity 1000 and total -990 also give 10.
        if (code == QLatin1String("pos"))
            profit = std::abs(line.total) - amount;
        else if (line.total >= 0 && line.qty <= 0 && line.buy >= 0)
            profit = std::abs(line.total) - amount;
        else
            profit = amount - std::abs(line.total);
        entry.qty = amount * sign;
        // Only the profit counts as revenue, since the amount itself merely passes through; it is
        // kept in qty for the flow.
        entry.revenue = profit * sign;
        entry.profit = profit * sign;
        sink.add(code, std::move(entry), header);
    } else if (header.invoiceType == kSale && line.total < 0) {
        // A negative line on a sale is a discount, booked as an expense: a total of -20 gives cost
        // 20 and profit -20. Its revenue stays 0, so it lowers the final profit but not the net
        // sales.
        entry.qty = line.qty;
        entry.cost = std::abs(line.total);
        entry.profit = -std::abs(line.total);
        sink.add(kExpenseCode, std::move(entry), header);
    } else if (!code.isEmpty()) {
        // Stored signs are dropped and the sign of the invoice type applied, so returns come out
        // negative however they were stored. Returning 2 pieces bought at 30 for a total of 100
        // gives revenue -100, cost -60 and profit -40.
        const double quantity = std::abs(line.qty);
        entry.qty = quantity * sign;
        entry.revenue = std::abs(line.total) * sign;
        entry.cost = quantity * line.buy * sign;
        entry.profit = entry.revenue - entry.cost;
        entry.tier = line.tier;
        // Without a buy price the whole revenue looks like profit, so the entry is flagged;
        // services are exempt.
        entry.warning = code != kStatisticsServicesCode && line.buy <= 0;
        // Goods and services are filed under the line's own key, replacing the product id set
        // above.
        entry.key = line.key;
        sink.add(code, std::move(entry), header);
    }
}

} // namespace

bool StatisticsEntry::service() const {
    return kind == QLatin1String("service") || kind == QLatin1String("wallet") || kind == QLatin1String("machine");
}

// Selected sources must be built with this same form to match. The kind in front keeps a category
// and a wallet with one name apart.
QString ProfitSourceFilter::key(const QString& kind, const QString& label) {
    return kind + QLatin1Char('|') + label.trimmed().toLower();
}

StatisticsTotals::StatisticsTotals(QList<StatisticsEntry> list, bool isFiltered)
    : entries(std::move(list)), filtered(isFiltered) {
    // Reads the member, as the parameter has been moved from by now.
    for (const StatisticsEntry& entry : std::as_const(entries)) {
        const QString& kind = entry.kind;
        if (kind == QLatin1String("category")) {
            // Returns carry negative revenue, so they are already taken off here: sales of 300 and
            // a return of 50 give net sales of 250 and returns of 50.
            goodsNetSales += entry.revenue;
            if (entry.invoiceType == kReturnSale) goodsReturns += std::abs(entry.revenue);
            // A set, so an invoice with several goods lines counts once in the average.
            if (entry.invoiceType == kSale && entry.revenue >= 0) saleInvoiceIds.insert(entry.invoiceId);
        } else if (kind == QLatin1String("maintenance")) {
            maintenanceRevenue += entry.revenue;
        }
        // Taken without sign, so a returned operation adds to the flow instead of cancelling it.
        if (kind == QLatin1String("wallet") || kind == QLatin1String("machine")) servicesFlow += std::abs(entry.qty);
        if (entry.service()) servicesProfit += entry.profit;
        // Adjustments stay out of activityProfit, because margin subtracts expenses itself and
        // would otherwise count them twice. A returned expense has a negative cost and lowers the
        // sum.
        if (kind == QLatin1String("adjustment"))
            expenses += entry.cost;
        else
            activityProfit += entry.profit;
        if (entry.warning) ++warnings;
    }
}

std::optional<double> StatisticsTotals::margin() const {
    // Services enter the base with their profit, not their flow. With goods 800, maintenance 100,
    // services 100, activity profit 300 and expenses 50 the margin is 25 percent. A base of zero
    // or less gives none.
    const double base = goodsNetSales + maintenanceRevenue + servicesProfit;
    if (!(base > 0)) return std::nullopt;
    return (activityProfit - expenses) / base * 100.0;
}

double StatisticsTotals::averageInvoice() const {
    // Returns lower the average but add no invoice: 1000 sold on 3 invoices with 100 returned
    // gives 300.
    return saleInvoiceIds.isEmpty() ? 0.0 : goodsNetSales / saleInvoiceIds.size();
}

// Needs entries, previousEntries and selectedSources filled first; later changes to them do not
// reach the totals.
void StatisticsReport::summarise() {
    const bool filtered = !selectedSources.isEmpty();
    current = StatisticsTotals(entries, filtered);
    previous = StatisticsTotals(previousEntries, filtered);
}

QList<StatisticsEntry> StatisticsReport::where(const std::function<bool(const StatisticsEntry&)>& test) const {
    QList<StatisticsEntry> result;
    for (const StatisticsEntry& entry : entries)
        if (test(entry)) result.append(entry);
    return result;
}

std::optional<double> StatisticsReport::change(double current, double previous) {
    if (std::abs(previous) < 0.000001) return std::nullopt;
    // Dividing by the absolute value keeps the direction right after a loss: from -100 to 50 is
    // +150 percent.
    return (current - previous) / std::abs(previous) * 100.0;
}

QList<StatisticsEntry> StatisticsReportCalculator::entries(const QList<QVariantMap>& invoices,
                                                           const StatisticsProductIndex& products,
                                                           const QList<QVariantMap>& transactions,
                                                           const QSet<QString>& selectedSources) {
    return entries(StatisticsInvoice::read(invoices, products), transactions, selectedSources);
}

QList<StatisticsEntry> StatisticsReportCalculator::entries(const QList<StatisticsInvoice>& invoices,
                                                           const QList<QVariantMap>& transactions,
                                                           const QSet<QString>& selectedSources) {
    QList<StatisticsEntry> result;
    // At most an entry per line (one for an invoice without lines) and per
    // transaction: sized once, as each growth moves every entry made so far.
    qsizetype most = transactions.size();
    for (const StatisticsInvoice& invoice : invoices) most += std::max<qsizetype>(1, invoice.lines.size());
    result.reserve(most);
    EntrySink sink(result, selectedSources);
    QSet<QString> invoiceOperations;

    for (const StatisticsInvoice& typed : invoices) {
        const QVariantMap& invoice = typed.row;
        const QVariant operation = invoice.value(QStringLiteral("operation_id"));
        // Collected before the checks for deletion and type, so a transaction belonging to a
        // deleted or ignored invoice is skipped below as well.
        if (present(operation)) invoiceOperations.insert(operation.toString());
        const QString type = invoiceType(invoice);
        if (statisticsDeleted(invoice)) continue;
        if (type != kSale && type != kReturnSale && type != kMaintenance && type != kExpense && type != kReturnExpense)
            continue;
        StatisticsEntry header;
        header.time = StatisticsRow::localTime(typed.at);
        const QString number = text(invoice.value(QStringLiteral("invoice_number")));
        header.invoiceId = text(first(invoice, {"id", "invoice_number"}));
        // Id and number stand in for each other when one is missing.
        header.invoiceNumber = present(invoice.value(QStringLiteral("invoice_number"))) ? number : header.invoiceId;
        header.invoiceType = type;
        header.invoice = invoice;
        header.items = typed.items;
        // Used for maintenance and expenses only; sales and returns take their amounts from the
        // lines.
        const double total = statisticsNumber(first(invoice, {"total_amount", "totalAmount"}));

        if (type == kMaintenance) {
            StatisticsEntry entry;
            entry.name = QStringLiteral("عملية صيانة");
            entry.key = header.invoiceId;
            entry.qty = 1;
            entry.revenue = total;
            entry.cost = statisticsNumber(first(invoice, {"total_wholesale_cost", "totalWholesaleCost"}));
            entry.profit = entry.revenue - entry.cost;
            sink.add(QStringLiteral("maintenance"), std::move(entry), header);
        } else if (type == kExpense || type == kReturnExpense) {
            StatisticsEntry entry;
            const QVariant note = invoice.value(QStringLiteral("note"));
            entry.name = present(note) ? note.toString() : QStringLiteral("مصروف");
            entry.key = header.invoiceId;
            entry.qty = 1;
            // A returned expense of 40 becomes cost -40 and profit 40, undoing the expense in the
            // sums.
            entry.cost = type == kExpense ? std::abs(total) : -std::abs(total);
            entry.profit = -entry.cost;
            sink.add(kExpenseCode, std::move(entry), header);
        } else {
            const double sign = type == kReturnSale ? -1.0 : 1.0;
            for (const StatisticsLine& line : typed.lines) addLineEntries(line, sign, sink, header);
        }
    }

    // Transactions count only in the unfiltered report; with any source selected the result holds
    // invoice entries alone.
    if (!selectedSources.isEmpty()) return result;
    for (const QVariantMap& row : transactions) {
        if (statisticsDeleted(row)) continue;
        const QString type = text(first(row, {"transaction_type", "type"}));
        if (type != QStringLiteral("مصاريف") && type != QLatin1String("EXPENSE") && type != QLatin1String("expense"))
            continue;
        const QVariant operation = row.value(QStringLiteral("operation_id"));
        // The expense already came in through the invoice with the same operation id. A
        // transaction without an id cannot be matched and is kept.
        if (present(operation) && invoiceOperations.contains(operation.toString())) continue;
        StatisticsEntry header;
        header.invoiceId = text(row.value(QStringLiteral("id")));
        header.invoiceNumber = header.invoiceId;
        header.invoiceType = kExpense;
        header.time = StatisticsRow::localTime(statisticsInstant(first(row, {"happened_at", "created_at"})));
        header.invoice = row;
        header.items = StatisticsInvoiceItem::listed(row);
        StatisticsEntry entry;
        const QVariant name = first(row, {"note", "person_name"});
        entry.name = present(name) ? name.toString() : QStringLiteral("مصروف");
        entry.qty = 1;
        // The stored sign does not matter: 75 and -75 both give cost 75 and profit -75.
        entry.cost = std::abs(statisticsNumber(row.value(QStringLiteral("amount"))));
        entry.profit = -entry.cost;
        sink.add(kExpenseCode, std::move(entry), header);
    }
    return result;
}

QList<StatisticsInvoice> StatisticsReportCalculator::inventoryInvoices(const QList<StatisticsInvoice>& invoices) {
    static const QSet<QString> saleTypes = {
        QStringLiteral("SALE"),        QStringLiteral("SELL"),   QStringLiteral("SALES"),    QStringLiteral("بيع"),
        QStringLiteral("RETURN_SALE"), QStringLiteral("RETURN"), QStringLiteral("مرتجع بيع")};
    QList<StatisticsInvoice> result;
    result.reserve(invoices.size());
    for (const StatisticsInvoice& invoice : invoices) {
        // Invoices of other types pass through whole.
        if (!saleTypes.contains(text(first(invoice.row, {"invoice_type", "invoiceType"})).toUpper())) {
            result.append(invoice);
            continue;
        }
        QList<StatisticsLine> kept;
        for (const StatisticsLine& line : invoice.lines)
            if (!line.code.isEmpty() && line.code != kStatisticsServicesCode) kept.append(line);
        // A sale or return left without lines, such as one of services only, is dropped.
        if (kept.isEmpty()) continue;
        // Every line kept: the invoice stands as it is, its lines shared.
        if (kept.size() == invoice.lines.size()) {
            result.append(invoice);
            continue;
        }
        // Only the lines are replaced; the row and the items still describe the full invoice.
        StatisticsInvoice& cut = result.emplace_back(invoice);
        cut.lines = std::move(kept);
    }
    return result;
}
