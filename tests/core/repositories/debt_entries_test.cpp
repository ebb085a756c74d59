// Hand-entered debt entries through their repository on a real database file:
// the entry, its TRANSACTION invoice and its drawer row move together.
#include "core/pos/sale_road_fixture.h"

#include "repositories/transaction_repository.h"
#include "services/permission_denied.h"

namespace {
// Leaves the entry's type and customer unset; the repository fills in both, as the first test
// checks on the entry it returns.
TransactionModel debtEntry(const QString& name, const QString& debtType, double amount) {
    TransactionModel entry;
    entry.name = name;
    entry.debtType = debtType;
    entry.amount = amount;
    return entry;
}
} // namespace

class DebtEntriesTest : public SaleRoadTest {
protected:
    TransactionRepository& entries() { return registry().get<TransactionRepository>(); }
    // A table name cannot be a bound parameter, so it is joined into the text and only the id is
    // bound. Pass table names written in the test, not data.
    DbRow row(const QString& table, const QString& id) {
        return db().selectOne(QStringLiteral("SELECT * FROM ") + table + QStringLiteral(" WHERE id = ?"), {id});
    }
};

TEST_F(DebtEntriesTest, AnEntryKeepsItsInvoiceAndDrawerRowInStep) {
    const TransactionModel taken =
        awaitTask(entries().createTransaction(debtEntry(QStringLiteral("سامي"), QStringLiteral("له"), 250)));
    // Both companion rows take their id from the entry's id plus a fixed ending. That is how a
    // later edit or delete reaches the same rows without storing a reference to them.
    const QString invoiceId = taken.id + QStringLiteral("_transaction_invoice");
    const QString drawerId = taken.id + QStringLiteral("_transaction_treasury");
    EXPECT_EQ(taken.type, QStringLiteral("أجل"));
    EXPECT_EQ(row(QStringLiteral("v2_invoices"), invoiceId).value("invoice_number").toString(), QStringLiteral("T-1"));
    EXPECT_DOUBLE_EQ(row(QStringLiteral("v2_invoices"), invoiceId).value("total_amount").toDouble(), 250);
    EXPECT_EQ(row(QStringLiteral("v2_treasuries"), drawerId).value("type").toString(), QStringLiteral("IN"));
    EXPECT_EQ(row(QStringLiteral("v2_treasuries"), drawerId).value("title").toString(),
              QStringLiteral("أخذت منه - سامي"));
    const DbRows customer = rows(QStringLiteral("SELECT id FROM v2_customers WHERE name = 'سامي'"));
    ASSERT_EQ(customer.size(), 1);
    // A missing customer id turns into an empty text here and fails the comparison, where reading
    // the empty optional directly would be undefined.
    EXPECT_EQ(taken.customerId.value_or(QString()), customer[0].value("id").toString());

    // Edited to the other side: same rows, same number, the other direction.
    TransactionModel given = taken;
    // The edit starts from the entry as it was returned, so it keeps its id. Only the side
    // changes: the amount stays 250, while the invoice total goes from 250 to -250 and the drawer
    // row from IN to OUT.
    given.debtType = QStringLiteral("عليه");
    awaitTask(entries().updateTransaction(given));
    EXPECT_EQ(row(QStringLiteral("v2_invoices"), invoiceId).value("invoice_number").toString(), QStringLiteral("T-1"));
    EXPECT_DOUBLE_EQ(row(QStringLiteral("v2_invoices"), invoiceId).value("total_amount").toDouble(), -250);
    EXPECT_EQ(row(QStringLiteral("v2_treasuries"), drawerId).value("type").toString(), QStringLiteral("OUT"));
    EXPECT_EQ(row(QStringLiteral("v2_treasuries"), drawerId).value("title").toString(),
              QStringLiteral("أعطيت له - سامي"));
    EXPECT_EQ(rows(QStringLiteral("SELECT 1 FROM v2_customers")).size(), 1);

    awaitTask(entries().setTransactionsArchived(true, {QStringLiteral(" ") + taken.id, taken.id, QString()}));
    EXPECT_EQ(outbox(QStringLiteral("set_transactions_archived")).size(), 1);
    // The list held the id with a leading space, the id itself and an empty text. Trimming,
    // dropping blanks and removing duplicates leaves one id to upload.
    EXPECT_EQ(payloadOf(outbox(QStringLiteral("set_transactions_archived"))[0]).value("docIds").toStringList(),
              QStringList{taken.id});
    EXPECT_EQ(row(QStringLiteral("v2_transactions"), taken.id).value("is_archived").toInt(), 1);

    awaitTask(entries().deleteTransaction(taken.id));
    // Deleting only marks rows. All three stay in their tables with is_deleted set, and a row that
    // had really been removed would read as 0 and fail here.
    for (const auto& [table, id] :
         {std::pair{QStringLiteral("v2_transactions"), taken.id}, std::pair{QStringLiteral("v2_invoices"), invoiceId},
          std::pair{QStringLiteral("v2_treasuries"), drawerId}})
        EXPECT_EQ(row(table, id).value("is_deleted").toInt(), 1) << table.toStdString();
    EXPECT_EQ(outbox(QStringLiteral("delete_transaction")).size(), 1);
}

TEST_F(DebtEntriesTest, EntriesNeedTheRightsOfTheirSideAndOfANewPerson) {
    struct Case {
        const char* name;
        QStringList grants;
        QString debtType;
        bool allowed;
    };
    // The refused cases come first on purpose. Once the allowed case has stored the person, the
    // case about a new person would meet a known one and no longer test customer.create.
    const QList<Case> cases{
        {"giving without pay", {"transaction.receive", "customer.create"}, QStringLiteral("عليه"), false},
        {"taking without receive", {"transaction.pay", "customer.create"}, QStringLiteral("له"), false},
        {"new person without customer.create", {"transaction.pay"}, QStringLiteral("عليه"), false},
        {"giving", {"transaction.pay", "customer.create"}, QStringLiteral("عليه"), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        grantOnly(c.grants);
        const auto create = [&] {
            awaitTask(entries().createTransaction(debtEntry(QStringLiteral("هدى"), c.debtType, 100)));
        };
        if (c.allowed) {
            create();
        } else {
            EXPECT_THROW(create(), PermissionDenied);
        }
    }
    // Four attempts, one of them allowed: one entry and one invoice. The refused ones left
    // neither.
    EXPECT_EQ(rows(QStringLiteral("SELECT 1 FROM v2_transactions")).size(), 1);
    EXPECT_EQ(rows(QStringLiteral("SELECT 1 FROM v2_invoices")).size(), 1);
    // A known person needs no customer right.
    grantOnly({QStringLiteral("transaction.receive")});
    // The spaces around the name must not make a second person. The match finds the customer
    // stored by the allowed case, so the right to receive is enough.
    awaitTask(entries().createTransaction(debtEntry(QStringLiteral(" هدى "), QStringLiteral("له"), 30)));
    EXPECT_EQ(rows(QStringLiteral("SELECT 1 FROM v2_customers")).size(), 1);
}
