#pragma once

#include "models/customer_model.h"
#include "sync/mirror/cursor_table_puller.h"

#include <QCoroTask>
#include <QString>

// Pulls the shop's customer and supplier accounts (v2_customers) by cursor; an
// account with unsent local work waits for its upload.
class CustomerLocalSyncService {
public:
    explicit CustomerLocalSyncService(PullContext& context);

    QCoro::Task<void> syncFromSupabase(QString shopId) { return m_puller.syncFromSupabase(std::move(shopId)); }
    QCoro::Task<void> syncRecordFromSupabase(QString customerId, QString shopId) {
        return m_puller.syncRecordFromSupabase(std::move(customerId), std::move(shopId));
    }
    static CustomerModel customerFromRow(const QVariantMap& row);

private:
    CursorTablePuller m_puller;
};
