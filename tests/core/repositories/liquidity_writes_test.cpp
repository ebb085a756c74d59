// The liquidity sheets' writes through their repository on a real database
// file: the stored figures are read inside each write, every local row comes
// with its upload row, and a write that fails part-way leaves nothing.
#include "core/pos/sale_road_fixture.h"

#include "errors/tavlem_error.h"
#include "local_db/local_category_store.h"
#include "local_db/local_machine_store.h"
#include "local_db/local_outbox_service.h"
#include "local_db/local_treasury_link_store.h"
#include "local_db/local_treasury_store.h"
#include "local_db/local_wallet_store.h"
#include "repositories/liquidity_repository.h"
#include "services/permission_denied.h"

#include <cmath>

namespace {
QString liquidityId() { return LocalOutboxService::instance().generateUuidV4(); }
} // namespace

// Prepares drawer and account rows through the local stores, which queue no upload, so the counts
// of upload rows below belong to the repository's own writes and to sales.
class LiquidityWritesTest : public SaleRoadTest {
protected:
    // Adds a cash movement. The drawer's balance is the sum of such movements, not a stored
    // figure, so this is how a test gives it an opening amount.
    void drawerIn(double amount) {
        LocalTreasuryStore::instance().insertLocal(QStringLiteral("dev-0"), liquidityId(), {}, liquidityId(), kShop,
                                                   amount, QStringLiteral("رصيد"), QStringLiteral("IN"));
    }
    QString account(const QString& name, double balance) {
        const QString id = liquidityId();
        LocalTreasuryStore::instance().upsertAccountLocal(
            QStringLiteral("dev-0"), id, QStringLiteral("TREASURY_ACCOUNT"), liquidityId(), kShop, balance, name);
        return id;
    }
    // The text is placed straight after FROM, so a caller may add a WHERE clause to the table
    // name, as the links test does.
    int count(const QString& table) {
        return db().selectOne(QStringLiteral("SELECT COUNT(*) AS n FROM ") + table).value("n").toInt();
    }
    // The error text a repository call ends with ("" when none).
    template <class T>
    QString failure(QCoro::Task<T> task) {
        // The task's result is dropped; only the error text matters. This lets one comparison
        // check both that a call failed and why, whatever type the exception has.
        try {
            awaitTask(std::move(task));
        } catch (const std::exception& e) {
            return errorText(e);
        }
        return {};
    }

    // Created anew with each test and before its SetUp runs, so its constructor must not depend on
    // what SetUp prepares.
    LiquidityRepository liquidity;
};

