#pragma once

#include "features/history/history_periods.h"
#include "features/history/invoice_lite.h"

#include <QIcon>
#include <QList>
#include <QStringList>
#include <QVariantList>

#include <optional>

// What the history page computes in memory from one read of the whole history:
// the records of the period newest first, the text filter and the suggestions.
namespace HistoryRecords {

inline constexpr int kMaxSuggestions = 12;

// Every row as a record; with a range only the records dated inside it.
// Newest first, ties by id descending; an undated record counts as 1970.
// Each row is let go once read: a whole history's rows weigh more than its records.
QList<InvoiceLite> read(QList<QVariantMap> rows, const std::optional<HistoryRange>& range);

// The lower-cased texts a search looks into (ids, number, names, note, kind, lines).
QString searchText(const InvoiceLite& invoice);
// The search texts of `records`, in order, to filter without lowering them again.
QStringList searchTexts(const QList<InvoiceLite>& records);
// The positions in `texts` that contain the trimmed, lower-cased query (all of them for none).
QList<int> matching(const QStringList& texts, const QString& query);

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
