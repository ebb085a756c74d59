/*
 * Offers one shared wallet puller whose two coroutines forward to the same TablePuller, so a whole
 * pull and a single-record pull follow the same settings.
 */
#pragma once

#include "sync/mirror/table_puller.h"

#include <QCoroTask>
#include <QString>

// Pulls the shop's mobile-money wallets (v2_wallets).
class WalletLocalSyncService {
public:
    static WalletLocalSyncService& instance();

    QCoro::Task<void> syncFromSupabase(QString shopId) { return m_puller.syncFromSupabase(std::move(shopId)); }
    // The puller takes the id before the shop id, the reverse of this method; both are QString, so
    // a mix-up would still compile.
    QCoro::Task<void> syncRecordFromSupabase(QString shopId, QString id) {
        return m_puller.syncRecordFromSupabase(std::move(id), std::move(shopId));
    }

private:
    WalletLocalSyncService();
    TablePuller m_puller;
};
