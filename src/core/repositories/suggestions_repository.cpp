#include "repositories/suggestions_repository.h"

#include <QSet>

#include <algorithm>
#include <array>
#include <vector>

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

std::u16string_view SuggestionsRepository::Texts::at(qsizetype item) const {
    const size_t begin = item == 0 ? 0 : ends[size_t(item) - 1];
    return std::u16string_view(chars).substr(begin, ends[size_t(item)] - begin);
}

void SuggestionsRepository::Texts::append(const QString& text) {
    chars.append(reinterpret_cast<const char16_t*>(text.utf16()), size_t(text.size()));
    ends.push_back(chars.size());
}

template <typename Found>
void SuggestionsRepository::Texts::eachHolding(std::u16string_view needle, Found found) const {
    if (needle.empty() || needle.size() > chars.size()) return;
    const char16_t* const text = chars.data();
    const char16_t* const last = text + (chars.size() - needle.size()) + 1; // past the last place a match can start
    const char16_t* at = text;
    size_t item = 0;
    while ((at = std::find(at, last, needle.front())) != last) {
        const size_t place = size_t(at - text);
        while (ends[item] <= place) ++item;
        // A match running on into the next item's text is no match.
        if (place + needle.size() <= ends[item] && std::equal(needle.begin() + 1, needle.end(), at + 1)) {
            found(qsizetype(item), place - (item == 0 ? 0 : ends[item - 1]));
            at = text + ends[item];
        } else {
            ++at;
        }
    }
}

const SuggestionsRepository::ComparedForms& SuggestionsRepository::formsOf(const QList<SuggestionItem>& items) const {
    if (m_forms.items.constData() == items.constData() && m_forms.items.size() == items.size()) return m_forms;
    ComparedForms forms{items, {}, {}};
    forms.names.ends.reserve(size_t(items.size()));
    forms.codes.ends.reserve(size_t(items.size()));
    const QString barcodeKey = QStringLiteral("barcode");
    for (const SuggestionItem& item : items) {
        forms.names.append(folded(item.name));
        forms.codes.append(item.type == QLatin1String("goods") ? codeForm(item.data.value(barcodeKey).toString())
                                                               : QString());
    }
    m_forms = std::move(forms);
    return m_forms;
}

QList<SuggestionItem> SuggestionsRepository::filterSuggestions(const QList<SuggestionItem>& items,
                                                               const QString& query) const {
    const QString trimmed = query.trimmed();
    if (trimmed.isEmpty()) return {};
    const QString foldedQuery = folded(trimmed.toLower());
    const QString codeText = codeForm(trimmed.toLower());
    const std::u16string_view nameQuery(reinterpret_cast<const char16_t*>(foldedQuery.utf16()),
                                        size_t(foldedQuery.size()));
    const std::u16string_view codeQuery(reinterpret_cast<const char16_t*>(codeText.utf16()), size_t(codeText.size()));
    const ComparedForms& forms = formsOf(items);

    // Buckets: exact barcode, name prefix, barcode prefix, name contains, barcode contains.
    std::array<Bucket, 5> buckets;
    // A name that matches decides its item's rank: its barcode is not looked at.
    std::vector<bool> named(size_t(forms.items.size()), false);
    forms.names.eachHolding(nameQuery, [&](qsizetype item, size_t at) {
        named[size_t(item)] = true;
        buckets[at == 0 ? 1 : 3].add(forms.items.at(item));
    });
    // Blanks at the ends are not code characters: the form needs no trimming first.
    forms.codes.eachHolding(codeQuery, [&](qsizetype item, size_t at) {
        if (named[size_t(item)]) return;
        if (at == 0 && forms.codes.at(item).size() == codeQuery.size())
            buckets[0].add(forms.items.at(item));
        else
            buckets[at == 0 ? 2 : 4].add(forms.items.at(item));
    });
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
