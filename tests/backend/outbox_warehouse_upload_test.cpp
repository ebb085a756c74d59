/*
 * Writes warehouse work through the local backend, uploads what it queued and compares the
 * device's rows with the server's. A local operation changes the device's tables and queues an
 * upload; a drain then sends it, and the server may accept it or refuse it. Rows inserted directly
 * on the server play the part of another device, which is how the refusals are provoked. Further
 * tests cover replays, gateway faults and calls by a member of another shop. The local and the
 * server readers are used in pairs, so both sides must be asked about the same ids.
 */
#include "outbox_upload_fixture.h"

#include "errors/tavlem_error.h"
#include "local_db/local_outbox_service.h"
#include "local_db/local_product_store.h"
#include "local_db/local_warehouse_store.h"
#include "local_db/tavlem_local_database.h"
#include "operations/local_warehouse_backend.h"
#include "remote/backend_error.h"
#include "support/await_task.h"
#include "sync/mirror/warehouse_local_sync_service.h"
#include "sync/outbox_sync_service.h"

#include <QCoroTask>
#include <QRandomGenerator>
#include <QSignalSpy>

// Warehouse work written through the local backend, uploaded to the stand-in,
// and compared with the device's rows.
class OutboxWarehouseUploadTest : public OutboxUploadTest {
protected:
    // Built on each call, because the shop and device ids are known only after SetUp has run.
    OperationContext context() const { return {shopId, deviceId, std::nullopt}; }

    // A product on the server and on this device with the same id and main count.
    QString sharedProduct(const QString& name, double count) {
        // The server row is made first and its id is reused for the local one. Both sides then
        // start from the same count, so any later difference comes from the moves under test.
        const QString id = seedProduct(name, count);
        ProductModel product;
        product.name = name;
        product.categoryName = QStringLiteral("goods");
        product.count = count;
        LocalProductStore::instance().upsertLocal(shopId, deviceId, newId(), id, product);
        return id;
    }
    QString warehouse(const QString& name) { return awaitTask(backendOps.addWarehouse(context(), name, std::nullopt)); }
    void move(WarehouseMove m) { awaitTask(backendOps.move(context(), std::move(m))); }
    double localCount(const QString& productId) {
        return TavlemLocalDatabase::instance()
            .openedDatabase()
            .selectOne(QStringLiteral("SELECT count FROM v2_products WHERE id = ?"), {productId})
            .value(QStringLiteral("count"))
            .toDouble();
    }
    double localQuantity(const QString& productId, const QString& warehouseId) {
        // A missing row reads as 0 here, so a test that must tell "not in this warehouse" from
        // "there with none" asks the store directly.
        return LocalWarehouseStore::instance().stockQuantity(productId, shopId, warehouseId).value_or(0);
    }
    double serverCount(const QString& productId) {
        return serverValue(QStringLiteral("SELECT count FROM v2_products WHERE id = $1"), {productId}).toDouble();
    }
    double serverQuantity(const QString& productId, const QString& warehouseId) {
        // The sum over no rows would be null, so coalesce turns it into 0 and an absent stock row
        // compares equal to localQuantity. Deleted rows are left out.
        return serverValue(
                   QStringLiteral("SELECT coalesce(sum(quantity), 0) FROM v2_warehouse_product_stocks "
                                  "WHERE shop_id = $1 AND warehouse_id = $2 AND product_id = $3 AND NOT is_deleted"),
                   {shopId, warehouseId, productId})
            .toDouble();
    }

    LocalWarehouseBackend backendOps;
};

