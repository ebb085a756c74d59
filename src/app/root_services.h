#pragma once

#include "app/application_services.h"
#include "repositories/statistics_data_source.h"
#include "services/actor_context_service.h"
#include "services/audit_log_reader_service.h"
#include "services/cash_drawer_service.h"
#include "services/google_auth_service.h"
#include "services/pdf_print_router.h"
#include "services/printer_service.h"
#include "services/secret_store.h"
#include "services/shared_print_service.h"
#include "services/shop_accounts_service.h"
#include "services/shop_settings_service.h"
#include "services/staff_accounts_service.h"
#include "services/update_service.h"
#include "sync/mirror/local_mirror_sync_service.h"
#include "sync/mirror/local_partial_sale_debt_cleanup_service.h"
#include "sync/mirror/mirror_pullers.h"
#include "sync/outbox_sync_service.h"
#include "sync/upload/outbox_uploaders.h"
#include "training/real_first_use_controller.h"

// The services only the application root uses: main makes them once, after
// the application object and before the window, so they outlive every page
// and sheet they are handed to. A test makes its own.
struct RootServices {
    // The drawer opens through `drawerChannel` and PDFs print on `printBackend`;
    // both outlive these services.
    RootServices(CashDrawerChannel& drawerChannel, PrintBackend& printBackend)
        : printers(printBackend), cashDrawer(drawerChannel) {}

    PrintBackend& printers;
    // Every PDF the application prints goes this way; the print station installs its route on it.
    PdfPrintRouter printRouter{printers};
    SecretStore secrets;
    MirrorPullers pullers;
    OutboxSyncService outbox{OutboxUploaders::all(pullers.products), applicationDrainSources()};
    ActorContextService actors;
    AuditLogReaderService auditLog;
    PrinterService printer{printRouter};
    CashDrawerService cashDrawer;
    RealFirstUseController coach;
    ShopAccountsService shopAccounts;
    ShopSettingsService shopSettings;
    StaffAccountsService staffAccounts;
    LocalPartialSaleDebtCleanupService debtCleanup;
    GoogleAuthService google{secrets};
    SharedPrintService sharedPrint{SharedPrintService::applicationDevice(cashDrawer, secrets, printers)};
    UpdateService updates{UpdateService::buildSettings()};
    LocalMirrorSyncService mirror{outbox, pullers};
    StatisticsLoader statistics;
};
