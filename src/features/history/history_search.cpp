#include "features/history/history_search.h"

#include "features/history/history_records.h"

#include <QStringMatcher>
#include <QThreadPool>
#include <QtConcurrent>

#include <algorithm>
#include <bit>
#include <limits>
#include <numeric>
#include <vector>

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

// Threads of the search's own: Qt converts images for the interface thread on
// the global pool and waits for it there, so a long build on it would freeze the window.
QThreadPool& searchThreads() {
    static QThreadPool threads;
    return threads;
}

// Where each chunk of `count` items starts.
QList<qsizetype> chunkStarts(qsizetype count, qsizetype chunk) {
    QList<qsizetype> starts;
    for (qsizetype first = 0; first < count; first += chunk) starts.append(first);
    return starts;
}

// A text a suggestion may be made of: a record's field as the suggestions
// take it (trimmed, but for the id), its hash taken once.
struct Candidate {
    QStringView text;
    const QString* field;
    size_t hash;
};

// The candidates of `records`, in HistoryRecords::suggestions()' order.
std::vector<Candidate> candidatesOf(const HistoryRecords::RecordList& records) {
    std::vector<Candidate> candidates;
    candidates.reserve(size_t(records.size()) * 3);
    const auto add = [&candidates](const QString& field, QStringView text) {
        if (!text.isEmpty()) candidates.push_back({text, &field, qHash(text)});
    };
    for (const InvoiceLite& record : records) {
        add(record.id, record.id);
        add(record.invoiceNumber, QStringView(record.invoiceNumber).trimmed());
        add(record.customerName, QStringView(record.customerName).trimmed());
        add(record.supplierName, QStringView(record.supplierName).trimmed());
    }
    return candidates;
}

// The texts of the candidates of `chunks`, read one chunk after another, each
// once at its first place. A text's hash puts it in one of a few buckets, each
// sifted on its own thread: a text always meets its copies in its own bucket.
QStringList firstPlaces(const QList<std::vector<Candidate>>& chunks) {
    constexpr int kBucketBits = 3;
    // The hash's top bits pick the bucket; its low bits the place in the bucket's table.
    const auto bucketOf = [](const Candidate& candidate) {
        return int(candidate.hash >> (std::numeric_limits<size_t>::digits - kBucketBits));
    };
    std::vector<std::vector<char>> first(size_t(chunks.size()));
    for (size_t chunk = 0; chunk < first.size(); ++chunk) first[chunk].resize(chunks.at(qsizetype(chunk)).size());
    QList<int> buckets(1 << kBucketBits);
    std::iota(buckets.begin(), buckets.end(), 0);
    QtConcurrent::blockingMap(&searchThreads(), buckets, [&](int bucket) {
        size_t held = 0;
        for (const std::vector<Candidate>& chunk : chunks)
            for (const Candidate& candidate : chunk) held += bucketOf(candidate) == bucket;
        // An open table of the texts seen, at most half full: a set of
        // strings made a node and hashed each text once more.
        const size_t mask = std::bit_ceil(2 * held + 1) - 1;
        std::vector<const Candidate*> seen(mask + 1, nullptr);
        for (size_t chunk = 0; chunk < first.size(); ++chunk) {
            const std::vector<Candidate>& candidates = chunks.at(qsizetype(chunk));
            for (size_t at = 0; at < candidates.size(); ++at) {
                const Candidate& candidate = candidates[at];
                if (bucketOf(candidate) != bucket) continue;
                size_t slot = candidate.hash & mask;
                while (seen[slot] && (seen[slot]->hash != candidate.hash || seen[slot]->text != candidate.text))
                    slot = (slot + 1) & mask;
                if (seen[slot]) continue;
                seen[slot] = &candidate;
                first[chunk][at] = 1;
            }
        }
    });
    QStringList kept;
    for (size_t chunk = 0; chunk < first.size(); ++chunk) {
        const std::vector<Candidate>& candidates = chunks.at(qsizetype(chunk));
        for (size_t at = 0; at < candidates.size(); ++at) {
            if (!first[chunk][at]) continue;
            const Candidate& candidate = candidates[at];
            // A field already trimmed is shared, not copied.
            kept.append(candidate.text.size() == candidate.field->size() ? *candidate.field
                                                                         : candidate.text.toString());
        }
    }
    return kept;
}

