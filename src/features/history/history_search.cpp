#include "features/history/history_search.h"

#include "features/history/history_records.h"

#include <QStringMatcher>

#include <algorithm>
#include <numeric>

namespace {
bool hasSurrogate(QStringView text) {
    return std::any_of(text.cbegin(), text.cend(), [](QChar unit) { return unit.isSurrogate(); });
}

// Qt compares letters in any case by folding each code unit; a unit of a
// surrogate pair never equals a folded unit outside one, so it stays as it is.
QString foldedUnits(QStringView text) {
    QString folded(text.size(), Qt::Uninitialized);
    QChar* out = folded.data();
    for (QChar unit : text) *out++ = unit.isSurrogate() ? unit : unit.toCaseFolded();
    return folded;
}
} // namespace

void HistoryTextRun::append(QStringView text) {
    m_buffer.append(text);
    m_ends.append(m_buffer.size());
}

QList<qsizetype> HistoryTextRun::find(QStringView needle, qsizetype limit) const {
    QList<qsizetype> found;
    if (needle.isEmpty()) {
        found.resize(std::min(limit, m_ends.size()));
        std::iota(found.begin(), found.end(), 0);
        return found;
    }
    const QStringMatcher matcher(needle);
    qsizetype text = 0;
    qsizetype from = 0;
    while (found.size() < limit) {
        const qsizetype at = matcher.indexIn(QStringView(m_buffer), from);
        if (at < 0) break;
        text = std::upper_bound(m_ends.cbegin() + text, m_ends.cend(), at) - m_ends.cbegin();
        if (at + needle.size() <= m_ends.at(text)) {
            found.append(text);
            from = m_ends.at(text);
        } else {
            // Later matches inside this text would run on too.
            from = at + 1;
        }
    }
    return found;
}

HistorySuggestions::HistorySuggestions(QStringList suggestions) : m_suggestions(std::move(suggestions)) {
    for (const QString& text : m_suggestions) m_folded.append(foldedUnits(text));
    m_folded.squeeze();
}

QStringList HistorySuggestions::offered(const QString& query) const {
    const QString lowered = query.trimmed().toLower();
    QStringList out;
    if (lowered.isEmpty()) return out;
    if (!hasSurrogate(lowered)) {
        for (qsizetype at : m_folded.find(foldedUnits(lowered), HistoryRecords::kMaxSuggestions))
            out.append(m_suggestions.at(at));
        return out;
    }
    // Qt folds a surrogate pair as one letter, which the folded run cannot follow.
    for (const QString& text : m_suggestions) {
        if (!text.contains(lowered, Qt::CaseInsensitive)) continue;
        out.append(text);
        if (out.size() == HistoryRecords::kMaxSuggestions) break;
    }
    return out;
}

HistorySearch::HistorySearch(const QList<InvoiceLite>& records)
    : m_count(records.size()), m_suggestions(HistoryRecords::suggestions(records)) {
    for (const InvoiceLite& record : records) m_texts.append(HistoryRecords::searchText(record));
    m_texts.squeeze();
}

QList<qsizetype> HistorySearch::matching(const QString& query) const {
    return m_texts.find(query.trimmed().toLower(), m_count);
}
