/*
 * Sends the queued local operations of one shop to the server, one drain at a time. A drain
 * selects the rows that are due and sends each either alone through applyRow or grouped through
 * bookRun. Both paths use the same stages: readRow takes the columns and the current payload,
 * prepareRow parses it, checks whose it is and marks the row as processing, and settleRow records
 * it as applied, refused or failed. The uploaders registered at construction decide by entity and
 * action which path a row takes.
 */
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
// The booking calls one request carries. Their transaction holds the rows they
// change until the last is booked: a few dozen keep that wait short for other
// tills, while the round trip is shared by all of them.
constexpr qsizetype kCallsPerRequest = 20;

// The text kept as last_error: the backend's code and details where it gave them.
QString failureText(std::exception_ptr error) {
    try {
        // A stored exception can be examined only by throwing it again. The handlers go from the
        // most specific type to the catch-all, so some text always comes back.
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

// Registration and lookup must build the same key: entity "v2_wallets" with action "add" gives
// "v2_wallets/add".
QString handlerKey(const QString& entity, const QString& action) { return entity + QLatin1Char('/') + action; }

// Empty or unreadable text gives no time instead of an error, so a bad timestamp does not fail the
// operation.
std::optional<QDateTime> parseTime(const QVariant& value) {
    const QString text = value.toString().trimmed();
    if (text.isEmpty()) return std::nullopt;
    QDateTime time = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!time.isValid()) time = QDateTime::fromString(text, Qt::ISODate);
    if (!time.isValid()) return std::nullopt;
    return time;
}

// The failure of the call at `index` of a request of several booking calls, as
// its own request would have thrown it; none when it was booked.
std::exception_ptr outcomeFailure(const QVariantList& outcomes, qsizetype index) {
    // A call without an entry in the answer is not taken as booked: with three calls and two
    // outcomes, index 2 fails. An answer that is not a list becomes an empty one, so every call in
    // it fails.
    if (index >= outcomes.size())
        return std::make_exception_ptr(
            BackendError(QStringLiteral("Invalid answer of procedure v2_book_plans"), QStringLiteral("invalid_json")));
    const QVariantMap outcome = outcomes.at(index).toMap();
    const QString code = outcome.value(QStringLiteral("code")).toString();
    // The code alone decides: an entry without one counts as booked.
    if (code.isEmpty()) return nullptr;
    return std::make_exception_ptr(BackendError(outcome.value(QStringLiteral("message")).toString(), code,
                                                outcome.value(QStringLiteral("details")).toString(),
                                                outcome.value(QStringLiteral("hint")).toString()));
}

} // namespace

OutboxSyncService::OutboxSyncService(std::vector<std::unique_ptr<OutboxUploader>> uploaders, Sources sources)
    : m_sources(std::move(sources)) {
    for (std::unique_ptr<OutboxUploader>& uploader : uploaders) addUploader(std::move(uploader));
}

// These names are bound into the drain's selection, so an entity that is absent here is never
// picked up, even if an uploader is registered for it.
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

// Empty when nobody is signed in; the selection then takes only rows that name no acting user.
QString OutboxSyncService::signedInUserId() const {
    const auto user = client().auth().currentUser();
    return user ? user->id.trimmed() : QString();
}

QCoro::Task<QString> OutboxSyncService::localDeviceId() const {
    // The exception surfaces where the task is awaited. Inside row preparation it is caught and
    // fails that row, not the drain.
    if (!m_sources.deviceId) throw StateError(QStringLiteral("No device id source is set for the outbox drain"));
    co_return co_await m_sources.deviceId();
}

// A call that arrives during a drain starts no second one: it waits for the end signal and
// rethrows the stored error, and its own limit and shop id are not used.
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
    // Nothing suspends between the test in flushPending and this line, so two callers on the same
    // thread cannot both start a drain.
    m_running = true;
    m_lastDrainError = nullptr;
    try {
        co_await flushPendingOnce(limit, std::move(shopId));
    } catch (...) {
        // The error is stored instead of escaping at once, so that the flag is cleared and the
        // signal sent after a failure too; otherwise waiting callers would never resume.
        m_lastDrainError = std::current_exception();
    }
    // The flag is cleared before the signal, so a resumed waiter that checks it finds the service
    // idle.
    m_running = false;
    emit drainFinished();
    if (m_lastDrainError) std::rethrow_exception(m_lastDrainError);
}

// The condition is tested again after each signal because another drain may have started before
// this caller resumed.
QCoro::Task<void> OutboxSyncService::waitForIdle() {
    while (m_running) co_await qCoro(this, &OutboxSyncService::drainFinished);
}

