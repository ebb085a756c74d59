/*
 * Drives WarehouseRepository against the local store and checks what a stock change leaves behind:
 * the product's main count, the warehouse quantity with its movement log, and the outbox of queued
 * operations. The fixture gives the repository a pull callback that just counts and a clock the
 * tests move by hand. Stock has to be in the main count before it can go to a warehouse, so tests
 * store a product first and then transfer from it. Refused writes go through failureOf, which
 * turns the exception into text to compare with the expected message.
 */
#include "core/pos/sale_road_fixture.h"

#include "errors/tavlem_error.h"
#include "local_db/local_warehouse_store.h"
#include "repositories/warehouse_repository.h"
#include "services/permission_denied.h"
#include "support/stored_product.h"

namespace {
// The error text a write ends with; "" when it succeeds.
template <class T>
QString failureOf(QCoro::Task<T> task) {
    // A failed task rethrows when it is awaited, so the await has to sit inside the try.
    // Exceptions not derived from std::exception still escape.
    try {
        awaitTask(std::move(task));
    } catch (const std::exception& e) {
        return errorText(e);
    }
    return {};
}
} // namespace

class WarehouseRepositoryTest : public SaleRoadTest {
protected:
    void SetUp() override {
        SaleRoadTest::SetUp();
        // The clock callback reads the member through this, so a test that changes clock changes
        // the time the repository sees from then on.
        repo = std::make_unique<WarehouseRepository>(
            m_drain, std::make_shared<LocalWarehouseBackend>(),
            [this](QString) -> QCoro::Task<void> {
                ++pulls;
                co_return;
            },
            [this] { return clock; });
    }
    QString warehouse(const QString& name) { return awaitTask(repo->addWarehouse(name, std::nullopt)); }
    QString product(const QString& name, double count, const QString& barcode = {}) {
        return storedProduct(name, QStringLiteral("إكسسوارات"), 10, count, barcode).documentId.value_or(QString());
    }
    // The count of the product outside any warehouse. An id with no row also reads as 0.
    double mainCount(const QString& id) {
        return rows(QStringLiteral("SELECT count FROM v2_products WHERE id = ?"), {id})
            .value(0)
            .value("count")
            .toDouble();
    }
    // A product with no row in the warehouse reads as 0 here, the same as a row holding 0. Call
    // stockQuantity directly where that difference matters.
    double quantity(const QString& productId, const QString& warehouseId) {
        return LocalWarehouseStore::instance().stockQuantity(productId, kShop, warehouseId).value_or(0);
    }
    // Counts outbox rows whatever their action, so comparing it before and after a refused write
    // shows that nothing was queued.
    int queued() { return rows(QStringLiteral("SELECT 1 FROM local_outbox_operations")).size(); }

    std::unique_ptr<WarehouseRepository> repo;
    int pulls = 0;
    QDateTime clock = QDateTime(QDate(2026, 1, 1), QTime(10, 0), Qt::UTC);
};

