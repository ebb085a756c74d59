#include "operations/local_cash_audit_backend.h"

#include "local_db/invoice_serial_service.h"
#include "local_db/local_audit_log_store.h"
#include "local_db/local_db_change_bus.h"
#include "local_db/local_invoice_store.h"
#include "local_db/local_outbox_service.h"
#include "local_db/tavlem_local_database.h"

#include <QDateTime>

QString LocalCashAuditBackend::createCashAuditInvoice(const OperationContext& context, const CashAuditRecord& record,
                                                      const QString& userNote) {
    const QString& shopId = context.shopId;
    const QString& deviceId = context.deviceId;
    auto& outbox = LocalOutboxService::instance();
    auto& database = TavlemLocalDatabase::instance().openedDatabase();
    QString number;
    LocalDbChangeBus::instance().batch([&] {
        database.transaction([&] {
            number = InvoiceSerialService::instance().next(QStringLiteral("CASH_AUDIT"), shopId);
            const QString documentId = outbox.generateUuidV4();
            const QString operationId = outbox.generateUuidV4();
            const QDateTime savedAt = QDateTime::currentDateTime();
            const InvoiceModel invoice = record.invoice(number, shopId, userNote, savedAt);
            LocalInvoiceStore::instance().upsertLocal(deviceId, documentId, invoice, documentId, operationId,
                                                      shopId);
            outbox.enqueueOperationInDatabase(kAction, outbox.signedInUserId(), database, deviceId, kEntity,
                                              operationId, record.outboxPayload(invoice, documentId), shopId);
            if (context.actor)
                LocalAuditLogStore::instance().recordInTransaction(
                    database, *context.actor,
                    {kAction, deviceId, kEntity, documentId, operationId, shopId,
                     QStringLiteral("تقرير جرد #") + number, savedAt});
        });
    });
    outbox.startFlush(10);
    return number;
}
