#include "app/feature_dependencies.h"

#include "services/audit_log_reader_service.h"
#include "services/barcode_scanner.h"
#include "services/cash_drawer_service.h"
#include "services/guided_task_events.h"
#include "services/printer_service.h"
#include "services/shared_device_account_service.h"
#include "services/shared_print_service.h"
#include "services/shop_accounts_service.h"
#include "services/shop_context.h"
#include "services/shop_settings_service.h"
#include "services/staff_accounts_service.h"
#include "services/supabase_session_service.h"
#include "training/real_first_use_controller.h"
#include "utils/app_preferences.h"

SettingsDependencies settingsDependencies() {
    return {.preferences = AppPreferences::instance(),
            .shop = ShopContext::instance(),
            .session = SupabaseSessionService::instance(),
            .shopAccounts = ShopAccountsService::instance(),
            .shopSettings = ShopSettingsService::instance(),
            .staffAccounts = StaffAccountsService::instance(),
            .auditLog = AuditLogReaderService::instance(),
            .cashDrawer = CashDrawerService::instance(),
            .sharedPrint = SharedPrintService::instance()};
}

PosServices posServices() {
    return {.shop = ShopContext::instance(),
            .session = SupabaseSessionService::instance(),
            .cashDrawer = CashDrawerService::instance(),
            .printer = PrinterService::instance(),
            .scanner = BarcodeScanner::instance(),
            .coach = RealFirstUseController::instance()};
}

AuthDependencies authDependencies() {
    return {.preferences = AppPreferences::instance(),
            .shop = ShopContext::instance(),
            .accounts = SharedDeviceAccountService::instance()};
}

InventoryShop inventoryShop() {
    return {.shop = ShopContext::instance(), .session = SupabaseSessionService::instance()};
}

AuditActorSource auditActorSource() {
    return {.session = &SupabaseSessionService::instance(), .auditLog = &AuditLogReaderService::instance()};
}

HistoryServices historyServices() { return {.printer = PrinterService::instance(), .audit = auditActorSource()}; }

StatisticsServices statisticsServices() {
    return {.preferences = AppPreferences::instance(),
            .shop = ShopContext::instance(),
            .session = SupabaseSessionService::instance(),
            .events = GuidedTaskEvents::instance()};
}
