/*
 * Offers a full pull and a single-record pull of the machines, both forwarded to one TablePuller.
 */
#pragma once

#include "sync/mirror/table_puller.h"

#include <QCoroTask>
#include <QString>

// Pulls the shop's card and top-up machines (v2_machines).
class MachineLocalSyncService {
public:
    static MachineLocalSyncService& instance();

    QCoro::Task<void> syncFromSupabase(QString shopId) { return m_puller.syncFromSupabase(std::move(shopId)); }
    QCoro::Task<void> syncRecordFromSupabase(QString id, QString shopId) {
        return m_puller.syncRecordFromSupabase(std::move(id), std::move(shopId));
    }

private:
    // Private, so instance() is the only way to obtain the service.
    MachineLocalSyncService();
    TablePuller m_puller;
};
