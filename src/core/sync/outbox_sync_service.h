#pragma once

#include "remote/backend_client.h"
#include "sync/upload/outbox_uploader.h"

#include <QCoroTask>
#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

// Uploads the outbox (local_outbox_operations) to the shop's backend: one drain
// at a time takes the due rows of a shop in order and replays each through the
// uploader of its (entity, action) pair, marking it applied or failed.
class OutboxSyncService : public QObject, private OutboxDrainAccess {
    Q_OBJECT
public:
    // Where a drain finds the saved shop (when none is given) and this device's
    // id (for rows queued without one).
    struct Sources {
        std::function<QCoro::Task<QString>()> savedShopId;
        std::function<QCoro::Task<QString>()> deviceId;
    };

    // A drain that replays the kinds of the given uploaders.
    explicit OutboxSyncService(std::vector<std::unique_ptr<OutboxUploader>> uploaders, Sources sources = {});

    // One drain of at most `limit` due rows for the shop (the saved shop when
    // none is given). While a drain runs, callers share it: their own limit and
    // shop are ignored and nothing runs after it.
    QCoro::Task<void> flushPending(int limit = 50, std::optional<QString> shopId = std::nullopt);
    // Returns when no drain runs.
    QCoro::Task<void> waitForIdle();
    bool isDraining() const { return m_running; }

    // For a drain made before its shop and device are known.
    void setSources(Sources sources) { m_sources = std::move(sources); }

    // The backend client used for uploads; the shared client when none is set.
    void setBackendClient(BackendClient* client) { m_client = client; }
    // The clock the drain compares retry times with (tests move it forward).
    void setClock(std::function<QDateTime()> clock) { m_clock = std::move(clock); }

    // Runs after a row is marked applied (the server's cash rows of the
    // operation come back); its failure is logged and the row stays applied.
    using AppliedHook = std::function<QCoro::Task<void>(QString action, QString operationId, QString shopId)>;
    void setAppliedHook(AppliedHook hook) { m_appliedHook = std::move(hook); }

    // The 13 entities the drain uploads, in upload order.
    static const QStringList& uploadEntities();

signals:
    void drainFinished();
    // The server refused a row for good (it became a dead letter), with its reason.
    void operationRefused(const QString& action, const QVariantMap& payload, const QString& reason);

private:
    void addUploader(std::unique_ptr<OutboxUploader> uploader);

    BackendClient& client() const override;
    QCoro::Task<void> runDrain(int limit, std::optional<QString> shopId);
    QCoro::Task<void> flushPendingOnce(int limit, std::optional<QString> shopId);
    // A queued row as the drain uploads it.
    struct ReadyRow {
        QString shopId;
        QString operationId;
        QString entity;
        QString action;
        QString deviceId;
        QVariant createdAt;
        QString payloadText;  // as stored now
        QVariantMap payload;  // read from payloadText
        QVariantMap prepared; // as its upload sends it (ClientOperationTime::prepare)
    };
    // Whether the row's upload is one booking call (it goes in a run of them).
    bool isOneCall(const QVariantMap& row) const;
    // The row's keys and its payload as stored now; none for a row without its shop or operation.
    static std::optional<ReadyRow> readRow(const QVariantMap& row);
    // Reads the payload and prepares it, and marks the row processing; false
    // (nothing marked) for a row of another signed-in user. Throws what fails.
    QCoro::Task<bool> prepareRow(ReadyRow& row, QString signedInUser);
    // Marks the row applied (and runs the applied hook), refused for good
    // (OperationRefused) or failed, by how its upload ended.
    QCoro::Task<void> settleRow(const ReadyRow& row, std::exception_ptr failure);
    QCoro::Task<void> applyRow(QVariantMap row, QString signedInUser);
    // Rows whose upload is one booking call, booked in one request (v2_book_plans).
    QCoro::Task<void> bookRun(QList<QVariantMap> rows, QString signedInUser);
    QCoro::Task<void> registerMovementContext(QString shopId, QString operationId, QString deviceId, QString action,
                                              QVariantMap payload) override;
    // True when an uploader of the pair ran to completion; false when none takes it.
    QCoro::Task<bool> applyOperation(QString action, QString deviceId, QString entity, QString operationId,
                                     QVariantMap payload, QString shopId);
    QString signedInUserId() const override;
    QCoro::Task<QString> localDeviceId() const override;

    std::vector<std::unique_ptr<OutboxUploader>> m_uploaders;
    QHash<QString, OutboxUploader*> m_handlers; // by "entity/action"
    Sources m_sources;
    QPointer<BackendClient> m_client;
    std::function<QDateTime()> m_clock;
    AppliedHook m_appliedHook;
    QSet<QString> m_bookingHandlers; // by "entity/action"
    QSet<QString> m_oneCallKinds;    // by "entity/action"
    bool m_running = false;
    std::exception_ptr m_lastDrainError;
};
