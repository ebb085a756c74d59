#include "statistics/statistics_report.h"

#include "statistics/statistics_row.h"
#include "utils/invoice_text_sanitizer.h"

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
const QString kServicesCode = QStringLiteral("services");
const QString kExpenseCode = QStringLiteral("expense");

bool isGeneric(const QString& category) {
    return category.isEmpty() || category == QLatin1String("goods") || category == QStringLiteral("بضاعة بدون قسم") ||
           category == QStringLiteral("قسم غير محدد");
}

QString invoiceType(const QVariantMap& invoice) {
    const QString type = text(first(invoice, {"invoice_type", "invoiceType"})).toUpper();
    if (type == QLatin1String("SELL") || type == QLatin1String("SALES") || type == QStringLiteral("بيع")) return kSale;
    return type;
}

QString firstNonEmptyTrimmed(std::initializer_list<QVariant> values) {
    for (const QVariant& value : values) {
        const QString trimmed = text(value).trimmed();
        if (!trimmed.isEmpty()) return trimmed;
    }
    return {};
}

// Appends entries of one invoice or transaction: maps the code to kind and
// label and drops what the activity filter leaves out.
class EntrySink {
public:
    EntrySink(QList<StatisticsEntry>& out, const QSet<QString>& selected) : m_out(out), m_selected(selected) {}

    void add(const QString& code, StatisticsEntry entry, const StatisticsEntry& header) {
        if (code == kServicesCode) {
            entry.kind = QStringLiteral("service");
            entry.label = QStringLiteral("خدمات");
        } else if (code == QLatin1String("wallets")) {
            entry.kind = QStringLiteral("wallet");
            entry.label = InvoiceTextSanitizer::walletBaseName(entry.name);
        } else if (code == QLatin1String("pos")) {
            entry.kind = QStringLiteral("machine");
            entry.label = entry.name;
        } else if (code == QLatin1String("maintenance")) {
            entry.kind = QStringLiteral("maintenance");
            entry.label = QStringLiteral("الصيانة");
        } else if (code == kExpenseCode) {
            entry.kind = QStringLiteral("adjustment");
            entry.label = QStringLiteral("المصروفات");
        } else {
            entry.kind = QStringLiteral("category");
            entry.label = code;
        }
        entry.source = ProfitSourceFilter::key(entry.kind, entry.label);
        if (!m_selected.isEmpty() && !m_selected.contains(entry.source)) return;
        entry.invoiceId = header.invoiceId;
        entry.invoiceNumber = header.invoiceNumber;
        entry.invoiceType = header.invoiceType;
        entry.time = header.time;
        entry.invoice = header.invoice;
        m_out.append(std::move(entry));
    }

private:
    QList<StatisticsEntry>& m_out;
    const QSet<QString>& m_selected;
};

// A line's category code: "services", a goods category name, or "" for a
// line of no known category.
QString lineCode(const QVariantMap& line, const QVariantMap& part, const StatisticsProductIndex& products) {
    const QString candidate = firstNonEmptyTrimmed({line.value(QStringLiteral("category_name")),
                                                    line.value(QStringLiteral("categoryName")),
                                                    part.value(QStringLiteral("category_name")),
                                                    part.value(QStringLiteral("categoryName"))});
    const QString action = text(first(line, {"action_type", "actionType"})).trimmed();
    if (action == QStringLiteral("بيع_خدمة") || candidate == QLatin1String("services") ||
        candidate == QLatin1String("service"))
        return kServicesCode;
    if (!isGeneric(candidate)) return candidate;
    const QString id = firstNonEmptyTrimmed({line.value(QStringLiteral("product_id")),
                                             line.value(QStringLiteral("firebase_product_doc_id")),
                                             part.value(QStringLiteral("documentId")), part.value(QStringLiteral("id"))});
    const StatisticsProduct* product = id.isEmpty() ? nullptr : products.categorisedById(id);
    QString result = product ? product->category : candidate;
    if (isGeneric(result) && id.isEmpty()) {
        QVariant name = first(line, {"product_name", "name"});
        if (!present(name)) name = part.value(QStringLiteral("name"));
        if (const StatisticsProduct* named = products.onlyNamed(text(name))) result = named->category;
    }
    return isGeneric(result) ? QString() : result;
}

// The key a goods or service line is filed under.
QString lineKey(const QString& productId, const QString& itemName, const QString& code,
                const StatisticsProductIndex& products) {
    if (const StatisticsProduct* product = products.byId(productId)) return product->key;
    if (productId.trimmed().isEmpty()) {
        if (const StatisticsProduct* named = products.onlyNamed(itemName)) return named->key;
        return statisticsProductKey({{QStringLiteral("name"), itemName}, {QStringLiteral("category_name"), code}});
    }
    return productId;
}

