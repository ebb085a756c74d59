/*
 * Offers a pull of all categories of a shop and a pull of one record, both handed straight to a
 * single TablePuller that the constructor sets up.
 */
#pragma once

#include "sync/mirror/table_puller.h"

#include <QCoroTask>
#include <QString>

// Pulls the shop's goods categories (v2_categories).
class CategoryLocalSyncService {
public:
    explicit CategoryLocalSyncService(PullContext& context);

    QCoro::Task<void> syncFromSupabase(QString shopId) { return m_puller.syncFromSupabase(std::move(shopId)); }
    QCoro::Task<void> syncRecordFromSupabase(QString id, QString shopId) {
        return m_puller.syncRecordFromSupabase(std::move(id), std::move(shopId));
    }

private:
    TablePuller m_puller;
};
