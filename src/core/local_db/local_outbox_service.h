#pragma once

#include "local_db/local_invoice_deletion_intent.h"
#include "local_db/tavlem_database_executor.h"

#include <QCoroTask>
#include <QHash>
#include <QRandomGenerator>
#include <QSet>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <chrono>
#include <functional>
#include <optional>

// One operation the outbox still has to send, with its decoded payload.
struct LocalOutboxActiveOperation {
    QString operationId;
    QString entity;
    QString action;
    QString status;
    QVariantMap payload;
};

// The state of one queued operation, as writers that wait for the server read it.
struct LocalOutboxState {
    QString status; // pending, processing, applied, failed, dead_letter
    std::optional<QString> lastError;
    qint64 retryCount = 0;

    bool isApplied() const;
    bool isFailed() const;
    // The last failure looks like a lost connection rather than a refusal.
    bool isRetryableFailure() const;
};

// The queue of server operations produced by local writes (table
// local_outbox_operations): one row per (shop, operation id), replayed by the
// upload drain. Rows are queued only by the commit unit (CommitUnit::enqueue),
// inside the writer's transaction, so the local change and its outbox row
// commit or roll back together.
class LocalOutboxService {
public:
    static constexpr int kMaxAttempts = 12;

    static LocalOutboxService& instance();

    // Random UUID version 4 from a secure source: the id generator of the application.
    QString generateUuidV4();

    // The stored text of a payload (compact JSON object).
    static QString encodePayload(const QVariantMap& payload);

    // Upload progress marks; committed without waiting for the disk (see writeUploadMark).
    void markProcessing(const QString& operationId, const QString& shopId);
    void markApplied(const QString& operationId, const QString& shopId);
    // Counts one more failed attempt; the 12th makes the row a dead letter.
    void markFailed(const QString& error, const QString& operationId, const QString& shopId);
    // The server refused the row for good: a dead letter at once, with the refusal.
    void markRefused(const QString& error, const QString& operationId, const QString& shopId);
    std::chrono::milliseconds retryDelayForAttempt(int attempt);
    // Rows left 'processing' by an interrupted drain become due again at no cost of an attempt.
    void recoverInterruptedOperations(const QString& shopId);
    // Rows whose last attempt failed for a network reason become due at once,
    // for when the connection comes back: they need not sit out their back-off.
    void makeNetworkFailuresDue(const QString& shopId);

    std::optional<LocalOutboxState> getOperationState(const QString& operationId, const QString& shopId);
    // Drops an operation the server refused for good, so that it is never tried again.
    void discardOperation(const QString& operationId, const QString& shopId);
    // Ids named by the active (unsent) rows of one entity.
    QSet<QString> pendingEntityIds(const QString& entity, const QString& shopId);
    // Every active row of the shop (pending, processing, or failed with attempts
    // left) whose payload decodes to an object, oldest first.
    QList<LocalOutboxActiveOperation> activeOperations(const QString& shopId);
    // The number of active rows of the shop whose entity is one of `entities` (one query).
    qint64 countActive(const QStringList& entities, const QString& shopId);
    QHash<QString, LocalInvoiceDeletionIntent> invoiceDeletionIntents(const QString& shopId);
    QHash<QString, LocalInvoiceDeletionIntent> invoiceDeletionIntentsInDatabase(TavlemDatabaseExecutor& database,
                                                                                const QString& shopId);
    bool hasUnappliedInvoiceCreateInDatabase(TavlemDatabaseExecutor& database, const QString& docId,
                                             const QString& shopId);
    // Rewrites every whole-string occurrence of the old id in unapplied payloads
    // (a product or customer the server keeps under another id).
    void replaceIdInPendingOperations(const QString& newId, const QString& oldId, const QString& shopId);

    // The signed-in backend user's id (null when nobody is signed in, or no
    // provider is set); the application sets one reading its session at start-up.
    void setSignedInUserIdProvider(std::function<QVariant()> provider);
    QVariant signedInUserId() const;

    // What drains the queue, set by the application at start-up. Until it is
    // set, starting a drain is a no-op, so a local write never depends on the
    // network side.
    using Flush = std::function<QCoro::Task<void>(int limit)>;
    void setFlush(Flush flush);
    // Starts one drain and returns at once (writers call this after their
    // commit); a failure is logged and the rows stay queued for the next drain.
    void startFlush(int limit = 10);
    // Waits for one drain; its errors reach the caller.
    QCoro::Task<void> flush(int limit = 10);

private:
    LocalOutboxService() = default;
    void writeUploadMark(const QString& sql, const QVariantList& args);

    QRandomGenerator* m_random = QRandomGenerator::system();
    std::function<QVariant()> m_signedInUserId;
    Flush m_flush;
};
