/*
 * Builds one account per named customer from customer and transaction lists, then looks up,
 * filters and sorts those accounts. Grouping takes two passes: customers first fill the account
 * list and an index from id to list position, then each row is added to the account its customer
 * id finds there. Searches and sorts for display work on copies, so the positions held in the
 * index stay true.
 */
#include "features/transactions/customer_accounts.h"

#include "money/money.h"
#include "utils/invoice_text_sanitizer.h"

#include <algorithm>
#include <cmath>

namespace {
const QString kCredit = QStringLiteral("له");
const QString kDebit = QStringLiteral("عليه");

// Missing text becomes an empty string, so callers can compare the result without checking for a
// value first.
QString repaired(const std::optional<QString>& text) {
    return InvoiceTextSanitizer::repairKnownMojibake(text.value_or(QString()).trimmed());
}
} // namespace

bool CustomerGroupInfo::isSettled() const { return Money::isSettled(net()); }

// Returns one of the two direction words or an empty string, which tells the caller to leave the
// row out. Exact matches return early and skip the repair.
QString CustomerAccounts::directionOf(const TransactionModel& row) {
    // The stored words themselves need no repair.
    if (row.debtType == kCredit || row.debtType == kDebit) return *row.debtType;
    const QString direction = repaired(row.debtType);
    return direction == kCredit || direction == kDebit ? direction : QString();
}

CustomerAccounts CustomerAccounts::group(const QList<CustomerModel>& customers, const QList<TransactionModel>& rows) {
    CustomerAccounts out;
    for (const CustomerModel& customer : customers) {
        if (customer.name.trimmed().isEmpty()) continue;
        CustomerGroupInfo account;
        account.customerId = customer.id;
        account.name = customer.name;
        account.phone = customer.phone;
        // A repeated id overwrites the earlier entry at its old position, so the last customer's
        // name and phone win. No totals are lost, because rows are added only after this loop.
        if (const auto at = out.m_index.constFind(customer.id); at != out.m_index.cend()) {
            out.m_accounts[*at] = account;
        } else {
            out.m_index.insert(customer.id, out.m_accounts.size());
            out.m_accounts.append(account);
        }
    }
    for (const TransactionModel& row : rows) {
        // A row with no name and this type is skipped even if it carries a customer id.
        if (row.name.value_or(QString()).isEmpty() && repaired(row.type) == QStringLiteral("مصاريف")) continue;
        const QString direction = directionOf(row);
        if (direction.isEmpty()) continue;
        const QString customerId = row.customerId.value_or(QString()).trimmed();
        if (customerId.isEmpty()) continue;
        const auto at = out.m_index.constFind(customerId);
        // Rows for an unknown or unnamed customer stop here, before the overall totals, so those
        // totals cover only the listed accounts.
        if (at == out.m_index.cend()) continue;
        CustomerGroupInfo& account = out.m_accounts[*at];
        if (direction == kCredit) {
            account.totalCredit += row.amount;
            out.m_creditTotal += row.amount;
        } else {
            account.totalDebit += row.amount;
            out.m_debitTotal += row.amount;
        }
        ++account.transactionCount;
        // Keeps the latest time whatever the row order; a row without a timestamp still counts in
        // the totals.
        if (row.timestamp && (!account.lastTimestamp || *account.lastTimestamp < *row.timestamp))
            account.lastTimestamp = row.timestamp;
    }
    return out;
}

// The pointer refers into this object's own list, so it must not outlive the object. An unknown id
// gives null.
const CustomerGroupInfo* CustomerAccounts::find(const QString& customerId) const {
    const auto at = m_index.constFind(customerId);
    return at == m_index.cend() ? nullptr : &m_accounts.at(*at);
}

// A blank query matches every account; otherwise the name must contain the query, ignoring case.
bool CustomerAccounts::matchesSearch(const CustomerGroupInfo& account, const QString& query) {
    const QString lowered = query.trimmed().toLower();
    return lowered.isEmpty() || account.name.toLower().contains(lowered);
}

// hideZero matters only under All; the other filters ignore it.
bool CustomerAccounts::matchesBalanceFilter(const CustomerGroupInfo& account, AccountBalanceFilter filter,
                                            bool hideZero) {
    const double net = account.net();
    switch (filter) {
    case AccountBalanceFilter::All:
        return !hideZero || !account.isSettled();
    case AccountBalanceFilter::GaveToCustomer:
        return net < -Money::kSettledBound;
    case AccountBalanceFilter::ReceivedFromCustomer:
        return net > Money::kSettledBound;
    case AccountBalanceFilter::Zero:
        return account.isSettled();
    }
    return true;
}

// Largest amount ignores the sign: a net of -500 comes before 300. Ties in either order fall back
// to the name.
void CustomerAccounts::sort(QList<CustomerGroupInfo>& accounts, AccountSort order) {
    std::stable_sort(accounts.begin(), accounts.end(), [order](const CustomerGroupInfo& a, const CustomerGroupInfo& b) {
        if (order == AccountSort::LargestAmount) {
            const double left = std::abs(a.net()), right = std::abs(b.net());
            if (left != right) return left > right;
        } else if (a.lastTimestamp != b.lastTimestamp) {
            // With just one time present, the account that has it goes first, so accounts without
            // a time end up last.
            if (!a.lastTimestamp || !b.lastTimestamp) return a.lastTimestamp.has_value();
            return *a.lastTimestamp > *b.lastTimestamp;
        }
        return a.name < b.name;
    });
}

QList<CustomerGroupInfo> CustomerAccounts::shown(const QString& query, AccountBalanceFilter filter, bool hideZero,
                                                 AccountSort order) const {
    QList<CustomerGroupInfo> out;
    for (const CustomerGroupInfo& account : m_accounts)
        if (matchesSearch(account, query) && matchesBalanceFilter(account, filter, hideZero)) out.append(account);
    sort(out, order);
    return out;
}

// Unlike grouping, this keeps customers that share an id.
QList<CustomerModel> CustomerAccounts::namedCustomers(const QList<CustomerModel>& customers) {
    QList<CustomerModel> named;
    for (const CustomerModel& customer : customers)
        if (!customer.name.trimmed().isEmpty()) named.append(customer);
    std::stable_sort(named.begin(), named.end(),
                     [](const CustomerModel& a, const CustomerModel& b) { return a.name < b.name; });
    return named;
}

std::optional<CustomerModel> CustomerAccounts::firstCustomerById(const QList<CustomerModel>& customers,
                                                                 const QString& id) {
    for (const CustomerModel& customer : customers)
        if (customer.id == id) return customer;
    return std::nullopt;
}
