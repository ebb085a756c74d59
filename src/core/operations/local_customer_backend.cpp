/*
 * Saves customer and supplier accounts on the device and then tries to bring them in line with the
 * server. A save resolves which account it means, merges the contact fields, commits the row with
 * its outbox entry, and only then waits for the network. An upload or read-back that fails is
 * swallowed, so the caller sees a normal return once the local commit has succeeded.
 */
#include "operations/local_customer_backend.h"

#include "local_db/local_customer_store.h"
#include "local_db/local_outbox_service.h"
#include "operations/commit_unit.h"

void LocalCustomerBackend::watchCustomers(const QString& shopId, QObject* context, Sink sink, Failure failed) {
    LocalCustomerStore::instance().watchCustomers(shopId, context, std::move(sink), std::move(failed));
}

// Returns the first match in the store's order; accounts with a blank id are passed over because a
// save could not be joined to them.
std::optional<CustomerModel> LocalCustomerBackend::findExistingCustomer(const QString& shopId, const QString& name) {
    const QString key = name.trimmed().toLower();
    for (const CustomerModel& customer : LocalCustomerStore::instance().fetchCustomers(shopId))
        if (customer.name.trimmed().toLower() == key && !customer.id.trimmed().isEmpty()) return customer;
    return std::nullopt;
}

// A blank new value cannot erase a stored one: "  " over "0100" gives "0100". The result is
// trimmed, and none when both are blank.
std::optional<QString> LocalCustomerBackend::preferNewValue(const std::optional<QString>& newValue,
                                                            const std::optional<QString>& oldValue) {
    if (newValue && !newValue->trimmed().isEmpty()) return newValue->trimmed();
    if (oldValue && !oldValue->trimmed().isEmpty()) return oldValue->trimmed();
    return std::nullopt;
}

QCoro::Task<void> LocalCustomerBackend::upsertCustomer(OperationContext context, CustomerModel customer,
                                                       QString docId) {
    // Refers into context, which is therefore copied into the unit and not moved: the id is used
    // again after the first co_await.
    const QString& shopId = context.shopId;
    const QString givenId = docId.trimmed();
    const QString name = customer.name.trimmed();
    // Looked up only for a save without an id. With an id given, existing stays empty, so a blank
    // phone, address or note is saved as none.
    const std::optional<CustomerModel> existing =
        givenId.isEmpty() && !name.isEmpty() ? findExistingCustomer(shopId, name) : std::nullopt;

    CustomerModel account;
    account.id = !givenId.isEmpty() ? givenId : existing ? existing->id : CommitUnit::newId();
    account.userId = shopId;
    account.name = name;
    account.phone = preferNewValue(customer.phone, existing ? existing->phone : std::nullopt);
    account.address = preferNewValue(customer.address, existing ? existing->address : std::nullopt);
    account.note = preferNewValue(customer.note, existing ? existing->note : std::nullopt);
    account.createdAt = existing && existing->createdAt ? existing->createdAt
                        : customer.createdAt            ? customer.createdAt
                                                        : std::optional<QDateTime>(QDateTime::currentDateTime());

    {
        // The enclosing braces end the unit before the first co_await, so no transaction is held
        // open while the network is awaited.
        CommitUnit unit(context);
        LocalCustomerStore::instance().upsertLocal(account, unit.deviceId(), account.id, shopId, unit.operationId());
        unit.enqueue({QStringLiteral("upsert_customer"),
                      QStringLiteral("v2_customers"),
                      {{QStringLiteral("docId"), account.id},
                       {QStringLiteral("customer"), account.toMap()},
                       {QStringLiteral("allowRecreate"), givenId.isEmpty()}}});
        // The customer's upload is waited for below, so the caller sees the server's answer.
        unit.commit(CommitUnit::AfterCommit::Nothing);
    }
    // A failed upload skips the read-back: the queued operation stays for the next drain.
    try {
        co_await LocalOutboxService::instance().flush(10);
        if (m_pullAfterUpload) co_await m_pullAfterUpload(shopId);
    } catch (...) {}
}