TEST_F(LiquidityWritesTest, SettingTheDrawerMovesItFromTheStoredBalanceWithItsUpload) {
    drawerIn(1000);
    const LiquidityData loaded = awaitTask(liquidity.load());
    ASSERT_DOUBLE_EQ(loaded.drawerBalance, 1000);
    // A cash sale of 100 stored after the sheet loaded.
    const ProductModel tea = storedProduct(QStringLiteral("شاي"), QStringLiteral("مشروبات"), 100);
    pos().addResolvedItem(kSellGoods, tea, 1);
    ASSERT_TRUE(checkout(100));
    ASSERT_DOUBLE_EQ(LocalTreasuryStore::instance().balance(kShop), 1100);

    // The argument is the wanted balance, not a difference. The move is worked out from the stored
    // 1100, so 350 goes out; taking the loaded 1000 would give 250 and leave the drawer at 850.
    const auto move = awaitTask(liquidity.setDrawer(750));
    ASSERT_TRUE(move);
    EXPECT_TRUE(move->deduct);
    const DbRows out = rows(QStringLiteral("SELECT * FROM v2_treasuries WHERE type = 'OUT'"));
    ASSERT_EQ(out.size(), 1);
    EXPECT_DOUBLE_EQ(out[0].value("amount").toDouble(), 350);
    EXPECT_EQ(out[0].value("title").toString(), QStringLiteral("تعيين رصيد الدرج إلى 750.00"));
    EXPECT_EQ(out[0].value("note").toString(), QStringLiteral("من شاشة إدارة السيولة والرصيد"));
    const DbRows queued = outbox(QStringLiteral("upsert_treasury"));
    ASSERT_EQ(queued.size(), 1);
    // The drawer row and its upload share one operation id, and the upload's docId is the row's
    // id, so the two can be matched later.
    EXPECT_EQ(queued[0].value("operation_id"), out[0].value("operation_id"));
    const QVariantMap payload = payloadOf(queued[0]);
    EXPECT_EQ(payload.value("docId"), out[0].value("id"));
    EXPECT_EQ(payload.value("type").toString(), QStringLiteral("OUT"));
    EXPECT_EQ(payload.value("cash_category").toString(), QStringLiteral("تسوية جرد"));
    EXPECT_EQ(payload.value("payment_method").toString(), QStringLiteral("نقدي"));
    EXPECT_DOUBLE_EQ(LocalTreasuryStore::instance().balance(kShop), 750);

    // The drawer already holds the target: nothing more.
    EXPECT_FALSE(awaitTask(liquidity.setDrawer(750)));
    // Asking for the balance the drawer already has returns an empty result and queues nothing, so
    // saving the sheet twice is harmless.
    EXPECT_EQ(outbox(QStringLiteral("upsert_treasury")).size(), 1);
}

TEST_F(LiquidityWritesTest, DrawerMovesOfNoAmountAndWithoutTheRightWriteNothing) {
    const struct {
        QString category;
        bool deduct;
    } moves[] = {{QStringLiteral("إضافة نقدية"), false}, {QStringLiteral("سحب نقدية"), true}};
    // Adds 250 and takes the same 250 out, so the balance ends at 0 while two movements and two
    // uploads remain. The counts at the end of the test rest on these two.
    for (const auto& move : moves) {
        ASSERT_TRUE(awaitTask(liquidity.moveDrawer(250, move.deduct)));
        EXPECT_EQ(payloadOf(outbox(QStringLiteral("upsert_treasury")).last()).value("cash_category").toString(),
                  move.category);
    }
    EXPECT_DOUBLE_EQ(LocalTreasuryStore::instance().balance(kShop), 0);
    // Amounts that are not above zero end quietly with no result instead of an error. NaN needs
    // its own care: it compares false with everything, so a test for "amount <= 0" alone would let
    // it through.
    for (const double amount : {0.0, -5.0, std::nan("")}) EXPECT_FALSE(awaitTask(liquidity.moveDrawer(amount, false)));
    // Moving cash between drawer and safe is a different right from adjusting the drawer, and
    // holding the first does not open the second.
    grantOnly({QStringLiteral("cash.transfer")});
    EXPECT_EQ(failure(liquidity.moveDrawer(10, false)), PermissionDenied::textFor(QStringLiteral("cash.adjust")));
    EXPECT_EQ(failure(liquidity.setDrawer(10)), PermissionDenied::textFor(QStringLiteral("cash.adjust")));
    EXPECT_EQ(count(QStringLiteral("v2_treasuries")), 2);
    EXPECT_EQ(count(QStringLiteral("local_outbox_operations")), 2);
}

