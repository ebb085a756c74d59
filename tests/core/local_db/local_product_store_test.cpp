/*
 * Exercises the local product store against a real database: saving under the barcode rule, stock
 * changes, category totals, rows arriving from the server and the choice of a free code. The
 * fixture writes through the store and reads single rows back with plain SQL, so deleted and
 * hidden products can be checked as well as listed ones. Some effects show up outside the store,
 * in the totals watcher, the change bus and the outbox. For the watcher the test waits, and for
 * the bus it runs the event loop, before looking at the result.
 */
#include "local_db/local_product_store.h"
#include "errors/product_barcode_conflict_exception.h"
#include "local_db/local_db_change_bus.h"
#include "local_db/local_outbox_service.h"
#include "local_db/tavlem_local_database.h"
#include "models/product_category_totals.h"
#include "support/queued_operation.h"
#include "support/temp_app_dir.h"

#include <QCoreApplication>
#include <QSignalSpy>

namespace {

// The totals test counts on ten pieces bought at 5: each product made here adds 10 to the quantity
// and 50 to the cost of its category.
ProductModel product(const QString& name, const std::optional<QString>& barcode) {
    ProductModel p;
    p.name = name;
    p.categoryName = QStringLiteral("عام");
    p.priceBuy = 5;
    p.priceSell = 8;
    p.count = 10;
    p.barcode = barcode;
    return p;
}

class LocalProductStoreTest : public TempAppDirTest {
protected:
    static inline const QString kShop = QStringLiteral("shop-1");

    LocalProductStore& store = LocalProductStore::instance();

    // The operation id is derived from the asked id, p1 giving op-p1. The id in the result can be
    // another one, when the barcode brings back a deleted product.
    ProductLocalSaveResult save(const QString& id, const QString& name, const std::optional<QString>& barcode,
                                bool mainVisible = true) {
        return store.upsertLocal(kShop, QStringLiteral("dev"), QStringLiteral("op-") + id, id, product(name, barcode),
                                 mainVisible);
    }
    // Reads by id alone, so hidden and deleted products are found too. An empty row means that
    // nothing is stored under the id.
    DbRow row(const QString& id) {
        return TavlemLocalDatabase::instance().openedDatabase().selectOne(
            QStringLiteral("SELECT * FROM v2_products WHERE id = ?"), {id});
    }
    QStringList visibleNames() {
        QStringList names;
        for (const ProductModel& p : store.fetchProducts(kShop)) names << p.name;
        return names;
    }
};

// Returns the message of a barcode conflict, or an empty string when the save goes through.
// Exceptions of other types pass on and fail the test.
QString conflictMessage(const std::function<void()>& save) {
    try {
        save();
    } catch (const ProductBarcodeConflictException& e) {
        return e.message();
    }
    return {};
}
} // namespace

