#include "sync/mirror/supabase_paged_reader.h"

#include "sync/mirror/event_loop_yield.h"

#include <optional>

using namespace Qt::StringLiterals;

QCoro::Task<QList<QVariantMap>> SupabasePagedReader::pageInKeyOrder(QueryBuilder query, QString column,
                                                                    std::optional<PageKey> after) {
    const QString id = QStringLiteral("id");
    constexpr int size = SupabasePagedReader::kPageSize;
    if (!after) {
        const TableQuery first = query().order(column, true).order(id, true).limit(size);
        co_return co_await first.rows();
    }
    // A short answer may be the server's own page limit: the same time is
    // asked again after this page, until it has no row left.
    const TableQuery sameTime = query().eq(column, after->time).gt(id, after->id).order(id, true).limit(size);
    QList<QVariantMap> page = co_await sameTime.rows();
    if (!page.isEmpty()) co_return page;
    const TableQuery later = query().gt(column, after->time).order(column, true).order(id, true).limit(size);
    co_return co_await later.rows();
}

QList<SupabasePagedReader::QueryBuilder> SupabasePagedReader::splitById(const QueryBuilder& query) {
    // By the id's last character: uuids and numbered ids spread evenly over
    // these sets; ids ending otherwise all go to the last read, which is
    // slower but loses nothing.
    static const QList<QStringList> kLastCharacters = {
        {u"0"_s, u"4"_s, u"8"_s, u"c"_s}, {u"1"_s, u"5"_s, u"9"_s, u"d"_s}, {u"2"_s, u"6"_s, u"a"_s, u"e"_s}};
    static_assert(kSplitReads == 4);
    QStringList everyListed;
    QList<QueryBuilder> parts;
    for (const QStringList& characters : kLastCharacters) {
        QStringList endings;
        for (const QString& character : characters)
            endings << TableQuery::condition(u"id"_s, u"like"_s, QLatin1Char('*') + character);
        everyListed << endings;
        parts << [query, endings] { return query().orAny(endings); };
    }
    parts << [query, everyListed] { return query().noneOf(everyListed); };
    return parts;
}

QCoro::Task<void> SupabasePagedReader::yieldAfterPage() { co_await yieldToEventLoop(); }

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
    // The rows as they are: their page moves to the worker and back.
    const std::function<QList<QVariantMap>(QList<QVariantMap>)> asRead = [](QList<QVariantMap> rows) { return rows; };
    auto read = readPreparedPagesInKeyOrder(std::move(query), std::move(column), asRead, std::move(handler));
    co_await std::move(read);
}
