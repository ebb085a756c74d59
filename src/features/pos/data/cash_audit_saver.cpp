/*
 * Stores a cash count as a numbered invoice together with its upload row and audit entry.
 * Everything that has to be awaited, the device id and the audit actor, is fetched first; the
 * writes then run synchronously in one database transaction inside one change-bus batch. The
 * upload starts only after that block has returned, so it finds committed rows.
 */
#include "features/pos/data/cash_audit_saver.h"

#include "local_db/invoice_serial_service.h"
#include "local_db/local_db_change_bus.h"
#include "local_db/local_invoice_store.h"
#include "local_db/local_outbox_service.h"
#include "local_db/tavlem_local_database.h"
#include "services/audit_log_service.h"
#include "services/device_identity_service.h"
#include "services/permission_access.h"
#include "services/sync_starter.h"

#include <QDateTime>

QCoro::Task<QString> CashAuditSaver::save(CashAuditRecord record, QString shopId, QString userNote) {
    PermissionAccess::require(QStringLiteral("home.audit"));
    // An amount that cannot be written fails here, before anything is drawn or stored.
    record.detailsDocument();
    const QString deviceId = co_await DeviceIdentityService::instance().getOrCreateDeviceId();
    const std::optional<AuditActor> actor = co_await AuditLogService::instance().resolveActor(shopId);

    auto& outbox = LocalOutboxService::instance();
    auto& database = TavlemLocalDatabase::instance().openedDatabase();
    QString number;
    LocalDbChangeBus::instance().batch([&] {
        database.transaction([&] {
            // Drawn inside the transaction, so that a later failure rolls the number back with the
            // rows.
            number = InvoiceSerialService::instance().next(QStringLiteral("CASH_AUDIT"), shopId);
            const QString documentId = outbox.generateUuidV4();
            // One operation id and one time are shared by the invoice, its upload row and the
            // audit entry, which ties the three together.
            const QString operationId = outbox.generateUuidV4();
            const QDateTime savedAt = QDateTime::currentDateTime();
            const InvoiceModel invoice = record.invoice(number, shopId, userNote, savedAt);
            LocalInvoiceStore::instance().upsertLocal(deviceId, documentId, invoice, documentId, operationId,
                                                      shopId);
            outbox.enqueueOperationInDatabase(kAction, outbox.signedInUserId(), database, deviceId, kEntity,
                                              operationId, record.outboxPayload(invoice, documentId), shopId);
            // Without a resolved actor the count is still stored, only without an audit entry.
            if (actor)
                AuditLogService::instance().recordInTransaction(database, *actor, kAction, deviceId, kEntity,
                                                                documentId, operationId, shopId,
                                                                QStringLiteral("تقرير جرد #") + number, savedAt);
        });
    });
    SyncStarter::instance().startFlush(10);
    co_return QString(number);
}