TEST_F(LocalProductStoreTest, BarcodeRuleRefusesLiveHoldersAndRevivesDeletedOnes) {
    save(QStringLiteral("p1"), QStringLiteral("شاي"), QStringLiteral("ABC-1"));
    save(QStringLiteral("p2"), QStringLiteral("بن"), QStringLiteral("XYZ"));

    // A new product meeting a live product's barcode (case and spaces aside) fails and writes nothing.
    EXPECT_EQ(conflictMessage([&] { save(QStringLiteral("p3"), QStringLiteral("سكر"), QStringLiteral("  abc-1 ")); }),
              QStringLiteral("هذا الباركود مرتبط بمنتج آخر: شاي"));
    EXPECT_TRUE(row(QStringLiteral("p3")).isEmpty());

    // A deleted product's barcode revives that product under its own id.
    store.markDeleted(QStringLiteral("p1"), kShop, QStringLiteral("dev"), QStringLiteral("op-del"));
    EXPECT_EQ(visibleNames(), QStringList{QStringLiteral("بن")});
    // Kept before the revival, to prove that the product returns with its old creation time and is
    // not inserted afresh.
    const QString createdAt = row(QStringLiteral("p1")).value(QStringLiteral("created_at")).toString();
    const ProductLocalSaveResult revived =
        save(QStringLiteral("p3"), QStringLiteral("شاي أخضر"), QStringLiteral("abc-1"));
    // The save asked for p3, yet the stored row is p1, with the new name and the barcode as now
    // typed. A caller has to go on with the returned id.
    EXPECT_EQ(revived.id, QStringLiteral("p1"));
    EXPECT_TRUE(revived.restored);
    EXPECT_TRUE(row(QStringLiteral("p3")).isEmpty());
    EXPECT_EQ(row(QStringLiteral("p1")).value(QStringLiteral("name")).toString(), QStringLiteral("شاي أخضر"));
    EXPECT_EQ(row(QStringLiteral("p1")).value(QStringLiteral("created_at")).toString(), createdAt);
    EXPECT_EQ(row(QStringLiteral("p1")).value(QStringLiteral("barcode")).toString(), QStringLiteral("abc-1"));

    // An existing product taking a barcode held by another row (even a deleted one) fails.
    store.markDeleted(QStringLiteral("p2"), kShop);
    // p1 already has its own row, so the deleted holder is not revived in its place. The message
    // still names that holder, بن.
    EXPECT_EQ(conflictMessage([&] { save(QStringLiteral("p1"), QStringLiteral("شاي"), QStringLiteral("xyz")); }),
              QStringLiteral("هذا الباركود مرتبط بمنتج آخر: بن"));

    // A barcode of spaces is stored as none and never conflicts; hidden products still hold barcodes.
    EXPECT_FALSE(save(QStringLiteral("p4"), QStringLiteral("ملح"), QStringLiteral("   ")).restored);
    // An empty text would still be a valid QVariant, so this demands that no value is stored at
    // all.
    EXPECT_FALSE(row(QStringLiteral("p4")).value(QStringLiteral("barcode")).isValid());
    save(QStringLiteral("p5"), QStringLiteral("مخزن"), QStringLiteral("W-1"), false);
    // The two are p1 and p4. p2 is deleted and p5 was saved as hidden, and neither is counted.
    EXPECT_EQ(store.countProducts(kShop), 2);
    EXPECT_FALSE(
        conflictMessage([&] { save(QStringLiteral("p6"), QStringLiteral("x"), QStringLiteral("w-1")); }).isEmpty());
}

TEST_F(LocalProductStoreTest, StockCountsAndSharedEdits) {
    save(QStringLiteral("p1"), QStringLiteral("شاي"), std::nullopt);
    store.adjustCount(kShop, QStringLiteral("p1"), -12.5, QStringLiteral("dev"), QStringLiteral("op-sale"));
    // 10 - 12.5 gives -2.5: selling more than is in stock is kept as a negative count, not stopped
    // at zero.
    EXPECT_DOUBLE_EQ(row(QStringLiteral("p1")).value(QStringLiteral("count")).toDouble(), -2.5);
    // An unknown product is passed over; no row is made to hold the count.
    store.adjustCount(kShop, QStringLiteral("missing"), 3, QStringLiteral("dev"), QStringLiteral("op"));
    EXPECT_TRUE(row(QStringLiteral("missing")).isEmpty());

    store.updateSharedLocal(kShop, QStringLiteral("p1"), QStringLiteral("شاي ناعم"), QStringLiteral("مشروبات"), 6, 9,
                            QStringLiteral("B-9"), QStringLiteral("dev"), QStringLiteral("op-w"));
    const ProductModel listed = store.fetchProducts(kShop).first();
    EXPECT_EQ(listed.documentId, QStringLiteral("p1"));
    EXPECT_EQ(listed.name, QStringLiteral("شاي ناعم"));
    EXPECT_EQ(listed.barcode, QStringLiteral("B-9"));
    EXPECT_DOUBLE_EQ(listed.priceSell, 9);
}