TEST_F(LiquidityWritesTest, ATransferAddsToTheStoredBalanceAndUploadsBothRowsAsOneOperation) {
    const QString safe = account(QStringLiteral("خزنة المحل"), 300);
    const TreasuryEntry shown = awaitTask(liquidity.load()).accounts.first();
    // A sale routed to the account after the list was read.
    ASSERT_TRUE(LocalTreasuryStore::instance().applyLinkedAccountMove(
        QStringLiteral("dev-0"), liquidityId(), {}, liquidityId(), kShop, 200, QStringLiteral("بيع"), safe));

    // 450 is more than the 300 shown when the list was read but less than the stored 300 + 200 =
    // 500. It succeeds only if the balance is read again inside the write. The last field is false
    // for a withdrawal and true for a deposit.
    TreasuryTransferRequest withdraw{{}, safe, shown.title, 450, false};
    // The result is the account's new balance, 500 - 450.
    EXPECT_EQ(awaitTask(liquidity.transfer(withdraw)), 50);
    const DbRow stored = LocalTreasuryStore::instance().fetchAccount(kShop, safe);
    EXPECT_DOUBLE_EQ(stored.value("amount").toDouble(), 50);
    EXPECT_EQ(stored.value("note").toString(), QStringLiteral("TREASURY_ACCOUNT"));
    // The movement is seen from the drawer: a withdrawal from the safe comes in, and a deposit
    // into it goes out.
    const DbRow movement = db().selectOne(QStringLiteral("SELECT * FROM v2_treasuries WHERE type = 'IN'"));
    EXPECT_EQ(movement.value("title").toString(), QStringLiteral("سحب من خزنة: خزنة المحل"));
    EXPECT_EQ(movement.value("note").toString(), QStringLiteral("تحويل من خزنة إلى الدرج"));
    EXPECT_DOUBLE_EQ(movement.value("amount").toDouble(), 450);

    // One upload books both rows: the movement with the account under it.
    EXPECT_TRUE(outbox(QStringLiteral("upsert_treasury")).isEmpty());
    const DbRows queued = outbox(QStringLiteral("transfer_treasury"));
    ASSERT_EQ(queued.size(), 1);
    const QVariantMap payload = payloadOf(queued.first());
    EXPECT_EQ(payload.value("docId"), movement.value("id"));
    EXPECT_EQ(payload.value("account").toMap().value("docId").toString(), safe);
    EXPECT_EQ(payload.value("cash_category").toString(), QStringLiteral("تحويل داخلي"));
    EXPECT_EQ(payload.value("source_account").toString(), QStringLiteral("خزنة المحل"));
    EXPECT_EQ(payload.value("destination_account").toString(), QStringLiteral("درج الكاشير"));
    EXPECT_FALSE(payload.value("transfer_id").toString().isEmpty());
    // The upload lists the movement first and the account second, naming each row it covers.
    EXPECT_EQ(payload.value("docIds").toList(), (QVariantList{movement.value("id"), safe}));
    // Both local rows must carry the operation id of the single upload; a row with another id
    // could not be matched to it.
    for (const QString& id : {movement.value("id").toString(), safe})
        EXPECT_EQ(db().selectOne(QStringLiteral("SELECT operation_id FROM v2_treasuries WHERE id = ?"), {id})
                      .value("operation_id"),
                  queued.first().value("operation_id"));

    // More than the stored balance: refused, nothing written.
    const int before = count(QStringLiteral("local_outbox_operations"));
    // One hundredth above the stored 50 is refused, while exactly 50 passes below and empties the
    // account.
    TreasuryTransferRequest tooMuch{{}, safe, shown.title, 50.01, false};
    EXPECT_EQ(failure(liquidity.transfer(tooMuch)), QStringLiteral("الرصيد داخل الخزنة غير كافٍ"));
    EXPECT_EQ(count(QStringLiteral("local_outbox_operations")), before);
    TreasuryTransferRequest exact{{}, safe, shown.title, 50, false};
    EXPECT_EQ(awaitTask(liquidity.transfer(exact)), 0);
}

