#pragma once

#include <QObject>
#include <QStringList>

#include <functional>

// The watch stream of a store: runs `refresh` once now and again after every
// change of one of `tables` (changes within one event-loop turn coalesce).
// Owned by `context`; deleting it (or the context) ends the stream.
class LiveQuery : public QObject {
    Q_OBJECT
public:
    LiveQuery(const QStringList& tables, std::function<void()> refresh, QObject* context);

    void refreshNow();

private:
    void scheduleRefresh();

    QStringList m_tables;
    std::function<void()> m_refresh;
    bool m_scheduled = false;
};

// Builds a LiveQuery whose refresh runs `query` and hands the result to `sink`.
// Errors of the query are logged and the stream goes on.
template <class Query, class Sink>
LiveQuery* watchQuery(QObject* context, const QStringList& tables, Query query, Sink sink);

#include "local_db/live_query_impl.h"
