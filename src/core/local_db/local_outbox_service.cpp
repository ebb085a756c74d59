/*
 * Moves queued operations through their states with SQL on local_outbox_operations and answers
 * questions about what is still unsent. An upload is marked processing and then ends as applied,
 * as failed with a time for its next try, or as a dead letter; the wording of the error decides
 * whether a failure can ever use up the attempts. The sending itself is left to a callback, which
 * must be set before a flush does anything. Readers that need ids decode the JSON payload of each
 * row, and those that decode pass over a payload that is not an object, except the id rewrite,
 * which throws. The state lives in the table, so the object itself holds just the two callbacks
 * and the random source.
 */
#include "local_db/local_outbox_service.h"

#include "errors/tavlem_error.h"
#include "local_db/store_time.h"
#include "local_db/tavlem_local_database.h"
#include "utils/json_text.h"
#include "utils/log.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

// Keep these in lower case: both users lower the error text but not the fragment, so a capital
// letter here would never match. The list serves isNetworkFailureText and the SQL of
// makeNetworkFailuresDue, which keeps the two in agreement on what counts as a network failure.
const QStringList kRetryableFragments = {
    QStringLiteral("socketexception"), QStringLiteral("failed host lookup"), QStringLiteral("clientexception"),
    QStringLiteral("connection"),      QStringLiteral("timed out"),          QStringLiteral("network"),
};

// Matched exactly against the action column by hasUnappliedInvoiceCreateInDatabase. An action that
// creates invoices but is not listed here goes unnoticed by that check.
const QStringList kInvoiceCreateActions = {
    QStringLiteral("create_sale_invoice"),     QStringLiteral("create_cash_audit_invoice"),
    QStringLiteral("create_sale_return"),      QStringLiteral("create_expense_return"),
    QStringLiteral("create_purchase_invoice"),
};

// The error says the server was not reached (or did not answer), not that it refused.
bool isNetworkFailureText(const QString& error) {
    // A plain substring test: "Connection refused" matches through "connection", and so does any
    // longer message holding that word. An empty text matches nothing.
    const QString lower = error.toLower();
    for (const QString& fragment : kRetryableFragments)
        if (lower.contains(fragment)) return true;
    return false;
}

// The payload as an object, or nothing when it is not JSON or not an object.
std::optional<QVariantMap> decodePayload(const QVariant& stored) {
    // A null column counts as an empty object, so the row is kept with no keys. An empty but
    // non-null text fails to parse and gives nullopt.
    const QByteArray text = stored.isNull() ? QByteArray("{}") : stored.toString().toUtf8();
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(text, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) return std::nullopt;
    return document.object().toVariantMap();
}

// Missing, null and blank values all come out as an empty string, so callers need one isEmpty test
// to reject an unusable id.
QString trimmedText(const QVariant& value) { return value.isNull() ? QString() : value.toString().trimmed(); }

// The first value of `keys` that is present and not null.
QVariant firstPresent(const QVariantMap& map, const QStringList& keys) {
    for (const QString& key : keys) {
        const QVariant value = map.value(key);
        // An empty string is present and not null, so it ends the search and the later keys are
        // not tried.
        if (value.isValid() && !value.isNull()) return value;
    }
    return {};
}

// Walks maps and lists to any depth and returns a changed copy. Only values equal to `from` as a
// whole change: with from "p1" and to "p9", "p1" becomes "p9" while "p10" and "see p1" stay. Map
// keys are left alone, and so are numbers, booleans and nulls.
QVariant replaceWholeString(const QVariant& value, const QString& from, const QString& to) {
    switch (value.typeId()) {
    case QMetaType::QVariantMap: {
        QVariantMap map = value.toMap();
        for (auto it = map.begin(); it != map.end(); ++it) it.value() = replaceWholeString(it.value(), from, to);
        return map;
    }
    case QMetaType::QVariantList: {
        QVariantList list = value.toList();
        for (QVariant& item : list) item = replaceWholeString(item, from, to);
        return list;
    }
    case QMetaType::QString:
        return value.toString() == from ? QVariant(to) : value;
    default:
        return value;
    }
}

} // namespace

