// Upload of audit entries, which are only ever appended.
#include "sync/upload/audit_log_uploader.h"

#include "local_db/store_time.h"
#include "remote/backend_client.h"
#include "sync/outbox_payload.h"

using namespace OutboxPayload;

// Turns one outbox entry into a single v2_audit_logs row keyed by the entry's docId, filling a
// missing device, operation or time from this device, the outbox entry and the clock.
QCoro::Task<void> AuditLogUploader::upsertAuditLog(QString operationId, QVariantMap payload, QString shopId) {
    const QString docId = trimmedText(payload, QStringLiteral("docId"));
    const QVariant auditValue = payload.value(QStringLiteral("audit"));
    // A value of another type would become an empty map in toMap() below and end the method
    // quietly as if there were nothing to send, so it is refused here. A missing audit is no error
    // and stops at the empty check.
    if (isPresent(payload, QStringLiteral("audit")) && auditValue.typeId() != QMetaType::QVariantMap)
        throw InvalidArgumentError(QStringLiteral("بيانات سجل النشاط ليست كائنًا"));
    const QVariantMap audit = auditValue.toMap();
    // Ends normally with nothing written, since a row needs both its key and its content.
    if (docId.isEmpty() || audit.isEmpty()) co_return;
    QString deviceId = trimmedText(audit, QStringLiteral("device_id"));
    // The device named in the entry wins, and the local one is looked up just when that name is
    // blank.
    if (deviceId.isEmpty()) deviceId = co_await localDeviceId();
    QString auditOperation = trimmedText(audit, QStringLiteral("operation_id"));
    // An entry with operation_id "op-7" sent under outbox operation "op-9" is stored with "op-7";
    // with a blank one it is stored with "op-9".
    if (auditOperation.isEmpty()) auditOperation = operationId;
    // Read once, so an entry without its own happened_at gets the same time there as in updated_at
    // and server_updated_at.
    const QString now = StoreTime::utcNow();
    // The id is also the conflict key of the upsert below, so docId has to stay the same when an
    // entry is sent again.
    const QVariantMap row{{QStringLiteral("id"), docId},
                          {QStringLiteral("shop_id"), shopId},
                          {QStringLiteral("entity"), text(audit, QStringLiteral("entity"))},
                          {QStringLiteral("entity_id"), text(audit, QStringLiteral("entity_id"))},
                          {QStringLiteral("action"), text(audit, QStringLiteral("action"))},
                          {QStringLiteral("summary"), textOrNull(audit, QStringLiteral("summary"))},
                          {QStringLiteral("actor_user_id"), trimmedOrNull(audit, QStringLiteral("actor_user_id"))},
                          {QStringLiteral("auth_user_id"), trimmedOrNull(audit, QStringLiteral("auth_user_id"))},
                          {QStringLiteral("actor_member_id"), trimmedOrNull(audit, QStringLiteral("actor_member_id"))},
                          {QStringLiteral("actor_name"), textOrNull(audit, QStringLiteral("actor_name"))},
                          {QStringLiteral("actor_email"), textOrNull(audit, QStringLiteral("actor_email"))},
                          {QStringLiteral("actor_role"), textOrNull(audit, QStringLiteral("actor_role"))},
                          {QStringLiteral("device_id"), deviceId},
                          {QStringLiteral("operation_id"), auditOperation},
                          {QStringLiteral("happened_at"), text(audit, QStringLiteral("happened_at"), now)},
                          {QStringLiteral("updated_at"), now},
                          {QStringLiteral("server_updated_at"), now},
                          {QStringLiteral("is_deleted"), false},
                          {QStringLiteral("deleted_at"), QVariant()}};
    // Audit rows are only ever appended: a replay leaves the stored row as it is.
    co_await client().from(QStringLiteral("v2_audit_logs")).upsert(row, QStringLiteral("id"), true).minimal().execute();
}

AuditLogUploader::AuditLogUploader() {
    take(QStringLiteral("v2_audit_logs"), QStringLiteral("upsert_audit_log"), &AuditLogUploader::upsertAuditLog);
}
