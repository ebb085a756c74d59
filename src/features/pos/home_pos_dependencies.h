#pragma once

#include <memory>

class CashAuditRepository;
class CategoryRepository;
class CustomerRepository;
class POSMachineRepository;
class PosController;
class ProductRepository;
class SuggestionsRepository;
class WalletRepository;

// What the sales page and its sheets are handed by the page factory: the cart
// controller and the repositories they read and write through.
struct HomePosDependencies {
    std::shared_ptr<PosController> pos;
    std::shared_ptr<ProductRepository> products;
    std::shared_ptr<CategoryRepository> categories;
    std::shared_ptr<POSMachineRepository> machines;
    std::shared_ptr<WalletRepository> wallets;
    std::shared_ptr<SuggestionsRepository> suggestions;
    std::shared_ptr<CustomerRepository> customers;
    std::shared_ptr<CashAuditRepository> cashAudits;
};
