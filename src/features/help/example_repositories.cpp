/*
 * Serves the help previews from constant example records and turns their writes into errors. Watch
 * calls end in deliverOnce, which queues one callback on the event loop; task reads finish with
 * the same records in the coroutine body. Writes pass a member name through refuseInventory or
 * refuseTransaction to ExampleWrites::refuse, which throws. No state is kept between calls, so
 * their order does not matter.
 */
#include "features/help/example_repositories.h"

#include "errors/tavlem_error.h"
#include "features/help/help_examples.h"

#include <QTimer>

namespace {
// A read delivers its constant list once, from the event loop as a stream
// would, while the reader still lives.
template <class Sink, class List>
void deliverOnce(QObject* context, Sink sink, List items) {
    // The queued call owns its copy of the list and the sink, so a caller may pass temporaries.
    // Because context is the timer's receiver, destroying it first cancels the call; with a null
    // context the sink never runs. Delivery happens after deliverOnce has returned, not during the
    // watch call.
    if (context) QTimer::singleShot(0, context, [sink = std::move(sink), items = std::move(items)] { sink(items); });
}

// The noreturn mark lets the refusing members below end without a return statement although they
// promise a task; if this ever returned, they would run off their end, which is undefined
// behaviour.
[[noreturn]] void refuseInventory(const char* member) {
    ExampleWrites::refuse(ExampleWrites::kInventoryRefusal, member);
}
[[noreturn]] void refuseTransaction(const char* member) {
    ExampleWrites::refuse(ExampleWrites::kTransactionRefusal, member);
}
} // namespace

void ExampleWrites::refuse(const QString& lead, const char* member) { throw StateError(lead + QLatin1String(member)); }

void ExampleProducts::watchProductsForUser(QObject* context, ProductBackend::Sink sink) {
    deliverOnce(context, sink, QList<ProductModel>{HelpExamples::product()});
}
void ExampleProducts::watchProductRowsForUser(QObject* context, ProductBackend::RowsSink sink) {
    // Adapts the two-argument sink to deliverOnce, which passes only the list; the patch is
    // default-constructed.
    deliverOnce(
        context, [sink = std::move(sink)](const QList<ProductModel>& rows) { sink(rows, LiveListPatch{}); },
        QList<ProductModel>{HelpExamples::product()});
}
QCoro::Task<QList<ProductModel>> ExampleProducts::productsForUser() { co_return {HelpExamples::product()}; }
void ExampleProducts::watchCategoryProductsForUser(QObject* context, QString categoryName, ProductBackend::Sink sink) {
    const ProductModel product = HelpExamples::product();
    // The match is exact string equality. Another category still gets a delivery, an empty list,
    // so its reader is not left waiting.
    deliverOnce(context, sink,
                product.categoryName == categoryName ? QList<ProductModel>{product} : QList<ProductModel>{});
}
void ExampleProducts::watchCategoryTotalsForUser(QObject* context,
                                                 std::function<void(const QList<ProductCategoryTotals>&)> sink) {
    const ProductModel product = HelpExamples::product();
    // For the example product the row holds 1, 12 and 12 × 100 = 1200: the single product, its
    // count, and that count times priceBuy.
    deliverOnce(
        context, sink,
        QList<ProductCategoryTotals>{{product.categoryName, 1, product.count, product.count * product.priceBuy}});
}
QCoro::Task<QList<ProductModel>> ExampleProducts::productsInCategory(std::function<bool(const QString&)> sameCategory) {
    const ProductModel product = HelpExamples::product();
    co_return sameCategory(product.categoryName) ? QList<ProductModel>{product} : QList<ProductModel>{};
}
QCoro::Task<QStringList> ExampleProducts::classificationsInCategory(std::function<bool(const QString&)> sameCategory) {
    const ProductModel product = HelpExamples::product();
    if (!sameCategory(product.categoryName)) co_return QStringList{};
    // A product without a classification would yield one empty string here, not an empty list.
    co_return QStringList{product.classificationName.value_or(QString())};
}
// The refusing bodies contain no co_await or co_return, so they are plain functions: the error is
// thrown by the call itself, before a task exists. A caller that wants to catch it needs the call
// inside its try block, not just a later await.
QCoro::Task<QString> ExampleProducts::upsertProduct(QString, ProductModel) { refuseInventory("upsertProduct"); }
QCoro::Task<void> ExampleProducts::deleteProduct(QString) { refuseInventory("deleteProduct"); }
QCoro::Task<void> ExampleProducts::updateCount(QString, double) { refuseInventory("updateCount"); }
QCoro::Task<QString> ExampleProducts::freePurchaseBarcode(QSet<QString>) { refuseInventory("freePurchaseBarcode"); }