TEST_F(OutboxWarehouseUploadTest, WarehousesAndTransfersReachTheServerOnce) {
    const QString product = sharedProduct(QStringLiteral("كابل"), 8);
    // The notes consist of blanks only and are expected to reach the server as null.
    const QString maadi =
        awaitTask(backendOps.addWarehouse(context(), QStringLiteral("مخزن المعادي"), QStringLiteral("   ")));
    const QString other = warehouse(QStringLiteral("مخزن الهرم"));
    // The three moves depend on their order. The first empties the main stock, 8 to 0, and fills
    // the first warehouse; the second brings 2.5 back; the third sends 1.5 on to the other
    // warehouse. The first warehouse keeps 8 - 2.5 - 1.5 = 4.
    move({WarehouseMove::Kind::MainToWarehouse, product, {}, maadi, 8, QStringLiteral("رف 2"), std::nullopt, {}});
    move({WarehouseMove::Kind::WarehouseToMain, product, maadi, {}, 2.5, std::nullopt, std::nullopt, {}});
    move({WarehouseMove::Kind::WarehouseToWarehouse,
          product,
          maadi,
          other,
          1.5,
          std::nullopt,
          QStringLiteral("إكسسوارات"),
          {}});
    drainAll();

    const auto rows = server("SELECT id, notes FROM v2_warehouses WHERE shop_id = $1 AND name = $2",
                             {shopId, QStringLiteral("مخزن المعادي")});
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0].value("id").toString(), maadi);
    EXPECT_TRUE(rows[0].value("notes").isNull());
    // Device and server are compared with each other first, then with fixed figures, so an error
    // made alike on both sides is still noticed.
    for (const auto& [local, remote] : {std::pair{localCount(product), serverCount(product)},
                                        std::pair{localQuantity(product, maadi), serverQuantity(product, maadi)},
                                        std::pair{localQuantity(product, other), serverQuantity(product, other)}})
        EXPECT_DOUBLE_EQ(local, remote);
    EXPECT_DOUBLE_EQ(serverCount(product), 2.5);
    EXPECT_DOUBLE_EQ(serverQuantity(product, other), 1.5);
    EXPECT_EQ(
        serverValue("SELECT warehouse_category_name FROM v2_warehouse_product_stocks WHERE warehouse_id = $1", {other}),
        QStringLiteral("إكسسوارات"));
    // Naming a category in the transfer must also create it in the destination warehouse, and only
    // once.
    EXPECT_EQ(serverValue("SELECT count(*) FROM v2_warehouse_categories WHERE warehouse_id = $1 AND name = $2",
                          {other, QStringLiteral("إكسسوارات")}),
              "1");
    // The server keeps each movement under the device's id, with the note.
    const auto local = TavlemLocalDatabase::instance().openedDatabase().select(
        QStringLiteral("SELECT id FROM v2_stock_movements ORDER BY id"));
    // Both lists are sorted by id, because the loop below compares them position by position.
    const auto remote = server("SELECT id, note FROM v2_stock_movements WHERE shop_id = $1 ORDER BY id", {shopId});
    ASSERT_EQ(local.size(), 3);
    ASSERT_EQ(remote.size(), 3);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(local[i].value("id").toString(), remote[i].value("id").toString());

    // A replay of every operation changes nothing.
    TavlemLocalDatabase::instance().openedDatabase().execute(
        QStringLiteral("UPDATE local_outbox_operations SET status = 'pending', retry_count = 0"));
    // The rows keep their operation ids, so the server gets the same work a second time and has to
    // recognise it. Were it booked again, the quantities and the three movements would change.
    drainAll();
    EXPECT_DOUBLE_EQ(serverCount(product), 2.5);
    EXPECT_DOUBLE_EQ(serverQuantity(product, maadi), 4);
    EXPECT_EQ(serverValue("SELECT count(*) FROM v2_warehouses WHERE shop_id = $1", {shopId}), "2");
    EXPECT_EQ(serverValue("SELECT count(*) FROM v2_stock_movements WHERE shop_id = $1", {shopId}), "3");
}

