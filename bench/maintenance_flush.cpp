// The repair operations that wait for the upload, against a backend stand-in:
// a delivery and a part taken from stock (each waits for one drain of at most
// 10 operations, here four queued intakes with their audit entries and its own
// rows), and an archive change (a drain of at most 50 with 49 intakes queued,
// then the procedure and the
// pulls of jobs, invoices and drawer rows). The stand-in is the running one
// TAVLEM_BACKEND_URL and TAVLEM_BACKEND_KEY name, else one started on the
// PostgreSQL server of TAVLEM_TEST_PG:
//   source scripts/lib/postgres.sh && pg_start_throwaway && build/bench/bench_maintenance_flush
#include "local_db/local_outbox_service.h"
#include "local_db/local_product_store.h"
#include "local_db/tavlem_local_database.h"
#include "models/user_permissions.h"
#include "remote/backend_client.h"
#include "repositories/maintenance_repository.h"
#include "services/audit_log_service.h"
#include "services/device_identity_service.h"
#include "services/shop_context.h"
#include "services/supabase_session_service.h"
#include "support/backend_stand_in.h"
#include "sync/mirror/mirror_pullers.h"
#include "sync/mirror/mirror_sync_context.h"
#include "sync/outbox_sync_service.h"
#include "sync/upload/outbox_uploaders.h"
#include "utils/app_paths.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QTemporaryDir>
#include <QUuid>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>

namespace {

BackendConfig g_backend;

// A signed-in shop on the stand-in with the full rights, a fresh local
// database, the drain and the pulls pointed at that shop, and the repository.
struct Workshop {
    QTemporaryDir root;
    std::unique_ptr<BackendClient> client;
    QString shop;
    MirrorPullers pullers;
    OutboxSyncService outbox{OutboxUploaders::all(pullers.products)};
    MaintenanceRepository repository{outbox, pullers};

    // Empty on success, else why the shop could not be made.
    std::string open() {
        AppPaths::setOverrideRoot(root.path());
        client = std::make_unique<BackendClient>(g_backend);
        try {
            QCoro::waitFor(client->auth().signInAnonymously());
        } catch (const std::exception& e) {
            return "the backend stand-in refused the sign-in: " + std::string(e.what());
        }
        const QString user = client->auth().currentUser()->id;
        shop = QCoro::waitFor(client->rpc(QStringLiteral("v2_ensure_current_shop"),
                                          {{QStringLiteral("p_firebase_user_id"), user}}))
                   .toString();
        TavlemLocalDatabase::instance().open();
        LocalOutboxService::instance().setSignedInUserIdProvider([user] { return QVariant(user); });
        const QString device = QCoro::waitFor(DeviceIdentityService::instance().getOrCreateDeviceId());
        outbox.setBackendClient(client.get());
        outbox.setSources({
            .savedShopId = [s = shop]() -> QCoro::Task<QString> { co_return s; },
            .deviceId = [device]() -> QCoro::Task<QString> { co_return device; },
        });
        MirrorSyncContext::setClient(client.get());
        SupabaseSessionService::instance().setSavedShopId(shop);
        ShopContext::instance().setPermissions(UserPermissions::fullAccess());
        AuditLogService::instance().setActorResolver(
            [user](QString) -> QCoro::Task<AuditActor> { co_return AuditActor{user}; });
        MaintenanceRepository::Remote remote = MaintenanceRepository::defaultRemote(outbox, pullers);
        BackendClient* shopClient = client.get();
        remote.rpc = [shopClient](QString procedure, QVariantMap args) { return shopClient->rpc(procedure, args); };
        repository.setRemote(remote);
        return {};
    }
    ~Workshop() {
        SupabaseSessionService::instance().clearSavedShopId();
        outbox.setBackendClient(nullptr);
        MirrorSyncContext::setClient(nullptr);
        TavlemLocalDatabase::instance().close();
    }

