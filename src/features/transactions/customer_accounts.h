#pragma once

#include "models/customer_model.h"
#include "models/transaction_model.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>

#include <optional>

// One customer's account: what the shop took from the person ("له"), what it
// gave ("عليه"), the counted rows and the latest of them.
struct CustomerGroupInfo {
    QString customerId;
    QString name; // as stored
    std::optional<QString> phone;
    double totalCredit = 0;
    double totalDebit = 0;
    int transactionCount = 0;
    std::optional<QDateTime> lastTimestamp;

    // Positive: the shop owes the person; negative: the person owes the shop.
    double net() const { return totalCredit - totalDebit; }
    // |net| within Money::kSettledBound (exactly the bound included).
    bool isSettled() const;
    bool operator==(const CustomerGroupInfo&) const = default;
};

enum class AccountBalanceFilter { All, GaveToCustomer, ReceivedFromCustomer, Zero };
enum class AccountSort { LargestAmount, LatestInteraction };

// The accounts of the shop computed from its two live lists, and what the
// accounts page and the summary apply to them. Nothing is stored.
class CustomerAccounts {
public:
    // The debt direction of a row: "له", "عليه", or "" for a row that is no debt row.
    static QString directionOf(const TransactionModel& row);

    // One account per named customer (list order; a later equal id replaces),
    // with the counted rows of each and the page totals over every counted row.
    static CustomerAccounts group(const QList<CustomerModel>& customers, const QList<TransactionModel>& rows);

    const QList<CustomerGroupInfo>& accounts() const { return m_accounts; }
    const CustomerGroupInfo* find(const QString& customerId) const;
    double creditTotal() const { return m_creditTotal; }
    double debitTotal() const { return m_debitTotal; }
    double netTotal() const { return m_creditTotal - m_debitTotal; }

    static bool matchesSearch(const CustomerGroupInfo& account, const QString& query);
    static bool matchesBalanceFilter(const CustomerGroupInfo& account, AccountBalanceFilter filter, bool hideZero);
    static void sort(QList<CustomerGroupInfo>& accounts, AccountSort order);
    // Search, then the tab, then the order.
    QList<CustomerGroupInfo> shown(const QString& query, AccountBalanceFilter filter, bool hideZero,
                                   AccountSort order) const;

    // The customers with a non-blank name, by name (code-unit order): the known customers of the debt entry.
    static QList<CustomerModel> namedCustomers(const QList<CustomerModel>& customers);
    static std::optional<CustomerModel> firstCustomerById(const QList<CustomerModel>& customers, const QString& id);

private:
    QList<CustomerGroupInfo> m_accounts;
    QHash<QString, qsizetype> m_index;
    double m_creditTotal = 0;
    double m_debitTotal = 0;
};
