#include "repositories/suggestions_repository.h"

#include <QSet>
#include <QVarLengthArray>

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

// The same form written into a reused buffer: the scan below reads one barcode
// per item and would otherwise allocate a string for each.
QStringView codeFormInto(const QString& text, QVarLengthArray<QChar, 64>& buffer) {
    buffer.clear();
    for (const QChar c : text) {
        const QChar lower = lowered(c);
        if (isCodeChar(lower)) buffer.append(lower);
    }
    return QStringView(buffer.constData(), buffer.size());
}

// True when no other character matches a character of `query` case-blindly
// (Arabic letters, digits, blanks...): an exact search then finds the same
// places, much faster than a case-blind one.
bool caseBlindIsExact(const QString& query) {
    for (const QChar c : query) {
        if (c.isSurrogate()) return false;
        if (c.isLetter()) {
            if (c.script() != QChar::Script_Arabic) return false;
        } else if (c.toUpper() != c || c.toLower() != c || c.toCaseFolded() != c) {
            return false;
        }
    }
    return true;
}

// The item's barcode text without copying it out of the map.
const QString* barcodeOf(const SuggestionItem& item, const QString& key, QString& converted) {
    const auto it = item.data.constFind(key);
    if (it == item.data.constEnd()) return nullptr;
    if (it->typeId() == QMetaType::QString) return static_cast<const QString*>(it->constData());
    converted = it->toString();
    return &converted;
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

QList<SuggestionItem> SuggestionsRepository::filterSuggestions(const QList<SuggestionItem>& items,
                                                               const QString& query) const {
    const QString trimmed = query.trimmed();
    if (trimmed.isEmpty()) return {};
    const QString nameQuery = trimmed.toLower();
    const QString codeQuery = codeForm(nameQuery);
    const Qt::CaseSensitivity nameCase = caseBlindIsExact(nameQuery) ? Qt::CaseSensitive : Qt::CaseInsensitive;
    const QString barcodeKey = QStringLiteral("barcode");
    QVarLengthArray<QChar, 64> codeBuffer;
    QString converted;

    // Buckets: exact barcode, name prefix, barcode prefix, name contains, barcode contains.
    std::array<Bucket, 5> buckets;
    for (const SuggestionItem& item : items) {
        // One search answers both "starts with" (found at 0) and "contains".
        const qsizetype at = item.name.indexOf(nameQuery, 0, nameCase);
        if (at == 0) {
            buckets[1].add(item);
        } else if (at > 0) {
            buckets[3].add(item);
        } else if (item.type == QLatin1String("goods") && !codeQuery.isEmpty()) {
            const QString* text = barcodeOf(item, barcodeKey, converted);
            if (!text) continue;
            // Blanks at the ends are not code characters: the form needs no trimming first.
            const QStringView barcode = codeFormInto(*text, codeBuffer);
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
