/*
 * Decides when which table is pulled for the shop being followed. A start sends the outbox, pulls
 * the home tables, waits and then runs the deferred pass; realtime events and a returning
 * connection queue single targets, which a debounce timer drains. Both ways turn a target name
 * into a puller call and go through run, which shows progress and keeps one failure from ending
 * the rest. Shop passes and target drains wait for each other. m_shopId ties it together: a start
 * sets it, a stop clears it, and stages compare it before they run, so work for a shop left behind
 * ends there.
 */
#include "sync/mirror/local_mirror_sync_service.h"

#include "errors/tavlem_error.h"
#include "local_db/local_db_change_bus.h"
#include "local_db/local_outbox_service.h"
#include "local_db/tavlem_local_database.h"
#include "remote/backend_client.h"
#include "sync/mirror/connectivity_monitor.h"
#include "sync/mirror/mirror_pullers.h"
#include "sync/mirror/mirror_realtime_feed.h"
#include "sync/mirror/mirror_sync_context.h"
#include "sync/mirror/unsent_row_ids.h"
#include "sync/outbox_sync_service.h"
#include "utils/log.h"

#include <QCoroTimer>
#include <QPointer>

namespace {
const QString kTag = QStringLiteral("MirrorSync");
// A catch-up of the invoices by change time, shown as the invoices stage.
const QString kInvoicesChanged = QStringLiteral("invoices_changed");
const QString kInvoicesStage = QStringLiteral("invoices");

// The stages of each pass, in order (the outbox flush runs before the batch).
const QStringList kOutboxStage{QStringLiteral("outbox")};
const QStringList kHomeCriticalStages{QStringLiteral("categories"), QStringLiteral("products"),
                                      QStringLiteral("wallets"),    QStringLiteral("machines"),
                                      QStringLiteral("treasuries"), QStringLiteral("treasury_links")};
// outbox_deletions is a second outbox flush. It stands after invoice_deletions because that stage
// may queue a hiding again, which then leaves in the same pass.
const QStringList kDeferredStages{QStringLiteral("invoices"),         QStringLiteral("invoice_deletions"),
                                  QStringLiteral("outbox_deletions"), QStringLiteral("customers"),
                                  QStringLiteral("transactions"),     QStringLiteral("maintenance"),
                                  QStringLiteral("warehouses")};
const QStringList kFullPassStages{
    QStringLiteral("categories"), QStringLiteral("products"),      QStringLiteral("invoices"),
    QStringLiteral("customers"),  QStringLiteral("transactions"),  QStringLiteral("maintenance"),
    QStringLiteral("warehouses"), QStringLiteral("wallets"),       QStringLiteral("machines"),
    QStringLiteral("treasuries"), QStringLiteral("treasury_links")};
const QStringList kResetStages{
    QStringLiteral("categories"), QStringLiteral("products"),       QStringLiteral("invoices"),
    QStringLiteral("customers"),  QStringLiteral("transactions"),   QStringLiteral("maintenance"),
    QStringLiteral("warehouses"), QStringLiteral("wallets"),        QStringLiteral("machines"),
    QStringLiteral("treasuries"), QStringLiteral("treasury_links"), QStringLiteral("staff_accounts")};

// Starts a task that nobody awaits; its failure is logged.
void detach(QCoro::Task<void> task, QString what) {
    // The lambda captures nothing and takes both values as parameters: those live in the
    // coroutine's frame, while captures would die with the lambda at the end of this statement.
    [](QCoro::Task<void> running, QString label) -> QCoro::Task<void> {
        try {
            co_await std::move(running);
        } catch (const std::exception& e) {
            tlog::warn(kTag, QStringLiteral("%1 failed: %2").arg(label, errorText(e)));
        }
    }(std::move(task), std::move(what));
}
} // namespace

