#pragma once

#include <QObject>
#include <QStringList>

#include <functional>

struct LocalDbChange;

// A table a live list reads from. With `columns` named, a change whose writer
// says it wrote only other columns of the table leaves the list as it is.
struct LiveQuerySource {
    LiveQuerySource(QString table, QStringList columns = {}) : table(std::move(table)), columns(std::move(columns)) {}
    QString table;
    QStringList columns;

    bool concerns(const LocalDbChange& change) const;
};

// The watch stream of a store: runs `refresh` once now and again after every
// change of one of `sources` (changes within one event-loop turn coalesce).
// Owned by `context`; deleting it (or the context) ends the stream.
class LiveQuery : public QObject {
    Q_OBJECT
public:
    LiveQuery(QList<LiveQuerySource> sources, std::function<void()> refresh, QObject* context);

    void refreshNow();

private:
    void scheduleRefresh();

    QList<LiveQuerySource> m_sources;
    std::function<void()> m_refresh;
    bool m_scheduled = false;
};

// Builds a LiveQuery whose refresh runs `query` and hands the result to `sink`.
// Errors of the query are logged and handed to `failed` (when given), and the
// stream goes on: the next change reads again.
template <class Query, class Sink>
LiveQuery* watchQuery(QObject* context, QList<LiveQuerySource> sources, Query query, Sink sink,
                      std::function<void(const QString& message)> failed = {});

#include "local_db/live_query_impl.h"
