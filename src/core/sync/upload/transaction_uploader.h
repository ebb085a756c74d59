/*
 * Declares the upload steps for debt entries. Each step is a private coroutine that takes the
 * operation id, payload and shop by value, so its arguments outlive the points where it waits for
 * the server.
 */
#pragma once

#include "sync/upload/outbox_uploader.h"

// Uploads hand-entered debt entries, their deletion and their archive flag.
class TransactionUploader : public OutboxUploader {
public:
    TransactionUploader();

private:
    QCoro::Task<void> createTransaction(QString operationId, QVariantMap payload, QString shopId);
    QCoro::Task<void> updateTransaction(QString operationId, QVariantMap payload, QString shopId);
    QCoro::Task<void> writeTransaction(QString operationId, QVariantMap payload, QString shopId, bool isUpdate);
    QCoro::Task<void> deleteTransaction(QString operationId, QVariantMap payload, QString shopId);
    QCoro::Task<void> setTransactionsArchived(QString operationId, QVariantMap payload, QString shopId);
};