TEST_F(LiquidityWritesTest, ATransferWhoseUploadRowFailsChangesNoRow) {
    const QString safe = account(QStringLiteral("خزنة"), 100);
    // A deposit leaves the drawer, so its upload has type OUT and is the one this trigger stops.
    // The failure comes from the queue and not from a check on the request.
    db().execute(
        QStringLiteral("CREATE TRIGGER fail_movement_upload BEFORE INSERT ON local_outbox_operations "
                       "WHEN json_extract(NEW.payload, '$.type') = 'OUT' "
                       "BEGIN SELECT RAISE(ABORT, 'disk full'); END"));
    TreasuryTransferRequest deposit{{}, safe, QStringLiteral("خزنة"), 40, true};
    EXPECT_FALSE(failure(liquidity.transfer(deposit)).isEmpty());
    // Still 100 and not 140. The account is the only treasury row left, so the movement was undone
    // together with the change of balance.
    EXPECT_DOUBLE_EQ(LocalTreasuryStore::instance().fetchAccount(kShop, safe).value("amount").toDouble(), 100);
    EXPECT_EQ(count(QStringLiteral("v2_treasuries")), 1);
    EXPECT_EQ(count(QStringLiteral("local_outbox_operations")), 0);
}

TEST_F(LiquidityWritesTest, AccountsAreAddedRenamedAndDeletedOnlyWhenEmpty) {
    const QString id = awaitTask(liquidity.addAccount(QStringLiteral("  مدخرات ")));
    account(QStringLiteral("مدخرات"), 0); // names need not be unique
    account(QStringLiteral("أ"), 5);
    QStringList names;
    for (const TreasuryEntry& entry : liquidity.accounts(kShop)) names << entry.title;
    // The list is sorted by title, not by age: the account added last comes first. The first name
    // was stored without its outer spaces, so two equal titles follow.
    EXPECT_EQ(names, (QStringList{QStringLiteral("أ"), QStringLiteral("مدخرات"), QStringLiteral("مدخرات")}));
    awaitTask(liquidity.renameAccount(id, QStringLiteral("خزنة الأمان")));
    const DbRow renamed = LocalTreasuryStore::instance().fetchAccount(kShop, id);
    EXPECT_EQ(renamed.value("title").toString(), QStringLiteral("خزنة الأمان"));
    EXPECT_EQ(renamed.value("note").toString(), QStringLiteral("TREASURY_ACCOUNT"));
    const QVariantMap payload = payloadOf(outbox(QStringLiteral("upsert_treasury")).last());
    // An account is uploaded under the same action as a drawer movement and is told apart by its
    // type. It is no movement of cash, hence no cash category.
    EXPECT_EQ(payload.value("type").toString(), QStringLiteral("ACCOUNT"));
    EXPECT_FALSE(payload.contains("cash_category"));

    // Leaves a balance of about 0.00011. The account still counts as holding money, so any
    // tolerance used for "empty" has to be smaller than that.
    LocalTreasuryStore::instance().applyLinkedAccountMove(QStringLiteral("dev-0"), liquidityId(), {}, liquidityId(),
                                                          kShop, 0.00001 + 0.0001, {}, id);
    EXPECT_EQ(failure(liquidity.deleteAccount(id)), QStringLiteral("لا يمكن حذف الخزنة طالما يوجد بها رصيد."));
    const QString empty = awaitTask(liquidity.addAccount(QStringLiteral("فارغة")));
    awaitTask(liquidity.deleteAccount(empty));
    EXPECT_TRUE(LocalTreasuryStore::instance().fetchAccount(kShop, empty).isEmpty());
    // The upload names the account that was really deleted; the refused deletion before it queued
    // nothing.
    EXPECT_EQ(payloadOf(outbox(QStringLiteral("delete_treasury")).first()).value("docId"), empty);
    grantOnly({QStringLiteral("cash.transfer")});
    EXPECT_EQ(failure(liquidity.addAccount(QStringLiteral("x"))),
              PermissionDenied::textFor(QStringLiteral("treasury.manage")));
    // Renaming through a transfer needs the management right too.
    TreasuryTransferRequest renaming{{}, id, QStringLiteral("اسم آخر"), 1, true};
    // The request carries a title that differs from the stored one, which makes it a rename as
    // well as a deposit. The user holds cash.transfer, so the error names the right that the
    // rename needs.
    EXPECT_EQ(failure(liquidity.transfer(renaming)), PermissionDenied::textFor(QStringLiteral("treasury.manage")));
}