void addLineEntries(const QVariantMap& line, double sign, const StatisticsProductIndex& products, EntrySink& sink,
                    const StatisticsEntry& header) {
    const QVariantMap part = StatisticsRow::productPart(line);
    QVariant idValue = first(line, {"product_id", "firebase_product_doc_id"});
    if (!present(idValue)) idValue = part.value(QStringLiteral("documentId"));
    const QString productId = text(idValue);
    const QString code = lineCode(line, part, products);
    QVariant nameValue = first(line, {"product_name", "name"});
    if (!present(nameValue)) nameValue = part.value(QStringLiteral("name"));
    const QString name = present(nameValue) ? nameValue.toString() : QStringLiteral("صنف غير محدد");
    const double qty = statisticsNumber(first(line, {"quantity", "qty"}));
    QVariant priceValue = first(line, {"price_sell", "unit_price"});
    if (!present(priceValue)) priceValue = part.value(QStringLiteral("priceSell"));
    QVariant buyValue = first(line, {"price_buy", "priceBuy"});
    if (!present(buyValue)) buyValue = part.value(QStringLiteral("priceBuy"));
    const double buy = statisticsNumber(buyValue);
    const QVariant totalValue = first(line, {"subtotal", "line_total"});
    const double total = present(totalValue) ? statisticsNumber(totalValue) : statisticsNumber(priceValue) * qty;

    StatisticsEntry entry;
    entry.name = name;
    entry.key = productId;
    if (code == QLatin1String("wallets") || code == QLatin1String("pos")) {
        const double amount = qty != 0 ? std::abs(qty) : std::abs(buy);
        double profit = 0;
        if (code == QLatin1String("pos")) profit = std::abs(total) - amount;
        else if (total >= 0 && qty <= 0 && buy >= 0) profit = std::abs(total) - amount;
        else profit = amount - std::abs(total);
        entry.qty = amount * sign;
        entry.revenue = profit * sign;
        entry.profit = profit * sign;
        sink.add(code, std::move(entry), header);
    } else if (header.invoiceType == kSale && total < 0) {
        entry.qty = qty;
        entry.cost = std::abs(total);
        entry.profit = -std::abs(total);
        sink.add(kExpenseCode, std::move(entry), header);
    } else if (!code.isEmpty()) {
        const double quantity = std::abs(qty);
        entry.qty = quantity * sign;
        entry.revenue = std::abs(total) * sign;
        entry.cost = quantity * buy * sign;
        entry.profit = entry.revenue - entry.cost;
        const QVariant tier = first(line, {"pricing_tier", "pricingTier"});
        if (present(tier)) entry.tier = tier.toString();
        entry.warning = code != kServicesCode && buy <= 0;
        entry.key = lineKey(productId, name, code, products);
        sink.add(code, std::move(entry), header);
    }
}

}  // namespace

bool StatisticsEntry::service() const {
    return kind == QLatin1String("service") || kind == QLatin1String("wallet") || kind == QLatin1String("machine");
}

QString ProfitSourceFilter::key(const QString& kind, const QString& label) {
    return kind + QLatin1Char('|') + label.trimmed().toLower();
}

StatisticsTotals::StatisticsTotals(QList<StatisticsEntry> list, bool isFiltered)
    : entries(std::move(list)), filtered(isFiltered) {
    for (const StatisticsEntry& entry : std::as_const(entries)) {
        const QString& kind = entry.kind;
        if (kind == QLatin1String("category")) {
            goodsNetSales += entry.revenue;
            if (entry.invoiceType == kReturnSale) goodsReturns += std::abs(entry.revenue);
            if (entry.invoiceType == kSale && entry.revenue >= 0) saleInvoiceIds.insert(entry.invoiceId);
        } else if (kind == QLatin1String("maintenance")) {
            maintenanceRevenue += entry.revenue;
        }
        if (kind == QLatin1String("wallet") || kind == QLatin1String("machine")) servicesFlow += std::abs(entry.qty);
        if (entry.service()) servicesProfit += entry.profit;
        if (kind == QLatin1String("adjustment")) expenses += entry.cost;
        else activityProfit += entry.profit;
        if (entry.warning) ++warnings;
    }
}

std::optional<double> StatisticsTotals::margin() const {
    const double base = goodsNetSales + maintenanceRevenue + servicesProfit;
    if (!(base > 0)) return std::nullopt;
    return (activityProfit - expenses) / base * 100.0;
}

double StatisticsTotals::averageInvoice() const {
    return saleInvoiceIds.isEmpty() ? 0.0 : goodsNetSales / saleInvoiceIds.size();
}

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
    return (current - previous) / std::abs(previous) * 100.0;
}

