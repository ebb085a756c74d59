// The movement journal on the stand-in and the device's ledger built from it:
// offline moves are provisional legs until uploaded and refreshed, the caches
// carry the ledger when the server is gone, and members alone read the journal.
#include "app/application_services.h"
#include "backend_test_client.h"
#include "client_stand_in.h"
#include "local_db/local_outbox_service.h"
#include "local_db/local_product_store.h"
#include "local_db/local_treasury_store.h"
#include "local_db/tavlem_local_database.h"
#include "models/user_permissions.h"
#include "operations/local_warehouse_backend.h"
#include "repositories/statistics_ledger_source.h"
#include "services/device_identity_service.h"
#include "services/shop_context.h"
#include "services/supabase_session_service.h"
#include "support/await_task.h"
#include "support/queued_operation.h"
#include "sync/mirror/mirror_pullers.h"
#include "sync/outbox_sync_service.h"
#include "sync/upload/outbox_uploaders.h"

#include <QUuid>
#include <algorithm>

namespace {

// Signs the shared client in, gives the device a shop and an id, and points the drain at the same
// client, so a test can store a move, upload it and read the ledger back in one process. The tests
// tell the origin of a leg by its key: "local:" for a provisional one, "journal:" for one the
// server has journalled.
class MovementJournalTest : public ClientStandInTest {
protected:
    void SetUp() override {
        ClientStandInTest::SetUp();
        // A fatal failure in the base SetUp returns from that function alone. Without this check
        // the sign-in below would go on with a fixture that was never finished.
        if (HasFatalFailure()) return;
        shopId = awaitTask(SupabaseSessionService::instance().ensureSessionAndShop(QStringLiteral("اسم المحل")));
        ShopContext::instance().setPermissions(UserPermissions::fullAccess());
        TavlemLocalDatabase::instance().open();
        const QString user = client().auth().currentUser()->id;
        // The id is copied into the lambda because the service is a singleton and holds the
        // provider after SetUp has returned; a reference to the local would dangle. currentUser()
        // is dereferenced here, so the sign-in above has to come first.
        LocalOutboxService::instance().setSignedInUserIdProvider([user] { return QVariant(user); });
        deviceId = awaitTask(DeviceIdentityService::instance().getOrCreateDeviceId());
        // The drain is a member, built before SetUp runs, so it is handed the client here. Tests
        // may flush only after this line.
        drain.setBackendClient(&client());
    }
    // Members are initialised in the order they are declared and destroyed in reverse. This one
    // must stay above the drain, whose uploaders are built from its products member.
    MirrorPullers pullers;
    OutboxSyncService drain{OutboxUploaders::all(pullers.products), applicationDrainSources()};
    // 250 into the drawer, stored and queued as the drawer sheet does.
    QString addToDrawer(double amount) {
        // The two ids do different work. The document id names the treasury row and is returned,
        // so that a test can work out the provisional leg's key; the operation id goes into both
        // the stored row and the queued upload and ties the two together.
        const QString docId = QUuid::createUuid().toString(QUuid::WithoutBraces);
        const QString operationId = QUuid::createUuid().toString(QUuid::WithoutBraces);
        LocalTreasuryStore::instance().insertLocal(deviceId, docId, QString(), operationId, shopId, amount,
                                                   QStringLiteral("إضافة يدوية للدرج"), QStringLiteral("IN"));
        // The payload repeats the id, amount, type and title stored above. Change one and the
        // other must follow, or the device and the server would describe different moves.
        queueOperation({shopId, deviceId, std::nullopt},
                       {QStringLiteral("upsert_treasury"),
                        QStringLiteral("v2_treasuries"),
                        {{"docId", docId}, {"amount", amount}, {"type", "IN"}, {"title", "إضافة يدوية للدرج"}},
                        operationId});
        return docId;
    }
    // The helpers below return raw pointers to legs of this ledger. Keep the shared pointer in a
    // variable for as long as a leg is in use; a leg taken from a temporary ledger could outlive
    // it.
    std::shared_ptr<const MovementLedger> load(bool remote) { return awaitTask(StatisticsLedgerSource::load(remote)); }
    // Null when no leg has the key, so a caller asserts on the result before reading through it.
    static const LedgerLeg* leg(const MovementLedger& ledger, const QString& key) {
        for (const LedgerLeg* l : ledger.legs)
            if (l->key == key) return l;
        return nullptr;
    }
    // Keeps the ledger's own order and gives an empty list when the drawer has no legs, so the
    // size is checked before first() is called.
    static QList<const LedgerLeg*> drawerLegs(const MovementLedger& ledger) {
        QList<const LedgerLeg*> legs;
        for (const LedgerLeg* l : ledger.legs)
            if (l->account.key == QLatin1String("drawer")) legs.append(l);
        return legs;
    }
    QString shopId;
    QString deviceId;
};

} // namespace