TEST_F(LocalProductStoreTest, CategoryTotalsFollowCountsMovesAndDeletions) {
    save(QStringLiteral("p1"), QStringLiteral("شاي"), std::nullopt);
    save(QStringLiteral("p2"), QStringLiteral("بن"), std::nullopt);
    ProductModel charger = product(QStringLiteral("شاحن"), std::nullopt);
    charger.categoryName = QStringLiteral("شواحن");
    store.upsertLocal(kShop, QStringLiteral("dev"), QStringLiteral("op-p3"), QStringLiteral("p3"), charger, true);
    QObject context;
    QString shown;
    // Each line holds category, product count, quantity and cost, so عام 2 20 100 means two
    // products with 20 pieces at 5 each.
    store.watchCategoryTotals(kShop, &context, [&](const QList<ProductCategoryTotals>& totals) {
        QStringList lines;
        for (const ProductCategoryTotals& t : totals)
            lines << QStringLiteral("%1 %2 %3 %4")
                         .arg(t.categoryName)
                         .arg(t.productCount)
                         .arg(t.totalQuantity)
                         .arg(t.costValue);
        // Sorted to make the text independent of the order in which the categories arrive; the
        // expected texts below follow the same order.
        lines.sort();
        shown = lines.join(u'|');
    });
    const auto sale = [&](const char* id, double delta) {
        store.adjustCount(kShop, QString::fromLatin1(id), delta, QStringLiteral("dev"), QStringLiteral("op-sale"));
    };
    struct Step {
        const char* what;
        std::function<void()> act;
        QString totals;
    };
    // Each step starts from the counts the last one left. p1 goes from 10 to 7, p2 to 11 and p3 to
    // 0; شواحن stays listed with zeros because it still has a product. Moving p3 empties that
    // category and its line disappears. Deleting p2 takes 11 pieces and 55 of cost from عام: 18 -
    // 11 = 7 and 90 - 55 = 35.
    const Step steps[] = {
        {"first read", [] {}, QStringLiteral("شواحن 1 10 50|عام 2 20 100")},
        {"a sale's count", [&] { sale("p1", -3); }, QStringLiteral("شواحن 1 10 50|عام 2 17 85")},
        {"counts of two categories in one turn",
         [&] {
             // Both counts change before the test waits again, so the next totals have to carry
             // both categories and lose neither change.
             sale("p2", 1);
             sale("p3", -10);
         },
         QStringLiteral("شواحن 1 0 0|عام 2 18 90")},
        {"a move to another category",
         [&] {
             store.updateSharedLocal(kShop, QStringLiteral("p3"), QStringLiteral("شاحن"), QStringLiteral("عام"), 5, 8,
                                     std::nullopt, QStringLiteral("dev"), QStringLiteral("op-move"));
         },
         QStringLiteral("عام 3 18 90")},
        {"a deletion", [&] { store.markDeleted(QStringLiteral("p2"), kShop); }, QStringLiteral("عام 2 7 35")},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.act();
        // The callback may come later than the write, so the check waits for the expected text and
        // prints the last one received on failure.
        EXPECT_TRUE(waitUntil([&] { return shown == step.totals; })) << shown.toStdString();
    }
}