QString LocalOutboxService::encodePayload(const QVariantMap& payload) {
    return QString::fromUtf8(JsonText::compact(payload));
}

bool LocalOutboxState::isApplied() const { return status == QLatin1String("applied"); }

// True for a row that will be tried again as well as for one given up; compare status with
// "dead_letter" to tell them apart.
bool LocalOutboxState::isFailed() const {
    return status == QLatin1String("failed") || status == QLatin1String("dead_letter");
}

// Looks at the error text alone, not at the status. markProcessing leaves last_error in place, so
// an operation being sent again can still answer true here; read it together with isFailed.
bool LocalOutboxState::isRetryableFailure() const { return isNetworkFailureText(lastError.value_or(QString())); }

LocalOutboxService& LocalOutboxService::instance() {
    static LocalOutboxService service;
    return service;
}

QString LocalOutboxService::generateUuidV4() {
    quint8 bytes[16];
    for (quint8& byte : bytes) byte = static_cast<quint8>(m_random->bounded(256));
    // Sets the high four bits to version 4 and keeps the random low four: 0xAB becomes 0x4B. Byte
    // 6 is hex digits 12 and 13, so the third group starts with 4.
    bytes[6] = (bytes[6] & 0x0F) | 0x40;
    // Sets the top two bits to the variant 10: 0xFF becomes 0xBF. The fourth group therefore
    // starts with 8, 9, a or b.
    bytes[8] = (bytes[8] & 0x3F) | 0x80;
    const QString hex = QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(bytes), 16).toHex());
    return hex.mid(0, 8) + QLatin1Char('-') + hex.mid(8, 4) + QLatin1Char('-') + hex.mid(12, 4) + QLatin1Char('-') +
           hex.mid(16, 4) + QLatin1Char('-') + hex.mid(20, 12);
}

void LocalOutboxService::setSignedInUserIdProvider(std::function<QVariant()> provider) {
    m_signedInUserId = std::move(provider);
}

// Asks the provider on every call and stores nothing, so a change of user shows at once.
QVariant LocalOutboxService::signedInUserId() const { return m_signedInUserId ? m_signedInUserId() : QVariant(); }

void LocalOutboxService::setFlush(Flush flush) { m_flush = std::move(flush); }

void LocalOutboxService::startFlush(int limit) {
    // A copy of the callback and the limit are passed as parameters because those live in the
    // coroutine's own frame. Captures would belong to the temporary lambda, which is gone once
    // this statement ends, while the coroutine may still be suspended. Exceptions have to be
    // caught inside, since nobody awaits the returned task.
    if (!m_flush) return;
    // The task starts at once and outlives this call.
    [](Flush flush, int count) -> QCoro::Task<void> {
        try {
            co_await flush(count);
        } catch (const std::exception& e) {
            tlog::warn(QStringLiteral("OutboxSync"), QStringLiteral("flush failed: %1").arg(errorText(e)));
        } catch (...) {
            tlog::warn(QStringLiteral("OutboxSync"), QStringLiteral("flush failed: unknown error"));
        }
    }(m_flush, limit);
}

QCoro::Task<void> LocalOutboxService::flush(int limit) {
    if (m_flush) co_await m_flush(limit);
}

// Leaves retry_count, next_retry_at and last_error as they were; the outcome is written by a later
// mark.
void LocalOutboxService::markProcessing(const QString& operationId, const QString& shopId) {
    writeUploadMark(QStringLiteral("UPDATE local_outbox_operations SET status = 'processing', updated_at = ? "
                                   "WHERE shop_id = ? AND operation_id = ?"),
                    {StoreTime::utcNow(), shopId, operationId});
}