QCoro::Task<void> OutboxSyncService::flushPendingOnce(int limit, std::optional<QString> shopIdArg) {
    TavlemDatabaseExecutor& database = TavlemLocalDatabase::instance().openedDatabase();
    QString shopId;
    // An argument takes precedence even when it is blank: the saved shop is then not consulted and
    // the drain ends without work.
    if (shopIdArg)
        shopId = *shopIdArg;
    else if (m_sources.savedShopId)
        shopId = co_await m_sources.savedShopId();
    shopId = shopId.trimmed();
    if (shopId.isEmpty()) co_return;

    LocalOutboxService& outbox = LocalOutboxService::instance();
    // This call and the next come before the selection, so it sees the rows as they leave them.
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
    // Bound values must follow the order of the question marks: the shop, the 13 entities, then
    // the attempt limit, the time, the user and the row limit, 18 in all.
    args << LocalOutboxService::kMaxAttempts << StoreTime::text(now.toUTC()) << user << limit;
    // Pending rows are taken whatever their retry count; failed ones need attempts left and a
    // retry time that has passed. json_valid guards json_extract, which raises an SQL error on
    // malformed text and would stop the whole selection; such a row is selected and fails by
    // itself in prepareRow. Pending rows go first, then those with fewer retries, then older ones,
    // with rowid breaking ties.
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

    // A run of rows whose upload is one booking call goes in one request, up to
    // kCallsPerRequest of them; any other row goes on its own, after the run
    // before it.
    QList<QVariantMap> run;
    // The selected order is kept. For one-call rows A and B, a single row C and a one-call row D,
    // the requests are A with B, then C, then D. An unbroken run of 45 one-call rows is sent as
    // 20, 20 and 5.
    for (const QVariantMap& row : rows) {
        if (isOneCall(row)) {
            run << row;
            // A full run falls through to be sent at once. Its last row is part of that request,
            // which is why the final test in the loop body keeps it from being applied again
            // alone.
            if (run.size() < kCallsPerRequest) continue;
        }
        if (!run.isEmpty()) {
            QList<QVariantMap> booked = std::exchange(run, {});
            co_await bookRun(std::move(booked), user);
        }
        if (!isOneCall(row)) co_await applyRow(row, user);
    }
    // The last run has no following row to trigger it, so it is sent here.
    if (!run.isEmpty()) co_await bookRun(std::move(run), user);
}

bool OutboxSyncService::isOneCall(const QVariantMap& row) const {
    return m_oneCallKinds.contains(
        handlerKey(row.value(QStringLiteral("entity")).toString(), row.value(QStringLiteral("action")).toString()));
}

std::optional<OutboxSyncService::ReadyRow> OutboxSyncService::readRow(const QVariantMap& row) {
    ReadyRow ready;
    ready.shopId = row.value(QStringLiteral("shop_id")).toString();
    ready.operationId = row.value(QStringLiteral("operation_id")).toString();
    ready.entity = row.value(QStringLiteral("entity")).toString();
    ready.action = row.value(QStringLiteral("action")).toString();
    ready.deviceId = row.value(QStringLiteral("device_id")).toString().trimmed();
    ready.createdAt = row.value(QStringLiteral("created_at"));
    // Without both ids the outcome could not be recorded in the outbox, so such a row is skipped.
    if (ready.shopId.isEmpty() || ready.operationId.isEmpty()) return std::nullopt;
    // The payload is read again just before it is applied: an earlier row of
    // this drain (a product or category re-key) may have rewritten it.
    ready.payloadText = row.value(QStringLiteral("payload")).isNull() ? QStringLiteral("{}")
                                                                      : row.value(QStringLiteral("payload")).toString();
    const QVariantMap fresh = TavlemLocalDatabase::instance().openedDatabase().selectOne(
        QStringLiteral("SELECT payload FROM local_outbox_operations WHERE shop_id = ? AND operation_id = ? LIMIT 1"),
        {ready.shopId, ready.operationId});
    // The payload from the selection stays in use if the row is no longer found or its stored
    // payload is null.
    if (!fresh.isEmpty() && !fresh.value(QStringLiteral("payload")).isNull())
        ready.payloadText = fresh.value(QStringLiteral("payload")).toString();
    return ready;
}