TEST_F(LiquidityWritesTest, AWalletSaveKeepsWhatWasBookedSinceTheSheetLoaded) {
    const QString wallet = awaitTask(liquidity.addWallet(QStringLiteral("فودافون")));
    const WalletModel shown = liquidity.wallets(kShop).first();
    // Booked after the sheet took its copy, so the copy still shows the wallet as it was before
    // these 500.
    LocalWalletStore::instance().chargeLocal(QStringLiteral("dev-0"), wallet, liquidityId(), kShop, 500,
                                             {500, QDate::currentDate()});

    // No balance is given, which means "leave it as it is". Writing back the figure from the sheet
    // would wipe out the 500 booked in between.
    WalletEditRequest rename{{}, wallet, QStringLiteral("فودافون كاش"), std::nullopt, shown.maxDailyLimit, 70000};
    awaitTask(liquidity.editWallet(rename));
    WalletModel stored = *LocalWalletStore::instance().fetchWallet(kShop, wallet);
    EXPECT_EQ(stored.name, QStringLiteral("فودافون كاش"));
    EXPECT_DOUBLE_EQ(stored.currentBalance, 500);
    EXPECT_DOUBLE_EQ(stored.dailyUsage, 500);
    EXPECT_DOUBLE_EQ(stored.monthlyUsage, 500);
    EXPECT_TRUE(stored.lastUpdateDay.has_value());
    EXPECT_DOUBLE_EQ(stored.maxMonthlyLimit, 70000);
    // Edits are uploaded under the same action as a new wallet. This flag tells whether the
    // balance in the upload is meant to be set or should be left alone.
    EXPECT_FALSE(payloadOf(outbox(QStringLiteral("add_wallet")).last()).value("setsBalance").toBool());

    WalletEditRequest counted{{}, wallet, QStringLiteral("فودافون كاش"), 120, shown.maxDailyLimit, 70000};
    awaitTask(liquidity.editWallet(counted));
    stored = *LocalWalletStore::instance().fetchWallet(kShop, wallet);
    EXPECT_DOUBLE_EQ(stored.currentBalance, 120);
    // Correcting the balance to 120 is not traffic, so the daily usage stays at the 500 that
    // really passed through the wallet.
    EXPECT_DOUBLE_EQ(stored.dailyUsage, 500);
    EXPECT_TRUE(payloadOf(outbox(QStringLiteral("add_wallet")).last()).value("setsBalance").toBool());
    EXPECT_EQ(failure(liquidity.deleteWallet(wallet)), QStringLiteral("لا يمكن حذف المحفظة قبل تصفير الرصيد"));

    // The balance right alone: the balance may change, a limit may not.
    grantOnly({QStringLiteral("resources.balance.edit")});
    // Name and limits repeat what is stored, so only the balance changes and the balance right is
    // enough. Rights are checked against what differs, not against which fields are filled in.
    WalletEditRequest balanceOnly{{}, wallet, QStringLiteral("فودافون كاش"), 0, shown.maxDailyLimit, 70000};
    awaitTask(liquidity.editWallet(balanceOnly));
    WalletEditRequest limit{{}, wallet, QStringLiteral("فودافون كاش"), std::nullopt, 1000, 70000};
    // Here the balance is left out and a limit changes, so the error names the wider right and the
    // stored limit stays.
    EXPECT_EQ(failure(liquidity.editWallet(limit)), PermissionDenied::textFor(QStringLiteral("resources.manage")));
    EXPECT_DOUBLE_EQ(LocalWalletStore::instance().fetchWallet(kShop, wallet)->maxDailyLimit, shown.maxDailyLimit);
}