TEST_F(OutboxWarehouseUploadTest, AProductMadeInAWarehouseWithNoneYetReachesItOnAnotherDevice) {
    const QString store = warehouse(QStringLiteral("المخزن الخلفي"));
    // The product is filed with a quantity of 0. The stock row itself is what tells other devices
    // that the product belongs to this warehouse.
    const QString product = awaitTask(backendOps.createProductInWarehouse(
        context(), {QStringLiteral("شاحن"), QStringLiteral("شواحن"), 10, 20, std::nullopt},
        {store, QStringLiteral("شواحن"), 0}));
    drainAll();
    // The row is counted because serverQuantity gives 0 both for an empty stock row and for none.
    EXPECT_EQ(serverValue(QStringLiteral("SELECT count(*) FROM v2_warehouse_product_stocks WHERE shop_id = $1 "
                                         "AND warehouse_id = $2 AND product_id = $3 AND NOT is_deleted"),
                          {shopId, store, product}),
              "1");
    EXPECT_DOUBLE_EQ(serverQuantity(product, store), 0);

    // Another device of the shop, starting from nothing, finds it in that warehouse.
    TavlemLocalDatabase::instance().resetLocalDatabase();
    // The local tables have just been reset, so whatever is found now can only have come from this
    // pull.
    QCoro::waitFor(pullers.warehouses.syncFromSupabase(shopId));
    const auto held = LocalWarehouseStore::instance().stockQuantity(product, shopId, store);
    // The value must be present and be zero; localQuantity would hide the difference.
    ASSERT_TRUE(held.has_value());
    EXPECT_DOUBLE_EQ(*held, 0);
}

TEST_F(OutboxWarehouseUploadTest, AWarehouseGivenStockOnAnotherDeviceIsNotDeletedAndShowsAgain) {
    const QString product = sharedProduct(QStringLiteral("شاحن"), 5);
    const QString empty = warehouse(QStringLiteral("فارغ"));
    const QString held = warehouse(QStringLiteral("ممتلئ"));
    // Both warehouses have to be on the server before the other device's stock can be filed and
    // before the deletes are queued.
    drainAll();
    // Another device filed stock in `held` on the server only.
    backend.sql(
        "INSERT INTO v2_warehouse_product_stocks (shop_id, warehouse_id, product_id, quantity) "
        "VALUES ($1, $2, $3, 3)",
        {shopId, held, product});
    awaitTask(backendOps.deleteEmptyWarehouse(context(), empty));
    awaitTask(backendOps.deleteEmptyWarehouse(context(), held));
    // The device knows of no stock in either warehouse, so it accepts both deletes and hides both
    // at once. Only the upload finds out about the stock in held.
    EXPECT_TRUE(LocalWarehouseStore::instance().fetchWarehouses(shopId).isEmpty());
    // The spy is attached before the drain, since a signal sent earlier would not be recorded.
    QSignalSpy refusals(&drain, &OutboxSyncService::operationRefused);
    drainAll();
    // Exactly one refusal is expected: the delete of the warehouse that really is empty goes
    // through without a signal.
    ASSERT_EQ(refusals.size(), 1) << "the pages hear of the refusal";
    EXPECT_EQ(refusals[0][0].toString(), "delete_empty_warehouse");
    EXPECT_EQ(refusals[0][1].toMap().value("warehouseId").toString(), held);
    EXPECT_EQ(refusals[0][2].toString(), QStringLiteral("يمكن حذف المخزن فقط إذا كان فارغًا."));

    EXPECT_EQ(serverValue("SELECT is_deleted FROM v2_warehouses WHERE id = $1", {empty}), "t");
    EXPECT_EQ(serverValue("SELECT is_deleted FROM v2_warehouses WHERE id = $1", {held}), "f");
    const auto shown = LocalWarehouseStore::instance().fetchWarehouses(shopId);
    // The refusal undoes the local delete, so the warehouse that still holds stock is listed again
    // while the empty one stays gone.
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(shown[0].id, held);
    const auto refused = TavlemLocalDatabase::instance().openedDatabase().selectOne(
        QStringLiteral("SELECT status, retry_count, last_error FROM local_outbox_operations "
                       "WHERE action = 'delete_empty_warehouse' AND payload LIKE ?"),
        {QStringLiteral("%") + held + QStringLiteral("%")});
    // A refusal by rule is final. The operation is given up after one try, although drainAll would
    // have repeated an ordinary failure.
    EXPECT_EQ(refused.value("status").toString(), "dead_letter");
    EXPECT_EQ(refused.value("retry_count").toInt(), 1);
    EXPECT_TRUE(refused.value("last_error").toString().contains(QStringLiteral("يمكن حذف المخزن فقط إذا كان فارغًا.")));
}

