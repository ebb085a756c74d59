/*
 * Gives the previews repositories with the interfaces of the real ones, answered from fixed
 * records. The classes add no fields; their reads draw on the shared HelpExamples records and
 * their writes meet in ExampleWrites::refuse. A base member that is not overridden here keeps the
 * base behaviour, so one that a preview can reach needs an override too.
 */
#pragma once

#include "repositories/category_repository.h"
#include "repositories/customer_repository.h"
#include "repositories/product_repository.h"
#include "repositories/purchase_repository.h"
#include "repositories/resource_repository.h"
#include "repositories/transaction_repository.h"

#include <memory>

// Repositories over the help examples for the educational previews: every
// read delivers the constant example list once, every write raises a
// StateError naming the refused member, so a preview can never change the
// shop's data even where a screen's own guard is missing.
namespace ExampleWrites {
// Ends in a colon and a space because the member name is appended as it is: upsertProduct gives
// "Educational inventory data is read only: upsertProduct". Products, categories, wallets,
// machines and purchases use this lead.
inline const QString kInventoryRefusal = QStringLiteral("Educational inventory data is read only: ");
// Customer writes use this lead as well as transaction writes.
inline const QString kTransactionRefusal = QStringLiteral("Educational transaction data is read only: ");
// member has to be a null-terminated Latin-1 string, as it is read through QLatin1String.
[[noreturn]] void refuse(const QString& lead, const char* member);
} // namespace ExampleWrites

// Reads come in two shapes: watch members return first and call the sink later from the event
// loop, while task members produce their result in the coroutine. They all describe the same
// single product, so the list and the category totals agree.
class ExampleProducts final : public ProductRepository {
public:
    // The base gets a null pointer; the overrides below do not use what it would point to.
    ExampleProducts() : ProductRepository(nullptr) {}
    void watchProductsForUser(QObject* context, ProductBackend::Sink sink) override;
    void watchProductRowsForUser(QObject* context, ProductBackend::RowsSink sink) override;
    QCoro::Task<QList<ProductModel>> productsForUser() override;
    void watchCategoryProductsForUser(QObject* context, QString categoryName, ProductBackend::Sink sink) override;
    void watchCategoryTotalsForUser(QObject* context,
                                    std::function<void(const QList<ProductCategoryTotals>&)> sink) override;
    // The caller's predicate decides the match here, whereas watchCategoryProductsForUser compares
    // the names exactly, so the two can differ for one category name.
    QCoro::Task<QList<ProductModel>> productsInCategory(std::function<bool(const QString&)> sameCategory) override;
    QCoro::Task<QStringList> classificationsInCategory(std::function<bool(const QString&)> sameCategory) override;
    QCoro::Task<QString> upsertProduct(QString docId, ProductModel product) override;
    QCoro::Task<void> deleteProduct(QString docId) override;
    QCoro::Task<void> updateCount(QString docId, double count) override;
    QCoro::Task<QString> freePurchaseBarcode(QSet<QString> cartCodes) override;
};

class ExampleCategories final : public CategoryRepository {
public:
    ExampleCategories() : CategoryRepository(nullptr) {}
    void watchCategoriesForUser(QObject* context, CategoryBackend::Sink sink) override;
    QCoro::Task<void> upsertCategory(CategoryModel category, QString docId, QString userId) override;
    QCoro::Task<void> deleteCategory(QString docId) override;
};

class ExampleWallets final : public WalletRepository {
public:
    ExampleWallets() : WalletRepository(nullptr) {}
    // Answers at once, whatever shopId is given; watch delivers the same list later.
    QList<WalletModel> fetch(const QString& shopId) const override;
    void watch(QObject* context, Sink sink) override;
    QCoro::Task<QString> add(QString name) override;
    QCoro::Task<void> charge(ResourceChargeRequest request) override;
};

class ExampleMachines final : public POSMachineRepository {
public:
    ExampleMachines() : POSMachineRepository(nullptr) {}
    QList<POSMachineModel> fetch(const QString& shopId) const override;
    void watch(QObject* context, Sink sink) override;
    QCoro::Task<QString> add(QString name) override;
    QCoro::Task<void> charge(ResourceChargeRequest request) override;
};

class ExamplePurchases final : public PurchaseRepository {
public:
    ExamplePurchases() : PurchaseRepository(nullptr) {}
    QCoro::Task<StoredInvoice> createPurchaseInvoice(PurchaseRequest request) override;
};

class ExampleCustomers final : public CustomerRepository {
public:
    ExampleCustomers() : CustomerRepository(nullptr) {}
    void watchCustomersForUser(QObject* context, CustomerBackend::Sink sink) override;
    void watchCustomersReportingFailures(QObject* context, CustomerBackend::Sink sink,
                                         CustomerBackend::Failure failed) override;
    QCoro::Task<void> upsertCustomer(CustomerModel customer, QString docId) override;
};

// Declares no constructor, so the base is default-constructed, unlike the other classes here,
// which pass it a null pointer.
class ExampleTransactions final : public TransactionRepository {
public:
    QCoro::Task<TransactionModel> createTransaction(TransactionModel entry) override;
    QCoro::Task<TransactionModel> updateTransaction(TransactionModel entry) override;
    QCoro::Task<void> deleteTransaction(QString id) override;
    QCoro::Task<void> setTransactionsArchived(bool archived, QStringList ids) override;
    void watchTransactionsForUser(QObject* context, Sink sink) override;
    void watchTransactionsReportingFailures(QObject* context, PatchedSink sink,
                                            std::function<void(const QString& message)> failed) override;
    void watchPersonTransactions(QObject* context, TransactionPerson person, Sink sink) override;
    QCoro::Task<void> deleteCustomerPermanently(QString customerId, QString customerName) override;
};
