#include "features/transactions/customer_accounts.h"

#include <gtest/gtest.h>

namespace {
CustomerModel person(const QString& id, const QString& name) {
    CustomerModel customer;
    customer.id = id;
    customer.name = name;
    return customer;
}

TransactionModel entry(const QString& customerId, const QString& debtType, double amount, int daysAgo = 0,
                       bool archived = false) {
    TransactionModel row;
    row.id = QStringLiteral("t-%1-%2").arg(customerId).arg(amount);
    row.customerId = customerId;
    row.debtType = debtType;
    row.amount = amount;
    row.isArchived = archived;
    row.timestamp = QDateTime(QDate(2025, 3, 10).addDays(-daysAgo), QTime(10, 0), Qt::LocalTime);
    return row;
}

QStringList names(const QList<CustomerGroupInfo>& accounts) {
    QStringList out;
    for (const CustomerGroupInfo& account : accounts) out << account.name;
    return out;
}
} // namespace

TEST(CustomerAccountsTest, RowsCountOnTheirAccountByIdOnlyAndArchivedRowsStillCount) {
    const QList<CustomerModel> customers{person("k", QStringLiteral("خالد")), person("r", QStringLiteral("ريم")),
                                         person("blank", QStringLiteral("   "))};
    TransactionModel stranger = entry("nobody", QStringLiteral("عليه"), 999);
    stranger.name = QStringLiteral("خالد");
    const QList<TransactionModel> rows{
        entry("k", QStringLiteral("عليه"), 200, 1), entry("k", QStringLiteral("له"), 50, 0, true),
        entry(" r ", QStringLiteral(" له "), 75, 3), stranger, entry("blank", QStringLiteral("له"), 10)};
    const CustomerAccounts accounts = CustomerAccounts::group(customers, rows);
    ASSERT_EQ(accounts.accounts().size(), 2);
    const CustomerGroupInfo* khaled = accounts.find("k");
    ASSERT_TRUE(khaled);
    EXPECT_DOUBLE_EQ(khaled->net(), -150);
    EXPECT_EQ(khaled->transactionCount, 2);
    EXPECT_EQ(khaled->lastTimestamp->date(), QDate(2025, 3, 10));
    EXPECT_DOUBLE_EQ(accounts.find("r")->net(), 75);
    EXPECT_DOUBLE_EQ(accounts.creditTotal(), 125);
    EXPECT_DOUBLE_EQ(accounts.debitTotal(), 200);
    EXPECT_DOUBLE_EQ(accounts.netTotal(), -75);
    EXPECT_EQ(names(accounts.shown({}, AccountBalanceFilter::GaveToCustomer, false, AccountSort::LatestInteraction)),
              QStringList{QStringLiteral("خالد")});
    EXPECT_EQ(
        names(accounts.shown({}, AccountBalanceFilter::ReceivedFromCustomer, false, AccountSort::LatestInteraction)),
        QStringList{QStringLiteral("ريم")});
}

TEST(CustomerAccountsTest, DirectionsAndExpenseRowsAreReadAsStored) {
    const struct {
        QString debtType;
        QString direction;
    } directions[] = {
        {QStringLiteral(" له "), QStringLiteral("له")},
        {QString::fromUtf8("\xc3\x99\xe2\x80\x9e\xc3\x99\xe2\x80\xa1"), QStringLiteral("له")}, // "له" read as cp1252
        {QStringLiteral("عليه"), QStringLiteral("عليه")},
        {QString(), QString()},
        {QStringLiteral("دفعة"), QString()}};
    for (const auto& c : directions) {
        TransactionModel row;
        row.debtType = c.debtType;
        EXPECT_EQ(CustomerAccounts::directionOf(row), c.direction) << c.debtType.toStdString();
    }
    TransactionModel unnamedExpense = entry("k", QStringLiteral("له"), 40);
    unnamedExpense.type = QStringLiteral("مصاريف");
    TransactionModel namedExpense = unnamedExpense;
    namedExpense.name = QStringLiteral("إيجار");
    const CustomerAccounts accounts = CustomerAccounts::group({person("k", "K")}, {unnamedExpense, namedExpense});
    EXPECT_EQ(accounts.find("k")->transactionCount, 1);
}

TEST(CustomerAccountsTest, TabsHideZeroSearchAndOrder) {
    const QList<CustomerModel> customers{person("a", "Bassem"), person("b", "amal"), person("c", "Sara"),
                                         person("d", "Zein"), person("e", "Adel")};
    const QList<TransactionModel> rows{
        entry("a", QStringLiteral("له"), 0.01, 5), entry("b", QStringLiteral("عليه"), 30, 1),
        entry("c", QStringLiteral("له"), 30, 1), entry("d", QStringLiteral("عليه"), 0.02, 9)};
    const CustomerAccounts accounts = CustomerAccounts::group(customers, rows);
    const struct {
        AccountBalanceFilter filter;
        bool hideZero;
        AccountSort order;
        QStringList names;
    } cases[] = {
        {AccountBalanceFilter::All, false, AccountSort::LatestInteraction, {"Sara", "amal", "Bassem", "Zein", "Adel"}},
        {AccountBalanceFilter::All, true, AccountSort::LargestAmount, {"Sara", "amal", "Zein"}},
        {AccountBalanceFilter::Zero, true, AccountSort::LatestInteraction, {"Bassem", "Adel"}},
        {AccountBalanceFilter::GaveToCustomer, false, AccountSort::LargestAmount, {"amal", "Zein"}},
    };
    for (const auto& c : cases) EXPECT_EQ(names(accounts.shown({}, c.filter, c.hideZero, c.order)), c.names);
    EXPECT_EQ(
        names(accounts.shown(QStringLiteral("  AM "), AccountBalanceFilter::All, false, AccountSort::LargestAmount)),
        QStringList{"amal"});
    EXPECT_DOUBLE_EQ(accounts.creditTotal(), 30.01);

    const QList<CustomerModel> named =
        CustomerAccounts::namedCustomers({person("x", " "), person("y", "b"), person("z", "B")});
    ASSERT_EQ(named.size(), 2);
    EXPECT_EQ(named[0].name, "B");
    EXPECT_EQ(CustomerAccounts::firstCustomerById(customers, "c")->name, "Sara");
    EXPECT_FALSE(CustomerAccounts::firstCustomerById(customers, "none"));
}
