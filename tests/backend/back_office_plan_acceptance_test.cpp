// The back-office posting plans run once through the local apply and once
// through their upload to the stand-in: purchases paid over a linked account
// that holds enough, too little or none; machine and wallet top-ups from a
// linked account, from the drawer and on credit; drawer moves and transfers
// with a treasury account; stock moved between the main stock and warehouses;
// debt entries.
// The device's rows and the server's agree field by field, and a till that
// pulls the shop afterwards shows the same balances.
#include "posting_plan_fixture.h"

#include "money/money.h"
#include "operations/local_liquidity_backend.h"
#include "operations/local_purchase_backend.h"
#include "operations/local_resource_backend.h"
#include "operations/local_warehouse_backend.h"
#include "repositories/transaction_repository.h"
#include "services/audit_log_service.h"
#include "services/shop_context.h"
#include "services/supabase_session_service.h"
#include "support/await_task.h"

#include <functional>

namespace {

// The product is copied and only the copy's buying price changes, so one fixture product can be
// bought at different prices in different cases while the line still carries its id.
PurchaseLine boughtLine(const ProductModel& product, double price, double quantity) {
    PurchaseLine line;
    line.product = product;
    line.product.priceBuy = price;
    line.quantity = quantity;
    return line;
}

} // namespace

// Each test follows one pattern: write through a local backend, drain the outbox, compare the
// server's amounts with worked figures, then compare both sets of books and the balances another
// till pulls.
class BackOfficePlanAcceptanceTest : public PostingPlanFixture {
protected:
    // The server's amount arrives as text. Text that is not a number would turn into 0, so an
    // expected 0 is weaker evidence than another figure.
    double serverAmount(const QString& account) const {
        return serverValue(QStringLiteral("SELECT amount FROM v2_treasuries WHERE id = $1"), {account}).toDouble();
    }
    // Moves a linked account booked on the server as a drawer row: none may exist.
    QString drawerRowsNamingAnAccount() const {
        // Money in a linked account belongs to its ACCOUNT row. An IN or OUT row that also names
        // an account would count the same money in the drawer, so the tests expect the text "0"
        // here.
        return serverValue(QStringLiteral("SELECT count(*) FROM v2_treasuries WHERE shop_id = $1 AND "
                                          "treasury_id IS NOT NULL AND type IN ('IN', 'OUT')"),
                           {shopId});
    }
};

TEST_F(BackOfficePlanAcceptanceTest, PurchasesPaidOverALinkedAccountAgreeOnBothSides) {
    struct Case {
        const char* name;
        double accountHolds;
        QList<PurchaseLine> lines;
        double paid;
        QString supplier;
        double accountAfter; // Phones' account on the server once uploaded
    };
    // Each case buys for 1000 in total. In the last one the cables cost 250 * 4 = 1000 and are
    // paid in full, with no supplier and no account behind them, so the phones' account stays at
    // 500.
    const QList<Case> cases{
        // 600 of 1000 is the phones' share: 240 of the 400 paid leaves their account, 160 the drawer.
        {"the account holds enough",
         1000,
         {boughtLine(phone, 600, 1), boughtLine(cable, 200, 2)},
         400,
         QStringLiteral("مورد النور"),
         760},
        // The account cannot carry 240: the drawer pays all 400.
        {"the account holds too little",
         100,
         {boughtLine(phone, 600, 1), boughtLine(cable, 200, 2)},
         400,
         QStringLiteral("مورد النور"),
         100},
        {"no account is linked", 500, {boughtLine(cable, 250, 4)}, 1000, {}, 500},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The account is set afresh for each case, so its expected balance depends on that case
        // alone. The invoices and drawer rows do pile up, and the comparison of the books after
        // the loop covers them together.
        setAccountBalance(kAccountX, c.accountHolds);
        PurchaseRequest request;
        request.supplierName = c.supplier;
        request.lines = c.lines;
        request.raisesCounts = true;
        request.paidAmount = c.paid;
        request.context = context();
        const StoredInvoice stored = LocalPurchaseBackend().createPurchaseInvoice(request);
        // The invoice exists on the device as soon as the backend returns. The server has it only
        // after the outbox is drained, so the comparison has to follow.
        drainAll();
        expectSameInvoice(QString::fromLatin1(c.name), stored.id);
        EXPECT_DOUBLE_EQ(serverAmount(kAccountX), c.accountAfter);
    }
    EXPECT_EQ(drawerRowsNamingAnAccount(), QStringLiteral("0"));
    expectSameBooks(QStringLiteral("purchases"));
    // The device's balances are read into a variable before the other till pulls. As two arguments
    // of one call, the reads could run in either order.
    const QStringList device = balances();
    EXPECT_EQ(balancesPulledByAnotherTill(), device);
}

