#pragma once

#include "services/audit_log_entry.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

class QObject;

// Reads audit rows for the activity log and the per-record history: the local
// rows merged with the backend's, newest first. An unreachable backend leaves
// the local rows alone.
class AuditLogReaderService {
public:
    static constexpr int kActivityLimit = 200;
    static constexpr int kHistoryLimit = 30;

    // At most 200 entries; a backend row replaces a local one of the same id.
    QCoro::Task<QList<AuditLogEntry>> fetchActivity(QString shopId);
    // At most 30 entries of one record (any of its ids); a local row replaces a backend one.
    QCoro::Task<QList<AuditLogEntry>> fetchEntityHistory(QStringList entityIds, QString entity, QString entityId,
                                                         QString shopId);

    // Calls `changed` after every local write of audit rows, while `context` lives.
    void watchActivity(QObject* context, std::function<void()> changed);
};
