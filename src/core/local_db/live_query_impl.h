/*
 * Joins query and sink into the one callback a LiveQuery takes. Its constructor runs that
 * callback, so the first read happens before watchQuery returns.
 */
#pragma once

#include "errors/tavlem_error.h"
#include "local_db/live_query.h"
#include "utils/log.h"

template <class Query, class Sink>
LiveQuery* watchQuery(QObject* context, QList<LiveQuerySource> sources, Query query, Sink sink,
                      std::function<void(const QString& message)> failed) {
    return new LiveQuery(
        std::move(sources),
        [query = std::move(query), sink = std::move(sink), failed = std::move(failed)]() {
            try {
                /* An exception thrown by the sink is handled like one from the query. */
                sink(query());
            } catch (const std::exception& e) {
                tlog::warn(QStringLiteral("LocalDB"), QStringLiteral("Watch query failed: %1").arg(errorText(e)));
                if (failed) failed(errorText(e));
            }
        },
        context);
}