LocalMirrorSyncService::LocalMirrorSyncService(OutboxSyncService& drain, MirrorPullers& pullers)
    : m_drain(drain), m_pullers(pullers) {
    m_connectivityFactory = [] { return ConnectivityMonitor::create(MirrorSyncContext::client()); };
    m_targetPullTimer.setSingleShot(true);
    m_deferredPassWait.setSingleShot(true);
    connect(&m_targetPullTimer, &QTimer::timeout, this, [this] { detach(drainTargetPulls(m_shopId), kTag); });
    connect(&m_flushTimer, &QTimer::timeout, this, [this] {
        if (!m_shopId.isEmpty()) flushOutbox(m_shopId);
    });
    m_feed = new MirrorRealtimeFeed(
        {.changed = [this](QString target, std::optional<QString> id) { scheduleTargetPull(m_shopId, target, id); },
         .subscribed = [this](QString table, bool afterFailure) { onRealtimeSubscribed(table, afterFailure); },
         .failed =
             [this] {
                 setBlockedProgress(QStringLiteral("Server sync is currently unavailable"), m_shopId,
                                    QStringLiteral("realtime"));
             }},
        this);
    // Rows were passed over because of unsent work, so the end of an outbox drain is the moment to
    // look at them again.
    connect(&m_drain, &OutboxSyncService::drainFinished, this, &LocalMirrorSyncService::pullDeferredRows);
    // Comes last because it also sets the feed's timings, so m_feed has to exist.
    setTimings({});
}

LocalMirrorSyncService::~LocalMirrorSyncService() = default;

void LocalMirrorSyncService::setTimings(Timings timings) {
    m_timings = timings;
    m_targetPullTimer.setInterval(timings.targetDebounce);
    m_flushTimer.setInterval(timings.flushInterval);
    m_feed->setTimings({.reconnectBase = timings.reconnectBase, .reconnectMax = timings.reconnectMax});
}

// ---- start and stop ----

void LocalMirrorSyncService::follow(QString shopId) {
    detach(startAutoSync(std::move(shopId)), QStringLiteral("Auto sync"));
}

QCoro::Task<void> LocalMirrorSyncService::startAutoSync(QString shopId) {
    const QString shop = shopId.trimmed();
    if (shop.isEmpty()) co_return;
    // The connectivity monitor doubles as the sign that sync is running: same shop and a live
    // monitor mean there is nothing to start.
    if (shop == m_shopId && m_connectivity) co_return;
    co_await stopAutoSync();
    // Set after stopAutoSync, which clears it, and before the feed and the first pull, which drop
    // work for any other shop.
    m_shopId = shop;
    if (const auto start = MirrorSyncContext::hooks().startPrintStation) start(shop);
    m_connectivity = m_connectivityFactory();
    connect(m_connectivity.get(), &ConnectivityMonitor::changed, this, &LocalMirrorSyncService::onConnectivity);
    m_feed->subscribeAll(shop);
    m_flushTimer.start();
    tlog::info(kTag, QStringLiteral("Auto sync started for shop=%1").arg(shop));
    detach(primeThenFullSync(shop), QStringLiteral("First pull"));
}

QCoro::Task<void> LocalMirrorSyncService::stopAutoSync() {
    // The object may be deleted during the wait below; the pointer then turns null and no member
    // may be touched.
    QPointer<LocalMirrorSyncService> self(this);
    if (const auto stop = MirrorSyncContext::hooks().stopPrintStation) stop();
    m_connectivity.reset();
    m_targetPullTimer.stop();
    m_flushTimer.stop();
    // Fired at once instead of stopped: a stopped timer never times out, and
    // primeThenFullSyncOnce, which awaits it, would hang together with whoever waits for the
    // running work.
    if (m_deferredPassWait.isActive()) m_deferredPassWait.start(0);
    co_await m_feed->stop();
    if (!self) co_return;
    m_pendingTargets.clear();
    m_pendingRecordIds.clear();
    m_shopId.clear();
}

// stopAutoSync only keeps new stages from starting; the one under way runs to its end, so callers
// that need quiet have to wait here.
QCoro::Task<void> LocalMirrorSyncService::stopAutoSyncAndWait() {
    co_await stopAutoSync();
    co_await waitForRunningWork();
}