// Completes the row in place. False means the operation belongs to another user and must be left
// as it is, without settling; an exception means the caller must settle it as failed.
QCoro::Task<bool> OutboxSyncService::prepareRow(ReadyRow& row, QString signedInUser) {
    if (row.deviceId.isEmpty()) row.deviceId = co_await localDeviceId();
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(row.payloadText.toUtf8(), &parseError);
    if (parseError.error != QJsonParseError::NoError)
        throw InvalidArgumentError(QStringLiteral("بيانات العملية ليست JSON صالحًا: %1").arg(parseError.errorString()));
    if (!document.isObject()) throw InvalidArgumentError(QStringLiteral("بيانات العملية ليست كائن JSON"));
    row.payload = document.object().toVariantMap();

    // MIN without grouping gives one row even when no audit entry matches; its null value then
    // becomes no time at all.
    const QVariantMap audit = TavlemLocalDatabase::instance().openedDatabase().selectOne(
        QStringLiteral("SELECT MIN(happened_at) AS happened_at FROM v2_audit_logs "
                       "WHERE shop_id = ? AND operation_id = ? AND action = ?"),
        {row.shopId, row.operationId, row.action});
    row.prepared = ClientOperationTime::prepare(row.payload, row.action, parseTime(row.createdAt),
                                                parseTime(audit.value(QStringLiteral("happened_at"))));

    const QString actor = row.prepared.value(QStringLiteral("actorUserId")).toString().trimmed();
    // Repeats the selection's test on the payload as it stands now, since the text was read again
    // and prepared after the selection.
    if (!actor.isEmpty() && actor != signedInUser) co_return false;
    // Marked only after all checks, so a row left for another user keeps its status.
    LocalOutboxService::instance().markProcessing(row.operationId, row.shopId);
    co_return true;
}

// Records one result for the row: applied, refused or failed. A null failure means that the upload
// went through.
QCoro::Task<void> OutboxSyncService::settleRow(const ReadyRow& row, std::exception_ptr failure) {
    LocalOutboxService& outbox = LocalOutboxService::instance();
    if (!failure) {
        try {
            outbox.markApplied(row.operationId, row.shopId);
        } catch (...) {
            // If the applied mark cannot be stored, the error takes the place of the success and
            // the row goes down the failure path below.
            failure = std::current_exception();
        }
    }
    if (!failure) {
        // The hook runs after the row is marked applied, so an error from it is only logged and
        // does not bring the upload back.
        if (m_appliedHook) {
            try {
                co_await m_appliedHook(row.action, row.operationId, row.shopId);
            } catch (const std::exception& e) {
                tlog::warn(kTag, QStringLiteral("after-apply refresh failed operation_id=%1 action=%2 error=%3")
                                     .arg(row.operationId, row.action, errorText(e)));
            }
        }
        co_return;
    }
    try {
        // Thrown again to separate a refusal from other failures. The empty catch-all lets the
        // others continue to markFailed below.
        std::rethrow_exception(failure);
    } catch (const OperationRefused& e) {
        tlog::warn(kTag, QStringLiteral("refused shop_id=%1 operation_id=%2 entity=%3 action=%4 error=%5")
                             .arg(row.shopId, row.operationId, row.entity, row.action, e.message()));
        outbox.markRefused(e.message(), row.operationId, row.shopId);
        emit operationRefused(row.action, row.payload, e.message());
        co_return;
    } catch (...) {}
    const QString error = failureText(failure);
    tlog::error(kTag, QStringLiteral("apply failed shop_id=%1 operation_id=%2 entity=%3 action=%4 error=%5")
                          .arg(row.shopId, row.operationId, row.entity, row.action, error));
    outbox.markFailed(error, row.operationId, row.shopId);
}

// Uploads a single row. Any error is kept and settled after the try block, because a catch handler
// cannot contain co_await.
QCoro::Task<void> OutboxSyncService::applyRow(QVariantMap queued, QString signedInUser) {
    std::optional<ReadyRow> row = readRow(queued);
    if (!row) co_return;
    std::exception_ptr failure;
    try {
        if (!co_await prepareRow(*row, signedInUser)) co_return;
        // Audit rows and kinds that book a plan skip this registration. For the rest it is awaited
        // before the upload, so if it fails nothing is uploaded and the row is settled as failed.
        if (row->entity != QLatin1String("v2_audit_logs") &&
            !m_bookingHandlers.contains(handlerKey(row->entity, row->action)))
            co_await registerMovementContext(row->shopId, row->operationId, row->deviceId, row->action, row->prepared);
        const bool handled = co_await applyOperation(row->action, row->deviceId, row->entity, row->operationId,
                                                     row->prepared, row->shopId);
        if (!handled)
            throw StateError(QStringLiteral("لا يوجد رفع معروف لهذه العملية: %1/%2").arg(row->entity, row->action));
    } catch (...) {
        failure = std::current_exception();
    }
    co_await settleRow(*row, failure);
}