TEST_F(LiquidityWritesTest, AMachineWithABalanceIsNotDeleted) {
    const QString machine = awaitTask(liquidity.addMachine(QStringLiteral("فوري")));
    // Half a unit still blocks deletion, so the balance must not be rounded to a whole number
    // before the check.
    MachineEditRequest half{{}, machine, QStringLiteral("فوري"), 0.5};
    awaitTask(liquidity.editMachine(half));
    EXPECT_EQ(failure(liquidity.deleteMachine(machine)), QStringLiteral("لا يمكن الحذف قبل تصفير الرصيد"));
    EXPECT_TRUE(LocalMachineStore::instance().fetchMachine(kShop, machine));
    MachineEditRequest zero{{}, machine, QStringLiteral("فوري"), 0};
    awaitTask(liquidity.editMachine(zero));
    awaitTask(liquidity.deleteMachine(machine));
    EXPECT_FALSE(LocalMachineStore::instance().fetchMachine(kShop, machine));
    // Only the deletion that went through is uploaded; the refused one left no row.
    EXPECT_EQ(outbox(QStringLiteral("delete_machine")).size(), 1);
}

TEST_F(LiquidityWritesTest, LinksAreMatchedByTypeAndNameAndSavedAsOneWrite) {
    LocalCategoryStore::instance().upsertLocal(CategoryModel{QStringLiteral("cat-cash"), QStringLiteral("كاش")},
                                               QStringLiteral("dev-0"), QStringLiteral("cat-cash"), liquidityId(),
                                               kShop);
    // Stored with spaces and a capital letter, while its link below is saved under "kash". The two
    // must still be seen as the same source.
    LocalCategoryStore::instance().upsertLocal(CategoryModel{QStringLiteral("cat-kash"), QStringLiteral(" Kash ")},
                                               QStringLiteral("dev-0"), QStringLiteral("cat-kash"), liquidityId(),
                                               kShop);
    LocalCategoryStore::instance().upsertLocal(CategoryModel{QStringLiteral("cat-other"), QStringLiteral("شواحن")},
                                               QStringLiteral("dev-0"), QStringLiteral("cat-other"), liquidityId(),
                                               kShop);
    // A wallet with the same name as a category. Name alone would mix up the two, so the type has
    // to be part of a link's key.
    awaitTask(liquidity.addWallet(QStringLiteral("كاش")));
    const QString mine = account(QStringLiteral("خزنتي"), 0);
    const QString other = account(QStringLiteral("خزنة أخرى"), 0);
    LocalTreasuryLinkStore::instance().upsertLocal(QStringLiteral("dev-0"), QStringLiteral("link-kash"), liquidityId(),
                                                   kShop, std::nullopt, QStringLiteral("kash"),
                                                   QStringLiteral("category"), mine);
    LocalTreasuryLinkStore::instance().upsertLocal(QStringLiteral("dev-0"), QStringLiteral("link-other"), liquidityId(),
                                                   kShop, std::nullopt, QStringLiteral("شواحن"),
                                                   QStringLiteral("category"), other);

    QList<TreasuryLinkOption> options = liquidity.linkOptions(kShop);
    QStringList keys;
    // A key is the type, a bar and the name trimmed and in lower case, so " Kash " as a category
    // becomes category|kash.
    for (const TreasuryLinkOption& option : options) keys << option.source.key();
    EXPECT_TRUE(keys.contains(QStringLiteral("category|كاش")));
    EXPECT_TRUE(keys.contains(QStringLiteral("wallet|كاش")));
    EXPECT_TRUE(keys.contains(QStringLiteral("category|kash")));
    QList<TreasuryLinkSource> chosen;
    for (const TreasuryLinkOption& option : options) chosen.append(option.source); // every source, the other's too

    // A failure part-way leaves nothing.
    db().execute(QStringLiteral(
        "CREATE TRIGGER fail_link_upload BEFORE INSERT ON local_outbox_operations "
        "WHEN NEW.action = 'upsert_treasury_link' AND json_extract(NEW.payload, '$.sourceType') = 'wallet' "
        "BEGIN SELECT RAISE(ABORT, 'disk full'); END"));
    EXPECT_FALSE(failure(liquidity.saveLinks({{}, mine, chosen})).isEmpty());
    // Only the two links prepared above are left. Links that may have been written before the
    // wallet's failed are gone too, and so are their uploads.
    EXPECT_EQ(liquidity.links(kShop).size(), 2);
    EXPECT_EQ(count(QStringLiteral("local_outbox_operations WHERE action LIKE '%link%'")), 0);
    // The trigger has to go before the next save, which sends the same choice and must now
    // succeed.
    db().execute(QStringLiteral("DROP TRIGGER fail_link_upload"));

    // No drain is wired here, so the save reports the upload as not done, after storing.
    EXPECT_FALSE(awaitTask(liquidity.saveLinks({{}, mine, chosen})));
    QHash<QString, TreasuryLinkRecord> byKey;
    for (const TreasuryLinkRecord& link : liquidity.links(kShop))
        byKey.insert(TreasuryLinkSource::key(link.sourceType, link.sourceName), link);
    // Three categories and one wallet, one link each. The two sources that were linked before did
    // not get a second link.
    EXPECT_EQ(byKey.size(), 4);
    // A source already linked keeps its link id, so the row is updated in place.
    EXPECT_EQ(byKey.value(QStringLiteral("category|kash")).id, QStringLiteral("link-kash"));
    // This source was among those chosen for the first account, yet it stays with the account that
    // had it. Saving one account's links does not take over another's.
    EXPECT_EQ(byKey.value(QStringLiteral("category|شواحن")).treasuryId, other);
    EXPECT_EQ(byKey.value(QStringLiteral("wallet|كاش")).treasuryId, mine);
    EXPECT_EQ(byKey.value(QStringLiteral("category|كاش")).treasuryId, mine);
    // Four sources were chosen but only three are written, because the other account's link is
    // left untouched.
    EXPECT_EQ(outbox(QStringLiteral("upsert_treasury_link")).size(), 3);

    // Nothing chosen: this account's links go, the other's stays.
    awaitTask(liquidity.saveLinks({{}, mine, {}}));
    ASSERT_EQ(liquidity.links(kShop).size(), 1);
    EXPECT_EQ(liquidity.links(kShop).first().treasuryId, other);
    // The three links of this account are removed one upload each, matching the three that were
    // saved.
    EXPECT_EQ(outbox(QStringLiteral("delete_treasury_link")).size(), 3);
}

