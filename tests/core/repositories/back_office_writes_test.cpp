// Purchases and machine and wallet top-ups through their repositories on a
// real database file: every row of the posting plan, the upload row, and
// nothing at all when the write is refused.
#include "core/pos/sale_road_fixture.h"

#include "errors/tavlem_error.h"
#include "local_db/local_machine_store.h"
#include "local_db/local_outbox_service.h"
#include "local_db/local_product_store.h"
#include "local_db/local_treasury_link_store.h"
#include "local_db/local_treasury_store.h"
#include "local_db/local_wallet_store.h"
#include "repositories/purchase_repository.h"
#include "repositories/resource_repository.h"
#include "services/permission_denied.h"

namespace {
// Gives a fresh random UUID on each call. The tests use it for row ids, for operation ids, and for
// the id of a machine that was not stored.
QString backOfficeId() { return LocalOutboxService::instance().generateUuidV4(); }

// Builds a purchase line with a selling price of 1.2 times the buying price, so a screen bought at
// 250 sells at 300. Without a product id the line is known by its name and category alone; with
// one it points at a stored product, which the count test relies on.
PurchaseLine boughtLine(const QString& name, const QString& category, double price, double quantity,
                        const std::optional<QString>& productId = std::nullopt) {
    PurchaseLine line;
    line.product.documentId = productId;
    line.product.name = name;
    line.product.categoryName = category;
    line.product.priceBuy = price;
    line.product.priceSell = price * 1.2;
    line.quantity = quantity;
    return line;
}
} // namespace

// Shared steps for the tests below. Accounts and links are put straight into the local stores as a
// starting state, while the purchases and top-ups under test go through their repositories, so the
// upload rows the tests count come from the repositories.
class BackOfficeWritesTest : public SaleRoadTest {
protected:
    // A treasury account holding `balance`, linked to a source of the given type.
    QString linkedAccount(const QString& type, const QString& sourceName, const std::optional<QString>& sourceId,
                          double balance) {
        const QString account = backOfficeId();
        LocalTreasuryStore::instance().upsertAccountLocal(QStringLiteral("dev-0"), account, {}, backOfficeId(), kShop,
                                                          balance, QStringLiteral("حساب ") + sourceName);
        // The link ties the source to the account by type and name, and also by id when one is
        // given. The category test passes no id, so there the name alone must find the account.
        LocalTreasuryLinkStore::instance().upsertLocal(QStringLiteral("dev-0"), backOfficeId(), backOfficeId(), kShop,
                                                       sourceId, sourceName, type, account);
        return account;
    }
    // Reads one number from a query that selects a single column. An empty row also reads as 0, so
    // an expected 0 proves something only when the row is known to exist.
    double value(const QString& sql, const QVariantList& args = {}) {
        return db().selectOne(sql, args).values().value(0).toDouble();
    }
    // Takes the request by value, so a test can send the same request again after the repository
    // has consumed its copy. A refusal comes out of awaitTask as an exception, which lets callers
    // wrap this in EXPECT_THROW.
    StoredInvoice purchase(PurchaseRequest request) {
        return awaitTask(registry().get<PurchaseRepository>().createPurchaseInvoice(std::move(request)));
    }
    // Two screens at 250 and ten cables at 25 make 500 + 250 = 750. With 300 paid, 450 stays owed
    // to the supplier, which makes this a credit purchase.
    PurchaseRequest screensAndCables() {
        PurchaseRequest request;
        request.supplierName = QStringLiteral("مورد النور");
        request.paidAmount = 300;
        request.lines = {boughtLine(QStringLiteral("شاشة"), QStringLiteral("شاشات"), 250, 2),
                         boughtLine(QStringLiteral("كابل"), QStringLiteral("كابلات"), 25, 10)};
        return request;
    }
};