TEST_F(WarehouseRepositoryTest, WarehousesAreAddedWithTheirRightAndDeletedOnlyWhenEmpty) {
    // Notes of blanks alone count as no notes: the payload carries an explicit null and the local
    // row has no value.
    const QString maadi = awaitTask(repo->addWarehouse(QStringLiteral("مخزن المعادي"), QStringLiteral("   ")));
    const DbRows added = outbox(QStringLiteral("add_warehouse"));
    ASSERT_EQ(added.size(), 1);
    const QVariantMap payload = payloadOf(added[0]);
    EXPECT_EQ(payload.value("docId").toString(), maadi);
    // Both checks are needed, because value() on a missing key also returns a null variant. The
    // key has to be present and null.
    EXPECT_TRUE(payload.contains("notes") && payload.value("notes").isNull());
    EXPECT_FALSE(LocalWarehouseStore::instance().fetchWarehouses(kShop).value(0).notes);

    // Being allowed to transfer does not include being allowed to add a warehouse.
    grantOnly({QStringLiteral("warehouse.transfer")});
    EXPECT_EQ(failureOf(repo->addWarehouse(QStringLiteral("آخر"), std::nullopt)),
              QStringLiteral("ليس لديك صلاحية: إدارة المخازن"));
    // The steps below need both rights: transfer to move stock, manage to delete the warehouse.
    grantOnly({QStringLiteral("warehouse.manage"), QStringLiteral("warehouse.transfer")});

    const QString p = product(QStringLiteral("كابل"), 5);
    // 3 of the 5 go into the warehouse, so it is no longer empty and the delete below has to be
    // refused.
    awaitTask(repo->transferMainToWarehouse(std::nullopt, p, maadi, 3));
    const int before = queued();
    EXPECT_EQ(failureOf(repo->deleteEmptyWarehouse(maadi)), QStringLiteral("يمكن حذف المخزن فقط إذا كان فارغًا."));
    EXPECT_EQ(queued(), before);
    EXPECT_EQ(LocalWarehouseStore::instance().fetchWarehouses(kShop).size(), 1);

    // Taking the same 3 back brings the warehouse to 0, and the same delete now goes through and
    // queues one operation.
    awaitTask(repo->transferWarehouseToMain(std::nullopt, p, maadi, 3));
    EXPECT_EQ(failureOf(repo->deleteEmptyWarehouse(maadi)), QString());
    EXPECT_TRUE(LocalWarehouseStore::instance().fetchWarehouses(kShop).isEmpty());
    EXPECT_EQ(outbox(QStringLiteral("delete_empty_warehouse")).size(), 1);
}