    MaintenanceModel intake(int n) {
        MaintenanceModel job;
        job.customerName = QStringLiteral("عميل %1").arg(n);
        job.deviceModel = QStringLiteral("Redmi Note 12");
        job.problem = QStringLiteral("شاشة مكسورة");
        job.totalPrice = 400;
        job.deposit = 150;
        job.status = QStringLiteral("READY");
        return QCoro::waitFor(repository.addMaintenance(job));
    }
    void queueIntakes(int count) {
        for (int n = 0; n < count; ++n) intake(n);
    }
    // Uploads everything queued; false when something stays behind.
    bool drain() {
        QCoro::waitFor(outbox.flushPending(500, shop));
        return LocalOutboxService::instance().activeOperations(shop).isEmpty();
    }
};

bool openOrSkip(Workshop& shop, benchmark::State& state) {
    if (const std::string error = shop.open(); !error.empty()) {
        state.SkipWithError(error.c_str());
        return false;
    }
    return true;
}

// Times `operation` (true when it reports its upload done) on a job already on
// the server, with intakes of other jobs queued before it: four, as each also
// queues its audit entry, so the drain of at most 10 is full with the
// operation's own rows. Whatever is left is uploaded between rounds, untimed.
template <class Operation>
void timeBehindQueuedIntakes(benchmark::State& state, Workshop& shop, Operation operation) {
    for (auto _ : state) {
        state.PauseTiming();
        const MaintenanceModel job = shop.intake(0);
        if (!shop.drain()) {
            state.SkipWithError("the stand-in did not take the queued operations");
            break;
        }
        shop.queueIntakes(4);
        state.ResumeTiming();
        const bool synced = operation(job);
        state.PauseTiming();
        if (!synced) {
            state.SkipWithError("the operation was not uploaded with the queue");
            break;
        }
        shop.drain();
        state.ResumeTiming();
    }
}

void BM_DeliveryWithItsFlush(benchmark::State& state) {
    Workshop shop;
    if (!openOrSkip(shop, state)) return;
    timeBehindQueuedIntakes(state, shop, [&shop](const MaintenanceModel& job) {
        return QCoro::waitFor(shop.repository.deliverMaintenance(job)).isSynced;
    });
}
BENCHMARK(BM_DeliveryWithItsFlush)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);

void BM_PartWithItsFlush(benchmark::State& state) {
    Workshop shop;
    if (!openOrSkip(shop, state)) return;
    const QString productId = QUuid::createUuid().toString(QUuid::WithoutBraces);
    QCoro::waitFor(shop.client->from(QStringLiteral("v2_products"))
                       .insert(QVariantMap{{"id", productId},
                                           {"shop_id", shop.shop},
                                           {"firebase_doc_id", productId},
                                           {"name", "شاشة"},
                                           {"category_name", "قطع غيار"},
                                           {"count", 1000},
                                           {"price_buy", 90},
                                           {"price_sell", 180}})
                       .minimal()
                       .execute());
    ProductModel part;
    part.name = QStringLiteral("شاشة");
    part.categoryName = QStringLiteral("قطع غيار");
    part.count = 1000;
    part.priceBuy = 90;
    part.priceSell = 180;
    LocalProductStore::instance().upsertLocal(shop.shop, QStringLiteral("bench-device"),
                                              QUuid::createUuid().toString(QUuid::WithoutBraces), productId, part);
    part.documentId = productId;
    timeBehindQueuedIntakes(state, shop, [&shop, &part](const MaintenanceModel& job) {
        return QCoro::waitFor(shop.repository.addPartFromInventory(job.documentId, part)).isSynced;
    });
}
BENCHMARK(BM_PartWithItsFlush)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);

void BM_ArchiveChangeWithItsFlush(benchmark::State& state) {
    Workshop shop;
    if (!openOrSkip(shop, state)) return;
    for (auto _ : state) {
        state.PauseTiming();
        MaintenanceModel job = shop.intake(0);
        QCoro::waitFor(shop.repository.deliverMaintenance(job));
        if (!shop.drain()) {
            state.SkipWithError("the stand-in did not take the queued operations");
            break;
        }
        shop.queueIntakes(49);
        job.note = QStringLiteral("تم تغيير الشاشة");
        state.ResumeTiming();
        QCoro::waitFor(shop.repository.changeArchivedMaintenance(QStringLiteral("edit"), job));
        state.PauseTiming();
        shop.drain();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ArchiveChangeWithItsFlush)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    std::unique_ptr<BackendStandIn> standIn;
    if (qEnvironmentVariableIsEmpty("TAVLEM_BACKEND_URL")) {
        standIn = std::make_unique<BackendStandIn>();
        try {
            standIn->start();
        } catch (const std::exception& e) {
            std::fprintf(stderr, "bench_maintenance_flush: no backend stand-in: %s\n", e.what());
            return 1;
        }
        g_backend = standIn->clientConfig();
    } else {
        g_backend = BackendConfig::load();
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