TEST_F(BackOfficePlanAcceptanceTest, TopUpsAgreeOnBothSides) {
    // Only the wallet is linked here. The first case expects the machine's charge to leave the
    // same account, so the test relies on the fixture having linked the machine to it.
    link(QStringLiteral("wallet"), walletId, QStringLiteral("Vodafone Cash"), kAccountY);
    setAccountBalance(kAccountY, 5000);
    struct Case {
        const char* name;
        ResourceChargeRequest::Kind kind;
        QString payType;
        QString person;
        double amount;
        double accountAfter; // the linked account on the server once uploaded
    };
    const auto machine = ResourceChargeRequest::Kind::Machine;
    const auto wallet = ResourceChargeRequest::Kind::Wallet;
    const QString cash = QStringLiteral("نقدي");
    const QString credit = QStringLiteral("آجل");
    // The cases build on each other and their order matters: 5000 - 1000 = 4000, then 4000 - 700 =
    // 3300. The credit charges take nothing from the account, and 9000 is more than the 3300 left,
    // so the account is not touched and is not drained in part either.
    const QList<Case> cases{
        {"a machine from its linked account", machine, cash, {}, 1000, 4000},
        {"a wallet from its linked account", wallet, cash, {}, 700, 3300},
        {"a machine on credit", machine, credit, QStringLiteral("مندوب فوري"), 300, 3300},
        {"a wallet on credit", wallet, credit, QStringLiteral("مندوب فودافون"), 200, 3300},
        {"a machine its account cannot pay: the drawer does", machine, cash, {}, 9000, 3300},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResourceChargeRequest request;
        request.kind = c.kind;
        // The kind decides the id, the name and the backend together; a new kind has to be added
        // to all three choices, or it would be charged as a wallet.
        request.resourceId = c.kind == machine ? machineId : walletId;
        request.resourceName = c.kind == machine ? QStringLiteral("Fawry") : QStringLiteral("Vodafone Cash");
        request.amount = c.amount;
        request.payType = c.payType;
        request.personName = c.person;
        request.context = context();
        if (c.kind == machine)
            LocalMachineBackend().charge(request);
        else
            LocalWalletBackend().charge(request);
        drainAll();
        EXPECT_DOUBLE_EQ(serverAmount(kAccountY), c.accountAfter);
    }
    // The charges to the machine come to 1000 + 300 + 9000 = 10300, on top of the 1000 this figure
    // presumes from the fixture. Credit raises the balance just as cash does.
    EXPECT_EQ(serverValue(QStringLiteral("SELECT balance FROM v2_machines WHERE id = $1"), {machineId}), "11300");
    // Both wallet charges count towards its usage, the one on credit too: 700 + 200 = 900.
    EXPECT_EQ(serverValue(QStringLiteral("SELECT daily_usage FROM v2_wallets WHERE id = $1"), {walletId}), "900");
    EXPECT_EQ(drawerRowsNamingAnAccount(), QStringLiteral("0"));
    expectSameBooks(QStringLiteral("top-ups"));
    const QStringList device = balances();
    EXPECT_EQ(balancesPulledByAnotherTill(), device);
}

TEST_F(BackOfficePlanAcceptanceTest, DrawerMovesAndTransfersAgreeOnBothSides) {
    LocalLiquidityBackend liquidity;
    struct Case {
        const char* name;
        // The move is stored as a function and runs inside the loop, so building the table books
        // nothing. The lambdas hold the backend by reference, which is why it is declared before
        // them.
        std::function<void()> move;
        double drawerAfter;
        double accountAfter;
    };
    // The balances carry over from case to case. After the drawer is set to 500, a transfer only
    // shifts money between the two sides: 100 + 400 and 250 + 250 both make 500. The flag is true
    // for cash out of the drawer in one call and for money into the account in the other.
    const QList<Case> cases{
        {"cash into the drawer",
         [&] {
             liquidity.moveDrawer({context(), 1000, false, {}});
         },
         1000, 0},
        {"cash out of the drawer",
         [&] {
             liquidity.moveDrawer({context(), 200, true, {}});
         },
         800, 0},
        {"the drawer set", [&] { liquidity.setDrawer(context(), 500); }, 500, 0},
        {"into an account",
         [&] {
             liquidity.transfer({context(), kAccountX, kAccountX, 400, true});
         },
         100, 400},
        {"out of an account",
         [&] {
             liquidity.transfer({context(), kAccountX, kAccountX, 150, false});
         },
         250, 250},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.move();
        drainAll();
        // The drawer is the first entry of the balances, and its amount is compared as text, so
        // the expected figure goes through the same formatting.
        EXPECT_EQ(balances().first(), QStringLiteral("drawer ") + Money::text(c.drawerAfter));
        EXPECT_DOUBLE_EQ(serverAmount(kAccountX), c.accountAfter);
    }
    expectSameBooks(QStringLiteral("cash moves"));
    const QStringList device = balances();
    EXPECT_EQ(balancesPulledByAnotherTill(), device);
}