TEST_F(BackOfficeWritesTest, APurchaseBooksItsCashAndTheSuppliersStatement) {
    const StoredInvoice first = purchase(screensAndCables());
    EXPECT_EQ(first.invoice.id, QStringLiteral("P-1"));
    EXPECT_DOUBLE_EQ(first.invoice.debtAmount, 450);
    // The ids of the posted rows are built from the invoice's row id plus a fixed ending. That row
    // id is a different value from the printed number P-1, which shows up in the titles and notes.
    const DbRows drawer =
        rows(QStringLiteral("SELECT * FROM v2_treasuries WHERE id = ?"), {first.id + QStringLiteral("_purchase_paid")});
    ASSERT_EQ(drawer.size(), 1);
    EXPECT_EQ(drawer[0].value("type").toString(), QStringLiteral("OUT"));
    EXPECT_DOUBLE_EQ(drawer[0].value("amount").toDouble(), 300);
    EXPECT_EQ(drawer[0].value("title").toString(), QStringLiteral("صرف من فاتورة شراء #P-1"));

    const DbRows statement =
        rows(QStringLiteral("SELECT * FROM v2_transactions WHERE invoice_id = ? ORDER BY id"), {first.id});
    // One row for each of the two lines and one for the payment.
    ASSERT_EQ(statement.size(), 3);
    QMap<QString, DbRow> byEnding;
    // Keys each row by what follows the first underscore of its id, so an id ending in _item_0 is
    // found under item_0. This holds as long as the invoice id itself has no underscore. A row
    // that is missing reads as an empty one below and fails the comparison instead of crashing.
    for (const DbRow& row : statement) byEnding.insert(row.value("id").toString().section('_', 1), row);
    EXPECT_DOUBLE_EQ(byEnding["item_0"].value("amount").toDouble(), 500);
    // The goods stand on the supplier's side and the payment on the opposite one, so the statement
    // nets to 500 + 250 - 300 = 450, the same figure as the invoice's debt.
    EXPECT_EQ(byEnding["item_0"].value("debt_type").toString(), QStringLiteral("له"));
    EXPECT_EQ(byEnding["item_0"].value("note").toString(), QStringLiteral("فاتورة شراء #P-1 - شاشة - عدد 2 - شاشات"));
    EXPECT_DOUBLE_EQ(byEnding["item_1"].value("amount").toDouble(), 250);
    EXPECT_EQ(byEnding["paid"].value("debt_type").toString(), QStringLiteral("عليه"));
    EXPECT_EQ(byEnding["paid"].value("transaction_type").toString(), QStringLiteral("دفعة من فاتورة شراء أجل"));
    EXPECT_DOUBLE_EQ(byEnding["paid"].value("amount").toDouble(), 300);
    const DbRows supplier =
        rows(QStringLiteral("SELECT id FROM v2_customers WHERE name = ?"), {QStringLiteral("مورد النور")});
    ASSERT_EQ(supplier.size(), 1);
    // Suppliers live in the customers table. The purchase created this one from the name alone,
    // and the statement rows must carry its id.
    EXPECT_EQ(byEnding["paid"].value("customer_id"), supplier[0].value("id"));
    EXPECT_EQ(outbox(QStringLiteral("create_purchase_invoice")).size(), 1);
    EXPECT_EQ(outbox(QStringLiteral("upsert_customer")).size(), 1);

    // The screens' category linked to an account of 800 pays its share (200); the drawer the rest.
    const QString account = linkedAccount(QStringLiteral("category"), QStringLiteral("شاشات"), std::nullopt, 800);
    // The account is linked only now, so the first purchase took all 300 from the drawer. Screens
    // are 500 of the 750 bought, so their part of the payment is 300 * 500 / 750 = 200, and the
    // cables' 100 stays with the drawer.
    const StoredInvoice second = purchase(screensAndCables());
    EXPECT_EQ(second.invoice.id, QStringLiteral("P-2"));
    const DbRow moved = db().selectOne(QStringLiteral("SELECT * FROM v2_treasuries WHERE id = ?"),
                                       {second.id + QStringLiteral("_purchase_category_0")});
    EXPECT_EQ(moved.value("type").toString(), QStringLiteral("TREASURY_OUT"));
    EXPECT_DOUBLE_EQ(moved.value("amount").toDouble(), 200);
    // The account is itself a row of v2_treasuries whose amount is its balance. The linked payment
    // therefore does two things: it adds a movement row of 200 and lowers this row from 800 to
    // 600.
    EXPECT_DOUBLE_EQ(value(QStringLiteral("SELECT amount FROM v2_treasuries WHERE id = ?"), {account}), 600);
    EXPECT_DOUBLE_EQ(value(QStringLiteral("SELECT amount FROM v2_treasuries WHERE id = ?"),
                           {second.id + QStringLiteral("_purchase_paid")}),
                     100);
    // The known supplier is not created again.
    EXPECT_EQ(outbox(QStringLiteral("upsert_customer")).size(), 1);
}

