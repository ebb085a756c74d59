#pragma once

#include "sync/mirror/mirror_sync_progress.h"
#include "utils/single_flight.h"

#include <QCoroTask>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class ConnectivityMonitor;
class MirrorRealtimeFeed;
class OutboxSyncService;
struct MirrorPullers;

// Keeps the device of the running shop converged with the server: a first
// pull in two passes (the tables the sales page needs, then 8 s later the
// rest), the realtime feed turned into debounced targeted pulls, a
// connectivity listener that flushes the outbox and re-pulls the catalogue
// when the connection comes back, a periodic outbox flush, and the shared
// print station's receiver. Every stage runs wrapped, so one failing table
// never stops the others; the top bar follows `progress`.
class LocalMirrorSyncService : public QObject {
    Q_OBJECT
public:
    struct Timings {
        std::chrono::milliseconds deferredPassDelay{8000};
        std::chrono::milliseconds flushInterval{30000};
        std::chrono::milliseconds targetDebounce{250};
        std::chrono::milliseconds reconnectBase{3000};
        std::chrono::milliseconds reconnectMax{60000};
    };
    using ConnectivityFactory = std::function<std::unique_ptr<ConnectivityMonitor>()>;

    static constexpr int kPassInvoiceLimit = 250;
    static constexpr int kFlushLimit = 50;

    // `drain` uploads the outbox before the pulls, which `pullers` run; both outlive the service.
    LocalMirrorSyncService(OutboxSyncService& drain, MirrorPullers& pullers);
    ~LocalMirrorSyncService() override;

    void setTimings(Timings timings);
    // Where the connectivity monitor comes from (tests inject one); by default
    // the platform's, else the backend client's request outcomes.
    void setConnectivityFactory(ConnectivityFactory factory) { m_connectivityFactory = std::move(factory); }

    QCoro::Task<void> startAutoSync(QString shopId);
    // Starts auto sync of the shop without waiting for it; a failure is only logged.
    void follow(QString shopId);
    QCoro::Task<void> stopAutoSync();
    // Stops auto sync and waits for the stage that is running to end: before a
    // session ends no pull may run on under the next user.
    QCoro::Task<void> stopAutoSyncAndWait();
    // One full pass of every table (single flight; a request during a pass
    // becomes one more pass after it).
    QCoro::Task<void> syncShop(QString shopId);
    // Deletes the local database and pulls every table again; throws on failure.
    QCoro::Task<void> resetLocalDataAndReload(QString shopId);

    std::optional<MirrorSyncProgress> progress() const { return m_progress; }
    QString runningShopId() const { return m_shopId; }
    bool isAutoSyncRunning() const { return m_connectivity != nullptr; }
    MirrorRealtimeFeed& realtimeFeed() { return *m_feed; }

signals:
    void progressChanged();

private:
    using Body = std::function<QCoro::Task<void>()>;
    QCoro::Task<void> run(QString target, Body body);
    QCoro::Task<void> runRequired(Body body, QString shopId, QString target);
    // The stages of a pass, one after another, while the pass's shop still runs.
    QCoro::Task<void> runStages(QStringList targets, QString shopId);
    Body stage(const QString& target, const QString& shopId, bool allInvoices = false);

    void setProgress(const QString& shopId, const QString& target, qint64 synced = 0,
                     std::optional<qint64> total = std::nullopt);
    void clearProgress(const QString& shopId, const QString& target);
    void setBlockedProgress(const QString& message, const QString& shopId, const QString& target);
    void clearBlockedProgress();
    void publish(std::optional<MirrorSyncProgress> progress);

    QCoro::Task<void> primeThenFullSync(QString shopId);
    QCoro::Task<void> primeThenFullSyncOnce(QString shopId);
    QCoro::Task<void> syncHomeCriticalOnce(QString shopId);
    QCoro::Task<void> syncDeferredStartupTables(QString shopId);
    QCoro::Task<void> runShopSync(QString shopId, bool deferredPass);
    QCoro::Task<void> syncDeferredStartupTablesOnce(QString shopId);
    QCoro::Task<void> syncShopOnce(QString shopId);
    QCoro::Task<void> waitForRunningWork();

    // Targeted pulls.
    void scheduleTargetPull(const QString& shopId, const QString& target,
                            const std::optional<QString>& recordId = std::nullopt);
    QCoro::Task<void> drainTargetPulls(QString shopId);
    QCoro::Task<void> drainTargetPullsOnce(QString shopId);
    QCoro::Task<void> syncTarget(QStringList recordIds, QString shopId, QString target);
    QCoro::Task<void> syncRecord(QString target, QString id, QString shopId);

    void onConnectivity(const QStringList& kinds);
    void onRealtimeSubscribed(const QString& table, bool afterFailure);
    // Rows left alone for unsent work are pulled again once it is gone.
    void pullDeferredRows();
    void flushOutbox(const QString& shopId);

    OutboxSyncService& m_drain;
    MirrorPullers& m_pullers;
    Timings m_timings;
    ConnectivityFactory m_connectivityFactory;
    std::optional<MirrorSyncProgress> m_progress;
    QString m_shopId;
    SingleFlight m_prime;
    SingleFlight m_shopSync;
    bool m_rerunRequested = false;
    SingleFlight m_targetDrain;
    QStringList m_pendingTargets;
    QHash<QString, QStringList> m_pendingRecordIds;
    std::unique_ptr<ConnectivityMonitor> m_connectivity;
    QTimer m_targetPullTimer;
    QTimer m_flushTimer;
    // The wait between the first pull's passes; a stop ends it at once.
    QTimer m_deferredPassWait;
    MirrorRealtimeFeed* m_feed;
};
