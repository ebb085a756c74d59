#pragma once

#include "features/auth/auth_dependencies.h"
#include "features/history/history_screen.h"
#include "features/inventory/inventory_ui.h"
#include "features/pos/home_pos_dependencies.h"
#include "features/settings/settings_dependencies.h"
#include "features/statistics/statistics_screen.h"

struct RootServices;

// What the root made that the sales page and its sheets use.
struct PosRootServices {
    PrinterService& printer;
    CashDrawerService& cashDrawer;
    RealFirstUseController& coach;
};

// What the application root hands each feature's pages: the services the
// process made once, with those the root made (`RootServices`).
SettingsDependencies settingsDependencies(RootServices& root);
PosRootServices posRoot(RootServices& root);
PosServices posServices(const PosRootServices& root);
AuthDependencies authDependencies();
InventoryShop inventoryShop();
StatisticsServices statisticsServices(PdfPrintRouter& printRouter);
HistoryServices historyServices(PrinterService& printer, AuditLogReaderService& auditLog);
AuditActorSource auditActorSource(AuditLogReaderService& auditLog);