// Follows one move of 250 through three states: a pending "local:" leg while offline, a single
// "journal:" leg after upload and refresh, and the same kind of leg again from the caches once the
// server has stopped.
TEST_F(MovementJournalTest, AnOfflineDrawerMoveIsProvisionalUntilUploadedAndRefreshed) {
    const QString docId = addToDrawer(250);
    const auto offline = load(false);
    // A provisional key is "local:", the source table and the document id, which is how the leg is
    // found without searching by amount.
    const LedgerLeg* pending = leg(*offline, QStringLiteral("local:v2_treasuries:") + docId);
    ASSERT_NE(pending, nullptr);
    EXPECT_TRUE(pending->pending);
    EXPECT_EQ(pending->description, QStringLiteral("حركة محلية مؤقتة • درج الكاشير"));
    EXPECT_FALSE(offline->refreshed);

    // The upload has to finish before the remote load. The journal leg comes from the row the
    // server received, so a load made earlier would still find the move provisional.
    awaitTask(drain.flushPending(10, shopId));
    const auto refreshed = load(true);
    EXPECT_TRUE(refreshed->refreshed);
    const QList<const LedgerLeg*> legs = drawerLegs(*refreshed);
    // One leg and no more: a provisional leg left beside the journal's would count the 250 twice.
    ASSERT_EQ(legs.size(), 1);
    EXPECT_TRUE(legs.first()->key.startsWith(QStringLiteral("journal:")));
    EXPECT_DOUBLE_EQ(legs.first()->delta, 250);
    EXPECT_FALSE(legs.first()->pending);
    EXPECT_EQ(legs.first()->operation->actor, QStringLiteral("غير مسجل")); // no member row names the owner here

    // An unchanged journal writes nothing but the metadata row.
    TavlemDatabaseExecutor& db = TavlemLocalDatabase::instance().openedDatabase();
    db.execute(QStringLiteral("CREATE TABLE cache_writes (name TEXT)"));
    // Three cache tables with two triggers each. A trigger also fires when a row is written with
    // the values it already had, which a comparison of the contents before and after would miss.
    // Deletes are not watched.
    for (const char* cache :
         {"local_movement_journal_cache", "local_movement_audit_cache", "local_movement_context_cache"})
        for (const char* when : {"INSERT", "UPDATE"})
            db.execute(
                QStringLiteral("CREATE TRIGGER %1_%2 AFTER %2 ON %1 BEGIN INSERT INTO cache_writes VALUES ('%1'); END")
                    .arg(QLatin1String(cache), QLatin1String(when)));
    // Kept to show that the refresh really ran. Zero cache writes alone would also be the result
    // of a refresh that did nothing, but that would leave this time as it was.
    const QString before =
        db.selectOne(QStringLiteral("SELECT refreshed_at FROM local_movement_journal_metadata WHERE shop_id=?"),
                     {shopId})
            .value(QStringLiteral("refreshed_at"))
            .toString();
    EXPECT_TRUE(awaitTask(StatisticsLedgerSource::refresh(shopId)));
    EXPECT_EQ(db.selectOne(QStringLiteral("SELECT COUNT(*) AS n FROM cache_writes")).value(QStringLiteral("n")).toInt(),
              0);
    EXPECT_NE(db.selectOne(QStringLiteral("SELECT refreshed_at FROM local_movement_journal_metadata WHERE shop_id=?"),
                           {shopId})
                  .value(QStringLiteral("refreshed_at"))
                  .toString(),
              before);

    // Without the server the ledger opens from the caches.
    backend.stop();
    // This load does ask for the server, unlike the first one, so refreshed is false because the
    // attempt failed and the ledger still has to open.
    const auto cached = load(true);
    EXPECT_FALSE(cached->refreshed);
    ASSERT_EQ(drawerLegs(*cached).size(), 1);
    EXPECT_TRUE(drawerLegs(*cached).first()->key.startsWith(QStringLiteral("journal:")));
}

