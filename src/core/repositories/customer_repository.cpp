/*
 * Guards the customer backend with permission checks and feeds it the shop to work on. Both watch
 * methods share one path through SavedShopWatch, while a save first finds out whether the account
 * exists, checks the matching right and then awaits the backend.
 */
#include "repositories/customer_repository.h"

#include "local_db/tavlem_local_database.h"
#include "repositories/saved_shop_watch.h"
#include "services/permission_access.h"
#include "services/shop_scope.h"

namespace {
bool accountExists(const QString& shopId, const QString& docId, const QString& name) {
    if (shopId.isEmpty()) return false;
    const QString id = docId.trimmed();
    // The name is tried when no id is given. An id that finds no row does not fall back to the
    // name: the account counts as new.
    if (id.isEmpty())
        return !name.trimmed().isEmpty() && LocalCustomerBackend::findExistingCustomer(shopId, name).has_value();
    return !TavlemLocalDatabase::instance()
                .openedDatabase()
                .selectOne(QStringLiteral("SELECT id FROM v2_customers WHERE shop_id = ? AND "
                                          "(id = ? OR firebase_doc_id = ?) AND COALESCE(is_deleted, 0) = 0 LIMIT 1"),
                           {shopId, id, id})
                .isEmpty();
}
} // namespace

void CustomerRepository::watchCustomersForUser(QObject* context, CustomerBackend::Sink sink) {
    // Same watch with an empty failure callback, so this caller is not told of failed reads.
    watchCustomersReportingFailures(context, std::move(sink), {});
}

void CustomerRepository::watchCustomersReportingFailures(QObject* context, CustomerBackend::Sink sink,
                                                         CustomerBackend::Failure failed) {
    SavedShopWatch::start(
        context,
        [backend = m_backend, context, sink, failed](const QString& shopId) {
            backend->watchCustomers(shopId, context, sink, failed);
        },
        [sink] { sink({}); });
}

QCoro::Task<void> CustomerRepository::upsertCustomer(CustomerModel customer, QString docId) {
    // The lookup reads the name and id here, before both are moved into the backend call below.
    if (!PermissionAccess::current().admin()) {
        const QString shopId = co_await ShopScope::shopIdOrEmpty();
        PermissionAccess::require(accountExists(shopId, docId, customer.name) ? QStringLiteral("customer.update")
                                                                              : QStringLiteral("customer.create"));
    }
    const OperationContext context = co_await ShopScope::operationContext();
    co_await m_backend->upsertCustomer(context, std::move(customer), std::move(docId));
}
