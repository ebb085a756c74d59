#pragma once

#include "features/history/history_periods.h"
#include "features/history/invoice_lite.h"

#include <QIcon>
#include <QList>
#include <QStringList>
#include <QVariantList>

#include <deque>
#include <optional>
#include <span>
#include <vector>

// What the history page computes in memory from one read of the whole history:
// the records of the period newest first, the text filter and the suggestions.
namespace HistoryRecords {

inline constexpr int kMaxSuggestions = 12;

// Every row as a record; with a range only the records dated inside it.
// Newest first, ties by id descending; an undated record counts as 1970.
QList<InvoiceLite> read(QList<QVariantMap> rows, const std::optional<HistoryRange>& range);

// read() for rows given one at a time, so that none is held once its record is made.
class RecordReader {
public:
    explicit RecordReader(std::optional<HistoryRange> range) : m_range(std::move(range)) {}
    void add(InvoiceLite record);
    // An invoice row, whose lines follow through line().
    void invoice(const HistoryRow& row);
    void line(const HistoryRow& row);
    // The records so far, in read()'s order; the reader is left empty.
    QList<InvoiceLite> take();
    // The records of readers that each read a part of one read, in read()'s
    // order; the readers are left empty.
    static QList<InvoiceLite> take(std::span<RecordReader* const> parts);

private:
    // Each record's instant is worked out once: a local time's instant costs a zone lookup.
    struct Keyed {
        qint64 at;
        InvoiceLite record;
    };
    std::optional<HistoryRange> m_range;
    // A deque: a record, once made, is not moved again until the records are taken.
    std::deque<Keyed> m_keyed;
    bool m_lastKept = false; // whether the range kept the last record added
};

// The readers of a read cut into parts, one per part (see HistoryRowsReaders).
class RecordParts {
public:
    explicit RecordParts(std::optional<HistoryRange> range) : m_range(std::move(range)) {}
    // A reader of its own for one more part; it stays where it is while others are added.
    RecordReader& add();
    // Every part's records, in read()'s order; the parts are left empty.
    QList<InvoiceLite> take();

private:
    std::optional<HistoryRange> m_range;
    std::deque<RecordReader> m_parts;
};

// The lower-cased texts a search looks into (ids, number, names, note, kind, lines).
QString searchText(const InvoiceLite& invoice);

// Each id, number, customer and supplier name once, at its first place.
QStringList suggestions(const QList<InvoiceLite>& records);
// The first twelve suggestions that contain the query; none for an empty query.
QStringList offered(const QStringList& suggestions, const QString& query);

// The row's texts.
QString typeLabel(const InvoiceLite& invoice);
QString amountText(const InvoiceLite& invoice);
QString dateText(const InvoiceLite& invoice);
QString kindSymbol(const InvoiceLite& invoice);
// Whether the row carries the orange return mark (a returned sale, purchase or expense).
bool showsReturnMark(const InvoiceLite& invoice);

} // namespace HistoryRecords
