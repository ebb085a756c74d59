#include "sync/mirror/supabase_paged_reader.h"

#include "sync/mirror/event_loop_yield.h"

QCoro::Task<QList<QVariantMap>> SupabasePagedReader::readAll(PageRequest request) {
    QList<QVariantMap> result;
    int from = 0;
    for (;;) {
        const QList<QVariantMap> page = co_await request(from, from + kPageSize - 1);
        if (page.isEmpty()) co_return result;
        result.append(page);
        from += int(page.size());
    }
}

QCoro::Task<void> SupabasePagedReader::readPagesAfterKey(KeyedPageRequest request, QString key, PageHandler handler) {
    std::optional<QString> after;
    qint64 read = 0;
    for (;;) {
        QList<QVariantMap> page = co_await request(after, kPageSize);
        if (page.isEmpty()) co_return;
        const QString last = page.last().value(key).toString();
        read += page.size();
        co_await handler(std::move(page), read);
        co_await yieldToEventLoop();
        // A page without a usable last key could only be asked for again.
        if (last.isEmpty() || last == after) co_return;
        after = last;
    }
}

QCoro::Task<void> SupabasePagedReader::readPagesInKeyOrder(QueryBuilder query, QString column, PageHandler handler) {
    const QString id = QStringLiteral("id");
    struct Key {
        QString time;
        QString id;
    };
    std::optional<Key> after;
    qint64 read = 0;
    for (;;) {
        QList<QVariantMap> page;
        if (after) {
            // A short answer may be the server's own page limit: the same time
            // is asked again after this page, until it has no row left.
            page = co_await query().eq(column, after->time).gt(id, after->id).order(id, true).limit(kPageSize).rows();
            if (page.isEmpty())
                page = co_await query()
                           .gt(column, after->time)
                           .order(column, true)
                           .order(id, true)
                           .limit(kPageSize)
                           .rows();
        } else {
            page = co_await query().order(column, true).order(id, true).limit(kPageSize).rows();
        }
        if (page.isEmpty()) co_return;
        const Key last{page.last().value(column).toString(), page.last().value(id).toString()};
        read += page.size();
        co_await handler(std::move(page), read);
        co_await yieldToEventLoop();
        // A page without a usable last key could only be asked for again.
        if (last.time.isEmpty() || last.id.isEmpty()) co_return;
        after = last;
    }
}