TEST_F(OutboxWarehouseUploadTest, ADeleteRefusedByTheServerInItsOwnFlushFailsWithTheServersReason) {
    const QString product = sharedProduct(QStringLiteral("سماعة"), 5);
    const QString held = warehouse(QStringLiteral("مخزن الدقي"));
    const QString category = QStringLiteral("سماعات");
    awaitTask(backendOps.addWarehouseCategory(context(), category, held));
    // The warehouse and its category must reach the server before stock can be filed under them
    // from elsewhere.
    drainAll();
    // Another device filed stock under the category, on the server only.
    backend.sql(
        "INSERT INTO v2_warehouse_product_stocks (shop_id, warehouse_id, product_id, quantity, "
        "warehouse_category_name) VALUES ($1, $2, $3, 3, $4)",
        {shopId, held, product, category});
    // With this flush installed, the outbox can run the test's own drain while the local operation
    // is still being awaited. That is how the server's refusal gets back to the caller as an
    // exception instead of being found in a later drain. The shop id is copied, the drain is used
    // by reference.
    LocalOutboxService::instance().setFlush(
        [shop = shopId, &drain = drain](int limit) { return drain.flushPending(limit, shop); });
    // The deletes are stored as functions because a QCoro task starts running as soon as it is
    // created. Stored as tasks, both would have begun before the loop reached the first case.
    const struct {
        const char* name;
        std::function<QCoro::Task<void>()> remove;
        QString reason;
    } cases[] = {
        {"category", [&] { return backendOps.deleteEmptyWarehouseCategory(context(), category, held); },
         QStringLiteral("لا يمكن حذف القسم لأنه يحتوي على منتجات. انقل أو احذف المنتجات أولًا.")},
        {"warehouse", [&] { return backendOps.deleteEmptyWarehouse(context(), held); },
         QStringLiteral("يمكن حذف المخزن فقط إذا كان فارغًا.")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            awaitTask(c.remove());
            // ADD_FAILURE does not throw, so a delete wrongly reported as done is recorded and the
            // loop goes on to the next case.
            ADD_FAILURE() << "reported as done";
        } catch (const std::exception& e) {
            EXPECT_EQ(errorText(e), c.reason);
        }
    }
    // After both refusals the device must show the warehouse and its category again, in line with
    // the server, where the warehouse was not deleted.
    const auto shown = LocalWarehouseStore::instance().fetchWarehouses(shopId);
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(shown[0].id, held);
    const auto categories = LocalWarehouseStore::instance().fetchWarehouseCategories(held);
    ASSERT_EQ(categories.size(), 1);
    EXPECT_EQ(categories[0].name, category);
    EXPECT_EQ(serverValue("SELECT is_deleted FROM v2_warehouses WHERE id = $1", {held}), "f");
}