TEST_F(LocalProductStoreTest, ServerRowTakesOverALocalDuplicateAndMarksItsOperationApplied) {
    auto& db = TavlemLocalDatabase::instance().openedDatabase();
    save(QStringLiteral("local-1"), QStringLiteral("شاي"), QStringLiteral("BC-7"));
    // An invoice line pointing at the local product through both id columns, to see that it
    // follows the product to its server id.
    db.execute(QStringLiteral("INSERT INTO v2_invoice_items (id, shop_id, invoice_id, product_id, "
                              "firebase_product_doc_id, product_name, quantity, price_sell, subtotal) "
                              "VALUES ('i_0', ?, 'i', 'local-1', 'local-1', 'شاي', 1, 8, 8)"),
               {kShop});
    // The outbox operation and the server row below carry the same id, op-up. That is the link by
    // which the operation can be marked applied.
    queueOperation({kShop, QStringLiteral("dev")},
                   {QStringLiteral("upsert_product"), QStringLiteral("v2_products"), {}, QStringLiteral("op-up")});

    ServerProductUpsert server;
    server.shopId = kShop;
    server.productId = QStringLiteral("server-1");
    server.documentId = QStringLiteral("server-1");
    // The barcode equals that of local-1 but for case, under another id, so the store has to treat
    // the two rows as one product.
    server.product = product(QStringLiteral("شاي السيرفر"), QStringLiteral("bc-7"));
    server.operationId = QStringLiteral("op-up");
    server.deviceId = QStringLiteral("dev");
    server.serverUpdatedAt = QStringLiteral("2024-05-01T10:00:00.000Z");
    QSignalSpy changes(&LocalDbChangeBus::instance(), &LocalDbChangeBus::changed);
    store.upsertManyFromServer({server});
    // Lets changes that wait in the event loop reach the spy before they are read.
    QCoreApplication::processEvents();
    // The moved line is reported by its id, so what reads lines (the last sales) sees the move.
    QSet<QString> movedLines;
    for (const QList<QVariant>& emission : changes) {
        const auto change = emission.at(0).value<LocalDbChange>();
        if (change.table == QLatin1String("v2_invoice_items")) movedLines.unite(change.keys);
    }
    EXPECT_EQ(movedLines, QSet<QString>{QStringLiteral("i_0")});

    EXPECT_TRUE(row(QStringLiteral("local-1")).isEmpty());
    EXPECT_EQ(row(QStringLiteral("server-1")).value(QStringLiteral("name")).toString(), QStringLiteral("شاي السيرفر"));
    // No WHERE is needed, as the table holds the single line inserted above.
    const DbRow item = db.selectOne(QStringLiteral("SELECT product_id, firebase_product_doc_id FROM v2_invoice_items"));
    EXPECT_EQ(item.value(QStringLiteral("product_id")).toString(), QStringLiteral("server-1"));
    EXPECT_EQ(item.value(QStringLiteral("firebase_product_doc_id")).toString(), QStringLiteral("server-1"));
    EXPECT_TRUE(LocalOutboxService::instance().getOperationState(QStringLiteral("op-up"), kShop)->isApplied());

    // The same server version again is not rewritten, but its operation is still marked applied.
    db.execute(QStringLiteral("UPDATE v2_products SET name = 'local edit' WHERE id = 'server-1'"));
    db.execute(QStringLiteral("UPDATE local_outbox_operations SET status = 'failed'"));
    store.upsertManyFromServer({server});
    EXPECT_EQ(row(QStringLiteral("server-1")).value(QStringLiteral("name")).toString(), QStringLiteral("local edit"));
    EXPECT_TRUE(LocalOutboxService::instance().getOperationState(QStringLiteral("op-up"), kShop)->isApplied());
}

// A generated code skips every code the shop holds (deleted products and blanks
// around the stored code included) and the cart's, and wraps past the last one.
TEST_F(LocalProductStoreTest, AFreeCodeSkipsHeldDeletedAndCartCodesAndWraps) {
    save(QStringLiteral("p1"), QStringLiteral("شاي"), QStringLiteral(" 2000000000005 "));
    save(QStringLiteral("p2"), QStringLiteral("بن"), QStringLiteral("2000000000006"));
    store.markDeleted(QStringLiteral("p2"), kShop);
    store.upsertLocal(QStringLiteral("shop-2"), QStringLiteral("dev"), QStringLiteral("op-other"), QStringLiteral("p3"),
                      product(QStringLiteral("سكر"), QStringLiteral("2000000000008")));
    // The highest code of prefix 2 with seven digits, held so that the last case has to wrap.
    save(QStringLiteral("p4"), QStringLiteral("ملح"), QStringLiteral("29999999"));
    struct Case {
        const char* name;
        QString prefix;
        // The number is padded with zeros to this width behind the prefix: 200 with 10 digits and
        // the number 4 gives 2000000000004.
        int digits;
        qint64 start;
        QSet<QString> cart;
        QString expected;
    };
    // From 5 the second case passes 5 (held with blanks), 6 (deleted) and 7 (in the cart) and
    // takes 8, held only in shop-2. In the third, 10,000,000,005 runs past the 10,000,000,000
    // numbers of ten digits and leaves 5, so the answer is the same. In the last, 9,999,999 is
    // held by p4 and the search goes on at 0, giving 2 and seven zeros.
    const Case cases[] = {
        {"free at once", QStringLiteral("200"), 10, 4, {}, QStringLiteral("2000000000004")},
        {"held, deleted, in the cart; another shop's is free",
         QStringLiteral("200"),
         10,
         5,
         {QStringLiteral("2000000000007")},
         QStringLiteral("2000000000008")},
        {"the start taken from the clock wraps into the range",
         QStringLiteral("200"),
         10,
         10'000'000'005,
         {QStringLiteral("2000000000007")},
         QStringLiteral("2000000000008")},
        {"past the last code", QStringLiteral("2"), 7, 9'999'999, {}, QStringLiteral("20000000")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(store.firstFreeCode(kShop, c.prefix, c.digits, c.start, c.cart), c.expected);
    }
}
