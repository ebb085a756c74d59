/*
 * Declares the uploader that sends queued machine and wallet work to the server. Adding and
 * editing share one path through upsertResourceRow, both deletions share markResourceDeleted, and
 * top-ups have no method here because the constructor registers them as bookings.
 */
#pragma once

#include "sync/upload/outbox_uploader.h"

// Uploads machines and wallets: new ones, edits, deletions and top-ups.
class ResourceUploader : public OutboxUploader {
public:
    ResourceUploader();

private:
    QCoro::Task<void> addMachine(QString operationId, QVariantMap payload, QString shopId);
    QCoro::Task<void> addWallet(QString operationId, QVariantMap payload, QString shopId);
    QCoro::Task<void> upsertResourceRow(QString table, QVariantMap row, QStringList balanceColumns, bool edit);
    QCoro::Task<void> deleteMachine(QVariantMap payload, QString shopId);
    QCoro::Task<void> deleteWallet(QVariantMap payload, QString shopId);
    QCoro::Task<void> markResourceDeleted(QString table, QVariantMap payload, QString shopId);
};
