// A statement reads only the rows that may be its person's (by index) and
// follows only the changes that concern them; what it shows must stay what
// the whole shop's list gives.
#include "features/transactions/customer_statement.h"
#include "local_db/local_transaction_store.h"
#include "local_db/tavlem_local_database.h"
#include "support/temp_app_dir.h"

#include <QDateTime>

namespace {
const QString kPersonShop = QStringLiteral("shop-1");
const QString kOtherShop = QStringLiteral("shop-2");
const QDateTime kNoon(QDate(2026, 3, 1), QTime(12, 0));

// One stored row, keys exactly as written (blanks and all).
struct PersonRowSeed {
    const char* id;
    std::optional<QString> customerId;
    std::optional<QString> name;
    double amount;
    int minute;
    QString shop = kPersonShop;
};

struct PersonCase {
    const char* label;
    StatementPerson person;
    bool known;       // a customer record with this id exists
    QStringList rows; // in statement order
};

class StatementPersonRowsTest : public TempAppDirTest {
protected:
    void store(const PersonRowSeed& seed) {
        amountOf.insert(QString::fromLatin1(seed.id), seed.amount);
        TransactionModel row;
        row.id = QString::fromLatin1(seed.id);
        row.type = QStringLiteral("أجل");
        row.customerId = seed.customerId;
        row.name = seed.name;
        row.amount = seed.amount;
        row.debtType = QStringLiteral("عليه");
        row.timestamp = kNoon.addSecs(seed.minute * 60);
        LocalTransactionStore::instance().upsertLocal(QStringLiteral("device-1"), row.id,
                                                      QStringLiteral("op-") + row.id, seed.shop, row);
    }
    static std::optional<CustomerModel> record(const PersonCase& c) {
        if (!c.known) return std::nullopt;
        CustomerModel customer;
        customer.id = c.person.customerId;
        customer.name = c.person.customerName;
        return customer;
    }
    // What the statement shows from `rows`: ids in order with their balances.
    static QStringList shown(const PersonCase& c, const QList<TransactionModel>& rows) {
        const QList<TransactionModel> mine = CustomerStatement::rowsOf(c.person, record(c), rows);
        const QHash<QString, double> balances = CustomerStatement::runningBalances(mine);
        QStringList out;
        for (const TransactionModel& row : mine)
            out << row.id + QLatin1Char('=') + QString::number(balances.value(row.id));
        return out;
    }
    QStringList withBalances(const QStringList& ids) const {
        QStringList out;
        double balance = 0;
        for (const QString& id : ids) {
            balance -= amountOf.value(id);
            out << id + QLatin1Char('=') + QString::number(balance);
        }
        return out;
    }
    QHash<QString, double> amountOf;
};

TEST_F(StatementPersonRowsTest, ThePersonsReadShowsWhatTheWholeListShowsAndFollowsTheirChanges) {
    // A name stored garbled (UTF-8 read as Windows-1252) that reads "نقدي", and the wallet word the repair rewrites.
    const QString garbled = QString::fromUtf16(u"\u00D9\u2020\u00D9\u201A\u00D8\u00AF\u00D9\u0160");
    const QList<PersonRowSeed> seeds{
        {"r01", QStringLiteral("c1"), QStringLiteral("ريم"), 1, 0},
        {"r02", QStringLiteral(" c1\t"), QStringLiteral("اسم آخر"), 2, 1},                   // blanks around the id
        {"r03", std::nullopt, QStringLiteral("ريم"), 4, 2},                                  // no id: by name
        {"r04", QStringLiteral(""), QString::fromUtf16(u" \u0631\u064A\u0645\u00A0"), 8, 3}, // blanks around the name
        {"r05", QStringLiteral("c9"), QStringLiteral("ريم"), 16, 4}, // another person of that name
        {"r06", QStringLiteral("c1"), QStringLiteral("ريم"), 32, 5}, // deleted below
        {"r07", QStringLiteral("c1"), QStringLiteral("ريم"), 64, 6, kOtherShop},
        {"r09", QStringLiteral("c1"), QStringLiteral("ريم"), 128, 7}, // same time as r08: by id
        {"r08", QStringLiteral("c1"), QStringLiteral("ريم"), 256, 7},
        {"r10", std::nullopt, garbled, 512, 8},
        {"r11", std::nullopt, QStringLiteral("ايداع كاش"), 1024, 9},
        {"r12", std::nullopt, std::nullopt, 2048, 10},
        {"r13", QStringLiteral(""), QStringLiteral("  "), 4096, 11},
        {"r14", QStringLiteral("c2"), QStringLiteral("ريما"), 8192, 12},
    };
    for (const PersonRowSeed& seed : seeds) store(seed);
    LocalTransactionStore::instance().markDeleted(QStringLiteral("device-1"), QStringLiteral("r06"), kPersonShop);

    const QList<PersonCase> cases{
        {"known customer",
         {QStringLiteral("c1"), QStringLiteral("ريم")},
         true,
         {"r01", "r02", "r03", "r04", "r08", "r09"}},
        {"no record: every row of the name",
         {QStringLiteral("c9"), QStringLiteral("ريم")},
         false,
         {"r01", "r03", "r04", "r05", "r08", "r09"}},
        {"garbled stored name", {QStringLiteral("c7"), QStringLiteral("نقدي")}, true, {"r10"}},
        {"name the repair rewrites", {QStringLiteral("c8"), QStringLiteral("إيداع")}, true, {"r11"}},
        {"empty name", {QStringLiteral("c6"), QString()}, false, {"r12", "r13"}},
        {"untrimmed name matches nothing", {QStringLiteral("c5"), QStringLiteral(" ريم")}, false, {}},
    };
    const qsizetype shopRows = LocalTransactionStore::instance().fetchTransactions(kPersonShop).size();
    QObject owner;
    QList<QList<TransactionModel>> delivered(cases.size());
    for (qsizetype i = 0; i < cases.size(); ++i) {
        const PersonCase& c = cases.at(i);
        LocalTransactionStore::instance().watchPersonTransactions(
            kPersonShop, {c.person.customerId, c.person.customerName}, &owner,
            [&delivered, i](const QList<TransactionModel>& rows) { delivered[i] = rows; });
        SCOPED_TRACE(c.label);
        EXPECT_EQ(shown(c, delivered.at(i)), withBalances(c.rows));
        EXPECT_EQ(shown(c, delivered.at(i)),
                  shown(c, LocalTransactionStore::instance().fetchTransactions(kPersonShop)));
        // Not the whole shop.
        EXPECT_LT(delivered.at(i).size(), shopRows);
    }

    // Rows move between people, leave, and arrive (in another shop too, and at an equal time).
    store({"r05", QStringLiteral("c1"), QStringLiteral("ريم"), 16, 4});
    store({"r03", std::nullopt, QStringLiteral("سامي"), 4, 2});
    LocalTransactionStore::instance().markDeleted(QStringLiteral("device-1"), QStringLiteral("r01"), kPersonShop);
    store({"r15", QStringLiteral("c1"), QStringLiteral("ريم"), 3, 7, kOtherShop});
    store({"r00", QStringLiteral("c1 "), std::nullopt, 5, 7});
    store({"r16", std::nullopt, QStringLiteral("ريم "), 6, 13});
    store({"r17", std::nullopt, garbled + QLatin1Char(' '), 7, 14});

    const QList<QStringList> after{
        {"r02", "r04", "r05", "r00", "r08", "r09", "r16"},
        {"r04", "r05", "r08", "r09", "r16"},
        {"r10", "r17"},
        {"r11"},
        {"r00", "r12", "r13"}, // no record: a row without a name counts by its empty name
        {},
    };
    for (qsizetype i = 0; i < cases.size(); ++i) {
        const PersonCase& c = cases.at(i);
        SCOPED_TRACE(c.label);
        EXPECT_TRUE(waitUntil([&] { return shown(c, delivered.at(i)) == withBalances(after.at(i)); }))
            << shown(c, delivered.at(i)).join(QLatin1Char(' ')).toStdString();
        EXPECT_EQ(shown(c, delivered.at(i)),
                  shown(c, LocalTransactionStore::instance().fetchTransactions(kPersonShop)));
    }
}

} // namespace