// Works in three steps: prepare every row and collect its call, send all calls in one request,
// then settle each row by its own outcome. One row's failure in preparation does not stop the
// others.
QCoro::Task<void> OutboxSyncService::bookRun(QList<QVariantMap> queued, QString signedInUser) {
    struct Booking {
        ReadyRow row;
        qsizetype call = -1; // its call's place in the request; -1 when its plan books nothing
    };
    QList<Booking> bookings;
    QVariantList calls;
    for (const QVariantMap& entry : std::as_const(queued)) {
        std::optional<ReadyRow> row = readRow(entry);
        if (!row) continue;
        std::exception_ptr failure;
        try {
            if (!co_await prepareRow(*row, signedInUser)) continue;
            // The operation is booked under the id of the device that uploads it.
            const QString uploader = co_await localDeviceId();
            Booking booking{*row};
            if (const auto call =
                    PlanUpload::call({row->action, row->operationId, row->shopId, uploader}, row->prepared)) {
                // The index is read before the call is appended, so it equals the call's position
                // in the request. Three rows of which the second books nothing get 0, -1 and 1.
                booking.call = calls.size();
                calls << QVariantMap{{QStringLiteral("procedure"), call->procedure},
                                     {QStringLiteral("args"), call->args}};
            }
            bookings << booking;
        } catch (...) {
            failure = std::current_exception();
        }
        // A row that failed in preparation is settled here and is not among the bookings, so it is
        // not settled a second time below.
        if (failure) co_await settleRow(*row, failure);
    }

    QVariantList outcomes;
    std::exception_ptr requestFailure;
    // When no plan books anything there is no request, and the rows are settled as applied.
    if (!calls.isEmpty()) {
        try {
            const QVariantMap args{{QStringLiteral("p_calls"), calls}};
            QCoro::Task<QVariant> request = client().rpc(QStringLiteral("v2_book_plans"), args);
            outcomes = (co_await std::move(request)).toList();
        } catch (...) {
            requestFailure = std::current_exception();
        }
    }
    for (const Booking& booking : std::as_const(bookings)) {
        std::exception_ptr failure;
        // A failed request fails every row that had a call in it; otherwise each gets the outcome
        // at its own index. Rows without a call succeed either way.
        if (booking.call >= 0) failure = requestFailure ? requestFailure : outcomeFailure(outcomes, booking.call);
        co_await settleRow(booking.row, failure);
    }
}

QCoro::Task<void> OutboxSyncService::registerMovementContext(QString shopId, QString operationId, QString deviceId,
                                                             QString action, QVariantMap payload) {
    QVariantMap args{{QStringLiteral("p_shop_id"), shopId},
                     {QStringLiteral("p_operation_id"), operationId},
                     {QStringLiteral("p_device_id"), deviceId}};
    const QVariantMap context = PlanUpload::movementContext(action, payload);
    // Context keys become procedure arguments by prefix, so "reason" is sent as "p_reason".
    // Inserting replaces an existing entry, so a context key named shop_id would override the
    // argument set above.
    for (auto it = context.cbegin(); it != context.cend(); ++it)
        args.insert(QStringLiteral("p_") + it.key(), it.value());
    co_await client().rpc(QStringLiteral("v2_register_movement_context"), args);
}

// The handler map keeps plain pointers while m_uploaders owns the objects. Moving the unique_ptr
// at the end does not move the uploader itself, so the pointers stay valid. If two uploaders name
// the same kind, the later one replaces the earlier in the map.
void OutboxSyncService::addUploader(std::unique_ptr<OutboxUploader> uploader) {
    uploader->attach(*this);
    for (const OutboxUploader::Kind& kind : uploader->kinds()) {
        m_handlers.insert(handlerKey(kind.entity, kind.action), uploader.get());
        // booksPlan keeps applyRow from registering a movement context, while oneCall sends the
        // row to bookRun, which builds the call itself and does not use the uploader's upload.
        if (kind.booksPlan) m_bookingHandlers.insert(handlerKey(kind.entity, kind.action));
        if (kind.oneCall) m_oneCallKinds.insert(handlerKey(kind.entity, kind.action));
    }
    m_uploaders.push_back(std::move(uploader));
}

QCoro::Task<bool> OutboxSyncService::applyOperation(QString action, QString deviceId, QString entity,
                                                    QString operationId, QVariantMap payload, QString shopId) {
    // An unknown key gives a null pointer. The false returned for it makes applyRow fail the row
    // with an error that names the entity and action.
    OutboxUploader* uploader = m_handlers.value(handlerKey(entity, action));
    if (!uploader) co_return false;
    // Named, not a temporary of the co_await expression (GCC 12 destroys such a temporary twice).
    QCoro::Task<void> upload = uploader->upload({entity, action, operationId, payload, shopId, deviceId});
    co_await std::move(upload);
    co_return true;
}
