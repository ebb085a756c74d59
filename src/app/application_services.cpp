/*
 * Connects the services held in one RootServices to each other, to the process-wide singletons and
 * to the shell's pages, almost entirely by handing over callbacks that run later.
 * installApplicationServices sets the outbox, mirror, audit and printing hooks, fills the shared
 * registry, and then gives the shell its page factories, which look repositories up in that
 * registry when a page is built. routeApplicationNotices separately directs service messages to a
 * window's notice bar. Many callbacks hold references into the RootServices, so it has to outlive
 * every use of them.
 */
#include "app/application_services.h"

#include "app/feature_dependencies.h"
#include "app/repository_registry.h"
#include "app/root_services.h"
#include "app/shell_pages.h"
#include "app/statement_launcher.h"
#include "features/history/history_screen.h"
#include "features/inventory/inventory_products_controller.h"
#include "features/inventory/inventory_screen.h"
#include "features/maintenance/maintenance_screen.h"
#include "features/pos/home_pos_screen.h"
#include "features/pos/pos_controller.h"
#include "features/statistics/statistics_screen.h"
#include "features/transactions/installments_screen.h"
#include "features/transactions/transactions_screen.h"
#include "local_db/local_invoice_store.h"
#include "local_db/local_outbox_service.h"
#include "remote/backend_client.h"
#include "repositories/category_repository.h"
#include "repositories/customer_repository.h"
#include "repositories/maintenance_repository.h"
#include "repositories/product_repository.h"
#include "repositories/purchase_repository.h"
#include "repositories/resource_repository.h"
#include "repositories/return_repository.h"
#include "repositories/transaction_repository.h"
#include "repositories/warehouse_repository.h"
#include "services/actor_context_service.h"
#include "services/audit_log_service.h"
#include "services/device_identity_service.h"
#include "services/google_auth_service.h"
#include "services/guided_task_events.h"
#include "services/permission_access.h"
#include "services/printer_service.h"
#include "services/shared_device_account_service.h"
#include "services/shared_print_service.h"
#include "services/shop_context.h"
#include "services/shop_settings_service.h"
#include "services/supabase_session_service.h"
#include "services/update_service.h"
#include "sync/mirror/local_mirror_sync_service.h"
#include "sync/mirror/local_partial_sale_debt_cleanup_service.h"
#include "sync/mirror/mirror_pullers.h"
#include "sync/mirror/mirror_sync_context.h"
#include "sync/outbox_sync_service.h"
#include "ui/widgets/top_bar_notice.h"
#include "utils/app_preferences.h"

#include <QPointer>

namespace {

// Copies the current actor into the form the audit log takes. It never suspends; it is a coroutine
// because the resolver hook has to return a task.
QCoro::Task<AuditActor> resolveActor(const ActorContextService& actors, QString shopId) {
    const ActorContext actor = actors.current(shopId);
    AuditActor result;
    result.userId = actor.actorUserId;
    // An empty text becomes nullopt, so the audit entry tells an absent name or role from a given
    // one. The user id is copied as it is, without this step.
    auto optionalText = [](const QString& text) {
        return text.isEmpty() ? std::nullopt : std::optional<QString>(text);
    };
    result.memberId = optionalText(actor.actorMemberId);
    result.name = optionalText(actor.actorName);
    result.email = optionalText(actor.actorEmail);
    result.role = optionalText(actor.actorRole);
    co_return result;
}

// Asks for a remote refresh as well as a remote sync. The options are a local of the coroutine, so
// they stay alive until the awaited call has finished.
QCoro::Task<void> refreshStaffAccounts(QString shopId) {
    SharedDeviceAccountService::InitializeOptions options;
    options.requireRemoteRefresh = true;
    options.syncRemote = true;
    co_await SharedDeviceAccountService::instance().initializeForShop(shopId, options);
}

// The shop id is taken by value because the coroutine may still need it after the caller has
// returned; the service is only referred to and must outlive the task.
QCoro::Task<void> cleanUpPartialSaleDebts(LocalPartialSaleDebtCleanupService& cleanup, QString shopId) {
    co_await cleanup.runForShop(shopId);
}

// The server's cash rows of an uploaded return come back through `treasuries`.
QCoro::Task<void> refreshCashAfterUpload(TreasuryLocalSyncService& treasuries, QString action, QString operationId,
                                         QString shopId) {
    // Actions that do not settle cash end here without any request. The strings are held by value,
    // so they survive the wait.
    if (TreasuryLocalSyncService::settlesCash(action)) co_await treasuries.syncCompletedOperation(operationId, shopId);
}

// A page the first-use coach follows showed the shop's data.
void reportPageViewed(const QString& page) {
    GuidedTaskEvents::instance().emitEvent(GuidedTaskEventType::pageViewed, {{QStringLiteral("page"), page}});
}

} // namespace

