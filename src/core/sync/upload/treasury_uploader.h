#pragma once

#include "sync/upload/outbox_uploader.h"

// Uploads the drawer and its accounts (moves, transfers, accounts, deletions)
// and the links that tie an account to a payment source.
class TreasuryUploader : public OutboxUploader {
public:
    TreasuryUploader();

private:
    QCoro::Task<void> upsertTreasury(QString operationId, QVariantMap payload, QString shopId);
    QCoro::Task<void> upsertTreasuryAccount(QString operationId, QVariantMap payload, QString shopId);
    QCoro::Task<void> deleteTreasury(QString operationId, QVariantMap payload, QString shopId);
    QCoro::Task<void> upsertTreasuryLink(QString operationId, QVariantMap payload, QString shopId);
    QCoro::Task<void> deleteTreasuryLink(QVariantMap payload, QString shopId);
};
