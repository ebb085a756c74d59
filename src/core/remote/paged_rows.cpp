/*
 * Gathers pages one after another into one list: pages of 500 and 120 rows ask for 0-499, 500-999,
 * then 620-1119.
 */
#include "remote/paged_rows.h"

namespace PagedRows {

QCoro::Task<QList<QVariantMap>> readAll(PageRequest request) {
    QList<QVariantMap> result;
    int from = 0;
    for (;;) {
        const QList<QVariantMap> page = co_await request(from, from + kPageSize - 1);
        if (page.isEmpty()) co_return result;
        result.append(page);
        from += int(page.size());
    }
}

} // namespace PagedRows