// HistoryRecords::suggestions(records), a long list read in chunks of
// `chunk` records on the search's threads.
QStringList suggestionsOf(const HistoryRecords::RecordList& records, qsizetype chunk) {
    if (records.size() <= chunk) return HistoryRecords::suggestions(records);
    const auto ofChunk = [&records, chunk](qsizetype first) { return candidatesOf(records.mid(first, chunk)); };
    return firstPlaces(QtConcurrent::blockingMapped<QList<std::vector<Candidate>>>(
        &searchThreads(), chunkStarts(records.size(), chunk), ofChunk));
}
} // namespace

HistoryTextRun HistoryTextRun::built(qsizetype count, const std::function<QString(qsizetype)>& text, qsizetype chunk) {
    const auto laidOut = [&](qsizetype first) {
        Chunk laid;
        const qsizetype end = std::min(count, first + chunk);
        laid.ends.reserve(end - first);
        for (qsizetype at = first; at < end; ++at) {
            laid.buffer.append(text(at));
            laid.ends.append(laid.buffer.size());
        }
        laid.buffer.squeeze();
        return laid;
    };
    HistoryTextRun run;
    // Kept apart, not joined: joining copied every text once more.
    if (count <= chunk)
        run.m_chunks.append(laidOut(0));
    else
        run.m_chunks = QtConcurrent::blockingMapped<QList<Chunk>>(&searchThreads(), chunkStarts(count, chunk), laidOut);
    return run;
}

qsizetype HistoryTextRun::size() const {
    qsizetype texts = 0;
    for (const Chunk& chunk : m_chunks) texts += chunk.ends.size();
    return texts;
}

QList<qsizetype> HistoryTextRun::find(QStringView needle, qsizetype limit) const {
    QList<qsizetype> found;
    if (needle.isEmpty()) {
        found.resize(std::min(limit, size()));
        std::iota(found.begin(), found.end(), 0);
        return found;
    }
    const QStringMatcher matcher(needle);
    qsizetype first = 0; // the position of the chunk's first text
    for (const Chunk& chunk : m_chunks) {
        qsizetype text = 0;
        qsizetype from = 0;
        while (found.size() < limit) {
            const qsizetype at = matcher.indexIn(QStringView(chunk.buffer), from);
            if (at < 0) break;
            text = std::upper_bound(chunk.ends.cbegin() + text, chunk.ends.cend(), at) - chunk.ends.cbegin();
            if (at + needle.size() <= chunk.ends.at(text)) {
                found.append(first + text);
                from = chunk.ends.at(text);
            } else {
                // Later matches inside this text would run on too.
                from = at + 1;
            }
        }
        first += chunk.ends.size();
    }
    return found;
}

HistorySuggestions::HistorySuggestions(QStringList suggestions, qsizetype chunk)
    : m_suggestions(std::move(suggestions)),
      m_folded(HistoryTextRun::built(
          m_suggestions.size(), [this](qsizetype at) { return foldedUnits(m_suggestions.at(at)); }, chunk)) {}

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

HistorySearch::HistorySearch(const HistoryRecords::RecordList& records, qsizetype chunk)
    : m_texts(HistoryTextRun::built(
          records.size(), [&records](qsizetype at) { return HistoryRecords::searchText(records.at(at)); }, chunk)),
      m_suggestions(suggestionsOf(records, chunk), chunk) {}

QList<qsizetype> HistorySearch::matching(const QString& query) const {
    return m_texts.find(query.trimmed().toLower(), m_texts.size());
}