TEST_F(WarehouseRepositoryTest, MovesCheckTheirSourceInsideTheWrite) {
    const QString p = product(QStringLiteral("شاحن"), 8);
    const QString w = warehouse(QStringLiteral("الرئيسي 2"));
    const QString other = warehouse(QStringLiteral("الفرع"));
    // Moves all 8, the largest amount allowed: a move may bring the source to exactly 0 but not
    // below it.
    awaitTask(repo->transferMainToWarehouse(QStringLiteral("رف 2"), p, w, 8));
    EXPECT_DOUBLE_EQ(mainCount(p), 0);
    EXPECT_DOUBLE_EQ(quantity(p, w), 8);
    const auto log = LocalWarehouseStore::instance().fetchWarehouseMovements(w);
    ASSERT_EQ(log.size(), 1);
    EXPECT_EQ(log[0].movementType, QStringLiteral("main_to_warehouse"));
    EXPECT_EQ(log[0].note.value_or(QString()), QStringLiteral("رف 2"));
    // The queued operation carries the id of the local movement row, so both describe the same
    // movement.
    EXPECT_EQ(payloadOf(outbox(QStringLiteral("transfer_main_to_warehouse")).value(0)).value("movementId").toString(),
              log[0].id);

    const int before = queued();
    // The write is held as a function so that it starts inside the loop, not while the list is
    // being built.
    struct Case {
        const char* name;
        std::function<QCoro::Task<void>()> write;
        QString error;
    };
    // At this point main holds 0, w holds 8 and other holds nothing. Asking main for 9 or w for
    // 8.5 therefore exceeds the source, while the zero and negative amounts are refused for the
    // amount itself.
    const QList<Case> refused{
        {"main below 0", [&] { return repo->transferMainToWarehouse(std::nullopt, p, w, 9); },
         QStringLiteral("الكمية غير كافية في المخزون الرئيسي")},
        {"warehouse below 0", [&] { return repo->transferWarehouseToMain(std::nullopt, p, w, 8.5); },
         QStringLiteral("الكمية غير كافية داخل هذا المخزن")},
        {"zero", [&] { return repo->transferWarehouseToMain(std::nullopt, p, w, 0); },
         QStringLiteral("أدخل كمية صحيحة أكبر من صفر")},
        {"negative", [&] { return repo->transferMainToWarehouse(std::nullopt, p, w, -1); },
         QStringLiteral("أدخل كمية صحيحة أكبر من صفر")},
        {"same warehouse",
         [&] {
             // The second field is the destination and the fifth the source. Here both are w,
             // which holds enough, so the refusal comes from the warehouses being the same and not
             // from the quantity.
             return repo->transferWarehouseToWarehouse({std::nullopt, w, std::nullopt, p, w, 1});
         },
         QStringLiteral("اختر مخزنًا آخر للتحويل")},
        {"source lacks it",
         [&] {
             // The source is other, which has no stock of p, although the destination has 8. The
             // stock that counts is that of the source.
             return repo->transferWarehouseToWarehouse({std::nullopt, w, std::nullopt, p, other, 1});
         },
         QStringLiteral("الكمية غير كافية داخل هذا المخزن")},
        {"negative add", [&] { return repo->addProductQuantityToWarehouse(p, std::nullopt, w, -1); },
         QStringLiteral("الكمية مطلوبة ويجب أن تكون صفر أو أكثر")},
    };
    for (const Case& c : refused) EXPECT_EQ(failureOf(c.write()), c.error) << c.name;
    // Seven refusals later nothing has changed: no new outbox row, the same quantities, and still
    // the single movement from the first transfer.
    EXPECT_EQ(queued(), before);
    EXPECT_DOUBLE_EQ(mainCount(p), 0);
    EXPECT_DOUBLE_EQ(quantity(p, w), 8);
    EXPECT_EQ(LocalWarehouseStore::instance().fetchWarehouseMovements(w).size(), 1);

    // 8 - 2.5 leaves 5.5 in w and puts 2.5 back in main. Fractions are valid quantities.
    awaitTask(repo->transferWarehouseToMain(std::nullopt, p, w, 2.5));
    EXPECT_DOUBLE_EQ(quantity(p, w), 5.5);
    // Moves 1.5 from w to other, leaving 4 in w. The first field is the category the product is
    // filed under in the destination.
    awaitTask(repo->transferWarehouseToWarehouse({QStringLiteral("إكسسوارات"), other, std::nullopt, p, w, 1.5}));
    const auto moved = LocalWarehouseStore::instance().fetchWarehouseProducts(other);
    ASSERT_EQ(moved.size(), 1);
    EXPECT_EQ(moved[0].warehouseCategoryName.value_or(QString()), QStringLiteral("إكسسوارات"));
    // A move between two warehouses shows in the logs of both.
    EXPECT_EQ(LocalWarehouseStore::instance().fetchWarehouseMovements(other).size(), 1);
    // The three are the first transfer in, the 2.5 sent back to main and the 1.5 sent to other.
    EXPECT_EQ(LocalWarehouseStore::instance().fetchWarehouseMovements(w).size(), 3);

    // Adding 0 files the product without moving stock; removing drops the row.
    awaitTask(repo->addProductQuantityToWarehouse(p, QStringLiteral("رف"), w, 0));
    EXPECT_DOUBLE_EQ(mainCount(p), 2.5);
    awaitTask(repo->deleteProductFromWarehouse(p, w));
    // Checks for a missing value, not a quantity of 0, because the row itself has to be gone.
    EXPECT_FALSE(LocalWarehouseStore::instance().stockQuantity(p, kShop, w));
    // The log is newest first: the opening transfer is at the back and the removal just made is at
    // the front. The removal is logged as a movement of its own.
    EXPECT_EQ(LocalWarehouseStore::instance().fetchWarehouseMovements(w).back().movementType,
              QStringLiteral("main_to_warehouse"));
    EXPECT_EQ(LocalWarehouseStore::instance().fetchWarehouseMovements(w).front().movementType,
              QStringLiteral("warehouse_delete"));
}

