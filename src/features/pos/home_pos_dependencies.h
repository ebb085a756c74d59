#pragma once

#include "repositories/resource_repository_fwd.h"

#include <memory>

class BarcodeScanner;
class CashAuditRepository;
class CashDrawerService;
class CategoryRepository;
class CustomerRepository;
class PosController;
class PrinterService;
class ProductRepository;
class RealFirstUseController;
class ShopContext;
class SuggestionsRepository;
class SupabaseSessionService;

// The process's services the sales page and its sheets use; all outlive them.
struct PosServices {
    ShopContext& shop;
    SupabaseSessionService& session;
    CashDrawerService& cashDrawer;
    PrinterService& printer;
    BarcodeScanner& scanner;
    // The first-use coach, which may refuse a sale that does not fit its task.
    RealFirstUseController& coach;
};

// What the sales page and its sheets are handed by the page factory: the cart
// controller, the repositories they read and write through and the services.
struct HomePosDependencies {
    std::shared_ptr<PosController> pos;
    std::shared_ptr<ProductRepository> products;
    std::shared_ptr<CategoryRepository> categories;
    std::shared_ptr<POSMachineRepository> machines;
    std::shared_ptr<WalletRepository> wallets;
    std::shared_ptr<SuggestionsRepository> suggestions;
    std::shared_ptr<CustomerRepository> customers;
    std::shared_ptr<CashAuditRepository> cashAudits;
    PosServices services;
};