TEST_F(LiquidityWritesTest, TheMovementListHoldsTheNewest200WithoutAccounts) {
    account(QStringLiteral("خزنة"), 10);
    // 230 movements one minute apart, so the order by time is fixed and does not depend on the
    // order of insertion. Only the newest has the type TREASURY_OUT.
    for (int i = 0; i < 230; ++i)
        LocalTreasuryStore::instance().insertLocal(QStringLiteral("dev-0"), liquidityId(), {}, liquidityId(), kShop,
                                                   1 + i, QStringLiteral("حركة %1").arg(i),
                                                   i == 229 ? QStringLiteral("TREASURY_OUT") : QStringLiteral("IN"),
                                                   QDateTime(QDate(2026, 1, 1), QTime(0, 0)).addSecs(60 * i));
    const QList<TreasuryEntry> movements = liquidity.movements(kShop);
    ASSERT_EQ(movements.size(), 200);
    EXPECT_EQ(movements.first().title, QStringLiteral("حركة 229"));
    // Movements of linked accounts belong in the list. What is left out are the account rows
    // themselves, such as the one added first.
    EXPECT_EQ(movements.first().type, QStringLiteral("TREASURY_OUT"));
    // Numbers 229 down to 30 are 200 entries, so the 30 oldest, 0 to 29, fall off the end.
    EXPECT_EQ(movements.last().title, QStringLiteral("حركة 30"));
}