TEST_F(WarehouseRepositoryTest, TheFormPlacesANewProductAndMovesOnlyTheDifference) {
    const QString w = warehouse(QStringLiteral("مخزن"));
    const QString created = awaitTask(repo->createCatalogProductForWarehouse(
        {QStringLiteral(" شاحن 20 وات "), QStringLiteral("شواحن"), 9.5, 15, std::nullopt},
        {w, QStringLiteral("شواحن"), 4}));
    // The 4 are all in the warehouse, so the main count of the new product is 0 and it is not
    // visible in the main stock.
    EXPECT_DOUBLE_EQ(mainCount(created), 0);
    EXPECT_DOUBLE_EQ(quantity(created, w), 4);
    EXPECT_EQ(rows(QStringLiteral("SELECT main_visible, price_buy FROM v2_products WHERE id = ?"), {created})
                  .value(0)
                  .value("main_visible")
                  .toInt(),
              0);
    // The upload reaches the same result in two operations. The product is sent with a count of 4,
    // then the add operation moves those 4 into the warehouse, which leaves 4 - 4 = 0 in main.
    const QVariantMap upsert = payloadOf(outbox(QStringLiteral("upsert_product")).value(0));
    EXPECT_DOUBLE_EQ(upsert.value("product").toMap().value("count").toDouble(), 4);
    EXPECT_TRUE(upsert.value("setsCount").toBool());
    EXPECT_EQ(outbox(QStringLiteral("add_product_quantity_to_warehouse")).size(), 1);

    // The right to create products is not enough when a starting quantity is given, since that
    // also sets a count. The expected text is built from the exception itself.
    grantOnly({QStringLiteral("product.create")});
    EXPECT_EQ(failureOf(repo->createCatalogProductForWarehouse({QStringLiteral("ب"), {}, 1, 1, std::nullopt},
                                                               {w, std::nullopt, 1})),
              errorText(PermissionDenied(QStringLiteral("inventory.count"))));
    grantOnly(
        {QStringLiteral("inventory.count"), QStringLiteral("warehouse.transfer"), QStringLiteral("product.update")});

    const QString stocked = product(QStringLiteral("سماعة"), 14);
    // Adding to a warehouse takes from main: 14 - 4 = 10.
    awaitTask(repo->addProductQuantityToWarehouse(stocked, std::nullopt, w, 4));
    ASSERT_DOUBLE_EQ(mainCount(stocked), 10);
    // Setting a quantity moves just the difference. From 4 to 6 takes 2 from main, 10 to 8; from 6
    // to 1 returns 5, 8 to 13. Main and warehouse together stay at 14.
    awaitTask(repo->setProductQuantityInWarehouse(stocked, {w, std::nullopt, 6}));
    EXPECT_DOUBLE_EQ(mainCount(stocked), 8);
    awaitTask(repo->setProductQuantityInWarehouse(stocked, {w, std::nullopt, 1}));
    EXPECT_DOUBLE_EQ(mainCount(stocked), 13);
    EXPECT_DOUBLE_EQ(quantity(stocked, w), 1);

    const QString taken = product(QStringLiteral("كابل"), 1, QStringLiteral("4001"));
    // The barcode is compared after trimming, so " 4001 " clashes with the stored "4001", and the
    // message names the product that holds it.
    EXPECT_EQ(failureOf(repo->updateCatalogProductShared(
                  stocked, {QStringLiteral("سماعة"), QStringLiteral("x"), 1, 2, QStringLiteral(" 4001 ")})),
              QStringLiteral("هذا الباركود مرتبط بمنتج آخر: كابل"));
    // The second product just has to exist; its id is not needed.
    Q_UNUSED(taken);
}