void ExampleCategories::watchCategoriesForUser(QObject* context, CategoryBackend::Sink sink) {
    deliverOnce(context, sink, QList<CategoryModel>{HelpExamples::category()});
}
QCoro::Task<void> ExampleCategories::upsertCategory(CategoryModel, QString, QString) {
    refuseInventory("upsertCategory");
}
QCoro::Task<void> ExampleCategories::deleteCategory(QString) { refuseInventory("deleteCategory"); }

QList<WalletModel> ExampleWallets::fetch(const QString&) const { return {HelpExamples::wallet()}; }
// fetch ignores the shop id, so the blank one passed here has no effect.
void ExampleWallets::watch(QObject* context, Sink sink) { deliverOnce(context, sink, fetch({})); }
// Reports addWallet, not the method's name add, so the error tells it from the add of
// ExampleMachines.
QCoro::Task<QString> ExampleWallets::add(QString) { refuseInventory("addWallet"); }
QCoro::Task<void> ExampleWallets::charge(ResourceChargeRequest) { refuseInventory("chargeWallet"); }

QList<POSMachineModel> ExampleMachines::fetch(const QString&) const { return {HelpExamples::machine()}; }
void ExampleMachines::watch(QObject* context, Sink sink) { deliverOnce(context, sink, fetch({})); }
QCoro::Task<QString> ExampleMachines::add(QString) { refuseInventory("addMachine"); }
QCoro::Task<void> ExampleMachines::charge(ResourceChargeRequest) { refuseInventory("chargeMachine"); }

QCoro::Task<StoredInvoice> ExamplePurchases::createPurchaseInvoice(PurchaseRequest) {
    refuseInventory("createPurchaseInvoice");
}

void ExampleCustomers::watchCustomersForUser(QObject* context, CustomerBackend::Sink sink) {
    deliverOnce(context, sink, HelpExamples::customers());
}
void ExampleCustomers::watchCustomersReportingFailures(QObject* context, CustomerBackend::Sink sink,
                                                       CustomerBackend::Failure) {
    // The failure callback is dropped, as delivering a constant list has no step that reports one.
    watchCustomersForUser(context, std::move(sink));
}
QCoro::Task<void> ExampleCustomers::upsertCustomer(CustomerModel, QString) { refuseTransaction("upsertCustomer"); }

QCoro::Task<TransactionModel> ExampleTransactions::createTransaction(TransactionModel) {
    refuseTransaction("createTransaction");
}
QCoro::Task<TransactionModel> ExampleTransactions::updateTransaction(TransactionModel) {
    refuseTransaction("updateTransaction");
}
QCoro::Task<void> ExampleTransactions::deleteTransaction(QString) { refuseTransaction("deleteTransaction"); }
QCoro::Task<void> ExampleTransactions::setTransactionsArchived(bool, QStringList) {
    refuseTransaction("setTransactionsArchived");
}
void ExampleTransactions::watchTransactionsForUser(QObject* context, Sink sink) {
    deliverOnce(context, sink, HelpExamples::transactions());
}
void ExampleTransactions::watchTransactionsReportingFailures(QObject* context, PatchedSink sink,
                                                             std::function<void(const QString& message)>) {
    watchTransactionsForUser(
        context, [sink = std::move(sink)](const QList<TransactionModel>& rows) { sink(rows, LiveListPatch{}); });
}
// Every example entry: the statement keeps the person's.
void ExampleTransactions::watchPersonTransactions(QObject* context, TransactionPerson, Sink sink) {
    watchTransactionsForUser(context, std::move(sink));
}
QCoro::Task<void> ExampleTransactions::deleteCustomerPermanently(QString, QString) {
    refuseTransaction("deleteCustomerPermanently");
}
