/*
 * Makes records from invoice rows, keeps those of a period, sorts them newest first and works out
 * the texts that the list and the search use. Rows pass through a RecordReader, which keeps each
 * record beside its instant; take() sorts small keys pointing at the records and gives stores and
 * order together to a RecordList. An invoice has to come before its lines, because a line joins
 * the record added last. The text functions at the end work from one record and keep no state of
 * their own.
 */
#include "features/history/history_records.h"

#include "features/history/history_search.h"
#include "money/money.h"
#include "services/permission_access.h"

#include <QSet>

#include <algorithm>
#include <utility>
#include <vector>

namespace HistoryRecords {

RecordList::RecordList(QList<InvoiceLite> records) {
    Held held;
    std::deque<InvoiceLite>& store = held.stores.emplace_back();
    // Adding at the end of a deque leaves its earlier elements in place, so the pointers already
    // in `order` stay valid. A growing vector of records would break them.
    for (InvoiceLite& record : records) held.order.push_back(&store.emplace_back(std::move(record)));
    m_count = qsizetype(held.order.size());
    m_held = std::make_shared<const Held>(std::move(held));
}

// m_held is declared before m_count and so is set first; m_count reads its size from there, as
// `order` has been moved from by then.
RecordList::RecordList(std::vector<std::deque<InvoiceLite>> stores, std::vector<const InvoiceLite*> order)
    : m_held(std::make_shared<const Held>(Held{std::move(stores), std::move(order)})),
      m_count(qsizetype(m_held->order.size())) {}

RecordList RecordList::mid(qsizetype first, qsizetype count) const {
    // The part shares the same Held and only narrows the window, counted from this list's own
    // m_first. Of 10 records, mid(8, 5) gives the last 2, and mid(20, 5) an empty list at the end.
    RecordList part = *this;
    part.m_first = m_first + std::min(first, m_count);
    part.m_count = std::clamp<qsizetype>(count, 0, m_count - std::min(first, m_count));
    return part;
}

// Compares the records themselves in order, not their addresses, so lists from two separate reads
// can be equal.
bool RecordList::operator==(const RecordList& other) const { return std::ranges::equal(*this, other); }

RecordList read(QList<QVariantMap> rows, const std::optional<HistoryRange>& range) {
    RecordReader reader(range);
    for (QVariantMap& row : rows) {
        // Takes the row out of the list, which then no longer holds it beside the record made from
        // it.
        const QVariantMap invoice = std::exchange(row, {});
        QVariantList lines;
        // Entries that are not maps are left out, so fromSupabase() gets a list of maps alone.
        for (const QVariant& line : invoice.value(QStringLiteral("v2_invoice_items")).toList())
            if (line.typeId() == QMetaType::QVariantMap) lines.append(line);
        reader.add(InvoiceLite::fromSupabase(invoice, lines));
    }
    return reader.take();
}

void RecordReader::add(InvoiceLite record) {
    // Without a range every record is kept, dated or not; with one, an undated record is dropped.
    // The answer is remembered for the lines that follow.
    m_lastKept = !m_range || (record.eventTime && m_range->contains(*record.eventTime));
    if (!m_lastKept) return;
    // m_at and m_records grow together: the instant at an index belongs to the record at that
    // index.
    m_at.push_back(record.eventTime ? record.eventTime->toMSecsSinceEpoch() : 0);
    m_records.push_back(std::move(record));
}

void RecordReader::invoice(const HistoryRow& row) { add(InvoiceLite::fromRow(row)); }

void RecordReader::line(const HistoryRow& row) {
    // The lines of a dropped invoice are dropped too; otherwise they would join the record kept
    // before it.
    if (m_lastKept) m_records.back().addLine(row);
}

RecordList RecordReader::take() {
    // The span needs the address of a pointer, and `this` has none, so it is first put in a
    // variable.
    RecordReader* const self = this;
    return take(std::span(&self, 1));
}

RecordList RecordReader::take(std::span<RecordReader* const> parts) {
    // Only the keys are sorted: the records stay where their parts made them.
    struct Key {
        qint64 at;
        const InvoiceLite* record;
    };
    std::vector<Key> keys;
    size_t held = 0;
    for (const RecordReader* part : parts) held += part->m_records.size();
    keys.reserve(held);
    std::vector<std::deque<InvoiceLite>> stores;
    for (RecordReader* part : parts) {
        for (size_t i = 0; i < part->m_records.size(); ++i) keys.push_back({part->m_at[i], &part->m_records[i]});
        // Moving a deque leaves its records where they are.
        stores.push_back(std::move(part->m_records));
        // A moved-from deque has no promised content; clearing both containers keeps them in step
        // if the reader is used again.
        part->m_records.clear();
        part->m_at.clear();
    }
    // Ties keep the order of the parts, each in its own order.
    std::stable_sort(keys.begin(), keys.end(), [](const Key& a, const Key& b) {
        // Ids are compared as text, not as numbers: at the same instant "9" comes before "10".
        return a.at != b.at ? a.at > b.at : a.record->id > b.record->id;
    });
    std::vector<const InvoiceLite*> order;
    order.reserve(keys.size());
    for (const Key& key : keys) order.push_back(key.record);
    return RecordList(std::move(stores), std::move(order));
}

RecordReader& RecordParts::add() { return m_parts.emplace_back(m_range); }

RecordList RecordParts::take() {
    std::vector<RecordReader*> parts;
    // The parts go in the order they were added, which decides between records equal in both
    // instant and id.
    for (RecordReader& part : m_parts) parts.push_back(&part);
    return RecordReader::take(parts);
}

QString searchText(const InvoiceLite& invoice) {
    // Held in a variable because the list below takes its address.
    const QString shownId = invoice.displayId();
    const std::initializer_list<const QString*> fields{&invoice.id,           &invoice.invoiceNumber, &shownId,
                                                       &invoice.customerName, &invoice.supplierName,  &invoice.note,
                                                       &invoice.kindLabel};
    // One extra character for each text leaves room for the separators: 7 fields and 2 lines count
    // 9, and 8 are used.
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
    // Lower-casing a string that is given up lets Qt reuse its buffer instead of making a second
    // one.
    return std::move(text).toLower();
}

QStringList suggestions(const RecordList& records) {
    QStringList ordered;
    QSet<QString> seen;
    const auto add = [&](const QString& text) {
        if (text.isEmpty() || seen.contains(text)) return;
        seen.insert(text);
        ordered.append(text);
    };
    for (const InvoiceLite& record : records) {
        add(record.id);
        // Trimmed before the test for repeats, so a name typed with a space after it is not
        // offered twice.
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
    // Must come before the plain kinds, or a returned purchase would be answered by the PURCHASE
    // line below and lose its return text.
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
    // A sale, and also any type not named above; kindSymbol() falls back in the same way to the
    // cart.
    return QStringLiteral("بيع");
}

QString amountText(const InvoiceLite& invoice) {
    // The permission is asked when the text is made; a row already on the page keeps the text it
    // was given.
    if (invoice.isPurchaseKind() && !PermissionAccess::can(QStringLiteral("data.cost.view")))
        return QStringLiteral("محجوب");
    return Money::currencyText(Money::roundToCents(invoice.totalAmount));
}

QString dateText(const InvoiceLite& invoice) {
    // Capital MM is the month; small mm would print the minutes.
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
    // A returned expense has no return wording in typeLabel(), so this mark is what tells it
    // apart. The RETURN_ kinds get none, as they name the return themselves.
    return invoice.hasReturn &&
           (kind == QLatin1String("SALE") || kind == QLatin1String("PURCHASE") || kind == QLatin1String("EXPENSE"));
}

} // namespace HistoryRecords