TEST_F(BackOfficeWritesTest, APurchaseRaisesCountsOnlyWhenAskedAndARefusalWritesNothing) {
    const ProductModel screen = storedProduct(QStringLiteral("شاشة"), QStringLiteral("شاشات"), 300, 10);
    PurchaseRequest request;
    // 3 * 250 = 750 is paid in full, so no debt arises and the purchase counts as cash.
    request.paidAmount = 750;
    request.lines = {boughtLine(QStringLiteral("شاشة"), QStringLiteral("شاشات"), 250, 3, screen.documentId)};
    purchase(request);
    const QString countSql = QStringLiteral("SELECT count FROM v2_products WHERE id = ?");
    // The request left raisesCounts at its default, so the purchase is booked but the stock stays
    // at 10.
    EXPECT_DOUBLE_EQ(value(countSql, {*screen.documentId}), 10);
    // The same request is sent again with only this flag changed, so the step from 10 to 13 can
    // come from nothing else.
    request.raisesCounts = true;
    purchase(request);
    EXPECT_DOUBLE_EQ(value(countSql, {*screen.documentId}), 13);
    // A cash purchase writes no statement.
    EXPECT_TRUE(rows(QStringLiteral("SELECT 1 FROM v2_transactions")).isEmpty());

    // From here the user holds the sale right alone. The request is unchanged and was accepted a
    // moment ago, so the refusal is about rights and not about its contents.
    grantOnly({QStringLiteral("sale.create")});
    EXPECT_THROW(purchase(request), PermissionDenied);
    // Two uploads for the two accepted purchases. The refused one adds neither an upload nor
    // another 3 to the count, which would have made it 16.
    EXPECT_EQ(outbox(QStringLiteral("create_purchase_invoice")).size(), 2);
    EXPECT_DOUBLE_EQ(value(countSql, {*screen.documentId}), 13);
}

TEST_F(BackOfficeWritesTest, TopUpsRaiseTheBalanceAndBookCashOrCredit) {
    auto& wallets = registry().get<WalletRepository>();
    auto& machines = registry().get<POSMachineRepository>();
    const QString wallet = awaitTask(wallets.add(QStringLiteral("فودافون كاش")));
    const QString machine = awaitTask(machines.add(QStringLiteral("فوري")));
    EXPECT_EQ(outbox(QStringLiteral("add_wallet")).size(), 1);
    EXPECT_EQ(outbox(QStringLiteral("add_machine")).size(), 1);

    // An account of 1000 cannot carry 2500: the drawer pays.
    linkedAccount(QStringLiteral("wallet"), QStringLiteral("فودافون كاش"), wallet, 1000);
    // The account is linked to this very wallet but is too small for the amount. The charge must
    // then fall back to the drawer as a whole, not split 1000 and 1500.
    ResourceChargeRequest cash;
    cash.resourceId = wallet;
    cash.resourceName = QStringLiteral("فودافون كاش");
    cash.amount = 2500;
    cash.payType = QStringLiteral("نقدي");
    awaitTask(wallets.charge(cash));
    const DbRow stored = db().selectOne(QStringLiteral("SELECT * FROM v2_wallets WHERE id = ?"), {wallet});
    // A new wallet starts from zero, so one top-up of 2500 shows in the balance and in both usage
    // figures.
    EXPECT_DOUBLE_EQ(stored.value("current_balance").toDouble(), 2500);
    EXPECT_DOUBLE_EQ(stored.value("daily_usage").toDouble(), 2500);
    EXPECT_DOUBLE_EQ(stored.value("monthly_usage").toDouble(), 2500);
    // The operation id is part of the drawer row's id, so it has to be read from the upload row
    // first. It also keeps two top-ups of the same wallet from sharing one drawer row.
    const QString op = outbox(QStringLiteral("charge_wallet")).value(0).value("operation_id").toString();
    const DbRow drawer = db().selectOne(QStringLiteral("SELECT * FROM v2_treasuries WHERE id = ?"),
                                        {wallet + QStringLiteral("_wallet_cash_") + op});
    EXPECT_EQ(drawer.value("type").toString(), QStringLiteral("OUT"));
    EXPECT_DOUBLE_EQ(drawer.value("amount").toDouble(), 2500);
    EXPECT_EQ(drawer.value("title").toString(), QStringLiteral("صرف من شحن محفظة #فودافون كاش"));

    // On credit no cash moves: the machine's balance rises by 700 and the same 700 is written as
    // owed to the named person, who is stored as a customer on the way.
    ResourceChargeRequest credit;
    credit.resourceId = machine;
    credit.resourceName = QStringLiteral("فوري");
    credit.amount = 700;
    credit.payType = QStringLiteral("آجل");
    credit.personName = QStringLiteral("مندوب الشبكة");
    awaitTask(machines.charge(credit));
    EXPECT_DOUBLE_EQ(value(QStringLiteral("SELECT balance FROM v2_machines WHERE id = ?"), {machine}), 700);
    const QString creditOp = outbox(QStringLiteral("charge_machine")).value(0).value("operation_id").toString();
    const DbRow owed = db().selectOne(QStringLiteral("SELECT * FROM v2_transactions WHERE id = ?"),
                                      {creditOp + QStringLiteral("_machine_credit")});
    EXPECT_EQ(owed.value("transaction_type").toString(), QStringLiteral("شحن ماكينة أجل"));
    EXPECT_EQ(owed.value("debt_type").toString(), QStringLiteral("له"));
    EXPECT_DOUBLE_EQ(owed.value("amount").toDouble(), 700);
    EXPECT_FALSE(
        rows(QStringLiteral("SELECT 1 FROM v2_customers WHERE name = ?"), {QStringLiteral("مندوب الشبكة")}).isEmpty());
}