// ---- stages ----

LocalMirrorSyncService::Body LocalMirrorSyncService::stage(const QString& target, const QString& shopId,
                                                           bool allInvoices) {
    // Returns the pull without starting it, so run can show progress first and catch its failure.
    // An unknown name gives an empty body that must not be called; the callers pass names from the
    // fixed lists or ones that syncTarget has checked.
    if (target == QLatin1String("outbox") || target == QLatin1String("outbox_deletions"))
        return [shopId, &drain = m_drain] { return drain.flushPending(kFlushLimit, shopId); };
    if (target == QLatin1String("categories"))
        return [this, shopId] { return m_pullers.categories.syncFromSupabase(shopId); };
    if (target == QLatin1String("products"))
        return [this, shopId] {
            return m_pullers.products.syncFromSupabase(
                shopId, [this, shopId](qint64 synced, std::optional<qint64> total) {
                    setProgress(shopId, QStringLiteral("products"), synced, total);
                });
        };
    if (target == QLatin1String("invoices"))
        return [this, shopId, allInvoices] {
            // A pass reads only the newest invoices up to the limit; a reset or a targeted pull
            // passes allInvoices, which reads every page and removes local invoices the server
            // lacks.
            return m_pullers.invoices.syncFromSupabase(
                shopId, allInvoices ? std::nullopt : std::optional<int>(kPassInvoiceLimit));
        };
    if (target == kInvoicesChanged)
        return [this, shopId] { return m_pullers.invoices.syncChangedSinceWatermark(shopId); };
    if (target == QLatin1String("invoice_deletions"))
        return [this, shopId] { return m_pullers.invoices.reconcileDeletionState(shopId); };
    if (target == QLatin1String("customers"))
        return [this, shopId] { return m_pullers.customers.syncFromSupabase(shopId); };
    if (target == QLatin1String("transactions"))
        return [this, shopId] { return m_pullers.transactions.syncFromSupabase(shopId); };
    if (target == QLatin1String("maintenance") || target == QLatin1String("maintenance_jobs"))
        return [this, shopId] { return m_pullers.maintenance.syncFromSupabase(shopId); };
    if (target == QLatin1String("warehouses"))
        return [this, shopId] { return m_pullers.warehouses.syncFromSupabase(shopId); };
    if (target == QLatin1String("wallets"))
        return [this, shopId] { return m_pullers.wallets.syncFromSupabase(shopId); };
    if (target == QLatin1String("machines"))
        return [this, shopId] { return m_pullers.machines.syncFromSupabase(shopId); };
    if (target == QLatin1String("treasuries"))
        return [this, shopId] { return m_pullers.treasuries.syncFromSupabase(shopId); };
    if (target == QLatin1String("treasury_links"))
        return [this, shopId] { return m_pullers.treasuryLinks.syncFromSupabase(shopId); };
    if (target == QLatin1String("staff_accounts"))
        return [shopId]() -> QCoro::Task<void> {
            if (const auto refresh = MirrorSyncContext::hooks().refreshStaffAccounts) co_await refresh(shopId);
        };
    return {};
}

// body is held by value because a coroutine lambda keeps its captures in the lambda object, which
// has to outlive the await. A failure ends here: it is logged and shown as blocked, and the caller
// goes on with its next stage.
QCoro::Task<void> LocalMirrorSyncService::run(QString target, Body body) {
    QPointer<LocalMirrorSyncService> self(this);
    // Remembered from the start, so a failure that arrives after a switch of shops is not shown
    // under the new one.
    const QString shop = m_shopId;
    if (!shop.isEmpty()) setProgress(shop, target);
    try {
        co_await body();
    } catch (const std::exception& e) {
        if (!self) co_return;
        clearProgress(shop, target);
        tlog::line(QStringLiteral("Mirror sync failed for %1: %2").arg(target, errorText(e)));
        if (!shop.isEmpty()) setBlockedProgress(QStringLiteral("Server sync failed"), shop, target);
        co_return;
    }
    if (self) clearProgress(shop, target);
}

