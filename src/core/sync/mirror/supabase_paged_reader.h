#pragma once

#include "remote/table_query.h"

#include <QCoroFuture>
#include <QCoroTask>
#include <QList>
#include <QVariantMap>
#include <QtConcurrent>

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

    // The same, each page turned into a `Page` by `prepare` on a worker
    // thread as it arrives, while the page before is written: the window's
    // thread only writes what `prepare` made.
    template <class Page>
    static QCoro::Task<void> readPreparedPagesInKeyOrder(QueryBuilder query, QString column,
                                                         std::function<Page(QList<QVariantMap>)> prepare,
                                                         std::function<QCoro::Task<void>(Page, qint64)> handler);

private:
    // The last row of a page: where the next one starts.
    struct PageKey {
        QString time;
        QString id;
    };
    template <class Page>
    struct PreparedPage {
        Page page;
        qsizetype size = 0;
        PageKey last;
    };
    // The page of `query` after `after` (the first without one), in the order of `column` then id.
    static QCoro::Task<QList<QVariantMap>> pageInKeyOrder(QueryBuilder query, QString column,
                                                          std::optional<PageKey> after);
    template <class Page>
    static QCoro::Task<PreparedPage<Page>> preparedPage(QueryBuilder query, QString column,
                                                        std::optional<PageKey> after,
                                                        std::function<Page(QList<QVariantMap>)> prepare);
    static QCoro::Task<void> yieldAfterPage();
};

template <class Page>
QCoro::Task<SupabasePagedReader::PreparedPage<Page>> SupabasePagedReader::preparedPage(
    QueryBuilder query, QString column, std::optional<PageKey> after, std::function<Page(QList<QVariantMap>)> prepare) {
    auto read = pageInKeyOrder(query, column, after);
    QList<QVariantMap> rows = co_await std::move(read);
    PreparedPage<Page> prepared;
    prepared.size = rows.size();
    if (!rows.isEmpty())
        prepared.last = {rows.last().value(column).toString(), rows.last().value(QStringLiteral("id")).toString()};
    QFuture<Page> page =
        QtConcurrent::run([&prepare, rows = std::move(rows)]() mutable { return prepare(std::move(rows)); });
    prepared.page = co_await page;
    co_return prepared;
}

template <class Page>
QCoro::Task<void> SupabasePagedReader::readPreparedPagesInKeyOrder(
    QueryBuilder query, QString column, std::function<Page(QList<QVariantMap>)> prepare,
    std::function<QCoro::Task<void>(Page, qint64)> handler) {
    qint64 read = 0;
    auto first = preparedPage<Page>(query, column, std::nullopt, prepare);
    PreparedPage<Page> page = co_await std::move(first);
    while (page.size > 0) {
        const PageKey last = page.last;
        read += page.size;
        // The next page is asked for while this one is written: the server's
        // share of the time passes behind the writing. A page without a usable
        // last key could only be asked for again.
        std::optional<QCoro::Task<PreparedPage<Page>>> next;
        if (!last.time.isEmpty() && !last.id.isEmpty()) next.emplace(preparedPage<Page>(query, column, last, prepare));
        auto written = handler(std::move(page.page), read);
        co_await std::move(written);
        co_await yieldAfterPage();
        if (!next) co_return;
        page = co_await std::move(*next);
    }
}
