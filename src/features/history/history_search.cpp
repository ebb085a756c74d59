#include "features/history/history_search.h"

#include "features/history/history_records.h"

#include <QSet>
#include <QStringMatcher>
#include <QThreadPool>
#include <QtConcurrent>

#include <algorithm>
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

// The texts of `parts`, read one part after another, each once at its first
// place. A text's hash puts it in one of a few buckets, each sifted on its own
// thread: a text always meets its copies in its own bucket.
QStringList firstPlaces(const QList<QStringList>& parts) {
    constexpr int kBucketBits = 3;
    // The hash's top bits: a set spreads its texts by the low ones.
    const auto bucketsOf = [](const QStringList& part) {
        std::vector<quint8> buckets;
        buckets.reserve(size_t(part.size()));
        for (const QString& text : part)
            buckets.push_back(quint8(qHash(text) >> (std::numeric_limits<size_t>::digits - kBucketBits)));
        return buckets;
    };
    const auto bucketOf =
        QtConcurrent::blockingMapped<std::vector<std::vector<quint8>>>(&searchThreads(), parts, bucketsOf);
    std::vector<std::vector<char>> first(parts.size());
    for (size_t part = 0; part < first.size(); ++part) first[part].resize(bucketOf[part].size());
    QList<quint8> buckets(1 << kBucketBits);
    std::iota(buckets.begin(), buckets.end(), 0);
    QtConcurrent::blockingMap(&searchThreads(), buckets, [&](quint8 bucket) {
        // Views, not copies: a copy counts a reference in the text's header,
        // whose cache line other buckets' threads may be writing too.
        QSet<QStringView> seen;
        for (size_t part = 0; part < first.size(); ++part)
            for (size_t at = 0; at < first[part].size(); ++at) {
                if (bucketOf[part][at] != bucket) continue;
                const qsizetype before = seen.size();
                seen.insert(parts.at(qsizetype(part)).at(qsizetype(at)));
                first[part][at] = seen.size() > before;
            }
    });
    QStringList kept;
    for (size_t part = 0; part < first.size(); ++part)
        for (size_t at = 0; at < first[part].size(); ++at)
            if (first[part][at]) kept.append(parts.at(qsizetype(part)).at(qsizetype(at)));
    return kept;
}

// HistoryRecords::suggestions(records), a long list read in chunks of
// `chunk` records on the search's threads: a chunk's suggestions hold the
// first place of each of its texts, so the first of those over all chunks
// are the whole list's.
QStringList suggestionsOf(const HistoryRecords::RecordList& records, qsizetype chunk) {
    if (records.size() <= chunk) return HistoryRecords::suggestions(records);
    const auto ofChunk = [&records, chunk](qsizetype first) {
        return HistoryRecords::suggestions(records.mid(first, chunk));
    };
    return firstPlaces(QtConcurrent::blockingMapped<QList<QStringList>>(&searchThreads(),
                                                                        chunkStarts(records.size(), chunk), ofChunk));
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
    run.m_count = count;
    // Kept apart, not joined: joining copied every text once more.
    if (count <= chunk)
        run.m_chunks.append(laidOut(0));
    else
        run.m_chunks = QtConcurrent::blockingMapped<QList<Chunk>>(&searchThreads(), chunkStarts(count, chunk), laidOut);
    return run;
}

QList<qsizetype> HistoryTextRun::find(QStringView needle, qsizetype limit) const {
    QList<qsizetype> found;
    if (needle.isEmpty()) {
        found.resize(std::min(limit, m_count));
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
    : m_count(records.size()),
      m_texts(HistoryTextRun::built(
          records.size(), [&records](qsizetype at) { return HistoryRecords::searchText(records.at(at)); }, chunk)),
      m_suggestions(suggestionsOf(records, chunk), chunk) {}

QList<qsizetype> HistorySearch::matching(const QString& query) const {
    return m_texts.find(query.trimmed().toLower(), m_count);
}
