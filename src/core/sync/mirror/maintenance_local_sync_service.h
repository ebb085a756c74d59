#pragma once

#include "sync/mirror/table_puller.h"

#include <QCoroTask>
#include <QString>

// Pulls the shop's repair jobs (v2_maintenance_jobs); a job with unsent local work waits for its upload.
class MaintenanceLocalSyncService {
public:
    explicit MaintenanceLocalSyncService(PullContext& context);

    QCoro::Task<void> syncFromSupabase(QString shopId) { return m_puller.syncFromSupabase(std::move(shopId)); }
    QCoro::Task<void> syncRecordFromSupabase(QString id, QString shopId) {
        return m_puller.syncRecordFromSupabase(std::move(id), std::move(shopId));
    }

private:
    TablePuller m_puller;
};
