#include "repositories/suggestions_repository.h"

#include <QSet>

#include <array>

namespace {
bool isCodeChar(QChar lower) {
    return (lower >= QLatin1Char('0') && lower <= QLatin1Char('9')) ||
           (lower >= QLatin1Char('a') && lower <= QLatin1Char('z'));
}

QChar lowered(QChar c) {
    // ASCII directly; other characters (some lower to ASCII letters) through Unicode.
    if (c.unicode() < 0x80) return (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) ? QChar(c.unicode() + 32) : c;
    return c.toLower();
}

// Lower-case ASCII letters and digits only: the form barcodes are compared in.
QString codeForm(const QString& text) {
    QString code;
    code.reserve(text.size());
    for (const QChar c : text) {
        const QChar lower = lowered(c);
        if (isCodeChar(lower)) code.append(lower);
    }
    return code;
}

// Each character case-folded alone, as a case-blind comparison folds it: a
// case-sensitive search in the folded text finds what a case-blind one finds.
QString folded(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            const char32_t point = QChar::toCaseFolded(QChar::surrogateToUcs4(c, text.at(i + 1)));
            out.append(QChar(QChar::highSurrogate(point)));
            out.append(QChar(QChar::lowSurrogate(point)));
            ++i;
        } else {
            out.append(QChar(QChar::toCaseFolded(c.unicode())));
        }
    }
    return out;
}

// One rank of matches. Only its first kLimit distinct items can ever be shown
// (each rank alone fills the list), so later ones are not kept.
class Bucket {
public:
    void add(const SuggestionItem& item) {
        if (m_keys.size() >= SuggestionsRepository::kLimit) return;
        const QString key = item.type + QLatin1Char(':') + item.id;
        if (m_keys.contains(key)) return;
        m_keys.insert(key);
        m_items << &item;
    }
    const QList<const SuggestionItem*>& items() const { return m_items; }

private:
    QSet<QString> m_keys;
    QList<const SuggestionItem*> m_items;
};
} // namespace

const SuggestionsRepository::ComparedForms& SuggestionsRepository::formsOf(const QList<SuggestionItem>& items) const {
    if (m_forms.items.constData() == items.constData() && m_forms.items.size() == items.size()) return m_forms;
    ComparedForms forms{items, {}, {}};
    forms.names.reserve(items.size());
    forms.codes.reserve(items.size());
    const QString barcodeKey = QStringLiteral("barcode");
    for (const SuggestionItem& item : items) {
        forms.names << folded(item.name);
        forms.codes << (item.type == QLatin1String("goods") ? codeForm(item.data.value(barcodeKey).toString()) : QString());
    }
    m_forms = std::move(forms);
    return m_forms;
}

QList<SuggestionItem> SuggestionsRepository::filterSuggestions(const QList<SuggestionItem>& items,
                                                               const QString& query) const {
    const QString trimmed = query.trimmed();
    if (trimmed.isEmpty()) return {};
    const QString nameQuery = folded(trimmed.toLower());
    const QString codeQuery = codeForm(trimmed.toLower());
    const ComparedForms& forms = formsOf(items);

    // Buckets: exact barcode, name prefix, barcode prefix, name contains, barcode contains.
    std::array<Bucket, 5> buckets;
    for (qsizetype i = 0; i < forms.items.size(); ++i) {
        const SuggestionItem& item = forms.items.at(i);
        // One search answers both "starts with" (found at 0) and "contains".
        const qsizetype at = forms.names.at(i).indexOf(nameQuery);
        if (at == 0) {
            buckets[1].add(item);
        } else if (at > 0) {
            buckets[3].add(item);
        } else if (!codeQuery.isEmpty()) {
            // Blanks at the ends are not code characters: the form needs no trimming first.
            const QString& barcode = forms.codes.at(i);
            if (barcode.isEmpty()) continue;
            if (barcode == codeQuery)
                buckets[0].add(item);
            else if (barcode.startsWith(codeQuery))
                buckets[2].add(item);
            else if (barcode.contains(codeQuery))
                buckets[4].add(item);
        }
    }
    QList<SuggestionItem> result;
    QSet<QString> seen;
    for (const Bucket& bucket : buckets) {
        for (const SuggestionItem* item : bucket.items()) {
            if (result.size() >= kLimit) return result;
            const QString key = item->type + QLatin1Char(':') + item->id;
            if (seen.contains(key)) continue;
            seen.insert(key);
            result << *item;
        }
    }
    return result;
}
