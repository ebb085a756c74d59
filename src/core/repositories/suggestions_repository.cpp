#include "repositories/suggestions_repository.h"

#include <QSet>

#include <array>

namespace {
// Lower-case ASCII letters and digits only: the form barcodes are compared in.
QString codeForm(const QString& text) {
    QString code;
    code.reserve(text.size());
    for (const QChar c : text) {
        const QChar lower = c.toLower();
        if ((lower >= QLatin1Char('0') && lower <= QLatin1Char('9')) ||
            (lower >= QLatin1Char('a') && lower <= QLatin1Char('z')))
            code.append(lower);
    }
    return code;
}
} // namespace

QList<SuggestionItem> SuggestionsRepository::filterSuggestions(const QList<SuggestionItem>& items,
                                                               const QString& query) const {
    const QString trimmed = query.trimmed();
    if (trimmed.isEmpty()) return {};
    const QString nameQuery = trimmed.toLower();
    const QString codeQuery = codeForm(nameQuery);

    // Buckets: exact barcode, name prefix, barcode prefix, name contains, barcode contains.
    std::array<QList<const SuggestionItem*>, 5> buckets;
    for (const SuggestionItem& item : items) {
        if (item.name.startsWith(nameQuery, Qt::CaseInsensitive)) {
            buckets[1] << &item;
        } else if (item.name.contains(nameQuery, Qt::CaseInsensitive)) {
            buckets[3] << &item;
        } else if (item.type == QLatin1String("goods") && !codeQuery.isEmpty()) {
            const QString barcode = codeForm(item.data.value(QStringLiteral("barcode")).toString().trimmed());
            if (barcode.isEmpty()) continue;
            if (barcode == codeQuery)
                buckets[0] << &item;
            else if (barcode.startsWith(codeQuery))
                buckets[2] << &item;
            else if (barcode.contains(codeQuery))
                buckets[4] << &item;
        }
    }
    QList<SuggestionItem> result;
    QSet<QString> seen;
    for (const auto& bucket : buckets) {
        for (const SuggestionItem* item : bucket) {
            if (result.size() >= kLimit) return result;
            const QString key = item->type + QLatin1Char(':') + item->id;
            if (seen.contains(key)) continue;
            seen.insert(key);
            result << *item;
        }
    }
    return result;
}
