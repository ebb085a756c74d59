#pragma once

#include "features/history/history_periods.h"
#include "features/history/invoice_lite.h"

#include <QIcon>
#include <QList>
#include <QStringList>
#include <QVariantList>

#include <deque>
#include <iterator>
#include <memory>
#include <optional>
#include <span>
#include <vector>

// What the history page computes in memory from one read of the whole history:
// the records of the period newest first, the text filter and the suggestions.
namespace HistoryRecords {

inline constexpr int kMaxSuggestions = 12;

// Records in one order, left where their readers made them: a whole history
// is not moved again into one list. Copies share the records, which none changes.
class RecordList {
public:
    class Iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = InvoiceLite;
        using difference_type = std::ptrdiff_t;
        using pointer = const InvoiceLite*;
        using reference = const InvoiceLite&;
        Iterator() = default;
        explicit Iterator(const InvoiceLite* const* at) : m_at(at) {}
        const InvoiceLite& operator*() const { return **m_at; }
        const InvoiceLite* operator->() const { return *m_at; }
        Iterator& operator++() {
            ++m_at;
            return *this;
        }
        Iterator operator++(int) { return Iterator(m_at++); }
        bool operator==(const Iterator&) const = default;

    private:
        const InvoiceLite* const* m_at = nullptr;
    };

    RecordList() = default;
    // These records, in this order.
    RecordList(QList<InvoiceLite> records);
    // The records of these stores, in the order of `order` (pointers into them).
    RecordList(std::vector<std::deque<InvoiceLite>> stores, std::vector<const InvoiceLite*> order);

    qsizetype size() const { return m_count; }
    bool isEmpty() const { return m_count == 0; }
    const InvoiceLite& at(qsizetype i) const { return *order()[size_t(i)]; }
    Iterator begin() const { return Iterator(order().data()); }
    Iterator end() const { return Iterator(order().data() + m_count); }
    // `count` records from `first` on, sharing these.
    RecordList mid(qsizetype first, qsizetype count) const;
    bool operator==(const RecordList& other) const;

private:
    struct Held {
        std::vector<std::deque<InvoiceLite>> stores;
        std::vector<const InvoiceLite*> order;
    };
    std::span<const InvoiceLite* const> order() const {
        return m_held ? std::span(m_held->order).subspan(size_t(m_first), size_t(m_count))
                      : std::span<const InvoiceLite* const>();
    }
    std::shared_ptr<const Held> m_held;
    qsizetype m_first = 0;
    qsizetype m_count = 0;
};

// Every row as a record; with a range only the records dated inside it.
// Newest first, ties by id descending; an undated record counts as 1970.
RecordList read(QList<QVariantMap> rows, const std::optional<HistoryRange>& range);

// read() for rows given one at a time, so that none is held once its record is made.
class RecordReader {
public:
    explicit RecordReader(std::optional<HistoryRange> range) : m_range(std::move(range)) {}
    void add(InvoiceLite record);
    // An invoice row, whose lines follow through line().
    void invoice(const HistoryRow& row);
    void line(const HistoryRow& row);
    // The records so far, in read()'s order; the reader is left empty.
    RecordList take();
    // The records of readers that each read a part of one read, in read()'s
    // order; the readers are left empty.
    static RecordList take(std::span<RecordReader* const> parts);

private:
    std::optional<HistoryRange> m_range;
    // A deque: a record, once made, is not moved again.
    std::deque<InvoiceLite> m_records;
    // Each record's instant, worked out once: a local time's instant costs a zone lookup.
    std::vector<qint64> m_at;
    bool m_lastKept = false; // whether the range kept the last record added
};

// The readers of a read cut into parts, one per part (see HistoryRowsReaders).
class RecordParts {
public:
    explicit RecordParts(std::optional<HistoryRange> range) : m_range(std::move(range)) {}
    // A reader of its own for one more part; it stays where it is while others are added.
    RecordReader& add();
    // Every part's records, in read()'s order; the parts are left empty.
    RecordList take();

private:
    std::optional<HistoryRange> m_range;
    std::deque<RecordReader> m_parts;
};

// The lower-cased texts a search looks into (ids, number, names, note, kind, lines).
QString searchText(const InvoiceLite& invoice);

// Each id, number, customer and supplier name once, at its first place.
QStringList suggestions(const RecordList& records);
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
