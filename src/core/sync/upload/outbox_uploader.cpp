/*
 * Replays one queued row at a time by looking up its entity and action among the steps stored at
 * registration. The kinds list announces what an uploader takes, while the step table holds only
 * the kinds that have code to run here. Steps reach the server, the device id and the user through
 * the attached drain, so attach must come before the first step that needs them; registering kinds
 * needs no drain.
 */
#include "sync/upload/outbox_uploader.h"

#include "remote/backend_client.h"
#include "sync/outbox_payload.h"
#include "sync/upload/plan_upload.h"

namespace {
QString kindKey(const QString& entity, const QString& action) { return entity + QLatin1Char('/') + action; }
} // namespace

QCoro::Task<void> OutboxUploader::upload(OutboxRow row) {
    const Step step = m_steps.value(kindKey(row.entity, row.action));
    // An unknown key gives an empty function, so a kind registered without a step also ends here.
    if (!step) throw StateError(QStringLiteral("لا يوجد رفع معروف لهذه العملية: %1/%2").arg(row.entity, row.action));
    QCoro::Task<void> task = step(std::move(row));
    co_await std::move(task);
}

void OutboxUploader::take(const QString& entity, const QString& action, Step step) {
    // Registering a kind twice would list it twice, though the newer step replaces the older one.
    m_kinds.append({entity, action, false});
    m_steps.insert(kindKey(entity, action), std::move(step));
}

void OutboxUploader::takeBooking(const QString& entity, const QString& action) {
    m_kinds.append({entity, action, true, true});
}

void OutboxUploader::takeBooking(const QString& entity, const QString& action, Step step) {
    m_kinds.append({entity, action, true});
    m_steps.insert(kindKey(entity, action), std::move(step));
}

OutboxDrainAccess& OutboxUploader::drain() const {
    if (!m_drain) throw StateError(QStringLiteral("An outbox uploader runs without its drain"));
    return *m_drain;
}

BackendClient& OutboxUploader::client() const { return drain().client(); }

QString OutboxUploader::signedInUserId() const { return drain().signedInUserId(); }

QCoro::Task<QString> OutboxUploader::localDeviceId() const { co_return co_await drain().localDeviceId(); }

QCoro::Task<void> OutboxUploader::registerMovementContext(QString shopId, QString operationId, QString deviceId,
                                                          QString action, QVariantMap payload) {
    co_await drain().registerMovementContext(std::move(shopId), std::move(operationId), std::move(deviceId),
                                             std::move(action), std::move(payload));
}

QCoro::Task<void> OutboxUploader::book(QString action, QString operationId, QVariantMap payload, QString shopId) {
    const QString deviceId = co_await localDeviceId();
    // The braces fill Operation by position and its fields are all strings, so a swapped pair
    // would still compile. A payload that books nothing sends no request and ends normally.
    if (const auto call = PlanUpload::call({action, operationId, shopId, deviceId}, payload))
        co_await client().rpc(call->procedure, call->args);
}

QCoro::Task<QString> OutboxUploader::serverIdForDocument(QString table, QString docId, QString shopId) {
    if (OutboxPayload::looksLikeUuid(docId)) co_return docId;
    const auto rows = co_await client()
                          .from(table)
                          .select(QStringLiteral("id"))
                          .eq(QStringLiteral("shop_id"), shopId)
                          .eq(QStringLiteral("firebase_doc_id"), docId)
                          .limit(1)
                          .rows();
    co_return rows.isEmpty() ? QString() : rows.first().value(QStringLiteral("id")).toString();
}
