#pragma once

#include "remote/table_query.h"

#include <QCoroTask>
#include <QList>
#include <QVariantMap>

#include <functional>
#include <optional>

// Reads a whole server query page by page. A page request returns the rows in
// the inclusive range (from, to) of the query's order; the next range starts
// right after the rows actually received, so a server that answers fewer rows
// than asked loses nothing. The read ends on an empty page.
class SupabasePagedReader {
public:
    static constexpr int kPageSize = 500;
    using PageRequest = std::function<QCoro::Task<QList<QVariantMap>>(int from, int to)>;
    using PageHandler = std::function<QCoro::Task<void>(QList<QVariantMap> rows, qint64 readSoFar)>;

    // Every row, in server order.
    static QCoro::Task<QList<QVariantMap>> readAll(PageRequest request);

    // A query ordered by a unique key, ascending: each page asks for the keys
    // after the last one received. The server's work per page stays the same
    // however deep the read goes, where an offset would read every row before
    // it again (a whole-table read of 500k rows turns quadratic).
    using KeyedPageRequest = std::function<QCoro::Task<QList<QVariantMap>>(std::optional<QString> after, int limit)>;
    static QCoro::Task<void> readPagesAfterKey(KeyedPageRequest request, QString key, PageHandler handler);

    // The rows of `query` in the order of `column` then id, ascending, `column`
    // never null: the order a pull reads in (the server's change time). Each
    // page asks for the rows after the last one received: those sharing its
    // time with a greater id, and once there are none, the later times. Both
    // are a range of the (shop, time, id) index, however many rows share one
    // time (all the rows of one server transaction do). Hands each non-empty
    // page to `handler` and yields to the event loop after it.
    using QueryBuilder = std::function<TableQuery()>;
    static QCoro::Task<void> readPagesInKeyOrder(QueryBuilder query, QString column, PageHandler handler);
};
