/*
 * Gathers, for each feature's pages, the services they work with from two sources: process-wide
 * objects reached through instance(), and objects reached through RootServices or passed in by the
 * caller. The functions keep no state of their own; each call fills a new aggregate. The sales
 * page takes two steps: posRoot narrows RootServices to three references, and posServices joins
 * those with the process-wide services.
 */
#include "app/feature_dependencies.h"

#include "app/root_services.h"
#include "services/barcode_scanner.h"
#include "services/guided_task_events.h"
#include "services/shared_device_account_service.h"
#include "services/shop_context.h"
#include "services/supabase_session_service.h"
#include "utils/app_preferences.h"

SettingsDependencies settingsDependencies(RootServices& root) {
    // Designated initializers must follow the order in which the struct declares its members, so
    // reordering the struct means reordering this list too.
    return {.preferences = AppPreferences::instance(),
            .shop = ShopContext::instance(),
            .session = SupabaseSessionService::instance(),
            .shopAccounts = root.shopAccounts,
            .shopSettings = root.shopSettings,
            .staffAccounts = root.staffAccounts,
            .auditLog = root.auditLog,
            .cashDrawer = root.cashDrawer,
            .sharedPrint = root.sharedPrint,
            .printRouter = root.printRouter};
}

PosRootServices posRoot(RootServices& root) {
    return {.printer = root.printer, .cashDrawer = root.cashDrawer, .coach = root.coach};
}

PosServices posServices(const PosRootServices& root) {
    return {.shop = ShopContext::instance(),
            .session = SupabaseSessionService::instance(),
            .cashDrawer = root.cashDrawer,
            .printer = root.printer,
            .scanner = BarcodeScanner::instance(),
            .coach = root.coach};
}

AuthDependencies authDependencies() {
    return {.preferences = AppPreferences::instance(),
            .shop = ShopContext::instance(),
            .accounts = SharedDeviceAccountService::instance()};
}

InventoryShop inventoryShop() {
    return {.shop = ShopContext::instance(), .session = SupabaseSessionService::instance()};
}

// The result holds the address of the reader it is given, so `auditLog` must outlive it.
AuditActorSource auditActorSource(AuditLogReaderService& auditLog) {
    return {.session = &SupabaseSessionService::instance(), .auditLog = &auditLog};
}

// The audit part comes from auditActorSource, which keeps its choice of session in one place.
HistoryServices historyServices(PrinterService& printer, AuditLogReaderService& auditLog) {
    return {.printer = printer, .audit = auditActorSource(auditLog)};
}

StatisticsServices statisticsServices(PdfPrintRouter& printRouter) {
    return {.preferences = AppPreferences::instance(),
            .shop = ShopContext::instance(),
            .session = SupabaseSessionService::instance(),
            .events = GuidedTaskEvents::instance(),
            .printRouter = printRouter};
}