// The row stays in the table as applied, with its retry_count, so getOperationState can still
// report the success to a writer that waits for it.
void LocalOutboxService::markApplied(const QString& operationId, const QString& shopId) {
    writeUploadMark(QStringLiteral("UPDATE local_outbox_operations SET status = 'applied', next_retry_at = NULL, "
                                   "last_error = NULL, updated_at = ? WHERE shop_id = ? AND operation_id = ?"),
                    {StoreTime::utcNow(), shopId, operationId});
}

void LocalOutboxService::writeUploadMark(const QString& sql, const QVariantList& args) {
    auto& database = TavlemLocalDatabase::instance().openedDatabase();
    // These marks do not wait for the disk. Should a power cut take one, the
    // row is as it was before its upload and is uploaded again: the same as
    // after the application stops between an upload and its mark, which the
    // uploads already allow (each is safe to replay).
    database.transactionWithoutDiskWait([&] { database.execute(sql, args); });
}

// Reads the stored count, adds one and picks the new state from the result. With 11 stored, a
// non-network error gives 12 and the row becomes a dead letter; a network error is capped at 11
// and the row stays failed with a new retry time.
void LocalOutboxService::markFailed(const QString& error, const QString& operationId, const QString& shopId) {
    auto& database = TavlemLocalDatabase::instance().openedDatabase();
    const DbRow row = database.selectOne(
        QStringLiteral(
            "SELECT retry_count FROM local_outbox_operations WHERE shop_id = ? AND operation_id = ? LIMIT 1"),
        {shopId, operationId});
    // The operation may have been dropped by discardOperation in the meantime; there is then
    // nothing to count.
    if (row.isEmpty()) return;
    bool ok = false;
    qint64 stored = row.value(QStringLiteral("retry_count")).toString().toLongLong(&ok);
    // A null or non-numeric count starts again from 0, which makes this failure the first attempt.
    if (!ok) stored = 0;
    qint64 attempts = stored + 1;
    // A row that only waits for the network is never given up (a till may be
    // offline for hours): it stays one short of the dead letter, tried every
    // fifteen minutes and at once when the connection comes back.
    if (isNetworkFailureText(error)) attempts = std::min<qint64>(attempts, kMaxAttempts - 1);
    const QDateTime now = QDateTime::currentDateTimeUtc();
    if (attempts >= kMaxAttempts) {
        database.execute(QStringLiteral("UPDATE local_outbox_operations SET status = 'dead_letter', retry_count = ?, "
                                        "next_retry_at = NULL, last_error = ?, updated_at = ? "
                                        "WHERE shop_id = ? AND operation_id = ?"),
                         {attempts, error, StoreTime::text(now), shopId, operationId});
        return;
    }
    const QDateTime nextRetry = now.addMSecs(retryDelayForAttempt(static_cast<int>(attempts)).count());
    database.execute(QStringLiteral("UPDATE local_outbox_operations SET status = 'failed', retry_count = ?, "
                                    "next_retry_at = ?, last_error = ?, updated_at = ? "
                                    "WHERE shop_id = ? AND operation_id = ?"),
                     {attempts, StoreTime::text(nextRetry), error, StoreTime::text(now), shopId, operationId});
}

// Skips the check of the error text that markFailed makes, so a refusal that happens to mention a
// connection is still final. makeNetworkFailuresDue does not revive it either, as it touches
// failed rows only.
void LocalOutboxService::markRefused(const QString& error, const QString& operationId, const QString& shopId) {
    TavlemLocalDatabase::instance().openedDatabase().execute(
        QStringLiteral("UPDATE local_outbox_operations SET status = 'dead_letter', retry_count = retry_count + 1, "
                       "next_retry_at = NULL, last_error = ?, updated_at = ? WHERE shop_id = ? AND operation_id = ?"),
        {error, StoreTime::text(QDateTime::currentDateTimeUtc()), shopId, operationId});
}