QCoro::Task<void> LocalMirrorSyncService::runStages(QStringList targets, QString shopId) {
    for (const QString& target : targets) {
        // A stopped or switched sync runs no further stage for the old shop.
        if (m_shopId != shopId) co_return;
        const Body body = stage(target, shopId);
        co_await run(target, body);
    }
}

// Like run, but the failure goes on to the caller: a reset must not take a half-filled database
// for a finished reload.
QCoro::Task<void> LocalMirrorSyncService::runRequired(Body body, QString shopId, QString target) {
    setProgress(shopId, target);
    try {
        co_await body();
    } catch (...) {
        clearProgress(shopId, target);
        throw;
    }
    clearProgress(shopId, target);
}

// ---- progress ----

void LocalMirrorSyncService::publish(std::optional<MirrorSyncProgress> progress) {
    if (m_progress == progress) return;
    m_progress = std::move(progress);
    emit progressChanged();
}

void LocalMirrorSyncService::setProgress(const QString& shopId, const QString& target, qint64 synced,
                                         std::optional<qint64> total) {
    if (shopId.isEmpty() || shopId != m_shopId) return;
    publish(MirrorSyncProgress{shopId, target, true, false, synced, total,
                               MirrorSyncProgress::progressMessage(synced, target, total)});
}

void LocalMirrorSyncService::clearProgress(const QString& shopId, const QString& target) {
    if (shopId.isEmpty() || !m_progress) return;
    // Only the stage that is showing may clear itself: when products ends while a network notice
    // is up, the notice stays.
    if (m_progress->shopId == shopId && m_progress->target == target) publish(std::nullopt);
}

void LocalMirrorSyncService::setBlockedProgress(const QString& message, const QString& shopId, const QString& target) {
    if (shopId.isEmpty() || shopId != m_shopId) return;
    publish(MirrorSyncProgress{shopId, target, false, true, 0, std::nullopt, message});
}

void LocalMirrorSyncService::clearBlockedProgress() {
    if (m_progress && m_progress->blocked) publish(std::nullopt);
}

// ---- passes ----

QCoro::Task<void> LocalMirrorSyncService::primeThenFullSync(QString shopId) {
    // Lambdas are built outside awaited expressions (GCC 12 frees their captures twice otherwise).
    const Body body = [this, shopId] { return primeThenFullSyncOnce(shopId); };
    co_await m_prime.run(body);
}

QCoro::Task<void> LocalMirrorSyncService::primeThenFullSyncOnce(QString shopId) {
    if (m_shopId != shopId) co_return;
    co_await syncHomeCriticalOnce(shopId);
    if (m_shopId != shopId) co_return;
    // The home tables have had their turn by now; the rest waits for the set delay. stopAutoSync
    // cuts this wait short by restarting the timer at zero.
    m_deferredPassWait.start(m_timings.deferredPassDelay);
    // The timer's own awaiter: a signal awaiter would bind QTimer's private-signal tag, a null reference.
    co_await m_deferredPassWait;
    if (m_shopId != shopId) co_return;
    detach(syncDeferredStartupTables(shopId), QStringLiteral("Deferred pass"));
}

QCoro::Task<void> LocalMirrorSyncService::syncHomeCriticalOnce(QString shopId) {
    // Sending first matters: a pull leaves rows with unsent work alone, so changes uploaded now
    // can be refreshed in the same pass.
    co_await runStages(kOutboxStage, shopId);
    LocalDbChangeBus::Batch batch(LocalDbChangeBus::instance());
    co_await runStages(kHomeCriticalStages, shopId);
}

QCoro::Task<void> LocalMirrorSyncService::syncDeferredStartupTables(QString shopId) {
    co_await runShopSync(std::move(shopId), true);
}

QCoro::Task<void> LocalMirrorSyncService::syncShop(QString shopId) { co_await runShopSync(std::move(shopId), false); }

