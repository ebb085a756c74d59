#pragma once

class AppPreferences;
class AuditLogReaderService;
class CashDrawerService;
class PdfPrintRouter;
class ShopAccountsService;
class ShopContext;
class ShopSettingsService;
class SharedPrintService;
class StaffAccountsService;
class SupabaseSessionService;

// What the settings pages are handed by the shell: the saved preferences, the
// active shop and session, and the services behind each section. All outlive
// the pages.
struct SettingsDependencies {
    AppPreferences& preferences;
    ShopContext& shop;
    SupabaseSessionService& session;
    ShopAccountsService& shopAccounts;
    ShopSettingsService& shopSettings;
    StaffAccountsService& staffAccounts;
    AuditLogReaderService& auditLog;
    CashDrawerService& cashDrawer;
    SharedPrintService& sharedPrint;
    // Where the template editor's test prints go.
    PdfPrintRouter& printRouter;
};
