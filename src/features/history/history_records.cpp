#include "features/history/history_records.h"

#include "features/history/history_search.h"
#include "money/money.h"
#include "services/permission_access.h"

#include <QSet>

#include <algorithm>
#include <utility>
#include <vector>

namespace HistoryRecords {

QList<InvoiceLite> read(QList<QVariantMap> rows, const std::optional<HistoryRange>& range) {
    RecordReader reader(range);
    for (QVariantMap& row : rows) {
        const QVariantMap invoice = std::exchange(row, {});
        QVariantList lines;
        for (const QVariant& line : invoice.value(QStringLiteral("v2_invoice_items")).toList())
            if (line.typeId() == QMetaType::QVariantMap) lines.append(line);
        reader.add(InvoiceLite::fromSupabase(invoice, lines));
    }
    return reader.take();
}

void RecordReader::add(InvoiceLite record) {
    m_lastKept = !m_range || (record.eventTime && m_range->contains(*record.eventTime));
    if (!m_lastKept) return;
    const qint64 at = record.eventTime ? record.eventTime->toMSecsSinceEpoch() : 0;
    m_keyed.push_back({at, std::move(record)});
}

void RecordReader::invoice(const HistoryRow& row) { add(InvoiceLite::fromRow(row)); }

void RecordReader::line(const HistoryRow& row) {
    if (m_lastKept) m_keyed.back().record.addLine(row);
}

QList<InvoiceLite> RecordReader::take() {
    // The keys are sorted, not the records: a record is large and far from
    // the next one, and a whole history's sort moved each many times.
    struct Key {
        qint64 at;
        const QString* id;
        qsizetype position;
    };
    std::vector<Key> keys;
    keys.reserve(m_keyed.size());
    for (qsizetype i = 0; i < qsizetype(m_keyed.size()); ++i) keys.push_back({m_keyed[i].at, &m_keyed[i].record.id, i});
    std::stable_sort(keys.begin(), keys.end(),
                     [](const Key& a, const Key& b) { return a.at != b.at ? a.at > b.at : *a.id > *b.id; });
    QList<InvoiceLite> records;
    records.reserve(qsizetype(keys.size()));
    for (const Key& key : keys) records.append(std::move(m_keyed[key.position].record));
    m_keyed.clear();
    return records;
}

QString searchText(const InvoiceLite& invoice) {
    QStringList parts{invoice.id,           invoice.invoiceNumber, invoice.displayId(), invoice.customerName,
                      invoice.supplierName, invoice.note,          invoice.kindLabel};
    parts += invoice.itemNames;
    // A separator no query holds keeps two fields from matching as one.
    return parts.join(QChar(0x1F)).toLower();
}

QStringList suggestions(const QList<InvoiceLite>& records) {
    QStringList ordered;
    QSet<QString> seen;
    const auto add = [&](const QString& text) {
        if (text.isEmpty() || seen.contains(text)) return;
        seen.insert(text);
        ordered.append(text);
    };
    for (const InvoiceLite& record : records) {
        add(record.id);
        add(record.invoiceNumber.trimmed());
        add(record.customerName.trimmed());
        add(record.supplierName.trimmed());
    }
    return ordered;
}

QStringList offered(const QStringList& suggestions, const QString& query) {
    return HistorySuggestions(suggestions).offered(query);
}

QString typeLabel(const InvoiceLite& invoice) {
    const QString& kind = invoice.invoiceType;
    if ((kind == QLatin1String("SALE") || kind == QLatin1String("PURCHASE")) && invoice.hasReturn)
        return (kind == QLatin1String("SALE") ? QStringLiteral("بيع") : QStringLiteral("شراء")) +
               (invoice.isFullyReturned() ? QStringLiteral(" - مرتجع كامل") : QStringLiteral(" - مرتجع جزئي"));
    if (kind == QLatin1String("MAINTENANCE")) return QStringLiteral("صيانة");
    if (kind == QLatin1String("PURCHASE")) return QStringLiteral("بضاعة");
    if (kind == QLatin1String("TRANSACTION")) {
        const QString label = invoice.kindLabel.trimmed();
        return label.isEmpty() ? QStringLiteral("معاملات") : QStringLiteral("معاملات: ") + label;
    }
    if (kind == QLatin1String("CASH_AUDIT")) return QStringLiteral("تقرير جرد");
    if (kind == QLatin1String("EXPENSE")) return QStringLiteral("مصاريف");
    if (kind == QLatin1String("RETURN_EXPENSE")) return QStringLiteral("مرتجع مصاريف");
    if (kind == QLatin1String("RETURN_PURCHASE")) return QStringLiteral("مرتجع شراء");
    if (kind == QLatin1String("RETURN_SALE")) return QStringLiteral("مرتجع بيع");
    return QStringLiteral("بيع");
}

QString amountText(const InvoiceLite& invoice) {
    if (invoice.isPurchaseKind() && !PermissionAccess::can(QStringLiteral("data.cost.view")))
        return QStringLiteral("محجوب");
    return Money::currencyText(Money::roundToCents(invoice.totalAmount));
}

QString dateText(const InvoiceLite& invoice) {
    return invoice.eventTime ? invoice.eventTime->toString(QStringLiteral("dd/MM/yyyy")) : QStringLiteral("—");
}

QString kindSymbol(const InvoiceLite& invoice) {
    static const QHash<QString, QString> symbols{{QStringLiteral("MAINTENANCE"), QStringLiteral("🛠")},
                                                 {QStringLiteral("PURCHASE"), QStringLiteral("📦")},
                                                 {QStringLiteral("TRANSACTION"), QStringLiteral("⇄")},
                                                 {QStringLiteral("CASH_AUDIT"), QStringLiteral("☑")},
                                                 {QStringLiteral("EXPENSE"), QStringLiteral("💸")},
                                                 {QStringLiteral("RETURN_EXPENSE"), QStringLiteral("↩")},
                                                 {QStringLiteral("RETURN_PURCHASE"), QStringLiteral("↩")},
                                                 {QStringLiteral("RETURN_SALE"), QStringLiteral("↩")}};
    return symbols.value(invoice.invoiceType, QStringLiteral("🛒"));
}

bool showsReturnMark(const InvoiceLite& invoice) {
    const QString& kind = invoice.invoiceType;
    return invoice.hasReturn &&
           (kind == QLatin1String("SALE") || kind == QLatin1String("PURCHASE") || kind == QLatin1String("EXPENSE"));
}

} // namespace HistoryRecords