// A server that answers fewer rows than a page asks for has not reached the end.
TEST_F(MovementJournalTest, AServerAnsweringShortPagesLeavesNoMoveOutOfTheLedger) {
    for (const double amount : {10.0, 20.0, 30.0}) addToDrawer(amount);
    awaitTask(drain.flushPending(10, shopId));
    // Set after the upload, so the cap bears on reading. With one row an answer, a reader that
    // took a short page for the last one would stop at the first move and miss two of the three.
    backend.capPageRows(1);
    const auto refreshed = load(true);
    EXPECT_TRUE(refreshed->refreshed);
    QList<double> deltas;
    for (const LedgerLeg* l : drawerLegs(*refreshed)) deltas.append(l->delta);
    // The order of the legs is not what is tested here, so the amounts are sorted before they are
    // compared.
    std::sort(deltas.begin(), deltas.end());
    EXPECT_EQ(deltas, (QList<double>{10, 20, 30}));
}

TEST_F(MovementJournalTest, BalancesMovingBetweenAccountsAreJournalledPerAccountAndOnlyMembersReadThem) {
    ShopUser owner(backend);
    ShopUser stranger(backend);
    backend.sql(QStringLiteral("INSERT INTO v2_transactions (id, shop_id, customer_id, person_name, debt_type, amount) "
                               "VALUES ('d1', $1, 'c1', 'سامي', 'عليه', 80)"),
                {owner.shopId});
    // The amount stays 80 and the customer changes, so this one update has to give two journal
    // rows: -80 takes the debt off c1, which ends at 0, and 80 puts it on c2.
    backend.sql(QStringLiteral("UPDATE v2_transactions SET customer_id = 'c2', person_name = 'هاني' WHERE id = 'd1'"));
    backend.sql(
        QStringLiteral("INSERT INTO v2_wallets (id, shop_id, name, current_balance) VALUES ('w1', $1, 'فودافون', 100)"),
        {owner.shopId});
    backend.sql(QStringLiteral("UPDATE v2_wallets SET current_balance = 60 WHERE id = 'w1'"));
    // Marking the wallet deleted takes out what is left, not the opening balance: 100 - 40 - 60 =
    // 0.
    backend.sql(QStringLiteral("UPDATE v2_wallets SET is_deleted = true WHERE id = 'w1'"));
    // The deltas are read as text so that they compare exactly as strings, and ordering by id puts
    // the rows in the order they were journalled.
    const QList<QVariantMap> rows = backend.sql(
        QStringLiteral(
            "SELECT account_key, delta::text AS delta, action FROM v2_movement_journal WHERE shop_id = $1 ORDER BY id"),
        {owner.shopId});
    const QStringList seen = [&] {
        QStringList out;
        for (const QVariantMap& row : rows)
            out << row.value("account_key").toString() + QLatin1Char(' ') + row.value("delta").toString() +
                       QLatin1Char(' ') + row.value("action").toString();
        return out;
    }();
    EXPECT_EQ(seen, QStringList({"person:c1 80 insert", "person:c1 -80 update", "person:c2 80 update",
                                 "wallet:w1 100 insert", "wallet:w1 -40 update", "wallet:w1 -60 delete"}));

    const QString path = QStringLiteral("/rest/v1/v2_movement_journal?select=account_key&shop_id=eq.") + owner.shopId;
    // The owner's read comes first: it shows that the row is there to be seen, without which its
    // absence from the stranger's answer would prove nothing. The stranger's status is not
    // checked, so an empty list passes as well as a refusal.
    EXPECT_TRUE(owner.client.get(path).body.contains("wallet:w1"));
    EXPECT_FALSE(stranger.client.get(path).body.contains("wallet:w1"));
    // Being allowed to read the journal does not allow writing to it: a row made by hand is
    // refused even when it comes from the shop's owner.
    EXPECT_GE(owner.client
                  .post(QStringLiteral("/rest/v1/v2_movement_journal"), jsonText({{"shop_id", owner.shopId},
                                                                                  {"source_table", "x"},
                                                                                  {"source_id", "x"},
                                                                                  {"account_key", "drawer"},
                                                                                  {"account_kind", "drawer"},
                                                                                  {"unit", "ج.م"},
                                                                                  {"delta", 5},
                                                                                  {"action", "insert"}}))
                  .status,
              400);
    EXPECT_EQ(owner.client.get(QStringLiteral("/rest/v1/v2_movement_journal_epoch?select=id")).status, 200);
}