QList<StatisticsEntry> StatisticsReportCalculator::entries(const QList<QVariantMap>& invoices,
                                                           const StatisticsProductIndex& products,
                                                           const QList<QVariantMap>& transactions,
                                                           const QSet<QString>& selectedSources) {
    QList<StatisticsEntry> result;
    // Most invoices make an entry or more: sized for them once instead of growing from empty.
    result.reserve(invoices.size() + transactions.size());
    EntrySink sink(result, selectedSources);
    QSet<QString> invoiceOperations;

    for (const QVariantMap& invoice : invoices) {
        const QVariant operation = invoice.value(QStringLiteral("operation_id"));
        if (present(operation)) invoiceOperations.insert(operation.toString());
        const QString type = invoiceType(invoice);
        if (statisticsDeleted(invoice)) continue;
        if (type != kSale && type != kReturnSale && type != kMaintenance && type != kExpense && type != kReturnExpense)
            continue;
        StatisticsEntry header;
        header.time = StatisticsRow::eventTime(invoice);
        const QString number = text(invoice.value(QStringLiteral("invoice_number")));
        header.invoiceId = text(first(invoice, {"id", "invoice_number"}));
        header.invoiceNumber = present(invoice.value(QStringLiteral("invoice_number"))) ? number : header.invoiceId;
        header.invoiceType = type;
        header.invoice = invoice;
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
            entry.cost = type == kExpense ? std::abs(total) : -std::abs(total);
            entry.profit = -entry.cost;
            sink.add(kExpenseCode, std::move(entry), header);
        } else {
            const double sign = type == kReturnSale ? -1.0 : 1.0;
            for (const QVariantMap& line : StatisticsRow::lines(invoice)) addLineEntries(line, sign, products, sink, header);
        }
    }

    if (!selectedSources.isEmpty()) return result;
    for (const QVariantMap& row : transactions) {
        if (statisticsDeleted(row)) continue;
        const QString type = text(first(row, {"transaction_type", "type"}));
        if (type != QStringLiteral("مصاريف") && type != QLatin1String("EXPENSE") && type != QLatin1String("expense"))
            continue;
        const QVariant operation = row.value(QStringLiteral("operation_id"));
        if (present(operation) && invoiceOperations.contains(operation.toString())) continue;
        StatisticsEntry header;
        header.invoiceId = text(row.value(QStringLiteral("id")));
        header.invoiceNumber = header.invoiceId;
        header.invoiceType = kExpense;
        header.time = StatisticsRow::localTime(statisticsInstant(first(row, {"happened_at", "created_at"})));
        header.invoice = row;
        StatisticsEntry entry;
        const QVariant name = first(row, {"note", "person_name"});
        entry.name = present(name) ? name.toString() : QStringLiteral("مصروف");
        entry.qty = 1;
        entry.cost = std::abs(statisticsNumber(row.value(QStringLiteral("amount"))));
        entry.profit = -entry.cost;
        sink.add(kExpenseCode, std::move(entry), header);
    }
    return result;
}

QList<QVariantMap> StatisticsReportCalculator::inventoryInvoices(const QList<QVariantMap>& invoices,
                                                                 const StatisticsProductIndex& products) {
    static const QSet<QString> saleTypes = {QStringLiteral("SALE"),        QStringLiteral("SELL"),   QStringLiteral("SALES"),
                                            QStringLiteral("بيع"),         QStringLiteral("RETURN_SALE"),
                                            QStringLiteral("RETURN"),      QStringLiteral("مرتجع بيع")};
    QList<QVariantMap> result;
    result.reserve(invoices.size());
    for (const QVariantMap& invoice : invoices) {
        if (!saleTypes.contains(text(first(invoice, {"invoice_type", "invoiceType"})).toUpper())) {
            result.append(invoice);
            continue;
        }
        QVariantList kept;
        for (const QVariantMap& line : StatisticsRow::lines(invoice)) {
            const QString code = lineCode(line, StatisticsRow::productPart(line), products);
            if (!code.isEmpty() && code != kServicesCode) kept.append(line);
        }
        if (kept.isEmpty()) continue;
        // Every line kept: the invoice stands as it is, without a copy of its map.
        const QVariant stored = invoice.value(QStringLiteral("v2_invoice_items"));
        if (stored.typeId() == QMetaType::QVariantList && stored.toList().size() == kept.size()) {
            result.append(invoice);
            continue;
        }
        QVariantMap copy = invoice;
        copy.insert(QStringLiteral("v2_invoice_items"), kept);
        result.append(copy);
    }
    return result;
}
