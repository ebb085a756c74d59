#pragma once

#include "features/history/history_records.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <functional>

// Many texts laid end to end in one buffer: a search runs over all of them in
// one pass, without a call and a string per text.
class HistoryTextRun {
public:
    // How many texts one thread lays out when a long run is built by several.
    static constexpr qsizetype kChunk = 4096;

    // The texts text(0) .. text(count - 1) in order. A run of more than
    // `chunk` texts is built in chunks on threads of its own, which it keeps
    // as they are: `text` is then called from several threads at once.
    static HistoryTextRun built(qsizetype count, const std::function<QString(qsizetype)>& text,
                                qsizetype chunk = kChunk);
    // The positions of the texts holding `needle` (letter case counts), in
    // order, at most `limit`. A match running on into the next text does not count.
    QList<qsizetype> find(QStringView needle, qsizetype limit) const;
    // How many texts it holds.
    qsizetype size() const;

private:
    // Texts laid end to end, and where each ends.
    struct Chunk {
        QString buffer;
        QList<qsizetype> ends;
    };
    QList<Chunk> m_chunks;
};

// The suggestions of the search, and those holding a query in any letter case.
class HistorySuggestions {
public:
    // `chunk` as HistoryTextRun::built() takes it.
    explicit HistorySuggestions(QStringList suggestions = {}, qsizetype chunk = HistoryTextRun::kChunk);
    // The first twelve that hold the trimmed, lower-cased query in any letter
    // case (as QString::contains with Qt::CaseInsensitive); none for an empty query.
    QStringList offered(const QString& query) const;

private:
    QStringList m_suggestions;
    // Each suggestion case-folded code unit by code unit, as Qt compares them.
    HistoryTextRun m_folded;
};

// The history page's search over its records: their search texts and suggestions,
// prepared once per load so that a keystroke costs one pass over each.
class HistorySearch {
public:
    // `chunk` as HistoryTextRun::built() takes it; the suggestions of more
    // records than that are found in chunks of as many records too.
    explicit HistorySearch(const HistoryRecords::RecordList& records = {}, qsizetype chunk = HistoryTextRun::kChunk);
    // The positions of the records whose search text holds the trimmed,
    // lower-cased query; all of them for none.
    QList<qsizetype> matching(const QString& query) const;
    QStringList offered(const QString& query) const { return m_suggestions.offered(query); }

private:
    HistoryTextRun m_texts;
    HistorySuggestions m_suggestions;
};