TEST_F(BackOfficeWritesTest, BadTopUpsAreRefusedAndWriteNothing) {
    auto& wallets = registry().get<WalletRepository>();
    auto& machines = registry().get<POSMachineRepository>();
    const QString machine = awaitTask(machines.add(QStringLiteral("فوري")));
    const QString gone = awaitTask(wallets.add(QStringLiteral("قديمة")));
    // The wallet is added and then marked deleted in the store, so a charge meets an id that was
    // once valid. It must get the same "not found" answer as an id that never existed.
    LocalWalletStore::instance().markDeleted(QStringLiteral("dev-0"), gone, kShop);
    struct Case {
        const char* name;
        ResourceChargeRequest::Kind kind;
        QString id;
        double amount;
        QString error;
    };
    const QString positive = QStringLiteral("أدخل مبلغًا أكبر من صفر");
    const QList<Case> cases{
        {"zero", ResourceChargeRequest::Kind::Machine, machine, 0, positive},
        {"negative", ResourceChargeRequest::Kind::Machine, machine, -20, positive},
        {"unknown machine", ResourceChargeRequest::Kind::Machine, backOfficeId(), 50,
         QStringLiteral("الماكينة غير موجودة")},
        {"deleted wallet", ResourceChargeRequest::Kind::Wallet, gone, 50, QStringLiteral("المحفظة غير موجودة")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResourceChargeRequest request;
        request.resourceId = c.id;
        request.amount = c.amount;
        request.payType = QStringLiteral("نقدي");
        try {
            if (c.kind == ResourceChargeRequest::Kind::Machine)
                awaitTask(machines.charge(request));
            else
                awaitTask(wallets.charge(request));
            // Reached only when the charge went through. An exception of a type other than
            // InvalidArgumentError is not caught here, so it ends the whole test and the remaining
            // cases do not run.
            ADD_FAILURE() << "not refused";
        } catch (const InvalidArgumentError& e) {
            EXPECT_EQ(QString::fromUtf8(e.what()), c.error);
        }
    }
    EXPECT_TRUE(outbox(QStringLiteral("charge_machine")).isEmpty());
    EXPECT_TRUE(outbox(QStringLiteral("charge_wallet")).isEmpty());
    // The machine was added above and nothing was charged, so 0 is its real balance and not the
    // reading of a missing row.
    EXPECT_DOUBLE_EQ(value(QStringLiteral("SELECT balance FROM v2_machines WHERE id = ?"), {machine}), 0);
    EXPECT_TRUE(rows(QStringLiteral("SELECT 1 FROM v2_treasuries")).isEmpty());

    // The right to manage machines does not include charging them. The machine exists and the
    // amount is above zero, so neither of the refusals checked earlier applies.
    grantOnly({QStringLiteral("resources.manage")});
    ResourceChargeRequest allowed;
    allowed.resourceId = machine;
    allowed.amount = 10;
    EXPECT_THROW(awaitTask(machines.charge(allowed)), PermissionDenied);
}
