#pragma once

#include "sync/mirror/table_puller.h"

#include <QCoroTask>
#include <QString>

// Pulls the shop's balance resources of one kind: card and top-up machines
// (v2_machines) or mobile wallets (v2_wallets).
class ResourceLocalSyncService {
public:
    static ResourceLocalSyncService machines(PullContext& context);
    static ResourceLocalSyncService wallets(PullContext& context);

    QCoro::Task<void> syncFromSupabase(QString shopId) { return m_puller.syncFromSupabase(std::move(shopId)); }
    QCoro::Task<void> syncRecordFromSupabase(QString id, QString shopId) {
        return m_puller.syncRecordFromSupabase(std::move(id), std::move(shopId));
    }

private:
    ResourceLocalSyncService(TablePullerSpec spec, PullContext& context) : m_puller(std::move(spec), context) {}
    TablePuller m_puller;
};