QCoro::Task<void> LocalMirrorSyncService::runShopSync(QString shopId, bool deferredPass) {
    QPointer<LocalMirrorSyncService> self(this);
    const QString shop = shopId.trimmed();
    if (shop.isEmpty()) co_return;
    // The counterpart is in drainTargetPullsOnce, which waits for m_shopSync: between them a pass
    // and a drain take turns.
    co_await m_targetDrain.waitIgnoringFailure();
    if (!self) co_return;
    if (m_shopSync.isRunning()) {
        // A request during a pass only leaves a note and waits for that pass. Three such requests
        // lead to one more pass, and that is a full one even if a deferred one was asked for.
        m_rerunRequested = true;
        co_return co_await m_shopSync.waitIgnoringFailure();
    }
    // Kept until the rerun has been started, so a failed pass does not swallow the request noted
    // meanwhile.
    std::exception_ptr failure;
    const Body body = [this, shop, deferredPass] {
        return deferredPass ? syncDeferredStartupTablesOnce(shop) : syncShopOnce(shop);
    };
    try {
        co_await m_shopSync.run(body);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) co_return;
    // The note is cleared either way; after a switch of shops it means nothing any more.
    const bool rerun = m_rerunRequested && m_shopId == shop;
    m_rerunRequested = false;
    if (rerun) detach(syncShop(shop), QStringLiteral("Full pass"));
    if (failure) std::rethrow_exception(failure);
}

QCoro::Task<void> LocalMirrorSyncService::syncDeferredStartupTablesOnce(QString shopId) {
    LocalDbChangeBus::Batch batch(LocalDbChangeBus::instance());
    co_await runStages(kDeferredStages, shopId);
}

QCoro::Task<void> LocalMirrorSyncService::syncShopOnce(QString shopId) {
    co_await runStages(kOutboxStage, shopId);
    LocalDbChangeBus::Batch batch(LocalDbChangeBus::instance());
    co_await runStages(kFullPassStages, shopId);
}

QCoro::Task<void> LocalMirrorSyncService::waitForRunningWork() {
    // The order counts: the first pull may start a deferred pass just before it ends, and that one
    // is then caught by the second wait.
    co_await m_prime.waitIgnoringFailure();
    co_await m_shopSync.waitIgnoringFailure();
    co_await m_targetDrain.waitIgnoringFailure();
}

// ---- reset ----