TEST_F(OutboxWarehouseUploadTest, MixedMovesSurviveGatewayFaultsAndLandOncePerOperation) {
    // Each product takes part in 80 moves of at most 3 units, so no more than 240 of the 400 can
    // leave the main stock and it cannot run out.
    const QList<QString> products{sharedProduct("A", 400), sharedProduct("B", 400), sharedProduct("C", 400)};
    const QList<QString> warehouses{warehouse("W1"), warehouse("W2"), warehouse("W3")};
    // The warehouses are uploaded before any fault is armed, so the faults hit only the moves.
    drainAll();

    const QStringList paths{
        "/rest/v1/rpc/v2_register_movement_context",         "/rest/v1/rpc/v2_transfer_main_to_warehouse",
        "/rest/v1/rpc/v2_transfer_warehouse_to_main",        "/rest/v1/rpc/v2_transfer_warehouse_to_warehouse",
        "/rest/v1/rpc/v2_add_product_quantity_to_warehouse", "/rest/v1/rpc/v2_set_warehouse_stock_category",
        "/rest/v1/rpc/v2_delete_product_from_warehouse"};

    // The fixed seed gives the same moves on each run. Adding, removing or reordering a draw in
    // the loop changes all the moves that follow it.
    QRandomGenerator random(18);
    constexpr int kMoves = 240;
    for (int i = 0; i < kMoves; ++i) {
        // Since 6 is a multiple of 3, the product and the kind of move are tied together. The
        // first product gets cases 0 and 3, the second 1 and 4, the third 2 and the default;
        // changing either divisor changes what is covered.
        const QString product = products[i % 3];
        const QString a = warehouses[random.bounded(3)];
        // Stepping on by 1 or 2 places among three warehouses never lands on the same one. From
        // index 2, for example, it reaches 0 or 1, so a transfer has two different ends.
        const QString b = warehouses[(warehouses.indexOf(a) + 1 + random.bounded(2)) % 3];
        const double quantity = 1 + random.bounded(3);
        WarehouseMove m;
        m.productId = product;
        m.quantity = quantity;
        switch (i % 6) {
        case 0:
            m.kind = WarehouseMove::Kind::MainToWarehouse;
            m.destinationWarehouseId = a;
            break;
        case 1:
            m.kind = WarehouseMove::Kind::AddQuantity;
            m.destinationWarehouseId = a;
            m.categoryName = "رف";
            break;
        case 2:
            m.kind = WarehouseMove::Kind::WarehouseToWarehouse;
            m.sourceWarehouseId = a;
            m.destinationWarehouseId = b;
            m.categoryName = "نقل";
            break;
        case 3:
            m.kind = WarehouseMove::Kind::WarehouseToMain;
            m.sourceWarehouseId = a;
            break;
        case 4:
            m.kind = WarehouseMove::Kind::MainToWarehouse;
            m.destinationWarehouseId = b;
            break;
        default:
            // Removal comes up once in 60 moves, at 5, 65, 125 and 185, so stock can build up
            // again in between. The other turns of this case put stock in.
            m.kind = i % 60 == 5 ? WarehouseMove::Kind::Remove : WarehouseMove::Kind::MainToWarehouse;
            (m.kind == WarehouseMove::Kind::Remove ? m.sourceWarehouseId : m.destinationWarehouseId) = a;
            break;
        }
        try {
            // Only a BusinessError is tolerated here; an exception of another type would end the
            // test as a failure.
            move(m);
        } catch (const BusinessError&) {
            // Refused locally (a source would fall below 0): nothing queued.
        }
    }
    armEveryFault(paths);
    drainAll();
    backend.clearFaults();

    // Every row must be applied, which also rules out operations that were given up and that
    // drainAll would have passed over in silence.
    EXPECT_EQ(
        TavlemLocalDatabase::instance()
            .openedDatabase()
            .selectOne(QStringLiteral("SELECT count(*) AS n FROM local_outbox_operations WHERE status <> 'applied'"))
            .value("n")
            .toInt(),
        0);
    // The expected figures are the device's own, because which moves were refused locally depends
    // on the random draws. Each product is compared in the main stock and in all three warehouses.
    for (const QString& product : products) {
        EXPECT_DOUBLE_EQ(serverCount(product), localCount(product));
        for (const QString& w : warehouses) EXPECT_DOUBLE_EQ(serverQuantity(product, w), localQuantity(product, w));
    }
    // Equal totals alone could hide one movement lost and another doubled, so the next query also
    // looks for operation ids that have more than one movement.
    EXPECT_EQ(serverValue("SELECT count(*) FROM v2_stock_movements WHERE shop_id = $1", {shopId}),
              QString::number(TavlemLocalDatabase::instance()
                                  .openedDatabase()
                                  .selectOne(QStringLiteral("SELECT count(*) AS n FROM v2_stock_movements"))
                                  .value("n")
                                  .toInt()));
    EXPECT_EQ(serverValue("SELECT count(*) FROM (SELECT operation_id FROM v2_stock_movements WHERE shop_id = $1 "
                          "GROUP BY operation_id HAVING count(*) > 1) x",
                          {shopId}),
              "0");
}

