#pragma once

#include "sync/mirror/table_puller.h"

#include <QCoroTask>
#include <QString>

// Pulls the links from categories, machines and wallets to treasury accounts (v2_treasury_links).
class TreasuryLinkLocalSyncService {
public:
    explicit TreasuryLinkLocalSyncService(PullContext& context);

    QCoro::Task<void> syncFromSupabase(QString shopId) { return m_puller.syncFromSupabase(std::move(shopId)); }
    QCoro::Task<void> syncRecordFromSupabase(QString linkId, QString shopId) {
        return m_puller.syncRecordFromSupabase(std::move(linkId), std::move(shopId));
    }

private:
    TablePuller m_puller;
};