TEST_F(WarehouseRepositoryTest, CategorySummariesRenamesAndDeletes) {
    const QString w = warehouse(QStringLiteral("مخزن"));
    awaitTask(repo->addWarehouseCategory(QStringLiteral("شواحن"), w));
    awaitTask(repo->addWarehouseCategory(QStringLiteral("كفرات"), w));
    const QString a = product(QStringLiteral("أ"), 5);
    const QString b = product(QStringLiteral("ب"), 5);
    // Stored without a category of its own. With no category given, a product is filed under its
    // own, so one made by product() would not land in the uncategorised group.
    const QString loose = storedProduct(QStringLiteral("ج"), QString(), 1, 5).documentId.value_or(QString());
    awaitTask(repo->addProductQuantityToWarehouse(a, QStringLiteral("شواحن"), w, 3));
    // Quantity 0 still files the product, so the category counts two products but a total of 3 + 0
    // = 3.
    awaitTask(repo->addProductQuantityToWarehouse(b, QStringLiteral("شواحن"), w, 0));
    awaitTask(repo->addProductQuantityToWarehouse(loose, std::nullopt, w, 1));

    // The uncategorised group comes first, then the categories by name. A category without
    // products is still listed, with a count of 0.
    const auto summaries = LocalWarehouseStore::instance().fetchWarehouseCategorySummaries(w);
    ASSERT_EQ(summaries.size(), 3);
    EXPECT_EQ(summaries[0].name, QStringLiteral("بدون قسم"));
    EXPECT_EQ(summaries[0].productsCount, 1);
    EXPECT_EQ(summaries[1].name, QStringLiteral("شواحن"));
    EXPECT_EQ(summaries[1].productsCount, 2);
    EXPECT_DOUBLE_EQ(summaries[1].totalQuantity, 3);
    EXPECT_EQ(summaries[2].name, QStringLiteral("كفرات"));
    EXPECT_EQ(summaries[2].productsCount, 0);

    // The new name comes first and the old one second. Both products follow the rename, including
    // the one with quantity 0.
    awaitTask(repo->renameWarehouseCategory(QStringLiteral("شواحن سريعة"), QStringLiteral("شواحن"), w));
    EXPECT_EQ(LocalWarehouseStore::instance()
                  .fetchWarehouseProductsInCategory(w, QStringLiteral("شواحن سريعة"), QString())
                  .size(),
              2);
    // Refused because two products are still filed there. The empty category can go, which leaves
    // one.
    EXPECT_EQ(failureOf(repo->deleteEmptyWarehouseCategory(QStringLiteral("شواحن سريعة"), w)),
              QStringLiteral("لا يمكن حذف القسم لأنه يحتوي على منتجات. انقل أو احذف المنتجات أولًا."));
    EXPECT_EQ(failureOf(repo->deleteEmptyWarehouseCategory(QStringLiteral("كفرات"), w)), QString());
    EXPECT_EQ(LocalWarehouseStore::instance().fetchWarehouseCategories(w).size(), 1);
}

TEST_F(WarehouseRepositoryTest, SearchesTakePercentAndUnderscoreLiterally) {
    const QString w = warehouse(QStringLiteral("مخزن"));
    // The names are chosen to expose SQL LIKE wildcards: an unescaped % would match all four, and
    // an unescaped _ would match any character, so "axb" would appear beside "a_b".
    for (const QString& name :
         {QStringLiteral("خصم 50%"), QStringLiteral("KABEL"), QStringLiteral("a_b"), QStringLiteral("axb")}) {
        awaitTask(repo->addProductQuantityToWarehouse(product(name, 1), std::nullopt, w, 1));
    }
    const auto names = [&](const QString& search) {
        QStringList found;
        for (const auto& s :
             LocalWarehouseStore::instance().fetchWarehouseProductsInCategory(w, QStringLiteral("إكسسوارات"), search))
            found << s.name;
        return found;
    };
    EXPECT_EQ(names(QStringLiteral("%")), QStringList{QStringLiteral("خصم 50%")});
    EXPECT_EQ(names(QStringLiteral("_")), QStringList{QStringLiteral("a_b")});
    // Blanks around the search text are dropped before matching.
    EXPECT_EQ(names(QStringLiteral("  KAB ")), QStringList{QStringLiteral("KABEL")});
    QStringList searched;
    // The repository's own product search has to follow the same literal rule as the store's
    // search inside a warehouse.
    for (const ProductModel& p : awaitTask(repo->searchProductsForWarehouse(QStringLiteral("%"), 10)))
        searched << p.name;
    EXPECT_EQ(searched, QStringList{QStringLiteral("خصم 50%")});
}