// The one registry of the process, created empty on first use. It has entries only once
// installApplicationServices has called registerLocalEntries, so a lookup before that has nothing
// to find.
RepositoryRegistry& applicationRegistry() {
    static RepositoryRegistry registry;
    return registry;
}

// The part of the wiring that needs no RootServices. The provider asks for the user at each call,
// so signing in or out takes effect without installing it again.
void installCoreWiring() {
    LocalOutboxService::instance().setSignedInUserIdProvider([]() -> QVariant {
        // Tested before instance() is touched: without a client, as without a signed-in user, the
        // provider answers with a null QVariant.
        if (!BackendClient::isInitialized()) return {};
        const std::optional<AuthUser> user = BackendClient::instance().auth().currentUser();
        return user ? QVariant(user->id) : QVariant();
    });
}

// Gives the drain functions instead of values, so a shop saved later is seen the next time it
// asks.
OutboxSyncService::Sources applicationDrainSources() {
    return {
        .savedShopId = [] { return SupabaseSessionService::instance().getSavedShopId(); },
        .deviceId = [] { return DeviceIdentityService::instance().getOrCreateDeviceId(); },
    };
}

// Meant to run once at start-up, before pages are opened. The order matters in one place: the
// registry has to be filled before the PosController is looked up and connected.
void installApplicationServices(RootServices& root) {
    installCoreWiring();
    OutboxSyncService& drain = root.outbox;
    // Lets the outbox start an upload through the drain without knowing its type; the limit is
    // passed on unchanged.
    LocalOutboxService::instance().setFlush([&drain](int limit) { return drain.flushPending(limit); });
    MirrorSyncContext::hooks().refreshStaffAccounts = refreshStaffAccounts;
    // The lambda is a plain function that calls a coroutine. The service reference and the shop id
    // are therefore copied into the coroutine's own frame, and nothing in the running task depends
    // on the lambda's captures staying alive. The applied hook and the actor resolver below are
    // built the same way.
    MirrorSyncContext::hooks().cleanUpPartialSaleDebts = [&cleanup = root.debtCleanup](QString shopId) {
        return cleanUpPartialSaleDebts(cleanup, std::move(shopId));
    };
    // The print station's receiver follows the mirror sync of the active shop.
    SharedPrintService& station = root.sharedPrint;
    MirrorSyncContext::hooks().startPrintStation = [&station](QString shopId) { station.start(shopId); };
    MirrorSyncContext::hooks().stopPrintStation = [&station] { station.stop(); };
    station.installHooks(root.printRouter, root.cashDrawer);
    // Runs with the action, operation and shop of an uploaded entry; refreshCashAfterUpload
    // decides by the action whether the cash rows have to be fetched.
    drain.setAppliedHook([&treasuries = root.pullers.treasuries](QString action, QString operationId, QString shopId) {
        return refreshCashAfterUpload(treasuries, std::move(action), std::move(operationId), std::move(shopId));
    });
    // A shop picked in the account settings is followed from now on; its failure is only logged.
    LocalMirrorSyncService& mirror = root.mirror;
    // The mirror is also the context object, so Qt drops the connection when it is destroyed and
    // the captured reference is never used after that.
    QObject::connect(&ShopContext::instance(), &ShopContext::shopSelected, &mirror,
                     [&mirror](const QString& shopId) { mirror.follow(shopId); });
    AuditLogService::instance().setActorResolver(
        [&actors = root.actors](QString shopId) { return resolveActor(actors, std::move(shopId)); });
    // A reload asked for in the shop settings goes through the mirror, which owns the resetting of
    // local data.
    root.shopSettings.setLocalReload(
        [&mirror](QString shopId) { return mirror.resetLocalDataAndReload(std::move(shopId)); });
    // Lets the printer read an invoice by its id alone: the shop and user are filled in here at
    // each call.
    root.printer.setInvoiceReader([](const QString& invoiceId) -> std::optional<InvoiceModel> {
        const QString shopId = AppPreferences::instance().getString(SupabaseSessionService::kShopIdKey);
        // With no saved shop there is nothing to search in, so the answer is the same as for an
        // invoice that was not found.
        if (shopId.isEmpty()) return std::nullopt;
        QString userId;
        // Signed out, or with no client, the user id stays empty and the local lookup is still
        // made, so reading an invoice does not depend on a session.
        if (BackendClient::isInitialized())
            if (const auto user = BackendClient::instance().auth().currentUser()) userId = user->id;
        return LocalInvoiceStore::instance().getInvoiceById(invoiceId, shopId, userId);
    });
    // Signing in or out of Google swaps the shop the device works for.
    root.google.setHooks({
        .clearSavedSelection = [] { return ShopContext::instance().clearSavedSelection(); },
        .loadShopContext = [] { return ShopContext::instance().load(); },
        .clearShopContext = [] { return ShopContext::instance().clearContext(); },
        .shopName = [] { return ShopContext::instance().shopName(); },
        .startMirrorSync = [&mirror](QString shopId) { return mirror.startAutoSync(std::move(shopId)); },
        .stopMirrorSync = [&mirror] { return mirror.stopAutoSyncAndWait(); },
    });
    // Has to come before the find below: that lookup gives the controller whose signal is
    // connected, and QObject::connect makes no connection from a null sender.
    applicationRegistry().registerLocalEntries(drain, root.cashDrawer, root.pullers);
    // A stored sale is a task the first-use coach follows.
    const auto pos = applicationRegistry().find<PosController>();
    // Only raw pointers go into the connection, so it does not keep the shared controller alive,
    // and it ends together with it.
    QObject::connect(pos.get(), &PosController::saleSaved, pos.get(), [](const QVariantMap& data) {
        GuidedTaskEvents::instance().emitEvent(GuidedTaskEventType::saleSaved, data);
    });
    PdfPrintRouter& printRouter = root.printRouter;
    // A factory runs when the shell builds the page, not now, so the dependencies are taken from
    // the registry at that moment. The page is created with the given parent, which then owns it.
    ShellPages::setPageFactory(QStringLiteral("inventory"), [&printRouter](QWidget* parent) -> QWidget* {
        return new InventoryScreen(applicationRegistry().inventoryDependencies(printRouter), inventoryShop(), parent);
    });
    // Unlike the registry lookup inside, posRoot(root) is evaluated here once, and its result is
    // kept in the factory for every home page built later.
    ShellPages::setPageFactory(QStringLiteral("home"), [pos = posRoot(root)](QWidget* parent) -> QWidget* {
        return new HomePosScreen(applicationRegistry().homePosDependencies(pos), parent);
    });
    PrinterService& printer = root.printer;
    // Looks the controller up again at each question instead of keeping the one found above; if
    // there is none, no sale is being saved.
    ShellPages::setSaleSavingTest([] {
        const std::shared_ptr<PosController> pos = applicationRegistry().find<PosController>();
        return pos && pos->state().isSaving;
    });
    AuditLogReaderService& auditLog = root.auditLog;
    ShellPages::setPageFactory(QStringLiteral("history"), [&printer, &auditLog](QWidget* parent) -> QWidget* {
        auto* page = new HistoryScreen(HistoryScreen::storeSource(), applicationRegistry().find<ReturnRepository>(),
                                       historyServices(printer, auditLog), parent);
        // The coach is told by the page's own signal and not when the page is built, so the event
        // comes when the page reports itself viewed.
        QObject::connect(page, &HistoryScreen::pageViewed, page, [] { reportPageViewed(QStringLiteral("history")); });
        return page;
    });
    ShellPages::setPageFactory(QStringLiteral("maintenance"), [&auditLog, &printRouter](QWidget* parent) -> QWidget* {
        return new MaintenanceScreen(applicationRegistry().find<MaintenanceRepository>(), auditActorSource(auditLog),
                                     printRouter, parent);
    });
    ShellPages::setPageFactory(QStringLiteral("transactions"), [&printer, &printRouter](QWidget* parent) -> QWidget* {
        const RepositoryRegistry& registry = applicationRegistry();
        auto* page = new TransactionsScreen(
            {.customers = registry.find<CustomerRepository>(), .transactions = registry.find<TransactionRepository>()},
            printRouter, parent);
        // Attached to this page instance, so each transactions page the factory builds gets its
        // own.
        StatementLauncher::attach(page, registry, printer, printRouter);
        QObject::connect(page, &TransactionsScreen::pageViewed, page,
                         [] { reportPageViewed(QStringLiteral("transactions")); });
        // The lambda holds a bare page pointer, which is sound because the page is also the
        // connection's context: once it is destroyed the lambda cannot run.
        QObject::connect(page, &TransactionsScreen::installmentsRequested, page, [page] {
            // A page that is in no stack has nowhere to push to, and the request is then dropped.
            if (TavlemPageStack* stack = TavlemPageStack::of(page))
                stack->push(new InstallmentsScreen(ShopContext::instance()));
        });
        return page;
    });
    // Each statistics page gets the same loader from the RootServices, so the loader outlives any
    // single page.
    ShellPages::setPageFactory(QStringLiteral("statistics"),
                               [&loader = root.statistics, &printRouter](QWidget* parent) -> QWidget* {
                                   return new StatisticsScreen(statisticsServices(printRouter), loader, parent);
                               });
}