// Doubles the wait with each attempt up to 900 seconds and adds up to 20 percent at random, so
// that rows that failed together do not all come due together. Attempt 1 waits 2 to 2.4 seconds,
// attempt 9 waits 512 seconds plus jitter, and from attempt 10 on it is 15 to 18 minutes.
std::chrono::milliseconds LocalOutboxService::retryDelayForAttempt(int attempt) {
    // Bounds the shift below: 0 or a negative attempt is treated as 1, and anything above 10 as
    // 10, which already exceeds the 900 second cap (1024).
    const int k = std::clamp(attempt, 1, 10);
    const qint64 baseSeconds = std::min<qint64>(qint64(1) << k, 900);
    // One fifth of the base in milliseconds is baseSeconds * 200; the + 1 is there because
    // bounded() excludes its upper limit.
    const qint64 jitterMs = m_random->bounded(baseSeconds * 200 + 1);
    return std::chrono::milliseconds(baseSeconds * 1000 + jitterMs);
}

// Takes every processing row of the shop and cannot tell an abandoned one from one being uploaded
// right now, so it belongs before a drain starts, not during one.
void LocalOutboxService::recoverInterruptedOperations(const QString& shopId) {
    const QString now = StoreTime::utcNow();
    TavlemLocalDatabase::instance().openedDatabase().execute(
        QStringLiteral("UPDATE local_outbox_operations SET status = 'failed', next_retry_at = ?, updated_at = ? "
                       "WHERE shop_id = ? AND status = 'processing'"),
        {now, now, shopId});
}

void LocalOutboxService::makeNetworkFailuresDue(const QString& shopId) {
    QStringList matches;
    // The order follows the placeholders: the new retry time, the shop, the attempt limit, then
    // one fragment for each instr() term added below. A fragment added to the list extends the SQL
    // and the arguments together.
    QVariantList args{StoreTime::utcNow(), shopId, kMaxAttempts};
    for (const QString& fragment : kRetryableFragments) {
        matches << QStringLiteral("instr(lower(COALESCE(last_error, '')), ?) > 0");
        args << fragment;
    }
    TavlemLocalDatabase::instance().openedDatabase().execute(
        QStringLiteral("UPDATE local_outbox_operations SET next_retry_at = ? "
                       "WHERE shop_id = ? AND status = 'failed' AND retry_count < ? AND (%1)")
            .arg(matches.join(QStringLiteral(" OR "))),
        args);
}

// Deletes the row whatever its status is; afterwards getOperationState returns nullopt for this
// operation.
void LocalOutboxService::discardOperation(const QString& operationId, const QString& shopId) {
    TavlemLocalDatabase::instance().openedDatabase().execute(
        QStringLiteral("DELETE FROM local_outbox_operations WHERE shop_id = ? AND operation_id = ?"),
        {shopId, operationId});
}

std::optional<LocalOutboxState> LocalOutboxService::getOperationState(const QString& operationId,
                                                                      const QString& shopId) {
    const DbRow row = TavlemLocalDatabase::instance().openedDatabase().selectOne(
        QStringLiteral("SELECT status, retry_count, last_error FROM local_outbox_operations "
                       "WHERE shop_id = ? AND operation_id = ? LIMIT 1"),
        {shopId, operationId});
    // No row is different from a pending one: nullopt means the operation is not in the queue,
    // while a row with a null status is reported as pending.
    if (row.isEmpty()) return std::nullopt;
    LocalOutboxState state;
    const QVariant status = row.value(QStringLiteral("status"));
    state.status = status.isNull() ? QStringLiteral("pending") : status.toString();
    state.retryCount = row.value(QStringLiteral("retry_count")).toLongLong();
    const QVariant error = row.value(QStringLiteral("last_error"));
    if (!error.isNull()) state.lastError = error.toString();
    return state;
}

namespace {
// An operation the drain may still send.
const QString kActive =
    QStringLiteral("(status IN ('pending', 'processing') OR (status = 'failed' AND retry_count < ?))");
} // namespace