TEST_F(WarehouseRepositoryTest, TheProductSearchPutsAWholeBarcodeFirstThenNamesInOrder) {
    product(QStringLiteral("شاحن سريع"), 1, QStringLiteral("6221"));
    product(QStringLiteral("شاحن عادي"), 1);
    product(QStringLiteral("Cable USB"), 1, QStringLiteral("ABC-1"));
    product(QStringLiteral("cable lightning"), 1, QStringLiteral("abc-2"));
    product(QStringLiteral("كابل 20W"), 1, QStringLiteral("20"));
    product(QStringLiteral("Adapter"), 1, QStringLiteral("cable"));
    // Set straight in the table, so the deleted and the inactive product exist with matching text
    // and the search has to leave them out.
    db().execute(QStringLiteral("UPDATE v2_products SET is_deleted = 1 WHERE id = ?"),
                 {product(QStringLiteral("Cable old"), 1, QStringLiteral("old-1"))});
    db().execute(QStringLiteral("UPDATE v2_products SET is_active = 0 WHERE id = ?"),
                 {product(QStringLiteral("cable off"), 1)});
    struct Case {
        const char* query;
        int limit;
        QStringList names;
    };
    // Just the first product has no barcode, so it leads. The rest go by name ignoring case, which
    // puts "cable lightning" before "Cable USB", and Latin names before Arabic ones.
    const QStringList everything{QStringLiteral("شاحن عادي"),       QStringLiteral("Adapter"),
                                 QStringLiteral("cable lightning"), QStringLiteral("Cable USB"),
                                 QStringLiteral("شاحن سريع"),       QStringLiteral("كابل 20W")};
    // For "cable", Adapter comes first because its whole barcode is that text, although its name
    // lacks it. The limit applies after ordering, so 2 keeps Adapter and "cable lightning". For
    // "2" no barcode matches whole; the text is found inside abc-2, 6221 and 20, and name order
    // decides.
    const Case cases[] = {
        // Blank: products without a barcode first, then by name, letter case aside.
        {"", 10, everything},
        {"   ", 10, everything},
        {"", 2, everything.mid(0, 2)},
        // A whole barcode (any letter case) first, then names or barcodes holding the text.
        {"CABLE", 10, {QStringLiteral("Adapter"), QStringLiteral("cable lightning"), QStringLiteral("Cable USB")}},
        {"cable", 2, {QStringLiteral("Adapter"), QStringLiteral("cable lightning")}},
        {" abc-1 ", 10, {QStringLiteral("Cable USB")}},
        {"abc", 10, {QStringLiteral("cable lightning"), QStringLiteral("Cable USB")}},
        {"شاحن", 10, {QStringLiteral("شاحن سريع"), QStringLiteral("شاحن عادي")}},
        {"20", 10, {QStringLiteral("كابل 20W")}},
        {"2", 10, {QStringLiteral("cable lightning"), QStringLiteral("شاحن سريع"), QStringLiteral("كابل 20W")}},
        {"20w", 10, {QStringLiteral("كابل 20W")}},
        {"old", 10, {}},
        {"off", 10, {}},
        {"لا شيء", 10, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query);
        QStringList found;
        for (const ProductModel& p : awaitTask(repo->searchProductsForWarehouse(QString::fromUtf8(c.query), c.limit)))
            found << p.name;
        EXPECT_EQ(found, c.names) << found.join('|').toStdString();
    }
}

TEST_F(WarehouseRepositoryTest, ListsStartOnePullAMinute) {
    QObject context;
    awaitTask(repo->fetchWarehouses());
    // Fetching and watching at the same clock time share one pull.
    repo->watchWarehouses(
        &context, [](const QList<WarehouseModel>&) {}, [](const QString&) {});
    ASSERT_TRUE(waitUntil([&] { return pulls == 1; }));
    // 59 seconds after the pull is still too early; one more second makes 60, and the next fetch
    // pulls again.
    clock = clock.addSecs(59);
    awaitTask(repo->fetchWarehouses());
    EXPECT_EQ(pulls, 1);
    clock = clock.addSecs(1);
    awaitTask(repo->fetchWarehouses());
    EXPECT_EQ(pulls, 2);
}