TEST_F(BackOfficePlanAcceptanceTest, WarehouseMovesAgreeOnBothSides) {
    LocalWarehouseBackend warehouses;
    // Both warehouses are created before the table of cases, because the moves carry their ids.
    const QString store = awaitTask(warehouses.addWarehouse(context(), QStringLiteral("مخزن المعادي"), std::nullopt));
    const QString shelf = awaitTask(warehouses.addWarehouse(context(), QStringLiteral("مخزن الهرم"), std::nullopt));
    const QString id = *cable.documentId;
    using Kind = WarehouseMove::Kind;
    struct Case {
        const char* name;
        WarehouseMove move;
        QString counts; // main stock, then the two warehouses, on the server once uploaded
    };
    // The two ids after the product are the source and the destination, with an empty one where no
    // warehouse takes part. From the first result on, the moves only shift stock, so the three
    // counts keep adding up to 10: 7+3+0, 3+7+0, 5.5+4.5+0 and 5.5+3+1.5.
    const QList<Case> cases{
        {"stock added to a warehouse",
         {Kind::AddQuantity, id, {}, store, 3, std::nullopt, QStringLiteral("كابلات"), {}},
         "7|3|0"},
        {"from the main stock",
         {Kind::MainToWarehouse, id, {}, store, 4, QStringLiteral("رف 2"), std::nullopt, {}},
         "3|7|0"},
        {"back to the main stock",
         {Kind::WarehouseToMain, id, store, {}, 2.5, std::nullopt, std::nullopt, {}},
         "5.5|4.5|0"},
        {"between warehouses",
         {Kind::WarehouseToWarehouse, id, store, shelf, 1.5, std::nullopt, QStringLiteral("إكسسوارات"), {}},
         "5.5|3|1.5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        awaitTask(warehouses.move(context(), c.move));
        drainAll();
        // A warehouse that has not held the product may have no stock row. Its quantity is then
        // read as 0, since a null would turn the whole joined text into null.
        EXPECT_EQ(serverValue(QStringLiteral(
                                  "SELECT (SELECT count FROM v2_products WHERE id = $1) || '|' || "
                                  "coalesce((SELECT quantity FROM v2_warehouse_product_stocks WHERE warehouse_id = $2 "
                                  "AND product_id = $1), 0) || '|' || coalesce((SELECT quantity FROM "
                                  "v2_warehouse_product_stocks WHERE warehouse_id = $3 AND product_id = $1), 0)"),
                              {id, store, shelf}),
                  c.counts);
    }
    // One statement serves both databases and differs only in its placeholder, "?" on the device
    // and "$1" on the server, so the two sides cannot drift apart in what they select.
    const QString movements = QStringLiteral(
        "SELECT id, movement_type, source_type, destination_type, source_warehouse_id, destination_warehouse_id, "
        "warehouse_id, quantity, product_name_snapshot, barcode_snapshot, note FROM v2_stock_movements WHERE shop_id = ");
    expectSameRows(
        QStringLiteral("movements"), local(movements + QStringLiteral("?"), {shopId}),
        server(movements + QStringLiteral("$1"), {shopId}),
        {"id", "movement_type", "source_type", "destination_type", "source_warehouse_id", "destination_warehouse_id",
         "warehouse_id", "quantity", "product_name_snapshot", "barcode_snapshot", "note"});
    expectSameBooks(QStringLiteral("warehouse moves"));
    const QStringList device = balances();
    EXPECT_EQ(balancesPulledByAnotherTill(), device);
}

TEST_F(BackOfficePlanAcceptanceTest, DebtEntriesAgreeOnBothSides) {
    // The repository is given no context with the entry, unlike the backends above, so the shop,
    // the permissions and the acting user are set up in the shared services first.
    SupabaseSessionService::instance().setSavedShopId(shopId);
    ShopContext::instance().setPermissions(UserPermissions::fullAccess());
    // The resolver captures nothing from the test, since the shared service may hold it after the
    // body has ended.
    AuditLogService::instance().setActorResolver([](QString) -> QCoro::Task<AuditActor> {
        co_return AuditActor{QStringLiteral("user-1"), std::nullopt, QStringLiteral("سارة"), std::nullopt,
                             QStringLiteral("owner")};
    });
    TransactionRepository repository;
    struct Case {
        const char* name;
        QString person;
        QString debtType;
        double amount;
    };
    // The third entry names the first person again, so an entry for somebody already known is
    // covered as well as one for a new name.
    const QList<Case> cases{
        {"cash taken from a person", QStringLiteral("سامي"), QStringLiteral("له"), 250},
        {"cash given to a person", QStringLiteral("منى"), QStringLiteral("عليه"), 120},
        {"more taken from the first", QStringLiteral("سامي"), QStringLiteral("له"), 30},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TransactionModel entry;
        entry.name = c.person;
        entry.debtType = c.debtType;
        entry.amount = c.amount;
        awaitTask(repository.createTransaction(entry));
        drainAll();
    }
    // Cash taken in raises the drawer and cash given out lowers it: 250 - 120 + 30 = 160.
    EXPECT_EQ(balances().first(), QStringLiteral("drawer ") + Money::text(250 - 120 + 30));
    expectSameBooks(QStringLiteral("debt entries"));
    const QStringList device = balances();
    EXPECT_EQ(balancesPulledByAnotherTill(), device);
    // The session service is shared by the whole process, so the shop id is removed again before
    // another test can pick it up.
    SupabaseSessionService::instance().clearSavedShopId();
}