// The one placeholder inside kActive comes last, so kMaxAttempts closes the argument list. The
// rowid settles the order of rows with the same created_at, which keeps the result stable.
QList<LocalOutboxActiveOperation> LocalOutboxService::activeOperations(const QString& shopId) {
    const DbRows rows = TavlemLocalDatabase::instance().openedDatabase().select(
        QStringLiteral("SELECT operation_id, entity, action, status, payload FROM local_outbox_operations "
                       "WHERE shop_id = ? AND ") +
            kActive + QStringLiteral(" ORDER BY created_at, rowid"),
        {shopId, kMaxAttempts});
    QList<LocalOutboxActiveOperation> operations;
    for (const DbRow& row : rows) {
        const auto payload = decodePayload(row.value(QStringLiteral("payload")));
        if (!payload) continue;
        operations.append(
            {row.value(QStringLiteral("operation_id")).toString(), row.value(QStringLiteral("entity")).toString(),
             row.value(QStringLiteral("action")).toString(), row.value(QStringLiteral("status")).toString(), *payload});
    }
    return operations;
}

// Counts in SQL without decoding payloads, so a row whose payload is unreadable is counted here
// although activeOperations leaves it out.
qint64 LocalOutboxService::countActive(const QStringList& entities, const QString& shopId) {
    // Without entities the IN list would have no placeholder, and the answer is 0 anyway.
    if (entities.isEmpty()) return 0;
    QVariantList args{shopId};
    for (const QString& entity : entities) args.append(entity);
    args.append(kMaxAttempts);
    const DbRow row = TavlemLocalDatabase::instance().openedDatabase().selectOne(
        QStringLiteral(
            "SELECT COUNT(*) AS total FROM local_outbox_operations WHERE shop_id = ? AND entity IN (%1) AND ")
                .arg(QStringLiteral("?,").repeated(entities.size()).chopped(1)) +
            kActive,
        args);
    return row.value(QStringLiteral("total")).toLongLong();
}

// Collects the single id of a payload (docId, or maintenanceDocId when docId is absent or null)
// and also each entry of its docIds list. A payload may carry both forms, and an id named by
// several rows appears once.
QSet<QString> LocalOutboxService::pendingEntityIds(const QString& entity, const QString& shopId) {
    const DbRows rows = TavlemLocalDatabase::instance().openedDatabase().select(
        QStringLiteral("SELECT payload FROM local_outbox_operations WHERE shop_id = ? AND entity = ? AND ") + kActive,
        {shopId, entity, kMaxAttempts});
    QSet<QString> ids;
    for (const DbRow& row : rows) {
        const auto payload = decodePayload(row.value(QStringLiteral("payload")));
        if (!payload) continue;
        const QString docId =
            trimmedText(firstPresent(*payload, {QStringLiteral("docId"), QStringLiteral("maintenanceDocId")}));
        if (!docId.isEmpty()) ids.insert(docId);
        const QVariant docIds = payload->value(QStringLiteral("docIds"));
        if (docIds.typeId() == QMetaType::QVariantList) {
            for (const QVariant& item : docIds.toList()) {
                const QString id = trimmedText(item);
                if (!id.isEmpty()) ids.insert(id);
            }
        }
    }
    return ids;
}

QHash<QString, LocalInvoiceDeletionIntent> LocalOutboxService::invoiceDeletionIntents(const QString& shopId) {
    return invoiceDeletionIntentsInDatabase(TavlemLocalDatabase::instance().openedDatabase(), shopId);
}

