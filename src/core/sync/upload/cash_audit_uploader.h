#pragma once

#include "sync/upload/outbox_uploader.h"

// Uploads cash audit reports (the drawer, machines and wallets counted).
class CashAuditUploader : public OutboxUploader {
public:
    CashAuditUploader();

private:
    QCoro::Task<void> createCashAuditInvoice(QString operationId, QVariantMap payload, QString shopId);
};