// Call it once the window exists. The sinks set here replace no window reference of their own
// later: they go on using this window until it is gone.
void routeApplicationNotices(TopBarNotice& window, RootServices& root) {
    // The sinks outlive the window at shutdown: a late message then takes the
    // channel any window left open still shows (or the log).
    auto notice = [shown = QPointer<TopBarNotice>(&window)]() -> TopBarNotice& {
        // The QPointer turns null when the window is destroyed, and it is tested at each message,
        // not once at installation.
        return shown ? *shown : TopBarNotice::of(nullptr);
    };
    PermissionAccess::setDenialNoticeSink([notice](const QString& message) { notice().showError(message); });
    // A return or a repair delivery the server refused for good was taken back
    // on this till (another till got there first): whatever page is shown says so.
    QObject::connect(
        &root.outbox, &OutboxSyncService::operationRefused, &window,
        [notice](const QString& action, const QVariantMap&, const QString& reason) {
            // The suffix covers every action whose name ends in "_return", while the delivery is
            // matched by its full name. Any other refused action, such as
            // "transfer_main_to_warehouse", matches neither and shows nothing here. The server's
            // reason is appended to the text.
            if (action.endsWith(QLatin1String("_return")))
                notice().showError(QStringLiteral("تم إلغاء المرتجع على هذا الجهاز لأن السيرفر رفضه: ") + reason);
            else if (action == QLatin1String("deliver_maintenance"))
                notice().showError(QStringLiteral("تم إلغاء تسليم الصيانة على هذا الجهاز لأن السيرفر رفضه: ") + reason);
        });
    root.printer.setNoticeSink([notice](const QString& message) { notice().showInfo(message); });
    // Update messages bring their own display time, which is passed on; the printer's messages
    // above leave it to the notice bar.
    root.updates.setNoticeSink([notice](const QString& message, std::chrono::milliseconds duration) {
        notice().showSuccess(message, duration);
    });
}