// Reads hide_invoice rows in every status, applied and dead letters included, so callers must look
// at the status of the intent. Rows come oldest first and insert() replaces an earlier entry, so
// the newest row wins: a dead letter followed by a pending row for the same invoice yields the
// pending one. Works on the executor passed in rather than opening the shared database itself.
QHash<QString, LocalInvoiceDeletionIntent> LocalOutboxService::invoiceDeletionIntentsInDatabase(
    TavlemDatabaseExecutor& database, const QString& shopId) {
    const DbRows rows =
        database.select(QStringLiteral("SELECT operation_id, device_id, status, payload FROM local_outbox_operations "
                                       "WHERE shop_id = ? AND entity = 'v2_invoices' AND action = 'hide_invoice' "
                                       "ORDER BY created_at, rowid"),
                        {shopId});
    QHash<QString, LocalInvoiceDeletionIntent> intents;
    for (const DbRow& row : rows) {
        const auto payload = decodePayload(row.value(QStringLiteral("payload")));
        if (!payload) continue;
        const QString docId = trimmedText(payload->value(QStringLiteral("docId")));
        if (docId.isEmpty()) continue;
        const QVariant status = row.value(QStringLiteral("status"));
        intents.insert(docId, LocalInvoiceDeletionIntent{
                                  row.value(QStringLiteral("operation_id")).toString(),
                                  row.value(QStringLiteral("device_id")).toString(),
                                  status.isNull() ? QStringLiteral("pending") : status.toString(),
                                  *payload,
                              });
    }
    return intents;
}

// Dead letters do not count, and the attempt limit applies here to pending and processing rows
// too. The id is taken from the first of the three keys that is present, trimmed, and compared
// with docId exactly as given.
bool LocalOutboxService::hasUnappliedInvoiceCreateInDatabase(TavlemDatabaseExecutor& database, const QString& docId,
                                                             const QString& shopId) {
    const DbRows rows = database.select(
        QStringLiteral("SELECT action, payload FROM local_outbox_operations WHERE shop_id = ? AND "
                       "entity = 'v2_invoices' AND status IN ('pending', 'processing', 'failed') AND retry_count < ?"),
        {shopId, kMaxAttempts});
    for (const DbRow& row : rows) {
        if (!kInvoiceCreateActions.contains(row.value(QStringLiteral("action")).toString())) continue;
        const auto payload = decodePayload(row.value(QStringLiteral("payload")));
        if (!payload) continue;
        const QString invoiceId =
            trimmedText(firstPresent(*payload, {QStringLiteral("invoice_doc_id"), QStringLiteral("return_invoice_id"),
                                                QStringLiteral("docId")}));
        if (invoiceId == docId) return true;
    }
    return false;
}

void LocalOutboxService::replaceIdInPendingOperations(const QString& newId, const QString& oldId,
                                                      const QString& shopId) {
    // An empty old id would match every empty string in the payloads, and an empty new id would
    // erase the reference.
    if (newId == oldId || newId.isEmpty() || oldId.isEmpty()) return;
    auto& database = TavlemLocalDatabase::instance().openedDatabase();
    const DbRows rows =
        database.select(QStringLiteral("SELECT id, payload FROM local_outbox_operations WHERE shop_id = ? AND "
                                       "COALESCE(status, 'pending') <> 'applied'"),
                        {shopId});
    database.transaction([&] {
        for (const DbRow& row : rows) {
            const QString text = row.value(QStringLiteral("payload")).toString();
            // A cheap filter that spares most rows the JSON parsing. It can let through a row
            // holding only a longer id, such as "p10" for "p1"; replaceWholeString then leaves the
            // values as they are.
            if (!text.contains(oldId)) continue;
            const auto payload = decodePayload(text);
            // The text mentions the old id but cannot be rewritten, so this throws instead of
            // leaving the old id in the queue unnoticed.
            if (!payload)
                throw InvalidArgumentError(QStringLiteral("payload of outbox row %1 is not a JSON object")
                                               .arg(row.value(QStringLiteral("id")).toString()));
            const QVariantMap replaced = replaceWholeString(*payload, oldId, newId).toMap();
            database.execute(
                QStringLiteral("UPDATE local_outbox_operations SET payload = ?, updated_at = ? WHERE id = ?"),
                {encodePayload(replaced), StoreTime::utcNow(), row.value(QStringLiteral("id"))});
        }
    });
}
