#pragma once

#include "sync/mirror/cursor_table_puller.h"

#include <QCoroTask>
#include <QString>

// Pulls the shop's debt and payment ledger (v2_transactions) by cursor; a
// debt row with unsent local work waits for its upload.
class TransactionLocalSyncService {
public:
    explicit TransactionLocalSyncService(PullContext& context);

    QCoro::Task<void> syncFromSupabase(QString shopId) { return m_puller.syncFromSupabase(std::move(shopId)); }
    QCoro::Task<void> syncRecordFromSupabase(QString shopId, QString transactionId) {
        return m_puller.syncRecordFromSupabase(std::move(transactionId), std::move(shopId));
    }
    // The server lacks `invoice_id` on the ledger.
    static bool isMissingInvoiceIdColumn(const BackendError& error);

private:
    CursorTablePuller m_puller;
};
