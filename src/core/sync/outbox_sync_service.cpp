#include "sync/outbox_sync_service.h"

#include "errors/tavlem_error.h"
#include "local_db/local_outbox_service.h"
#include "local_db/store_time.h"
#include "local_db/tavlem_local_database.h"
#include "models/client_operation_time.h"
#include "remote/backend_client.h"
#include "sync/category_sync_identity.h"
#include "sync/upload/outbox_uploaders.h"
#include "sync/upload/plan_upload.h"
#include "utils/log.h"

#include <QCoroSignal>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

const QString kTag = QStringLiteral("OutboxSync");

// The text kept as last_error: the backend's code and details where it gave them.
QString failureText(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const BackendError& e) {
        QStringList parts;
        if (!e.code().isEmpty()) parts << e.code();
        parts << e.message();
        if (!e.details().isEmpty()) parts << e.details();
        return parts.join(QLatin1Char(' '));
    } catch (const std::exception& e) {
        return errorText(e);
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

QString handlerKey(const QString& entity, const QString& action) { return entity + QLatin1Char('/') + action; }

std::optional<QDateTime> parseTime(const QVariant& value) {
    const QString text = value.toString().trimmed();
    if (text.isEmpty()) return std::nullopt;
    QDateTime time = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!time.isValid()) time = QDateTime::fromString(text, Qt::ISODate);
    if (!time.isValid()) return std::nullopt;
    return time;
}

} // namespace

OutboxSyncService::OutboxSyncService(std::vector<std::unique_ptr<OutboxUploader>> uploaders, Sources sources)
    : m_sources(std::move(sources)) {
    for (std::unique_ptr<OutboxUploader>& uploader : uploaders) addUploader(std::move(uploader));
}

const QStringList& OutboxSyncService::uploadEntities() {
    static const QStringList entities{QStringLiteral("v2_products"),   QStringLiteral("v2_categories"),
                                      QStringLiteral("v2_customers"),  QStringLiteral("v2_transactions"),
                                      QStringLiteral("v2_warehouses"), QStringLiteral("v2_warehouse_categories"),
                                      QStringLiteral("v2_invoices"),   QStringLiteral("v2_wallets"),
                                      QStringLiteral("v2_machines"),   QStringLiteral("v2_maintenance_jobs"),
                                      QStringLiteral("v2_treasuries"), QStringLiteral("v2_treasury_links"),
                                      QStringLiteral("v2_audit_logs")};
    return entities;
}

BackendClient& OutboxSyncService::client() const { return m_client ? *m_client : BackendClient::instance(); }

QString OutboxSyncService::signedInUserId() const {
    const auto user = client().auth().currentUser();
    return user ? user->id.trimmed() : QString();
}

QCoro::Task<QString> OutboxSyncService::localDeviceId() const {
    if (!m_sources.deviceId) throw StateError(QStringLiteral("No device id source is set for the outbox drain"));
    co_return co_await m_sources.deviceId();
}

QCoro::Task<void> OutboxSyncService::flushPending(int limit, std::optional<QString> shopId) {
    if (m_running) {
        // Share the running drain, its outcome included.
        co_await qCoro(this, &OutboxSyncService::drainFinished);
        if (m_lastDrainError) std::rethrow_exception(m_lastDrainError);
        co_return;
    }
    co_await runDrain(limit, std::move(shopId));
}

QCoro::Task<void> OutboxSyncService::runDrain(int limit, std::optional<QString> shopId) {
    m_running = true;
    m_lastDrainError = nullptr;
    try {
        co_await flushPendingOnce(limit, std::move(shopId));
    } catch (...) {
        m_lastDrainError = std::current_exception();
    }
    m_running = false;
    emit drainFinished();
    if (m_lastDrainError) std::rethrow_exception(m_lastDrainError);
}

QCoro::Task<void> OutboxSyncService::waitForIdle() {
    while (m_running) co_await qCoro(this, &OutboxSyncService::drainFinished);
}