namespace {
using JournalReachTest = BackendStandInTest;
} // namespace

// Asks the account function about a made-up row, with no device or local database involved. The
// cases vary the caller and the shop the row claims separately, because the answer depends on
// both.
TEST_F(JournalReachTest, ARowsAccountIsAnsweredOnlyToSignedInCallersOfItsShop) {
    ShopUser a(backend), b(backend);
    backend.sql("INSERT INTO v2_warehouses (id, shop_id, name) VALUES ('w-a', $1, 'مخزن أ')", {a.shopId});
    backend.sql("INSERT INTO v2_products (id, shop_id, name) VALUES ('p-a', $1, 'صنف أ')", {a.shopId});
    const auto account = [](BackendTestClient& caller, const QString& shop) {
        // The warehouse and product are those of shop a in every case and the shop id alone
        // changes, which lets a case join one shop's id to another shop's keys.
        const QJsonObject row{{"shop_id", shop}, {"warehouse_id", "w-a"}, {"product_id", "p-a"}, {"quantity", 3}};
        return caller.post("/rest/v1/rpc/v2_movement_account",
                           jsonText({{"p_table", "v2_warehouse_product_stocks"}, {"p_row", row}}));
    };
    BackendTestClient anonymous(backend);
    struct Case {
        const char* name;
        BackendTestClient* caller;
        QString shop;
        int status;
        QString label;
    };
    // In the third case b names its own shop, so the call is allowed, but w-a and p-a do not
    // belong to that shop. The label then has to fall back to general wording and not give away
    // the names stored in shop a.
    const QList<Case> cases{
        {"anonymous caller", &anonymous, a.shopId, 401, {}},
        {"owner of another shop", &b.client, a.shopId, 403, {}},
        {"another shop's row naming this shop's keys", &b.client, b.shopId, 200, QStringLiteral("مستودع • صنف سابق")},
        {"the shop's owner", &a.client, a.shopId, 200, QStringLiteral("مخزن أ • صنف أ")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const BackendResponse answer = account(*c.caller, c.shop);
        EXPECT_EQ(answer.status, c.status) << answer.body.constData();
        if (c.status == 200) {
            EXPECT_EQ(answer.json().object().value("account_label").toString(), c.label);
        } else {
            // The text of a refusal is checked too, since an error message could carry the
            // warehouse's name.
            EXPECT_FALSE(QString::fromUtf8(answer.body).contains(QStringLiteral("مخزن أ")));
        }
    }
}

TEST_F(JournalReachTest, AnOperationsContextStaysAsTheCallerWhoRegisteredItWroteIt) {
    ShopUser owner(backend);
    InvitedMember member(backend, owner, {{"role", "cashier"}, {"p_home", true}});
    // The action is sent twice, as the action itself and inside the details, so that stored()
    // shows whether the two columns changed together or one was overwritten alone.
    const auto registerAs = [&](BackendTestClient& caller, const QString& action) {
        return caller
            .post("/rest/v1/rpc/v2_register_movement_context", jsonText({{"p_shop_id", owner.shopId},
                                                                         {"p_operation_id", "op-1"},
                                                                         {"p_device_id", "d"},
                                                                         {"p_action", action},
                                                                         {"p_details", QJsonObject{{"by", action}}}}))
            .status;
    };
    // When no row was stored, value(0) gives an empty map and the result is "|", so the comparison
    // fails without a crash.
    const auto stored = [&] {
        const auto row = backend.sql(
            "SELECT action, details->>'by' AS by FROM v2_movement_operation_context "
            "WHERE shop_id = $1 AND operation_id = 'op-1'",
            {owner.shopId});
        return row.value(0).value("action").toString() + "|" + row.value(0).value("by").toString();
    };
    EXPECT_EQ(registerAs(owner.client, "create_sale_invoice"), 204);
    // The member's call also answers 204, so the status does not show that it changed nothing.
    // That can be seen in the stored row alone.
    EXPECT_EQ(registerAs(member.client, "forged"), 204);
    EXPECT_EQ(stored(), "create_sale_invoice|create_sale_invoice");
    // The registering caller's own repeat still updates it.
    EXPECT_EQ(registerAs(owner.client, "upsert_treasury"), 204);
    EXPECT_EQ(stored(), "upsert_treasury|upsert_treasury");
}

// Moved into a warehouse 2 and back 1, then uploaded: the ledger's account of
// that stock holds the 1 the warehouse holds. The device's stock row and the
// server's carry ids of their own; the journal's legs are the device row's all
// the same, so no carried balance is added to them.
TEST_F(MovementJournalTest, AWarehousesStockShowsWhatItHoldsOnceUploaded) {
    const QString product = QUuid::createUuid().toString(QUuid::WithoutBraces);
    // The server and the device start with the same product id and the same count of 5, because
    // the moves are made on the device first and then repeated on the server.
    backend.sql(QStringLiteral("INSERT INTO v2_products (id, shop_id, name, category_name, count) "
                               "VALUES ($1, $2, 'كابل', 'goods', 5)"),
                {product, shopId});
    ProductModel cable;
    cable.name = QStringLiteral("كابل");
    cable.categoryName = QStringLiteral("goods");
    cable.count = 5;
    LocalProductStore::instance().upsertLocal(shopId, deviceId, QUuid::createUuid().toString(QUuid::WithoutBraces),
                                              product, cable);
    LocalWarehouseBackend warehouses;
    const OperationContext context{shopId, deviceId, std::nullopt};
    // The id returned here names the warehouse in both moves and, after the upload, in the
    // server's stock row and the ledger's account key.
    const QString store = awaitTask(warehouses.addWarehouse(context, QStringLiteral("مخزن أ"), std::nullopt));
    awaitTask(warehouses.move(
        context, {WarehouseMove::Kind::MainToWarehouse, product, {}, store, 2, std::nullopt, std::nullopt, {}}));
    awaitTask(warehouses.move(
        context, {WarehouseMove::Kind::WarehouseToMain, product, store, {}, 1, std::nullopt, std::nullopt, {}}));
    awaitTask(drain.flushPending(10, shopId));
    // The server's stock is asserted before the ledger is loaded, so a wrong balance further down
    // cannot come from a move that never arrived.
    ASSERT_EQ(
        backend.sql(QStringLiteral("SELECT quantity FROM v2_warehouse_product_stocks WHERE warehouse_id = $1"), {store})
            .value(0)
            .value(QStringLiteral("quantity"))
            .toDouble(),
        1);

    const auto ledger = load(true);
    ASSERT_TRUE(ledger->refreshed);
    // The key is made of the warehouse and the product, not of a stock row's id, so legs from rows
    // with different ids meet in one account.
    const QString account = QStringLiteral("warehouse:") + store + QLatin1Char(':') + product;
    QList<const LedgerLeg*> legs;
    for (const LedgerLeg* l : ledger->legs)
        if (l->account.key == account) legs.append(l);
    // One leg for each of the two moves. A third would be a carried balance or a provisional leg
    // that outlived its upload.
    ASSERT_EQ(legs.size(), 2);
    for (const LedgerLeg* l : legs)
        EXPECT_TRUE(l->key.startsWith(QStringLiteral("journal:"))) << l->description.toStdString();
    // The last leg is the move back: 2 after the first, then 2 - 1 = 1.
    EXPECT_DOUBLE_EQ(legs.last()->balanceAfter, 1);
}