TEST_F(OutboxWarehouseUploadTest, AnotherShopsMemberIsRefusedByEveryProcedure) {
    // The product and the warehouse really exist in the first shop, so a refusal cannot be put
    // down to a missing row.
    const QString product = seedProduct("P", 10);
    const QString target = newId();
    backend.sql("INSERT INTO v2_warehouses (id, shop_id, name) VALUES ($1, $2, 'W')", {target, shopId});
    BackendClient outsider(backend.clientConfig());
    // The outsider is properly signed in, with a shop of its own. What is tested is membership of
    // this shop, not a missing login.
    signInWithNewShop(outsider);
    const QVariantMap common{{"p_shop_id", shopId}, {"p_product_id", product}, {"p_warehouse_id", target}};
    // Some arguments name things that do not exist, such as category "a" or a fresh destination
    // id. The expected error stays the same, so membership has to be checked before the arguments
    // are looked up.
    const QList<std::pair<QString, QVariantMap>> calls{
        {"v2_update_warehouse", {{"p_shop_id", shopId}, {"p_warehouse_id", target}, {"p_name", "X"}}},
        {"v2_delete_empty_warehouse", {{"p_shop_id", shopId}, {"p_warehouse_id", target}}},
        {"v2_rename_warehouse_category",
         {{"p_shop_id", shopId}, {"p_warehouse_id", target}, {"p_old_name", "a"}, {"p_new_name", "b"}}},
        {"v2_delete_empty_warehouse_category", {{"p_shop_id", shopId}, {"p_warehouse_id", target}, {"p_name", "a"}}},
        {"v2_add_warehouse_category", {{"p_shop_id", shopId}, {"p_warehouse_id", target}, {"p_name", "a"}}},
        {"v2_set_warehouse_stock_category",
         {{"p_shop_id", shopId}, {"p_warehouse_id", target}, {"p_product_id", product}, {"p_category_name", "a"}}},
        {"v2_add_product_quantity_to_warehouse",
         {{"p_shop_id", shopId}, {"p_product_id", product}, {"p_warehouse_id", target}, {"p_quantity", 1}}},
        {"v2_delete_product_from_warehouse", common},
        {"v2_transfer_main_to_warehouse",
         {{"p_shop_id", shopId}, {"p_product_id", product}, {"p_warehouse_id", target}, {"p_quantity", 1}}},
        {"v2_transfer_warehouse_to_main",
         {{"p_shop_id", shopId}, {"p_product_id", product}, {"p_warehouse_id", target}, {"p_quantity", 1}}},
        {"v2_transfer_warehouse_to_warehouse",
         {{"p_shop_id", shopId},
          {"p_product_id", product},
          {"p_source_warehouse_id", target},
          {"p_destination_warehouse_id", newId()},
          {"p_quantity", 1}}},
    };
    for (const auto& [name, args] : calls) {
        try {
            awaitTask(outsider.rpc(name, args));
            ADD_FAILURE() << name.toStdString() << " was allowed";
        } catch (const BackendError& e) {
            // 42501 is the PostgreSQL code for insufficient privilege. A call that fails for
            // another reason does not count as refused.
            EXPECT_EQ(e.code(), "42501") << name.toStdString();
        }
    }
    // A direct insert of a warehouse into the shop is refused too.
    EXPECT_THROW(
        awaitTask(
            outsider.from("v2_warehouses").insert(QVariantMap{{"shop_id", shopId}, {"name", "X"}}).minimal().execute()),
        BackendError);
    // An error alone does not prove that nothing was written, so the stock of 10 and the name W
    // are read back after all the calls.
    EXPECT_DOUBLE_EQ(serverCount(product), 10);
    EXPECT_EQ(serverValue("SELECT name FROM v2_warehouses WHERE id = $1", {target}), "W");
}