QCoro::Task<void> OutboxSyncService::flushPendingOnce(int limit, std::optional<QString> shopIdArg) {
    TavlemDatabaseExecutor& database = TavlemLocalDatabase::instance().openedDatabase();
    QString shopId;
    if (shopIdArg)
        shopId = *shopIdArg;
    else if (m_sources.savedShopId)
        shopId = co_await m_sources.savedShopId();
    shopId = shopId.trimmed();
    if (shopId.isEmpty()) co_return;

    LocalOutboxService& outbox = LocalOutboxService::instance();
    outbox.recoverInterruptedOperations(shopId);
    CategorySyncIdentity::retryNameConflicts(database, shopId);

    // Rows queued by another signed-in user are left out of the selection so
    // that they do not take the places of this user's rows.
    const QString user = signedInUserId();
    const QDateTime now = m_clock ? m_clock() : QDateTime::currentDateTimeUtc();
    QStringList placeholders;
    QVariantList args{shopId};
    for (const QString& entity : uploadEntities()) {
        placeholders << QStringLiteral("?");
        args << entity;
    }
    args << LocalOutboxService::kMaxAttempts << StoreTime::text(now.toUTC()) << user << limit;
    const QList<QVariantMap> rows = database.select(
        QStringLiteral(
            "SELECT id, shop_id, device_id, operation_id, entity, action, payload, created_at "
            "FROM local_outbox_operations "
            "WHERE shop_id = ? AND entity IN (%1) "
            "AND (status = 'pending' OR (status = 'failed' AND retry_count < ? "
            "     AND (next_retry_at IS NULL OR datetime(next_retry_at) <= datetime(?)))) "
            "AND COALESCE(TRIM(CASE WHEN json_valid(payload) THEN json_extract(payload, '$.actorUserId') END), '') "
            "    IN ('', ?) "
            "ORDER BY CASE WHEN status = 'pending' THEN 0 ELSE 1 END, retry_count ASC, created_at ASC, rowid ASC "
            "LIMIT ?")
            .arg(placeholders.join(QLatin1Char(','))),
        args);

    for (const QVariantMap& row : rows) co_await applyRow(row, shopId, user);
}

