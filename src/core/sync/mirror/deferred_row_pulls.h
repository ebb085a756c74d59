#pragma once

#include <QHash>
#include <QSet>
#include <QString>

// Server rows a pull left alone because unsent local work names them. Once
// that work is uploaded or given up, each is pulled again by id, so that a
// server change read while it waited is not lost behind the cursor.
class DeferredRowPulls {
public:
    void defer(const QString& shopId, const QString& target, const QString& id);
    // The deferred rows of the shop, by target; they are forgotten here.
    QHash<QString, QSet<QString>> take(const QString& shopId);
    // Puts rows back that are still waiting.
    void restore(const QString& shopId, const QHash<QString, QSet<QString>>& rows);
    void clear() { m_rows.clear(); }

private:
    QHash<QString, QHash<QString, QSet<QString>>> m_rows; // shop -> target -> ids
};