QCoro::Task<void> LocalMirrorSyncService::resetLocalDataAndReload(QString shopId) {
    QPointer<LocalMirrorSyncService> self(this);
    OutboxSyncService& drain = m_drain;
    const QString shop = shopId.trimmed();
    if (shop.isEmpty()) throw StateError(QStringLiteral("لم يتم تحديد المحل الحالي"));
    // Passes, target drains and uploads all have to be over before the database is reset, or one
    // of them would write into the emptied tables.
    co_await stopAutoSync();
    co_await waitForRunningWork();
    co_await drain.waitForIdle();
    if (!self) co_return;
    std::exception_ptr failure;
    try {
        TavlemLocalDatabase::instance().resetLocalDatabase();
        // These ids speak of work in the old database; the reload below pulls the tables anew
        // anyway.
        m_pullers.context.deferred.clear();
        // Set by hand because setProgress ignores a shop that is not followed; the feed and the
        // flush timer stay off until the reload is over.
        m_shopId = shop;
        if (const auto start = MirrorSyncContext::hooks().startPrintStation) start(shop);
        for (const QString& target : kResetStages) {
            const Body body = stage(target, shop, true);
            co_await runRequired(body, shop, target);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) co_return;
    publish(std::nullopt);
    m_shopId.clear();
    // Auto sync starts again even after a failed reload, and only then does the caller learn of
    // the failure.
    co_await startAutoSync(shop);
    if (failure) std::rethrow_exception(failure);
}

// ---- targeted pulls ----

void LocalMirrorSyncService::scheduleTargetPull(const QString& shopId, const QString& target,
                                                const std::optional<QString>& recordId) {
    if (shopId.isEmpty() || shopId != m_shopId) return;
    // A target is listed once however often it changes, its ids gathered beside it; ten changes to
    // two products give one entry with two ids.
    if (!m_pendingTargets.contains(target)) m_pendingTargets.append(target);
    if (recordId && !recordId->isEmpty()) {
        QStringList& ids = m_pendingRecordIds[target];
        if (!ids.contains(*recordId)) ids.append(*recordId);
    }
    // Starting a running timer begins its wait anew, so the drain comes once the changes pause.
    m_targetPullTimer.start();
}

QCoro::Task<void> LocalMirrorSyncService::drainTargetPulls(QString shopId) {
    QPointer<LocalMirrorSyncService> self(this);
    std::exception_ptr failure;
    const Body body = [this, shopId] { return drainTargetPullsOnce(shopId); };
    try {
        co_await m_targetDrain.run(body);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) co_return;
    // Targets queued while this drain ran get one more.
    if (!m_pendingTargets.isEmpty() && shopId == m_shopId && !m_targetDrain.isRunning())
        detach(drainTargetPulls(shopId), kTag);
    if (failure) std::rethrow_exception(failure);
}

QCoro::Task<void> LocalMirrorSyncService::drainTargetPullsOnce(QString shopId) {
    QPointer<LocalMirrorSyncService> self(this);
    if (shopId != m_shopId || m_pendingTargets.isEmpty()) co_return;
    co_await m_shopSync.waitIgnoringFailure();
    if (!self || shopId != m_shopId) co_return;
    // The lists are emptied before the first pull, so a change that arrives during the pulls is
    // queued anew for the next drain instead of being lost.
    const QStringList targets = std::exchange(m_pendingTargets, {});
    QList<QStringList> recordIds;
    for (const QString& target : targets) recordIds.append(m_pendingRecordIds.take(target));
    LocalDbChangeBus::Batch batch(LocalDbChangeBus::instance());
    for (qsizetype i = 0; i < targets.size() && shopId == m_shopId; ++i)
        co_await syncTarget(recordIds.at(i), shopId, targets.at(i));
}

// Mind the order of arguments: transactions and treasuries take the shop first, the others the
// record id. All are strings, so the compiler would not notice a swap. A target without a branch
// does nothing.
QCoro::Task<void> LocalMirrorSyncService::syncRecord(QString target, QString id, QString shopId) {
    if (target == QLatin1String("categories"))
        co_return co_await m_pullers.categories.syncRecordFromSupabase(id, shopId);
    if (target == QLatin1String("products")) co_return co_await m_pullers.products.syncRecordFromSupabase(id, shopId);
    if (target == QLatin1String("invoices")) co_return co_await m_pullers.invoices.syncInvoiceFromSupabase(id, shopId);
    if (target == QLatin1String("customers")) co_return co_await m_pullers.customers.syncRecordFromSupabase(id, shopId);
    if (target == QLatin1String("transactions"))
        co_return co_await m_pullers.transactions.syncRecordFromSupabase(shopId, id);
    if (target == QLatin1String("maintenance_jobs"))
        co_return co_await m_pullers.maintenance.syncRecordFromSupabase(id, shopId);
    if (target == QLatin1String("wallets")) co_return co_await m_pullers.wallets.syncRecordFromSupabase(id, shopId);
    if (target == QLatin1String("machines")) co_return co_await m_pullers.machines.syncRecordFromSupabase(id, shopId);
    if (target == QLatin1String("treasuries"))
        co_return co_await m_pullers.treasuries.syncRecordFromSupabase(shopId, id);
    if (target == QLatin1String("treasury_links"))
        co_return co_await m_pullers.treasuryLinks.syncRecordFromSupabase(id, shopId);
}

QCoro::Task<void> LocalMirrorSyncService::syncTarget(QStringList recordIds, QString shopId, QString target) {
    // Guards the stage lookup below: a name that is not listed is ignored here and never reaches
    // an empty body.
    static const QStringList known{
        QStringLiteral("categories"), QStringLiteral("products"),      QStringLiteral("invoices"),
        QStringLiteral("customers"),  QStringLiteral("transactions"),  QStringLiteral("maintenance_jobs"),
        QStringLiteral("warehouses"), QStringLiteral("wallets"),       QStringLiteral("machines"),
        QStringLiteral("treasuries"), QStringLiteral("treasury_links")};
    if (target == kInvoicesChanged) {
        const Body body = stage(target, shopId);
        co_return co_await run(kInvoicesStage, body);
    }
    if (!known.contains(target)) co_return;
    // Without ids the whole target is pulled. Warehouses take this way even with ids, as
    // syncRecord has no branch for them.
    if (recordIds.isEmpty() || target == QLatin1String("warehouses")) {
        const Body body = stage(target, shopId, true);
        co_return co_await run(target, body);
    }
    // Each id goes through run on its own, so one failing record does not hold up the others.
    for (const QString& id : recordIds) {
        const Body body = [this, target, id, shopId] { return syncRecord(target, id, shopId); };
        co_await run(target, body);
    }
}

// ---- listeners ----

void LocalMirrorSyncService::flushOutbox(const QString& shopId) {
    detach(m_drain.flushPending(kFlushLimit, shopId), QStringLiteral("Outbox flush"));
}

void LocalMirrorSyncService::onConnectivity(const QStringList& kinds) {
    if (m_shopId.isEmpty()) return;
    if (!ConnectivityMonitor::isOnline(kinds)) {
        setBlockedProgress(QStringLiteral("Server connection unavailable"), m_shopId, QStringLiteral("network"));
        return;
    }
    clearBlockedProgress();
    // Has to precede the flush: uploads that failed for want of a network become due first and
    // then go out with it.
    LocalOutboxService::instance().makeNetworkFailuresDue(m_shopId);
    flushOutbox(m_shopId);
    // Only these two are queued right away; other tables are caught up in onRealtimeSubscribed
    // when their channel returns after a failure.
    scheduleTargetPull(m_shopId, QStringLiteral("products"));
    scheduleTargetPull(m_shopId, QStringLiteral("categories"));
}

void LocalMirrorSyncService::onRealtimeSubscribed(const QString& table, bool afterFailure) {
    clearBlockedProgress();
    const QString shop = m_shopId;
    if (table == QLatin1String("v2_invoices"))
        detach(m_pullers.invoices.ensureWatermark(shop), QStringLiteral("Invoice watermark"));
    if (!afterFailure) return;
    // Changes made while the channel was down never arrived: read them by watermark.
    const QString target = MirrorRealtimeFeed::targetForTable(table);
    // For invoices the target is invoices_changed, which reads from the watermark on, where the
    // plain target would read every page.
    scheduleTargetPull(shop, target == QLatin1String("invoices") ? kInvoicesChanged : target);
}

void LocalMirrorSyncService::pullDeferredRows() {
    if (!isAutoSyncRunning()) return;
    const QString shop = m_shopId;
    // take empties the store, so a row passed over again by a later pull is noted afresh. No await
    // lies between this and restore, so no other pull can slip in.
    const QHash<QString, QSet<QString>> deferred = m_pullers.context.deferred.take(shop);
    QHash<QString, QSet<QString>> waiting;
    for (auto it = deferred.cbegin(); it != deferred.cend(); ++it) {
        const QSet<QString> unsent = UnsentRowIds::forTable(QStringLiteral("v2_") + it.key(), shop);
        for (const QString& id : it.value()) {
            if (unsent.contains(id))
                waiting[it.key()].insert(id);
            else
                scheduleTargetPull(shop, it.key(), id);
        }
    }
    // Of the ids a and b with b unsent, a has been scheduled above and b goes back to wait for the
    // next drain.
    m_pullers.context.deferred.restore(shop, waiting);
}
