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

QCoro::Task<void> SupabasePagedReader::readPages(PageRequest request, PageHandler handler) {
    int from = 0;
    qint64 read = 0;
    for (;;) {
        QList<QVariantMap> page = co_await request(from, from + kPageSize - 1);
        if (page.isEmpty()) co_return;
        const int size = int(page.size());
        read += size;
        co_await handler(std::move(page), read);
        co_await yieldToEventLoop();
        from += size;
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
