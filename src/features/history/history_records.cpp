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
    RecordReader* const self = this;
    return take(std::span(&self, 1));
}

QList<InvoiceLite> RecordReader::take(std::span<RecordReader* const> parts) {
    // The keys are sorted, not the records: a record is large and far from
    // the next one, and a whole history's sort moved each many times.
    struct Key {
        qint64 at;
        const QString* id;
        Keyed* keyed;
    };
    std::vector<Key> keys;
    size_t held = 0;
    for (const RecordReader* part : parts) held += part->m_keyed.size();
    keys.reserve(held);
    for (RecordReader* part : parts)
        for (Keyed& keyed : part->m_keyed) keys.push_back({keyed.at, &keyed.record.id, &keyed});
    // Ties keep the order of the parts, each in its own order.
    std::stable_sort(keys.begin(), keys.end(),
                     [](const Key& a, const Key& b) { return a.at != b.at ? a.at > b.at : *a.id > *b.id; });
    QList<InvoiceLite> records;
    records.reserve(qsizetype(keys.size()));
    for (const Key& key : keys) records.append(std::move(key.keyed->record));
    for (RecordReader* part : parts) part->m_keyed.clear();
    return records;
}

RecordReader& RecordParts::add() { return m_parts.emplace_back(m_range); }

QList<InvoiceLite> RecordParts::take() {
    std::vector<RecordReader*> parts;
    for (RecordReader& part : m_parts) parts.push_back(&part);
    return RecordReader::take(parts);
}

QString searchText(const InvoiceLite& invoice) {
    const QString shownId = invoice.displayId();
    const std::initializer_list<const QString*> fields{&invoice.id,           &invoice.invoiceNumber, &shownId,
                                                       &invoice.customerName, &invoice.supplierName,  &invoice.note,
                                                       &invoice.kindLabel};
    qsizetype length = fields.size() + invoice.itemNames.size();
    for (const QString* field : fields) length += field->size();
    for (const QString& name : invoice.itemNames) length += name.size();
    // Laid end to end in one string: a whole history makes one per record.
    // A separator no query holds keeps two fields from matching as one.
    QString text;
    text.reserve(length);
    bool first = true;
    const auto add = [&text, &first](const QString& field) {
        if (!std::exchange(first, false)) text.append(QChar(0x1F));
        text.append(field);
    };
    for (const QString* field : fields) add(*field);
    for (const QString& name : invoice.itemNames) add(name);
    return std::move(text).toLower();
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
