#pragma once

#include "remote/paged_rows.h"
#include "remote/table_query.h"
#include "sync/mirror/mirror_row.h"

#include <QCoroFuture>
#include <QCoroTask>
#include <QList>
#include <QVariantMap>
#include <QtConcurrent>

#include <functional>
#include <optional>
#include <vector>

// Reads a whole server query page by page, as the pulls need it: by offset
// (PagedRows), by key, or in the order of a change time.
class SupabasePagedReader {
public:
    static constexpr int kPageSize = PagedRows::kPageSize;
    using PageRequest = PagedRows::PageRequest;
    using PageHandler = std::function<QCoro::Task<void>(QList<QVariantMap> rows, qint64 readSoFar)>;

    // Every row, in server order (PagedRows::readAll).
    static QCoro::Task<QList<QVariantMap>> readAll(PageRequest request) {
        return PagedRows::readAll(std::move(request));
    }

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

    // The same read split over kSplitReads keyed reads of disjoint sets of
    // ids, each asking for its next page as soon as it has one, so that the
    // server builds several pages at once where one read waits for each in
    // turn. The reads' rows are merged back into the order of `column` then
    // id and handed to `handler` in pages of kPageSize; each read holds at
    // most the page being merged and the one after it.
    static constexpr int kSplitReads = 4;
    template <class Row>
    static QCoro::Task<void> readSplitPagesInKeyOrder(QueryBuilder query, QString column,
                                                      std::function<QList<Row>(QList<QVariantMap>)> prepare,
                                                      std::function<QCoro::Task<void>(QList<Row>, qint64)> handler);

private:
    // A row's place in the read's order: the last one of a page is where the next one starts.
    struct PageKey {
        QString time;
        QString id;
        bool operator<(const PageKey& other) const { return time != other.time ? time < other.time : id < other.id; }
    };
    template <class Page>
    struct PreparedPage {
        Page page;
        QList<PageKey> keys; // the rows' own, in order
        qsizetype size = 0;
        PageKey last() const { return keys.isEmpty() ? PageKey{} : keys.last(); }
    };
    // One of the split reads: the page being merged, how far, and the next one asked for.
    template <class Row>
    struct SplitRead {
        QueryBuilder query;
        PreparedPage<QList<Row>> page;
        qsizetype at = 0;
        std::optional<QCoro::Task<PreparedPage<QList<Row>>>> next;
        bool ended = false;
    };
    // `query` narrowed to each of kSplitReads disjoint sets of ids that together hold every id.
    static QList<QueryBuilder> splitById(const QueryBuilder& query);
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
    QFuture<PreparedPage<Page>> prepared = QtConcurrent::run([&prepare, &column, rows = std::move(rows)]() mutable {
        PreparedPage<Page> page;
        page.size = rows.size();
        page.keys.reserve(rows.size());
        for (const QVariantMap& row : rows)
            page.keys.append({row.value(column).toString(), row.value(QStringLiteral("id")).toString()});
        page.page = prepare(std::move(rows));
        return page;
    });
    co_return co_await prepared;
}

template <class Page>
QCoro::Task<void> SupabasePagedReader::readPreparedPagesInKeyOrder(
    QueryBuilder query, QString column, std::function<Page(QList<QVariantMap>)> prepare,
    std::function<QCoro::Task<void>(Page, qint64)> handler) {
    qint64 read = 0;
    auto first = preparedPage<Page>(query, column, std::nullopt, prepare);
    PreparedPage<Page> page = co_await std::move(first);
    while (page.size > 0) {
        const PageKey last = page.last();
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

template <class Row>
QCoro::Task<void> SupabasePagedReader::readSplitPagesInKeyOrder(
    QueryBuilder query, QString column, std::function<QList<Row>(QList<QVariantMap>)> prepare,
    std::function<QCoro::Task<void>(QList<Row>, qint64)> handler) {
    std::vector<SplitRead<Row>> reads;
    for (QueryBuilder& part : splitById(query)) reads.push_back({.query = std::move(part)});
    for (SplitRead<Row>& read : reads)
        read.next.emplace(preparedPage<QList<Row>>(read.query, column, std::nullopt, prepare));
    qint64 handed = 0;
    QList<Row> merged;
    merged.reserve(kPageSize);
    for (;;) {
        // A read whose page is merged takes the next one and asks for the one after.
        for (SplitRead<Row>& read : reads) {
            if (read.ended || read.at < read.page.size) continue;
            if (!read.next) {
                read.ended = true;
                continue;
            }
            QCoro::Task<PreparedPage<QList<Row>>> next = std::move(*read.next);
            read.next.reset();
            // The merged page's rows were moved out; their husks go too, off this thread.
            MirrorRow::releaseOffThread(std::exchange(read.page.page, {}));
            read.page = co_await std::move(next);
            read.at = 0;
            read.ended = read.page.size == 0;
            // A page without a usable last key could only be asked for again.
            const PageKey last = read.page.last();
            if (!read.ended && !last.time.isEmpty() && !last.id.isEmpty())
                read.next.emplace(preparedPage<QList<Row>>(read.query, column, last, prepare));
        }
        SplitRead<Row>* least = nullptr;
        for (SplitRead<Row>& read : reads)
            if (!read.ended && (!least || read.page.keys.at(read.at) < least->page.keys.at(least->at))) least = &read;
        if (!merged.isEmpty() && (!least || merged.size() == kPageSize)) {
            handed += merged.size();
            auto written = handler(std::exchange(merged, {}), handed);
            merged.reserve(kPageSize);
            co_await std::move(written);
            co_await yieldAfterPage();
        }
        if (!least) co_return;
        merged.append(std::move(least->page.page[least->at++]));
    }
}