QCoro::Task<void> OutboxSyncService::applyRow(QVariantMap row, QString shopId, QString signedInUser) {
    LocalOutboxService& outbox = LocalOutboxService::instance();
    const QString rowShop = row.value(QStringLiteral("shop_id")).toString();
    const QString operationId = row.value(QStringLiteral("operation_id")).toString();
    const QString entity = row.value(QStringLiteral("entity")).toString();
    const QString action = row.value(QStringLiteral("action")).toString();
    QString deviceId = row.value(QStringLiteral("device_id")).toString().trimmed();
    if (rowShop.isEmpty() || operationId.isEmpty()) co_return;

    // The payload is read again just before it is applied: an earlier row of
    // this drain (a product or category re-key) may have rewritten it.
    TavlemDatabaseExecutor& database = TavlemLocalDatabase::instance().openedDatabase();
    QString payloadText = row.value(QStringLiteral("payload")).isNull()
                              ? QStringLiteral("{}")
                              : row.value(QStringLiteral("payload")).toString();
    const QVariantMap fresh = database.selectOne(
        QStringLiteral("SELECT payload FROM local_outbox_operations WHERE shop_id = ? AND operation_id = ? LIMIT 1"),
        {rowShop, operationId});
    if (!fresh.isEmpty() && !fresh.value(QStringLiteral("payload")).isNull())
        payloadText = fresh.value(QStringLiteral("payload")).toString();

    std::exception_ptr failure;
    std::optional<QString> refusal;
    QVariantMap rowPayload;
    try {
        if (deviceId.isEmpty()) deviceId = co_await localDeviceId();
        QJsonParseError parseError;
        const QJsonDocument document = QJsonDocument::fromJson(payloadText.toUtf8(), &parseError);
        if (parseError.error != QJsonParseError::NoError)
            throw InvalidArgumentError(
                QStringLiteral("بيانات العملية ليست JSON صالحًا: %1").arg(parseError.errorString()));
        if (!document.isObject()) throw InvalidArgumentError(QStringLiteral("بيانات العملية ليست كائن JSON"));
        rowPayload = document.object().toVariantMap();
        const QVariantMap& payload = rowPayload;

        const QVariantMap audit =
            database.selectOne(QStringLiteral("SELECT MIN(happened_at) AS happened_at FROM v2_audit_logs "
                                              "WHERE shop_id = ? AND operation_id = ? AND action = ?"),
                               {rowShop, operationId, action});
        const QVariantMap prepared =
            ClientOperationTime::prepare(payload, action, parseTime(row.value(QStringLiteral("created_at"))),
                                         parseTime(audit.value(QStringLiteral("happened_at"))));

        const QString actor = prepared.value(QStringLiteral("actorUserId")).toString().trimmed();
        if (!actor.isEmpty() && actor != signedInUser) co_return;

        outbox.markProcessing(operationId, rowShop);
        if (entity != QLatin1String("v2_audit_logs") && !m_bookingHandlers.contains(handlerKey(entity, action)))
            co_await registerMovementContext(rowShop, operationId, deviceId, action, prepared);

        const bool handled = co_await applyOperation(action, deviceId, entity, operationId, prepared, rowShop);
        if (!handled) throw StateError(QStringLiteral("لا يوجد رفع معروف لهذه العملية: %1/%2").arg(entity, action));
        outbox.markApplied(operationId, rowShop);
        if (m_appliedHook) {
            try {
                co_await m_appliedHook(action, operationId, rowShop);
            } catch (const std::exception& e) {
                tlog::warn(kTag, QStringLiteral("after-apply refresh failed operation_id=%1 action=%2 error=%3")
                                     .arg(operationId, action, errorText(e)));
            }
        }
    } catch (const OperationRefused& e) {
        refusal = e.message();
    } catch (...) {
        failure = std::current_exception();
    }
    if (refusal) {
        tlog::warn(kTag, QStringLiteral("refused shop_id=%1 operation_id=%2 entity=%3 action=%4 error=%5")
                             .arg(rowShop, operationId, entity, action, *refusal));
        outbox.markRefused(*refusal, operationId, rowShop);
        emit operationRefused(action, rowPayload, *refusal);
    }
    if (failure) {
        const QString error = failureText(failure);
        tlog::error(kTag, QStringLiteral("apply failed shop_id=%1 operation_id=%2 entity=%3 action=%4 error=%5")
                              .arg(rowShop, operationId, entity, action, error));
        outbox.markFailed(error, operationId, rowShop);
    }
    Q_UNUSED(shopId);
}

QCoro::Task<void> OutboxSyncService::registerMovementContext(QString shopId, QString operationId, QString deviceId,
                                                             QString action, QVariantMap payload) {
    QVariantMap args{{QStringLiteral("p_shop_id"), shopId},
                     {QStringLiteral("p_operation_id"), operationId},
                     {QStringLiteral("p_device_id"), deviceId}};
    const QVariantMap context = PlanUpload::movementContext(action, payload);
    for (auto it = context.cbegin(); it != context.cend(); ++it)
        args.insert(QStringLiteral("p_") + it.key(), it.value());
    co_await client().rpc(QStringLiteral("v2_register_movement_context"), args);
}

void OutboxSyncService::addUploader(std::unique_ptr<OutboxUploader> uploader) {
    uploader->attach(*this);
    for (const OutboxUploader::Kind& kind : uploader->kinds()) {
        m_handlers.insert(handlerKey(kind.entity, kind.action), uploader.get());
        if (kind.booksPlan) m_bookingHandlers.insert(handlerKey(kind.entity, kind.action));
    }
    m_uploaders.push_back(std::move(uploader));
}

QCoro::Task<bool> OutboxSyncService::applyOperation(QString action, QString deviceId, QString entity,
                                                    QString operationId, QVariantMap payload, QString shopId) {
    OutboxUploader* uploader = m_handlers.value(handlerKey(entity, action));
    if (!uploader) co_return false;
    // Named, not a temporary of the co_await expression (GCC 12 destroys such a temporary twice).
    QCoro::Task<void> upload = uploader->upload({entity, action, operationId, payload, shopId, deviceId});
    co_await std::move(upload);
    co_return true;
}
