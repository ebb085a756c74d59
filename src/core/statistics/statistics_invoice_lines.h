/*
 * Types one stored line in two ways, for the entries and for the product statistics, which accept
 * different columns and fall back differently. readLine takes out the product part, then finds the
 * code before the key and the sold category before the sold key, since each key may be built from
 * the category found just before it. Lookups start at the line's own columns, go on to its product
 * part or the product index, and end in a fixed fallback. addLine runs this for an invoice and
 * stores the line's display form beside the result.
 */
#pragma once

#include "statistics/statistics_invoice.h"
#include "statistics/statistics_logic.h"
#include "statistics/statistics_period.h"
#include "statistics/statistics_row.h"

// How a line row becomes a typed line, for every kind of row with
// `value(name)`: a map, or a stored line read in place where it is stepped.
namespace StatisticsInvoiceLines {
using namespace Qt::Literals::StringLiterals;
using StatisticsRow::first;
using StatisticsRow::present;
using StatisticsRow::text;

inline const QString kUnknownCategory = u"قسم غير محدد"_s;
inline const QString kUnknownItem = u"صنف غير محدد"_s;

// Category names that say nothing about the goods, so lineCode looks further when it meets one.
// The comparison is exact: "Goods" passes as a real category here, while soldCategory ignores case
// for that word.
inline bool isGeneric(const QString& category) {
    return category.isEmpty() || category == QLatin1String("goods") || category == u"بضاعة بدون قسم"_s ||
           category == kUnknownCategory;
}

// Blank values are passed over, so a column holding only spaces does not hide a later one that is
// filled.
inline QString firstNonEmptyTrimmed(std::initializer_list<QVariant> values) {
    for (const QVariant& value : values) {
        const QString trimmed = text(value).trimmed();
        if (!trimmed.isEmpty()) return trimmed;
    }
    return {};
}

// A value of the line, else of its product part.
template <class Row>
QVariant lineOrPart(const Row& line, std::initializer_list<QString> columns, const QVariantMap& part,
                    const QString& partColumn) {
    // The part is asked only when the line has no present value, so what is stored on the line
    // wins over the product's.
    const QVariant value = first(line, columns);
    return present(value) ? value : part.value(partColumn);
}

// The entries' category code: "services", a goods category name, or "" for
// a line of no known category.
template <class Row>
QString lineCode(const Row& line, const QVariantMap& part, const QString& name,
                 const StatisticsProductIndex& products) {
    const QString candidate = firstNonEmptyTrimmed({line.value(u"category_name"_s), line.value(u"categoryName"_s),
                                                    part.value(u"category_name"_s), part.value(u"categoryName"_s)});
    const QString action = text(first(line, {u"action_type"_s, u"actionType"_s})).trimmed();
    // The action or a service category settles the code before the index is asked, so a service
    // sale stays a service even when the line also names a goods category.
    if (action == u"بيع_خدمة"_s || candidate == QLatin1String("services") || candidate == QLatin1String("service"))
        return kStatisticsServicesCode;
    if (!isGeneric(candidate)) return candidate;
    const QString id = firstNonEmptyTrimmed({line.value(u"product_id"_s), line.value(u"firebase_product_doc_id"_s),
                                             part.value(u"documentId"_s), part.value(u"id"_s)});
    const StatisticsProduct* product = id.isEmpty() ? nullptr : products.categorisedById(id);
    QString result = product ? product->category : candidate;
    // The name is tried only for a line without any id. With an id the index does not know and
    // category "goods", the result stays generic and the code is empty, even if one product has
    // that name.
    if (isGeneric(result) && id.isEmpty())
        if (const StatisticsProduct* named = products.onlyNamed(name)) result = named->category;
    return isGeneric(result) ? QString() : result;
}

// The key the entries file a goods or service line under.
inline QString entryKey(const QString& productId, const QString& itemName, const QString& code,
                        const StatisticsProductIndex& products) {
    // A known product gives its own key. An unknown id becomes the key itself, so its lines still
    // group together. Only a line with a blank id goes by its name, and failing that by a key made
    // from name and code.
    if (const StatisticsProduct* product = products.byId(productId)) return product->key;
    if (productId.trimmed().isEmpty()) {
        if (const StatisticsProduct* named = products.onlyNamed(itemName)) return named->key;
        return statisticsProductKey({{u"name"_s, itemName}, {u"category_name"_s, code}});
    }
    return productId;
}

// The category a sold line counts under: its own, else its product's, else "goods" or none.
template <class Row>
QString soldCategory(const Row& line, const QVariantMap& part, const StatisticsProductIndex& products) {
    QVariant candidate = first(line, {u"category_name"_s, u"categoryName"_s});
    if (!present(candidate)) candidate = first(part, {u"category_name"_s, u"categoryName"_s});
    const QString named = text(candidate).trimmed();
    if (!named.isEmpty() && named.compare(QLatin1String("goods"), Qt::CaseInsensitive) != 0) return named;
    // Only the line's own columns are tried, not the part's, and an id that finds no categorised
    // product passes on to the next column.
    for (const QString& column :
         {u"product_id"_s, u"firebase_product_doc_id"_s, u"productId"_s, u"firebaseProductDocId"_s, u"documentId"_s}) {
        const QString id = text(line.value(column)).trimmed();
        if (id.isEmpty()) continue;
        if (const StatisticsProduct* product = products.categorisedById(id)) return product->category;
    }
    // `named` can only be empty or some spelling of "goods" by now; the latter is returned as
    // stored.
    return named.isEmpty() ? kUnknownCategory : named;
}

// The product key the product statistics count a sold line under.
template <class Row>
QString soldKey(const Row& line, const QString& name, const QString& category, const StatisticsProductIndex& products) {
    // The id comes from the line alone, so a line whose id sits only in its product part is keyed
    // by name here, while entryKey receives that id from readLine.
    const QString id = text(first(line, {u"product_id"_s, u"firebase_product_doc_id"_s})).trimmed();
    if (!id.isEmpty()) {
        const StatisticsProduct* product = products.byId(id);
        return product ? product->key : id;
    }
    if (const StatisticsProduct* named = products.onlyNamed(name)) return named->key;
    return statisticsProductKey({{u"name"_s, name}, {u"category_name"_s, category}});
}

template <class Row>
StatisticsLine readLine(const Row& row, const StatisticsProductIndex& products) {
    const QVariantMap part = StatisticsRow::productPart(row);
    StatisticsLine line;
    line.productId = text(lineOrPart(row, {u"product_id"_s, u"firebase_product_doc_id"_s}, part, u"documentId"_s));
    const QVariant name = lineOrPart(row, {u"product_name"_s, u"name"_s}, part, u"name"_s);
    line.named = present(name);
    line.name = text(name);
    line.code = lineCode(row, part, line.name, products);
    line.qty = statisticsNumber(first(row, {u"quantity"_s, u"qty"_s}));
    line.buy = statisticsNumber(lineOrPart(row, {u"price_buy"_s, u"priceBuy"_s}, part, u"priceBuy"_s));
    const QVariant total = first(row, {u"subtotal"_s, u"line_total"_s});
    const double price = statisticsNumber(lineOrPart(row, {u"price_sell"_s, u"unit_price"_s}, part, u"priceSell"_s));
    // A stored total wins over the product of price and quantity. Without one, price 12.5 and
    // quantity 4 give 50.
    line.total = present(total) ? statisticsNumber(total) : price * line.qty;
    if (const QVariant tier = first(row, {u"pricing_tier"_s, u"pricingTier"_s}); present(tier))
        line.tier = tier.toString();
    // Lines with no code, and those coded "wallets" or "pos", leave `key` empty. A nameless line
    // is keyed under the placeholder name, while `name` itself stays empty.
    if (!line.code.isEmpty() && line.code != QLatin1String("wallets") && line.code != QLatin1String("pos"))
        line.key = entryKey(line.productId, line.named ? line.name : kUnknownItem, line.code, products);

    line.category = soldCategory(row, part, products);
    line.soldKey = soldKey(row, line.name, line.category, products);
    // The sold figures also accept the line's `count` and `priceSell` columns, which the entries'
    // quantity and price above do not read from the line.
    line.soldQty = statisticsNumber(first(row, {u"quantity"_s, u"qty"_s, u"count"_s}));
    line.soldPrice =
        statisticsNumber(lineOrPart(row, {u"price_sell"_s, u"unit_price"_s, u"priceSell"_s}, part, u"priceSell"_s));
    line.soldTotal = present(total) ? statisticsNumber(total) : line.soldPrice * line.soldQty;
    return line;
}

} // namespace StatisticsInvoiceLines

template <class Row>
StatisticsInvoiceItem StatisticsInvoiceItem::of(const Row& line) {
    using StatisticsRow::first;
    using StatisticsRow::text;
    // Read without falling back to the product part, so a name or price held only there stays
    // empty in the details.
    return {text(first(line, {QStringLiteral("product_name"), QStringLiteral("name")})),
            line.value(QStringLiteral("quantity")), line.value(QStringLiteral("price_sell")),
            line.value(QStringLiteral("subtotal"))};
}

template <class Row>
void StatisticsInvoice::addLine(const Row& line, const StatisticsProductIndex& products) {
    // Both lists grow together, so the same index in `lines` and `items` means the same stored
    // line.
    lines.append(StatisticsInvoiceLines::readLine(line, products));
    items.append(StatisticsInvoiceItem::of(line));
}
